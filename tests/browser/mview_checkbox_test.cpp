// Check boxes and buttons of thumbnail cells: where they sit, when they are drawn, what a click
// on them does, and the checked count.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "mview_select_test_support.h"
#include "platform/gui/canvas.h"

using pixtest::MakeGrid;

namespace {

// Reads what was last painted, so a test has to call PaintInvalid after a change before it looks
// here.
TColor At(TIECustomMView& v, int32_t X, int32_t Y) {
  return v.BackBuffer()->Canvas()->Pixels(X, Y);
}

// The back buffer's pixels in R.
std::vector<TColor> Area(TIECustomMView& v, const TRect& R) {
  std::vector<TColor> p;
  for (int32_t y = R.Top; y < R.Bottom; ++y)
    for (int32_t x = R.Left; x < R.Right; ++x) p.push_back(At(v, x, y));
  return p;
}

// The box of entry idx, client pixels.
TRect BoxOf(TIECustomMView& v, int32_t idx) {
  // GetCheckboxRect places the box relative to the cell it is given, so the cell is built at the
  // entry's own client position.
  const TPoint cell = v.ThumbSizeInfo(itsCell);
  const int32_t x = v.GetImageX(idx), y = v.GetImageY(idx);
  return v.GetCheckboxRect(Rect(x, y, x + cell.X, y + cell.Y), true);
}

} // namespace

TEST(MViewCheckbox, TheAutomaticPlaceDependsOnTheStyle) {
  TVevozAdMView v;
  MakeGrid(v, 4);
  v.SetCheckboxes(iecbAlways);
  v.PaintInvalid();
  const TRect cell = Rect(0, 0, 100, 80);
  const TRect flat = v.GetCheckboxRect(cell, false);
  // The size of the box is measured, not assumed, and the other positions are worked out from it.
  const int32_t w = flat.Right - flat.Left, h = flat.Bottom - flat.Top;
  ASSERT_GT(w, 0);
  EXPECT_EQ(flat.Left, 4);
  EXPECT_EQ(flat.Top, 4);
  v.SetCheckboxPos(iecpCenterLeft);
  // The left margin stays 4 and the height is centred: a box 16 high in the 80-pixel cell would
  // run from 32 to 48.
  EXPECT_EQ(v.GetCheckboxRect(cell, false), Rect(4, (80 - h) / 2, 4 + w, (80 - h) / 2 + h));
  v.SetCheckboxPos(iecpBottomRight);
  // The same margin of 4 from the far edges gives 100 - 4 = 96 and 80 - 4 = 76.
  EXPECT_EQ(v.GetCheckboxRect(cell, false), Rect(96 - w, 76 - h, 96, 76));
}

TEST(MViewCheckbox, AnUncheckedBoxShowsOnlyOnTheHoveredCell) {
  TVevozAdMView v;
  MakeGrid(v, 4);
  v.SetThumbnailsBackgroundHover(clNone);  // hover changes nothing but the box
  v.SetCheckboxes(iecbShowOnHover);
  v.PaintInvalid();
  const TRect r0 = BoxOf(v, 0), r1 = BoxOf(v, 1);
  ASSERT_GT(r0.Right, r0.Left);
  // With nothing checked or hovered, these are the cells without their boxes, the reference for
  // the comparisons below.
  const std::vector<TColor> plain0 = Area(v, r0), plain1 = Area(v, r1);
  // A checked box shows without the mouse. Cell 0 is compared as well, to prove that checking one
  // entry draws no box on another.
  v.SetChecked(1, true);
  v.PaintInvalid();
  EXPECT_NE(Area(v, r1), plain1);
  EXPECT_EQ(Area(v, r0), plain0);
  v.SetHoverIndex(0);
  // The whole view is marked for repainting, so the comparison does not depend on what the hover
  // change alone would redraw.
  v.Invalidate();
  v.PaintInvalid();
  EXPECT_NE(Area(v, r0), plain0);
}

