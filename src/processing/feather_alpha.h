#pragma once
// Softening the edges of an alpha channel, so that a cut-out fades over a few pixels instead of
// stopping at a hard step.
#include <cstdint>

#include "platform/rtl/types.h"

class TIEBitmap;

// Works on an ie8g alpha channel (other formats are left alone) inside Rect (inclusive corners,
// cut to the channel). With Depth > 0 the alpha may rise by at most 256 div Depth (at least 1) per
// pixel away from lower values, along rows both ways and then columns both ways: an opaque half
// beside a transparent one becomes a ramp 0, 64, 128, 192, 255 at depth 4. With Smooth, or Depth 0, each
// non-zero alpha then becomes the mean (div 4) of its four neighbours, those outside the rectangle
// taken from the nearest pixel inside it.
void IEFeatherAlpha(TIEBitmap* Alpha, const TRect& Rect, int32_t Depth, bool Smooth);
