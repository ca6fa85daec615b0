#pragma once
// Reading the pixels on the screen and the pointer's place, for screen capture. The pixels come
// from the windowing system's screens (none without a display).
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

// The pixels of R (desktop coordinates, right and bottom exclusive) as rows top first of
// R's width x 3 bytes (blue, green, red). Parts of R that no screen covers stay black. False
// without a display or when R is empty.
bool IEGrabScreenRect(const TRect& R, std::vector<uint8_t>& BGR);
// The pointer's place on the desktop; false without a display.
bool IEPointerPos(TPoint& P);
// Draws the standard arrow pointer (hot spot at its tip) with its tip at (X, Y) into BGR rows
// of Width x Height; what falls outside is cut off.
void IEDrawArrowPointer(std::vector<uint8_t>& BGR, int32_t Width, int32_t Height, int32_t X, int32_t Y);
