// TVevozAdIO: life cycle, properties, the checks before every load and save, the refresh after a
// load, and the size check the frames share.
#include "components/vevozad_io.h"

#include "bitmap/bitmap.h"
#include "codecs/pdf_builder.h"
#include "codecs/ps.h"
#include "components/effects_chain.h"
#include "components/io_dialog_state.h"
#include "components/io_documents.h"
#include "components/io_gif_cache.h"
#include "components/io_media.h"
#include "components/io_print_state.h"
#include "components/io_workers.h"
#include "io/multi_bitmap.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "components/vevozad_io_internal.h"
#include "platform/gui/graphics.h"
#include "platform/gui/queued_call.h"
#include "io/print_preview_params.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

// ---- Life cycle ----

TIEIODocuments::TIEIODocuments() = default;
TIEIODocuments::~TIEIODocuments() = default;

TVevozAdIO::TVevozAdIO(TObject* /*Owner*/)
    : fPrint(std::make_unique<TIEIOPrintState>()), fDialogs(std::make_unique<TIEIODialogState>()),
      fGifCache(std::make_unique<TIEGIFFrameCache>()), fDocs(std::make_unique<TIEIODocuments>()),
      fMedia(std::make_unique<TIEIOMedia>()), fWorkers(std::make_unique<TIEIOWorkers>()) {
  fOwnBitmap = std::make_unique<TIEBitmap>();
  fIEBitmap = fOwnBitmap.get();
  fIEBitmapCreated = true;
  // Created in the body: the parameters recognise their owner by its dynamic type.
  fParams = std::make_unique<TIOParams>(this);
  fAcquireParams = std::make_unique<TIEAcquireParams>();
  fOnIntProgress = [this](TObject* Sender, int32_t per) { DoIntProgress(Sender, per); };
}

std::unique_ptr<TVevozAdIO> TVevozAdIO::CreateFromBitmap(TIEBitmap* Bitmap) {
  auto io = std::make_unique<TVevozAdIO>();
  io->SetAttachedIEBitmap(Bitmap);
  return io;
}

std::unique_ptr<TVevozAdIO> TVevozAdIO::CreateFromBitmap(TBitmap* Bitmap) {
  auto io = std::make_unique<TVevozAdIO>();
  io->SetAttachedBitmap(Bitmap);
  return io;
}

TVevozAdIO::~TVevozAdIO() {
  WaitThreads(false);
  fgrec.reset(); // no page arrives once the component goes
  // Open files are finished as their close calls would; a failure here cannot be reported.
  try {
    CloseAVIFile();
  } catch (const std::exception&) {
  }
  try {
    ClosePDFFile();
  } catch (const std::exception&) {
  }
  try {
    ClosePSFile();
  } catch (const std::exception&) {
  }
  UnregisterView();
  fWorkers->Reap();
  // Notifications of finished workers that the GUI thread has not run yet refer to this object.
  IECancelQueuedCalls(this);
}

// ---- Properties ----

TIOParams* TVevozAdIO::Params() const {
  if (fIEBitmap && fIEBitmap->ParamsEnabled()) return fIEBitmap->Params();
  return fParams.get();
}

std::string TVevozAdIO::VevozAdVersion() const {
  return GetGlobalSettings()->VevozAdVersion().VersionStr;
}

void TVevozAdIO::SetDefaultDitherMethod(TIEDitherMethod Value) {
  fDefaultDitherMethod = Value;
  if (fIEBitmap) fIEBitmap->SetDefaultDitherMethod(Value);
}

// ---- Checks ----

void TVevozAdIO::FailCheck(const std::string& Reason) {
  // The check opens every operation: nothing of this one failed before it, so its reason replaces
  // the last operation's.
  fLastError.Clear();
  fLastError.Note(Reason);
  throw EIEException(Reason);
}

