// Data hidden in the least significant bits of ie24RGB images: capacity, which carrier bytes a
// write touches and how, round trips across padded rows, and the writes and reads that must be
// cut or refused.
#include "processing/hidden_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "support/image_samples.h"

namespace {

using pixtest::PixelBytes;

// Random low bits make a write set some carriers and leave others, and the fixed seed keeps
// failures repeatable.
std::unique_ptr<TIEBitmap> Noise(int32_t w, int32_t h, uint32_t seed = 3) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  std::mt19937 rng(seed);
  pixtest::FillPixelBytes(*b, [&] { return uint8_t(rng()); });
  return b;
}

// The pointer borrows the string's storage. A temporary such as the one made from "abc" lives
// until the end of the full call expression, which is long enough for these uses.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(HiddenData, CapacityIsThreeBitsAPixelLessTheHeader) {
  // Capacity is the carrier bytes divided by 8, less an 8-byte header: 100 * 100 * 3 / 8 - 8 =
  // 3742, and 3x8 gives 9 - 8 = 1. For 2x2 the result would be negative and becomes 0.
  struct Case {
    int32_t w, h;
    TIEPixelFormat pf;
    int32_t space;
  } cases[] = {{100, 100, ie24RGB, 3742}, {3, 8, ie24RGB, 1}, {2, 2, ie24RGB, 0},
               {1, 1, ie24RGB, 0},        {100, 100, ie8g, 0}, {100, 100, ie32RGB, 0}};
  for (const Case& c : cases) {
    TIEBitmap b(c.w, c.h, c.pf);
    EXPECT_EQ(_IEHiddenDataSpace(&b), c.space) << c.w << "x" << c.h << " " << IEPixelFormatName(c.pf);
  }
  EXPECT_EQ(_IEHiddenDataSpace(nullptr), 0);
}

TEST(HiddenData, AbcChangesOnlyTheLowBitsOfTheFirst88CarrierBytes) {
  auto b = Noise(100, 100);
  const std::vector<uint8_t> before = PixelBytes(*b);
  EXPECT_EQ(_IEWriteHiddenData(b.get(), Bytes("abc"), 3), 3);
  const std::vector<uint8_t> after = PixelBytes(*b);
  // The stream is four zero bytes, the length as a little-endian 32-bit number, then the data: 11
  // bytes, or 88 bits. The explicit lengths keep the embedded zero bytes, which would otherwise
  // end the literals.
  const std::string stream = std::string(4, '\0') + std::string("\x03\0\0\0", 4) + "abc";
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= 88) {
      ASSERT_EQ(after[i], before[i]) << "carrier byte " << i;
      continue;
    }
    // Bits go out lowest first. The letter a is 0x61, so carriers 64 to 71 hold 1, 0, 0, 0, 0, 1,
    // 1, 0.
    const int bit = (uint8_t(stream[i / 8]) >> (i % 8)) & 1;
    EXPECT_EQ(after[i] & 1, bit) << i;
    EXPECT_LE(std::abs(int(after[i]) - int(before[i])), 1) << i;
  }
  // A null buffer of size 0 is the way to ask for the stored length before allocating.
  EXPECT_EQ(_IEReadHiddenData(b.get(), nullptr, 0), 3);
  std::string back(3, '?');
  EXPECT_EQ(_IEReadHiddenData(b.get(), reinterpret_cast<uint8_t*>(back.data()), 3), 3);
  EXPECT_EQ(back, "abc");
}

TEST(HiddenData, ExtremeBytesMoveInward) {
  // 255 carrying 0 becomes 254; 0 carrying 1 becomes 1; an even byte keeps 0, an odd one 1.
  struct Case {
    // A byte whose low bit is wrong moves up by one, so 17 carrying 0 becomes 18 and not 16. Only
    // 255 has to go down.
    uint8_t carrier, bit, expected;
  } cases[] = {{255, 0, 254}, {0, 1, 1}, {17, 0, 18}, {200, 1, 201}, {200, 0, 200}, {17, 1, 17}};
  for (const Case& c : cases) {
    TIEBitmap b(8, 8, ie24RGB);
    pixtest::FillPixelBytes(b, [&] { return c.carrier; });
    const uint8_t data = c.bit ? 0xFF : 0x00;
    ASSERT_EQ(_IEWriteHiddenData(&b, &data, 1), 1);
    // The 64 header bits occupy carriers 0 to 63, so carrier 64 holds the first data bit. All bits
    // of the data byte are equal, so the bit order does not matter here.
    EXPECT_EQ(PixelBytes(b)[64], c.expected) << int(c.carrier) << " carrying " << int(c.bit);
  }
}

