#pragma once
// The alerts a neutral control gives while the user edits it: the system beep and an error
// message box. In a widget application they go to the desktop (QApplication::beep, a modal
// critical box); without one there is nothing to show, and they do nothing. Tests and headless
// runs may route them to a hook instead, which then receives every alert.
#include <cstdint>
#include <functional>
#include <string>

enum TIEControlAlert : int { iecaBeep = 0, iecaErrorBox = 1 };
using TIEControlAlertHook = std::function<void(TIEControlAlert Alert, const std::string& Text)>;

// Sets (or, with an empty function, clears) the hook; returns the one it replaces.
TIEControlAlertHook IESetControlAlertHook(TIEControlAlertHook Hook);

// The system beep (the toolkit's MessageBeep; Type is kept for the callers' sake).
void IEControlBeep(uint32_t Type = 3);
// A modal message box with Text, an error icon and an OK button.
void IEControlErrorBox(const std::string& Text);
