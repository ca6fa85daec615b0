// The rotated and clipped bitmap views: sizes, the pixels they show, their alpha channels, and that
// they only read their source.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_bitmaps.h"
#include "support/image_samples.h"

namespace {

using namespace pixtest;

// b = x, g = y, r = (x + 2y) & 255: every pixel tells its position.
std::unique_ptr<TIEBitmap> PositionPicture(int32_t w, int32_t h) {
  // Blue and green hold x and y in one byte each, so positions stay distinct up to 256 x 256. The
  // largest picture used here is 200 x 100.
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_ie24RGB(x, y, TRGB{uint8_t(x), uint8_t(y), uint8_t((x + 2 * y) & 255)});
  return b;
}

// ---- Rotated view ----

TEST(VirtualRotatedBitmap, NoRotationShowsTheSource) {
  // Even and odd sizes: the centres fall on half pixels or on whole ones.
  for (auto [w, h] : {std::pair{100, 60}, std::pair{33, 17}, std::pair{1, 1}}) {
    auto src = PositionPicture(w, h);
    // The last argument, false, leaves ownership with the caller. The source is declared before
    // the view and so is destroyed after it.
    TIEVirtualRotatedBitmap view(src.get(), 0, clRed, false);
    ASSERT_EQ(view.Width(), w);
    ASSERT_EQ(view.Height(), h);
    EXPECT_EQ(view.PixelFormat(), ie24RGB);
    EXPECT_TRUE(view.IsVirtual());
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        ASSERT_EQ(view.GetPixels(x, y), src->GetPixels(x, y)) << x << "," << y;
  }
}

TEST(VirtualRotatedBitmap, QuarterTurnCoversTheWholeView) {
  auto src = PositionPicture(200, 100);
  // Pure red cannot occur in the picture: blue and green are both 0 only at (0, 0), where red is 0
  // too. A background pixel that leaks in therefore always fails the comparison. As an example of
  // the turn, view (0, 0) shows source (199, 0), the top right corner.
  TIEVirtualRotatedBitmap view(src.get(), 90, clRed, false);
  ASSERT_EQ(view.Width(), 100);
  ASSERT_EQ(view.Height(), 200);
  // Counter-clockwise on screen: view (x, y) shows source (199 - y, x), and no background shows.
  for (int32_t y = 0; y < 200; ++y)
    for (int32_t x = 0; x < 100; ++x)
      ASSERT_EQ(view.GetPixels(x, y), src->GetPixels(199 - y, x)) << x << "," << y;
}

TEST(VirtualRotatedBitmap, FortyFiveDegreesShowsBackgroundInTheCorners) {
  auto src = std::make_unique<TIEBitmap>(100, 100, ie24RGB);
  src->Fill(double(clWhite));
  TIEVirtualRotatedBitmap view(src.get(), 45, clRed, false);
  // The turned square needs its diagonal, 100 x 1.414 = 141.4, and the view has 141 pixels each
  // way.
  ASSERT_EQ(view.Width(), 141);
  ASSERT_EQ(view.Height(), 141);
  // TRGB lists blue first, so {0, 0, 255} is red.
  const TRGB red{0, 0, 255}, white{255, 255, 255};
  EXPECT_EQ(view.GetPixels(0, 0), red);
  EXPECT_EQ(view.GetPixels(140, 0), red);
  EXPECT_EQ(view.GetPixels(0, 140), red);
  EXPECT_EQ(view.GetPixels(140, 140), red);
  EXPECT_EQ(view.GetPixels(70, 70), white);
  // The turned square is a diamond whose tips touch the middle of each side. These two points lie
  // one pixel in from the edge, close to the top and left tips.
  EXPECT_EQ(view.GetPixels(70, 1), white);
  EXPECT_EQ(view.GetPixels(1, 70), white);
}

TEST(VirtualRotatedBitmap, AlphaChannelSourceGivesAGreyView) {
  auto a = TIEBitmap::CreateAsAlphaChannel(20, 10, ieMemory);
  a->Fill(200);
  // The 7 is the red part of the colour, which is the low byte of a TColor. A conversion to grey
  // would give another number, so the corner check further down tells the two apart.
  TIEVirtualRotatedBitmap view(a.get(), 90, RGBToTColor(7, 0, 0), false);
  EXPECT_EQ(view.PixelFormat(), ie8g);
  EXPECT_TRUE(view.IsAlpha());
  EXPECT_EQ(view.Width(), 10);
  EXPECT_EQ(view.Height(), 20);
  EXPECT_EQ(view.GetPixels_ie8(3, 3), 200);
  // 30 degrees leaves uncovered corners: the low byte of the background.
  TIEVirtualRotatedBitmap turned(a.get(), 30, RGBToTColor(7, 0, 0), false);
  EXPECT_EQ(turned.GetPixels_ie8(0, 0), 7);
}

TEST(VirtualRotatedBitmap, RendersThroughItsPixels) {
  auto src = PositionPicture(40, 30);
  TIEVirtualRotatedBitmap view(src.get(), 30, clBlack, false);
  TIEBitmap dst(view.Width(), view.Height(), ie24RGB);
  int32_t* xl = nullptr;
  int32_t* yl = nullptr;
  // Source and destination areas have the same size, with no filter and full opacity, so every
  // pixel should arrive unchanged.
  view.RenderToTIEBitmap(&dst, &xl, &yl, nullptr, 0, 0, view.Width(), view.Height(), 0, 0, view.Width(),
                         view.Height(), false, false, 255, rfNone, true, ielNormal, 1.0);
  // Only every third row is compared, but each of those across its full width.
  for (int32_t y = 0; y < view.Height(); y += 3)
    for (int32_t x = 0; x < view.Width(); ++x)
      ASSERT_EQ(dst.GetPixels(x, y), view.GetPixels(x, y));
}

TEST(VirtualRotatedBitmap, OwnsItsSourceOnRequest) {
  // release() makes the unique_ptr let go of the bitmap. Passing get() together with true would
  // have it deleted twice.
  auto src = PositionPicture(8, 8);
  // Taking ownership: the view frees the source (checked by the sanitizers for leaks).
  TIEVirtualRotatedBitmap view(src.release(), 10, clBlack, true);
  EXPECT_EQ(view.Source()->Width(), 8);
}

// ---- Clipped view ----

TEST(VirtualClippedBitmap, ShowsItsRectangle) {
  auto src = PositionPicture(100, 50);
  // The rectangle includes its right and bottom edges: columns 10 to 19 and rows 20 to 29 make 10
  // x 10.
  TIEVirtualClippedBitmap view(src.get(), TRect{10, 20, 19, 29}, false);
  ASSERT_EQ(view.Width(), 10);
  ASSERT_EQ(view.Height(), 10);
  EXPECT_TRUE(view.IsVirtual());
  EXPECT_EQ(view.PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      ASSERT_EQ(view.GetPixels(x, y), src->GetPixels(10 + x, 20 + y));
  // Rows are the source's own memory.
  EXPECT_EQ(view.GetScanLine(0), src->GetSegment(20, 10, 10));
}

TEST(VirtualClippedBitmap, RectangleIsClampedIntoTheSource) {
  auto src = PositionPicture(100, 50);
  // Each edge is pulled in separately, giving 0 to 99 and 0 to 49, which is the whole picture.
  TIEVirtualClippedBitmap whole(src.get(), TRect{-5, -5, 1000, 1000}, false);
  EXPECT_EQ(whole.Width(), 100);
  EXPECT_EQ(whole.Height(), 50);
  EXPECT_EQ(PixelBytes(whole), PixelBytes(*src));
  // A rectangle entirely outside does not become empty. Both corners land on the nearest pixel,
  // (99, 49), which leaves a 1 x 1 view.
  TIEVirtualClippedBitmap outside(src.get(), TRect{500, 500, 600, 600}, false);
  EXPECT_EQ(outside.Width(), 1);
  EXPECT_EQ(outside.Height(), 1);
  EXPECT_EQ(outside.GetPixels(0, 0), src->GetPixels(99, 49));
}

TEST(VirtualClippedBitmap, AlphaChannelIsAClippedViewOfTheSourcesAlpha) {
  auto src = PositionPicture(30, 30);
  // The picture is made without an alpha channel; AlphaChannel() creates it on first use, whereas
  // AlphaChannelOpt() may return null.
  TIEBitmap* a = src->AlphaChannel();
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 30; ++x)
      a->SetPixels_ie8(x, y, uint8_t(x * 8 + y));
  TIEVirtualClippedBitmap view(src.get(), TRect{5, 6, 14, 20}, false);
  TIEBitmap* va = view.AlphaChannelOpt();
  ASSERT_NE(va, nullptr);
  // The cast shows that the alpha is itself a clipped view and not a plain bitmap holding a copy.
  EXPECT_NE(dynamic_cast<TIEVirtualClippedBitmap*>(va), nullptr);
  EXPECT_EQ(va->Width(), 10);
  EXPECT_EQ(va->Height(), 15);
  EXPECT_EQ(va->GetPixels_ie8(0, 0), a->GetPixels_ie8(5, 6));
  // The values differ between the two corners checked: 5 * 8 + 6 = 46 at the first and 14 * 8 + 20
  // = 132 here.
  EXPECT_EQ(va->GetPixels_ie8(9, 14), a->GetPixels_ie8(14, 20));
  EXPECT_EQ(va->Full(), a->Full());
  // A source without alpha gets none from its view.
  auto plain = PositionPicture(10, 10);
  TIEVirtualClippedBitmap v2(plain.get(), TRect{0, 0, 4, 4}, false);
  EXPECT_EQ(v2.AlphaChannelOpt(), nullptr);
  // Asking the view for alpha must not create one in the source as a side effect.
  EXPECT_FALSE(plain->HasAlphaChannel());
}

TEST(VirtualClippedBitmap, OneBitRowsStartAtTheLeftEdge) {
  // 37 pixels fill four bytes and five bits, so every row ends in a partly used byte.
  TIEBitmap src(37, 3, ie1g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 37; ++x)
      src.SetPixels_ie1g(x, y, (x * 3 + y) % 5 < 2);
  // Offsets 0 and 8 start on a byte, while 3 and 13 start inside one, so there the bits have to be
  // shifted: 13 is one byte and five bits.
  for (int32_t left : {0, 3, 8, 13}) {
    TIEVirtualClippedBitmap view(&src, TRect{left, 1, 36, 2}, false);
    // The right edge, 36, is included, so the width is 36 - left + 1.
    ASSERT_EQ(view.Width(), 37 - left);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < view.Width(); ++x)
        ASSERT_EQ(view.GetPixels_ie1g(x, y), src.GetPixels_ie1g(left + x, 1 + y))
            << left << ": " << x << "," << y;
  }
}

