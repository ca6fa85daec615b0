// Styles of the thumbnail view, their presets, the style level and the text columns with their
// header row.
#include <gtest/gtest.h>

#include "browser/mview.h"
#include "browser/mview_test_support.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"

namespace {

// Sets styles, style levels and text columns on thumbnail views and checks the gaps, zoom, column
// widths and header that result. Each test builds its own views. The column tests also give the
// view a parent and bounds through PrepareShown, and the last one paints into a bitmap to inspect
// pixels.
class MViewStyle : public pixtest::TGuiSuite<"mview_style_test"> {};

TEST_F(MViewStyle, PresetsZoomAndLevels) {
  TVevozAdMView same;
  same.SetAutoAdjustStyle(true);
  same.SetUpperGap(11);
  // An upper gap of 11 surviving this call shows that no preset replaced it, although automatic
  // adjustment is on.
  same.SetStyle(iemsFlat);
  EXPECT_EQ(same.UpperGap(), 11);
  EXPECT_EQ(same.DefaultBottomText(), iedtNone);

  TVevozAdMView columns;
  columns.SetStyleEx(iemsColumns, iedtFilename, iedtImageDimAndSize, iedtFileCreateDate, 0, true, true, false, true);
  EXPECT_EQ(columns.ThumbSizeInfo(itsCell).Y, 24);
  EXPECT_EQ(columns.ThumbnailsBorderWidth(), 0);
  EXPECT_TRUE(columns.ThumbnailOptionsEx().Contains(ietxOnlyShowIcons));
  EXPECT_EQ(columns.HorizBorder(), 0);
  EXPECT_EQ(columns.UpperGap(), 2);

  // A flat-and-wide cell below 30 pixels with only a bottom text is small: no border, gaps 2.
  TVevozAdMView small;
  small.SetShowText(false);
  // The upper gap starts at 0, so the 2 read back below can only come from the style.
  small.SetUpperGap(0);
  small.SetBottomGap(0);
  small.SetStyleEx(iemsFlatAndWide, iedtNone, iedtNone, iedtFilename, -16, true, true, false, true);
  ASSERT_LT(small.ThumbSizeInfo(itsCell).Y, 30);
  EXPECT_EQ(small.ThumbnailsBorderWidth(), 0);
  EXPECT_EQ(small.UpperGap(), 2);
  EXPECT_EQ(small.VertBorder(), 0);
  EXPECT_EQ(small.GridWidth(), 1);

  TVevozAdMView level;
  level.SetAutoAdjustStyle(true);
  level.SetStyleLevel(11);
  // From another style the preset of the large grid applies: zoom 200.
  EXPECT_EQ(level.Style(), iemsLargeFlat);
  EXPECT_EQ(level.Zoom(), 200);
  // Asking for level 11 again is not a mere repeat: the view already has the large flat style, so
  // the zoom goes from the preset's 200 to 500.
  level.SetStyleLevel(11);
  EXPECT_EQ(level.Zoom(), 500);
  EXPECT_EQ(level.GetStyleLevel(), 11);
  // Levels just outside 0 to 11 are ignored and leave the zoom alone.
  for (int32_t v : {12, -1}) {
    level.SetStyleLevel(v);
    EXPECT_EQ(level.Zoom(), 500);
  }
  level.SetStyleLevel(0);
  EXPECT_EQ(level.Style(), iemsColumns);
  EXPECT_EQ(level.GetStyleLevel(), 0);
}

TEST_F(MViewStyle, TextColumnsAndTheirWidths) {
  TVevozAdMView v;
  v.SetTextColumns(TIEVevozAdMViewCols{});
  EXPECT_EQ(v.DefaultBottomText(), iedtFilename);
  EXPECT_EQ(v.DefaultTopText(), iedtNone);
  v.SetTextColumns(TIEVevozAdMViewCols{iedtFileSize, iedtFileType, iedtFilename});
  EXPECT_EQ(v.DefaultBottomText(), iedtFilename);
  EXPECT_EQ(v.DefaultTopText(), iedtFileSize);
  EXPECT_EQ(v.DefaultInfoText(), iedtFileType);
  EXPECT_TRUE(v.TextColumns() == (TIEVevozAdMViewCols{iedtFileSize, iedtFileType, iedtFilename}));

  pixtest::PrepareShown(v, 800, 300, 24, 24);
  v.SetStyleEx(iemsColumns, iedtFilename, iedtFileType, iedtFileSize, 0, true, true, false, true);
  v.SetTextBlockWidth(250);
  v.SetTextColumnWidths(iemtpTop, 300);
  v.SetTextColumnWidths(iemtpBottom, 200);
  // The requested 300 and 200 add up to 500, twice the block of 250, so both are halved and
  // together fill it. The info column was given no width and gets 0.
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpTop), 150);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpBottom), 100);
  EXPECT_EQ(v.CalcTextColumnWidth(iemtpInfo), 0);
}

TEST_F(MViewStyle, HeaderRowIsPaintedWithItsCaptions) {
  TVevozAdMView v;
  pixtest::PrepareShown(v, 600, 200, 24, 24);
  // PrepareShown has switched the texts off, so they are turned on again here.
  v.SetShowText(true);
  v.SetStyleEx(iemsColumns, iedtFilename, iedtFileType, iedtFileSize, 0, true, true, false, true);
  pixtest::AddEntries(v, {"/p/a.png", "/p/b.png"});
  EXPECT_EQ(v.GetColumnHeaderText(iedtFilename), "Filename");
  EXPECT_EQ(v.GetColumnHeaderText(iedtFileSize), "Size");
  const int32_t h = v.ColumnHeaderHeight();
  ASSERT_GT(h, 0);
  // The first row of cells starts below the header.
  EXPECT_GE(v.GetImageY(0), h);
  TBitmap out;
  out.SetSize(600, 200);
  v.PaintTo(&out);
  for (TIEMTextPos p : {iemtpTop, iemtpBottom, iemtpInfo}) EXPECT_GT(v.TextColumnRight(p), 0) << p;
  EXPECT_LT(v.TextColumnRight(iemtpTop), v.TextColumnRight(iemtpBottom));
  EXPECT_LT(v.TextColumnRight(iemtpBottom), v.TextColumnRight(iemtpInfo));
  // Dark caption pixels in the header band.
  int32_t dark = 0;
  // The mask keeps the lowest byte of the colour, its red channel, and counts values below 0x60 as
  // dark.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < 600; ++x)
      if ((out.Canvas()->Pixels(x, y) & 0xFF) < 0x60) ++dark;
  EXPECT_GT(dark, 20);
}

}  // namespace
