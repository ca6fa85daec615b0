// The details style's text columns under the mouse (resizing a column by its border, clicks in the
// header row), the room thumbnail buttons take in them, the settings that keep the selected entry
// in sight, and a view that shows a list belonging to someone else.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "io/multi_bitmap.h"
#include "mview_select_test_support.h"
#include "platform/gui/cursors.h"
#include "support/gui_app.h"

namespace {

class MViewColumns : public pixtest::TGuiSuite<"mview_columns_test"> {};

// Records the header hook's calls.
class THeaderView : public TVevozAdMView {
public:
  void ColumnHeaderClick(int32_t Column) override { Clicked.push_back(Column); }
  std::vector<int32_t> Clicked;
};

// A details view of three automatic columns, painted once so that the header knows its edges.
void MakeColumns(TIECustomMView& v) {
  pixtest::PrepareShown(v, 600, 200, 24, 24);
  v.SetShowText(true);
  v.SetStyleEx(iemsColumns, iedtFilename, iedtFileType, iedtFileSize, 0, true, true, false, true);
  pixtest::AddEntries(v, {"/p/a.png", "/p/b.png", "/p/c.png"});
  v.DeselectWithoutUpdate(false);
  TBitmap out;
  out.SetSize(600, 200);
  v.PaintTo(&out);
}

TEST_F(MViewColumns, DraggingABorderResizesItsColumn) {
  THeaderView v;
  MakeColumns(v);
  const int32_t y = v.ColumnHeaderHeight() / 2;
  const int32_t r0 = v.TextColumnRight(iemtpTop);
  ASSERT_GT(r0, 0);
  const int32_t w0 = v.CalcTextColumnWidth(iemtpTop), w2 = v.CalcTextColumnWidth(iemtpInfo);

  // Over the border the pointer grabs it; away from it the grip and its cursor go.
  v.DoMouseMove({}, r0 - 20, y);
  EXPECT_EQ(v.ResizingTextColumn(), -1);
  v.DoMouseMove({}, r0 + 3, y);
  EXPECT_EQ(v.ResizingTextColumn(), int32_t(iemtpTop));
  EXPECT_EQ(v.Cursor(), crHSplit);
  v.DoMouseMove({}, r0 + 3, y + 40);
  EXPECT_EQ(v.ResizingTextColumn(), -1);
  EXPECT_EQ(v.Cursor(), crDefault);

  // Press on the border and drag 30 pixels right: the column grows by 30, the others share the
  // rest; the press selected nothing and the release is no header click.
  v.DoMouseMove({}, r0 + 3, y);
  v.DoMouseDown(mbLeft, {}, r0 + 3, y);
  EXPECT_TRUE(v.ResizingTextColumnRunning());
  v.DoMouseMove({ssLeft}, r0 + 33, y);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpTop), w0 + 30);
  EXPECT_EQ(v.GetTextColumnWidths(iemtpBottom), -1);
  EXPECT_EQ(v.GetTextColumnWidths(iemtpInfo), -1);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpInfo), w2 - 15);
  // Dragged past the left edge it is 0 wide, never negative; far right it stops at the room
  // the row has.
  v.DoMouseMove({ssLeft}, r0 - 1000, y);
  EXPECT_EQ(v.GetTextColumnWidths(iemtpTop), 0);
  v.DoMouseMove({ssLeft}, r0 + 5000, y);
  EXPECT_LE(v.GetTextColumnWidths(iemtpTop), v.ClientWidth());
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpBottom), 0);
  v.DoMouseUp(mbLeft, {}, r0 + 5000, y);
  EXPECT_FALSE(v.ResizingTextColumnRunning());
  EXPECT_EQ(v.SelectedImage(), -1);
  EXPECT_TRUE(v.Clicked.empty());

  // Resizing the second column freezes the first at what it shows.
  v.SetTextColumnWidths(iemtpTop, -1);
  TBitmap out;
  out.SetSize(600, 200);
  v.PaintTo(&out);
  const int32_t r1 = v.TextColumnRight(iemtpBottom), shown0 = v.CalcTextColumnWidth(iemtpTop);
  v.DoMouseMove({}, r1, y);
  ASSERT_EQ(v.ResizingTextColumn(), int32_t(iemtpBottom));
  v.DoMouseDown(mbLeft, {}, r1, y);
  v.DoMouseMove({ssLeft}, r1 - 10, y);
  v.DoMouseUp(mbLeft, {}, r1 - 10, y);
  EXPECT_EQ(v.GetTextColumnWidths(iemtpTop), shown0);
  EXPECT_EQ(v.GetTextColumnWidths(iemtpInfo), -1);
}

