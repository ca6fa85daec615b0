// Polygon copies between TBitmaps and the view's polygon copies into and out of its image.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "platform/gui/polygon_copy.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// A pf24bit bitmap whose pixel (x, y) holds (x, y, Tag).
std::unique_ptr<TBitmap> Coded(int32_t w, int32_t h, uint8_t Tag) {
  // A pf24bit row stores blue, green, red, so x lands in blue, y in green and Tag in red. A copied
  // pixel thus tells both where it came from and from which bitmap. Coordinates are cut to a byte,
  // so they stay unique only below 256.
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      r[3 * x] = uint8_t(x);
      r[3 * x + 1] = uint8_t(y);
      r[3 * x + 2] = Tag;
    }
  }
  return b;
}

// The fields follow the byte order of a pf24bit pixel, which lets At fill them by position.
struct TPix {
  uint8_t b, g, r;
};
// Reads through the const ScanLine, so looking at a pixel does not ask for a writable row. The
// coordinates are not checked and must lie inside B.
TPix At(TBitmap& B, int32_t x, int32_t y) {
  const auto* r = static_cast<const uint8_t*>(std::as_const(B).ScanLine(y));
  return TPix{r[3 * x], r[3 * x + 1], r[3 * x + 2]};
}

// Separates two outlines within one point array, and counts as an element in the count passed
// along with it.
constexpr TPoint kBreak{IEPolygonBreak, 0};

TEST(PolygonCopy, FromPolygonPlacesTheAreaAtThePosition) {
  auto src = Coded(40, 40, 1);
  auto dst = Coded(10, 10, 2);
  // A triangle whose box is (10, 10) - (30, 30), placed at (5, 6).
  const std::vector<TPoint> tri{{10, 10}, {30, 10}, {10, 30}};
  // The polygon is in source coordinates and the position in destination ones. The box is 20 x 20,
  // so the far edges are 5 + 20 = 25 and 6 + 20 = 26.
  IECopyFromPolygon(src.get(), tri.data(), 3, TPoint{5, 6}, dst.get());
  // The destination grew to hold the box.
  EXPECT_EQ(dst->Width(), 25);
  EXPECT_EQ(dst->Height(), 26);
  struct Case {
    int32_t x, y;
    bool Copied;
  };
  // Relative to (5, 6), a pixel is inside while its two offsets add up to less than 20: (22, 8)
  // gives 17 + 2 = 19, while (22, 23) gives 17 + 17 = 34.
  for (Case c : {Case{5, 6, true}, Case{10, 10, true}, Case{22, 8, true}, Case{7, 23, true},
                 Case{22, 23, false}, Case{24, 25, false}, Case{4, 6, false}}) {
    const TPix p = At(*dst, c.x, c.y);
    // Tests for the source's tag, not the destination's, since some cases lie in the area gained
    // by growing, which never held tag 2.
    EXPECT_EQ(p.r == 1, c.Copied) << c.x << "," << c.y;
    if (c.Copied) {
      EXPECT_EQ(p.b, c.x - 5 + 10) << c.x << "," << c.y;
      EXPECT_EQ(p.g, c.y - 6 + 10) << c.x << "," << c.y;
    }
  }
}

TEST(PolygonCopy, BreakPointCopiesTwoSeparateAreas) {
  auto src = Coded(40, 20, 1);
  auto dst = Coded(40, 20, 2);
  // Two squares, (0, 0) - (10, 10) and (20, 0) - (30, 10), copied in place into dst's own grid.
  const std::vector<TPoint> poly{{0, 0},  {10, 0}, {10, 10}, {0, 10}, kBreak,
                                 {20, 0}, {30, 0}, {30, 10}, {20, 10}};
  IECopyToPolygon(src.get(), poly.data(), int32_t(poly.size()), TPoint{0, 0}, dst.get());
  for (int32_t x = 0; x < 40; ++x) {
    // Right edges are exclusive: columns 10 and 30 keep the destination's pixels.
    const bool inside = x < 10 || (x >= 20 && x < 30);
    EXPECT_EQ(At(*dst, x, 5).r == 1, inside) << x;
  }
  EXPECT_EQ(At(*dst, 5, 15).r, 2);
  EXPECT_EQ(dst->Width(), 40);
}

TEST(PolygonCopy, ToPolygonTakesTheSourceAtThePosition) {
  auto src = Coded(50, 50, 1);
  auto dst = Coded(8, 8, 2);
  const std::vector<TPoint> square{{4, 4}, {12, 4}, {12, 12}, {4, 12}};
  // Here the polygon is in destination coordinates and the position in the source: the box corner
  // (4, 4) takes source pixel (30, 20). The 8 x 8 destination has to grow to 12 to hold the
  // square.
  IECopyToPolygon(src.get(), square.data(), 4, TPoint{30, 20}, dst.get());
  EXPECT_EQ(dst->Width(), 12);
  EXPECT_EQ(dst->Height(), 12);
  const TPix p = At(*dst, 4, 4);
  EXPECT_EQ(p.r, 1);
  EXPECT_EQ(p.b, 30);
  EXPECT_EQ(p.g, 20);
  // Seven pixels past the corner (4, 4), so the source column is 30 + 7 = 37.
  EXPECT_EQ(At(*dst, 11, 11).b, 37);
  EXPECT_EQ(At(*dst, 3, 3).r, 2);
}

