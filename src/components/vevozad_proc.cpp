// TVevozAdProc: attachment, the processing frame and the negative.
#include "components/vevozad_proc.h"

#include <algorithm>

#include "bitmap/mask.h"
#include "components/effects_chain.h"
#include "components/proc_preview_state.h"
#include "components/proc_undo.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"
#include "processing/image_effect.h"
#include "processing/negative.h"

// ---- Lifetime and attachment ----

TVevozAdProc::TVevozAdProc(TObject* Owner)
    : fAutoUndo(Owner != nullptr), fPreviews(std::make_unique<TIEProcPreviewState>()),
      fUndo(std::make_unique<TIEProcUndo>(*this)) {
  // Gives fIEBitmap a bitmap to point at before anything is attached. Undo recording starts
  // switched on only for an object with an owner.
  MakeOwnedBitmap();
}

// The bitmap is attached by pointer and stays the caller's: it must outlive its use here, and the
// processor does not free it.
std::unique_ptr<TVevozAdProc> TVevozAdProc::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto p = std::make_unique<TVevozAdProc>();
  p->SetAttachedIEBitmap(Bitmap);
  return p;
}

std::unique_ptr<TVevozAdProc> TVevozAdProc::CreateFromBitmap(TBitmap* Bitmap) {
  auto p = std::make_unique<TVevozAdProc>();
  p->SetAttachedBitmap(Bitmap);
  return p;
}

TVevozAdProc::~TVevozAdProc() {
  // The callback registered with the view captures this, so it has to be removed before the object
  // is gone.
  UnregisterView();
  ClearAllUndo();
  ClearAllRedo();
}

// Needs fVevozAdView to be still the view that issued the handle, so callers run this before they
// change that pointer. The handle is cleared either way, which makes a second call harmless.
void TVevozAdProc::UnregisterView() {
  if (fVevozAdView && fViewHandle) fVevozAdView->RemoveBitmapChangeEvent(fViewHandle);
  fViewHandle = nullptr;
}

void TVevozAdProc::ViewBitmapChange(TIEChangeType Change) {
  if (Change == iectDestroying) {
    // The view goes: nothing to unregister from any more.
    fViewHandle = nullptr;
    // fIEBitmap may still point at the bitmap of the dying view. Dropping the view pointer and
    // making a fresh owned bitmap leaves no reference to either.
    fVevozAdView = nullptr;
    FreeOwnedBitmap();
    MakeOwnedBitmap();
    return;
  }
  if (Change != iectGeneral || !fVevozAdView) return;
  // The view may now hold a different bitmap object, so the pointer is fetched again. It is left
  // alone while the processor works on its own bitmap.
  if (!fOwnedBitmap || fIEBitmap != fOwnedBitmap.get()) {
    fIEBitmap = fVevozAdView->GetIEBitmap();
    fBitmap = nullptr;
  }
}

TColor TVevozAdProc::Background() const { return fVevozAdView ? fVevozAdView->Background() : fBackground; }

// With a view attached the colour goes to the view and fBackground keeps its old value, which
// Background returns again once the view is detached.
void TVevozAdProc::SetBackground(TColor Value) {
  if (fVevozAdView) fVevozAdView->SetBackground(Value);
  else fBackground = Value;
}

void TVevozAdProc::FreeOwnedBitmap() {
  // Only a pointer to the owned bitmap is cleared, as it would dangle after the reset; a pointer
  // to a view's or caller's bitmap stays.
  if (fOwnedBitmap && fIEBitmap == fOwnedBitmap.get()) fIEBitmap = nullptr;
  fOwnedBitmap.reset();
}

TIEBitmap* TVevozAdProc::MakeOwnedBitmap() {
  // The assignment destroys a previous owned bitmap, so pointers to that one taken earlier are no
  // longer valid.
  fOwnedBitmap = std::make_unique<TIEBitmap>();
  fIEBitmap = fOwnedBitmap.get();
  return fIEBitmap;
}

void TVevozAdProc::SetAttachedVevozAd(TIEAttachedView* View) {
  // Besides avoiding a second registration, this makes null with no view attached a no-op, so a
  // bitmap attached directly is not lost.
  if (View == fVevozAdView) return;
  UnregisterView();
  fVevozAdView = View;
  if (!View) {
    FreeOwnedBitmap();
    MakeOwnedBitmap();
    return;
  }
  FreeOwnedBitmap();
  fIEBitmap = View->GetIEBitmap();
  fBitmap = nullptr;
  fTImage = nullptr;
  fViewHandle = View->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType Change) { ViewBitmapChange(Change); });
}

