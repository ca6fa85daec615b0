#pragma once
// The enumerations and event types of the I/O components (TVevozAdIO, TVevozAdMIO), which the
// other components name too.
#include <cstdint>
#include <functional>
#include <string>

class TFont;
class TIEBitmap;
class TObject;

// OnAcquireBitmap of the components: setting Handled keeps the page away from the image.
using TIEAcquireBitmapEvent =
    std::function<void(TObject* Sender, TIEBitmap* ABitmap, int32_t DpiX, int32_t DpiY, bool& Handled)>;

// Fired once per printed page before its heading is drawn: the handler may change the heading
// and its font. Index is the component's PrintIndex (the page number for contact sheets).
using TIEPrintPageEvent =
    std::function<void(TObject* Sender, int32_t Index, bool ThumbnailPrinting, int32_t DpiX, int32_t DpiY,
                       double PrintWidth, double PrintHeight, std::string& Heading, TFont* HeadingFont)>;

// The text forms of SaveToText and LoadFromText.
enum TIETextFormat : int { ietfPascal = 0, ietfHex = 1, ietfBase64 = 2, ietfASCIIArt = 3 };
// The start and finish notifications of every operation.
enum TIEIOWorkType : int {
  ieftBeforeLoad = 0,
  ieftAfterLoad = 1,
  ieftBeforeSave = 2,
  ieftAfterSave = 3,
  ieftBeforeAcquire = 4,
  ieftAfterAcquire = 5,
  ieftBeforeOther = 6,
  ieftAfterOther = 7,
  ieftAborted = 8
};

// What a component (and, later, its view) is busy with.
enum TIETask : int {
  ietUnknown = 0,
  ietLoading = 1,
  ietSaving = 2,
  ietOtherIO = 3,
  ietAcquisition = 4,
  ietPrinting = 5,
  ietFilling = 6,
  ietProcessing = 7,
  ietAnalysis = 8,
  ietResampling = 9,
  ietRotating = 10,
  ietLayers = 11,
  ietSearching = 12
};

// When the GIF loader keeps the composed picture of the last frame for the next one.
enum TIEGIFFrameCaching : int { iefcNever = 0, iefcAuto = 1, iefcAlways = 2, iefcAllFrames = 3 };

// The kind of call handed to a worker (one per method signature of the published members).
enum TIEIOMethodTypes : int {
  ieLoadSaveFile = 0,
  ieLoadSaveFileFT = 1,
  ieLoadSaveStream = 2,
  ieLoadSaveFileRetInt = 3,
  ieLoadSaveFileRetBool = 4,
  ieLoadSaveFileFTRetBool = 5,
  ieLoadSaveStreamRetInt = 6,
  ieLoadSaveStreamRetBool = 7,
  ieLoadSaveStreamFT = 8,
  ieLoadSaveStreamFTRetBool = 9,
  ieCaptureFromScreen = 10,
  ieLoadSaveIndexRetBool = 11,
  ieImportMetaFileRetBool = 12,
  ieLoadFromURLRetBool = 13,
  ieAcquire = 14
};

// What CaptureFromScreen reads: the whole desktop, the primary screen, a window (there are no
// window handles to name here: those sources fail) or a monitor by number.
enum TIECSSource : int {
  iecsScreen = 0,
  iecsPrimary = 1,
  iecsForegroundWindow = 2,
  iecsForegroundWindowClient = 3,
  iecsForegroundWindow2 = 4,
  iecsSpecifiedWindow = 5,
  iecsSpecifiedWindowClient = 6,
  iecsSpecifiedWindow2 = 7,
  iecsSpecifiedMonitor = 8
};
using TIENotifyEvent = std::function<void(TObject* Sender)>;
// OnDoPreviews: setting Handled tells DoPreviews the caller showed its own dialog.
using TIEDoPreviewsEvent = std::function<void(TObject* Sender, bool& Handled)>;
// OnIOPreview: the save-options dialog about to be shown.
using TIEIOPreviewEvent = std::function<void(TObject* Sender, TObject* PreviewForm)>;
