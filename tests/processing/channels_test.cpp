// Channel engines: extraction into grey images, composition from them, channel shifts on both
// colour formats, and red-eye removal against hand-worked pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "processing/channels.h"
#include "processing/red_eye.h"
#include "support/image_samples.h"

namespace {

// The seed is fixed, so a failing pixel can be reproduced on the next run. The three draws happen
// in the order written because a braced list is evaluated left to right.
std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed = 3) {
  std::mt19937 rng(seed);
  return pixtest::RgbBitmap(w, h, [&](int32_t, int32_t) { return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}; });
}

// Reads through the ie24RGB accessor without looking at the format, so it suits only bitmaps
// already known to be ie24RGB; the extraction test asserts that before its pixel loop.
TRGB At(TIEBitmap& b, int32_t x, int32_t y) {
  return b.GetPixels_ie24RGB(x, y);
}

TEST(Channels, ExtractionGivesGreyImagesOfTheComponent) {
  auto src = Noise(7, 4);
  // 0 is blue, 1 green, 2 red; 5 is out of range and must also give red.
  for (int32_t offset : {0, 1, 2, 5}) {
    auto grey = _IEGetRGBChannel(src.get(), offset, nullptr, nullptr);
    ASSERT_TRUE(grey);
    ASSERT_EQ(grey->PixelFormat(), ie24RGB);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const TRGB s = At(*src, x, y), g = At(*grey, x, y);
        const uint8_t want = offset == 0 ? s.b : offset == 1 ? s.g : s.r;
        ASSERT_EQ(g, (TRGB{want, want, want})) << offset << " " << x << "," << y;
      }
  }
  // HSV: pure green is hue 120 -> 85, full saturation and value -> 255; CMYK of a dark red.
  auto green = pixtest::RgbBitmap(2, 1, [](int32_t, int32_t) { return TRGB{0, 255, 0}; });
  EXPECT_EQ(At(*_IEGetHSVChannel(green.get(), 0, nullptr, nullptr), 1, 0).r, 85);
  EXPECT_EQ(At(*_IEGetHSVChannel(green.get(), 1, nullptr, nullptr), 1, 0).r, 255);
  // An index past the last channel falls back to hue, so 7 gives the same 85 as index 0.
  EXPECT_EQ(At(*_IEGetHSVChannel(green.get(), 7, nullptr, nullptr), 1, 0).r, 85);
  // CMYK: the bytes of the colour converter, by profile or by formula; by formula a dark red.
  auto red = pixtest::RgbBitmap(1, 1, [](int32_t, int32_t) { return TRGB{0, 50, 100}; });
  TIEGlobalSettings* settings = GetGlobalSettings();
  // The settings object is global, so the flag is put back after the loop. The checks in between
  // are EXPECT, not ASSERT, because a failed ASSERT would return before the restore.
  const bool useProfile = settings->UseCMYKProfile();
  for (bool profile : {true, false}) {
    settings->SetUseCMYKProfile(profile);
    // Computed after the switch, so the expected bytes follow the same conversion mode as the
    // engine call below.
    const TCMYK want = IERGBToCMYK(TRGB{0, 50, 100});
    TIEBitmap c, m, y, k;
    _IEGetCMYKChannelAll(red.get(), &c, &m, &y, &k, nullptr, nullptr);
    EXPECT_EQ((TCMYK{At(c, 0, 0).g, At(m, 0, 0).g, At(y, 0, 0).g, At(k, 0, 0).g}), want) << profile;
    // Index 9 is out of range and falls back to black, where RGB falls back to red and HSV to hue.
    EXPECT_EQ(At(*_IEGetCMYKChannel(red.get(), 9, nullptr, nullptr), 0, 0).b, want.k) << profile;
    EXPECT_EQ(At(*_IEGetCMYKChannel(red.get(), 1, nullptr, nullptr), 0, 0).b, want.m) << profile;
    if (!profile) {
      // Black holds the largest component, 100, and the others are scaled against it: red 100 *
      // 255 / 100 = 255, green 50 * 255 / 100 = 127.5, cut to 127, blue 0.
      EXPECT_EQ(want, (TCMYK{255, 127, 0, 100})); // 50 * 255 div 100
    }
  }
  settings->SetUseCMYKProfile(useProfile);
  // Only ie24RGB is read.
  TIEBitmap grey8(3, 3, ie8g);
  EXPECT_FALSE(_IEGetRGBChannel(&grey8, 0, nullptr, nullptr));
  TIEBitmap untouched(2, 2, ie8g);
  _IEGetRGBChannelAll(&grey8, &untouched, &untouched, &untouched, nullptr, nullptr);
  EXPECT_EQ(untouched.PixelFormat(), ie8g);
}

