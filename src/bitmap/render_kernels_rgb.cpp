// Render kernels of the 8-bit-per-channel colour formats: ie24RGB and ie32RGB. Both apply the
// live adjustments and the blend operation; ie24RGB also levels and the adjustments mask.
#include <cstring>
#include <vector>

#include "bitmap/render_internal.h"

namespace {

// Source pixels of a 3- or 4-byte format gathered through the column table as b, g, r.
template <int Bpp> inline void Gather(const uint8_t* s, const int32_t* xt, int32_t n, TRGB* out) {
  // xt holds one source column per drawn pixel, and out gets them packed. With Bpp 4 the fourth
  // byte of a source pixel is skipped, so column 5 is read from bytes 20 to 22.
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* p = s + int64_t(xt[i]) * Bpp;
    out[i] = TRGB{p[0], p[1], p[2]};
  }
}

// The opaque 1:1 case without tables: one block move per row segment.
void CopyBlocks24(const TIEKernelCall& c) {
  const size_t bytes = size_t(c.Count()) * 3;
  // Byte offset of the first source column, from the same shift that the rows use: with Left 10,
  // xDst 4 and xSrc 2 it is column 8, byte 24. The clipped Left is thus matched to its source
  // column even when it lies right of xDst.
  const int64_t sx = int64_t(c.Left - c.xDst + c.xSrc) * 3;
  auto move = [&](int32_t y) {
    const auto* s = static_cast<const uint8_t*>(c.Src->GetScanLine(y - c.yDst + c.ySrc));
    auto* d = static_cast<uint8_t*>(c.Dest->GetScanLine(y));
    std::memcpy(d + int64_t(c.Left) * 3, s + sx, bytes);
  };
  // In the order the rows lie in memory, which suits the memory system best.
  if (c.Src->Origin() == ieboBOTTOMLEFT && c.Dest->Origin() == ieboBOTTOMLEFT &&
      c.Src->Location() == ieMemory && c.Dest->Location() == ieMemory) {
    // A bottom-left bitmap keeps its last row at the lowest address, so counting y down walks both
    // buffers upwards.
    for (int32_t y = c.Bottom; y >= c.Top; --y)
      move(y);
  } else {
    for (int32_t y = c.Top; y <= c.Bottom; ++y)
      move(y);
  }
}

// Plain pixels through the tables, stored or mixed, with row reuse. Kept apart from the general
// frame because this is what every repaint of an unadjusted image runs.
template <int Bpp> void PlainRows(const TIEKernelCall& c) {
  const int32_t n = c.Count();
  const int32_t lastCol = c.Src->Width() - 1;
  // When the table's columns follow one another, a 24-bit row is one contiguous run of source
  // bytes and needs no gathering.
  const bool block = IEConsecutive(c.XTable, n);
  TIEDestRows rows(c.Dest);
  TIEAlphaFactors alpha(c);
  // A factor of 0 or more holds for the entire call; a negative one means that each pixel looks up
  // its own through alpha.Row and alpha.Factor.
  const int32_t ca = alpha.Constant();
  // Scratch row for gathered pixels that one factor then mixes. The branch with a factor per pixel
  // reads the source directly, so it gets no buffer.
  std::vector<TRGB> drawn(c.Translucent && ca < 0 ? 0 : static_cast<size_t>(n));
  auto* drawnBytes = reinterpret_cast<uint8_t*>(drawn.data());
  int32_t prevSy = -1;
  for (int32_t y = c.Top; y <= c.Bottom; ++y) {
    const int32_t k = y - c.Top;
    const int32_t sy = c.YTable[k];
    uint8_t* drow = rows.Row(y);
    uint8_t* d = drow + int64_t(c.Left) * 3;
    // Enlarging repeats source rows: a YTable of 0, 0, 1, 1 draws rows 0 and 2 and can repeat them
    // for 1 and 3. A translucent row over a background that is not solid takes the full path
    // again, since its result depends on the pixels already below it.
    if (k > 0 && sy == prevSy) {
      // Over a solid background even a translucent row equals the one above, so CopyPrevious can
      // repeat it.
      if (c.SolidBackground) {
        rows.CopyPrevious(drow, y);
        continue;
      }
      // An opaque row depends on its source row only: the one above is the same.
      if (!c.Translucent && rows.Stable()) {
        // Copies just the drawn segment, so the pixels left of Left and right of Right stay as
        // they were.
        std::memcpy(d, rows.Row(y - 1) + int64_t(c.Left) * 3, size_t(n) * 3);
        continue;
      }
    }
    prevSy = sy;
    const auto* s = static_cast<const uint8_t*>(c.Src->GetScanLine(sy));
    if (!c.Translucent) {
      if (Bpp == 3 && block)
        std::memcpy(d, s + int64_t(c.XTable[0]) * 3, size_t(n) * 3);
      else if (Bpp == 3)
        IEGather24(s, c.XTable, n, lastCol, d);
      else
        Gather<Bpp>(s, c.XTable, n, reinterpret_cast<TRGB*>(d));
    } else if (ca >= 0) {
      if (Bpp == 3 && block) {
        IEMixBytes(d, s + int64_t(c.XTable[0]) * 3, int64_t(n) * 3, ca);
      } else {
        if (Bpp == 3)
          IEGather24(s, c.XTable, n, lastCol, drawnBytes);
        else
          Gather<Bpp>(s, c.XTable, n, drawn.data());
        IEMixBytes(d, drawnBytes, int64_t(n) * 3, ca);
      }
    } else {
      // Alpha belongs to the source, so it is fetched for row sy and indexed with the source
      // column sx, not with the drawn position i.
      const uint8_t* ar = alpha.Row(sy);
      for (int32_t i = 0; i < n; ++i, d += 3) {
        const int32_t sx = c.XTable[i];
        const uint8_t* p = s + int64_t(sx) * Bpp;
        const int32_t a = alpha.Factor(ar[sx]);
        d[0] = IEMix(d[0], p[0], a);
        d[1] = IEMix(d[1], p[1], a);
        d[2] = IEMix(d[2], p[2], a);
      }
    }
    if (c.SolidBackground) rows.Finished(drow);
  }
}

