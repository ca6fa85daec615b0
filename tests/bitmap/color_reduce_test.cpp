// Colour reduction: dithered palette images, in-place reduction, the colour-count commands' work,
// two-colour images as 1 bit, and the small palette helpers.
#include "bitmap/color_reduce.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap_test_support.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

using namespace pixtest;

using ColorReduceTest = BitmapTest;

// A smooth field of far more than 1024 colours.
std::unique_ptr<TIEBitmap> Gradient(int32_t w = 96, int32_t h = 64) {
  // For x up to 95 and y up to 63 the red and green products stay within a byte, and no two
  // columns share a red and no two rows a green. Each pixel therefore has its own colour, 6144 at
  // the default size. A larger field would wrap in the uint8_t casts.
  return RgbBitmap(w, h, [](int32_t x, int32_t y) {
    return MakeRGB(uint8_t(x * 255 / 95), uint8_t(y * 4), uint8_t((x * 3 + y * 5) & 255));
  });
}

// Packs the channels as 0xRRGGBB so that a std::set can order the colours; MakeRGB(1, 2, 3) gives
// 0x010203.
int32_t Key(TRGB c) {
  return (int32_t(c.r) << 16) | (int32_t(c.g) << 8) | c.b;
}

// Reads through GetPixels, so palette and 1-bit images are counted by the colours they show, not
// by their stored indices.
std::set<int32_t> Colors(TIEBitmap& b) {
  std::set<int32_t> s;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      s.insert(Key(b.GetPixels(x, y)));
  return s;
}

// Per-channel mean over the image, as the bitmap's colours.
std::vector<double> Mean(TIEBitmap& b) {
  // The sums are doubles, and the cast below makes the pixel count a double too, so a large image
  // cannot overflow an int. The image must not be empty: 0 / 0 would give NaN.
  std::vector<double> m(3, 0.0);
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      m[0] += c.r;
      m[1] += c.g;
      m[2] += c.b;
    }
  for (double& v : m)
    v /= double(b.Width()) * b.Height();
  return m;
}

TEST_F(ColorReduceTest, QuantizeDitheredTo256GivesAPaletteImage) {
  auto src = Gradient();
  // Guards the test itself: with few colours the palette could hold the source exactly and there
  // would be no error to spread.
  ASSERT_GT(Colors(*src).size(), 1024u);
  TIEBitmap dst;
  _IEQuantizeDithered(src.get(), &dst, 256);
  ASSERT_EQ(dst.PixelFormat(), ie8p);
  EXPECT_EQ(dst.Width(), src->Width());
  EXPECT_EQ(dst.Height(), src->Height());
  EXPECT_EQ(dst.GetPaletteUsed(), 256);
  // Error diffusion keeps the average colour: every error goes on to the neighbours.
  const auto a = Mean(*src), b = Mean(dst);
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(a[size_t(c)], b[size_t(c)], 1.5) << "channel " << c;
}

TEST_F(ColorReduceTest, QuantizeDitheredKeepsAnImageThatFitsThePalette) {
  // 13 x 7 pixels give 91 colours, and the largest products, 240 and 180, fit a byte. With 256
  // entries every colour can have its own, so no error arises and the pixels must match exactly.
  auto src =
      RgbBitmap(13, 7, [](int32_t x, int32_t y) { return MakeRGB(uint8_t(x * 20), uint8_t(y * 30), 7); });
  TIEBitmap dst;
  _IEQuantizeDithered(src.get(), &dst, 256);
  ASSERT_EQ(dst.PixelFormat(), ie8p);
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 13; ++x)
      ASSERT_EQ(dst.GetPixels(x, y), src->GetPixels(x, y)) << x << "," << y;
  // The palette entries past the colours found are black.
  EXPECT_EQ(dst.GetPalette(255), MakeRGB(0, 0, 0));
}

