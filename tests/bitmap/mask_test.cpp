// TIEMask: pixels and the bounding rectangle, shapes, polygons, whole-mask operations, copies
// through the mask, the exchange with TIEBitmap and the display routines drawn into a bitmap.
#include "bitmap/mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap_test_support.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Checks a selection mask against expectations computed by hand or by simple reference loops. A
// mask carries two pieces of state, its pixels and an inclusive bounding rectangle, and the two
// can disagree, so the tests compare them separately: Selected against Box for the pixels,
// ExpectRect for the rectangle. A test sizes its mask with AllocateBits before drawing into it,
// then copies, converts or displays it. The display tests paint into a 24-bit TBitmap prepared by
// NewCanvasBitmap and read it back with PixelOf. The fixture adds nothing to BitmapTest.
class Mask : public BitmapTest {};

// The largest int32_t. An empty mask holds it in X1 and Y1 and 0 in X2 and Y2, so X1 > X2 marks a
// rectangle with nothing in it.
constexpr int32_t kEmpty = 2147483647;

// X2 and Y2 are inclusive: a single selected pixel at (9, 2) gives 9, 2, 9, 2. The checks are
// non-fatal, so one call reports every side that differs.
void ExpectRect(const TIEMask& m, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  EXPECT_EQ(m.X1(), x1);
  EXPECT_EQ(m.Y1(), y1);
  EXPECT_EQ(m.X2(), x2);
  EXPECT_EQ(m.Y2(), y2);
}

// The set of selected pixels, for comparisons with a plain reference.
std::set<std::pair<int32_t, int32_t>> Selected(TIEMask& m) {
  // Selected means non-zero, whatever the depth. A 1-bit mask returns the bit in place (64, for
  // example) and an 8-bit mask its level, so comparing with 1 or 255 would miss pixels.
  std::set<std::pair<int32_t, int32_t>> s;
  for (int32_t y = 0; y < m.Height(); ++y)
    for (int32_t x = 0; x < m.Width(); ++x)
      if (m.GetPixel(x, y)) s.insert({x, y});
  return s;
}

// Both corners belong to the box, as in the mask's own rectangle: Box(1, 1, 1, 1) is one pixel,
// not none.
std::set<std::pair<int32_t, int32_t>> Box(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  std::set<std::pair<int32_t, int32_t>> s;
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x)
      s.insert({x, y});
  return s;
}

// ---- Pixels and rectangle ----

TEST_F(Mask, PixelsOfBothDepths) {
  TIEMask m;
  m.AllocateBits(20, 5, 1);
  // 20 pixels need 20 bits, or 3 bytes, and the row is padded to a multiple of 4.
  EXPECT_EQ(m.Rowlen(), 4);
  m.SetPixel(9, 2, 255); // any non-zero value selects a 1-bit pixel
  // Pixel 9 is the second pixel of byte 1. The leftmost pixel has the top bit, so the result is
  // 0x80 >> 1 = 64, not 1.
  EXPECT_EQ(m.GetPixel(9, 2), 64);
  EXPECT_EQ(m.GetPixel(8, 2), 0);
  EXPECT_TRUE(m.IsPointInside(9, 2));
  ExpectRect(m, 9, 2, 9, 2);
  m.SetPixel(-1, 2, 1); // outside: ignored
  // Column 20 is one past the last of the 20 columns; neither this write nor the one at -1 may
  // grow the rectangle.
  m.SetPixel(20, 0, 1);
  EXPECT_EQ(m.GetPixel(-1, 2), 0);
  ExpectRect(m, 9, 2, 9, 2);
  // Rows are stored bottom-up: logical row 0 is the last memory row.
  EXPECT_EQ(static_cast<uint8_t*>(m.GetScanLine(2)), m.Bits() + 2 * 4);
  m.SetPixel(0, 0, 1);
  // Logical row 0 of 5 is memory row 4, at byte 4 * 4 = 16, and its leftmost pixel is the top bit.
  EXPECT_EQ(m.Bits()[4 * 4], 0x80);

  TIEMask g;
  g.AllocateBits(4, 4, 8);
  g.Fill(255);
  // 300 - 256 = 44. Writing a level below 255 also has to end the full state that Fill(255) set.
  g.SetPixel(1, 1, 300); // the low byte
  EXPECT_EQ(g.GetPixel(1, 1), 44);
  EXPECT_FALSE(g.Full());
}

TEST_F(Mask, RectanglesSpanAndGrowTheBoundingBox) {
  TIEMask m;
  m.AllocateBits(16, 8, 1);
  m.SetRectangle(2, 1, 10, 3, 1); // 1 selects on a 1-bit mask
  EXPECT_EQ(Selected(m), Box(2, 1, 10, 3));
  ExpectRect(m, 2, 1, 10, 3);
  // The rule differs from SetPixel, where 255 selects a 1-bit pixel. Callers that draw rectangles
  // at both depths must pass 1 for a 1-bit mask.
  m.SetRectangle(4, 2, 6, 2, 255); // anything but 1 clears
  auto expect = Box(2, 1, 10, 3);
  for (int32_t x = 4; x <= 6; ++x)
    expect.erase({x, 2});
  EXPECT_EQ(Selected(m), expect);

  // Rows above the mask are written on row 0, rows below on the last row.
  TIEMask e;
  e.AllocateBits(10, 6, 8);
  e.SetRectangle(TRect{3, -4, 5, -1}, 200);
  // The far bottom edge must be clamped to row 5 before any rows are walked; rows -4 to -1 above
  // collapse onto row 0 in the same way.
  e.SetRectangle(TRect{7, 9, 8, 1000000000}, 100);
  EXPECT_EQ(e.GetPixel(3, 0), 200);
  EXPECT_EQ(e.GetPixel(5, 0), 200);
  EXPECT_EQ(e.GetPixel(3, 1), 0);
  EXPECT_EQ(e.GetPixel(7, 5), 100);
  EXPECT_EQ(e.GetPixel(8, 5), 100);
  EXPECT_EQ(e.GetPixel(7, 4), 0);
  // The rectangle grows by the clamped rows, 0 and 5, not by the -4 and 1000000000 that were
  // passed.
  ExpectRect(e, 3, 0, 8, 5);
}

