#pragma once
// TVevozAdProc: the processing component. It is attached to one image holder — a view, a bare
// TIEBitmap, a TBitmap or a TImage — and every image operation runs as one of its methods inside
// one frame:
//   BeginImageProcessing: a bitmap must exist ("Active layer does not contain bitmap"; on an image
//   view, the current layer must hold one, after any asynchronous load has finished), its pixel
//   format must be accepted or convertible (AutoConvertFormat; a refused one saves no entry), then,
//   with AutoUndo, the undo entry is saved and only after it the image converted, so that undo
//   brings back the format it had; under a selection with a mask the selection's box is handed
//   out as a copy.
//   The operation works on ProcBitmap over x1, y1 (inclusive) to x2, y2 (exclusive).
//   EndImageProcessing: the box goes back through the mask (feathered edges blend), the holder
//   is refreshed (Update); DoFinishWork reports 100 and raises OnFinishWork.
// Analysis uses BeginImageAnalysis / EndImageAnalysis: no undo entry, no refresh, and the image
// keeps its pixel format (one the measurement does not take is measured on a converted copy).
//
// Undo and redo keep states in two TIEUndoStore lists, saved and restored by the undo work
// (components/proc_undo.h); public positions count from the newest entry (0). Image entries are
// bitmaps stored where UndoLocation says (ieFile: a temporary file of the bitmap model, deleted
// with the entry).
//
// The clipboard methods live in vevozad_proc_clipboard.cpp, the resize entry points in
// vevozad_proc_resize.cpp, the fills in vevozad_proc_fill.cpp. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/pixel_convert.h"
#include "core/defs.h"
#include "core/progress.h"
#include "core/settings_types.h" // TIEShape
#include "components/io_types.h" // TIETask
#include "components/proc_types.h"
#include "platform/gui/colors.h"
#include "platform/gui/font_desc.h" // TFontStyles
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"
#include "processing/median_wallis.h" // TIEMedFilType
#include "processing/flip.h"          // TIEDeinterlaceMode
#include "bitmap/bw_convert.h"     // TIEThreshMode
#include "bitmap/color_reduce.h"   // TIEPaletteType, TIEDitherType
#include "processing/histogram.h"  // TIEHistogram
#include "processing/compare.h"    // TIECmpMode
#include "processing/fourier_image.h" // TIEFtImageType
#include "processing/pixel_scramble.h" // TIEEncryptionAlgorithm, TIEScrambleKey
#include "processing/transition_params.h" // TIETransitionType, TIETransitionParams
#include "components/attached_view.h"

