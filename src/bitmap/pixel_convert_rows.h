#pragma once
// Row kernels and the row runner of the conversion matrix; private to the pixel_convert*.cpp
// files. Kernels take whole rows of raw pixels and never allocate.
#include <cstdint>
#include <functional>

#include "core/defs.h"
#include "core/rounding.h"

class TIEBitmap;

// The grey weights of one conversion, read from the settings once at its start.
struct TIEGreyCoefs {
  int32_t r = 21, g = 71, b = 8;
  static TIEGreyCoefs FromSettings();
  // Every weighted sum of 8-bit channels fits 16 unsigned bits: the vector kernel applies.
  bool FitsWord() const { return r >= 0 && g >= 0 && b >= 0 && int64_t(r) + g + b <= 257; }
};

// G8: the weighted grey, truncating division, kept as a byte without clamping. 64-bit products:
// the weights come from settings and may be anything.
inline uint8_t IEGrey8(const TIEGreyCoefs& c, int32_t r, int32_t g, int32_t b) {
  return uint8_t((int64_t(r) * c.r + int64_t(g) * c.g + int64_t(b) * c.b) / 100);
}
// G16 of 8-bit and of 16-bit channels (fixed weights 0.212, 0.713, 0.075).
inline uint16_t IEGrey16Of8(int32_t r, int32_t g, int32_t b) {
  return uint16_t((r * 257 * 212 + g * 257 * 713 + b * 257 * 75) / 1000);
}
inline uint16_t IEGrey16Of16(int32_t r, int32_t g, int32_t b) {
  return uint16_t((int64_t(r) * 212 + int64_t(g) * 713 + int64_t(b) * 75) / 1000);
}
// GF of 8-bit and of 16-bit channels (fixed weights 0.2126, 0.7152, 0.0722, extended precision).
inline float IEGreyFOf8(int32_t r, int32_t g, int32_t b) {
  return float((r * 0.2126L + g * 0.7152L + b * 0.0722L) / 255);
}
inline float IEGreyFOf16(int32_t r, int32_t g, int32_t b) {
  return float((r * 0.2126L + g * 0.7152L + b * 0.0722L) / 65535);
}
// Narrowing of a float sample: Trunc(v x 255) or Trunc(v x 65535), low 8 or 16 bits kept.
inline uint8_t IEFloatTo8(float v) {
  return uint8_t(IETrunc(double(v) * 255));
}
inline uint16_t IEFloatTo16(float v) {
  return uint16_t(IETrunc(double(v) * 65535));
}

// Grey of the destination's display window (range != 0): 0 at or below the window, 255 above
// it, linear inside with rounding half up.
uint8_t IEWindowGrey(double v, double Centre, double Range);
// Grey of a bitmap's own window (b0 = Trunc(BlackValue), w0 = Trunc(WhiteValue), w0 != b0).
uint8_t IEOwnWindowGrey(int64_t v, int64_t b0, int64_t w0);

// Vector kernels (SSSE3 where the processor has it, scalar otherwise; identical results).
// Grey of Width 24-bit pixels; the weights must satisfy FitsWord.
void IERow24ToGray8(const TRGB* Src, uint8_t* Dst, int32_t Width, const TIEGreyCoefs& Coefs);
// Each grey byte (ie8g) or high byte of a word (ie16g) three times.
void IERowGray8To24(const uint8_t* Src, TRGB* Dst, int32_t Width);
void IERowGray16To24(const uint16_t* Src, TRGB* Dst, int32_t Width);

// Calls Kernel(source row, destination row, row number) for rows 0 .. Height - 1. Bands of rows
// go to the thread pool when MayThread is set and neither bitmap keeps its rows in a file or is
// virtual. File rows are mapped read-only on the source and write-only on the destination,
// unless KeepDestination (the kernel leaves part of each row as it was).
using TIERowKernel = std::function<void(const uint8_t* Src, uint8_t* Dst, int32_t Row)>;
void IEConvertRows(TIEBitmap* Dst, TIEBitmap* Src, const TIERowKernel& Kernel, bool MayThread,
                   bool KeepDestination = false);

// The 256 entries of a bitmap's palette (black past its end).
void IEReadPalette256(TIEBitmap* Bitmap, TRGB* Palette);

// One conversion of the matrix: destination, source (same size), the grey weights and the width.
struct TIEConversion {
  TIEBitmap* Dst = nullptr;
  TIEBitmap* Src = nullptr;
  TIEGreyCoefs Coefs;
  int32_t Width = 0;
};
// The cell of the table for a pair of different formats, when it converts directly; false when
// the pair goes through ie24RGB. ie1g destinations and ie24RGB -> ie8p are not handled here.
bool IEConvertDirect(TIEConversion& cv);
// The conversion to ie1g, by the destination's DefaultDitherMethod.
void IEConvertToBW(TIEConversion& cv);
// ie24RGB -> ie8p through the quantiser.
void IEConvertQuantized(TIEConversion& cv);
