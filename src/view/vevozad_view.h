#pragma once
// TVevozAdView: the image view. It holds the layer stack (layer 0 is the background image), maps
// between client and bitmap coordinates at the current zoom and scroll position, and composes
// the layers into a back buffer that its window shows.
//
// Zoom is a percentage per axis. Client coordinates become bitmap coordinates only through
// XScr2Bmp / YScr2Bmp; the scroll position (ViewX, ViewY) is in zoomed pixels.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/message_words_ids.h"
#include "layers/layer_types.h"
#include "platform/gui/timer.h"
#include "view/ie_view.h"
#include "view/layer_drawing.h"

class TCanvas;
class TIEBitmap;
class TIELayer;
class TIEImageLayer;
class TVevozAdIO;
class TVevozAdProc;

// Messages the view posts to itself (run as queued calls on the GUI thread).
constexpr uint32_t IEViewMsgIORefresh = 8024;  // refresh after a load on a worker

enum TIEDisplayOption : int {
  iedoDisableAutoFitWhenZoom = 0, iedoPaintWhenOffScreen, iedoMaintainAROnZoomSelect
};
using TIEDisplayOptions = TIESet<TIEDisplayOption, 16>;
enum TIESoftCropMode : int { iesfNone = 0, iesfAlphaBlend = 1, iesfGrid = 2, iesfAdd = 3 };

using TIELayerNotify = std::function<void(TObject* Sender, int32_t Layer, TIELayerEvent Event)>;
using TIENewLayerEvent = std::function<void(TObject* Sender, int32_t LayerIdx, TIELayerKind LayerKind)>;
using TIEBeforeDrawLayerEvent = std::function<void(TObject* Sender, TIEBitmap* Bitmap, int32_t LayerIndex)>;

class TVevozAdView : public TIEView {
public:
  // One image layer (layer 0) over an empty bitmap, current, locked and without box.
  TVevozAdView();
  ~TVevozAdView() override;

  // ---- Attached components (made on first use) ----
  TVevozAdIO* IO();
  TVevozAdProc* Proc();
  bool Modified() const;
  void SetModified(bool Value);

  // ---- Working image ----
  TIEBitmap* IEBitmap() const { return fIEBitmap; }
  TIEBitmap* GetIEBitmap() override { return fIEBitmap; }
  bool IsIEBitmapValid(bool ForceImage = false);
  // Replaces the working image reference by Bmp when it is CheckBmp.
  void IE_SetBitmap(TIEBitmap* Bmp, TIEBitmap* CheckBmp);
  // Background loads are not run by the view yet: the image is always ready.
  void WaitForImageReady() {}
  int32_t IEBitmap_Width() const;
  int32_t IEBitmap_Height() const;

  // ---- Layer stack ----
  int32_t LayersCount() const { return int32_t(fLayers.size()); }
  // An index outside 0 .. count - 1 raises EIEException "Index out of bounds (%d)".
  TIELayer* GetLayer(int32_t Index) const;
  TIELayer* CurrentLayer() const;
  int32_t IndexOfLayer(const TIELayer* Layer) const;
  int32_t LayersCurrent() const { return fLayersCurrent; }
  void SetLayersCurrent(int32_t Value) { SetLayersCurrentEx(Value, false, false, true); }
  bool SetLayersCurrentEx(int32_t Value, bool bUserAction, bool bDeselectAll, bool DoUpdate);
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
  int32_t LayersSelCount(bool CountBackgroundLayer) const;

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

  int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false) const;
  int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false) const;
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
  void LockUpdate() { ++fUpdateLocked; }
  void UnlockUpdate();
  int32_t UpdateLockCount() const { return fUpdateLocked; }
  void ImageChange(int32_t ChangeSource) override;

  // ---- Events ----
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
  void Paint() override;
  void MessageReceived(uint32_t Msg, intptr_t WParam, intptr_t LParam) override;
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
