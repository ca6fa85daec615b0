// The Fourier transform image: sizes, the spectrum against numpy, the inverse, zone edits and
// the sources and positions the transform refuses or clips.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../support/image_samples.h"
#include "../support/raised_message.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"
#include "platform/rtl/rounding.h"
#include "processing/fourier_image.h"

namespace {

// The fixed seed gives the same pixels on every run. The modulo top + 1 makes top itself
// reachable: a top of 200 gives bytes 0 to 200.
std::unique_ptr<TIEBitmap> NoiseImage(int32_t w, int32_t h, uint8_t top, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  return pixtest::RgbBitmap(w, h, [&](int32_t, int32_t) {
    return TRGB{uint8_t(rng() % (top + 1)), uint8_t(rng() % (top + 1)), uint8_t(rng() % (top + 1))};
  });
}

// Every element of every channel, as GetComplexImage sees them.
std::vector<float> Elements(TIEFtImage& ft) {
  // Absent channels come as null pointers and are skipped, so the vector holds only the channels
  // that were built. Two transforms can then be compared with ==, which demands the same channels,
  // size and bit-equal values.
  std::vector<float> out;
  const int32_t n = ft.ComplexWidth();
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      const TIEComplexColor c = ft.GetComplexImage(x, y);
      for (float* p : {c.real_Red, c.imag_Red, c.real_Green, c.imag_Green, c.real_Blue, c.imag_Blue, c.real_gray,
                       c.imag_gray})
        if (p) out.push_back(*p);
    }
  return out;
}

bool IsZero(TIEFtImage& ft, int32_t x, int32_t y) {
  // Null channels are passed over, so a position outside the square, where the pointers are null,
  // would also count as zero. Ask only about positions inside it.
  const TIEComplexColor c = ft.GetComplexImage(x, y);
  for (float* p : {c.real_Red, c.imag_Red, c.real_Green, c.imag_Green, c.real_Blue, c.imag_Blue, c.real_gray,
                   c.imag_gray})
    if (p && *p != 0) return false;
  return true;
}

TEST(FourierImage, Sizes) {
  // The aspect ratio is kept: 1200x600 shrinks to a third, 400x200, while 300x200 gets width 128
  // and height 85, from 200 * 128 / 300 = 85.33. An empty source stays 0x0.
  const struct {
    int32_t w, h, nw, nh;
  } suitable[] = {{1200, 600, 400, 200}, {300, 200, 128, 85}, {600, 900, 200, 300}, {200, 200, 128, 128}, {0, 0, 0, 0}};
  for (const auto& c : suitable) {
    // No expected size is negative, so an output the call leaves unwritten fails the test.
    int32_t nw = -1, nh = -1;
    TIEFtImage::CalcSuitableSourceSize(c.w, c.h, nw, nh);
    EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h;
    EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h;
  }
  // The side is the smallest power of two that holds the longer dimension: 256 fits exactly, 257
  // needs 512. An empty image still gives 1.
  const struct {
    int32_t w, h, side;
  } square[] = {{300, 200, 512}, {256, 256, 256}, {257, 10, 512}, {1, 1, 1}, {0, 0, 1}};
  for (const auto& c : square) {
    int32_t side = -1;
    TIEFtImage::CalcFFTImageSize(c.w, c.h, side);
    EXPECT_EQ(side, c.side) << c.w << "x" << c.h;
  }
  auto source = NoiseImage(300, 200, 255);
  TIEFtImage ft;
  ft.BuildFT(source.get(), ieitGrayscale);
  EXPECT_EQ(ft.ComplexWidth(), 512);
  EXPECT_EQ(ft.ComplexHeight(), 512);
  // The source sits centred in the square: (512 - 300) / 2 = 106 and (512 - 200) / 2 = 156.
  EXPECT_EQ(ft.OriginX(), 106);
  EXPECT_EQ(ft.OriginY(), 156);
  TIEBitmap back;
  // The bitmap starts empty, so its size and format come from the call, which also cuts the margin
  // of the square away again.
  ft.BuildBitmap(&back);
  EXPECT_EQ(back.Width(), 300);
  EXPECT_EQ(back.Height(), 200);
  EXPECT_EQ(back.PixelFormat(), ie24RGB);
}

