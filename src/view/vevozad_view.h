#pragma once
// TVevozAdView: the image view. It holds the layer stack (layer 0 is the background image), maps
// between client and bitmap coordinates at the current zoom and scroll position, and composes
// the layers into a back buffer that its window shows.
//
// Zoom is a percentage per axis. Client coordinates become bitmap coordinates only through
// XScr2Bmp / YScr2Bmp; the scroll position (ViewX, ViewY) is in zoomed pixels.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/message_words_ids.h"
#include "core/progress.h"
#include "layers/layer_types.h"
#include "platform/gui/timer.h"
#include "view/ie_view.h"
#include "view/layer_drawing.h"
#include "view/transition_effects.h"
#include "view/vectorized_selection.h"

class TCanvas;
class TIEBitmap;
class TIELayer;
class TIEImageLayer;
class TVevozAdIO;
class TVevozAdProc;
class TStream;
class TStrings;
class TStringList;
class TIEMask;
enum TIEIOWorkType : int;
enum TIETask : int;

// Registers the view's cursors 1778 .. 1817 from the resources "IECURSOR_<id>" (PNG files) in the
// screen's cursor list; ids without a file are left to the host's stock shapes. The first view
// runs it; call it again after moving the resource folder.
void IELoadViewCursors();
// The same, the first time only (every view's constructor).
void IELoadViewCursorsOnce();

enum TIEDisplayOption : int {
  iedoDisableAutoFitWhenZoom = 0, iedoPaintWhenOffScreen, iedoMaintainAROnZoomSelect
};
using TIEDisplayOptions = TIESet<TIEDisplayOption, 16>;
enum TIESoftCropMode : int { iesfNone = 0, iesfAlphaBlend = 1, iesfGrid = 2, iesfAdd = 3 };

using TIELayerNotify = std::function<void(TObject* Sender, int32_t Layer, TIELayerEvent Event)>;
using TIENewLayerEvent = std::function<void(TObject* Sender, int32_t LayerIdx, TIELayerKind LayerKind)>;
using TIEMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TIEBeforeDrawLayerEvent = std::function<void(TObject* Sender, TIEBitmap* Bitmap, int32_t LayerIndex)>;

class TVevozAdView : public TIEView, public TIELayeredView {
public:
  // One image layer (layer 0) over an empty bitmap, current, locked and without box.
  TVevozAdView();
  ~TVevozAdView() override;

  // ---- Attached components (made on first use) ----
  TVevozAdIO* IO();
  TVevozAdProc* Proc();
  bool Modified() const;
  void SetModified(bool Value) override;

  // ---- Working image ----
  TIEBitmap* IEBitmap() const { return fIEBitmap; }
  TIEBitmap* GetIEBitmap() override { return fIEBitmap; }
  bool IsIEBitmapValid(bool ForceImage = false) override;
  // Replaces the working image reference by Bmp when it is CheckBmp.
  void IE_SetBitmap(TIEBitmap* Bmp, TIEBitmap* CheckBmp);
  // Background loads are not run by the view yet: the image is always ready.
  void WaitForImageReady() override {}
  int32_t IEBitmap_Width() const;
  int32_t IEBitmap_Height() const;

  // ---- Layer stack ----
  int32_t LayersCount() const override { return int32_t(fLayers.size()); }
  // An index outside 0 .. count - 1 raises EIEException "Index out of bounds (%d)".
  TIELayer* GetLayer(int32_t Index) const;
  TIELayer* CurrentLayer() const;
  int32_t IndexOfLayer(const TIELayer* Layer) const;
  int32_t LayersCurrent() const override { return fLayersCurrent; }
  void SetLayersCurrent(int32_t Value) { SetLayersCurrentEx(Value, false, false, true); }
  bool SetLayersCurrentEx(int32_t Value, bool bUserAction, bool bDeselectAll, bool DoUpdate) override;
  // Inserts a layer of Kind at Position (kept below a masked pair; only an image layer may become
  // the background) and returns where it went. Image layers take SrcBitmap (copied with
  // DoCopyBitmap, else adopted) or a new image filled with the background colour.
  int32_t LayersInsertEx(int32_t Position, TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                         int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo,
                         bool AssignDefaults, bool SelLayer);
  int32_t LayersAddEx(TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height,
                      TIEBitmap* SrcBitmap, bool DoCopyBitmap, bool DoSaveUndo, bool AssignDefaults, bool SelLayer);
  // The public family: a new current layer at the top, reported through OnNewLayer.
  int32_t LayersAdd(TIELayerKind Kind, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0, int32_t Height = 0);
  int32_t LayersAdd(TIEBitmap* Bitmap, int32_t PosX, int32_t PosY, bool DoCopy);
  int32_t LayersAdd(TIELayerKind Kind, const TRect& Rect);
  // A new image of at least 1 x 1 in PixelFormat.
  int32_t LayersAdd(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, int32_t PosX, int32_t PosY);
  // The file is loaded into the new layer by the view's I/O component.
  int32_t LayersAdd(const std::string& FileName, int32_t PosX, int32_t PosY);
  // A copy of Layer; PosX, PosY from 0 and Width, Height above 0 are applied to it.
  int32_t LayersAdd(TIELayer* Layer, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height);
  int32_t LayersInsert(int32_t Position, TIELayerKind Kind, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0,
                       int32_t Height = 0);
  virtual void LayersRemove(int32_t LyrIndex, bool SwapBackgroundProps = false);
  void LayersRemoveEx(int32_t LyrIndex, bool SaveUndo, bool CallLayerNotify, bool SwapBackgroundProps,
                      bool UpdateSelection);
  void LayersClear(bool ClearLayer0);
  void LayersArrangeEx(int32_t CurIndex, int32_t NewIndex, bool SaveUndo, bool CallLayerNotify,
                       bool SwapBackgroundProps);
  void LayersArrange(int32_t CurIndex, int32_t NewIndex, bool SwapBackgroundProps);
  void LayersMove(int32_t CurIndex, int32_t NewIndex) { LayersArrange(CurIndex, NewIndex, false); }

  // ---- Layer properties by name (layer indexes: -3 all, -2 the selected ones) ----
  // Props (when given) or PropName = Value applied to the named layers from the top down, with
  // an undo entry (UndoMsg, or "Layer Properties") when SaveUndo and the processing component
  // asks; then an update. Other indexes do nothing.
  void LayersSetPropertiesEx(int32_t LayerIndex, TStrings* Props, const std::string& PropName,
                             const std::string& Value, bool SaveUndo, const std::string& UndoMsg);
  void LayersSetProperties(int32_t LayerIndex, const std::string& PropName, const std::string& Value);
  void LayersSetProperties(int32_t LayerIndex, const char* PropName, const char* Value) {
    LayersSetProperties(LayerIndex, std::string(PropName), std::string(Value));
  }
  void LayersSetProperties(int32_t LayerIndex, const std::string& PropName, int32_t Value);
  void LayersSetProperties(int32_t LayerIndex, const std::string& PropName, double Value);
  void LayersSetProperties(int32_t LayerIndex, const std::string& PropName, bool Value);
  void LayersSetProperties(int32_t LayerIndex, TStrings* Props);
  // Lines applied to every new layer inserted with AssignDefaults (made on first use).
  TStrings* LayerDefaults();

