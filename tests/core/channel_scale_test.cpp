// Narrow channels widened to 8 bits: exact scaling to 255, against a floating-point reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/channel_scale.h"

namespace {

TEST(ChannelScale, KnownValues) {
  struct TCase {
    uint64_t V, Max;
    int Want;
  } cases[] = {
      {0, 31, 0},      {1, 31, 8},     {3, 31, 25},    {16, 31, 132}, {24, 31, 197},
      {31, 31, 255},   {1, 1, 255},    {2, 3, 170},    {32, 63, 130}, {63, 63, 255},
      {128, 255, 128}, {40, 31, 255}, // above the field: a mask that is not one run of bits
      {0xFFFFFFFFu, 0xFFFFFFFFu, 255}, {0x80000000u, 0xFFFFFFFFu, 128},
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(IEScaleChannelTo8(c.V, c.Max)), c.Want) << c.V << " of " << c.Max;
}

TEST(ChannelScale, EveryValueOfNarrowFieldsRoundsToNearest) {
  for (int bits = 1; bits <= 12; ++bits) {
    const uint64_t max = (uint64_t(1) << bits) - 1;
    for (uint64_t v = 0; v <= max; ++v)
      ASSERT_EQ(int(IEScaleChannelTo8(v, max)), int(std::lround(double(v) * 255.0 / double(max))))
          << v << " of " << bits << " bits";
  }
}

} // namespace
