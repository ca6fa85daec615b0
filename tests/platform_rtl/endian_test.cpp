// The byte-order helpers against fixed byte sequences, both ways, and the buffer swaps against a
// byte-by-byte reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/rtl/endian.h"

namespace {

TEST(Endian, ReadsAndWritesFixedBytes) {
  const std::array<uint8_t, 8> bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(IEGetLE16(bytes.data()), 0x2301u);
  EXPECT_EQ(IEGetBE16(bytes.data()), 0x0123u);
  EXPECT_EQ(IEGetLE32(bytes.data()), 0x67452301u);
  EXPECT_EQ(IEGetBE32(bytes.data()), 0x01234567u);
  EXPECT_EQ(IEGetLE64(bytes.data()), 0xEFCDAB8967452301ull);
  EXPECT_EQ(IEGetBE64(bytes.data()), 0x0123456789ABCDEFull);
  // High bits stay unsigned: no sign extension through int promotion.
  const uint8_t high[4] = {0xFF, 0xFE, 0xFD, 0xFC};
  EXPECT_EQ(IEGetLE32(high), 0xFCFDFEFFu);
  EXPECT_EQ(IEGetBE16(high), 0xFFFEu);

  std::array<uint8_t, 8> out{};
  IEPutLE64(out.data(), 0xEFCDAB8967452301ull);
  EXPECT_EQ(out, bytes);
  out = {};
  IEPutBE64(out.data(), 0x0123456789ABCDEFull);
  EXPECT_EQ(out, bytes);
  out = {};
  IEPutLE32(out.data(), 0x67452301u);
  IEPutBE32(out.data() + 4, 0x89ABCDEFu);
  EXPECT_EQ(out, bytes);
  out = {};
  IEPutLE16(out.data(), 0x2301);
  IEPutBE16(out.data() + 2, 0x4567);
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4));
  // Any byte pointer type will do (file buffers are often char).
  const char text[] = "BM";
  EXPECT_EQ(IEGetLE16(text), 0x4D42u);
}

// The order chosen at run time and the swaps, at every width, on the bytes the fixed orders read
// above; an odd offset checks that no alignment is assumed.
TEST(Endian, RunTimeOrderAndSwapsAtEveryWidth) {
  const uint8_t bytes[9] = {0x5A, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  struct Case {
    size_t Bytes;
    uint64_t LE, BE;
    uint64_t (*Get)(const void*, bool);
    void (*Put)(void*, uint64_t, bool);
    uint64_t (*Swap)(uint64_t);
  } cases[] = {
      {2, 0x2301u, 0x0123u, [](const void* p, bool le) -> uint64_t { return IEGet16(p, le); },
       [](void* p, uint64_t v, bool le) { IEPut16(p, uint16_t(v), le); },
       [](uint64_t v) -> uint64_t { return IESwapWord(uint16_t(v)); }},
      {4, 0x67452301u, 0x01234567u, [](const void* p, bool le) -> uint64_t { return IEGet32(p, le); },
       [](void* p, uint64_t v, bool le) { IEPut32(p, uint32_t(v), le); },
       [](uint64_t v) -> uint64_t { return IESwapDWord(uint32_t(v)); }},
      {8, 0xEFCDAB8967452301ull, 0x0123456789ABCDEFull, [](const void* p, bool le) { return IEGet64(p, le); },
       [](void* p, uint64_t v, bool le) { IEPut64(p, v, le); }, [](uint64_t v) { return IESwapQWord(v); }},
  };
  const uint8_t* p = bytes + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Bytes) + " bytes");
    EXPECT_EQ(c.Get(p, true), c.LE);
    EXPECT_EQ(c.Get(p, false), c.BE);
    EXPECT_EQ(c.Swap(c.LE), c.BE);
    EXPECT_EQ(c.Swap(c.BE), c.LE);
    for (bool le : {true, false}) {
      std::array<uint8_t, 9> out{};
      c.Put(out.data() + 1, le ? c.LE : c.BE, le);
      EXPECT_TRUE(std::equal(p, p + c.Bytes, out.begin() + 1)) << le;
      const auto zero = [](uint8_t b) { return b == 0; };
      EXPECT_TRUE(out[0] == 0 && std::all_of(out.begin() + 1 + ptrdiff_t(c.Bytes), out.end(), zero))
          << "nothing is written beside the number";
    }
  }
  EXPECT_EQ(IECondSwapWord(0x1234, true), 0x3412);
  EXPECT_EQ(IECondSwapDWord(0x11223344u, false), 0x11223344u);
  EXPECT_EQ(IECondSwapInteger(int32_t(0x80000001u), true), int32_t(0x01000080u));
  EXPECT_EQ(IECondSwapInt64(true, 0x67452301u, 0xEFCDAB89u), 0x0123456789ABCDEFull);

  // Three bytes: 24-bit samples.
  const uint8_t three[3] = {0xEF, 0xCD, 0xAB};
  EXPECT_EQ(IEGetLE24(three), 0xABCDEFu);
  EXPECT_EQ(IEGet24(three, true), 0xABCDEFu);
  EXPECT_EQ(IEGetBE24(three), 0xEFCDABu);
  EXPECT_EQ(IEGet24(three, false), 0xEFCDABu);
  uint8_t out[4] = {0, 0, 0, 0x77};
  IEPutLE24(out, 0xFFABCDEFu);
  EXPECT_TRUE(std::equal(three, three + 3, out));
  EXPECT_EQ(out[3], 0x77) << "the top byte is not written";
}

// The reference: each whole unit reversed byte by byte, a trailing part left as it is.
std::vector<uint8_t> ReversedUnits(std::vector<uint8_t> b, int64_t Bytes, int64_t Unit) {
  for (int64_t i = 0; Unit > 1 && i + Unit <= Bytes; i += Unit)
    std::reverse(b.begin() + i, b.begin() + i + Unit);
  return b;
}

TEST(Endian, BufferSwapsMatchTheByteByByteReference) {
  std::vector<uint8_t> source(1003);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = uint8_t(i * 37 + 11);
  struct Case {
    int64_t Bytes, Unit;
  } cases[] = {
      {1003, 2}, {1003, 4}, {1003, 8}, {1003, 3}, {1003, 16}, // a trailing part in each
      {7, 8},    {0, 4},    {-4, 2},   {1003, 1}, {1003, 0},  // nothing to swap
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("bytes " + std::to_string(c.Bytes) + ", unit " + std::to_string(c.Unit));
    std::vector<uint8_t> b = source;
    IESwapUnits(b.data(), c.Bytes, c.Unit);
    EXPECT_EQ(b, ReversedUnits(source, c.Bytes, c.Unit));
  }
  // The typed arrays; an odd count of words leaves a tail after any vector loop.
  std::vector<uint16_t> words(501);
  std::vector<uint32_t> dwords(250);
  std::memcpy(words.data(), source.data(), words.size() * 2);
  std::memcpy(dwords.data(), source.data(), dwords.size() * 4);
  IESwapWordArray(words.data(), int64_t(words.size()));
  IESwapDWordArray(dwords.data(), int64_t(dwords.size()));
  EXPECT_EQ(std::memcmp(words.data(), ReversedUnits(source, 1002, 2).data(), 1002), 0);
  EXPECT_EQ(std::memcmp(dwords.data(), ReversedUnits(source, 1000, 4).data(), 1000), 0);
}

} // namespace
