// TIEBitmap and packed DIBs: export checked by ImageMagick, import of every bit depth, and
// rejection of DIBs whose header does not match their data.
#include "bitmap_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/le_bytes.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using Dib = BitmapTest;
using namespace pixtest;

// A packed DIB: header of headerSize bytes, then table (4 bytes an entry), then the rows bottom
// row first, each padded to 4 bytes; rowFn writes image row y.
std::vector<uint8_t> MakeDib(int32_t w, int32_t h, uint16_t bits, const std::vector<TRGBQuad>& table,
                             const std::function<void(uint8_t*, int32_t)>& rowFn, uint32_t headerSize = 40,
                             uint32_t compression = 0, const std::vector<uint32_t>& masks = {}) {
  const size_t rowLen = size_t(((w * bits + 31) / 32) * 4);
  const size_t head = headerSize + table.size() * 4 + masks.size() * 4;
  std::vector<uint8_t> d(head + rowLen * size_t(h), 0);
  Put32(d, 0, headerSize);
  Put32(d, 4, uint32_t(w));
  Put32(d, 8, uint32_t(h));
  Put16(d, 12, 1);
  Put16(d, 14, bits);
  Put32(d, 16, compression);
  Put32(d, 32, uint32_t(table.size()));
  size_t at = headerSize;
  for (uint32_t m : masks)
    Put32(d, (at += 4) - 4, m);
  for (const TRGBQuad& q : table) {
    std::memcpy(&d[at], &q, 4);
    at += 4;
  }
  for (int32_t j = 0; j < h; ++j)
    rowFn(&d[head + size_t(j) * rowLen], h - 1 - j);
  return d;
}

TEST_F(Dib, PackedDibOfTwentyFourBitsIsReadByImageMagick) {
  TIEBitmap b(5, 3, ie24RGB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      b.SetPixels_ie24RGB(x, y, TRGB{uint8_t(x * 50), uint8_t(y * 100), uint8_t(200 - x * 7)});
  const TIEPackedDIB dib = b.CreateDIB();
  ASSERT_EQ(dib.size(), 92u); // 40 + 3 rows of 16 + 4
  EXPECT_EQ(Get32(dib, 0), 40u);
  EXPECT_EQ(Get32(dib, 4), 5u);
  EXPECT_EQ(Get32(dib, 8), 3u);
  EXPECT_EQ(dib[14], 24);

  std::vector<uint8_t> file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  Put32(file, 2, 14 + 88); // header plus the 88 bytes of content
  Put32(file, 10, 14 + 40);
  file.insert(file.end(), dib.begin(), dib.begin() + 88);
  const std::string bmp = dir + "five.bmp", ppm = dir + "five.ppm";
  ASSERT_TRUE(WriteFileBytes(bmp, file));
  ASSERT_TRUE(ToolAvailable("convert", "imagemagick"));
  const TToolResult r = RunTool({"convert", bmp, ppm});
  ASSERT_TRUE(Succeeded(r));
  const TPnmImage img = ReadPnmFile(ppm);
  ASSERT_EQ(img.Channels, 3);
  ASSERT_EQ(img.Width, 5);
  ASSERT_EQ(img.Height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const TRGB p = b.GetPixels_ie24RGB(x, y);
      const uint8_t* q = img.At(x, y);
      EXPECT_EQ(q[0], p.r) << x << "," << y;
      EXPECT_EQ(q[1], p.g);
      EXPECT_EQ(q[2], p.b);
    }
}

// 16-bit DIBs (555 plain, 565 and 444 in bit fields) with every field value: each field scaled to
// 8 bits, field x 255 / its largest value rounded to nearest, as the BMP reader does (the tools
// differ among themselves here: some replicate bits, some truncate).
TEST_F(Dib, SixteenBitFieldsAreScaledToEightBits) {
  struct TCase {
    const char* Name;
    uint32_t Compression;
    std::vector<uint32_t> Masks; // red, green, blue
  };
  const TCase cases[] = {{"555", 0, {0x7C00, 0x03E0, 0x001F}},
                         {"565", 3, {0xF800, 0x07E0, 0x001F}},
                         {"444", 3, {0x0F00, 0x00F0, 0x000F}}};
  constexpr int32_t kW = 256, kH = 256; // every 16-bit value
  auto value = [](int32_t x, int32_t y) { return uint32_t(y * kW + x); };
  auto scaled = [](uint32_t v, uint32_t mask) {
    int32_t shift = 0;
    while (!((mask >> shift) & 1))
      ++shift;
    const uint32_t max = mask >> shift;
    return uint8_t(std::lround(double((v & mask) >> shift) * 255.0 / double(max)));
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> dib = MakeDib(
        kW, kH, 16, {},
        [&](uint8_t* r, int32_t y) {
          for (int32_t x = 0; x < kW; ++x)
            r[2 * x] = uint8_t(value(x, y)), r[2 * x + 1] = uint8_t(value(x, y) >> 8);
        },
        40, c.Compression, c.Compression ? c.Masks : std::vector<uint32_t>{});
    TIEBitmap b;
    b.CopyFromDIB(dib);
    ASSERT_EQ(b.PixelFormat(), ie24RGB);
    int32_t differ = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        const TRGB p = b.GetPixels_ie24RGB(x, y);
        const uint32_t v = value(x, y);
        differ += p.r != scaled(v, c.Masks[0]) || p.g != scaled(v, c.Masks[1]) || p.b != scaled(v, c.Masks[2]);
      }
    EXPECT_EQ(differ, 0);
  }
}

