#pragma once
// Private to the renderer: one kernel call as a record, the alpha factors of a call, and the row
// driver that every kernel shares (row reuse, opaque store or alpha mixing, colour map). The
// kernels themselves only say how a row of source pixels becomes a row of drawn colours; the
// driver and the helpers here are templates, so each kernel's pixel loop is compiled inline,
// without virtual or indirect calls per pixel.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/adjustments.h"
#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"

// The arguments of one kernel call (the kernel slots of TIEBitmap take them one by one).
struct TIEKernelCall {
  TIEBitmap* Src = nullptr;
  TIEBitmap* Dest = nullptr;
  const int32_t* XTable = nullptr;
  const int32_t* YTable = nullptr;
  int32_t xSrc = 0, ySrc = 0, xDst = 0, yDst = 0;
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
  int32_t xstep = 16384, ystep = 16384;
  bool SolidBackground = false;
  TIERenderOperation Op = ielNormal;
  bool Translucent = false;
  int32_t Transparency = 255;
  bool UseAlpha = false;
  const uint8_t* AlphaRow = nullptr;
  double Opacity = 1.0;

  int32_t Count() const { return Right - Left + 1; }
  bool Empty() const { return Right < Left || Bottom < Top; }
};

// The alpha of one call: a = Trunc(min(Transparency, alpha) x Opacity), kept within 0..255, for
// each of the 256 alpha bytes, so that no floating point is left in the pixel loops.
class TIEAlphaFactors {
public:
  explicit TIEAlphaFactors(const TIEKernelCall& c);
  // Alpha bytes of source row sy, indexed by source column (only when Constant() is -1).
  const uint8_t* Row(int32_t sy) const {
    return fAlpha ? static_cast<const uint8_t*>(fAlpha->GetScanLine(sy)) : fConstRow;
  }
  int32_t Factor(uint8_t alpha) const { return fLut[alpha]; }
  // The factor when every pixel of the call has the same one (no alpha channel), else -1.
  int32_t Constant() const { return fConstant; }

private:
  TIEBitmap* fAlpha = nullptr;
  const uint8_t* fConstRow = nullptr;
  int32_t fConstant = -1;
  int32_t fLut[256];
};

// d moves toward v by alpha a (0..255): (v a + d (255 - a)) / 255 to the nearest, as flattening
// composes, so a = 255 draws v exactly and a = 0 leaves d.
inline uint8_t IEMix(int32_t d, int32_t v, int32_t a) {
  return IEComposeOnBackground(v, d, a);
}
// Count bytes of D moved toward S with one alpha a (both byte rows, not overlapping); the same
// bytes as IEMix.
void IEMixBytes(uint8_t* D, const uint8_t* S, int64_t Count, int32_t a);
// Count bytes of D each moved toward S by its own alpha A[i] (0..255); the same bytes as IEMix.
void IEMixBytesBy(uint8_t* D, const uint8_t* S, const uint8_t* A, int64_t Count);
// Count 3-byte pixels gathered from source row S through the column table (writes 3 x Count
// bytes to D; no byte beyond them). LastCol is the source's last column.
void IEGather24(const uint8_t* S, const int32_t* XTable, int32_t Count, int32_t LastCol, uint8_t* D);
inline void IEMixPixel(uint8_t* d, const TRGB& v, int32_t a) {
  d[0] = IEMix(d[0], v.b, a);
  d[1] = IEMix(d[1], v.g, a);
  d[2] = IEMix(d[2], v.r, a);
}

// Whether the table holds consecutive columns (a 1:1 mapping), so rows can be read as blocks.
bool IEConsecutive(const int32_t* Table, int32_t Count);

// Rows of the destination, with the finished row kept for row reuse when the destination's rows
// do not stay put (file storage).
class TIEDestRows {
public:
  explicit TIEDestRows(TIEBitmap* Dest);
  uint8_t* Row(int32_t y) { return static_cast<uint8_t*>(fDest->GetScanLine(y)); }
  // Copies the finished row y - 1 over row y (the whole row, as row reuse asks).
  void CopyPrevious(uint8_t* row, int32_t y);
  // Called after row y was finished, when reuse may follow.
  void Finished(const uint8_t* row);
  // Whether earlier rows stay addressable (memory and TBitmap storage).
  bool Stable() const { return fStable; }

private:
  TIEBitmap* fDest;
  bool fStable;
  size_t fRowBytes;
  std::vector<uint8_t> fLast;
};

