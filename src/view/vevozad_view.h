#pragma once
// TVevozAdView: the image view. It holds the layer stack (layer 0 is the background image) and
// composes the layers into a back buffer that its window shows. Its state lives in records of
// its own: the zoom, scroll position and coordinate tables in TIEViewMapping (view_mapping.h),
// the selection in TIEViewSelectionState (view_selection_state.h), the interaction modes, grips,
// cursors and the press in TIEViewLayerInteraction (view_layer_interaction.h). Member objects do
// the work of their part: the fitting (view_fitting.h), the back buffer and what else is kept
// between paints (view_render_cache.h), the navigator link (view_navigator.h), the grid, guides,
// rulers and hint box (view_overlay.h, view_rulers.h), the context menu and hover toolbar
// (view_menus.h). Layers reach it through TIELayerOwner (layer_owner.h), the components through
// TIELayeredView, and the program sets its events (view_events.h).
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

#include "components/proc_types.h" // TIESaveUndoEvent, TIEOnUndoRedoEvent
#include "core/defs.h"
#include "core/progress.h"
#include "core/settings_types.h" // TIEShape
#include "layers/layer_types.h"
#include "platform/gui/font_desc.h"
#include "view/ie_view.h"
#include "view/layer_drawing.h"
#include "view/layer_owner.h"
#include "view/tool_events.h"
#include "view/view_cursors.h"
#include "view/view_events.h"
#include "view/view_gestures.h"
#include "view/view_layer_interaction.h"
#include "view/view_layer_stack.h"
#include "view/view_mapping.h"
#include "view/view_mouse_types.h"
#include "view/view_rulers.h"
#include "view/view_sel_outline.h"
#include "view/view_selection_state.h"
#include "view/view_tool_set.h"

class TBitmap;
class TCanvas;
class TFont;
class TIEBitmap;
class TIELayer;
class TIELineLayer;
class TIEMask;
class TIETextLayer;
class TIEInPlaceTextEditor;
class TIELayerTextEditing;
class TIETransitionEffects;
class TIEViewFitting;
class TIEViewMenus;
class TIEViewNavigator;
class TIEViewOverlay;
class TIEViewRenderCache;
class TIETransitionParams;
struct TIEViewPlayback;
struct TIEViewPostFrames;
enum TIETransitionType : int;
enum TIEPanZoomType : int;
struct TIEStoredSelection;
class TVevozAdIO;
class TVevozAdProc;
class TIEButtonInteraction;
class TIECropToolInteraction;
class TIEFillToolInteraction;
class TIEPdfViewerInteraction;
class TIERotateToolInteraction;
class TIETransformToolInteraction;
class TIEBrushToolInteraction;
class TIECloneToolInteraction;
class TIECursorToolInteraction;
class TIELayerCreateInteraction;
class TIELayerPointsInteraction;
class TIEUserInteraction;
class TIERetouchToolInteraction;
class TStream;
class TTimer;
class TStrings;
class TStringList;
enum TIEIOWorkType : int;
enum TMsgLanguageWords : uint16_t;
enum TIETask : int;

