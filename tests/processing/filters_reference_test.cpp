// Filters against independent references, all jobs in one Python run
// (tests/processing/reference/filters_ref.py): OpenCV's Gaussian blur, Sobel, dilate and erode,
// and the user-filter file packed by Python's struct.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "filters_test_support.h"
#include "processing/edges.h"
#include "processing/filter_presets.h"
#include "processing/gaussian_blur.h"
#include "processing/morphology.h"

using namespace filtertest;

namespace {

// A photo-like picture: smooth gradients, a few hard shapes and mild noise.
std::unique_ptr<TIEBitmap> Photo(int32_t w, int32_t h) {
  // The fixed seed gives the same noise in every run. The generator is shared by all pixels, so
  // the picture depends on the order in which they are visited.
  std::mt19937 rng(7);
  return pixtest::RgbBitmap(w, h, [&](int32_t x, int32_t y) {
    const double s = std::sin(x * 0.11) * 60 + std::cos(y * 0.07) * 50;
    // Integer geometry: for the 97 x 61 picture the disc is centred at (32, 30) with radius 15,
    // and its rim is excluded.
    const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
    // The waves swing by up to 110 and the noise by 10, so ch(200) can reach 320 and ch(30) can
    // fall to -90. Clamping must come before the cast to a byte.
    auto ch = [&](double base) { return uint8_t(std::clamp(base + s + int(rng() % 21) - 10, 0.0, 255.0)); };
    return disc ? TRGB{ch(30), ch(200), ch(90)} : TRGB{ch(120), ch(110 + x % 40), ch(100 + y % 60)};
  });
}

TEST(FiltersReference, BlurSobelMorphologyAndFilterFileAgreeWithIndependentTools) {
  TReference ref;
  // Gaussian blur, radius 2 (half-width 9).
  auto photo = Photo(97, 61);
  // Queue writes the pixels to disk at once, so the same bitmap can be blurred in place further
  // down.
  const size_t gJob = ref.Queue("gauss", RawOf(*photo), "9 2");
  // Sobel of grey pictures: noise and a diagonal step between 0 and 255 (magnitudes beyond 4 x 255).
  auto greyNoise = Noise(40, 30, ie8g, 3);
  auto diag = std::make_unique<TIEBitmap>(24, 24, ie8g);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x)
      static_cast<uint8_t*>(diag->GetScanLine(y))[x] = x > y ? 255 : 0;
  const size_t sJob1 = ref.Queue("sobel", RawOf(*greyNoise)), sJob2 = ref.Queue("sobel", RawOf(*diag));
  // Morphology of a grey 24-bit picture (r = g = b) and of a 1-bit one, 3 x 3.
  std::mt19937 rng(11);
  auto grey24 = pixtest::RgbBitmap(33, 21, [&](int32_t, int32_t) { return Grey(uint8_t(rng() % 256)); });
  auto bits = std::make_unique<TIEBitmap>(35, 19, ie1g);
  for (int32_t y = 0; y < 19; ++y)
    for (int32_t x = 0; x < 35; ++x)
      SetBit(*bits, x, y, rng() % 5 == 0);
  TRaw grey24Raw = RawOf(*grey24);
  // The grey picture goes to the script as one channel, taking the first of each three equal
  // samples. The results are later compared through channel 0.
  TRaw grey8{grey24Raw.w, grey24Raw.h, 1, {}};
  for (size_t i = 0; i < grey24Raw.px.size(); i += 3)
    grey8.px.push_back(grey24Raw.px[i]);
  const size_t dJob = ref.Queue("dilate", grey8, "1"), eJob = ref.Queue("erode", grey8, "1");
  const size_t dbJob = ref.Queue("dilate", RawOf(*bits), "1"), ebJob = ref.Queue("erode", RawOf(*bits), "1");
  const TGraphFilter p8 = IEBuiltinFilterPreset(8);
  // The nine weights go row by row (i / 3 is the row, i % 3 the column), with the divisor last.
  std::string vals;
  for (int32_t i = 0; i < 9; ++i)
    vals += std::to_string(p8.Values[i / 3][i % 3]) + " ";
  const size_t fJob = ref.QueueNoInput("flt", vals + std::to_string(p8.Divisor));
  // No result exists before this call, so a failed run ends the test here instead of comparing
  // empty pictures.
  ASSERT_TRUE(ref.Run());

  {
    _IEGaussianBlur(photo.get(), nullptr, nullptr, 2.0);
    const TRaw want = ref.Result(gJob), got = RawOf(*photo);
    ASSERT_EQ(want.px.size(), got.px.size());
    // The largest difference over all samples is kept, so a single sample off by 2 fails the test;
    // 1 is allowed for rounding.
    int worst = 0;
    for (size_t i = 0; i < got.px.size(); ++i)
      worst = std::max(worst, std::abs(int(got.px[i]) - int(want.px[i])));
    EXPECT_LE(worst, 1) << "Gaussian blur against cv2.GaussianBlur";
  }
  for (auto [bmp, job] : {std::pair{greyNoise.get(), sJob1}, std::pair{diag.get(), sJob2}}) {
    _IESobel(bmp, nullptr, nullptr);
    ASSERT_EQ(bmp->PixelFormat(), ie8g);
    EXPECT_EQ(RawOf(*bmp).px, ref.Result(job).px) << "Sobel against cv2.Sobel";
  }
  // With the usual 3 x 3 Sobel weights both derivatives have size 3 x 255 = 765 at this pixel, far
  // above what a byte holds.
  EXPECT_EQ(At8(*diag, 12, 11), 255) << "a strong diagonal saturates, never wraps";
  // Mode 0 is held against dilate and mode 1 against erode. Each round filters a fresh copy
  // because the filter overwrites its bitmap.
  for (auto [mode, job] : {std::pair{0, dJob}, std::pair{1, eJob}}) {
    auto b = Copy(*grey24);
    // The last two arguments exceed the 33 x 21 picture, and the loops below still expect every
    // pixel, borders included, to match.
    _IEMorphFilter(b.get(), 1, mode, nullptr, nullptr, 0, 0, 1000, 1000);
    const TRaw want = ref.Result(job), got = RawOf(*b);
    for (int32_t y = 0; y < got.h; ++y)
      for (int32_t x = 0; x < got.w; ++x)
        ASSERT_EQ(got.At(x, y, 0), want.At(x, y)) << "mode " << mode << " at " << x << "," << y;
  }
  for (auto [mode, job] : {std::pair{0, dbJob}, std::pair{1, ebJob}}) {
    auto b = Copy(*bits);
    _IEMorphFilter(b.get(), 1, mode, nullptr, nullptr, 0, 0, 1000, 1000);
    EXPECT_EQ(RawOf(*b).px, ref.Result(job).px) << "1-bit mode " << mode;
  }
  {
    pixtest::TTempDir dir("pixmora-flt");
    const std::string file = dir.File("low pass 2.flt");
    IESaveGraphFilter(file, p8);
    const pixtest::TBytes ours = pixtest::ReadFileBytes(file);
    EXPECT_EQ(ours.size(), 43u);
    EXPECT_EQ(ours, ref.ResultBytes(fJob));
  }
}

} // namespace
