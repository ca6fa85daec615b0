/*
 * Checks bit copying, channel swaps, row repacking, gamma, DIB export and import, and bitmap
 * comparison against small references that do not use the tested routines. RefBit and RefSetBit
 * handle one bit at a time, and BuildDIB turns a DIBFields description into the bytes of a packed
 * DIB. An import test fills the fields, builds the bytes, may damage them, decodes them and reads
 * pixels back through Row and Px. Export tests inspect the bytes directly, and the round trips
 * join both directions. Tests build their own bitmaps and buffers and share no state.
 */
#include "bitmap/codec_pixels.h"
#include "bitmap/quantizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/dib_bitmap.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/le_bytes.h"
#include "bitmap_test_support.h"

namespace {

using pixtest::Get32;
using pixtest::Put16;
using pixtest::Put32;

// ---- Independent references ----

bool RefBit(const std::vector<uint8_t>& b, int64_t n) {
  // Bit 0 is the top bit of byte 0. Bit 9 is in byte 1 and is shifted down by 7 - 1 = 6.
  return (b[size_t(n / 8)] >> (7 - n % 8)) & 1;
}
void RefSetBit(std::vector<uint8_t>& b, int64_t n, bool v) {
  // For bit 9 the mask is 0x80 >> 1 = 0x40 in byte 1. Setting ORs it in and clearing ANDs its
  // complement, so the other seven bits keep their values.
  const uint8_t m = uint8_t(0x80 >> (n % 8));
  b[size_t(n / 8)] = v ? uint8_t(b[size_t(n / 8)] | m) : uint8_t(b[size_t(n / 8)] & ~m);
}

// True only when an EIEException mentions "Invalid DIB". The same exception type with another
// message counts as false, so a failure for a different reason does not pass for a rejected
// header. Other exception types escape and fail the test.
bool ThrowsInvalid(const std::function<void()>& f) {
  try {
    f();
  } catch (const EIEException& e) {
    return std::string(e.what()).find("Invalid DIB") != std::string::npos;
  }
  return false;
}

// ---- Packed DIB builder ----

struct DIBFields {
  int32_t Width = 0;
  int32_t Height = 0; // negative: top-down
  uint16_t Bits = 24;
  // 0 means plain pixels and 3 means bit fields described by Masks. For video frames this holds a
  // four-character code.
  uint32_t Compression = 0;
  // 40 is the basic header and 124 the version 5 one. The value also decides where BuildDIB puts
  // the masks and where the colour table starts.
  uint32_t HeaderSize = 40;
  // 0 stands for the full table of the depth, such as 256 entries at 8 bits. A shorter Table needs
  // its real count here, otherwise the pixels would be looked for too far on.
  uint32_t ClrUsed = 0;
  std::vector<uint32_t> Table;            // 0x00RRGGBB entries
  std::vector<uint32_t> Masks;            // after a 40-byte header, or inside a larger one
  std::vector<std::vector<uint8_t>> Rows; // top row first, unpadded
};

// Header, masks, table, then the rows padded to 4 bytes in storage order.
std::vector<uint8_t> BuildDIB(const DIBFields& s) {
  // The header starts as zeros, so fields that are not written below, such as the resolution, read
  // as 0.
  std::vector<uint8_t> v(s.HeaderSize, 0);
  Put32(v, 0, s.HeaderSize);
  Put32(v, 4, uint32_t(s.Width));
  // The cast keeps the two's complement bits, so a negative height is stored as the format expects
  // for top-down rows.
  Put32(v, 8, uint32_t(s.Height));
  Put16(v, 12, 1);
  Put16(v, 14, s.Bits);
  Put32(v, 16, s.Compression);
  Put32(v, 32, s.ClrUsed);
  for (size_t i = 0; i < s.Masks.size(); ++i) {
    // A larger header has room for the masks at offset 40. After a 40-byte header they follow as
    // separate words, ahead of the colour table.
    if (s.HeaderSize > 40) {
      Put32(v, 40 + 4 * i, s.Masks[i]);
    } else {
      v.resize(v.size() + 4);
      Put32(v, v.size() - 4, s.Masks[i]);
    }
  }
  for (uint32_t c : s.Table) {
    v.resize(v.size() + 4);
    Put32(v, v.size() - 4, c);
  }
  // Rounds a row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes. The 64-bit product keeps a large width from overflowing.
  const size_t rowLen = size_t((int64_t(s.Width) * s.Bits + 31) / 32 * 4);
  const int32_t h = s.Height < 0 ? -s.Height : s.Height;
  // With no Rows given the result ends after the table, which suits tests that pass the pixels in
  // a separate buffer.
  for (int32_t i = 0; i < h && !s.Rows.empty(); ++i) {
    // Rows are described top first. A bottom-up DIB stores them reversed, so with two rows storage
    // row 0 takes image row 1.
    const auto& row = s.Rows[size_t(s.Height < 0 ? i : h - 1 - i)];
    std::vector<uint8_t> padded(rowLen, 0);
    // A row shorter than the stored length is filled up with zeros and a longer one is cut, so no
    // padding has to be spelled out in the tests.
    std::memcpy(padded.data(), row.data(), std::min(row.size(), rowLen));
    v.insert(v.end(), padded.begin(), padded.end());
  }
  return v;
}

uint8_t* Row(TIEBitmap& b, int32_t r) {
  return static_cast<uint8_t*>(b.GetScanLine(r));
}
// Valid for 24-bit bitmaps only, since the row is read as an array of 3-byte TRGB values.
TRGB Px(TIEBitmap& b, int32_t x, int32_t y) {
  return reinterpret_cast<TRGB*>(Row(b, y))[x];
}

// TRGB lists blue first, the order in memory. This lets the tables below name colours as red,
// green, blue, while a literal TRGB{1, 2, 3} still means raw bytes.
constexpr TRGB RGB(uint8_t r, uint8_t g, uint8_t b) {
  return TRGB{b, g, r};
}

} // namespace

// ---- Bits ----

TEST(CodecPixelsBits, MaskTables) {
  // For k = 3 the four tables hold 0x10 (that bit alone), 0xE0 (the first three bits), 0x07 (the
  // last three) and 0xF8 (0xFF shifted up by three, cut to a byte).
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(IEBitMask1[k], 0x80 >> k);
    EXPECT_EQ(IELeadingBitsMask[k], uint8_t(0xFF00 >> k));
    EXPECT_EQ(IETrailingBitsMask[k], (1 << k) - 1);
    EXPECT_EQ(IEShiftedFFMask[k], uint8_t(0xFF << k));
  }
}

TEST(CodecPixelsBits, GetAndSetBitAreMostSignificantFirst) {
  uint8_t b[2] = {0, 0xFF};
  // Bits 0 and 7 are the two ends of byte 0, giving 0x80 + 0x01 = 0x81. Clearing bit 9 takes 0x40
  // out of 0xFF and leaves 0xBF.
  _IESetBit(b, 0, true);
  _IESetBit(b, 7, true);
  _IESetBit(b, 9, false);
  EXPECT_EQ(b[0], 0x81);
  EXPECT_EQ(b[1], 0xBF);
  EXPECT_TRUE(_IEGetBit(b, 0));
  EXPECT_FALSE(_IEGetBit(b, 1));
  EXPECT_FALSE(_IEGetBit(b, 9));
  EXPECT_TRUE(_IEGetBit(b, 15));
}

