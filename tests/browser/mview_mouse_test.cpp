// Hit testing and the mouse in the thumbnail view: clicks with Ctrl and Shift, dragging options,
// right-click selection, the band's automatic scrolling, the delayed caption editor and the wheel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "mview_select_test_support.h"
#include "platform/gui/input_state.h"
#include "platform/gui/line_editor.h"
#include "platform/gui/timer.h"

using pixtest::Click;
using pixtest::ClickAt;
using pixtest::MakeGrid;
using pixtest::Range;
using pixtest::Selection;
using pixtest::TEditors;

TEST(MViewHitTest, CellsGapsAndThePlaceBelowTheLastRow) {
  TVevozAdMView v;
  MakeGrid(v, 10);
  const TPoint cell = v.ThumbSizeInfo(itsCell);
  const int32_t x1 = v.GetImageX(1), y1 = v.GetImageY(1);
  // The gap left of entry 1 belongs to it on the grid, but to no cell.
  EXPECT_EQ(v.ImageAtPos(x1 - 2, y1 + 10, false), 1);
  EXPECT_EQ(v.ImageAtPos(x1 - 2, y1 + 10, true), -1);
  EXPECT_EQ(v.ImageAtPos(x1 + 5, y1 + cell.Y - 1, true), 1);
  EXPECT_EQ(v.ImageAtPos(x1 + 5, y1 + cell.Y, true), -1);
  EXPECT_EQ(v.ImageAtPos(x1 + cell.X - 1, y1 + 5, true), 1);
  // Below the last row (entries 8 and 9) the grid's last row answers; past its last entry
  // nothing does, or with iemoRegion the last entry.
  const int32_t below = v.GetImageY(8) + cell.Y + 3 - v.ViewY();
  EXPECT_EQ(v.ImageAtPos(x1 + 5, below, false), 9);
  EXPECT_EQ(v.ImageAtPos(x1 + 5, below, true), -1);
  const int32_t x3 = v.GetImageX(3) + 5;
  EXPECT_EQ(v.ImageAtPos(x3, below, false), -1);
  v.SetMultiSelectionOptions({iemoRegion});
  EXPECT_EQ(v.ImageAtPos(x3, below, false), 9);
  EXPECT_EQ(v.ImageAtPos(x3, below, true), -1);
}

TEST(MViewMouse, CtrlClickTogglesAndLeaveOneSelectedKeepsTheLastEntry) {
  TVevozAdMView v;
  MakeGrid(v, 10);
  v.SetEnableMultiSelect(true);
  Click(v, 1);
  Click(v, 4, {ssCtrl});
  EXPECT_EQ(Selection(v), (std::set<int32_t>{1, 4}));
  Click(v, 1, {ssCtrl});
  EXPECT_EQ(Selection(v), (std::set<int32_t>{4}));
  Click(v, 4, {ssCtrl});
  EXPECT_EQ(v.MultiSelectedImagesCount(), 0);

  v.SetMultiSelectionOptions({iemoLeaveOneSelected});
  Click(v, 6);
  Click(v, 6, {ssCtrl});
  EXPECT_EQ(v.MultiSelectedImagesCount(), 1);
  EXPECT_EQ(v.GetMultiSelectedImages(0), 6);
  EXPECT_EQ(v.SelectedImage(), 6);
}

TEST(MViewMouse, ShiftClickSelectsTheRangeOrTheGridRectangle) {
  struct Case {
    TIEMultiSelectionOptions options;
    int32_t from, to;
    std::set<int32_t> expected;
  };
  const std::vector<Case> cases = {
      {{}, 2, 7, Range(2, 7)},
      {{}, 7, 2, Range(2, 7)},
      // Rows 0..2, columns 1..2 of four.
      {{iemoRegionOnShift}, 1, 10, {1, 2, 5, 6, 9, 10}},
  };
  for (const Case& c : cases) {
    TVevozAdMView v;
    MakeGrid(v, 16);
    v.SetEnableMultiSelect(true);
    v.SetMultiSelectionOptions(c.options);
    Click(v, c.from);
    Click(v, c.to, {ssShift});
    EXPECT_EQ(Selection(v), c.expected) << c.from << " -> " << c.to;
    EXPECT_EQ(v.SelectedImage(), c.to);
  }
}