TEST(VirtualClippedBitmap, PaletteAndAdjustmentsAreTheSources) {
  // The values set are all different, so a view that mixed up two properties would show it. They
  // are set before the view is built, so the checks hold whether it copies them or reads them
  // live.
  TIEBitmap src(10, 10, ie8p);
  src.SetPalette(3, TRGB{1, 2, 3});
  // The fill value is a palette index here, which is why the view's pixel reads back as colour {1,
  // 2, 3}.
  src.Fill(3);
  src.SetContrast(7);
  src.SetChannelOffset(1, 5);
  src.SetBlackValue(10);
  src.SetWhiteValue(90);
  TIEVirtualClippedBitmap view(&src, TRect{2, 2, 5, 5}, false);
  EXPECT_EQ(view.GetPalette(3), (TRGB{1, 2, 3}));
  EXPECT_EQ(view.GetPaletteLen(), src.GetPaletteLen());
  EXPECT_EQ(view.GetPixels(1, 1), (TRGB{1, 2, 3}));
  EXPECT_EQ(view.Contrast(), 7);
  EXPECT_EQ(view.ChannelOffset(1), 5);
  // The test sets only an offset, yet the view has to report the flag as on too.
  EXPECT_TRUE(view.EnableChannelOffset());
  EXPECT_EQ(view.BlackValue(), 10);
  EXPECT_EQ(view.WhiteValue(), 90);
}

