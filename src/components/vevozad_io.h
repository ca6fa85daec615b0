#pragma once
// TVevozAdIO: loads one image into, and saves one image from, a target — an attached TIEBitmap,
// an attached TBitmap, or a TIEBitmap of its own — together with its TIOParams.
//
// Every load and save reports its outcome in Aborting (Boolean results are its negation, page
// and frame counts are -1 after a failure) and is framed by a start and a finish notification
// (DoWorkStart / DoFinishWork). Formats are reached by file-type id through the format registry
// (io/file_formats.h): each codec installs its reader and writer there; a call for a format whose
// back end is not on this system raises EIENotAvailable and leaves Aborting set.
// A failed operation says why in LastError: the first reason the codec or the component
// recorded, or the text of the exception that ended it. A load succeeds only with an image.
//
// Asynchronous mode: with AsyncMode set and a target that is not the component's own bitmap,
// an asynchronous-capable method checks its arguments, hands its work (with copies of them) to a
// worker thread and returns at once (True for most Boolean methods); the worker does the work as
// the method would have done it here. The caller must not touch the target, the parameters or a stream handed to
// a stream method until the worker has finished (WaitThreads, AsyncRunning 0 or OnFinishWork).
// Progress and OnFinishWork of a worker reach the GUI thread through the queued-call service
// (platform/gui/queued_call.h); destroy the component on the GUI thread. A subclass that
// overrides the notifications must call WaitThreads(false) in its own destructor, since workers
// call them. Files are given by UTF-8 name.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/acquire_params.h"
#include "core/defs.h"
#include "core/progress.h"
#include "io/io_params.h"
#include "io/zip_archive.h"
#include "platform/gui/colors.h"
#include "platform/gui/cursor_ids.h"
#include "platform/rtl/object.h"
#include "components/attached_view.h"
#include "components/io_types.h"
#include "components/last_error.h"
#include "components/print_preview_dialog.h"
#include "components/vevozad_print.h"

struct TIEFilePreview;
// The preview pane of the file dialogs of this component (the picture of the file under the
// cursor with its size, depth and format), for other open dialogs of the program.
std::function<bool(const std::string& FileName, int32_t Frame, TIEFilePreview& Preview)> IEFileDialogPreview();

class TBitmap;
class TImage;
class TCanvas;
class TFont;
class TIOPrintPreviewParams;
class TPrinter;
class TIEBitmap;
class TIESafeSaveFile;
class TIEWideFileStream;
class TIEMultiBitmap;
class TIEPDFBuilder;
class TIEPdfViewerInteraction;
class TIEMetafile;
class TMetafile;
class TMemoryStream;
struct TIEPSContext;
class TIEGIFFrameCache;
struct TIEIOPrintState;
struct TIEIODialogState;
struct TIEIODocuments;
struct TIEIOMedia;
class TStream;
class TIEIOWorkers;
class TIEDirectShow;
class TIEMediaFile;
// The outcome of CreateAVIFile (codecs/extra/avi.h).
enum TIECreateAVIFileResult : int;

// The frames of a media file (AVI by our own reader, else through the video framework), 0 when it
// cannot be opened: the frame counter of IEFileImageCount (an I/O service).
int32_t IECountMediaFrames(const std::string& FileName);

// The rendered size of a metafile of MetaWidth x MetaHeight asked at Width x Height (the rules of
// IECalcRequestedSize), then scaled down to at most MaxImageEMFMatrixSize pixels (both sides by the
// square root of the excess, cut toward zero) and MaxImageEMFSize a side; at least 1 x 1.
void IECalcMetafileSize(int32_t MetaWidth, int32_t MetaHeight, int32_t Width, int32_t Height, int32_t& W, int32_t& H,
                        bool MaintainAR);

class TVevozAdIO : public TObject, public IIEIOParamsOwner {
public:
  // A component working on a bitmap of its own. Owner is not used (no component ownership here).
  explicit TVevozAdIO(TObject* Owner = nullptr);
  // A component attached to Bitmap (not owned; it must outlive the component).
  static std::unique_ptr<TVevozAdIO> CreateFromBitmap(TIEBitmap* Bitmap);
  static std::unique_ptr<TVevozAdIO> CreateFromBitmap(TBitmap* Bitmap);
  // Waits for the workers (without aborting them), then frees what the component owns. Queued
  // notifications that have not run yet are dropped.
  ~TVevozAdIO() override;