TEST(CodecPixelsBits, CopyBitsThreeBitsFromSixToSevenKeepsTheNeighbours) {
  uint8_t src[2] = {0x03, 0x80}; // bits 6, 7, 8 set
  uint8_t dst[3] = {0x55, 0x55, 0x55};
  // The arguments after the buffers are the destination bit 7, the source length of 2 bytes, the
  // count 3 and the source bit 6. Both runs cross a byte boundary, at different offsets.
  _IECopyBits(dst, src, 7, 2, 3, 6);
  // Bits 7, 8, 9 become 1; bits 0..6 and 10.. keep 0x55's pattern.
  EXPECT_EQ(dst[0], 0x55);
  // 0x55 already ends in a 1, so bit 7 changes nothing in byte 0. Bits 8 and 9 turn the leading 01
  // of the next byte into 11, and 0x55 becomes 0xD5.
  EXPECT_EQ(dst[1], 0xD5);
  EXPECT_EQ(dst[2], 0x55);
}

TEST(CodecPixelsBits, CopyBitsMatchesABitByBitCopyForEveryAlignment) {
  const std::vector<uint8_t> src = RandomBytes(8, 1);
  // The destination is random too, and whole buffers are compared, so a bit changed on either side
  // of the run is noticed. At most 17 + 44 = 61 of its 80 bits are reached.
  const std::vector<uint8_t> dst0 = RandomBytes(10, 2);
  // Starting bits 0 to 17 cover each pairing of source and destination offsets within a byte.
  // Counts up to 44 range from runs inside one byte to runs over several whole bytes.
  for (int32_t sp = 0; sp < 18; ++sp)
    for (int32_t dp = 0; dp < 18; ++dp)
      for (int32_t n = 1; n + sp <= 64 && n <= 44; ++n) {
        std::vector<uint8_t> dst = dst0, ref = dst0, byBit = dst0;
        _IECopyBits(dst.data(), src.data(), dp, int32_t(src.size()), n, sp);
        _IECopyBitsByBit(byBit.data(), src.data(), dp, 0, n, sp);
        for (int32_t i = 0; i < n; ++i)
          RefSetBit(ref, dp + i, RefBit(src, sp + i));
        ASSERT_EQ(dst, ref) << "src " << sp << " dst " << dp << " count " << n;
        ASSERT_EQ(byBit, ref) << "by bit: src " << sp << " dst " << dp << " count " << n;
      }
}

TEST(CodecPixelsBits, CopyBitsReadsNoFurtherThanSrcLen) {
  // An exact-size heap buffer: ASan reports any read past it. Bits past SrcLen read as 0.
  auto src = std::make_unique<uint8_t[]>(2);
  src[0] = 0xFF;
  src[1] = 0xFF;
  for (int32_t dp : {0, 3}) {
    std::vector<uint8_t> dst(6, 0xAA), ref(6, 0xAA);
    _IECopyBits(dst.data(), src.get(), dp, 2, 24, 5);
    // The source has 16 bits and reading starts at bit 5, so the first 11 copied bits are 1 and
    // the other 13 are 0. Bits outside the 24 keep the 0xAA pattern.
    for (int32_t i = 0; i < 24; ++i)
      RefSetBit(ref, dp + i, 5 + i < 16);
    EXPECT_EQ(dst, ref) << dp;
  }
  std::vector<uint8_t> dst(4, 0xAA);
  // Asking for 32 bits from 16 fills the last two bytes with zeros; they must not keep their old
  // 0xAA.
  _IECopyBits(dst.data(), src.get(), 0, 2, 32, 0); // aligned path
  EXPECT_EQ(dst, (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));
}

TEST(CodecPixelsBits, CopyBitsDoesNothingForEmptyOrNegativeRuns) {
  const uint8_t src[2] = {0xFF, 0xFF};
  // The four cases are a count of zero, a negative count, a negative destination bit and a
  // negative source bit. Both copy routines run on the same buffer, which must come out unchanged.
  struct Case {
    int32_t dp, n, sp;
  } cases[] = {{0, 0, 0}, {0, -5, 0}, {-1, 4, 0}, {0, 4, -1}};
  for (const auto& c : cases) {
    uint8_t dst[2] = {0x12, 0x34};
    _IECopyBits(dst, src, c.dp, 2, c.n, c.sp);
    _IECopyBitsByBit(dst, src, c.dp, 0, c.n, c.sp);
    EXPECT_EQ(dst[0], 0x12);
    EXPECT_EQ(dst[1], 0x34);
  }
}

TEST(CodecPixelsBits, InvertBufferAndRows) {
  uint8_t b[3] = {0x00, 0xF0, 0x5A};
  // The length is 2, so the third byte must survive.
  _IEInvertBuffer(b, 2);
  EXPECT_EQ(b[0], 0xFF);
  EXPECT_EQ(b[1], 0x0F);
  EXPECT_EQ(b[2], 0x5A);

  // Byte-aligned rows of an odd length: the last byte of each row was left as it was.
  TIEBitmap bmp(20, 3, ie1g);
  // With byte alignment 20 pixels take 3 bytes instead of the 4 of a row padded to 32 bits. This
  // gives a row length that is not a multiple of a larger word.
  bmp.SetBitAlignment(8);
  ASSERT_EQ(bmp.RowLen(), 3);
  for (int32_t r = 0; r < 3; ++r)
    std::memset(Row(bmp, r), 0x0F + r, 3);
  _IEInvertRows(&bmp);
  for (int32_t r = 0; r < 3; ++r)
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Row(bmp, r)[i], uint8_t(~(0x0F + r))) << r << " " << i;
  // A null bitmap is accepted and does nothing.
  _IEInvertRows(nullptr);
}

// ---- Red/blue exchange ----

TEST(CodecPixelsSwap, RedBlueExchangeForEveryCountLeavesTheRestAlone) {
  // The counts include zero, single pixels and values just above 16 and 32, where a routine
  // working on blocks has a remainder to finish.
  for (int64_t count : {0, 1, 2, 5, 16, 17, 33}) {
    // Six bytes follow the last 48-bit pixel, so a swap that runs one pixel too far changes bytes
    // the comparison covers.
    const std::vector<uint8_t> src = RandomBytes(size_t(6 * count + 6), uint32_t(count));
    std::vector<uint8_t> ref24 = src, ref48 = src;
    for (int64_t i = 0; i < count; ++i) {
      std::swap(ref24[size_t(3 * i)], ref24[size_t(3 * i + 2)]);
      // A 48-bit pixel has two bytes per channel, so red and blue change places as pairs: bytes 0
      // and 1 with 4 and 5. Green, bytes 2 and 3, stays.
      std::swap(ref48[size_t(6 * i)], ref48[size_t(6 * i + 4)]);
      std::swap(ref48[size_t(6 * i + 1)], ref48[size_t(6 * i + 5)]);
    }
    // The copying variant gets a destination full of 0xEE. Everything past 3 * count bytes must
    // still hold that value afterwards.
    std::vector<uint8_t> a = src, b = src, c = src, d(src.size(), 0xEE);
    _IESwapRB24(a.data(), count);
    _IESwapRedBlue24(b.data(), count);
    _IESwapRB48(c.data(), count);
    _IECopySwapRB24(d.data(), src.data(), count);
    EXPECT_EQ(a, ref24) << count;
    EXPECT_EQ(b, ref24) << count;
    EXPECT_EQ(c, ref48) << count;
    for (size_t i = 0; i < d.size(); ++i)
      ASSERT_EQ(d[i], i < size_t(3 * count) ? ref24[i] : 0xEE) << count << " " << i;
  }
}

