#pragma once
// The bounds an object paints within, grown point by point as its parts are laid out.
#include <algorithm>
#include <cstdint>

#include "platform/rtl/types.h"

// Grows Limit (inclusive coordinates) to take in the point (X, Y).
inline void IEVGrowPaintLimit(TRect& Limit, int32_t X, int32_t Y) {
  Limit.Left = std::min(Limit.Left, X), Limit.Top = std::min(Limit.Top, Y);
  Limit.Right = std::max(Limit.Right, X), Limit.Bottom = std::max(Limit.Bottom, Y);
}