  // ---- Properties ----
  // The parameters of the image: the working bitmap's own when it carries some (ParamsEnabled),
  // else the component's. Never null.
  TIOParams* Params() const;
  // The attached view's background while one is attached.
  TColor Background() const;
  void SetBackground(TColor Value);
  // The outcome flag of the last operation; shared with the workers (atomic).
  bool Aborting() const { return fAborting.load(); }
  void SetAborting(bool Value) { fAborting.store(Value); }
  // The reason of the last failed load or save ("" after a success): the first cause recorded
  // ("PNG: IDAT: CRC error"), or the text of the exception that ended the operation (a file that
  // cannot be opened gives the system's reason). Cleared when an operation starts; shared with
  // the workers (a worker's failure shows here once it has finished).
  std::string LastError() const { return fLastError.Text(); }
  // Whether that failure was a capability missing on this system (EIENotAvailable: a back end's
  // module not installed, a format without a codec): not the file's fault.
  bool LastErrorIsNotAvailable() const { return fLastError.IsNotAvailable(); }
  bool NativePixelFormat() const { return Params()->NativePixelFormat(); }
  void SetNativePixelFormat(bool Value) { Params()->SetNativePixelFormat(Value); }
  // The imaging layer's version text; setting it has no effect.
  std::string VevozAdVersion() const;
  void SetVevozAdVersion(const std::string&) {}
  // The 12-byte headers before JPEG, TIFF and PCX data in streams.
  bool StreamHeaders() const { return fStreamHeaders; }
  void SetStreamHeaders(bool Value) { fStreamHeaders = Value; }
  bool AsyncMode() const { return fAsyncMode.load(); }
  void SetAsyncMode(bool Value) { fAsyncMode.store(Value); }
  // Square the pixels after loading (AdjustDPI), filtered or by nearest neighbour.
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  // Loading PNG and full-size JPEG through the system imaging component when there is one.
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool Value) { fWicFastLoading = Value; }
  bool ChangeBackground() const { return fChangeBackground; }
  void SetChangeBackground(bool Value) { fChangeBackground = Value; }
  // Also stored in the working bitmap.
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value);
  TIEGIFFrameCaching GIFFrameCaching() const { return fGIFFrameCaching; }
  void SetGIFFrameCaching(TIEGIFFrameCaching Value) { fGIFFrameCaching = Value; }
  TIETask ProgressTask() const { return fProgressTask.load(); }
  void SetProgressTask(TIETask Task) { fProgressTask.store(Task); }
  // Progress in percent (Sender is the component) and the end of every operation. From a worker
  // both arrive on the GUI thread through the queued-call service.
  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;

  // ---- Attachment ----
  // The working bitmap. Setting it replaces the working bitmap (not owned) without detaching a
  // TBitmap; a bitmap of the component's own is freed.
  TIEBitmap* IEBitmap() const { return fIEBitmap; }
  void SetIEBitmap(TIEBitmap* Value);
  // Attaches a TIEBitmap (not owned). Null while a view is attached changes nothing; otherwise
  // null leaves the component without a bitmap (loads then fail, saves raise).
  TIEBitmap* AttachedIEBitmap() const { return fIEBitmapCreated ? nullptr : fIEBitmap; }
  void SetAttachedIEBitmap(TIEBitmap* Value);
  // Attaches a TBitmap (not owned): the component's own bitmap wraps its pixels. A device-dependent
  // TBitmap becomes 24-bit first. Null drops the TBitmap and leaves an empty bitmap of its own.
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* Value);
  // The TBitmap the working bitmap is stored in, else the attached one. Setting makes the working
  // bitmap wrap Value (not owned), which becomes the attached TBitmap.
  TBitmap* Bitmap();
  void SetBitmap(TBitmap* Value);
  // A view: the component loads into and saves from the view's current bitmap, follows it when
  // the current layer changes and refreshes the view after a load. Null gives back a bitmap of
  // the component's own.
  TIEAttachedView* AttachedVevozAd() const { return fVevozAdView; }
  void SetAttachedVevozAd(TIEAttachedView* Value);

  // ---- Helpers of every load and save ----
  // Raises "Bitmap is not valid" unless there is a bitmap to load into, or a non-empty one to save.
  void CheckBitmap(bool ForSaving);
  // CheckBitmap(false), wraps an attached TBitmap, then brings the bitmap into AllowedFormats
  // (empty: any). False when there is no bitmap or it cannot be converted.
  bool PrepareBitmap(const TIEPixelFormatSet& AllowedFormats);
  // Clears the bitmap's modified flag.
  void ClearModified(bool Force);
  // Refreshes the target after a load (alpha of a TBitmap target dropped, effects chain reset).
  void Update();
  // A picture read elsewhere (by another component, a file job) becomes this one's, as a load of
  // its own leaves it: the parameters become a copy of Loaded, the bitmap swaps its pixels with
  // Image (which gets the old ones), and the target refreshes as after a load (Update). With
  // Notify the attached view also hears of the load's start and end (transitions, OnImageLoaded).
  void AdoptLoadedImage(TIEBitmap* Image, const TIOParams& Loaded, bool Notify);
  // A DpiX / DpiY below 2 becomes the settings' DefaultDpiX / DefaultDpiY.
  void FixDefaultDPI();
  // Makes the pixels square by resizing the bitmap along one axis (see vevozad_io_dpi.cpp). The
  // new side is capped so that the image stays within the pixel limit and the 32-bit range.
  void AdjustDPI();

  // ---- General loading (True when loaded, that is Aborting False afterwards) ----
  // FileFormat iofUnknown detects the format from the content.
  bool LoadFromFile(const std::string& FileName, int32_t FileFormat);
  // The format of the extension; with bCheckUnknown a failed load is retried with the format
  // detected from the content.
  bool LoadFromFile(const std::string& FileName, bool bCheckUnknown = false);
  // The format from the content, else from the extension.
  bool LoadFromFileAuto(const std::string& FileName);
  // FileFormat iofUnknown fails at once (Aborting set).
  bool LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
  // FileFormat iofUnknown detects from the stream's position (restored before reading).
  bool LoadFromStream(TStream* Stream, int32_t FileFormat = iofUnknown);
  bool LoadFromStreamFormat(TStream* Stream, int32_t FileFormat) { return LoadFromStream(Stream, FileFormat); }
  // Reads the image held in memory. The bytes are only read during the call; when the work is
  // handed to a worker, the worker reads a copy, so the caller may free them at once.
  bool LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format = iofUnknown);
  // ---- Metafiles (WMF, EMF) ----
  // The metafile rendered as the image (ie24RGB). Width x Height: both below 1 keep the
  // metafile's size; both 1 or more give that size (fitted with MaintainAR); a negative side
  // follows the other; then the size is cut to MaxImageEMFMatrixSize pixels and MaxImageEMFSize a
  // side (IECalcMetafileSize). WithAlpha: the background becomes transparent. BackgroundFill
  // clNone: the settings' EMFBackgroundColor, and when that is clNone too, Background. An empty
  // or unreadable metafile fails with Aborting; a size of 0 x 0 returns False without it.
  // Params: FileType iofWMF or iofEMF, 8 x 3 bits, the size, the default resolution.
  bool ImportMetafile(TIEMetafile* Meta, int32_t Width, int32_t Height, bool WithAlpha, TColor BackgroundFill,
                      bool MaintainAR);
  // The file form also sets Params.FileName, hands the work to a worker in AsyncMode (True then)
  // and is framed by the load notifications; the stream form reads from the position.
  bool ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha,
                      TColor BackgroundFill, bool MaintainAR);
  bool ImportMetafile(TStream* Stream, int32_t Width, int32_t Height, bool WithAlpha, TColor BackgroundFill,
                      bool MaintainAR);
  // A metafile object drawn without antialiasing onto a 24-bit DIB. Unlike the other forms, a
  // Width or a Height of 0 (either) returns False, and the object is resized to the rendered size.
  // WithAlpha keys the background with a second drawing over 0x010203: what still holds exactly
  // that colour there is transparent. No load notifications are sent.
  bool ImportMetafile(TMetafile* Meta, int32_t Width, int32_t Height, bool WithAlpha, TColor BackgroundFill,
                      bool MaintainAR);
  // Draws the metafile FileName over the image with its top-left at (x, y), at Width x Height
  // (both negative: its own size; one negative: following the other; sides above 16000 scaled
  // down), clipped to one pixel less than that size each way and to the image. A width or height
  // of 0 does nothing; an empty or unreadable metafile sets Aborting. A picture that is not
  // ie24RGB becomes ie24RGB. Framed by ieftBeforeOther and ieftAfterOther.
  void MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height);
  // Params from a metafile's header (its own size, no limits), without rendering.
  bool ParamsFromMetafileStream(TStream* Stream);

  // Downloads an http, https or ftp address (through the proxy of the global settings) and reads
  // it: the format from the content, else from the address's extension. Any failure (no
  // connection, a status other than 2xx, a short body, an abort, a body beyond MaxDownloadSize, an
  // unreadable image) gives False with Aborting set. Handed to a worker in AsyncMode (True then).
  bool LoadFromURL(const std::string& URL);
  // Loads the first, previous, next or last frame of FileName (empty: Params.FileName; the frame
  // shown already is not loaded again). The attached view's OnImageSeek may change the index.
  // The new index, or -1 when that frame could not be loaded.
  int32_t Seek(TIEIOSeekDestination Destination, const std::string& FileName = "");
  int32_t Seek(TIEIOSeekDestination Destination, TStream* Stream, int32_t FileFormat);

  // ---- General saving ----
  // ImageFormat iofUnknown or iofDefault: by the extension, else Params.FileType, else JPEG. A file
  // is written under a temporary name beside it and renamed into place, so a failed save keeps the
  // old file.
  void SaveToFile(const std::string& FileName, int32_t ImageFormat = iofUnknown);
  // FileType iofUnknown: Params.FileType, else JPEG.
  void SaveToStream(TStream* Stream, int32_t FileType = iofUnknown);

  // ---- Acquisition (scanners through SANE; see components/acquire_params.h) ----
  TIEAcquireParams* AcquireParams() const { return fAcquireParams.get(); }
  bool SelectAcquireSource(TIEAcquireApis Apis = TIEAcquireApis{ieaTwain, ieaWIA, ieaDCIM, ieaSANE},
                           int32_t DeviceGlyphHue = -1);
  bool SetAcquireSource(TIEAcquireApi Api, const std::string& Location);
  TIEAcquireSource SelectedAcquireSource() const;
  // Scans one page from the selected source into the image (its DPI from the device when it
  // tells one), framed by the acquisition notifications; True at once while a modeless
  // acquisition is open. A failure gives False with its reason in LastError.
  bool Acquire(bool bResetParams = true);
  // Modeless: pages arrive one by one through DoAcquireBitmap (on the GUI thread) until
  // AcquireClose, or DoAcquireClose when the device ends. False when one is open already, without
  // an attached view, or when the source cannot be opened (LastError says why).
  bool TwainAcquireOpen();
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose();
  void AcquireClose() { TwainAcquireClose(); }
  bool AcquireIsOpen() const { return fgrec != nullptr; }
  // Each acquired page: OnAcquireBitmap may take it (Handled); otherwise it becomes the image
  // and IOParams points at Params for the acquisition to fill.
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY);
  virtual void DoAcquireClose();
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TIENotifyEvent OnAcquireClose;

  // ---- Screen capture ----
  // Replaces the image by the pixels of Source (ie24RGB at the system DPI); unless MouseCursor is
  // crNone the arrow pointer is drawn where the pointer is. Window is the monitor number for
  // iecsSpecifiedMonitor and the window (an X window id) for the specified-window sources. The
  // window sources need an X display (elsewhere they fail as not available on this system); a
  // maximized window loses the borders that lie off the screen. False without a display, for a
  // monitor or window that does not exist or is not shown.
  bool CaptureFromScreen(TIECSSource Source = iecsScreen, TCursor MouseCursor = crNone, uintptr_t Window = 0);

  // ---- Other media files (FFmpeg's decoders; any thread; the player on the GUI thread) ----
  // Opens FileName's video: the frame count (Params.ImageCount, Width, Height, FileName set), 0
  // with Aborting set (and LastError) when it cannot be played, is empty, does not tell its frame
  // rate or its frames do not pass the image size gate. Frames are indexed by the average frame
  // time. Closes the media file open before.
  int32_t OpenMediaFile(const std::string& FileName);
  // Frame FrameIndex of the open media file into the image (ie24RGB,
  // Params.MEDIAFILE_FrameDelayTime its milliseconds). False (with LastError) when none is open,
  // the index is outside the frame count or no frame came.
  bool LoadFromMediaFile(int32_t FrameIndex);
  bool IsOpenMediaFile() const;
  void CloseMediaFile();
  // The component's video player, made on first use. With a view attached its new frames and
  // events reach the view as messages (IEViewMsgDShowFrame / IEViewMsgDShowEvent, the player in
  // LParam), which the view turns into OnDShowNewFrame / OnDShowEvent.
  TIEDirectShow* DShowParams();
  // The player when one was made, else null.
  TIEDirectShow* DShowParamsIfMade() const;
  // Where frame FrameIndex of the open media file is read, in 100-nanosecond units (the largest
  // time for an index beyond the 64-bit range).
  int64_t MediaFilePosition(int32_t FrameIndex) const;

  // ---- AVI video ----
  // Opens FileName for reading its first video stream: the frame count (Params.ImageCount and
  // AVI_FrameDelayTime set), 0 with Aborting set when it cannot be read. Closes what was open.
  // Frames of compressions our reader does not decode come from the media reader (FFmpeg's
  // decoders, on whichever thread loads them).
  int32_t OpenAVIFile(const std::string& FileName);
  // Loads frame FrameIndex of the open file (ie24RGB, ie1g for 1-bit frames). False when no file
  // is open, the index is out of range or the frame cannot be decoded; the finish notification is
  // sent in every case.
  bool LoadFromAVI(int32_t FrameIndex);
  bool IsOpenAVI() const;
  // Starts writing FileName at Rate frames a second. codec: "DIB " uncompressed, "MRLE" RLE8 key
  // frames, "MJPG" Motion JPEG; empty shows the compression dialog (ieaviNOCOMPRESSOR when it is
  // cancelled).
  // WavFilename, when given, names the WAV file whose audio joins at CloseAVIFile; another
  // extension raises "Only WAV supported for AVI audio". The file is written under a temporary
  // name and takes its place at CloseAVIFile.
  TIECreateAVIFileResult CreateAVIFile(const std::string& FileName, double Rate, const std::string& codec,
                                       const std::string& WavFilename = std::string());
  // Appends the bitmap as the next frame: 8-bit palette frames (each with its own palette) when
  // Params has 8 bits and 1 sample per pixel, else 24 bits, 32 with an alpha channel.
  void SaveToAVI();
  // Closes what is open; a file written is finished. Audio that cannot be added raises
  // "Unable to open WAV file" or "Unable to get audio stream" after everything was released.
  void CloseAVIFile();

  // ---- File dialogs ----
  // The open dialog: returns the chosen file ("" when cancelled) and takes the frame chosen in its
  // preview pane into Params.ImageIndex. The pane shows the file under the cursor (picture, size,
  // depth, format), playing its frames with AlwaysAnimate. An empty Filter is built from the
  // registered formats of ShowFormats, or names LimitToFileType alone when it is above iofUnknown.
  std::string ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName, bool AlwaysAnimate,
                                int32_t FilterIndex, const std::string& ExtendedFilters, const std::string& Title,
                                const std::string& Filter, int32_t DefaultFileType, int32_t LimitToFileType,
                                TIEShowFormats ShowFormats = iesfImagesAndVideos);
  std::string ExecuteOpenDialog(const std::string& Title = std::string(), int32_t DefaultFileType = iofDefault,
                                int32_t LimitToFileType = iofDefault, bool AlwaysAnimate = false,
                                TIEShowFormats ShowFormats = iesfImagesAndVideos);
  // The save dialog with this component attached: the same, plus the overwrite question and an
  // "Options..." button showing the save-options dialog (DoPreviews) of the format of the name
  // typed (else LimitToFileType, else DefaultFileType).
  std::string ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName, bool AlwaysAnimate,
                                int32_t FilterIndex, const std::string& ExtendedFilters, const std::string& Title,
                                const std::string& Filter, int32_t DefaultFileType, int32_t LimitToFileType,
                                TIEShowFormats ShowFormats = iesfImagesOnly, bool OverwritePrompt = true);
  std::string ExecuteSaveDialog(const std::string& Title = std::string(), int32_t DefaultFileType = iofDefault,
                                int32_t LimitToFileType = iofDefault, bool AlwaysAnimate = false,
                                TIEShowFormats ShowFormats = iesfImagesOnly, bool OverwritePrompt = true);
  // The file dialog of the last Execute...Dialog call (its filter index), for the caller.
  int32_t LastDialogFilterIndex() const;

  // ---- Per-format operations (the codecs are the registry's procedures of each id) ----
  int32_t LoadFromFileTIFF(const std::string& FileName); // the page count, -1 after a failure
  int32_t LoadFromStreamTIFF(TStream* Stream);
  void SaveToFileTIFF(const std::string& FileName);
  void SaveToStreamTIFF(TStream* Stream);
  int32_t InsertToFileTIFF(const std::string& FileName);
  int32_t InsertToStreamTIFF(TStream* Stream);
  int32_t ReplaceFileTIFF(const std::string& FileName);

  // ---- Metadata injection: the parameters' metadata into an existing file or stream, the image
  // data copied unchanged. Files are rewritten through a copy renamed over them; a result of
  // false leaves them untouched. No hand-off to a worker, no image needed. ----
  // The IPTC records as the APP13 block (an empty list removes it).
  bool InjectJpegIPTC(const std::string& FileName);
  bool InjectJpegIPTCStream(TStream* InputStream, TStream* OutputStream);
  // The EXIF group as the Exif APP1 block (none: the old block is removed); false for a
  // datastream without APP0 or APP1.
  bool InjectJpegEXIF(const std::string& FileName);
  bool InjectJpegEXIFStream(TStream* InputStream, TStream* OutputStream);
  // The EXIF fields into page PageIndex of a TIFF; false for a file that is no TIFF.
  bool InjectTIFFEXIF(const std::string& FileName, int32_t PageIndex);
  bool InjectTIFFEXIF(const std::string& InputFileName, const std::string& OutputFileName, int32_t PageIndex);
  bool InjectTIFFEXIF(TStream* InputStream, TStream* OutputStream, int32_t PageIndex);
  // The DICOM tag set (the parameters' tags when they hold some). An empty input file raises
  // "Read Error".
  bool InjectDICOMTags(const std::string& FileName);
  bool InjectDICOMTags(const std::string& InputFileName, const std::string& OutputFileName);
  bool InjectDICOMTags(TStream* InputStream, TStream* OutputStream);
  int32_t LoadFromFileGIF(const std::string& FileName); // the frame count (0: bitmap check failed)
  int32_t LoadFromStreamGIF(TStream* Stream);            // the frame count, -1 after a failure
  void SaveToFileGIF(const std::string& FileName);
  void SaveToStreamGIF(TStream* Stream);
  int32_t InsertToFileGIF(const std::string& FileName);
  int32_t ReplaceFileGIF(const std::string& FileName);
  bool LoadFromFileJpeg(const std::string& FileName);
  bool LoadFromStreamJpeg(TStream* Stream);
  void SaveToFileJpeg(const std::string& FileName);
  void SaveToStreamJpeg(TStream* Stream);
  // The JPEG file FileName turned or flipped in its place without decoding it: the lossless
  // transform Transform (codecs/jpeg_tools_lossless.h: 0 and 2 to 8) after the one that brings the
  // file's own EXIF orientation upright, so that the file then holds, upright with orientation 1,
  // the picture an orientation-adjusting load shows, so turned. Its markers stay and its EXIF
  // thumbnail is made anew. Width and Height are the size the result must have: a turn that would
  // cut a partial block row off (a side that is no whole number of blocks) gives another size and
  // is refused. True when the file was written; false when the turn was refused (a file that cannot
  // be read or transformed, or the size), the file untouched and LastError telling why. A file that
  // cannot be written raises, as the saves do. Runs on a worker in the asynchronous mode.
  bool TurnFileJpeg(const std::string& FileName, int32_t Transform, int32_t Width, int32_t Height);
  bool LoadFromFilePCX(const std::string& FileName);
  bool LoadFromStreamPCX(TStream* Stream);
  void SaveToFilePCX(const std::string& FileName);
  void SaveToStreamPCX(TStream* Stream);
  bool LoadFromFileBMP(const std::string& FileName);
  bool LoadFromStreamBMP(TStream* Stream);
  void SaveToFileBMP(const std::string& FileName);
  void SaveToStreamBMP(TStream* Stream);
  bool LoadFromFileICO(const std::string& FileName);
  bool LoadFromStreamICO(TStream* Stream);
  bool LoadFromFileCUR(const std::string& FileName);
  bool LoadFromStreamCUR(TStream* Stream);
  bool LoadFromFilePNG(const std::string& FileName);
  bool LoadFromStreamPNG(TStream* Stream);
  void SaveToFilePNG(const std::string& FileName);
  void SaveToStreamPNG(TStream* Stream);
  bool LoadFromFileTGA(const std::string& FileName);
  bool LoadFromStreamTGA(TStream* Stream);
  void SaveToFileTGA(const std::string& FileName);
  void SaveToStreamTGA(TStream* Stream);
  bool LoadFromFilePXM(const std::string& FileName);
  bool LoadFromStreamPXM(TStream* Stream);
  void SaveToFilePXM(const std::string& FileName);
  void SaveToStreamPXM(TStream* Stream);
  // WBMP: a 1-bit image; saving goes through a 1-bit copy, scaled to fit 255 x 255.
  bool LoadFromFileWBMP(const std::string& FileName);
  bool LoadFromStreamWBMP(TStream* Stream);
  void SaveToFileWBMP(const std::string& FileName);
  void SaveToStreamWBMP(TStream* Stream);
  // Photoshop PSD and PSB. Without PSD_LoadLayers the merged image is loaded (a document without
  // one is composed from its layers). With PSD_LoadLayers and an attached view the layers go to
  // the view: with PSD_ReplaceLayers they replace its layers over a transparent background of the
  // document's size, otherwise they are added on top; a user mask follows its layer.
  bool LoadFromFilePSD(const std::string& FileName);
  bool LoadFromStreamPSD(TStream* Stream);
  // Raw bitmaps: headerless pixels laid out by the BMPRAW_ parameters. Loading fills the bitmap the
  // caller allocated (size and pixel format); saving writes the pixels as they are. An empty file
  // name saves nothing.
  bool LoadFromFileBMPRAW(const std::string& FileName);
  bool LoadFromStreamBMPRAW(TStream* Stream);
  void SaveToFileBMPRAW(const std::string& FileName);
  void SaveToStreamBMPRAW(TStream* Stream);
  bool LoadFromFileDCX(const std::string& FileName);
  bool LoadFromStreamDCX(TStream* Stream);
  void SaveToFileDCX(const std::string& FileName);
  void SaveToStreamDCX(TStream* Stream); // replaces whatever the stream held
  // Photoshop: an attached view of several layers is written with its layers over their merged
  // image; otherwise the bitmap alone. SaveToFilePSD writes the large document format (PSB) for
  // names ending in ".psb" and sets PSD_LargeDocumentFormat accordingly.
  void SaveToFilePSD(const std::string& FileName);
  void SaveToStreamPSD(TStream* Stream);
  void InsertToFileDCX(const std::string& FileName);
  // PostScript: one page from the bitmap (ie1g and ie24RGB as they are, others from a 24-bit
  // copy) fitted to PS_PaperWidth x PS_PaperHeight, compressed as PS_Compression says.
  void SaveToFilePS(const std::string& FileName);
  void SaveToStreamPS(TStream* Stream);
  // A document of several pages: CreatePSFile, one SaveToPS per page, ClosePSFile (also run by the
  // destructor). The file replaces an old one only when it is closed.
  void CreatePSFile(const std::string& FileName);
  void SaveToPS();
  void ClosePSFile();
  // PDF, our own writer: one page from the bitmap (ie1g and ie24RGB as they are, others from a
  // 24-bit copy) placed by the PDF_ parameters; an attached view of several layers gives one page
  // drawn from its layers. The document information comes from PDF_Title ... PDF_Producer.
  void SaveToFilePDF(const std::string& FileName);
  void SaveToStreamPDF(TStream* Stream);
  // A document of several pages: CreatePDFFile, one SaveToPDF per page, ClosePDFFile (also run by
  // the destructor). The file replaces an old one only when it is closed; a document already open
  // is closed first.
  void CreatePDFFile(const std::string& FileName);
  void SaveToPDF();
  void ClosePDFFile();
  // The PDF viewer of an attached view that shows a document: views here show images only, so
  // there is none and PDF documents are always rendered into the bitmap.
  TIEPdfViewerInteraction* GetPdfViewer() const { return nullptr; }
  // Page Params.ImageIndex of a PDF document rendered on white at Width x Height (a side below 1
  // follows the other; both below 1: 72 dpi). A damaged document, a wrong password or a page
  // that does not exist fails with Aborting. Params get the page count (ImageCount), the paper in
  // points (PDF_PaperWidth, PDF_PaperHeight), the resolution and the document information.
  bool LoadFromFilePDF(const std::string& FileName, int32_t Width = -1, int32_t Height = -1,
                       const std::string& Password = std::string());
  bool LoadFromStreamPDF(TStream* Stream, int32_t Width = -1, int32_t Height = -1,
                         const std::string& Password = std::string());
  // One item of an archive (ZIP, 7z, ...) loaded as an image: the item a name like
  // "photos.zip/a/b.jpg" points at, else FileIndex (-1: Params.ImageIndex). Params.ImageCount is
  // the number of items, Params.FileName the whole name. An archive inside the archive, a damaged
  // item, a wrong password or an item beyond MaxImagePixels x 4 bytes fail with Aborting. The
  // item last extracted from a file stays cached: loading it again does not extract it again.
  bool LoadFromFileZIP(const std::string& FileName, int32_t FileIndex = -1,
                       const std::string& Password = std::string());
  bool LoadFromStreamZIP(TStream* Stream, int32_t FileIndex = -1, const std::string& Password = std::string());
  // Items extracted into DestFolder: one (FileIndex -1: all) or the first Count of FileIndexes
  // (a Count below 0: all; 0: none), under their stored folders with UseFullPath. An item path
  // that is absolute or climbs out with ".." fails the whole extraction before anything is written.
  bool ExtractFromFileZIP(const std::string& FileName, int32_t FileIndex, const std::string& DestFolder,
                          bool UseFullPath, const std::string& Password = std::string());
  bool ExtractFromFileZIP(const std::string& FileName, const std::vector<uint32_t>& FileIndexes, int32_t Count,
                          const std::string& DestFolder, bool UseFullPath, const std::string& Password = std::string());
  bool ExtractFromStreamZIP(TStream* Stream, int32_t FileIndex, const std::string& DestFolder, bool UseFullPath,
                            const std::string& Password = std::string());
  bool ExtractFromStreamZIP(TStream* Stream, const std::vector<uint32_t>& FileIndexes, int32_t Count,
                            const std::string& DestFolder, bool UseFullPath, const std::string& Password = std::string());
  // The rendering both use; with ParamsOnly only the parameters are read (natural size).
  bool LoadPDFWithEngine(TStream* Stream, const std::string& FileName, int32_t Width, int32_t Height,
                         const std::string& Password, bool ParamsOnly);
  // JPEG 2000: JP2 boxes (file type 13) and bare code streams (14). Saving writes ie1g, ie8g,
  // ie16g, ie24RGB and ie48RGB as they are and other formats from an ie24RGB copy.
  bool LoadFromFileJP2(const std::string& FileName);
  bool LoadFromStreamJP2(TStream* Stream);
  void SaveToFileJP2(const std::string& FileName);
  void SaveToStreamJP2(TStream* Stream);
  bool LoadFromFileJ2K(const std::string& FileName);
  bool LoadFromStreamJ2K(TStream* Stream);
  void SaveToFileJ2K(const std::string& FileName);
  void SaveToStreamJ2K(TStream* Stream);
  bool LoadFromFileDICOM(const std::string& FileName);
  bool LoadFromStreamDICOM(TStream* Stream);
  // The system codec bridge (HD Photo 29, DDS 32, HEIF 33, WebP 34, other images 99): frame
  // Params.ImageIndex; FileFormat 0 takes the format from the content. A read without an image
  // fails with "Read Error". Saving 99 writes the format of the name's extension.
  bool LoadFromFileWIC(const std::string& FileName, int32_t FileFormat = 0);
  // Camera RAW (file type 20) through the engine TIEGlobalSettings.CameraRawEngine chooses (the
  // RAW_ parameters steer libraw's development).
  bool LoadFromFileRAW(const std::string& FileName);
  bool LoadFromStreamRAW(TStream* Stream);
  // The largest JPEG stored in a Canon CRW file (file type 20); false for an empty name, another
  // kind of file or one without such a picture.
  bool LoadJpegFromFileCRW(const std::string& FileName);
  // ICO: ie1g and ie24RGB as they are, other formats from a 24-bit copy; one icon per entry of
  // Params.ICO_Sizes up to the first narrower than 1 pixel, or, with none, one of the bitmap's own
  // size and bit count (which ICO_Sizes[0] and ICO_BitCount[0] then hold).
  void SaveToFileICO(const std::string& FileName);
  void SaveToStreamICO(TStream* Stream);
  // The resource ResourceType/ResourceName of a program file, read as Format (0: detect).
  bool LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                        const std::string& ResourceName, int32_t Format = 0);
  // Replaces page Params.TIFF_ImageIndex of the TIFF in the stream by the image; the index of the
  // inserted page (InsertToStreamTIFF).
  int32_t ReplaceStreamTIFF(TStream* Stream);
  // The log file of the printing code, one for all components: setting a name closes the
  // previous file and creates (or empties) the new one; an empty name logs nothing. A file that
  // cannot be created raises once and leaves logging off (the name empty).
  static std::string PrintLogFile();
  static void SetPrintLogFile(const std::string& FileName);
  // Adds a line to the print log when one is open.
  static void WritePrintLog(const std::string& Line);

  // ---- Printing (vevozad_io_print.cpp). Geometry in inches; a null canvas means the program's
  // printer, whose job is begun and ended by the call when none runs. A bitmap that is not
  // usable prints nothing. ----
  int32_t PrintIndex() const;
  void SetPrintIndex(int32_t Value);
  TResampleFilter PrintingFilterOnSubsampling() const;
  void SetPrintingFilterOnSubsampling(TResampleFilter Value);
  bool PrintingMaintainAR() const;
  void SetPrintingMaintainAR(bool Value);
  bool ResetPrinter() const;
  void SetResetPrinter(bool Value);
  // What the print-preview dialogs start from and store back; owned by the component.
  TIOPrintPreviewParams* PrintPreviewParams() const;
  TIEPrintPageEvent OnPrintPage;
  // PrintBMP scaled into the box (x, y, Width, Height); MaintainAR fits it centred.
  void PrintImagePosEx(TIEBitmap* PrintBMP, TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double x,
                       double y, double Width, double Height, double GammaCorrection, bool MaintainAR);
  void PrintImagePos(TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                     double GammaCorrection = 1.0, bool PrintAnnotations = false, bool PrintLayers = false);
  void PrintImagePos(double x, double y, double Width, double Height, double GammaCorrection = 1.0,
                     bool PrintAnnotations = false, bool PrintLayers = false);
  // The page layout: dpix / dpiy -1 take the canvas's resolution, pagewidth / pageheight -1 its
  // size. "###" in Heading is removed. Without bPrinting only sheet PreviewPage of several is
  // drawn; PreviewPage -1 draws every sheet.
  void PrintImageEx(TIEBitmap* PrintBMP, TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double pagewidth,
                    double pageheight, double MarginLeft, double MarginTop, double MarginRight,
                    double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                    TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection,
                    const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor, bool bPrinting,
                    int32_t PreviewPage);
  void PrintImage(TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                  double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                  TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection,
                  bool PrintAnnotations = false, bool PrintLayers = false,
                  const std::string& Heading = std::string(), int32_t HeadingHeight = 5,
                  TColor HeadingColor = 0);
  void PrintImage(double Margins = 1.0, TIEVerticalPos VerticalPos = ievpCenter,
                  TIEHorizontalPos HorizontalPos = iehpCenter, TIESize Size = iesFitToPage,
                  double SpecWidth = 0, double SpecHeight = 0, double GammaCorrection = 1.0,
                  bool PrintAnnotations = false, bool PrintLayers = false,
                  const std::string& Heading = std::string(), int32_t HeadingHeight = 5,
                  TColor HeadingColor = 0);
  // Sheet PreviewPage of the page as PrinterObj (null: the program's printer) would print it,
  // scaled into DestBitmap (at most MaxBitmapWidth x MaxBitmapHeight, 5 pixels kept free), the
  // margins outlined. A page of zero size draws nothing.
  void PreviewPrintImage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                         TPrinter* PrinterObj, double MarginLeft, double MarginTop, double MarginRight,
                         double MarginBottom, TIEVerticalPos VerticalPos, TIEHorizontalPos HorizontalPos,
                         TIESize Size, double SpecWidth, double SpecHeight, double GammaCorrection,
                         bool PrintAnnotations, bool PrintLayers, const std::string& Heading,
                         int32_t HeadingHeight, TColor HeadingColor, int32_t PreviewPage = 0);
  void PreviewPrintImageEx(TIEBitmap* PrintBMP, TBitmap* DestBitmap, int32_t MaxBitmapWidth,
                           int32_t MaxBitmapHeight, TPrinter* PrinterObj, double MarginLeft, double MarginTop,
                           double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                           TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth, double SpecHeight,
                           double GammaCorrection, const std::string& Heading, int32_t HeadingHeight,
                           TColor HeadingColor, int32_t PreviewPage = 0);
  // Fills IE_PrintBitmap: the merged layers (PrintLayers, a view of two layers or more), a copy
  // (annotations, or an alpha channel that is not full), else the bitmap itself.
  void PreparePrintBitmap(bool PrintAnnotations, bool PrintLayers);
  // The bitmap PreparePrintBitmap chose (null before).
  TIEBitmap* IE_PrintBitmap() const;
  // ---- Print preview (print_preview_dialog.cpp) ----
  // The print-preview form of DialogType on the print bitmap (PreparePrintBitmap): True when the
  // user closed it with OK. False without opening for no usable bitmap or one of at most 1 x 1.
  // An empty TaskName is the program's name, an empty Caption "Print" in the current language.
  bool DoPrintPreviewDialog(TIEDialogType DialogType = iedtDialog, const std::string& TaskName = std::string(),
                            bool PrintAnnotations = false, const std::string& Caption = std::string(),
                            bool PrintLayers = false);
  // The zoom (percent) of the last preview drawn.
  double LastPreviewZoom() const;
  bool LoadFromStreamWIC(TStream* Stream, int32_t FileFormat = 0);
  void SaveToFileWIC(const std::string& FileName, int32_t FileFormat);
  void SaveToStreamWIC(TStream* Stream, int32_t FileFormat);
  // HD Photo (file type 29): the bridge members with its id (libjxr behind them).
  bool LoadFromFileHDP(const std::string& FileName);
  bool LoadFromStreamHDP(TStream* Stream);
  void SaveToFileHDP(const std::string& FileName);
  void SaveToStreamHDP(TStream* Stream);
  // Raises "Unsupported pixel format" unless the bitmap is ie1g, ie8g, ie16g, ie24RGB or ie32f.
  void SaveToFileDICOM(const std::string& FileName);
  void SaveToStreamDICOM(TStream* Stream);
  // The layered format (26): the attached view's layers; without a view the bitmap is stored as
  // one layer, and loading flattens. With Params.IEN_GetThumbnail only the stored thumbnail is
  // loaded. The savers report failure through Aborting; a file is replaced only on success.
  bool LoadFromFileIEN(const std::string& FileName, bool Append = false);
  bool LoadFromStreamIEN(TStream* Stream, bool Append = false);
  void SaveToFileIEN(const std::string& FileName);
  // Vector objects (25 IEV, 27 ALL): into an attached vector view, else drawn onto the bitmap
  // through a hidden one. Saving needs an attached vector view (false without one).
  bool LoadFromStreamVect(TStream* Stream, int32_t FileType);
  bool LoadFromFileVect(const std::string& FileName, int32_t FileType);
  bool SaveToFileVect(const std::string& FileName, int32_t FileType);
  void SaveToStreamIEN(TStream* Stream);
  // Fills the parameters from a layered stream's header (Aborting when it is none); with
  // GetThumbnail the stored thumbnail goes into the bitmap.
  void ReadIENStreamHeader(TStream* Stream, bool GetThumbnail);

  // ---- Parameters only: the parameters of a file or stream without its pixels ----
  // Fill Params (size, bit depth, resolution, metadata, page count) and leave the bitmap and any
  // attached view as they are. True when the parameters were read. Format iofUnknown detects the format from
  // the content (a file: from the extension when the content says nothing); a name that leads into
  // a ZIP archive and is not itself an existing file is not read. Unknown formats, formats whose
  // reader is not available, files that cannot be opened and damaged data give False with
  // Params.FileType iofUnknown and Aborting set; nothing is raised, but for the missing-engine error of an
  // external library. Params.FileName takes FileName either way (after detection). The finish
  // notification is ieftAfterOther (ieftAborted when no format was found). No hand-off to a worker.
  bool ParamsFromFile(const std::string& FileName, int32_t Format);
  bool ParamsFromFileFormat(const std::string& FileName, int32_t Format) { return ParamsFromFile(FileName, Format); }
  // The format of the extension when bUseExtension, else from the content.
  bool ParamsFromFile(const std::string& FileName, bool bUseExtension);
  // From the stream's position.
  bool ParamsFromStream(TStream* Stream, int32_t Format);
  bool ParamsFromStreamFormat(TStream* Stream, int32_t Format) { return ParamsFromStream(Stream, Format); }
  // The bytes are only read during the call. A null buffer or a size below 1 sets Aborting: False.
  bool ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format);
  // Copies the parameters of another TVevozAdIO or of a TIOParams; any other source is ignored.
  void AssignParams(TObject* Source);

  // ---- Save-options dialog ----
  // OnDoPreviews may take over (Handled: True). Otherwise the save-options dialog (TfIOPreviews)
  // for the pages pp (empty: all) edits Params: True when it closes with OK; False when there is no
  // bitmap. The dialog is the program's (a component service); it previews a 24-bit copy of a
  // bitmap in another format (1-bit ones as they are), the bitmap itself is left as it is.
  virtual bool DoPreviews(TPreviewParams pp = TPreviewParams());
  TIOPreviewsParams PreviewsParams() const;
  void SetPreviewsParams(TIOPreviewsParams Value);
  // Assigning copies the font.
  TFont* PreviewFont() const;
  void SetPreviewFont(const TFont* Value);
  bool PreviewFontEnabled() const;
  void SetPreviewFontEnabled(bool Value);
  bool SimplifiedParamsDialogs() const;
  void SetSimplifiedParamsDialogs(bool Value);
  // The settings' DialogMeasureUnit.
  TIEDialogsMeasureUnit DialogsMeasureUnit() const;
  void SetDialogsMeasureUnit(TIEDialogsMeasureUnit Value);
  TIEDoPreviewsEvent OnDoPreviews;
  TIEIOPreviewEvent OnIOPreview;

  // ---- Text forms ----
  // The image saved as ImageFormat, written as a Pascal byte array, a C-style hex list or Base64
  // (76 characters a line), or the bitmap as ASCII art (one character a pixel, "W" darkest).
  void SaveToText(TStream* Stream, int32_t ImageFormat, TIETextFormat TextFormat);
  void SaveToText(const std::string& FileName, int32_t ImageFormat, TIETextFormat TextFormat);
  // Base64 text (line breaks ignored) holding an image file of any readable format; the other
  // text forms raise "Unsupported text format".
  bool LoadFromText(TStream* Stream, TIETextFormat TextFormat);
  bool LoadFromText(const std::string& FileName, TIETextFormat TextFormat);
  // The desktop's cached thumbnail of FileName for about DesiredWidth x DesiredHeight
  // (components/shell_images.h); Params name the file and its format (by extension, else by
  // content; WMV and MPEG videos by name). Aborting when there is none.
  bool LoadThumbnailFromExplorer(const std::string& FileName, int32_t DesiredWidth, int32_t DesiredHeight);
  // SVG: the attached view's visible layers, or without a view the bitmap, as an SVG document
  // (no hand-off to a worker). Nothing to write sets Aborting and creates no file.
  void SaveToFileSVG(const std::string& FileName);
  void SaveToStreamSVG(TStream* Stream);

  // ---- Workers ----
  // Returns when no worker (other than the calling one) runs; AbortAll first sets Aborting, which
  // the running codecs see at their next progress report. Paused workers are resumed first.
  void WaitThreads(bool AbortAll);
  // Pausing is cooperative: SuspendThreads returns once every running worker has stopped at its
  // next progress report (or has finished); ResumeThreads lets them go on.
  void SuspendThreads();
  void ResumeThreads();
  // Running workers (registered ones count at once, before they start).
  int32_t AsyncRunning() const;
  int32_t ThreadsCount() const { return AsyncRunning(); }
  bool IsInsideAsyncThreads() const;

  // ---- Notifications ----
  // Start of an operation; only the four before-kinds are accepted (else "Unexpected Error (#11021)").
  virtual void DoWorkStart(TIEIOWorkType WorkType);
  // End of an operation: progress 100, then OnFinishWork.
  virtual void DoFinishWork(TIEIOWorkType WorkType);
  // The progress handler every codec receives (through the operation's progress record).
  virtual void DoIntProgress(TObject* Sender, int32_t per);
  // Tells an attached view with a parent (a worker posts the notification to it).
  void NotifyAttachedView(TIEIOWorkType WorkType);

  // IIEIOParamsOwner
  TIEBitmap* IOParamsBitmap() override { return fIEBitmap; }
  void IOParamsDpiChanged() override {}