// Offsets, contrast (and, with Levels, levels), the mask, the blend operation and the colour map.
template <int Bpp> void AdjustedRows(const TIEKernelCall& c, const TIEAdjustments& A, bool Reuse) {
  const int32_t n = c.Count();
  std::vector<uint8_t> inside(static_cast<size_t>(n));
  // A second copy of the source pixels is kept only when a mask and a blend operation meet.
  // Otherwise the vector stays empty, and that is what the row callback tests.
  std::vector<TRGB> plain(A.Mask && c.Op != ielNormal ? size_t(n) : 0);
  const bool block = Bpp == 3 && IEConsecutive(c.XTable, n);
  // The steps keep a fixed order: fetch, mask flags, copy of the plain pixels, adjustment, blend.
  // IEAdjustRow24 works in place on drawn, so nothing after it could still read the source colours
  // there.
  IERunRows(c, Reuse, &A, [&](const uint8_t* s, int32_t sy, int32_t y, const TRGB* dpix, TRGB* drawn) {
    if (block)
      std::memcpy(drawn, s + int64_t(c.XTable[0]) * 3, size_t(n) * 3);
    else
      Gather<Bpp>(s, c.XTable, n, drawn);
    const bool masked = IEMaskRow(A, c, sy, inside.data());
    if (!plain.empty()) std::memcpy(plain.data(), drawn, size_t(n) * 3);
    IEAdjustRow24(A, drawn, n, masked ? inside.data() : nullptr);
    IEBlendDrawnRow(c, y, dpix, drawn, plain.data(), masked ? inside.data() : nullptr);
  });
}

// Decides between the two row loops: with no adjustment and ielNormal the pixels can go through
// PlainRows.
bool Active(const TIEAdjustments& A, TIERenderOperation Op) {
  return A.Any() || Op != ielNormal;
}

void Render32RGB(const TIEKernelCall& c) {
  if (c.Empty()) return;
  TIEAdjustments A = IEGetAdjustments(c.Src);
  // The 32-bit kernels know neither levels nor the mask.
  A.Levels = false;
  // Both are cleared before Active looks at A, so the choice of loop rests on the settings that
  // these rows can apply.
  A.Mask = nullptr;
  if (!Active(A, c.Op))
    PlainRows<4>(c);
  else
    AdjustedRows<4>(c, A, true);
}

} // namespace

// Common path of the opaque and translucent 24-bit kernels. Null tables stand for a 1:1 copy,
// which only the opaque unadjusted case draws; a translucent or adjusted call needs both tables
// and otherwise returns with the destination unchanged.
void IERender24RGB(const TIEKernelCall& c) {
  if (c.Empty()) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  if (!Active(A, c.Op)) {
    if (!c.XTable || !c.YTable) {
      if (!c.Translucent) CopyBlocks24(c);
      return;
    }
    PlainRows<3>(c);
    return;
  }
  if (!c.XTable || !c.YTable) return;
  // The opaque kernel reuses rows only without levels.
  AdjustedRows<3>(c, A, c.Translucent || !A.Levels);
}

// Virtual bitmaps are sent to their own kernels here, so IERender24RGB can fetch source rows with
// GetScanLine.
void TIEBitmap::RenderOpaque24RGB(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                  int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top,
                                  int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                  bool SolidBackground, TIERenderOperation RenderOperation) {
  if (IsVirtual()) {
    RenderOpaqueVirtual(Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom, xstep, ystep,
                        SolidBackground, RenderOperation);
    return;
  }
  IERender24RGB(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,
                             xstep, ystep, SolidBackground, RenderOperation));
}

void TIEBitmap::RenderTranslucent24RGB(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                       const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                       int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                       int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep,
                                       int32_t ystep, bool SolidBackground,
                                       TIERenderOperation RenderOperation, double Opacity) {
  if (IsVirtual()) {
    RenderTranslucentVirtual(Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc, xDst, yDst,
                             Left, Top, Right, Bottom, xstep, ystep, SolidBackground, RenderOperation,
                             Opacity);
    return;
  }
  IERender24RGB(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc,
                                  xDst, yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground,
                                  RenderOperation, Opacity));
}

// Both tables are required even for a 1:1 copy, as the 4-byte rows have no path without them.
void TIEBitmap::RenderOpaque32RGB(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                  int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top,
                                  int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                  bool SolidBackground, TIERenderOperation RenderOperation) {
  if (!XTable || !YTable) return;
  Render32RGB(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,
                           xstep, ystep, SolidBackground, RenderOperation));
}

void TIEBitmap::RenderTranslucent32RGB(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                       const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                       int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                       int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep,
                                       int32_t ystep, bool SolidBackground,
                                       TIERenderOperation RenderOperation, double Opacity) {
  if (!XTable || !YTable) return;
  Render32RGB(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc,
                                xDst, yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground,
                                RenderOperation, Opacity));
}
