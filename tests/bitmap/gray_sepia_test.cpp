// Grey and sepia toning of 24-bit regions and the 1-bit to 24-bit widening.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_test_support.h"
#include "bitmap/gray_sepia.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

TRGB C(uint8_t r, uint8_t g, uint8_t b) {
  return TRGB{b, g, r};
}
const TRGB kBlack = C(0, 0, 0), kWhite = C(255, 255, 255);

using GraySepia = BitmapTest;

// Distinct colours everywhere, so that any touched pixel shows.
void FillColours(TIEBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x)
      b.SetPixels_ie24RGB(x, y, C(uint8_t(40 + 20 * x), uint8_t(200 - 30 * y), uint8_t(7 * x + 11 * y)));
}

uint8_t Grey(TRGB c) {
  return uint8_t((c.r * 21 + c.g * 71 + c.b * 8) / 100);
}

TEST_F(GraySepia, GreyChangesOnlyTheRegionAndClipsItsFarEdges) {
  struct Case {
    int32_t x1, y1, x2, y2;
    int32_t cx1, cy1, cx2, cy2; // the columns and rows expected to change, one past the end
  };
  const Case cases[] = {
      {2, 3, 5, 4, 2, 3, 5, 4},     // columns 2 to 4 of row 3 only
      {4, 2, 100, 100, 4, 2, 7, 5}, // beyond the image: clipped
      {-3, -1, 2, 1, 0, 0, 2, 1},   // before the image: starts at its edge
      {3, 3, 3, 5, 0, 0, 0, 0},     // empty
  };
  for (const Case& c : cases) {
    TIEBitmap b(7, 5, ie24RGB), orig(7, 5, ie24RGB);
    FillColours(b);
    FillColours(orig);
    _IEConvertToGray24(&b, c.x1, c.y1, nullptr, nullptr, c.y2, c.x2);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const TRGB o = orig.GetPixels_ie24RGB(x, y);
        const bool inside = x >= c.cx1 && x < c.cx2 && y >= c.cy1 && y < c.cy2;
        const TRGB want = inside ? C(Grey(o), Grey(o), Grey(o)) : o;
        ASSERT_EQ(b.GetPixels_ie24RGB(x, y), want)
            << "case " << c.x1 << "," << c.y1 << " at " << x << "," << y;
      }
  }
}

TEST_F(GraySepia, SepiaByDepth) {
  struct Case {
    TRGB in;
    int32_t depth;
    TRGB out;
  };
  const Case cases[] = {
      {C(90, 60, 30), 20, C(100, 80, 60)},
      {C(90, 60, 30), 276, C(100, 80, 60)}, // only the low byte of the depth counts
      {C(90, 60, 30), -236, C(100, 80, 60)},
      {C(250, 240, 230), 20, C(255, 255, 240)}, // capped at 255
      {C(1, 1, 0), 0, C(0, 0, 0)},
  };
  for (const Case& c : cases) {
    TIEBitmap b(1, 1, ie24RGB);
    b.SetPixels_ie24RGB(0, 0, c.in);
    _IEConvertToSepia24(&b, 0, 0, nullptr, nullptr, c.depth, 1, 1);
    EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), c.out) << c.depth;
  }
}

TEST_F(GraySepia, OnlyTwentyFourBitImagesAreToned) {
  TIEBitmap g(4, 4, ie8g), rgba(4, 4, ie32RGB);
  FillPattern(g);
  FillPattern(rgba);
  const auto gb = PixelBytes(g), rb = PixelBytes(rgba);
  _IEConvertToGray24(&g, 0, 0, nullptr, nullptr, 4, 4);
  _IEConvertToSepia24(&rgba, 0, 0, nullptr, nullptr, 20, 4, 4);
  _IEConvertToGray24(nullptr, 0, 0, nullptr, nullptr, 4, 4);
  EXPECT_EQ(PixelBytes(g), gb);
  EXPECT_EQ(PixelBytes(rgba), rb);
}

