// TIEBitmap copy, assign and interchange: bitmaps, rectangles, alpha, TBitmap, memory and DIBs.
#include "bitmap_test_support.h"

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "bitmap/dib_bitmap.h"
#include "core/file_buffer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

using Copy = BitmapTest;

// Each pixel gets base + 16*y + x, so a value names the position it came from while x stays below
// 16 and the sum below 256. In a 10 x 10 image with base 0 the largest is 9*16 + 9 = 153.
void Grey(TIEBitmap& b, int base) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      b.SetPixels_ie8(x, y, uint8_t(base + y * 16 + x));
}

TEST_F(Copy, AssignCopiesPixelsAlphaPaletteAndAttributes) {
  TIEBitmap src(6, 5, ie8p);
  FillPattern(src);
  src.SetPalette(3, TRGB{7, 8, 9});
  src.SetPaletteUsed(12);
  src.SetAlpha(2, 2, 33);
  src.SetBlackValue(10);
  src.SetWhiteValue(90);
  src.SetContrast(4);
  src.SetChannelOffset(2, -5);
  src.SetDefaultDitherMethod(ieOrdered);
  src.SetOrigin(ieboTOPLEFT);
  // The destination starts with another size and format, so what is checked after Assign has to
  // come from the source.
  TIEBitmap dst(2, 2, ie24RGB);
  dst.Assign(&src);
  EXPECT_EQ(dst.PixelFormat(), ie8p);
  EXPECT_EQ(dst.Width(), 6);
  EXPECT_EQ(dst.Origin(), ieboTOPLEFT);
  EXPECT_EQ(PixelBytes(dst), PixelBytes(src));
  EXPECT_EQ(dst.GetPalette(3), (TRGB{7, 8, 9}));
  EXPECT_EQ(dst.PaletteUsed(), 12);
  EXPECT_EQ(dst.GetAlpha(2, 2), 33);
  EXPECT_EQ(dst.BlackValue(), 10);
  EXPECT_EQ(dst.WhiteValue(), 90);
  EXPECT_EQ(dst.Contrast(), 4);
  EXPECT_EQ(dst.ChannelOffset(2), -5);
  EXPECT_EQ(dst.DefaultDitherMethod(), ieOrdered);
  // a source without alpha removes ours
  TIEBitmap plain(2, 2, ie8g);
  // dst still holds the alpha channel taken from src, so a null channel here means that Assign
  // dropped it.
  dst.Assign(&plain);
  EXPECT_EQ(dst.AlphaChannelOpt(), nullptr);
  EXPECT_THROW(dst.Assign(dst.MemMap()), EIEException); // not an image: "Invalid Source"
  // A null source returns without clearing: the width stays at the 2 taken from plain.
  dst.Assign(nullptr);                                  // nothing
  EXPECT_EQ(dst.Width(), 2);
}

TEST_F(Copy, AssignBetweenFileStoredBitmapsCopiesTheWholeStore) {
  TIEBitmap src, dst;
  // The threshold has to be in place before Allocate, which chooses between memory and file. At
  // 300 x 200 with 3 bytes a pixel, the image takes 180000 bytes and goes to a file.
  src.SetMinFileSize(100);
  dst.SetMinFileSize(100);
  ASSERT_TRUE(src.Allocate(300, 200, ie24RGB));
  ASSERT_EQ(src.Location(), ieFile);
  FillPattern(src, 3);
  dst.Assign(&src);
  EXPECT_EQ(dst.Location(), ieFile);
  // Different file names show that each bitmap owns its store; sharing one would let an edit of
  // the copy reach the source.
  EXPECT_NE(dst.MemMap()->FileName(), src.MemMap()->FileName());
  EXPECT_EQ(PixelBytes(dst), PixelBytes(src));
  // and memory into file, file into memory
  TIEBitmap mem;
  mem.Assign(&src);
  // The location follows the destination's own settings, not the source's: mem kept the default
  // threshold, so the same image stays in memory.
  EXPECT_EQ(mem.Location(), ieMemory);
  EXPECT_EQ(PixelBytes(mem), PixelBytes(src));
}

