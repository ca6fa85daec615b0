// The TBitmap stand-in: sizes, formats, rows, colour tables and copies.
#include "platform/gui/tbitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"

namespace {

// Drives one bitmap class through its pixel memory: each test sets a format and size, writes bytes
// into rows and reads them back after a resize, format change, copy or share. The helper here asks
// a non-const bitmap for a row, which counts as a write and so ends any sharing of pixels; the
// sharing test therefore reads through a const reference instead. The format is set before the
// size in most tests, because the byte offsets they check depend on it. Requests outside the
// bitmap must throw and never yield a pointer.
uint8_t* Row(TBitmap& b, int32_t y) {
  return static_cast<uint8_t*>(b.ScanLine(y));
}

TEST(TBitmapStandIn, NewBitmapIsEmptyDevice) {
  TBitmap b;
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.PixelFormat(), pfDevice);
  EXPECT_EQ(b.RowLength(), 0);
  EXPECT_THROW(b.ScanLine(0), EIEException);
}

TEST(TBitmapStandIn, RowsArePaddedTo32Bits) {
  struct Case {
    TPixelFormat pf;
    // Bits in a row rounded up to whole 32-bit words: at 24 bits, 5 pixels take 120 bits, so 4
    // words or 16 bytes.
    int64_t rowLen; // width 5
  };
  for (const Case& c : {Case{pf1bit, 4}, Case{pf8bit, 8}, Case{pf15bit, 12}, Case{pf16bit, 12},
                        Case{pf24bit, 16}, Case{pf32bit, 20}}) {
    TBitmap b;
    b.SetPixelFormat(c.pf);
    b.SetSize(5, 3);
    EXPECT_EQ(b.RowLength(), c.rowLen) << c.pf;
    EXPECT_EQ(Row(b, 1) - Row(b, 0), c.rowLen) << c.pf; // row 0 on top, rows contiguous
    for (int y = 0; y < 3; ++y)
      for (int64_t i = 0; i < c.rowLen; ++i)
        ASSERT_EQ(Row(b, y)[i], 0) << c.pf;
    EXPECT_THROW(b.ScanLine(3), EIEException);
    EXPECT_THROW(b.ScanLine(-1), EIEException);
  }
  TBitmap b;
  // A refused format must leave the bitmap as it was, so the old format is read back afterwards.
  EXPECT_THROW(b.SetPixelFormat(pf4bit), EIEException);
  EXPECT_EQ(b.PixelFormat(), pfDevice);
}

TEST(TBitmapStandIn, ResizingKeepsTheTopLeftAndClearsTheRest) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 2);
  // Two pixels of 3 bytes fill 6 of the row's 8 bytes. At width 3, byte 6 becomes the blue of a
  // new pixel and has to be 0.
  std::memset(Row(b, 0), 7, 6);
  std::memset(Row(b, 1), 9, 6);
  b.SetWidth(3);
  b.SetHeight(3);
  EXPECT_EQ(Row(b, 0)[5], 7);
  EXPECT_EQ(Row(b, 0)[6], 0);
  EXPECT_EQ(Row(b, 1)[0], 9);
  EXPECT_EQ(Row(b, 2)[0], 0);
  b.SetWidth(0); // one side 0: no rows, the other side kept
  EXPECT_EQ(b.Height(), 3);
  EXPECT_TRUE(b.Empty());
  TBitmap m;
  m.SetPixelFormat(pf1bit);
  m.SetSize(3, 1);
  Row(m, 0)[0] = 0xFF; // bits past the width are not pixels
  m.SetWidth(8);
  EXPECT_EQ(Row(m, 0)[0], 0xE0);
}

TEST(TBitmapStandIn, ColourTablesOfOneAndEightBits) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.ColorTableSize(), 256);
  TRGBQuad q[256];
  ASSERT_EQ(b.GetDIBColorTable(0, 256, q), 256);
  EXPECT_EQ(q[200], (TRGBQuad{200, 200, 200, 0})); // a fresh table is a grey ramp
  // Blue comes first in this struct and red first in a palette entry, so the same colour reads
  // back below as {255, 0, 0, 0}.
  const TRGBQuad red{0, 0, 255, 0};
  // Entry 255 is the last, so of the 5 asked for only 1 is written, and only one may be read from
  // the single colour passed.
  EXPECT_EQ(b.SetDIBColorTable(255, 5, &red), 1); // cut at the end
  TPaletteEntry e[2];
  ASSERT_EQ(b.GetPaletteEntries(254, 2, e), 2);
  EXPECT_EQ(e[1], (TPaletteEntry{255, 0, 0, 0}));
  EXPECT_EQ(b.GetDIBColorTable(300, 1, q), 0);
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(b.ColorTableSize(), 0);
  b.SetMonochrome(true);
  EXPECT_EQ(b.PixelFormat(), pf1bit);
  EXPECT_TRUE(b.Monochrome());
  const TPaletteEntry green[1] = {{0, 255, 0, 0}};
  // One changed entry is enough: being monochrome depends on the table's colours as well as on the
  // format.
  b.SetPaletteEntries(0, 1, green);
  EXPECT_FALSE(b.Monochrome());
}

