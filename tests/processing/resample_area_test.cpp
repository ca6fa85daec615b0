// The bilinear and bicubic area resizer.
#include <gtest/gtest.h>

#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "processing/resample_area.h"
#include "support/image_samples.h"
#include "noise_test_support.h"

namespace {

using namespace pixtest;

std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, TIEPixelFormat pf, uint32_t seed = 3) {
  return noisetest::NoiseBitmap(w, h, pf, noisetest::TLcgBytes{seed, 1664525u, 1013904223u, 24});
}

} // namespace

TEST(ResampleArea, SameSizeIsACopy) {
  for (TIEPixelFormat pf : {ie8g, ie24RGB, ie32RGB, ie16g, ie48RGB}) {
    auto src = Noise(13, 9, pf);
    for (bool bicubic : {false, true}) {
      auto dst = std::make_unique<TIEBitmap>(13, 9, pf);
      // Formats with 16 bits per sample have their own entry point, which takes no alpha argument;
      // all the others tested here go through the 8-bit one.
      if (pf == ie16g || pf == ie48RGB)
        _IEBilinearBicubic16(src.get(), dst.get(), bicubic, {}, nullptr);
      else
        _IEBilinearBicubic8(src.get(), dst.get(), nullptr, bicubic, {}, nullptr);
      // Bicubic must be exact here too: at fraction 0 the interpolation returns the sample itself,
      // as the _IECubicInterpolate checks further down show. Comparing with == inside EXPECT_TRUE
      // keeps whole pixel buffers out of the failure message.
      EXPECT_TRUE(PixelBytes(*dst) == PixelBytes(*src)) << pf << " " << bicubic;
    }
  }
}

TEST(ResampleArea, HalvingIsTheHalfEvenRoundedMeanOf2x2) {
  for (TIEPixelFormat pf : {ie8g, ie24RGB, ie32RGB, ie16g, ie48RGB}) {
    auto src = Noise(40, 26, pf, 11);
    auto dst = std::make_unique<TIEBitmap>(20, 13, pf);
    const bool wide = pf == ie16g || pf == ie48RGB;
    if (wide)
      _IEBilinearBicubic16(src.get(), dst.get(), false, {}, nullptr);
    else
      _IEBilinearBicubic8(src.get(), dst.get(), nullptr, false, {}, nullptr);
    const int32_t ch = src->ChannelCount();
    // Reads sample s of pixel x, indexing in samples rather than bytes so that one formula serves
    // both widths. The int64_t result lets four 16-bit samples be added without overflow.
    auto at = [&](TIEBitmap& b, int32_t x, int32_t y, int32_t s) -> int64_t {
      if (wide) return static_cast<const uint16_t*>(b.GetScanLine(y))[x * ch + s];
      return static_cast<const uint8_t*>(b.GetScanLine(y))[x * ch + s];
    };
    for (int32_t y = 0; y < 13; ++y)
      for (int32_t x = 0; x < 20; ++x)
        for (int32_t s = 0; s < ch; ++s) {
          const int64_t sum = at(*src, 2 * x, 2 * y, s) + at(*src, 2 * x + 1, 2 * y, s) +
                              at(*src, 2 * x, 2 * y + 1, s) + at(*src, 2 * x + 1, 2 * y + 1, s);
          // Dividing by 4.0 is exact in a double, so ties reach IERound as real halves: a sum of
          // 10 gives 2.5 and rounds to 2, a sum of 14 gives 3.5 and rounds to 4.
          ASSERT_EQ(at(*dst, x, y, s), IERound(sum / 4.0)) << pf << " " << x << "," << y << "," << s;
        }
  }
}