  // ---- Merging and conversion (layer indexes: -3 all, -2 the selected ones) ----
  // The work the view reports progress for (ietLayers while layers merge).
  TIETask ProgressTask() const { return fProgressTask; }
  void SetProgressTask(TIETask Value) { fProgressTask = Value; }
  // Non-image layers (from 1 up) become image layers (drawn at QualityFactor, transparent
  // margins cropped with CropAlpha) or polyline layers; with ConvertImages, image layers get their
  // rotation and opacity into their pixels. Other indexes or kinds do nothing.
  void LayersConvertLayersEx(int32_t LayerIndex, TIELayerKind DestType, double QualityFactor, bool CropAlpha,
                             bool ConvertImages, bool DoSaveUndo, bool SmoothEdges);
  void LayersConvertToImageLayers(int32_t LayerIndex, double QualityFactor, bool CropAlpha, bool ConvertImages);
  // The merge of two layers into Destination; the layers stay (non-image ones become image layers).
  // A mask layer merged with its layer gives the layer cut by the mask over transparency.
  void LayersMergeTo(int32_t Layer1, int32_t Layer2, TIEBitmap* Destination);
  // The lower of the two becomes their merge (current); the upper one and its mask go with
  // RemoveUpperLayer.
  void LayersMerge(int32_t Layer1, int32_t Layer2, bool RemoveUpperLayer);
  // The listed layers become one at the first listed index; an empty list merges all layers.
  void LayersMerge(const std::vector<int32_t>& LayerList);
  // The selected layers (with the background when asked) become one.
  void LayersMerge(bool IncludeBackground);
  // Flattens the stack: pairwise with transparency kept, or painted once into an opaque image.
  void LayersMergeAll(bool AlphaCompositing);
  // Paints every layer into Destination as the view shows it at 100 %; AdjustBitmap sizes it to
  // the layers' box (new area in the background colour) and puts the box's corner at 0, 0.
  void LayersDrawTo(TIEBitmap* Destination, bool AdjustBitmap) override;
  // The flattened image of a copy of the view; this view, its layers and its undo stay as they
  // are. The file and stream forms answer false when the save was aborted.
  bool LayersSaveMergedTo(TIEBitmap* Destination, bool FastOutput) override;
  bool LayersSaveMergedTo(const std::string& Filename, bool FastOutput);
  bool LayersSaveMergedTo(TStream* Stream, int32_t FileType, bool FastOutput);

  // ---- Layered stream ----
  // Writes the stack (or the chosen part) as a layered stream at the stream's position: records
  // with CompressionFormat (a file type or a raw dump, io/layer_stream.h: IELayersRawPixels and
  // the rest), an optional JPEG thumbnail of ThumbnailSize. ProgressEvent (may be empty) gets 0 and
  // one step before each record. The current layer and the settings come back as they were.
  void LayersSaveToStream(TStream* Stream, int32_t CompressionFormat, bool SelectedOnly, bool ExcludeLayer0,
                          bool ExcludeImageLayers, bool SaveThumbnail, const TIEProgressEvent& ProgressEvent) override;
  // Reads a layered stream: without Append the stored layers replace the stack (layer 0 stays the
  // same object), with Append they go on top. False, nothing changed, when no layered stream
  // starts at the position. Every record is read before the stack changes, so a damaged stream
  // raises EIEException and leaves the layers as they were.
  bool LayersLoadFromStream(TStream* Stream, bool Append, const TIEProgressEvent& ProgressEvent) override;
  // The whole stack to a file (written beside it, then renamed), no thumbnail.
  void LayersSaveToFile(const std::string& FileName, int32_t CompressionFormat);
  bool LayersLoadFromFile(const std::string& FileName, bool Append);

  // ---- What the components call (see components/attached_view.h) ----
  TIELayeredView* LayeredView() override { return this; }
  void LayersSaveRecords(TStream* Stream, bool PixelsOfCurrent) override;
  void LayersRestoreRecords(TStream* Stream) override;
  TIEBitmap* ImageLayerBitmap(int32_t Index) override;
  std::unique_ptr<TIEBitmap> CurrentLayerPicture() override;
  bool CanDeleteLayers() const override;
  bool AutoUndoLayerChanges() const override;
  void RemoveSelectedLayers(bool DeleteOnly) override;
  int32_t AddPastedImageLayer() override;
  void MoveCurrentLayerBy(double DX, double DY) override;
  void DoLayerSelectionChange() override;
  void LayersAddPSD(std::vector<TPSDLayer>& Layers, bool Replace, int32_t Width, int32_t Height) override;
  void LayersForPSD(std::vector<TPSDLayer>& Layers, TIEBitmap& Merged) override;
  void LayersToSVG(const std::string& FileName, TStream* Stream, TIEBitmap* Bitmap, int32_t ImageCompression,
                   TProgressRec& Progress) override;

  // ---- Layer selection (bitmap coordinates unless named) ----
  void LayersSelectByGroupIndex(int32_t GroupIndex, bool Select, bool bUserAction);
  void LayersSelectMaskOfLayer(int32_t LayerIndex, bool Select, bool bUserAction);
  // Selects the layers whose client box overlaps ScrRect (touching does not count); a rectangle
  // under 20 pixels both ways selects nothing.
  void LayersSelectRange(const TRect& ScrRect);
  // The box of the layers (all, or the selected ones) in layer 0's pixels; zero when none counts.
  TIERectangle LayersRect(bool SelOnly = false, bool ExcludeLayer0 = false) const;
  int32_t MaxLayerWidth() const { return LayersRect().width; }
  int32_t MaxLayerHeight() const { return LayersRect().height; }
  // The topmost visible, selectable layer under client point (x, y), -1 when none.
  int32_t FindLayerAt(int32_t x, int32_t y, bool SelectablesOnly = true, bool SelectTransparent = false);
  void LayersDeselectAll(bool bUserAction);
  // Selects every layer above the background (locked ones only with bIncludeLocked); only with
  // loAllowMultiSelect.
  void LayersSelectAll(bool bIncludeLocked);
  // Makes Idx current and selected (AddToSel keeps the others; on a selected layer it toggles it
  // off). -9997 and -9998 step to the previous and next visible, selectable layer, wrapping.
  void LayersSelectEx(int32_t Idx, bool AddToSel);
  int32_t LayersSelCount(bool CountBackgroundLayer) const override;

