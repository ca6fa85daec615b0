// TIFF YCbCr to RGB with the page's luma coefficients and reference black and white. The tables
// follow libtiff's fixed-point ones step by step (float arithmetic where it uses floats), so pages
// decode as tiff2rgba shows them.
#include <cmath>
#include <memory>

#include "codecs/tiff_read_internal.h"

namespace {

constexpr int32_t kShift = 16;
constexpr int32_t kOneHalf = 1 << (kShift - 1);

int32_t Fix(float v) {
  return int32_t(double(v * float(1 << kShift)) + 0.5);
}

float Clamp(float v, float Low, float High) {
  return v < Low ? Low : v > High ? High : v;
}

// Code c of a range from Black to White, scaled to Range; a zero range counts as 1. The black
// level is cut to an integer first, as libtiff does (held within +-1e9 so that the cut is defined).
float CodeToValue(int32_t c, float Black, float White, int32_t Range) {
  const float span = White - Black != 0 ? White - Black : 1.0f;
  return float(c - int32_t(Clamp(Black, -1e9f, 1e9f))) * float(Range) / span;
}

// Cut to +-4096 (the limit libtiff keeps its table values in), then toward zero.
int32_t TableValue(float v) {
  return int32_t(Clamp(v, -128.0f * 32, 128.0f * 32));
}

bool Usable(const float Luma[3], const float RefBW[6]) {
  for (int32_t i = 0; i < 3; ++i)
    if (!std::isfinite(Luma[i])) return false;
  for (int32_t i = 0; i < 6; ++i)
    if (!std::isfinite(RefBW[i])) return false;
  return Luma[1] != 0;
}

uint8_t Byte(int32_t v) {
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

} // namespace

std::shared_ptr<const TTIFFYCbCrTables> TIFFMakeYCbCrTables(const float Luma[3], const float RefBW[6]) {
  static constexpr float kLuma[3] = {0.299f, 0.587f, 0.114f};
  static constexpr float kRefBW[6] = {0, 255, 128, 255, 128, 255};
  // Values that cannot make a conversion (not finite, no green) give way to the defaults.
  const bool usable = Usable(Luma, RefBW);
  const float* luma = usable ? Luma : kLuma;
  const float* ref = usable ? RefBW : kRefBW;
  auto t = std::make_shared<TTIFFYCbCrTables>();
  const float f1 = 2 - 2 * luma[0], f2 = luma[0] * f1 / luma[1];
  const float f3 = 2 - 2 * luma[2], f4 = luma[2] * f3 / luma[1];
  const int32_t d1 = Fix(Clamp(f1, 0, 2)), d2 = -Fix(Clamp(f2, 0, 2));
  const int32_t d3 = Fix(Clamp(f3, 0, 2)), d4 = -Fix(Clamp(f4, 0, 2));
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t x = i - 128;
    const int32_t cr = TableValue(CodeToValue(x, ref[4] - 128.0f, ref[5] - 128.0f, 127));
    const int32_t cb = TableValue(CodeToValue(x, ref[2] - 128.0f, ref[3] - 128.0f, 127));
    t->CrR[i] = (d1 * cr + kOneHalf) >> kShift;
    t->CbB[i] = (d3 * cb + kOneHalf) >> kShift;
    t->CrG[i] = d2 * cr;
    t->CbG[i] = d4 * cb + kOneHalf;
    t->Y[i] = TableValue(CodeToValue(i, ref[0], ref[1], 255));
  }
  return t;
}

void TIFFYCbCrToBGR(const TTIFFYCbCrTables& T, const uint8_t* Src, uint8_t* Dst, int64_t Count) {
  for (int64_t i = 0; i < Count; ++i) {
    const uint8_t y = Src[3 * i], cb = Src[3 * i + 1], cr = Src[3 * i + 2];
    const int32_t luma = T.Y[y];
    Dst[3 * i] = Byte(luma + T.CbB[cb]);
    Dst[3 * i + 1] = Byte(luma + ((T.CbG[cb] + T.CrG[cr]) >> kShift));
    Dst[3 * i + 2] = Byte(luma + T.CrR[cr]);
  }
}
