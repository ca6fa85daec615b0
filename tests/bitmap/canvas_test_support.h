#pragma once
// 24-bit TBitmaps the drawing tests paint on, and what they read back: a pixel as 0xRRGGBB, the
// box of what was painted, whether two bitmaps hold the same pixels.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/geometry.h"
#include "platform/gui/tbitmap.h"

namespace canvastest {

// B becomes a 24-bit bitmap of W x H with every byte V (padding included).
inline void Blank(TBitmap& B, int32_t W, int32_t H, uint8_t V) {
  B.SetPixelFormat(pf24bit);
  B.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y)
    std::memset(B.ScanLine(y), V, size_t(B.RowLength()));
}

inline std::unique_ptr<TBitmap> Filled(int32_t W, int32_t H, uint8_t V) {
  auto b = std::make_unique<TBitmap>();
  Blank(*b, W, H, V);
  return b;
}

inline std::unique_ptr<TBitmap> White(int32_t W, int32_t H) {
  return Filled(W, H, 0xFF);
}

// The pixel as 0xRRGGBB.
inline uint32_t Rgb(const TBitmap& B, int32_t x, int32_t y) {
  const uint8_t* p = static_cast<const uint8_t*>(B.ScanLine(y)) + 3 * x;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// The box of the pixels other than Background (0xRRGGBB); Right and Bottom inclusive; Left > Right
// when there are none.
inline TRect Painted(const TBitmap& B, uint32_t Background = 0xFFFFFF) {
  TRect r{B.Width(), B.Height(), -1, -1};
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x)
      if (Rgb(B, x, y) != Background) {
        r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
        r.Right = std::max(r.Right, x), r.Bottom = std::max(r.Bottom, y);
      }
  return r;
}

// Whether A and B hold the same pixels over A's size.
inline bool SamePixels(const TBitmap& A, const TBitmap& B) {
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.ScanLine(y), B.ScanLine(y), size_t(3 * A.Width())) != 0) return false;
  return true;
}

} // namespace canvastest
