// TIEBitmap::StretchRectTo: a scaled copy into an ie24RGB bitmap that also writes the
// destination's alpha channel; and the channel-offset setter the kernels rely on.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/render_internal.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"

// fEnableChannelOffset is derived from all four slots, so setting the last non-zero slot back to 0
// turns it off. An Index outside 0 to 3 stores nothing, yet the flag is still recomputed and
// Changed still runs.
void TIEBitmap::SetChannelOffset(int32_t Index, int32_t Value) {
  if (Index >= 0 && Index <= 3) fChannelOffset[Index] = Value;
  fEnableChannelOffset =
      fChannelOffset[0] != 0 || fChannelOffset[1] != 0 || fChannelOffset[2] != 0 || fChannelOffset[3] != 0;
  Changed();
}

namespace {

// The smaller of the two limits counts, not their product: a of 200, Transparency 128 and Opacity
// 0.5 give 128 * 0.5 = 64. The fraction is cut off and the result clamped to a byte.
uint8_t ScaledAlpha(int32_t a, int32_t Transparency, double Opacity) {
  return uint8_t(std::clamp<int64_t>(IETrunc(double(std::min(Transparency, a)) * Opacity), 0, 255));
}

// The direct stage over the clipped rectangles: alpha first, then the pixels.
void StretchDirect(TIEBitmap* S, TIEBitmap* Dest, const TIERenderGeometry& g, int32_t Transparency,
                   double Opacity) {
  const auto xDst = int32_t(g.xDst), yDst = int32_t(g.yDst), xSrc = int32_t(g.xSrc), ySrc = int32_t(g.ySrc);
  const int32_t SW = S->Width(), SH = S->Height();
  // Source distance per destination pixel, with 16384 standing for 1: a source of 100 columns
  // drawn over 200 gives 8192, half a column per pixel.
  const auto xstep = int32_t(IERatioTrunc(16384, g.dxSrc, g.dxDst));
  const auto ystep = int32_t(IERatioTrunc(16384, g.dySrc, g.dyDst));
  const int32_t left = std::max(xDst, 0),
                right = int32_t(std::min<int64_t>(g.xDst + g.dxDst - 1, Dest->Width() - 1));
  const int32_t top = std::max(yDst, 0),
                bottom = int32_t(std::min<int64_t>(g.yDst + g.dyDst - 1, Dest->Height() - 1));
  if (right < left || bottom < top) return;
  const int32_t n = right - left + 1;
  TIEBitmap* srcAlpha = S->AlphaChannelOpt();
  // A channel marked full is handled like a missing one: the alpha written is then the same for
  // the whole rectangle.
  const bool useAlpha = srcAlpha && !srcAlpha->Full();
  const bool oneToOne = xstep == 16384 && ystep == 16384;
  // Column and row tables in 18.14 fixed point, kept inside the source.
  std::vector<int32_t> xt(static_cast<size_t>(n)), yt(size_t(bottom - top + 1));
  // With a step of 8192 the fourth pixel, x - xDst = 3, gives 24576 >> 14 = 1, hence column xSrc +
  // 1. The product is formed in 64 bits, as a large offset times the step would pass 32.
  for (int32_t x = left; x <= right; ++x)
    xt[size_t(x - left)] = std::clamp(int32_t((int64_t(x - xDst) * xstep) >> 14) + xSrc, 0, SW - 1);
  for (int32_t y = top; y <= bottom; ++y)
    yt[size_t(y - top)] = std::clamp(int32_t((int64_t(y - yDst) * ystep) >> 14) + ySrc, 0, SH - 1);

  TIEBitmap* da = Dest->AlphaChannel();
  // Becomes true once an alpha under 255 is written; only then is the channel's full mark removed.
  // This function does not set the mark.
  bool below = false;
  for (int32_t y = top; y <= bottom; ++y) {
    auto* d = static_cast<uint8_t*>(da->GetScanLine(y)) + left;
    if (useAlpha) {
      const auto* s = static_cast<const uint8_t*>(srcAlpha->GetScanLine(yt[size_t(y - top)]));
      if (oneToOne)
        std::memcpy(d, s + xt[0], size_t(n));
      else
        for (int32_t i = 0; i < n; ++i)
          d[i] = s[xt[size_t(i)]];
      for (int32_t i = 0; i < n; ++i) {
        d[i] = ScaledAlpha(d[i], Transparency, Opacity);
        below |= d[i] < 255;
      }
    } else {
      const uint8_t a = ScaledAlpha(255, Transparency, Opacity);
      std::memset(d, a, size_t(n));
      below |= a < 255;
    }
  }
  if (below) da->SetFull(false);

  const TIEPixelFormat pf = S->PixelFormat();
  for (int32_t y = top; y <= bottom; ++y) {
    const int32_t sy = yt[size_t(y - top)];
    if (pf == ie24RGB) {
      const auto* s = static_cast<const uint8_t*>(S->GetScanLine(sy));
      auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y)) + int64_t(left) * 3;
      if (oneToOne) {
        std::memcpy(d, s + int64_t(xt[0]) * 3, size_t(n) * 3);
      } else {
        for (int32_t i = 0; i < n; ++i, d += 3)
          std::memcpy(d, s + int64_t(xt[size_t(i)]) * 3, 3);
      }
    } else if (pf == ie1g) {
      const auto* s = static_cast<const uint8_t*>(S->GetScanLine(sy));
      auto* d = static_cast<uint8_t*>(Dest->GetScanLine(y)) + int64_t(left) * 3;
      for (int32_t i = 0; i < n; ++i, d += 3) {
        const int32_t sx = xt[size_t(i)];
        // The leftmost pixel sits in the top bit: column 10 is in byte 1 under the mask 0x80 >> 2
        // = 0x20. A set bit becomes white, a clear one black.
        std::memset(d, (s[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0, 3);
      }
    }
    // Other formats leave the destination's pixels as they are.
  }
}

} // namespace