TEST(Channels, CompositionRebuildsAndAveragesItsSources) {
  auto src = Noise(9, 5);
  TIEBitmap r, g, b;
  _IEGetRGBChannelAll(src.get(), &r, &g, &b, nullptr, nullptr);
  // Starts with the wrong size and format, so the composition has to reshape the target before the
  // bytes can match.
  TIEBitmap target(2, 2, ie8g);
  std::vector<int32_t> reports;
  _IESetFromRGBChannels(&target, &r, &g, &b, [&](TObject*, int32_t p) { reports.push_back(p); }, nullptr);
  EXPECT_EQ(target.PixelFormat(), ie24RGB);
  EXPECT_EQ(pixtest::PixelBytes(target), pixtest::PixelBytes(*src));
  // One report for each of the five rows, row * 100 / 5 starting at row 0; 100 itself is not sent.
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 20, 40, 60, 80}));
  // Colour sources give the mean of their three bytes; a source may be the target itself.
  auto colour = pixtest::RgbBitmap(2, 1, [](int32_t x, int32_t) { return x ? TRGB{10, 20, 31} : TRGB{255, 255, 254}; });
  auto zero = pixtest::RgbBitmap(2, 1, [](int32_t, int32_t) { return TRGB{0, 0, 0}; });
  // The target is also the red and the blue source, so both means must come from the original
  // bytes. Pixel 1 has (10 + 20 + 31) / 3 = 20; if blue were stored before red was read, red would
  // become (20 + 20 + 31) / 3 = 23.
  _IESetFromRGBChannels(colour.get(), colour.get(), zero.get(), colour.get(), nullptr, nullptr);
  EXPECT_EQ(At(*colour, 0, 0), (TRGB{254, 0, 254}));
  EXPECT_EQ(At(*colour, 1, 0), (TRGB{20, 0, 20}));
}