TEST_F(MViewColumns, AReleaseInTheHeaderRowCallsTheHookOfItsColumn) {
  THeaderView v;
  MakeColumns(v);
  const int32_t y = v.ColumnHeaderHeight() / 2;
  const int32_t r0 = v.TextColumnRight(iemtpTop), r1 = v.TextColumnRight(iemtpBottom);
  pixtest::ClickAt(v, {r0 - 20, y});
  pixtest::ClickAt(v, {(r0 + r1) / 2, y});
  EXPECT_EQ(v.Clicked, (std::vector<int32_t>{0, 1}));
  // The header row holds no entries: a click there selects nothing, a click on a cell is no
  // header click.
  EXPECT_EQ(v.SelectedImage(), -1);
  EXPECT_EQ(v.ImageAtPos(r0 - 20, y, false), -1);
  pixtest::Click(v, 0);
  EXPECT_EQ(v.SelectedImage(), 0);
  EXPECT_EQ(v.Clicked.size(), 2u);
}

TEST_F(MViewColumns, ThumbnailButtonsWidenTheRightmostColumn) {
  TVevozAdMView v;
  MakeColumns(v);
  const int32_t plain = v.CalcTextColumnWidth(iemtpTop);
  ASSERT_EQ(v.CalcTextColumnWidth(iemtpInfo), plain);
  auto draw = [](TObject*, int32_t, int32_t, TIEBitmap*) {};
  auto click = [](TObject*, int32_t, int32_t) {};
  // Two 16-pixel buttons 4 apart: 40 pixels, taken from the automatic share and given to the
  // info column.
  v.AddThumbButtons(2, 16, 16, draw, click);
  ASSERT_EQ(v.ButtonsWidth(false), 40);
  const int32_t top = v.CalcTextColumnWidth(iemtpTop);
  EXPECT_LT(top, plain);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpBottom), top);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpInfo), top + 40);
  // Without an info column the bottom one takes them.
  v.SetDefaultInfoText(iedtNone);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpBottom), v.CalcTextColumnWidth(iemtpTop) + 40);
  // Buttons wider than a quarter of the row widen nothing.
  v.SetDefaultInfoText(iedtFileSize);
  v.AddThumbButtons(10, 16, 16, draw, click);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpInfo), plain);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpTop), plain);
}

TEST_F(MViewColumns, SelectionSettings) {
  TVevozAdMView v;
  pixtest::MakeGrid(v, 40);
  // Off: selecting leaves the view where it is; turning it on scrolls to the selected entry.
  v.SetSelectedImageAlwaysVisible(false);
  v.SetSelectedImage(39);
  EXPECT_EQ(v.ViewY(), 0);
  v.SetSelectedImageAlwaysVisible(true);
  EXPECT_TRUE(v.IsVisible(39));
  v.SetViewY(0);
  v.SetSelectedImage(30);
  EXPECT_TRUE(v.IsVisible(30));

  v.SetSelectionWidthNoFocus(0);
  EXPECT_TRUE(v.HideSelectionOnDefocus());
  EXPECT_EQ(v.SelectionWidthNoFocus(), 0);
  v.SetSelectionWidthNoFocus(3);
  EXPECT_FALSE(v.HideSelectionOnDefocus());
  EXPECT_EQ(v.SelectionWidthNoFocus(), -1);

  // Device objects keep their names beside their ids.
  TVevozAdMView device;
  pixtest::AddEntries(device, {"WPD:cam/a.jpg", "WPD:cam/b.jpg"});
  device.SetImageID(0, 77);
  device.SetImageID(1, 5005);
  std::vector<std::string> names = {"WPD:cam/b.jpg", "WPD:CAM/A.JPG", "WPD:cam/none.jpg"};
  device.FilenamesToIDs(names);
  EXPECT_EQ(names, (std::vector<std::string>{"5005", "77", "-1"}));
}

TEST_F(MViewColumns, AnOutsideListIsShownAndLetGo) {
  TIEMultiBitmap outside(false);
  for (int32_t i = 0; i < 3; ++i) outside.AppendImage(8 + i, 8, ie24RGB);
  {
    TVevozAdMView v;
    pixtest::MakeGrid(v, 2);
    v.SetSelectedImage(1);
    v.SetExternalMBitmap(&outside);
    EXPECT_TRUE(v.IEMBitmapIsExternal());
    EXPECT_EQ(v.IEMBitmap(), &outside);
    EXPECT_EQ(outside.IE_Owner(), &v);
    EXPECT_EQ(v.ImageCount(), 3);
    EXPECT_EQ(v.SelectedImage(), -1);
    EXPECT_EQ(v.GetImageWidth(2), 10);
    v.SetSelectedImage(2);
    EXPECT_EQ(v.SelectedImage(), 2);

    // Back to a list of its own: empty, and the outside list keeps its entries.
    v.SetExternalMBitmap(nullptr);
    EXPECT_FALSE(v.IEMBitmapIsExternal());
    EXPECT_NE(v.IEMBitmap(), &outside);
    EXPECT_EQ(v.ImageCount(), 0);
    EXPECT_EQ(v.SelectedImage(), -1);
    EXPECT_EQ(outside.IE_Owner(), nullptr);
    EXPECT_EQ(outside.Count(), 3);
    v.SetExternalMBitmap(&outside);
  }
  // The view went away: the list no longer names it.
  EXPECT_EQ(outside.IE_Owner(), nullptr);
  EXPECT_EQ(outside.Count(), 3);
}

}  // namespace