TEST_F(Mask, FillEmptyAndTheEmptyRectangle) {
  TIEMask m;
  EXPECT_TRUE(m.IsEmpty());
  // An unsized mask and a sized but unselected one both count as empty.
  ExpectRect(m, kEmpty, kEmpty, 0, 0);
  m.AllocateBits(9, 3, 8);
  EXPECT_TRUE(m.IsEmpty());
  m.Fill(255);
  EXPECT_TRUE(m.Full());
  EXPECT_TRUE(m.IsEmpty()); // Fill never looks at the rectangle
  // SyncRect works the rectangle out from the pixels, so it is the call to make after Fill has
  // changed them.
  m.SyncRect();
  ExpectRect(m, 0, 0, 8, 2);
  m.Fill(254);
  // Full means 255 everywhere. At 254 the whole area is still selected, but a copy through it
  // would blend.
  EXPECT_FALSE(m.Full());
  ExpectRect(m, 0, 0, 8, 2);
  // Unlike Fill, Empty resets the pixels and the rectangle together, so no SyncRect is needed to
  // see the mask as empty.
  m.Empty();
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(4, 1), 0);
  m.SyncRect();
  ExpectRect(m, kEmpty, kEmpty, 0, 0);

  // One byte is eight pixels of a 1-bit mask: 1 selects every eighth.
  TIEMask b;
  b.AllocateBits(16, 2, 1);
  b.Fill(1);
  // The byte 0x01 has only its lowest bit set, and that bit is the last pixel of the byte: columns
  // 7 and 15.
  EXPECT_EQ(Selected(b), (std::set<std::pair<int32_t, int32_t>>{{7, 0}, {15, 0}, {7, 1}, {15, 1}}));
  EXPECT_FALSE(b.SyncFull());
  b.Fill(255);
  EXPECT_TRUE(b.SyncFull());
  // One cleared pixel in the last byte of the last row is enough to make SyncFull answer false, so
  // the check has to reach the end of the mask.
  b.SetPixel(15, 1, 0);
  EXPECT_FALSE(b.SyncFull());
}

TEST_F(Mask, EllipseFillsMidpointSpans) {
  TIEMask m;
  m.AllocateBits(21, 15, 8);
  // The arguments are centre, width, height and value. Half of 10 and half of 6 give columns 10 -
  // 5 to 10 + 5 and rows 7 - 3 to 7 + 3.
  m.SetEllipse(10, 7, 10, 6, 255); // radii 5 and 3
  ExpectRect(m, 5, 4, 15, 10);
  for (int32_t x = 0; x < 21; ++x)
    EXPECT_EQ(m.GetPixel(x, 7) != 0, x >= 5 && x <= 15) << x;
  EXPECT_NE(m.GetPixel(10, 4), 0);
  EXPECT_NE(m.GetPixel(10, 10), 0);
  EXPECT_EQ(m.GetPixel(10, 3), 0);
  EXPECT_EQ(m.GetPixel(10, 11), 0);
  EXPECT_EQ(m.GetPixel(5, 4), 0); // the corners stay out
  // Symmetric about the centre.
  for (int32_t y = 0; y < 15; ++y)
    for (int32_t x = 0; x < 21; ++x)
      EXPECT_EQ(m.GetPixel(x, y), m.GetPixel(20 - x, 14 - y)) << x << "," << y;
  TIEMask dot;
  dot.AllocateBits(3, 3, 1);
  // A width and height of 1 give radii of 0, which must still select the centre pixel.
  dot.SetEllipse(1, 1, 1, 1, 1);
  EXPECT_EQ(Selected(dot), Box(1, 1, 1, 1));
}

// ---- Polygons ----

