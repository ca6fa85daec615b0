#pragma once
// TVevozAdProc: the processing component. It is attached to one image holder — a bare
// TIEBitmap, a TBitmap or a TImage (views attach later) — and every image operation runs as one
// of its methods inside one frame:
//   BeginImageProcessing: a bitmap must exist ("Active layer does not contain bitmap"), its pixel
//   format is accepted or converted (AutoConvertFormat), and only then, with AutoUndo, the undo
//   entry is saved; under a selection with a mask the selection's box is handed out as a copy.
//   The operation works on ProcBitmap over x1, y1 (inclusive) to x2, y2 (exclusive).
//   EndImageProcessing: the box goes back through the mask (feathered edges blend), the holder
//   is refreshed (Update); DoFinishWork reports 100 and raises OnFinishWork.
// Analysis uses BeginImageAnalysis / EndImageAnalysis: no undo entry, no refresh.
//
// Undo and redo keep states in two TIEUndoStore lists; public positions count from the newest
// entry (0). Image entries are bitmaps stored where UndoLocation says (ieFile: a temporary file
// of the bitmap model, deleted with the entry).
//
// The clipboard methods live in vevozad_proc_clipboard.cpp, the resize entry points in
// vevozad_proc_resize.cpp, the fills in vevozad_proc_fill.cpp. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/pixel_convert.h"
#include "core/defs.h"
#include "core/message_words_ids.h"
#include "core/progress.h"
#include "components/vevozad_io.h" // TIETask
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"
#include "processing/median_wallis.h" // TIEMedFilType
#include "bitmap/bw_convert.h"     // TIEThreshMode
#include "bitmap/color_reduce.h"   // TIEPaletteType, TIEDitherType
#include "processing/histogram.h"  // TIEHistogram
#include "processing/fourier_image.h" // TIEFtImageType
#include "components/attached_view.h"

class TBitmap;
class TFont;
class TIEFtImage;
class TIEImageEffect;
class TIEMask;
class TImage;
class TStringList;
class TStream;

enum TIEUndoSource : int {
  ieuUnknown = 0,
  ieuImage = 1,
  ieuSelection = 2,
  ieuObject = 3,
  ieuLayer = 4,
  ieuFullLayer = 5,
  ieuObjectsAndLayers = 6
};
enum TIECopyPasteType : int { iecpAuto = 0, iecpFullImage = 1, iecpSelection = 2, iecpLayer = 3 };
enum TPRPreviewsParamsItem : int {
  prppDefaultLockPreview = 0,
  prppShowResetButton = 1,
  prppHardReset = 2,
  prppResetSelectedTab = 3,
  prppSingleEffectOnly = 4
};
using TPRPreviewsParams = TIESet<TPRPreviewsParamsItem, 8>;

using TIESaveUndoEvent = std::function<void(TObject* Sender, TIEUndoSource Source)>;
// Raised before an entry is restored; Handled True skips the built-in restore.
using TIEOnUndoRedoEvent = std::function<void(TObject* Sender, bool bIsUndo, TIEUndoSource Source,
                                              TObject* UndoObj, int32_t iIndex, bool& Handled)>;
using TIEPreviewEvent = std::function<void(TObject* Sender, TObject* PreviewForm)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;

// The table that widens one byte of a 1-bit row into eight 24-bit pixels (bit 7 leftmost; a set
// bit white), filled by the "IEInitialize_vevozadproc" step.
inline const TIE1BitExpansionEntry* IEBWToRGB24Table() {
  return IE1BitExpansionTable();
}

// The "IEInitialize_vevozadproc" step: fills IEBWToRGB24Table and registers the clipboard formats
// "VEVOZAD RAW FORMAT" and "VEVOZAD LAYER FORMAT" (no display needed). The built-in filter
// presets join this step with the filters.
void IEInitialize_vevozadproc();
// The ids of the two registered formats (registered on first use when the step has not run).
uint32_t IERAWClipboardFormat();
uint32_t IELayerClipboardFormat();

// Places Bitmap on the clipboard: CF_DIB of the rectangle x1, y1 to x2, y2 (exclusive; 0 for x2
// or y2 means the width or height) or, with a non-empty mask, of the mask's box with unselected
// pixels FillColor; with IncludeRAW the RAW form and with IncludePNG (only for a translucent image
// or a mask) a PNG file of the image or its selected part. DpiX / DpiY below 1 take the settings'
// defaults. OpenClipboard: opened, emptied and closed here; otherwise the caller holds it open and
// emptied. False, nothing placed when it opened the clipboard, for an image below 2 x 2 pixels or
// a clipboard that cannot be opened or written.
bool IECopyBitmapToClipboard(TIEBitmap* Bitmap, bool OpenClipboard, bool IncludeRAW, bool IncludePNG,
                             int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask, int32_t FillColor,
                             int32_t DpiX, int32_t DpiY);

