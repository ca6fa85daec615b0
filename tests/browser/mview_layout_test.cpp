// The thumbnail view's layout: columns, rows, gaps, zoom and right-to-left order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "core/utility.h"
#include "mview_test_support.h"
#include "support/raised_message.h"

namespace {

// A shown view of 600 x 400 with Count entries.
void Fill(TVevozAdMView& v, int Count) {
  // Entries are added to those already there, so a second call extends the list: 3 and then 60
  // make 63.
  v.SetHasParent(true);
  v.SetBounds(0, 0, 600, 400);
  std::vector<std::string> names;
  for (int i = 0; i < Count; ++i) names.push_back("/p/" + std::to_string(i) + ".jpg");
  pixtest::AddEntries(v, names);
}

}  // namespace

TEST(MViewLayout, AutomaticColumnsFillTheWidth) {
  TVevozAdMView v;
  Fill(v, 30);
  // Cells of 100 pixels and borders of 4: five columns, the spare width padding the gaps.
  EXPECT_EQ(v.CalcGridWidth(), 5);
  // Five columns hold entries 0 to 4, so entry 5 opens the second row.
  EXPECT_EQ(v.GetImageRow(5), 1);
  EXPECT_EQ(v.GetImageCol(5), 0);
  // The value is 2 for an entry wholly in view and 0 for one out of sight; entry 29 is in the
  // sixth row, below the 400 pixels shown.
  EXPECT_EQ(v.GetImageVisibility(0), 2);
  EXPECT_EQ(v.GetImageVisibility(29), 0);
  EXPECT_EQ(pixtest::RaisedMessage([&] { v.IsVisibleInRect(30, Rect(0, 0, 10, 10)); }), "Index out of bounds (30)");
  EXPECT_EQ(pixtest::RaisedMessage([&] { v.IsVisibleInRect(-1, Rect(0, 0, 10, 10)); }), "Index out of bounds (-1)");
  EXPECT_GT(v.MaximumViewY(), 0);
  // A position far too large is cut to the largest one allowed.
  v.SetViewY(100000);
  EXPECT_EQ(v.ViewY(), v.MaximumViewY());
}

TEST(MViewLayout, EmptyViewIsOneOuterCell) {
  TVevozAdMView v;
  v.SetHasParent(true);
  // 50 pixels are narrower than one cell, so not a single column fits.
  v.SetBounds(0, 0, 50, 50);
  v.Update();
  EXPECT_EQ(v.CalcGridWidth(), 0);
  v.SetBounds(0, 0, 600, 400);
  EXPECT_EQ(v.MaximumViewX(), 0);
  EXPECT_EQ(v.MaximumViewY(), 0);
}

TEST(MViewLayout, ThumbWidthZeroGivesOneColumn) {
  TVevozAdMView v;
  Fill(v, 4);
  // The three columns asked for are not laid out once the thumbnail width is 0, but the number
  // still serves as the divisor for the cell width: 588 / 3 = 196.
  v.SetGridWidth(3);
  v.SetThumbWidth(0);
  EXPECT_EQ(v.CalcGridWidth(), 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v.GetImageCol(i), 0);
    EXPECT_EQ(v.GetImageRow(i), i);
  }
  // The automatic width divides the control by the grid width: (600 - 4 - 8) div 3.
  EXPECT_EQ(v.ThumbSizeInfo(itsCell).X, 196);
}

TEST(MViewLayout, GridWidthZeroIsOneRowCentredWithTheOption) {
  TVevozAdMView v;
  Fill(v, 9);
  v.SetGridWidth(0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(v.GetImageRow(i), 0);
    EXPECT_EQ(v.GetImageCol(i), i);
    // Without the centring option the row starts right below the top border of 4.
    EXPECT_EQ(v.GetImageY(i), 4);
  }
  EXPECT_GT(v.MaximumViewX(), 0);
  TIEMThumbnailOptionsEx options = v.ThumbnailOptionsEx();
  options.Include(ietxCenterThumbnailColumn);
  v.SetThumbnailOptionsEx(options);
  // The spare height is split evenly: (400 - 100) / 2 = 150.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(v.GetImageY(i), (400 - 100) / 2);
}