TEST(ResampleArea, OneRowEnlargedSamplesAtTheRightBorder) {
  auto src = std::make_unique<TIEBitmap>(3, 1, ie8g);
  // Picked so that both averages end in a half: (10 + 51) / 2 = 30.5 goes down to 30 and (51 +
  // 100) / 2 = 75.5 goes up to 76, which only rounding to even does. Column x samples at (x + 1) /
  // 2, so columns 4 and 5 fall beyond the last pixel and repeat it.
  const int p[3] = {10, 51, 100};
  for (int x = 0; x < 3; ++x) src->SetPixels_ie8(x, 0, uint8_t(p[x]));
  auto dst = std::make_unique<TIEBitmap>(6, 1, ie8g);
  _IEBilinearBicubic8(src.get(), dst.get(), nullptr, false, {}, nullptr);
  // (p0 + p1) / 2, p1, (p1 + p2) / 2, p2, p2, p2, rounded half to even.
  const int want[6] = {30, 51, 76, 100, 100, 100};
  for (int x = 0; x < 6; ++x) EXPECT_EQ(dst->GetPixels_ie8(x, 0), want[x]) << x;
}

TEST(ResampleArea, TransparentPixelsDoNotBleedIntoOpaqueOnes) {
  // Left half opaque red, right half transparent blue; enlarged bilinearly both ways.
  auto src = std::make_unique<TIEBitmap>(4, 4, ie24RGB);
  auto alpha = std::make_unique<TIEBitmap>(4, 4, ie8g);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      // TRGB lists blue first, so {0, 0, 255} is red and {255, 0, 0} is blue.
      src->SetPixels_ie24RGB(x, y, x < 2 ? TRGB{0, 0, 255} : TRGB{255, 0, 0});
      alpha->SetPixels_ie8(x, y, x < 2 ? 255 : 0);
    }
  auto with = std::make_unique<TIEBitmap>(12, 12, ie24RGB);
  // Passing the alpha channel is what keeps the colours apart. Tripling the width moves the border
  // from x = 2 to x = 6.
  _IEBilinearBicubic8(src.get(), with.get(), alpha.get(), false, {}, nullptr);
  auto without = std::make_unique<TIEBitmap>(12, 12, ie24RGB);
  _IEBilinearBicubic8(src.get(), without.get(), nullptr, false, {}, nullptr);
  // The counter-check: without alpha at least one pixel must contain both red and blue. If the
  // filter never blended across this border, the unmixed result with alpha would prove nothing.
  bool mixedWithout = false;
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const TRGB c = with->GetPixels_ie24RGB(x, y);
      // Up to the border only the opaque colour appears; beyond it the blue stays unmixed.
      EXPECT_EQ(c, (x < 6 ? TRGB{0, 0, 255} : TRGB{255, 0, 0})) << x << "," << y;
      const TRGB m = without->GetPixels_ie24RGB(x, y);
      mixedWithout |= m.r != 0 && m.b != 0;
    }
  EXPECT_TRUE(mixedWithout);
}