class TBitmap;
class TFont;
class TIEFtImage;
class TIEImageEffect;
class TIEImageEffectsList;
struct TIEPreviewsDialogCall;
class TIEMask;
class TIETransitionEffects;
class TImage;
class TStringList;
class TIEUndoStore;
// The message words name the operations (core/message_words_ids.h).
enum TMsgLanguageWords : uint16_t;
class TIEProcUndo;
struct TIEProcPreviewState;
class TStream;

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
  TPRPreviewsParams PreviewsParams() const;
  void SetPreviewsParams(TPRPreviewsParams Value);
  TFont* PreviewFont() const;
  void SetPreviewFont(const TFont* Value);
  bool PreviewFontEnabled() const;
  void SetPreviewFontEnabled(bool Value);
  const std::string& FiltersInitialDir() const;
  void SetFiltersInitialDir(const std::string& Value);
  // The parameters of the effects dialog: a default description made on first use.
  TIEImageEffect* IPDialogParams();
  TStringList* PreviewsLog() const;
  int32_t IE_MViewIndex() const { return fMViewIndex; }
  void SetIE_MViewIndex(int32_t Value) { fMViewIndex = Value; }
  std::string VevozAdVersion() const { return "12.5.0"; }
  void SetVevozAdVersion(const std::string&) {}
  // The selection: an image view's, while one is attached; else a rectangle stored here (right and
  // bottom exclusive), which counts when it is set and its right and bottom are above 0.
  bool Selected() const;
  void SetSelected(bool Value) { fSelected = Value; }
  // The bitmap's rectangle without a selection; the image view's selection box (as the view gives
  // it: right and bottom inclusive) while one is attached; else the stored rectangle clamped to the
  // bitmap.
  TRect SelectedRect() const;
  void SetSelectedRect(const TRect& Value) { fSelectedRect = Value; }
  TIETask ProgressTask() const { return fProgressTask; }
  // Also the attached image view's task, which it reports with its progress.
  void SetProgressTask(TIETask Task);
  // The resolution the clipboard writes: an image view's image's, else the settings' DefaultDpiX
  // / DefaultDpiY.
  int32_t GetDpiX() const;
  int32_t GetDpiY() const;

  TIEProgressEvent OnProgress;
  TNotifyEvent OnFinishWork;
  TIEPreviewEvent OnPreview;
  TIESaveUndoEvent OnSaveUndo;
  TIEOnUndoRedoEvent OnUndoRedo;

  // ---- The frame ----
  // Waits for an image view's asynchronous load first. RaiseIfNoBitmap: "Active layer does not
  // contain bitmap" when there is none (CheckBitmapAvailable). False without a bitmap, or when the
  // format is refused (AutoConvertFormat False); True after a conversion.
  bool PrepareIEBitmap(const TIEPixelFormatSet& Formats, bool RaiseIfNoBitmap);
  // An edit that converts the image first: the image must exist (raises as PrepareIEBitmap with
  // RaiseIfNoBitmap), its format must be one of Formats or be converted to one (AutoConvertFormat).
  // With AutoUndo the entry (Caption, OpID) is saved before the conversion, so that undo brings
  // back the depth and the palette the image had. False, with no entry and no change, when the
  // format is refused.
  bool PrepareForEdit(const TIEPixelFormatSet& Formats, const std::string& Caption, int32_t OpID);
  // The image in one of Formats for a member that reads it (channels, the Fourier transform) or
  // replaces it without an entry of its own (joins): as PrepareIEBitmap with RaiseIfNoBitmap, but
  // a conversion is a change of the image like any other, so with AutoUndo its entry (Caption,
  // OpID) is saved first. No entry for an image already in one of Formats, nor for a refused one.
  bool PrepareConverted(const TIEPixelFormatSet& Formats, const std::string& Caption, int32_t OpID);
  // Raises "Active layer does not contain bitmap" without a bitmap, and for an image view whose
  // current layer holds none (a text or shape layer: the working bitmap is then the background's).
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
  // The image to measure in one of Formats (any when empty): the image itself, or a copy converted
  // as AutoConvertFormat would convert it, owned by Copy. Null without a bitmap (raises as
  // PrepareIEBitmap) or when the format is refused.
  TIEBitmap* MeasuredImage(const TIEPixelFormatSet& Formats, std::unique_ptr<TIEBitmap>& Copy);
  void EndImageAnalysis(TIEBitmap* ProcBitmap);
  // The views hold a single bitmap model (no TBitmap storage mode): nothing to switch off.
  void CheckLegacyBitmap(TIEPixelFormat) {}
  // The selection the frame uses: False (whole image) without one. mask is null without a view.
  bool GetReSel(int32_t& SelX1, int32_t& SelY1, int32_t& SelX2, int32_t& SelY2, TIEMask*& mask);
  // Makes the holder show the new pixels (see the .cpp).
  void Update();
  // Reports 100, raises OnFinishWork, task back to ietUnknown.
  virtual void DoFinishWork();

  // ---- The effects dialog and stored effects (vevozad_proc_previews.cpp) ----
  // The effects dialog (installed by the program, components/previews_dialog.h) on the pages of
  // pe (empty: every page) over the selection's box; OK writes the result back (through the
  // selection's mask when there is one, else into the rectangle; a page that changed the size
  // makes the image the result) with one undo entry (AutoUndo). False without a dialog for an
  // image narrower and lower than 2 pixels. Sizes below 1 and places below 0 are not given.
  bool DoPreviews(TPreviewEffects pe = TPreviewEffects{}, bool IsResizeable = true, int32_t FormWidth = -1,
                  int32_t FormHeight = -1, int32_t FormLeft = -1, int32_t FormTop = -1);
  // The dialog from Dest's parameters; the choice goes into Dest, the image never changes. The
  // dialog's size and place carry over to IPDialogParams (and so to the next dialog).
  bool DoPreviews(TPreviewEffects pe, TIEImageEffect& Dest);
  // Applies a description (null: IPDialogParams), or every enabled item of a list in order, to the
  // whole of Dest: a TIEBitmap, a view (its current bitmap) or null (the attached view's bitmap,
  // else the component's). The log text of what was applied, items joined by ", "; with AutoUndo
  // on the component's own bitmap it is also the caption of the one undo entry. Other targets
  // raise "Invalid Destination", a null list "Invalid Source".
  std::string ApplyPreviews(TObject* Dest = nullptr, TIEImageEffect* SourceParams = nullptr);
  std::string ApplyPreviews(TObject* Dest, TIEImageEffectsList* SourceParamsList);

  // ---- Undo and redo ----
  bool CanUndo() const;
  bool CanRedo() const;
  int32_t UndoCount() const;
  int32_t RedoCount() const;
  int32_t UndoLimit() const;
  // Stored only; the stores are trimmed by the next save. Below 0 counts as 0 (no undo).
  void SetUndoLimit(int32_t Value);
  TIELocation UndoLocation() const;
  // Changes where new image entries go; existing entries stay where they are.
  void SetUndoLocation(TIELocation Value);

  // UndoBmp: the picture an image entry keeps (else the component's bitmap); for a full-layer
  // entry, the bitmap of the layer whose pixels it keeps (else the current layer's). On a view
  // with layers the entry knows that layer, and its undo and redo go to it wherever it is then.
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
  // Brings back the state of the newest undo entry and removes the entry, leaving nothing to
  // redo: the change it was saved for is taken back (a cancelled dialog). One image change tells
  // of it, when the entry is gone already.
  void RevertNewestUndo();
  virtual void ClearUndo() { ClearUndoAt(0); }
  void ClearUndoAt(int32_t Position);
  virtual void ClearRedo() { ClearRedoAt(0); }
  virtual void ClearRedoAt(int32_t Position);
  virtual void ClearAllUndo();
  virtual void ClearAllRedo();
  // The stores themselves, for the view and the layers, which mark and read entries.
  TIEUndoStore* UndoStore() const;
  TIEUndoStore* RedoStore() const;
  // Layer LayerIdx was taken out of the view's stack with no undo entry that brings it back (the
  // view calls it for each layer it takes out): in both stores the image entries of that layer go
  // and the entries of the layers above it take their indexes now, one lower, so that their undo
  // and redo go on reaching their own layers. Entries behind the newest one that brings back the
  // whole stack know the stack that one brings back, and stay as they are; so does everything
  // while an undo or redo step restores the stack.
  void ClearUndoOfLayer(int32_t LayerIdx);
  // The same after the view took layers away, or put others in their places, in any other way (a
  // merge, the stack cleared, a background read in place): the entries follow their layers.
  void FollowLayerChanges();
  // ---- The picture's states ----
  // Every state the picture goes through has a number, and each undo and redo entry knows the
  // state it brings back, so the component tells whether the picture shown is the saved one (the
  // one its file holds: opened, read or last saved), whichever way undo and redo went meanwhile.
  // A new entry (but a selection's) is saved for the change that follows it; an undo or redo step
  // brings its entry's state back; a change that no entry was saved for makes a new state.
  uint64_t CurrentState() const;
  bool IsSavedState() const;
  // The picture shown is the saved one from now on.
  void MarkSavedState();
  // A change of the picture that no undo entry tells of: a new state.
  void NoteChange();
  // The attached view's notice of a change of its picture (a TIEImageChangeSource): a read makes no
  // state, nor does the change an entry was just saved for, nor an undo or redo step under way;
  // any other change makes a new one.
  void NoteImageChange(int32_t ChangeSource);
  // Raised when IsSavedState changes.
  TNotifyEvent OnSavedStateChange;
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

  // ==== Crops, tiles, joins, rotation, flips and deinterlace ====
  // (vevozad_proc_geometry.cpp; engines in processing/crop.h, join_morph.h, rotate.h, flip.h.)
  // The whole image, never only the selection's box; each saves its own undo entry (AutoUndo)
  // and ends with Update and DoFinishWork.
  // Rectangle crops: right and bottom inclusive; FillColor -1 is Background, for the parts that
  // lie outside the image. The whole image or an inverted rectangle: nothing, no undo entry.
  void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor FillColor = -1);
  void Crop(const TRect& Rect, TColor FillColor = -1);
  // Rect turned by Rotation (degrees, counter-clockwise); parts outside the image transparent.
  void Crop(const TRect& Rect, double Rotation, TIEAntialiasMode AntialiasMode);
  // The quadrilateral (top-left, top-right, bottom-right, bottom-left of the result) straightened
  // to the rectangle it shows in perspective. Fewer than four corners or degenerate geometry:
  // nothing, no undo entry.
  void Crop(const std::vector<TDPoint>& Quadrilater);
  // To the selection's box (unselected pixels Background); with TransparencyOnly the size stays
  // and unselected pixels turn transparent. Without a view the rectangle selection is the mask.
  // Saves its entry even when nothing is selected.
  void CropSel(bool TransparencyOnly = false);
  // The bounds of what is not Background (within Tolerance per channel); DoCrop crops to them.
  // A picture that is background everywhere gives the whole image. An empty TRect when the
  // frame refuses.
  TRect AutoCrop(int32_t Tolerance, TRGB Background, bool DoCrop = true);
  TRect AutoCrop(int32_t Tolerance, TColor Background, bool DoCrop = true);
  // Bright or dark margins; BorderRate <= 0 does nothing and returns an empty TRect.
  TRect AutoCrop2(double BorderRate = 4.0, bool DoCrop = true);
  // To the box of visible pixels, without an undo entry; nothing when there is no such pixel.
  void CropTransparentBorder();
  // The image repeated columns x rows times ("Tile Image", 59); below 1 x 1 nothing happens.
  void MakeTile(int32_t columns, int32_t rows);
  // Joins Source1 and Source2 (null: the image itself) into the image, which must be or become
  // ie24RGB (0 when refused). The sources are not changed. Returns the overlap removed. No undo.
  int32_t JoinBitmaps(TIEBitmap* Source1, TIEBitmap* Source2, bool JoinVertically, TColor BGColor,
                      bool StripOverlap = false, double MinEquality = 0.99, double Coverage = 1.0);
  // Rotates the whole image ("Rotate -30°" for 30, code 84); BackgroundColor -1 is Background,
  // clNone makes the new corners transparent. An angle of 0 does nothing.
  void Rotate(double Angle, TIEAntialiasMode AntiAliasMode = ierFast, TColor BackgroundColor = -1);
  void Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode, TColor BackgroundColor);
  // Rotates (angle wrapped into [-180, 180]) with Background, then keeps the centre the crop rule
  // gives ("Rotate and Crop", 85, plus the entries of the rotation and of the canvas resize).
  void RotateAndCrop(double Angle, TIEAntialiasMode AntiAliasMode = ierFast, double Rate = 1.0,
                     TIECropAlgorithm CropAlgorithm = iecaSkewedDocument);
  void RotateAndCrop(double Angle, bool AntiAlias, TIEAntialiasMode AntiAliasMode, double Rate);
  // Mirrors the image (48 horizontal, 49 vertical); fdNone saves no entry but still finishes.
  void Flip(TFlipDir dir);
  // ie24RGB (41): iedDiscard repeats every other row; iedIntelliMerge does so, as a second
  // command with its own entry, only when the fields differ by more than 5.0 on average.
  void Deinterlace(TIEDeinterlaceMode mode);
  // ==== end of crops, tiles, joins, rotation, flips and deinterlace ====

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

  // ==== Transition frames and separation of objects ====
  // (vevozad_proc_contours.cpp; engines in processing/transition_frames.h, transition_effects.h
  // and contours.h.)
  // Prepares the frames of a transition from StartBitmap to EndBitmap without a view (EndBitmap
  // may be null only for iettPanZoom: "EndBitmap not assigned"). Both ends are copied: the
  // bitmaps passed in are not changed. A width or height below 0 takes the frame size from the
  // images; BackgroundColor -1 is Background. See IEPrepareTransitionBitmaps.
  void PrepareTransitionBitmaps(TIEBitmap* StartBitmap, TIEBitmap* EndBitmap, TIETransitionType Effect,
                                const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                int32_t iWidth, int32_t iHeight, bool bStretchSmall, TColor BackgroundColor,
                                TResampleFilter ResamplingFilter, TIETransitionParams* Params);
  // Empty rectangles, RectMaintainAspectRatio True, bStretchSmall False.
  void PrepareTransitionBitmaps(TIEBitmap* StartBitmap, TIEBitmap* EndBitmap, TIETransitionType Effect,
                                int32_t iWidth, int32_t iHeight, TColor BackgroundColor,
                                TResampleFilter ResamplingFilter, TIETransitionParams* Params);
  // Parameters of Smoothing, Timing and ResamplingFilter as the pan-zoom filter.
  void PrepareTransitionBitmaps(TIEBitmap* StartBitmap, TIEBitmap* EndBitmap, TIETransitionType Effect,
                                const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                int32_t iWidth, int32_t iHeight, bool bStretchSmall, TColor BackgroundColor,
                                TResampleFilter ResamplingFilter, int32_t Smoothing, TIETransitionTiming Timing);
  // The same from TBitmap ends.
  void PrepareTransitionBitmapsEx(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect,
                                  const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                  int32_t iWidth, int32_t iHeight, bool bStretchSmall, TColor BackgroundColor,
                                  TResampleFilter ResamplingFilter, int32_t Smoothing, TIETransitionTiming Timing);
  void PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect,
                                const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                int32_t iWidth, int32_t iHeight, bool bStretchSmall, TColor BackgroundColor,
                                TResampleFilter ResamplingFilter, int32_t Smoothing, TIETransitionTiming Timing) {
    PrepareTransitionBitmapsEx(StartBitmap, EndBitmap, Effect, StartRect, EndRect, RectMaintainAspectRatio, iWidth,
                               iHeight, bStretchSmall, BackgroundColor, ResamplingFilter, Smoothing, Timing);
  }
  // Empty rectangles, RectMaintainAspectRatio True, bStretchSmall False, Smoothing 255, linear.
  void PrepareTransitionBitmaps(TBitmap* StartBitmap, TBitmap* EndBitmap, TIETransitionType Effect, int32_t iWidth,
                                int32_t iHeight, TColor BackgroundColor, TResampleFilter ResamplingFilter);
  // The frame at TransitionProgress (0..100) as a 24-bit image of the frame size; "Transition has
  // not been prepared!" before any preparation.
  void CreateTransitionBitmap(float TransitionProgress, TIEBitmap* DestBitmap);
  void CreateTransitionBitmap(float TransitionProgress, TBitmap* DestBitmap);
  // The bounding rectangles (right and bottom inclusive, in the coordinates of the image or of the
  // selection's box) of the objects of the image: dark on light, or with the range form pixels
  // outside BackgroundColorBegin .. BackgroundColorEnd (ie24RGB). Quality is the tracing scale (4
  // gives exact boxes; below 1 raises "Invalid scale"); MergeCommonAreas joins overlapping boxes;
  // a box is kept when a side reaches MinSize. Analysis: no undo entry, no change. No list when
  // the frame refuses the image.
  std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas, int32_t MinSize);
  std::optional<std::vector<TRect>> SeparateObjects(int32_t Quality, bool MergeCommonAreas,
                                                    TRGB BackgroundColorBegin, TRGB BackgroundColorEnd,
                                                    int32_t MinSize);