TEST(VirtualClippedBitmap, RenderingAViewEqualsRenderingThatPartOfTheSource) {
  for (TIEPixelFormat pf : {ie24RGB, ie8g, ie16g}) {
    TIEBitmap src(60, 40, pf);
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 60; ++x)
        src.SetPixels(x, y, TRGB{uint8_t(x * 4), uint8_t(y * 6), uint8_t(x + y)});
    const auto before = PixelBytes(src);
    // Columns 7 to 36 and rows 9 to 30 give a view of 30 x 22, which the 90 x 66 destinations
    // enlarge three times.
    TIEVirtualClippedBitmap view(&src, TRect{7, 9, 36, 30}, false);
    for (int32_t t : {255, 100}) {
      // Both destinations are made anew and alike for each pass, so a result that depends on what
      // they held before still compares equal.
      TIEBitmap a(90, 66, ie24RGB), b(90, 66, ie24RGB);
      int32_t* xl = nullptr;
      int32_t* yl = nullptr;
      view.RenderToTIEBitmap(&a, &xl, &yl, nullptr, 0, 0, 90, 66, 0, 0, 30, 22, false, false, t, rfNone, true,
                             ielNormal, 1.0);
      // The same area as above, but in source coordinates: the view's (0, 0) is (7, 9) here.
      src.RenderToTIEBitmap(&b, &xl, &yl, nullptr, 0, 0, 90, 66, 7, 9, 30, 22, false, false, t, rfNone, true,
                            ielNormal, 1.0);
      EXPECT_EQ(PixelBytes(a), PixelBytes(b)) << pf << " " << t;
    }
    // Read-only: the source is as it was.
    EXPECT_EQ(PixelBytes(src), before);
  }
}

TEST(VirtualClippedBitmap, OwnsItsSourceOnRequest) {
  auto src = PositionPicture(8, 8);
  // The alpha has to be filled before release(), which leaves src null.
  src->AlphaChannel()->Fill(9);
  TIEVirtualClippedBitmap view(src.release(), TRect{1, 1, 3, 3}, true);
  // The alpha is reached through the view after ownership has moved, so the source must still be
  // alive inside it.
  EXPECT_EQ(view.AlphaChannelOpt()->GetPixels_ie8(0, 0), 9);
}

} // namespace
