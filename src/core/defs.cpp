/*
 * Answers questions about pixel formats from tables indexed by the enumeration's value, and
 * carries the small point, rectangle and bit-order helpers. The format functions check the range
 * before indexing, so a value outside the enumeration gives 0 or a numbered name.
 */
#include "core/defs.h"

#include <array>

#include "core/rounding.h"

namespace {
// Entries follow the numeric order of TIEPixelFormat, as do those of the next table and of kNames;
// a new format needs its entry in all three.
constexpr int kBitsPerPixel[IEPixelFormatCount] = {0, 1, 8, 8, 16, 24, 32, 32, 48, 24, 32};
constexpr int kChannelsPerPixel[IEPixelFormatCount] = {0, 1, 1, 1, 1, 3, 1, 4, 3, 3, 4};

constexpr std::array<uint8_t, 256> makeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr auto kReverse = makeReverseTable();

int32_t roundCoord(double v) { return static_cast<int32_t>(IERound(v)); }
}  // namespace

std::string IEPixelFormatName(TIEPixelFormat pf) {
  static const char* const kNames[IEPixelFormatCount] = {"ieNull", "ie1g",   "ie8p",     "ie8g",   "ie16g", "ie24RGB",
                                                         "ie32f",  "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
  if (pf < 0 || pf >= IEPixelFormatCount) return "pixel format " + std::to_string(int(pf));
  return kNames[pf];
}

int IEBitsPerPixel(TIEPixelFormat pf) {
  return (pf >= 0 && pf < IEPixelFormatCount) ? kBitsPerPixel[pf] : 0;
}

int IEChannelsPerPixel(TIEPixelFormat pf) {
  return (pf >= 0 && pf < IEPixelFormatCount) ? kChannelsPerPixel[pf] : 0;
}

int32_t IEPixelBytes(TIEPixelFormat pf) {
  const int bits = IEBitsPerPixel(pf);
  return bits >= 8 ? bits / 8 : 0;
}

int64_t IEUsedRowBytes(int32_t Width, int32_t BitCount) {
  // The product is taken in 64 bits so wide rows do not overflow. Ten 1-bit pixels give 17 / 8 = 2
  // bytes.
  return (int64_t(Width) * BitCount + 7) / 8;
}

TDPoint IEMakeDPoint(double x, double y) { return {x, y}; }
TPoint IEDPointToPoint(const TDPoint& p) { return {roundCoord(p.X), roundCoord(p.Y)}; }
TDPoint IEPointToDPoint(const TPoint& p) { return {double(p.X), double(p.Y)}; }
void IEOffsetDPoint(TDPoint& p, double dx, double dy) {
  p.X += dx;
  p.Y += dy;
}
void IEClearDPoint(TDPoint& p) { p = {}; }
TDRect IEMakeDRect(double left, double top, double right, double bottom) { return {left, top, right, bottom}; }
void IEOffsetDRect(TDRect& r, double dx, double dy) {
  r.Left += dx;
  r.Right += dx;
  r.Top += dy;
  r.Bottom += dy;
}
void IEClearDRect(TDRect& r) { r = {}; }
// Each side is rounded by itself, so the size can change: 0.6 to 2.4 becomes 1 to 2.
TRect IEDRectToRect(const TDRect& r) {
  return {roundCoord(r.Left), roundCoord(r.Top), roundCoord(r.Right), roundCoord(r.Bottom)};
}

void IEReverseBitsInByte(uint8_t& b) { b = kReverse[b]; }