private:
  bool RunPreviewsDialog(TPreviewEffects pe, bool IsResizeable, int32_t FormWidth, int32_t FormHeight,
                         int32_t FormLeft, int32_t FormTop, bool ApplyResult, TIEImageEffect& Params);
  void AcceptPreviews(const TIEPreviewsDialogCall& Call, bool ApplyResult, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2, TIEMask* mask);
  TIEBitmap* PreviewsTarget(TObject* Dest);
  void FinishPreviews(bool OwnUndo, const std::string& Log);
  static void FreeTransition(TIETransitionEffects* Engine);
  std::optional<std::vector<TRect>> separateObjects(int32_t Quality, bool MergeCommonAreas, bool UseRange, TRGB Begin,
                                                    TRGB End, int32_t MinSize);
  // The engine of the prepared transition, and the start image pan and zoom moves over.
  std::unique_ptr<TIETransitionEffects, void (*)(TIETransitionEffects*)> fTransition{nullptr, nullptr};
  std::unique_ptr<TIEBitmap> fTransitionFullBitmap;

public:
  // ==== end of transition frames and separation of objects ====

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
  // Through the format converter into ie1g, ie8p, ie8g, ie16g, ie24RGB, ieCMYK or ie48RGB with
  // the palette and dithering asked. False, the image untouched, when the conversion cannot be
  // made; CheckParametersOnly only checks.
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

  // ==== Colour ranges, casts, transparent colours and chroma key ====
  // (vevozad_proc_colorkey.cpp; engines in processing/color_range.h and chroma_key.h.) Each
  // change runs in the frame: format check, undo entry with its caption and code, selection merge.
  // Every pixel inside [BeginColor, EndColor] becomes CastColor ("Cast Color Range", 18; ie24RGB).
  void CastColorRange(TRGB BeginColor, TRGB EndColor, TRGB CastColor);
  void CastColorRange(TColor BeginColor, TColor EndColor, TColor CastColor);
  // The box OldColor -/+ Tolerance (each channel capped to 0..255) becomes NewColor.
  void CastColorRange(TRGB OldColor, TRGB NewColor, int32_t Tolerance);
  // Counts the pixels inside the HSV box (hue 0..359, saturation and value 0..99; hue not
  // wrapped) and optionally recolours the matched and the other pixels ("Match HSV Range", 61).
  // 0 when the frame refuses the image.
  int32_t MatchHSVRange(int32_t HueBegin, int32_t HueEnd, int32_t SatBegin, int32_t SatEnd, int32_t ValBegin,
                        int32_t ValEnd, bool ColorizeMatched, TRGB MatchColor, bool ColorizeNonMatched,
                        TRGB NonMatchColor);
  // Flood fill of the region similar to the seed ("Flood Fill", 17; ie24RGB and ie32RGB): colour
  // NewColor and, with NewAlpha 0 or more, that alpha (on ie32RGB the fourth byte, 255 when
  // NewAlpha is negative). A seed outside the image changes nothing.
  void CastColor(int32_t BmpX, int32_t BmpY, TColor NewColor, int32_t Tolerance, int32_t SampleSize, bool MaxFilter,
                 int32_t NewAlpha);
  void CastColor(int32_t BmpX, int32_t BmpY, TRGB NewColor, int32_t Tolerance, int32_t SampleSize, bool MaxFilter,
                 int32_t NewAlpha);
  // The same region gets alpha NewAlpha (the channel created) and, unless ColorFill is clNone,
  // colour ColorFill ("Alpha Fill", 16; ie24RGB).
  void CastAlpha(int32_t BmpX, int32_t BmpY, int32_t NewAlpha, int32_t Tolerance, int32_t SampleSize, bool MaxFilter,
                 TColor ColorFill);
  // Pixels inside [MinColor, MaxColor] get alpha Alpha ("Transparent color", 90; ie1g, ie24RGB,
  // ie32RGB). On ie1g only MinColor's red counts: above 0 the white pixels, 0 the black ones.
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
  void SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha);
  // The box Color -/+ Tolerance.
  void SetTransparentColors(TRGB Color, int32_t Tolerance, int32_t Alpha);
  // Outside the frame, any format: "Feather Edges" (46) with AutoUndo, then the bitmap's
  // FeatherAlphaEdges(FeatherDepth, Quick False).
  void FeatherAlphaEdges(int32_t FeatherDepth);
  // Key pixels near the key colour's chroma become white and transparent ("Remove Chroma-Key",
  // 78; ie1g is made ie24RGB first). The key is the pixel (KeyPixelX, KeyPixelY) of the image, or
  // the guessed screen colour when both are -1; another point outside the image changes nothing.
  // Tolerance: 3 times the chroma distance; Saturation 0..99; see _IERemoveChromaKey.
  void RemoveChromaKey(int32_t KeyPixelX, int32_t KeyPixelY, double Tolerance, int32_t Saturation,
                       int32_t FeatherEdges, int32_t HueReduction, bool RemoveNoise);
  void RemoveChromaKey(TRGB KeyColorRGB, double Tolerance, int32_t Saturation, int32_t FeatherEdges,
                       int32_t HueReduction, bool RemoveNoise);
  // The screen colour of the image (of the selection, when there is one, as its sampled mean) and
  // the tolerance that covers it; black and 210.0 when the image cannot be read. No undo entry.
  TRGB GuessChromaKeyColor();
  TRGB GuessChromaKeyColor(double& Tolerance);
  // ==== end of colour ranges and chroma key ====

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

  // ==== Hidden data, password scrambling and comparison ====
  // (vevozad_proc_secure.cpp, vevozad_proc_compare.cpp; engines in processing/hidden_data.h,
  // pixel_scramble.h and compare.h.)
  // Hidden data lives in the least significant bits of an ie24RGB image (converted first with
  // AutoConvertFormat); 0 or "" when the image cannot be had in ie24RGB. No selection applies.
  int32_t GetHiddenDataSpace();
  // Stores what fits of data and returns that count (undo entry "Write Hidden Data", code 107);
  // count -1 marks the image as holding nothing. A count below -1, or a null data with a positive
  // count, stores nothing and returns 0 (no undo entry).
  int32_t WriteHiddenData(const void* data, int32_t count);
  int32_t WriteHiddenText(const std::string& text);
  // The stored count (0 when the image holds none); copies up to maxlen bytes into data (a null
  // data receives nothing). No undo entry.
  int32_t ReadHiddenData(void* data, int32_t maxlen);
  std::string ReadHiddenText();
  // Overwrites the whole capacity with zeros, then stores a count of 0 (two undo entries).
  void ClearHiddenText();

  // Password scrambling of the whole image, alpha included (the selection does not apply; the
  // palette stays): each row is XORed with a keystream, so Decrypt is Encrypt again (undo
  // entries "Encrypt" code 45 and "Decrypt" code 40). It hides the picture and authenticates
  // nothing: a wrong password gives noise. Same-size images under one password share a keystream.
  // The byte form needs at least 16 bytes; the string form a non-empty password (Argon2id, about
  // half a second). A refused key raises EIEException before anything changes.
  void Encrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm);
  void Decrypt(std::span<const uint8_t> Passkey, TIEEncryptionAlgorithm Algorithm);
  void Encrypt(const std::string& Passkey, TIEEncryptionAlgorithm Algorithm);
  void Decrypt(const std::string& Passkey, TIEEncryptionAlgorithm Algorithm);
  // The same with a key already derived (IEPasswordToKey, IEPasskeyToKey): for repeated use.
  void Encrypt(const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm);
  void Decrypt(const TIEScrambleKey& Key, TIEEncryptionAlgorithm Algorithm);

  // Comparisons of the image with SecondImage: pixels are only read, the selection does not
  // apply, no undo entry (see processing/compare.h for the figures). A null SecondImage raises
  // EIEException. Similarity 0 (or false) when the image cannot be had.
  double CompareWith(TIEBitmap* SecondImage, TIEBitmap* DiffBitmap = nullptr, bool CheckAlpha = false,
                     double Coverage = 1.0);
  // Rect of the image against SecondImageRect of SecondImage, each cut to its bitmap.
  double CompareWith(const TRect& Rect, TIEBitmap* SecondImage, const TRect& SecondImageRect,
                     TIEBitmap* DiffBitmap = nullptr, double Coverage = 1.0);
  bool ComputeImageEquality(TIEBitmap* SecondImage, double& psnr_min, double& psnr_max, double& mse_min,
                            double& mse_max, double& rmse_min, double& rmse_max, double& pae_min, double& pae_max,
                            double& mae_min, double& mae_max);
  // The image in ie24RGB (AutoConvertFormat) against SecondImage's histograms.
  double CompareHistogramWith(TIEBitmap* SecondImage, TIECmpMode Mode, bool GrayScale);
  // ==== end of hidden data, password scrambling and comparison ====

  // ==== Warps, perspective, text output, merging and marks ====
  // (vevozad_proc_warp.cpp, vevozad_proc_warp_text.cpp; engines in processing/warps.h,
  // perspective.h, merge.h.) Each runs in the frame (format check, undo entry with its caption
  // and code, the selection's box and merge) unless said otherwise; coordinates are those of the
  // bitmap the frame hands out.
  void Lens(int32_t cx, int32_t cy, int32_t Width, int32_t Height, double Refraction);
  void Wave(int32_t Amplitude, int32_t WaveLength, int32_t Phase, bool Reflective);
  void RadialStretch(double ARed, double BRed, double CRed, double DRed, double AGreen, double BGreen,
                     double CGreen, double DGreen, double ABlue, double BBlue, double CBlue, double DBlue);
  void RoundImage(int32_t RoundWidth, int32_t RoundHeight);
  void Warp(TPoint Origin, TPoint Dest, int32_t BrushSize);
  // Dest = Origin + (WarpX, WarpY).
  void Warp(TPoint Origin, int32_t WarpX, int32_t WarpY, int32_t BrushSize);
  // The whole image (no selection) becomes twice as high with a fading mirror image below.
  void Reflection(int32_t minAlpha, int32_t maxAlpha, int32_t percentage);
  // Source (ie24RGB, not converted; another format draws nothing) mapped onto the corners;
  // alphaMin / alphaMax below 0: no specular range.
  void PerspectiveDraw(TIEBitmap* Source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2,
                       int32_t y2, int32_t x3, int32_t y3, int32_t alphaMin, int32_t alphaMax,
                       bool mergeAlpha);
  // Source fitted into destWidth x destHeight (keeping its proportions, also enlarging) as a
  // card in space; returns where its corners landed (all 0 when a corner lies behind the eye).
  TIEQuadCoords ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, int32_t destWidth,
                            int32_t destHeight, double depth, int32_t translateX, int32_t translateY,
                            double rotateX, double rotateY, int32_t specularAlphaMin,
                            int32_t specularAlphaMax, bool mergeAlpha);
  // The card is the source's size times scale.
  TIEQuadCoords ProjectDraw(TIEBitmap* Source, int32_t centerDestX, int32_t centerDestY, double scale,
                            double depth, int32_t translateX, int32_t translateY, double rotateX,
                            double rotateY, int32_t specularAlphaMin, int32_t specularAlphaMax,
                            bool mergeAlpha);

  // Text drawn on the whole bitmap (every format, no selection mask), or only measured. X and Y
  // may be the position codes -901 (margin of a twentieth), -902 (centred), -903 (far side with
  // the margin) and -904 (far side). Returns the text's rectangle (its rotated bounding box).
  // AutoEnlarge grows the bitmap to the right and bottom (Background) when the text does not
  // fit. MeasureOnly changes nothing and saves no undo entry.
  TRect TextOut(int32_t X, int32_t Y, const std::string& Text, TFont* AFont, int32_t Angle = 0,
                bool AntiAlias = true, bool AutoEnlarge = false, bool MeasureOnly = false);
  // An empty name and a size below 1 keep the default font's.
  TRect TextOut(int32_t X, int32_t Y, const std::string& Text, const std::string& sFontName,
                int32_t iFontSize, TColor cFontColor, TFontStyles Style, int32_t Angle = 0,
                bool AntiAlias = true, bool AutoEnlarge = false, bool MeasureOnly = false);
  // In the rectangle (antialiased).
  TRect TextOut(const TRect& Rect, const std::string& Text, TFont* AFont, int32_t Angle = 0,
                bool MeasureOnly = false);
  TRect TextOut(const TRect& Rect, const std::string& Text, const std::string& sFontName, int32_t iFontSize,
                TColor cFontColor, TFontStyles Style, int32_t Angle = 0, bool MeasureOnly = false);
  // Rich text through the canvas's advanced text engine; CalculateOnly only measures (no undo
  // entry then). Returns the engine's size.
  TSize TextOutEx(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                  int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout, int32_t TextBorderWidth,
                  TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                  TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, TIEShape FrameShape,
                  int32_t FrameWidth, TColor FrameBorderColor, TColor FrameFillColor, TColor FrameFillColor2,
                  TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                  bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly);
  // Without the frame (a rectangle of width 0, no fill).
  TSize TextOutEx(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                  int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout, int32_t TextBorderWidth,
                  TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                  TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, bool WordWrap, bool AutoShrink,
                  bool AntiAlias, bool CalculateOnly);
  // Without text border and gradient.
  TSize TextOutEx(int32_t X, int32_t Y, int32_t W, int32_t H, const std::string& Text, TFont* Font,
                  int32_t TextAngle, TIEAlignment TextAlign, TIELayout TextLayout, TIEShape FrameShape,
                  int32_t FrameWidth, TColor FrameBorderColor, TColor FrameFillColor, TColor FrameFillColor2,
                  TIEGDIPlusGradient FrameFillGradient, double FrameMargin, double TextVertOffset,
                  bool WordWrap, bool AutoShrink, bool AntiAlias, bool CalculateOnly);

  // pcf: percent of the image kept; the source is stretched over the image (or the selection's
  // box). Caption "Merge <pcf>%".
  void Merge(TIEBitmap* SrcBitmap, int32_t pcf);
  void Merge(TBitmap* SrcBitmap, int32_t pcf);
  // Mask ie8g of the image's size: 255 takes the source's pixel, 0 keeps the image's.
  void Merge(TIEBitmap* SrcBitmap, TIEBitmap* Mask);
  void PaintMark(int32_t Frequency, TRGB Color);
  // The pen spot (no frame, no undo entry): see _IEPaintPenSpot. An attached view repaints.
  void PaintPenMarker(int32_t x, int32_t y, int32_t Width, TColor Color, TColor BackgroundColor,
                      int32_t Tolerance);
  // ==== end of warps, perspective, text output, merging and marks ====