// Saved states of one kind, oldest first (store index 0). The store owns its objects.
class TIEUndoStore : public TObject {
public:
  TIEUndoStore() = default;
  ~TIEUndoStore() override;
  // Appends Obj (may be null) with an empty caption and LayerIndex -1.
  void Add(std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation, int32_t MViewIndex);
  // Removes entry idx, freeing its object; an index outside the store does nothing.
  void ClearAt(int32_t idx);
  // Hands the object of entry idx to the caller; the entry stays, without object.
  std::unique_ptr<TObject> ReleaseObject(int32_t idx);
  void ClearAll();
  int32_t Count() const { return int32_t(fEntries.size()); }

  TObject* GetUndoObjects(int32_t idx) const;
  TIEUndoSource GetUndoSources(int32_t idx) const;
  int32_t GetUndoOperations(int32_t idx) const;
  int32_t GetMViewIndexes(int32_t idx) const;
  int32_t GetLayerIndexes(int32_t idx) const;
  // Outside the store Result is left as it is.
  void GetCaptions(int32_t idx, std::string& Result) const;
  void SetUndoOperations(int32_t idx, int32_t Value);
  void SetMViewIndexes(int32_t idx, int32_t Value);
  void SetLayerIndexes(int32_t idx, int32_t Value);
  void SetCaptions(int32_t idx, const std::string& Value);

private:
  struct TEntry {
    std::unique_ptr<TObject> Object;
    std::string Caption;
    TIEUndoSource Source = ieuUnknown;
    int32_t Operation = 0;
    int32_t MViewIndex = -1;
    int32_t LayerIndex = -1;
  };
  bool Valid(int32_t idx) const { return idx >= 0 && idx < Count(); }
  std::vector<TEntry> fEntries;
};

class TVevozAdProc : public TObject {
public:
  // Owner only decides AutoUndo's default (True with an owner).
  explicit TVevozAdProc(TObject* Owner = nullptr);
  // A component without owner (AutoUndo False) attached to Bitmap, for one operation on it.
  static std::unique_ptr<TVevozAdProc> CreateFromBitmap(TIEBitmap* Bitmap);
  static std::unique_ptr<TVevozAdProc> CreateFromBitmap(TBitmap* Bitmap);
  // Frees every undo and redo entry (their temporary files go with them) and what it owns.
  ~TVevozAdProc() override;

  // ---- Attachment ----
  // A view: the component works on the view's current bitmap and follows it when the current
  // layer changes; null detaches (an empty bitmap of the component's own follows).
  TIEAttachedView* AttachedVevozAd() const { return fVevozAdView; }
  void SetAttachedVevozAd(TIEAttachedView* View);
  // The bitmap worked on in place (not owned). Null while a view or TImage is attached is ignored
  // (the view stays followed);
  // otherwise null leaves the component without a bitmap (operations then raise).
  TIEBitmap* AttachedIEBitmap() const { return fIEBitmap; }
  void SetAttachedIEBitmap(TIEBitmap* Bitmap);
  // A TBitmap (not owned) wrapped by a bitmap of the component's own; pfDevice becomes pf24bit.
  TBitmap* AttachedBitmap() const { return fBitmap; }
  void SetAttachedBitmap(TBitmap* Bitmap);
  // A TImage (not owned): its picture's bitmap is attached; null frees the own bitmap's image.
  // The TImage must outlive the attachment (or be detached first).
  TImage* AttachedTImage() const { return fTImage; }
  void SetAttachedTImage(TImage* Image);
  // The working bitmap (null when none).
  TIEBitmap* IEBitmap() const { return fIEBitmap; }

