// The shared frame of the render kernels: call records, alpha factors, destination rows and the
// blend step.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/blend.h"
#include "bitmap/render_internal.h"
#include "core/rounding.h"

TIEAlphaFactors::TIEAlphaFactors(const TIEKernelCall& c) {
  if (c.Opacity == 1.0) {
    // Full opacity (nearly every call): the product is the whole number itself.
    for (int32_t a = 0; a < 256; ++a) fLut[a] = std::clamp(std::min(c.Transparency, a), 0, 255);
  } else {
    for (int32_t a = 0; a < 256; ++a) {
      const int64_t v = IETrunc(double(std::min(c.Transparency, a)) * c.Opacity);
      fLut[a] = int32_t(std::clamp<int64_t>(v, 0, 255));
    }
  }
  if (!c.Translucent) {
    fConstant = 255;
    return;
  }
  if (c.UseAlpha) fAlpha = c.Src->AlphaChannelOpt();
  if (fAlpha) return;
  fConstRow = c.AlphaRow;
  const int32_t w = c.Src->Width();
  if (!fConstRow) {
    // A translucent call without a row: every pixel takes the call's own alpha.
    fConstant = fLut[255];
    return;
  }
  const uint8_t first = w > 0 ? fConstRow[0] : 255;
  for (int32_t i = 1; i < w; ++i)
    if (fConstRow[i] != first) return;
  fConstant = fLut[first];
}

#if defined(__SSE2__)
namespace {

// Eight 16-bit lanes of v a + d (255 - a) (each 0..65025) divided by 255 to the nearest, exactly:
// t = x + 128, (t + (t shr 8)) shr 8 (t stays below 65536, so no lane carries).
inline __m128i Div255(__m128i x) {
  const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// Eight bytes (in 16-bit lanes) of d moved toward s by the alphas a.
inline __m128i MixEight(__m128i s, __m128i d, __m128i a) {
  const __m128i full = _mm_set1_epi16(255);
  return Div255(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(d, _mm_sub_epi16(full, a))));
}

// Sixteen bytes of D moved toward S, in 16-bit lanes: the low and high eight bytes by the alphas
// Alo and Ahi (16-bit lanes of 0..255); the same bytes as IEMix.
inline void MixSixteen(uint8_t* D, const uint8_t* S, __m128i Alo, __m128i Ahi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(D));
  const __m128i lo = MixEight(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), Alo);
  const __m128i hi = MixEight(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), Ahi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(D), _mm_packus_epi16(lo, hi));
}

} // namespace
#endif

void IEMixBytes(uint8_t* D, const uint8_t* S, int64_t Count, int32_t a) {
  int64_t i = 0;
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi16(int16_t(a));
  for (; i + 16 <= Count; i += 16)
    MixSixteen(D + i, S + i, va, va);
#endif
  for (; i < Count; ++i)
    D[i] = IEMix(D[i], S[i], a);
}

void IEMixBytesBy(uint8_t* D, const uint8_t* S, const uint8_t* A, int64_t Count) {
  int64_t i = 0;
#if defined(__SSE2__)
  // As IEMixBytes, with the alpha of each byte taken from A.
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= Count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(A + i));
    MixSixteen(D + i, S + i, _mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero));
  }
#endif
  for (; i < Count; ++i)
    D[i] = IEMix(D[i], S[i], A[i]);
}

void IEGather24(const uint8_t* S, const int32_t* XTable, int32_t Count, int32_t LastCol, uint8_t* D) {
  // Four-byte moves, each overwritten by the next pixel but the last: the last destination pixel,
  // and source pixels in the last column (whose fourth byte may lie past the row), move 3 bytes.
  int32_t i = 0;
  for (; i + 1 < Count; ++i, D += 3) {
    const int32_t sx = XTable[i];
    if (sx < LastCol) {
      uint32_t v;
      std::memcpy(&v, S + int64_t(sx) * 3, 4);
      std::memcpy(D, &v, 4);
    } else {
      std::memcpy(D, S + int64_t(sx) * 3, 3);
    }
  }
  if (i < Count) std::memcpy(D, S + int64_t(XTable[i]) * 3, 3);
}

bool IEConsecutive(const int32_t* Table, int32_t Count) {
  if (!Table) return false;
  for (int32_t i = 1; i < Count; ++i)
    if (Table[i] != Table[0] + i) return false;
  return true;
}

TIEDestRows::TIEDestRows(TIEBitmap* Dest)
    : fDest(Dest), fStable(Dest->Location() != ieFile), fRowBytes(size_t(Dest->RowLen())) {}

void TIEDestRows::CopyPrevious(uint8_t* row, int32_t y) {
  if (fStable) {
    std::memcpy(row, fDest->GetScanLine(y - 1), fRowBytes);
    return;
  }
  if (fLast.size() == fRowBytes) std::memcpy(row, fLast.data(), fRowBytes);
}

void TIEDestRows::Finished(const uint8_t* row) {
  if (!fStable) fLast.assign(row, row + fRowBytes);
}

void IEBlendDrawnRow(const TIEKernelCall& c, int32_t y, const TRGB* DestPixels, TRGB* Drawn,
                     const TRGB* Plain, const uint8_t* Inside) {
  if (c.Op == ielNormal) return;
  const int32_t n = c.Count();
  IEBlendRGBRowTo(Drawn, DestPixels, Drawn, n, c.Op, y);
  if (!Inside) return;
  for (int32_t i = 0; i < n; ++i)
    if (!Inside[i]) Drawn[i] = Plain[i];
}

TIEKernelCall IEOpaqueCall(TIEBitmap* Src, TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,
                           int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top,
                           int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                           TIERenderOperation Op) {
  TIEKernelCall c;
  c.Src = Src;
  c.Dest = Dest;
  c.XTable = XTable;
  c.YTable = YTable;
  c.xSrc = xSrc;
  c.ySrc = ySrc;
  c.xDst = xDst;
  c.yDst = yDst;
  c.Left = Left;
  c.Top = Top;
  c.Right = Right;
  c.Bottom = Bottom;
  c.xstep = xstep;
  c.ystep = ystep;
  c.SolidBackground = SolidBackground;
  c.Op = Op;
  return c;
}

TIEKernelCall IETranslucentCall(TIEBitmap* Src, TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                bool SolidBackground, TIERenderOperation Op, double Opacity) {
  TIEKernelCall c = IEOpaqueCall(Src, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,
                                 xstep, ystep, SolidBackground, Op);
  c.Translucent = true;
  c.Transparency = Transparency;
  c.UseAlpha = UseAlpha;
  c.AlphaRow = AlphaRow;
  c.Opacity = Opacity;
  return c;
}