TEST_F(Mask, PolygonsWithSeparatorAndPerPolygonValues) {
  TIEMask m;
  m.AllocateBits(20, 10, 8);
  // The background of 90 tells three results apart: a pixel set to 255, a pixel set to 0 by the
  // second polygon, and one never touched.
  m.SetRectangle(0, 0, 19, 9, 90);
  const int32_t sep = TIEMask::PolygonSeparator;
  const std::vector<TPoint> pts = {{2, 2},  {6, 2},  {6, 6},  {2, 6}, {sep, 0},
                                   {10, 1}, {15, 1}, {15, 8}, {10, 8}};
  // One value per polygon, in the order of the outlines: the square gets 255, the taller box gets
  // 0.
  const std::vector<int32_t> alphas = {255, 0};
  m.DrawPolygon(0, alphas.data(), pts.data(), int32_t(pts.size()));
  // Separators that enclose no points (first, doubled, last) are not polygons and use no value.
  TIEMask n;
  n.AllocateBits(20, 10, 8);
  n.SetRectangle(0, 0, 19, 9, 90);
  // The four separators cut the list into five runs, three of them empty. If an empty run used up
  // a value, the square would get 0 and the reads would pass the end of the two-element array.
  std::vector<TPoint> loose = {{sep, 0}};
  loose.insert(loose.end(), pts.begin(), pts.begin() + 4);
  loose.insert(loose.end(), {{sep, 0}, {sep, 0}});
  loose.insert(loose.end(), pts.begin() + 5, pts.end());
  loose.push_back({sep, 0});
  n.DrawPolygon(0, alphas.data(), loose.data(), int32_t(loose.size()));
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      int32_t expect = 90;
      if (x >= 2 && x <= 5 && y >= 2 && y <= 5) expect = 255; // right and bottom edges are open
      if (x >= 10 && x <= 14 && y >= 1 && y <= 7) expect = 0;
      EXPECT_EQ(m.GetPixel(x, y), expect) << x << "," << y;
      EXPECT_EQ(n.GetPixel(x, y), expect) << x << "," << y;
    }
}

TEST_F(Mask, PolygonFillMatchesAnEvenOddReference) {
  // A concave outline and a self-crossing one (a bow tie).
  const std::vector<std::vector<TPoint>> shapes = {
      {{1, 1}, {18, 1}, {18, 14}, {10, 6}, {1, 14}},
      {{2, 2}, {17, 13}, {17, 2}, {2, 13}},
      {{3, 0}, {16, 4}, {9, 14}},
  };
  for (const auto& poly : shapes) {
    TIEMask m;
    m.AllocateBits(20, 16, 1);
    m.DrawPolygon(1, poly.data(), int32_t(poly.size()));
    // Reference: pixel centres (x + 0.5, y) inside by the even-odd rule, half-open in x, rows
    // from the top vertex inclusive to the bottom one exclusive. Only rows where no vertex lies
    // between the scan lines are compared, so the edge-stepping rounding cannot differ.
    for (int32_t y = 0; y < 16; ++y) {
      // At a row that holds a vertex, two edges meet on the scan line and the count would depend
      // on how ties are broken, so the row is left out.
      bool vertexRow = false;
      for (const TPoint& p : poly)
        vertexRow |= p.Y == y;
      if (vertexRow) continue;
      for (int32_t x = 0; x < 20; ++x) {
        int crossings = 0;
        double nearest = 1e9;
        for (size_t i = 0; i < poly.size(); ++i) {
          const TPoint a = poly[i], b = poly[(i + 1) % poly.size()];
          // An edge counts only if its ends lie on different sides of the row. This also drops
          // horizontal edges, so the division below never has a zero divisor.
          if ((a.Y <= y) == (b.Y <= y)) continue;
          // Where the edge meets row y. For the first shape's edge from (10, 6) to (1, 14) at y =
          // 10: 10 + 4 * -9 / 8 = 5.5.
          const double xc = a.X + double(y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
          nearest = std::min(nearest, std::abs(xc - x));
          // Crossings to the right are counted. In the first shape at y = 10 they lie at 18, 14,
          // 5.5 and 1: x = 3 sees three and is inside, x = 8 sees two and lies in the notch.
          if (xc > x) ++crossings;
        }
        // With more than a pixel to the nearest crossing, testing x or x + 0.5 gives the same
        // count, so the comparison does not depend on where in the pixel the sample is taken.
        if (nearest < 1.01) continue; // on an edge: rounding decides
        EXPECT_EQ(m.GetPixel(x, y) != 0, crossings % 2 == 1) << x << "," << y;
      }
    }
  }
}

TEST_F(Mask, PolygonWritingNothingEmptiesTheRectangle) {
  TIEMask m;
  m.AllocateBits(10, 10, 8);
  m.SetRectangle(1, 1, 3, 3, 255);
  // The three points share row 5, so the outline has no height and covers no row.
  const std::vector<TPoint> flat = {{2, 5}, {8, 5}, {6, 5}};
  m.DrawPolygon(255, flat.data(), int32_t(flat.size()));
  // The polygon replaces the rectangle instead of adding to it. The earlier square is still in the
  // pixels, but the mask now reports itself empty.
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetPixel(2, 2), 255); // the pixels stay
}

// ---- Whole mask ----

TEST_F(Mask, NegativeInvertsAndDropsPartialSelection) {
  TIEMask m;
  m.AllocateBits(6, 4, 8);
  m.SetPixel(2, 1, 128);
  m.SetRectangle(0, 3, 5, 3, 255);
  m.Negative(255);
  // The partial level 128 becomes 0, not 127: what counts is whether a pixel was selected at all.
  EXPECT_EQ(m.GetPixel(2, 1), 0);
  EXPECT_EQ(m.GetPixel(0, 3), 0);
  EXPECT_EQ(m.GetPixel(0, 0), 255);
  // Row 3 was wholly selected and is now clear, so the rectangle ends at row 2. The hole at (2, 1)
  // lies inside and does not change it.
  ExpectRect(m, 0, 0, 5, 2);
  EXPECT_FALSE(m.Full());
  TIEMask empty;
  empty.AllocateBits(3, 3, 8);
  empty.Negative(255); // an empty selection stays empty
  EXPECT_EQ(empty.GetPixel(1, 1), 0);
}