class TVevozAdView : public TIEView, public TIELayeredView, public TIELayerOwner, public TIEViewEvents,
                     public TIETouchInputTarget {
public:
  // One image layer (layer 0) over an empty bitmap, current, locked and without box.
  TVevozAdView();
  ~TVevozAdView() override;

  // ---- Components (made on first use) and the working image ----
  TVevozAdIO* IO() override;
  TVevozAdProc* Proc() override;
  // Whether the picture holds a change to save: the processing component's undo store tells
  // whether the state shown is the saved one (TVevozAdProc::IsSavedState); a write into the
  // working bitmap that nobody told the view of counts too.
  bool Modified() const;
  // True: a change nobody told of (a new state of the picture); false: the picture shown is the
  // saved one.
  void SetModified(bool Value) override;
  TIEBitmap* IEBitmap() const override { return fIEBitmap; }
  TIEBitmap* GetIEBitmap() override { return fIEBitmap; }
  // The working image as a TBitmap: the image moves to TBitmap storage, whose pixels are its own
  // (a change made through it is a change of the image), and LegacyBitmap becomes true. Null
  // without a valid image.
  TBitmap* Bitmap() override;
  bool IsIEBitmapValid(bool ForceImage = false) override;
  void IE_SetBitmap(TIEBitmap* Bmp, TIEBitmap* CheckBmp) override;
  // With AsyncLoading, files the view's I/O component reads go to its worker; the view keeps
  // showing what it showed until the image arrives, then updates. Reads true only while the
  // background layer owns its bitmap, no transition runs and nothing plays. A change waits for
  // running loads first.
  bool AsyncLoading() const override;
  void SetAsyncLoading(bool Value);
  // A background load is under way: the bitmap belongs to the worker.
  bool AsyncLoadRunning() const;
  // Waits for a background load to end.
  void WaitForImageReady() override;
  int32_t IEBitmap_Width() const;
  int32_t IEBitmap_Height() const;

  // ---- Layer stack ----
  int32_t LayersCount() const override { return int32_t(fStack.Layers.size()); }
  // The stack itself, bottom first.
  const std::vector<std::unique_ptr<TIELayer>>& LayersList() const { return fStack.Layers; }
  // A layer is being moved, resized or rotated with the mouse.
  bool IsMovingResizingRotatingLayer() const { return fInteract.IsMovingResizingRotatingLayer(); }
  TIELayer* GetLayer(int32_t Index) const override;  // "Index out of bounds (%d)" outside the stack
  TIELayer* CurrentLayer() const override;
  int32_t IndexOfLayer(const TIELayer* Layer) const override;
  int32_t LayersCurrent() const override { return fStack.Current; }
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
  // The public family: a new current layer, reported through OnNewLayer and an image change, with
  // an undo entry as loAutoUndoChangesByCode asks. LayersAdd cancels a running tool and adds at
  // the top; LayersInsert puts the layer at Position (as LayersInsertEx adjusts it). A new image
  // is at least 1 x 1; a file is loaded by the view's I/O component; a copy of Layer takes PosX,
  // PosY from 0 and Width, Height above 0.
  int32_t LayersAdd(TIELayerKind Kind, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0, int32_t Height = 0);
  int32_t LayersAdd(TIEBitmap* Bitmap, int32_t PosX, int32_t PosY, bool DoCopy);
  int32_t LayersAdd(TIELayerKind Kind, const TRect& Rect);
  int32_t LayersAdd(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, int32_t PosX, int32_t PosY);
  int32_t LayersAdd(const std::string& FileName, int32_t PosX, int32_t PosY);
  int32_t LayersAdd(TIELayer* Layer, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height);
  // A line between two points of the bitmap; LineColor unless clNone, LineWidth when above 0.
  int32_t LayersAdd(TPoint StartPoint, TPoint EndPoint, TColor LineColor = clNone, int32_t LineWidth = 0);
  int32_t LayersAdd(TIEShape Shape, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0, int32_t Height = 0);
  int32_t LayersAdd(TIEShape Shape, const TRect& Rect, TColor BorderColor, int32_t BorderWidth, TColor FillColor);
  // A text layer sized to its text: the font name when not empty, the size above 0, the colour
  // unless clNone, the style when not empty.
  int32_t LayersAdd(const std::string& Text, int32_t FontSize, TColor FontColor, const std::string& FontName,
                    TFontStyles FontStyle, int32_t PosX = -1, int32_t PosY = -1);
  // A gradient mask: a hidden shape layer filled from StartOpacity to EndOpacity (0 to 1, as grey
  // levels; exchanged when MaskInverted) that masks the layer below it. It goes just above the
  // highest image layer; a Width or Height below 1, or a PosX or PosY of -1, is that layer's.
  int32_t LayersAdd(double StartOpacity, double EndOpacity, TIEGDIPlusGradient MaskGradient, TIEShape MaskShape,
                    int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0, int32_t Height = 0,
                    bool MaskInverted = false);
  int32_t LayersInsert(int32_t Position, TIELayerKind Kind, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0,
                       int32_t Height = 0);
  int32_t LayersInsert(int32_t Position, TIELayerKind Kind, const TRect& Rect);
  int32_t LayersInsert(int32_t Position, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat, int32_t PosX,
                       int32_t PosY);
  int32_t LayersInsert(int32_t Position, const std::string& FileName, int32_t PosX, int32_t PosY);
  int32_t LayersInsert(int32_t Position, TIEBitmap* Bitmap, int32_t PosX, int32_t PosY, bool DoCopy);
  int32_t LayersInsert(int32_t Position, TPoint StartPoint, TPoint EndPoint, TColor LineColor = clNone,
                       int32_t LineWidth = 0);
  int32_t LayersInsert(int32_t Position, TIEShape Shape, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0,
                       int32_t Height = 0);
  int32_t LayersInsert(int32_t Position, TIEShape Shape, const TRect& Rect, TColor BorderColor, int32_t BorderWidth,
                       TColor FillColor);
  int32_t LayersInsert(int32_t Position, const std::string& Text, int32_t FontSize, TColor FontColor,
                       const std::string& FontName, TFontStyles FontStyle, int32_t PosX = -1, int32_t PosY = -1);
  int32_t LayersInsert(int32_t Position, double StartOpacity, double EndOpacity, TIEGDIPlusGradient MaskGradient,
                       TIEShape MaskShape, int32_t PosX = -1, int32_t PosY = -1, int32_t Width = 0,
                       int32_t Height = 0, bool MaskInverted = false);
  int32_t LayersInsert(int32_t Position, TIELayer* Layer, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height);
  virtual void LayersRemove(int32_t LyrIndex, bool SwapBackgroundProps = false);
  void LayersRemoveEx(int32_t LyrIndex, bool SaveUndo, bool CallLayerNotify, bool SwapBackgroundProps,
                      bool UpdateSelection);
  void LayersClear(bool ClearLayer0);
  void LayersArrangeEx(int32_t CurIndex, int32_t NewIndex, bool SaveUndo, bool CallLayerNotify,
                       bool SwapBackgroundProps);
  void LayersArrange(int32_t CurIndex, int32_t NewIndex, bool SwapBackgroundProps) override;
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
  void SetProgressTask(TIETask Value) override { fProgressTask = Value; }
  // Non-image layers (from 1 up) become image layers (drawn at QualityFactor, transparent
  // margins cropped with CropAlpha) or polyline layers; with ConvertImages, image layers get their
  // rotation and opacity into their pixels. Other indexes or kinds do nothing.
  void LayersConvertLayersEx(int32_t LayerIndex, TIELayerKind DestType, double QualityFactor, bool CropAlpha,
                             bool ConvertImages, bool DoSaveUndo, bool SmoothEdges) override;
  bool LayersUndoByCode() override;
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
  // The drawings of the vector view as layers: FileFormat 25 (objects), 27 (combined) or 9001
  // (DXF), 0 to find it (a ".dxf" name is DXF). Without Append the view is cleared and takes the
  // drawing's image (a DXF drawing: white, of the client size) and its layers first; with Append a
  // DXF drawing is fitted onto this image. One layer per object; the number of layers added, -1
  // when nothing could be read. Defined with the vector view (vector/layers_import.cpp).
  int32_t LayersImport(const std::string& FileName, TStream* Stream = nullptr, int32_t FileFormat = 0,
                       bool Append = false);

  // ---- What the components call (components/attached_view.h) ----
  TIELayeredView* LayeredView() override { return this; }
  void LayersSaveRecords(TStream* Stream, int32_t PixelsOf) override;
  void LayersRestoreRecords(TStream* Stream) override;
  TIEBitmap* ImageLayerBitmap(int32_t Index) override;
  TGUID LayerGuid(int32_t Index) const override;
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
  void LayersSelectByGroupIndex(int32_t GroupIndex, bool Select, bool bUserAction) override;
  void LayersSelectMaskOfLayer(int32_t LayerIndex, bool Select, bool bUserAction);
  // Selects the layers whose client box overlaps ScrRect (touching does not count); a rectangle
  // under 20 pixels both ways selects nothing.
  void LayersSelectRange(const TRect& ScrRect);
  // Zero when no layer counts.
  TIERectangle LayersRect(bool SelOnly = false, bool ExcludeLayer0 = false) const override;
  int32_t MaxLayerWidth() const { return LayersRect().width; }
  int32_t MaxLayerHeight() const { return LayersRect().height; }
  // The topmost visible, selectable layer under client point (x, y), -1 when none.
  int32_t FindLayerAt(int32_t x, int32_t y, bool SelectablesOnly = true, bool SelectTransparent = false);
  void LayersDeselectAll(bool bUserAction);
  // Every layer above the background (locked ones only with bIncludeLocked); only with
  // loAllowMultiSelect.
  void LayersSelectAll(bool bIncludeLocked);
  // Makes Idx current and selected (AddToSel keeps the others; on a selected layer it toggles it
  // off). -9997 and -9998 step to the previous and next visible, selectable layer, wrapping.
  void LayersSelectEx(int32_t Idx, bool AddToSel);
  int32_t LayersSelCount(bool CountBackgroundLayer) const override;

  // ---- Layer settings ----
  TIELayerOptions LayerOptions() const override { return fStack.Options; }
  void SetLayerOptions(TIELayerOptions Value) { fStack.Options = Value; }
  int32_t LayersCaching() const override { return fStack.Caching; }
  // -1 caches every layer and only stores; any other value also clears every layer's cache.
  void SetLayersCaching(int32_t Value);
  bool LayersSelectConstrains() const { return fStack.SelectConstrains; }
  void SetLayersSelectConstrains(bool Value) { fStack.SelectConstrains = Value; }
  bool LayersCropped() const override { return fStack.Cropped; }
  void SetLayersCropped(bool Value) { fStack.Cropped = Value; }
  bool LayersFastOutput() const override { return fStack.FastOutput; }
  void SetLayersFastOutput(bool Value) { fStack.FastOutput = Value; }
  // The filter of layers drawn at a size other than their picture's.
  TResampleFilter LayersMergeFilter() const override { return fStack.MergeFilter; }
  void SetLayersMergeFilter(TResampleFilter Value) { fStack.MergeFilter = Value; }
  bool EnableAlphaChannel() const override { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool v) { if (v != fEnableAlphaChannel) { fEnableAlphaChannel = v; Update(); } }
  // The working image's alpha channel, made (opaque) when it has none; nullptr without a valid
  // image.
  TIEBitmap* AlphaChannel();
  // Whether the working image has an alpha channel; Validate first drops a fully opaque one. False
  // without a valid image.
  bool HasAlphaChannel(bool Validate = false);
  // Drops the working image's alpha channel (Merge: composed onto Background first), then updates.
  // Nothing without a valid image.
  void RemoveAlphaChannel(bool Merge = false);
  int32_t MinBitmapSize() const override { return fMinBitmapSize; }
  void SetMinBitmapSize(int32_t v) { fMinBitmapSize = v; Update(); }
  void IE_SetLayerChangePending(bool Value) override { fStack.PendingChange = Value; }
  TVevozAdView* OwnerView() override { return this; }
  void DoLayerSelectionChange(TObject* Sender) override {
    if (OnLayerSelectionChange) OnLayerSelectionChange(Sender);
  }
  bool LayerChangePending() const { return fStack.PendingChange; }

  // ---- Zoom and fitting ----
  double Zoom() const { return fMapping.ZoomX(); }
  double ZoomX() const override { return fMapping.ZoomX(); }
  double ZoomY() const override { return fMapping.ZoomY(); }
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
  // A write resumes auto-fit after a zoom of the user's paused it.
  bool AutoShrink() const;
  void SetAutoShrink(bool v);
  bool AutoStretch() const;
  void SetAutoStretch(bool v);
  bool AutoFit() const;
  void SetAutoFit(bool v);
  // Which side auto-fit fits, and how far it fills the view (0 whole image .. 1 the tighter side
  // filled). A change refits at once only with iedoDisableAutoFitWhenZoom (auto-fit refits anyway).
  TIEFitMode FitMode() const;
  void SetFitMode(TIEFitMode Value);
  double FitCropping() const;
  void SetFitCropping(double Value);
  // The control's size that shows the layers area whole at the present zoom (with room for the
  // scroll bars the style allows), and the room for the image inside the frame.
  int32_t IdealComponentWidth();
  int32_t IdealComponentHeight();
  int32_t IdealImageWidth();
  int32_t IdealImageHeight();
  TIEDisplayOptions DisplayOptions() const { return fDisplayOptions; }
  void SetDisplayOptions(TIEDisplayOptions v) { fDisplayOptions = v; }

  // ---- Scroll position, placement and coordinates (client coordinates) ----
  int32_t ViewX() const override { return fMapping.ViewX(); }
  int32_t ViewY() const override { return fMapping.ViewY(); }
  void SetViewX(int32_t v);
  void SetViewY(int32_t v);
  void SetViewXY(int32_t x, int32_t y);
  void GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const;
  void GetMaxViewXY(int32_t& mx, int32_t& my);
  void CenterImage();
  TIEHAlign CenterAlignH() const { return fMapping.HAlign(); }
  TIEVAlign CenterAlignV() const { return fMapping.VAlign(); }
  bool Center() const { return fMapping.HAlign() == iehCenter && fMapping.VAlign() == ievCenter; }
  void SetCenter(bool v);
  int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false) const override;
  int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false) const override;
  int32_t XBmp2Scr(int32_t x, bool CurrentLayer = false) const override;
  int32_t YBmp2Scr(int32_t y, bool CurrentLayer = false) const override;
  // The room for the image: the client size less the ruler areas (never below 0) with a parent
  // window and a handle, or with iedoPaintWhenOffScreen; else 50. ExtentX and ExtentY are the
  // part of it the image covers.
  int32_t GetExtentX() const;
  int32_t GetExtentY() const;
  // The same without the rulers.
  int32_t GetClientWidthEx() const;
  int32_t GetClientHeightEx() const;
  int32_t ClientW() const { return GetExtentX(); }
  int32_t ClientH() const { return GetExtentY(); }
  const TIEViewMapping& Mapping() const { return fMapping; }
  int32_t OffX() const override { return fMapping.OffX(); }
  int32_t OffY() const override { return fMapping.OffY(); }
  // Where the image's first shown pixel lies in the client area, and the size of the area it covers
  // on screen (OffX and OffY are the same offsets, as the layers ask for them).
  int32_t OffsetX() const { return fMapping.OffX(); }
  int32_t OffsetY() const { return fMapping.OffY(); }
  int32_t ExtentX() const { return fMapping.ExtX(); }
  int32_t ExtentY() const { return fMapping.ExtY(); }
  int32_t ScX() const { return fMapping.ScX(); }
  int32_t ScY() const { return fMapping.ScY(); }
  int32_t RW() const { return fMapping.RW(); }
  int32_t RH() const { return fMapping.RH(); }
  int64_t LookupTableBuilds() const { return fMapping.LookupTableBuilds(); }
  void CalcImagePlacement();
  void UpdateVisibleRect();
  // The bitmap area shown, corners inclusive. Setting zooms so that (x1, y1)-(x2, y2) fills the
  // client area; a rectangle without width or height is ignored.
  TRect VisibleBitmapRect() const;
  void SetVisibleBitmapRect(const TRect& R);

  // ---- Smooth movement (30 ms steps on a timer) ----
  // Each step moves 1 / SmoothScrollValue of the way; it lands exactly on the destination.
  void SetViewXYSmooth(int32_t x, int32_t y);
  // ZoomX, ZoomY: the point kept still ((-1, -1): the zoom's own centre).
  void SetZoomSmooth(double Zoom, int32_t ZoomX = -1, int32_t ZoomY = -1);
  int32_t SmoothScrollValue() const;
  void SetSmoothScrollValue(int32_t Value);
  int32_t SmoothZoomValue() const;
  void SetSmoothZoomValue(int32_t Value);
  bool SmoothMoving() const;

  // ---- Rendering ----
  // Composes background, layers and soft crop into ABitmap (ie24RGB, at least the image area).
  void PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets);
  // Paints what is invalid now (the window's paint message) and copies it to the surface.
  void PaintRect(const TRect& rc);
  TIEBitmap* BackBuffer() const;
  // The background as configured (style, colours, chessboard, gradient, wallpaper, blurred
  // picture) over (0, 0, iWidth, iHeight) of any canvas; -1 and -1: the control's size.
  void DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t iWidth = -1, int32_t iHeight = -1);
  // Brings the layers' box and the part shown up to date, then gives where the image area stands
  // (OffX, OffY, RW x RH) and the bitmap part it shows (ScX, ScY, ScW x ScH).
  void GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst, int32_t& xSrc, int32_t& ySrc,
                           int32_t& dxSrc, int32_t& dySrc);
  // The selection drawn into the back buffer (iesoFilled inverts the selected area, iesoMarkOuter
  // shades the rest), mapped through the current layer's last drawing rectangles.
  void PaintSelectionOverlay(TIEBitmap* ABitmap);
  // A navigator with ienoMarkOuter: the back buffer with the area of the current layer outside
  // the navigator rectangle shaded, copied to the window.
  void PaintAsNavigator(const TRect& rc);
  // The navigator rectangle in client coordinates, corners inclusive (set by PaintAsNavigator).
  TRect NavigatorActualRect() const;
  // The text DrawVersion shows: the current layer, its kind and the count with several layers,
  // else the image's size; the zoom.
  std::string VersionText() const;
  TColor BackgroundOuter() const;
  void SetBackgroundOuter(TColor v);
  void SetBackground(TColor Value) override;
  // The blurred picture behind iebsBlurredImage: layer 0 fitted into the control at opacity 0.75
  // over the background colour, blurred with radius 8. Rebuilt when the image, the colour or the
  // control's size changed.
  void UpdateLiveBackground(TIEBitmap* Source);
  TIEBitmap* LiveBackground() const;
  TIESoftCropMode SoftCrop() const;
  void SetSoftCrop(TIESoftCropMode v);
  int32_t SoftCropValue() const;
  void SetSoftCropValue(int32_t v);
  TResampleFilter ZoomFilter() const;
  void SetZoomFilter(TResampleFilter v);
  // While zooming or scrolling, layers are drawn without filter; DelayZoomTime paint cycles after
  // the last change the view draws once more with ZoomFilter.
  bool DelayZoomFilter() const;
  void SetDelayZoomFilter(bool Value);
  int32_t DelayZoomTime() const;
  void SetDelayZoomTime(int32_t Value);
  void SetViewStable(bool Stable);
  int32_t ViewStableCount() const;
  // The outline painter's cycle: run after every paint and by the outline timer while the view
  // settles.
  void PaintSelectionOutline();

  // ---- Update ----
  void Update() override;
  void LockPaint() override { ++fLockPaint; }
  int32_t UnlockPaint() override;
  int32_t NPUnlockPaint() override;
  int32_t LockPaintCount() const { return fLockPaint; }
  // Another painter holds the window surface (a dialog working on the view's image): the ants
  // timer leaves the surface alone until the lock is released; paints on demand still draw.
  void LockCanvas() { ++fCanvasLock; }
  void UnlockCanvas() { if (fCanvasLock > 0) --fCanvasLock; }
  int32_t CanvasLockCount() const { return fCanvasLock; }
  void LockUpdate() override { ++fUpdateLocked; }
  // A view a worker fills on its own (a layered read into a view nobody shows yet) takes no
  // refresh from there: the GUI thread must not touch it meanwhile; its owner refreshes it after.
  void QueueIORefresh() override {
    if (!fFilledOnWorker) TIEView::QueueIORefresh();
  }
  void SetFilledOnWorker(bool Value) { fFilledOnWorker = Value; }
  void UnlockUpdate() override;
  void UnlockUpdateEx() { if (fUpdateLocked > 0) --fUpdateLocked; }
  // The back buffer is composed anew for the next paint and rclip (client coordinates) becomes
  // invalid; UpdateNow paints it at once.
  void UpdateRect(const TRect& rclip, bool UpdateNow);
  int32_t LockUpdateCount() const { return fUpdateLocked; }
  // Update is running (a preview that would replace the picture waits for it to end).
  bool IsUpdating() const { return fIsUpdating; }
  void ImageChange(int32_t ChangeSource) override;
  void CallBitmapChangeEvents(TIEChangeType Change) override { TIEView::CallBitmapChangeEvents(Change); }

  // ---- Layer boxes and grips (client coordinates) ----
  // Boxes around every layer, selected or not.
  bool LayersDrawBox() const { return fStack.DrawBox; }
  void SetLayersDrawBox(bool v);
  void SetLayersBoxStyle(TPenStyle PenStyle, TPenMode PenMode, int32_t PenWidth, TColor PenColor);
  TIEGripStyle GetLayersGripStyle() const { return fInteract.GripStyle; }
  void SetLayersGripStyle(const TIEGripStyle& Value) { fInteract.GripStyle = Value; Update(); }
  void SetLayersGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle, int32_t GripSize,
                          TIEGripShape Shape);
  // Rectangle k belongs to grip k + 1 (TIEViewLayerInteraction::GripRects).
  std::array<TRect, 10> GetLayerGripRects(int32_t LayerIndex);
  // Painters of the back buffer's gadgets, through its canvas (OnDrawLayerBox, OnDrawLayerGrip
  // replace them).
  void DrawLayerBox(TIEBitmap* ABitmap, int32_t LayerIndex);
  void DrawLayerGrips(TIEBitmap* ABitmap, int32_t LayerIndex);
  void DrawLayerRotateGrip(TIEBitmap* ABitmap, int32_t LayerIndex);
  void DrawLayerRotationCenter(TIEBitmap* ABitmap, int32_t LayerIndex);
  // Dims every other pixel of a 24-bit bitmap outside the layer's client box to (97, 97, 97).
  void DrawLayerOuterArea(TIEBitmap* ABitmap, int32_t LayerIndex);
  // A small grip at each point a line, polyline or angle layer last drew (not when locked).
  void DrawLayerPoints(TCanvas* ACanvas, int32_t LayerIndex);

  // ---- Interaction modes ----
  // Writing either set makes the combination consistent (TIEViewLayerInteraction::Resolve) and
  // enables the tool objects it needs; an item whose tool has not come yet raises its seam
  // before anything changes.
  TIEMouseInteract MouseInteractGeneral() const { return fInteract.General; }
  virtual void SetMouseInteractGeneral(TIEMouseInteract Value);
  TIEMouseInteract MouseInteract() const { return fInteract.General; }
  void SetMouseInteract(TIEMouseInteract Value) { SetMouseInteractGeneral(Value); }
  TIEMouseInteractLayers MouseInteractLayers() const { return fInteract.Layers; }
  void SetMouseInteractLayers(TIEMouseInteractLayers Value);
  // Back to the sets in force before the colour picker.
  void RestorePrevMouseInteractions();
  TIEShiftLocks ShiftKeyLock() const { return fInteract.ShiftKeyLock; }
  void SetShiftKeyLock(TIEShiftLocks Value) { fInteract.ShiftKeyLock = Value; }

  // ---- editing tools, layer hit tests, layer lookup and layer keys ----
  // The tools, in dispatch order: the layer creation tool and the layer point tool first, the
  // others in the order they were first used. The list owns them.
  const std::vector<std::unique_ptr<TIEUserInteraction>>& UserInteractions() const { return fTools.List; }
  // Appends a tool (the view owns it from now on) and answers it.
  TIEUserInteraction* AddUserInteraction(std::unique_ptr<TIEUserInteraction> Tool);
  TIELayerCreateInteraction* LayerCreateInteraction() const { return fTools.LayerCreate; }
  TIELayerPointsInteraction* LayerPointsInteraction() const { return fTools.LayerPoints; }
  // What the tools report.
  TIEUserInteractionNotify OnUserInteraction;
  // A click on a layer with a link (the layer's URL); links are clickable only while it is set.
  std::function<void(TObject* Sender, const std::string& URL)> OnClickLink;
  // Enter, Escape and the layer keys act only with loKeyboardShortcuts.
  bool KeyboardShortcuts() const { return fStack.Options.Contains(loKeyboardShortcuts); }
  // The brush, retouch or clone tool exists and is enabled.
  bool IsAnyCursorToolEnabled() const;
  // Cancels every enabled tool that wants to be cancelled on a mode change.
  void CancelTools();
  // Enacts every enabled tool; true when any applied something.
  bool EnactCurrentTool();

  // Grips of the current layer (client coordinates): the first of its grip rectangles that holds
  // the point; the rotation centre only while rotating without moving, the handle only while
  // rotating.
  TIEGrip LayerGripAt(int32_t x, int32_t y);
  // Which side band of the current layer's (turned) box holds the point.
  TIEGrip LayerSideAt(int32_t x, int32_t y);
  // A grip of the current layer, else (with multiple selection) of another selected layer above
  // the background; LayerIndex names the layer (the current one when none is found).
  TIEGrip FindGripOfAnySelLayer(int32_t x, int32_t y, int32_t& LayerIndex, bool InclPointLayers);
  // The distance to the nearest corner or side grip centre of the layer, and that grip.
  double NearestLayerGrip(int32_t LayerIndex, int32_t x, int32_t y, TIEGrip& Grip);
  // The layer's box widened by Margin holds the client point (false when invisible).
  bool PointOverLayerBox(int32_t X, int32_t Y, int32_t Index, int32_t Margin);
  // A drawn point (or, with CheckIntraLines, a segment) of a line, polyline or angle layer near
  // the client point. LayerIndex -3 tries every layer from the top, -2 the current one. The
  // outputs are -1 when nothing is found.
  void FindLayerPointAt(int32_t X, int32_t Y, int32_t LayerIndex, int32_t& FoundIndex, int32_t& LayerPoint,
                        bool CheckIntraLines, int32_t& LayerPointBeforeLine, bool CheckInsideLayer);
  // The Hint of the layer under the point while only viewing; empty otherwise.
  std::string FindLayerHintAt(int32_t ScrX, int32_t ScrY);
  // The index of the layer under the point when it has a URL, -1 when not, -2 when links are not
  // active (OnlyIfClickable needs OnClickLink and a viewing mode).
  int32_t FindLayerLinkAt(int32_t ScrX, int32_t ScrY, bool OnlyIfClickable);
  // The current layer when selected, else the lowest selected one, else the current one.
  TIELayer* FirstSelectedLayer() const;
  bool LayersMultiSelectEnabled() const { return fStack.Options.Contains(loAllowMultiSelect); }
  // The lowest index whose Name matches, -1 when none.
  int32_t LayersNameToIndex(const std::string& Name, bool MatchCase) const;
  // Puts every (selected) layer in a new group numbered from 1000 on; Ungroup takes them out.
  void LayersGroup(bool bSelectedOnly);
  void LayersUngroup(bool bSelectedOnly);

  // The layer keys (shortcuts of the global settings): at most one action per call. Key becomes 0
  // only for the delete key.
  void LayersProcessKeyDown(uint16_t& Key, TShiftState Shift, bool AllowDelete, bool AllowArrange,
                            bool AllowTextChanges);
  // Shift may add to a selection (with the Shift lock too).
  bool EnableShiftKey() const { return fStack.EnableShiftKey; }
  void SetEnableShiftKey(bool Value) { fStack.EnableShiftKey = Value; }
  // Which rotation value the rotation grips act on (follows Alt while no rotation runs).
  bool RotatingLayerAlternate() const { return fStack.RotatingAlternate; }
  void SetRotatingLayerAlternate(bool Value) { fStack.RotatingAlternate = Value; }

  bool AutoFixRotationBorders() const { return fStack.Options.Contains(loAutoFixBorders); }
  void SetAutoFixRotationBorders(bool Value);
  bool ForceALTkey() const { return fInteract.ShiftKeyLock.Contains(iessAlt_MaintainAR); }
  void SetForceALTkey(bool Value);
  // How rotated layers are drawn; antialiasing means a bilinear or bicubic rotation.
  TIEAntialiasMode LayersRotationFilter() const { return fStack.RotationFilter; }
  void SetLayersRotationFilter(TIEAntialiasMode Value);
  bool LayersRotationAntialias() const;
  void SetLayersRotationAntialias(bool Value);
  // Whether the screen turns layers with LayersRotationFilter too (else without filter, which is
  // quicker); merged and saved pictures always use it.
  bool LayersRotationUseFilterOnPreview() const { return fStack.RotationUseFilterOnPreview; }
  void SetLayersRotationUseFilterOnPreview(bool Value);
  // Layers moved, resized or turned are drawn the fast way until the view settles (LayersFastDrawing
  // iefDelayed); false draws them fully at once (iefNormal).
  bool LayersRotationDelayFilterOnPreview() const { return fStack.FastDrawing == iefDelayed; }
  void SetLayersRotationDelayFilterOnPreview(bool Value) {
    SetLayersFastDrawing(Value ? iefDelayed : iefNormal);
  }