TEST(Channels, CompositionRefusesMismatchedSourcesAndKeepsTheTarget) {
  auto target = Noise(4, 4);
  const auto before = pixtest::PixelBytes(*target);
  TIEBitmap a(4, 4, ie24RGB), grey(4, 4, ie8g), wide(5, 4, ie24RGB), tall(4, 5, ie24RGB);
  // The odd source sits in a different position from case to case, and a null source is reported
  // as a format error.
  const struct {
    TIEBitmap *r, *g, *b;
    const char* message;
  } cases[] = {{&a, &grey, &a, "Bitmaps are not 24bit"},  {&a, &a, nullptr, "Bitmaps are not 24bit"},
               {&wide, &a, &a, "Bitmaps are not same size"}, {&a, &a, &tall, "Bitmaps are not same size"}};
  for (const auto& c : cases) {
    try {
      _IESetFromRGBChannels(target.get(), c.r, c.g, c.b, nullptr, nullptr);
      ADD_FAILURE() << c.message;
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The refusal has to come before the first write, so the target is compared after each throw.
    EXPECT_EQ(pixtest::PixelBytes(*target), before);
  }
}

TEST(Channels, ShiftMovesOneChannel) {
  // A negative fill repeats the edge pixels, any other value is written into the uncovered area.
  // The last case shifts by 9 in a picture 6 high, so the whole red channel becomes fill.
  const struct {
    int32_t dx, dy, fill;
    TIEChannel ch;
  } cases[] = {{10, 0, 0, iecRed}, {10, 0, -1, iecRed}, {-3, 2, 77, iecGreen}, {2, -1, -5, iecBlue}, {0, 9, 300, iecRed}};
  auto src = Noise(14, 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " fill " << c.fill << " ch " << int(c.ch));
    // The shift works in place, so each case gets its own copy and src stays the reference.
    TIEBitmap b(src.get());
    _IEShiftChannel(&b, c.dx, c.dy, c.ch, c.fill, nullptr, nullptr);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 14; ++x) {
        // Looks backwards from the destination: with dx 10, column 12 takes its value from column
        // 2.
        int32_t sx = x - c.dx, sy = y - c.dy;
        // With dx 10, column 4 would read column -6 and gets column 0 instead.
        if (c.fill < 0) sx = std::clamp(sx, 0, 13), sy = std::clamp(sy, 0, 5);
        const bool inside = sx >= 0 && sx < 14 && sy >= 0 && sy < 6;
        TRGB want = At(*src, x, y);
        // The cast keeps the low byte, so fill 300 is expected as 44.
        const TRGB from = inside ? At(*src, sx, sy) : TRGB{uint8_t(c.fill), uint8_t(c.fill), uint8_t(c.fill)};
        if (c.ch == iecRed) want.r = from.r;
        else if (c.ch == iecGreen) want.g = from.g;
        else want.b = from.b;
        ASSERT_EQ(At(b, x, y), want) << x << "," << y;
      }
  }
  // ie48RGB moves the red word; the fill keeps its low 16 bits.
  TIEBitmap w(4, 1, ie48RGB);
  for (int32_t x = 0; x < 4; ++x)
    w.SetPixels_ie48RGB(x, 0, TRGB48{uint16_t(1000 * (x + 1)), uint16_t(7 + x), uint16_t(9000 + x)});
  _IEShiftChannel(&w, 1, 0, iecRed, 0x12345, nullptr, nullptr);
  EXPECT_EQ(w.GetPixels_ie48RGB(0, 0), (TRGB48{0x2345, 7, 9000}));
  // Red comes from column 2, 1000 * 3 = 3000, while green and blue stay those of column 3.
  EXPECT_EQ(w.GetPixels_ie48RGB(3, 0), (TRGB48{3000, 10, 9003}));
}

TEST(RedEye, DarkensOnlyDominantRed) {
  // Redness is r / (b + g): 90 / 180 = 0.5 and 7 / 10 = 0.7 are both left alone, so the limit
  // itself does not count as red. In the rows that change, red drops to 0, blue to half and green
  // to three quarters: 50, 50 gives 25 and 37.5, rounded to 38.
  const struct {
    TRGB in, out; // b, g, r
  } cases[] = {
      {{90, 90, 90}, {90, 90, 90}},   // grey: redness 0.5
      {{5, 5, 7}, {5, 5, 7}},         // redness exactly 0.7
      {{0, 0, 255}, {0, 0, 0}},       // pure red: a = 0
      {{50, 50, 200}, {25, 38, 0}},   // redness 2, a = 0.025^2
      {{4, 1, 100}, {2, 1, 0}},       // g <= 1: q = b, w limited to 1.5
      {{5, 6, 255}, {2, 4, 0}},       // halves go to the even neighbour: 2.5 -> 2, 4.5 -> 4
  };
  for (const auto& c : cases) {
    auto b = pixtest::RgbBitmap(1, 1, [&](int32_t, int32_t) { return c.in; });
    _IERemoveRedEyes(b.get(), 0, 0, 1, 1, nullptr, nullptr);
    EXPECT_EQ(At(*b, 0, 0), c.out) << int(c.in.r) << "," << int(c.in.g) << "," << int(c.in.b);
  }
  // Only the rectangle changes; ends past the bitmap are cut.
  auto b = pixtest::RgbBitmap(6, 3, [](int32_t, int32_t) { return TRGB{0, 0, 255}; });
  // Pure red turns black, so the red byte alone shows which pixels were touched: columns 2 to 5 of
  // rows 1 and 2.
  _IERemoveRedEyes(b.get(), 2, 1, 99, 99, nullptr, nullptr);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(At(*b, x, y).r, (x >= 2 && y >= 1) ? 0 : 255) << x << "," << y;
}

} // namespace
