// TVevozAdIO: what the component loads into and saves from.
#include "bitmap/bitmap.h"
#include "io/vevozad_io.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

void TVevozAdIO::SetIEBitmap(TIEBitmap* Value) {
  fBitmap = nullptr;
  fIEBitmap = Value;
  fOwnBitmap.reset();
  fIEBitmapCreated = false;
}

void TVevozAdIO::SetAttachedIEBitmap(TIEBitmap* Value) {
  if (!Value && fVevozAdView) return;
  SetIEBitmap(Value);
  if (Value) fVevozAdView = nullptr;
}

void TVevozAdIO::SetAttachedBitmap(TBitmap* Value) {
  if (!Value && fVevozAdView) return;
  fBitmap = Value;
  // Device-dependent pixels have no layout of their own to wrap.
  if (Value && Value->PixelFormat() == pfDevice) Value->SetPixelFormat(pf24bit);
  if (!fIEBitmapCreated) {
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
    fIEBitmapCreated = true;
    fIEBitmap->SetDefaultDitherMethod(fDefaultDitherMethod);
  }
  fIEBitmap->EncapsulateTBitmap(Value, true);
  if (Value) fVevozAdView = nullptr;
}

TBitmap* TVevozAdIO::Bitmap() {
  if (fIEBitmap && fIEBitmap->Location() == ieTBitmap) return fIEBitmap->VclBitmap();
  return fBitmap;
}

void TVevozAdIO::SetBitmap(TBitmap* Value) {
  if (!fIEBitmap) return;
  fBitmap = Value;
  fIEBitmap->EncapsulateTBitmap(Value, true);
}

void TVevozAdIO::SetAttachedVevozAd(TIEView* Value) {
  if (!Value) {
    if (!fVevozAdView) return;
    // Detached from the view: work on an empty bitmap of our own.
    fVevozAdView = nullptr;
    fBitmap = nullptr;
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
    fIEBitmapCreated = true;
    return;
  }
  IENotAvailableYet("TIEView.RegisterBitmapChangeEvent");
}
