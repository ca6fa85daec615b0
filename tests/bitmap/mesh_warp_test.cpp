#include "bitmap/mesh_warp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"

namespace {

// A 100 x 100 image in which every pixel tells its position apart.
void Pattern(TIEBitmap& b) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 2), uint8_t(y * 2), uint8_t((x * 7 + y * 13) & 255)});
}

bool SameRegion(TIEBitmap& region, TIEBitmap& image, int ox, int oy) {
  for (int y = 0; y < region.Height(); ++y)
    if (std::memcmp(region.GetScanLine(y), static_cast<uint8_t*>(image.GetScanLine(oy + y)) + 3 * ox,
                    size_t(3 * region.Width())) != 0)
      return false;
  return true;
}

TEST(MeshWarp, GridOfARegion) {
  TIEWarperCanvas c(TIERectangle{5, 7, 95, 40}, 200, 200);
  const TPointArray2D& g = c.GridPoints();
  ASSERT_EQ(g.size(), 11u);
  ASSERT_EQ(g[0].size(), 5u);
  EXPECT_EQ(g[0][0], (TPoint{5, 7}));
  EXPECT_EQ(g[9][0], (TPoint{95, 7}));
  EXPECT_EQ(g[10][0], (TPoint{100, 7})); // the last column at x + width
  EXPECT_EQ(g[3][4], (TPoint{35, 47}));
  EXPECT_EQ(c.GetOffsetPoints().size(), 95u);
  EXPECT_EQ(c.GetOffsetPoints()[0].size(), 40u);

  // Growing towards a point left of and above the region, step by step within the image.
  TIEWarperCanvas r(TIERectangle{10, 10, 20, 20}, 50, 50);
  EXPECT_TRUE(r.ResizeGrid(TPoint{20, 20})); // inside already: nothing changes
  EXPECT_EQ(*r.GetBoundary(), (TIERectangle{10, 10, 20, 20}));
  EXPECT_TRUE(r.ResizeGrid(TPoint{4, 7}));
  EXPECT_EQ(*r.GetBoundary(), (TIERectangle{4, 7, 26, 23}));
  EXPECT_EQ(r.GridPoints().size(), 4u); // the grid is rebuilt for the new region
  EXPECT_EQ(r.GetOffsetPoints().size(), 26u);
  EXPECT_FALSE(r.ResizeGrid(TPoint{-5, 10})); // the image ends at 0
  EXPECT_EQ(r.GetBoundary()->x, 4);
}

TEST(MeshWarp, AStrokeMovesTheGridAgainstTheDrag) {
  TIEWarperCanvas c(TIERectangle{0, 0, 40, 40}, 100, 100);
  // From the centre 4 pixels right: r = 20.
  c.Update(TPoint{20, 20}, TPoint{24, 20});
  const TPointArray2D& g = c.GridPoints();
  EXPECT_EQ(g[2][2], (TPoint{16, 20})); // at the start: the whole drag, reversed
  EXPECT_EQ(g[3][2], (TPoint{28, 20})); // halfway to r: half of it
  EXPECT_EQ(g[1][1], (TPoint{9, 10}));  // 1 - 14.14 / 20 of 4 = 1.17, truncated
  EXPECT_EQ(g[4][2], (TPoint{40, 20})); // at r: stays
  EXPECT_EQ(g[2][4], (TPoint{20, 40}));
  for (size_t j = 0; j < g[0].size(); ++j)
    EXPECT_EQ(g[0][j].X, 0); // the first column never moves
  for (size_t i = 0; i < g.size(); ++i)
    EXPECT_EQ(g[i][0].Y, 0); // nor the first row
  // The offset map follows: pixel (20, 20) takes its colour from (16, 20), pixel (25, 20) from
  // halfway between the moved points 20 -> 16 and 30 -> 28.
  const TPointFArray2D& o = c.GetOffsetPoints();
  EXPECT_DOUBLE_EQ(o[20][20].X, 16);
  EXPECT_DOUBLE_EQ(o[20][20].Y, 20);
  EXPECT_DOUBLE_EQ(o[25][20].X, 22);
  // Inside the first cell: corners (0, 0), (10, 0), (0, 10) and the moved (9, 10).
  EXPECT_DOUBLE_EQ(o[5][5].X, 4.75);
  EXPECT_DOUBLE_EQ(o[5][5].Y, 5);

  // Up and to the left: the last column and row may move too.
  TIEWarperCanvas e(TIERectangle{0, 0, 40, 40}, 100, 100);
  e.Update(TPoint{35, 35}, TPoint{30, 38});
  EXPECT_NE(e.GridPoints()[4][4], (TPoint{40, 40}));
}

TEST(MeshWarp, ADragOfLengthZeroChangesNothing) {
  TIEBitmap img(100, 100, ie24RGB);
  Pattern(img);
  TIEWarper w(&img);
  w.BeginWarp(TPoint{50, 50}, TPoint{10, 10});
  w.UpdateWarp(TPoint{50, 50});
  ASSERT_EQ(w.warpedImage()->Width(), 40);
  EXPECT_EQ(w.warpedImagePosition(), (TPoint{30, 30}));
  EXPECT_TRUE(SameRegion(*w.warpedImage(), img, 30, 30));
  w.EndWarp();
  EXPECT_TRUE(SameRegion(*w.warpedImage(), img, 30, 30));
}