protected:
  // The tools' share of the view's input and paint: "first" stops at the first tool that takes
  // the notification, the others reach every enabled tool.
  bool toolsMouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void toolsMouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool toolsMouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured);
  void toolsMouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured);
  bool toolsMouseUpExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void toolsMouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void toolsMouseLeave();
  void toolsVirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown);
  bool toolsDoubleClickExclusive(int32_t X, int32_t Y);
  bool toolsNeedBackBufferUpdate();
  void toolsPaintBackBuffer(TIEBitmap* BackBuffer);
  bool toolsPaintRectExclusive(const TRect& R);
  void toolsPaintRect(const TRect& R);
  bool toolsNeedLayerBox(int32_t Index);
  void toolsImageChanged();
  // The layer creation or point tool is in the middle of its work.
  bool layerToolsBusy() const;
  // Enables and configures the layer tools for the modes now in force.
  void configureLayerTools(const TIEMouseInteract& General, const TIEMouseInteractLayers& Layers);
  // The cursor and Alt steps shared by key-down and key-up.
  void layerKeyCursors(uint16_t Key, TShiftState Shift, bool Down);
  // A layer index kept across events, checked before use: -1 when it no longer names a layer.
  int32_t checkedLayerIndex(int32_t Index) const;
  // The points a line, polyline or angle layer last drew, in client coordinates.
  std::vector<TPoint> layerDrawnClientPoints(TIELayer* l);

  // The tools and what they share with the view (view_tool_set.h).
  TIEViewToolSet fTools;

private:
  // The steps of LayersProcessKeyDown; each answers whether it acted (and so ends the call).
  bool layerKeyDelete(uint16_t sc, uint16_t& Key, bool AllowDelete);
  bool layerKeyGeneral(uint16_t sc, uint16_t Key, TShiftState Shift);
  bool layerKeyText(uint16_t sc, uint16_t sc2, TShiftState Shift, bool AllowTextChanges);
  bool layerKeyArrange(uint16_t sc, uint16_t sc2, TShiftState Shift, bool AllowArrange);
  // The undo entry of a text or border key, when automatic undo and the user option ask.
  void saveLayerTextUndo();
  // The common text change of the text keys.
  void layerTextChange(TIETextAdjustment Action, int32_t Value);

public:
  // ---- end of editing tools, layer hit tests, layer lookup and layer keys ----

  // ---- crop, fill, rotate and transform tools ----
  // Made on first use and appended to the tool list; enabled by the mouse modes.
  TIECropToolInteraction* CropTool();
  TIECropToolInteraction* CropToolInteraction() { return CropTool(); }
  TIEFillToolInteraction* FillTool();
  TIERotateToolInteraction* RotateTool();
  TIETransformToolInteraction* TransformTool();
  // Draws a zone cursor (the outline of a brush or tool under the pointer) centred at CenterPt,
  // inverting what lies below: CursorBitmap stretched into the SizeX x SizeY box, else the shape
  // when both sizes are at least 6, and a cross-hair when asked. Answers the client rectangle it
  // covers (with a margin for what the next paint must clear), empty for iecsDefault or a centre
  // outside the client area.
  TRect PaintZoneCursor(TCanvas* Canvas, TIECursorShape Shape, TPoint CenterPt, int32_t SizeX, int32_t SizeY,
                        bool DrawCrossHair, TIEBitmap* CursorBitmap);

protected:
  // The current zone cursor at the pointer, in the view's paint.
  void paintCurrentZoneCursor(TCanvas* Canvas);
  // What PaintZoneCursor covers, without drawing.
  TRect zoneCursorArea(TIECursorShape Shape, TPoint CenterPt, int32_t SizeX, int32_t SizeY, bool DrawCrossHair,
                       bool WithBitmap) const;
  struct TZoneCursorLook {
    TIECursorShape Shape = iecsDefault;
    int32_t SizeX = 0, SizeY = 0;
    bool CrossHair = false;
    TIEBitmap* Bitmap = nullptr;
  };
  TZoneCursorLook currentZoneCursorLook() const;
  // The pointer moved to X, Y: the zone cursor's old place and its new one are repainted.
  void invalidateZoneCursorMove(int32_t X, int32_t Y);
  // Enables the crop, fill and rotate tools for the modes now in force (each is made the first
  // time its item is present, and switched off when it is absent).
  void configureImageTools(const TIEMouseInteract& General);