TEST(MViewMouse, OptimizeForDraggingKeepsTheSelectionUntilTheRelease) {
  TVevozAdMView v;
  MakeGrid(v, 10);
  v.SetEnableMultiSelect(true);
  v.SetMultiSelectionOptions({iemoOptimizeForDragging});
  Click(v, 0);
  Click(v, 3, {ssCtrl});
  Click(v, 5, {ssCtrl});
  ASSERT_EQ(Selection(v), (std::set<int32_t>{0, 3, 5}));
  const TPoint p = pixtest::CellMiddle(v, 3);
  v.DoMouseDown(mbLeft, {}, p.X, p.Y);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{0, 3, 5}));
  v.DoMouseUp(mbLeft, {}, p.X, p.Y);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{3}));

  Click(v, 0, {ssCtrl});
  Click(v, 5, {ssCtrl});
  const TPoint q = pixtest::CellMiddle(v, 0);
  v.DoMouseDown(mbLeft, {ssCtrl}, q.X, q.Y);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{3, 5}));
  v.DoMouseUp(mbLeft, {ssCtrl}, q.X, q.Y);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{3, 5}));
}

TEST(MViewMouse, RightClickSelectsOnlyAnUnselectedEntry) {
  TVevozAdMView v;
  MakeGrid(v, 10);
  v.SetEnableMultiSelect(true);
  Click(v, 1);
  Click(v, 2, {ssCtrl});
  Click(v, 7, {}, mbRight);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{1, 2}));
  v.SetMultiSelectionOptions({iemoSelectOnRightClick});
  Click(v, 2, {}, mbRight);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{1, 2}));
  Click(v, 7, {}, mbRight);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{7}));
}

TEST(MViewMouse, TheBandScrollsFasterTheFurtherItIsDraggedOut) {
  TVevozAdMView v;
  MakeGrid(v, 200);
  v.SetEnableMultiSelect(true);
  v.SetViewY(1000);
  const TPoint press{150, 150};
  v.DoMouseDown(mbLeft, {}, press.X, press.Y);
  struct Case {
    int32_t y, step;
  };
  for (const Case c : {Case{-5, 10}, Case{-60, 20}, Case{-90, 30}}) {
    const int32_t before = v.ViewY();
    v.DoMouseMove({ssLeft}, 150, c.y);
    EXPECT_EQ(before - v.ViewY(), c.step) << c.y;
  }
  // The band runs from the press point, moved with the view, to the pointer.
  EXPECT_EQ(v.MouseSelectionRect().Bottom, press.Y + 60);
  EXPECT_EQ(v.MouseSelectionRect().Top, -90);
  v.DoMouseUp(mbLeft, {}, 150, -90);
  EXPECT_EQ(v.MouseSelectionRect().Right, 0);
  EXPECT_GT(v.MultiSelectedImagesCount(), 1);
}

TEST(MViewMouse, ARegionBandSelectsTheCellsItTouches) {
  TVevozAdMView v;
  MakeGrid(v, 12);
  v.SetEnableMultiSelect(true);
  v.SetMultiSelectionOptions({iemoRegion});
  const TPoint from = pixtest::CellMiddle(v, 0), to = pixtest::CellMiddle(v, 5);
  v.DoMouseDown(mbLeft, {}, from.X, from.Y);
  v.DoMouseMove({ssLeft}, to.X, to.Y);
  v.DoMouseUp(mbLeft, {}, to.X, to.Y);
  EXPECT_EQ(Selection(v), (std::set<int32_t>{0, 1, 4, 5}));
}

TEST(MViewMouse, ASecondClickOnTheOnlySelectedEntryEditsItsCaption) {
  pixtest::TCaptionView v;
  MakeGrid(v, 6);
  TEditors editors(v);
  v.SetDefaultBottomText(iedtFilename);
  const TRect text = Rect(0, 60, 100, 76);
  v.PlaceBottomText(text);
  const TPoint onText{v.GetImageX(2) + (text.Left + text.Right) / 2, v.GetImageY(2) + (text.Top + text.Bottom) / 2};
  ClickAt(v, onText);
  ClickAt(v, onText);
  IEAdvanceTimerClock(249);
  EXPECT_EQ(editors.Made, 0);
  IEAdvanceTimerClock(1);
  ASSERT_EQ(editors.Made, 1);
  EXPECT_TRUE(v.TextEditorShown());
  EXPECT_EQ(editors.Last->Text(), "2.jpg");
  v.HideTextEditor(false);

  // A double click does not edit, nor does a read-only view.
  ClickAt(v, onText);
  v.DoDblClick();
  ClickAt(v, onText);
  IEAdvanceTimerClock(300);
  EXPECT_EQ(editors.Made, 1);
  v.SetReadOnly(true);
  ClickAt(v, onText);
  IEAdvanceTimerClock(300);
  EXPECT_EQ(editors.Made, 1);
}