TEST(MViewLayout, NegativeGapsStandForOthers) {
  // The image is the 100 x 100 cell less its gaps. In the first case the right gap becomes 6, so
  // 100 - 6 - 6 = 88. In the third all four become 5, leaving 90 each way. In the last the bottom
  // becomes 3, which gives 100 - 2 - 7 = 91 by 100 - 3 - 3 = 94.
  struct Case {
    int32_t Upper, Bottom, Left, Right;
    int32_t ImageW, ImageH;
  };
  const Case cases[] = {
      {0, 0, 6, -1, 88, 100},   // the right gap takes the left one
      {-1, -1, -1, -1, 100, 100},  // nothing to take: 0
      {-1, 5, -1, -1, 90, 90},  // every gap ends at the bottom one
      {3, -1, 2, 7, 91, 94},    // the bottom gap takes the upper one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Upper << " " << c.Bottom << " " << c.Left << " " << c.Right);
    TVevozAdMView v;
    Fill(v, 1);
    v.SetUpperGap(c.Upper);
    v.SetBottomGap(c.Bottom);
    v.SetLeftGap(c.Left);
    v.SetRightGap(c.Right);
    const TPoint image = v.ThumbSizeInfo(itsImage);
    EXPECT_EQ(image.X, c.ImageW);
    EXPECT_EQ(image.Y, c.ImageH);
  }
}

TEST(MViewLayout, LargeUpperGapHoldsTheTopText) {
  TVevozAdMView v;
  Fill(v, 1);
  v.SetDefaultTopText(iedtFilename);
  const int32_t band = v.TopTextHeight();
  ASSERT_GT(band, 0);
  // At 12 the text band is taken from the image in addition to the gap. From 13 on the gap holds
  // the text itself and only the gap is taken. With text switched off no band is needed, whatever
  // the gap.
  v.SetUpperGap(12);
  EXPECT_EQ(v.ThumbSizeInfo(itsImage).Y, 100 - 12 - band);
  v.SetUpperGap(13);
  EXPECT_EQ(v.ThumbSizeInfo(itsImage).Y, 100 - 13);
  v.SetShowText(false);
  v.SetUpperGap(12);
  EXPECT_EQ(v.ThumbSizeInfo(itsImage).Y, 100 - 12);
}

TEST(MViewLayout, ZoomAndMarginSetters) {
  TVevozAdMView v;
  Fill(v, 3);
  // The sign is dropped, so -24 acts as 24 and the 100 pixel cell becomes 24 high. Zero is ignored
  // and keeps the zoom before it, while a negative text margin becomes 0.
  v.SetZoom(-24);
  EXPECT_DOUBLE_EQ(v.Zoom(), 24.0);
  EXPECT_EQ(v.ThumbSizeInfo(itsCell).Y, 24);
  v.SetZoom(0);
  EXPECT_DOUBLE_EQ(v.Zoom(), 24.0);
  v.SetTextMargin(-5);
  EXPECT_EQ(v.TextMargin(), 0);
  v.SetTextMargin(3);
  EXPECT_EQ(v.TextMargin(), 3);
}

TEST(MViewLayout, RightToLeftMirrorsColumnsButNotSingleMode) {
  TVevozAdMView ltr, rtl;
  Fill(ltr, 3);
  Fill(rtl, 3);
  ltr.SetGridWidth(3);
  rtl.SetGridWidth(3);
  rtl.SetBiDiMode(bdRightToLeft);
  EXPECT_LT(ltr.GetImageX(0), ltr.GetImageX(2));
  EXPECT_GT(rtl.GetImageX(0), rtl.GetImageX(1));
  EXPECT_GT(rtl.GetImageX(1), rtl.GetImageX(2));
  const int32_t cellW = rtl.ThumbSizeInfo(itsCell).X;
  EXPECT_LE(rtl.GetImageX(0) + cellW, rtl.ClientWidth());
  // Mirroring changes only where a column is drawn; entry 0 is still in column 0.
  EXPECT_EQ(rtl.GetImageCol(0), 0);

  ltr.SetDisplayMode(mdSingle);
  rtl.SetDisplayMode(mdSingle);
  // In single mode the entries share one horizontal position, so there are no columns to mirror.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rtl.GetImageX(i), ltr.GetImageX(i));
    EXPECT_EQ(rtl.GetImageX(i), rtl.GetImageX(0));
  }
}