public:
  // ---- end of crop, fill and rotate tools ----

  // ---- Cursors and hints ----
  // The user's cursor: OnSetCursor may change it; it is shown at once.
  void SetCursor(TCursor Value);
  TCursor UserCursor() const { return fInteract.UserCursor; }
  // A cursor for the current interaction (none, -1, while a zone cursor is drawn).
  void SetTempCursor(TCursor Value, bool bOnMouseDown);
  void RestoreCursor();
  bool IsCursorCustom() const;
  bool AutoCursors() const { return fInteract.AutoCursors; }
  void SetAutoCursors(bool Value) { fInteract.AutoCursors = Value; }
  TIECursorShape ZoneCursor() const { return fInteract.ZoneCursor; }
  void SetZoneCursor(TIECursorShape Value);
  // TIEViewLayerInteraction::ZoneCursorSizeCode.
  int32_t ZoneCursorSize() const;
  void SetZoneCursorSize(int32_t Value);
  TPoint ZoneCursorExtent() const { return fInteract.ZoneCursorSize; }
  TIECursorShape CurrZoneCursor() const { return fInteract.CurrZoneCursor; }
  // The size of the zone cursor in force (a tool's, or the user's).
  TPoint CurrZoneCursorExtent() const { return fInteract.CurrZoneCursorSize; }
  // The shape in force alone, at the user's size.
  void IE_SetCurrentZoneCursor(TIECursorShape Value);
  // A picture drawn as the zone cursor at its own size (iecsCustom); nullptr returns to the
  // user's cursor. A picture under 5 x 5 is not kept: the user's size is drawn instead.
  void SetZoneCursorBitmap(TIEBitmap* Bitmap);
  // Where the last zone cursor was drawn; leaving the control erases it.
  TRect ZoneCursorRect() const { return fInteract.ZoneCursorRect; }
  void IE_SetZoneCursorRect(const TRect& R) { fInteract.ZoneCursorRect = R; }
  void SetInteractionHint(const std::string& Text, int32_t x, int32_t y, const std::string& minText, bool Center = false);
  void SetInteractionHintEx(int32_t Op, std::string Text, int32_t x, int32_t y, std::string minText, bool Center);
  // The hint box (view_overlay.h).
  const std::string& InteractionHint() const;
  const std::string& InteractionHintMinText() const;
  TPoint InteractionHintPt() const;
  int32_t InteractionHintOp() const;
  bool EnableInteractionHints() const;
  void SetEnableInteractionHints(bool Value);

  // ---- Selection (the parts the view's own modes use) ----
  TIESelectionBase SelectionBase() const override { return fSel.Base; }
  // Set from an event a mouse handler fired, the base holds once the handler is over.
  void SetSelectionBase(TIESelectionBase Value);
  void SwapSelectionBase() { std::swap(fSel.Base, fSel.SavedBase); }
  TIESelectionOptions SelectionOptions() const { return fSel.Options; }
  // The polygons take the animation, sizing and centre-cross switches.
  void SetSelectionOptions(TIESelectionOptions Value);
  int32_t SelectionAbsWidth() const { return fSel.AbsWidth; }
  int32_t SelectionAbsHeight() const { return fSel.AbsHeight; }
  void SetSelectionAbsWidth(int32_t Value) { fSel.AbsWidth = Value; }
  void SetSelectionAbsHeight(int32_t Value) { fSel.AbsHeight = Value; }
  double SelectionLockAspectRatio() const { return fSel.LockAspectRatio; }
  // A ratio other than 0 makes the selection sizeable.
  void SetSelectionLockAspectRatio(double Value);
  // The same lock given as height to width: SelectionLockAspectRatio becomes 1 / Value (0, which
  // has no inverse, changes nothing).
  void SetSelectionAspectRatio(double Value);
  // The selection's bounding box in bitmap pixels (0 without selection).
  int32_t SelX1() const override { return fSel.Box.Left; }
  int32_t SelY1() const override { return fSel.Box.Top; }
  int32_t SelX2() const override { return fSel.Box.Right; }
  int32_t SelY2() const override { return fSel.Box.Bottom; }
  bool Selected() const override { return fSel.Selected; }
  TIEVectorizedSelection* VectorizedSelection() const { return fSel.Vectorized.get(); }
  TIEMask* SelectionMask() const override { return fSel.Mask.get(); }
  int32_t SelectionIntensity() const { return fSel.Intensity; }
  // The rectangle core in client or bitmap coordinates by SelectionBase
  // (TIEViewSelectionState::FitRect); a rectangle without width or height is ignored.
  void SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op, bool MaintainAspect, bool Clip);
  void BeginSelect();
  // Rasterises the polygons into the mask; an empty result drops the selection.
  virtual void EndSelect();
  void Deselect() override;
  bool VisibleSelection() const { return fSel.Visible; }
  void SetVisibleSelection(bool Value);
  TColor SelColor1() const { return fSel.Vectorized->Color1; }
  TColor SelColor2() const { return fSel.Vectorized->Color2; }
  void SetSelColor1(TColor Value) { fSel.Vectorized->Color1 = Value; }
  void SetSelColor2(TColor Value) { fSel.Vectorized->Color2 = Value; }
  // The client rectangle the last rectangle outline was drawn on (corners inclusive).
  TRect LastSelectionRect() const { return fSel.LastRect; }
  // Draws the selection on the window surface: ants along the polygons or the mask's outline,
  // the centre cross, the grips and the grid (view_sel_outline.cpp).
  void PaintSelection(bool FromTimer);
  // A rectangle selection (SelectRect, then the mask rebuilt and the view painted).
  virtual void Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op = iespReplace);
  // Selects the bitmap under a rectangle of the client area (x, y, width, height), replacing the
  // selection, whatever SelectionBase says.
  void SetSelectedRect(const TIERectangle& Value);
  void SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color, bool LiveUpdate);

  // ---- selection outline painting and selection by colour ----
  // The ants timer's tick: advances the ants, redraws the outline and counts the settling down.
  void AnimPolyTimerTick(TObject* Sender);
  TTimer* AnimPolyTimer() const { return fOutline.AnimPolyTimer.get(); }
  // The ants' phase handed to the mask outline; moves only on ticks of animated outlines.
  int32_t AniCounter() const { return fOutline.AniCounter; }
  // The grips of the selection; ExtendedGrips adds side grips to rectangles.
  TIEGripStyle GetSelectionGripStyle() const { return fOutline.GripStyle; }
  void GetSelectionGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle, int32_t& GripSize,
                             bool& ExtendedGrips, TIEGripShape& Shape) const;
  void SetSelectionGripStyle(const TIEGripStyle& Value) { fOutline.GripStyle = Value; Invalidate(); }
  void SetSelectionGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle, int32_t GripSize,
                             bool ExtendedGrips, TIEGripShape Shape);
  bool ExtendedGrips() const { return fOutline.ExtendedGrips; }
  void GetLayersGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle, int32_t& GripSize,
                          TIEGripShape& Shape) const;
  // Cells of the grid drawn over the selection (1: no grid); the size reads the larger side.
  int32_t SelectionGridSize() const { return std::max(fOutline.GridWidth, fOutline.GridHeight); }
  void SetSelectionGridSize(int32_t Value) { fOutline.GridWidth = fOutline.GridHeight = Value; Invalidate(); }
  int32_t SelectionGridWidth() const { return fOutline.GridWidth; }
  int32_t SelectionGridHeight() const { return fOutline.GridHeight; }
  void SetSelectionGridWidth(int32_t Value) { fOutline.GridWidth = Value; Invalidate(); }
  void SetSelectionGridHeight(int32_t Value) { fOutline.GridHeight = Value; Invalidate(); }
  // The grid lines over the client rectangle (x1, y1)-(x2, y2), in the settings' grid colour.
  virtual void DrawSelectionGrid(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Negative: after a mask outline the ants wait 100 / -DelayTimer times as long as it took to
  // draw (never below 210 ms).
  int32_t DelayTimer() const { return fOutline.DelayTimer; }
  void SetDelayTimer(int32_t Value) { fOutline.DelayTimer = Value; }
  // The mask outline waits for the selection to settle before it is traced.
  bool DelayDisplaySelection() const { return fOutline.DelayDisplaySelection; }
  void SetDelayDisplaySelection(bool Value) { fOutline.DelayDisplaySelection = Value; }
  // After each outline segment: polygon and point index, the canvas and the point's client position.
  std::function<void(TObject*, int32_t Polygon, int32_t Point, TCanvas* Canvas, int32_t x, int32_t y)> OnDrawPolygon;

  // Selecting by colour. Points are client coordinates with iesbClientArea, else bitmap ones.
  TIEMagicWandMode MagicWandMode() const { return fOutline.MagicWandMode; }
  void SetMagicWandMode(TIEMagicWandMode Value) { fOutline.MagicWandMode = Value; }
  int32_t MagicWandTolerance() const { return fOutline.MagicWandTolerance; }
  void SetMagicWandTolerance(int32_t Value) { fOutline.MagicWandTolerance = Value; }
  int32_t MagicWandSize() const { return fOutline.MagicWandSize; }
  void SetMagicWandSize(int32_t Value) { fOutline.MagicWandSize = Value; }
  bool MagicWandMaxFilter() const { return fOutline.MagicWandMaxFilter; }
  void SetMagicWandMaxFilter(bool Value) { fOutline.MagicWandMaxFilter = Value; }
  TIEChromaKeyOptions* ChromaKeyOptions() { return &fOutline.ChromaKeyOptions; }
  // A click outside the bitmap changes nothing.
  void SelectMagicWand(int32_t x, int32_t y, TIESelOp Op = iespReplace);
  // Pixels whose red, green and blue each lie within StartColor..EndColor.
  void SelectColors(TRGB StartColor, TRGB EndColor, TIESelOp Op = iespReplace);
  // Pixels of exactly Color; add and subtract alike add.
  void SelectColors(TRGB Color, TIESelOp Op = iespReplace);
  // Pixels of a palette image with that index (other formats: nothing); add and subtract add.
  void SelectColors(int32_t ColorIndex, TIESelOp Op = iespReplace);
  // The mask takes the alpha channel's values (needs EnableAlphaChannel); add and subtract add.
  void SelectNonAlpha(TIESelOp Op = iespReplace);
  // By ChromaKeyOptions (needs EnableAlphaChannel and a 24-bit or 1-bit image).
  void SelectChromaKey(TIESelOp Op = iespReplace);
  // The key becomes the colour at (KeyPixelX, KeyPixelY); a coordinate of -1 guesses it.
  void SelectChromaKey(int32_t KeyPixelX, int32_t KeyPixelY, TIESelOp Op = iespReplace);
  // Measures of the selection in Units by the image's DPI (pixels without one): the polygons',
  // or a one-bit mask's pixels when there are no polygons.
  double CalcSelectionArea(TIEUnits Units = ieuPixels);
  double CalcSelectionLen(TIEUnits Units = ieuPixels);
  // Of the first polygon, or the mean of a one-bit mask's pixels; (0, 0) for none.
  TPoint CalcSelectionCentroid();
  // 1 rectangle, 2 ellipse, 0 other.
  int32_t SelectionShape() const;

protected:
  void PaintPolygonAnts(TCanvas* Canvas);
  void PaintSelectionGrips(TCanvas* Canvas);
  // Traces the mask's outline onto the window surface (a virtual step so that its time can be
  // taken as a whole).
  virtual void DrawMaskOutline();
  TTimer* antsTimer();
  bool beginColorSelect(TIESelOp Op);
  void endColorSelect();
  // The outline's painting state and the settings of selecting by colour (view_sel_outline.h).
  TIESelectionOutline fOutline;

public:
  // ---- end of selection outline painting and selection by colour ----

  // ---- Mouse, wheel and scroll bars ----
  double MouseScrollRate() const { return fInteract.MouseScrollRate; }
  void SetMouseScrollRate(double Value) { fInteract.MouseScrollRate = Value; }
  // One wheel notch (Delta +1 toward the user) by the wheel parameters (the Alt ones with Ctrl).
  void DoMouseWheelAction(int32_t Delta, int32_t X, int32_t Y);
  // One scroll-bar command; true when the origin moved.
  bool DoVertScroll(TIEScrollCommand Command, int32_t Position);
  bool DoHorizScroll(TIEScrollCommand Command, int32_t Position);
  void HandleDblClick(int32_t X, int32_t Y, bool Shift);
  // While a drag leaves the image, scrolls towards the pointer now and every 200 ms.
  void MouseMoveScroll();
  bool MouseMoveScrolling() const { return fInteract.MouseMoveScrolling; }
  bool RectSelecting() const { return fSel.RectSelecting; }
  bool DoubleClicking() const { return fInteract.DoubleClicking; }
  bool AllowDrop() const { return fAllowDrop; }
  void SetAllowDrop(bool Value) { fAllowDrop = Value; }

  // ---- Overlays ----
  TIEGridKind DisplayGridKind() const;
  void SetDisplayGridKind(TIEGridKind Value);
  bool DisplayGrid() const;
  void SetDisplayGrid(bool Value);
  int32_t DisplayGridLyr() const;
  void SetDisplayGridLyr(int32_t Value);
  // iedgAuto: the pixel grid from MinZoomDisplayGrid on, else guide lines (ruler guides with rulers).
  TIEGridKind GetEffectiveGridKind() const;
  TPoint HighlightedPixel() const;
  void SetHighlightedPixel(TPoint Value);
  int32_t LayersSnapDist() const { return fInteract.SnapDist; }
  void SetLayersSnapDist(int32_t Value) { fInteract.SnapDist = Value; Invalidate(); }
  TRulerDirs ShowRulers() const;
  // Shows the horizontal ruler (top by default) and the vertical one (left): each takes its area
  // from the image area (GetExtentX, GetExtentY).
  void SetShowRulers(TRulerDirs Value);
  // The rulers' settings, grips and geometry (view_rulers.h); they exist with the view.
  TIEViewRulerParams* RulerParams() const;
  // Pixels the rulers reserve at each client edge (0 where none is shown).
  int32_t RulerAreaLeft() const;
  int32_t RulerAreaTop() const;
  int32_t RulerAreaRight() const;
  int32_t RulerAreaBottom() const;
  // Invalidates the rulers' rectangles.
  void RepaintRulers();
  // Lines across the picture at the rulers' label positions (iedgRulerGuides).
  void PaintRulerGuides(TCanvas* Canvas);
  // The host's font changed: rulers with ParentFont take it and repaint.
  void ParentFontChanged(const TFont* Font);
  // The rulers' events (kept by the ruler parameters).
  TIERulerClickEvent OnRulerClick() const;
  void SetOnRulerClick(TIERulerClickEvent Value);
  TIERulerGetTextEvent OnRulerGetText() const;
  void SetOnRulerGetText(TIERulerGetTextEvent Value);
  TIERulerGripClickEvent OnRulerGripClick() const;
  void SetOnRulerGripClick(TIERulerGripClickEvent Value);
  TIERulerGripClickEvent OnRulerGripDblClick() const;
  void SetOnRulerGripDblClick(TIERulerGripClickEvent Value);
  TIERulerGripPosChangeEvent OnRulerGripPosChange() const;
  void SetOnRulerGripPosChange(TIERulerGripPosChangeEvent Value);
  int32_t GridMajorStep() const;
  void SetGridMajorStep(int32_t Value);
  double MinZoomDisplayGrid() const;
  void SetMinZoomDisplayGrid(double Value);
  int32_t GuidelineCount() const;
  void SetGuidelineCount(int32_t Value);
  // The aids drawn over the shown back buffer (grid, guides, snap points).
  void PaintOverlays(TCanvas* Canvas);

  // ---- Menus, hover toolbar, keys ----
  // The popup menus the view offers by mode; a control with a menu of its own shows that one.
  TIEViewModes PopupMenus() const;
  void SetPopupMenus(TIEViewModes Value);
  bool HasOwnPopupMenu() const;
  void SetHasOwnPopupMenu(bool Value);
  // The mode whose menu a right click at MousePos offers, or -1.
  int32_t PopupMenuMode(TPoint MousePos);
  // Builds the menu for a right click; Handled when it has items (the host shows it).
  void DoContextPopup(TPoint MousePos, bool& Handled) override;
  const TIEMenuModel& PopupMenu() const override;
  // The items of one mode's menu or toolbar, each enabled as MenuCommandEnabled says now.
  TIEMenuModel MenuModel(TIEViewMode Mode);
  // The hover toolbar's buttons for a mode, from the settings' toolbar lists.
  TIEMenuModel ToolbarModel(TIEViewMode Mode);
  const TIEMenuModel* HoverToolbar() const override;
  // Carries out a command of the menus (TIEViewCommand, view_menus.h) when it is enabled: the
  // host's own command when OnMenuCommand takes it, else the view's, through the attached
  // processing and I/O components.
  void ExecuteMenuCommand(int32_t Command) override;
  // Whether Command can run now (an image, a selection, a layer above the background, something
  // to paste or undo, as the command needs), as OnMenuCommandState leaves it.
  bool MenuCommandEnabled(int32_t Command);
  // A host that carries menu commands out itself (the program): Handled when it took Command; the
  // state of its own command in place of the view's rule.
  std::function<void(TObject* Sender, int32_t Command, bool& Handled)> OnMenuCommand;
  std::function<void(TObject* Sender, int32_t Command, bool& Enabled)> OnMenuCommandState;
  TIEViewModes AutoToolbars() const;
  void SetAutoToolbars(TIEViewModes Value);
  // The mode the hover toolbar shows, -1 for none.
  int32_t HoverToolbarMode() const;
  void UpdateHoverToolbar();
  // The host asks before a key goes down: true claims it (arrow keys move the selection, the
  // layers or the view).
  bool WantSpecialKey(uint16_t CharCode, TShiftState Shift) override;
  void ProcessArrowKey(uint16_t Key, TShiftState Shift);

  // ---- Notifications and the navigator ----
  // After zoom (1) and scroll (0) changes: OnViewChange, then the navigator follows.
  virtual void DoViewChange(int32_t Change);
  virtual void DoViewChanging(int32_t Change, double& newValue);
  void DoViewChangingInt(int32_t Change, int32_t& Value);
  // Events whose handlers see the user's selection base even while a mouse handler works in client
  // coordinates (SwapSelectionBase around each call).
  void DoSelectionChanging();
  void DoBeforeSelectionChange();
  void DoMouseInSel();
  void DoMouseInResizingGrip(TIEGrip Grip);
  void DoZoomIn(double& NewZoom);
  void DoZoomOut(double& NewZoom);
  // Around every operation of the I/O component: OnImageLoaded after a load, OnIONotify always.
  void DoIONotify(TIEIOWorkType Event) override;
  void QueueIONotify(TIEIOWorkType Event) override;
  void DoImageSeek(TIEIOSeekDestination Destination, const std::string& FileName, int32_t& NewIndex) override;
  void DoLayerNotify(int32_t Layer, TIELayerEvent Event);
  virtual void DoNewLayer(int32_t LayerIdx, TIELayerKind LayerKind);
  bool HasBeforeDrawLayer() const override { return bool(OnBeforeDrawLayer); }
  void DoBeforeDrawLayer(TIEBitmap* Bitmap, int32_t LayerIndex) override;
  TIEProgressEvent OnProgress() const { return fOnProgress; }
  void SetOnProgress(TIEProgressEvent Value);
  std::function<void(TObject*)> OnFinishWork() const { return fOnFinishWork; }
  void SetOnFinishWork(std::function<void(TObject*)> Value);
  // Handed to the view's I/O component: each acquired page before it becomes the image
  // (Sender, page, DpiX, DpiY, Handled).
  using TAcquireBitmapEvent = std::function<void(TObject*, TIEBitmap*, int32_t, int32_t, bool&)>;
  TAcquireBitmapEvent OnAcquireBitmap() const { return fOnAcquireBitmap; }
  void SetOnAcquireBitmap(TAcquireBitmapEvent Value);
  // Handed to the view's I/O component: each printed page before its heading is drawn.
  TIEPrintPageEvent OnPrintPage() const { return fOnPrintPage; }
  void SetOnPrintPage(TIEPrintPageEvent Value);
  // Handed to the view's processing component: each undo entry it saves, and each undo or redo
  // before it is carried out (Handled skips the built-in restore). The component is the Sender.
  TIESaveUndoEvent OnSaveUndo() const { return fOnSaveUndo; }
  void SetOnSaveUndo(TIESaveUndoEvent Value);
  TIEOnUndoRedoEvent OnUndoRedo() const { return fOnUndoRedo; }
  void SetOnUndoRedo(TIEOnUndoRedoEvent Value);
  // Nav (not owned) shows this view's image and a selection over the visible area; moving that
  // selection scrolls this view. Nav going away unlinks it; nullptr unlinks.
  void SetNavigator(TVevozAdView* Nav, TIENavigatorOptions Options);
  TVevozAdView* Navigator() const;
  bool IsNavigator() const;
  void SyncNavigator();

  // ---- Transitions, playback and frames ----
  // Run around every load (before: the old look is captured; after: the new one animates in).
  TIETransitionType TransitionEffect() const;
  void SetTransitionEffect(TIETransitionType Value);
  int32_t TransitionDuration() const;
  void SetTransitionDuration(int32_t Value);
  TIETransitionParams* TransitionParams();
  TIETransitionEffects* TransitionEngine() const;
  // The engine's events, with the view as Sender: at the end of a run, before each step is drawn,
  // after each frame (the frame, the engine, the step). Set before the first transition they make
  // the engine; read without an engine they are empty.
  std::function<void(TObject*)> OnTransitionStop() const;
  void SetOnTransitionStop(std::function<void(TObject*)> Value);
  std::function<void(TObject*, int32_t)> OnTransitionStep() const;
  void SetOnTransitionStep(std::function<void(TObject*, int32_t)> Value);
  std::function<void(TObject*, TBitmap*, TIETransitionEffects*, int32_t)> OnTransitionPaint() const;
  void SetOnTransitionPaint(std::function<void(TObject*, TBitmap*, TIETransitionEffects*, int32_t)> Value);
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
  bool Playing() const;
  // Steps through the frames of the loaded file, each after its own delay (needs a parent window).
  void SetPlaying(bool Value);
  bool PlayLoop() const;
  void SetPlayLoop(bool Value);
  double PlaySpeed() const;
  void SetPlaySpeed(double Value);
  // The interval of the running frame timer, 0 when stopped.
  uint32_t PlayInterval() const;
  // Target (not owned) shows this view's picture Delay ms late: every Interval ms a copy of the
  // current bitmap goes into a ring of Delay / Interval + 2 bitmaps and the oldest comes out into
  // Target. A second Begin for the same target starts it anew; End stops it (an unknown target
  // is ignored). A target that goes away ends its copy.
  void BeginPostFrames(TVevozAdView* Target, int32_t Delay, int32_t Interval);
  void EndPostFrames(TVevozAdView* Target);
  int32_t PostFramesCount() const;
  // The timer of Target's copy, null without one.
  TTimer* PostFramesTimer(TVevozAdView* Target) const;
  // Steps through the frames of the file (or, with NavigateLayers and several layers, the layers).
  // When the navigation buttons have a click handler, a step is first offered to it as a click
  // on Previous (first, prior) or Next (next, last; Shift for first and last), and CanSeek asks
  // whether that button is available.
  void Seek(TIEIOSeekDestination Destination, bool NavigateLayers = false);
  bool CanSeek(TIEIOSeekDestination Destination, bool NavigateLayers = false);

  // ---- Navigation buttons over the image (tool_buttons.h) ----
  // Made on first use: its click and state events may be set before any button is shown.
  TIEButtonInteraction* ButtonParams();
  // The buttons shown; none without the button object. A new set switches the object on when
  // it is not empty (off when it is), clears the interaction hint and updates the view.
  TIEVButtons ShowButtons() const;
  void SetShowButtons(TIEVButtons Value);

  // ---- Documents ----
  // The view shows images only (a PDF file is read as page images): it has no document viewer
  // and is never in document mode, so these answer false and null rather than offer a viewer
  // that does nothing. The I/O component's GetPdfViewer answers null for the same reason.
  bool IsPdfViewerEnabled() const { return false; }
  TIEPdfViewerInteraction* PdfViewer() { return nullptr; }

private:
  // Seek and CanSeek without the buttons: the button object's own steps come here.
  friend class TIEButtonInteraction;
  void seekDirect(TIEIOSeekDestination Destination, bool NavigateLayers);
  bool canSeekDirect(TIEIOSeekDestination Destination, bool NavigateLayers);

public:
  // ---- Content ----
  // True without a valid bitmap; QuickCheck: narrower and lower than 2 pixels; otherwise false
  // for a loaded image or a modified one of at least 2 x 2, else whether the bitmap is blank.
  bool IsEmpty(bool QuickCheck = false);
  // The bitmap filled with the background colour, without alpha; then updated.
  void Clear();
  // Stops playback and a running transition; a 1 x 1 bitmap, cleared; the view no longer holds a
  // loaded image.
  void Blank();
  // Every layer removed (the background layer back to its defaults), then Blank, in one update.
  void ClearAll();
  // IsEmpty(false).
  bool IsEmpty2();
  // Update without invalidating the window.
  void UpdateNoPaint();
  // The image area of the last composed back buffer (RW x RH at OffX, OffY): to (0, 0) of Canvas,
  // or into Dest, made RW x RH ie24RGB.
  void DrawTo(TCanvas* Canvas);
  void DrawTo(TIEBitmap* Dest);
  bool ImageHasContent() const { return fImageHasContent; }
  // Set by the vector view on its construction; a write stores and repaints.
  bool ShowLegacyWarning() const { return fShowLegacyWarning; }
  void SetShowLegacyWarning(bool Value) { fShowLegacyWarning = Value; Update(); }
  void IE_SetImageHasContent(bool Value) { fImageHasContent = Value; }
  // The current image layer shows Bmp (not owned) instead of its own bitmap; nullptr gives the
  // layer a bitmap of its own again.
  void SetExternalBitmap(TIEBitmap* Bmp);
  // Resamples every layer to NewDPI; nothing when a DPI is below 1.
  void ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter);
  // nullptr clears; another view copies its layers; a bitmap becomes the current image. Anything
  // else raises "Invalid Source".
  virtual void Assign(TObject* Source);
  // Destination takes every layer; this view keeps one empty layer.
  void MoveContentTo(TVevozAdView* Destination);
  void CopyFromPolygon(TBitmap* Bitmap, const TPoint* Polygon, int32_t PolygonLen, TPoint Position);
  void CopyToPolygon(TBitmap* Bitmap, const TPoint* Polygon, int32_t PolygonLen, TPoint Position);
  int32_t DpiX() override;
  int32_t DpiY() override;
  void SetDpiX(int32_t Value);
  void SetDpiY(int32_t Value);
  void SetDPI(int32_t dpiX, int32_t dpiY);
  // Measuring scale from a known length; ieuPixels changes nothing, a value of 0 either.
  void SetScale(int32_t Pixels, double Value, TIEUnits Units) { SetScale(Pixels, Value, Pixels, Value, Units); }
  void SetScale(int32_t PixelsX, double ValueX, int32_t PixelsY, double ValueY, TIEUnits Units);
  double ScaleX() const override { return fScaleX; }
  double ScaleY() const override { return fScaleY; }
  void SetScaleX(double Value);
  void SetScaleY(double Value);

  // ---- selection stream and view state ----
  // The selection stream (little-endian 32-bit numbers): version 100001, mask width and height,
  // the points block, the selected byte, the current layer's position, the layout, then the mask:
  // depth, box X1 Y1 X2 Y2, full byte and its rows as held. A stream without version field (first
  // number below 100000 or from 101002) is read from its start as version 0.
  enum TIERSOptions : int { iersNone = 0, iersMoveToAdapt = 1, iersSyncLayers = 2 };
  void SaveSelectionToStream(TStream* Stream);
  // Replaces the selection. With iersMoveToAdapt a selection beyond the bitmap is moved back
  // inside; with iersSyncLayers the mask follows the current layer from where it was. A damaged
  // stream raises EIEException and leaves the selection as it was.
  bool LoadSelectionFromStream(TStream* Stream, TIERSOptions Options = iersNone);
  // Adds the stored mask to the current one (the larger value wins), inside both masks; the
  // selection becomes mask-only. Full only when both were full.
  bool MergeSelectionFromStream(TStream* Stream);
  void SaveSelectionToFile(const std::string& FileName);
  bool LoadSelectionFromFile(const std::string& FileName, TIERSOptions Options = iersNone);
  bool MergeSelectionFromFile(const std::string& FileName);
  // A stack of saved selections: SaveSelection pushes; RestoreSelection loads the top one (and
  // pops it with Remove); both answer false on an empty stack.
  void SaveSelection();
  bool RestoreSelection(bool Remove = true, TIERSOptions Options = iersNone);
  bool DiscardSavedSelection();
  int32_t SavedSelectionsCount() const { return int32_t(fSavedSelection.size()); }
  // Bits per mask pixel: 1 or 8 (others are ignored); a change converts the mask and makes the
  // intensity of new polygons 1 or 255.
  int32_t SelectionMaskDepth() const;
  void SetSelectionMaskDepth(int32_t Value);

  // The view state stream: "VEVOZADVIEWSTATE", version 86, the selection, zoom, scroll position,
  // display and interaction options, the control's size and the layered stream. Reading takes
  // versions 1 to 86; a wrong magic or a version below 1 changes nothing. Every field and layer is
  // read before anything is applied, so a damaged stream raises and leaves the view as it was.
  void SaveState(TStream* Stream);
  void SaveState(const std::string& FileName);
  void LoadState(TStream* Stream);
  void LoadState(const std::string& FileName);
  // Stops playback, drops the selection, the layers (one empty background stays), the image, the
  // I/O parameters and the undo; zoom 100, scrolled home, centred.
  void ResetState();
  // Set once Bitmap was read; otherwise only stored with the state (the image is one TIEBitmap
  // whatever its storage).
  bool LegacyBitmap() const { return fLegacyBitmap; }
  void SetLegacyBitmap(bool Value) { fLegacyBitmap = Value; }
  TIEHAlign ImageHorizAlignment() const { return fMapping.HAlign(); }
  TIEVAlign ImageVertAlignment() const { return fMapping.VAlign(); }
  void SetImageHorizAlignment(TIEHAlign Value);
  void SetImageVertAlignment(TIEVAlign Value);
  // A value of an old form file: a Boolean, a set (its element names) or anything else.
  struct TLegacyValue {
    enum TKind { lvBoolean, lvSet, lvOther } Kind = lvOther;
    bool Boolean = false;
    std::vector<std::string> Names;
  };
  // The old form properties still accepted: "MouseInteract" (a set of old item names, mapped by
  // the hash of each name; anything but a set raises "Not a set"), "AutoFit" (true turns on both
  // AutoStretch and AutoShrink), "FlatScrollBars" and "LegacyBitmap" (ignored). Other names: nothing.
  void ReadLegacyProperty(const std::string& Name, const TLegacyValue& Value);
  // The interaction sets an old "MouseInteract" value names (raises "Not a set" for a non-set).
  static void LegacyMouseInteract(const TLegacyValue& Value, TIEMouseInteract& General,
                                  TIEMouseInteractLayers& Layers);

