// Whole-image tests, baked adjustments, grey conversion, RGBA synchronisation, copies through a
// mask and the image hash.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_test_support.h"
#include "bitmap/mask.h"
#include "core/hash.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/le_bytes.h"

using pixtest::Put32;

namespace {

// Packs red into the lowest byte, as a TColor has it. TRGB begins with blue, so a fill with
// RGBColor(10, 20, 30) reads back as TRGB{30, 20, 10}.
TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16);
}

// Reads the stored bytes of a row as TRGB without looking at the format, so it fits ie24RGB images
// only; pixels of another size would come out mixed up.
TRGB Px(TIEBitmap& b, int x, int y) {
  return static_cast<const TRGB*>(b.GetScanLine(y))[x];
}

// ---- Tests of the whole image ----

TEST_F(BitmapTest, BlankAllBlackAndGreyTests) {
  // IsBlank holds when the image's pixel bytes are all the same, so an even fill counts only if
  // its three channels are equal.
  TIEBitmap b(5, 3, ie24RGB);
  b.Fill(double(RGBColor(30, 20, 10)));
  EXPECT_FALSE(b.IsBlank()); // one colour, but its bytes differ
  b.Fill(double(RGBColor(7, 7, 7)));
  EXPECT_TRUE(b.IsBlank());
  EXPECT_FALSE(b.IsAllBlack());
  // Byte 14 is the last of the 5 * 3 pixel bytes in the last row; a scan that ends one byte early
  // would miss it.
  RowOf(b, 2)[14] = 8;
  EXPECT_FALSE(b.IsBlank());
  b.Fill(0.0);
  EXPECT_TRUE(b.IsAllBlack());
  RowOf(b, 1)[0] = 1;
  EXPECT_FALSE(b.IsAllBlack());

  // An image without pixels has nothing to contradict either question, so both answer true.
  TIEBitmap empty;
  EXPECT_TRUE(empty.IsBlank());
  EXPECT_TRUE(empty.IsAllBlack());

  // A 1-bit row that ends inside a byte: only the pixel bits count, whatever the padding holds.
  TIEBitmap bw(9, 2, ie1g);
  for (int y = 0; y < 2; ++y) {
    RowOf(bw, y)[0] = 0xFF;
    RowOf(bw, y)[1] = 0x80 | 0x15; // pixel 8 set, padding bits stray
  }
  EXPECT_TRUE(bw.IsBlank());
  RowOf(bw, 1)[1] = 0x15; // pixel 8 of row 1 cleared
  EXPECT_FALSE(bw.IsBlank());
  // 0x7F sets every bit of the second byte except pixel 8, so the image is black although its
  // padding is not.
  for (int y = 0; y < 2; ++y)
    RowOf(bw, y)[0] = 0, RowOf(bw, y)[1] = 0x7F;
  EXPECT_TRUE(bw.IsAllBlack());
}

TEST_F(BitmapTest, GreyScaleByFormat) {
  TIEBitmap p(2, 2, ie8p);
  for (int i = 0; i < 256; ++i)
    p.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
  p.SetPaletteUsed(16);
  EXPECT_TRUE(p.IsGrayScale(0));
  p.SetPalette(200, TRGB{10, 12, 10}); // beyond PaletteUsed: the whole array counts
  EXPECT_FALSE(p.IsGrayScale(0));
  // The largest difference in entry 200 is 12 - 10 = 2, which a tolerance of 2 still accepts.
  EXPECT_TRUE(p.IsGrayScale(2));

  struct Case {
    TIEPixelFormat Format;
    int Tolerance;
    bool Grey;
  };
  // One pixel with r - b = 3 and b - g = -1 among grey ones.
  for (const Case& c : {Case{ie24RGB, 2, false}, Case{ie24RGB, 3, true}, Case{ie32RGB, 2, false},
                        Case{ie32RGB, 3, true}, Case{ie48RGB, 3, true}, Case{ie48RGB, 2, false}}) {
    // The odd pixel sits in the last column of the last row, so the scan has to reach the end. Its
    // r - g is 4, yet a tolerance of 3 passes: red and green are each measured against blue, not
    // against one another. The fourth byte 17 of ie32RGB takes no part.
    TIEBitmap b(3, 2, c.Format);
    b.Fill(0.0);
    if (c.Format == ie24RGB) b.SetPixels_ie24RGB(2, 1, TRGB{50, 49, 53});
    if (c.Format == ie32RGB) b.SetPixels_ie32RGB(2, 1, TRGBA{50, 49, 53, 17});
    if (c.Format == ie48RGB) b.SetPixels_ie48RGB(2, 1, TRGB48{5003, 4999, 5000});
    EXPECT_EQ(b.IsGrayScale(c.Tolerance), c.Grey) << c.Format << " " << c.Tolerance;
  }
  TIEBitmap lab(2, 2, ieCIELab);
  EXPECT_TRUE(lab.IsGrayScale(0));
}

// ---- Levels from the data and baked adjustments ----

TEST_F(BitmapTest, AutoCalcBWValuesTakesTheSampleRange) {
  struct Case {
    const char* What;
    TIEPixelFormat Format;
    int32_t W, H;
    std::function<void(TIEBitmap&)> Draw;
    double Black, White;
  };
  // Draw sets the samples, and the two numbers are the lowest and highest of them. For RGB the
  // search runs over the channels together: blue 9 is the lowest and green 200 the highest, both
  // in the first pixel. Floats are taken as they are, outside 0..1 too.
  const Case cases[] = {
      {"grey 8", ie8g, 3, 2,
       [](TIEBitmap& b) {
         b.Fill(100.0);
         b.SetPixels_ie8(1, 1, 20);
         b.SetPixels_ie8(2, 0, 230);
       },
       20, 230},
      {"grey 16", ie16g, 2, 2,
       [](TIEBitmap& b) {
         b.Fill(1000.0);
         b.SetPixels_ie16g(0, 1, 60000);
       },
       1000, 60000},
      {"RGB: over every channel", ie24RGB, 2, 1,
       [](TIEBitmap& b) {
         b.SetPixels_ie24RGB(0, 0, TRGB{9, 200, 50});
         b.SetPixels_ie24RGB(1, 0, TRGB{40, 41, 42});
       },
       9, 200},
      {"float", ie32f, 2, 1,
       [](TIEBitmap& b) {
         b.SetPixels_ie32f(0, 0, -0.5f);
         b.SetPixels_ie32f(1, 0, 2.25f);
       },
       -0.5, 2.25},
      {"other formats keep their values", ie48RGB, 2, 1,
       [](TIEBitmap& b) {
         // ie48RGB has no rule here, so values set beforehand must come through AutoCalcBWValues
         // unchanged.
         b.SetBlackValue(3);
         b.SetWhiteValue(4);
       },
       3, 4},
  };
  for (const Case& c : cases) {
    TIEBitmap b(c.W, c.H, c.Format);
    c.Draw(b);
    b.AutoCalcBWValues();
    EXPECT_EQ(b.BlackValue(), c.Black) << c.What;
    EXPECT_EQ(b.WhiteValue(), c.White) << c.What;
  }
}

