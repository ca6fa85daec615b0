// The checked size arithmetic: exact answers at the edges of each type, and a clear error that
// names the quantity.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/checked_math.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

TEST(CheckedMath, ProductsAndSumsAtTheEdges) {
  struct TCase {
    int64_t A, B;
    bool MulFits, AddFits;
  };
  const TCase cases[] = {
      {0, kMax64, true, true},
      {-1, kMin64, false, false},          // the product is 2^63
      {int64_t(1) << 31, int64_t(1) << 31, true, true},
      {3037000499, 3037000499, true, true}, // the largest square below 2^63
      {3037000500, 3037000500, false, true},
      {kMax64, 1, true, false},
      {kMin64, -1, false, false},
      {8589934588, 2147483647, false, true}, // a 32-bit BMP row length of 2^31-1 pixels times its height
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.A) + ", " + std::to_string(c.B));
    int64_t r = 7;
    EXPECT_EQ(IETryMul(c.A, c.B, r), c.MulFits);
    if (c.MulFits) { EXPECT_EQ(r, c.A * c.B); }
    EXPECT_EQ(IETryAdd(c.A, c.B, r), c.AddFits);
    if (c.AddFits) { EXPECT_EQ(r, c.A + c.B); }
  }
}

TEST(CheckedMath, TheResultTypeDecides) {
  uint32_t u = 0;
  EXPECT_TRUE(IETryMul(65535, 65537, u)); // 2^32 - 1
  EXPECT_FALSE(IETryMul(65536, 65536, u));
  EXPECT_FALSE(IETryAdd(-1, 0, u)); // negative results do not fit an unsigned type
  int32_t i = 0;
  EXPECT_FALSE(IETryMul(uint64_t(1) << 40, 0u + 1u, i));
  size_t s = 0;
  EXPECT_TRUE(IETryMul(uint32_t(0xFFFFFFFF), uint32_t(0xFFFFFFFF), s)); // no wrap in the 32-bit operands
  EXPECT_EQ(s, size_t(0xFFFFFFFE00000001ull));
}

TEST(CheckedMath, ProductsOfSeveralFactors) {
  int64_t r = 0;
  EXPECT_TRUE(IETryMul({}, r));
  EXPECT_EQ(r, 1);
  EXPECT_TRUE(IETryMul({2147483647, 2147483647, 1}, r));
  EXPECT_FALSE(IETryMul({2147483647, 2147483647, 3, 2}, r)); // a 16-bit PPM of 2^31-1 x 2^31-1
  EXPECT_EQ(IECheckedMul({4, 5, 6}, "three"), 120);
}

TEST(CheckedMath, OverflowRaisesNamingTheQuantity) {
  try {
    IECheckedMul(kMax64, 2, "BMP: the pixel data size");
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "BMP: the pixel data size overflows: " + std::to_string(kMax64) + " x 2");
  }
  try {
    IECheckedAdd(kMax64, 1, "an offset");
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "an offset overflows: " + std::to_string(kMax64) + " + 1");
  }
  try {
    IECheckedMul({3037000500, 3037000500, 1}, "PXM: the size of the pixel data");
    ADD_FAILURE() << "no exception";
  } catch (const EIEException& e) {
    EXPECT_EQ(std::string(e.what()), "PXM: the size of the pixel data overflows: 3037000500 x 3037000500 x 1");
  }
  EXPECT_EQ(IECheckedMul(uint32_t(0xFFFFFFFF), 2, "fits"), int64_t(0x1FFFFFFFE));
  EXPECT_EQ(IECheckedAdd(-5, 3, "fits"), -2);
}

} // namespace