TEST_F(GraySepia, ProgressReportsEachNewPercentageOfRowsDone) {
  TIEBitmap b(3, 8, ie24RGB);
  TObject sender;
  std::vector<int32_t> seen;
  TIEProgressEvent ev = [&](TObject* s, int32_t per) {
    EXPECT_EQ(s, &sender);
    seen.push_back(per);
  };
  _IEConvertToGray24(&b, 0, 4, &sender, ev, 8, 3); // four rows
  EXPECT_EQ(seen, (std::vector<int32_t>{25, 50, 75, 100}));
  seen.clear();
  TIEBitmap tall(1, 300, ie24RGB);
  _IEConvertToSepia24(&tall, 0, 0, &sender, ev, 20, 300, 1);
  EXPECT_EQ(seen.size(), 100u); // 300 rows, each percentage once
  EXPECT_EQ(seen.back(), 100);
}

// A 10-pixel-wide 1-bit row: pixels 8 and 9 come from the second byte's first two bits.
void FillBits(uint8_t* row0, uint8_t* row1) {
  row0[0] = 0xA5;
  row0[1] = 0x40; // pixel 8 black, 9 white; the rest of the byte is padding
  row1[0] = 0x00;
  row1[1] = 0xBF; // pixel 8 white, 9 black
}
const bool kBits[2][10] = {{1, 0, 1, 0, 0, 1, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}};

TEST_F(GraySepia, OneBitBecomesTwentyFourBitsWithPartialBytes) {
  TIEBitmap src(10, 2, ie1g), dst;
  FillBits(static_cast<uint8_t*>(src.GetScanLine(0)), static_cast<uint8_t*>(src.GetScanLine(1)));
  std::vector<int32_t> seen;
  TProgressRec progress;
  progress.OnProgress = [&](TObject*, int32_t per) { seen.push_back(per); };
  _IEBitmap1To24(&src, &dst, progress);
  ASSERT_EQ(dst.PixelFormat(), ie24RGB);
  ASSERT_EQ(dst.Width(), 10);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(dst.GetPixels_ie24RGB(x, y), kBits[y][x] ? kWhite : kBlack) << x << "," << y;
  EXPECT_EQ(seen, (std::vector<int32_t>{40, 80})); // Trunc((row + 1) * 100 / 2.5)

  // In place: the image is copied before it is reallocated.
  _IEBitmap1To24(&src, &src, progress);
  EXPECT_EQ(src.PixelFormat(), ie24RGB);
  EXPECT_EQ(PixelBytes(src), PixelBytes(dst));
}

TEST_F(GraySepia, OneBitWideningRefusesOtherFormatsAndStopsOnAbort) {
  TIEBitmap src(4, 4, ie8g), dst(2, 2, ie8g);
  TProgressRec progress;
  EXPECT_THROW(_IEBitmap1To24(&src, &dst, progress), EIEException);
  EXPECT_EQ(dst.PixelFormat(), ie8g);
  EXPECT_EQ(dst.Width(), 2);

  TIEBitmap bits(8, 50, ie1g);
  std::memset(bits.GetScanLine(10), 0xFF, 1);
  bool abort = false;
  int32_t calls = 0;
  progress.Aborting = &abort;
  progress.OnProgress = [&](TObject*, int32_t) {
    if (++calls == 5) abort = true;
  };
  _IEBitmap1To24(&bits, &dst, progress);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 4), kBlack);
  EXPECT_EQ(dst.GetPixels_ie24RGB(0, 10), kBlack); // not reached
}

TEST_F(GraySepia, PlatformBitmapWidening) {
  TBitmap src;
  src.SetPixelFormat(pf1bit);
  src.SetSize(10, 2);
  FillBits(static_cast<uint8_t*>(src.ScanLine(0)), static_cast<uint8_t*>(src.ScanLine(1)));
  TBitmap dst;
  TProgressRec progress;
  _IETBitmap1To24(&src, &dst, progress);
  ASSERT_EQ(dst.PixelFormat(), pf24bit);
  ASSERT_EQ(dst.Width(), 10);
  ASSERT_EQ(dst.Height(), 2);
  for (int32_t y = 0; y < 2; ++y) {
    const auto* row = static_cast<const TRGB*>(dst.ScanLine(y));
    for (int32_t x = 0; x < 10; ++x)
      EXPECT_EQ(row[x], kBits[y][x] ? kWhite : kBlack) << x << "," << y;
  }
  _IETBitmap1To24(&src, &src, progress); // the same bitmap as source and destination
  EXPECT_EQ(src.PixelFormat(), pf24bit);
  EXPECT_EQ(std::memcmp(src.ScanLine(1), dst.ScanLine(1), 30), 0);
  EXPECT_THROW(_IETBitmap1To24(&src, &dst, progress), EIEException); // no longer 1 bit
}

} // namespace