TEST_F(ColorReduceTest, QuantizeDitheredSpreadsTheErrorAsFloydSteinberg) {
  // A grey source with two colours gets the palette 0, 128. Worked by hand:
  // (0,0) 60 -> 0, error 60: right 60 + 26 = 86, below 60 + 18 = 78, below right 60 + 3 = 63;
  // (1,0) 86 -> 128, error -42: below left 78 - 7 = 71, below 63 - 13 = 50;
  // (0,1) 71 -> 128, error -57: right 50 - 24 = 26; (1,1) 26 -> 0.
  TIEBitmap src(2, 2, ie8g);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x)
      src.SetPixels_ie8(x, y, 60);
  TIEBitmap dst;
  _IEQuantizeDithered(&src, &dst, 2);
  ASSERT_EQ(dst.GetPaletteUsed(), 2);
  EXPECT_EQ(dst.GetPalette(0), MakeRGB(0, 0, 0));
  EXPECT_EQ(dst.GetPalette(1), MakeRGB(128, 128, 128));
  // The indices form a checkerboard, which shows that the error really moves: 60 is nearer to 0
  // than to 128, so plain nearest-colour mapping would give 0 for all four pixels.
  EXPECT_EQ(dst.GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(dst.GetPixels_ie8(1, 0), 1);
  EXPECT_EQ(dst.GetPixels_ie8(0, 1), 1);
  EXPECT_EQ(dst.GetPixels_ie8(1, 1), 0);
}

TEST_F(ColorReduceTest, QuantizeDitheredIntoItself) {
  auto a = Gradient(40, 30);
  TIEBitmap expected;
  // The separate result has to be made first, because the second call overwrites its own source.
  _IEQuantizeDithered(a.get(), &expected, 64);
  _IEQuantizeDithered(a.get(), a.get(), 64);
  ASSERT_EQ(a->PixelFormat(), ie8p);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(a->GetPixels_ie8(x, y), expected.GetPixels_ie8(x, y));
}

TEST_F(ColorReduceTest, QuantizeDitheredRejectsImpossibleCounts) {
  auto src = Gradient(8, 8);
  // The 3 x 3 24-bit target is a marker: its unchanged format and width show that the refused
  // calls leave the target alone.
  TIEBitmap dst(3, 3, ie24RGB);
  EXPECT_THROW(_IEQuantizeDithered(src.get(), &dst, 0), EIEException);
  EXPECT_THROW(_IEQuantizeDithered(src.get(), &dst, 257), EIEException);
  EXPECT_THROW(_IEQuantizeDithered(nullptr, &dst, 16), EIEException);
  EXPECT_EQ(dst.PixelFormat(), ie24RGB);
  EXPECT_EQ(dst.Width(), 3);
  TIEBitmap empty;
  // An empty source is no error, unlike a null one: the call returns and the target keeps its
  // size.
  _IEQuantizeDithered(&empty, &dst, 16);
  EXPECT_EQ(dst.Width(), 3);
}

TEST_F(ColorReduceTest, ReduceColors24InPlaceWithPaletteAndProgress) {
  auto b = Gradient();
  // The caller supplies the palette storage, here one entry for each of the 256 colours asked for.
  std::vector<TRGB> palette(256, MakeRGB(1, 2, 3));
  std::vector<int32_t> reports;
  _IEReduceColors24(b.get(), 256, palette.data(), nullptr,
                    [&](TObject*, int32_t per) { reports.push_back(per); });
  EXPECT_EQ(b->PixelFormat(), ie24RGB);
  std::set<int32_t> inPalette;
  for (TRGB c : palette)
    inPalette.insert(Key(c));
  const auto used = Colors(*b);
  EXPECT_LE(used.size(), 256u);
  for (int32_t c : used)
    ASSERT_TRUE(inPalette.count(c)) << std::hex << c;
  // Trunc((row + 1) * 100 / 64.5), each value once.
  ASSERT_FALSE(reports.empty());
  // Row 0 gives 100 / 64.5 = 1.55, cut to 1, and row 63 gives 6400 / 64.5 = 99.2, cut to 99, so
  // 100 is not reported. Each row adds 1.55, more than 1, so no value can repeat at this height.
  EXPECT_EQ(reports.front(), 1);
  EXPECT_EQ(reports.back(), 99);
  for (size_t i = 1; i < reports.size(); ++i)
    EXPECT_LT(reports[i - 1], reports[i]);
}

