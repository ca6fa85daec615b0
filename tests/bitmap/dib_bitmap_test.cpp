/*
 * Checks a bitmap that keeps its pixels in DIB layout: which sizes and depths it accepts, how rows
 * lie in memory, drawing through its canvas, and copying to its own kind or to a TBitmap. Most
 * tests allocate first and then read the raw bytes through Row, which addresses picture rows, or
 * through Bits, which starts at the bottom row. Tests that compare contents fill the rows with
 * Pattern beforehand. Refusals come in two forms, a false result or an EIEException, and the tests
 * also fix what is left of the earlier image after each.
 */
#include "bitmap/dib_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Gives picture row r as bytes, with r = 0 at the top, so tests can index it without repeating the
// cast of the untyped scan line.
uint8_t* Row(TIEDibbitmap& b, int32_t r) {
  return static_cast<uint8_t*>(b.GetScanLine(r));
}

// Fills every pixel byte with a value that tells row and byte apart.
void Pattern(TIEDibbitmap& b) {
  // RowLen counts the padding, so padding bytes get values too and whole rows can be compared
  // later. The sum wraps at 256; row 2, byte 5 holds 2 * 31 + 5 = 67.
  for (int32_t r = 0; r < b.Height(); ++r)
    for (int64_t i = 0; i < b.RowLen(); ++i)
      Row(b, r)[i] = static_cast<uint8_t>(r * 31 + i);
}

} // namespace

TEST(DibBitmap, NewBitmapIsEmptyWithAPreparedHeader) {
  TIEDibbitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.BitCount(), 0);
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.PixelFormat(), ieNull);
  const TBitmapInfoHeader256& h = b.BitmapInfoHeader();
  // The header is ready before any allocation: 40 is the size of the plain header without the
  // palette entries that follow it, and those start as black and white.
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biCompression, 0u);
  EXPECT_EQ(h.Palette[0].rgbRed, 0);
  EXPECT_EQ(h.Palette[1].rgbRed, 255);
}

TEST(DibBitmap, AllocateAcceptsOnlyOneAndTwentyFourBitFormats) {
  struct Case {
    TIEPixelFormat pf;
    bool ok;
    int32_t bits;
  } cases[] = {{ie1g, true, 1},     {ie24RGB, true, 24}, {ie8g, false, 0},  {ie8p, false, 0},
               {ie32RGB, false, 0}, {ie48RGB, false, 0}, {ieNull, false, 0}};
  for (const auto& c : cases) {
    // A new bitmap for each case, so a refused format cannot pass or fail on what an accepted one
    // left behind.
    TIEDibbitmap b;
    EXPECT_EQ(b.Allocate(7, 3, c.pf), c.ok) << c.pf;
    EXPECT_EQ(b.BitCount(), c.bits) << c.pf;
    EXPECT_EQ(b.PixelFormat(), c.ok ? c.pf : ieNull) << c.pf;
    EXPECT_EQ(b.Bits() != nullptr, c.ok) << c.pf;
  }
  TIEDibbitmap b;
  EXPECT_FALSE(b.Allocate(-2, 3, ie24RGB));
  EXPECT_EQ(b.Bits(), nullptr);
  // The form that takes a colour and an alpha value throws even for a valid size, unlike the
  // negative width above, which gives false.
  EXPECT_THROW(b.Allocate(2, 3, clWhite, 255), EIEException);
}