TEST(MViewLayout, ThumbTrackMovesOnlyWhileTracking) {
  TVevozAdMView v;
  Fill(v, 40);
  int changes = 0;
  v.OnViewChange = [&](TObject*, int32_t) { ++changes; };
  v.VScrollBarParams().Tracking = false;
  // A position sent during the drag is ignored while tracking is off; the final one below moves
  // the view and is the first change reported.
  v.DoScroll(sbVertical, 5, 1000);
  EXPECT_EQ(v.ViewY(), 0);
  v.DoScroll(sbVertical, 4, 1000);  // the final position
  EXPECT_GT(v.ViewY(), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(v.DoVScroll(iescTop, 0));
  EXPECT_EQ(v.ViewY(), 0);
  // The view is already at the top, so there is nothing to scroll and the answer is false.
  EXPECT_FALSE(v.DoVScroll(iescLineUp, 0));
}

TEST(MViewLayout, SoftShadowIsDroppedOnlyFromSmallImages) {
  // Radius 3 takes 21 pixels. A height of 42 has a half of 21, which is not exceeded, so the
  // shadow stays; 40 has 20 and loses it. 60 less a gap of 50 leaves 10, also too small. Radius 12
  // takes 66, which is kept at 100 but dropped at 49.
  struct Case {
    int32_t ThumbHeight, UpperGap;
    double Radius;
    bool Dropped;
  };
  // Offsets of 3: the shadow takes 5 x radius + 6 pixels, checked against half the image height
  // (the thumbnail height less its gaps).
  const Case cases[] = {
      {100, 0, 3, false}, {42, 0, 3, false}, {40, 0, 3, true}, {60, 50, 3, true},
      {100, 0, 12, false},  // more than half, but the image is 50 pixels or taller
      {49, 0, 12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ThumbHeight << " " << c.UpperGap << " " << c.Radius);
    TVevozAdMView v;
    Fill(v, 1);
    v.SetThumbHeight(c.ThumbHeight);
    v.SetUpperGap(c.UpperGap);
    // Measured before the shadow is enabled, so the difference from the second measurement is the
    // shadow's share alone.
    const TPoint plain = v.ThumbSizeInfo(itsImage, true);
    v.SoftShadow()->Enabled = true;
    v.SoftShadow()->Radius = c.Radius;
    const TPoint shadowed = v.ThumbSizeInfo(itsImage, true);
    const int32_t margin = static_cast<int32_t>(c.Radius * 5) + 6;
    EXPECT_EQ(plain.X - shadowed.X, c.Dropped ? 0 : margin);
    EXPECT_EQ(plain.Y - shadowed.Y, c.Dropped ? 0 : margin);
  }
}

TEST(MViewLayout, ThumbnailSizeForTheImageArea) {
  TVevozAdMView v;
  Fill(v, 2);
  v.SetLeftGap(5);
  v.SetUpperGap(7);
  // With true the size is meant for the image area and the gaps come on top of it. With false it
  // sets the thumbnail's own width and height, gaps included.
  v.SetThumbnailSize(120, 90, true);
  EXPECT_EQ(v.ThumbSizeInfo(itsImage, true).X, 120);
  EXPECT_EQ(v.ThumbSizeInfo(itsImage, true).Y, 90);
  v.SetThumbnailSize(120, 90, false);
  EXPECT_EQ(v.ThumbWidth(), 120);
  EXPECT_EQ(v.ThumbHeight(), 90);
}

TEST(MViewLayout, ScrollBarsFollowThePlane) {
  TVevozAdMView v;
  Fill(v, 3);
  EXPECT_FALSE(v.ScrollBar(sbVertical).Visible);
  Fill(v, 60);
  EXPECT_TRUE(v.ScrollBar(sbVertical).Visible);
  EXPECT_FALSE(v.ScrollBar(sbHorizontal).Visible);
  v.SetViewY(v.MaximumViewY());
  // 62 is the last of the 63 entries that the two fills made.
  EXPECT_EQ(v.GetImageVisibility(62), 2);
  EXPECT_EQ(v.GetImageVisibility(0), 0);
}

TEST(MViewLayout, CentringTheFrameImage) {
  TVevozAdMView v;
  Fill(v, 60);
  // Moves to the bottom first, so that arriving at 0 shows the centring at work; image 0 cannot be
  // centred any higher than the top.
  v.SetViewY(v.MaximumViewY());
  v.CenterFrame();  // image 0
  EXPECT_EQ(v.ViewY(), 0);
  EXPECT_EQ(v.GetImageVisibility(0), 2);
  v.CenterSelected();  // nothing is selected: nothing moves
  EXPECT_EQ(v.ViewY(), 0);
}