protected:
  // ---- Hooks of derived views into the composing of the back buffer ----
  // After layer LayerIndex has been painted onto Target (the back buffer being composed).
  virtual void AfterDrawLayer(int32_t /*LayerIndex*/, TIEBitmap* /*Target*/) {}
  // At the end of PaintToEx, with its arguments.
  virtual void AfterPaintToEx(TIEBitmap* /*ABitmap*/, const TRect* /*UpdRect*/, bool /*drawBackground*/,
                              bool /*drawGadgets*/) {}

protected:
  // Each a whole selection stream, the last one on top.
  std::vector<std::vector<uint8_t>> fSavedSelection;
  bool fLegacyBitmap = false;
  // Puts a selection read whole from a stream in place, fitted by Options.
  void applyStoredSelection(TIEStoredSelection& S, TIERSOptions Options);

public:
  // ---- end of selection stream and view state ----

  // ---- in-place text editor of layers ----
  // Opens the editor over a text layer, or over a line layer's label; other kinds and indexes do
  // nothing. Without a window to edit in (nobody installed an editor maker for the view) it
  // raises EIEException. The editor opens once the messages queued for the view before it have
  // run; a press, double click or key meanwhile opens it first and is handled after.
  void LayersActivateTextEditor(int32_t LayerIndex) override;
  // Ends editing (nothing when none runs). SaveChanges writes the text back after one "Edit Layer
  // Text" undo entry (when asked for) and reports ielEdited.
  void LayersCancelEditor(bool SaveChanges);
  // The editor in use, null while no layer above the background is being edited.
  TIEInPlaceTextEditor* LayersTextEditor() const override;
  // Places the editor over the edited layer (after zoom and scroll changes); at least 100 x 30
  // zoomed pixels.
  void LayersUpdateTextEditorBounds();
  int32_t LayersEditingLayer() const override;
  // The layer properties dialog (layer_dialogs.h) for LayerIndex (any other index: the current
  // layer): one "Layer Properties" undo entry and ielEditedProps when accepted; Cancel puts the
  // properties back and leaves the undo list as it was. True on OK.
  bool LayersShowPropertiesDialog(int32_t LayerIndex);
  // A new layer of LayerKind at InsertPos (below 0: above the current one), made current, then
  // the properties dialog on it; an image layer first asks for its file when loAutoPromptForImage
  // is set (PromptForImage is not looked at). Cancel in either dialog leaves the layers and the
  // undo list as they were and answers false.
  bool LayersNewLayerDialog(TIELayerKind LayerKind, bool PromptForImage = true, int32_t InsertPos = -1);
  // An editor was opened or closed on a layer.
  std::function<void(TObject* Sender, int32_t LayerIndex, TIEInPlaceTextEditor* Editor)> OnActivateTextEditor,
      OnDeactivateTextEditor;
  // Every key of the editor first (Key 0 swallows it).
  std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)> OnTextEditorKeyDown;

