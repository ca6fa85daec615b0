/*
 * Pins down the arithmetic by which a bitmap's offsets, contrast, levels, colour map and mask
 * change its drawn pixels. IEGetAdjustments gathers the settings into a snapshot, and the row and
 * pixel functions work from that snapshot, so a mask added to the bitmap later is seen once a new
 * snapshot is taken. Rows are adjusted first and looked up in the colour map afterwards. The
 * scalar functions are checked on their own with 16.16 fixed-point factors, where 65536 means 1.0.
 */
#include "bitmap/adjustments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"

namespace {

TEST(Adjustments, SnapshotOfABitmap) {
  TIEBitmap b(4, 4, ie24RGB);
  TIEAdjustments a = IEGetAdjustments(&b);
  EXPECT_FALSE(a.Any());
  EXPECT_EQ(a.Mask, nullptr);
  EXPECT_EQ(b.AdjustmentsMaskOpt(), nullptr); // taking a snapshot creates no mask

  b.SetContrast(10);
  // Channel 0 lands in OffsetR and channel 2 in OffsetB, the reverse of the b, g, r order in which
  // TRGB stores its bytes.
  b.SetChannelOffset(0, 5);
  b.SetChannelOffset(2, -7);
  b.SetEnableChannelOffset(true);
  b.SetBlackValue(50);
  b.SetWhiteValue(150);
  TIEArrayOfTRGB map(256);
  for (int i = 0; i < 256; ++i)
    map[size_t(i)] = TRGB{uint8_t(255 - i), 0, 0};
  b.AssignColorMap(map);
  a = IEGetAdjustments(&b);
  EXPECT_TRUE(a.Offsets);
  EXPECT_EQ(a.OffsetR, 5);
  EXPECT_EQ(a.OffsetG, 0);
  EXPECT_EQ(a.OffsetB, -7);
  EXPECT_TRUE(a.ContrastOn);
  EXPECT_EQ(a.K, 131072);
  EXPECT_DOUBLE_EQ(a.K48, 2.0);
  EXPECT_TRUE(a.Levels);
  // Levels 50 and 150 are kept as centre and width: (50 + 150) / 2 = 100 and 150 - 50 = 100.
  EXPECT_DOUBLE_EQ(a.Mid, 100);
  EXPECT_DOUBLE_EQ(a.Range, 100);
  ASSERT_NE(a.ColorMap, nullptr);
  EXPECT_EQ(a.ColorMap[3].b, 252);

  // An empty mask is no mask; a mask with a selection limits the adjustments to it.
  b.AdjustmentsMask()->AllocateBits(4, 4, 1);
  EXPECT_EQ(IEGetAdjustments(&b).Mask, nullptr);
  b.AdjustmentsMask()->SetPixel(1, 2, 1);
  a = IEGetAdjustments(&b);
  ASSERT_NE(a.Mask, nullptr);
  EXPECT_TRUE(a.Inside(1, 2));
  // The swapped coordinates (2, 1) must be outside, which catches a mix-up of x and y.
  EXPECT_FALSE(a.Inside(2, 1));
}

TEST(Adjustments, ContrastFactors) {
  struct Case {
    int32_t Contrast;
    int32_t K;
  };
  // The positive rows fit 1 + c / 10 and the negative ones 1 - sqrt(-c) / 10: 3 gives 1.3 * 65536
  // = 85196.8, cut to 85196, and -25 gives 0.5. The cut is why the floating factor is compared
  // with a tolerance of 1.
  const Case cases[] = {{0, 65536}, {10, 131072}, {5, 98304}, {3, 85196},
                        {-100, 0},  {-25, 32768}, {-1, 58982}};
  for (const Case& c : cases) {
    EXPECT_EQ(IEContrastFactor16(c.Contrast), c.K) << c.Contrast;
    EXPECT_NEAR(IEContrastFactor(c.Contrast) * 65536, c.K, 1.0) << c.Contrast;
  }
  // Huge contrasts saturate instead of overflowing.
  EXPECT_EQ(IEContrastFactor16(2147483647), 1 << 30);
  EXPECT_EQ(IEOffsetContrast8(129, 0, IEContrastFactor16(2147483647)), 255);
  // 128 + 2147483647 does not fit in 32 bits, yet the result must clamp to white and not wrap to
  // black.
  EXPECT_EQ(IEOffsetContrast8(128, 2147483647, 1 << 30), 255);
}

TEST(Adjustments, EightBitOffsetAndContrast) {
  struct Case {
    int32_t c, offset, contrast;
    uint8_t want;
  };
  // The result is (c - 128) * factor + 128, clamped to 0..255: 100 at factor 2 gives -56 + 128 =
  // 72, and 192 gives 256, cut to 255.
  const Case cases[] = {
      {100, 0, 10, 72},  {200, 0, 10, 255}, {192, 0, 10, 255},   {64, 0, 10, 0},
      {100, 0, 0, 100},  {0, 0, 0, 0},      {255, 0, 0, 255},    {100, 20, 0, 120},
      {250, 20, 0, 255}, {10, -20, 0, 0},   {100, 0, -100, 128}, // factor 0: everything grey
      {127, 0, 10, 126}, // (-1 * 131072) div 65536 truncates toward zero: -2 + 128
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEOffsetContrast8(c.c, c.offset, IEContrastFactor16(c.contrast)), c.want)
        << c.c << " " << c.offset << " " << c.contrast;
}

TEST(Adjustments, SixteenBitSamplesDrawnAsBytes) {
  // 40000 div 256 is 156; the low byte is dropped, not rounded.
  EXPECT_EQ(IEOffsetContrast48(40000, 0, 1.0), 156);
  EXPECT_EQ(IEOffsetContrast48(65535, 0, 1.0), 255);
  EXPECT_EQ(IEOffsetContrast48(65535, 1000, 1.0), 255);
  EXPECT_EQ(IEOffsetContrast48(100, -200, 1.0), 0);
  EXPECT_EQ(IEOffsetContrast48(40000, 0, 2.0), 184); // (7232 * 2 + 32768) div 256
  EXPECT_EQ(IEOffsetContrast48(50000, 0, 2.0), 255);
  EXPECT_EQ(IEOffsetContrast48(30000, 0, 2.0), uint8_t((32768 - 2 * 2768) / 256));
}

TEST(Adjustments, LevelsWindow) {
  TIEBitmap b(1, 1, ie8g);
  b.SetBlackValue(50);
  b.SetWhiteValue(150);
  const TIEAdjustments a = IEGetAdjustments(&b);
  struct Case {
    double v;
    uint8_t want;
  };
  // The window maps as (v - 50) * 255 / 100 to the nearest: 51 gives 2.55, so 3, and 100 gives
  // 127.5, so 128.
  for (const Case& c : {Case{0, 0}, Case{50, 0}, Case{51, 3}, Case{100, 128}, Case{150, 255}, Case{151, 255}})
    EXPECT_EQ(IELevels(a, c.v), c.want) << c.v;
  TRGB p{50, 100, 151};
  IEAdjustPixel24(a, p);
  EXPECT_EQ(p, (TRGB{0, 128, 255}));
}

TEST(Adjustments, RowsHonourTheInsideFlagsAndTheColourMap) {
  TIEBitmap b(4, 1, ie24RGB);
  b.SetContrast(10);
  TIEArrayOfTRGB map(256);
  for (int i = 0; i < 256; ++i)
    map[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), 0};
  b.AssignColorMap(map);
  const TIEAdjustments a = IEGetAdjustments(&b);
  std::vector<TRGB> row = {{100, 100, 100}, {100, 100, 100}, {192, 192, 192}, {0, 0, 0}};
  const uint8_t inside[4] = {1, 0, 1, 1};
  IEAdjustRow24(a, row.data(), 4, inside);
  EXPECT_EQ(row[0], (TRGB{72, 72, 72}));
  EXPECT_EQ(row[1], (TRGB{100, 100, 100}));
  EXPECT_EQ(row[2], (TRGB{255, 255, 255}));
  IEColorMapRow(a, row.data(), 4);
  // Grey (21 r + 71 g + 8 b) div 100 of (72, 72, 72) is 72.
  EXPECT_EQ(row[0], (TRGB{72, 72, 0}));
  EXPECT_EQ(row[2], (TRGB{255, 255, 0}));
  // Only red is set: 21 * 100 / 100 = 21 picks entry 21.
  EXPECT_EQ(IEMapColor(a, TRGB{0, 0, 100}), (TRGB{21, 21, 0}));

  // Mask flags of a row of source columns.
  b.AdjustmentsMask()->AllocateBits(4, 1, 8);
  b.AdjustmentsMask()->SetPixel(2, 0, 255);
  const TIEAdjustments m = IEGetAdjustments(&b);
  // Column 2 appears twice, as in an enlarged row; the flags follow the list of columns, not the
  // bitmap's own positions.
  const int32_t cols[3] = {0, 2, 2};
  uint8_t flags[3] = {9, 9, 9};
  EXPECT_TRUE(IEAdjustmentsMaskRow(m, cols, 3, 0, flags));
  EXPECT_EQ(flags[0], 0);
  EXPECT_EQ(flags[1], 1);
  EXPECT_EQ(flags[2], 1);
  EXPECT_FALSE(IEAdjustmentsMaskRow(a, cols, 3, 0, flags)); // no mask: untouched
  EXPECT_EQ(flags[0], 0);
}

} // namespace