TEST(DibBitmap, RowsAreBottomUpAndPaddedTo32Bits) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.AllocateBits(3, 4, 24));
  // Three 24-bit pixels take 9 bytes, rounded up to 12; four such rows make the 48 bytes checked
  // below.
  EXPECT_EQ(b.RowLen(), 12);
  EXPECT_EQ(b.Rowlen(), 12);
  uint8_t* bits = static_cast<uint8_t*>(b.Bits());
  EXPECT_EQ(Row(b, 0), bits + 3 * 12); // the top row is the last in memory
  EXPECT_EQ(Row(b, 3), bits);
  for (int i = 0; i < 48; ++i)
    ASSERT_EQ(bits[i], 0);
  const TBitmapInfoHeader256& h = b.BitmapInfoHeader();
  EXPECT_EQ(h.biWidth, 3);
  EXPECT_EQ(h.biHeight, 4); // positive: bottom-up
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 48u);

  // Row length is the bits of a row rounded up to 32: 33 one-bit pixels need 64 bits or 8 bytes,
  // and 5 pixels of 24 bits need 120, so 128 bits or 16 bytes.
  struct Case {
    uint32_t w, bits;
    int64_t rowLen;
  } cases[] = {{1, 1, 4}, {33, 1, 8}, {5, 8, 8}, {3, 16, 8}, {5, 24, 16}, {3, 32, 12}};
  for (const auto& c : cases) {
    ASSERT_TRUE(b.AllocateBits(c.w, 2, c.bits));
    EXPECT_EQ(b.RowLen(), c.rowLen) << c.w << " x " << c.bits;
  }
}

TEST(DibBitmap, ZeroSizeKeepsTheImageOtherBitCountsEmptyIt) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.AllocateBits(4, 4, 24));
  Pattern(b);
  // Kept to show that a refused zero size leaves the pixels alone, not just the dimensions.
  const uint8_t v = Row(b, 2)[5];
  EXPECT_FALSE(b.AllocateBits(0, 4, 24));
  EXPECT_FALSE(b.AllocateBits(4, 0, 24));
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(Row(b, 2)[5], v);
  EXPECT_FALSE(b.AllocateBits(4, 4, 7));
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.Width(), 0);
}

TEST(DibBitmap, SizesADIBCannotHoldFailCleanly) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.AllocateBits(2, 2, 24));
  // Width x 32 bits overflowed 32-bit arithmetic; a side above 2^31 - 1 cannot be a DIB at all.
  EXPECT_THROW(b.AllocateBits(0xFFFFFFFFu, 0xFFFFFFFFu, 32), EIEException);
  // The old 2 x 2 image is gone after the throw, and the size is back to 0 to match the null
  // buffer.
  EXPECT_EQ(b.Bits(), nullptr);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_THROW(b.AllocateBits(0x80000000u, 1, 1), EIEException);
  EXPECT_THROW(b.AllocateBits(1, 0x80000000u, 1), EIEException);
}

TEST(DibBitmap, CannotBeResized) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.AllocateBits(2, 2, 24));
  // Both setters share one signature, so a pointer to member runs the same check on each. FAIL
  // leaves the test at once when a setter does not throw.
  for (auto set : {&TIEDibbitmap::SetWidth, &TIEDibbitmap::SetHeight}) {
    try {
      (b.*set)(5);
      FAIL() << "no exception";
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "Cannot resize TIEDibBitmap");
    }
  }
  EXPECT_EQ(b.Width(), 2);
}

TEST(DibBitmap, HasNoPalette) {
  TIEDibbitmap b;
  ASSERT_TRUE(b.AllocateBits(2, 2, 1));
  b.SetPalette(1, TRGB{1, 2, 3});
  EXPECT_EQ(b.GetPalette(1), (TRGB{0, 0, 0}));
  EXPECT_EQ(b.PaletteBuffer(), nullptr);
  EXPECT_EQ(b.PaletteLength(), 0);
  b.SetPaletteUsed(5);
  EXPECT_EQ(b.PaletteUsed(), 0);
}

