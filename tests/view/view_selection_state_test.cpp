// The view's selection record on its own: the rectangle arithmetic, rasterising into the mask and
// clearing.
#include <gtest/gtest.h>

#include "bitmap/mask.h"
#include "view/view_selection_state.h"

namespace {

TEST(SelectionState, FitRectAppliesAspectClipAndBounds) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2;
    bool maintainAspect, clip;
    // Width over height; -1 leaves the ratio free. With 2, a width of 40 gives a height of 20
    // whatever y2 was.
    double lockRatio;
    TRect expected;
  } cases[] = {
      {"as given", 10, 10, 30, 20, false, false, -1, {10, 10, 30, 20}},
      {"corners swapped", 30, 20, 10, 10, false, false, -1, {10, 10, 30, 20}},
      {"square", 10, 10, 30, 5, true, false, -1, {10, 10, 30, 30}},
      {"locked 2:1", 0, 0, 40, 3, false, false, 2, {0, 0, 40, 20}},
      {"locked 1:1 past the bottom", 0, 40, 20, 41, false, false, 1, {0, 40, 9, 50}},
      {"shifted in from the left", -5, 0, 15, 10, false, true, -1, {0, 0, 20, 10}},
      {"shifted in from the right", 90, 0, 110, 10, false, true, -1, {79, 0, 99, 10}},
      {"cut to the bitmap", -5, -5, 120, 60, false, false, -1, {0, 0, 100, 50}},
  };
  for (const Case& c : cases) {
    TIEViewSelectionState s;
    s.LockAspectRatio = c.lockRatio;
    // Shifting keeps the size: 90 to 110 becomes 79 to 99, still 20 wide. Cutting doesn't: -5 to
    // 120 becomes 0 to 100. The square takes its side from the larger extent, 20, and so ends at y
    // 30.
    const TRect r = s.FitRect(c.x1, c.y1, c.x2, c.y2, c.maintainAspect, c.clip, 100, 50);
    EXPECT_EQ(r, c.expected) << c.name;
  }
}

TEST(SelectionState, RectanglesFillTheMaskAndAnEmptyResultDropsTheSelection) {
  TIEViewSelectionState s;
  s.FitMask(10, 10);
  s.Selected = true;
  // This only records the shape; Box and the mask's pixels are checked after Rasterize, which
  // draws it.
  s.AddRect(TRect{2, 2, 6, 6}, iespReplace);
  EXPECT_EQ(s.Vectorized->Layout, 1);
  ASSERT_TRUE(s.Rasterize(10, 10));
  EXPECT_EQ(s.Box, (TRect{2, 2, 6, 6}));
  EXPECT_NE(s.Mask->GetPixel(3, 3), 0);
  EXPECT_EQ(s.Mask->GetPixel(8, 8), 0);
  EXPECT_TRUE(s.Selected);

  // A rectangle without area replaces it: nothing is left to select.
  s.AddRect(TRect{5, 5, 5, 5}, iespReplace);
  // A failed Rasterize also resets the state: the Selected flag set by hand above, the box and the
  // recorded shapes all go.
  EXPECT_FALSE(s.Rasterize(10, 10));
  EXPECT_FALSE(s.Selected);
  EXPECT_EQ(s.Box, TRect{});
  EXPECT_TRUE(s.Vectorized->IsEmpty());
}

TEST(SelectionState, ClearEndsShapesAndEmptiesEverything) {
  TIEViewSelectionState s;
  s.FitMask(4, 4);
  s.AddRect(TRect{0, 0, 3, 3}, iespReplace);
  s.Rasterize(4, 4);
  // Raised by hand, as if shapes were still being drawn, so that Clear has something to end.
  s.RectSelecting = s.PolySelecting = true;
  s.SelectMoving = 2;
  s.Clear();
  EXPECT_TRUE(s.Vectorized->IsEmpty());
  EXPECT_TRUE(s.Mask->IsEmpty());
  EXPECT_EQ(s.Box, TRect{});
  EXPECT_FALSE(s.RectSelecting || s.PolySelecting || s.LassoSelecting || s.CircSelecting);
  // The idle value is -1, not 0.
  EXPECT_EQ(s.SelectMoving, -1);
}

}  // namespace