TEST(PolygonCopy, TooFewPointsOrOtherFormatsAreHandled) {
  auto src = Coded(20, 20, 1);
  auto dst = Coded(20, 20, 2);
  const std::vector<TPoint> line{{0, 0}, {10, 10}};
  // Two points enclose no area, so even a pixel on the line between them keeps tag 2.
  IECopyFromPolygon(src.get(), line.data(), 2, TPoint{0, 0}, dst.get());
  EXPECT_EQ(At(*dst, 1, 1).r, 2);
  // A pf32bit source is converted to the destination's format for the copy.
  TBitmap wide;
  wide.SetPixelFormat(pf32bit);
  wide.SetSize(20, 20);
  for (int32_t y = 0; y < 20; ++y) {
    auto* r = static_cast<uint8_t*>(wide.ScanLine(y));
    for (int32_t x = 0; x < 20; ++x) {
      r[4 * x] = 9;
      r[4 * x + 1] = 8;
      r[4 * x + 2] = 7;
      r[4 * x + 3] = 255;
    }
  }
  const std::vector<TPoint> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  IECopyFromPolygon(&wide, square.data(), 4, TPoint{0, 0}, dst.get());
  EXPECT_EQ(At(*dst, 5, 5).b, 9);
  EXPECT_EQ(At(*dst, 5, 5).r, 7);
  EXPECT_EQ(At(*dst, 15, 15).r, 2);
}

class ViewPolygon : public pixtest::TGuiSuite<"view_polygon_test"> {};

TEST_F(ViewPolygon, ViewCopiesIntoAndOutOfItsImage) {
  // Declared before the view so that it is destroyed after it.
  TIEImagingLibraryScope library;
  auto v = viewtest::ShownView(200, 150);
  v->IEBitmap()->Allocate(30, 20, ie24RGB);
  v->IEBitmap()->Fill(double(0x000000));
  // Taken before the copy, to check that the image keeps its kind of storage when pixels are
  // copied in.
  const TIELocation before = v->IEBitmap()->Location();
  auto src = Coded(40, 40, 1);
  const std::vector<TPoint> square{{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  v->CopyFromPolygon(src.get(), square.data(), 4, TPoint{2, 3});
  TIEBitmap* img = v->IEBitmap();
  EXPECT_EQ(img->Location(), before);
  EXPECT_EQ(img->Width(), 30);
  EXPECT_EQ(img->GetPixels_ie24RGB(2, 3), (TRGB{10, 10, 1}));
  // The last copied pixel: nine past (2, 3), hence source (19, 19). The next one diagonally, (12,
  // 13), is still the black fill.
  EXPECT_EQ(img->GetPixels_ie24RGB(11, 12), (TRGB{19, 19, 1}));
  EXPECT_EQ(img->GetPixels_ie24RGB(12, 13), (TRGB{0, 0, 0}));
  // Out again: the view's area at (2, 3) into a bitmap's square.
  auto out = Coded(30, 30, 5);
  v->CopyToPolygon(out.get(), square.data(), 4, TPoint{2, 3});
  EXPECT_EQ(At(*out, 10, 10).b, 10);
  // Blue would be 10 in the untouched bitmap too; only the tag, 1 instead of 5, proves the copy.
  EXPECT_EQ(At(*out, 10, 10).r, 1);
  EXPECT_EQ(At(*out, 5, 5).r, 5);
  // Growing the image keeps its alpha channel in step.
  img->AlphaChannel()->Fill(100.0);
  // The square is 10 wide, so placing it at column 28 needs 28 + 10 = 38 columns, 8 more than the
  // image has.
  v->CopyFromPolygon(src.get(), square.data(), 4, TPoint{28, 3});
  EXPECT_EQ(img->Width(), 38);
  EXPECT_EQ(img->AlphaChannel()->Width(), 38);
  EXPECT_EQ(img->GetPixels_ie24RGB(28, 3), (TRGB{10, 10, 1}));
}

} // namespace

namespace {

// A polygon reaching far outside the destination copies only what lands inside it.
TEST(PolygonCopy, FarReachingPolygonCopiesOnlyInsideTheDestination) {
  auto src = Coded(50, 50, 1);
  auto dst = Coded(20, 20, 2);
  const std::vector<TPoint> huge{{-1000000000, -1000000000}, {15, -1000000000}, {15, 15}, {-1000000000, 15}};
  // The box is 1000000015 pixels each way, far more than either bitmap holds. The position belongs
  // to the box's corner, so the huge offsets cancel out: destination (3, 4) reads source (3 + 5, 4
  // + 7) = (8, 11).
  IECopyToPolygon(src.get(), huge.data(), 4, TPoint{-1000000000 + 5, -1000000000 + 7}, dst.get());
  EXPECT_EQ(dst->Width(), 20);
  const TPix p = At(*dst, 3, 4);
  EXPECT_EQ(p.r, 1);
  EXPECT_EQ(p.b, 8);
  EXPECT_EQ(p.g, 11);
  EXPECT_EQ(At(*dst, 16, 16).r, 2);
}

} // namespace
