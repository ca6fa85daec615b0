// Jagged-edge removal: traced pixel outlines become straight segments; small outlines, spikes and
// long runs end soundly.
#include "layers/jagged_edges.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The outline of a W x H rectangle from its top-left corner: right, down, left, up.
std::vector<TIEJaggedStep> RectangleChain(int32_t W, int32_t H) {
  std::vector<TIEJaggedStep> c;
  for (int32_t x = 0; x < W; ++x) c.push_back({x, 0, 1});
  for (int32_t y = 0; y < H; ++y) c.push_back({W, y, 2});
  for (int32_t x = W; x > 0; --x) c.push_back({x, H, -1});
  for (int32_t y = H; y > 0; --y) c.push_back({0, y, -2});
  return c;
}

std::vector<TPoint> Smooth(const std::vector<TIEJaggedStep>& c, int32_t& count) {
  std::vector<TPoint> v(c.size());
  count = IERemoveJaggedEdges(c, v.data(), int32_t(v.size()));
  if (count > 0) v.resize(size_t(count));
  return v;
}

TEST(JaggedEdges, StepCodes) {
  EXPECT_EQ(IEPolylineStepCode(Point(1, 5), Point(2, 0)), 1);
  EXPECT_EQ(IEPolylineStepCode(Point(3, 5), Point(2, 9)), -1);
  EXPECT_EQ(IEPolylineStepCode(Point(3, 5), Point(3, 6)), 2);
  EXPECT_EQ(IEPolylineStepCode(Point(3, 5), Point(3, 4)), -2);
}

TEST(JaggedEdges, RectangleBecomesFourSides) {
  // A side of well over a thousand pixels stays one segment.
  for (int32_t w : {10, 1500}) {
    int32_t n = 0;
    const std::vector<TPoint> v = Smooth(RectangleChain(w, 6), n);
    const std::vector<TPoint> expected = {Point(0, 16), Point(32 * w + 16, 0), Point(32 * w, 208), Point(16, 192),
                                          Point(16, 32)};
    ASSERT_EQ(n, 5) << w;
    EXPECT_EQ(v, expected) << w;
  }
}

TEST(JaggedEdges, RunLongerThanTheTablesIsSplit) {
  int32_t n = 0;
  const std::vector<TPoint> v = Smooth(RectangleChain(2500, 6), n);
  ASSERT_GT(n, 5);
  EXPECT_EQ(v.front(), Point(0, 16));
  EXPECT_EQ(v.back(), Point(16, 32));
  for (const TPoint& p : v) {  // every vertex lies on the outline's band
    EXPECT_GE(p.X, -16);
    EXPECT_LE(p.X, 32 * 2500 + 32);
    EXPECT_GE(p.Y, -16);
    EXPECT_LE(p.Y, 32 * 6 + 32);
  }
}

TEST(JaggedEdges, DiagonalStaircaseKeepsItsCorners) {
  // A diamond traced in single alternating steps.
  std::vector<TIEJaggedStep> c;
  const int32_t r = 20;
  int32_t x = 0, y = r;
  auto step = [&](int32_t code) {
    c.push_back({x, y, code});
    if (code == 1) ++x;
    if (code == -1) --x;
    if (code == 2) ++y;
    if (code == -2) --y;
  };
  for (int32_t i = 0; i < r; ++i) step(-2), step(1);
  for (int32_t i = 0; i < r; ++i) step(1), step(2);
  for (int32_t i = 0; i < r; ++i) step(2), step(-1);
  for (int32_t i = 0; i < r; ++i) step(-1), step(-2);
  int32_t n = 0;
  Smooth(c, n);
  EXPECT_GT(n, r * 4 / 2);
}

TEST(JaggedEdges, TinyOutlinesAndSpikesReachCapacity) {
  const std::vector<std::vector<TIEJaggedStep>> cases = {
      {{0, 0, 1}, {1, 0, -1}},                            // two steps
      {{0, 0, 1}, {1, 0, 2}, {1, 1, -1}, {0, 1, -2}},     // one pixel
      {{0, 0, 1}, {1, 0, 1}, {2, 0, -1}, {1, 0, -1}},     // a one-pixel-thin spike
      {},
  };
  for (const auto& c : cases) {
    std::vector<TPoint> v(c.size() + 1);
    EXPECT_EQ(IERemoveJaggedEdges(c, v.data(), int32_t(c.size())), -1) << c.size();
  }
}

}  // namespace
