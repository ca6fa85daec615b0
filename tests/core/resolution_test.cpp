// Resolution units: the exact decimal edges of each rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/resolution.h"

namespace {

TEST(Resolution, PixelsPerMetreAndDotsPerInch) {
  struct TCase {
    int64_t Ppm;
    int32_t Dpi;
  };
  // ppm x 0.0254 to nearest (158.75 gives 159, 124.99 gives 125); the magnitude for negative
  // values; fields wider than 32 bits are held to 2^32 first.
  const TCase toDpi[] = {{3780, 96},  {2835, 72},  {2834, 72},   {0, 0},    {-3780, -96},
                         {6250, 159}, {5000, 127}, {4921, 125},  {4294967295LL, 109092169},
                         {std::numeric_limits<int64_t>::max(), 109092169}};
  for (const TCase& c : toDpi)
    EXPECT_EQ(IEPixelsPerMetreToDpi(c.Ppm), c.Dpi) << c.Ppm;
  const TCase toPpm[] = {{3780, 96}, {11811, 300}, {2835, 72}, {5000, 127}, {0, 0}, {-3780, -96},
                         {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()}};
  for (const TCase& c : toPpm)
    EXPECT_EQ(int64_t(IEDpiToPixelsPerMetre(c.Dpi)), c.Ppm) << c.Dpi;
  // Halves go to even: 63.5 dpi (2500 ppm) gives 64, 190.5 (7500 ppm) gives 190.
  EXPECT_EQ(IEPixelsPerMetreToDpi(2500), 64);
  EXPECT_EQ(IEPixelsPerMetreToDpi(7500), 190);
  EXPECT_EQ(IEPixelsPerMetreToDpi(-2500), -64);
}

TEST(Resolution, TruncatedRulesKeepTheirStoredValues) {
  // The DIB export's dpi x 39.3700787, cut: one below the rounded value at 96 and at 127 dpi.
  EXPECT_EQ(IEDpiToPixelsPerMetreTruncated(96), 3779);
  EXPECT_EQ(IEDpiToPixelsPerMetreTruncated(127), 4999);
  EXPECT_EQ(IEDpiToPixelsPerMetreTruncated(300), 11811);
  EXPECT_EQ(IEDpiToPixelsPerMetreTruncated(-96), -3779);
  EXPECT_EQ(IEDpiToPixelsPerMetreTruncated(std::numeric_limits<int32_t>::max()), std::numeric_limits<int32_t>::max());
  // Dots per centimetre x 2.54, cut: 28 gives 71 (71.12), 50 exactly 127.
  EXPECT_EQ(IEDotsPerCentimetreToDpi(28), 71);
  EXPECT_EQ(IEDotsPerCentimetreToDpi(50), 127);
  EXPECT_EQ(IEDotsPerCentimetreToDpi(65535), 166458);
}

} // namespace
