// Mean colour (exact and sampled), standard deviation and dominant colour.
#include "processing/average_color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "bitmap/mask.h"
#include "core/color_helpers.h"
#include "core/numeric.h"

namespace {

TEST(AverageColor, ExactMeanTruncatesAndFollowsTheMask) {
  TIEBitmap b(10, 4, ie24RGB);
  b.Fill(double(clBlack));
  b.FillRect(5, 0, 9, 3, double(clWhite));
  TRGB c{1, 1, 1};
  _IEAverageRGBRect(&b, nullptr, 0, 0, 10, 4, c);
  EXPECT_EQ(c, (TRGB{127, 127, 127}));             // Trunc(127.5)
  _IEAverageRGBRect(&b, nullptr, 3, 1, 7, 100, c); // 2 black and 2 white columns
  EXPECT_EQ(c, (TRGB{127, 127, 127}));

  // The bitmap is a copy of the mask's box: pixel (x, y) is mask point (X1 + x, Y1 + y).
  TIEMask m;
  m.AllocateBits(30, 30, 1);
  m.SetRectangle(20, 10, 29, 13, 1);
  m.SetRectangle(20, 10, 24, 13, 255); // clears the black half again
  m.SetX1(20), m.SetY1(10);
  _IEAverageRGBRect(&b, &m, 0, 0, 10, 4, c);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  TIEMask empty;
  empty.AllocateBits(10, 4, 8);
  _IEAverageRGBRect(&b, &empty, 0, 0, 10, 4, c); // an empty mask limits nothing
  EXPECT_EQ(c, (TRGB{127, 127, 127}));
  _IEAverageRGBRect(&b, nullptr, 10, 0, 20, 4, c); // no pixel: black
  EXPECT_EQ(c, (TRGB{0, 0, 0}));
  TIEBitmap g(2, 2, ie8g);
  c = TRGB{5, 6, 7};
  _IEAverageRGBRect(&g, nullptr, 0, 0, 2, 2, c); // other formats: untouched
  EXPECT_EQ(c, (TRGB{5, 6, 7}));
}

TEST(AverageColor, SamplesAGridClampedToTheLastPixel) {
  TIEBitmap b(100, 100, ie24RGB);
  b.Fill(0);
  // Only the 5 x 5 grid points 0, 25, 50, 75 and 99 carry values.
  const int32_t grid[] = {0, 25, 50, 75, 99};
  int64_t sum = 0;
  for (int32_t y : grid)
    for (int32_t x : grid) {
      const uint8_t v = uint8_t(x + y / 2);
      b.SetPixels_ie24RGB(x, y, TRGB{v, v, v});
      sum += v;
    }
  TRGB c{};
  int32_t hueRange = -1;
  _IESampleAverageRGB(&b, nullptr, 0, 0, 100, 100, hueRange, 25, false, c);
  EXPECT_EQ(c.r, sum / 25);
  EXPECT_EQ(hueRange, 0); // greys only
}

TEST(AverageColor, EllipseLimitsTheSamples) {
  // Every pixel of a 10 x 4 rectangle is a candidate with a huge sample count; the ellipse with
  // radii 5 and 2 about (4.5, 1.5) takes only those inside it.
  TIEBitmap b(10, 4, ie24RGB);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const double dx = (x - 4.5) / 5, dy = (y - 1.5) / 2;
      b.SetPixels_ie24RGB(x, y, dx * dx + dy * dy <= 1 ? TRGB{255, 255, 255} : TRGB{0, 0, 255});
    }
  TRGB c{};
  int32_t hueRange = -1;
  _IESampleAverageRGB(&b, nullptr, 0, 0, 10, 4, hueRange, 2147483647, true, c);
  EXPECT_EQ(c, (TRGB{255, 255, 255}));
  EXPECT_EQ(hueRange, 0);
  _IESampleAverageRGB(&b, nullptr, 0, 0, 10, 4, hueRange, 2147483647, false, c);
  EXPECT_NE(c, (TRGB{255, 255, 255}));
}

