// Cutting an engine's rectangle to a 10 x 6 image, under each of the three corner conventions.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/clip_rect.h"

namespace {

constexpr int64_t kMax32 = INT32_MAX, kMin32 = INT32_MIN;

struct TCase {
  const char* What;
  int64_t x1, y1, x2, y2;
  TIERectCorners Corners;
  std::optional<TRect> Want; // inclusive corners
};

std::string Show(const std::optional<TRect>& r) {
  if (!r) return "none";
  return std::to_string(r->Left) + "," + std::to_string(r->Top) + "-" + std::to_string(r->Right) + "," +
         std::to_string(r->Bottom);
}

TEST(ClipRect, EachConventionAtTheEdgesOfA10x6Image) {
  const TCase cases[] = {
      {"whole image", 0, 0, 10, 6, ircExclusive, TRect{0, 0, 9, 5}},
      {"whole image", 0, 0, 9, 5, ircInclusive, TRect{0, 0, 9, 5}},
      {"whole image", 0, 0, 9, 5, ircClamped, TRect{0, 0, 9, 5}},
      {"inside", 2, 1, 5, 4, ircExclusive, TRect{2, 1, 4, 3}},
      {"inside", 2, 1, 5, 4, ircInclusive, TRect{2, 1, 5, 4}},
      {"inside", 2, 1, 5, 4, ircClamped, TRect{2, 1, 5, 4}},
      {"one pixel", 3, 2, 4, 3, ircExclusive, TRect{3, 2, 3, 2}},
      {"one pixel", 3, 2, 3, 2, ircInclusive, TRect{3, 2, 3, 2}},
      {"empty: x2 = x1", 3, 2, 3, 4, ircExclusive, std::nullopt},
      {"empty: y2 = y1", 3, 2, 5, 2, ircExclusive, std::nullopt},
      {"reversed", 5, 4, 2, 1, ircExclusive, std::nullopt},
      {"reversed", 5, 4, 2, 1, ircInclusive, std::nullopt},
      {"reversed, clamped as given", 5, 4, 2, 1, ircClamped, std::nullopt},
      {"negative corner", -3, -2, 4, 3, ircExclusive, TRect{0, 0, 3, 2}},
      {"negative corner", -3, -2, 4, 3, ircInclusive, TRect{0, 0, 4, 3}},
      {"negative corner", -3, -2, 4, 3, ircClamped, TRect{0, 0, 4, 3}},
      {"beyond the image", 7, 4, 50, 60, ircExclusive, TRect{7, 4, 9, 5}},
      {"beyond the image", 7, 4, 50, 60, ircInclusive, TRect{7, 4, 9, 5}},
      {"beyond the image", 7, 4, 50, 60, ircClamped, TRect{7, 4, 9, 5}},
      {"32-bit extremes", kMin32, kMin32, kMax32, kMax32, ircExclusive, TRect{0, 0, 9, 5}},
      {"32-bit extremes", kMin32, kMin32, kMax32, kMax32, ircInclusive, TRect{0, 0, 9, 5}},
      {"32-bit extremes", kMin32, kMin32, kMax32, kMax32, ircClamped, TRect{0, 0, 9, 5}},
      // A rectangle wholly outside: nothing, except that clamping keeps the nearest edge.
      {"left of the image", -8, 1, -2, 3, ircExclusive, std::nullopt},
      {"left of the image", -8, 1, -2, 3, ircInclusive, std::nullopt},
      {"left of the image", -8, 1, -2, 3, ircClamped, TRect{0, 1, 0, 3}},
      {"right of the image", 12, 1, 20, 3, ircExclusive, std::nullopt},
      {"right of the image", 12, 1, 20, 3, ircInclusive, std::nullopt},
      {"right of the image", 12, 1, 20, 3, ircClamped, TRect{9, 1, 9, 3}},
      {"below the image", 2, 6, 4, 9, ircInclusive, std::nullopt},
      {"below the image", 2, 6, 4, 9, ircClamped, TRect{2, 5, 4, 5}},
      // Past both ends of the row the reversed corners meet again on the edge.
      {"reversed past the right", 30, 1, 20, 3, ircClamped, TRect{9, 1, 9, 3}},
      // The edge column: exclusive 10 and inclusive 9 both reach it; exclusive 9 stops before.
      {"last column", 9, 0, 10, 1, ircExclusive, TRect{9, 0, 9, 0}},
      {"last column", 9, 0, 9, 0, ircInclusive, TRect{9, 0, 9, 0}},
      {"first column only", 0, 0, 1, 6, ircExclusive, TRect{0, 0, 0, 5}},
      {"first column only", 0, 0, 0, 5, ircInclusive, TRect{0, 0, 0, 5}},
      {"x2 = 0 exclusive", 0, 0, 0, 6, ircExclusive, std::nullopt},
      {"past the 32-bit range", -(int64_t(1) << 40), 0, int64_t(1) << 40, 6, ircClamped, TRect{0, 0, 9, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.What) + " (convention " + std::to_string(int(c.Corners)) + ")");
    EXPECT_EQ(Show(IEClipRect(10, 6, c.x1, c.y1, c.x2, c.y2, c.Corners)), Show(c.Want));
    if (c.x1 < kMin32 || c.x2 > kMax32) continue;
    // The in-place form: the same corners, or its arguments untouched when nothing is left.
    int32_t x1 = int32_t(c.x1), y1 = int32_t(c.y1), x2 = int32_t(c.x2), y2 = int32_t(c.y2);
    const bool left = IEClipRectInPlace(10, 6, x1, y1, x2, y2, c.Corners);
    const TRect given{int32_t(c.x1), int32_t(c.y1), int32_t(c.x2), int32_t(c.y2)};
    EXPECT_EQ(left, c.Want.has_value());
    EXPECT_EQ(Show(TRect{x1, y1, x2, y2}), Show(c.Want.value_or(given)));
  }
}

TEST(ClipRect, AnImageWithoutPixelsLeavesNothing) {
  for (const TIERectCorners corners : {ircExclusive, ircInclusive, ircClamped}) {
    SCOPED_TRACE(int(corners));
    EXPECT_FALSE(IEClipRect(0, 6, 0, 0, 10, 6, corners));
    EXPECT_FALSE(IEClipRect(10, 0, 0, 0, 10, 6, corners));
    EXPECT_FALSE(IEClipRect(-1, -1, 0, 0, 10, 6, corners));
  }
}

} // namespace