TEST_F(ColorReduceTest, ReduceColors24SameInAFile) {
  auto inMemory = Gradient();
  auto inFile = Gradient();
  inFile->SetMinFileSize(10); // the size rule now allows only the file
  inFile->SetLocation(ieFile);
  // Without this check the comparison below could pass with both images in memory.
  ASSERT_EQ(inFile->Location(), ieFile);
  // The palette and the progress callback are optional; null leaves them out.
  _IEReduceColors24(inMemory.get(), 32, nullptr, nullptr, nullptr);
  _IEReduceColors24(inFile.get(), 32, nullptr, nullptr, nullptr);
  for (int32_t y = 0; y < inMemory->Height(); ++y)
    for (int32_t x = 0; x < inMemory->Width(); ++x)
      ASSERT_EQ(inFile->GetPixels(x, y), inMemory->GetPixels(x, y)) << x << "," << y;
}

TEST_F(ColorReduceTest, ReduceColors24LeavesOtherFormats) {
  TIEBitmap grey(4, 4, ie8g);
  grey.Fill(77);
  // A format other than 24-bit is passed over without an exception, even though the count is
  // valid.
  _IEReduceColors24(&grey, 2, nullptr, nullptr, nullptr);
  EXPECT_EQ(grey.PixelFormat(), ie8g);
  EXPECT_EQ(grey.GetPixels_ie8(3, 3), 77);
  // A null bitmap is ignored as well, while a count of 0 on a 24-bit image throws.
  _IEReduceColors24(nullptr, 2, nullptr, nullptr, nullptr);
  auto b = Gradient(8, 8);
  EXPECT_THROW(_IEReduceColors24(b.get(), 0, nullptr, nullptr, nullptr), EIEException);
}

// The work of the colour-count command, over the counts and dither methods that choose a path.
TEST_F(ColorReduceTest, ConvertToColors) {
  // maxColors is an upper bound, since a reduction may end with fewer colours than were asked for.
  struct TCase {
    int32_t colors;
    TIEDitherMethod method;
    TIEPixelFormat format;
    size_t maxColors;
  };
  // Under dithering 256 still gives a palette image and 257 stays 24-bit, so these two rows pin
  // the border. Threshold with 16 colours stays 24-bit too. The count -4 is handled like 2 and
  // ends as 1 bit.
  const TCase cases[] = {
      {256, ieDithering, ie8p, 256}, {257, ieDithering, ie24RGB, 257}, {16, ieThreshold, ie24RGB, 16},
      {2, ieDithering, ie1g, 2},     {2, ieOrdered, ie1g, 2},          {-4, ieThreshold, ie1g, 2},
  };
  for (const TCase& c : cases) {
    // The conversion works in place, so each case needs a fresh image.
    auto b = Gradient();
    _IEConvertToColors(b.get(), c.colors, c.method, nullptr, nullptr);
    EXPECT_EQ(b->PixelFormat(), c.format) << c.colors << " colours, method " << int(c.method);
    EXPECT_LE(Colors(*b).size(), c.maxColors) << c.colors;
    if (c.format == ie8p) {
      EXPECT_EQ(b->GetPaletteUsed(), 256);
    }
  }
  // Two colours by dithering and by threshold are the same picture.
  auto a = Gradient(), t = Gradient();
  _IEConvertToColors(a.get(), 2, ieDithering, nullptr, nullptr);
  _IEConvertToColors(t.get(), 2, ieThreshold, nullptr, nullptr);
  for (int32_t y = 0; y < a->Height(); ++y)
    for (int32_t x = 0; x < a->Width(); ++x)
      ASSERT_EQ(a->GetPixels_ie1g(x, y), t->GetPixels_ie1g(x, y));
  // An image kept in a TBitmap stays 24-bit, with the palette's colours.
  auto tb = Gradient();
  tb->SetLocation(ieTBitmap);
  // If the move had not taken effect, the image would become ie8p as in the first case above, and
  // the checks below would say nothing about a TBitmap.
  ASSERT_EQ(tb->Location(), ieTBitmap);
  _IEConvertToColors(tb.get(), 256, ieDithering, nullptr, nullptr);
  EXPECT_EQ(tb->PixelFormat(), ie24RGB);
  EXPECT_LE(Colors(*tb).size(), 256u);
  // The lower bound rules out a collapse to a handful of colours, which the upper bound alone
  // would accept.
  EXPECT_GT(Colors(*tb).size(), 100u);
  // 2000 colours change nothing.
  auto big = Gradient(), ref = Gradient();
  // The image has 6144 colours, so it does not already meet the limit of 2000; the call leaves it
  // alone all the same.
  _IEConvertToColors(big.get(), 2000, ieDithering, nullptr, nullptr);
  for (int32_t y = 0; y < big->Height(); ++y)
    for (int32_t x = 0; x < big->Width(); ++x)
      ASSERT_EQ(big->GetPixels(x, y), ref->GetPixels(x, y));
}

