/*
 * Resizes whole bitmaps and works out incomplete size requests. The in-place resize builds a
 * second bitmap, has it filled by _IEResampleBitmapTo and swaps it in at the end. That function
 * chooses a scaler by filter and source format, then scales the alpha channel in a separate step
 * with the same filter.
 */
#include "processing/resample_bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"
#include "processing/rotate_internal.h"

namespace {

int32_t AtLeastOne(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, 1, std::numeric_limits<int32_t>::max()));
}

// One side of a requested size: -1 derived from the other side (other x origThis div
// origOther), another non-zero value its magnitude, 0 the original.
int32_t CompleteSide(int32_t req, int32_t other, int32_t origThis, int32_t origOther) {
  int64_t v;
  // For an 800 x 600 original, W = -1 with H = 300 gives 300 x 800 / 600 = 400.
  if (req == -1)
    v = origOther != 0 ? int64_t(other) * origThis / origOther : 0;
  else if (req != 0)
    v = std::llabs(int64_t(req));
  else
    v = origThis;
  return AtLeastOne(v);
}

} // namespace

void _IEGetResampleSize(int32_t& W, int32_t& H, int32_t OrigW, int32_t OrigH, bool Fit) {
  // Decided before the sides are completed: afterwards both are at least 1 and the test would
  // always pass.
  const bool fit = Fit && W >= 1 && H >= 1;
  if (W < 0 && H < 0 && !fit) return;
  W = CompleteSide(W, H, OrigW, OrigH);
  H = CompleteSide(H, W, OrigH, OrigW);
  if (fit) {
    const TSize s = IEFitImageSize(OrigW, OrigH, W, H, true, false);
    // Fitting a very long, thin image can bring its short side down to 0.
    W = std::max(1, s.cx);
    H = std::max(1, s.cy);
  }
}

void _IEResampleBitmapTo(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                         TObject* Sender) {
  if (!Src || !Dst || Src == Dst) return;
  if (Src->Width() == Dst->Width() && Src->Height() == Dst->Height()) {
    Dst->AssignEx(Src, false);
    return;
  }
  // rfNone has no kernel, and the engine would carry it out as rfTriangle, so it needs its own
  // route.
  if (Filter == rfNone) {
    _IENearestStretch(Src, Dst, Sender, OnProgress);
  } else if (Src->PixelFormat() == ie1g) {
    const bool projection = Filter == rfProjectBW || Filter == rfProjectWB;
    const TIEPixelFormat pf = projection ? ie1g : ie24RGB;
    if (Dst->PixelFormat() != pf) Dst->Allocate(Dst->Width(), Dst->Height(), pf);
    _IEResample1bit(Src, Dst, Filter);
  } else {
    _IEResampleEngine(Src, Dst, Src->HasAlphaChannel() ? Src->AlphaChannel() : nullptr, Filter, OnProgress, Sender,
                      nullptr);
  }
  if (!Src->HasAlphaChannel()) return;
  TIEBitmap* sa = Src->AlphaChannel();
  // The destination's channel must match its image: one left from an earlier size is replaced.
  TIEBitmap* old = Dst->AlphaChannelOpt();
  if (old && (old->Width() != Dst->Width() || old->Height() != Dst->Height() || old->PixelFormat() != ie8g))
    Dst->ReplaceAlphaChannel(nullptr);
  // Fetched anew because old may just have been replaced. The alpha scaling below reports no
  // progress, so the percentages of the colour pass are not restarted.
  TIEBitmap* da = Dst->AlphaChannel();
  if (!da) return;
  if (Filter == rfNone)
    _IENearestStretch(sa, da, nullptr, {});
  else
    _IEResampleGray8(sa, da, Filter, nullptr);
  da->SetFull(sa->Full());
}

void _IEResampleBitmap(TIEBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                       const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap) return;
  if (NewWidth < 0 || NewHeight < 0) throw EIEException("Invalid size");
  if (NewWidth == Bitmap->Width() && NewHeight == Bitmap->Height()) return;
  // The result takes the bitmap's place: it is made like it (allocator, alignment, file-storage
  // threshold), and keeps its dither method and event handlers, which SwitchTo hands over.
  auto temp = IENewResultBitmap(Bitmap);
  temp->SetIsAlpha(Bitmap->IsAlpha());
  temp->SetDefaultDitherMethod(Bitmap->DefaultDitherMethod());
  // A failed allocation counts as an error only when both sides are above 0; an empty result is
  // allowed.
  if (!temp->Allocate(NewWidth, NewHeight, Bitmap->PixelFormat()) && NewWidth > 0 && NewHeight > 0)
    throw EIEException("Bitmap is unavailable");
  if (NewWidth > 0 && NewHeight > 0) _IEResampleBitmapTo(Bitmap, temp.get(), Filter, OnProgress, Sender);
  temp->OnChanged = Bitmap->OnChanged;
  temp->OnProgress = Bitmap->OnProgress;
  // Bitmap is first modified here, so an exception during scaling leaves it as it was.
  temp->SwitchTo(Bitmap);
}