TEST_F(BitmapTest, StretchValuesBakesTheLevelsWindow) {
  TIEBitmap g(5, 1, ie8g);
  // The window 50..150 is spread over 0..255 and clamped at both ends: 100 gives 50 * 255 / 100 =
  // 127.5, stored as 128.
  const uint8_t in[5] = {0, 50, 100, 150, 200}, want[5] = {0, 0, 128, 255, 255};
  for (int x = 0; x < 5; ++x)
    g.SetPixels_ie8(x, 0, in[x]);
  g.SetBlackValue(50);
  g.SetWhiteValue(150);
  // The flag is cleared after the setters, so that a Modified seen later can only come from
  // StretchValues.
  g.SetModified(false);
  g.StretchValues();
  for (int x = 0; x < 5; ++x)
    EXPECT_EQ(g.GetPixels_ie8(x, 0), want[x]) << int(in[x]);
  // The levels go back to 0 because the pixels now contain them; left in place they would be
  // applied a second time when drawing.
  EXPECT_EQ(g.BlackValue(), 0);
  EXPECT_EQ(g.WhiteValue(), 0);
  EXPECT_TRUE(g.Modified());

  // Equal values: nothing at all.
  g.SetPixels_ie8(0, 0, 77);
  // Equal values mean no window. The call leaves pixels, levels and the Modified flag alone, so 90
  // is not reset to 0.
  g.SetBlackValue(90);
  g.SetWhiteValue(90);
  g.SetModified(false);
  g.StretchValues();
  EXPECT_EQ(g.GetPixels_ie8(0, 0), 77);
  EXPECT_EQ(g.BlackValue(), 90);
  EXPECT_FALSE(g.Modified());

  // The other formats: the samples of a one-row image before and after (one pixel, red, green and
  // blue, for the colour formats). Floating images are stretched onto 0..1, the range they are
  // shown in; formats without a rule only lose the values.
  struct Case {
    const char* What;
    TIEPixelFormat Format;
    std::vector<double> In;
    double Black, White;
    std::vector<double> Out;
  };
  // Grey 16 spreads 1000..3000 over 0..65535. In the float row 3 becomes (3 - 2) / (6 - 2) = 0.25.
  // The RGB samples are listed red first: 100 gives 128, 50 gives 0 and 151 is past the white
  // value, so 255.
  const Case cases[] = {
      {"grey 16", ie16g, {1000, 3000}, 1000, 3000, {0, 65535}},
      {"RGB", ie24RGB, {100, 50, 151}, 50, 150, {128, 0, 255}},
      {"float", ie32f, {2, 3, 6}, 2, 6, {0, 0.25, 1}},
      {"48-bit RGB", ie48RGB, {100, 100, 100}, 0, 50, {100, 100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const bool rgb = c.Format == ie24RGB || c.Format == ie48RGB;
    // A colour format needs one pixel for its three samples, the others one pixel for each sample.
    TIEBitmap b(rgb ? 1 : int32_t(c.In.size()), 1, c.Format);
    // Reads sample i of the row in the order of In and Out: a column for the grey and float
    // formats, a channel, red first, for the colour ones.
    auto sample = [&](size_t i) -> double {
      switch (c.Format) {
      case ie16g: return b.GetPixels_ie16g(int32_t(i), 0);
      case ie32f: return b.GetPixels_ie32f(int32_t(i), 0);
      case ie24RGB: return i == 0 ? Px(b, 0, 0).r : i == 1 ? Px(b, 0, 0).g : Px(b, 0, 0).b;
      default: return i == 0 ? b.GetPixels_ie48RGB(0, 0).r : i == 1 ? b.GetPixels_ie48RGB(0, 0).g
                                                                   : b.GetPixels_ie48RGB(0, 0).b;
      }
    };
    const auto& v = c.In;
    if (c.Format == ie16g)
      for (size_t i = 0; i < v.size(); ++i) b.SetPixels_ie16g(int32_t(i), 0, uint16_t(v[i]));
    if (c.Format == ie32f)
      for (size_t i = 0; i < v.size(); ++i) b.SetPixels_ie32f(int32_t(i), 0, float(v[i]));
    // TRGB is filled blue first and so takes v from the end, while TRGB48 below starts with red
    // and takes it in order.
    if (c.Format == ie24RGB) b.SetPixels_ie24RGB(0, 0, TRGB{uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0])});
    if (c.Format == ie48RGB) b.SetPixels_ie48RGB(0, 0, TRGB48{uint16_t(v[0]), uint16_t(v[1]), uint16_t(v[2])});
    ASSERT_EQ(sample(0), v[0]); // stored where it is read back
    b.SetBlackValue(c.Black);
    b.SetWhiteValue(c.White);
    b.StretchValues();
    for (size_t i = 0; i < c.Out.size(); ++i)
      EXPECT_NEAR(sample(i), c.Out[i], 1e-6) << i;
    EXPECT_EQ(b.BlackValue(), 0);
    EXPECT_EQ(b.WhiteValue(), 0);
  }
}