// ---- Row repacking ----

TEST(CodecPixelsRows, ConvertRowBitDepthTable) {
  // The three channels depend on the index in different ways, so a wrong entry or swapped channels
  // change the result.
  TRGB pal[256];
  for (int i = 0; i < 256; ++i)
    pal[i] = RGB(uint8_t(i), uint8_t(255 - i), uint8_t(i / 2));
  struct Case {
    const char* name;
    uint16_t srcBits, dstBits, width;
    std::vector<uint8_t> src;
    // Holds the destination before the call, because some conversions merge into it or leave it
    // alone.
    std::vector<uint8_t> dstBefore;
    std::vector<uint8_t> expected;
    // The returned byte count of the destination row. It is given even for supported depths whose
    // pair has no conversion, as in "4->1 untouched".
    int32_t result;
  };
  // Lists palette entries as blue, green, red bytes, the order of a 24-bit row.
  auto rgb = [&](std::initializer_list<int> idx) {
    std::vector<uint8_t> v;
    for (int i : idx)
      v.insert(v.end(), {pal[i].b, pal[i].g, pal[i].r});
    return v;
  };
  // In "1->4 ORs" the source bits 1, 0, 1 are ORed in as nibbles: 0x00 becomes 0x10, and 0x20
  // becomes 0x30. A caller must therefore clear the destination first. In "8->1 low bit" only the
  // lowest bit of each index counts, so 3 gives 1: the first eight indexes make 10110001, or 0xB1,
  // and the ninth makes 0x80.
  const std::vector<Case> cases = {
      {"1->1", 1, 1, 10, {0xA5, 0xC0}, {0, 0}, {0xA5, 0xC0}, 2},
      {"1->4 ORs", 1, 4, 3, {0xA0}, {0x00, 0x20}, {0x10, 0x30}, 2},
      {"1->8", 1, 8, 4, {0x50}, {9, 9, 9, 9}, {0, 1, 0, 1}, 4},
      {"1->24", 1, 24, 2, {0x40}, std::vector<uint8_t>(6), rgb({0, 1}), 6},
      {"4->4", 4, 4, 3, {0x12, 0x30}, {0, 0}, {0x12, 0x30}, 2},
      {"4->8", 4, 8, 3, {0x1F, 0xE0}, {0, 0, 0}, {1, 15, 14}, 3},
      {"4->24", 4, 24, 3, {0x1F, 0xE0}, std::vector<uint8_t>(9), rgb({1, 15, 14}), 9},
      {"8->1 low bit", 8, 1, 9, {1, 0, 1, 1, 0, 0, 0, 3, 1}, {0xFF, 0xFF}, {0xB1, 0x80}, 2},
      {"8->8", 8, 8, 3, {7, 8, 9}, {0, 0, 0}, {7, 8, 9}, 3},
      {"8->24", 8, 24, 2, {200, 3}, std::vector<uint8_t>(6), rgb({200, 3}), 6},
      {"24->24", 24, 24, 2, {1, 2, 3, 4, 5, 6}, std::vector<uint8_t>(6), {1, 2, 3, 4, 5, 6}, 6},
      {"32->24", 32, 24, 2, {1, 2, 3, 4, 5, 6, 7, 8}, std::vector<uint8_t>(6), {1, 2, 3, 5, 6, 7}, 6},
      {"4->1 untouched", 4, 1, 3, {0xFF, 0xFF}, {0x42}, {0x42}, 1},
      {"32->8 untouched", 32, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 9}, {9, 9}, 2},
      {"8->16 no such destination", 8, 16, 2, {1, 2}, {9, 9}, {9, 9}, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dst = c.dstBefore;
    const int32_t n =
        _IEConvertRowBitDepth(c.src.data(), dst.data(), c.srcBits, nullptr, pal, c.width, c.dstBits);
    EXPECT_EQ(n, c.result) << c.name;
    EXPECT_EQ(dst, c.expected) << c.name;
  }
}

TEST(CodecPixelsRows, ConvertRowBitDepthNeedsPaletteAndQuantizer) {
  uint8_t src[6] = {}, dst[6] = {};
  // Going from indexes to colours needs a palette, and going from colours to indexes needs a
  // quantizer. A missing one raises an exception. With a width of 0 neither is looked at and the
  // result is 0.
  EXPECT_THROW(_IEConvertRowBitDepth(src, dst, 8, nullptr, nullptr, 2, 24), EIEException);
  EXPECT_THROW(_IEConvertRowBitDepth(src, dst, 24, nullptr, nullptr, 2, 8), EIEException);
  EXPECT_EQ(_IEConvertRowBitDepth(src, dst, 24, nullptr, nullptr, 0, 8), 0); // no pixel, no question
}

TEST(CodecPixelsRows, ConvertRowBitDepthToPaletteTakesTheNearestColour) {
  // 24 -> 8 and 24 -> 4 through a two-colour quantiser: a colour the palette lacks maps to the
  // nearer entry, never to an invalid index.
  TIEBitmap twoColours(2, 1, ie24RGB);
  twoColours.SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  twoColours.SetPixels_ie24RGB(1, 0, TRGB{250, 250, 250});
  std::vector<TRGB> palette(2);
  TIEQuantizer q(&twoColours, palette, 2);
  // The order of the palette is the quantizer's own choice, so the test asks for both indexes
  // instead of assuming 0 and 1.
  const int32_t black = q.GetNearestRGBIndex(TRGB{0, 0, 0});
  const int32_t white = q.GetNearestRGBIndex(TRGB{250, 250, 250});
  ASSERT_NE(black, white);
  // Grey 10 is 10 away from black and 240 from the light entry, and grey 240 is 10 from the light
  // one. The third pixel is an exact match.
  const uint8_t src[9] = {10, 10, 10, 240, 240, 240, 0, 0, 0};
  uint8_t dst8[3] = {};
  _IEConvertRowBitDepth(src, dst8, 24, &q, nullptr, 3, 8);
  EXPECT_EQ(dst8[0], black);
  EXPECT_EQ(dst8[1], white);
  EXPECT_EQ(dst8[2], black);
  uint8_t dst4[2] = {};
  _IEConvertRowBitDepth(src, dst4, 24, &q, nullptr, 3, 4);
  // The first pixel goes into the high nibble. With three pixels the last low nibble is unused, so
  // only the high half of the second byte is compared.
  EXPECT_EQ(dst4[0], uint8_t((black << 4) | white));
  EXPECT_EQ(dst4[1] >> 4, black);
}