void TVevozAdIO::CheckBitmap(bool ForSaving) {
  if (TIELayeredView* view = LayeredView()) {
    view->WaitForImageReady();
    if (!view->IsIEBitmapValid()) view->SetLayersCurrentEx(0, false, false, true);
    if (!view->IsIEBitmapValid()) FailCheck("Active layer does not contain a bitmap");
    return;
  }
  if (fIEBitmap) {
    if (!ForSaving) return;
    // A TBitmap target is wrapped only when work starts; its own size decides here.
    if (fBitmap && !fBitmap->Empty()) return;
    if (!fIEBitmap->IsEmpty()) return;
  }
  FailCheck("Bitmap is not valid");
}

void TVevozAdIO::WrapTBitmap() {
  // Wrapping again is cheap (the pixels stay in the TBitmap) and picks up a size changed meanwhile.
  if (fBitmap && fIEBitmap) fIEBitmap->EncapsulateTBitmap(fBitmap, false);
}

bool TVevozAdIO::PrepareBitmap(const TIEPixelFormatSet& AllowedFormats) {
  CheckBitmap(false);
  if (!fIEBitmap) return false;
  WrapTBitmap();
  return fIEBitmap->CheckFormat(AllowedFormats, true);
}

void TVevozAdIO::ClearModified(bool Force) {
  if (fIEBitmap) fIEBitmap->SetModified(false);
  // A view with more layers keeps its flag: the other layers may hold changes.
  if (TIELayeredView* view = LayeredView())
    if (Force || view->LayersCount() == 1) view->SetModified(false);
}

void TVevozAdIO::Update() {
  if (!fIEBitmap) return;
  if (fBitmap) fIEBitmap->RemoveAlphaChannel(false, TColor(0xFFFFFF));
  // A new image switches the chain off: its effects were meant for the old one.
  if (fIEBitmap->EffectsChain_Enabled()) fIEBitmap->EffectsChain()->IE_Reset(true);
  if (!fVevozAdView) {
    // An attached TImage repaints (a component on a bitmap of its own never hands off to a worker).
    if (fTImage && fBitmap) fBitmap->SetModified(true);
    return;
  }
  if (!IEIsGUIThread()) {
    // Workers never touch the view: it refreshes itself when its message runs.
    fVevozAdView->QueueIORefresh();
    return;
  }
  fVevozAdView->SetUpdateReason(ieurIO);
  fVevozAdView->Update();
  fVevozAdView->ImageChange(iechgRead);
}

void TVevozAdIO::AdoptLoadedImage(TIEBitmap* Image, const TIOParams& Loaded, bool Notify) {
  if (!Image) return;
  CheckBitmap(false);
  if (Notify) NotifyAttachedView(ieftBeforeLoad);
  Params()->Assign(&Loaded);
  fIEBitmap->Swap(Image);
  Update();
  if (Notify) NotifyAttachedView(ieftAfterLoad);
}

void TVevozAdIO::FixDefaultDPI() {
  TIOParams* p = Params();
  TIEGlobalSettings* s = GetGlobalSettings();
  // None at all (or a JPEG's aspect ratio alone) is no resolution the image has.
  if (p->DpiX() < 2 && p->DpiY() < 2) {
    p->SetDefaultDpi();
    return;
  }
  if (p->DpiX() < 2) p->SetDpiX(s->DefaultDpiX());
  if (p->DpiY() < 2) p->SetDpiY(s->DefaultDpiY());
}

void TVevozAdIO::FailAborted(const std::string& Reason) {
  Fail(Reason);
  FinishWork(ieftAborted);
}

void TVevozAdIO::Fail(const std::string& Reason) {
  SetAborting(true);
  fLastError.Note(Reason);
}

// ---- The reason of a failure ----

void TVevozAdIO::RequireImage(int32_t Id) {
  if (Aborting() || (fIEBitmap && !fIEBitmap->IsEmpty())) return;
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  Fail((info ? info->FullName : std::string("The reader")) + ": the file holds no image");
}