void TVevozAdProc::SetAttachedIEBitmap(TIEBitmap* Bitmap) {
  // Null while a view is attached changes nothing: the view stays followed.
  if (!Bitmap && (fVevozAdView || fTImage)) return;
  UnregisterView();
  fBitmap = nullptr;
  FreeOwnedBitmap();
  // Null with neither view nor TImage attached leaves fIEBitmap null. That is a legal state:
  // Update returns early on it and CheckBitmapAvailable throws.
  fIEBitmap = Bitmap;
  if (Bitmap) {
    fTImage = nullptr;
    fVevozAdView = nullptr;
  }
}

void TVevozAdProc::SetAttachedBitmap(TBitmap* Bitmap) {
  if (!Bitmap && (fVevozAdView || fTImage)) return;
  UnregisterView();
  fBitmap = Bitmap;
  // Comes before the wrapping below, so that the pixels are wrapped in their final format.
  if (Bitmap && Bitmap->PixelFormat() == pfDevice) Bitmap->SetPixelFormat(pf24bit);
  // The wrapper must be the processor's own bitmap. If fIEBitmap points at a view's or caller's
  // bitmap, a new one is made, as wrapping would otherwise change that foreign object.
  if (!fOwnedBitmap || fIEBitmap != fOwnedBitmap.get()) MakeOwnedBitmap();
  fIEBitmap->EncapsulateTBitmap(Bitmap, true);
  if (Bitmap) {
    fTImage = nullptr;
    fVevozAdView = nullptr;
  }
}

void TVevozAdProc::SetAttachedTImage(TImage* Image) {
  UnregisterView();
  fTImage = Image;
  if (Image) fVevozAdView = nullptr;
  if (Image) {
    // The picture's bitmap is handled like a directly attached TBitmap from here on: it is
    // rewrapped before each operation and marked modified by Update.
    fBitmap = Image->Picture()->Bitmap();
    if (fBitmap->PixelFormat() == pfDevice) fBitmap->SetPixelFormat(pf24bit);
    if (!fOwnedBitmap || fIEBitmap != fOwnedBitmap.get()) MakeOwnedBitmap();
    fIEBitmap->EncapsulateTBitmap(fBitmap, true);
  } else {
    fBitmap = nullptr;
    if (!fOwnedBitmap || fIEBitmap != fOwnedBitmap.get()) MakeOwnedBitmap();
    fIEBitmap->EncapsulateTBitmap(nullptr, true);
    fIEBitmap->FreeImage(true);
  }
}

TIEProcPreviewState::TIEProcPreviewState()
    : PreviewFont(std::make_unique<TFont>()), PreviewsLog(std::make_unique<TStringList>()) {}
TIEProcPreviewState::~TIEProcPreviewState() = default;

TPRPreviewsParams TVevozAdProc::PreviewsParams() const { return fPreviews->PreviewsParams; }
void TVevozAdProc::SetPreviewsParams(TPRPreviewsParams Value) { fPreviews->PreviewsParams = Value; }
TFont* TVevozAdProc::PreviewFont() const { return fPreviews->PreviewFont.get(); }
bool TVevozAdProc::PreviewFontEnabled() const { return fPreviews->PreviewFontEnabled; }
void TVevozAdProc::SetPreviewFontEnabled(bool Value) { fPreviews->PreviewFontEnabled = Value; }
const std::string& TVevozAdProc::FiltersInitialDir() const { return fPreviews->FiltersInitialDir; }
void TVevozAdProc::SetFiltersInitialDir(const std::string& Value) { fPreviews->FiltersInitialDir = Value; }
TStringList* TVevozAdProc::PreviewsLog() const { return fPreviews->PreviewsLog.get(); }

void TVevozAdProc::SetPreviewFont(const TFont* Value) {
  // Assigns into the existing font, so pointers handed out by PreviewFont stay valid; null is
  // ignored.
  if (Value) fPreviews->PreviewFont->Assign(Value);
}

TIEImageEffect* TVevozAdProc::IPDialogParams() {
  // Created on first request and then kept, so later calls return the same object.
  if (!fPreviews->IPDialogParams) fPreviews->IPDialogParams = std::make_unique<TIEImageEffect>();
  return fPreviews->IPDialogParams.get();
}

