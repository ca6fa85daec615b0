// Cutting an engine's rectangle to a 10 x 6 image, under each of the three corner conventions.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/clip_rect.h"

namespace {

// kHuge is 2^40, far outside int32_t, so rows using it reach only the form that takes 64-bit
// corners.
constexpr int64_t kMax32 = INT32_MAX, kMin32 = INT32_MIN, kHuge = int64_t(1) << 40;
const std::optional<TRect> kNone;
// TRect corners here are inclusive, so a 10 x 6 image ends at 9,5 and not at 10,6.
const TRect kWhole{0, 0, 9, 5};

// One input rectangle with its three expected results. Want is indexed by the convention's enum
// value, so its order must stay exclusive, inclusive, clamped.
struct TCase {
  const char* What;
  int64_t x1, y1, x2, y2;
  // What is left (inclusive corners) when x2, y2 are read as exclusive, inclusive, clamped.
  std::optional<TRect> Want[3];
};

// Gives "none" its own text, so an absent result can never equal a rectangle and a mismatch prints
// readable corners.
std::string Show(const std::optional<TRect>& r) {
  if (!r) return "none";
  return std::to_string(r->Left) + "," + std::to_string(r->Top) + "-" + std::to_string(r->Right) + "," +
         std::to_string(r->Bottom);
}

// Clamping moves the corners into the image before their order matters. Reversed 5..2 stays
// reversed and leaves nothing, but reversed 30..20 becomes 9..9, a single column that is kept.
TEST(ClipRect, EachConventionAtTheEdgesOfA10x6Image) {
  const TCase cases[] = {
      {"inside", 2, 1, 5, 4, {TRect{2, 1, 4, 3}, TRect{2, 1, 5, 4}, TRect{2, 1, 5, 4}}},
      {"whole image", 0, 0, 10, 6, {kWhole, kWhole, kWhole}},
      {"last pixel", 9, 5, 9, 5, {kNone, TRect{9, 5, 9, 5}, TRect{9, 5, 9, 5}}},
      {"one pixel", 3, 2, 4, 3, {TRect{3, 2, 3, 2}, TRect{3, 2, 4, 3}, TRect{3, 2, 4, 3}}},
      {"x2 = x1", 3, 2, 3, 4, {kNone, TRect{3, 2, 3, 4}, TRect{3, 2, 3, 4}}},
      {"x2 = 0", 0, 0, 0, 6, {kNone, TRect{0, 0, 0, 5}, TRect{0, 0, 0, 5}}},
      {"reversed", 5, 4, 2, 1, {kNone, kNone, kNone}},
      {"negative corner", -3, -2, 4, 3, {TRect{0, 0, 3, 2}, TRect{0, 0, 4, 3}, TRect{0, 0, 4, 3}}},
      {"beyond the image", 7, 4, 50, 60, {TRect{7, 4, 9, 5}, TRect{7, 4, 9, 5}, TRect{7, 4, 9, 5}}},
      {"32-bit extremes", kMin32, kMin32, kMax32, kMax32, {kWhole, kWhole, kWhole}},
      {"past the 32-bit range", -kHuge, 0, kHuge, 6, {kWhole, kWhole, kWhole}},
      // Wholly outside: nothing is left, except that clamping keeps the nearest edge.
      {"left of the image", -8, 1, -2, 3, {kNone, kNone, TRect{0, 1, 0, 3}}},
      {"right of the image", 12, 1, 20, 3, {kNone, kNone, TRect{9, 1, 9, 3}}},
      {"below the image", 2, 6, 4, 9, {kNone, kNone, TRect{2, 5, 4, 5}}},
      {"reversed past the right", 30, 1, 20, 3, {kNone, kNone, TRect{9, 1, 9, 3}}},
  };
  for (const TCase& c : cases) {
    for (const TIERectCorners corners : {ircExclusive, ircInclusive, ircClamped}) {
      SCOPED_TRACE(std::string(c.What) + " (convention " + std::to_string(int(corners)) + ")");
      const std::optional<TRect>& want = c.Want[corners];
      EXPECT_EQ(Show(IEClipRect(10, 6, c.x1, c.y1, c.x2, c.y2, corners)), Show(want));
      // The in-place form takes int32_t, and the casts below would change a value such as 2^40.
      // Only x is tested because the y values in the table all fit.
      if (c.x1 < kMin32 || c.x2 > kMax32) continue;
      // The in-place form: the same corners, or its arguments untouched when nothing is left.
      int32_t x1 = int32_t(c.x1), y1 = int32_t(c.y1), x2 = int32_t(c.x2), y2 = int32_t(c.y2);
      // Copied before the call, which may overwrite the four variables; it is the expected value
      // when nothing is left.
      const TRect given{x1, y1, x2, y2};
      EXPECT_EQ(IEClipRectInPlace(10, 6, x1, y1, x2, y2, corners), want.has_value());
      EXPECT_EQ(Show(TRect{x1, y1, x2, y2}), Show(want.value_or(given)));
    }
  }
}

// Zero width, zero height and negative sizes. Even clamping gives nothing here, as there is no
// nearest edge to keep.
TEST(ClipRect, AnImageWithoutPixelsLeavesNothing) {
  for (const TIERectCorners corners : {ircExclusive, ircInclusive, ircClamped}) {
    SCOPED_TRACE(int(corners));
    EXPECT_FALSE(IEClipRect(0, 6, 0, 0, 10, 6, corners));
    EXPECT_FALSE(IEClipRect(10, 0, 0, 0, 10, 6, corners));
    EXPECT_FALSE(IEClipRect(-1, -1, 0, 0, 10, 6, corners));
  }
}

} // namespace
