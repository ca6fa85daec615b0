// TVevozAdIO: acquisition from scanners, in one call or page by page (modeless).
#include "bitmap/bitmap.h"
#include "components/acquire_params.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"

bool TVevozAdIO::SelectAcquireSource(TIEAcquireApis Apis, int32_t DeviceGlyphHue) {
  return fAcquireParams->SelectSource(Apis, DeviceGlyphHue);
}

bool TVevozAdIO::SetAcquireSource(TIEAcquireApi Api, const std::string& Location) {
  return fAcquireParams->SetSource(Api, Location);
}

TIEAcquireSource TVevozAdIO::SelectedAcquireSource() const { return fAcquireParams->SelectedSource(); }

// Scans in one blocking call and reports failure as False: errors inside the scan are caught,
// noted in fLastError and turned into the aborting flag, which the return value negates.
bool TVevozAdIO::Acquire(bool bResetParams) {
  // An open modeless session delivers its pages through DoAcquireBitmap, so nothing is scanned
  // here and bResetParams has no effect.
  if (fgrec) return true;
  return Dispatch(ieAcquire, true, [=, this] {
    SetAborting(false);
    fLastError.Clear();
    TIEFinishGuard fin(this, ieftAfterAcquire);
    try {
      if (!PrepareBitmap(TIEPixelFormatSet())) {
        SetAborting(true);
      } else {
        if (bResetParams) Params()->SetDefaultParams();
        DoWorkStart(ieftBeforeAcquire);
        const bool got = fAcquireParams->Acquire(
            NativePixelFormat(),
            [this](int32_t per) {
              // Returning False once the aborting flag is set is how a cancel made during progress
              // reaches the acquisition code.
              DoIntProgress(this, per);
              return !Aborting();
            },
            [this](TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY) {
              fIEBitmap->Assign(ABitmap);
              IOParams = Params();
              // Resolution is taken only as a complete pair: 300 x 0 leaves both stored values as
              // they were.
              if (DpiX != 0 && DpiY != 0) {
                IOParams->SetDpiX(DpiX);
                IOParams->SetDpiY(DpiY);
              }
              bool handled = false;
              // By now the page is in fIEBitmap, and the DPI passed comes from Params, so a device
              // that reports 0 shows up as the stored value.
              if (OnAcquireBitmap) OnAcquireBitmap(this, fIEBitmap, IOParams->DpiX(), IOParams->DpiY(), handled);
            },
            false);
        if (!got) Fail("Acquisition: the scanner has no page to scan");
        else {
          if (fAutoAdjustDPI) AdjustDPI();
          Update();
        }
      }
    } catch (const std::exception& e) {
      // Acquisition errors come back as False, with their reason.
      fLastError.Note(e);
      SetAborting(true);
    }
    fin.Finish();
    return !Aborting();
  });
}

// Needs an attached view and no session already open. If OpenModeless throws, fgrec stays null and
// the result is False.
bool TVevozAdIO::TwainAcquireOpen() {
  if (fgrec || !fVevozAdView) return false;
  SetAborting(false);
  fLastError.Clear();
  try {
    fgrec = fAcquireParams->OpenModeless(
        NativePixelFormat(),
        [this](TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY) {
          DoAcquireBitmap(ABitmap, IOParams, DpiX, DpiY);
        },
        [this] { DoAcquireClose(); });
  } catch (const std::exception& e) {
    fLastError.Note(e);
    SetAborting(true);
  }
  return fgrec != nullptr;
}

void TVevozAdIO::TwainAcquireClose() { fgrec.reset(); }

void TVevozAdIO::DoAcquireBitmap(TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY) {
  if (!PrepareBitmap(TIEPixelFormatSet())) return;
  bool handled = false;
  // The handler sees the device's own bitmap and raw DPI, possibly 0. Setting handled skips the
  // copy into fIEBitmap and leaves IOParams as the caller passed it.
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, handled);
  if (handled) return;
  IOParams = Params();
  if (DpiX != 0 && DpiY != 0) {
    IOParams->SetDpiX(DpiX);
    IOParams->SetDpiY(DpiY);
  }
  fIEBitmap->AssignEx(ABitmap, false);
  if (fAutoAdjustDPI) AdjustDPI();
  Update();
}

void TVevozAdIO::DoAcquireClose() {
  // The device ended: the session's worker is done, so it can go from inside its own call.
  fgrec.reset();
  // Raised after the reset, so a handler may call TwainAcquireOpen again, which refuses while
  // fgrec is set.
  if (OnAcquireClose) OnAcquireClose(this);
}
