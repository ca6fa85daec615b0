#pragma once
// ie24RGB pictures of reproducible noise, and their pixels read back.
#include <cstdint>
#include <memory>
#include <random>

#include "bitmap/bitmap.h"
#include "support/image_samples.h"

namespace rgbtest {

// A W x H ie24RGB bitmap whose pixels, rows top first, take r, g, b from std::mt19937(Seed).
inline std::unique_ptr<TIEBitmap> RgbNoise(int32_t W, int32_t H, uint32_t Seed) {
  std::mt19937 rng(Seed);
  return pixtest::RgbBitmap(W, H, [&](int32_t, int32_t) {
    return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  });
}

inline TRGB PixelRGB(TIEBitmap& B, int32_t X, int32_t Y) {
  return B.GetPixels_ie24RGB(X, Y);
}

} // namespace rgbtest