  TIELayerOptions LayerOptions() const { return fLayerOptions; }
  void SetLayerOptions(TIELayerOptions Value) { fLayerOptions = Value; }
  int32_t LayersCaching() const { return fLayersCaching; }
  // -1 caches every layer and only stores; any other value also clears every layer's cache.
  void SetLayersCaching(int32_t Value);
  bool LayersSelectConstrains() const { return fLayersSelectConstrains; }
  void SetLayersSelectConstrains(bool Value) { fLayersSelectConstrains = Value; }
  bool LayersCropped() const { return fLayersCropped; }
  void SetLayersCropped(bool Value) { fLayersCropped = Value; }
  bool LayersFastOutput() const { return fLayersFastOutput; }
  void SetLayersFastOutput(bool Value) { fLayersFastOutput = Value; }
  // The filter of layers drawn at a size other than their picture's.
  TResampleFilter LayersMergeFilter() const { return fLayersMergeFilter; }
  void SetLayersMergeFilter(TResampleFilter Value) { fLayersMergeFilter = Value; }
  // True while the user drags a layer (no interactive editing yet: never).
  bool LayersFastDrawingActive() const { return fLayersFastDrawingActive; }
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  int32_t MinBitmapSize() const { return fMinBitmapSize; }
  void IE_SetLayerChangePending(bool Value) { fPendingLayersChange = Value; }
  bool LayerChangePending() const { return fPendingLayersChange; }