private:
  struct TIEOpProgress;
  class TIEFinishGuard;
  friend struct TIEOpProgress;
  friend class TIEFinishGuard;

  int32_t OpenAVIStream(const std::string& FileName); // OpenAVIFile inside its record of the reason
  // LoadFromFile of another media file: frame Params.ImageIndex of FileName.
  bool LoadMediaFrameFile(const std::string& FileName);
  // LoadFromFile of an AVI: frame Params.ImageIndex of FileName.
  bool LoadAVIFrameFile(const std::string& FileName);

  bool LoadPSDFrom(TStream* Stream, const std::string& FileName);
  bool LoadIENFrom(TStream* Stream, bool Append); // LoadFromStreamIEN inside its record of the reason

  // Frames shared by the per-format members.
  struct TLoadOptions {
    int32_t Id = iofUnknown;
    const char* Reader = "";  // the codec's name, for the "not available" message
    bool FixDpi = true;       // FixDefaultDPI and AdjustDPI after reading (not DICOM)
    bool PngBackground = false;
    bool KeepBitmap = false;  // fill the caller's bitmap as it is (raw bitmaps): its alpha stays
    bool ImageLater = false;  // the caller makes the image after the codec (Photoshop layers)
  };
  struct TSaveOptions {
    int32_t Id = iofUnknown;
    const char* Writer = "";
    TIEPixelFormatSet Keep{}; // formats written as they are; others go through a 24-bit copy
    bool Convert = false;
    bool BitDepth = true;   // update the bit depth first when the settings ask for it
  };
  using TReadBody = std::function<void(TIEBitmap* Bitmap, TProgressRec& Progress)>;
  using TWriteBody = std::function<void(TIEBitmap* Bitmap, TProgressRec& Progress)>;
  bool RunLoader(const std::string& FileName, const TLoadOptions& O, const TReadBody& Body);
  // File: the temporary file of a file save, committed when the writer succeeded (may be null).
  void RunSaver(const TSaveOptions& O, TIESafeSaveFile* File, const TWriteBody& Body);
  // Opens the file (through a buffered stream of BufferSize bytes when above 0) and runs
  // StreamLoad on it; a file that cannot be opened sends the aborted notification and raises.
  bool LoadFileWith(const std::string& FileName, int32_t BufferSize, bool Relative,
                    const std::function<bool(TStream*)>& StreamLoad);
  // Sets Aborting and creates the temporary file of a save (a copy of the old file with
  // CopyExisting); a file that cannot be created sends the aborted notification and raises, with
  // the system's reason as LastError.
  std::unique_ptr<TIESafeSaveFile> OpenSaveFile(const std::string& FileName, bool CopyExisting);
  // Sets Aborting and opens a file to load; a file that cannot be opened sends the aborted
  // notification and raises, with the system's reason as LastError.
  std::unique_ptr<TIEWideFileStream> OpenLoadFile(const std::string& FileName);
  // Creates the temporary file, runs StreamSave on it, sets Params.FileName and FileType.
  void SaveFileWith(const std::string& FileName, int32_t Id,
                    const std::function<void(TIESafeSaveFile*)>& StreamSave);
  bool LoadWICStream(const std::string& FileName, TStream* Stream, int32_t FileFormat);
  bool SimpleFileLoad(const std::string& FileName, const TLoadOptions& O);
  bool SimpleStreamLoad(TStream* Stream, const TLoadOptions& O);
  void SimpleFileSave(const std::string& FileName, const TSaveOptions& O);
  void SimpleStreamSave(TStream* Stream, const TSaveOptions& O);
  void ReadWithCodec(int32_t Id, const char* Name, TStream* Stream, TIEBitmap* Bitmap, TProgressRec& Progress);
  void WriteWithCodec(int32_t Id, const char* Name, TStream* Stream, TIEBitmap* Bitmap, TProgressRec& Progress);
  void WritePSD(TStream* Stream, TIEBitmap* Bitmap, TProgressRec& Progress);
  // Adds the page of the bitmap, or of the attached view's layers, to Builder.
  void AddPDFPage(TIEPDFBuilder* Builder, TIEBitmap* Bitmap, TProgressRec& Progress);
  bool LoadZIP(TStream* Stream, const std::string& FileName, int32_t FileIndex, const std::string& Password,
               bool ParamsOnly);
  bool ExtractZIP(TStream* Stream, const std::string& FileName, TIEZipItems Indexes,
                  const std::string& DestFolder, bool UseFullPath, const std::string& Password);
  bool LoadRegistryFile(const std::string& FileName, const TIEFileFormatInfo* Info);
  bool LoadRegistryStream(TStream* Stream, const TIEFileFormatInfo* Info);
  void SaveRegistryFile(const std::string& FileName, int32_t Id);
  void SaveRegistryStream(TStream* Stream, int32_t Id);
  // LoadFromFile(FileName, FileFormat) inside its record of the reason.
  bool LoadFromFileFound(const std::string& FileName, int32_t FileFormat);
  bool LoadFromFileDispatch(const std::string& FileName, const TIEFileFormatInfo* Info);
  bool LoadFromStreamDispatch(TStream* Stream, const TIEFileFormatInfo* Info);
  bool SaveToFileDispatch(const std::string& FileName, int32_t ImageFormat);
  bool SaveToStreamDispatch(TStream* Stream, int32_t FileType);
  int32_t LoadGIF(TStream* Stream, const std::string& FileName);
  int32_t ComposeOrReadGIF(TStream* Stream, const std::string& FileName); // LoadGIF inside its record
  int32_t CopyFromAllGIFFrames(const std::string& FileName);              // LoadAllGIFFrames inside it
  void EditGIFFile(const std::string& FileName, bool Replace);            // EditFileGIF inside it
  // LoadFromFileGIF with a view and iefcAllFrames: every frame of the file read once into
  // the frame cache's AllFrames, the frame GIF_ImageIndex copied out of it.
  int32_t LoadAllGIFFrames(const std::string& FileName);
  // InsertToFileGIF and (Replace) ReplaceFileGIF on the caller's thread.
  void EditFileGIF(const std::string& FileName, bool Replace);
  // Composes the frames up to GIF_ImageIndex on the logical screen into the bitmap (a file of one
  // frame too); the frame count.
  int32_t ComposeGIF(TStream* Stream, const std::string& FileName, TIEOpProgress& Op);
  // A JPEG file's injection: the file in memory, Inject writes the result, which replaces the
  // file when Inject answers true.
  bool InjectJpegFile(const std::string& FileName,
                      const std::function<bool(TStream*, TStream*, TProgressRec&)>& Inject);
  // The parameters-only read shared by ParamsFromFile and ParamsFromStream (a file when Stream is null).
  bool ReadParamsByFileType(const std::string& FileName, TStream* Stream, int32_t Format, bool Notify);
  // The format's parameters-only reader on Stream; reports failure through Aborting.
  void ReadParamsWithCodec(int32_t Format, TStream* Stream);
  // Sets Aborting and sends the aborted notification (unknown format, empty name...); Reason
  // becomes LastError unless one is kept already.
  void FailAborted(const std::string& Reason);
  // The background of a rendered metafile: BackgroundFill, else EMFBackgroundColor, else Background.
  TColor MetafileBackground(TColor BackgroundFill) const;
  // Sets Aborting and keeps Reason as LastError unless one is kept already.
  void Fail(const std::string& Reason);
  // Raises EIEException(Reason) from the checks that open an operation (CheckBitmap), with Reason
  // as its LastError.
  [[noreturn]] void FailCheck(const std::string& Reason);
  // After a codec ran without failing: a load that gave no image fails, naming format Id.
  void RequireImage(int32_t Id);
  // Every internal finish goes through here: it counts the notifications a worker sends, so that
  // a worker that ends without one can still send it.
  void FinishWork(TIEIOWorkType WorkType);
  void ApplyJpegSaveMarkers();

  // Workers. Dispatch runs Work here, or, when WouldHandOff, hands it to a worker and returns
  // Queued at once (components/io_dispatch.h). Work holds copies of the arguments it needs.
  template <class R, class F> R Dispatch(TIEIOMethodTypes Kind, R Queued, F Work);
  template <class F> void Dispatch(TIEIOMethodTypes Kind, F Work);
  // A call would go to a worker: asynchronous mode, a target not the component's own, and not
  // called from a worker already.
  bool WouldHandOff() const;
  void HandOff(TIEIOMethodTypes Kind, std::function<void()> Work);
  // The body of every worker: Work, its failure noted, and a finish notification when it sent none.
  void RunHandedOff(const std::function<void()>& Work);
  void PausePoint();
  void RelayProgress(TObject* Sender, int32_t per, bool& OperationAborting);
  void WrapTBitmap();

  // Printing.
  void FreePrintBitmap();
  std::unique_ptr<TIEIOPrintState> fPrint;

  std::unique_ptr<TIOParams> fParams;
  TBitmap* fBitmap = nullptr;
  TIEBitmap* fIEBitmap = nullptr;
  std::unique_ptr<TIEBitmap> fOwnBitmap; // fIEBitmap while fIEBitmapCreated
  bool fIEBitmapCreated = false;
  TIEAttachedView* fVevozAdView = nullptr;
  // The attached view's layers, null without a view or for a view without layers.
  TIELayeredView* LayeredView() const { return fVevozAdView ? fVevozAdView->LayeredView() : nullptr; }
  void* fViewHandle = nullptr;
  void UnregisterView();
  void ViewBitmapChanged(TIEChangeType Change);
  TColor fBackground = 0;
  bool fChangeBackground = false;
  bool fStreamHeaders = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  bool fWicFastLoading = false;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  // The save-options dialog's settings and font, the last file dialog's filter.
  std::unique_ptr<TIEIODialogState> fDialogs;

  // GIF frame cache.
  TIEGIFFrameCaching fGIFFrameCaching = iefcAuto;
  std::unique_ptr<TIEGIFFrameCache> fGifCache;
  bool fSeeking = false;

  // The PDF and PostScript documents open for more pages, the archive item extracted last.
  std::unique_ptr<TIEIODocuments> fDocs;

  // The open AVI or media file and the video player (components/io_media.h).
  std::unique_ptr<TIEIOMedia> fMedia;
  std::unique_ptr<TIEAcquireParams> fAcquireParams;
  std::unique_ptr<TIEAcquireSession> fgrec; // the open modeless acquisition

  std::atomic<bool> fAborting{false};
  // Cleared when an operation starts (fLastError.Recorded around its frame), kept from the first cause on.
  TIELastError fLastError;
  std::atomic<bool> fAsyncMode{false};
  std::atomic<TIETask> fProgressTask{ietUnknown};
  TIEProgressEvent fOnIntProgress;

  // The workers of asynchronous mode (components/io_workers.h).
  std::unique_ptr<TIEIOWorkers> fWorkers;

  // ---- Attached TImage (vevozad_io_attach.cpp) ----
public:
  // Attaches a TImage (not owned; it must outlive the attachment or be detached first): the
  // component's own bitmap wraps its picture's bitmap, made 24-bit when device-dependent. Null
  // frees the working bitmap's image. Attaching a view, a TIEBitmap or a TBitmap detaches it.
  TImage* AttachedTImage() const { return fTImage; }
  void SetAttachedTImage(TImage* Image);

private:
  TImage* fTImage = nullptr;
};