// ---- Gamma ----

TEST(CodecPixelsGamma, GammaAppliesToPixelBytesOnly) {
  DIBFields s;
  s.Width = 3;
  s.Height = 2;
  s.Rows = {{0, 1, 64, 128, 200, 255, 10, 20, 30}, {254, 100, 50, 5, 6, 7, 8, 9, 250}};
  for (double gamma : {1.0, 2.2, 0.45}) {
    std::vector<uint8_t> dib = BuildDIB(s);
    const size_t rowsAt = 40;
    // 9 pixel bytes are padded to 12, and these three lie between the stored rows. The marker 0x77
    // shows whether gamma is applied to them by mistake.
    dib[rowsAt + 9] = dib[rowsAt + 10] = dib[rowsAt + 11] = 0x77; // padding of the bottom row
    _IEGammaPackedDIB24(dib, gamma);
    for (int r = 0; r < 2; ++r)
      for (int i = 0; i < 9; ++i) {
        const uint8_t v = s.Rows[size_t(1 - r)][size_t(i)]; // storage row r is image row 1 - r
        // The expected value is 255 * (v / 255)^(1 / gamma), rounded. For v = 64 and gamma 2.2
        // that is 255 * 0.533, or 136. Gamma 1.0 must leave each value as it was.
        const double want = std::nearbyint(std::pow(v / 255.0, 1.0 / gamma) * 255.0);
        EXPECT_EQ(dib[rowsAt + size_t(12 * r + i)], uint8_t(want)) << gamma << " " << int(v);
      }
    EXPECT_EQ(dib[rowsAt + 9], 0x77);
    EXPECT_EQ(dib[rowsAt + 11], 0x77);
  }
}

TEST(CodecPixelsGamma, OtherDIBsAreLeftAloneTruncatedOnesRefused) {
  DIBFields s;
  s.Width = 2;
  s.Height = 1;
  s.Bits = 8;
  s.Table = std::vector<uint32_t>(256, 0x808080);
  s.Rows = {{10, 20}};
  std::vector<uint8_t> dib = BuildDIB(s);
  const std::vector<uint8_t> before = dib;
  // An 8-bit DIB holds indexes, for which gamma has no meaning, so neither the pixels nor the
  // table may change.
  _IEGammaPackedDIB24(dib, 2.2);
  EXPECT_EQ(dib, before);

  s.Bits = 24;
  s.Table.clear();
  s.Rows = {{10, 20, 30, 40, 50, 60}};
  dib = BuildDIB(s);
  // The DIB has 40 + 8 bytes, and losing even one byte of padding makes it incomplete. It must be
  // refused, not handled in part.
  dib.resize(dib.size() - 1);
  EXPECT_THROW(_IEGammaPackedDIB24(dib, 2.2), EIEException);
  // A null block of length 0 is accepted and does nothing.
  _IEGammaPackedDIB24(nullptr, 0, 2.2);
}

// ---- DIB export ----

TEST(CodecPixelsDIBExport, TwentyFourBitFiveByThreeIsNinetyTwoBytesBottomRowFirst) {
  TIEBitmap bmp(5, 3, ie24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x)
      reinterpret_cast<TRGB*>(Row(bmp, y))[x] = RGB(uint8_t(10 * y), uint8_t(x), 200);
  // Zero for the right and bottom edges stands for the bitmap's own size, so this exports the
  // whole image. The last two numbers are the resolution in dots per inch.
  const TIEPackedDIB dib = _CopyBitmaptoDIBEx(&bmp, 0, 0, 0, 0, 300, 72);
  // A row of 5 pixels is 15 bytes, padded to 16. Header 40, three rows 48 and 4 spare bytes make
  // 92.
  ASSERT_EQ(dib.size(), 40u + 4 + 16 * 3);
  EXPECT_EQ(Get32(dib, 0), 40u);
  EXPECT_EQ(Get32(dib, 4), 5u);
  EXPECT_EQ(Get32(dib, 8), 3u);
  EXPECT_EQ(dib[12], 1);
  EXPECT_EQ(dib[14], 24);
  EXPECT_EQ(Get32(dib, 16), 0u);
  EXPECT_EQ(Get32(dib, 24), 11811u); // Trunc(300 x 39.3700787)
  EXPECT_EQ(Get32(dib, 28), 2834u);  // Trunc(72 x 39.3700787)
  for (int32_t j = 0; j < 3; ++j) {
    const uint8_t* row = dib.data() + 40 + 16 * j;
    // Stored row j must equal image row 2 - j. Only 15 bytes are compared, because the padding
    // byte has its own check.
    EXPECT_EQ(std::memcmp(row, Row(bmp, 2 - j), 15), 0) << j;
    EXPECT_EQ(row[15], 0) << "padding " << j;
  }
  EXPECT_EQ(Get32(dib, 88), 0u); // the spare 4 bytes
}

TEST(CodecPixelsDIBExport, RegionsOfOneAndEightBitImages) {
  TIEBitmap mono(20, 3, ie1g);
  const std::vector<uint8_t> bits = RandomBytes(12, 7);
  for (int32_t y = 0; y < 3; ++y)
    std::memcpy(Row(mono, y), bits.data() + 4 * y, 3);
  // Right and bottom are exclusive: columns 3 to 13 and rows 1 to 2 give 11 x 2 pixels. The size
  // is the header, two table entries, two 4-byte rows and the 4 spare bytes.
  const TIEPackedDIB d1 = _CopyBitmaptoDIBEx(&mono, 3, 1, 14, 3, 96, 96);
  ASSERT_EQ(d1.size(), 40u + 8 + 4 * 2 + 4);
  EXPECT_EQ(Get32(d1, 4), 11u);
  EXPECT_EQ(Get32(d1, 8), 2u);
  EXPECT_EQ(d1[14], 1);
  EXPECT_EQ(Get32(d1, 40), 0x00000000u);
  EXPECT_EQ(Get32(d1, 44), 0xFFFFFFFFu);
  for (int32_t j = 0; j < 2; ++j) {
    const std::vector<uint8_t> row(d1.begin() + 48 + 4 * j, d1.begin() + 52 + 4 * j);
    std::vector<uint8_t> srcRow(Row(mono, 2 - j), Row(mono, 2 - j) + 4);
    // The region starts in the middle of a byte, so stored bit i is source bit 3 + i for the first
    // 11. The other 21 bits must be 0: source pixels right of the region may not leak into the
    // padding.
    for (int32_t i = 0; i < 32; ++i)
      EXPECT_EQ(RefBit(row, i), i < 11 && RefBit(srcRow, 3 + i)) << j << " " << i;
  }

  TIEBitmap pal(3, 2, ie8p);
  pal.SetPalette(0, RGB(1, 2, 3));
  pal.SetPalette(255, RGB(250, 251, 252));
  Row(pal, 0)[1] = 255;
  // The left edge is 1 and the right edge 0, meaning the bitmap's width of 3, so two columns are
  // exported. Each 2-byte row is padded to 4.
  const TIEPackedDIB d8 = _CopyBitmaptoDIBEx(&pal, 1, 0, 0, 0, 0, 0);
  ASSERT_EQ(d8.size(), 40u + 1024 + 4 * 2 + 4);
  EXPECT_EQ(d8[14], 8);
  // Table entries read as 0x00RRGGBB, with the unused top byte at 0.
  EXPECT_EQ(Get32(d8, 40), 0x00010203u);
  EXPECT_EQ(Get32(d8, 40 + 4 * 255), 0x00FAFBFCu);
  EXPECT_EQ(d8[40 + 1024 + 4], 255); // top row, x = 1, is the second stored row

  TIEBitmap grey(2, 1, ie8g);
  // A grey bitmap has no palette of its own, so the export writes a ramp in which entry i is i in
  // all three channels.
  const TIEPackedDIB dg = _CopyBitmaptoDIBEx(&grey, 0, 0, 0, 0, 0, 0);
  for (uint32_t i = 0; i < 256; ++i)
    ASSERT_EQ(Get32(dg, 40 + 4 * i), i * 0x010101u);
}

