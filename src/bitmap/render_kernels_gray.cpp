// Render kernels of the one-channel and palette formats: ie1g, ie8g, ie8p, ie16g and ie32f.
// Each draws its sample as a grey (or palette) colour; the grey kernels apply levels inside the
// adjustments mask, all of them the colour map.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/render_internal.h"
#include "core/rounding.h"

namespace {

inline TRGB Grey(uint8_t v) {
  return TRGB{v, v, v};
}

// Draws set bits white and clear bits black; levels and mask are not consulted, only the colour
// map.
void Render1g(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const int32_t n = c.Count();
  // Reuse is on here, unlike in the other kernels below: with SolidBackground, a source row
  // stretched over four destination rows is drawn once and copied three times.
  IERunRows(c, true, &A, [&](const uint8_t* s, int32_t, int32_t, const TRGB*, TRGB* drawn) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t sx = c.XTable[i];
      // The leftmost pixel is the top bit of its byte: column 10 is read from byte 1 with mask
      // 0x80 >> 2 = 0x20.
      drawn[i] = Grey((s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0);
    }
  });
}

// Looks samples up in a table of levels built before the rows, so the cost of IELevels is 256
// calls however large the picture is.
void Render8g(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const int32_t n = c.Count();
  // Levels of every byte value, computed once.
  std::array<uint8_t, 256> levels;
  for (int32_t v = 0; v < 256; ++v)
    levels[size_t(v)] = A.Levels ? IELevels(A, v) : uint8_t(v);
  std::vector<uint8_t> inside(static_cast<size_t>(n));
  IERunRows(c, false, &A, [&](const uint8_t* s, int32_t sy, int32_t, const TRGB*, TRGB* drawn) {
    // Without levels the mask could change nothing, so it is not even asked for.
    if (!A.Levels) {
      for (int32_t i = 0; i < n; ++i)
        drawn[i] = Grey(s[c.XTable[i]]);
      return;
    }
    const bool masked = IEMaskRow(A, c, sy, inside.data());
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t v = s[c.XTable[i]];
      // Pixels outside the mask keep their raw sample.
      drawn[i] = Grey(!masked || inside[size_t(i)] ? levels[v] : v);
    }
  });
}

void Render8p(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const TRGB* buffer = c.Src->GetPaletteBuffer();
  // Limited to the 256 entries of the local palette, which the copy below would otherwise overrun.
  const int32_t len = std::min(c.Src->GetPaletteLen(), 256);
  if (!buffer || len <= 0) return; // an empty palette draws nothing
  // Indexes past the palette's end draw black.
  std::array<TRGB, 256> pal{};
  // With a full table of 256 colours, any index byte is in range and the pixel loop needs no
  // check.
  std::copy(buffer, buffer + len, pal.begin());
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const int32_t n = c.Count();
  IERunRows(c, false, &A, [&](const uint8_t* s, int32_t, int32_t, const TRGB*, TRGB* drawn) {
    for (int32_t i = 0; i < n; ++i)
      drawn[i] = pal[s[c.XTable[i]]];
  });
}

template <typename T> inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Applies levels to the full 16-bit sample, before anything is cut to a byte, so fine steps still
// count.
void Render16g(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const int32_t n = c.Count();
  std::vector<uint8_t> inside(static_cast<size_t>(n));
  IERunRows(c, false, &A, [&](const uint8_t* s, int32_t sy, int32_t, const TRGB*, TRGB* drawn) {
    // The mask is asked for only when there are levels to limit.
    const bool masked = A.Levels && IEMaskRow(A, c, sy, inside.data());
    for (int32_t i = 0; i < n; ++i) {
      const uint16_t w = Load<uint16_t>(s + int64_t(c.XTable[i]) * 2);
      const bool adjust = A.Levels && (!masked || inside[size_t(i)]);
      // The high byte is taken without rounding: 0x80FF draws as 0x80.
      drawn[i] = Grey(adjust ? IELevels(A, w) : uint8_t(w >> 8));
    }
  });
}

// A float sample as a byte: below 0 (and NaN) black, above 1 white, else Trunc(f x 255).
inline uint8_t FloatByte(float f) {
  // Written as a negated comparison because every comparison with NaN is false; f < 0 would let
  // NaN through to the conversion.
  if (!(f >= 0.0f)) return 0;
  if (f > 1.0f) return 255;
  // Here f is within 0..1, so the result fits a byte: 0.5 gives 127.5 and draws 127, while 1.0
  // gives 255.
  return uint8_t(IETrunc(double(f) * 255.0));
}

void Render32f(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const int32_t n = c.Count();
  std::vector<uint8_t> inside(static_cast<size_t>(n));
  IERunRows(c, false, &A, [&](const uint8_t* s, int32_t sy, int32_t, const TRGB*, TRGB* drawn) {
    const bool masked = A.Levels && IEMaskRow(A, c, sy, inside.data());
    for (int32_t i = 0; i < n; ++i) {
      const float f = Load<float>(s + int64_t(c.XTable[i]) * 4);
      // NaN is kept away from the levels and falls to FloatByte, which draws it black.
      const bool adjust = A.Levels && (!masked || inside[size_t(i)]) && !std::isnan(f);
      // The levels get the sample unscaled, in the float's own units, not as 0..255.
      drawn[i] = Grey(adjust ? IELevels(A, double(f)) : FloatByte(f));
    }
  });
}

} // namespace

// Defines the opaque and the translucent slot of one format. Fmt is pasted into the names, so
// TIEBitmap must declare both slots and a kernel Render plus Fmt must stand above. The many
// int32_t arguments must keep their order, as the compiler would accept a swap.
#define IE_GRAY_KERNEL_SLOTS(Fmt)                                                                            \
  void TIEBitmap::RenderOpaque##Fmt(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,           \
                                    int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,    \
                                    int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep,               \
                                    int32_t ystep, bool SolidBackground) {                                   \
    Render##Fmt(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,   \
                             xstep, ystep, SolidBackground, ielNormal));                                     \
  }                                                                                                          \
  void TIEBitmap::RenderTranslucent##Fmt(                                                                    \
      TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow, const int32_t* XTable,  \
      const int32_t* YTable, int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,           \
      int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,        \
      double Opacity) {                                                                                      \
    Render##Fmt(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc,  \
                                  xDst, yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground,       \
                                  ielNormal, Opacity));                                                      \
  }

// Each line expands to complete definitions, hence no semicolon.
IE_GRAY_KERNEL_SLOTS(1g)
IE_GRAY_KERNEL_SLOTS(8g)
IE_GRAY_KERNEL_SLOTS(8p)
IE_GRAY_KERNEL_SLOTS(16g)
IE_GRAY_KERNEL_SLOTS(32f)
