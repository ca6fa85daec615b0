// Colour-range engines: the colour box and its rectangle, the HSV box, transparent colours on each
// format they take, transparent pixels recoloured, and the flood fills over the magic wand's
// region growing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "bitmap/bitmap.h"
#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"
#include "processing/color_range.h"
#include "support/image_samples.h"
#include "rgb_pixels_test_support.h"

namespace {

const TRGB kRed{0, 0, 255}, kGreen{0, 255, 0}, kBlue{255, 0, 0}, kGrey{128, 128, 128};

using rgbtest::PixelRGB;
using rgbtest::RgbNoise;

// The alpha of every pixel, rows top first.
std::vector<uint8_t> Alphas(TIEBitmap& b) {
  return pixtest::PixelBytes(*b.AlphaChannel());
}

TEST(ColorRange, CastColorRangeReplacesTheBoxInsideTheRectangle) {
  auto b = RgbNoise(9, 7, 5);
  // Every third pixel gets one colour; the box [c, c] must take exactly those, inside the rectangle.
  const TRGB c{10, 200, 30};
  for (int32_t i = 0; i < 9 * 7; i += 3)
    b->SetPixels_ie24RGB(i % 9, i / 9, c);
  auto before = std::make_unique<TIEBitmap>(b.get());
  _IECastColorRange(b.get(), c, c, kRed, 2, 1, 8, 6, nullptr, nullptr);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const bool inRect = x >= 2 && x < 8 && y >= 1 && y < 6;
      const TRGB was = PixelRGB(*before, x, y);
      EXPECT_EQ(PixelRGB(*b, x, y), inRect && was == c ? kRed : was) << x << "," << y;
    }
  // The bounds count as inside; a box missing one channel takes nothing.
  auto one = pixtest::RgbBitmap(1, 1, [&](int32_t, int32_t) { return c; });
  const struct {
    TRGB lo, hi;
    bool taken;
  } boxes[] = {{TRGB{10, 200, 30}, TRGB{10, 200, 30}, true},
               {TRGB{0, 0, 0}, TRGB{255, 255, 255}, true},
               {TRGB{11, 0, 0}, TRGB{255, 255, 255}, false},
               {TRGB{0, 0, 0}, TRGB{255, 199, 255}, false},
               {TRGB{0, 0, 31}, TRGB{255, 255, 255}, false}};
  for (const auto& box : boxes) {
    one->SetPixels_ie24RGB(0, 0, c);
    _IECastColorRange(one.get(), box.lo, box.hi, kBlue, 0, 0, 1, 1, nullptr, nullptr);
    EXPECT_EQ(PixelRGB(*one, 0, 0), box.taken ? kBlue : c) << int(box.lo.b) << " " << int(box.hi.g);
  }
}

TEST(ColorRange, MatchHSVRangeCountsAndColours) {
  // Red (hue 0), green (120), blue (240) and grey (saturation 0), two of each.
  auto b = pixtest::RgbBitmap(8, 1, [](int32_t x, int32_t) {
    const TRGB c[] = {kRed, kGreen, kBlue, kGrey};
    return c[x / 2];
  });
  const auto before = pixtest::PixelBytes(*b);
  const struct {
    int32_t h1, h2, s1, s2, v1, v2, count;
  } cases[] = {
      {0, 359, 0, 99, 0, 99, 8}, {0, 0, 0, 99, 0, 99, 4},    {100, 250, 0, 99, 0, 99, 4},
      {359, 0, 0, 99, 0, 99, 0}, {300, 60, 0, 99, 0, 99, 0}, {0, 359, 1, 99, 0, 99, 6},
      {0, 359, 0, 0, 0, 99, 2},  {0, 359, 0, 99, 0, 50, 2},  {120, 120, 99, 99, 99, 99, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_IEMatchHSVRange(b.get(), c.h1, c.h2, c.s1, c.s2, c.v1, c.v2, false, kRed, false, kRed, 0, 0, 8,
                               1, nullptr, nullptr),
              c.count)
        << c.h1 << ".." << c.h2 << " " << c.s1 << ".." << c.s2 << " " << c.v1 << ".." << c.v2;
    EXPECT_EQ(pixtest::PixelBytes(*b), before);
  }
  const TRGB white{255, 255, 255}, black{0, 0, 0};
  EXPECT_EQ(_IEMatchHSVRange(b.get(), 100, 250, 0, 99, 0, 99, true, white, true, black, 0, 0, 8, 1, nullptr,
                             nullptr),
            4);
  for (int32_t x = 0; x < 8; ++x)
    EXPECT_EQ(PixelRGB(*b, x, 0), x == 2 || x == 3 || x == 4 || x == 5 ? white : black) << x;
  TIEBitmap grey(4, 4, ie8g);
  EXPECT_EQ(
      _IEMatchHSVRange(&grey, 0, 359, 0, 99, 0, 99, false, kRed, false, kRed, 0, 0, 4, 4, nullptr, nullptr),
      0);
}