private:
  // The editor, the layer it edits and a pending activation (view_text_editing.h).
  friend class TIELayerTextEditing;
  std::unique_ptr<TIELayerTextEditing> fText;

public:
  // ---- end of in-place text editor of layers ----

protected:
  // ---- The control's input and paint ----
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
  void Resize() override;
  void HostFontChanged(const TFont* Font) override { ParentFontChanged(Font); }

  // ---- Steps of the work above ----
  void DrawBackBufferBackground(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer, bool CoverTest,
                                bool ImageAreaOnly, TColor Color, bool Transparent);
  // The layer's alpha for one paint: the mask's grey levels (or the cached result of an earlier
  // paint) limited by the layer's own alpha. Returns the layer's own alpha channel, given back
  // by RestoreLayerAlpha.
  std::unique_ptr<TIEBitmap> ApplyLayerMask(TIELayer* l, TIELayer* mask);
  void RestoreLayerAlpha(TIELayer* l, std::unique_ptr<TIEBitmap> Saved);
  // Before the current layer changes and before layers are inserted, removed, moved or converted:
  // an image loading on the worker is complete (the current image layer holds the working bitmap
  // object itself, so nothing else is to be stored).
  void StoreCurrentLayerBitmap() { WaitForImageReady(); }
  // The frame of the public add and insert family: a layer of Kind inserted at Position (undo as
  // loAutoUndoChangesByCode), Setup run on it, then OnNewLayer and an image change.
  int32_t insertNewLayer(int32_t Position, TIELayerKind Kind, int32_t PosX, int32_t PosY, int32_t Width,
                         int32_t Height, TIEBitmap* SrcBitmap, bool DoCopyBitmap,
                         const std::function<void(TIELayer*)>& Setup);
  void RefreshLayersRect();
  void ApplyMouseInteract(TIEMouseInteract NewGeneral, TIEMouseInteractLayers NewLayers, bool LayersChanged);
  // Ends whatever drag or open polygon the mouse left behind.
  void CancelInteractionDrags();
  void UpdateRectSelection(int32_t x, int32_t y, TShiftState Shift);
  void zoomSelectionEx(bool AspectRatio, bool FireZoomIn);
  // The view can scroll on at least one axis (GetMaxViewXY above 0).
  bool HasScrollRange();
  void updateHoverToolbarMode();
  void MessageReceivedBehaviour(uint32_t Msg, intptr_t WParam, intptr_t LParam);
  // The video player's new frame or event (the player in LParam).
  void DShowMessage(uint32_t Msg, intptr_t LParam);
  void NavigatorSelectionChanging();
  void NavigatorMouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y);
  void NotifyTransition(TIEIOWorkType Event);
  // The selection's mask as the shading shows it while a rectangle or ellipse is drawn, moved or
  // resized (with live marking); null when nothing is under way.
  std::unique_ptr<TIEMask> liveSelectionMask();
  // The rubber band of layers selected by dragging, into the back buffer.
  void paintLayersDragRect(TIEBitmap* BackBuffer);
  // The rubber line from the polygon's last point to the pointer, inverted on the window surface
  // within rc (the part the paint showed afresh).
  void DrawPolySelectionLastLine(const TRect& rc);
  // The transition engine, made on first use.
  TIETransitionEffects* transitionEngine();
  TRect AdjustRectToView(const TRect& R);
  void startPlayTimer();
  // The modified flags of the layers' bitmaps and of the working one go: the undo store counted
  // what they told (or the picture is the saved one).
  void forgetBitmapWrites();
  void playTick();
  void SmoothScrollStep();
  void SmoothZoomStep();
  // Moves the asked axes of the scroll position within their limits; a move repaints, moves the
  // scroll bars and tells OnViewChange.
  void moveView(int32_t x, int32_t y, bool MoveX, bool MoveY);
  // The ruler areas as (left, top, right, bottom).
  TRect rulerAreas() const;

  // ---- Components and the layer stack ----
  std::unique_ptr<TVevozAdIO> fIO;
  std::unique_ptr<TVevozAdProc> fProc;
  // The layers, the current one and the stack's settings (view_layer_stack.h).
  TIEViewLayerStack fStack;
  TIEBitmap* fIEBitmap = nullptr;
  bool fIEBitmapValid = true;
  TIETask fProgressTask = TIETask(0);
  bool fEnableAlphaChannel = true;
  int32_t fMinBitmapSize = 1;

  // ---- The records of the view's state ----
  TIEViewMapping fMapping;
  TIEViewLayerInteraction fInteract;
  TIEViewSelectionState fSel;

  // ---- Fitting (view_fitting.h) ----
  std::unique_ptr<TIEViewFitting> fFit;
  TIEDisplayOptions fDisplayOptions;

  // ---- Rendering, update and paint locks ----
  // The back buffer, live background, soft crop, zoom filter and settling (view_render_cache.h).
  std::unique_ptr<TIEViewRenderCache> fRender;
  bool fImageHasContent = false;
  bool fShowLegacyWarning = false;
  int32_t fLockPaint = 0, fUpdateLocked = 0, fCanvasLock = 0;
  bool fFilledOnWorker = false;
  bool fIsUpdating = false, fUpdateInsideUpdate = false;
  // Update leaves the window valid (UpdateNoPaint).
  bool fBlockPaint = false;

  // ---- Notifications and the navigator ----
  bool fAsyncLoading = false;
  TIEProgressEvent fOnProgress;
  std::function<void(TObject*)> fOnFinishWork;
  TAcquireBitmapEvent fOnAcquireBitmap;
  TIEPrintPageEvent fOnPrintPage;
  TIESaveUndoEvent fOnSaveUndo;
  TIEOnUndoRedoEvent fOnUndoRedo;
  // The navigator link, on either side (view_navigator.h).
  friend class TIEViewNavigator;
  std::unique_ptr<TIEViewNavigator> fNav;

  // ---- Overlays, menus, toolbars ----
  // The grid, guides, rulers and hint box (view_overlay.h).
  std::unique_ptr<TIEViewOverlay> fOverlay;
  // The context menu and hover toolbar (view_menus.h).
  std::unique_ptr<TIEViewMenus> fMenus;
  // The view's own work for a menu command (view_menus.cpp).
  void runMenuCommand(int32_t Command);

  // ---- Transitions, playback, delayed copies, smooth movement (view_playback.h) ----
  std::unique_ptr<TIEViewPlayback> fPlay;

  // ---- Content ----
  double fScaleX = 1, fScaleY = 1;
  bool fAllowDrop = false;

