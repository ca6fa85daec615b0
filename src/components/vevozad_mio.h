#pragma once
// TVevozAdMIO: loads documents of many images (multi-page TIFF, animated GIF, icons and cursors,
// DCX, DICOM series, ...) frame by frame into an image collection, and writes a collection back
// as one multi-image file.
//
// The collection is a TIECustomMultiBitmap: the component's own (after construction) or one
// attached with SetAttachedIEMBitmap / SetIEMBitmap (not owned; it must outlive the component).
// Every image keeps its own TIOParams in the collection's TIOMultiParams.
//
// Every load and save reports its outcome in Aborting (Boolean results are its negation) and ends
// with DoFinishWork (OnProgress 100, then OnFinishWork). Loaders insert at InsertPosition; a frame
// that fails ends the load, the frames before it stay and the blank image of the failed frame is
// removed. Everything runs on the caller's thread; an OnProgress handler may set Aborting to stop
// at the next frame. Files are given by UTF-8 name; a file is written under a temporary name
// beside it and renamed into place only when the save succeeded.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/file_types.h"
#include "core/progress.h"
#include "io/zip_archive.h"
#include "components/acquire_params.h"
#include "components/last_error.h"
#include "components/print_preview_dialog.h"
#include "components/vevozad_print.h"
#include "components/io_types.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"

class TBitmap;
class TCanvas;
class TFont;
class TPrinter;
class TIEBitmap;
class TIECustomMultiBitmap;
class TIEMask;
class TIOMultiParams;
class TIOParams;
class TIOPrintPreviewParams;
class TStream;
class TIEAttachedMView;
class TIEAttachedView;
class TVevozAdIO;

// Makes the pixels of Bitmap square when Params' DpiX and DpiY differ, stretching one axis
// (filtered or by nearest neighbour); Params take the new size and resolution.
void IEAdjustDPIToSquarePixels(TIEBitmap* Bitmap, TIOParams* Params, bool Filtered);

class TVevozAdMIO : public TObject {
public:
  // A component with a collection of its own. Owner is not used.
  explicit TVevozAdMIO(TObject* Owner = nullptr);
  // A component attached to MBitmap (not owned).
  static std::unique_ptr<TVevozAdMIO> CreateFromIEMBitmap(TIECustomMultiBitmap* MBitmap);
  ~TVevozAdMIO() override;

  // ---- Attachment ----
  // The collection every loader and writer works on.
  TIECustomMultiBitmap* IEMBitmap() const { return fIEMBitmap; }
  // Frees the own collection and uses Value (not owned; null leaves the component without one).
  void SetIEMBitmap(TIECustomMultiBitmap* Value);
  TIECustomMultiBitmap* AttachedIEMBitmap() const { return fIEMBitmap; }
  void SetAttachedIEMBitmap(TIECustomMultiBitmap* Value);
  // A thumbnail view (a view whose ThumbnailView is set; any other view raises): the component
  // then works on the view's collection through the view, which keeps its entries and selection.
  // The view is forgotten when it is destroyed. Null gives back a collection of the component's own.
  TIEAttachedView* AttachedMView() const { return fMView; }
  void SetAttachedMView(TIEAttachedView* Value);
  bool HasContainer() const { return fIEMBitmap != nullptr; }