TEST_F(Copy, AssignImageTakesPixelsAndPaletteOnly) {
  TIEBitmap src(4, 4, ie8p);
  FillPattern(src);
  src.SetPalette(1, TRGB{5, 5, 5});
  src.SetBlackValue(3);
  TIEBitmap dst(1, 1, ie24RGB);
  // This gives dst a 1 x 1 alpha channel. AssignImage then enlarges the image to 4 x 4 without
  // resizing the channel, so the two can differ in size afterwards.
  dst.SetAlpha(0, 0, 10);
  dst.AssignImage(&src);
  EXPECT_EQ(PixelBytes(dst), PixelBytes(src));
  EXPECT_EQ(dst.GetPalette(1), (TRGB{5, 5, 5}));
  EXPECT_EQ(dst.BlackValue(), 0);
  ASSERT_NE(dst.AlphaChannelOpt(), nullptr); // ours stays as it was
  EXPECT_EQ(dst.AlphaChannelOpt()->Width(), 1);
  TIEBitmap empty;
  // An empty source is ignored instead of emptying the destination.
  dst.AssignImage(&empty);
  EXPECT_EQ(dst.Width(), 4);
}

TEST_F(Copy, AssignRectTakesTheInclusiveRectangle) {
  TIEBitmap src(5, 5, ie8g);
  Grey(src, 0);
  src.SetAlpha(4, 4, 1);
  TIEBitmap dst;
  // Right and bottom belong to the rectangle, so all zeros means one pixel, not none.
  dst.AssignRect(&src, TRect{0, 0, 0, 0}, false);
  EXPECT_EQ(dst.Width(), 1);
  EXPECT_EQ(dst.Height(), 1);
  // The width is 4 - 3 + 1 = 2 and the height 4 - 2 + 1 = 3. The alpha set at source (4,4) moves
  // with its pixel to (4 - 3, 4 - 2) = (1,2).
  dst.AssignRect(&src, TRect{3, 2, 4, 4}, false);
  EXPECT_EQ(dst.Width(), 2);
  EXPECT_EQ(dst.Height(), 3);
  EXPECT_EQ(dst.GetPixels_ie8(0, 0), 2 * 16 + 3);
  EXPECT_EQ(dst.GetAlpha(1, 2), 1);
  // The pixels have to be taken before dst's own storage is replaced. Its (1,1) came from source
  // (4,3), hence 3*16 + 4 = 52.
  dst.AssignRect(&dst, TRect{1, 1, 1, 2}, false); // from itself
  EXPECT_EQ(dst.Width(), 1);
  EXPECT_EQ(dst.GetPixels_ie8(0, 0), 3 * 16 + 4);
  dst.AssignRect(&src, TRect{3, 3, 2, 2}, false); // inverted: nothing
  EXPECT_EQ(dst.Width(), 1);
}