TEST(DibBitmap, ACanvasDrawsOnTheRowsTopRowFirst) {
  TIEDibbitmap b;
  EXPECT_EQ(b.Canvas(), nullptr);
  EXPECT_EQ(b.HDC(), 0u);
  EXPECT_EQ(b.DIB(), 0u);
  ASSERT_TRUE(b.AllocateBits(10, 6, 24));
  EXPECT_EQ(b.DIB(), reinterpret_cast<uintptr_t>(b.Bits()));
  TCanvas* c = b.Canvas();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b.HDC(), reinterpret_cast<uintptr_t>(c));
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 10, 6));
  c->Brush()->SetColor(clRed);
  // Right and bottom are excluded: columns 2 to 4 of rows 1 and 2 turn red, which is why column 5
  // and row 3 are still white below.
  c->FillRect(Rect(2, 1, 5, 3));
  // Row 1 of the picture is the fifth row in memory; red is blue 0, green 0, red 255.
  const uint8_t* row1 = static_cast<uint8_t*>(b.Bits()) + 4 * b.Rowlen();
  EXPECT_EQ(row1[2 * 3], 0);
  EXPECT_EQ(row1[2 * 3 + 2], 255);
  EXPECT_EQ(row1[5 * 3], 255);
  EXPECT_EQ(c->Pixels(4, 2), clRed);
  EXPECT_EQ(c->Pixels(4, 3), clWhite);

  // A 1-bit DIB: white sets the bits, black clears them.
  ASSERT_TRUE(b.AllocateBits(16, 2, 1));
  // Fetched again because the rows were reallocated at another depth.
  c = b.Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(Rect(0, 0, 16, 2));
  c->Brush()->SetColor(clBlack);
  c->FillRect(Rect(0, 0, 4, 1));
  // The leftmost pixel is the highest bit, so clearing four pixels from the left leaves 0x0F.
  EXPECT_EQ(Row(b, 0)[0], 0x0F);
  EXPECT_EQ(Row(b, 1)[0], 0xFF);

  // Depths without a colour table to draw with.
  ASSERT_TRUE(b.AllocateBits(4, 4, 8));
  EXPECT_THROW(b.Canvas(), EIEException);
  b.FreeBits();
  EXPECT_EQ(b.HDC(), 0u);
}

TEST(DibBitmap, AssignCopiesAnotherDibBitmapOnly) {
  TIEDibbitmap src;
  ASSERT_TRUE(src.AllocateBits(5, 3, 24));
  Pattern(src);
  TIEDibbitmap dst;
  dst.Assign(&src);
  ASSERT_EQ(dst.Width(), 5);
  EXPECT_EQ(dst.Height(), 3);
  EXPECT_EQ(dst.BitCount(), 24);
  EXPECT_NE(dst.Bits(), src.Bits());
  // Five 24-bit pixels are 15 bytes, padded to 16, in 3 rows.
  EXPECT_EQ(std::memcmp(dst.Bits(), src.Bits(), 16 * 3), 0);

  TIEDibbitmap viaBase;
  viaBase.AssignImage(&src);
  EXPECT_EQ(std::memcmp(viaBase.Bits(), src.Bits(), 16 * 3), 0);

  dst.Assign(&dst); // itself: unchanged
  EXPECT_EQ(std::memcmp(dst.Bits(), src.Bits(), 16 * 3), 0);

  TObject other;
  dst.Assign(&other); // another kind: ignored
  dst.Assign(nullptr);
  EXPECT_EQ(dst.Width(), 5);

  TIEDibbitmap empty;
  // An empty source empties the target, whereas a null source, just above, leaves it as it was.
  dst.Assign(&empty); // used to copy from a null block
  EXPECT_EQ(dst.Bits(), nullptr);
  EXPECT_EQ(dst.Width(), 0);
}

TEST(DibBitmap, CopyToTBitmapTakesDepthAndRows) {
  struct Case {
    uint32_t bits;
    TPixelFormat pf;
  } cases[] = {{1, pf1bit}, {24, pf24bit}, {32, pf32bit}};
  for (const auto& c : cases) {
    TIEDibbitmap b;
    ASSERT_TRUE(b.AllocateBits(9, 3, c.bits));
    Pattern(b);
    TBitmap t;
    b.CopyToTBitmap(&t);
    EXPECT_EQ(t.PixelFormat(), c.pf);
    ASSERT_EQ(t.Width(), 9);
    ASSERT_EQ(t.Height(), 3);
    for (int32_t r = 0; r < 3; ++r)
      EXPECT_EQ(std::memcmp(t.ScanLine(r), Row(b, r), static_cast<size_t>(b.RowLen())), 0)
          << c.bits << " " << r;
  }
  // A 32-bit DIB bitmap has no pixel format of its own but still copies as pf32bit.
  TIEDibbitmap b32;
  ASSERT_TRUE(b32.AllocateBits(2, 2, 32));
  EXPECT_EQ(b32.PixelFormat(), ieNull);
}
