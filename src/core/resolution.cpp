#include "core/resolution.h"

#include <algorithm>

namespace {

// N / D rounded to nearest with halves to even, for N >= 0 and D > 0.
int64_t divRoundHalfEven(int64_t N, int64_t D) {
  const int64_t q = N / D, r = N % D;
  if (2 * r > D || (2 * r == D && (q & 1) != 0)) return q + 1;
  return q;
}

int32_t clampToInt32(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX));
}

// Inputs come from 32-bit fields, signed or not; anything wider is held to 33 bits first, so no
// product below can overflow (2^32 x 393700787 < 2^63).
constexpr int64_t kInputLimit = int64_t(1) << 32;
int64_t clampInput(int64_t V) {
  return std::clamp<int64_t>(V, -kInputLimit, kInputLimit);
}

// Value x Num / Den with the magnitude rounded, so both sides of 0 round alike.
int32_t scaleRounded(int64_t Value, int64_t Num, int64_t Den) {
  const int64_t v = clampInput(Value);
  const int64_t mag = divRoundHalfEven((v < 0 ? -v : v) * Num, Den);
  return clampToInt32(v < 0 ? -mag : mag);
}

} // namespace

int32_t IEPixelsPerMetreToDpi(int64_t PixelsPerMetre) {
  // ppm / 100 x 2.54 = ppm x 254 / 10000.
  return scaleRounded(PixelsPerMetre, 254, 10000);
}

int32_t IEDpiToPixelsPerMetre(int64_t Dpi) {
  // dpi / 2.54 x 100 = dpi x 10000 / 254.
  return scaleRounded(Dpi, 10000, 254);
}

int32_t IEDpiToPixelsPerMetreTruncated(int64_t Dpi) {
  return clampToInt32(clampInput(Dpi) * 393700787 / 10000000);
}

int32_t IEDotsPerCentimetreToDpi(int64_t DotsPerCentimetre) {
  return clampToInt32(clampInput(DotsPerCentimetre) * 254 / 100);
}
