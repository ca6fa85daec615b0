// Acquisition from SANE's devices: source choice, pages as bitmaps, and the modeless session that
// scans on a worker and delivers on the GUI thread.
#include "components/acquire_params.h"

#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/defs.h"
#include "core/message_words.h"
#include "io/io_params.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/thread_annotations.h"

namespace {

// Pages come from a scanner session, are checked and converted row by row into a bitmap, and are
// then handed to the caller's handler. Acquire does this on the calling thread, while OpenModeless
// gives the scanner to a worker job that queues each delivery and waits for it before scanning
// again. The worker and its queued calls share a small state object with a stop flag and a
// delivered flag, both under one mutex. The source chosen beforehand decides which device either
// way opens.
const char* ApiName(TIEAcquireApi Api) {
  switch (Api) {
    case ieaTwain: return "TWAIN";
    case ieaWIA: return "WIA";
    case ieaDCIM: return "Camera folders";
    default: return "This acquisition interface";
  }
}

// Takes the sample in the machine's own byte order, so 0x12AB gives 0x12. The copy avoids a
// misaligned 16-bit read, as P can be any byte of the page.
uint8_t High(const uint8_t* P) {
  uint16_t v;
  std::memcpy(&v, P, 2);
  return uint8_t(v >> 8);
}

// Dst must have the format PageFormat gives for the same Page and Native, since the bytes written
// per pixel depend on both.
void GreyRow(const TIEScannedPage& Page, const uint8_t* Src, bool Native, void* Dst) {
  if (Page.Depth == 1) {
    auto* d = static_cast<uint8_t*>(Dst);
    for (int64_t i = 0; i < (int64_t(Page.Width) + 7) / 8; ++i) d[i] = uint8_t(~Src[i]); // SANE: 1 is black
  } else if (Page.Depth == 8 || Native) {
    std::memcpy(Dst, Src, size_t(Page.Width) * size_t(Page.Depth / 8));
  } else {
    auto* d = static_cast<uint8_t*>(Dst);
    for (int32_t x = 0; x < Page.Width; ++x) d[x] = High(Src + 2 * x);
  }
}

void ColourRow(const TIEScannedPage& Page, const uint8_t* Src, bool Native, void* Dst) {
  if (Page.Depth == 16 && Native) {
    auto* d = static_cast<TRGB48*>(Dst);
    // The 48-bit format keeps the scanner's r, g, b order, unlike the 24-bit one below, which is
    // filled b, g, r.
    for (int32_t x = 0; x < Page.Width; ++x) std::memcpy(&d[x], Src + 6 * x, 6); // r, g, b words
    return;
  }
  auto* d = static_cast<TRGB*>(Dst);
  for (int32_t x = 0; x < Page.Width; ++x) {
    if (Page.Depth == 8) d[x] = TRGB{Src[3 * x + 2], Src[3 * x + 1], Src[3 * x]};
    else d[x] = TRGB{High(Src + 6 * x + 4), High(Src + 6 * x + 2), High(Src + 6 * x)};
  }
}

// Must agree with GreyRow and ColourRow on when 16 bits are kept. Anything but one channel is
// taken as colour, which holds because the caller has already checked the count.
TIEPixelFormat PageFormat(const TIEScannedPage& Page, bool Native) {
  if (Page.Channels == 1) return Page.Depth == 1 ? ie1g : (Page.Depth == 16 && Native ? ie16g : ie8g);
  return Page.Depth == 16 && Native ? ie48RGB : ie24RGB;
}

// What the acquisition fills into the parameters the handler pointed at.
void Describe(TIOParams* Params, const TIEBitmap& Bitmap) {
  if (!Params) return;
  Params->SetWidth(Bitmap.Width());
  Params->SetHeight(Bitmap.Height());
  Params->UpdateBPSAndSPP(Bitmap.PixelFormat());
}

// The parameters are filled after the handler returns, from the bitmap as the handler left it. A
// handler that sets no parameters is fine.
void Deliver(const TIEScannedPage& Page, TIEBitmap& Bitmap, const TIEAcquireBitmapCallback& OnBitmap) {
  TIOParams* params = nullptr;
  OnBitmap(&Bitmap, params, Page.DpiX, Page.DpiY);
  Describe(params, Bitmap);
}

// The worker's side of a modeless session, shared with the calls it queues (which may outlive
// the session object when a handler closes it).
struct TModelessState {
  TIEMutex M;
  TIECondition C;
  bool Stop GUARDED_BY(M) = false;
  // Starts true so that the first scan does not wait for a delivery.
  bool Delivered GUARDED_BY(M) = true;