// Contrast 10 is factor 2 around 128: 192 gives 256, cut to 255, 100 gives 72 and 128 stays. For
// 127 the distance -1 becomes -2, which gives 126.
TEST_F(BitmapTest, FixContrastDoublesDistancesFromMid) {
  TIEBitmap c(3, 1, ie24RGB);
  c.SetPixels_ie24RGB(0, 0, TRGB{192, 100, 128});
  c.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 127});
  c.SetContrast(10);
  c.FixContrast();
  EXPECT_EQ(Px(c, 0, 0), (TRGB{255, 72, 128}));
  EXPECT_EQ(Px(c, 1, 0), (TRGB{0, 255, 126}));
  // The contrast returns to 0 once it is in the pixels, so drawing does not apply it again.
  EXPECT_EQ(c.Contrast(), 0);

  TIEBitmap a(1, 1, ie32RGB);
  a.SetPixels_ie32RGB(0, 0, TRGBA{100, 192, 64, 9});
  a.SetContrast(-25); // factor 0.5
  a.FixContrast();
  const TRGBA p = a.GetPixels_ie32RGB(0, 0);
  // Half the distance from 128 remains: 100 gives 128 - 14 = 114, 192 gives 128 + 32 = 160 and 64
  // gives 128 - 32 = 96.
  EXPECT_EQ(p.b, 114);
  EXPECT_EQ(p.g, 160);
  EXPECT_EQ(p.r, 96);
  EXPECT_EQ(p.a, 9); // the fourth byte is not a colour

  TIEBitmap w(1, 1, ie48RGB);
  w.SetPixels_ie48RGB(0, 0, TRGB48{40000, 10000, 32768});
  w.SetContrast(10);
  w.FixContrast();
  const TRGB48 q = w.GetPixels_ie48RGB(0, 0);
  // 16-bit samples turn around 32768: 40000 gives 7232 * 2 + 32768 = 47232, and 10000 would give
  // -12768, clamped to 0.
  EXPECT_EQ(q.r, 47232);
  EXPECT_EQ(q.g, 0);
  EXPECT_EQ(q.b, 32768);
}

TEST_F(BitmapTest, FixChannelOffsetClampsAndResets) {
  TIEBitmap c(1, 1, ie24RGB);
  c.SetPixels_ie24RGB(0, 0, TRGB{10, 100, 250});
  c.SetChannelOffset(0, 20);  // red
  c.SetChannelOffset(1, -30); // green
  c.SetChannelOffset(2, -20); // blue
  // A fourth offset exists besides red, green and blue. It leaves these pixels alone but must be
  // reset with the others.
  c.SetChannelOffset(3, 7);
  c.SetEnableChannelOffset(true);
  c.FixChannelOffset();
  // Read as b, g, r: 10 - 20 clamps to 0, 100 - 30 = 70, and 250 + 20 clamps to 255.
  EXPECT_EQ(Px(c, 0, 0), (TRGB{0, 70, 255}));
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(c.ChannelOffset(i), 0);
  EXPECT_FALSE(c.EnableChannelOffset());

  TIEBitmap w(1, 1, ie48RGB);
  w.SetPixels_ie48RGB(0, 0, TRGB48{65000, 100, 5000});
  w.SetChannelOffset(0, 1000);
  w.SetChannelOffset(1, -1000);
  w.SetChannelOffset(2, 1000);
  // The offsets are baked although EnableChannelOffset was not switched on here. They are added to
  // 16-bit samples without scaling: 5000 + 1000 = 6000.
  w.FixChannelOffset();
  const TRGB48 q = w.GetPixels_ie48RGB(0, 0);
  EXPECT_EQ(q.r, 65535);
  EXPECT_EQ(q.g, 0);
  EXPECT_EQ(q.b, 6000);
}

TEST_F(BitmapTest, BakingStaysInsideTheAdjustmentsMask) {
  TIEBitmap c(3, 1, ie24RGB);
  c.Fill(double(RGBColor(100, 100, 100)));
  // A 1-bit mask as large as the image with only the middle pixel selected; its neighbours show
  // whether baking leaks out.
  c.AdjustmentsMask()->AllocateBits(3, 1, 1);
  c.AdjustmentsMask()->SetPixel(1, 0, 1);
  c.SetContrast(10);
  c.FixContrast();
  EXPECT_EQ(Px(c, 0, 0), (TRGB{100, 100, 100}));
  EXPECT_EQ(Px(c, 1, 0), (TRGB{72, 72, 72}));
  EXPECT_EQ(Px(c, 2, 0), (TRGB{100, 100, 100}));
  c.SetBlackValue(50);
  c.SetWhiteValue(150);
  c.StretchValues();
  EXPECT_EQ(Px(c, 0, 0), (TRGB{100, 100, 100}));
  // The levels work on what the contrast left behind: (72 - 50) * 255 / 100 = 56.1, so 56.
  EXPECT_EQ(Px(c, 1, 0), (TRGB{56, 56, 56}));
  // An empty mask limits nothing.
  c.AdjustmentsMask()->Empty();
  // With the selection gone the offset reaches all three pixels, including the middle one with its
  // earlier result: 56 + 1 = 57.
  c.SetChannelOffset(0, 1);
  c.FixChannelOffset();
  EXPECT_EQ(Px(c, 0, 0).r, 101);
  EXPECT_EQ(Px(c, 1, 0).r, 57);
  EXPECT_EQ(Px(c, 2, 0).r, 101);
}

TEST_F(BitmapTest, NormalizeStretchesFloatsToUnitRange) {
  TIEBitmap f(3, 1, ie32f);
  f.SetPixels_ie32f(0, 0, 0.0f);
  f.SetPixels_ie32f(1, 0, 0.3f);
  f.SetPixels_ie32f(2, 0, 1.0f);
  f.SetModified(false);
  f.Normalize();
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(1, 0), 0.3f); // already 0..1: unchanged
  // Normalize marks the image as modified even when the samples already span 0..1 and keep their
  // values.
  EXPECT_TRUE(f.Modified());

  // Negative values reach 1 too.
  f.SetPixels_ie32f(0, 0, -4.0f);
  f.SetPixels_ie32f(1, 0, -3.0f);
  f.SetPixels_ie32f(2, 0, -2.0f);
  // The range -4..-2 is moved and scaled as (v + 4) / 2, so -3 becomes 0.5.
  f.Normalize();
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(0, 0), 0.0f);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(1, 0), 0.5f);
  EXPECT_FLOAT_EQ(f.GetPixels_ie32f(2, 0), 1.0f);

  TIEBitmap flat(2, 1, ie32f);
  flat.Fill(5.0);
  // Equal samples leave no range to divide by, so they stay as they are, here even outside 0..1.
  flat.Normalize();
  EXPECT_FLOAT_EQ(flat.GetPixels_ie32f(1, 0), 5.0f);
}

// ---- Whole-image operations ----