TEST_F(Mask, TranslateLimitsOrCutsTheMove) {
  for (int32_t bpp : {1, 8}) {
    TIEMask m;
    m.AllocateBits(30, 10, bpp);
    // SetRectangle selects on a 1-bit mask only with 1, so the value has to follow the depth.
    m.SetRectangle(5, 2, 9, 4, bpp == 1 ? 1 : 255);
    int32_t ox = -10, oy = 1;
    // The offsets are passed by reference and return the move actually made. The selection starts
    // at column 5, so -10 is limited to -5 and nothing is lost.
    m.TranslateBitmap(ox, oy, false);
    EXPECT_EQ(ox, -5);
    EXPECT_EQ(oy, 1);
    EXPECT_EQ(Selected(m), Box(0, 3, 4, 5)) << bpp;
    ExpectRect(m, 0, 3, 4, 5);
    int32_t cx = 27, cy = 0;
    m.TranslateBitmap(cx, cy, true); // the part moved past the right edge is cut away
    // When cutting, the offset is kept as asked. Columns 0 to 4 would land on 27 to 31, and the
    // mask ends at 29.
    EXPECT_EQ(cx, 27);
    EXPECT_EQ(Selected(m), Box(27, 3, 29, 5)) << bpp;
    ExpectRect(m, 27, 3, 29, 5);
  }
}

TEST_F(Mask, IntersectCombineAndDepthChanges) {
  TIEMask m;
  m.AllocateBits(12, 6, 8);
  m.SetRectangle(1, 1, 10, 4, 255);
  // The right limit of 20 lies past the 12-pixel mask and the selection, so column 10 stays the
  // edge.
  m.Intersect(3, 0, 20, 2);
  EXPECT_EQ(Selected(m), Box(3, 1, 10, 2));
  ExpectRect(m, 3, 1, 10, 2);

  TIEBitmap alpha(4, 2, ie8g);
  alpha.Fill(100);
  alpha.SetPixels_ie8(0, 0, 0);
  // The 4x2 alpha lands on columns 3 to 6 and rows 1 to 2. Pixel (7, 1) is just outside it and
  // keeps 255.
  m.CombineWithAlpha(&alpha, 3, 1, true);
  EXPECT_EQ(m.GetPixel(3, 1), 0);
  EXPECT_EQ(m.GetPixel(4, 1), 100);
  EXPECT_EQ(m.GetPixel(7, 1), 255);
  // Pixel (3, 1) is now 0, but (3, 2) is still selected, so column 3 and row 1 both remain on the
  // border.
  ExpectRect(m, 3, 1, 10, 2);

  // Any non-zero level becomes a set bit, so the 100s stay selected and only (3, 1) drops out.
  m.SetBitsPerPixel(1);
  EXPECT_EQ(m.BitsPerPixel(), 1);
  EXPECT_EQ(m.Rowlen(), 4);
  EXPECT_EQ(Selected(m), [] {
    auto s = Box(3, 1, 10, 2);
    s.erase({3, 1});
    return s;
  }());
  m.SetBitsPerPixel(8);
  // The level 100 was lost in the 1-bit stage: going back to 8 bits gives 255 for a selected
  // pixel.
  EXPECT_EQ(m.GetPixel(4, 1), 255);
  EXPECT_EQ(m.GetPixel(3, 1), 0);
}

TEST_F(Mask, ResizeAssignAndResampledCopies) {
  TIEMask m;
  m.AllocateBits(8, 6, 8);
  m.SetRectangle(2, 1, 7, 5, 200);
  // Narrower and taller at once: columns 5 to 7 are cut off, and the added rows 6 to 8 come in
  // unselected.
  m.Resize(5, 9);
  EXPECT_EQ(m.Width(), 5);
  EXPECT_EQ(m.Height(), 9);
  EXPECT_EQ(Selected(m), Box(2, 1, 4, 5)); // the top-left content stays
  ExpectRect(m, 2, 1, 4, 5);

  TIEMask copy;
  copy.Assign(&m);
  EXPECT_EQ(Selected(copy), Selected(m));
  ExpectRect(copy, 2, 1, 4, 5);

  auto half = m.CreateResampledMask(10, 18);
  EXPECT_EQ(half->BitsPerPixel(), 8);
  // Both sides double, from 5x9 to 10x18, so a source pixel becomes a 2x2 block: columns 2 to 4
  // turn into 4 to 9 and rows 1 to 5 into 2 to 11.
  EXPECT_EQ(Selected(*half), Box(4, 2, 9, 11));
  ExpectRect(*half, 4, 2, 8, 10);
}

TEST_F(Mask, SizelessMasksAreHarmless) {
  // No AllocateBits here: the calls below must cope with a width and height of 0 and no pixels to
  // write.
  TIEMask m;
  m.SetPixel(0, 0, 1);
  EXPECT_EQ(m.GetPixel(0, 0), 0);
  m.SetRectangle(0, 0, 5, 5, 1);
  m.SetEllipse(2, 2, 4, 4, 1);
  const TPoint tri[] = {{0, 0}, {4, 0}, {0, 4}};
  m.DrawPolygon(1, tri, 3);
  m.SyncRect();
  m.Negative(1);
  int32_t ox = 3, oy = 3;
  m.TranslateBitmap(ox, oy, false);
  m.Intersect(0, 0, 1, 1);
  EXPECT_TRUE(m.IsEmpty());
  // Only depths 1 and 8 are used by masks in these tests; 4 is refused with an exception.
  EXPECT_THROW(m.AllocateBits(4, 4, 4), EIEException);
}

