// Cutting an engine's rectangle to its image.
#include "core/clip_rect.h"

#include <algorithm>

std::optional<TRect> IEClipRect(int32_t Width, int32_t Height, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                                TIERectCorners Corners) {
  // An empty image would make lastX or lastY negative, and std::clamp is undefined when its upper
  // bound lies below its lower one.
  if (Width <= 0 || Height <= 0) return std::nullopt;
  const int64_t lastX = int64_t(Width) - 1, lastY = int64_t(Height) - 1;
  if (Corners == ircClamped) {
    // At Width 100, x from 150 to 200 becomes 99 to 99, so one column stays.
    x1 = std::clamp<int64_t>(x1, 0, lastX);
    x2 = std::clamp<int64_t>(x2, 0, lastX);
    y1 = std::clamp<int64_t>(y1, 0, lastY);
    y2 = std::clamp<int64_t>(y2, 0, lastY);
  } else {
    // An exclusive corner is one past the last pixel it takes.
    const int64_t back = Corners == ircExclusive ? 1 : 0;
    x1 = std::max<int64_t>(x1, 0);
    y1 = std::max<int64_t>(y1, 0);
    // At Width 100, an exclusive x2 of 120 gives min(119, 99) = 99.
    x2 = std::min(x2 - back, lastX);
    y2 = std::min(y2 - back, lastY);
  }
  // An exclusive rectangle from 10 to 10 has become 10 to 9 and ends here.
  if (x1 > x2 || y1 > y2) return std::nullopt;
  // The casts lose nothing, since both corners now lie inside the image.
  return TRect{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
}

bool IEClipRectInPlace(int32_t Width, int32_t Height, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                       TIERectCorners Corners) {
  const std::optional<TRect> r = IEClipRect(Width, Height, x1, y1, x2, y2, Corners);
  if (!r) return false;
  x1 = r->Left;
  y1 = r->Top;
  x2 = r->Right;
  y2 = r->Bottom;
  return true;
}