TEST_F(BitmapTest, ConvertToGrayUsesTheSettingsWeights) {
  TIEBitmap c(1, 1, ie24RGB);
  // Only red is set (the bytes are b, g, r), and its weight of 21 in 100 turns 100 into 21 in all
  // three channels.
  c.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 100});
  c.ConvertToGray();
  EXPECT_EQ(Px(c, 0, 0), (TRGB{21, 21, 21}));
}

TEST_F(BitmapTest, NegativeInvertsTheWholeImageAndTellsOfTheChange) {
  TIEBitmap c(2, 1, ie24RGB);
  c.SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
  c.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 1});
  c.SetModified(false);
  // Only green is inverted: 255 - 20 = 235 in the first pixel and 255 - 255 = 0 in the second.
  c.Negative(TIEChannels{iecGreen});
  EXPECT_EQ(Px(c, 0, 0), (TRGB{10, 235, 30}));
  EXPECT_EQ(Px(c, 1, 0), (TRGB{0, 0, 1}));
  EXPECT_TRUE(c.Modified());
  c.Negative();
  // The second call takes all channels: green returns from 235 to 20, while blue and red are
  // inverted for the first time, 10 to 245 and 30 to 225.
  EXPECT_EQ(Px(c, 0, 0), (TRGB{245, 20, 225}));
}

TEST_F(BitmapTest, VisionLibraryExchangeNeedsTheLibrary) {
  TIEBitmap c(2, 2, ie8p);
  c.SetModified(false);
  for (bool clone : {true, false}) {
    // Caught by hand and not with EXPECT_THROW, because the whole message text is compared;
    // reaching ADD_FAILURE means the call returned.
    try {
      c.GetZURidezoImage(clone);
      ADD_FAILURE() << "no exception";
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "A required library file (zuridezo.dll) has not been initialized or is outdated "
                             "(Version expected: 7.1.0.0)");
    }
  }
  EXPECT_THROW(c.AssignZURidezoImage(nullptr), EIEException);
  EXPECT_EQ(c.PixelFormat(), ie8p); // not converted on the way
  EXPECT_FALSE(c.Modified());
}

TEST_F(BitmapTest, SynchronizeRGBAMovesAlphaBothWays) {
  TIEBitmap c(2, 1, ie24RGB);
  c.SetPixels_ie24RGB(0, 0, TRGB{1, 2, 3});
  c.SetAlpha(0, 0, 10);
  c.SetAlpha(1, 0, 255);
  // This direction writes the alpha channel into the fourth byte. An ie24RGB image has no such
  // byte, so the format becomes ie32RGB on the way.
  c.SynchronizeRGBA(false, true);
  ASSERT_EQ(c.PixelFormat(), ie32RGB);
  EXPECT_EQ(c.GetPixels_ie32RGB(0, 0), (TRGBA{1, 2, 3, 10}));
  EXPECT_EQ(c.GetPixels_ie32RGB(1, 0).a, 255);

  TIEBitmap d(2, 1, ie32RGB);
  d.SetPixels_ie32RGB(0, 0, TRGBA{4, 5, 6, 255});
  d.SetPixels_ie32RGB(1, 0, TRGBA{7, 8, 9, 128});
  // The other direction builds the alpha channel from the fourth bytes. With the second argument
  // false the image stays ie32RGB; with true, below, it drops to ie24RGB and the alpha lives on in
  // the channel.
  d.SynchronizeRGBA(true, false);
  ASSERT_TRUE(d.HasAlphaChannel());
  EXPECT_EQ(d.GetAlpha(1, 0), 128);
  EXPECT_FALSE(d.AlphaChannel()->Full());
  EXPECT_EQ(d.PixelFormat(), ie32RGB);
  d.SynchronizeRGBA(true, true);
  EXPECT_EQ(d.PixelFormat(), ie24RGB);
  EXPECT_EQ(Px(d, 1, 0), (TRGB{7, 8, 9}));
  EXPECT_EQ(d.GetAlpha(1, 0), 128);
}