// ---- Copies through the mask ----

TEST_F(Mask, EightBitMaskBlendsTowardTheSourceAndAFullOneCopies) {
  TIEMask m;
  m.AllocateBits(3, 1, 8);
  m.SetPixel(0, 0, 255);
  m.SetPixel(1, 0, 255);
  m.SetPixel(2, 0, 0);
  // The rectangle is set by hand so that it also spans column 2, whose mask level is 0.
  m.SetX1(0), m.SetY1(0), m.SetX2(2), m.SetY2(0);
  TIEBitmap src(3, 1, ie24RGB), dst(3, 1, ie24RGB);
  src.SetPixels_ie24RGB(0, 0, TRGB{200, 200, 200});
  src.SetPixels_ie24RGB(1, 0, TRGB{0, 0, 0});
  src.SetPixels_ie24RGB(2, 0, TRGB{50, 50, 50});
  dst.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  dst.SetPixels_ie24RGB(1, 0, TRGB{200, 200, 200});
  dst.SetPixels_ie24RGB(2, 0, TRGB{9, 9, 9});
  m.CopyIEBitmap(&dst, &src, false, false, false);
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 0), (TRGB{200, 200, 200})); // a full mask copies, up
  EXPECT_EQ(dst.GetPixels_ie24RGB(1, 0), (TRGB{0, 0, 0}));          // and down
  EXPECT_EQ(dst.GetPixels_ie24RGB(2, 0), (TRGB{9, 9, 9}));
  // The last argument, false here, leaves alpha out of the copy, so the destination gains no
  // channel.
  EXPECT_FALSE(dst.HasAlphaChannel());

  // ie24RGB onto ie32RGB keeps the fourth byte.
  TIEBitmap d32(3, 1, ie32RGB);
  d32.Fill(TRGBA{0, 0, 0, 77});
  m.CopyIEBitmap(&d32, &src, false, false, false);
  EXPECT_EQ(d32.GetPixels_ie32RGB(0, 0), (TRGBA{200, 200, 200, 77}));
}

// Words and floats blend the same way, each sample at its own depth (a feathered selection on a
// 16-bit, 48-bit or float picture).
TEST_F(Mask, EightBitMaskBlendsWordsAndFloats) {
  TIEMask m;
  m.AllocateBits(3, 1, 8);
  m.SetPixel(0, 0, 255);
  m.SetPixel(1, 0, 128);
  m.SetPixel(2, 0, 0);
  m.SetX1(0), m.SetY1(0), m.SetX2(2), m.SetY2(0);
  for (TIEPixelFormat pf : {ie16g, ie48RGB}) {
    TIEBitmap src(3, 1, pf), dst(3, 1, pf);
    const int n = pf == ie48RGB ? 3 : 1;
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < n; ++c) {
        // The samples of a pixel differ by c, so a copy that mixed up the channels of ie48RGB
        // would show.
        reinterpret_cast<uint16_t*>(src.GetScanLine(0))[x * n + c] = uint16_t(60001 + c);
        reinterpret_cast<uint16_t*>(dst.GetScanLine(0))[x * n + c] = uint16_t(1001 + c);
      }
    m.CopyIEBitmap(&dst, &src, false, false, false);
    for (int c = 0; c < n; ++c) {
      const uint16_t* got = reinterpret_cast<const uint16_t*>(dst.GetScanLine(0));
      // d + (s - d) * m / 255 to the nearest: 255 copies the source
      EXPECT_EQ(got[0 * n + c], 60001 + c) << pf;
      EXPECT_EQ(got[1 * n + c], 1001 + c + 29616) << pf; // 59000 * 128 / 255 = 29615.7
      EXPECT_EQ(got[2 * n + c], 1001 + c) << pf;
    }
  }
  TIEBitmap src(3, 1, ie32f), dst(3, 1, ie32f);
  for (int x = 0; x < 3; ++x) {
    reinterpret_cast<float*>(src.GetScanLine(0))[x] = 0.75f;
    reinterpret_cast<float*>(dst.GetScanLine(0))[x] = 0.25f;
  }
  m.CopyIEBitmap(&dst, &src, false, false, false);
  const float* got = reinterpret_cast<const float*>(dst.GetScanLine(0));
  EXPECT_FLOAT_EQ(got[0], 0.75f);
  // Floats are blended without rounding to a level: 0.25 + 0.5 * 128 / 255 is about 0.501.
  EXPECT_FLOAT_EQ(got[1], 0.25f + 0.5f * 128 / 255);
  EXPECT_FLOAT_EQ(got[2], 0.25f);
}