TEST(MViewMouse, UserClicksReportTheSelectionAndCodeDoesNot) {
  TVevozAdMView v;
  MakeGrid(v, 6);
  std::vector<int32_t> selected;
  v.OnImageSelect = [&](TObject*, int32_t idx) { selected.push_back(idx); };
  v.SetSelectedImage(3);
  EXPECT_TRUE(selected.empty());
  Click(v, 4);
  EXPECT_EQ(selected, (std::vector<int32_t>{4}));
  uint16_t key = VK_RIGHT;
  v.DoKeyDown(key, {});
  EXPECT_EQ(selected, (std::vector<int32_t>{4, 5}));
}

TEST(MViewMouse, AWheelNotchZoomsByItsPercentage) {
  // A notch away from the user (positive delta) is direction -1.
  for (const auto& [delta, expected] : {std::pair{-120, 108.0}, std::pair{120, 92.0}}) {
    TVevozAdMView v;
    MakeGrid(v, 6);
    v.MouseWheelParams().Action = iemwZoom;
    v.MouseWheelParams().Variation = iemwPercentage;
    v.MouseWheelParams().Value = 8;
    std::vector<double> asked;
    v.OnZoomIn = v.OnZoomOut = [&](TObject*, double& z) { asked.push_back(z); };
    v.DoMouseWheel({}, delta, 10, 10);
    EXPECT_EQ(v.Zoom(), expected);
    EXPECT_EQ(asked, (std::vector<double>{expected}));
  }
}

TEST(MViewMouse, WheelZoomStopsWhereACellFillsTheView) {
  TVevozAdMView v;
  MakeGrid(v, 6);
  v.MouseWheelParams().Action = iemwZoom;
  v.MouseWheelParams().Variation = iemwPercentage;
  v.MouseWheelParams().Value = 8;
  // Notches towards the user zoom in.
  for (int i = 0; i < 200; ++i) v.DoMouseWheel({}, -120, 10, 10);
  const TPoint cell = v.ThumbSizeInfo(itsCell);
  EXPECT_GT(v.Zoom(), 100.0);
  EXPECT_LE(cell.X, v.ClientWidth());
  EXPECT_LE(cell.Y, v.ClientHeight());
  // From there a notch the other way zooms out again.
  const double top = v.Zoom();
  v.DoMouseWheel({}, 120, 10, 10);
  EXPECT_LT(v.Zoom(), top);
}

// Zoomed out as far as the wheel goes, a thumbnail still shows as a picture (not as dots), and the
// selected entry stays in sight all the way in and out.
TEST(MViewMouse, WheelZoomStopsAtAThumbnailStillSeenAndKeepsTheSelectionInSight) {
  TVevozAdMView v;
  MakeGrid(v, 60, 4, 3);
  v.MouseWheelParams().Action = iemwZoom;
  v.MouseWheelParams().Variation = iemwPercentage;
  v.MouseWheelParams().Value = 8;
  v.SetSelectedImageAlwaysVisible(true);
  v.SetSelectedImage(45);
  auto inSight = [&] {
    const int32_t y = v.GetImageY(45) - v.ViewY(), x = v.GetImageX(45) - v.ViewX();
    const TPoint cell = v.ThumbSizeInfo(itsCell);
    return y >= 0 && y + cell.Y <= v.ClientHeight() && x >= 0 && x + cell.X <= v.ClientWidth();
  };
  ASSERT_TRUE(inSight());
  for (const int delta : {120, -120, 120}) {
    for (int i = 0; i < 100; ++i) {
      v.DoMouseWheel({}, delta, 10, 10);
      ASSERT_TRUE(inSight()) << "notch " << i << " of " << delta << ", zoom " << v.Zoom();
    }
    const TPoint thumb = v.ThumbSizeInfo(itsImage);
    EXPECT_GE(std::max(thumb.X, thumb.Y), TIECustomMView::MinThumbPixels - 1) << delta;
  }
  EXPECT_NEAR(v.Zoom(), v.MinViewZoom(), 8.0);
  // One notch back in zooms in again.
  const double bottom = v.Zoom();
  v.DoMouseWheel({}, -120, 10, 10);
  EXPECT_GT(v.Zoom(), bottom);
}