TEST(FourierImage, SpectrumMatchesNumpy) {
  // Each channel has its own pattern, so swapped channels would show. The sides are already a
  // power of two, so no margin enters the comparison.
  auto source = pixtest::RgbBitmap(256, 256, [](int32_t x, int32_t y) {
    return TRGB{uint8_t((x * y) % 251), uint8_t(x ^ y), uint8_t((3 * x + 5 * y) % 200)};
  });
  pixtest::TTempDir dir;
  std::vector<uint8_t> raw(12);
  // The script's input is three 32-bit integers (width, height, channels) followed by unpadded
  // pixels in blue, green, red order.
  const int32_t header[3] = {256, 256, 3};
  std::memcpy(raw.data(), header, 12);
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const TRGB p = source->GetPixels_ie24RGB(x, y);
      raw.insert(raw.end(), {p.b, p.g, p.r});
    }
  pixtest::WriteFileBytes(dir.File("in.raw"), raw);
  const pixtest::TToolResult r = pixtest::RunTool(
      {pixtest::ReferencePython(), std::string(PIXMORA_TESTS_DIR) + "/processing/reference/fourier_ref.py",
       dir.File("in.raw"), dir.File("out.f32")});
  ASSERT_TRUE(r.Ok()) << r.Describe();
  const std::vector<uint8_t> ref = pixtest::ReadFileBytes(dir.File("out.f32"));
  // Each of the 256 rows per channel holds 256 real parts and then 256 imaginary ones, 4 bytes
  // each. The size is asserted because the loop below reads without bounds checks.
  ASSERT_EQ(ref.size(), size_t(3) * 256 * 512 * 4);
  TIEFtImage ft;
  ft.BuildFT(source.get(), ieitRGB);
  ASSERT_EQ(ft.ComplexWidth(), 256);
  double worst = 0;
  for (int32_t ch = 0; ch < 3; ++ch)
    for (int32_t y = 0; y < 256; ++y)
      for (int32_t x = 0; x < 512; ++x) {
        float want;
        // For channel 1, row 2, x 300 the float index is (256 + 2) * 512 + 300 = 132396. That is
        // the imaginary part of column 44, hence x % 256 and x / 256 below.
        std::memcpy(&want, ref.data() + ((size_t(ch) * 256 + y) * 512 + x) * 4, 4);
        const TIEComplexColor c = ft.GetComplexImage(x % 256, y);
        float* got[3][2] = {{c.real_Red, c.imag_Red}, {c.real_Green, c.imag_Green}, {c.real_Blue, c.imag_Blue}};
        worst = std::max(worst, std::fabs(double(*got[ch][x / 256]) - want));
      }
  EXPECT_LT(worst, 1e-4);
}

TEST(FourierImage, UneditedInverseStretchesEachChannel) {
  // Red reaches 255, green 200, blue 100; the margin of the square keeps the minimum at 0.
  auto source = pixtest::RgbBitmap(90, 50, [](int32_t x, int32_t y) {
    return TRGB{uint8_t((x + y) % 101), uint8_t((x * 7 + y) % 201), uint8_t(x == 3 && y == 4 ? 255 : (x * y) % 256)};
  });
  TIEFtImage ft;
  ft.BuildFT(source.get(), ieitRGB);
  TIEBitmap back;
  ft.BuildBitmap(&back);
  int32_t worst = 0;
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 90; ++x) {
      const TRGB s = source->GetPixels_ie24RGB(x, y), b = back.GetPixels_ie24RGB(x, y);
      // Stretching maps a channel's own maximum to 255, so a blue of 40 comes back as 40 * 255 /
      // 100 = 102 while red keeps its values. One level of tolerance absorbs rounding in the
      // transform.
      worst = std::max({worst, std::abs(b.r - s.r), std::abs(b.g - int32_t(IERound(s.g * 255.0 / 200))),
                        std::abs(b.b - int32_t(IERound(s.b * 255.0 / 100)))});
    }
  EXPECT_LE(worst, 1);
}

TEST(FourierImage, PassesAndZones) {
  auto source = NoiseImage(64, 48, 255);
  TIEFtImage ft;
  ft.BuildFT(source.get(), ieitRGB);
  const int32_t n = ft.ComplexWidth(), c = n / 2;
  ASSERT_EQ(n, 64);
  TIEFtImage copy;
  // Every edit below is made on a copy, so ft stays the unedited reference and a further Assign
  // restores the spectrum.
  copy.Assign(&ft);
  copy.HiPass(0);
  // A cutoff of 0 removes just the centre element (32, 32), the zero frequency. The noise makes
  // every other element nonzero, so a wrongly cleared one is noticed.
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) EXPECT_EQ(IsZero(copy, x, y), x == c && y == c) << x << "," << y;
  copy.Assign(&ft);
  // The farthest corner lies about 45 elements from the centre, so a cutoff of 64 clears nothing.
  copy.LoPass(n);
  EXPECT_EQ(Elements(copy), Elements(ft));
  // The two passes at the same cutoff must together clear everything; an element surviving at
  // distance 9 would mean that neither pass owns the boundary.
  copy.HiPass(9);
  copy.LoPass(9);
  for (float v : Elements(copy)) ASSERT_EQ(v, 0.0f);

  copy.Assign(&ft);
  // With the left edge right of the right edge the zone is empty; the corners are not swapped.
  copy.ClearZone(10, 5, 3, 8, 0, 0);
  EXPECT_EQ(Elements(copy), Elements(ft));
  // Both corners are inclusive, so equal corners clear exactly one element.
  copy.ClearZone(7, 9, 7, 9, 0, 0);
  EXPECT_TRUE(IsZero(copy, 7, 9));
  EXPECT_FALSE(IsZero(copy, 8, 9));
  // Zones and positions outside the square are clipped.
  copy.ClearZone(-20, -20, 1, 1, 0, 0);
  copy.ClearZone(n - 1, n - 1, n + 50, n + 50, 0, 0);
  EXPECT_TRUE(IsZero(copy, 0, 0) && IsZero(copy, 1, 1) && IsZero(copy, n - 1, n - 1));
  EXPECT_FALSE(IsZero(copy, 2, 2));
  for (TPoint p : {TPoint{-1, 0}, TPoint{0, -1}, TPoint{n, 0}, TPoint{0, n}}) {
    const TIEComplexColor out = copy.GetComplexImage(p.X, p.Y);
    EXPECT_TRUE(!out.real_Red && !out.imag_Red && !out.real_Green && !out.real_Blue && !out.real_gray);
  }
  // A mask larger than the square, selecting a band that runs past it.
  TIEMask mask;
  mask.AllocateBits(n + 30, n + 30, 1);
  // Row 3 is selected from column 20 to 93, but the square ends at 63, so columns 20 to 63 are
  // cleared and the rest of the mask is ignored.
  for (int32_t x = 20; x < n + 30; ++x) mask.SetPixel(x, 3, 1);
  copy.Assign(&ft);
  copy.ClearZone(&mask, 0, 0);
  for (int32_t x = 0; x < n; ++x) EXPECT_EQ(IsZero(copy, x, 3), x >= 20) << x;
  EXPECT_FALSE(IsZero(copy, 30, 4));
}