TEST_F(Dib, ExportAndImportRoundTripGreyAndBits) {
  TIEBitmap g(7, 4, ie8g);
  FillPattern(g);
  TIEBitmap back;
  back.CopyFromDIB(g.CreateDIB());
  ASSERT_EQ(back.PixelFormat(), ie24RGB); // an 8-bit DIB is imported as colour
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(back.GetPixels_ie24RGB(x, y).r, g.GetPixels_ie8(x, y));
  TIEBitmap bw(11, 3, ie1g);
  FillPattern(bw);
  back.CopyFromDIB(bw.CreateDIB());
  ASSERT_EQ(back.PixelFormat(), ie1g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 11; ++x)
      EXPECT_EQ(back.GetPixels_ie1g(x, y), bw.GetPixels_ie1g(x, y));
}

TEST_F(Dib, ImportsEveryBitDepth) {
  const std::vector<TRGBQuad> pal16 = [] {
    std::vector<TRGBQuad> t(16);
    for (int i = 0; i < 16; ++i)
      t[size_t(i)] = TRGBQuad{uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0};
    return t;
  }();
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    TRGB expect; // pixel (1, 0)
  };
  const Case cases[] = {
      {"4 bits", MakeDib(3, 2, 4, pal16, [](uint8_t* r, int32_t y) { r[0] = uint8_t(0x10 | (5 + y)); }),
       TRGB{5, 10, 15}},
      {"8 bits", MakeDib(3, 2, 8, pal16, [](uint8_t* r, int32_t) { r[1] = 9; }), TRGB{9, 18, 27}},
      {"16 bits 555", MakeDib(2, 1, 16, {}, [](uint8_t* r, int32_t) { r[2] = 0xFF, r[3] = 0x7F; }),
       TRGB{255, 255, 255}},
      {"16 bits 565 fields",
       MakeDib(2, 1, 16, {}, [](uint8_t* r, int32_t) { r[2] = 0xFF, r[3] = 0xFF; }, 40, 3,
               {0xF800, 0x07E0, 0x001F}),
       TRGB{255, 255, 255}},
      {"24 bits",
       MakeDib(2, 2, 24, {}, [](uint8_t* r, int32_t y) { r[3] = 1, r[4] = 2, r[5] = uint8_t(3 + y); }),
       TRGB{1, 2, 3}},
      {"32 bits", MakeDib(2, 1, 32, {}, [](uint8_t* r, int32_t) { r[4] = 4, r[5] = 5, r[6] = 6, r[7] = 99; }),
       TRGB{4, 5, 6}},
  };
  for (const Case& c : cases) {
    TIEBitmap b;
    b.CopyFromDIB(c.dib);
    ASSERT_EQ(b.PixelFormat(), ie24RGB) << c.name;
    EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), c.expect) << c.name;
  }
}

// A 1-bit DIB whose colour 0 is white is inverted, so that its white stays white, whatever the
// header size (the colour table follows the header).
TEST_F(Dib, OneBitDibReadsColourZeroAfterItsOwnHeader) {
  for (uint32_t headerSize : {40u, 108u, 124u}) {
    const std::vector<TRGBQuad> whiteFirst = {{255, 255, 255, 0}, {0, 0, 0, 0}};
    const auto dib = MakeDib(
        8, 1, 1, whiteFirst, [](uint8_t* r, int32_t) { r[0] = 0x0F; }, headerSize);
    TIEBitmap b;
    b.CopyFromDIB(dib);
    ASSERT_EQ(b.PixelFormat(), ie1g) << headerSize;
    EXPECT_TRUE(b.GetPixels_ie1g(0, 0)) << headerSize; // index 0 = white
    EXPECT_FALSE(b.GetPixels_ie1g(7, 0)) << headerSize;
    const std::vector<TRGBQuad> blackFirst = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    TIEBitmap c;
    c.CopyFromDIB(MakeDib(
        8, 1, 1, blackFirst, [](uint8_t* r, int32_t) { r[0] = 0x0F; }, headerSize));
    EXPECT_FALSE(c.GetPixels_ie1g(0, 0)) << headerSize;
  }
}

TEST_F(Dib, DibsThatDoNotHoldTogetherAreRejected) {
  const auto good = MakeDib(4, 4, 24, {}, [](uint8_t* r, int32_t) { r[0] = 1; });
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 5));    // rows cut short
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 20)); // header cut short
  auto hugeWidth = good;
  Put32(hugeWidth, 4, 0x7FFFFFFF);
  bad.push_back(hugeWidth);
  auto badHeader = good;
  Put32(badHeader, 0, 7);
  bad.push_back(badHeader);
  auto badBits = good;
  Put16(badBits, 14, 13);
  bad.push_back(badBits);
  auto hugeTable = MakeDib(2, 2, 8, {}, [](uint8_t*, int32_t) {});
  Put32(hugeTable, 32, 100000);
  bad.push_back(hugeTable);
  for (size_t i = 0; i < bad.size(); ++i) {
    TIEBitmap b(3, 3, ie8g);
    b.Fill(42);
    EXPECT_THROW(b.CopyFromDIB(bad[i]), EIEException) << i;
    EXPECT_EQ(b.Width(), 3) << i; // unchanged
    EXPECT_EQ(b.GetPixels_ie8(2, 2), 42) << i;
  }
  // header and pixels apart: the pixel block is checked against its own length
  TIEBitmap b;
  std::vector<uint8_t> pixels(4 * 12, 7);
  b.CopyFromDIB(good.data(), 40, pixels.data(), int64_t(pixels.size()));
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 3), (TRGB{7, 7, 7}));
  TIEBitmap c(1, 1, ie8g);
  EXPECT_THROW(c.CopyFromDIB(good.data(), 40, pixels.data(), 20), EIEException);
  EXPECT_EQ(c.Width(), 1);
}

} // namespace