TEST(CodecPixelsDIBExport, RectanglesOutsideTheBitmapAreRefused) {
  TIEBitmap bmp(4, 4, ie24RGB);
  // The rejected rectangles have a negative left edge, a right edge past the width, a left edge
  // beyond the right one and a bottom edge past the height. A null bitmap is refused as well.
  EXPECT_THROW(_CopyBitmaptoDIBEx(&bmp, -1, 0, 0, 0, 0, 0), EIEException);
  EXPECT_THROW(_CopyBitmaptoDIBEx(&bmp, 0, 0, 5, 0, 0, 0), EIEException);
  EXPECT_THROW(_CopyBitmaptoDIBEx(&bmp, 3, 0, 2, 0, 0, 0), EIEException);
  EXPECT_THROW(_CopyBitmaptoDIBEx(&bmp, 0, 2, 4, 5, 0, 0), EIEException);
  EXPECT_THROW(_CopyBitmaptoDIBEx(nullptr, 0, 0, 0, 0, 0, 0), EIEException);
}

TEST(CodecPixelsDIBExport, OtherFormatsBecomeTwentyFourBits) {
  TIEBitmap bmp(3, 2, ie48RGB);
  const TIEPackedDIB dib = _CopyBitmaptoDIBEx(&bmp, 0, 0, 0, 0, 0, 0);
  // Three 24-bit pixels take 9 bytes, padded to 12, for each of the two rows. No colour table is
  // written.
  ASSERT_EQ(dib.size(), 40u + 12 * 2 + 4);
  EXPECT_EQ(dib[14], 24);
}

// ---- DIB import ----

TEST(CodecPixelsDIBImport, UncompressedDepthsTable) {
  std::vector<uint32_t> table16(16);
  for (uint32_t i = 0; i < 16; ++i)
    table16[i] = i * 0x100000u + i * 0x10u; // r = 16i, b = 16i
  struct Case {
    const char* name;
    DIBFields fields;
    std::vector<TRGB> expected; // 3 x 2, top row first
  };
  // Fills in the 3 x 2 size and leaves the rest at the defaults: bottom-up, uncompressed, with a
  // 40-byte header.
  auto fields = [](uint16_t bits, std::vector<uint32_t> table, std::vector<std::vector<uint8_t>> rows) {
    DIBFields s;
    s.Width = 3;
    s.Height = 2;
    s.Bits = bits;
    s.Table = std::move(table);
    s.Rows = std::move(rows);
    return s;
  };
  // In the 4-bit case the high nibble is the left pixel, so 0x1F, 0x30 are the indexes 1, 15, 3.
  // In the 8-bit case index 200 is past the four colours and takes the last one, entry 3. In the
  // 555 case the bytes 0x21, 0x04 form 0x0421, which is 1 in each field, and 255 / 31 is about 8.
  std::vector<Case> cases = {
      {"4 bit",
       fields(4, table16, {{0x1F, 0x30}, {0x02, 0xE0}}),
       {RGB(16, 0, 16), RGB(240, 0, 240), RGB(48, 0, 48), RGB(0, 0, 0), RGB(32, 0, 32), RGB(224, 0, 224)}},
      {"8 bit, 4 colours, index past them clamps",
       fields(8, {0x010203, 0x040506, 0x070809, 0x0A0B0C}, {{0, 1, 2}, {3, 200, 1}}),
       {RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9), RGB(10, 11, 12), RGB(10, 11, 12), RGB(4, 5, 6)}},
      {"16 bit 555",
       fields(16, {}, {{0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00}, {0xE0, 0x03, 0, 0, 0x21, 0x04}}),
       // Fields scaled to 8 bits: a full field is 255, 1 of 31 is 8.
       {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 255, 0), RGB(0, 0, 0), RGB(8, 8, 8)}},
      {"24 bit",
       fields(24, {}, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}),
       {TRGB{1, 2, 3}, TRGB{4, 5, 6}, TRGB{7, 8, 9}, TRGB{10, 11, 12}, TRGB{13, 14, 15}, TRGB{16, 17, 18}}},
      {"32 bit",
       fields(32, {},
              {{1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99}, {10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0}}),
       {TRGB{1, 2, 3}, TRGB{4, 5, 6}, TRGB{7, 8, 9}, TRGB{10, 11, 12}, TRGB{13, 14, 15}, TRGB{16, 17, 18}}},
  };
  // The 8-bit case lists four colours only.
  cases[1].fields.ClrUsed = 4;
  // Bit fields: 565 masks after a 40-byte header, and inside a 124-byte header.
  Case f565{"16 bit 565 bit fields",
            fields(16, {}, {{0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07}, {0x1F, 0, 0, 0, 0, 0}}),
            {RGB(255, 255, 255), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(0, 0, 0), RGB(0, 0, 0)}};
  f565.fields.Compression = 3;
  // Red and blue have 5 bits and green has 6, yet a full field must reach 255 in each of them.
  f565.fields.Masks = {0xF800, 0x07E0, 0x001F};
  cases.push_back(f565);
  f565.name = "16 bit 565 bit fields, version 5 header";
  // The same pixels and masks are used again, but BuildDIB now puts the masks inside the header
  // and the pixels start after byte 124.
  f565.fields.HeaderSize = 124;
  cases.push_back(f565);
  Case f32{"32 bit bit fields", cases[4].fields, cases[4].expected};
  f32.fields.Compression = 3;
  // These masks describe the usual 32-bit layout, so the expected pixels are those of the plain
  // 32-bit case. Only the way the masks are found differs.
  f32.fields.Masks = {0xFF0000, 0xFF00, 0xFF};
  cases.push_back(f32);

  for (const auto& c : cases) {
    const std::vector<uint8_t> dib = BuildDIB(c.fields);
    TIEBitmap bmp;
    // The return value is the depth of the DIB, while the bitmap itself becomes 24-bit in all of
    // these cases.
    ASSERT_EQ(_IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp), c.fields.Bits) << c.name;
    ASSERT_EQ(bmp.PixelFormat(), ie24RGB) << c.name;
    ASSERT_EQ(bmp.Width(), 3) << c.name;
    ASSERT_EQ(bmp.Height(), 2) << c.name;
    for (int32_t i = 0; i < 6; ++i)
      EXPECT_EQ(Px(bmp, i % 3, i / 3), c.expected[size_t(i)]) << c.name << " pixel " << i;
  }
}

