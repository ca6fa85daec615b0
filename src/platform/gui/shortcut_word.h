#pragma once
// A key and its modifiers as one shortcut word, the form the keyboard-shortcut settings keep: the
// virtual-key code in the low byte, 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
#include <cstdint>

#include "platform/gui/control.h"

inline uint16_t IEShortCutOf(uint16_t Key, TShiftState Shift) {
  uint16_t sc = uint16_t(Key & 0xFF);
  if (Shift.Contains(ssShift)) sc |= 0x2000;
  if (Shift.Contains(ssCtrl)) sc |= 0x4000;
  if (Shift.Contains(ssAlt)) sc |= 0x8000;
  return sc;
}
