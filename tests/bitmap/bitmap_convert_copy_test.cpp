// The writers' converted copies: the source itself when its format fits, else a copy in the
// target format that keeps the pixels, the alpha channel and (for palette sources) the colours.
#include "bitmap/bitmap_convert_copy.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap_test_support.h"
#include "core/numeric.h"

namespace {

using ConvertCopyTest = BitmapTest;

const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255), kGrey = MakeRGB(128, 128, 128),
           kWhite = MakeRGB(255, 255, 255);

// 8 x 4 images of each kind the table needs; some carry an alpha channel with a ramp.
std::unique_ptr<TIEBitmap> Palette4() {
  auto b = std::make_unique<TIEBitmap>(8, 4, ie8p);
  const TRGB colours[4] = {kRed, kBlue, kGrey, kWhite};
  for (int32_t i = 0; i < 4; ++i) b->SetPalette(i, colours[i]);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) b->SetPixels_ie8(x, y, uint8_t((x + y) % 4));
  return b;
}
std::unique_ptr<TIEBitmap> Rgb(bool Alpha) {
  auto b = pixtest::RgbBitmap(8, 4, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 30), uint8_t(y * 60), 7}; });
  if (Alpha)
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) b->SetAlpha(x, y, uint8_t(x * 32 + y));
  return b;
}
std::unique_ptr<TIEBitmap> Grey() {
  auto b = std::make_unique<TIEBitmap>(8, 4, ie8g);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) b->SetPixels_ie8(x, y, uint8_t(x < 4 ? 10 : 240));
  return b;
}

struct TFitCase {
  const char* Name;
  std::function<std::unique_ptr<TIEBitmap>()> Make;
  TIEPixelFormatSet Fits;
  TIEPixelFormat Target;
  bool Copied;
  TIEPixelFormat Result;
};

TEST_F(ConvertCopyTest, TheSourceWhenItFitsElseACopyInTheTarget) {
  const TFitCase cases[] = {
      {"rgb fits", [] { return Rgb(false); }, {ie24RGB}, ie24RGB, false, ie24RGB},
      {"palette fits one of several", Palette4, {ie8p, ie8g, ie24RGB}, ie24RGB, false, ie8p},
      {"palette to rgb", Palette4, {ie24RGB}, ie24RGB, true, ie24RGB},
      {"rgb with alpha to grey", [] { return Rgb(true); }, {ie8g}, ie8g, true, ie8g},
      {"grey to one bit", Grey, {ie1g}, ie1g, true, ie1g},
      {"rgb with alpha fits", [] { return Rgb(true); }, {ie8p, ie24RGB}, ie24RGB, false, ie24RGB},
  };
  for (const TFitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TIEBitmap> source = c.Make();
    const std::vector<uint8_t> before = PixelBytes(*source);
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* got = IEBitmapInFormat(source.get(), c.Fits, c.Target, copy);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got == source.get(), !c.Copied);
    EXPECT_EQ(copy.get(), c.Copied ? got : nullptr);
    EXPECT_EQ(got->PixelFormat(), c.Result);
    EXPECT_EQ(got->Width(), 8);
    EXPECT_EQ(got->Height(), 4);
    // The caller's bitmap is left as it was.
    EXPECT_EQ(source->PixelFormat(), c.Make()->PixelFormat());
    EXPECT_EQ(PixelBytes(*source), before);
    // The alpha channel goes with the copy.
    EXPECT_EQ(got->HasAlphaChannel(), source->HasAlphaChannel());
    if (source->HasAlphaChannel()) {
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) EXPECT_EQ(got->GetAlpha(x, y), source->GetAlpha(x, y)) << x << "," << y;
    }
  }
}

TEST_F(ConvertCopyTest, PaletteColoursSurviveEitherWay) {
  auto source = Palette4();
  std::unique_ptr<TIEBitmap> copy;
  // Kept: the writer reads the indexes and the source's own palette.
  EXPECT_EQ(IEBitmapInFormat(source.get(), {ie8p}, ie24RGB, copy), source.get());
  // Converted: every pixel is its palette colour.
  TIEBitmap* rgb = IEBitmapInFormat(source.get(), {ie24RGB}, ie24RGB, copy);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(rgb->GetPixels_ie24RGB(x, y), source->GetPalette(source->GetPixels_ie8(x, y))) << x << "," << y;
    }
  // A copy made from the previous copy replaces it only once it is made.
  TIEBitmap* again = IEBitmapInFormat(copy.get(), {ie8g}, ie8g, copy);
  EXPECT_EQ(again, copy.get());
  EXPECT_EQ(again->PixelFormat(), ie8g);
  EXPECT_EQ(again->GetPixels_ie8(3, 0), uint8_t(255)); // white stays white
}

TEST_F(ConvertCopyTest, OneBitFromTwoColoursOrByConversion) {
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TIEBitmap>()> Make;
    bool Copied;
    bool TwoColours; // Dark and Light are the image's colours
  };
  const TCase cases[] = {
      {"already one bit", [] { return std::make_unique<TIEBitmap>(8, 4, ie1g); }, false, false},
      {"two colours", [] { return pixtest::RgbBitmap(8, 4, [](int32_t x, int32_t) { return x < 5 ? kRed : kBlue; }); },
       true, true},
      {"many colours", [] { return Rgb(false); }, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TIEBitmap> source = c.Make();
    TRGB dark = kGrey, light = kGrey;
    std::unique_ptr<TIEBitmap> copy;
    TIEBitmap* got = IEOneBitBitmap(source.get(), dark, light, copy);
    EXPECT_EQ(got == source.get(), !c.Copied);
    EXPECT_EQ(copy.get(), c.Copied ? got : nullptr);
    EXPECT_EQ(got->PixelFormat(), ie1g);
    EXPECT_EQ(source->PixelFormat(), c.Make()->PixelFormat());
    if (c.TwoColours) {
      // Blue is the darker: its pixels are the 0 bits.
      EXPECT_EQ(dark, kBlue);
      EXPECT_EQ(light, kRed);
      EXPECT_FALSE(got->GetPixels_ie1g(7, 0));
      EXPECT_TRUE(got->GetPixels_ie1g(0, 0));
    } else {
      EXPECT_EQ(dark, kGrey); // untouched
      EXPECT_EQ(light, kGrey);
    }
  }
}

} // namespace
