// MergeWithAlpha: compositing another image onto this one by both alpha channels, keeping the
// result's alpha (the layers, region bitmaps and the drawing tools use it).
#include <algorithm>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "processing/resample_bitmap.h"

namespace {

// One destination row of the merge: the source pixels with their alpha for the covered columns.
struct TMergeRow {
  const TRGB* Rgb = nullptr;      // ie24RGB source row
  const TRGBA* Rgba = nullptr;    // ie32RGB source row (alpha in the fourth byte)
  const uint8_t* Alpha = nullptr; // alpha of an ie24RGB source; nullptr reads 255

  TRGB Color(int32_t x) const { return Rgb ? Rgb[x] : TRGB{Rgba[x].b, Rgba[x].g, Rgba[x].r}; }
  uint8_t A(int32_t x) const { return Rgb ? (Alpha ? Alpha[x] : uint8_t(255)) : Rgba[x].a; }
};

// The mix of one pixel: Src with alpha SrcA (already scaled by transparency and opacity) over
// Dst with alpha DstA. Returns the result alpha; Dst receives the colour.
uint8_t MixPixel(TRGB Src, double SrcA, TRGB& Dst, uint8_t DstA, TIERenderOperation Operation, int32_t Row) {
  const double ad = DstA / 255.0;
  const double t = (1 - SrcA) * ad;
  const double ao = SrcA + t;
  TRGB blended = Dst;
  IEBlendRGB(&Src, &blended, Operation, Row);
  if (ao != 0) {
    auto mix = [&](uint8_t b, uint8_t d) {
      return uint8_t(std::clamp<int64_t>(IERound((b * SrcA + d * t) / ao), 0, 255));
    };
    Dst = TRGB{mix(blended.b, Dst.b), mix(blended.g, Dst.g), mix(blended.r, Dst.r)};
  } else {
    Dst = blended;
  }
  return uint8_t(std::clamp<int64_t>(IERound(ao * 255), 0, 255));
}

} // namespace

void TIEBitmap::MergeWithAlpha(TIEBitmap* Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth,
                               int32_t DstHeight, int32_t Transparency, TResampleFilter ResampleFilter,
                               TIERenderOperation Operation, bool Resample, int32_t SrcX, int32_t SrcY,
                               double Opacity) {
  if (!Bitmap || Bitmap == this || fIsAlpha) return;
  if (DstWidth == -1) DstWidth = Bitmap->Width();
  if (DstHeight == -1) DstHeight = Bitmap->Height();
  if (DstWidth < 1 || DstHeight < 1) return;

  TIEBitmap* src = Bitmap;
  std::unique_ptr<TIEBitmap> scaled;
  if (Resample && (DstWidth != Bitmap->Width() || DstHeight != Bitmap->Height())) {
    scaled = std::make_unique<TIEBitmap>(DstWidth, DstHeight, Bitmap->PixelFormat());
    _IEResampleBitmapTo(Bitmap, scaled.get(), ResampleFilter, TIEProgressEvent());
    src = scaled.get();
  }
  const TIEPixelFormat spf = src->PixelFormat();
  if (spf != ie24RGB && spf != ie32RGB) return;

  // A negative destination start moves the source start instead.
  const int64_t shiftX = DstX < 0 ? -int64_t(DstX) : 0, shiftY = DstY < 0 ? -int64_t(DstY) : 0;
  const int64_t x0 = std::max<int64_t>(DstX, 0), y0 = std::max<int64_t>(DstY, 0);
  const int64_t x1 = std::min<int64_t>(Width(), x0 + DstWidth - shiftX);
  const int64_t y1 = std::min<int64_t>(Height(), y0 + DstHeight - shiftY);
  // Source column of destination column x is x + dx; only columns inside the source are merged
  // (a caller's source origin may reach past its edge).
  const int64_t dx = shiftX + SrcX - x0, dy = shiftY + SrcY - y0;
  const int64_t cx0 = std::max(x0, -dx), cx1 = std::min(x1, int64_t(src->Width()) - dx);
  const int64_t cy0 = std::max(y0, -dy), cy1 = std::min(y1, int64_t(src->Height()) - dy);

  SyncAlphaChannel();
  TIEBitmap* dstAlpha = fAlphaChannel.get();
  if (cx0 < cx1 && cy0 < cy1) {
    const double scale = std::clamp(Opacity, 0.0, 1.0) / 255.0;
    const uint8_t tr = uint8_t(std::clamp(Transparency, 0, 255));
    // A missing source channel is opaque; so is one that does not fit its image.
    TIEBitmap* srcAlpha = spf == ie24RGB ? src->AlphaChannelOpt() : nullptr;
    if (srcAlpha && (srcAlpha->PixelFormat() != ie8g || srcAlpha->Width() != src->Width() ||
                     srcAlpha->Height() != src->Height()))
      srcAlpha = nullptr;
    bool below = false;
    const bool direct = PixelFormat() == ie24RGB;
    for (int64_t y = cy0; y < cy1; ++y) {
      const int32_t sy = int32_t(y + dy);
      TMergeRow s;
      if (spf == ie24RGB) {
        s.Rgb = static_cast<const TRGB*>(src->GetRow(sy));
        if (srcAlpha) s.Alpha = static_cast<const uint8_t*>(srcAlpha->GetRow(sy));
      } else {
        s.Rgba = static_cast<const TRGBA*>(src->GetRow(sy));
      }
      uint8_t* da = static_cast<uint8_t*>(dstAlpha->GetRow(int32_t(y)));
      TRGB* drow = direct ? static_cast<TRGB*>(GetRow(int32_t(y))) : nullptr;
      for (int64_t x = cx0; x < cx1; ++x) {
        const int32_t sx = int32_t(x + dx);
        const double as = std::min(s.A(sx), tr) * scale;
        if (direct) {
          da[x] = MixPixel(s.Color(sx), as, drow[x], da[x], Operation, int32_t(y));
        } else {
          TRGB d = GetPixels(int32_t(x), int32_t(y));
          da[x] = MixPixel(s.Color(sx), as, d, da[x], Operation, int32_t(y));
          SetPixels(int32_t(x), int32_t(y), d);
        }
        below = below || da[x] != 255;
      }
      if (direct) FreeRow(int32_t(y));
      dstAlpha->FreeRow(int32_t(y));
      if (srcAlpha) srcAlpha->FreeRow(sy);
      src->FreeRow(sy);
    }
    if (below) dstAlpha->SetFull(false);
  }
  Changed();
}
