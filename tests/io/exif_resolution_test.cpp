#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/settings.h"
#include "io/exif_resolution.h"
#include "io/io_params.h"

namespace {

// One rule for every reader: per inch (centimetres times 2.54), nearest integer with halves to
// even, the default for 0 and for what is not a number.
TEST(ExifResolution, ConvertsToWholeDotsPerInch) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double Value;
    int32_t Unit;
    int32_t Dpi;
  } cases[] = {
      {72.0, 2, 72},
      {72.0, 0, 72},                    // no unit: inches
      {118.11, 3, 300},                 // per centimetre
      {738197504.0 / 16777217.0, 2, 44}, // 43.99999...: an encoder's 44, not 43
      {299.5, 2, 300},
      {300.5, 2, 300},
      {0.0, 2, 123},
      {0.2, 2, 123},                    // rounds to 0
      {nan, 2, 123},
      {1e30, 2, std::numeric_limits<int32_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(IEResolutionToDpi(c.Value * IEResolutionUnitFactor(c.Unit), 123), c.Dpi);
  }
}

TEST(ExifResolution, SetsTheParametersDpiAndKeepsTheExifFields) {
  TIOParams p;
  p.SetEXIF_XResolution(37.8);
  p.SetEXIF_YResolution(0.0);
  p.SetEXIF_ResolutionUnit(3);
  IESetDpiFromEXIFResolution(&p);
  EXPECT_EQ(p.DpiX(), 96);
  EXPECT_EQ(p.DpiY(), GetGlobalSettings()->DefaultDpiY());
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution(), 37.8);
  EXPECT_EQ(p.EXIF_ResolutionUnit(), 3);
}

} // namespace