TEST_F(Mask, OneBitMaskCopiesSelectedPixelsOfEveryFormat) {
  const TIEPixelFormat formats[] = {ie1g,  ie8g,   ie8p,    ie16g,    ie24RGB,
                                    ie32f, ieCMYK, ie48RGB, ieCIELab, ie32RGB};
  for (TIEPixelFormat pf : formats) {
    TIEMask m;
    m.AllocateBits(12, 6, 1);
    m.SetRectangle(3, 2, 8, 4, 1);
    m.SetPixel(5, 3, 0); // a hole
    // The source holds just the box (srconlymask), the destination the whole image.
    TIEBitmap box(6, 3, pf), dst(12, 6, pf);
    // Different seeds for the two bitmaps, so that a copied pixel can be told from one left alone.
    FillPattern(box, 3);
    FillPattern(dst, 101);
    TIEBitmap before(&dst);
    m.CopyIEBitmap(&dst, &box, false, true, false);
    // A 1-bit format has no whole bytes per pixel; 0 sends it to the pixel-by-pixel comparison
    // below.
    const int32_t bpp = pf == ie1g ? 0 : dst.BitCount() / 8;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 12; ++x) {
        const bool copied = x >= 3 && x <= 8 && y >= 2 && y <= 4 && !(x == 5 && y == 3);
        if (bpp == 0) {
          EXPECT_EQ(dst.GetPixels_ie1g(x, y),
                    copied ? box.GetPixels_ie1g(x - 3, y - 2) : before.GetPixels_ie1g(x, y))
              << x << "," << y;
          continue;
        }
        const uint8_t* got = RowOf(dst, y) + x * bpp;
        // The source's origin is the mask's top-left corner (3, 2), so destination pixel (4, 3)
        // comes from box pixel (1, 1).
        const uint8_t* want = copied ? RowOf(box, y - 2) + (x - 3) * bpp : RowOf(before, y) + x * bpp;
        EXPECT_EQ(std::vector<uint8_t>(got, got + bpp), std::vector<uint8_t>(want, want + bpp))
            << pf << " " << x << "," << y;
      }
  }
}

TEST_F(Mask, CopiesStayInsideBitmapsThatAreTooSmall) {
  TIEMask m;
  m.AllocateBits(50, 50, 8);
  m.SetRectangle(0, 0, 49, 49, 255);
  TIEBitmap small(5, 5, ie24RGB), dst(50, 50, ie24RGB);
  small.Fill(double(clRed));
  dst.Fill(0);
  // The mask selects 50x50 pixels but the source has 5x5. The copy must stop at column and row 4
  // and leave the rest of the destination as it was.
  m.CopyIEBitmap(&dst, &small, false, false, true); // the source covers only a corner
  EXPECT_EQ(dst.GetPixels_ie24RGB(4, 4), (TRGB{0, 0, 255}));
  EXPECT_EQ(dst.GetPixels_ie24RGB(5, 5), (TRGB{0, 0, 0}));
}

TEST_F(Mask, AlphaThroughTheMask) {
  TIEMask m;
  m.AllocateBits(4, 1, 8);
  m.SetPixel(0, 0, 255);
  m.SetPixel(1, 0, 60);
  m.SetPixel(2, 0, 0);
  m.SetPixel(3, 0, 200);
  m.SetX1(0), m.SetY1(0), m.SetX2(3), m.SetY2(0);
  TIEBitmap src(4, 1, ie24RGB), dst(4, 1, ie24RGB);
  for (int32_t x = 0; x < 4; ++x)
    src.SetAlpha(x, 0, 100);
  m.CopyIEBitmap(&dst, &src, false, false, true); // the destination gets a channel
  ASSERT_TRUE(dst.HasAlphaChannel());
  EXPECT_EQ(dst.GetAlpha(0, 0), 100);
  // The result is the smaller of mask level and source alpha: min(60, 100) = 60, and min(200, 100)
  // = 100 for the last pixel. A product would give about 24 here.
  EXPECT_EQ(dst.GetAlpha(1, 0), 60);
  EXPECT_EQ(dst.GetAlpha(2, 0), 0);
  EXPECT_EQ(dst.GetAlpha(3, 0), 100);
  EXPECT_FALSE(dst.AlphaChannel()->Full());

  TIEMask b;
  b.AllocateBits(4, 1, 1);
  b.SetPixel(1, 0, 1);
  b.SetPixel(2, 0, 1);
  // SetPixel has already put Y1 and Y2 on row 0; only the columns are widened, to take in the
  // unselected pixels 0 and 3.
  b.SetX1(0), b.SetX2(3);
  TIEBitmap opaque(4, 1, ie24RGB), d2(4, 1, ie24RGB);
  b.CopyIEBitmapAlpha(&d2, &opaque, false, false); // no source channel: 255
  EXPECT_EQ(d2.GetAlpha(0, 0), 0);
  EXPECT_EQ(d2.GetAlpha(1, 0), 255);
  EXPECT_EQ(d2.GetAlpha(3, 0), 0);
}

TEST_F(Mask, TBitmapCopies) {
  TIEMask m;
  m.AllocateBits(4, 2, 8);
  m.SetRectangle(1, 0, 2, 1, 255);
  TBitmap src, dst;
  src.SetPixelFormat(pf24bit);
  dst.SetPixelFormat(pf24bit);
  src.SetSize(4, 2);
  dst.SetSize(4, 2);
  for (int32_t y = 0; y < 2; ++y) {
    std::memset(src.ScanLine(y), 200, 12);
    std::memset(dst.ScanLine(y), 0, 12);
  }
  m.CopyBitmap(&dst, &src, false, false);
  const uint8_t* r = static_cast<const uint8_t*>(dst.ScanLine(1));
  // At 3 bytes a pixel, offsets 0, 3 and 9 are columns 0, 1 and 3; the selection covers columns 1
  // and 2.
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[3], 200);
  EXPECT_EQ(r[9], 0);
}

// ---- Mask and bitmap ----

