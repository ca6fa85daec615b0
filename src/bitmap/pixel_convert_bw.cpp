// The cells of the conversion matrix that need more than a row kernel: conversion to 1 bit by the
// destination's dither method, and 24 bits to a palette through the quantiser.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "bitmap/pixel_convert_rows.h"
#include "bitmap/quantizer.h"
#include "core/progress.h"

namespace {

// Ordered dithering: a pixel is white when the matrix value at its position is below its level
// (0..63 for ordinary values). Bits are set and cleared one by one, so the padding bits after
// the last pixel keep their content.
template <class S, class LevelOf> void Ordered(TIEConversion& cv, LevelOf level) {
  const int32_t w = cv.Width;
  IEConvertRows(
      cv.Dst, cv.Src,
      [w, &level](const uint8_t* s, uint8_t* d, int32_t y) {
        const S* sp = reinterpret_cast<const S*>(s);
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t mask = uint8_t(0x80 >> (x & 7));
          if (int64_t(IEOrderedDitherMatrix[x & 7][y & 7]) < int64_t(level(sp[x])))
            d[x >> 3] |= mask;
          else
            d[x >> 3] &= uint8_t(~mask);
        }
      },
      true, true);
}

void ConvertOrdered(TIEConversion& cv) {
  const TIEGreyCoefs c = cv.Coefs;
  switch (cv.Src->PixelFormat()) {
  case ie8p: {
    std::array<TRGB, 256> pal;
    IEReadPalette256(cv.Src, pal.data());
    std::array<uint8_t, 256> lv;
    for (int32_t i = 0; i < 256; ++i)
      lv[size_t(i)] = uint8_t(IEGrey8(c, pal[size_t(i)].r, pal[size_t(i)].g, pal[size_t(i)].b) / 4);
    Ordered<uint8_t>(cv, [&lv](uint8_t v) { return lv[v]; });
    break;
  }
  case ie8g:
    Ordered<uint8_t>(cv, [](uint8_t v) { return v / 4; });
    break;
  case ie16g:
    Ordered<uint16_t>(cv, [](uint16_t v) { return v >> 10; });
    break;
  case ie24RGB:
    Ordered<TRGB>(cv, [c](TRGB p) { return IEGrey8(c, p.r, p.g, p.b) / 4; });
    break;
  case ie48RGB:
    Ordered<TRGB48>(cv, [c](TRGB48 p) { return IEGrey8(c, p.r >> 8, p.g >> 8, p.b >> 8) / 4; });
    break;
  // Trunc(v x 255) div 4 of the whole integer: values beyond 1.0 are white, below 0 black.
  case ie32f:
    Ordered<float>(cv, [](float v) { return IETrunc(double(v) * 255) / 4; });
    break;
  default:
    break;
  }
}

} // namespace

void IEConvertToBW(TIEConversion& cv) {
  TProgressRec progress; // no event: the conversion reports nothing
  switch (cv.Dst->DefaultDitherMethod()) {
  case ieOrdered:
    ConvertOrdered(cv);
    break;
  case ieThreshold:
    if (cv.Src->PixelFormat() == ie48RGB && !cv.Src->IsVirtual()) cv.Src->SetPixelFormat(ie24RGB);
    _IEConvertToBWThreshold(cv.Src, cv.Dst, IEThresholdAverage, progress);
    break;
  case ieDithering:
    // No rule of its own: error diffusion is what "dithering" promises.
    _IEConvertToBWFloydSteinberg(cv.Src, cv.Dst, progress);
    break;
  }
}

void IEConvertQuantized(TIEConversion& cv) {
  // The palette holds 256 entries: a PaletteUsed outside 1..256 cannot be asked of the quantiser.
  const int32_t ncol = std::clamp(cv.Dst->PaletteUsed(), 1, 256);
  std::vector<TRGB> map(256, TRGB{0, 0, 0});
  TIEQuantizer q(cv.Src, std::span<TRGB>(map), ncol);
  for (int32_t i = 0; i < 256; ++i)
    cv.Dst->SetPalette(i, map[size_t(i)]);
  // GetRGBIndex may answer -1 (or the palette length) for a colour it does not hold; such an
  // answer must never become a pixel, so every pixel takes the nearest palette colour instead.
  const int32_t w = cv.Width;
  IEConvertRows(
      cv.Dst, cv.Src,
      [w, &q](const uint8_t* s, uint8_t* d, int32_t) { q.MapRow(reinterpret_cast<const TRGB*>(s), d, w); },
      true);
}