TEST(ResampleArea, FourBytePixelsAndBicubicOvershootIsClamped) {
  auto src = std::make_unique<TIEBitmap>(2, 1, ie32RGB);
  // Half-way between the two pixels the bytes are 50, 150 and 100, and the fourth is 127.5, which
  // rounds to the even 128. Unlike the separate alpha bitmap above, this fourth byte does not
  // weight the colours.
  src->SetPixels_ie32RGB(0, 0, TRGBA{0, 100, 200, 0});
  src->SetPixels_ie32RGB(1, 0, TRGBA{100, 200, 0, 255});
  auto dst = std::make_unique<TIEBitmap>(4, 1, ie32RGB);
  _IEBilinearBicubic8(src.get(), dst.get(), nullptr, false, {}, nullptr);
  // Column 0 samples half-way: every byte, the fourth included, is interpolated.
  EXPECT_EQ(dst->GetPixels_ie32RGB(0, 0), (TRGBA{50, 150, 100, 128}));

  // A step 0 0 255 255 enlarged bicubically rings past the range: clamped to 0 .. 255.
  auto step = std::make_unique<TIEBitmap>(4, 1, ie8g);
  for (int x = 0; x < 4; ++x) step->SetPixels_ie8(x, 0, x < 2 ? 0 : 255);
  auto up = std::make_unique<TIEBitmap>(16, 1, ie8g);
  _IEBilinearBicubic8(step.get(), up.get(), nullptr, true, {}, nullptr);
  // The last column samples at or beyond the last pixel, so it must reproduce the step's upper
  // level exactly.
  EXPECT_EQ(up->GetPixels_ie8(15, 0), 255);
  EXPECT_EQ(up->GetPixels_ie8(0, 0), 0);
  // Weights w1(d) = d^3 - 2d^2 + 1 and w2(d) = -d^3 + 5d^2 - 8d + 4 (a = -1).
  EXPECT_NEAR(_IECubicInterpolate(0, 0, 255, 255, 0.1, 0, 255),
              255 * (0.9 * 0.9 * 0.9 - 2 * 0.9 * 0.9 + 1) + 255 * (-1.9 * 1.9 * 1.9 + 5 * 1.9 * 1.9 - 8 * 1.9 + 4),
              1e-9);
  // At fraction 0 the result is the second sample and at 1 the third; the outer two then have
  // weight 0. The last two arguments are the clamping range.
  EXPECT_EQ(_IECubicInterpolate(7, 9, 11, 13, 0.0, 0, 255), 9.0);
  EXPECT_EQ(_IECubicInterpolate(7, 9, 11, 13, 1.0, 0, 255), 11.0);
  // At 0.5 the inner samples weigh 0.625 each and the outer ones -0.125 each. That gives 2 x 0.625
  // x 255 = 318.75 here, cut to 255, and -63.75 in the next line, raised to 0.
  EXPECT_EQ(_IECubicInterpolate(0, 255, 255, 0, 0.5, 0, 255), 255.0); // overshoot, clamped
  EXPECT_EQ(_IECubicInterpolate(255, 0, 0, 255, 0.5, 0, 255), 0.0);
}

TEST(ResampleArea, OtherFormatsAreLeftAlone) {
  for (TIEPixelFormat pf : {ie8p, ieCMYK, ie1g}) {
    auto src = Noise(8, 8, pf);
    auto dst = std::make_unique<TIEBitmap>(4, 4, pf);
    // The destination's bytes are recorded instead of assumed, so the check holds whatever a new
    // bitmap contains.
    const std::vector<uint8_t> before = PixelBytes(*dst);
    _IEBilinearBicubic8(src.get(), dst.get(), nullptr, false, {}, nullptr);
    // Both entry points are tried on the same destination, since neither may write to a format it
    // does not handle.
    _IEBilinearBicubic16(src.get(), dst.get(), true, {}, nullptr);
    EXPECT_TRUE(PixelBytes(*dst) == before) << pf;
  }
  auto src = Noise(8, 8, ie24RGB);
  auto g = std::make_unique<TIEBitmap>(4, 4, ie8g);
  _IEBilinearBicubic8(src.get(), g.get(), nullptr, false, {}, nullptr); // formats differ
  EXPECT_EQ(g->GetPixels_ie8(1, 1), 0);
}

TEST(ResampleArea, ProgressEndsAt100) {
  auto src = Noise(30, 20, ie24RGB);
  auto dst = std::make_unique<TIEBitmap>(50, 7, ie24RGB);
  std::vector<int32_t> seen;
  _IEBilinearBicubic8(src.get(), dst.get(), nullptr, true, [&](TObject*, int32_t p) { seen.push_back(p); }, nullptr);
  // Progress is reported once per destination row, of which there are 7, and not per source row,
  // of which there are 20. The first report is 100 / 7, cut to 14. The check is fatal because
  // front() and back() need a list that is not empty.
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen.front(), 14);
  EXPECT_EQ(seen.back(), 100);
}
