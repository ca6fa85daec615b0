#pragma once
// Display adjustments of a TIEBitmap: channel offsets, contrast, black and white levels, the
// colour map and the adjustments mask. The renderer applies them while drawing, without changing
// the stored pixels; StretchValues, FixContrast and FixChannelOffset bake them into the pixels
// once (bitmap_analysis.cpp).
//
// Use from a render kernel: take a TIEAdjustments snapshot once per call (IEGetAdjustments), then
// per pixel or per row call the helpers below. The snapshot points into the bitmap (colour map,
// mask): the bitmap must not change them while the snapshot is in use. All helpers are pure and
// thread-safe; none raises.
#include <cmath>
#include <cstdint>

#include "core/defs.h"

class TIEBitmap;
class TIEMask;

struct TIEAdjustments {
  // Channel offsets (EnableChannelOffset): added to red, green and blue before contrast, in the
  // source's own units (8 bits per channel, or 16 for ie48RGB).
  bool Offsets = false;
  int32_t OffsetR = 0, OffsetG = 0, OffsetB = 0;
  // Contrast != 0. K is the 16.16 fixed-point factor of 8-bit samples, K48 the factor of 16-bit
  // samples (both 1 when Contrast is 0).
  bool ContrastOn = false;
  int32_t K = 65536;
  double K48 = 1.0;
  // Levels (WhiteValue != BlackValue): the window Mid +- Range / 2 stretched to 0..255.
  bool Levels = false;
  double Black = 0, White = 0, Mid = 0, Range = 0;
  // 256 entries indexed by the grey value of a finished pixel, or nullptr.
  const TRGB* ColorMap = nullptr;
  // The grey weights (percent) of the colour-map lookup, from the global settings.
  int32_t GrayR = 21, GrayG = 71, GrayB = 8;
  // The adjustments mask when it is set and not empty (source coordinates), else nullptr.
  TIEMask* Mask = nullptr;

  // The 8-bit colour path has something to do (offsets or contrast).
  bool OffsetOrContrast() const { return Offsets || ContrastOn; }
  // Any adjustment of an 8-bit-per-channel colour pixel (offsets, contrast, levels, colour map).
  bool Any() const { return Offsets || ContrastOn || Levels || ColorMap != nullptr; }
  // Whether source pixel (sx, sy) gets adjustments (and the blend operation): True without a mask.
  bool Inside(int32_t sx, int32_t sy) const;
};

// A snapshot of Bitmap's adjustments. Reading does not create the adjustments mask.
TIEAdjustments IEGetAdjustments(TIEBitmap* Bitmap);

// The contrast factor: 1 - sqrt(-Contrast) / 10 for negative Contrast, else Contrast / 10 + 1.
double IEContrastFactor(int32_t Contrast);
// The same in 16.16 fixed point, truncated toward zero. Held within +-2^30: beyond that every
// sample other than 128 saturates anyway, and the products below stay inside 64 bits.
int32_t IEContrastFactor16(int32_t Contrast);

// ClampToByte(((c + offset - 128) * K) div 65536 + 128), the division truncating toward zero.
inline uint8_t IEOffsetContrast8(int32_t c, int32_t offset, int32_t K) {
  const int64_t v = (int64_t(c) + offset - 128) * K / 65536 + 128;
  return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

// A 16-bit sample w with offset and contrast, drawn as 8 bits: t = Trunc((w + offset - 32768) * k
// + 32768); 0 when t < 0, else min(255, t div 256).
inline uint8_t IEOffsetContrast48(int32_t w, int32_t offset, double k) {
  const double t = std::trunc((double(w) + offset - 32768) * k + 32768);
  if (!(t >= 0)) return 0;
  return t >= 65536.0 ? 255 : uint8_t(int32_t(t) >> 8);
}

// The levels step of the renderer on a sample v in the source's units: v <= Mid - Range / 2 gives
// 0, v > Mid + Range / 2 gives 255, otherwise Floor(((v - Mid) / Range + 0.5) * 255 + 0.5).
inline uint8_t IELevels(const TIEAdjustments& A, double v) {
  if (v <= A.Mid - A.Range / 2) return 0;
  if (v > A.Mid + A.Range / 2) return 255;
  const double r = std::floor(((v - A.Mid) / A.Range + 0.5) * 255 + 0.5);
  return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}

// Offsets and contrast (when set) and then levels (when set) on one 8-bit colour pixel, in place.
inline void IEAdjustPixel24(const TIEAdjustments& A, TRGB& p) {
  if (A.OffsetOrContrast()) {
    p.r = IEOffsetContrast8(p.r, A.OffsetR, A.K);
    p.g = IEOffsetContrast8(p.g, A.OffsetG, A.K);
    p.b = IEOffsetContrast8(p.b, A.OffsetB, A.K);
  }
  if (A.Levels) {
    p.r = IELevels(A, p.r);
    p.g = IELevels(A, p.g);
    p.b = IELevels(A, p.b);
  }
}

// The colour map entry for a finished pixel (the pixel itself without a map).
inline TRGB IEMapColor(const TIEAdjustments& A, TRGB p) {
  if (!A.ColorMap) return p;
  const int64_t g = (int64_t(A.GrayR) * p.r + int64_t(A.GrayG) * p.g + int64_t(A.GrayB) * p.b) / 100;
  return A.ColorMap[g < 0 ? 0 : g > 255 ? 255 : g];
}

// ---- Row forms ----

// Offsets, contrast and levels on Count pixels in place. With Inside (one byte per pixel,
// non-zero = adjust) only those pixels change; nullptr adjusts all.
void IEAdjustRow24(const TIEAdjustments& A, TRGB* Row, int32_t Count, const uint8_t* Inside = nullptr);
// Levels only, on Count pixels in place (the 32-bit kernels have no levels; the grey kernels
// use IELevels on the sample itself).
void IELevelsRow24(const TIEAdjustments& A, TRGB* Row, int32_t Count);
// Replaces each of Count finished pixels by its colour-map entry (nothing without a map).
void IEColorMapRow(const TIEAdjustments& A, TRGB* Row, int32_t Count);
// Fills Inside[i] with 1 when source pixel (SrcCols[i], SrcRow) lies in the mask, else 0.
// Returns False, leaving Inside untouched, when there is no mask (every pixel is inside).
bool IEAdjustmentsMaskRow(const TIEAdjustments& A, const int32_t* SrcCols, int32_t Count, int32_t SrcRow,
                          uint8_t* Inside);
