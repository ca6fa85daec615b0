// TVevozAdIO: what the component loads into and saves from.
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"

// Decides which image the component works on and keeps its four possible targets consistent: a
// view, a TImage, a TBitmap or a TIEBitmap. fIEBitmap is what loads and saves use;
// fIEBitmapCreated tells that it points into fOwnBitmap, otherwise it belongs to the caller or the
// view. A TBitmap or a TImage's picture is reached by wrapping it in fIEBitmap. With a view, a
// change event keeps fIEBitmap current, and that registration has to be dropped before
// fVevozAdView is changed.
void TVevozAdIO::SetIEBitmap(TIEBitmap* Value) {
  fBitmap = nullptr;
  fIEBitmap = Value;
  fOwnBitmap.reset();
  fIEBitmapCreated = false;
}

void TVevozAdIO::UnregisterView() {
  if (fVevozAdView && fViewHandle) fVevozAdView->RemoveBitmapChangeEvent(fViewHandle);
  fViewHandle = nullptr;
}

void TVevozAdIO::ViewBitmapChanged(TIEChangeType Change) {
  if (Change == iectDestroying) {
    // The view is going away, so the handle is just forgotten; a later UnregisterView then has
    // nothing to call.
    fViewHandle = nullptr;
    fVevozAdView = nullptr;
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
    fIEBitmapCreated = true;
    return;
  }
  // The view may have switched to another bitmap, so the pointer is fetched again, unless a
  // TBitmap or a bitmap of our own is in use.
  if (!fVevozAdView || fBitmap || fIEBitmapCreated) return;
  fIEBitmap = fVevozAdView->GetIEBitmap();
}

TColor TVevozAdIO::Background() const { return fVevozAdView ? fVevozAdView->Background() : fBackground; }

void TVevozAdIO::SetBackground(TColor Value) {
  if (!fVevozAdView) fBackground = Value;
  else if (fChangeBackground) fVevozAdView->SetBackground(Value);
}

void TVevozAdIO::SetAttachedIEBitmap(TIEBitmap* Value) {
  // Null clears only a directly attached bitmap; an attached view or TImage stays.
  if (!Value && (fVevozAdView || fTImage)) return;
  UnregisterView();
  SetIEBitmap(Value);
  if (Value) {
    fVevozAdView = nullptr;
    fTImage = nullptr;
  }
}

void TVevozAdIO::SetAttachedTImage(TImage* Image) {
  UnregisterView();
  fTImage = Image;
  fVevozAdView = nullptr;
  if (!fIEBitmapCreated) {
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
    fIEBitmapCreated = true;
    fIEBitmap->SetDefaultDitherMethod(fDefaultDitherMethod);
  }
  if (Image) {
    fBitmap = Image->Picture()->Bitmap();
    if (fBitmap->PixelFormat() == pfDevice) fBitmap->SetPixelFormat(pf24bit);
    fIEBitmap->EncapsulateTBitmap(fBitmap, true);
  } else {
    fBitmap = nullptr;
    fIEBitmap->EncapsulateTBitmap(nullptr, true);
    fIEBitmap->FreeImage(true);
  }
}

void TVevozAdIO::SetAttachedBitmap(TBitmap* Value) {
  if (!Value && (fVevozAdView || fTImage)) return;
  UnregisterView();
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
  if (Value) {
    fVevozAdView = nullptr;
    fTImage = nullptr;
  }
}

TBitmap* TVevozAdIO::Bitmap() {
  if (fIEBitmap && fIEBitmap->Location() == ieTBitmap) return fIEBitmap->VclBitmap();
  return fBitmap;
}

void TVevozAdIO::SetBitmap(TBitmap* Value) {
  // Unlike SetAttachedBitmap, this keeps the view or TImage attached. While Value is set,
  // ViewBitmapChanged stops following the view's bitmap.
  if (!fIEBitmap) return;
  fBitmap = Value;
  fIEBitmap->EncapsulateTBitmap(Value, true);
}

void TVevozAdIO::SetAttachedVevozAd(TIEAttachedView* Value) {
  // Null with no view attached also ends here, leaving an attached TImage or bitmap alone.
  if (Value == fVevozAdView) return;
  UnregisterView();
  fVevozAdView = Value;
  fTImage = nullptr;
  if (!Value) {
    // Detached from the view: work on an empty bitmap of our own.
    fBitmap = nullptr;
    fOwnBitmap = std::make_unique<TIEBitmap>();
    fIEBitmap = fOwnBitmap.get();
    fIEBitmapCreated = true;
    return;
  }
  fOwnBitmap.reset();
  fIEBitmapCreated = false;
  fIEBitmap = Value->GetIEBitmap();
  fBitmap = nullptr;
  fViewHandle = Value->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType Change) { ViewBitmapChanged(Change); });
}