TEST(HiddenData, RoundTripAcrossPaddedRowsLeavesThePaddingAlone) {
  // Five pixels a row: 15 carrier bytes in a 16-byte row.
  auto b = Noise(5, 40, 11);
  std::vector<uint8_t> pads;
  for (int32_t y = 0; y < b->Height(); ++y)
    pads.push_back(static_cast<uint8_t*>(b->GetScanLine(y))[15]);
  std::mt19937 rng(5);
  // The data fills the image: 600 carriers make 75 bytes, 67 after the header. The stream
  // therefore crosses every row end and uses the last carrier.
  std::vector<uint8_t> data(size_t(_IEHiddenDataSpace(b.get())));
  for (uint8_t& v : data)
    v = uint8_t(rng());
  ASSERT_EQ(_IEWriteHiddenData(b.get(), data.data(), int32_t(data.size())), int32_t(data.size()));
  std::vector<uint8_t> back(data.size());
  EXPECT_EQ(_IEReadHiddenData(b.get(), back.data(), int32_t(back.size())), int32_t(data.size()));
  EXPECT_EQ(back, data);
  for (int32_t y = 0; y < b->Height(); ++y)
    EXPECT_EQ(static_cast<uint8_t*>(b->GetScanLine(y))[15], pads[size_t(y)]) << y;
}

TEST(HiddenData, AWriteThatDoesNotFitStoresAndReportsWhatFitted) {
  auto b = Noise(10, 10); // 29 bytes
  std::string text(100, 'x');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = char('a' + i % 26);
  // 300 carriers give 37 whole bytes, 29 after the header. The header must record 29 and not the
  // requested 100, or the read below would not find a valid length.
  EXPECT_EQ(_IEWriteHiddenData(b.get(), Bytes(text), 100), 29);
  std::string back(40, '#');
  EXPECT_EQ(_IEReadHiddenData(b.get(), reinterpret_cast<uint8_t*>(back.data()), 40), 29);
  EXPECT_EQ(back, text.substr(0, 29) + std::string(11, '#'));
}

TEST(HiddenData, HeadersThatCannotHaveBeenWrittenReadAsNothing) {
  auto b = Noise(10, 10); // capacity 29
  // A header claiming one byte more than the image can hold, written by hand.
  const uint32_t claims[] = {30, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (uint32_t claim : claims) {
    auto c = Noise(10, 10);
    uint8_t header[8] = {0, 0, 0, 0, uint8_t(claim), uint8_t(claim >> 8), uint8_t(claim >> 16), uint8_t(claim >> 24)};
    auto* row = static_cast<uint8_t*>(c->GetScanLine(0));
    auto* row1 = static_cast<uint8_t*>(c->GetScanLine(1));
    for (int i = 0; i < 64; ++i) {
      uint8_t& v = i < 30 ? row[i] : row1[i - 30];
      v = uint8_t((v & 0xFE) | ((header[i / 8] >> (i % 8)) & 1));
    }
    // The filler would reveal any byte copied before the length was rejected.
    std::vector<uint8_t> out(64, 0xAA);
    EXPECT_EQ(_IEReadHiddenData(c.get(), out.data(), 64), 0) << claim;
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xAA)) << claim;
  }
  // The "no data" header.
  EXPECT_EQ(_IEWriteHiddenData(b.get(), nullptr, -1), -1);
  EXPECT_EQ(_IEReadHiddenData(b.get(), nullptr, 0), 0);
}

TEST(HiddenData, ReadsNeverWritePastTheBufferAndRefusedWritesChangeNothing) {
  auto b = Noise(20, 20);
  ASSERT_EQ(_IEWriteHiddenData(b.get(), Bytes("hello"), 5), 5);
  // A null buffer with room claimed gets nothing (AddressSanitizer would see a write).
  EXPECT_EQ(_IEReadHiddenData(b.get(), nullptr, 50), 5);
  std::vector<uint8_t> two(4, 0xEE);
  // The result is the stored length, not the number of bytes copied, so a caller can tell that its
  // buffer was too small. The last two bytes act as guards.
  EXPECT_EQ(_IEReadHiddenData(b.get(), two.data(), 2), 5);
  EXPECT_EQ(two, (std::vector<uint8_t>{'h', 'e', 0xEE, 0xEE}));
  EXPECT_EQ(_IEReadHiddenData(b.get(), two.data(), -3), 5);
  // Taken after the successful write, so the comparison also proves that the stored text survives
  // the refused writes.
  const std::vector<uint8_t> before = PixelBytes(*b);
  EXPECT_EQ(_IEWriteHiddenData(b.get(), Bytes("x"), -2), 0);
  EXPECT_EQ(_IEWriteHiddenData(b.get(), nullptr, 4), 0);
  EXPECT_EQ(PixelBytes(*b), before);
}

} // namespace
