// Chroma key: removal on a synthetic green screen, the saturation rule for coloured and grey keys,
// the saturation loss of the hue reduction, feathering and noise removal of the alpha channel,
// the mask mode, 1-bit images, and the guess of the key colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "processing/chroma_key.h"
#include "support/image_samples.h"
#include "rgb_pixels_test_support.h"

namespace {

using rgbtest::PixelRGB;

const TRGB kGreenScreen{64, 177, 0}, kSkinTone{120, 150, 200}, kWhiteRGB{255, 255, 255};

// A green screen W x H with a subject rectangle of skin from (x1, y1) to (x2, y2), exclusive.
std::unique_ptr<TIEBitmap> Screen(int32_t w, int32_t h, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return pixtest::RgbBitmap(w, h, [=](int32_t x, int32_t y) {
    return x >= x1 && x < x2 && y >= y1 && y < y2 ? kSkinTone : kGreenScreen;
  });
}

void Remove(TIEBitmap* b, TRGB key, double tolerance, int32_t saturation, int32_t hueReduction = 0,
            int32_t feather = 0, bool noise = false) {
  _IERemoveChromaKey(b, nullptr, saturation, false, 0, noise, hueReduction, feather, tolerance, key, nullptr,
                     nullptr);
}

int32_t Saturation(TRGB c) {
  int32_t h = 0, s = 0, v = 0;
  IERGBToHSV(c, h, s, v);
  return s;
}

TEST(ChromaKey, GreenScreenBecomesWhiteAndTransparent) {
  auto b = Screen(12, 10, 3, 2, 9, 8);
  Remove(b.get(), kGreenScreen, 0.3, 20);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 12; ++x) {
      const bool subject = x >= 3 && x < 9 && y >= 2 && y < 8;
      ASSERT_EQ(b->GetAlpha(x, y), subject ? 255 : 0) << x << "," << y;
      ASSERT_EQ(PixelRGB(*b, x, y), subject ? kSkinTone : kWhiteRGB) << x << "," << y;
    }
  EXPECT_FALSE(b->AlphaChannel()->Full());
}

TEST(ChromaKey, SaturationDecidesWithinTheTolerance) {
  // A tolerance of 3 takes every chroma: the saturation alone decides. Grey keys (saturation at
  // most 20) take pixels up to the limit, coloured keys from it on.
  const struct {
    TRGB key;
    int32_t limit;
    TRGB pixel;
    bool removed;
  } cases[] = {
      {kWhiteRGB, 10, kWhiteRGB, true},
      {kWhiteRGB, 10, TRGB{230, 230, 255}, true},  // saturation 10
      {kWhiteRGB, 10, TRGB{225, 225, 255}, false}, // 12
      {TRGB{90, 100, 100}, 10, TRGB{40, 40, 40}, true},
      {TRGB{0, 255, 0}, 50, TRGB{100, 255, 100}, true},  // 60
      {TRGB{0, 255, 0}, 50, TRGB{150, 255, 150}, false}, // 41
      {TRGB{0, 255, 0}, 50, TRGB{128, 128, 128}, false},
  };
  for (const auto& c : cases) {
    auto b = pixtest::RgbBitmap(1, 1, [&](int32_t, int32_t) { return c.pixel; });
    Remove(b.get(), c.key, 3.0, c.limit);
    EXPECT_EQ(b->GetAlpha(0, 0) == 0, c.removed) << Saturation(c.pixel) << " key " << Saturation(c.key);
  }
  // The exact key colour goes with Saturation 0 and Tolerance 0; a colour 9 off in red stays.
  for (const TRGB key : {kGreenScreen, TRGB{255, 0, 0}, TRGB{0, 0, 200}, TRGB{30, 200, 90}}) {
    const TRGB other{key.b, key.g, uint8_t(key.r > 128 ? key.r - 9 : key.r + 9)};
    auto b = pixtest::RgbBitmap(2, 1, [&](int32_t x, int32_t) { return x ? other : key; });
    Remove(b.get(), key, 0, 0);
    EXPECT_EQ(b->GetAlpha(0, 0), 0);
    EXPECT_EQ(PixelRGB(*b, 0, 0), kWhiteRGB);
    EXPECT_EQ(b->GetAlpha(1, 0), 255);
  }
}

