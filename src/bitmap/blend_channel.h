#pragma once
// The per-channel formulas of the blend modes that treat red, green and blue alike (ielAdd ..
// ielStamp). Private to the blend code: the single-pixel entry evaluates them directly, the row
// entries either inline them into their loops or read tables built from them, so both give the
// same bytes.
#include <cmath>
#include <cstdint>

#include "core/numeric.h"
#include "core/rounding.h"

namespace ie_blend {

inline int Abs(int v) {
  return v < 0 ? -v : v;
}
inline int Min255(int v) {
  return v > 255 ? 255 : v;
}
inline int Max0(int v) {
  return v < 0 ? 0 : v;
}

// Modes cheap enough to compute in the loop (and for the vectoriser to handle).
inline int Add(int s, int d) {
  return Min255(d + s);
}
inline int Sub(int s, int d) {
  return Abs(d - s);
}
inline int Mul(int s, int d) {
  return (d * s) >> 8;
}
inline int Or(int s, int d) {
  return d | s;
}
inline int And(int s, int d) {
  return d & s;
}
inline int Xor(int s, int d) {
  return d ^ s;
}
inline int Max(int s, int d) {
  return d > s ? d : s;
}
inline int Min(int s, int d) {
  return d < s ? d : s;
}
inline int Average(int s, int d) {
  return (d + s) >> 1;
}
inline int Negation(int s, int d) {
  return 255 - Abs(255 - s - d);
}
// Bounded to 0..255 for every pair of bytes.
inline int Exclusion(int s, int d) {
  return s + d - ((s * d) >> 7);
}
// c >= m for every pair of bytes, so the shift never sees a negative value.
inline int XFader(int s, int d) {
  const int m = (d * s) >> 8;
  const int c = 255 - (((255 - d) * (255 - s)) >> 8);
  return (((c - m) * d) >> 8) + m;
}
inline int Subtractive(int s, int d) {
  return Max0(d + s - 256);
}
inline int Stamp(int s, int d) {
  return ClampToByte(d + 2 * s - 256);
}

// Modes with a division, floating point or two branches: the row forms read them from 64K
// tables, which is faster than what the vectoriser makes of them.
inline int Overlay(int s, int d) {
  return d < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
}
inline int HardLight(int s, int d) {
  return s < 128 ? (s * d) >> 7 : 255 - (((255 - s) * (255 - d)) >> 7);
}
inline int Div(int s, int d) {
  return d / (s > 1 ? s : 1);
}
inline int Screen(int s, int d) {
  return int(IETrunc(255.0 - double((255 - d) * (255 - s)) / 255.0));
}
inline int SoftLight(int s, int d) {
  const double S = s / 255.0, D = d / 255.0;
  const double v = S < 0.5 ? (1 - 2 * S) * D * D + 2 * D * S : std::sqrt(D) * (2 * S - 1) + 2 * D * (1 - S);
  return int(IETrunc(v * 255));
}
inline int ColorEdge(int s, int d) {
  return s == 255 ? 255 : Min255((d * 256) / (255 - s));
}
inline int ColorBurn(int s, int d) {
  return s == 0 ? 0 : Max0(255 - ((255 - d) * 256) / s);
}
inline int InverseColorDodge(int s, int d) {
  return d == 255 ? 255 : Min255((s * 256) / (255 - d));
}
inline int InverseColorBurn(int s, int d) {
  return d == 0 ? 0 : Max0(255 - ((255 - s) * 256) / d);
}
// In the second branch s + d >= 256, so the divisor is never 0.
inline int SoftDodge(int s, int d) {
  if (s + d <= 255) return s == 255 ? 255 : Min255((d * 128) / (255 - s));
  return Max0(255 - ((255 - s) * 128) / d);
}
inline int SoftBurn(int s, int d) {
  if (s + d <= 255) return d == 255 ? 255 : Min255((s * 128) / (255 - d));
  return Max0(255 - ((255 - d) * 128) / s);
}
inline int Reflect(int s, int d) {
  return s == 255 ? 255 : Min255((d * d) / (255 - s));
}
inline int Glow(int s, int d) {
  return d == 255 ? 255 : Min255((s * s) / (255 - d));
}
inline int Freeze(int s, int d) {
  return s == 0 ? 0 : Max0(255 - ((255 - d) * (255 - d)) / s);
}
inline int Eat(int s, int d) {
  return d == 0 ? 0 : Max0(255 - ((255 - s) * (255 - s)) / d);
}
inline int Interpolation(int s, int d, const int32_t* T) {
  return Min255(T[s] + T[d]);
}

} // namespace ie_blend