TEST_F(Mask, ExchangeWithBitmaps) {
  TIEMask m;
  m.AllocateBits(9, 3, 1);
  m.SetRectangle(2, 0, 6, 1, 1);
  TIEBitmap b;
  b.CopyFromTIEMask(&m);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_TRUE(b.GetPixels_ie1g(2, 0));
  EXPECT_FALSE(b.GetPixels_ie1g(2, 2));
  TIEMask back;
  // The round trip must keep the selection exactly. At 9 pixels a row the width does not end on a
  // byte boundary.
  b.CopyToTIEMask(&back);
  EXPECT_EQ(Selected(back), Selected(m));

  // A colour image gives grey levels divided by four.
  TIEBitmap white(3, 2, ie24RGB);
  white.Fill(double(clWhite));
  TIEMask g;
  g.AllocateBits(1, 1, 8);
  g.Assign(&white, false);
  // Without fitting, the mask takes the bitmap's size and gives up its own 1x1.
  EXPECT_EQ(g.Width(), 3);
  // White is 255, and 255 / 4 = 63.75 is cut to 63.
  EXPECT_EQ(g.GetPixel(2, 1), 63);
  ExpectRect(g, 0, 0, 2, 1);

  // With AdaptSource the bitmap is fitted to the mask first.
  TIEBitmap gray(8, 8, ie8g);
  gray.Fill(0);
  gray.FillRect(4, 0, 7, 7, 255);
  TIEMask a;
  a.AllocateBits(4, 2, 1);
  // The mask keeps its 4x2 size and 1-bit depth. The white right half of the 8x8 picture, columns
  // 4 to 7, becomes columns 2 and 3.
  a.Assign(&gray, true);
  EXPECT_EQ(Selected(a), Box(2, 0, 3, 1));

  // An alpha-channel bitmap filled from no mask is opaque.
  auto alpha = TIEBitmap::CreateAsAlphaChannel(3, 3, ieMemory);
  alpha->Fill(0);
  alpha->CopyFromTIEMask(nullptr);
  EXPECT_EQ(alpha->GetPixels_ie8(1, 1), 255);

  TIEBitmap owner(2, 2, ie24RGB);
  TIEMask* adj = owner.AdjustmentsMask();
  ASSERT_NE(adj, nullptr);
  EXPECT_TRUE(adj->IsEmpty());
  // The same object comes back on the next call, so changes made through the pointer stay with the
  // bitmap.
  EXPECT_EQ(owner.AdjustmentsMask(), adj);
}

// ---- Display ----

TBitmap* NewCanvasBitmap(TBitmap& b, int32_t w, int32_t h, uint8_t fill) {
  // The bitmap belongs to the caller; the returned pointer is just its address. The format must
  // stay pf24bit, because PixelOf steps 3 bytes a pixel.
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    std::memset(b.ScanLine(y), fill, size_t(b.RowLength()));
  return &b;
}

// Bytes are stored blue first, so clRed reads back as TRGB{0, 0, 255}. Coordinates are not checked
// and must lie inside the bitmap.
TRGB PixelOf(TBitmap& b, int32_t x, int32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + x * 3;
  return TRGB{p[0], p[1], p[2]};
}

TEST_F(Mask, MarchingAntsOutlineTheSelection) {
  TIEMask m;
  m.AllocateBits(20, 20, 1);
  m.SetRectangle(5, 5, 14, 14, 1);
  for (int32_t ani : {0, 3}) {
    TBitmap canvas;
    NewCanvasBitmap(canvas, 20, 20, 128);
    TRect actual{-1, -1, -1, -1};
    m.DrawOutline(&canvas, 0, 0, 20, 20, 0, 0, 20, 20, ani, clRed, clBlue, &actual);
    EXPECT_EQ(actual, (TRect{6, 6, 15, 15}));
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 20; ++x) {
        const bool inRect = x >= 5 && x <= 14 && y >= 5 && y <= 14;
        // The outline runs on the outermost selected pixels, not on the unselected ones around
        // them.
        const bool border = inRect && (x == 5 || x == 14 || y == 5 || y == 14);
        TRGB want{128, 128, 128};
        // The pattern repeats every 8 steps of x + y, four of the second colour and then four of
        // the first. At (5, 5) phase 0 gives 10 & 7 = 2, blue; phase 3 gives 13 & 7 = 5, red.
        if (border) want = ((x + y + ani) & 7) < 4 ? TRGB{255, 0, 0} : TRGB{0, 0, 255};
        EXPECT_EQ(PixelOf(canvas, x, y), want) << ani << " " << x << "," << y;
      }
  }
  // A selection of the whole window is outlined on the window's edges, also zoomed 2x.
  TIEMask full;
  full.AllocateBits(10, 10, 8);
  full.SetRectangle(0, 0, 9, 9, 255);
  TBitmap canvas;
  NewCanvasBitmap(canvas, 24, 24, 0);
  // The 10x10 mask fills 20x20 pixels from (2, 2), so the frame lies on 2 and 21. The spare margin
  // of the 24x24 canvas shows whether anything is drawn outside the window.
  full.DrawOutline(&canvas, 2, 2, 20, 20, 0, 0, 10, 10, 0, clWhite, clWhite, nullptr);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const bool edge = x >= 2 && x <= 21 && y >= 2 && y <= 21 && (x == 2 || x == 21 || y == 2 || y == 21);
      EXPECT_EQ(PixelOf(canvas, x, y).r, edge ? 255 : 0) << x << "," << y;
    }
}

