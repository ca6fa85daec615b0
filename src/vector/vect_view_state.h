#pragma once
// What the vector view (TVevozAdVect, vect_view.h) keeps of its own: the object heap and its
// order, the selection, the bitmap pool, the template of new objects, the measuring settings, the
// in-place text editors, the object cache and undo, and the state of mouse editing. The view
// holds one, apart from the image view's own state, and publishes it through its members.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "layers/layer_types.h"
#include "platform/gui/colors.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/types.h"
#include "vector/text_control.h"
#include "vector/vect_heap.h"
#include "vector/vect_types.h"
#include "view/layer_drawing.h"

class TBitmap;
class TBrush;
class TCanvas;
class TFont;
class TIEBitmap;
class TIECanvas;
class TIEInPlaceLineEditor;
class TObject;
class TPen;
class TStream;
class TTimer;

// One slot of the bitmap pool: objects share a slot through its reference count.
struct TIEVBitmap {
  std::unique_ptr<TIEBitmap> fBitmap;
  int32_t fRefCount = 0;
};

struct TIEVectState {
  TIEVectState();
  ~TIEVectState();
  TIEVectState(const TIEVectState&) = delete;
  TIEVectState& operator=(const TIEVectState&) = delete;

  const TIEVObject* MemoWriteFormattedString = nullptr;
  std::u16string MemoFormattedString;
  std::unique_ptr<TIEInPlaceLineEditor> TextEdit;
  // The line editor's text before its last change and now: Esc takes the last change back.
  std::string TextEditBefore, TextEditNow;
  bool Destroying = false;
  bool DeactivatingText = false;
  int32_t MaxTextLength = 0;
  std::unique_ptr<TIETextControl> MemoEdit;
  TIEBlockHeap<TIEVObject> ObjHeap;
  bool HeapExists = false;
  std::vector<int32_t> Obj;
  std::vector<int32_t> SelObj;
  std::vector<uint8_t> SelFlag;
  std::vector<TIEVBitmap> Bitmaps;
  TIEVObject NewObj;
  TIEFontDesc Font;
  TIEMouseInteractVt MouseInteractVt;
  std::string ExtendedObjectToPut;
  double Scale = 1.0;
  TIEUnits MUnit = ieuPixels;
  double CoefX = 1.0, CoefY = 1.0;
  int32_t FloatPrecision = 15, FloatDigits = 2;
  bool MeasureTrack = true;
  int32_t VMoveX = 0, VMoveY = 0;
  bool ZoomObjectsWidth = true;
  double LastHintValue = 0.0;
  bool ShowHint = false;
  int32_t HintX = 0, HintY = 0;
  std::unique_ptr<TBitmap> HintSaveBitmap;
  TPoint HintSavePos{0, 0};
  bool HintDrawn = false;
  std::unique_ptr<TFont> MeasureHintFont;
  std::unique_ptr<TBrush> MeasureHintBrush;
  TColor MeasureHintBorder1 = 0xFFFFFF, MeasureHintBorder2 = 0x808080;
  bool VectorialChanged = false, VectorialChanging = false;
  TIEVObjectKind Inserting = iekNONE;
  TIEVGripping Gripping = iegrNone;
  int32_t TextEditing = -1;
  int32_t MouseOver = -1;
  bool ObjAntialias = true;
  bool ShareBitmaps = true;
  bool AllObjectsHidden = false;
  TResampleFilter BitmapResampleFilter = rfNone;
  bool ObjGraphicRender = false;
  TIEPolylineEndingMode PolylineEndingMode = ieemDoubleClick;
  TIEPolylineClosingMode PolylineClosingMode = iecmManual;
  bool ObjRulerQuoteHorizon = true, ObjAngleShowSmall = false;
  bool ObjAnchorToLayers = true;
  bool ObjAutoUndo = false;
  int32_t ObjLockPaint = 0;
  std::unique_ptr<TIEBitmap> CacheBitmap;
  bool OptimizedDrawing = true;
  bool ObjEnableFastDrawing = true;
  int32_t ObjDrawed = 0;
  // Set while a paint is under way whose layers have already restarted fObjDrawed.
  bool ObjDrawedCounting = false;
  // Object undo snapshots (IEV streams of all objects), oldest first.
  std::vector<std::unique_ptr<TStream>> ObjUndoList;
  int32_t ObjUndoLimit = 1;
  TIEVUndoMode ObjUndoMode = ieumSeparated;
  bool SavedUndo = false;
  int32_t MaxSelectionDistance = -1;
  int32_t MaxMovingDistance = 1;
  TIEGripShape ObjGripShape = iegsCircle;
  int32_t ObjGripSize = 5;
  std::unique_ptr<TPen> ObjGripPen;
  std::unique_ptr<TBrush> ObjGripBrush;
  std::unique_ptr<TIEBitmap> ObjGripImage;
  bool UseCentralGrip = false;
  bool ObjBoxInnerSelectable = false;
  bool ObjBitmapHandleTransparencyOnSel = true;
  // Painting.
  std::unique_ptr<TTimer> MouseStableTimer;
  // The part of the object cache that may hold coverage (cache coordinates, inclusive); the rest
  // has alpha 0. Empty when Right < Left.
  TRect CacheDirty{0, 0, -1, -1};
  // The part that may hold anything but black with alpha 0 (the supersampling path fills the
  // colour with pen colours).
  TRect CacheUsed{0, 0, -1, -1};
  // Drawing not kept to the object's region may have left pixels outside fCacheUsed: while so,
  // each object's reach is cleared as well.
  bool CacheStray = false;
  // The snapshot the press put in the processing component's shared undo store (null: none).
  const TObject* GestureUndoEntry = nullptr;
  // The canvases of the back buffer while the bands are painted (null otherwise): outlines go on
  // the plain canvas with InsertingPen (bandCanvas sets it up), rulers and angles on the other.
  TCanvas* BandTarget = nullptr;
  TIECanvas* BandCanvas = nullptr;
  std::unique_ptr<TPen> InsertingPen;
  bool RangeSelecting = false;
  bool SelectOnMouseDown = true;
  bool EnableRangeObjectsSelection = true;
  bool AllowOutOfBitmapMoving = true;
  bool AllowOutOfBitmapPolylines = false;
  bool ObjEditOnNewText = true;
  bool CenterNewObjects = false;
  bool SelectOnMouseDown_WasSelected = false;
  bool DoubleClicking = false;
  bool DragLen = false;
  int32_t VStable = 0;
  int32_t MouseDownLayer = 0;
  int32_t MovX = 0, MovY = 0;
  int32_t lx = 0, ly = 0;
  int32_t InsertingPolylineObject = -1;
  int32_t InsertingPolylineLastX = 0, InsertingPolylineLastY = 0;
  int32_t InsertingAngleObject = -1;
  // Editing polyline points: the point or segment under the press, the point where it was and the
  // polyline's scale from its points to bitmap pixels when the drag began.
  int32_t CurPolylineGrip = -1, CurPolylineIntraGrip = -1, EditedPolyline = -1;
  TPoint PolylineGripStart{0, 0};
  double PolylineGripScaleX = 1.0, PolylineGripScaleY = 1.0;
  bool PolylineEdited = false;
  // A cursor of the mouse code is shown (it goes back to the view's own when nothing is under
  // the mouse).
  bool ObjCursorShown = false;
};