bool TVevozAdProc::Selected() const {
  if (TIELayeredView* view = LayeredView()) return view->Selected();
  // A rectangle that ends at or before the left or top edge covers no pixel and does not count as
  // a selection.
  return fSelected && fSelectedRect.Right > 0 && fSelectedRect.Bottom > 0;
}

TRect TVevozAdProc::SelectedRect() const {
  const int32_t w = fIEBitmap ? fIEBitmap->Width() : 0, h = fIEBitmap ? fIEBitmap->Height() : 0;
  if (TIELayeredView* view = LayeredView())
    return view->Selected() ? TRect{view->SelX1(), view->SelY1(), view->SelX2(), view->SelY2()} : TRect{0, 0, w, h};
  if (!fSelected) return TRect{0, 0, w, h};
  // Clips to the image: on 100 x 80 pixels, a selection of -10, 5, 150, 60 becomes 0, 5, 100, 60.
  return TRect{std::max(fSelectedRect.Left, 0), std::max(fSelectedRect.Top, 0),
               std::min(fSelectedRect.Right, w), std::min(fSelectedRect.Bottom, h)};
}

void TVevozAdProc::SetProgressTask(TIETask Task) {
  fProgressTask = Task;
  if (TIELayeredView* view = LayeredView()) view->SetProgressTask(Task);
}

int32_t TVevozAdProc::GetDpiX() const {
  if (TIELayeredView* view = LayeredView()) return view->DpiX();
  return IEGlobalSettings()->DefaultDpiX();
}

int32_t TVevozAdProc::GetDpiY() const {
  if (TIELayeredView* view = LayeredView()) return view->DpiY();
  return IEGlobalSettings()->DefaultDpiY();
}

// ---- The frame ----

// A TBitmap may have been resized or redrawn since the last operation: wrap its pixels again.
void TVevozAdProc::RewrapTBitmap() {
  if (fBitmap && fIEBitmap) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
}

// An image view's working bitmap is the background's while a layer without pixels (text, shape,
// line...) is current: an operation then has nothing to work on.
void TVevozAdProc::CheckBitmapAvailable() {
  TIELayeredView* view = LayeredView();
  if (view) view->WaitForImageReady();
  if (!fIEBitmap || (view && !view->IsIEBitmapValid(true)))
    throw EIEException("Active layer does not contain bitmap");
}

bool TVevozAdProc::PrepareIEBitmap(const TIEPixelFormatSet& Formats, bool RaiseIfNoBitmap) {
  // An image loading on the view's worker is complete before it is read or changed.
  if (TIELayeredView* view = LayeredView()) view->WaitForImageReady();
  if (RaiseIfNoBitmap) CheckBitmapAvailable();
  if (!fIEBitmap) return false;
  RewrapTBitmap();
  // An empty set asks for no conversion. For a format outside a filled set, fAutoConvertFormat
  // decides between converting the image in place and refusing it.
  return fIEBitmap->CheckFormat(Formats, fAutoConvertFormat);
}

bool TVevozAdProc::GetReSel(int32_t& SelX1, int32_t& SelY1, int32_t& SelX2, int32_t& SelY2, TIEMask*& mask) {
  RewrapTBitmap();
  const int32_t w = fIEBitmap ? fIEBitmap->Width() : 0, h = fIEBitmap ? fIEBitmap->Height() : 0;
  // The outputs cover the whole image before any test, so a caller may ignore a false result and
  // still have usable coordinates and a null mask.
  SelX1 = 0;
  SelY1 = 0;
  SelX2 = w;
  SelY2 = h;
  mask = nullptr;
  // An image view's selection is its mask: the box is the mask's, right and bottom exclusive.
  if (TIELayeredView* view = LayeredView()) {
    if (!view->Selected()) return false;
    mask = view->SelectionMask();
    // A mask left from a bitmap of another size does not fit this one.
    if (mask && (mask->Width() != w || mask->Height() != h)) {
      mask = nullptr;
      return false;
    }
    if (mask && !mask->IsEmpty()) {
      SelX1 = mask->X1();
      SelY1 = mask->Y1();
      // The mask's last column and row are inclusive: X1 10 and X2 19 give SelX1 10 and SelX2 20,
      // a width of 10. An empty mask keeps the whole image.
      SelX2 = mask->X2() + 1;
      SelY2 = mask->Y2() + 1;
    }
    return true;
  }
  if (!fSelected || fSelectedRect.Right < 1 || fSelectedRect.Bottom < 1) return false;
  SelX1 = std::max(fSelectedRect.Left, 0);
  SelY1 = std::max(fSelectedRect.Top, 0);
  SelX2 = std::min(fSelectedRect.Right, w);
  SelY2 = std::min(fSelectedRect.Bottom, h);
  return true;
}