private:
  int32_t cascadeVisibleW() const;
  // Layer changes made by code save undo when the processing component and the options ask.
  bool undoByCode() const;
  // The mapping now, as a paint keeps it for the hit tests (FindLayerAt).
  TIEViewLayerStack::TPaintedMapping paintedMapping() const;
  void saveLayersUndo(TMsgLanguageWords Caption, int32_t Operation);
  void postFramesTick(TIEViewPostFrames* P);
  // Shows rc of From (a buffer of the client's size) on the window surface: a buffer kept in a
  // TBitmap is shared whole when rc is the whole client or the surface let go of it (Released).
  void showOnSurface(TIEBitmap* From, const TRect& rc, bool Released);
  // ---- selection operations and selection pixels ----
public:
  // Shapes in client or bitmap coordinates by SelectionBase; lengths are scaled by the zoom.
  void SelectEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, TIESelOp Op = iespReplace);
  void SelectRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t RoundWidth,
                       int32_t RoundHeight, TIESelOp Op = iespReplace);
  // Code wrote the mask itself: the selection follows it.
  void SelectCustom();
  virtual void AddSelPoint(int32_t x, int32_t y);
  // The point, clamped to the bitmap, joins the last polygon.
  void AppendSelPoint(int32_t x, int32_t y);
  // PtCount points on the circular arc from the last point to (EndX, EndY); raises when the arc
  // is too small to draw, adding nothing.
  void AddSelCurve(int32_t EndX, int32_t EndY, double RadiusMult, int32_t PtCount);
  void DelLastSelPoint();
  void AddSelBreak();
  // Point idx of the polygons (breaks included); (0, 0) outside them.
  TPoint GetPolySel(int32_t idx) const;
  int32_t PolySelCount() const { return fSel.Vectorized->PointsCount(); }
  const TPoint* PolySelPoints() const { return fSel.Vectorized->Points.data(); }
  void InvertSelection();
  // Sizing false moves by (MoveX, MoveY) bitmap pixels; true drags the bottom-right grip by that
  // many client pixels.
  void MoveSelection(int32_t MoveX, int32_t MoveY, bool Sizing);
  void TranslateSelection(int32_t ox, int32_t oy, bool CutSel);
  // Moves Grip to client point (X, Y); the grip held afterwards (it changes when the box flips).
  TIEGrip ResizeSelection(TIEGrip Grip, int32_t X, int32_t Y, bool MaintainAspect, bool Exact);
  // The selection grip under client point (x, y).
  TIEGrip GetGripAt(int32_t x, int32_t y);
  // No grip while adding to the selection.
  TIEGrip SelectionGripAt(int32_t x, int32_t y, TShiftState Shift);
  void MakeSelectionFeather(double radius);
  void MakeSelectionAntiAliased(TResampleFilter Filter);
  void ShowSelectionOutline(bool Draw);
  void HideSelectionOutline(bool Repaint);
  bool IsPointInsideSelection(int32_t x, int32_t y);
  // Undo entries of the selection, through its stream.
  void SaveSelectionUndo(TStream* Stream) override;
  void RestoreSelectionUndo(TStream* Stream) override;
  // The grip a mouse drag holds (ieNone when none).
  TIEGrip SelectResizing() const { return fSel.Resizing; }

  // The selected pixels of the current bitmap into DestBitmap (the box of the mask); the rest
  // takes the background colour with FillBackground, else alpha 0.
  void CopySelectionToBitmap(TIEBitmap* DestBitmap, bool FillBackground = true);
  void CopySelectionToIEBitmap(TIEBitmap* DestBitmap, bool FillBackground = true) {
    CopySelectionToBitmap(DestBitmap, FillBackground);
  }
  void CopySelectionToBitmap(TBitmap* DestBitmap, bool FillBackground = true);
  // SrcBitmap stretched into the selection's box (the whole bitmap without one); only selected
  // pixels change.
  void ApplyBitmapToSelection(TIEBitmap* SrcBitmap, bool MergeAlpha = true, bool MaintainAspectRatio = true,
                              bool CanStretch = true);
  void ApplyBitmapToSelection(TBitmap* SrcBitmap, bool MaintainAspectRatio = true, bool CanStretch = true);
  // Dest: a TVevozAdView, a TBitmap or a TImage; anything else raises.
  void AssignSelTo(TObject* Dest);
  void CopyToBitmapWithAlpha(TBitmap* Dest, int32_t DestX, int32_t DestY);
  // Alpha of the selected pixels (all without a mask); -1 with an 8-bit mask: 255 - mask value.
  void SetSelectedAreaAlpha(int32_t Alpha);
  void SetSelectedPixelsColor(TRGB color);
  void SetAlphaRangePixelsColor(int32_t AlphaMin, int32_t AlphaMax, TRGB color);

private:
  // Starts a new polygon by Op (replace clears the polygons first).
  void startShape(TIESelOp Op);
  // Adds an ellipse's points (n < 1: as many as its size asks).
  void addEllipsePoints(int32_t cx, int32_t cy, int32_t Width, int32_t Height, int32_t n);
  // The box follows the polygons, or the mask when it was written directly.
  void syncBoxToPolygons();
  void syncBoxToMask();
  // Ends a shape operation: mask rebuilt, outline shown, view painted.
  void finishShape(TIESelOp Op);
  void selectionRepaint();
  void checkImageLayer();
  // A press on a selection grip starts resizing by it (true); the release rebuilds the mask.
  bool startSelectionGripDrag(int32_t X, int32_t Y, TShiftState Shift);
  void endSelectionGripDrag();
  // A press of the polygon and lasso tools adds its point, starting a polygon when none is open.
  void pressPolygonPoint(int32_t X, int32_t Y, TShiftState Shift, bool Lasso);

  // The polygons' box when a grip drag began.
  // ---- end of selection operations and selection pixels ----

  // ---- mouse branches of selections and layers, interactive layer editing ----
public:
  // What the press under way is doing (ieisNone between presses).
  TIEInteractionState InteractionState();
  // Ends the polygon or lasso being drawn: RemoveLastPoint drops the point of a double click's
  // first press; unless AddToSel the polygon replaces the selection.
  void TerminatePolySelect(bool AddToSel, bool RemoveLastPoint);
  // The ellipse of a drag from (fHSX1, fHSY1) to client point (x, y), replacing the one this
  // drag drew before.
  void UpdateCircleSelection(int32_t x, int32_t y, TShiftState Shift);
  // 0 when a drag from client point (x, y) moves the selection, else -1.
  int32_t SelectionMoveStartAt(int32_t x, int32_t y, TShiftState Shift);
  std::function<void(TObject*)> OnBeforeSelectionChange;
  std::function<void(TObject*, TIEGrip Grip)> OnMouseInResizingGrip;
  std::function<void(TObject*)> OnMouseInSel;
  // Before each move or resize step of a layer (ielMoving, ielResizing): the handler may change
  // the position and size about to be applied (bitmap pixels).
  std::function<void(TObject*, TIELayer* Layer, TIELayerEvent Event, double& PosX, double& PosY, double& Width,
                     double& Height)>
      OnLayerMoveSize;

  // Layers shown for editing whatever the stack holds.
  bool LayerEditingMode() const override { return fStack.EditingMode; }
  void SetLayerEditingMode(bool Value) { fStack.EditingMode = Value; Update(); }
  // LayerEditingMode, or a stack that needs showing as layers (several layers, or a background
  // moved, turned or resized); never two layers under a measuring mode.
  bool IsLayerEditingMode();
  // Layers are drawn the fast way now (see LayersFastDrawing).
  bool LayersFastDrawingActive() const override;
  TIEFastDrawing LayersFastDrawing() const { return fStack.FastDrawing; }
  void SetLayersFastDrawing(TIEFastDrawing Value) { fStack.FastDrawing = Value; }
  // The angle step of Shift-rotation (degrees).
  int32_t LayersRotateStep() const override { return fStack.RotateStep; }
  void SetLayersRotateStep(int32_t Value) { fStack.RotateStep = Value; }
  TIELayersResizeAspectRatio LayersResizeAspectRatio() const { return fStack.ResizeAspectRatio; }
  void SetLayersResizeAspectRatio(TIELayersResizeAspectRatio Value) { fStack.ResizeAspectRatio = Value; }
  TIERotateMode LayersTextRotateMode() const override { return fStack.TextRotateMode; }
  void SetLayersTextRotateMode(TIERotateMode Value) { fStack.TextRotateMode = Value; }
  // Pos rounded; with loSnapToPos and a step of at least 6, snapped to LayersSnapDist counted from
  // the background's border width (when the background has a border colour).
  int32_t LayerSnapPos(double Pos);
  // Moves (or with Sizing grows) the unlocked layers by MoveX, MoveY bitmap pixels; the codes
  // IELayerPosAlignStart .. IELayerPosAlignEnd align them on the background, as one block with
  // MaintainRelativePos.
  void LayersRepositionAll(int32_t MoveX, int32_t MoveY, bool SelectedOnly, bool Sizing, bool MaintainRelativePos);
  void LayersRotateAll(double Value, bool bSelectedOnly, bool bFixRotations);
  // Scales the unlocked layers' sizes (0: 1 pixel); positions scale with ScalePosition, else the
  // layers stay centred.
  void LayersSizeAll(double HorzSizing, double VertSizing, bool bSelectedOnly, bool bFixSizes, bool ScalePosition);
  int32_t SelectedLayersCount() const;
  void SelectedLayersToArray(std::vector<int32_t>& Indexes) const;
  void IE_SetMovingLayer(int32_t Idx) { fInteract.MovingLayer = Idx; }
  // The layer whose rotation centre is dragged, -1 when none.
  int32_t MovingRotationCenter() const { return fInteract.MovingRotationCenter; }