TEST(ChromaKey, HueReductionDrainsTheKeysHue) {
  // Key green (hue 120). A near hue loses most of its saturation under exponent 8, a far one
  // (60 degrees off) hardly any; exponent 2 with multiplier 3 takes three times multiplier 1.
  const TRGB key{0, 255, 0}, near{40, 255, 0}, far{255, 255, 0}, blue{255, 0, 0};
  auto loss = [&](TRGB pixel, int32_t reduction) {
    auto b = pixtest::RgbBitmap(1, 1, [&](int32_t, int32_t) { return pixel; });
    Remove(b.get(), key, 0, 0, reduction);
    EXPECT_EQ(b->GetAlpha(0, 0), 255);
    return Saturation(pixel) - Saturation(PixelRGB(*b, 0, 0));
  };
  EXPECT_GT(loss(near, 1), 60);
  EXPECT_LE(loss(far, 1), 4);
  const int32_t three = loss(blue, 3), five = loss(blue, 5);
  EXPECT_GT(three, 5);
  EXPECT_NEAR(five, 3 * three, 3);
  EXPECT_EQ(loss(blue, 0), 0);
  // A hue on the far side (more than 180 degrees off, unwrapped) is left as it is.
  auto b = pixtest::RgbBitmap(1, 1, [](int32_t, int32_t) { return TRGB{255, 0, 255}; }); // hue 300
  Remove(b.get(), TRGB{0, 0, 255}, 0, 0, 5);                                             // red key, hue 0
  EXPECT_EQ(PixelRGB(*b, 0, 0), (TRGB{255, 0, 255}));
}

TEST(ChromaKey, FeatherEdgesRampsTheAlpha) {
  // Left half screen, right half subject; depth 4 gives steps of 64 away from the key.
  auto b = Screen(12, 3, 6, 0, 12, 3);
  Remove(b.get(), kGreenScreen, 0.3, 20, 0, 4);
  // The ramp 0, 64, 128, 192, 255, then smoothed over four neighbours (not Quick): the linear
  // part keeps its values, the bend at the top softens.
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(b->GetAlpha(5, y), 0);
    EXPECT_EQ(b->GetAlpha(6, y), 64);
    EXPECT_EQ(b->GetAlpha(7, y), 128);
    EXPECT_GT(b->GetAlpha(8, y), 128);
    EXPECT_GT(b->GetAlpha(9, y), b->GetAlpha(8, y));
    EXPECT_EQ(b->GetAlpha(11, y), 255);
  }
}

TEST(ChromaKey, RemoveNoiseClearsIsolatedSpecks) {
  // A key-coloured speck inside the subject and a subject speck inside the screen.
  auto make = [] {
    auto b = Screen(20, 20, 2, 2, 10, 18);
    b->SetPixels_ie24RGB(5, 9, kGreenScreen);
    b->SetPixels_ie24RGB(15, 9, kSkinTone);
    return b;
  };
  auto plain = make(), cleaned = make();
  Remove(plain.get(), kGreenScreen, 0.3, 20);
  Remove(cleaned.get(), kGreenScreen, 0.3, 20, 0, 0, true);
  EXPECT_EQ(plain->GetAlpha(5, 9), 0);
  EXPECT_EQ(plain->GetAlpha(15, 9), 255);
  EXPECT_EQ(cleaned->GetAlpha(5, 9), 255);
  EXPECT_EQ(cleaned->GetAlpha(15, 9), 0);
  EXPECT_EQ(cleaned->GetAlpha(1, 1), 0);
  EXPECT_EQ(cleaned->GetAlpha(5, 5), 255);
}

TEST(ChromaKey, MaskModeMarksWithoutChangingTheImage) {
  for (const bool invert : {false, true}) {
    auto b = Screen(8, 6, 2, 1, 6, 5);
    b->AlphaChannel()->SetFull(true);
    b->SetAlpha(0, 0, 77);
    const auto before = pixtest::RgbaBytes(*b);
    TIEMask mask;
    mask.AllocateBits(8, 6, 8);
    _IERemoveChromaKey(b.get(), &mask, 20, invert, 200, false, 3, 4, 0.3, kGreenScreen, nullptr, nullptr);
    EXPECT_EQ(pixtest::RgbaBytes(*b), before);
    EXPECT_FALSE(b->AlphaChannel()->Full());
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool key = !(x >= 2 && x < 6 && y >= 1 && y < 5);
        EXPECT_EQ(mask.GetPixel(x, y), key != invert ? 200 : 0) << invert << " " << x << "," << y;
      }
  }
}

TEST(ChromaKey, OneBitImages) {
  // Black and white share one chroma and saturation 0: a grey key takes both, a green one
  // neither. Removal makes the image colour first; a mask reads it without changing it.
  auto make = [] {
    auto b = std::make_unique<TIEBitmap>(9, 2, ie1g);
    for (int32_t x = 0; x < 9; ++x)
      b->SetPixels_ie1g(x, 0, x < 3);
    return b;
  };
  auto grey = make();
  Remove(grey.get(), TRGB{0, 0, 0}, 0, 0);
  ASSERT_EQ(grey->PixelFormat(), ie24RGB);
  auto green = make();
  Remove(green.get(), kGreenScreen, 0.3, 20);
  ASSERT_EQ(green->PixelFormat(), ie24RGB);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      EXPECT_EQ(grey->GetAlpha(x, y), 0);
      EXPECT_EQ(PixelRGB(*grey, x, y), kWhiteRGB);
      EXPECT_EQ(green->GetAlpha(x, y), 255);
      EXPECT_EQ(PixelRGB(*green, x, y), (x < 3 && y == 0 ? kWhiteRGB : TRGB{0, 0, 0})) << x << "," << y;
    }
  auto m = make();
  const auto before = pixtest::PixelBytes(*m);
  TIEMask mask;
  mask.AllocateBits(9, 2, 8);
  _IERemoveChromaKey(m.get(), &mask, 0, false, 255, false, 0, 0, 0, kWhiteRGB, nullptr, nullptr);
  EXPECT_EQ(m->PixelFormat(), ie1g);
  EXPECT_EQ(pixtest::PixelBytes(*m), before);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 9; ++x)
      EXPECT_EQ(mask.GetPixel(x, y), 255) << x << "," << y;
}