TEST(ColorRange, SetTransparentColorsOnEachFormat) {
  // ie24RGB: exactly the pixels of the box, inside the rectangle.
  auto b = pixtest::RgbBitmap(6, 3, [](int32_t x, int32_t) { return x % 2 ? kGreen : TRGB{0, 254, 0}; });
  _IESetTransparentColors(b.get(), kGreen, kGreen, 0, 0, 0, 5, 3, nullptr, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(b->GetAlpha(x, y), x % 2 && x < 5 ? 0 : 255) << x << "," << y;
  EXPECT_FALSE(b->AlphaChannel()->Full());
  // Alpha beyond a byte is limited, not wrapped.
  _IESetTransparentColors(b.get(), kGreen, kGreen, 300, 0, 0, 6, 3, nullptr, nullptr);
  EXPECT_EQ(b->GetAlpha(1, 0), 255);
  EXPECT_TRUE(b->AlphaChannel()->Full());

  // ie1g: only MinColor's red decides: 0 black pixels, above 0 white ones.
  for (const uint8_t red : {uint8_t(0), uint8_t(255), uint8_t(1)}) {
    TIEBitmap bw(10, 2, ie1g);
    for (int32_t x = 0; x < 10; ++x)
      bw.SetPixels_ie1g(x, 1, x < 4);
    _IESetTransparentColors(&bw, TRGB{0, 0, red}, TRGB{0, 0, 0}, 7, 0, 0, 10, 2, nullptr, nullptr);
    for (int32_t x = 0; x < 10; ++x) {
      const bool white = x < 4;
      EXPECT_EQ(bw.GetAlpha(x, 1), white == (red > 0) ? 7 : 255) << int(red) << " " << x;
      EXPECT_EQ(bw.GetAlpha(x, 0), red > 0 ? 255 : 7);
    }
  }

  // ie32RGB: the four-byte pixels are tested and their fourth bytes follow the channel.
  TIEBitmap rgba(3, 1, ie32RGB);
  const TRGBA px[] = {TRGBA{0, 255, 0, 255}, TRGBA{0, 0, 255, 255}, TRGBA{0, 255, 0, 9}};
  for (int32_t x = 0; x < 3; ++x)
    rgba.SetPixels_ie32RGB(x, 0, px[x]);
  _IESetTransparentColors(&rgba, kGreen, kGreen, 40, 0, 0, 3, 1, nullptr, nullptr);
  EXPECT_EQ(rgba.GetPixels_ie32RGB(0, 0).a, 40);
  EXPECT_EQ(rgba.GetPixels_ie32RGB(1, 0).a, 255);
  EXPECT_EQ(rgba.GetPixels_ie32RGB(2, 0).a, 40);

  // Other formats: nothing, not even an alpha channel.
  TIEBitmap grey(3, 3, ie8g);
  _IESetTransparentColors(&grey, kGreen, kGreen, 0, 0, 0, 3, 3, nullptr, nullptr);
  EXPECT_FALSE(grey.HasAlphaChannel());
}

TEST(ColorRange, BitmapSetTransparentColorsCoversTheWholeImage) {
  // The bitmap's own rectangle is inclusive: its last row and column count too.
  auto b = pixtest::RgbBitmap(4, 3, [](int32_t, int32_t) { return kBlue; });
  b->SetTransparentColors(kBlue, kBlue, 0);
  EXPECT_EQ(Alphas(*b), std::vector<uint8_t>(12, 0));
  b->SetTransparentColors(clRed, clRed, 255);
  EXPECT_EQ(Alphas(*b), std::vector<uint8_t>(12, 0));
}

TEST(ColorRange, TransparentPixelsTakeTheColour) {
  auto b = RgbNoise(5, 4, 5);
  const auto before = pixtest::PixelBytes(*b);
  _IESetTransparentPixelsColor(b.get(), kRed);
  EXPECT_EQ(pixtest::PixelBytes(*b), before);
  EXPECT_FALSE(b->HasAlphaChannel());
  b->SetAlpha(1, 2, 0);
  b->SetAlpha(3, 0, 1);
  _IESetTransparentPixelsColor(b.get(), kRed);
  EXPECT_EQ(PixelRGB(*b, 1, 2), kRed);
  b->SetPixels_ie24RGB(1, 2, TRGB{before[2 * 15 + 3], before[2 * 15 + 4], before[2 * 15 + 5]});
  EXPECT_EQ(pixtest::PixelBytes(*b), before);
}

TEST(ColorRange, FloodFillOutsideOrInTheWrongFormat) {
  auto b = RgbNoise(6, 6, 5);
  b->AlphaChannel();
  const auto before = pixtest::RgbaBytes(*b);
  for (const TPoint seed : {TPoint{-1, 0}, TPoint{0, -1}, TPoint{6, 0}, TPoint{0, 6}}) {
    _IECastColorRegion(b.get(), seed.X, seed.Y, 0, false, 1, 255, clRed, nullptr, nullptr);
    EXPECT_EQ(pixtest::RgbaBytes(*b), before) << seed.X << "," << seed.Y;
  }
  TIEBitmap rgba(4, 4, ie32RGB);
  try {
    _IECastColorRegion(&rgba, 1, 1, -1, false, 1, 0, clRed, nullptr, nullptr);
    ADD_FAILURE() << "a colour fill of ie32RGB was accepted";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "Pixel format must be 24bit");
  }
}

