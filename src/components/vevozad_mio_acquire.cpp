// TVevozAdMIO: acquisition from scanners into the collection, in one call or page by page.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/acquire_params.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/errors.h"

// Scanned pages go into the image collection either in one blocking call or through a modeless
// session that fgrec holds while it is open. Both ways hand each page to DoAcquireBitmap, which
// stores it at fTwainNextToInsert and moves that index on. Acquire and TwainAcquireOpen therefore
// set the index before the device starts. The source selection is passed straight to
// fAcquireParams.
bool TVevozAdMIO::SelectAcquireSource(TIEAcquireApis Apis, int32_t DeviceGlyphHue) {
  return fAcquireParams->SelectSource(Apis, DeviceGlyphHue);
}

bool TVevozAdMIO::SetAcquireSource(TIEAcquireApi Api, const std::string& Location) {
  return fAcquireParams->SetSource(Api, Location);
}

TIEAcquireSource TVevozAdMIO::SelectedAcquireSource() const { return fAcquireParams->SelectedSource(); }

bool TVevozAdMIO::Acquire(bool AppendAtEnd) {
  // An open modeless session keeps delivering pages by itself, so this reports success without
  // starting a second scan.
  if (fgrec) return true;
  fAborting = false;
  fLastError.Clear();
  // The pages go before an attached view's selected image, or at the end.
  fTwainNextToInsert = AppendAtEnd || !fIEMBitmap ? (fIEMBitmap ? fIEMBitmap->Count() : 0) : InsertPosition();
  bool ok = false;
  try {
    if (!fIEMBitmap) throw EIEException("Acquisition: there is no collection to acquire into");
    fProgressTask = ietAcquisition;
    ok = fAcquireParams->Acquire(
        fNativePixelFormat,
        [this](int32_t per) {
          if (OnProgress) OnProgress(this, per);
          // Returning false carries an abort, for instance one set during OnProgress, back to the
          // acquisition.
          return !fAborting;
        },
        [this](TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY) {
          DoAcquireBitmap(ABitmap, IOParams, DpiX, DpiY);
        },
        true);
    if (!ok) Fail("Acquisition: the scanner has no page to scan");
    Update();
  } catch (const std::exception& e) {
    // Acquisition errors come back as False, with their reason.
    fLastError.Note(e);
    fAborting = true;
    ok = false;
  }
  DoFinishWork();
  return ok;
}

bool TVevozAdMIO::TwainAcquireOpen() {
  // A second open is refused before the running session's insert position or error state is
  // touched.
  if (fgrec) return false;
  fAborting = false;
  fLastError.Clear();
  fTwainNextToInsert = InsertPosition();
  try {
    if (!fIEMBitmap) throw EIEException("Acquisition: there is no collection to acquire into");
    fgrec = fAcquireParams->OpenModeless(
        fNativePixelFormat,
        [this](TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY) {
          DoAcquireBitmap(ABitmap, IOParams, DpiX, DpiY);
        },
        [this] { DoAcquireClose(); });
  } catch (const std::exception& e) {
    fLastError.Note(e);
    fAborting = true;
  }
  return fgrec != nullptr;
}

void TVevozAdMIO::TwainAcquireClose() { fgrec.reset(); }

void TVevozAdMIO::DoAcquireBitmap(TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, handled);
  // A page the handler took leaves the collection, IOParams and the insert position unchanged.
  if (handled || !fIEMBitmap) return;
  // The collection may have shrunk between pages: with a next index of 5 and 3 images left, the
  // page goes to 3.
  const int32_t it = std::clamp(fTwainNextToInsert, 0, fIEMBitmap->Count());
  InsertBlank(it);
  // The blank inserted above must exist first, as these are its parameters; the caller receives
  // them through the reference.
  IOParams = GetParams(it);
  if (DpiX != 0 && DpiY != 0) {
    IOParams->SetDpiX(DpiX);
    IOParams->SetDpiY(DpiY);
  }
  // This follows the resolution update because the adjustment works from the DPI in IOParams.
  if (fAutoAdjustDPI) IEAdjustDPIToSquarePixels(ABitmap, IOParams, fFilteredAdjustDPI);
  StoreImage(it, ABitmap);
  fIEMBitmap->SetImageDelayTime(it, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, it);
  // Pages keep their scan order: starting at 2, three pages land at 2, 3 and 4.
  fTwainNextToInsert = it + 1;
}

void TVevozAdMIO::DoAcquireClose() {
  // The device ended: the session's worker is done, so it can go from inside its own call.
  fgrec.reset();
  // fgrec is already empty here, so the handler can open a new session.
  if (OnAcquireClose) OnAcquireClose(this);
}
