#pragma once
// TIELayerOwner: what a layer asks of the view that holds it. A layer reaches its owner only
// through this class, so the layer kinds depend on these few members and not on the whole view.
// TVevozAdView is its one implementation: a layer's Owner() is that view.
#include <cstdint>

#include "core/defs.h"
#include "layers/layer_types.h"

class TIEBitmap;
class TIEInPlaceTextEditor;
class TIELayer;
class TObject;
class TVevozAdIO;
class TVevozAdProc;
class TVevozAdView;
enum TIEChangeType : int;

class TIELayerOwner {
public:
  virtual ~TIELayerOwner() = default;

  // The image view this owner is (a layer's Owner()).
  virtual TVevozAdView* OwnerView() = 0;

  // ---- The stack ----
  virtual int32_t LayersCount() const = 0;
  // An index outside 0 .. count - 1 raises EIEException.
  virtual TIELayer* GetLayer(int32_t Index) const = 0;
  virtual TIELayer* CurrentLayer() const = 0;
  virtual int32_t IndexOfLayer(const TIELayer* Layer) const = 0;
  // The box of the layers (all, or the selected ones) in layer 0's pixels.
  virtual TIERectangle LayersRect(bool SelOnly = false, bool ExcludeLayer0 = false) const = 0;
  virtual void LayersArrange(int32_t CurIndex, int32_t NewIndex, bool SwapBackgroundProps) = 0;
  virtual void LayersSelectByGroupIndex(int32_t GroupIndex, bool Select, bool bUserAction) = 0;
  // The next Update reports a change of the layers.
  virtual void IE_SetLayerChangePending(bool Value) = 0;
  // Converts layer LayerIndex in place (see TVevozAdView::LayersConvertLayersEx).
  virtual void LayersConvertLayersEx(int32_t LayerIndex, TIELayerKind DestType, double QualityFactor, bool CropAlpha,
                                     bool ConvertImages, bool DoSaveUndo, bool SmoothEdges) = 0;
  // Whether changes made by code are saved for undo: the owner's processing component has
  // AutoUndo and LayerOptions hold loAutoUndoChangesByCode.
  virtual bool LayersUndoByCode() = 0;

  // ---- How layers are drawn ----
  virtual TIELayerOptions LayerOptions() const = 0;
  virtual int32_t LayersCaching() const = 0;
  virtual bool LayersCropped() const = 0;
  virtual bool LayersFastOutput() const = 0;
  virtual bool LayersFastDrawingActive() const = 0;
  virtual TResampleFilter LayersMergeFilter() const = 0;
  virtual int32_t MinBitmapSize() const = 0;
  virtual bool EnableAlphaChannel() const = 0;
  virtual bool LayerEditingMode() const = 0;
  // Which angle a rotation made by the user changes on a text layer.
  virtual TIERotateMode LayersTextRotateMode() const = 0;
  // The angle step (degrees) points and rotations snap to.
  virtual int32_t LayersRotateStep() const = 0;

  // ---- The working image and the document ----
  virtual TIEBitmap* IEBitmap() const = 0;
  // Replaces the working image reference by Bmp when it is CheckBmp.
  virtual void IE_SetBitmap(TIEBitmap* Bmp, TIEBitmap* CheckBmp) = 0;
  virtual void WaitForImageReady() = 0;
  // The owner's I/O component (its parameters give the resolution; its dialogs open files).
  virtual TVevozAdIO* IO() = 0;
  // The owner's processing component (its undo), made on first use.
  virtual TVevozAdProc* Proc() = 0;
  virtual double ScaleX() const = 0;
  virtual double ScaleY() const = 0;

  // ---- Zoom, scroll position and coordinates ----
  virtual double ZoomX() const = 0;
  virtual double ZoomY() const = 0;
  virtual int32_t ViewX() const = 0;
  virtual int32_t ViewY() const = 0;
  virtual int32_t OffX() const = 0;
  virtual int32_t OffY() const = 0;
  virtual int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false) const = 0;
  virtual int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false) const = 0;
  virtual int32_t XBmp2Scr(int32_t x, bool CurrentLayer = false) const = 0;
  virtual int32_t YBmp2Scr(int32_t y, bool CurrentLayer = false) const = 0;

  // ---- Repaint and events ----
  virtual void Update() = 0;
  virtual void CallBitmapChangeEvents(TIEChangeType Change) = 0;
  // The owner's OnLayerSelectionChange, when it has one, with Sender.
  virtual void DoLayerSelectionChange(TObject* Sender) = 0;
  // The owner's OnBeforeDrawLayer, when it has one, for the picture of layer LayerIndex.
  virtual bool HasBeforeDrawLayer() const = 0;
  virtual void DoBeforeDrawLayer(TIEBitmap* Bitmap, int32_t LayerIndex) = 0;
  // Opens the owner's in-place text editor on the layer; the editor in use (null when none) and
  // the layer it edits.
  virtual void LayersActivateTextEditor(int32_t LayerIndex) = 0;
  virtual TIEInPlaceTextEditor* LayersTextEditor() const = 0;
  virtual int32_t LayersEditingLayer() const = 0;
};

// The owner side of an image view (null for null), for code that sees the view only declared.
TIELayerOwner* IELayerOwnerOf(TVevozAdView* View);