TEST_F(BitmapTest, CopyWithMaskCutsAndPastesTheSelection) {
  TIEBitmap src(6, 4, ie24RGB);
  FillPattern(src);
  TIEMask m;
  m.AllocateBits(6, 4, 1);
  m.SetPixel(2, 1, 1);
  m.SetPixel(4, 2, 1);
  TIEBitmap cut;
  src.CopyWithMask1(&cut, &m);
  // The cut is the box around the selected pixels: columns 2 to 4 and rows 1 to 2, so 3 by 2.
  // Position (0, 0) in it is (2, 1) in the source.
  ASSERT_EQ(cut.Width(), 3);
  ASSERT_EQ(cut.Height(), 2);
  EXPECT_EQ(Px(cut, 0, 0), Px(src, 2, 1));
  EXPECT_EQ(Px(cut, 2, 1), Px(src, 4, 2));
  EXPECT_EQ(cut.GetAlpha(0, 0), 255);
  EXPECT_EQ(cut.GetAlpha(1, 0), 0); // outside the selection
  EXPECT_EQ(cut.GetAlpha(2, 1), 255);

  TIEBitmap filled;
  src.CopyWithMask1(&filled, &m, RGBColor(9, 8, 7));
  // With a fill colour given, pixels of the box that are not selected take that colour;
  // RGBColor(9, 8, 7) is stored blue first.
  EXPECT_EQ(Px(filled, 1, 0), (TRGB{7, 8, 9}));
  EXPECT_EQ(Px(filled, 0, 0), Px(src, 2, 1));

  // Back into a blank image through the same mask.
  TIEBitmap dst(6, 4, ie24RGB);
  dst.Fill(0.0);
  // An alpha other than 0 and 255 shows that pasting carries the value over and does not merely
  // mark the pixel as opaque.
  cut.SetAlpha(0, 0, 100);
  cut.CopyWithMask2(&dst, &m);
  EXPECT_EQ(Px(dst, 2, 1), Px(src, 2, 1));
  EXPECT_EQ(Px(dst, 4, 2), Px(src, 4, 2));
  // (3, 1) lies in the box but outside the selection, so neither its colour nor its alpha may
  // change.
  EXPECT_EQ(Px(dst, 3, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(dst.GetAlpha(2, 1), 100);
  EXPECT_EQ(dst.GetAlpha(3, 1), 255);
  EXPECT_FALSE(dst.AlphaChannel()->Full());

  TIEMask none;
  TIEBitmap untouched(1, 1, ie8g);
  // A mask without a selection has no box, so the target is not even resized.
  src.CopyWithMask1(&untouched, &none);
  EXPECT_EQ(untouched.Width(), 1);
}

// ---- Hash ----

std::string Md5(const std::vector<uint8_t>& v) {
  return QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size())),
                                  QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

TEST_F(BitmapTest, HashOfRowsLastToFirst) {
  TIEBitmap b(5, 3, ie24RGB);
  FillPattern(b);
  std::vector<uint8_t> bytes;
  // Rows go in from the last to the first with 15 bytes each; the padding byte that fills a row up
  // to 16 must stay out of the hash.
  for (int y = 2; y >= 0; --y)
    bytes.insert(bytes.end(), RowOf(b, y), RowOf(b, y) + 15);
  EXPECT_EQ(b.GetHash(CALG_MD5, 0), Md5(bytes));

  // The palette of an ie8p image follows the rows.
  TIEBitmap p(3, 2, ie8p);
  FillPattern(p);
  p.SetPalette(5, TRGB{1, 2, 3});
  bytes.clear();
  for (int y = 1; y >= 0; --y)
    bytes.insert(bytes.end(), RowOf(p, y), RowOf(p, y) + 3);
  // The whole palette enters as b, g, r triples, not just the entries in use.
  for (int i = 0; i < p.GetPaletteLen(); ++i) {
    const TRGB c = p.GetPalette(i);
    bytes.insert(bytes.end(), {c.b, c.g, c.r});
  }
  EXPECT_EQ(p.GetHash(CALG_MD5, -1), Md5(bytes));
  // An algorithm number the function does not know is refused with an exception, not answered with
  // an empty string.
  EXPECT_THROW(p.GetHash(0x1234, 0), EIEException);
}

TEST_F(BitmapTest, SampledHashStepsThroughRowsAndColumns) {
  TIEBitmap b(10, 6, ie8g);
  FillPattern(b);
  // 3 samples: steps of 6 div 3 = 2 rows and 10 div 3 = 3 bytes.
  const std::vector<uint8_t> bytes = {RowOf(b, 0)[0], RowOf(b, 2)[3], RowOf(b, 4)[6]};
  EXPECT_EQ(b.GetHash(CALG_MD5, 3), Md5(bytes));

  // A 1-bit row holds fewer bytes than pixels: samples stay inside it.
  TIEBitmap bw(40, 2, ie1g);
  FillPattern(bw);
  std::vector<uint8_t> bits;
  // The row step 2 div 20 would be 0 and is raised to 1; the column step is 40 div 20 = 2. Both
  // positions wrap round, since a row has 5 bytes: sample 3 reads row 1 and byte 6 mod 5 = 1.
  for (int k = 0; k < 20; ++k)
    bits.push_back(RowOf(bw, (k * 1) % 2)[(k * 2) % 5]);
  EXPECT_EQ(bw.GetHash(CALG_MD5, 20), Md5(bits));
}

// ---- The raw buffer ----

std::vector<uint8_t> SaveRaw(TIEBitmap& b) {
  // The buffer gets exactly the size CalcRAWSize reports and is pre-filled with 0xCD, so bytes the
  // writer skipped would stand out against the expected zeros.
  std::vector<uint8_t> v(size_t(b.CalcRAWSize()), 0xCD);
  b.SaveRAWToBufferOrStream(v.data(), int64_t(v.size()), nullptr, false);
  return v;
}

TEST_F(BitmapTest, RawBufferOfEightPixelsIsAHundredBytes) {
  TIEBitmap b(8, 1, ie24RGB);
  FillPattern(b);
  b.SetContrast(-3);
  b.SetBlackValue(1.5);
  b.SetWhiteValue(200.25);
  b.SetChannelOffset(1, -9);
  b.SetEnableChannelOffset(true);
  // 75 bytes of header, 8 * 3 = 24 bytes of pixels, which need no padding, and one flag byte for
  // the alpha.
  ASSERT_EQ(b.CalcRAWSize(), 100);
  const std::vector<uint8_t> raw = SaveRaw(b);
  ASSERT_EQ(raw.size(), 100u);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 12), "TIEBITMAPRAW");
  EXPECT_EQ(raw[12], 0); // version 0
  EXPECT_EQ(raw[16], 0); // no palette
  EXPECT_EQ(raw[20], 8); // width
  EXPECT_EQ(raw[28], uint8_t(ie24RGB));
  // Numbers are stored low byte first: -9 is 0xFFFFFFF7, so its first byte is 0xF7.
  EXPECT_EQ(raw[54], 0xF7); // offset 1, little-endian -9
  EXPECT_EQ(raw[66], 1);    // offsets enabled
  EXPECT_EQ(raw[71], 32);   // bit alignment
  EXPECT_EQ(std::memcmp(&raw[75], RowOf(b, 0), 24), 0);
  EXPECT_EQ(raw[99], 0); // no alpha

  TIEBitmap c(3, 3, ie8g);
  // Set on purpose, so that the check after loading proves that a successful load clears it.
  c.SetModified(true);
  ASSERT_TRUE(c.LoadRAWFromBufferOrStream(raw.data(), int64_t(raw.size()), nullptr));
  EXPECT_FALSE(c.Modified());
  ASSERT_EQ(c.Width(), 8);
  ASSERT_EQ(c.Height(), 1);
  ASSERT_EQ(c.PixelFormat(), ie24RGB);
  EXPECT_EQ(PixelBytes(c), PixelBytes(b));
  EXPECT_EQ(c.Contrast(), -3);
  EXPECT_EQ(c.BlackValue(), 1.5);
  EXPECT_EQ(c.WhiteValue(), 200.25);
  EXPECT_EQ(c.ChannelOffset(1), -9);
  EXPECT_TRUE(c.EnableChannelOffset());
  EXPECT_FALSE(c.HasAlphaChannel());
  EXPECT_EQ(SaveRaw(c), raw); // reloads exactly
}