TEST(AverageColor, NarrowRectanglesAndHueRange) {
  TIEBitmap b(8, 8, ie24RGB);
  b.Fill(double(clRed));
  b.SetPixels_ie24RGB(3, 2, TRGB{9, 8, 7});
  TRGB c{};
  int32_t hueRange = 42;
  _IESampleAverageRGB(&b, nullptr, 3, 2, 4, 8, hueRange, 100, false, c); // one column wide
  EXPECT_EQ(c, (TRGB{9, 8, 7}));
  EXPECT_EQ(hueRange, 42);
  c = TRGB{1, 1, 1};
  _IESampleAverageRGB(&b, nullptr, 8, 0, 20, 8, hueRange, 100, false, c); // nothing inside
  EXPECT_EQ(c, (TRGB{1, 1, 1}));

  // Red (hue 0) and green (hue 120) samples.
  b.Fill(double(clRed));
  b.FillRect(0, 4, 7, 7, double(clLime));
  _IESampleAverageRGB(&b, nullptr, 0, 0, 8, 8, hueRange, 100, false, c);
  int32_t hr, s, v, hg;
  IERGBToHSV(TRGB{0, 0, 255}, hr, s, v);
  IERGBToHSV(TRGB{0, 255, 0}, hg, s, v);
  EXPECT_EQ(hueRange, std::abs(hg - hr));
}

TEST(AverageColor, WholeBitmapMeanOfEveryFormat) {
  struct Case {
    TIEPixelFormat pf;
    std::function<void(TIEBitmap&)> fill;
    int32_t r, g, b;
  };
  const TCMYK ink{40, 90, 200, 120};
  const TRGB fromInk = IECMYKToRGB(ink);
  const TCIELab lab{150, 20, -30};
  const TRGB fromLab = IECIELabToRGB(lab);
  const Case cases[] = {
      {ie1g,
       [](TIEBitmap& b) {
         b.Fill(0);
         b.FillRect(0, 0, 1, 1, 1);
       },
       127, 127, 127}, // 255 * 2 div 4
      {ie8p,
       [](TIEBitmap& b) {
         b.SetPalette(3, TRGB{30, 20, 10});
         b.Fill(3);
       },
       10, 20, 30},
      {ie8g, [](TIEBitmap& b) { b.Fill(77); }, 77, 77, 77},
      {ie16g, [](TIEBitmap& b) { b.Fill(40000); }, 40000, 40000, 40000},
      {ie24RGB, [](TIEBitmap& b) { b.Fill(double(RGBToTColor(1, 2, 3))); }, 1, 2, 3},
      {ie32f, [](TIEBitmap& b) { b.Fill(0.5); }, 127, 127, 127},
      {ieCMYK,
       [&](TIEBitmap& b) {
         for (int32_t y = 0; y < 2; ++y)
           for (int32_t x = 0; x < 4; ++x)
             b.SetPixels_ieCMYK(x, y, ink);
       },
       fromInk.r, fromInk.g, fromInk.b},
      {ie48RGB, [](TIEBitmap& b) { b.Fill(double(clWhite)); }, 255, 255, 255},
      {ieCIELab,
       [&](TIEBitmap& b) {
         for (int32_t y = 0; y < 2; ++y)
           for (int32_t x = 0; x < 4; ++x)
             b.SetPixels_ieCIELab(x, y, lab);
       },
       fromLab.r, fromLab.g, fromLab.b},
      {ie32RGB,
       [](TIEBitmap& b) {
         b.Fill(TRGBA{0, 0, 255, 9});
       },
       255, 0, 0},
  };
  for (const Case& c : cases) {
    TIEBitmap b(4, 2, c.pf);
    c.fill(b);
    int32_t r = -1, g = -1, bl = -1;
    _IEAverageRGB(&b, r, g, bl);
    EXPECT_EQ(r, c.r) << c.pf;
    EXPECT_EQ(g, c.g) << c.pf;
    EXPECT_EQ(bl, c.b) << c.pf;
  }
}

TEST(AverageColor, WholeBitmapMeanDividesRowByRow) {
  // Rows (1, 2) and (2, 3): row means 1 and 2, mean 1 - not the exact 2.
  TIEBitmap b(2, 2, ie8g);
  b.SetPixels_ie8(0, 0, 1);
  b.SetPixels_ie8(1, 0, 2);
  b.SetPixels_ie8(0, 1, 2);
  b.SetPixels_ie8(1, 1, 3);
  int32_t r, g, bl;
  _IEAverageRGB(&b, r, g, bl);
  EXPECT_EQ(r, 1);
  TIEBitmap empty;
  _IEAverageRGB(&empty, r, g, bl);
  EXPECT_EQ(r, 128);
  EXPECT_EQ(g, 128);
  EXPECT_EQ(bl, 128);
  TIEBitmap huge(2, 1, ie32f); // values whose sum leaves 64 bits
  huge.SetPixels_ie32f(0, 0, 3e38f);
  huge.SetPixels_ie32f(1, 0, 3e38f);
  _IEAverageRGB(&huge, r, g, bl);
  EXPECT_EQ(r, 128);
}

