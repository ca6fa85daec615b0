// Render kernels of virtual ie24RGB bitmaps: the provider draws first, then the virtual-pixel
// event supplies each source pixel, with offsets, contrast, the blend operation and the colour
// map applied as in the 24-bit kernels.
#include <cstring>

#include "bitmap/blend.h"
#include "bitmap/render_internal.h"

namespace {

// Runs the event for each pixel of the clipped rectangle and needs both tables. Without an event
// it returns at once, and the destination keeps what the provider drew.
void EventRows(const TIEKernelCall& c) {
  const TIERenderVirtualPixel& ev = c.Src->OnRenderVirtualPixel();
  if (!ev || c.Empty() || !c.XTable || !c.YTable) return;
  const TIEAdjustments A = IEGetAdjustments(c.Src);
  const bool adjusted = A.OffsetOrContrast() || c.Op != ielNormal || A.ColorMap;
  TIEAlphaFactors alpha(c);
  // An alpha channel, when asked for and present, is read pixel by pixel and takes precedence over
  // the constant factor and the alpha row.
  TIEBitmap* alphaBmp = c.UseAlpha ? c.Src->AlphaChannelOpt() : nullptr;
  const int32_t n = c.Count();
  // Room for any pixel size the event may write.
  alignas(8) uint8_t px[16];
  for (int32_t y = c.Top; y <= c.Bottom; ++y) {
    const int32_t sy = c.YTable[y - c.Top];
    uint8_t* d = static_cast<uint8_t*>(c.Dest->GetScanLine(y)) + int64_t(c.Left) * 3;
    // Fetched only in the case that reads it below: translucent, no alpha channel in use and a
    // negative constant factor.
    const uint8_t* ar = (c.Translucent && !alphaBmp && alpha.Constant() < 0) ? alpha.Row(sy) : nullptr;
    for (int32_t i = 0; i < n; ++i, d += 3) {
      const int32_t sx = c.XTable[i];
      // Cleared before each call, so bytes that the event leaves unwritten count as 0 and not as
      // the previous pixel's.
      std::memset(px, 0, sizeof px);
      ev(c.Src, sx, px, sy);
      TRGB p{px[0], px[1], px[2]};
      TRGB drawn = p;
      if (adjusted) {
        if (A.OffsetOrContrast()) {
          p.r = IEOffsetContrast8(p.r, A.OffsetR, A.K);
          p.g = IEOffsetContrast8(p.g, A.OffsetG, A.K);
          p.b = IEOffsetContrast8(p.b, A.OffsetB, A.K);
        }
        // IEBlendRGB takes the destination's current pixel in drawn and leaves the blended colour
        // there, so drawn must be loaded from d first.
        drawn = TRGB{d[0], d[1], d[2]};
        IEBlendRGB(&p, &drawn, c.Op, y);
      }
      if (!c.Translucent) {
        d[0] = drawn.b;
        d[1] = drawn.g;
        d[2] = drawn.r;
      } else {
        int32_t a = alpha.Constant();
        if (alphaBmp)
          a = alpha.Factor(alphaBmp->GetPixels_ie8(sx, sy));
        else if (a < 0)
          a = alpha.Factor(ar[sx]);
        IEMixPixel(d, drawn, a);
      }
      // Mapped after the mix and on the stored pixel, so with translucency the map sees the mixed
      // colour, not the source's.
      if (A.ColorMap) {
        const TRGB m = IEMapColor(A, TRGB{d[0], d[1], d[2]});
        d[0] = m.b;
        d[1] = m.g;
        d[2] = m.r;
      }
    }
  }
}

// The order matters: blending and mixing in EventRows read the destination, so they work on top of
// the provider's pixels. An opaque call hands the provider 255 and 1.0 in place of the record's
// own values.
void RenderVirtual(const TIEKernelCall& c) {
  if (c.Empty() || !c.XTable || !c.YTable) return;
  if (TIEVirtualBitmapProvider* p = c.Src->VirtualBitmapProvider())
    p->Render(c.Src, c.Dest, c.Dest->Width(), c.Dest->Height(), c.Left, c.Top, c.Right, c.Bottom, c.XTable,
              c.YTable, c.Translucent ? c.Transparency : 255, c.Op, c.Translucent ? c.Opacity : 1.0);
  EventRows(c);
}

} // namespace

void TIEBitmap::RenderOpaqueVirtual(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable,
                                    int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                    int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                    bool SolidBackground, TIERenderOperation RenderOperation) {
  RenderVirtual(IEOpaqueCall(this, Dest, XTable, YTable, xSrc, ySrc, xDst, yDst, Left, Top, Right, Bottom,
                             xstep, ystep, SolidBackground, RenderOperation));
}

void TIEBitmap::RenderTranslucentVirtual(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                         const uint8_t* AlphaRow, const int32_t* XTable,
                                         const int32_t* YTable, int32_t xSrc, int32_t ySrc, int32_t xDst,
                                         int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                         int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                         TIERenderOperation RenderOperation, double Opacity) {
  RenderVirtual(IETranslucentCall(this, Dest, Transparency, UseAlpha, AlphaRow, XTable, YTable, xSrc, ySrc,
                                  xDst, yDst, Left, Top, Right, Bottom, xstep, ystep, SolidBackground,
                                  RenderOperation, Opacity));
}