TEST(CodecPixelsDIBImport, OneBitKeepsWhiteWhiteWhateverTheTableOrHeader) {
  struct Case {
    const char* name;
    uint32_t headerSize;
    std::vector<uint32_t> table;
    std::vector<uint32_t> masks; // only to put bytes into a larger header
    uint8_t expectedTop;
  };
  // The top row 0xA0 has the pixels 1, 0, 1. With black first in the table they are kept as 101,
  // and with white first they are inverted to 010, which is 0x40. In both cases a set bit in the
  // result means white.
  const Case cases[] = {
      {"black, white", 40, {0x000000, 0xFFFFFF}, {}, 0xA0},
      {"white, black", 40, {0xFFFFFF, 0x000000}, {}, 0x40},
      // A version 5 header: entry 0 lies at offset 124, not 40; byte 42 is header data.
      {"v5 white, black", 124, {0xFFFFFF, 0x000000}, {}, 0x40},
      {"v5 black, white, 0xFF at byte 42", 124, {0x000000, 0xFFFFFF}, {0x00FF0000}, 0xA0},
  };
  for (const auto& c : cases) {
    DIBFields s;
    s.Width = 3;
    s.Height = 2;
    s.Bits = 1;
    s.HeaderSize = c.headerSize;
    s.Table = c.table;
    s.Masks = c.masks;
    s.Rows = {{0xA0}, {0x40}};
    const std::vector<uint8_t> dib = BuildDIB(s);
    TIEBitmap bmp;
    ASSERT_EQ(_IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp), 1) << c.name;
    ASSERT_EQ(bmp.PixelFormat(), ie1g) << c.name;
    // Only the first three bits belong to the image. The bottom row 0x40 is the exact opposite of
    // the top one, so its expected value is the top one XORed with 0xE0.
    EXPECT_EQ(Row(bmp, 0)[0] & 0xE0, c.expectedTop) << c.name;
    EXPECT_EQ(Row(bmp, 1)[0] & 0xE0, c.expectedTop ^ 0xE0) << c.name;
  }
}

TEST(CodecPixelsDIBImport, TopDownRowsAndSeparatePixels) {
  DIBFields s;
  s.Width = 1;
  s.Height = -3;
  // Each row holds its own number in all channels, counted from the top, so a decoder that ignores
  // the sign of the height returns them upside down.
  s.Rows = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  std::vector<uint8_t> dib = BuildDIB(s);
  TIEBitmap bmp;
  ASSERT_EQ(_IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp), 24);
  ASSERT_EQ(bmp.Height(), 3);
  for (int32_t y = 0; y < 3; ++y)
    EXPECT_EQ(Px(bmp, 0, y).r, y + 1);

  // Pixels handed over on their own: the header block has nothing after it.
  s.Height = 3;
  dib = BuildDIB(s);
  const std::vector<uint8_t> header(dib.begin(), dib.begin() + 40);
  const std::vector<uint8_t> pixels(dib.begin() + 40, dib.end());
  TIEBitmap sep;
  ASSERT_EQ(_IEDIBToBitmapRows(header.data(), 40, &sep, pixels.data(), int64_t(pixels.size())), 24);
  for (int32_t y = 0; y < 3; ++y)
    EXPECT_EQ(Px(sep, 0, y).r, y + 1);
  // Three rows of one 24-bit pixel take 4 bytes each, 12 in total. 11 bytes are refused, so the
  // length of the separate buffer is checked too.
  EXPECT_TRUE(ThrowsInvalid([&] { _IEDIBToBitmapRows(header.data(), 40, &sep, pixels.data(), 11); }));

  // A null DIB is not an error: the result is 0.
  EXPECT_EQ(_IEDIBToBitmapRows(nullptr, 0, &sep), 0);
}

TEST(CodecPixelsDIBImport, RoundTripThroughExport) {
  TIEBitmap bmp(7, 5, ie24RGB);
  // Seven pixels of 3 bytes make 21 bytes per row, so each row also needs 3 bytes of padding on
  // export.
  const std::vector<uint8_t> noise = RandomBytes(21 * 5, 3);
  for (int32_t y = 0; y < 5; ++y)
    std::memcpy(Row(bmp, y), noise.data() + 21 * y, 21);
  const TIEPackedDIB dib = _CopyBitmaptoDIBEx(&bmp, 0, 0, 0, 0, 0, 0);
  TIEBitmap back;
  ASSERT_EQ(_IEDIBToBitmapRows(dib, &back), 24);
  EXPECT_TRUE(_IEBitmapsEqual(&bmp, &back));

  TIEBitmap mono(13, 4, ie1g);
  const std::vector<uint8_t> bits = RandomBytes(16, 4);
  // 13 pixels fill 2 bytes and leave 3 bits unused. Those bits hold noise here and may be lost on
  // the way, since the comparison does not count them.
  for (int32_t y = 0; y < 4; ++y)
    std::memcpy(Row(mono, y), bits.data() + 4 * y, 2);
  TIEBitmap monoBack;
  ASSERT_EQ(_IEDIBToBitmapRows(_CopyBitmaptoDIBEx(&mono, 0, 0, 0, 0, 0, 0), &monoBack), 1);
  EXPECT_TRUE(_IEBitmapsEqual(&mono, &monoBack));
}