  // ---- Properties ----
  bool Aborting() const { return fAborting; }
  void SetAborting(bool Value) { fAborting = Value; }
  // The reason of the last failed load or save ("" after a success): the first cause a codec or
  // the component recorded, or the text of the exception that ended the operation. Cleared when
  // an operation starts.
  std::string LastError() const { return fLastError.Text(); }
  // Whether that failure was a capability missing on this system (EIENotAvailable), not the
  // file's fault.
  bool LastErrorIsNotAvailable() const { return fLastError.IsNotAvailable(); }
  TIETask ProgressTask() const { return fProgressTask; }
  bool AllowMalformedPages() const { return fAllowMalformedPages; }
  void SetAllowMalformedPages(bool Value) { fAllowMalformedPages = Value; }
  bool NativePixelFormat() const { return fNativePixelFormat; }
  void SetNativePixelFormat(bool Value) { fNativePixelFormat = Value; }
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }
  bool SimplifiedParamsDialogs() const { return fSimplifiedParamsDialogs; }
  void SetSimplifiedParamsDialogs(bool Value) { fSimplifiedParamsDialogs = Value; }
  TIOPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TIOPreviewsParams Value) { fPreviewsParams = Value; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  void SetPreviewFont(const TFont* Value);
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
  bool ResetPrinter() const { return fResetPrinter; }
  void SetResetPrinter(bool Value) { fResetPrinter = Value; }
  bool PrintingMaintainAR() const { return fPrintingMaintainAR; }
  void SetPrintingMaintainAR(bool Value) { fPrintingMaintainAR = Value; }
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter Value) { fPrintingFilterOnSubsampling = Value; }
  // The settings' DialogMeasureUnit.
  TIEDialogsMeasureUnit DialogsMeasureUnit() const;
  void SetDialogsMeasureUnit(TIEDialogsMeasureUnit Value);

  // ---- Printing (vevozad_mio_print.cpp): each image through a TVevozAdIO on its bitmap ----
  TIOPrintPreviewParams* PrintPreviewParams() const { return fPrintPreviewParams.get(); }
  TIEPrintPageEvent OnPrintPage;
  // Image ImageIndex in the box (x, y, Width, Height) inches.
  void PrintImagePos(int32_t ImageIndex, TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                     double GammaCorrection = 1.0, bool PrintAnnotations = false);
  void PrintImagePos(int32_t ImageIndex, double x, double y, double Width, double Height,
                     double GammaCorrection = 1.0, bool PrintAnnotations = false);
  // One sheet an image. ImageIndex -7 prints every image, -9 the selected ones (without a view:
  // image 0). The program's printer job is begun when none runs (whatever PrtCanvas is), with
  // NewPage between images.
  void PrintImage(int32_t ImageIndex, TCanvas* PrtCanvas, double MarginLeft, double MarginTop,
                  double MarginRight, double MarginBottom, TIEVerticalPos VerticalPos,
                  TIEHorizontalPos HorizontalPos, TIESize Size, double SpecWidth, double SpecHeight,
                  double GammaCorrection, bool PrintAnnotations = false,
                  const std::string& Heading = std::string(), int32_t HeadingHeight = 5,
                  TColor HeadingColor = 0);
  void PrintImage(int32_t ImageIndex = -7, double Margins = 1.0, TIEVerticalPos VerticalPos = ievpCenter,
                  TIEHorizontalPos HorizontalPos = iehpCenter, TIESize Size = iesFitToPage,
                  double SpecWidth = 0, double SpecHeight = 0, double GammaCorrection = 1.0,
                  bool PrintAnnotations = false, const std::string& Heading = std::string(),
                  int32_t HeadingHeight = 5, TColor HeadingColor = 0);

  // ---- Print preview (print_preview_dialog.cpp): True when the user closed the form with OK ----
  // The collection's print preview; with ThumbnailPrinting the contact-sheet layout is chosen
  // (PrintThumbnails stays set after the form closes, however it closes).
  bool DoPrintPreviewDialog(const std::string& TaskName = std::string(), bool PrintAnnotations = false,
                            const std::string& Caption = std::string(), bool ThumbnailPrinting = false);
  // The contact-sheet saver, its heading field filled with Heading; an empty Caption is "Save
  // Contact Sheets" in the current language.
  bool DoSavePreviewDialog(const std::string& Caption = std::string(), const std::string& Heading = std::string());

  // ---- Contact sheets (vevozad_mio_sheets.cpp): Columns x Rows cells a page, each image scaled
  // into its cell under up to three texts of its record, page headings with "###" for " Page n"
  // (nothing on the first page). Columns and rows below 1 raise EIEException. ----
  // Every page on PrtCanvas (null: the program's printer; a job is begun when none runs).
  void PrintImages(TCanvas* PrtCanvas, int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                   bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                   double MarginBottom, bool CellBorder, bool ShowText, bool DropShadow, TColor BorderColor,
                   const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor,
                   bool ImageBorder = false);
  void PrintImages(int32_t Columns = 4, int32_t Rows = 5, double HorizSpace = 0.1, double VertSpace = 0.1,
                   bool PrintSelected = false, double Margins = 1.0, bool CellBorder = false,
                   bool ShowText = true, bool DropShadow = false, TColor BorderColor = 0,
                   const std::string& Heading = std::string(), int32_t HeadingHeight = 5,
                   TColor HeadingColor = 0, bool ImageBorder = false);
  // Page iPageNo as PrinterObj (null: the program's printer) would print it, scaled into
  // DestBitmap as PreviewPrintImageEx does.
  void PreviewPrintImages(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                          TPrinter* PrinterObj, int32_t Columns, int32_t Rows, double HorizSpace,
                          double VertSpace, bool PrintSelected, double MarginLeft, double MarginTop,
                          double MarginRight, double MarginBottom, bool CellBorder, bool ShowText,
                          bool DropShadow, TColor BorderColor, const std::string& Heading,
                          int32_t HeadingHeight, TColor HeadingColor, int32_t iPageNo,
                          bool ImageBorder = false);
  // Draws page iPageNo into Dest (iImageWidth x iImageHeight, ie24RGB; pixel measures at Dest's
  // DPI when it carries parameters, else as device pixels); returns the number of pages. A null
  // Dest only counts.
  int32_t PrintImagesToBitmap(TIEBitmap* Dest, int32_t iImageWidth, int32_t iImageHeight, int32_t iColumns,
                              int32_t iRows, int32_t iHorzSpace, int32_t iVertSpace, bool bPrintSelectedOnly,
                              int32_t iHorzMargin, int32_t iVertMargin, bool CellBorder, bool ShowText,
                              bool DropShadow, TColor BackgroundColor, TColor BorderColor,
                              const std::string& Heading, int32_t HeadingHeight, TColor HeadingColor,
                              int32_t iPageNo, bool ImageBorder = false);
  // Writes page iPageNo to sFilename (the format of its extension), or every page when iPageNo is
  // below 0: page n > 1 to the name with "_n" before the extension. A page that cannot be saved
  // raises "Unable to save to <name>"; the pages written before stay.
  void PrintImagesToFile(const std::string& sFilename, int32_t iJpegQuality, int32_t iImageWidth,
                         int32_t iImageHeight, int32_t iColumns, int32_t iRows, int32_t iHorzSpace,
                         int32_t iVertSpace, bool bPrintSelectedOnly, int32_t iHorzMargin,
                         int32_t iVertMargin, bool CellBorder, bool ShowText, bool DropShadow,
                         TColor BackgroundColor, TColor BorderColor, const std::string& Heading,
                         int32_t HeadingHeight, TColor HeadingColor, int32_t iPageNo,
                         bool ImageBorder = false);
  // The engine: the grid on Canvas (dpix x dpiy dots per inch, a page of PageWidth x PageHeight
  // inches). NoPrinter draws page PageNo only, from the thumbnails; otherwise every page from
  // PageNo on is printed, with NewPage between them.
  void PrintImagesGrid(TCanvas* Canvas, int32_t dpix, int32_t dpiy, double PageWidth, double PageHeight,
                       bool NoPrinter, int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                       bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                       double MarginBottom, bool CellBorder, bool ShowText, bool DropShadow,
                       TColor BorderColor, TColor BackgroundColor, const std::string& Heading,
                       int32_t HeadingHeight, TColor HeadingColor, int32_t PageNo, bool ImageBorder);
  std::string VevozAdVersion() const;
  void SetVevozAdVersion(const std::string&) {}
  // The last file given to a per-format file loader.
  const std::string& LastFilename() const { return fLastFilename; }
  // The collection's parameter list (null without a collection) and its length.
  TIOMultiParams* ParamsList() const;
  int32_t ParamsCount() const;
  // Image idx's parameters; null without a collection or for an invalid index.
  TIOParams* GetParams(int32_t idx) const;
  void DuplicateCompressionInfo(bool IncludePDFInfo);

  TIEProgressEvent OnProgress;
  TIENotifyEvent OnFinishWork;

  // ---- The collection operations every loader and writer goes through ----
  // Where the next loaded image goes: an attached view's selected image (the Count when none is
  // selected), else the collection's Count. With a view every operation goes through it.
  int32_t InsertPosition() const;
  void InsertBlank(int32_t Idx);
  void DeleteImage(int32_t Idx);
  // The collection copies Bitmap.
  void StoreImage(int32_t Idx, TIEBitmap* Bitmap);
  void CopyImageTo(int32_t Idx, TIEBitmap* Bitmap);
  TIEBitmap* GetImageBitmap(int32_t Idx, bool FullResolution);
  void ReleaseImageBitmap(int32_t Idx);
  void FireImageLoaded(int32_t Idx);
  void LockPaint();
  void UnlockPaint();
  // Repaints an attached view after I/O (update reason ieurIO, Update, ImageChange).
  void Update();

  // ---- Loading (True when loaded, that is Aborting False afterwards) ----
  // What the frames of one file take in the collection, as stored, stays within MaxFramesLoadSize
  // and what memory and the temporary folder hold (TIEFrameLoadRoom), whatever the format: a file
  // whose frames all take the size of the first (a video's claimed frames, a GIF's frames composed
  // on its screen, DICOM frames) fails before a frame is stored when they do not fit; otherwise
  // the load stops at the frame that passes the bound, the frames before it staying whole. Either
  // way LastError names the bound.
  // The format of the extension; with bCheckUnknown a failed load is retried with the format of
  // the content.
  bool LoadFromFile(const std::string& FileName, bool bCheckUnknown = false);
  // FileFormat iofUnknown detects from the content.
  bool LoadFromFile(const std::string& FileName, int32_t FileFormat);
  bool LoadFromFileFormat(const std::string& FileName, int32_t FileFormat) { return LoadFromFile(FileName, FileFormat); }
  // The format of the content, the extension as fallback.
  bool LoadFromFileAuto(const std::string& FileName);
  // FileFormat iofUnknown detects from the stream's position (restored); unknown data change nothing.
  bool LoadFromStream(TStream* Stream, int32_t FileFormat = iofUnknown);
  bool LoadFromStreamFormat(TStream* Stream, int32_t FileFormat) { return LoadFromStream(Stream, FileFormat); }
  // The bytes are read only during the call.
  bool LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format = iofUnknown);
  bool LoadFromURL(const std::string& URL);
  // Names separated by "|" (blanks around them ignored), each loaded in turn.
  void LoadFromFiles(const std::string& FileName, bool AutoDetect, bool LoadWhenViewed);

  // ---- Per-format loaders ----
  bool LoadFromFileTIFF(const std::string& FileName);
  bool LoadFromStreamTIFF(TStream* Stream);
  // Every frame is stored as the whole picture a player shows at that frame.
  bool LoadFromFileGIF(const std::string& FileName);
  bool LoadFromStreamGIF(TStream* Stream);
  bool LoadFromFileICO(const std::string& FileName);
  bool LoadFromStreamICO(TStream* Stream);
  bool LoadFromFileCUR(const std::string& FileName);
  bool LoadFromStreamCUR(TStream* Stream);
  bool LoadFromFileDCX(const std::string& FileName);
  bool LoadFromStreamDCX(TStream* Stream);
  // Every frame is shown with the first frame's window.
  bool LoadFromFileDICOM(const std::string& FileName);
  bool LoadFromStreamDICOM(TStream* Stream);
  // Through the registered PDF reader (iofPDFPlugIn, else iofMagickPDF); without one the built-in
  // renderer.
  bool LoadFromFilePDF(const std::string& FileName, int32_t Width = -1, int32_t Height = -1,
                       const std::string& Password = std::string());
  bool LoadFromStreamPDF(TStream* Stream, int32_t Width = -1, int32_t Height = -1,
                         const std::string& Password = std::string());
  // Every image of an archive (items in archive order, folders left out), each with its item path
  // as FileName; a name that points at an item ("photos.zip/a.png" or "photos.zip\\a.png") loads
  // that item alone and keeps the whole name. An archive inside the archive, an item that cannot
  // be extracted or decoded (a wrong password) or one beyond MaxImagePixels x 4 bytes ends the
  // load with Aborting set; the images before it stay.
  bool LoadFromFileZIP(const std::string& FileName, const std::string& Password = std::string());
  bool LoadFromStreamZIP(TStream* Stream, const std::string& Password = std::string());
  bool ExtractFromFileZIP(const std::string& FileName, int32_t FileIndex, const std::string& DestFolder,
                          bool UseFullPath, const std::string& Password = std::string());
  bool ExtractFromFileZIP(const std::string& FileName, const std::vector<uint32_t>& FileIndexes, int32_t Count,
                          const std::string& DestFolder, bool UseFullPath, const std::string& Password = std::string());
  bool ExtractFromFileZIP(const std::string& FileName, bool SelectedOnly, const std::string& DestFolder,
                          bool UseFullPath, const std::string& Password = std::string());
  bool ExtractFromStreamZIP(TStream* Stream, int32_t FileIndex, const std::string& DestFolder, bool UseFullPath,
                            const std::string& Password = std::string());
  bool ExtractFromStreamZIP(TStream* Stream, const std::vector<uint32_t>& FileIndexes, int32_t Count,
                            const std::string& DestFolder, bool UseFullPath, const std::string& Password = std::string());
  bool ExtractFromStreamZIP(TStream* Stream, bool SelectedOnly, const std::string& DestFolder, bool UseFullPath,
                            const std::string& Password = std::string());
  // (The extraction methods: FileIndex -1 or a Count below 0 means every item, a Count of 0 none;
  // SelectedOnly with a view, the items whose index its selected images carry as their tag (a load
  // of the archive into the view sets it; no image selected: none), else every item. An item path
  // that is absolute or climbs out with ".." fails the whole extraction before anything is written.
  // OnProgress hears 0 to 100 by the bytes written; Aborting set from it stops the extraction.)
  // The extraction's progress callback: IsTotal gives the bytes to write, otherwise Value is the
  // bytes written so far, reported to OnProgress in percent. True (stop) while Aborting is set.
  bool ZipProgress(bool IsTotal, int64_t Value);
  // Every frame of a video, each with its delay time: AVI through our AVI reader (compressions it
  // does not decode through the media reader; a file that is no AVI video goes
  // to the media reader, and the result is then false), other videos through the media reader.
  // The frames the file claims must fit, as stored, within MaxFramesLoadSize and what memory and
  // the temporary folder hold (TIEFrameLoadRoom): a video that does not fails before anything is
  // inserted, with the frame count, the frame size and the limit in LastError; one whose frames
  // come larger than its headers said stops at the frame that passes the room.
  bool LoadFromFileAVI(const std::string& FileName);
  bool LoadFromMediaFile(const std::string& FileName);

  // ---- Saving (Aborting tells failure) ----
  // FileFormat iofUnknown: by the extension; else by LastFilename's extension, else the first image's
  // FileType, TIFF when that cannot be saved. An empty name, an id no writer takes or nothing to
  // save sets Aborting (and LastError).
  void SaveToFile(const std::string& FileName, int32_t FileFormat, bool SelectedOnly = false);
  void SaveToFile(const std::string& FileName, bool SelectedOnly = false) {
    SaveToFile(FileName, iofUnknown, SelectedOnly);
  }
  void SaveToStream(TStream* Stream, int32_t FileFormat, bool SelectedOnly = false);

  void SaveToFileTIFF(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamTIFF(TStream* Stream, bool SelectedOnly = false);
  // The file form also writes the looping block (endless).
  void SaveToFileGIF(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamGIF(TStream* Stream, bool SelectedOnly = false);
  // One icon with one entry per image, each at its own size.
  void SaveToFileICO(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamICO(TStream* Stream, bool SelectedOnly = false);
  void SaveToFileDCX(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamDCX(TStream* Stream, bool SelectedOnly = false);
  // Raises "Unsupported pixel format" for images other than ie1g, ie8g, ie16g, ie24RGB and ie32f,
  // "DICOM saving: Frame sizes do not match" and "DICOM saving: Frame pixel formats do not
  // match" for frames unlike the first.
  void SaveToFileDICOM(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamDICOM(TStream* Stream, bool SelectedOnly = false);
  // PostScript and PDF writers; the AVI writer (an empty Codec shows the compression dialog).
  void SaveToFilePS(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamPS(TStream* Stream, bool SelectedOnly = false);
  void SaveToFilePDF(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamPDF(TStream* Stream, bool SelectedOnly = false);
  void SaveToFileAVI(const std::string& FileName, const std::string& Codec = std::string(), bool SelectedOnly = false,
                     const std::string& WavFilename = std::string());

  // ---- Acquisition (scanners through SANE; see components/acquire_params.h) ----
  TIEAcquireParams* AcquireParams() const { return fAcquireParams.get(); }
  bool SelectAcquireSource(TIEAcquireApis Apis = TIEAcquireApis{ieaTwain, ieaWIA, ieaDCIM, ieaSANE},
                           int32_t DeviceGlyphHue = -1);
  bool SetAcquireSource(TIEAcquireApi Api, const std::string& Location);
  TIEAcquireSource SelectedAcquireSource() const;
  // Every page the source gives (a feeder's pages, a flatbed's one) goes into the collection:
  // at the end with AppendAtEnd or without a view's selection, else from the selected image on.
  // True at once while a modeless acquisition is open; a failure gives False (LastError).
  bool Acquire(bool AppendAtEnd = true);
  // Modeless: pages arrive one by one through DoAcquireBitmap (on the GUI thread) until
  // AcquireClose, or DoAcquireClose when the device ends. False when one is open already or the
  // source cannot be opened (LastError says why).
  bool TwainAcquireOpen();
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose();
  void AcquireClose() { TwainAcquireClose(); }
  bool AcquireIsOpen() const { return fgrec != nullptr; }
  // Where the next acquired page goes.
  int32_t TwainNextToInsert() const { return fTwainNextToInsert; }
  // Each acquired page: OnAcquireBitmap may take it (Handled); otherwise it is inserted at
  // TwainNextToInsert (clamped to the collection) and IOParams points at its parameters, with
  // DpiX / DpiY when both are given.
  virtual void DoAcquireBitmap(TIEBitmap* ABitmap, TIOParams*& IOParams, int32_t DpiX, int32_t DpiY);
  virtual void DoAcquireClose();
  TIEAcquireBitmapEvent OnAcquireBitmap;
  std::function<void(TObject* Sender, int32_t Index)> OnAfterAcquireBitmap;
  TIENotifyEvent OnAcquireClose;

  // ---- Dialogs ----
  // The open dialog; with MultiSelect every chosen file, the names joined by "|". "" when
  // cancelled. An empty Filter is built from the registered formats of ShowFormats, or names
  // LimitToFileType alone. Both dialogs have the single-image component's preview pane; the save
  // dialog's "Options..." button shows the save-options dialog for every image (DoPreviews(-7))
  // on the pages of the format of the name typed (else LimitToFileType, else DefaultFilter).
  std::string ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName, bool AlwaysAnimate,
                                int32_t FilterIndex, const std::string& ExtendedFilters, bool MultiSelect,
                                const std::string& Title, const std::string& Filter, int32_t DefaultFilter,
                                int32_t LimitToFileType, TIEShowFormats ShowFormats = iesfImagesAndVideos);
  std::string ExecuteOpenDialog(const std::string& Title = std::string(), int32_t DefaultFilter = iofDefault,
                                int32_t LimitToFileType = iofDefault, bool AlwaysAnimate = false,
                                bool MultiSelect = false, TIEShowFormats ShowFormats = iesfImagesAndVideos);
  std::string ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName, bool AlwaysAnimate,
                                int32_t FilterIndex, const std::string& ExtendedFilters, const std::string& Title,
                                const std::string& Filter, int32_t DefaultFilter, int32_t LimitToFileType,
                                bool OverwritePrompt = true, TIEShowFormats ShowFormats = iesfMultiImagesOnly);
  std::string ExecuteSaveDialog(const std::string& Title = std::string(), int32_t DefaultFilter = iofDefault,
                                int32_t LimitToFileType = iofDefault, bool AlwaysAnimate = false,
                                bool OverwritePrompt = true, TIEShowFormats ShowFormats = iesfMultiImagesOnly);
  // The save-options dialog on image idx's parameters: -7 edits image 0's and copies its
  // compression to every image after OK; -9 the view's current image (False without a view).
  // OnDoPreviews may take over (Handled). False when cancelled, for an empty collection or an
  // image without a picture; Cancel changes no parameter.
  bool DoPreviews(int32_t idx = -7, TPreviewParams pp = TPreviewParams{ppALL});
  TIEDoPreviewsEvent OnDoPreviews;

  // ---- Parameters only: the parameters of every page into ParamsList ----
  // Format iofUnknown detects. A failed page ends the read with False; the pages read before stay.
  bool ParamsFromFile(const std::string& FileName, int32_t Format);
  bool ParamsFromFile(const std::string& FileName, bool bUseExtension);
  bool ParamsFromStream(TStream* Stream, int32_t Format);
  bool ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format);

  // ---- Notifications ----
  // OnProgress 100, then OnFinishWork, then ProgressTask back to ietUnknown.
  virtual void DoFinishWork();

private:
  struct TFrameSource;
  class TLoadFrame;
  class TSaveFrame;
  friend class TLoadFrame;
  friend class TSaveFrame;

  void SetProgressTask(TIETask Task) { fProgressTask = Task; }
  // Sets Aborting and keeps Reason as LastError unless one is kept already.
  void Fail(const std::string& Reason) {
    fAborting = true;
    fLastError.Note(Reason);
  }
  // A DpiX / DpiY below 2 becomes the settings' default.
  static void FixDefaultDPI(TIOParams* Params);
  // SaveToFile and SaveToStream inside their record of the reason.
  void SaveToFileFound(const std::string& FileName, int32_t FileFormat, bool SelectedOnly);
  void SaveToStreamFound(TStream* Stream, int32_t FileFormat, bool SelectedOnly);
  // LoadFromFile(FileName, FileFormat) and LoadFromStream inside their record of the reason.
  bool LoadFromFileFound(const std::string& FileName, int32_t FileFormat);
  bool LoadFromStreamFound(TStream* Stream, int32_t FileFormat);
  // The archive loader and extraction behind the public ZIP methods.
  bool LoadZIP(TStream* Stream, const std::string& FileName, const std::string& Password);
  bool ExtractZIP(TStream* Stream, const std::string& FileName, TIEZipItems Indexes,
                  const std::string& DestFolder, bool UseFullPath, const std::string& Password);
  // The frame-by-frame loader shared by the native formats (see vevozad_mio_load.cpp).
  bool LoadFrames(TStream* Stream, const TFrameSource& Source);
  // The bytes a Width x Height picture of PixelFormat (with an alpha channel when HasAlpha) takes
  // in the collection as stored (reduced when an attached thumbnail view keeps thumbnails); 0 for
  // a virtual collection, which stores none.
  int64_t StoredFrameBytes(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, bool HasAlpha = false) const;
  // Opens the file (writes denied to others), runs Load on it, records LastFilename.
  bool LoadFileWith(const std::string& FileName, const std::function<bool(TStream*)>& Load);
  // Writes through a temporary file beside FileName, committed when Save left Aborting clear.
  void SaveFileWith(const std::string& FileName, const std::function<void(TStream*)>& Save);
  // The collection's own loading of one frame per image, for the formats without a native loader.
  bool LoadCollectionFrames(TStream* Stream, const std::string& FileName, int32_t FileFormat);
  bool ReadParams(const std::string& FileName, TStream* Stream, int32_t Format);
  int32_t SaveFormatFallback() const;
  // The frames of a save: their collection indexes (with SelectedOnly and a view, the view's
  // selected images in selection order).
  std::vector<int32_t> SaveIndexes(bool SelectedOnly) const;

  std::unique_ptr<TIEAcquireParams> fAcquireParams;
  std::unique_ptr<TIEAcquireSession> fgrec; // the open modeless acquisition
  int32_t fTwainNextToInsert = 0;
  // A TVevozAdIO on the full-resolution bitmap of image Idx, set up to print it.
  std::unique_ptr<TVevozAdIO> PrintComponent(int32_t Idx, bool PrintAnnotations);
  std::unique_ptr<TIOPrintPreviewParams> fPrintPreviewParams;
  // The number of contact-sheet pages of Columns x Rows for the images printed (Selected: an
  // attached view's selected images).
  int32_t SheetPages(int32_t Columns, int32_t Rows, bool Selected) const;
  TIECustomMultiBitmap* fIEMBitmap = nullptr;
  std::unique_ptr<TIECustomMultiBitmap> fOwnMBitmap;  // fIEMBitmap while it is the component's own
  // The attached thumbnail view: fIEMBitmap is then its collection.
  TIEAttachedView* fMView = nullptr;
  TIEAttachedMView* fMViewList = nullptr;
  void* fMViewBitmapChangeHandle = nullptr;
  // Removes the change listener from the attached view and forgets the view.
  void DetachMView();
  // The attached view's selected images, in selection order (Sorted: the view sorts them first).
  std::vector<int32_t> MViewSelection(bool Sorted) const;
  TIEZipItems SelectedZipItems(bool SelectedOnly) const;
  int64_t fZipProgressMax = 0;
  bool fSimplifiedParamsDialogs = true;
  TIOPreviewsParams fPreviewsParams;
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  bool fResetPrinter = true;
  bool fNativePixelFormat = false;
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  bool fPrintingMaintainAR = true;
  std::string fLoadingFileName;
  std::string fLastFilename;
  bool fAllowMalformedPages = false;
  bool fAborting = false;
  TIELastError fLastError;
  TIETask fProgressTask = ietUnknown;
};