// A refused format leaves no entry; an accepted one is saved as it is, before any conversion.
bool TVevozAdProc::PrepareForEdit(const TIEPixelFormatSet& Formats, const std::string& Caption, int32_t OpID) {
  // This first pass waits, checks and rewraps without converting. The refusal is then decided
  // before SaveUndo, and the conversion comes after it in the second pass.
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return false;
  if (!Formats.Empty() && !Formats.Contains(fIEBitmap->PixelFormat()) && !fAutoConvertFormat) return false;
  if (fAutoUndo) SaveUndo(Caption, ieuImage, true, OpID);
  return PrepareIEBitmap(Formats, true);
}

bool TVevozAdProc::PrepareConverted(const TIEPixelFormatSet& Formats, const std::string& Caption, int32_t OpID) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return false;
  const bool converts = !Formats.Empty() && !Formats.Contains(fIEBitmap->PixelFormat());
  if (converts && !fAutoConvertFormat) return false;
  // Unlike PrepareForEdit, an entry is saved only if the conversion will change the image; a
  // format already accepted leaves the undo store untouched.
  if (converts && fAutoUndo) SaveUndo(Caption, ieuImage, true, OpID);
  return PrepareIEBitmap(Formats, true);
}

bool TVevozAdProc::BeginImageProcessing(const TIEPixelFormatSet& allowedFormats, int32_t& x1, int32_t& y1,
                                        int32_t& x2, int32_t& y2, const std::string& OpName,
                                        TIEBitmap*& ProcBitmap, TIEMask*& mask, int32_t OpID,
                                        bool ExtractROI) {
  CheckBitmapAvailable();
  if (!PrepareForEdit(allowedFormats, OpName, OpID)) return false;
  GetReSel(x1, y1, x2, y2, mask);
  ProcBitmap = fIEBitmap;
  // The engine gets a cut-out of the mask's box instead of the image, with coordinates relative to
  // it. A mask over columns 10 to 19 and rows 5 to 14 gives a 10 x 10 box and 0, 0, 10, 10. The
  // mask itself stays in image coordinates for the copy back.
  if (ExtractROI && mask && !mask->IsEmpty()) {
    auto box = std::make_unique<TIEBitmap>(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1,
                                           fIEBitmap->PixelFormat());
    fIEBitmap->CopyRectTo(box.get(), mask->X1(), mask->Y1(), 0, 0, box->Width(), box->Height(), true);
    x1 = 0;
    y1 = 0;
    x2 = box->Width();
    y2 = box->Height();
    fProcBox = std::move(box); // freed by EndImageProcessing, or by the next frame after a failure
    ProcBitmap = fProcBox.get();
  }
  SetProgressTask(ietProcessing);
  return true;
}

void TVevozAdProc::EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask) {
  // When the engine worked on fIEBitmap itself there is nothing to copy back or free, and only
  // Update is left to do.
  if (ProcBitmap && ProcBitmap != fIEBitmap) {
    // A box of the frame, or one the caller made and hands over.
    std::unique_ptr<TIEBitmap> box(ProcBitmap == fProcBox.get() ? fProcBox.release() : ProcBitmap);
    if (mask && !mask->IsEmpty()) {
      mask->CopyIEBitmap(fIEBitmap, box.get(), false, true, false);
      TIEBitmap* alpha = box->AlphaChannelOpt();
      // An alpha channel that is absent or full brings nothing to merge. Otherwise its values go
      // through the same mask, and the image's own channel stops counting as full.
      if (alpha && !alpha->Full()) {
        mask->CopyIEBitmap(fIEBitmap->AlphaChannel(), alpha, false, true, false);
        fIEBitmap->AlphaChannel()->SetFull(false);
      }
    }
  }
  Update();
}

bool TVevozAdProc::RunFramed(const TIEPixelFormatSet& Formats, TMsgLanguageWords Word, int32_t OpID,
                             const TIEFramedEngine& Engine, bool ExtractROI) {
  TRect r;
  TIEBitmap* proc = nullptr;
  TIEMask* mask = nullptr;
  if (!BeginImageProcessing(Formats, r.Left, r.Top, r.Right, r.Bottom, LookupMessageWord(Word), proc, mask,
                            OpID, ExtractROI))
    return false;
  // Runs between Begin and End with r relative to proc, which may be the cut-out. If Begin
  // refuses, neither the engine nor DoFinishWork runs.
  Engine(proc, mask, r);
  EndImageProcessing(proc, mask);
  DoFinishWork();
  return true;
}

