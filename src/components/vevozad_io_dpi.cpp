// TVevozAdIO::AdjustDPI: images whose horizontal and vertical resolutions differ get square
// pixels by stretching one axis.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "platform/rtl/errors.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"

namespace {

// Side * Num / Den truncated, exactly (no rounding of an intermediate quotient), then held to
// what the image may grow to: at least 1, within 32 bits, and Other x side within the pixel limit.
int32_t StretchedSide(int64_t Side, int64_t Num, int64_t Den, int64_t Other) {
  int64_t v = Side * Num / Den;
  int64_t cap = std::numeric_limits<int32_t>::max();
  const int64_t limit = GetGlobalSettings()->MaxImagePixels();
  if (limit > 0 && Other > 0) cap = std::min(cap, std::max<int64_t>(1, limit / Other));
  return int32_t(std::clamp<int64_t>(v, 1, cap));
}

} // namespace

void TVevozAdIO::AdjustDPI() { IEAdjustDPIToSquarePixels(fIEBitmap, Params(), fFilteredAdjustDPI); }

void IEAdjustDPIToSquarePixels(TIEBitmap* Bitmap, TIOParams* Params, bool Filtered) {
  TIOParams* p = Params;
  TIEBitmap* bmp = Bitmap;
  const int32_t dx = p->DpiX(), dy = p->DpiY();
  if (!bmp || bmp->IsEmpty() || dx == dy || dx <= 0 || dy <= 0 || p->Width() <= 0 || p->Height() <= 0) return;

  int32_t nw = p->Width(), nh = p->Height();
  if (p->Height() < p->Width()) {
    nh = StretchedSide(p->Height(), dx, dy, nw);
    p->SetDpiY(dx);
    p->SetHeight(nh);
  } else {
    nw = StretchedSide(p->Width(), dy, dx, nh);
    p->SetDpiX(dy);
    p->SetWidth(nw);
  }

  std::unique_ptr<TIEBitmap> alpha;
  if (bmp->HasAlphaChannel(false)) {
    alpha = std::make_unique<TIEBitmap>();
    alpha->AssignEx(bmp->AlphaChannel(), false);
  }
  auto stretched = std::make_unique<TIEBitmap>();
  if (Filtered) {
    if (bmp->PixelFormat() != ie24RGB) bmp->SetPixelFormat(ie24RGB);
    if (!stretched->Allocate(nw, nh, ie24RGB) || stretched->IsEmpty()) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
    _IEResampleEngine(bmp, stretched.get(), nullptr, GetGlobalSettings()->DefaultResampleFilter(),
                      TIEProgressEvent(), nullptr, nullptr);
  } else {
    if (!stretched->Allocate(nw, nh, bmp->PixelFormat()) || stretched->IsEmpty())
      IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
    _IENearestStretch(bmp, stretched.get(), nullptr, TIEProgressEvent());
  }
  stretched->RemoveAlphaChannel(false);
  if (alpha) {
    TIEBitmap* a = stretched->AlphaChannel();
    _IENearestStretch(alpha.get(), a, nullptr, TIEProgressEvent());
    a->SyncFull();
  }
  bmp->AssignEx(stretched.get(), false);
}
