/*
 * Chooses the routine that resizes an image from the filter, the two pixel formats and whether
 * both bitmaps are TIEBitmap objects. The engine settles single-pixel sources and the area filters
 * first, then passes the rest on by format, grey pairs going to the single-channel twins. A twin
 * given an area filter calls the engine back; that cannot loop, because the engine has an area
 * resizer for both grey formats. Dst must already have its target size, and a case that no resizer
 * takes returns without an error.
 */
#include "processing/resample.h"

#include <memory>

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "processing/resample_area.h"
#include "processing/resample_fast.h"
#include "processing/resample_filters.h"
#include "processing/resample_kernel.h"

namespace {

bool HasPixels(TIEBaseBitmap* b) {
  return b && b->Width() > 0 && b->Height() > 0;
}

bool IsSinglePixel(TIEBaseBitmap* b) {
  return b->Width() == 1 && b->Height() == 1;
}

bool IsAreaFilter(TResampleFilter f) {
  return f == rfBilinear || f == rfBicubic;
}

bool IsProjection(TResampleFilter f) {
  return f == rfProjectBW || f == rfProjectWB;
}

// Brings Dst to Format keeping its size; false when it cannot be (not a TIEBitmap, no storage).
bool EnsureFormat(TIEBaseBitmap* Dst, TIEPixelFormat Format) {
  // A bitmap already in the right format passes even when it is not a TIEBitmap; only a change of
  // format needs that class.
  if (Dst->PixelFormat() == Format) return true;
  auto* d = dynamic_cast<TIEBitmap*>(Dst);
  if (!d) return false;
  d->SetPixelFormat(Format);
  return d->PixelFormat() == Format && !d->IsEmpty();
}

// Steps 5 .. 7 of the engine: the twins for grey pairs, else the 24-bit resizers.
void ResampleByFormat(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, TResampleFilter Filter,
                      const TIEProgressEvent& OnProgress, TObject* Sender, const TRect* UpdateRect) {
  const TIEPixelFormat spf = Src->PixelFormat(), dpf = Dst->PixelFormat();
  auto* s = dynamic_cast<TIEBitmap*>(Src);
  auto* d = dynamic_cast<TIEBitmap*>(Dst);
  if (spf == ie8g && dpf == ie8g) {
    // The twins take TIEBitmap pointers, so other bitmap classes go straight to the kernel
    // resizer. The area filters have been replaced by this point, so the twin does not call the
    // engine again.
    if (s && d)
      _IEResampleGray8(s, d, Filter, nullptr);
    else
      IEKernelResampleGray8(Src, Dst, IEResampleKernelOf(Filter));
    return;
  }
  if (spf == ie16g && dpf == ie16g) {
    if (s && d)
      _IEResampleGray16(s, d, Filter);
    else
      IEKernelResampleGray16(Src, Dst, IEResampleKernelOf(Filter));
    return;
  }
  TIEBaseBitmap* work = Src;
  std::unique_ptr<TIEBitmap> copy;
  // Other formats are resampled from a 24-bit copy of the source's size. Src stays unchanged, and
  // the copy lives until this function returns.
  if (spf != ie24RGB) {
    if (!s || !d) return;
    copy = std::make_unique<TIEBitmap>();
    if (!copy->Allocate(s->Width(), s->Height(), ie24RGB)) return;
    copy->CopyAndConvertFormat(s);
    work = copy.get();
  }
  // The resizers below write three bytes per pixel (or bits): the destination must be ie24RGB.
  if (!IsProjection(Filter) && !EnsureFormat(Dst, ie24RGB)) return;
  // w is null when Src is an ie24RGB bitmap of another class. Fast linear and the projections then
  // do nothing, while the kernel resizer accepts such a bitmap.
  auto* w = dynamic_cast<TIEBitmap*>(work);
  if (Filter == rfFastLinear) {
    if (w && d) _IEFastLinear24(w, d, Sender, OnProgress, UpdateRect);
  } else if (IsProjection(Filter)) {
    if (w && d) _IEProject24(w, d, Filter == rfProjectWB, OnProgress, Sender);
  } else {
    IEKernelResample24(work, Dst, IEResampleKernelOf(Filter), OnProgress, Sender);
  }
}

} // namespace

// GetPixels and Fill both work in colours, so Src and Dst may differ in format and Dst keeps its
// own.
void IEFillWithSinglePixel(TIEBitmap* Src, TIEBitmap* Dst) {
  const TRGB c = Src->GetPixels(0, 0);
  Dst->Fill(double(RGBToTColor(c.r, c.g, c.b)));
}