  // ---- Properties ----
  bool AutoUndo() const { return fAutoUndo; }
  void SetAutoUndo(bool Value) { fAutoUndo = Value; }
  bool AutoConvertFormat() const { return fAutoConvertFormat; }
  void SetAutoConvertFormat(bool Value) { fAutoConvertFormat = Value; }
  // The attached view's background while one is attached.
  TColor Background() const;
  void SetBackground(TColor Value);
  TPRPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TPRPreviewsParams Value) { fPreviewsParams = Value; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  void SetPreviewFont(const TFont* Value);
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
  const std::string& FiltersInitialDir() const { return fFiltersInitialDir; }
  void SetFiltersInitialDir(const std::string& Value) { fFiltersInitialDir = Value; }
  // The parameters of the effects dialog: a default description made on first use.
  TIEImageEffect* IPDialogParams();
  TStringList* PreviewsLog() const { return fPreviewsLog.get(); }
  int32_t IE_MViewIndex() const { return fMViewIndex; }
  void SetIE_MViewIndex(int32_t Value) { fMViewIndex = Value; }
  std::string VevozAdVersion() const { return "12.5.0"; }
  void SetVevozAdVersion(const std::string&) {}
  // A rectangle selection for a component without view: right and bottom exclusive.
  bool Selected() const;
  void SetSelected(bool Value) { fSelected = Value; }
  // The bitmap's rectangle, or the stored selection clamped to it.
  TRect SelectedRect() const;
  void SetSelectedRect(const TRect& Value) { fSelectedRect = Value; }
  TIETask ProgressTask() const { return fProgressTask; }
  void SetProgressTask(TIETask Task) { fProgressTask = Task; }
  // The resolution the clipboard writes: the settings' DefaultDpiX / DefaultDpiY without a view.
  int32_t GetDpiX() const;
  int32_t GetDpiY() const;

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEPreviewEvent OnPreview;
  TIESaveUndoEvent OnSaveUndo;
  TIEOnUndoRedoEvent OnUndoRedo;

  // ---- The frame ----
  // RaiseIfNoBitmap: "Active layer does not contain bitmap" when there is none. False without a
  // bitmap, or when the format is refused (AutoConvertFormat False); True after a conversion.
  bool PrepareIEBitmap(const TIEPixelFormatSet& Formats, bool RaiseIfNoBitmap);
  void CheckBitmapAvailable();
  bool BeginImageProcessing(const TIEPixelFormatSet& allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                            int32_t& y2, const std::string& OpName, TIEBitmap*& ProcBitmap, TIEMask*& mask,
                            int32_t OpID, bool ExtractROI = true);
  // Copies a box (ProcBitmap other than the bitmap) back through the mask (only selected pixels
  // change; an 8-bit mask blends) and frees it — a box the caller made is handed over; then Update.
  void EndImageProcessing(TIEBitmap* ProcBitmap, TIEMask* mask);
  // An operation's work inside the frame: the bitmap to change (the image or the frame's box), the
  // selection's mask (or null) and the rectangle to change (Right and Bottom exclusive).
  using TIEFramedEngine = std::function<void(TIEBitmap* proc, TIEMask* mask, const TRect& r)>;
  // Runs Engine inside the frame: BeginImageProcessing (OpName the message Word), Engine,
  // EndImageProcessing, DoFinishWork. False, with nothing run and nothing finished, when the frame
  // refuses the image; an exception from Engine passes through with the frame left open.
  bool RunFramed(const TIEPixelFormatSet& Formats, TMsgLanguageWords Word, int32_t OpID,
                 const TIEFramedEngine& Engine, bool ExtractROI = true);
  bool BeginImageAnalysis(const TIEPixelFormatSet& allowedFormats, int32_t& x1, int32_t& y1, int32_t& x2,
                          int32_t& y2, TIEBitmap*& ProcBitmap, TIEMask*& mask);
  void EndImageAnalysis(TIEBitmap* ProcBitmap);
  // Views keep no TBitmap yet: nothing to switch off.
  void CheckLegacyBitmap(TIEPixelFormat) {}
  // The selection the frame uses: False (whole image) without one. mask is null without a view.
  bool GetReSel(int32_t& SelX1, int32_t& SelY1, int32_t& SelX2, int32_t& SelY2, TIEMask*& mask);
  // Makes the holder show the new pixels (see the .cpp).
  void Update();
  // Reports 100, raises OnFinishWork, task back to ietUnknown.
  virtual void DoFinishWork();

  // ---- Undo and redo ----
  bool CanUndo() const;
  bool CanRedo() const;
  int32_t UndoCount() const;
  int32_t RedoCount() const;
  int32_t UndoLimit() const { return fUndoLimit; }
  // Stored only; the stores are trimmed by the next save. Below 0 counts as 0 (no undo).
  void SetUndoLimit(int32_t Value) { fUndoLimit = Value; }
  TIELocation UndoLocation() const { return fUndoLocation; }
  // Changes where new image entries go; existing entries stay where they are.
  void SetUndoLocation(TIELocation Value);

  virtual void SaveUndo(const std::string& Caption, TIEUndoSource Source = ieuImage, bool ClearRedo = true,
                        int32_t Operation = 0, TIEBitmap* UndoBmp = nullptr);
  void SaveUndo(TIEUndoSource Source = ieuImage, bool ClearRedo = true) {
    SaveUndo(std::string(), Source, ClearRedo);
  }
  void SaveUndoCaptioned(const std::string& Caption, TIEUndoSource Source = ieuImage) {
    SaveUndo(Caption, Source, false);
  }
  virtual void SaveRedo(const std::string& Caption, TIEUndoSource Source = ieuImage);
  void SaveRedo(TIEUndoSource Source = ieuImage) { SaveRedo(std::string(), Source); }
  void SaveRedoCaptioned(const std::string& Caption, TIEUndoSource Source = ieuImage) {
    SaveRedo(Caption, Source);
  }
  void Undo(bool AutoRedo = false) { UndoAt(0, AutoRedo); }
  void Redo(bool AutoUndo = false) { RedoAt(0, AutoUndo); }
  virtual void UndoAt(int32_t Position, bool AutoRedo = false);
  virtual void RedoAt(int32_t Position, bool AutoUndo = false);
  // Restores the inclusive rectangle (corners in any order, clipped to both images) from the
  // newest image entry, which stays.
  void UndoRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void ClearUndo() { ClearUndoAt(0); }
  void ClearUndoAt(int32_t Position);
  virtual void ClearRedo() { ClearRedoAt(0); }
  virtual void ClearRedoAt(int32_t Position);
  virtual void ClearAllUndo();
  virtual void ClearAllRedo();
  // The stores themselves, for the view and the layers, which mark and read entries.
  TIEUndoStore* UndoStore() const { return fUndoList.get(); }
  TIEUndoStore* RedoStore() const { return fRedoList.get(); }
  // Removes, from both stores, the image entries made while layer LayerIdx was current.
  void ClearUndoOfLayer(int32_t LayerIdx);
  // Fields of entry `index` counted from the newest; UndoIndex is MViewIndex, or LayerIndex when
  // MViewIndex is negative. Outside the store: ieuUnknown, 0, "" (caption unchanged), -1.
  virtual void GetUndoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                           std::string& UndoCaption, int32_t& UndoIndex);
  virtual void GetUndoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation);
  virtual void GetRedoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation,
                           std::string& UndoCaption, int32_t& UndoIndex);
  virtual void GetRedoInfo(int32_t index, TIEUndoSource& UndoSource, int32_t& UndoOperation);
  virtual std::string GetUndoCaptions(int32_t index);
  void SetUndoCaptions(int32_t index, const std::string& Value);
  virtual std::string GetRedoCaptions(int32_t index);

  // ---- Operations ----
  void Negative();
  void Negative(TIEChannels Ch);

  // Fills (code 47, "Fill"), inside the frame.
  void Fill(TRGB FillColor);
  void Fill(TColor FillColor);
  void GradientFill(TColor StartColor, TColor EndColor, TIEGradientDir Direction);
  // gpgHorizontal and gpgVertical are the two-colour form; every other direction draws through
  // the antialiased canvas.
  void GradientFill(TColor StartColor, TColor EndColor, TIEGDIPlusGradient Direction);
  void AlphaFill(uint8_t Value);
  void AlphaFill(uint8_t StartValue, uint8_t EndValue, TIEGradientDir Direction);
  // The whole image becomes Background (code 19); the selection does not apply.
  void Clear();
  // The selected pixels become Background, with ClearAlpha their alpha Alpha (code 20). Without a
  // selection mask (no view) nothing changes, but the undo entry is saved.
  void ClearSel(bool ClearAlpha = false, uint8_t Alpha = 0);

  // Resize and resample (codes 83 and 82).
  void ImageResize(int32_t newWidth, int32_t newHeight, TIEHAlign HorizAlign = iehLeft,
                   TIEVAlign VertAlign = ievTop, int32_t FillAlpha = 255, TColor BackgroundColor = -1);
  void ImageResize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom, int32_t FillAlpha,
                   TColor BackgroundColor);
  // Both sizes negative (after completion) leave the image as it is, without an undo entry.
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType = rfNone,
                bool MaintainAspectRatio = false);
  void Resample(double ScaleBy, TResampleFilter FilterType = rfNone);
  void ResampleTo(TIEBitmap* Target, int32_t TargetWidth, int32_t TargetHeight,
                  TResampleFilter FilterType = rfNone, bool MaintainAspectRatio = false);

  // ---- Clipboard ----
  bool CanCopyToClipboard(TIECopyPasteType Source = iecpAuto);
  bool CanCutToClipboard(TIECopyPasteType Source = iecpAuto);
  bool CopyToClipboard(TIECopyPasteType Source = iecpAuto);
  bool CutToClipboard(TIECopyPasteType Source = iecpAuto, bool CutAlpha = true, bool DeleteOnly = false);
  bool CanPasteFromClipboard(TIECopyPasteType Dest = iecpAuto, bool InclImagesAsLayers = true);
  // A block that is missing or does not decode leaves image and undo store as they were (False).
  bool PasteFromClipboard(TIECopyPasteType Dest = iecpAuto, bool MergeAlpha = true,
                          bool MaintainAspectRatio = true, bool CanStretch = false);
  int32_t PasteFromClipboard_Layer();
  // Pastes RAW (else a DIB) with its top-left at (XDest, YDest), clipped to the bitmap. MergeAlpha
  // keeps what lies under transparent pasted pixels.
  bool PointPasteFromClip(int32_t XDest, int32_t YDest, bool MergeAlpha = true);
  bool CopyToClipboard(bool IncludeVevozAdFormat);
  bool SelCopyToClip(bool IncludeVevozAdFormat = true);
  bool SelCutToClip(bool IncludeVevozAdFormat = true, bool CutAlpha = true);
  bool IsClipboardAvailable() { return CanPasteFromClipboard(iecpAuto, true); }
  bool SelPasteFromClip(bool MergeAlpha = true, bool MaintainAspectRatio = false, bool CanStretch = true);
  bool SelPasteFromClipStretch(bool MergeAlpha = true) { return SelPasteFromClip(MergeAlpha, false, true); }

  // ==== Filters, blurs, shadows, edges, artistic effects and skew ====
  // (vevozad_proc_filters.cpp, vevozad_proc_filters_more.cpp; engines in the files named there.)
  // Each runs in the frame above unless said otherwise; under a selection most work on the
  // selection's box. Engines check their formats again, so direct callers are safe too.
  void Blur(double Radius);
  // Soft shadow of the whole image (no selection). AdaptSize grows the canvas by the margin.
  void AddSoftShadow(double Radius, int32_t OffsetX, int32_t OffsetY, bool AdaptSize = true, TColor ShadowColor = 0,
                     int32_t Intensity = 100, int32_t BGAlphaThreshold = 128);
  // Offsets from Position (Offset's magnitude); iespInner makes the inner shadow.
  void AddSoftShadow(double Radius, int32_t Offset, TIEShadowPosition Position, bool AdaptSize = true,
                     TColor ShadowColor = 0, int32_t Intensity = 100, int32_t BGAlphaThreshold = 128);
  void AddInnerShadow(double Radius, int32_t OffsetX, int32_t OffsetY, TColor ShadowColor = 0);
  void BumpMapping(int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf, TRGB Color);
  void MotionBlur(double Angle, int32_t Radius, int32_t Sigma);
  // Replaces the pixels with Gaussian noise from the process-wide generator (IERandomize).
  void Random(double mean, double stdDev);
  // Raises EIEException before anything happens (no undo entry) for an even or empty size or a
  // kernel of fewer than KernelWidth x KernelHeight values.
  void Convolve(std::span<const double> Kernel, int32_t KernelWidth, int32_t KernelHeight, double Factor);
  // ---- Fourier transform (vevozad_proc_fourier.cpp) ----
  // A new transform of the bitmap (ie24RGB, converted under AutoConvertFormat), first stretched
  // nearest-neighbour to NewWidth x NewHeight when either is 0 or more (a negative side keeps the
  // ratio); both negative: the bitmap itself. The caller owns the result; null when the bitmap
  // cannot be prepared or is too small to transform (1 x 1 or less).
  std::unique_ptr<TIEFtImage> FTCreateImage(TIEFtImageType ImageType, int32_t NewWidth, int32_t NewHeight);
  // Replace the bitmap with ft's spectrum image / inverse transform; no undo entry.
  void FTDisplayFrom(TIEFtImage* ft);
  void FTConvertFrom(TIEFtImage* ft);
  // Transforms the bitmap (or the selected box), clears tx1..tx2, ty1..ty2 given in the square
  // of the reduced display copy (CalcSuitableSourceSize), scaled to the full transform, and writes
  // the inverse back: one operation with undo entry.
  void FTClearZone(int32_t tx1, int32_t ty1, int32_t tx2, int32_t ty2, bool GrayScale);
  void ApplyFilter(const TGraphFilter& filter);
  // Preset number filter (see filter_presets.h); a number outside the list raises first.
  void ApplyFilterPreset(int32_t filter);
  void Sharpen(int32_t Intensity = 10, int32_t Neighbourhood = 4);
  void UnsharpMask(double Radius, double Amount, double Threshold);
  void AutoSharp(int32_t Intensity, double Rate);
  void MedianFilter(int32_t WindowX, int32_t WindowY, int32_t Brightness, int32_t Contrast, int32_t Multiplier,
                    int32_t Threshold, TIEMedFilType MedianOp);
  void WallisFilter(int32_t WinWidth, int32_t WinHeight, int32_t Mean, int32_t StDev, int32_t InGain, int32_t Edge,
                    int32_t Limit, bool Thresholding);
  void Maximum(int32_t WindowSize);
  void Minimum(int32_t WindowSize);
  void Opening(int32_t WindowSize);
  void Closing(int32_t WindowSize);
  // NoiseColor 0: black specks, else white ones.
  void RemoveIsolatedPixels(int32_t NoiseColor, int32_t PixelsCount, bool CheckDiagonals);
  // Saves its undo entry first, then needs ie1g; Iterations 0 does nothing at all.
  void RemoveNoise(int32_t Iterations, bool InvertImage);
  // The whole image, whatever the selection.
  void EdgeDetect_Sobel();
  void EdgeDetect_ShenCastan(double Ratio, double Smooth, int32_t WindowSize, int32_t ThinFactor, bool DoHysteresis);
  void PencilSketch(bool GrayScale, int32_t LevelSteps, int32_t MaxTextures, int32_t EdgeBlurAmount, double EdgeAmount,
                    double LineThickness, double DarkeningFactor, double LineAlpha, double LineDensity,
                    double Lightness, bool AntialiasedLines);
  void SymmetricNearestNeighbour(int32_t Radius);
  // Amount as a fraction of the mean side (AmountIsPercentage) or in pixels, rounded up; 0 or
  // less does nothing at all (no undo entry).
  void Pixelize(double Amount, bool AmountIsPercentage);
  // Measurements (no undo, no change): 0 when the frame cannot run.
  double SkewDetection(int32_t ResampleWidth, int32_t AngleRange, double Precision, bool EdgeDetect);
  double SkewDetectionFine(double StartingAngle, double resolution, int32_t range, bool maxQuality);
  int32_t CalcOrientation();
  // ==== end of filters ====

  // ==== Colour and tone ====
  // (vevozad_proc_tone.cpp, vevozad_proc_hue.cpp, vevozad_proc_levels.cpp,
  // vevozad_proc_color_stats.cpp, vevozad_proc_convert.cpp; engines in processing/tone.h, hue.h,
  // levels.h, white_balance.h, histogram.h, average_color.h and bitmap/color_reduce.h,
  // bw_convert.h, gray_sepia.h.) Each change runs in the frame above: format check, undo entry
  // with its caption and code, the selection's merge.
  // vv: 0 unchanged, -100 the whole image's average colour (selection or not), -400 inverted
  // around it.
  void Contrast(double vv);
  void Contrast3(int32_t Change, int32_t Midpoint, bool DoRed = true, bool DoGreen = true, bool DoBlue = true);
  void IntensityRGBAll(int32_t R, int32_t G, int32_t B);
  void Intensity(int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB = false, bool DoRed = true,
                 bool DoGreen = true, bool DoBlue = true);
  // Gamma at or below 0 changes nothing (the entry is still saved).
  void GammaCorrect(double Gamma, TIEChannels Channel = TIEChannels{iecRed, iecGreen, iecBlue});
  void AdjustBrightnessContrastSaturation(int32_t Brightness, int32_t Contrast, int32_t Saturation);
  // Kelvin, limited to 1000..40000.
  void AdjustTemperature(int32_t temperature);
  void HSLvar(int32_t Hue, int32_t Sat, int32_t Lum);
  void HSVvar(int32_t Hue, int32_t Sat, int32_t Val);
  // Percent: -100 grey, 0 unchanged.
  void AdjustSaturation(int32_t Amount);
  void AdjustTint(int32_t Amount);
  void AdjustTint(int32_t Amount, TRGB FixedColorStart, TRGB FixedColorEnd);
  // Keeps the colour found at FixedColorPos (in the coordinates of the selection's box); a point
  // outside it changes nothing.
  void AdjustTint(int32_t Amount, TPoint FixedColorPos);
  void Colorize(int32_t Hue, int32_t Saturation, double Luminosity);
  // map holds an entry for every grey level (256); fewer raise EIEException before the frame.
  void MapGrayToColor(std::span<const TRGB> map);
  void Threshold(TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal);
  void Threshold(int32_t LoThreshold, int32_t HiThreshold, bool Red = true, bool Green = true, bool Blue = true);
  void Threshold2(int32_t LoThreshold, int32_t HiThreshold, bool Red = true, bool Green = true, bool Blue = true);
  void HistEqualize(TRGB LoThresh, TRGB HiThresh);
  void HistAutoEqualize();
  void AdjustLevels(int32_t Shadow, int32_t MidTone, int32_t Highlight, int32_t OutShadow, int32_t OutHighlight);
  void Contrast2(double Amount);
  void AdjustLumSatHistogram(double Saturation, double Luminance);
  void AdjustGainOffset();
  void WhiteBalance_Coef(double Red, double Green, double Blue);
  void WhiteBalance_GrayWorld();
  // The reference point is in the coordinates of the selection's box; outside it nothing changes.
  void WhiteBalance_WhiteAt(int32_t WhiteX, int32_t WhiteY);
  void WhiteBalance_AutoWhite();

  // Measurements: no undo entry, no change of pixels (a format may be converted first, as the
  // frame does). GetHistogram: empty when the format is refused.
  TIEHistogram GetHistogram(THistogramKind Content);
  // Hist: 256 items; untouched when the format is refused.
  void GetHistogram(THistogramItem* Hist, THistogramKind Content);
  void CalcDensityHistogram(int32_t* VertHist, int32_t* HorzHist, int32_t VertMax, int32_t HorzMax);
  int32_t CalcImageNumColors();
  // Palette holds at least MaxCol entries.
  void CalcImagePalette(TRGB* Palette, int32_t MaxCol);
  // Percent of the whole image's pixels whose alpha is at most MaxAlpha; 0 without alpha or pixels.
  double CalcImageTransparency(uint8_t MaxAlpha);
  TRGB CalcAverageRGB(int32_t SampleCount = 0);
  double CalcStdDev();
  // The most frequent colour of the whole image and its share in percent; -1 for formats other
  // than ie1g and ie24RGB or an empty image.
  double GetDominantColor(TColor& Color, const std::vector<TColor>& ExcludeColors);
  double GetDominantColor(TColor& Color) { return GetDominantColor(Color, {}); }
  double GetDominantColor(TRGB& Color);

  // Colour reduction and conversion commands (the whole image; no selection).
  void ConvertTo(int32_t NumColors, TIEDitherMethod DitherMethod = ieThreshold);
  // Through the format converter, which is not built yet: EIENotAvailable, the image untouched.
  bool ConvertTo(TIEPixelFormat PixelFormat, TIEPaletteType PaletteType, TIEDitherType DitherType = iedtSolid,
                 bool CheckParametersOnly = false);
  bool ConvertTo(TIEPixelFormat PixelFormat, std::span<const TRGB> Palette, TIEDitherType DitherType = iedtSolid,
                 bool CheckParametersOnly = false);
  // NumColors 0 does nothing at all.
  void ConvertToPalette(int32_t NumColors, TRGB* OutPalette, TIEDitherMethod DitherMethod = ieThreshold);
  void ConvertToBWThreshold(int32_t Threshold = -1);
  void ConvertToBWOrdered();
  void ConvertToBW_FloydSteinberg();
  void ConvertToBWLocalThreshold(int32_t WinSize = 4, TIEThreshMode Mode = ietMean, int32_t Offset = 0);
  void ConvertToGray();
  void ConvertToSepia(int32_t Depth = 20);
  // Only a 1-bit image changes; anything else: nothing, not even an undo entry.
  void ConvertTo24Bit();
  // ==== end of colour and tone ====

  // ==== Channels and red eye ====
  // (vevozad_proc_channels.cpp; engines in processing/channels.h, dispose_channels.h, red_eye.h.)
  // The extractions convert the image to ie24RGB (AutoConvertFormat) and give grey ie24RGB
  // images of the whole image, owned by the caller; null (or untouched targets) when the image
  // cannot be had in ie24RGB. No undo entry.
  std::unique_ptr<TIEBitmap> GetRGBChannel(TIEChannel ch);
  // ch is the byte offset in the pixel: 0 blue, 1 green, 2 red; any other value gives null.
  std::unique_ptr<TIEBitmap> GetRGBChannel(int32_t ch);
  void GetRGBChannel(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB);
  void GetRGBChannelAll(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB);
  // 0 hue, 1 saturation, 2 value, any other value hue; each stretched to 0..255.
  std::unique_ptr<TIEBitmap> GetHSVChannel(int32_t Channel);
  void GetHSVChannel(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV);
  void GetHSVChannelAll(TIEBitmap* BitmapH, TIEBitmap* BitmapS, TIEBitmap* BitmapV);
  // 0 cyan, 1 magenta, 2 yellow, any other value key; 255 means no ink.
  std::unique_ptr<TIEBitmap> GetCMYKChannels(int32_t Channel);
  void GetCMYKChannels(TIEBitmap* BitmapC, TIEBitmap* BitmapM, TIEBitmap* BitmapY, TIEBitmap* BitmapK);
  // The image becomes ie24RGB from the means of the three sources' pixels ("Adjust RGB", code
  // 133, saved before the sources are checked). Sources that are not all ie24RGB of one size
  // raise EIEException and leave the image as it was.
  void SetFromRGBChannels(TIEBitmap* BitmapR, TIEBitmap* BitmapG, TIEBitmap* BitmapB);
  // Moves one channel of the working bitmap by (OffsetX, OffsetY); uncovered points get
  // fillValue, or repeat the edge when it is negative. Another channel value does nothing at all.
  void ShiftChannel(int32_t OffsetX, int32_t OffsetY, TIEChannel channel, int32_t fillValue);
  // newDispo names the sources of the new blue, green and red ("RGB" swaps red and blue). Fewer
  // than three characters or one other than R, G, B and 0 raise EIEException first: no change,
  // no undo entry.
  void DisposeChannels(const std::string& newDispo);
  void RemoveRedEyes();
  // ==== end of channels and red eye ====

  // ==== Automatic enhancement (vevozad_proc_enhance.cpp; engines in auto_enhance.h, retinex.h,
  // tone_mapping.h) ====
  // Each runs in the frame over the whole working bitmap, ie24RGB, caption "Auto-Enhance".
  // Colour equalisation (code 10): SubsampledSize is the width of the reduced image equalised,
  // Slope the response's slope in degrees, Cut its saturation in percent, Neighbour the
  // half-width in reduced pixels of the window that maps back.
  void AutoVevozAdhance1(int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neighbour);
  // Multi-scale retinex (code 11): ScaleCount blur sigmas up to ScaleHigh spread by ScaleCurve;
  // Variance standard deviations kept on each side of the mean; Luminance keeps the chroma.
  void AutoVevozAdhance2(int32_t ScaleCount, int32_t ScaleCurve, double Variance, int32_t ScaleHigh, bool Luminance);
  // Local tone mapping (code 12): the output Gamma (above 0, else EIEException "Invalid Gamma
  // value" after the undo entry is saved) and the Saturation in percent (100 unchanged).
  void AutoVevozAdhance3(double Gamma, int32_t Saturation);
  // ==== end of automatic enhancement ====

