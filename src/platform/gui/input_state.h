#pragma once
// What the keyboard and the mouse are doing right now, as the host widget saw it. The host
// records every key and button it forwards; tests record them by hand. Modifier keys are also
// asked of the running GUI application, when there is one.
#include <cstdint>

// Virtual-key codes of the keys the program asks about.
constexpr int32_t VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04, VK_BACK = 0x08, VK_TAB = 0x09,
                  VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B,
                  VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25,
                  VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
                  VK_ADD = 0x6B, VK_SUBTRACT = 0x6D, VK_F1 = 0x70, VK_APPS = 0x5D;

// Key is a virtual-key code; VK_LBUTTON .. VK_MBUTTON ask for the mouse buttons.
bool IEIsKeyPressed(int32_t Key);
bool IEIsPrimaryMouseButtonDown();
// Recorded by the host as it forwards input (and by tests).
void IESetKeyPressed(int32_t Key, bool Down);
void IEResetInputState();

// The pointing devices besides the mouse that the windowing system reports now: pens (with their
// airbrushes and pucks), touch screens and touch pads. Asked afresh each time (devices come and
// go); 0 without a GUI application.
int32_t IEPointerDeviceCount();
// Whether a touch screen or a touch pad is there now (touch gestures come from them); false
// without a GUI application.
bool IETouchDevicePresent();