// Measuring must not alter the image, so a needed conversion is made on a copy. Copy owns that
// bitmap and has to live as long as the returned pointer is used; null means that the format was
// refused.
TIEBitmap* TVevozAdProc::MeasuredImage(const TIEPixelFormatSet& Formats, std::unique_ptr<TIEBitmap>& Copy) {
  if (!PrepareIEBitmap(TIEPixelFormatSet{}, true)) return nullptr;
  if (Formats.Empty() || Formats.Contains(fIEBitmap->PixelFormat())) return fIEBitmap;
  if (!fAutoConvertFormat) return nullptr;
  Copy = std::make_unique<TIEBitmap>();
  Copy->Assign(fIEBitmap);
  return Copy->CheckFormat(Formats, true) ? Copy.get() : nullptr;
}

bool TVevozAdProc::BeginImageAnalysis(const TIEPixelFormatSet& allowedFormats, int32_t& x1, int32_t& y1,
                                      int32_t& x2, int32_t& y2, TIEBitmap*& ProcBitmap, TIEMask*& mask) {
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* image = MeasuredImage(allowedFormats, converted);
  if (!image) return false;
  GetReSel(x1, y1, x2, y2, mask);
  ProcBitmap = image;
  // The box is cut from the converted copy if there is one, so that copy may go when the method
  // returns.
  if (mask && !mask->IsEmpty()) {
    auto box = std::make_unique<TIEBitmap>(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1,
                                           image->PixelFormat());
    image->CopyRectTo(box.get(), mask->X1(), mask->Y1(), 0, 0, box->Width(), box->Height(), false);
    x1 = 0;
    y1 = 0;
    x2 = box->Width();
    y2 = box->Height();
    fProcBox = std::move(box);
    ProcBitmap = fProcBox.get();
  } else if (converted) {
    // Without this move the copy would be destroyed on return and ProcBitmap would point at freed
    // memory.
    fProcBox = std::move(converted);
    ProcBitmap = fProcBox.get();
  }
  SetProgressTask(ietAnalysis);
  return true;
}

void TVevozAdProc::EndImageAnalysis(TIEBitmap* ProcBitmap) {
  // The image itself is never freed here. Any other bitmap is, including one the caller made, so
  // it must come from new. Nothing is copied back and Update is not called.
  if (!ProcBitmap || ProcBitmap == fIEBitmap) return;
  std::unique_ptr<TIEBitmap> box(ProcBitmap == fProcBox.get() ? fProcBox.release() : ProcBitmap);
}

// A TBitmap holds no alpha: it goes before the TBitmap is told (and a TImage repaints).
void TVevozAdProc::Update() {
  if (!fIEBitmap) return;
  if (fBitmap) fIEBitmap->RemoveAlphaChannel(false, clWhite);
  fIEBitmap->Changed();
  // The image view tells the undo store of the change itself (ImageChange); any other holder
  // hears nothing of it.
  if (!fVevozAdView || !fVevozAdView->LayeredView()) NoteImageChange(iechgProcessing);
  if (!fVevozAdView) {
    if (fBitmap) fBitmap->SetModified(true);
    return;
  }
  // The edited image becomes the chain's new base.
  if (fIEBitmap->EffectsChain_Enabled()) fIEBitmap->EffectsChain()->IE_Reset(false);
  // Set ahead of Update, so the reason is in place when the view handles the call.
  fVevozAdView->SetUpdateReason(ieurImageEdited);
  fVevozAdView->Update();
  fVevozAdView->ImageChange(iechgProcessing);
}

void TVevozAdProc::DoFinishWork() {
  // Both handlers run before the task is reset, so they can still see which kind of work has
  // ended.
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
  SetProgressTask(ietUnknown);
}

// ---- Negative ----

void TVevozAdProc::Negative() {
  Negative(TIEChannels{iecRed, iecGreen, iecBlue});
}

void TVevozAdProc::Negative(TIEChannels Ch) {
  // The empty format set lets every pixel format through unconverted, so _IENegative receives the
  // image in the format it has.
  RunFramed(TIEPixelFormatSet{}, IEMsg_Negative, 68, [&](TIEBitmap* proc, TIEMask*, const TRect& r) {
    _IENegative(proc, r.Left, r.Top, r.Right, r.Bottom, OnProgress, this, Ch);
  });
}