TEST_F(Copy, CopyRectToClipsAgainstBothBitmaps) {
  TIEBitmap src(10, 10, ie8g), dst(10, 10, ie8g);
  Grey(src, 0);
  dst.Fill(200);
  // a negative destination shifts the source start
  src.CopyRectTo(&dst, 0, 0, -5, 0, 8, 1);
  // Five of the eight columns fall left of the destination, so source column 5 lands at 0 and only
  // 5, 6 and 7 are written. Column 3 keeps the fill of 200.
  EXPECT_EQ(dst.GetPixels_ie8(0, 0), 5);
  EXPECT_EQ(dst.GetPixels_ie8(2, 0), 7);
  EXPECT_EQ(dst.GetPixels_ie8(3, 0), 200);
  // cut at the destination's edge; pixels outside stay untouched
  src.CopyRectTo(&dst, 0, 5, 8, 8, 10, 10);
  // The 10 x 10 request is cut to the 2 x 2 that fits from (8,8). Destination (9,9) is one step in
  // from the source start (0,5), so it takes (1,6) = 97.
  EXPECT_EQ(dst.GetPixels_ie8(9, 9), 6 * 16 + 1);
  EXPECT_EQ(dst.GetPixels_ie8(7, 8), 200);
  EXPECT_EQ(dst.GetPixels_ie8(8, 7), 200);
  // a rectangle starting past the destination's or the source's far edge copies nothing
  TIEBitmap untouched(10, 10, ie8g);
  // 200 lies above the source's largest value, 153, so a pixel copied from it would show.
  untouched.Fill(200);
  for (const auto& [sx, sy, dx, dy] : std::vector<std::array<int32_t, 4>>{{0, 0, 10, 0}, {0, 0, 0, 10},
                                                                          {10, 0, 0, 0}, {0, 12, 0, 0}}) {
    src.CopyRectTo(&untouched, sx, sy, dx, dy, 4, 4);
    src.MergeRectTo(&untouched, sx, sy, dx, dy, 4, 4, iemmMax, 1, false);
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(untouched.GetPixels_ie8(x, y), 200) << x << "," << y;
  // extreme arguments are clipped without overflow
  const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  // Start plus size, such as hi + hi, does not fit in int32_t, so the clipping cannot rely on
  // plain 32-bit sums.
  src.CopyRectTo(&dst, hi, lo, lo, hi, hi, hi);
  src.MergeRectTo(&dst, lo, hi, lo, lo, hi, hi, iemmMax, 1, false);
  // The span from lo to hi is too wide for int32_t, and the constructor answers with an empty
  // bitmap. AssignRect below instead cuts its huge rectangle to the source's 10 x 10.
  TIEBitmap none(&src, TRect{lo, 0, hi, 0});
  EXPECT_TRUE(none.IsEmpty());
  dst.AssignRect(&src, TRect{lo, lo, hi, hi}, false);
  EXPECT_EQ(dst.Width(), 10);
}

TEST_F(Copy, CopyBetweenDifferentFormatsCopiesNothingButNotifies) {
  TIEBitmap src(4, 4, ie24RGB), dst(4, 4, ie8g);
  // White differs from the destination's zeros, so a pixel that got through despite the format
  // mismatch would show.
  src.Fill(double(clWhite));
  int changed = 0;
  dst.OnChanged = [&](TObject*) { ++changed; };
  src.CopyRectTo(&dst, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(dst.GetPixels_ie8(1, 1), 0);
  TIEBitmap empty; // an empty destination takes nothing
  src.CopyRectTo(&empty, 0, 0, 0, 0, 4, 4);
  EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(Copy, OneBitCopiesKeepTheNeighbouringBits) {
  TIEBitmap src(16, 1, ie1g), dst(16, 1, ie1g), rgb(4, 1, ie24RGB);
  src.Fill(1);
  src.CopyRectTo(&dst, 0, 0, 7, 0, 3, 1);
  // The leftmost pixel is the highest bit. Pixels 7 to 9 are therefore the last bit of byte 0
  // (0x01) and the top two of byte 1 (0xC0), and the other bits must stay clear.
  EXPECT_EQ(RowOf(dst, 0)[0], 0x01);
  EXPECT_EQ(RowOf(dst, 0)[1], 0xC0);
  src.SetPixels_ie1g(1, 0, false);
  // One bit into ie24RGB is a mixed-format pair that does copy: a set bit becomes white and a
  // clear one black.
  src.CopyRectTo(&rgb, 0, 0, 0, 0, 4, 1);
  EXPECT_EQ(rgb.GetPixels_ie24RGB(0, 0), (TRGB{255, 255, 255}));
  EXPECT_EQ(rgb.GetPixels_ie24RGB(1, 0), (TRGB{0, 0, 0}));
}

TEST_F(Copy, CopyWithAlphaCarriesTheChannel) {
  TIEBitmap src(4, 4, ie24RGB), dst(4, 4, ie24RGB);
  src.SetAlpha(1, 1, 50);
  src.CopyRectTo(&dst, 0, 0, 0, 0, 4, 4, true);
  EXPECT_EQ(dst.GetAlpha(1, 1), 50);
  EXPECT_FALSE(dst.AlphaChannel()->Full());
  // merged instead of replaced
  TIEBitmap dst2(4, 4, ie24RGB);
  dst2.AlphaFill(80);
  // The minimum is taken per pixel: min(50, 80) = 50 at (1,1), while at (0,0) the destination's 80
  // is the lower value and stays.
  src.CopyToEx(&dst2, 0, 0, 0, 0, 4, 4, true, iemmMin, false);
  EXPECT_EQ(dst2.GetAlpha(1, 1), 50);
  EXPECT_EQ(dst2.GetAlpha(0, 0), 80);
}

TEST_F(Copy, MergeRectToCombinesGreyBytes) {
  struct Case {
    TIEMergeMethod m;
    double percent;
    uint8_t s, d, expect;
  };
  // The source is scaled by percent first, then combined and held to 0..255: 200 + 100 stops at
  // 255, 50 - 100 at 0, and 50 - 0.5*30 gives 35. For iemmReplaceWithSrc a nonzero source ignores
  // the old value, so 90 at 0.5 gives 45 whatever the 77.
  const Case cases[] = {
      {iemmMax, 1, 10, 20, 20},
      {iemmMin, 1, 10, 20, 10},
      {iemmAdd, 0.5, 101, 200, 250}, // Round(50.5) is 50: halves to even
      {iemmAdd, 1, 100, 200, 255},
      {iemmSubtract, 1, 100, 50, 0},
      {iemmSubtract, 0.5, 30, 50, 35},
      {iemmReplaceWithSrc, 0.5, 0, 77, 77}, // zero source: unchanged
      {iemmReplaceWithSrc, 0.5, 90, 77, 45},
  };
  for (const Case& c : cases) {
    TIEBitmap s(1, 1, ie8g), d(1, 1, ie8g);
    s.Fill(c.s);
    d.Fill(c.d);
    s.MergeRectTo(&d, 0, 0, 0, 0, 1, 1, c.m, c.percent, false);
    EXPECT_EQ(d.GetPixels_ie8(0, 0), c.expect) << int(c.m);
  }
  // into a non-grey destination: this bitmap becomes the destination's alpha
  TIEBitmap mask(2, 2, ie8g), img(2, 2, ie24RGB);
  mask.Fill(64);
  // The result is the mask's 64 even under iemmMax; a maximum taken against an opaque 255 would
  // have left 255.
  mask.MergeRectTo(&img, 0, 0, 0, 0, 2, 2, iemmMax, 1, false);
  EXPECT_EQ(img.GetAlpha(1, 1), 64);
}

TEST_F(Copy, EllipticalMergeSkipsTheCorners) {
  TIEBitmap s(9, 9, ie8g), d(9, 9, ie8g);
  s.Fill(100);
  // The last argument limits the merge to an ellipse within the rectangle: the centre takes 100
  // and the corners keep their 0.
  s.MergeRectTo(&d, 0, 0, 0, 0, 9, 9, iemmMax, 1, true);
  EXPECT_EQ(d.GetPixels_ie8(4, 4), 100);
  EXPECT_EQ(d.GetPixels_ie8(0, 0), 0);
  EXPECT_EQ(d.GetPixels_ie8(8, 8), 0);
}

TEST_F(Copy, TBitmapRoundTripsByFormat) {
  struct Case {
    TIEPixelFormat pf;
    TPixelFormat tpf;
  };
  for (const Case& c :
       {Case{ie1g, pf1bit}, Case{ie8p, pf8bit}, Case{ie24RGB, pf24bit}, Case{ie32RGB, pf32bit}}) {
    // A width of 13 makes rows end unevenly: 13 bits stop inside the second byte, and 39 bytes of
    // 24-bit pixels need padding to a multiple of four.
    TIEBitmap src(13, 5, c.pf);
    FillPattern(src);
    if (c.pf == ie8p) src.SetPalette(200, TRGB{1, 2, 3});
    TBitmap tb;
    src.CopyToTBitmap(&tb);
    EXPECT_EQ(tb.PixelFormat(), c.tpf);
    EXPECT_EQ(tb.Width(), 13);
    TIEBitmap back;
    back.CopyFromTBitmap(&tb);
    EXPECT_EQ(back.PixelFormat(), c.pf) << c.pf;
    EXPECT_EQ(PixelBytes(back), PixelBytes(src)) << c.pf;
    if (c.pf == ie8p) {
      EXPECT_EQ(back.GetPalette(200), (TRGB{1, 2, 3}));
    }
    if (c.pf == ie1g) {
      EXPECT_TRUE(tb.Monochrome());
    }
  }
}

TEST_F(Copy, TBitmapOfGreyAndFloatFormatsIsEightBitGrey) {
  TIEBitmap g16(3, 1, ie16g), f(3, 1, ie32f);
  g16.SetPixels_ie16g(1, 0, 0xABCD);
  f.SetPixels_ie32f(2, 0, 0.5f);
  TBitmap a, b;
  g16.CopyToTBitmap(&a);
  f.CopyToTBitmap(&b);
  EXPECT_EQ(a.PixelFormat(), pf8bit);
  // Sixteen-bit grey keeps its high byte, so 0xABCD becomes 0xAB. The float is scaled by 255 and
  // cut, not rounded: 0.5 gives 127.5 and then 127.
  EXPECT_EQ(static_cast<uint8_t*>(a.ScanLine(0))[1], 0xAB);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[2], 127);
  TRGBQuad q[256];
  ASSERT_EQ(a.GetDIBColorTable(0, 256, q), 256);
  // The 8-bit result needs a grey ramp as its colour table, where entry i is (i, i, i), so that
  // the indexes display as grey levels.
  EXPECT_EQ(q[77], (TRGBQuad{77, 77, 77, 0}));
}

TEST_F(Copy, TBitmapCannotTakeWideFormats) {
  struct Case {
    TIEPixelFormat pf;
    const char* msg;
  };
  for (const Case& c :
       {Case{ieCMYK, "CMYK to TBitmap not supported"}, Case{ie48RGB, "RGB48 to TBitmap not supported"},
        Case{ieCIELab, "CIELab to TBitmap not supported"}}) {
    TIEBitmap b(2, 2, c.pf);
    TBitmap tb;
    try {
      b.CopyToTBitmap(&tb);
      // Reached only when CopyToTBitmap returns without raising, which would otherwise let the
      // case pass unnoticed.
      ADD_FAILURE() << c.msg;
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), c.msg);
    }
  }
}