TEST_F(BitmapTest, RawBufferKeepsPaletteAlphaAndAlignmentThroughStreams) {
  TIEBitmap b(7, 5, ie8p);
  FillPattern(b);
  for (int i = 0; i < 256; ++i)
    b.SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
  b.SetPaletteUsed(77);
  b.SetBitAlignment(8);
  FillPattern(b, 3);
  b.SetAlpha(6, 4, 9);
  const int64_t size = b.CalcRAWSize();
  // Header, 256 palette entries of 3 bytes, 5 rows of 7 unpadded bytes, the has-alpha flag, the
  // channel's Full byte and the alpha rows. Those take 8 bytes, not 7, because the channel keeps
  // 32-bit alignment when the image is set to 8.
  EXPECT_EQ(size, 75 + 3 * 256 + 7 * 5 + 1 + 1 + 8 * 5);

  TMemoryStream ms;
  ms.WriteBuffer("xy", 2); // the buffer may start anywhere in a stream
  b.SaveRAWToBufferOrStream(nullptr, 0, &ms, true);
  EXPECT_EQ(ms.Size(), 2 + size);
  ms.SetPosition(2);

  TIEBitmap c;
  c.SetMinFileSize(0); // a file-stored target takes the rows as well
  ASSERT_TRUE(c.LoadRAWFromBufferOrStream(nullptr, 0, &ms));
  // The stream must stop right behind the buffer, so that whatever follows it can be read next.
  EXPECT_EQ(ms.Position(), 2 + size);
  ASSERT_EQ(c.PixelFormat(), ie8p);
  EXPECT_EQ(c.BitAlignment(), 8);
  EXPECT_EQ(c.GetPaletteUsed(), 77);
  // Entry 200 was stored as 200, 255 - 200 = 55 and 200 / 2 = 100.
  EXPECT_EQ(c.GetPalette(200), (TRGB{200, 55, 100}));
  EXPECT_EQ(PixelBytes(c), PixelBytes(b));
  ASSERT_TRUE(c.HasAlphaChannel());
  EXPECT_EQ(c.GetAlpha(6, 4), 9);
  EXPECT_EQ(c.GetAlpha(0, 0), 255);
  EXPECT_FALSE(c.AlphaChannel()->Full());

  // Loading a buffer without alpha drops the target's channel.
  TIEBitmap plain(2, 2, ie8g);
  // The vector returned by SaveRaw is a temporary that lives to the end of this statement, long
  // enough for the load to read through its pointer.
  ASSERT_TRUE(c.LoadRAWFromBufferOrStream(SaveRaw(plain).data(), plain.CalcRAWSize(), nullptr));
  EXPECT_FALSE(c.HasAlphaChannel());
  EXPECT_EQ(c.PixelFormat(), ie8g);

  // An empty image travels too.
  TIEBitmap empty;
  const std::vector<uint8_t> e = SaveRaw(empty);
  // 75 bytes of header and the has-alpha flag; no rows follow.
  EXPECT_EQ(e.size(), 76u);
  ASSERT_TRUE(c.LoadRAWFromBufferOrStream(e.data(), int64_t(e.size()), nullptr));
  EXPECT_TRUE(c.IsEmpty());
}

TEST_F(BitmapTest, RawBufferVersionAndMagic) {
  TIEBitmap b(2, 2, ie8g);
  FillPattern(b);
  std::vector<uint8_t> raw = SaveRaw(b);
  // The version is at byte 12. A higher number than the writer's 0 is accepted, a negative one is
  // not.
  Put32(raw, 12, 5);
  TIEBitmap c;
  EXPECT_TRUE(c.LoadRAWFromBufferOrStream(raw.data(), int64_t(raw.size()), nullptr));
  EXPECT_EQ(PixelBytes(c), PixelBytes(b));

  TIEBitmap d(1, 1, ie24RGB);
  d.SetModified(true);
  Put32(raw, 12, -1);
  // A wrong version or magic is answered with false and not with an exception, and the image keeps
  // its size and format. Modified is cleared all the same.
  EXPECT_FALSE(d.LoadRAWFromBufferOrStream(raw.data(), int64_t(raw.size()), nullptr));
  EXPECT_FALSE(d.Modified());
  EXPECT_EQ(d.Width(), 1);
  raw[0] = 'X';
  EXPECT_FALSE(d.LoadRAWFromBufferOrStream(raw.data(), int64_t(raw.size()), nullptr));
  // Five bytes cannot even hold the 12 characters of the magic; this too is false, not an
  // exception.
  EXPECT_FALSE(d.LoadRAWFromBufferOrStream(raw.data(), 5, nullptr));
  EXPECT_EQ(d.PixelFormat(), ie24RGB);
  std::vector<uint8_t> small(10);
  // Writing is stricter: a buffer smaller than CalcRAWSize raises an exception.
  EXPECT_THROW(b.SaveRAWToBufferOrStream(small.data(), int64_t(small.size()), nullptr, false), EIEException);
}

// An empty image that keeps an alpha channel writes the has-alpha flag and the channel's Full
// byte (no rows); the reader takes that and the older form without them.
TEST_F(BitmapTest, RawBufferOfAnEmptyImageWithAlphaHasTheFlagAndFullByte) {
  TIEBitmap b(4, 3, ie24RGB);
  b.AlphaChannel();
  b.SetWidth(0); // the channel follows
  ASSERT_TRUE(b.IsEmpty());
  ASSERT_NE(b.AlphaChannelOpt(), nullptr);
  b.AlphaChannelOpt()->SetFull(true);
  // 75 bytes of header, the has-alpha flag and the Full byte; the channel follows the width of 0
  // and so has no rows to write.
  ASSERT_EQ(b.CalcRAWSize(), 77);
  const std::vector<uint8_t> raw = SaveRaw(b);
  EXPECT_EQ(raw[75], 1); // has alpha
  EXPECT_EQ(raw[76], 1); // the channel's Full
  TMemoryStream ms;
  b.SaveRAWToBufferOrStream(nullptr, 0, &ms, true);
  EXPECT_EQ(ms.Size(), 77);

  // The older form ends after a flag of 0. Both forms must load as an empty image.
  std::vector<uint8_t> older(raw.begin(), raw.begin() + 76);
  older[75] = 0;
  for (const std::vector<uint8_t>& form : {raw, older}) {
    TIEBitmap c(2, 2, ie8g);
    ASSERT_TRUE(c.LoadRAWFromBufferOrStream(form.data(), int64_t(form.size()), nullptr));
    EXPECT_TRUE(c.IsEmpty());
  }
}