TEST(TBitmapStandIn, FormatChangesKeepTheColours) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(2, 1);
  uint8_t* p = Row(b, 0);
  p[0] = 10, p[1] = 20, p[2] = 30; // b, g, r
  p[3] = p[4] = p[5] = 255;
  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(Row(b, 0)[2], 30);
  EXPECT_EQ(Row(b, 0)[3], 255); // the fourth byte starts opaque
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(Row(b, 0)[0], 10);
  b.SetPixelFormat(pf1bit);
  TRGBQuad t[2];
  ASSERT_EQ(b.GetDIBColorTable(0, 2, t), 2);
  // Looks the bit up in the table, so the test holds whichever of the two entries is white.
  auto white = [&](int x) {
    const bool bit = (Row(b, 0)[0] & (0x80 >> x)) != 0;
    return t[bit ? 1 : 0].rgbRed == 255;
  };
  EXPECT_FALSE(white(0));
  EXPECT_TRUE(white(1));
  b.SetPixelFormat(pf8bit); // grey table: black and white land on 0 and 255
  EXPECT_EQ(Row(b, 0)[0], 0);
  EXPECT_EQ(Row(b, 0)[1], 255);
}

TEST(TBitmapStandIn, AssignMakesAnIndependentCopy) {
  TBitmap a;
  a.SetPixelFormat(pf8bit);
  a.SetSize(4, 2);
  Row(a, 1)[3] = 77;
  TBitmap b;
  b.Assign(&a);
  EXPECT_EQ(b.PixelFormat(), pf8bit);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(Row(b, 1)[3], 77);
  EXPECT_NE(b.ScanLine(1), a.ScanLine(1));
  Row(b, 1)[3] = 1;
  EXPECT_EQ(Row(a, 1)[3], 77);
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
}

TEST(TBitmapStandIn, SharedPixelsStayTheSourcesAndTheSharerCopiesThemOnAWrite) {
  // Goes through the const ScanLine, which leaves sharing intact; using Row for these checks would
  // itself separate the two bitmaps.
  const uint8_t* (*constRow)(const TBitmap&, int32_t) = [](const TBitmap& b, int32_t y) {
    return static_cast<const uint8_t*>(b.ScanLine(y));
  };
  struct TCase {
    const char* What;
    bool WriteSource;  // else the bitmap that shares
    void (*Write)(TBitmap&);
  };
  const TCase cases[] = {
      {"a row of the one that shares", false, [](TBitmap& b) { Row(b, 2)[4] = 9; }},
      {"a row of the source", true, [](TBitmap& b) { Row(b, 2)[4] = 9; }},
      {"the canvas of the one that shares", false, [](TBitmap& b) { b.Canvas()->SetPixels(1, 2, TColor(0x090909)); }},
      {"a new size of the source", true, [](TBitmap& b) { b.SetSize(5, 4); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TBitmap source, shared;
    source.SetPixelFormat(pf24bit);
    source.SetSize(5, 3);
    // Byte 4 is the green of pixel 1, which the canvas case also overwrites at (1, 2); a write
    // leaking into the other bitmap would show there as 9 instead of 200.
    Row(source, 2)[4] = 200;
    shared.SharePixels(source);
    EXPECT_TRUE(shared.SharesPixelsWith(source));
    EXPECT_EQ(shared.PixelFormat(), pf24bit);
    EXPECT_EQ(shared.Width(), 5);
    EXPECT_EQ(shared.Height(), 3);
    EXPECT_EQ(constRow(shared, 2), constRow(source, 2));  // no copy
    TBitmap& written = c.WriteSource ? source : shared;
    const TBitmap& other = c.WriteSource ? shared : source;
    // Taken before the write, to prove that the sharer is the one that moves to new memory even
    // when the source is written. Pointers held into the source's rows thus stay valid, except
    // when it is resized.
    const uint8_t* sourceRow = constRow(source, 2);
    c.Write(written);
    EXPECT_FALSE(shared.SharesPixelsWith(source));
    // The source's pixels stay where they were, whoever wrote.
    if (source.Height() == 3) {
      EXPECT_EQ(constRow(source, 2), sourceRow);
    }
    EXPECT_EQ(constRow(other, 2)[4], 200);
    EXPECT_EQ(other.Width(), 5);
    EXPECT_EQ(other.Height(), 3);
  }
  // With no pixels there is nothing to share, so even a comparison with itself is false.
  TBitmap alone;
  EXPECT_FALSE(alone.SharesPixelsWith(alone));
  // Either may go first.
  auto source = std::make_unique<TBitmap>();
  source->SetSize(4, 4);
  {
    TBitmap gone;
    gone.SharePixels(*source);
  }
  // The sharer is already destroyed here, and the source's pixels must have outlived it.
  Row(*source, 1)[0] = 1;
  TBitmap stays;
  stays.SharePixels(*source);
  // The opposite order: the remaining bitmap has to keep the pixels alive, then accept a write
  // with no source left.
  source.reset();
  EXPECT_EQ(constRow(stays, 1)[0], 1);
  Row(stays, 1)[0] = 2;
}

} // namespace