TEST(CodecPixelsDIBImport, HostileHeadersFailBeforeAnythingChanges) {
  // The valid starting point is a 40-byte header, 1024 bytes of table and two 4-byte rows, 1072
  // bytes in all. Each case damages a fresh copy of it.
  DIBFields base;
  base.Width = 3;
  base.Height = 2;
  base.Bits = 8;
  base.Table = std::vector<uint32_t>(256, 0x102030);
  base.Rows = {{1, 2, 3}, {4, 5, 6}};
  struct Case {
    const char* name;
    // Changes the bytes in place. The case's name is printed when its check fails.
    std::function<void(std::vector<uint8_t>&)> mutate;
  };
  // Most of these patch one header field and leave the rest valid, so the check for that field has
  // to catch it. The minimum height, 0x80000000, is special because its negative does not fit in
  // 32 bits.
  const Case cases[] = {
      {"truncated-header", [](auto& d) { d.resize(30); }},
      {"header-size-below-40", [](auto& d) { Put32(d, 0, 12); }},
      {"header-size-beyond-block", [](auto& d) { Put32(d, 0, uint32_t(d.size() + 1)); }},
      {"zero-width", [](auto& d) { Put32(d, 4, 0); }},
      {"negative-width", [](auto& d) { Put32(d, 4, uint32_t(-3)); }},
      {"zero-height", [](auto& d) { Put32(d, 8, 0); }},
      {"minimum-height", [](auto& d) { Put32(d, 8, 0x80000000u); }},
      {"bit-count-7", [](auto& d) { Put16(d, 14, 7); }},
      {"bit-count-0", [](auto& d) { Put16(d, 14, 0); }},
      {"rle8-compression", [](auto& d) { Put32(d, 16, 1); }},
      {"unknown-compression", [](auto& d) { Put32(d, 16, 99); }},
      {"bit-fields-with-8-bits", [](auto& d) { Put32(d, 16, 3); }},
      {"palette-overflow", [](auto& d) { Put32(d, 32, 257); }},
      {"huge-colour-count",
       [](auto& d) {
         // At 24 bits the table is optional but still skipped. 0x40000000 entries of 4 bytes are
         // 2^32 bytes, which wraps to 0 in 32-bit arithmetic and would look like no table at all.
         Put16(d, 14, 24);
         Put32(d, 32, 0x40000000u);
       }},
      {"pixel-data-one-byte-short", [](auto& d) { d.pop_back(); }},
      {"huge-width", [](auto& d) { Put32(d, 4, 0x7FFFFFFFu); }},
      {"huge-width-and-height",
       [](auto& d) {
         // About 2^31 bytes per row times 2^31 rows is near 2^62. The product needs 64-bit
         // arithmetic to be seen as larger than the block.
         Put32(d, 4, 0x7FFFFFFFu);
         Put32(d, 8, 0x7FFFFFFFu);
       }},
      {"bit-fields-masks-missing",
       [](auto& d) {
         Put16(d, 14, 16);
         Put32(d, 16, 3);
         // Only 4 bytes are left after the header, while three masks need 12.
         d.resize(44);
       }},
      {"bit-fields-header-too-small-for-masks",
       [](auto& d) {
         Put16(d, 14, 16);
         Put32(d, 16, 3);
         // A header of 44 bytes should hold the masks itself, but from offset 40 there is room for
         // just one of the three.
         Put32(d, 0, 44);
       }},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> dib = BuildDIB(base);
    c.mutate(dib);
    // The target starts with a known size, format and pixel. All three must be intact after the
    // failure, so the checks have to be finished before the bitmap is resized.
    TIEBitmap bmp(2, 2, ie8g);
    Row(bmp, 1)[1] = 42;
    EXPECT_TRUE(ThrowsInvalid([&] { _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp); })) << c.name;
    EXPECT_EQ(bmp.Width(), 2) << c.name;
    EXPECT_EQ(bmp.PixelFormat(), ie8g) << c.name;
    EXPECT_EQ(Row(bmp, 1)[1], 42) << c.name;
  }
  const std::vector<uint8_t> dib = BuildDIB(base);
  // The DIB is valid this time, and the missing target alone raises the exception.
  EXPECT_THROW(_IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), nullptr), EIEException);
}

TEST(CodecPixelsDIBImport, VideoFramesGoToTheirConverters) {
  DIBFields s;
  s.Width = 4;
  s.Height = 2;
  s.Bits = 16;
  s.Compression = 0x32595559; // "YUY2"
  // YUY2 uses two bytes per pixel, so a row of 4 pixels is 8 bytes. The value 128 is mid
  // brightness and, for the two colour parts, neutral.
  s.Rows = {std::vector<uint8_t>(8, 128), std::vector<uint8_t>(8, 128)};
  std::vector<uint8_t> dib = BuildDIB(s);
  TIEBitmap bmp;
  _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp);
  ASSERT_EQ(bmp.Width(), 4);
  ASSERT_EQ(bmp.Height(), 2);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  const TRGB grey = bmp.GetPixels_ie24RGB(0, 0); // Y = U = V = 128: a neutral grey
  EXPECT_EQ(grey.r, grey.g);
  EXPECT_EQ(grey.g, grey.b);
  EXPECT_NEAR(grey.r, 128, 3);
  // The last pixel of the last row must have the same colour, which shows that the whole frame was
  // converted.
  EXPECT_EQ(bmp.GetPixels_ie24RGB(3, 1), grey);
  dib.pop_back(); // one byte short of 4 x 2 x 2
  EXPECT_TRUE(ThrowsInvalid([&] { _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp); }));

  s.Compression = 0x30323449; // "I420": 12 bits, planar
  s.Bits = 12;
  s.Rows.clear();
  dib = BuildDIB(s);
  // I420 stores a full brightness plane of 4 x 2 bytes, then two colour planes of half the width
  // and height, 2 x 1 each. That makes 8 + 2 + 2 = 12 bytes, and 11 are refused below.
  const std::vector<uint8_t> frame(4 * 2 + 2 * 2 * 1, 0);
  _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp, frame.data(), int64_t(frame.size()));
  ASSERT_EQ(bmp.Width(), 4);
  ASSERT_EQ(bmp.PixelFormat(), ie24RGB);
  const TRGB dark = bmp.GetPixels_ie24RGB(2, 1); // Y = U = V = 0: deep green
  EXPECT_EQ(dark.r, 0);
  EXPECT_GT(dark.g, 100);
  EXPECT_TRUE(
      ThrowsInvalid([&] { _IEDIBToBitmapRows(dib.data(), int64_t(dib.size()), &bmp, frame.data(), 11); }));
}

TEST(CodecPixelsDIBImport, PackedDIBIntoDibBitmap) {
  DIBFields s;
  s.Width = 3;
  s.Height = 2;
  s.Bits = 8;
  s.Table = {0x0000FF, 0x00FF00, 0xFF0000};
  s.ClrUsed = 3;
  s.Rows = {{0, 1, 2}, {2, 1, 0}};
  std::vector<uint8_t> dib = BuildDIB(s);
  TIEDibbitmap d;
  // The result is the source depth, 8, although the pixels are stored as 24-bit colours because
  // the indexes were resolved through the table.
  ASSERT_EQ(_IEPackedDIBToDibbitmap(dib.data(), int64_t(dib.size()), &d), 8);
  ASSERT_EQ(d.BitCount(), 24);
  ASSERT_EQ(d.Width(), 3);
  const TRGB* top = static_cast<const TRGB*>(d.GetScanLine(0));
  EXPECT_EQ(top[0], RGB(0, 0, 255));
  EXPECT_EQ(top[2], RGB(255, 0, 0));
  // Top row is the last in the DIB bitmap's memory, just as in the packed DIB.
  EXPECT_EQ(static_cast<uint8_t*>(d.GetScanLine(0)), static_cast<uint8_t*>(d.Bits()) + 12);

  s.Bits = 1;
  // White comes first in this table, so the bits are inverted on import: the top row 101 becomes
  // 010, which is 0x40. The bitmap object is used a second time and has to change its depth.
  s.Table = {0xFFFFFF, 0x000000};
  s.ClrUsed = 0;
  s.Rows = {{0xA0}, {0x40}};
  dib = BuildDIB(s);
  ASSERT_EQ(_IEPackedDIBToDibbitmap(dib.data(), int64_t(dib.size()), &d), 1);
  ASSERT_EQ(d.BitCount(), 1);
  EXPECT_EQ(static_cast<uint8_t*>(d.GetScanLine(0))[0] & 0xE0, 0x40);
}

// ---- Whole-bitmap tests ----