TEST_F(BitmapTest, CorruptRawHeadersAreRefusedBeforeAnythingChanges) {
  TIEBitmap b(4, 3, ie24RGB);
  FillPattern(b);
  b.SetAlpha(1, 1, 5);
  const std::vector<uint8_t> good = SaveRaw(b);
  struct Case {
    const char* Name;
    std::function<void(std::vector<uint8_t>&)> Mutate;
  };
  // Each entry damages one thing: the palette count at 16, width at 20, height at 24, format at
  // 28, entries in use at 30, alignment at 71, or the length. The intact buffer has 75 + 3 * 12 +
  // 2 + 3 * 4 = 125 bytes, so 200 palette entries, 600 bytes, cannot fit. The last entry cuts one
  // byte off the alpha rows.
  const Case cases[] = {
      {"negative-palette-count", [](auto& v) { Put32(v, 16, -1); }},
      {"palette-overflow", [](auto& v) { Put32(v, 16, 257); }},
      {"palette-beyond-data", [](auto& v) { Put32(v, 16, 200); }},
      {"negative-width", [](auto& v) { Put32(v, 20, -4); }},
      {"huge-width", [](auto& v) { Put32(v, 20, 0x7FFFFFFF); }},
      {"huge-height", [](auto& v) { Put32(v, 24, 0x7FFFFFFF); }},
      {"pixel-format-11", [](auto& v) { v[28] = 11; }},
      {"palette-used-negative", [](auto& v) { Put32(v, 30, -1); }},
      {"palette-used-overflow", [](auto& v) { Put32(v, 30, 257); }},
      {"null-format-with-pixels", [](auto& v) { v[28] = 0; }},
      {"alignment-12", [](auto& v) { Put32(v, 71, 12); }},
      {"alignment-0", [](auto& v) { Put32(v, 71, 0); }},
      {"truncated-rows", [](auto& v) { v.resize(75 + 12 * 3 - 1); }},
      {"truncated-alpha", [](auto& v) { v.resize(v.size() - 2); }},
      {"truncated-header", [](auto& v) { v.resize(40); }},
      {"no-alpha-full-byte", [](auto& v) { v.pop_back(); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> raw = good;
    c.Mutate(raw);
    // The target has a format and content of its own, so a load that changes anything before it
    // throws is noticed.
    TIEBitmap t(2, 2, ie8g);
    FillPattern(t, 9);
    const std::vector<uint8_t> before = PixelBytes(t);
    EXPECT_THROW(t.LoadRAWFromBufferOrStream(raw.data(), int64_t(raw.size()), nullptr), EIEException)
        << c.Name;
    EXPECT_EQ(t.PixelFormat(), ie8g) << c.Name;
    EXPECT_EQ(PixelBytes(t), before) << c.Name;
    // The same through a stream.
    TMemoryStream ms;
    // A stream reaches the reader without a buffer pointer or length, so the same refusals are
    // checked on that path as well.
    ms.WriteBuffer(raw.data(), int64_t(raw.size()));
    ms.SetPosition(0);
    TIEBitmap u(2, 2, ie8g);
    EXPECT_THROW(u.LoadRAWFromBufferOrStream(nullptr, 0, &ms), EIEException) << c.Name;
  }
}

// ---- Merging with alpha ----

TEST_F(BitmapTest, MergeWithAlphaOfAnOpaqueSource) {
  TIEBitmap dst(4, 3, ie24RGB);
  dst.Fill(double(RGBColor(10, 20, 30)));
  dst.AlphaFill(100);
  TIEBitmap src(2, 2, ie24RGB);
  src.Fill(double(RGBColor(200, 150, 100)));
  // The 2 by 2 source covers (1, 1) to (2, 2). There its colour replaces the destination and alpha
  // rises from 100 to 255; (3, 1), just to the right, keeps both colour and alpha.
  dst.MergeWithAlpha(&src, 1, 1);
  EXPECT_EQ(Px(dst, 1, 1), (TRGB{100, 150, 200}));
  EXPECT_EQ(Px(dst, 2, 2), (TRGB{100, 150, 200}));
  EXPECT_EQ(dst.GetAlpha(2, 2), 255);
  EXPECT_EQ(Px(dst, 0, 0), (TRGB{30, 20, 10}));
  EXPECT_EQ(Px(dst, 3, 1), (TRGB{30, 20, 10}));
  EXPECT_EQ(dst.GetAlpha(3, 1), 100);

  // Opacity 0 leaves an opaque destination as it was.
  TIEBitmap opaque(2, 2, ie24RGB);
  opaque.Fill(double(RGBColor(1, 2, 3)));
  opaque.MergeWithAlpha(&src, 0, 0, -1, -1, 255, rfNone, ielNormal, false, 0, 0, 0.0);
  EXPECT_EQ(Px(opaque, 1, 1), (TRGB{3, 2, 1}));
  EXPECT_EQ(opaque.GetAlpha(1, 1), 255);
}

TEST_F(BitmapTest, MergeWithAlphaMixesBothAlphas) {
  // Source alpha 128 (0.502), transparency 200, opacity 0.5: a_s = 128 / 255 * 0.5.
  TIEBitmap dst(1, 1, ie24RGB);
  dst.SetPixels_ie24RGB(0, 0, TRGB{0, 100, 200});
  dst.SetAlpha(0, 0, 64);
  TIEBitmap src(1, 1, ie24RGB);
  src.SetPixels_ie24RGB(0, 0, TRGB{250, 50, 0});
  src.SetAlpha(0, 0, 128);
  dst.MergeWithAlpha(&src, 0, 0, -1, -1, 200, rfNone, ielNormal, false, 0, 0, 0.5);
  // Here as = ad = 0.251, t = 0.188 and ao = 0.439. Blue becomes 250 * 0.251 / 0.439 = 142.9, so
  // 143, and the new alpha is 0.439 * 255 = 111.9, so 112. The transparency of 200 does not enter
  // the result.
  const double as = 128.0 / 255 * 0.5, ad = 64.0 / 255, t = (1 - as) * ad, ao = as + t;
  auto ch = [&](double s, double d) { return uint8_t(std::nearbyint((s * as + d * t) / ao)); };
  EXPECT_EQ(Px(dst, 0, 0), (TRGB{ch(250, 0), ch(50, 100), ch(0, 200)}));
  EXPECT_EQ(dst.GetAlpha(0, 0), uint8_t(std::nearbyint(ao * 255)));

  // A blend mode works on the copy of the destination: Multiply of white over a colour.
  TIEBitmap d2(1, 1, ie24RGB), s2(1, 1, ie24RGB);
  d2.SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
  s2.SetPixels_ie24RGB(0, 0, TRGB{255, 255, 255});
  TRGB want{10, 20, 30};
  const TRGB white{255, 255, 255};
  // The blend writes into its second argument, so want starts as the destination colour and ends
  // as the expected one.
  IEBlendRGB(&white, &want, ielMul, 0);
  d2.MergeWithAlpha(&s2, 0, 0, -1, -1, 255, rfNone, ielMul);
  EXPECT_EQ(Px(d2, 0, 0), want);
}

TEST_F(BitmapTest, MergeWithAlphaPlacesAndClipsTheSource) {
  TIEBitmap src(4, 4, ie32RGB);
  // Blue holds the column and green the row, so a merged pixel tells which source pixel it came
  // from.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      src.SetPixels_ie32RGB(x, y, TRGBA{uint8_t(x), uint8_t(y), 77, 255});
  // Negative destination: the source start moves instead.
  TIEBitmap dst(3, 3, ie24RGB);
  dst.Fill(0.0);
  // Destination (0, 0) receives source (1, 2), and (2, 1) receives the last one, (3, 3).
  // Destination row 2 would need source row 4, which does not exist.
  dst.MergeWithAlpha(&src, -1, -2);
  EXPECT_EQ(Px(dst, 0, 0), (TRGB{1, 2, 77}));
  EXPECT_EQ(Px(dst, 2, 1), (TRGB{3, 3, 77}));
  EXPECT_EQ(Px(dst, 0, 2), (TRGB{0, 0, 0})); // past the source's last row

  // A source origin that reaches past the source's edge merges only what exists.
  TIEBitmap d2(4, 4, ie24RGB);
  d2.Fill(0.0);
  // From origin (2, 3) the 4 by 4 source has 2 columns and 1 row left, so just two of the sixteen
  // requested pixels are merged.
  d2.MergeWithAlpha(&src, 0, 0, 4, 4, 255, rfNone, ielNormal, false, 2, 3);
  EXPECT_EQ(Px(d2, 0, 0), (TRGB{2, 3, 77}));
  EXPECT_EQ(Px(d2, 1, 0), (TRGB{3, 3, 77}));
  EXPECT_EQ(Px(d2, 2, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(Px(d2, 0, 1), (TRGB{0, 0, 0}));

  // The fourth byte of an ie32RGB source is its alpha; other formats merge nothing.
  src.SetPixels_ie32RGB(0, 0, TRGBA{9, 9, 9, 0});
  TIEBitmap d3(1, 1, ie24RGB);
  d3.SetPixels_ie24RGB(0, 0, TRGB{5, 5, 5});
  d3.MergeWithAlpha(&src, 0, 0, 1, 1);
  EXPECT_EQ(Px(d3, 0, 0), (TRGB{5, 5, 5}));
  TIEBitmap grey(1, 1, ie8g);
  grey.Fill(200.0);
  d3.MergeWithAlpha(&grey);
  EXPECT_EQ(Px(d3, 0, 0), (TRGB{5, 5, 5}));

  // With Resample the source is scaled to the destination size first.
  TIEBitmap small(1, 1, ie24RGB), big(3, 3, ie24RGB);
  small.SetPixels_ie24RGB(0, 0, TRGB{40, 50, 60});
  big.Fill(0.0);
  // The single pixel is enlarged to 2 by 2, which covers (1, 1) but not (2, 2).
  big.MergeWithAlpha(&small, 0, 0, 2, 2, 255, rfNone, ielNormal, true);
  EXPECT_EQ(Px(big, 1, 1), (TRGB{40, 50, 60}));
  EXPECT_EQ(Px(big, 2, 2), (TRGB{0, 0, 0}));
}

TEST_F(BitmapTest, MergeWithAlphaIntoOtherFormats) {
  TIEBitmap dst(2, 1, ie48RGB);
  dst.SetPixels_ie48RGB(0, 0, TRGB48{0, 0, 0});
  TIEBitmap src(1, 1, ie24RGB);
  src.SetPixels_ie24RGB(0, 0, TRGB{10, 20, 30});
  dst.MergeWithAlpha(&src, 1, 0);
  EXPECT_EQ(dst.GetPixels(1, 0), (TRGB{10, 20, 30}));
  EXPECT_EQ(dst.GetAlpha(1, 0), 255);
}

TEST_F(BitmapTest, CompositingRegionBitmapsAreMergedBack) {
  TIEBitmap b(4, 4, ie24RGB);
  b.Fill(double(RGBColor(1, 2, 3)));
  {
    // The rectangle includes its right and bottom edges, so the region is 2 by 2 and its (1, 1) is
    // (2, 2) in the image. It starts fully transparent, so pixels nobody draws leave the image as
    // it was.
    std::unique_ptr<TIEBitmap> roi = b.CreateROIBitmap(TRect{1, 1, 2, 2}, ieNull, true);
    ASSERT_EQ(roi->PixelFormat(), ie32RGB);
    EXPECT_EQ(roi->GetPixels_ie32RGB(0, 0), (TRGBA{0, 0, 0, 0}));
    roi->SetPixels_ie32RGB(1, 1, TRGBA{50, 60, 70, 255});
  }
  // The region was merged back when roi was destroyed at the end of the block; the image therefore
  // has to outlive its region.
  EXPECT_EQ(Px(b, 2, 2), (TRGB{50, 60, 70}));
  EXPECT_EQ(Px(b, 1, 1), (TRGB{3, 2, 1})); // transparent in the region
  EXPECT_FALSE(b.HasAlphaChannel());       // it had none before

  // A 32-bit region of a 32-bit image.
  TIEBitmap c(2, 2, ie32RGB);
  c.Fill(TRGBA{5, 5, 5, 255});
  // Filling with a TRGBA gave the image an alpha channel as well; it is removed so that the merge
  // starts with the fourth byte alone.
  c.RemoveAlphaChannel(false);
  {
    std::unique_ptr<TIEBitmap> roi = c.CreateROIBitmap(TRect{0, 0, 1, 0});
    roi->SetPixels_ie32RGB(1, 0, TRGBA{8, 8, 8, 255});
  }
  EXPECT_EQ(c.GetPixels_ie32RGB(1, 0).b, 8);
}

} // namespace