private:
  void FreeOwnedBitmap();
  TIEBitmap* MakeOwnedBitmap();
  void RewrapTBitmap();
  void ViewBitmapChange(TIEChangeType Change);
  void UnregisterView();
  void* fViewHandle = nullptr;
  // The clipboard work (components/proc_clipboard.h).
  friend class TIEProcClipboard;

  bool fAutoUndo = false;
  TIEAttachedView* fVevozAdView = nullptr;
  // The attached view's layers, null without a view or for a view without layers.
  TIELayeredView* LayeredView() const { return fVevozAdView ? fVevozAdView->LayeredView() : nullptr; }
  TColor fBackground = 0;
  std::unique_ptr<TIEProcPreviewState> fPreviews; // components/proc_preview_state.h
  TImage* fTImage = nullptr;
  TIEBitmap* fIEBitmap = nullptr;
  std::unique_ptr<TIEBitmap> fOwnedBitmap; // fIEBitmap when the component made it
  std::unique_ptr<TIEBitmap> fProcBox;     // the selection's box handed out by the frame
  bool fAutoConvertFormat = true;
  bool fSelected = false;
  TRect fSelectedRect{0, 0, 0, 0};
  int32_t fMViewIndex = -1;
  std::unique_ptr<TIEProcUndo> fUndo; // the undo work, components/proc_undo.h
  TBitmap* fBitmap = nullptr;
  TIETask fProgressTask = ietUnknown;
};
