/*
 * Pins down the basic rules for pixels and numbers: format sizes, the byte layout of colour
 * records, rounding, bit reversal and the texts of raised errors. The layout tests copy raw bytes
 * into records, since rows of pixels are read as arrays of them. The point and rectangle
 * conversions follow the same half-to-even rule that the rounding test checks on plain numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/defs.h"
#include "platform/rtl/errors.h"
#include "core/rounding.h"

// Bits are counted for the whole pixel, not per channel: ie48RGB is 3 channels of 16 bits. ie32RGB
// counts its fourth byte as a channel, and ieNull gives 0 for both.
TEST(Defs, PixelFormatTables) {
  struct Case { TIEPixelFormat pf; int bits, channels; };
  const Case cases[] = {{ieNull, 0, 0},  {ie1g, 1, 1},    {ie8p, 8, 1},     {ie8g, 8, 1},
                        {ie16g, 16, 1},  {ie24RGB, 24, 3}, {ie32f, 32, 1},   {ieCMYK, 32, 4},
                        {ie48RGB, 48, 3}, {ieCIELab, 24, 3}, {ie32RGB, 32, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(IEBitsPerPixel(c.pf), c.bits) << c.pf;
    EXPECT_EQ(IEChannelsPerPixel(c.pf), c.channels) << c.pf;
  }
}

// TRGB holds blue first but TRGB48 holds red first, so converting between them must go by field
// and not by position. In TCIELab, a and b are signed: 0xF6 is 246 - 256 = -10.
TEST(Defs, RecordsReadFromMemoryInStorageOrder) {
  const uint8_t rgbBytes[] = {10, 20, 30};
  TRGB rgb;
  std::memcpy(&rgb, rgbBytes, 3);
  EXPECT_EQ(rgb.b, 10);
  EXPECT_EQ(rgb.g, 20);
  EXPECT_EQ(rgb.r, 30);

  const uint16_t words[] = {10, 20, 30};
  TRGB48 rgb48;
  std::memcpy(&rgb48, words, 6);
  EXPECT_EQ(rgb48.r, 10);
  EXPECT_EQ(rgb48.g, 20);
  EXPECT_EQ(rgb48.b, 30);

  const uint8_t labBytes[] = {100, 0xF6, 0x0A};
  TCIELab lab;
  std::memcpy(&lab, labBytes, 3);
  EXPECT_EQ(lab.l, 100);
  EXPECT_EQ(lab.a, -10);
  EXPECT_EQ(lab.b, 10);

  // Rows are arrays of records with no gaps.
  TRGB row[2];
  // Padding to 4 bytes would shift every pixel after the first in a packed row.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&row[1]) - reinterpret_cast<uint8_t*>(&row[0]), 3);
}

TEST(Defs, PointRoundingIsHalfToEven) {
  EXPECT_EQ(IEDPointToPoint({2.5, -2.5}), (TPoint{2, -2}));
  EXPECT_EQ(IEDPointToPoint({0.49999, 0.5}), (TPoint{0, 0}));
  EXPECT_EQ(IEDPointToPoint({1.5, -1.5}), (TPoint{2, -2}));
  EXPECT_EQ(IEDRectToRect({0.5, 1.5, 2.5, 3.5}), (TRect{0, 2, 2, 4}));

  TDRect r = IEMakeDRect(1, 2, 3, 4);
  IEOffsetDRect(r, 1, -1);
  EXPECT_EQ(r, IEMakeDRect(2, 1, 4, 3));
  TDPoint p = IEMakeDPoint(1, 1);
  IEOffsetDPoint(p, 0.5, 2);
  EXPECT_EQ(p, IEMakeDPoint(1.5, 3));
}

// The byte is changed in place. 0x12 is 00010010, which reads backwards as 01001000, or 0x48; 0xA5
// is its own mirror image.
TEST(Defs, ReverseBits) {
  struct Case { uint8_t in, out; };
  for (auto c : {Case{0x01, 0x80}, Case{0x80, 0x01}, Case{0xF0, 0x0F}, Case{0xA5, 0xA5}, Case{0x12, 0x48}}) {
    uint8_t b = c.in;
    IEReverseBitsInByte(b);
    EXPECT_EQ(b, c.out);
  }
}

TEST(Rounding, HalvesToEvenAndTruncTowardZero) {
  struct Case { double v; int64_t round, trunc; };
  const Case cases[] = {{0.5, 0, 0},   {1.5, 2, 1},   {2.5, 2, 2},    {-0.5, 0, 0},
                        {-1.5, -2, -1}, {-2.5, -2, -2}, {2.4999, 2, 2}, {-2.7, -3, -2}};
  for (const auto& c : cases) {
    EXPECT_EQ(IERound(c.v), c.round) << c.v;
    EXPECT_EQ(IETrunc(c.v), c.trunc) << c.v;
  }
  // Inputs with no integer result are still defined: NaN gives 0, and a value too large saturates
  // at the 64-bit maximum.
  EXPECT_EQ(IERound(std::nan("")), 0);
  EXPECT_EQ(IERound(1e300), INT64_MAX);
  // The shift keeps the sign and rounds down, so -3 gives -2, where the division -3 / 2 would give
  // -1.
  EXPECT_EQ(IEShr(-3, 1), -2);
  // The long double overload: 10 x 2.55L is exactly 25.5 there and goes to the even 26.
  EXPECT_EQ(IERound(10 * 2.55L), 26);
}

// Some messages include the value and others drop it, as code 5 does with 123. Code 12 gets the
// same "Unexpected Error" text as code 11.
TEST(Errors, MessageTable) {
  struct Case { uint8_t code; int32_t value; const char* text; };
  const Case cases[] = {
      {0, 0, "Read Error"},
      {4, 17, "Index out of bounds (17)"},
      {5, 123, "Bitmap is unavailable"},
      {7, 999, "File stream is corrupt"},
      {8, 21002, "Error creating GDI+ object (#21002)"},
      {9, 3, "Unable to reposition table (3)"},
      {10, 999, "Unsupported pixel format"},
      {11, 11021, "Unexpected Error (#11021)"},
      {12, 5, "Unexpected Error (#5)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ImagingErrorMessage(c.code, c.value), c.text);
  try {
    // The exception carries the text that the table gives for the same code and value.
    IERaise(4, 3);
    FAIL();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Index out of bounds (3)");
  }
  EXPECT_THROW(IENotAvailableYet("LoadFromFile"), EIEException);
}