TEST(MeshWarp, ADragCarriesThePixelsAlong) {
  TIEBitmap img(100, 100, ie24RGB);
  Pattern(img);
  TIEWarper w(&img);
  w.BeginWarp(TPoint{50, 50}, TPoint{10, 10});
  w.UpdateWarp(TPoint{54, 50});
  TIEBitmap& r = *w.warpedImage();
  // The pixel under the start now shows what was 4 pixels to the left of it.
  EXPECT_EQ(r.GetPixels_ie24RGB(20, 20), img.GetPixels_ie24RGB(46, 50));
  // The region's border stays in place.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(r.GetPixels_ie24RGB(i, 0), img.GetPixels_ie24RGB(30 + i, 30)) << i;
    EXPECT_EQ(r.GetPixels_ie24RGB(0, i), img.GetPixels_ie24RGB(30, 30 + i)) << i;
  }
  // EndWarp writes the bilinear result into the warper's copy of the image only.
  w.EndWarp();
  EXPECT_EQ(w.originalImage()->GetPixels_ie24RGB(50, 50), img.GetPixels_ie24RGB(46, 50));
  EXPECT_TRUE(SameRegion(*w.warpedImage(), *w.originalImage(), 30, 30));
}

TEST(MeshWarp, RegionsAreCutToTheImageAndFarPointsToTheBorder) {
  TIEBitmap img(30, 25, ie24RGB);
  Pattern(img);
  TIEWarper w(&img);
  w.UpdateWarp(TPoint{3, 3}); // before any BeginWarp: nothing
  EXPECT_TRUE(w.warpedImage()->IsEmpty());
  w.BeginWarp(TPoint{5, 5}, TPoint{10, 10});
  EXPECT_EQ(w.warpedImagePosition(), (TPoint{0, 0}));
  EXPECT_EQ(w.warpedImage()->Width(), 30);
  EXPECT_EQ(w.warpedImage()->Height(), 25);

  // A point far outside behaves as the point where the line from the region's centre leaves it.
  TIEBitmap big(100, 100, ie24RGB);
  Pattern(big);
  TIEWarper a(&big), b(&big);
  a.BeginWarp(TPoint{5, 5}, TPoint{10, 10}); // region (0, 0) 40 x 40, centre (20, 20)
  b.BeginWarp(TPoint{5, 5}, TPoint{10, 10});
  EXPECT_EQ(a.warpedImage()->Width(), 40);
  a.UpdateWarp(TPoint{100, 100});
  b.UpdateWarp(TPoint{40, 40});
  EXPECT_TRUE(SameRegion(*a.warpedImage(), *b.warpedImage(), 0, 0));
  a.UpdateWarp(TPoint{20, -300}); // straight up: the top edge
  b.UpdateWarp(TPoint{20, 0});
  EXPECT_TRUE(SameRegion(*a.warpedImage(), *b.warpedImage(), 0, 0));

  // A brush that misses the image starts no warp.
  a.BeginWarp(TPoint{500, 500}, TPoint{10, 10});
  EXPECT_EQ(a.canvas(), nullptr);
  a.UpdateWarp(TPoint{0, 0});
  a.EndWarp();
  EXPECT_TRUE(a.warpedImage()->IsEmpty());
}

TEST(MeshWarp, SamplingClampsToTheImage) {
  TIEBitmap src(2, 2, ie24RGB);
  src.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  src.SetPixels_ie24RGB(1, 0, TRGB{100, 100, 100});
  src.SetPixels_ie24RGB(0, 1, TRGB{200, 200, 200});
  src.SetPixels_ie24RGB(1, 1, TRGB{40, 40, 40});
  TPointFArray2D off(2, std::vector<TDPoint>(1));
  off[0][0] = TDPoint{0.5, 0};  // halfway between the first two pixels
  off[1][0] = TDPoint{7.9, -3}; // far outside: the nearest corner
  TIEBitmap dst(2, 1, ie24RGB);
  EXPECT_TRUE(TIEWarper::FilterSmooth(&src, off, TIERectangle{}, &dst));
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 0).r, 50);
  // x clamps to column 1; y below the image lies outside rows 0..1 and becomes their middle.
  EXPECT_EQ(dst.GetPixels_ie24RGB(1, 0).r, 70);
  off[0][0] = TDPoint{0.99, 0.99};
  EXPECT_TRUE(TIEWarper::OffsetFilter(&src, off, TIERectangle{}, &dst));
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 0).r, 0); // truncated
  EXPECT_EQ(dst.GetPixels_ie24RGB(1, 0).r, 100);

  // Other formats are sampled whole pixels at a time.
  TIEBitmap g(2, 1, ie8g), gd(2, 1, ie8g);
  g.SetPixels_ie8(0, 0, 11);
  g.SetPixels_ie8(1, 0, 22);
  off[0][0] = TDPoint{1.7, 0};
  off[1][0] = TDPoint{0.2, 0};
  TIEWarper::FilterSmooth(&g, off, TIERectangle{}, &gd);
  EXPECT_EQ(gd.GetPixels_ie8(0, 0), 22);
  EXPECT_EQ(gd.GetPixels_ie8(1, 0), 11);
}

} // namespace