TEST_F(ColorReduceTest, ConvertToPaletteColors) {
  auto b = Gradient();
  std::vector<TRGB> pal(4, MakeRGB(9, 9, 9));
  // A count of 0 neither throws nor changes the image or the palette, so b can serve again for the
  // next call.
  _IEConvertToPaletteColors(b.get(), 0, pal.data(), ieDithering, nullptr, nullptr);
  EXPECT_EQ(b->PixelFormat(), ie24RGB);
  EXPECT_EQ(pal[0], MakeRGB(9, 9, 9));
  // Two colours lead to 1 bit, with black written before white. Entry 2 keeps its (9, 9, 9) mark,
  // which shows that the writing stops after two entries.
  _IEConvertToPaletteColors(b.get(), 2, pal.data(), ieDithering, nullptr, nullptr);
  EXPECT_EQ(b->PixelFormat(), ie1g);
  EXPECT_EQ(pal[0], MakeRGB(0, 0, 0));
  EXPECT_EQ(pal[1], MakeRGB(255, 255, 255));
  EXPECT_EQ(pal[2], MakeRGB(9, 9, 9));

  auto c = Gradient();
  std::vector<TRGB> pal16(16);
  _IEConvertToPaletteColors(c.get(), 16, pal16.data(), ieDithering, nullptr, nullptr);
  // With 16 colours the image stays 24-bit under dithering too: the pixels hold the palette's
  // colours themselves, not indices.
  EXPECT_EQ(c->PixelFormat(), ie24RGB);
  std::set<int32_t> inPalette;
  for (TRGB p : pal16)
    inPalette.insert(Key(p));
  for (int32_t k : Colors(*c))
    ASSERT_TRUE(inPalette.count(k));
}

TEST_F(ColorReduceTest, TwoColorsTo1Bit) {
  const TRGB red = MakeRGB(255, 0, 0), white = MakeRGB(255, 255, 255), blue = MakeRGB(0, 0, 255);
  // White first, red second: red's grey (54) is lower, so the bits are inverted and red is 0.
  auto b = RgbBitmap(9, 3, [&](int32_t x, int32_t y) { return (x + y) % 3 == 0 ? white : red; });
  // Output parameters: dark receives the colour of the 0 bits and light that of the 1 bits.
  TRGB dark{}, light{};
  auto bits = _IEConvertTwoColorsTo1Bit(b.get(), dark, light);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(bits->PixelFormat(), ie1g);
  EXPECT_EQ(dark, red);
  EXPECT_EQ(light, white);
  // Nine columns need more than eight bits, so each row runs on into a second byte.
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 9; ++x)
      ASSERT_EQ(bits->GetPixels_ie1g(x, y), (x + y) % 3 == 0) << x << "," << y;

  // A single colour, and a third colour in the last row, give nothing.
  auto one = RgbBitmap(4, 4, [&](int32_t, int32_t) { return blue; });
  EXPECT_EQ(_IEConvertTwoColorsTo1Bit(one.get(), dark, light), nullptr);
  // Blue sits in the very last pixel, so the whole image has to be scanned before two colours can
  // be accepted.
  auto three =
      RgbBitmap(4, 4, [&](int32_t x, int32_t y) { return y == 3 && x == 3 ? blue : (x < 2 ? red : white); });
  EXPECT_EQ(_IEConvertTwoColorsTo1Bit(three.get(), dark, light), nullptr);
  // Empty and null sources give the same null result as an unsuitable image, so a caller needs one
  // check for all of them.
  TIEBitmap empty;
  EXPECT_EQ(_IEConvertTwoColorsTo1Bit(&empty, dark, light), nullptr);
  EXPECT_EQ(_IEConvertTwoColorsTo1Bit(nullptr, dark, light), nullptr);
}