// The common frame of a kernel. For each destination row y = Top + k with source row
// sy = YTable[k]: with Reuse, SolidBackground and sy equal to the previous row's, the previous
// destination row is copied; otherwise Fetch(srcRow, sy, y, destPixels, drawn) fills drawn[0..n-1]
// (destPixels are the destination's current pixels Left..Right), and the drawn row is stored
// (opaque) or mixed by the alpha factors (translucent); finally Map, when set, replaces each
// finished pixel by its colour-map entry.
template <class Fetch>
void IERunRows(const TIEKernelCall& c, bool Reuse, const TIEAdjustments* Map, Fetch&& fetch) {
  if (c.Empty()) return;
  const int32_t n = c.Count();
  std::vector<TRGB> drawn(static_cast<size_t>(n));
  TIEDestRows rows(c.Dest);
  TIEAlphaFactors alpha(c);
  // The alpha of each drawn byte, for rows mixed pixel by pixel.
  std::vector<uint8_t> byteAlpha(c.Translucent && alpha.Constant() < 0 ? size_t(n) * 3 : 0);
  const bool block = IEConsecutive(c.XTable, n);
  const bool reuse = Reuse && c.SolidBackground;
  int32_t prevSy = -1;
  for (int32_t y = c.Top; y <= c.Bottom; ++y) {
    const int32_t k = y - c.Top;
    const int32_t sy = c.YTable[k];
    uint8_t* d = rows.Row(y);
    if (reuse && k > 0 && sy == prevSy) {
      rows.CopyPrevious(d, y);
      continue;
    }
    prevSy = sy;
    auto* dpix = reinterpret_cast<TRGB*>(d + int64_t(c.Left) * 3);
    fetch(static_cast<const uint8_t*>(c.Src->GetScanLine(sy)), sy, y, dpix, drawn.data());
    if (!c.Translucent) {
      std::memcpy(dpix, drawn.data(), size_t(n) * 3);
    } else if (alpha.Constant() >= 0) {
      IEMixBytes(d + int64_t(c.Left) * 3, reinterpret_cast<const uint8_t*>(drawn.data()), int64_t(n) * 3,
                 alpha.Constant());
    } else {
      const uint8_t* ar = alpha.Row(sy);
      uint8_t* f = byteAlpha.data();
      if (block) {
        ar += c.XTable[0];
        for (int32_t i = 0; i < n; ++i, f += 3) f[0] = f[1] = f[2] = uint8_t(alpha.Factor(ar[i]));
      } else {
        for (int32_t i = 0; i < n; ++i, f += 3) f[0] = f[1] = f[2] = uint8_t(alpha.Factor(ar[c.XTable[i]]));
      }
      IEMixBytesBy(d + int64_t(c.Left) * 3, reinterpret_cast<const uint8_t*>(drawn.data()), byteAlpha.data(),
                   int64_t(n) * 3);
    }
    if (Map && Map->ColorMap) IEColorMapRow(*Map, dpix, n);
    if (reuse) rows.Finished(d);
  }
}

// Fills Inside[0..n-1] for source row sy (1 = the adjustments apply); False when every pixel is in.
inline bool IEMaskRow(const TIEAdjustments& A, const TIEKernelCall& c, int32_t sy, uint8_t* Inside) {
  return IEAdjustmentsMaskRow(A, c.XTable, c.Count(), sy, Inside);
}

// The blend step of the colour kernels: drawn := blend(drawn, destination) where Inside (or
// everywhere without a mask); outside the mask the unadjusted source pixel Plain stays.
void IEBlendDrawnRow(const TIEKernelCall& c, int32_t y, const TRGB* DestPixels, TRGB* Drawn,
                     const TRGB* Plain, const uint8_t* Inside);

// Reads the arguments of the kernel slots into a call record.
TIEKernelCall IEOpaqueCall(TIEBitmap* Src, TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,
                           int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top,
                           int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                           TIERenderOperation Op);
TIEKernelCall IETranslucentCall(TIEBitmap* Src, TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                bool SolidBackground, TIERenderOperation Op, double Opacity);

// The 24-bit colour kernels on any call record (the virtual providers of views reuse them).
void IERender24RGB(const TIEKernelCall& c);

// ---- The pipeline's geometry ----

// The two rectangles of a render call while they are clipped (64-bit, so that clipping far-out
// rectangles cannot overflow), with the ratios taken from the sizes as passed in.
struct TIERenderGeometry {
  int64_t xDst = 0, yDst = 0, dxDst = 0, dyDst = 0;
  int64_t xSrc = 0, ySrc = 0, dxSrc = 0, dySrc = 0;
  // rx = dxSrc / dxDst and ry = dySrc / dyDst of the sizes as passed in, also as exact fractions.
  double rx = 1, ry = 1;
  int64_t numX = 1, denX = 1, numY = 1, denY = 1;
};

// Trunc and Ceil of d x num / den, exactly (0 for den = 0).
int64_t IERatioTrunc(int64_t d, int64_t num, int64_t den);
int64_t IERatioCeil(int64_t d, int64_t num, int64_t den);

// Clips the rectangles against the destination, then the source, and forces them into range.
// False when nothing is left to draw (the ratios are set from the sizes before clipping).
bool IEClipRenderRects(TIERenderGeometry& g, int32_t DestWidth, int32_t DestHeight, int32_t SrcWidth,
                       int32_t SrcHeight);

// The clip rectangle of a call (inclusive); Empty when nothing is to be drawn.
struct TIERenderClip {
  int32_t Left = 0, Top = 0, Right = -1, Bottom = -1;
  int32_t xstep = 16384, ystep = 16384;
  bool Empty() const { return Right < Left || Bottom < Top; }
};
// From the clipped rectangles, limited to *UpdRect when given; supplied tables (XT, YT: entries
// from the destination origin, or nullptr) cut away columns and rows that map past the source.
TIERenderClip IERenderClipRect(const TIERenderGeometry& g, int32_t DestWidth, int32_t DestHeight,
                               int32_t SrcWidth, int32_t SrcHeight, const TRect* UpdRect, const int32_t* XT,
                               const int32_t* YT);

// Index tables are malloc'ed so that a table handed to the caller is freed by IEFreeRenderTable.
int32_t* IEAllocRenderTable(int64_t Count);

// The filtered path of RenderToTIEBitmap (the geometry already clipped).
void IERenderFiltered(TIEBitmap* Src, TIEBitmap* Dest, const TRect* UpdRect, const TIERenderGeometry& g,
                      bool EnableAlpha, bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                      TIERenderOperation RenderOperation, double Opacity);