  // ---- Zoom and mapping ----
  double Zoom() const { return fZoomX; }
  double ZoomX() const { return fZoomX; }
  double ZoomY() const { return fZoomY; }
  void SetZoom(double v) { SetZoomEx(v, ssBoth, false, true); }
  void SetZoomX(double v) { SetZoomEx(v, ssHorizontal, false, true); }
  void SetZoomY(double v) { SetZoomEx(v, ssVertical, false, true); }
  void SetZoomEx(double v, TScrollStyle UpdateDir, bool ResetViewY, bool DoUpdate);
  void SetZoomKeepingCenter(TScrollStyle UpdateDir, double v);
  void ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center);
  void ZoomIn(bool FitAndFullOnly = false, int32_t X = -1, int32_t Y = -1);
  void ZoomOut(bool FitAndFullOnly = false, int32_t X = -1, int32_t Y = -1);
  void Fit(bool StretchSmall = true, double Cropping = 0);
  // Zooms the selection's box to the whole control and removes the selection; nothing without a
  // selection of at least 2 x 2 starting inside the bitmap.
  void ZoomSelection(bool AspectRatio);
  // Each axis zoomed on its own to fill the client area.
  void Stretch();
  // The layers' width (height) fills the client area, room left for the other scroll bar.
  void FitToWidth();
  void FitToHeight();
  double GetIdealZoom(double Cropping = 0);
  void GetIdealZoom(double& x, double& y, bool IgnoreScrollBars);
  double GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode);
  void CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge, bool NoVertSB,
                 bool NoHorizSB);
  // The largest zoom whose lookup tables stay within their entry limit for the layers area.
  double MaxZoomX() const;
  double MaxZoomY() const;

  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  void SetViewX(int32_t v);
  void SetViewY(int32_t v);
  void SetViewXY(int32_t x, int32_t y);
  void GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const;
  void GetMaxViewXY(int32_t& mx, int32_t& my);
  void CenterImage();

  int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false) const override;
  int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false) const override;
  int32_t XBmp2Scr(int32_t x, bool CurrentLayer = false) const;
  int32_t YBmp2Scr(int32_t y, bool CurrentLayer = false) const;

  // Client size less rulers: the control's size with iedoPaintWhenOffScreen or a parent, else 50.
  int32_t ClientW() const;
  int32_t ClientH() const;

  bool AutoShrink() const { return fAutoShrink; }
  void SetAutoShrink(bool v) { fAutoShrink = v; fTempDisableAutoFit = false; }
  bool AutoStretch() const { return fAutoStretch; }
  void SetAutoStretch(bool v) { fAutoStretch = v; fTempDisableAutoFit = false; }
  bool AutoFit() const { return fAutoShrink && fAutoStretch; }
  void SetAutoFit(bool v) { fAutoShrink = fAutoStretch = v; fTempDisableAutoFit = false; }
  TIEHAlign CenterAlignH() const { return fHAlign; }
  TIEVAlign CenterAlignV() const { return fVAlign; }
  bool Center() const { return fHAlign == iehCenter && fVAlign == ievCenter; }
  void SetCenter(bool v);
  TIEDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TIEDisplayOptions v) { fDisplayOptions = v; }

  // ---- Placement state (client coordinates) ----
  int32_t OffX() const { return fOffX; }
  int32_t OffY() const { return fOffY; }
  int32_t ExtX() const { return fExtX; }
  int32_t ExtY() const { return fExtY; }
  int32_t ScX() const { return fScX; }
  int32_t ScY() const { return fScY; }
  int32_t RW() const { return fRW; }
  int32_t RH() const { return fRH; }
  // How many times the lookup tables were built (they are rebuilt only on zoom or size change).
  int64_t LookupTableBuilds() const { return fLutBuilds; }
  void CalcImagePlacement();
  void UpdateVisibleRect();

  // ---- Rendering ----
  // Composes background, layers and soft crop into ABitmap (ie24RGB, at least the image area).
  void PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets);
  TIEBitmap* BackBuffer() const { return fBackBuffer.get(); }
  TColor BackgroundOuter() const { return fBackgroundOuter; }
  void SetBackgroundOuter(TColor v) { fBackgroundOuter = v; fUpdateBackBuffer = true; Update(); }
  // The blurred picture behind iebsBlurredImage: layer 0 fitted into the control at opacity 0.75
  // over the background colour, blurred with radius 8. Rebuilt when the image, the colour or the
  // control's size changed.
  void UpdateLiveBackground(TIEBitmap* Source);
  TIEBitmap* LiveBackground() const { return fLiveBackground.get(); }
  void SetBackground(TColor Value) override;
  TIESoftCropMode SoftCrop() const { return fSoftCrop; }
  void SetSoftCrop(TIESoftCropMode v) { fSoftCrop = v; fUpdateReason = ieurComponentStuffChanged; Update(); }
  int32_t SoftCropValue() const { return fSoftCropValue; }
  void SetSoftCropValue(int32_t v) { fSoftCropValue = v; fUpdateReason = ieurComponentStuffChanged; Update(); }
  TResampleFilter ZoomFilter() const { return fZoomFilter; }
  void SetZoomFilter(TResampleFilter v) { fZoomFilter = v; fUpdateBackBuffer = true; Update(); }
  void SetMinBitmapSize(int32_t v) { fMinBitmapSize = v; Update(); }
  void SetEnableAlphaChannel(bool v) { if (v != fEnableAlphaChannel) { fEnableAlphaChannel = v; Update(); } }
  // No interactive layer editing yet.
  bool LayerEditingMode() const { return false; }
  // The bitmap area shown, corners inclusive. Setting zooms so that (x1, y1)-(x2, y2) fills the
  // client area; a rectangle without width or height is ignored.
  TRect VisibleBitmapRect() const;
  void SetVisibleBitmapRect(const TRect& R);
  // Paints what is invalid now (the window's paint message) and copies it to the surface.
  void PaintRect(const TRect& rc);

  // ---- Layer boxes and grips (client coordinates) ----
  // Boxes around every layer, selected or not.
  bool LayersDrawBox() const { return fLayersDrawBox; }
  void SetLayersDrawBox(bool v) { fLayersDrawBox = v; fUpdateBackBuffer = true; Update(); }
  void SetLayersBoxStyle(TPenStyle PenStyle, TPenMode PenMode, int32_t PenWidth, TColor PenColor);
  TIEGripStyle GetLayersGripStyle() const { return fLyrGripStyle; }
  void SetLayersGripStyle(const TIEGripStyle& Value) { fLyrGripStyle = Value; Update(); }
  void SetLayersGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle, int32_t GripSize,
                          TIEGripShape Shape);
  // Rectangle k belongs to grip k + 1: corners, sides, rotation centre, rotation handle (its left
  // and right -1 when the layer has none).
  std::array<TRect, 10> GetLayerGripRects(int32_t LayerIndex);
  // Painters of the back buffer's gadgets, through its canvas.
  void DrawLayerBox(TIEBitmap* ABitmap, int32_t LayerIndex);
  void DrawLayerGrips(TIEBitmap* ABitmap, int32_t LayerIndex);
  void DrawLayerRotateGrip(TIEBitmap* ABitmap, int32_t LayerIndex);
  void DrawLayerRotationCenter(TIEBitmap* ABitmap, int32_t LayerIndex);
  // Dims every other pixel of a 24-bit bitmap outside the layer's client box to (97, 97, 97).
  void DrawLayerOuterArea(TIEBitmap* ABitmap, int32_t LayerIndex);
  // A small grip at each point a line, polyline or angle layer last drew (not when locked).
  void DrawLayerPoints(TCanvas* ACanvas, int32_t LayerIndex);
  std::function<void(TObject* Sender, TCanvas* ACanvas, int32_t LayerIndex)> OnDrawLayerBox;
  std::function<void(TObject* Sender, TIEBitmap* ABitmap, int32_t LayerIndex, TIEGrip Grip, const TRect& Rect)>
      OnDrawLayerGrip;

  // ---- Content ----
  // True without a valid bitmap; QuickCheck: narrower and lower than 2 pixels; otherwise false
  // for a loaded image or a modified one of at least 2 x 2, else whether the bitmap is blank.
  bool IsEmpty(bool QuickCheck = false);
  // The bitmap filled with the background colour, without alpha; then updated.
  void Clear();
  // A 1 x 1 bitmap, cleared; the view no longer holds a loaded image.
  void Blank();
  bool ImageHasContent() const { return fImageHasContent; }
  void IE_SetImageHasContent(bool Value) { fImageHasContent = Value; }

  // ---- Zone cursor ----
  TIECursorShape ZoneCursor() const { return fZoneCursor; }
  void SetZoneCursor(TIECursorShape Value);
  // One number: width x 10000 + height from 10000 on, else the size of both sides; read back as
  // the width alone when both sides are equal.
  int32_t ZoneCursorSize() const;
  void SetZoneCursorSize(int32_t Value);
  TPoint ZoneCursorExtent() const { return fZoneCursorSize; }

  // ---- Delayed zoom filter ----
  // While zooming or scrolling, layers are drawn without filter; DelayZoomTime paint cycles after
  // the last change the view draws once more with ZoomFilter.
  bool DelayZoomFilter() const { return fDelayZoomFilter; }
  void SetDelayZoomFilter(bool Value) { fDelayZoomFilter = Value; }
  int32_t DelayZoomTime() const { return fDelayZoomTicks; }
  void SetDelayZoomTime(int32_t Value) { fDelayZoomTicks = Value; }
  void SetViewStable(bool Stable);
  int32_t ViewStableCount() const { return fViewStable; }
  // The outline painter's cycle: run after every paint and by the outline timer while the view
  // settles.
  void PaintSelectionOutline();

  // ---- Update ----
  void Update() override;
  void LockPaint() override { ++fLockPaint; }
  int32_t UnlockPaint() override;
  int32_t NPUnlockPaint() override;
  int32_t PaintLockCount() const { return fLockPaint; }
  void LockUpdate() override { ++fUpdateLocked; }
  void UnlockUpdate() override;
  int32_t UpdateLockCount() const { return fUpdateLocked; }
  void ImageChange(int32_t ChangeSource) override;

  // ---- Interaction modes ----
  // Writing either set makes the combination consistent (most items exclude each other) and
  // enables the tool objects it needs; an item whose tool has not come yet raises its seam
  // before anything changes.
  TIEMouseInteract MouseInteractGeneral() const { return fMsInteractGeneral; }
  void SetMouseInteractGeneral(TIEMouseInteract Value);
  TIEMouseInteract MouseInteract() const { return fMsInteractGeneral; }
  void SetMouseInteract(TIEMouseInteract Value) { SetMouseInteractGeneral(Value); }
  TIEMouseInteractLayers MouseInteractLayers() const { return fMsInteractLayers; }
  void SetMouseInteractLayers(TIEMouseInteractLayers Value);
  // Back to the sets in force before the colour picker.
  void RestorePrevMouseInteractions();
  // No editing tool object exists yet: these answer for an empty tool list.
  bool IsAnyCursorToolEnabled() const { return false; }
  void CancelTools() {}
  bool EnactCurrentTool() { return false; }
  TIEShiftLocks ShiftKeyLock() const { return fShiftKeyLock; }
  void SetShiftKeyLock(TIEShiftLocks Value) { fShiftKeyLock = Value; }

  // ---- Cursors and hints ----
  // The user's cursor: OnSetCursor may change it; it is shown at once.
  void SetCursor(TCursor Value);
  TCursor UserCursor() const { return fLCursor; }
  // A cursor for the current interaction (none, -1, while a zone cursor is drawn).
  void SetTempCursor(TCursor Value, bool bOnMouseDown);
  void RestoreCursor();
  bool IsCursorCustom() const;
  bool AutoCursors() const { return fAutoCursors; }
  void SetAutoCursors(bool Value) { fAutoCursors = Value; }
  TIECursorShape CurrZoneCursor() const { return fCurrZoneCursor; }
  void IE_SetCurrentZoneCursor(TIECursorShape Value) { fCurrZoneCursor = Value; }
  void SetInteractionHint(const std::string& Text, int32_t x, int32_t y, const std::string& minText, bool Center = false);
  void SetInteractionHintEx(int32_t Op, std::string Text, int32_t x, int32_t y, std::string minText, bool Center);
  const std::string& InteractionHint() const { return fInteractionHint; }
  const std::string& InteractionHintMinText() const { return fInteractionHintMinText; }
  TPoint InteractionHintPt() const { return fInteractionHintPt; }
  int32_t InteractionHintOp() const { return fInteractionHintOp; }
  bool EnableInteractionHints() const { return fEnableInteractionHints; }
  void SetEnableInteractionHints(bool Value) { fEnableInteractionHints = Value; }

  // ---- Notifications ----
  // After zoom (1) and scroll (0) changes: OnViewChange, then the navigator follows.
  virtual void DoViewChange(int32_t Change);
  virtual void DoViewChanging(int32_t Change, double& newValue);
  void DoViewChangingInt(int32_t Change, int32_t& Value);
  // Around every operation of the I/O component: OnImageLoaded after a load, OnIONotify always.
  void DoIONotify(TIEIOWorkType Event) override;
  void QueueIONotify(TIEIOWorkType Event) override;
  void DoImageSeek(TIEIOSeekDestination Destination, const std::string& FileName, int32_t& NewIndex) override;
  TIEProgressEvent OnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Value);
  std::function<void(TObject*)> OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(std::function<void(TObject*)> Value);

  // ---- Navigator ----
  // Nav (not owned) shows this view's image and a selection over the visible area; moving that
  // selection scrolls this view. Nav going away unlinks it; nullptr unlinks.
  void SetNavigator(TVevozAdView* Nav, TIENavigatorOptions Options);
  TVevozAdView* Navigator() const { return fNavigator; }
  bool IsNavigator() const { return fIsNavigator; }
  void SyncNavigator();

  // ---- Selection (the parts the view's own modes use) ----
  TIESelectionBase SelectionBase() const override { return fSelectionBase; }
  void SetSelectionBase(TIESelectionBase Value) { fSelectionBase = Value; }
  void SwapSelectionBase() { std::swap(fSelectionBase, fSavedSelectionBase); }
  TIESelectionOptions SelectionOptions() const { return fSelectionOptions; }
  void SetSelectionOptions(TIESelectionOptions Value) { fSelectionOptions = Value; }
  int32_t SelectionAbsWidth() const { return fSelectionAbsWidth; }
  int32_t SelectionAbsHeight() const { return fSelectionAbsHeight; }
  void SetSelectionAbsWidth(int32_t Value) { fSelectionAbsWidth = Value; }
  void SetSelectionAbsHeight(int32_t Value) { fSelectionAbsHeight = Value; }
  double SelectionLockAspectRatio() const { return fSelectionLockAspectRatio; }
  // A ratio other than 0 makes the selection sizeable.
  void SetSelectionLockAspectRatio(double Value);
  // The selection's bounding box in bitmap pixels (0 without selection).
  int32_t SelX1() const { return fSelBox.Left; }
  int32_t SelY1() const { return fSelBox.Top; }
  int32_t SelX2() const { return fSelBox.Right; }
  int32_t SelY2() const { return fSelBox.Bottom; }
  bool Selected() const { return fSelected; }
  TIEVectorizedSelection* VectorizedSelection() const { return fVectorizedSelection.get(); }
  TIEMask* SelectionMask() const { return fSelectionMask.get(); }
  int32_t SelectionIntensity() const { return fSelectionIntensity; }
  // The rectangle core (client or bitmap coordinates by SelectionBase): corners ordered and
  // clamped, the right and bottom edges exclusive. A rectangle without width or height is ignored.
  void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op, bool MaintainAspect, bool Clip);
  void BeginSelect();
  // Rasterises the polygons into the mask; an empty result drops the selection.
  virtual void EndSelect();
  void Deselect();
  bool VisibleSelection() const { return fVisibleSelection; }
  void SetVisibleSelection(bool Value);
  TColor SelColor1() const { return fVectorizedSelection->Color1; }
  TColor SelColor2() const { return fVectorizedSelection->Color2; }
  void SetSelColor1(TColor Value) { fVectorizedSelection->Color1 = Value; }
  void SetSelColor2(TColor Value) { fVectorizedSelection->Color2 = Value; }
  // The client rectangle the last rectangle outline was drawn on (corners inclusive).
  TRect LastSelectionRect() const { return fNavigatorActualRect; }
  // Draws the ants of a rectangle selection on the window surface.
  void PaintSelection(bool FromTimer);
  // Rectangle selection through the full selection engine (not here yet).
  virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op = iespReplace);

  // ---- Mouse ----
  double MouseScrollRate() const { return fMouseScrollRate; }
  void SetMouseScrollRate(double Value) { fMouseScrollRate = Value; }
  // One wheel notch (Delta +1 toward the user) by the wheel parameters (the Alt ones with Ctrl).
  void DoMouseWheelAction(int32_t Delta, int32_t X, int32_t Y);
  // One scroll-bar command; true when the origin moved.
  bool DoVertScroll(TIEScrollCommand Command, int32_t Position);
  bool DoHorizScroll(TIEScrollCommand Command, int32_t Position);
  void HandleDblClick(int32_t X, int32_t Y, bool Shift);
  // While a drag leaves the image, scrolls towards the pointer now and every 200 ms.
  void MouseMoveScroll();
  bool MouseMoveScrolling() const { return fMouseMoveScrolling; }
  bool RectSelecting() const { return fRectSelecting; }
  bool DoubleClicking() const { return fDoubleClicking; }
  // The popup menus the view offers by mode; a control with a menu of its own shows that one.
  TIEViewModes PopupMenus() const { return fPopupMenus; }
  void SetPopupMenus(TIEViewModes Value) { fPopupMenus = Value; }
  bool HasOwnPopupMenu() const { return fOwnPopupMenu; }
  void SetHasOwnPopupMenu(bool Value) { fOwnPopupMenu = Value; }

  // ---- Overlays ----
  TIEGridKind DisplayGridKind() const { return fDisplayGridKind; }
  void SetDisplayGridKind(TIEGridKind Value);
  bool DisplayGrid() const { return fDisplayGridKind != iedgNone; }
  void SetDisplayGrid(bool Value);
  int32_t DisplayGridLyr() const { return fDisplayGridLyr; }
  void SetDisplayGridLyr(int32_t Value);
  // iedgAuto: the pixel grid from MinZoomDisplayGrid on, else guide lines (ruler guides with rulers).
  TIEGridKind GetEffectiveGridKind() const;
  TPoint HighlightedPixel() const { return fHighlightedPixel; }
  void SetHighlightedPixel(TPoint Value);
  int32_t LayersSnapDist() const { return fLayersSnapDist; }
  void SetLayersSnapDist(int32_t Value) { fLayersSnapDist = Value; Invalidate(); }
  TRulerDirs ShowRulers() const { return fShowRulers; }
  // The rulers are not here yet: showing one raises.
  void SetShowRulers(TRulerDirs Value);
  int32_t GridMajorStep() const { return fGridMajorStep; }
  void SetGridMajorStep(int32_t Value) { fGridMajorStep = Value; Invalidate(); }
  double MinZoomDisplayGrid() const { return fMinZoomDisplayGrid; }
  void SetMinZoomDisplayGrid(double Value) { fMinZoomDisplayGrid = Value; Invalidate(); }
  int32_t GuidelineCount() const { return fGuidelineCount; }
  void SetGuidelineCount(int32_t Value) { fGuidelineCount = Value; Invalidate(); }
  void SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color, bool LiveUpdate);
  // The aids drawn over the shown back buffer (grid, guides, snap points).
  void PaintOverlays(TCanvas* Canvas);
  // Where the last zone cursor was drawn; leaving the control erases it.
  TRect ZoneCursorRect() const { return fZoneCursorRect; }
  void IE_SetZoneCursorRect(const TRect& R) { fZoneCursorRect = R; }

  // ---- Menus, hover toolbar, keys ----
  // The mode whose menu a right click at MousePos offers, or -1.
  int32_t PopupMenuMode(TPoint MousePos);
  // Builds the menu for a right click; Handled when it has items (the host shows it).
  void DoContextPopup(TPoint MousePos, bool& Handled) override;
  const TIEMenuModel& PopupMenu() const override { return fPopupMenu; }
  // The items of one mode's menu or toolbar.
  TIEMenuModel MenuModel(TIEViewMode Mode) const;
  // The hover toolbar's buttons for a mode, from the settings' toolbar lists.
  TIEMenuModel ToolbarModel(TIEViewMode Mode) const;
  const TIEMenuModel* HoverToolbar() const override;
  void ExecuteMenuCommand(int32_t Command) override;
  TIEViewModes AutoToolbars() const { return fAutoToolbars; }
  void SetAutoToolbars(TIEViewModes Value) { fAutoToolbars = Value; UpdateHoverToolbar(); }
  // The mode the hover toolbar shows, -1 for none.
  int32_t HoverToolbarMode() const { return fHoverToolbarMode; }
  void UpdateHoverToolbar();
  // The host asks before a key goes down: true claims it (arrow keys move the selection, the
  // layers or the view).
  bool WantSpecialKey(uint16_t CharCode, TShiftState Shift) override;
  void ProcessArrowKey(uint16_t Key, TShiftState Shift);
  std::function<void(TObject*, uint16_t CharCode, TShiftState Shift, bool& Handled)> OnSpecialKey;
  std::function<void(TObject*, uint16_t VirtualKey, uint32_t KeyData, bool KeyDown)> OnVirtualKey;

  // ---- Transitions and playback ----
  // Run around every load (before: the old look is captured; after: the new one animates in).
  TIETransitionType TransitionEffect() const { return fTransitionEffect; }
  void SetTransitionEffect(TIETransitionType Value) { fTransitionEffect = Value; }
  int32_t TransitionDuration() const { return fTransitionDuration; }
  void SetTransitionDuration(int32_t Value) { fTransitionDuration = Value; }
  TIETransitionParams* TransitionParams();
  TIETransitionEffects* TransitionEngine() const { return fTransition.get(); }
  void PrepareTransition();
  // Duration below 1: TransitionDuration.
  void RunTransition(TIETransitionType Effect, int32_t Duration);
  void RunTransition(TIEPanZoomType PanZoomEffect, int32_t EffectZoom, int32_t Duration, int32_t Smoothing);
  void RunTransition(TIETransitionType Effect, int32_t Duration, TIEPanZoomType PanZoomEffect, int32_t EffectZoom,
                     int32_t Smoothing);
  void RunTransition(const TRect& StartRect, const TRect& EndRect, bool MaintainAspectRatio, int32_t Duration,
                     int32_t Smoothing);
  void RunTransition(TIETransitionType Effect, int32_t Duration, const TRect& StartRect, const TRect& EndRect,
                     bool MaintainAspectRatio, int32_t Smoothing);
  void AbortTransition();
  bool TransitionRunning() const;
  bool Playing() const { return fPlaying; }
  // Steps through the frames of the loaded file, each after its own delay (needs a parent window).
  void SetPlaying(bool Value);
  bool PlayLoop() const { return fPlayLoop; }
  void SetPlayLoop(bool Value) { fPlayLoop = Value; }
  double PlaySpeed() const { return fPlaySpeed; }
  void SetPlaySpeed(double Value) { fPlaySpeed = Value; }
  // The interval of the running frame timer, 0 when stopped.
  uint32_t PlayInterval() const;

  // ---- Frames, pages, layers ----
  // Steps through the frames of the file (or, with NavigateLayers and several layers, the layers).
  void Seek(TIEIOSeekDestination Destination, bool NavigateLayers = false);
  bool CanSeek(TIEIOSeekDestination Destination, bool NavigateLayers = false);

  // ---- Smooth movement (30 ms steps on a timer) ----
  // Each step moves 1 / SmoothScrollValue of the way; it lands exactly on the destination.
  void SetViewXYSmooth(int32_t x, int32_t y);
  // ZoomX, ZoomY: the point kept still ((-1, -1): the zoom's own centre).
  void SetZoomSmooth(double Zoom, int32_t ZoomX = -1, int32_t ZoomY = -1);
  int32_t SmoothScrollValue() const { return fSmoothScrollValue; }
  void SetSmoothScrollValue(int32_t Value) { fSmoothScrollValue = std::max(0, Value); }
  int32_t SmoothZoomValue() const { return fSmoothZoomValue; }
  void SetSmoothZoomValue(int32_t Value) { fSmoothZoomValue = std::max(0, Value); }
  bool SmoothMoving() const {
    return (fSmoothScrollTimer && fSmoothScrollTimer->Enabled()) || (fSmoothZoomTimer && fSmoothZoomTimer->Enabled());
  }

  // ---- Content operations ----
  // The current image layer shows Bmp (not owned) instead of its own bitmap; nullptr gives the
  // layer a bitmap of its own again.
  void SetExternalBitmap(TIEBitmap* Bmp);
  // Resamples every layer to NewDPI; nothing when a DPI is below 1.
  void ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter);
  // nullptr clears; another view copies its layers; a bitmap becomes the current image. Anything
  // else raises "Invalid Source".
  void Assign(TObject* Source);
  // Destination takes every layer; this view keeps one empty layer.
  void MoveContentTo(TVevozAdView* Destination);
  void CopyFromPolygon(TBitmap* Bitmap, const TPoint* Polygon, int32_t PolygonLen, TPoint Position);
  void CopyToPolygon(TBitmap* Bitmap, const TPoint* Polygon, int32_t PolygonLen, TPoint Position);
  int32_t DpiX();
  int32_t DpiY();
  void SetDpiX(int32_t Value);
  void SetDpiY(int32_t Value);
  void SetDPI(int32_t dpiX, int32_t dpiY);
  // Measuring scale from a known length; ieuPixels changes nothing, a value of 0 either.
  void SetScale(int32_t Pixels, double Value, TIEUnits Units) { SetScale(Pixels, Value, Pixels, Value, Units); }
  void SetScale(int32_t PixelsX, double ValueX, int32_t PixelsY, double ValueY, TIEUnits Units);
  double ScaleX() const { return fScaleX; }
  double ScaleY() const { return fScaleY; }
  void SetScaleX(double Value);
  void SetScaleY(double Value);
  void UnlockUpdateEx() { if (fUpdateLocked > 0) --fUpdateLocked; }
  bool AllowDrop() const { return fAllowDrop; }
  void SetAllowDrop(bool Value) { fAllowDrop = Value; }
  TIEDropFileEvent OnDropFile;
  // Runs before the view's own wheel handling; Handled stops it.
  TIEMouseWheelEvent OnMouseWheel;

  // ---- Events ----
  TIEViewChangeEvent OnViewChange;
  TIEViewChangingEvent OnViewChanging;
  std::function<void(TObject*)> OnImageLoaded;
  std::function<void(TObject*, TIEIOWorkType)> OnIONotify;
  TIEFinishSmoothTaskEvent OnFinishSmoothTask;
  std::function<void(TObject*)> OnSelectionChanging;
  std::function<void(TObject*)> OnSelectionChange;
  TIESetCursorEvent OnSetCursor;
  TIEInteractionHintEvent OnInteractionHint;
  TIEImageSeekEvent OnImageSeek;
  std::function<void(TObject*)> OnDShowNewFrame;
  std::function<void(TObject*)> OnDShowEvent;
  TIELayerNotify OnLayerNotify;
  TIELayerNotify OnLayerNotifyEx;
  std::function<void(TObject*)> OnLayerSelectionChange;
  TIENewLayerEvent OnNewLayer;
  TIEBeforeDrawLayerEvent OnBeforeDrawLayer;
  std::function<void(TObject*)> OnImageChange;

  void DoLayerNotify(int32_t Layer, TIELayerEvent Event);
  virtual void DoNewLayer(int32_t LayerIdx, TIELayerKind LayerKind);

