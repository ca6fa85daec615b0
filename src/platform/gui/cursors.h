#pragma once
// The screen's cursor list: monochrome cursors by id, as the tools register them. A window that
// shows a tool's cursor asks for it here.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/types.h"

class TCustomControl;

// A 1-bit cursor: AND and XOR masks, top-down rows of RowBytes each (AND 1 and XOR 0 is
// transparent, AND 0 shows the XOR bit: 0 black, 1 white). A cursor drawn in colour instead holds
// its PNG file in Png (with alpha), and the masks are unused.
struct TIECursorImage {
  int32_t Width = 0, Height = 0, HotX = 0, HotY = 0, RowBytes = 0;
  std::vector<uint8_t> AndMask, XorMask;
  std::vector<uint8_t> Png;
};

// The standard cursor of a splitter dragged sideways (a TCursor id, as the standard ones of
// control.h).
constexpr int32_t crHSplit = -14;

// Registers Cursor as entry Id (replacing what was there; nullptr removes it).
void IESetScreenCursor(int32_t Id, std::shared_ptr<const TIECursorImage> Cursor);
std::shared_ptr<const TIECursorImage> IEScreenCursor(int32_t Id);

// Moves the system pointer to a client point of Control (pen input that a tool follows with the
// outline it draws at the pointer). Quietly nothing where no host places it: a control without a
// window, or a platform that lets no program move the pointer.
void IESetPointerPos(const TCustomControl* Control, TPoint ClientPos);
// How the host that shows Control places the pointer (nullptr removes it).
void IESetPointerMover(const TCustomControl* Control, std::function<void(TPoint ClientPos)> Mover);