// A 300 x 300 picture: a uniform ring of Ring, a varied centre.
std::unique_ptr<TIEBitmap> RingPicture(TRGB Ring, uint32_t Seed = 4) {
  std::mt19937 rng(Seed);
  return pixtest::RgbBitmap(300, 300, [&](int32_t x, int32_t y) {
    const bool centre = x >= 90 && x < 210 && y >= 90 && y < 210;
    return centre ? TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())} : Ring;
  });
}

TEST(ChromaKeyGuess, UniformRingWins) {
  auto b = RingPicture(kGreenScreen);
  TRGB c{1, 1, 1};
  double tolerance = -1;
  _IEGuessChromaKey(b.get(), c, true, tolerance);
  EXPECT_EQ(c, kGreenScreen);
  EXPECT_EQ(tolerance, 0.0);
  // The chosen window is columns and rows 10 to 75: a speck there shows in the tolerance,
  // one just outside does not.
  b->SetPixels_ie24RGB(76, 76, TRGB{255, 0, 255});
  _IEGuessChromaKey(b.get(), c, true, tolerance);
  EXPECT_EQ(tolerance, 0.0);
  b->SetPixels_ie24RGB(75, 75, TRGB{0, 0, 255});
  _IEGuessChromaKey(b.get(), c, true, tolerance);
  EXPECT_DOUBLE_EQ(tolerance, 3 * _IEChromaDistance(TRGB{0, 0, 255}, c));
  // Without the tolerance asked for, it is left alone.
  tolerance = -1;
  _IEGuessChromaKey(b.get(), c, false, tolerance);
  EXPECT_EQ(tolerance, -1);
}

TEST(ChromaKeyGuess, EqualSpreadsTakeTheEarlierWindow) {
  // Each third of the picture one colour, except a noisy top-left third: the windows of equal
  // (zero) spread are the others, and the top-middle one comes first in row-major order.
  std::mt19937 rng(2);
  auto b = pixtest::RgbBitmap(90, 60, [&](int32_t x, int32_t y) {
    const int32_t band = (y / 20) * 3 + x / 30;
    if (band == 0) return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    return TRGB{uint8_t(band * 20), uint8_t(200 - band * 10), 90};
  });
  TRGB c{};
  double tolerance = 0;
  _IEGuessChromaKey(b.get(), c, true, tolerance);
  EXPECT_EQ(c, (TRGB{20, 190, 90}));
  EXPECT_EQ(tolerance, 0.0);
}

TEST(ChromaKeyGuess, TinyImagesAndOtherFormats) {
  // Below 3 pixels wide or high nothing is read: black and 210.
  for (const TPoint size : {TPoint{2, 50}, TPoint{50, 2}, TPoint{0, 0}, TPoint{1, 1}}) {
    TIEBitmap b(size.X, size.Y, ie24RGB);
    if (size.X > 0) b.Fill(TRGBA{0, 255, 0, 255});
    TRGB c{5, 5, 5};
    double tolerance = 0;
    _IEGuessChromaKey(&b, c, true, tolerance);
    EXPECT_EQ(c, (TRGB{0, 0, 0})) << size.X << "x" << size.Y;
    EXPECT_EQ(tolerance, 210.0);
  }
  // Another pixel format gives the colour and tolerance of its 24-bit form.
  std::mt19937 rng(8);
  auto rgb = pixtest::RgbBitmap(60, 60, [&](int32_t, int32_t) {
    return TRGB{uint8_t(60 + rng() % 8), uint8_t(170 + rng() % 8), uint8_t(rng() % 8)};
  });
  TRGB want{};
  double wantTolerance = 0;
  _IEGuessChromaKey(rgb.get(), want, true, wantTolerance);
  EXPECT_GT(wantTolerance, 0);
  TIEBitmap wide(rgb.get());
  wide.SetPixelFormat(ie48RGB);
  TRGB got{};
  double gotTolerance = 0;
  _IEGuessChromaKey(&wide, got, true, gotTolerance);
  EXPECT_EQ(got, want);
  EXPECT_DOUBLE_EQ(gotTolerance, wantTolerance);
}

} // namespace