protected:
  void MouseWheelScroll(int32_t Direction, int32_t X, int32_t Y) override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  void MouseLeave() override;
  void Scroll(TScrollBarKind Bar, int32_t Code, int32_t Position) override;
  virtual void AdjustMouseTracking(int32_t dx, int32_t dy);
  void Paint() override;
  void MessageReceived(uint32_t Msg, intptr_t WParam, intptr_t LParam) override;
  void DropFiles(const std::vector<std::string>& Files) override;
  void DrawBackBufferBackground(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer, bool CoverTest,
                                bool ImageAreaOnly, TColor Color, bool Transparent);
  // The layer's alpha for one paint: the mask's grey levels (or the cached result of an earlier
  // paint) limited by the layer's own alpha. Returns the layer's own alpha channel, given back
  // by RestoreLayerAlpha.
  std::unique_ptr<TIEBitmap> ApplyLayerMask(TIELayer* l, TIELayer* mask);
  void RestoreLayerAlpha(TIELayer* l, std::unique_ptr<TIEBitmap> Saved);
  void Resize() override;
  void StoreCurrentLayerBitmap() {}
  void RefreshLayersRect();
  void setZoomFields(double zx, double zy);

  std::unique_ptr<TVevozAdIO> fIO;
  std::unique_ptr<TVevozAdProc> fProc;
  bool fModified = false;
  std::vector<std::unique_ptr<TIELayer>> fLayers;
  int32_t fLayersCurrent = 0;
  TIEBitmap* fIEBitmap = nullptr;
  bool fIEBitmapValid = true;
  TIELayerOptions fLayerOptions;
  int32_t fNextLayerPosition = 0;
  bool fLayersSelectConstrains = true;
  int32_t fLayersCaching = 0;
  bool fLayersCropped = false;
  bool fLayersFastOutput = false;
  TResampleFilter fLayersMergeFilter = rfLanczos3;
  std::unique_ptr<TStringList> fLayerDefaults;
  TIETask fProgressTask = TIETask(0);
  bool fLayersFastDrawingActive = false;
  bool fEnableAlphaChannel = true;
  int32_t fMinBitmapSize = 1;
  bool fPendingLayersChange = false;
  int32_t fEditingLayer = -1;

  // Zoom and placement.
  double fZoomX = 100, fZoomY = 100;
  double fZoomD100X = 1, fZoomD100Y = 1, f100DZoomX = 1, f100DZoomY = 1;
  int32_t fViewX = 0, fViewY = 0;
  int32_t fOffX = 0, fOffY = 0, fExtX = 0, fExtY = 0, fZZWW = 0, fZZHH = 0;
  int32_t fScX = 0, fScY = 0, fScW = 0, fScH = 0, fRW = 0, fRH = 0;
  TIERectangle fLayersRect;
  double fRXScroll = 1, fRYScroll = 1;
  bool fAutoShrink = false, fAutoStretch = false, fTempDisableAutoFit = false;
  TIEFitMode fFitMode = iefmBoth;
  double fFitCropping = 0;
  TIEHAlign fHAlign = iehLeft;
  TIEVAlign fVAlign = ievTop;
  TIEDisplayOptions fDisplayOptions;

  // Lookup tables: global per axis, with window offsets into them.
  std::vector<int32_t> fGXScr2Bmp, fGXBmp2Scr, fGYScr2Bmp, fGYBmp2Scr;
  int32_t fXScr2BmpStart = 0, fYScr2BmpStart = 0;
  int32_t fXScr2BmpSize = 0, fXBmp2ScrSize = 0, fYScr2BmpSize = 0, fYBmp2ScrSize = 0;
  double fLutLastZoomX = -1, fLutLastZoomY = -1;
  int32_t fLutLastRW = -1, fLutLastRH = -1, fLutLastW = -1, fLutLastH = -1;
  int64_t fLutBuilds = 0;

  // Rendering.
  std::unique_ptr<TIEBitmap> fBackBuffer;
  TColor fBackgroundOuter = clNone;
  bool fNeedUpdateLiveBackground = true;
  std::unique_ptr<TIEBitmap> fLiveBackground;
  TIESoftCropMode fSoftCrop = iesfNone;
  int32_t fSoftCropValue = 0;
  TResampleFilter fZoomFilter = rfNone;
  int32_t fViewStable = 0;
  int32_t fSelStable = 0;
  bool fDelayZoomFilter = false;
  int32_t fDelayZoomTicks = 4;
  int32_t fDelayAniSelTicks = 2;
  std::unique_ptr<TTimer> fAnimPolyTimer;
  bool fImageHasContent = false;
  bool fLayersDrawBox = false;
  TIEGripStyle fLyrGripStyle;
  struct TBoxPen {
    TPenStyle Style = psDot;
    TPenMode Mode = pmNot;
    int32_t Width = 1;
    TColor Color = clBlack;
  } fLayerBoxPen;
  TIECursorShape fZoneCursor = iecsDefault;
  TPoint fZoneCursorSize{50, 50};

  // Update and paint state.
  int32_t fLockPaint = 0;
  int32_t fUpdateLocked = 0;
  bool fIsUpdating = false;
  bool fUpdateInsideUpdate = false;
  bool fUpdateBackBuffer = true;
  bool fFullUpdateRequest = true;

  // Interaction modes, cursors, hints.
  void ApplyMouseInteract(TIEMouseInteract NewGeneral, TIEMouseInteractLayers NewLayers, bool LayersChanged);
  TIEMouseInteract fMsInteractGeneral, fPrevMsInteractGeneral;
  TIEMouseInteractLayers fMsInteractLayers, fPrevMsInteractLayers;
  TIEShiftLocks fShiftKeyLock;
  TCursor fLCursor = crDefault;
  int32_t fWasScreenCursor = 65535;
  bool fAutoCursors = true;
  TIECursorShape fCurrZoneCursor = iecsDefault;
  std::string fInteractionHint, fInteractionHintMinText;
  TPoint fInteractionHintPt{0, 0};
  bool fInteractionHintCentered = false;
  int32_t fInteractionHintOp = 0;
  bool fEnableInteractionHints = true;

  // Notifications and navigator.
  void MessageReceivedBehaviour(uint32_t Msg, intptr_t WParam, intptr_t LParam);
  void NavigatorSelectionChanging();
  void NavigatorMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
  void UnlinkNavigator();
  TIEProgressEvent fOnProgress;
  std::function<void(TObject*)> fOnFinishWork;
  TVevozAdView* fNavigator = nullptr;
  void* fNavigatorListener = nullptr;
  TIENavigatorOptions fNavigatorOptions;
  bool fNavigatorInside = false;
  bool fIsNavigator = false;

  // Selection state.
  TIESelectionBase fSelectionBase = iesbClientArea, fSavedSelectionBase = iesbClientArea;
  TIESelectionOptions fSelectionOptions{iesoAnimated, iesoSizeable, iesoMoveable, iesoCanScroll,
                                        iesoAllowMoveByKeyboard, iesoCircleSizeable};
  int32_t fSelectionAbsWidth = 100, fSelectionAbsHeight = 100;
  double fSelectionLockAspectRatio = -1;
  bool fSelected = false;
  TRect fSelBox;
  std::unique_ptr<TIEVectorizedSelection> fVectorizedSelection = std::make_unique<TIEVectorizedSelection>();
  std::unique_ptr<TIEMask> fSelectionMask;
  int32_t fSelectionIntensity = 1;
  bool fInsideSelection = false, fVisibleSelection = true;
  bool fPolySelecting = false, fLassoSelecting = false, fRectSelecting = false, fCircSelecting = false;
  int32_t fSelectMoving = -1;
  TRect fNavigatorActualRect;
  void UpdateRectSelection(int32_t x, int32_t y, TShiftState Shift);
  void zoomSelectionEx(bool AspectRatio, bool FireZoomIn);
  void updateHoverToolbarMode();
  bool canScroll();

  // Mouse state.
  int32_t fMouseDownX = 0, fMouseDownY = 0, fHSX0 = 0, fHSY0 = 0, fHSX1 = 0, fHSY1 = 0;
  int32_t fMMoveX = 0, fMMoveY = 0, fPredX = 0, fPredY = 0, fPredLX = 0, fPredLY = 0;
  int32_t fLastMouseMoveX = 0, fLastMouseMoveY = 0, fMDViewX = 0, fMDViewY = 0;
  bool fDoubleClicking = false, fMouseMoveScrolling = false, fZoomFilterLowered = false;
  TResampleFilter fSavedZoomFilter = rfNone;
  TMouseButton fPressButton = mbLeft;
  bool fPressed = false;
  double fMouseScrollRate = 1;
  std::unique_ptr<TTimer> fMouseScrollTimer;
  TIEViewModes fPopupMenus;
  bool fOwnPopupMenu = false;

  // Overlays, menus.
  TIEGridKind fDisplayGridKind = iedgNone;
  int32_t fDisplayGridLyr = -1;
  TPoint fHighlightedPixel{-1, -1};
  TColor fHighlightedPixelColor = TColor(255);
  int32_t fLayersSnapDist = 10;
  TRulerDirs fShowRulers;
  int32_t fGridMajorStep = 0;
  double fMinZoomDisplayGrid = 400;
  int32_t fGuidelineCount = 5;
  int32_t fMarkOuterAlpha = 128;
  TColor fMarkOuterColor = clBlack;
  bool fMarkOuterLive = true;
  TRect fZoneCursorRect;
  TIEMenuModel fPopupMenu;

  // Transitions and playback.
  void NotifyTransition(TIEIOWorkType Event);
  TRect AdjustRectToView(const TRect& R);
  void startPlayTimer();
  void playTick();
  std::unique_ptr<TIETransitionEffects> fTransition;
  std::unique_ptr<TIETransitionParams> fTransitionParams;
  TIETransitionType fTransitionEffect = iettNone;
  int32_t fTransitionDuration = 1000;
  bool fPlaying = false, fPlayLoop = true;
  double fPlaySpeed = 1;
  std::unique_ptr<TTimer> fPlayTimer;
  TIEViewModes fAutoToolbars;
  int32_t fHoverToolbarMode = -1;
  TIEMenuModel fHoverToolbar;
  // Ends whatever drag or open polygon the mouse left behind.
  void CancelInteractionDrags();

  // Smooth movement.
  void SmoothScrollStep();
  void SmoothZoomStep();
  std::unique_ptr<TTimer> fSmoothScrollTimer, fSmoothZoomTimer;
  int32_t fSmoothScrollDestX = 0, fSmoothScrollDestY = 0, fSmoothScrollValue = 8;
  double fSmoothZoomDest = 100;
  int32_t fSmoothZoomValue = 8;
  TPoint fSmoothZoomPos{-1, -1};

  // Content.
  double fScaleX = 1, fScaleY = 1;
  bool fAllowDrop = false;

private:
  void buildAxisTables(std::vector<int32_t>& s2b, std::vector<int32_t>& b2s, int32_t zz, int32_t rw, double zoom,
                       int32_t layersSize);
  int32_t snapView(const std::vector<int32_t>& s2b, const std::vector<int32_t>& b2s, int32_t view) const;
  void pointWindowTables();
  int32_t cascadeVisibleW() const;
  // Layer changes made by code save undo when the processing component and the options ask.
  bool undoByCode() const;
  void saveLayersUndo(TMsgLanguageWords Caption, int32_t Operation);
};

// Installs, at the library's start-up, what the components need of layers without a view:
// flattening a layered stream, writing a bitmap as one, SVG of a bitmap.
void IEInstallViewLayerServices();