  void RequestStop() EXCLUDES(M) {
    {
      TIELock lock(M);
      Stop = true;
    }
    C.NotifyAll();
  }
  // Takes M itself, so it must not be called with the lock held.
  bool Stopped() EXCLUDES(M) {
    TIELock lock(M);
    return Stop;
  }
};

// Scans on a background job of the executor; stopping the job (the session's end, or the
// executor's shut-down) cancels the scan in progress.
class TModelessSession : public TIEAcquireSession {
public:
  TModelessSession(std::unique_ptr<TIEScannerSession> Scanner, bool Native, TIEAcquireBitmapCallback OnBitmap,
                   std::function<void()> OnClose)
      : fScanner(std::move(Scanner)), fState(std::make_shared<TModelessState>()) {
    // Started in the body, when fScanner and fState are already set, because the job may run at
    // once. Both lambdas use this, which the destructor keeps valid by waiting for the job.
    const bool started = fWorker.Start(
        iewcBackground,
        [this, Native, OnBitmap = std::move(OnBitmap), OnClose = std::move(OnClose)] { Run(Native, OnBitmap, OnClose); },
        [this] {
          // The flag goes up before the cancel: a scan that ends because of it must find Stop set,
          // or Run would take it for the end of the pages and queue OnClose.
          fState->RequestStop();
          fScanner->Cancel();
        },
        // The session waits for the scanner and for the program most of its life: it takes no
        // place from the background work.
        ietlWaiting);
    if (!started) throw EIEException("Scanner: no worker thread to scan on");
  }
  ~TModelessSession() override {
    // The order matters: once the job has ended it can queue nothing more, so the cancel that
    // follows catches every call still pending.
    fWorker.RequestStop();
    fWorker.Wait();
    IECancelQueuedCalls(fState.get());
  }

private:
  void Run(bool Native, const TIEAcquireBitmapCallback& OnBitmap, const std::function<void()>& OnClose) {
    // The queued calls capture this pointer and not the session, so a handler may destroy the
    // session while its own call is still running.
    const std::shared_ptr<TModelessState> st = fState;
    for (;;) {
      {
        TIELock lock(st->M);
        // At most one page awaits delivery, so a slow handler holds the scanner back instead of
        // letting pages pile up in memory. The loop tests again after each wake-up.
        while (!st->Stop && !st->Delivered)
          st->C.Wait(st->M);
        if (st->Stop) return;
      }
      // New objects for each page, since the queued call keeps them after this pass of the loop.
      auto page = std::make_shared<TIEScannedPage>();
      auto bitmap = std::make_shared<TIEBitmap>();
      bool got = false;
      try {
        got = fScanner->ScanPage(*page, [st](int32_t) { return !st->Stopped(); });
        if (got) IEScannedPageToBitmap(*page, Native, bitmap.get());
      } catch (const std::exception&) {
        // A failed scan or conversion ends the session just as running out of pages does: through
        // OnClose, without the reason.
        got = false;
      }
      // A session stopped from outside ends without calling OnClose.
      if (st->Stopped()) return;
      if (!got) {
        IEQueueCall(st.get(), [st, OnClose] {
          if (OnClose) OnClose();
        });
        return;
      }
      {
        TIELock lock(st->M);
        // Cleared before the call is queued. If it were cleared afterwards, a quick delivery could
        // set it to true first, and the worker would then wait for a delivery that had already
        // happened.
        st->Delivered = false;
      }
      IEQueueCall(st.get(), [st, page, bitmap, OnBitmap] {
        // Runs without the lock, so a handler that closes the session can take M to request the
        // stop.
        Deliver(*page, *bitmap, OnBitmap);
        {
          TIELock lock(st->M);
          st->Delivered = true;
        }
        st->C.NotifyAll();
      });
    }
  }

  std::unique_ptr<TIEScannerSession> fScanner;
  std::shared_ptr<TModelessState> fState;
  TIEJob fWorker; // last: it ends before the members its body uses
};

}  // namespace