TEST(ColorRange, FloodFillTakesTheConnectedRegion) {
  // Left half red, right half blue, a red island in the blue half.
  auto make = [] {
    auto b = pixtest::RgbBitmap(
        8, 4, [](int32_t x, int32_t y) { return x < 4 || (x == 6 && y == 1) ? kRed : kBlue; });
    return b;
  };
  auto b = make();
  _IECastColorRegion(b.get(), 1, 1, -1, false, 1, 0, clLime, nullptr, nullptr);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(PixelRGB(*b, x, y), x < 4 ? kGreen : x == 6 && y == 1 ? kRed : kBlue) << x << "," << y;
  EXPECT_FALSE(b->HasAlphaChannel());
  // Alpha only (clNone), with a channel: the region's alpha, its colours kept.
  auto c = make();
  c->AlphaChannel();
  _IECastColorRegion(c.get(), 6, 1, 30, false, 1, 0, clNone, nullptr, nullptr);
  for (int32_t x = 0; x < 8; ++x)
    EXPECT_EQ(c->GetAlpha(x, 1), x == 6 ? 30 : 255) << x;
  EXPECT_EQ(PixelRGB(*c, 6, 1), kRed);
  EXPECT_FALSE(c->AlphaChannel()->Full());
  // ie32RGB: all four bytes.
  TIEBitmap rgba(3, 1, ie32RGB);
  for (int32_t x = 0; x < 3; ++x)
    rgba.SetPixels_ie32RGB(x, 0, x < 2 ? TRGBA{1, 2, 3, 255} : TRGBA{9, 9, 9, 255});
  _IECastColorRegion32(&rgba, 0, 0, false, 1, 0, 0x10203040u, nullptr, nullptr);
  EXPECT_EQ(rgba.GetPixels_ie32RGB(1, 0), (TRGBA{0x40, 0x30, 0x20, 0x10}));
  EXPECT_EQ(rgba.GetPixels_ie32RGB(2, 0), (TRGBA{9, 9, 9, 255}));
}

TEST(ColorRange, FloodFillOnAnErasedAreaComparesTransparency) {
  // Left three columns opaque red; the rest erased (alpha 0) over mixed colours, red just beside
  // the opaque ones; one opaque blue pixel stands in the erased area.
  auto make = [] {
    auto b = RgbNoise(8, 4, 11);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool opaque = x < 3 || (x == 6 && y == 2);
        if (x <= 3) b->SetPixels_ie24RGB(x, y, kRed);
        if (x == 6 && y == 2) b->SetPixels_ie24RGB(x, y, kBlue);
        b->SetAlpha(x, y, opaque ? 255 : 0);
      }
    return b;
  };
  auto erased = [](int32_t x, int32_t y) { return x >= 3 && !(x == 6 && y == 2); };
  struct Case {
    const char* name;
    TPoint seed;
    int32_t tolerance;
    bool alphaOnly;
  } cases[] = {
      {"colour fill clicked on the erased area", {5, 1}, 0, false},
      {"colour fill with some tolerance", {7, 3}, 40, false},
      {"alpha fill clicked on the erased area", {4, 0}, 0, true},
      {"colour fill clicked on the opaque red", {0, 0}, 0, false},
  };
  for (const Case& c : cases) {
    auto b = make();
    const auto before = pixtest::PixelBytes(*b);
    const bool inErased = erased(c.seed.X, c.seed.Y);
    _IECastColorRegion(b.get(), c.seed.X, c.seed.Y, 255, false, 1, c.tolerance, c.alphaOnly ? clNone : clLime,
                       nullptr, nullptr);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        const bool filled = erased(x, y) == inErased && !(x == 6 && y == 2);
        const size_t i = size_t(y * 8 + x) * 3;
        const TRGB old{before[i], before[i + 1], before[i + 2]};
        EXPECT_EQ(PixelRGB(*b, x, y), filled && !c.alphaOnly ? kGreen : old)
            << c.name << " at " << x << "," << y;
        EXPECT_EQ(b->GetAlpha(x, y), filled || !erased(x, y) ? 255 : 0) << c.name << " at " << x << "," << y;
      }
  }
  // A transparent pixel and an opaque one are alike only when the tolerance spans the alphas.
  auto b = make();
  _IECastColorRegion(b.get(), 5, 1, -1, false, 1, 255, clLime, nullptr, nullptr);
  EXPECT_EQ(PixelRGB(*b, 0, 0), kGreen);
  EXPECT_EQ(PixelRGB(*b, 6, 2), kGreen);
}

} // namespace