TEST(CodecPixelsBitmaps, PartialAlpha) {
  TIEBitmap bmp(4, 3, ie24RGB);
  EXPECT_FALSE(_IEHasPartialAlpha(&bmp));
  // Asking for the alpha channel creates it when there is none. The answer must stay false, since
  // a fully opaque channel has no partial alpha.
  TIEBitmap* alpha = bmp.AlphaChannel();
  EXPECT_FALSE(_IEHasPartialAlpha(&bmp)); // opaque
  // This is the last pixel of the last row, so the scan has to go right to the end to find the 128
  // written there next.
  Row(*alpha, 2)[3] = 0;
  EXPECT_FALSE(_IEHasPartialAlpha(&bmp)); // 0 and 255 only
  Row(*alpha, 2)[3] = 128;
  EXPECT_TRUE(_IEHasPartialAlpha(&bmp));
  EXPECT_FALSE(_IEHasPartialAlpha(nullptr));
}

TEST(CodecPixelsBitmaps, BitmapsEqual) {
  TIEBitmap a(5, 3, ie24RGB);
  const std::vector<uint8_t> noise = RandomBytes(15 * 3, 9);
  for (int32_t y = 0; y < 3; ++y)
    std::memcpy(Row(a, y), noise.data() + 15 * y, 15);
  Row(*a.AlphaChannel(), 1)[2] = 77;
  // Builds a new bitmap with the same pixels and alpha. It is called again before each change, so
  // each comparison meets a single difference.
  auto copy = [&] {
    auto b = std::make_unique<TIEBitmap>(5, 3, ie24RGB);
    for (int32_t y = 0; y < 3; ++y) {
      std::memcpy(Row(*b, y), Row(a, y), 15);
      // 15 pixel bytes are padded to 16, and byte 15 gets a different value in each row of the
      // copy.
      Row(*b, y)[15] = uint8_t(0xC0 + y); // padding is not part of the image
      std::memcpy(Row(*b->AlphaChannel(), y), Row(*a.AlphaChannel(), y), 5);
    }
    return b;
  };
  auto b = copy();
  EXPECT_TRUE(_IEBitmapsEqual(&a, b.get()));
  EXPECT_TRUE(_IEBitmapsEqual(&a, &a));

  Row(*b->AlphaChannel(), 1)[2] = 78;
  EXPECT_FALSE(_IEBitmapsEqual(&a, b.get()));
  b = copy();
  // The colours still match, but only one of the two bitmaps has an alpha channel now, and that
  // alone makes them unequal.
  b->RemoveAlphaChannel();
  EXPECT_FALSE(_IEBitmapsEqual(&a, b.get()));
  b = copy();
  // Flips the lowest bit of the last pixel byte, the smallest difference in the place reached
  // last.
  Row(*b, 2)[14] ^= 1;
  EXPECT_FALSE(_IEBitmapsEqual(&a, b.get()));

  TIEBitmap smaller(5, 2, ie24RGB), otherDepth(5, 3, ie8g);
  EXPECT_FALSE(_IEBitmapsEqual(&a, &smaller));
  // The other bitmap gets an alpha channel as well, so the differing pixel format is what must
  // decide the result.
  otherDepth.AlphaChannel();
  EXPECT_FALSE(_IEBitmapsEqual(&a, &otherDepth)); // shorter rows are never read past
  EXPECT_FALSE(_IEBitmapsEqual(&a, nullptr));

  // 1-bit rows: the unused low bits of the last byte do not count.
  TIEBitmap m1(5, 1, ie1g), m2(5, 1, ie1g);
  // Five pixels use the top five bits: 0xA8 is 10101 followed by three unused bits, and 0x03 sets
  // two of those. 0xB0 below starts with 10110 and differs in real pixels.
  Row(m1, 0)[0] = 0xA8 | 0x03;
  Row(m2, 0)[0] = 0xA8;
  EXPECT_TRUE(_IEBitmapsEqual(&m1, &m2));
  Row(m2, 0)[0] = 0xB0;
  EXPECT_FALSE(_IEBitmapsEqual(&m1, &m2));
}

// ---- TBitmap ----

TEST(CodecPixelsTBitmap, CopyAndCloneTakeSizeFormatTableAndPixels) {
  TBitmap src;
  src.SetPixelFormat(pf8bit);
  src.SetSize(5, 3);
  // The members are blue, green, red and a reserved byte, so this is pure red.
  TRGBQuad red{0, 0, 255, 0};
  src.SetDIBColorTable(7, 1, &red);
  for (int32_t y = 0; y < 3; ++y)
    std::memset(src.ScanLine(y), 7 + y, 5);

  TBitmap dst;
  // The target starts with another format and size, so the copy has to replace both and not just
  // the pixels.
  dst.SetPixelFormat(pf24bit);
  dst.SetSize(2, 9);
  _IECopyTBitmap(&src, &dst);
  ASSERT_EQ(dst.PixelFormat(), pf8bit);
  ASSERT_EQ(dst.Width(), 5);
  ASSERT_EQ(dst.Height(), 3);
  TRGBQuad e;
  ASSERT_EQ(dst.GetDIBColorTable(7, 1, &e), 1);
  EXPECT_EQ(e, red);
  for (int32_t y = 0; y < 3; ++y)
    EXPECT_EQ(std::memcmp(dst.ScanLine(y), src.ScanLine(y), 5), 0);

  // The clone is a separate bitmap owned by the returned pointer, so the source may be changed or
  // destroyed independently.
  std::unique_ptr<TBitmap> clone = _IECloneTBitmap(&src);
  ASSERT_EQ(clone->Width(), 5);
  EXPECT_EQ(std::memcmp(clone->ScanLine(2), src.ScanLine(2), 5), 0);

  TBitmap empty;
  empty.SetPixelFormat(pf1bit);
  // Copying an empty bitmap gives a 1 x 1 target, not an empty one, in the format of the source.
  _IECopyTBitmap(&empty, &dst);
  EXPECT_EQ(dst.Width(), 1);
  EXPECT_EQ(dst.Height(), 1);
  EXPECT_EQ(dst.PixelFormat(), pf1bit);
}

TEST(CodecPixelsTBitmap, GrayPalette) {
  TBitmap rgb;
  rgb.SetPixelFormat(pf24bit);
  rgb.SetSize(2, 2);
  EXPECT_TRUE(_IEHasGrayPalette(&rgb)); // no colour table at all

  TBitmap idx;
  idx.SetPixelFormat(pf8bit);
  idx.SetSize(2, 2);
  TRGBQuad red{0, 0, 255, 0};
  // A single coloured entry is enough for the table not to count as grey, even though no pixel
  // here is set to index 3.
  idx.SetDIBColorTable(3, 1, &red);
  EXPECT_FALSE(_IEHasGrayPalette(&idx));
  // Replaces the table with a ramp in which entry i is i in all three colours, as entry 200 shows
  // below.
  _IESetGrayPalette(&idx);
  EXPECT_TRUE(_IEHasGrayPalette(&idx));
  TRGBQuad e;
  idx.GetDIBColorTable(200, 1, &e);
  EXPECT_EQ(e, (TRGBQuad{200, 200, 200, 0}));
}
