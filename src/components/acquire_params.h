#pragma once
// TIEAcquireParams: where the components get scanned pages from. On this system the devices are
// SANE's; TWAIN, WIA and camera folders do not exist here, and choosing them fails with
// "... is not available on this system". Pages arrive as TIEBitmap through a callback, one by
// one: in one call (Acquire) or, modeless, from a worker until the session is closed
// (OpenModeless; the callback runs on the GUI thread through the queued-call service).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/io_types.h"
#include "platform/gui/scanner.h"
#include "platform/rtl/iset.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIOParams;

// The acquisition interfaces; ieaSANE is this system's own.
enum TIEAcquireApi : int { ieaTwain = 0, ieaWIA = 1, ieaDCIM = 2, ieaNone = 3, ieaSANE = 4 };
using TIEAcquireApis = TIESet<TIEAcquireApi>;

struct TIEAcquireSource {
  TIEAcquireApi Api = ieaNone;
  std::string Location; // the device's name for SANE ("test:0")
  std::string Name;     // what a user reads: vendor and model
};

// Hands over one acquired page (valid during the call; copy what is kept). The handler may point
// IOParams at the parameters that describe the page: the acquisition fills in its size and bit
// depth there (never its resolution: the handler takes DpiX / DpiY, 0 when unknown).
using TIEAcquireBitmapCallback =
    std::function<void(TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY)>;

// Turns a scanned page into a bitmap: line art ie1g, grey ie8g (ie16g with NativePixelFormat),
// colour ie24RGB (ie48RGB with NativePixelFormat for 16-bit samples).
void IEScannedPageToBitmap(const TIEScannedPage& Page, bool NativePixelFormat, TIEBitmap* Bitmap);

// An open modeless acquisition. Destroying it closes it: no page arrives afterwards.
class TIEAcquireSession {
public:
  virtual ~TIEAcquireSession() = default;
};

class TIEAcquireParams : public TObject {
public:
  // The sources of Apis on this system (SANE's devices for ieaSANE; none for the others).
  static std::vector<TIEAcquireSource> Sources(TIEAcquireApis Apis);
  // Lets the user choose among the sources of Apis (a list dialog); True when one was chosen.
  // DeviceGlyphHue is not used.
  bool SelectSource(TIEAcquireApis Apis = TIEAcquireApis{ieaTwain, ieaWIA, ieaDCIM, ieaSANE},
                    int32_t DeviceGlyphHue = -1);
  // Chooses the source Location of Api: True when this system has it. ieaNone goes back to the
  // default source (the first SANE device).
  bool SetSource(TIEAcquireApi Api, const std::string& Location);
  const TIEAcquireSource& SelectedSource() const { return fSelected; }

  // Device options set, in order, whenever a source is opened ("resolution" -> "100", ...).
  TIEScannerOptions DeviceOptions;

  // Acquires from the selected source: every page a document feeder holds with MultiPage, else
  // one page; each goes to OnBitmap. True when at least one page arrived; an empty feeder gives
  // False. A device failure raises, and so does Progress (percent) answering false (cancel).
  bool Acquire(bool NativePixelFormat, const std::function<bool(int32_t)>& Progress,
               const TIEAcquireBitmapCallback& OnBitmap, bool MultiPage);
  // Opens the selected source and scans page after page on a worker, each delivered to OnBitmap
  // on the GUI thread (the next page is scanned once it was delivered). When the device ends the
  // acquisition (empty feeder, failure), OnClose runs on the GUI thread. Raises when the source
  // cannot be opened.
  std::unique_ptr<TIEAcquireSession> OpenModeless(bool NativePixelFormat, TIEAcquireBitmapCallback OnBitmap,
                                                  std::function<void()> OnClose);

private:
  std::unique_ptr<TIEScannerSession> OpenSource() const;
  TIEAcquireSource fSelected;
};
