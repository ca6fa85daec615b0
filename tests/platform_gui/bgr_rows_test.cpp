// The row conversions between 24-bit (b, g, r) and 32-bit RGB pixels: every width, including the
// tails the four-pixel steps leave, converts each pixel exactly and writes nothing past the row.
#include "platform/gui/bgr_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint8_t kGuard = 0xA5;

TEST(BgrRows, EachWidthConvertsEveryPixelAndStaysInsideTheRow) {
  for (int32_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE("width " + std::to_string(n));
    // Pixels whose three bytes all differ, and an odd start so no row is aligned.
    std::vector<uint8_t> bgr(size_t(3 * n) + 1 + 16);
    for (int32_t i = 0; i < 3 * n; ++i) bgr[size_t(i) + 1] = uint8_t(i * 37 + 11);
    std::vector<uint32_t> rgb(size_t(n) + 8, 0x12345678u);
    IEBgrRowToRgb32(bgr.data() + 1, rgb.data(), n);
    for (int32_t x = 0; x < n; ++x) {
      const uint8_t* p = bgr.data() + 1 + 3 * x;
      ASSERT_EQ(rgb[size_t(x)], 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]) << x;
    }
    for (size_t x = size_t(n); x < rgb.size(); ++x) ASSERT_EQ(rgb[x], 0x12345678u) << "past the row at " << x;

    // Back, with a fourth byte that must be dropped, into a row fenced by guard bytes.
    for (int32_t x = 0; x < n; ++x) rgb[size_t(x)] = uint32_t(x * 0x01030507u) ^ 0x5A000000u;
    std::vector<uint8_t> out(size_t(3 * n) + 1 + 16, kGuard);
    IERgb32RowToBgr(rgb.data(), out.data() + 1, n);
    ASSERT_EQ(out[0], kGuard);
    for (int32_t x = 0; x < n; ++x) {
      const uint32_t c = rgb[size_t(x)];
      const uint8_t* p = out.data() + 1 + 3 * x;
      ASSERT_EQ(p[0], uint8_t(c)) << x;
      ASSERT_EQ(p[1], uint8_t(c >> 8)) << x;
      ASSERT_EQ(p[2], uint8_t(c >> 16)) << x;
    }
    for (size_t i = size_t(3 * n) + 1; i < out.size(); ++i) ASSERT_EQ(out[i], kGuard) << "past the row at " << i;
  }
}

} // namespace