private:
  void FreeOwnedBitmap();
  TIEBitmap* MakeOwnedBitmap();
  void RewrapTBitmap();
  std::unique_ptr<TIEBitmap> MakeUndoImage(TIEBitmap* From) const;
  void AddToStore(TIEUndoStore& Store, std::unique_ptr<TObject> Obj, TIEUndoSource Source, int32_t Operation,
                  const std::string& Caption);
  void RestoreEntry(TIEUndoSource Source, TObject* Obj, int32_t LayerIndex);
  std::unique_ptr<TObject> MakeLayersSnapshot(TIELayeredView* View, TIEUndoSource Source);
  void ViewBitmapChange(TIEChangeType Change);
  void UnregisterView();
  void* fViewHandle = nullptr;
  void Step(TIEUndoStore& From, TIEUndoStore& To, int32_t Position, bool MoveStates, bool IsUndo);
  bool CopyFullImage(bool Cut, bool DeleteOnly);
  TIELayeredView* LayersToCopy() const;
  bool CopyLayers(bool Cut, bool DeleteOnly);
  bool PasteFullImage();
  bool ReadClipboardImage(bool FullImage, TIEBitmap& Dest, uint32_t& Format);

  bool fAutoUndo = false;
  TIEAttachedView* fVevozAdView = nullptr;
  // The attached view's layers, null without a view or for a view without layers.
  TIELayeredView* LayeredView() const { return fVevozAdView ? fVevozAdView->LayeredView() : nullptr; }
  TColor fBackground = 0;
  TPRPreviewsParams fPreviewsParams{prppShowResetButton, prppHardReset};
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  TImage* fTImage = nullptr;
  std::string fFiltersInitialDir;
  TIEBitmap* fIEBitmap = nullptr;
  std::unique_ptr<TIEBitmap> fOwnedBitmap; // fIEBitmap when the component made it
  std::unique_ptr<TIEBitmap> fProcBox;     // the selection's box handed out by the frame
  std::unique_ptr<TIEImageEffect, void (*)(TIEImageEffect*)> fIPDialogParams{nullptr, nullptr};
  std::unique_ptr<TStringList> fPreviewsLog;
  bool fAutoConvertFormat = true;
  bool fSelected = false;
  TRect fSelectedRect{0, 0, 0, 0};
  int32_t fMViewIndex = -1;
  std::unique_ptr<TIEUndoStore> fUndoList;
  std::unique_ptr<TIEUndoStore> fRedoList;
  TIELocation fUndoLocation = ieFile;
  int32_t fUndoLimit = 1;
  TBitmap* fBitmap = nullptr;
  TIETask fProgressTask = ietUnknown;
};
