// The byte-order helpers against fixed byte sequences, both ways.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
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

} // namespace