private:
  // Steps of the handlers (view_mouse.cpp).
  bool releaseLeftByMode(int32_t X, int32_t Y, TShiftState Shift, bool Click);
  // Selection steps of a press, a drag and a release (view_sel_mouse_drag.cpp).
  bool pressSelectionGripOrMove(int32_t X, int32_t Y, TShiftState Shift);
  void pressSelectionShape(int32_t X, int32_t Y, TShiftState Shift);
  void dragSelectionMove(int32_t cx, int32_t cy);
  void dragPolygon(int32_t cx, int32_t cy);
  void hoverPolygon(int32_t X, int32_t Y, TShiftState Shift);
  bool hoverSelection(int32_t X, int32_t Y, TShiftState Shift);
  bool releaseSelection(TShiftState Shift, bool Click);
  void releasePolygonEnds(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void dragBlackWhite(int32_t X, int32_t Y);
  // Layer steps (view_layer_mouse.cpp).
  // A press in a selection mode first selects the layer under it (true when the layer modes
  // allow it); the press then selects only off the current layer's grips and side bands.
  bool pickLayerBeforeSelecting(int32_t X, int32_t Y);
  bool pressIsOnCurrentLayerFrame(int32_t X, int32_t Y);
  // Over the current layer's frame the selection neither reacts nor starts.
  bool selectionMayReact(int32_t X, int32_t Y);
  // Layer indexes kept from the press that no longer name a layer become -1.
  void dropStaleLayerIndexes();
  void hoverLayers(int32_t X, int32_t Y);
  void dblClickLayer(int32_t Idx);
  void pressOnLayers(int32_t X, int32_t Y, TShiftState Shift);
  bool dragLayers(int32_t X, int32_t Y, TShiftState Shift);
  void releaseLayers(int32_t X, int32_t Y);
  TIEGrip layerGripUnder(int32_t X, int32_t Y, int32_t& Idx);
  bool rotationStartsAt(int32_t X, int32_t Y);
  void pressLayerRotation(int32_t X, int32_t Y);
  void pressLayerMove(int32_t X, int32_t Y, TShiftState Shift);
  // A copy of the layer just above it, 10 pixels right and down; answers its index.
  int32_t copyLayerForDrag(int32_t Idx);
  double pointerAngle(int32_t X, int32_t Y) const;
  void delayFastDrawing();
  // With loSnapToPos the client point lands on the snapping grid.
  void snapPointer(int32_t& X, int32_t& Y);
  void dragLayerMove(int32_t X, int32_t Y);
  void dragLayerRotation(int32_t X, int32_t Y, TShiftState Shift);
  void dragLayerRotationCenter(int32_t X, int32_t Y);
  void dragLayerResize(int32_t X, int32_t Y, TShiftState Shift);
  bool resizeKeepsAspect(TIELayer* l, TIEGrip Grip, TShiftState Shift) const;
  void saveUserLayerUndo(TMsgLanguageWords Caption, int32_t Operation);
  // The layer set to Pos, Size after OnLayerMoveSize had its say.
  void applyLayerBounds(TIELayer* l, TIELayerEvent Event, double PosX, double PosY, double W, double H);
  void keepInsideBackground(TIELayer* l, double& PosX, double& PosY, double W, double H, double OldX, double OldY);

  // ---- end of mouse branches of selections and layers ----

  // ---- brush-like tools ----
public:
  // Made on first use, owned by the tool list.
  TIEBrushToolInteraction* BrushTool();
  TIERetouchToolInteraction* RetouchTool();
  TIECloneToolInteraction* CloneTool();
  // The first enabled brush-like tool in list order, nullptr when none.
  TIECursorToolInteraction* FirstEnabledCursorTool() const;
  // Reset empties the pending rectangle; otherwise a rectangle is joined to it (an empty one,
  // Left and Right 0, is ignored).
  void AddToPendingInvalidateRect(const TRect& rclip, bool Reset);
  // Invalidates the pending rectangle (when not empty) and empties it.
  void InvalidatePendingRect();
  TRect PendingInvalidateRect() const { return fTools.PendingInvalidRect; }
  // The zone cursor a tool imposes: a picture of at least 5 x 5 (copied) makes a rectangle of its
  // size; else Shape at Width x Height (Height below 1: Width) when Width >= 1 and Shape is not
  // iecsDefault; else the user's ZoneCursor and ZoneCursorSize.
  void IE_SetCurrentZoneCursor(TIECursorShape Shape, int32_t Width, int32_t Height, TIEBitmap* CursorBitmap);
  TIEBitmap* ZoneCursorBitmap() const { return fTools.ZoneCursorBitmap.get(); }
  // The selection outline has settled (a tool's live preview feathers only then).
  bool IE_SelIsStable() const;
  void IE_SetSelIsStable(bool Value);
  // The retouch tool's custom mode changes the bitmap in place.
  std::function<void(TObject* Sender, TIEBitmap* Bitmap)> OnCustomRetouch;
  // The brush properties dialog (the program installs it); true when confirmed.
  bool BrushShowPropertiesDialog(bool ApplyAll);

protected:
  // Enables the brush-like tools for the modes now in force (an existing tool or a present item).
  void configureCursorTools(const TIEMouseInteract& General);
  // ---- end of brush-like tools ----

  // ---- pen and touch gestures ----
public:
  // The options of each gesture (owned by the view).
  TIEViewerGestures* Gestures() const { return fGesture.Options.get(); }
  // Pen samples: OnPointer for changed ones (a still pen whose pressure changes by less than 10
  // counts as unchanged), OnPointerEx for every one.
  TIEPointerEvent OnPointer;
  TIEPointerExEvent OnPointerEx;
  // Offered every gesture message first; Handled stops the view's own handling.
  TIEVevozAdGestureEvent OnVevozAdGesture;
  void PointerUpdate(uint16_t Flags, TPoint ClientPos, const TIEPointerPenInfo* Pen) override;
  // The gestures the options enable; none while the system offers no touch gestures
  // (IETouchGesturesAvailable).
  std::vector<TIEGestureConfig> GestureNotify() override;
  // Pans, zooms about the fingers, moves or rotates the current layer as the options allow; a
  // message that comes while the system offers no touch gestures is left alone (false).
  bool Gesture(const TIEGestureInfo& Info, TPoint ClientOrigin) override;
  virtual void DoVevozAdGesture(const TIEGestureInfo& Info, bool& Handled);

protected:
  bool gestureZoom(const TIEGestureInfo& Info, TPoint ClientOrigin, bool Begin, bool Inertia);
  bool gesturePan(const TIEGestureInfo& Info, bool Begin, bool Inertia);
  bool gestureRotate(const TIEGestureInfo& Info, bool Begin, bool Inertia);
  // The gesture options and what a gesture or the pen started from (view_gestures.h).
  TIEViewGestureState fGesture;
  // ---- pen and touch gestures ----

  // ---- layer creation and point tools ----
public:
  // How a polyline drawn by clicks closes when it is finished.
  TIEPolylineClosingMode LayersAutoClosePolylines() const { return fTools.AutoClosePolylines; }
  void SetLayersAutoClosePolylines(TIEPolylineClosingMode Value) { fTools.AutoClosePolylines = Value; }
  // The points an Alt-drag bends a polyline point into (below 1: no bending).
  int32_t LayersCurvePoints() const { return fTools.CurvePoints; }
  void SetLayersCurvePoints(int32_t Value) { fTools.CurvePoints = Value; }
  // Each step of a measurement with the mouse: the handler may change the units shown.
  TIEMeasureEvent OnMeasure;
  // ---- end of layer creation and point tools ----

  // ---- layers from other content and layer geometry tools ----
public:
  // Each new layer comes through the public insertion family: current, with the layer defaults,
  // reported by OnNewLayer, with an undo entry by code. An index of -1 means on top.
  // The selected area (or the whole current layer) as an image layer covering where it came from.
  int32_t LayersCreateFromSelection(int32_t idx = -1, bool ClearSelection = false);
  // One polyline layer per traced border of the selection; the last one made, or -1.
  int32_t LayersCreatePolylineFromSelection(int32_t idx = -1, bool ClosePolygon = true);
  // The outline of the colour region at x, y (client or bitmap coordinates as the selection base
  // says) as a closed polyline layer, or -1.
  int32_t LayersCreateFromEdge(int32_t x, int32_t y, int32_t Tolerance = 0, bool MaxFilter = false, int32_t idx = -1);
  // Text rendered into a new image layer on transparency; bAntiAlias is not used: straight text
  // is always antialiased, turned text never.
  int32_t LayersCreateFromText(const std::string& Text, const std::string& sFontName, int32_t iFontSize,
                               TColor cFontColor, TFontStyles Style, bool bAddShadow = false, int32_t iBlurRadius = 3,
                               int32_t iShadowOffset = 2, int32_t Angle = 0, bool bAntiAlias = true);
  // The working image's alpha channel as a grey image layer.
  int32_t LayersCreateFromAlpha();
  int32_t LayersCreateFromClipboard();
  // An empty name asks with the I/O component's open dialog; a file that cannot be loaded leaves
  // no layer and answers -1.
  int32_t LayersCreateFromFile(const std::string& Filename = std::string(), int32_t idx = -1);

  // Index: a layer, -2 the selected ones (the current one without multi-selection), -3 all.
  void LayersAlign(TIEAlignLayers Alignment, int32_t Index = -2);
  // Resamples named image layers to their display size.
  void LayersFixSizes(int32_t LayerIndex = -2);
  // Bakes rotations into image layers' pixels and polyline layers' points.
  void LayersFixRotations(int32_t LayerIndex = -2);
  // Trims transparent borders off named image layers' bitmaps (the layers stay where they are).
  void LayersFixBorders(int32_t LayerIndex = -2);
  // Fits the background to the rectangle of the other layers.
  void LayersCropBackground(bool SelectedOnly = false, int32_t FillAlpha = 255, bool AllowReduce = true,
                            bool AllowEnlarge = true);
  // The working image's pixels become the alpha channel of layer DestLayer.
  void LayersCopyToAlpha(int32_t DestLayer);

private:
  // The layers an index of the fixing tools names, lowest first.
  std::vector<TIELayer*> namedLayers(int32_t LayerIndex) const;
  int32_t insertLayerByCode(int32_t idx, TIELayerKind Kind, TIEBitmap* Adopted, int32_t PosX, int32_t PosY);
  int32_t copySelectionToLayer(int32_t idx, bool ClearSelection);
  void drawTextLayer(TIELayer* l, const std::string& Text, const std::string& sFontName, int32_t iFontSize,
                     TColor cFontColor, TFontStyles Style, bool bAddShadow, int32_t iBlurRadius,
                     int32_t iShadowOffset, int32_t Angle);
  int32_t addPolylineLayer(int32_t idx, std::vector<TPoint>& Points, TPoint Origin, bool Closed);
  void fixSizeOf(TIELayer* l);
  // Bakes a rotated image layer's turn into its pixels (any other layer is left alone).
  void fixRotationOf(TIELayer* l);
  // ---- end of layers from other content and layer geometry tools ----
};