TEST(FourierImage, BlackGreyAndUnusualSources) {
  TIEBitmap black(40, 30, ie24RGB);
  // Equal minimum and maximum leave the inverse no range to stretch over; the result must still be
  // black.
  black.Fill(0.0);
  TIEFtImage ft;
  ft.BuildFT(&black, ieitRGB);
  TIEBitmap spectrum, back;
  ft.GetFTImage(&spectrum);
  ft.BuildBitmap(&back);
  for (TIEBitmap* b : {&spectrum, &back})
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x) ASSERT_EQ(b->GetPixels_ie24RGB(x, y), (TRGB{0, 0, 0}));

  // Rebuilding the same object as grey must drop the colour channels of the previous build. The
  // width of 33 just exceeds 32, so the side becomes 64.
  auto source = NoiseImage(33, 20, 200);
  ft.BuildFT(source.get(), ieitGrayscale);
  const TIEComplexColor c = ft.GetComplexImage(5, 5);
  EXPECT_TRUE(!c.real_Red && !c.imag_Red && !c.real_Green && !c.imag_Green && !c.real_Blue && !c.imag_Blue);
  EXPECT_TRUE(c.real_gray && c.imag_gray);
  ft.GetFTImage(&spectrum);
  EXPECT_EQ(spectrum.Width(), 64);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      const TRGB p = spectrum.GetPixels_ie24RGB(x, y);
      ASSERT_TRUE(p.r == p.g && p.g == p.b);
    }

  // Another pixel format is transformed through a 24-bit copy.
  TIEBitmap grey(source.get());
  grey.SetPixelFormat(ie8g);
  TIEBitmap grey24(&grey);
  grey24.SetPixelFormat(ie24RGB);
  TIEFtImage a, b;
  a.BuildFT(&grey, ieitRGB);
  b.BuildFT(&grey24, ieitRGB);
  EXPECT_EQ(Elements(a), Elements(b));

  // Nothing to transform: nothing built, and nothing written.
  for (auto size : {std::pair{1, 1}, std::pair{0, 0}}) {
    TIEBitmap tiny(size.first, size.second, ie24RGB);
    TIEFtImage t;
    t.BuildFT(&tiny, ieitRGB);
    EXPECT_EQ(t.Imagetype(), ieitUnknown);
    EXPECT_EQ(t.ComplexWidth(), 0);
    TIEBitmap untouched(3, 3, ie24RGB);
    t.BuildBitmap(&untouched);
    t.GetFTImage(&untouched);
    EXPECT_EQ(untouched.Width(), 3);
  }

  // A square beyond the pixel limit raises and keeps the transform held.
  TIEGlobalSettings* settings = IEGlobalSettings();
  // The limit is shared by the whole process. RaisedMessage catches the error, so the old value is
  // put back before the checks that follow.
  const int64_t limit = settings->MaxImagePixels();
  settings->SetMaxImagePixels(1000);
  // The source has only 800 pixels and is within the limit; its 64x64 square has 4096 and is not.
  auto big = NoiseImage(40, 20, 255);
  EXPECT_NE(pixtest::RaisedMessage([&] { ft.BuildFT(big.get(), ieitRGB); }), "");
  settings->SetMaxImagePixels(limit);
  // The refused build would also have had side 64, so it is the grey type that proves the earlier
  // transform survived.
  EXPECT_EQ(ft.Imagetype(), ieitGrayscale);
  EXPECT_EQ(ft.ComplexWidth(), 64);
}

} // namespace