TEST_F(Copy, SixteenBitTBitmapsExpandByShifting) {
  TBitmap tb;
  tb.SetPixelFormat(pf16bit);
  tb.SetSize(2, 1);
  auto* p = static_cast<uint8_t*>(tb.ScanLine(0));
  p[0] = p[1] = 0xFF; // white 565
  TIEBitmap b;
  b.CopyFromTBitmap(&tb);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  // Full 5-bit channels become 31 << 3 = 248 and the 6-bit green 63 << 2 = 252. The low bits are
  // not filled in, so white does not reach 255.
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{248, 252, 248}));
  TBitmap t15;
  t15.SetPixelFormat(pf15bit);
  t15.SetSize(1, 1);
  auto* q = static_cast<uint8_t*>(t15.ScanLine(0));
  // The two bytes form 0x7FFF, low byte first: three full 5-bit channels, so green is 248 here
  // too.
  q[0] = 0xFF;
  q[1] = 0x7F;
  b.CopyFromTBitmap(&t15);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{248, 248, 248}));
}

TEST_F(Copy, OneBitTBitmapWithColoursBecomesPaletted) {
  TBitmap tb;
  tb.SetPixelFormat(pf1bit);
  tb.SetSize(3, 1);
  const TRGBQuad table[2] = {{0, 0, 255, 0}, {255, 0, 0, 0}}; // red, blue
  tb.SetDIBColorTable(0, 2, table);
  // 0x40 sets only the second pixel from the left, so pixel 0 uses table entry 0 and pixel 1 entry
  // 1.
  static_cast<uint8_t*>(tb.ScanLine(0))[0] = 0x40;
  TIEBitmap b;
  b.CopyFromTBitmap(&tb);
  // ie1g would lose the red and blue, so the bits turn into palette indexes. A monochrome table,
  // as in the round trip above, does come back as ie1g.
  EXPECT_EQ(b.PixelFormat(), ie8p);
  EXPECT_EQ(b.GetPixels_ie8(1, 0), 1);
  EXPECT_EQ(b.GetPixels(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixels(1, 0), (TRGB{255, 0, 0}));
}

TEST_F(Copy, CopyFromMemoryNeverWritesPastARow) {
  std::vector<uint8_t> src(3 * 20, 0);
  for (size_t i = 0; i < src.size(); ++i)
    src[i] = uint8_t(i);
  TIEBitmap b;
  // Source rows start every 20 bytes but only 16 of each fit. Row 2 starts at byte 40, so its last
  // byte is 40 + 15 = 55; copying all 20 would run into the next row.
  b.CopyFromMemory(src.data(), 5, 3, ie24RGB, ieboTOPLEFT, 20); // wider rows than ours (16)
  EXPECT_EQ(b.RowLen(), 16);
  EXPECT_EQ(RowOf(b, 0)[0], 0);
  EXPECT_EQ(RowOf(b, 2)[15], 55);
  b.CopyFromMemory(src.data(), 5, 3, ie24RGB, ieboBOTTOMLEFT, 16);
  EXPECT_EQ(RowOf(b, 2)[0], 0); // bottom row first in memory
  // With the bottom row first, image row 0 is the third row in memory and starts at byte 2*16 =
  // 32.
  EXPECT_EQ(RowOf(b, 0)[0], 32);
}

TEST_F(Copy, DibBitmapsExchangeRows) {
  TIEDibbitmap dib;
  ASSERT_TRUE(dib.AllocateBits(5, 3, 24));
  for (int y = 0; y < 3; ++y)
    std::memset(dib.GetScanLine(y), 10 + y, 15);
  TIEBitmap b;
  b.CopyFromTDibBitmap(&dib);
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  EXPECT_EQ(b.GetPixels_ie24RGB(4, 2), (TRGB{12, 12, 12}));
  TIEBitmap big(8, 8, ie24RGB);
  // Only 2 x 2 of the 5 x 3 DIB fits from (6,6). Its row 1, filled with 11, lands on row 7, and
  // column 5 lies just outside.
  big.MergeFromTDibBitmap(&dib, 6, 6); // cut at the edge
  EXPECT_EQ(big.GetPixels_ie24RGB(7, 7), (TRGB{11, 11, 11}));
  EXPECT_EQ(big.GetPixels_ie24RGB(5, 7), (TRGB{0, 0, 0}));
  TIEDibbitmap out;
  ASSERT_TRUE(out.AllocateBits(2, 2, 24));
  big.CopyToTDibBitmap(&out, 6, 6, 2, 2);
  // Byte 3 starts the second 24-bit pixel, so this is out's (1,1), read from big's (7,7).
  EXPECT_EQ(static_cast<uint8_t*>(out.GetScanLine(1))[3], 11);
  TIEDibbitmap bits;
  ASSERT_TRUE(bits.AllocateBits(10, 1, 1));
  // 0xA0 is 1010 0000 in binary, so pixels 0 and 2 are set and pixel 1 is clear.
  static_cast<uint8_t*>(bits.GetScanLine(0))[0] = 0xA0;
  b.CopyFromTDibBitmap(&bits);
  EXPECT_EQ(b.PixelFormat(), ie1g);
  EXPECT_TRUE(b.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(b.GetPixels_ie1g(1, 0));
  EXPECT_TRUE(b.GetPixels_ie1g(2, 0));
}

} // namespace