// Filtered scaling goes through a temporary bitmap of the final size, and a nested call with
// rfNone then copies it 1:1 through StretchDirect. That nested call also runs Dest->Changed, so
// the filtered branches return without calling it.
void TIEBitmap::StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                              int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                              TResampleFilter Filter, int32_t Transparency, double Opacity) {
  if (!Dest) IERaise(IEERR_INVALID_DESTINATION, 999);
  // Three bytes are written per destination pixel: any other format would be overrun.
  if (Dest->PixelFormat() != ie24RGB) throw EIEException("Dest bitmap must be ie24RGB");
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  // Both rectangles are clipped as the render pipeline clips them, so that a source rectangle
  // reaching outside this bitmap can never read outside its rows.
  TIERenderGeometry g;
  g.xDst = xDst;
  g.yDst = yDst;
  g.dxDst = dxDst;
  g.dyDst = dyDst;
  g.xSrc = xSrc;
  g.ySrc = ySrc;
  g.dxSrc = dxSrc;
  g.dySrc = dySrc;
  if (!IEClipRenderRects(g, Dest->Width(), Dest->Height(), Width(), Height())) return;
  const auto cxDst = int32_t(g.xDst), cyDst = int32_t(g.yDst), cdxDst = int32_t(g.dxDst),
             cdyDst = int32_t(g.dyDst);
  const auto cxSrc = int32_t(g.xSrc), cySrc = int32_t(g.ySrc), cdxSrc = int32_t(g.dxSrc),
             cdySrc = int32_t(g.dySrc);

  // Equal sizes need no resampling, so Filter is ignored for them and the copy is direct.
  if (Filter != rfNone && (cdxDst != cdxSrc || cdyDst != cdySrc)) {
    const bool projection = Filter == rfProjectBW || Filter == rfProjectWB;
    // One-bit images without alpha that do not grow in width are reduced straight from the source
    // rectangle, whose right and bottom ends are passed inclusive.
    if (cdxDst <= cdxSrc && PixelFormat() == ie1g && !AlphaChannelOpt()) {
      TIEBitmap grey(cdxDst, cdyDst, ie24RGB);
      _IEReduce1bitToGray(this, cxSrc, cySrc, cxSrc + cdxSrc - 1, cySrc + cdySrc - 1, &grey);
      grey.StretchRectTo(Dest, cxDst, cyDst, cdxDst, cdyDst, 0, 0, cdxDst, cdyDst, rfNone, Transparency,
                         Opacity);
      return;
    }
    // The resamplers get whole bitmaps, so the clipped source rectangle is first cut out into one
    // of its own.
    TIEBitmap part(cdxSrc, cdySrc, PixelFormat());
    CopyRectTo(&part, cxSrc, cySrc, 0, 0, cdxSrc, cdySrc, true);
    TIEBitmap result;
    if (PixelFormat() == ie1g) {
      // The two projection filters keep a one-bit result; the others produce 24 bits.
      // StretchDirect can copy both.
      result.Allocate(cdxDst, cdyDst, projection ? ie1g : ie24RGB);
      _IEResample1bit(&part, &result, Filter);
    } else {
      result.Allocate(cdxDst, cdyDst, ie24RGB);
      _IEResampleEngine(&part, &result, nullptr, Filter, nullptr, nullptr, nullptr);
    }
    if (TIEBitmap* a = AlphaChannelOpt()) {
      _IEResampleGray8(part.AlphaChannel(), result.AlphaChannel(), Filter, nullptr);
      // The full mark must follow the source channel, since the nested call consults it to decide
      // whether the resampled alpha is read.
      result.AlphaChannel()->SetFull(a->Full());
    }
    result.StretchRectTo(Dest, cxDst, cyDst, cdxDst, cdyDst, 0, 0, cdxDst, cdyDst, rfNone, Transparency,
                         Opacity);
    return;
  }

  try {
    StretchDirect(this, Dest, g, Transparency, Opacity);
  } catch (...) {
    // As in rendering, a failing row read ends the copy; what was written stays.
  }
  // Reached after a failed copy too, as part of the rows may have been written.
  Dest->Changed();
}