TEST(MViewMouse, RightToLeftClicksAndArrowsFollowTheMirroredColumns) {
  TVevozAdMView v;
  MakeGrid(v, 6, 4, 2);
  v.SetBiDiMode(bdRightToLeft);
  ASSERT_TRUE(v.IsRightToLeftLayout());
  // Entry 0 is the rightmost cell of the first row; a click on each cell picks its own entry.
  EXPECT_GT(v.GetImageX(0), v.GetImageX(3));
  for (int32_t i = 0; i < 6; ++i) {
    Click(v, i);
    EXPECT_EQ(v.SelectedImage(), i);
  }
  // The left arrow moves to the next entry (further left), the right arrow back.
  v.SetSelectedImage(1);
  uint16_t key = VK_LEFT;
  v.DoKeyDown(key, {});
  EXPECT_EQ(v.SelectedImage(), 2);
  key = VK_RIGHT;
  v.DoKeyDown(key, {});
  EXPECT_EQ(v.SelectedImage(), 1);
  // One image at a time is not mirrored.
  v.SetDisplayMode(mdSingle);
  EXPECT_FALSE(v.IsRightToLeftLayout());
}

TEST(MViewMouse, NothingSelectsWhilePlaying) {
  TVevozAdMView v;
  MakeGrid(v, 6);
  v.SetEnableMultiSelect(true);
  v.SetSelectedImage(2);
  v.SetPlaying(true);
  ASSERT_EQ(v.SelectedImage(), -1);
  const struct {
    const char* What;
    std::function<void()> Do;
  } attempts[] = {
      {"click", [&] { ClickAt(v, {20, 20}); }},
      {"ctrl click", [&] { ClickAt(v, {20, 20}, {ssCtrl}); }},
      {"arrow key", [&] {
         uint16_t key = VK_RIGHT;
         v.DoKeyDown(key, {});
       }},
      {"home key", [&] {
         uint16_t key = VK_HOME;
         v.DoKeyDown(key, {});
       }},
      {"SetSelectedImageEx", [&] { v.SetSelectedImageEx(4, false); }},
      {"SelectWithoutUpdate", [&] { v.SelectWithoutUpdate(4, false); }},
  };
  for (const auto& a : attempts) {
    a.Do();
    EXPECT_EQ(v.SelectedImage(), -1) << a.What;
    EXPECT_EQ(v.MultiSelectedImagesCount(), 0) << a.What;
    EXPECT_TRUE(v.Playing()) << a.What;
  }
  // A display mode asked for while playing is the one playback ends in; the selection comes back.
  v.SetDisplayMode(mdGrid);
  EXPECT_EQ(v.DisplayMode(), mdSingle);
  v.SetPlaying(false);
  EXPECT_EQ(v.DisplayMode(), mdGrid);
  EXPECT_EQ(v.SelectedImage(), 2);

  // Deleting every image stops playback, and its timer.
  v.SetPlaying(true);
  v.DeleteAllImages();
  EXPECT_FALSE(v.Playing());
  EXPECT_EQ(v.PlayTimerInterval(), 0);
  EXPECT_EQ(v.ImageCount(), 0);
  EXPECT_EQ(v.SelectedImage(), -1);
}

TEST(MViewMouse, MouseDownThumbIndexIsTheThumbnailUnderThePress) {
  TVevozAdMView v;
  MakeGrid(v, 10);
  EXPECT_EQ(v.MouseDownThumbIndex(), -1);
  const TPoint at6 = pixtest::CellMiddle(v, 6);
  v.DoMouseDown(mbLeft, {ssLeft}, at6.X, at6.Y);
  // Held down and after the release alike.
  EXPECT_EQ(v.MouseDownThumbIndex(), 6);
  v.DoMouseUp(mbLeft, {}, at6.X, at6.Y);
  EXPECT_EQ(v.MouseDownThumbIndex(), 6);
  Click(v, 2, {}, mbRight);
  EXPECT_EQ(v.MouseDownThumbIndex(), 2);
  // A press past the last entry is on none.
  const TPoint cell = v.ThumbSizeInfo(itsCell);
  ClickAt(v, TPoint{v.GetImageX(3) + cell.X / 2 - v.ViewX(), v.GetImageY(9) + cell.Y / 2 - v.ViewY()});
  EXPECT_EQ(v.MouseDownThumbIndex(), -1);
}