TEST(MViewCheckbox, ClicksToggleAndTheCountFollowsTheFilter) {
  TVevozAdMView v;
  MakeGrid(v, 6);
  v.SetCheckboxes(iecbAlways);
  v.PaintInvalid();
  const TRect box = BoxOf(v, 2);
  std::vector<int32_t> clicked;
  // The handler leaves its bool argument as it came, so the click goes on to toggle the box.
  v.OnCheckboxClick = [&](TObject*, int32_t idx, bool&) { clicked.push_back(idx); };
  pixtest::ClickAt(v, {box.Left + 2, box.Top + 2});
  EXPECT_TRUE(v.GetChecked(2));
  EXPECT_EQ(clicked, (std::vector<int32_t>{2}));
  EXPECT_EQ(v.SelectedImage(), -1) << "a click on a box does not select";
  EXPECT_EQ(v.CheckedCount(), 1);

  // Hides the odd entries. CheckAll then reaches only 0, 2 and 4, and entry 2, already checked by
  // the click, counts once: 3.
  v.OnFilter = [](TObject*, int32_t idx, const std::string&, bool& Show) { Show = idx % 2 == 0; };
  v.Update();
  v.CheckAll();
  EXPECT_EQ(v.CheckedCount(), 3);
  EXPECT_FALSE(v.GetChecked(1));
  // A hidden entry can still be checked by its index. With the filter gone, 0, 1, 2 and 4 are
  // checked, which makes 4.
  v.SetChecked(1, true);
  v.OnFilter = nullptr;
  v.Update();
  EXPECT_EQ(v.CheckedCount(), 4);
  // Hides just the checked entry 1. UncheckAll must clear it all the same, unlike CheckAll, which
  // passes over hidden entries; the count is taken without a filter so that a forgotten mark would
  // show.
  v.OnFilter = [](TObject*, int32_t idx, const std::string&, bool& Show) { Show = idx != 1; };
  v.Update();
  v.UncheckAll();
  v.OnFilter = nullptr;
  v.Update();
  EXPECT_FALSE(v.GetChecked(1));
  EXPECT_EQ(v.CheckedCount(), 0);
}

TEST(MViewButtons, ButtonsReadLeftToRightFromTheRightMargin) {
  TVevozAdMView v;
  MakeGrid(v, 4);
  std::vector<std::pair<int32_t, int32_t>> clicks;
  auto draw = [](TObject*, int32_t, int32_t b, TIEBitmap* bmp) {
    // Each button has a colour of its own, so one pixel of the painted cell tells which button was
    // drawn there.
    bmp->Fill(double(b == 0 ? 0x0000FF : b == 1 ? 0x00FF00 : 0xFF0000));
    bmp->Changed();
  };
  auto click = [&](TObject*, int32_t idx, int32_t b) { clicks.push_back({idx, b}); };

  // Without a click handler there are no buttons.
  v.AddThumbButtons(3, 16, 16, draw, nullptr, iecpTopRight);
  EXPECT_EQ(v.ButtonCount(), 0);
  v.AddThumbButtons(3, 16, 16, draw, click, iecpTopRight, false, 6, 6, 4);
  const TRect cell = Rect(0, 0, 100, 80);
  TRect r[3];
  for (int32_t b = 0; b < 3; ++b) v.GetButtonRect(b, cell, r[b], false);
  // With a margin of 6 the last button ends at 94. Buttons are 16 wide and 4 apart, so they start
  // at 38, 58 and 78, with button 0 leftmost although the strip hangs on the right edge.
  EXPECT_EQ(r[2].Right, 100 - 6);
  EXPECT_LT(r[0].Left, r[1].Left);
  EXPECT_EQ(r[1].Left - r[0].Left, 20);
  EXPECT_EQ(r[2].Left - r[1].Left, 20);

  int32_t b = -1;
  const int32_t x1 = v.GetImageX(1), y1 = v.GetImageY(1);
  // The result is the entry and b receives the button. The rectangles were computed for a cell at
  // 0, 0, so the entry's own position is added.
  EXPECT_EQ(v.ButtonAtPos(x1 + r[1].Left + 3, y1 + r[1].Top + 3, b), 1);
  EXPECT_EQ(b, 1);
  pixtest::ClickAt(v, {x1 + r[0].Left + 3, y1 + r[0].Top + 3});
  EXPECT_EQ(clicks, (std::vector<std::pair<int32_t, int32_t>>{{1, 0}}));
  v.PaintInvalid();
  EXPECT_EQ(At(v, x1 + r[2].Left + 8, y1 + r[2].Top + 8), TColor(0xFF0000));
}

TEST(MViewButtons, AStripWiderThanItsShareIsHiddenAndCannotBeClicked) {
  TVevozAdMView v;
  MakeGrid(v, 4);
  int32_t clicks = 0;
  // Two 40-pixel buttons and their spacing need 88 pixels; a 100-pixel cell offers 75.
  v.AddThumbButtons(
      2, 40, 16, [](TObject*, int32_t, int32_t, TIEBitmap* bmp) { bmp->Fill(0.0), bmp->Changed(); },
      [&](TObject*, int32_t, int32_t) { ++clicks; }, iecpTopLeft, false, 0, 0, 4);
  // Each button counts with one spacing: 2 x (40 + 4) = 88. Passing true applies the limit, and a
  // strip that exceeds it counts as 0 wide.
  EXPECT_EQ(v.ButtonsWidth(false), 88);
  EXPECT_EQ(v.ButtonsWidth(true), 0);
  int32_t b = -1;
  EXPECT_EQ(v.ButtonAtPos(v.GetImageX(0) + 5, v.GetImageY(0) + 5, b), -1);
  pixtest::ClickAt(v, {v.GetImageX(0) + 5, v.GetImageY(0) + 5});
  EXPECT_EQ(clicks, 0);
  // With the strip hidden, the click falls through to the cell and selects its entry.
  EXPECT_EQ(v.SelectedImage(), 0);
}
