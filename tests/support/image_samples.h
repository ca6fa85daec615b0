#pragma once
// Test pictures and their samples: an ie24RGB bitmap drawn by a function, pixel bytes filled from a
// generator or read back, RGBA bytes, and the largest difference and the peak signal-to-noise ratio
// between two sets of 8-bit samples.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"

namespace pixtest {

// An ie24RGB bitmap whose pixel (x, y) is f(x, y).
inline std::unique_ptr<TIEBitmap> RgbBitmap(int32_t w, int32_t h,
                                            const std::function<TRGB(int32_t, int32_t)>& f) {
  auto b = std::make_unique<TIEBitmap>(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixels_ie24RGB(x, y, f(x, y));
  return b;
}

// Sets every pixel byte (not the row padding), rows top first, to what Next gives.
inline void FillPixelBytes(TIEBitmap& b, const std::function<uint8_t()>& Next) {
  const int64_t bytes = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* r = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int64_t i = 0; i < bytes; ++i)
      r[i] = Next();
  }
}

// The pixel bytes of every row (padding excluded), top row first.
inline std::vector<uint8_t> PixelBytes(TIEBitmap& b) {
  const int64_t bytes = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
  std::vector<uint8_t> out;
  out.reserve(size_t(bytes * b.Height()));
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), r, r + bytes);
  }
  return out;
}

// RGBA bytes of an ie24RGB bitmap, rows top first (alpha 255 without an alpha channel).
inline std::vector<uint8_t> RgbaBytes(TIEBitmap& B) {
  std::vector<uint8_t> v;
  TIEBitmap* a = B.HasAlphaChannel() ? B.AlphaChannel() : nullptr;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
    const uint8_t* ar = a ? static_cast<const uint8_t*>(a->GetScanLine(y)) : nullptr;
    for (int32_t x = 0; x < B.Width(); ++x) {
      v.push_back(row[3 * x + 2]);
      v.push_back(row[3 * x + 1]);
      v.push_back(row[3 * x]);
      v.push_back(ar ? ar[x] : 255);
    }
  }
  return v;
}

// The largest difference between A and B over the first Channels bytes of every Stride bytes;
// 999 when their lengths differ.
inline int MaxSampleDiff(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, int Stride, int Channels) {
  if (A.size() != B.size()) return 999;
  int m = 0;
  for (size_t i = 0; i < A.size(); ++i)
    if (int(i % size_t(Stride)) < Channels) m = std::max(m, std::abs(int(A[i]) - int(B[i])));
  return m;
}

// PSNR in dB of B against A (8-bit samples); 99 when they are equal, 0 when their lengths differ.
inline double Psnr(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
  if (A.size() != B.size()) return 0.0;
  double se = 0;
  for (size_t i = 0; i < A.size(); ++i) {
    const double d = double(A[i]) - double(B[i]);
    se += d * d;
  }
  if (A.empty() || se == 0) return 99.0;
  const double mse = se / double(A.size());
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

} // namespace pixtest