TEST(AverageColor, WholeBitmapMeanOfInterleavedRowsAtEveryWidth) {
  // Widths below, at and past the 16-pixel blocks the colour rows are summed in.
  for (TIEPixelFormat pf : {ie24RGB, ie32RGB})
    for (int32_t w : {1, 15, 16, 17, 33, 250}) {
      TIEBitmap b(w, 3, pf);
      const int32_t step = pf == ie24RGB ? 3 : 4;
      uint32_t seed = uint32_t(w);
      int64_t want[3] = {0, 0, 0}; // r, g, b: sum of the row means
      for (int32_t y = 0; y < 3; ++y) {
        auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
        int64_t sum[3] = {0, 0, 0};
        for (int32_t x = 0; x < w; ++x)
          for (int32_t k = 0; k < step; ++k) {
            seed = seed * 1664525u + 1013904223u;
            row[x * step + k] = uint8_t(seed >> 24);
            if (k < 3) sum[2 - k] += row[x * step + k];
          }
        for (int32_t c = 0; c < 3; ++c)
          want[c] += sum[c] / w;
      }
      int32_t r = 0, g = 0, bl = 0;
      _IEAverageRGB(&b, r, g, bl);
      EXPECT_EQ(r, want[0] / 3) << w;
      EXPECT_EQ(g, want[1] / 3) << w;
      EXPECT_EQ(bl, want[2] / 3) << w;
    }
}

TEST(AverageColor, DeviationAroundTheWholeImageMean) {
  TIEBitmap uniform(5, 5, ie24RGB);
  uniform.Fill(double(RGBToTColor(10, 200, 30)));
  EXPECT_EQ(_IEStdDev(&uniform, nullptr, 0, 0, 5, 5), 0.0);

  TIEBitmap b(3, 1, ie24RGB);
  b.Fill(0);
  b.SetPixels_ie24RGB(2, 0, TRGB{255, 255, 255}); // mean 85
  double db, dg, dr;
  _IEStdDevRGB(&b, nullptr, 0, 0, 3, 1, db, dg, dr);
  EXPECT_NEAR(dr, std::sqrt((85.0 * 85 * 2 + 170.0 * 170) / 3), 1e-9);
  EXPECT_EQ(db, dr);
  // The mask limits the pixels, not the mean: one black pixel is 85 away.
  TIEMask m;
  m.AllocateBits(3, 1, 8);
  m.SetPixel(0, 0, 255);
  m.SetX1(0), m.SetY1(0);
  EXPECT_NEAR(_IEStdDev(&b, &m, 0, 0, 3, 1), 85.0, 1e-9);
  TIEBitmap g(3, 3, ie8g);
  EXPECT_EQ(_IEStdDev(&g, nullptr, 0, 0, 3, 3), 0.0);
}

TEST(AverageColor, DominantColourAndItsShare) {
  TIEBitmap b(10, 10, ie24RGB);
  b.Fill(double(clRed));
  b.FillRect(0, 0, 9, 2, double(clBlue)); // 30 %
  b.FillRect(0, 3, 9, 3, double(clLime)); // 10 %
  TColor c = 0;
  EXPECT_DOUBLE_EQ(_IEGetDominantColor(&b, c), 60.0);
  EXPECT_EQ(c, 255); // the TColor of pure red
  EXPECT_DOUBLE_EQ(_IEGetDominantColor(&b, c, {clRed}), 30.0);
  EXPECT_EQ(c, clBlue);

  // Equal counts: the colour met first in the map's order (bucket 3 before bucket 5).
  TIEBitmap tie(2, 1, ie24RGB);
  tie.SetPixels_ie24RGB(0, 0, TRGB{5, 0, 0});
  tie.SetPixels_ie24RGB(1, 0, TRGB{3, 0, 0});
  EXPECT_DOUBLE_EQ(_IEGetDominantColor(&tie, c), 50.0);
  EXPECT_EQ(c, RGBToTColor(0, 0, 3));

  TIEBitmap page(8, 4, ie1g);
  page.Fill(1);
  EXPECT_DOUBLE_EQ(_IEGetDominantColor(&page, c), 100.0);
  EXPECT_EQ(c, clWhite);
  page.FillRect(0, 0, 3, 3, 0); // exactly half black: white wins the tie
  EXPECT_DOUBLE_EQ(_IEGetDominantColor(&page, c), 50.0);
  EXPECT_EQ(c, clWhite);
  page.FillRect(0, 0, 4, 3, 0);
  EXPECT_DOUBLE_EQ(_IEGetDominantColor(&page, c), 62.5);
  EXPECT_EQ(c, clBlack);

  TIEBitmap grey(4, 4, ie8g);
  EXPECT_EQ(_IEGetDominantColor(&grey, c), -1);
  TIEBitmap empty;
  EXPECT_EQ(_IEGetDominantColor(&empty, c), -1);
}

} // namespace
