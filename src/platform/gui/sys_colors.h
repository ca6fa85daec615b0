#pragma once
// System colours: the desktop's colour for each system-colour index (clBtnFace & 0xFF, ...).
// Linux desktops have no such table to ask, so the program uses the classic desktop defaults;
// that keeps colours such as clBtnFace stable across machines and in tests.
#include <cstdint>

#include "platform/gui/colors.h"

// The RGB colour (0x00BBGGRR) of the system colour Index (0..30); 0 (black) for an index the
// table does not know, as the original system call answers.
TColor IEGetSysColor(int32_t Index);