void IEScannedPageToBitmap(const TIEScannedPage& Page, bool NativePixelFormat, TIEBitmap* Bitmap) {
  const bool known = (Page.Channels == 1 && (Page.Depth == 1 || Page.Depth == 8 || Page.Depth == 16)) ||
                     (Page.Channels == 3 && (Page.Depth == 8 || Page.Depth == 16));
  if (!known || Page.Width <= 0 || Page.Height <= 0)
    throw EIEException("Scanner: a page of " + std::to_string(Page.Channels) + " channels of " +
                       std::to_string(Page.Depth) + " bits is not supported");
  // Bytes one row needs without padding: 100 pixels of 3 channels at 16 bits take 600.
  const int64_t packed = (int64_t(Page.Width) * Page.Channels * Page.Depth + 7) / 8;
  // The first test also makes sure the divisor is not zero. Dividing avoids a product that might
  // overflow: 59900 bytes at 600 a line make 99 rows, too few for a height of 100.
  if (Page.BytesPerLine < packed || int64_t(Page.Pixels.size()) / Page.BytesPerLine < Page.Height)
    throw EIEException("Scanner: the page holds fewer bytes than its size needs");
  const TIEPixelFormat pf = PageFormat(Page, NativePixelFormat);
  if (!Bitmap->Allocate(Page.Width, Page.Height, pf))
    throw EIEException("Scanner: no memory for " + std::to_string(Page.Width) + " x " + std::to_string(Page.Height) +
                       " pixels");
  for (int32_t y = 0; y < Page.Height; ++y) {
    // Steps by the scanner's line length, which may be longer than the packed row.
    const uint8_t* src = Page.Pixels.data() + int64_t(y) * Page.BytesPerLine;
    if (Page.Channels == 1) GreyRow(Page, src, NativePixelFormat, Bitmap->GetScanLine(y));
    else ColourRow(Page, src, NativePixelFormat, Bitmap->GetScanLine(y));
  }
}

std::vector<TIEAcquireSource> TIEAcquireParams::Sources(TIEAcquireApis Apis) {
  std::vector<TIEAcquireSource> out;
  if (!Apis.Contains(ieaSANE)) return out;
  for (const TIEScannerDevice& d : IEScannerDevices()) {
    std::string name = d.Vendor + " " + d.Model;
    // A device that gives neither vendor nor model leaves just the space between them, so its
    // device name is shown instead.
    if (name == " ") name = d.Name;
    out.push_back({ieaSANE, d.Name, name});
  }
  return out;
}

bool TIEAcquireParams::SelectSource(TIEAcquireApis Apis, int32_t /*DeviceGlyphHue*/) {
  // The list is taken once, so the index the dialog returns refers to the same entries it showed.
  const std::vector<TIEAcquireSource> all = Sources(Apis);
  TListChoiceDialog d;
  d.Caption = LookupMessageWord(IEMsg_SelectAcquireDevice);
  d.Prompt = LookupMessageWord(IEMsg_SelectTheCameraOrScannerToAcquireImagesFrom);
  for (size_t i = 0; i < all.size(); ++i) {
    d.Items.push_back(all[i].Name + " (" + all[i].Location + ")");
    if (all[i].Api == fSelected.Api && all[i].Location == fSelected.Location) d.ItemIndex = int32_t(i);
  }
  // Leaving the dialog without a choice keeps the earlier source.
  if (!d.Execute()) return false;
  fSelected = all[size_t(d.ItemIndex)];
  return true;
}

// Looks the location up among the devices present now; one that is not found returns false and
// leaves the selection unchanged. ieaNone clears the selection.
bool TIEAcquireParams::SetSource(TIEAcquireApi Api, const std::string& Location) {
  if (Api == ieaNone) {
    fSelected = TIEAcquireSource();
    return true;
  }
  if (Api != ieaSANE) return false;
  for (const TIEAcquireSource& s : Sources(TIEAcquireApis{ieaSANE})) {
    if (s.Location != Location) continue;
    fSelected = s;
    return true;
  }
  return false;
}

std::unique_ptr<TIEScannerSession> TIEAcquireParams::OpenSource() const {
  if (fSelected.Api != ieaNone && fSelected.Api != ieaSANE)
    throw EIEException(std::string(ApiName(fSelected.Api)) + " is not available on this system");
  // With no source chosen, the location is passed on as it stands.
  return std::make_unique<TIEScannerSession>(fSelected.Location, DeviceOptions);
}

bool TIEAcquireParams::Acquire(bool NativePixelFormat, const std::function<bool(int32_t)>& Progress,
                               const TIEAcquireBitmapCallback& OnBitmap, bool MultiPage) {
  const std::unique_ptr<TIEScannerSession> s = OpenSource();
  const bool feeder = s->FeedsDocuments();
  bool any = false;
  do {
    TIEScannedPage page;
    if (!s->ScanPage(page, Progress)) break;
    TIEBitmap bitmap;
    IEScannedPageToBitmap(page, NativePixelFormat, &bitmap);
    Deliver(page, bitmap, OnBitmap);
    // Set once a page has been delivered, so the result stays true when a later scan finds no more
    // pages.
    any = true;
  } while (MultiPage && feeder);
  return any;
}

std::unique_ptr<TIEAcquireSession> TIEAcquireParams::OpenModeless(bool NativePixelFormat,
                                                                  TIEAcquireBitmapCallback OnBitmap,
                                                                  std::function<void()> OnClose) {
  // The source is opened on the calling thread, so an error in opening it reaches the caller as an
  // exception and not through OnClose.
  return std::make_unique<TModelessSession>(OpenSource(), NativePixelFormat, std::move(OnBitmap), std::move(OnClose));
}
