#pragma once
// Reproducible pseudo-random pixel bytes for the resampling and rotation tests.
#include <cstdint>
#include <functional>
#include <memory>

#include "bitmap/bitmap.h"
#include "support/image_samples.h"

namespace noisetest {

// Linear congruential bytes: s becomes s * Mul + Add, and each byte is s shifted right by Shift.
struct TLcgBytes {
  uint32_t s, Mul, Add;
  int Shift;
  uint8_t operator()() {
    s = s * Mul + Add;
    return uint8_t(s >> Shift);
  }
};

// xorshift32 bytes: each byte is s shifted right by Shift after a step.
struct TXorshiftBytes {
  uint32_t s;
  int Shift;
  uint8_t operator()() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return uint8_t(s >> Shift);
  }
};

// A W x H bitmap of Format whose pixel bytes, rows top first, come from Next.
inline std::unique_ptr<TIEBitmap> NoiseBitmap(int32_t W, int32_t H, TIEPixelFormat Format,
                                              const std::function<uint8_t()>& Next) {
  auto b = std::make_unique<TIEBitmap>(W, H, Format);
  pixtest::FillPixelBytes(*b, Next);
  return b;
}

} // namespace noisetest