TEST_F(Mask, NothingIsDrawnForAnEmptyDestinationOrMask) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetRectangle(0, 0, 3, 3, 1);
  TBitmap canvas;
  NewCanvasBitmap(canvas, 4, 4, 7);
  TRect actual{1, 2, 3, 4};
  // With a destination width of 0 the call must return before it touches the output rectangle,
  // which keeps its starting values.
  m.DrawOutline(&canvas, 0, 0, 0, 4, 0, 0, 4, 4, 0, clRed, clRed, &actual);
  EXPECT_EQ(actual, (TRect{1, 2, 3, 4}));
  TIEMask empty;
  empty.AllocateBits(4, 4, 1);
  empty.DrawOutline(&canvas, 0, 0, 4, 4, 0, 0, 4, 4, 0, clRed, clRed, &actual);
  // An empty mask means no selection, so the outside is not dimmed, although every pixel is
  // unselected.
  empty.DrawOuter(&canvas, 0, 0, 4, 4, 0, 0, 4, 4, 128, clRed);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(PixelOf(canvas, x, y), (TRGB{7, 7, 7}));
  // The cast picks the TCanvas overload; a bare nullptr would fit the TBitmap one as well.
  EXPECT_NO_THROW(
      m.DrawOutline(static_cast<TCanvas*>(nullptr), 0, 0, 4, 4, 0, 0, 4, 4, 0, clRed, clRed, nullptr));
}

// Drawing through a bitmap's canvas gives the same pixels as drawing into the bitmap.
TEST_F(Mask, CanvasOutlineAndInversionMatchTheBitmapOnes) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  m.SetRectangle(2, 3, 7, 8, 1);
  TBitmap viaBitmap, viaCanvas;
  NewCanvasBitmap(viaBitmap, 24, 24, 0x30);
  NewCanvasBitmap(viaCanvas, 24, 24, 0x30);
  TRect a1{}, a2{};
  m.DrawOutline(&viaBitmap, 2, 2, 20, 20, 0, 0, 10, 10, 1, clRed, clBlue, &a1);
  m.DrawOutline(viaCanvas.Canvas(), 2, 2, 20, 20, 0, 0, 10, 10, 1, clRed, clBlue, &a2);
  EXPECT_EQ(a1, a2);
  // The inversion starts at (1, 1), not at the outline's (2, 2), so it also has to handle pixels
  // the outline has already coloured.
  m.InvertCanvas(&viaBitmap, 1, 1, 20, 20, 0, 0, 10, 10);
  m.InvertCanvas(viaCanvas.Canvas(), 1, 1, 20, 20, 0, 0, 10, 10);
  int32_t changed = 0;
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      EXPECT_EQ(PixelOf(viaCanvas, x, y), PixelOf(viaBitmap, x, y)) << x << "," << y;
      changed += PixelOf(viaBitmap, x, y).g != 0x30;
    }
  // Guards against a hollow pass: two bitmaps on which nothing was drawn would match too.
  EXPECT_GT(changed, 20);
}

TEST_F(Mask, OuterAreaIsDimmedOrStippled) {
  TIEMask m;
  m.AllocateBits(6, 4, 8);
  m.SetRectangle(2, 1, 3, 2, 255);
  TBitmap canvas;
  NewCanvasBitmap(canvas, 6, 4, 100);
  m.DrawOuter(&canvas, 0, 0, 6, 4, 0, 0, 6, 4, 128, clWhite); // 100 + 155 * 128 / 255 = 177.8
  EXPECT_EQ(PixelOf(canvas, 2, 1), (TRGB{100, 100, 100}));
  // The blend is cut down, not rounded: 177.8 gives 177.
  EXPECT_EQ(PixelOf(canvas, 0, 0), (TRGB{177, 177, 177}));
  EXPECT_EQ(PixelOf(canvas, 5, 3), (TRGB{177, 177, 177}));
  TBitmap stipple;
  NewCanvasBitmap(stipple, 6, 4, 200);
  // A transparency of -1 asks for a pattern in place of the blend: outside the selection, pixels
  // with an even x + y change, such as (0, 0) and (1, 1), and (1, 0) keeps its 200.
  m.DrawOuter(&stipple, 0, 0, 6, 4, 0, 0, 6, 4, -1, clBlack);
  EXPECT_EQ(PixelOf(stipple, 0, 0), (TRGB{97, 97, 97}));
  EXPECT_EQ(PixelOf(stipple, 1, 0), (TRGB{200, 200, 200}));
  EXPECT_EQ(PixelOf(stipple, 1, 1), (TRGB{97, 97, 97}));
  EXPECT_EQ(PixelOf(stipple, 3, 2), (TRGB{200, 200, 200}));
}

TEST_F(Mask, InvertingTheSelectedArea) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetRectangle(1, 1, 2, 2, 1);
  TBitmap canvas;
  NewCanvasBitmap(canvas, 8, 8, 0x0F);
  m.InvertCanvas(&canvas, 0, 0, 8, 8, 0, 0, 4, 4); // zoomed 2x
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      // Zoomed 2x, mask pixels 1 and 2 cover canvas pixels 2 to 5 in both directions.
      const bool sel = x >= 2 && x <= 5 && y >= 2 && y <= 5;
      // Inverting flips the bits of a byte, so 0x0F becomes 0xF0; pixels outside the selection
      // keep the fill value.
      EXPECT_EQ(PixelOf(canvas, x, y).g, sel ? 0xF0 : 0x0F) << x << "," << y;
    }
}

} // namespace