TEST_F(ColorReduceTest, TwoColorsTo1BitEqualGreyAndOtherFormats) {
  // Equal grey: the colour met first stays Dark (0 bits).
  const TRGB a = MakeRGB(100, 0, 0), b = MakeRGB(0, 0, 0);
  TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t r = s->RedToGrayCoef();
  // With the red weight at 0, (100, 0, 0) and black both come to grey 0, which makes the tie.
  s->SetRedToGrayCoef(0);
  auto img = RgbBitmap(3, 1, [&](int32_t x, int32_t) { return x == 1 ? b : a; });
  TRGB dark{}, light{};
  auto bits = _IEConvertTwoColorsTo1Bit(img.get(), dark, light);
  // Restored before ASSERT_NE, which leaves the test when it fails and would pass the changed
  // global weight on to later tests.
  s->SetRedToGrayCoef(r);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(dark, a);
  EXPECT_EQ(light, b);
  EXPECT_FALSE(bits->GetPixels_ie1g(0, 0));
  EXPECT_TRUE(bits->GetPixels_ie1g(1, 0));

  // A grey image of two levels, light first.
  TIEBitmap grey(10, 2, ie8g);
  // Level 200 is met first, at (0, 0), and 30 not before (7, 1), so the order of meeting must give
  // way to the grey order: 30 becomes dark with bit 0.
  grey.Fill(200);
  grey.SetPixels_ie8(7, 1, 30);
  bits = _IEConvertTwoColorsTo1Bit(&grey, dark, light);
  ASSERT_NE(bits, nullptr);
  EXPECT_EQ(dark, MakeRGB(30, 30, 30));
  EXPECT_EQ(light, MakeRGB(200, 200, 200));
  EXPECT_FALSE(bits->GetPixels_ie1g(7, 1));
  EXPECT_TRUE(bits->GetPixels_ie1g(9, 1));
  EXPECT_TRUE(bits->GetPixels_ie1g(0, 0));
}

TEST(ColorReduceHelpers, NearestColorIndexByCityBlockDistance) {
  const TRGB pal[] = {MakeRGB(60, 0, 0), MakeRGB(35, 35, 0), MakeRGB(0, 0, 50), MakeRGB(0, 50, 0)};
  // (60,0,0) is 60 away; (35,35,0) is nearer by squared distance but 70 away here.
  EXPECT_EQ(_IENearestColorIndex(pal, 2, MakeRGB(0, 0, 0)), 0);
  // Entries 2 and 3 are both 50 away: the lower index wins.
  EXPECT_EQ(_IENearestColorIndex(pal + 2, 2, MakeRGB(0, 0, 0)), 0);
  // The distances are 115, 105, 15 and 85, so entry 2 wins clearly.
  EXPECT_EQ(_IENearestColorIndex(pal, 4, MakeRGB(0, 10, 45)), 2);
  // Index 0 is also the answer for an empty or null palette, so the result does not prove that an
  // entry exists; check the count before indexing with it.
  EXPECT_EQ(_IENearestColorIndex(pal, 0, MakeRGB(0, 0, 0)), 0);
  EXPECT_EQ(_IENearestColorIndex(nullptr, 4, MakeRGB(0, 0, 0)), 0);
}

TEST(ColorReduceHelpers, AddClampByte) {
  // The INT_MAX row rules out a plain 32-bit sum: 100 + INT_MAX overflows, and if it wrapped to a
  // negative number it would clamp to 0 instead of 255.
  struct {
    uint8_t v;
    int32_t delta;
    uint8_t want;
  } cases[] = {{250, 10, 255},      {5, -10, 0},       {100, 27, 127},
               {100, INT_MAX, 255}, {100, INT_MIN, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    // The function changes its argument through a reference; the copy keeps c.v intact for the
    // failure message.
    uint8_t v = c.v;
    _IEAddClampByte(v, c.delta);
    EXPECT_EQ(v, c.want) << int(c.v) << " + " << c.delta;
  }
}

} // namespace