void _IEResampleEngine(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, TIEBitmap* SrcAlpha, TResampleFilter Filter,
                       const TIEProgressEvent& OnProgress, TObject* Sender, const TRect* UpdateRect) {
  if (!HasPixels(Src) || !HasPixels(Dst)) return;
  auto* s = dynamic_cast<TIEBitmap*>(Src);
  auto* d = dynamic_cast<TIEBitmap*>(Dst);
  // A single pixel gives a flat image under any filter, so no filter is run.
  if (IsSinglePixel(Src)) {
    if (s && d) IEFillWithSinglePixel(s, d);
    return;
  }
  if (IsAreaFilter(Filter)) {
    const TIEPixelFormat spf = Src->PixelFormat();
    // The area resizers need both bitmaps in the same format and both of class TIEBitmap. SrcAlpha
    // reaches only the 8-bit one.
    const bool same = spf == Dst->PixelFormat() && s && d;
    if (same && (spf == ie8g || spf == ie24RGB || spf == ie32RGB)) {
      _IEBilinearBicubic8(s, d, SrcAlpha, Filter == rfBicubic, OnProgress, Sender);
      return;
    }
    if (same && (spf == ie16g || spf == ie48RGB)) {
      _IEBilinearBicubic16(s, d, Filter == rfBicubic, OnProgress, Sender);
      return;
    }
    // rfBicubic from ie8g to ie24RGB comes here because the formats differ. If the default filter
    // is rfBilinear, it becomes rfTriangle, and the kernel resizer then works on a 24-bit copy of
    // the source.
    Filter = IEGlobalSettings()->DefaultResampleFilter();
    // A default filter that is itself an area filter has no way left: take rfTriangle.
    if (IsAreaFilter(Filter)) Filter = rfTriangle;
  }
  ResampleByFormat(Src, Dst, Filter, OnProgress, Sender, UpdateRect);
}

// ---- Single-channel twins ----

namespace {

bool TwinUsable(TIEBitmap* Src, TIEBitmap* Dst) {
  return HasPixels(Src) && HasPixels(Dst);
}

// Gives null for a bitmap without an alpha channel, so AlphaChannel is called only when there is
// one.
TIEBitmap* ExistingAlpha(TIEBitmap* b) {
  return b->HasAlphaChannel() ? b->AlphaChannel() : nullptr;
}

} // namespace

// Grey images have no projection of their own: both projection filters run as fast linear, the one
// branch that uses UpdateRect.
void _IEResampleGray8(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter, const TRect* UpdateRect) {
  if (!TwinUsable(Src, Dst) || Src->PixelFormat() != ie8g || Dst->PixelFormat() != ie8g) return;
  if (IsSinglePixel(Src)) {
    IEFillWithSinglePixel(Src, Dst);
  } else if (Filter == rfFastLinear || IsProjection(Filter)) {
    _IEFastLinear8(Src, Dst, nullptr, {}, UpdateRect);
  } else if (IsAreaFilter(Filter)) {
    _IEResampleEngine(Src, Dst, ExistingAlpha(Src), Filter, {}, nullptr, nullptr);
  } else {
    IEKernelResampleGray8(Src, Dst, IEResampleKernelOf(Filter));
  }
}

// Follows the same order as the 8-bit twin. The format test at the top ensures that the area
// branch finds a matching ie16g pair in the engine.
void _IEResampleGray16(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter) {
  if (!TwinUsable(Src, Dst) || Src->PixelFormat() != ie16g || Dst->PixelFormat() != ie16g) return;
  if (IsSinglePixel(Src)) {
    IEFillWithSinglePixel(Src, Dst);
  } else if (Filter == rfFastLinear || IsProjection(Filter)) {
    _IEFastLinear16(Src, Dst, nullptr, {});
  } else if (IsAreaFilter(Filter)) {
    _IEResampleEngine(Src, Dst, ExistingAlpha(Src), Filter, {}, nullptr, nullptr);
  } else {
    IEKernelResampleGray16(Src, Dst, IEResampleKernelOf(Filter));
  }
}

// The filter decides the format of Dst. Projections of larger images take Dst as it stands, a
// single pixel under a projection makes it ie1g, and the other filters make it ie24RGB.
void _IEResample1bit(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter) {
  if (!TwinUsable(Src, Dst) || Src->PixelFormat() != ie1g) return;
  if (IsProjection(Filter)) {
    if (IsSinglePixel(Src)) {
      if (EnsureFormat(Dst, ie1g)) IEFillWithSinglePixel(Src, Dst);
      return;
    }
    _IEProject1bit(Src, Dst, Filter == rfProjectWB, {}, nullptr);
    return;
  }
  // The format must change before anything is written, since the resizers below fill 24-bit rows;
  // if it cannot, nothing is resampled.
  if (!EnsureFormat(Dst, ie24RGB)) return;
  if (IsSinglePixel(Src)) {
    IEFillWithSinglePixel(Src, Dst);
  } else if (Filter == rfFastLinear || IsAreaFilter(Filter)) {
    // The engine has no area resizer for ie1g, so rfBilinear and rfBicubic share the fast linear
    // one here.
    _IEFastLinear1bit(Src, Dst, nullptr, {});
  } else {
    IEKernelResample1bit(Src, Dst, IEResampleKernelOf(Filter));
  }
}
