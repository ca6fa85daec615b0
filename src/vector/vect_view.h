#pragma once
// TVevozAdVect: an image view that also keeps vector objects. The program never shows one as
// such: the I/O component, the layers and the previews make one with CreateInternal to hold,
// convert and measure drawings.
//
// Objects are addressed by handles: the index of the record in the heap (>= 0), or one of
// IEV_NEW_OBJECT (-1, the template the next object copies), IEV_PREVIOUS_INSERTED_OBJECT (-2, the
// last heap slot), IEV_ALL_OBJECTS (-3), IEV_NONE (-4) and IEV_ALL_SELECTED_OBJECTS (-9). A
// removed object keeps its slot (only the last slot is reused) until RemoveAllObjects. Accessors
// raise EIEException "Invalid Object Heap" while no object exists and "Invalid object index" for
// a handle outside the heap or below -4; -3 and -4 read defaults and write nothing.
// Setters repaint (Update) unless given the template. The GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/proc_types.h" // TIESaveUndoEvent
#include "vector/vect_view_state.h"
#include "view/layer_drawing.h"
#include "view/vevozad_view.h"
#include "vector/text_control.h"
#include "vector/vect_heap.h"
#include "vector/vect_types.h"

class TIEBitmap;
class TIECanvas;
class TIEInPlaceLineEditor;
class TStream;
class TTimer;
class TIEVIn;
class TIEVOut;

using TIEVMeasureHintEvent = std::function<void(TObject* Sender, std::string& Text, double Value)>;
using TIEOnPresentMeasure =
    std::function<void(TObject* Sender, std::string& Text, double Value, TIEVValType ValType)>;
using TIEVObjectEvent = std::function<void(TObject* Sender, int32_t hobj)>;
using TIEVObjectMoveResizeEvent =
    std::function<void(TObject* Sender, int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY)>;
using TIEVDragLenEndEvent = std::function<void(TObject* Sender, double Value)>;

class TVevozAdVect : public TVevozAdView {
public:
  // A view the program uses: sets the global IEVectBeingUsed.
  TVevozAdVect();
  // A view for internal work: IEVectBeingUsed stays as it was.
  static std::unique_ptr<TVevozAdVect> CreateInternal();
  ~TVevozAdVect() override;

  // ---- State of the view ----
  void Update() override;
  // Recomputes the measure coefficients from the image's DPI, redraws the hint, updates.
  void UpdateDpi();
  // The view's DPI setters and resampling to a resolution, followed by UpdateDpi so that the
  // measures follow the new resolution. (They stand in front of the view's own, which are not
  // virtual: called through a TVevozAdView pointer, UpdateDpi is the caller's to call.)
  void SetDpiX(int32_t Value);
  void SetDpiY(int32_t Value);
  void SetDPI(int32_t dpiX, int32_t dpiY);
  void ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter);
  // Ends placing, grips and in-place editing.
  void CancelInteracts();
  // nullptr drops every object; another vector view's objects are copied (with its ScaleFactor).
  void Assign(TObject* Source) override;
  void SetMouseInteractGeneral(TIEMouseInteract Value) override;
  void LayersRemove(int32_t idx, bool SwapBackgroundProps = false) override;

  // ---- Object list ----
  int32_t AddNewObject(bool bDefaultProps = true);
  int32_t AddNewObject(TIEVObjectKind Kind, const TRect& Rect, TColor Color, bool bDefaultProps = true);
  // Closed-or-open polylines from the view's selection outline; the number made.
  int32_t CreatePolygonsFromSelection();
  void RemoveObject(int32_t hobj);
  void RemoveAllObjects();
  int32_t ObjectsCount() const { return int32_t(fVS.Obj.size()); }
  int32_t GetObjFromIndex(int32_t idx) const;
  int32_t GetIndexFromObj(int32_t hobj) const;
  int32_t GetObjFromName(const std::string& oName) const;
  int32_t GetObjFromID(int32_t oID) const;
  // (0, 0, R, B): one past the largest right and bottom of every object.
  TRect ObjectsExtents() const;
  void SetObjFrontOf(int32_t hobj, int32_t refobj);
  void SetObjBackTo(int32_t hobj, int32_t refobj);

  // ---- Object selection (groups follow their members) ----
  void AddSelObject(int32_t hobj);
  void UnSelObject(int32_t hobj);
  void SelAllObjects();
  void UnSelAllObjects();
  bool IsSelObject(int32_t hobj) const;
  int32_t GetSelObjects(int32_t idx) const;
  int32_t SelObjectsCount() const { return int32_t(fVS.SelObj.size()); }
  void GroupObjects(bool bSelectedOnly);
  void UngroupObjects(bool bSelectedOnly);

  // ---- Plain per-object properties ----
#define IEV_PLAIN_PROPERTIES(X)                                                                        \
  X(TColor, PenColor, PenColor)                                                                                  \
  X(TPenStyle, PenStyle, PenStyle)                                                                               \
  X(int32_t, PenWidth, PenWidth)                                                                                 \
  X(TColor, BrushColor, BrushColor)                                                                                \
  X(TBrushStyle, BrushStyle, BrushStyle)                                                                           \
  X(bool, BoxHighLight, BoxHighlight)                                                                                \
  X(int32_t, Transparency, Transparency)                                                                             \
  X(TIERenderOperation, BlendOperation, BlendOperation)                                                                \
  X(int32_t, Layer, Layer)                                                                                    \
  X(bool, AspectRatio, AspectRatio)                                                                                 \
  X(int32_t, ID, ID)                                                                                       \
  X(TIEVArrowShape, BeginShape, BeginShape)                                                                        \
  X(TIEVArrowShape, EndShape, EndShape)                                                                          \
  X(int32_t, ShapeWidth, ShapeWidth)                                                                               \
  X(int32_t, ShapeHeight, ShapeHeight)                                                                              \
  X(TColor, LabelBrushColor, LabelBrushColor)                                                                           \
  X(TBrushStyle, LabelBrushStyle, LabelBrushStyle)                                                                      \
  X(TIELabelPos, LabelPos, LabelPosition)                                                                             \
  X(TIELabelBorder, LabelBorder, LabelBorder)                                                                       \
  X(TIEUnits, RulerUnit, RulerUnit)                                                                               \
  X(TIEVRulerType, RulerType, RulerType)                                                                          \
  X(bool, PolylineClosed, PolyClosed)                                                                              \
  X(double, ArcStartingAngle, a1)                                                                          \
  X(double, ArcEndingAngle, a2)                                                                            \
  X(bool, BitmapBorder, BitmapBorder)                                                                                \
  X(bool, FontLocked, FontLocked)                                                                                  \
  X(TIEFontQuality, FontQuality, FontQuality)                                                                       \
  X(TIEAlignment, TextAlign, TextAlign)                                                                           \
  X(bool, TextAutoSize, TextAutoSize)                                                                                \
  X(bool, TextEditable, TextEditable)                                                                                \
  X(bool, TextMaintainAlignmentOnRotate, MaintainTextAlignmentOnRotate)                                                               \
  X(bool, TextCurveStretch, CurvedStretch)                                                                            \
  X(int32_t, MemoLineSpace, LineSpace)                                                                            \
  X(TColor, MemoBorderColor, MemoBorderColor)                                                                           \
  X(TPenStyle, MemoBorderStyle, MemoBorderStyle)                                                                        \
  X(bool, MemoHasBitmap, MemoHasBitmap)                                                                               \
  X(TBrushStyle, MemoCharsBrushStyle, MemoCharsBrushStyle)                                                                  \
  X(double, MemoMarginLeft, MemoMarginLeft)                                                                            \
  X(double, MemoMarginTop, MemoMarginTop)                                                                             \
  X(double, MemoMarginRight, MemoMarginRight)                                                                           \
  X(double, MemoMarginBottom, MemoMarginBottom)
#define IEV_DECLARE_PROPERTY(T, N, F)                                                                     \
  T GetObj##N(int32_t hobj) const;                                                                     \
  void SetObj##N(int32_t hobj, T v);
  IEV_PLAIN_PROPERTIES(IEV_DECLARE_PROPERTY)
#undef IEV_DECLARE_PROPERTY

  // ---- Properties with behaviour ----
  TIEVObjectKind GetObjKind(int32_t hobj) const;
  // Texts, rulers, angles, memos, labels and extended objects get the template's font when they
  // have none; texts, labels and extended objects an empty text.
  void SetObjKind(int32_t hobj, TIEVObjectKind v);
  TIEVStyle GetObjStyle(int32_t hobj) const;
  // A style without ievsSelectable unselects the object with its group first.
  void SetObjStyle(int32_t hobj, TIEVStyle v);
  int32_t GetObjGroupIndex(int32_t hobj) const;
  void SetObjGroupIndex(int32_t hobj, int32_t v);
  void* GetObjUserData(int32_t hobj) const;
  void SetObjUserData(int32_t hobj, void* v);
  int32_t GetObjUserDataLength(int32_t hobj) const;
  // A length above 0 makes the object keep its own copy of that many bytes of UserData.
  void SetObjUserDataLength(int32_t hobj, int32_t v);
  double GetObjTextCurveCharRot(int32_t hobj) const;  // degrees
  void SetObjTextCurveCharRot(int32_t hobj, double v);
  int32_t GetObjMemoFixedHeight(int32_t hobj) const;
  void SetObjMemoFixedHeight(int32_t hobj, int32_t v);  // no repaint
  TIEVSoftShadow* GetObjSoftShadow(int32_t hobj);
  TIEExtendedObject* GetObjExtendedObject(int32_t hobj) const;
  std::string GetObjName(int32_t hobj) const;
  void SetObjName(int32_t hobj, const std::string& v);

  // ---- Geometry ----
  void GetObjRect(int32_t hobj, TRect& Rect) const;
  TRect GetObjRect(int32_t hobj) const;
  void SetObjRect(int32_t hobj, const TRect& Rect, bool bMaintainAspectRatio = false);
  int32_t GetObjLeft(int32_t hobj) const;
  int32_t GetObjTop(int32_t hobj) const;
  int32_t GetObjRight(int32_t hobj) const;
  int32_t GetObjBottom(int32_t hobj) const;
  void SetObjLeft(int32_t hobj, int32_t v);
  void SetObjTop(int32_t hobj, int32_t v);
  void SetObjRight(int32_t hobj, int32_t v);
  void SetObjBottom(int32_t hobj, int32_t v);
  int32_t GetObjWidth(int32_t hobj) const;
  int32_t GetObjHeight(int32_t hobj) const;
  void SetObjWidth(int32_t hobj, int32_t v);
  void SetObjHeight(int32_t hobj, int32_t v);
  int32_t GetObjPolylinePointsCount(int32_t hobj) const;
  // (-1, -1) outside 0 .. count - 1.
  TPoint GetObjPolylinePoints(int32_t hobj, int32_t index) const;
  void SetObjPolylinePoints(int32_t hobj, const std::vector<TPoint>& Points);
  void AddPolyLinePoint(int32_t hobj, int32_t X, int32_t Y);
  void RemovePolyLinePoint(int32_t hobj, int32_t Index);
  // "Index out of bounds (n)" outside 0..2.
  TPoint GetObjAnglePoints(int32_t hobj, int32_t index) const;
  // Exactly three points, else "Invalid Points array size".
  void SetObjAnglePoints(int32_t hobj, const std::vector<TPoint>& Points);

  // ---- Bitmaps (kept in the pool, shared between equal ones with ShareBitmaps) ----
  TIEBitmap* GetObjBitmap(int32_t hobj) const;
  void SetObjBitmap(int32_t hobj, TIEBitmap* v);
  void ObjSetTBitmap(int32_t hobj, TBitmap* bmp);
  TIEBitmap* GetObjBitmapAlpha(int32_t hobj) const;
  void SetObjBitmapAlpha(int32_t hobj, TIEBitmap* v);
  // A black iwidth x iheight picture with the program's icon ico drawn on it.
  void SetObjBitmapICO(int32_t hobj, int32_t ico, int32_t iwidth, int32_t iheight);
  // False, the record unchanged, when the file or stream holds no readable image.
  bool SetObjBitmapFromFile(int32_t hobj, const std::u16string& FileName);
  bool SetObjBitmapFromStream(int32_t hobj, TStream* Stream, int32_t FileFormat);
  bool ShareBitmaps() const { return fVS.ShareBitmaps; }
  void SetShareBitmaps(bool v) { fVS.ShareBitmaps = v; }
  // Slots in use (for tests and the object stream).
  int32_t BitmapPoolCount() const { return int32_t(fVS.Bitmaps.size()); }

  // ---- Font and text ----
  void SetObjFont(int32_t hobj, const TIEFontDesc& v);
  int32_t GetObjFontHeight(int32_t hobj) const;
  void SetObjFontHeight(int32_t hobj, int32_t v);
  std::u16string GetObjFontName(int32_t hobj) const;
  void SetObjFontName(int32_t hobj, const std::u16string& v);  // keeps at most 31 characters
  TFontStyles GetObjFontStyles(int32_t hobj) const;
  void SetObjFontStyles(int32_t hobj, TFontStyles v);
  double GetObjFontAngle(int32_t hobj) const;
  void SetObjFontAngle(int32_t hobj, double v);
  std::u16string GetObjText(int32_t hobj) const;
  // Carriage returns are dropped; a memo loses its character formats.
  void SetObjText(int32_t hobj, const std::u16string& v);

  // ---- Drawing objects onto bitmaps ----
  // The object drawn straight onto Dest in bitmap coordinates (Dest's canvas, no composing);
  // false when it was not drawn (hidden, all objects hidden, another layer's object).
  bool DrawObject(int32_t hobj, TIEBitmap* Dest);
  // Every object onto target in bitmap coordinates, composed as the view does; an empty target
  // is first allocated to ObjectsExtents plus one pixel. Antialias draws through the object
  // cache (supersampled when the antialiased canvas is off); AdaptBitmapPixelFormat turns the
  // target into ie24RGB first.
  void DrawObjectsToBitmap(TIEBitmap* target, bool Antialias, bool AdaptBitmapPixelFormat = true);
  void DrawOneObjectToBitmap(int32_t hobj, TIEBitmap* target, bool Antialias, bool AdaptBitmapPixelFormat = true);
  // The objects (hobj: one handle or IEV_ALL_OBJECTS) onto target, each straight or composed
  // through the object cache (transparency, shadows, highlights, blending, supersampling with
  // Antialias): in bitmap coordinates with bitmapCoords, else as the view shows them (culled to
  // the view); layer -1 draws every object through its own layer, another index only the objects
  // of that layer; optimize draws each object only around itself. Nothing while all objects are
  // hidden; target keeps its size and pixel format.
  void DrawObjects(bool bitmapCoords, TIEBitmap* target, bool Antialias, int32_t hobj, int32_t layer, bool optimize);
  // Flattens objects into the image: with ObjAnchorToLayers each layer's bitmap takes the
  // objects of that layer, otherwise the view's bitmap takes them all. hobj: one handle,
  // IEV_ALL_OBJECTS or IEV_ALL_SELECTED_OBJECTS. The objects stay in the list.
  void CopyObjectToBack(int32_t hobj, bool Antialias, bool AdaptBitmapPixelFormat = true);
  void CopyObjectsToBack(bool Antialias, bool AdaptBitmapPixelFormat = true);
  // Coordinates of objects: through the layer's mapping when anchored to a valid layer, else
  // through the view's.
  int32_t ObjXBmp2Scr(int32_t x, int32_t layer) const;
  int32_t ObjYBmp2Scr(int32_t y, int32_t layer) const;
  int32_t ObjXScr2Bmp(int32_t x, int32_t layer) const;
  int32_t ObjYScr2Bmp(int32_t y, int32_t layer) const;
  int32_t ObjMapX(int32_t x, bool toScreen, int32_t layer, int32_t f) const;
  int32_t ObjMapY(int32_t y, bool toScreen, int32_t layer, int32_t f) const;
  // Where the layer (or the view's image) is drawn: x, y, width and height.
  TIERectangle GetLayerDrawRect(int32_t layer) const;
  // The layer under the view point (x, y), transparent layers included as SelectionOptions says;
  // 0 when there is none.
  int32_t ObjLayerAt(int32_t x, int32_t y, bool SelectablesOnly);
  // The object's rectangle, ordered, in bitmap coordinates.
  TRect GetObjExtent(int32_t hobj) const;
  bool OptimizedDrawing() const { return fVS.OptimizedDrawing; }
  void SetOptimizedDrawing(bool v) { fVS.OptimizedDrawing = v; }
  bool ObjEnableFastDrawing() const { return fVS.ObjEnableFastDrawing; }
  void SetObjEnableFastDrawing(bool v) { fVS.ObjEnableFastDrawing = v; }
  // Objects drawn since the counter was last reset.
  int32_t ObjDrawed() const { return fVS.ObjDrawed; }
  void ResetObjDrawed() { fVS.ObjDrawed = 0; }
  // Raised around each object drawn; handled skips the object's own drawing.
  using TIEDrawObjectEvent = std::function<void(TObject* Sender, int32_t hobj, TIEBitmap* destination,
                                                TIECanvas* destCanvas, const TRect& destRect, bool drawingAlpha,
                                                bool& handled)>;
  TIEDrawObjectEvent OnBeforeDrawObject, OnAfterDrawObject;

  // ---- Text objects: drawing, curves and in-place editing ----
  // A text or memo object onto C: X1..Y2 are its corners on the target, zx and zy the scale from
  // bitmap to target, coverage the grey pass of composing. With measureOnly nothing is drawn and
  // plim grows by what a curved text covers beyond the rectangle. lfHeight 0 takes the object's
  // height on the target; the box under a straight text is drawn only with a pen or a brush.
  void DrawTextObject(TIECanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEVObject& o, int32_t hobj,
                      double zx, double zy, bool coverage, TRect& plim, bool measureOnly);
  // One character of a curved text, its baseline centre on prev (relative to Rect's top left),
  // turned by rot tenths of a degree or, for -10, towards cur.
  void DrawCurvedChar(TIECanvas* C, const TRect& Rect, char16_t ch, bool measureOnly, TRect& plim, int32_t rot,
                      const TDPoint& prev, const TDPoint& cur);
  TSize GetGlyphBox(TIECanvas* C, char16_t ch);
  // A memo's text as laid out at zoom 1 in its own rectangle, a line feed after every line.
  std::u16string GetMemoFormattedString(int32_t hobj);
  // Fits a straight text's rectangle to its text (other objects are left alone).
  void StretchTextRect(int32_t hobj);
  // The text curve: normalised points over the object's rectangle; none for a straight text.
  void SetObjTextCurve(int32_t hobj, double x, double y);
  void SetObjTextCurveShape(int32_t hobj, TIECurve shape, int32_t phase, bool dforward);
  // The points of a polyline object, over its base rectangle (an axis of no extent gives 0).
  void SetObjTextCurveFromPolyline(int32_t hobj, int32_t source);
  int32_t GetObjTextCurveLen(int32_t hobj) const;
  TDPoint GetObjTextCurvePoint(int32_t hobj, int32_t index) const;
  // In-place editing: the handle being edited (-1 none); writing a handle selects the object
  // and opens its editor. A text object is edited in a line editor over the view (the view needs
  // a host that makes them), a memo in MemoEdit.
  int32_t ObjTextEditMode() const { return fVS.TextEditing; }
  void SetObjTextEditMode(int32_t hobj);
  bool IsEditMode() const { return fVS.TextEditing >= 0; }
  // Opens the editor over the object of ObjTextEditMode; DeactivateTextEdit writes the edited
  // text back (the handle stays until CancelInteracts clears it).
  void ActivateTextEdit();
  void DeactivateTextEdit();
  // The line editor of text objects (null until the first text is edited).
  TIEInPlaceLineEditor* TextEdit() const { return fVS.TextEdit.get(); }
  // The editors' handlers: Enter commits a text, Esc takes back the last change and commits;
  // Esc commits a memo. Typing into an auto-sized text widens it.
  void TextEditKeyDown(uint16_t& Key, TShiftState Shift);
  void TextEditChange();
  void MemoEditKeyDown(uint16_t& Key, TShiftState Shift);
  // The longest text either editor takes, in UTF-16 units (0: no limit).
  int32_t MaxTextLength() const { return fVS.MaxTextLength; }
  void SetMaxTextLength(int32_t v);
  // The memo editor's caret moved (the handler is kept by the editor).
  std::function<void(TObject*)> OnTextEditCursorMoved() const {
    return fVS.MemoEdit ? fVS.MemoEdit->OnCursorMoved : std::function<void(TObject*)>();
  }
  void SetOnTextEditCursorMoved(std::function<void(TObject*)> v) { MemoEdit()->OnCursorMoved = std::move(v); }
  // Every key of either editor first (Sender: the view); Key 0 swallows it.
  std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)> OnTextKeyDown;
  std::function<void(TObject* Sender)> OnActivateTextEdit, OnDeactivateTextEdit;
  // The editor opened over hobj: TextEditor for a text, MemoEditor for a memo (the other null).
  using TIEVTextEditEvent = std::function<void(TObject* Sender, int32_t hobj, TIEInPlaceLineEditor* TextEditor,
                                               TIETextControl* MemoEditor)>;
  TIEVTextEditEvent OnTextEdit;

  // ---- Polygon and alignment operations ----
  // The outline of the colour region at a client point as a new polyline (closed by repeating
  // its first point); its handle, or -1 when nothing was traced.
  int32_t CreatePolygonFromEdge(int32_t x, int32_t y, bool maxfilter, int32_t tolerance);
  // Measures in the measurement unit; 0 (and (0, 0)) for objects that are not polylines. The
  // length does not count the closing side; the area closes the polygon in any case.
  double GetPolylineLen(int32_t hobj) const;
  double GetObjDiagLen(int32_t hobj) const;
  double GetPolylineArea(int32_t hobj) const;
  TPoint GetPolylineCentroid(int32_t hobj) const;
  // A staircase outline into straight segments; false (the object unchanged) for other kinds or
  // when too little remains.
  bool RemovePolygonJaggedEdges(int32_t hobj);
  // At most MaxPoints points (never fewer than 2: the ends stay); one pass runs in any case.
  void SimplifyPolygon(int32_t hobj, int32_t MaxPoints);
  // The selected part of the image as a new bitmap object, transparent outside the selection.
  int32_t CreateImageFromSelectedArea(int32_t feather, bool smooth);
  void AlignObjects(TIEAlignLayers Alignment, bool bSelectedOnly);
  void RotateAllObjects(double angle, TIERotateCenter center);
  // hobj may be IEV_ALL_SELECTED_OBJECTS.
  void RotateObject(int32_t hobj, double angle, TIERotateCenter center);
  // The object's rectangle becomes the box of its shown points, the base the box of the stored
  // ones (after a point moved or went).
  void NormalizePolylineBounds(int32_t hobj);

  // ---- Objects and layers, clipboard and undo ----
  // Objects into another view: a vector view takes copies of the objects, any other view one
  // layer per object (kinds without a layer are passed over).
  void CopyAllObjectsTo(TVevozAdView* Dest);
  void CopySelectedObjectsTo(TVevozAdView* Dest);
  // The new object's handle (vector view) or layer index; -1 when nothing was created.
  int32_t CopyObjectTo(int32_t hobj, TVevozAdView* Dest, bool MoveObject);
  // One object per layer of Src (layer 0 and image layers only when asked).
  void CopyAllLayersFrom(TVevozAdView* Src, bool IncludeLayer0 = true, bool IncludeImageLayers = true);
  void ObjCopyToClipboard();
  // Removes the selected objects only when the copy reached the clipboard.
  void ObjCutToClipboard();
  // -1 in either offset: no offset (an image is then centred).
  void ObjPasteFromClipboard(int32_t OffsetX = -1, int32_t OffsetY = -1);
  bool ObjIsClipboardAvailable(bool bIncludeImages = false);
  // The clipboard block of the selected objects, and the objects read back from one (appended and
  // selected); a block that runs past its end raises EIEException, the objects read before kept.
  void SaveSelectedObjectsBlock(TStream* Stream);
  void LoadObjectsBlock(TStream* Stream, int32_t OffsetX, int32_t OffsetY);
  void ObjSaveUndo();
  void ObjUndo() { ObjUndoAt(0); }
  void ObjUndoAt(int32_t Position);
  void ObjClearUndo();
  void ObjClearAllUndo();
  bool ObjCanUndo() const { return !fVS.ObjUndoList.empty(); }
  int32_t ObjUndoCount() const { return int32_t(fVS.ObjUndoList.size()); }
  int32_t ObjUndoLimit() const { return fVS.ObjUndoLimit; }
  void SetObjUndoLimit(int32_t v) { fVS.ObjUndoLimit = v; }
  TIEVUndoMode ObjUndoMode() const { return fVS.ObjUndoMode; }
  void SetObjUndoMode(TIEVUndoMode v) { fVS.ObjUndoMode = v; }
  // The undo step editing operations take before they change objects.
  void ObjAutoSaveUndo();
  bool SavedUndo() const { return fVS.SavedUndo; }
  // Raised after ObjSaveUndo stored a snapshot (Source ieuObject).
  TIESaveUndoEvent OnSaveUndo;
  // The objects in the processing component's undo entries (ieuObject, ieuObjectsAndLayers).
  void SaveObjectsUndo(TStream* Stream);
  bool RestoreObjectsUndo(TStream* Stream);

  // ---- DXF import ----
  // Appends the lines, circles and arcs of an ASCII DXF drawing, fitted into the image; false
  // when the file could not be read to its end (the objects read so far stay).
  bool ImportDXF(const std::string& FileName);
  bool ImportDXFStream(TStream* Stream);

  // ---- Hit testing and grips ----
  // The handle of the object nearest to view point (x, y) among the visible ones, and its
  // distance in bitmap pixels of the object's layer; -3 when none is near enough
  // (MaxSelectionDistance, view pixels; -1 = any distance). Among equally near objects the upper
  // one wins.
  int32_t FindObjectAt(int32_t x, int32_t y, double& Distance);
  // Drawn and at least partly inside the shown rectangle of its layer (of the image without
  // ObjAnchorToLayers).
  bool ObjIsVisible(int32_t hobj);
  // Distance from bitmap point (px, py) to the object (-1 for a kind without a shape).
  double ObjPointDistance(int32_t hobj, int32_t px, int32_t py);
  // The grips of every selected object, in selection order, onto a view-sized target.
  void DrawSelectionGrips(TIEBitmap* target);
  // Whether view point (px, py) lies on the grip centred at (X, Y): right and bottom excluded.
  bool IsOnGrip(int32_t px, int32_t py, int32_t X, int32_t Y) const;
  // Ctrl or Alt held, or the Alt lock of ShiftKeyLock on.
  bool CtrlOrAltHeld(TShiftState Shift) const;
  // The point handles of the one selected polyline (nothing unless exactly one polyline is
  // selected): a red square with a black edge around each of its points on the view.
  void DrawPolylineEditPoints(TIEBitmap* target);
  // The point (and, when none, the segment from that point to the next) of the one selected
  // polyline under view point (X, Y); -1 when none.
  int32_t PolylinePointAt(int32_t X, int32_t Y);
  int32_t PolylineSegmentAt(int32_t X, int32_t Y);
  int32_t MaxSelectionDistance() const { return fVS.MaxSelectionDistance; }
  void SetMaxSelectionDistance(int32_t v) { fVS.MaxSelectionDistance = v; }
  int32_t MaxMovingDistance() const { return fVS.MaxMovingDistance; }
  void SetMaxMovingDistance(int32_t v) { fVS.MaxMovingDistance = v; }
  TIEGripShape ObjGripShape() const { return fVS.ObjGripShape; }
  void SetObjGripShape(TIEGripShape v) { fVS.ObjGripShape = v; Update(); }
  int32_t ObjGripSize() const { return fVS.ObjGripSize; }
  void SetObjGripSize(int32_t v) { fVS.ObjGripSize = v; Update(); }
  TPen* ObjGripPen() const { return fVS.ObjGripPen.get(); }
  TBrush* ObjGripBrush() const { return fVS.ObjGripBrush.get(); }
  // The picture drawn instead of the grip shapes (nullptr: none). Setting a picture with pixels
  // makes ObjGripSize half its larger side.
  TIEBitmap* ObjGripImage() const { return fVS.ObjGripImage.get(); }
  void SetObjGripImage(TIEBitmap* v);
  bool UseCentralGrip() const { return fVS.UseCentralGrip; }
  void SetUseCentralGrip(bool v) { fVS.UseCentralGrip = v; Update(); }
  bool ObjBoxInnerSelectable() const { return fVS.ObjBoxInnerSelectable; }
  void SetObjBoxInnerSelectable(bool v) { fVS.ObjBoxInnerSelectable = v; }
  bool ObjBitmapHandleTransparencyOnSel() const { return fVS.ObjBitmapHandleTransparencyOnSel; }
  void SetObjBitmapHandleTransparencyOnSel(bool v) { fVS.ObjBitmapHandleTransparencyOnSel = v; }

  // ---- The object stream (IEV), the ALL file and objects in a TIFF page ----
  // hobj: IEV_ALL_OBJECTS or one object's handle. Writing compacts the bitmap pool first; the
  // stream is written from its position.
  void SaveToStreamIEV(TStream* Stream, int32_t hobj);
  // False, nothing changed, when the stream does not start with "IEV" and a version from '1' to
  // 'W' (the position is then past the 4 bytes read). Otherwise replaces the objects (or adds to
  // them with AppendObjects) and answers true; damage raises EIEException "File stream is
  // corrupt", the objects read before it kept. The position ends after the object block.
  bool LoadFromStreamIEV(TStream* Stream, bool AppendObjects);
  // An empty name does nothing (false). Loading notes the name and type 25 on IO()'s parameters.
  void SaveToFileIEV(const std::string& FileName, int32_t hobj);
  bool LoadFromFileIEV(const std::string& FileName, bool AppendObjects = false);
  // Object records alone (no header, not compressed): the clipboard and undo use them.
  void SaveObjectToStream(TStream* Stream, int32_t hobj);
  // One record at the stream's version: the new handle, IEV_NONE for a group. Bitmap indexes
  // are shifted by BitmapIndexOffset (-1 without KeepBitmapIndex, or outside the pool).
  int32_t LoadObjectFromStream(TStream* Stream, char Version, bool KeepBitmapIndex, int32_t BitmapIndexOffset);
  // The ALL container: an Integer P, the layers, and from P an IEV stream of all objects. The
  // stream must stand at position 0 (else EIEException, nothing written).
  void SaveToStreamAll(TStream* Stream, int32_t imageCompression);
  // False when the offset or the layers are not readable.
  bool LoadFromStreamAll(TStream* Stream);
  void SaveToFileAll(const std::string& fileName, int32_t imageCompression);
  bool LoadFromFileAll(const std::string& fileName);
  // All objects as the value of the tag ObjectsTIFFTag of one page of an existing TIFF file;
  // raises when the file is no TIFF or has no such page.
  void SaveObjectsToTIFF(const std::string& fileName, int32_t pageIndex);
  // Replaces the objects by those of the page's tag; a page without it changes nothing.
  void LoadObjectsFromTIFF(const std::string& fileName, int32_t pageIndex);

  // ---- The memo editor ----
  // The editor (made hidden on first use). The format read while a text is edited in place is
  // the editor's inserting format, otherwise the default font and iejLeft; setting it works only
  // while editing in place.
  TIETextControl* MemoEdit();
  TIEMemoEditCharInfo MemoEditingGetCharInfo();
  void MemoEditingSetCharInfo(const TIEMemoEditCharInfo& Info);

  // ---- View settings ----
  TIEMouseInteractVt MouseInteractVt() const { return fVS.MouseInteractVt; }
  // Keeps the first newly asked mode (see the .cpp); the same set only cancels interactions.
  void SetMouseInteractVt(TIEMouseInteractVt v);
  TIEUnits MUnit() const { return fVS.MUnit; }
  void SetMUnit(TIEUnits v);
  double ScaleFactor() const { return fVS.Scale; }
  void SetScaleFactor(double v);
  double MeasureCoefX() const { return fVS.CoefX; }
  double MeasureCoefY() const { return fVS.CoefY; }
  int32_t FloatPrecision() const { return fVS.FloatPrecision; }
  void SetFloatPrecision(int32_t v);
  int32_t FloatDigits() const { return fVS.FloatDigits; }
  void SetFloatDigits(int32_t v);
  bool MeasureTrack() const { return fVS.MeasureTrack; }
  void SetMeasureTrack(bool v) { fVS.MeasureTrack = v; }
  bool ZoomObjectsWidth() const { return fVS.ZoomObjectsWidth; }
  void SetZoomObjectsWidth(bool v) { fVS.ZoomObjectsWidth = v; Update(); }
  bool AllObjectsHidden() const { return fVS.AllObjectsHidden; }
  void SetAllObjectsHidden(bool v);
  TResampleFilter BitmapResampleFilter() const { return fVS.BitmapResampleFilter; }
  void SetBitmapResampleFilter(TResampleFilter v) { fVS.BitmapResampleFilter = v; Update(); }
  bool ObjAntialias() const { return fVS.ObjAntialias; }
  void SetObjAntialias(bool v);
  bool ObjGraphicRender() const { return fVS.ObjGraphicRender; }
  virtual void SetObjGraphicRender(bool v);
  bool ObjRulerQuoteHorizon() const { return fVS.ObjRulerQuoteHorizon; }
  void SetObjRulerQuoteHorizon(bool v) { fVS.ObjRulerQuoteHorizon = v; Update(); }
  bool ObjAngleShowSmall() const { return fVS.ObjAngleShowSmall; }
  void SetObjAngleShowSmall(bool v) { fVS.ObjAngleShowSmall = v; Update(); }
  const std::string& ExtendedObjectToPut() const { return fVS.ExtendedObjectToPut; }
  // The template gets an instance of the class registered under the name (none when unknown).
  void SetExtendedObjectToPut(const std::string& v);
  TIEPolylineEndingMode PolylineEndingMode() const { return fVS.PolylineEndingMode; }
  void SetPolylineEndingMode(TIEPolylineEndingMode v) { fVS.PolylineEndingMode = v; }
  TIEPolylineClosingMode PolylineClosingMode() const { return fVS.PolylineClosingMode; }
  void SetPolylineClosingMode(TIEPolylineClosingMode v) { fVS.PolylineClosingMode = v; }
  bool ObjAutoUndo() const { return fVS.ObjAutoUndo; }
  void SetObjAutoUndo(bool v) { fVS.ObjAutoUndo = v; }
  bool ObjAnchorToLayers() const { return fVS.ObjAnchorToLayers; }
  void SetObjAnchorToLayers(bool v) { fVS.ObjAnchorToLayers = v; }
  void ObjLockPaint() { ++fVS.ObjLockPaint; }
  void ObjUnLockPaint() { --fVS.ObjLockPaint; }
  int32_t ObjLockPaintCount() const { return fVS.ObjLockPaint; }
  // The font of the control's canvas: the template's font and pen colour come from it.
  const TIEFontDesc& Font() const { return fVS.Font; }
  bool VectorialChanged() const { return fVS.VectorialChanged; }
  void SetVectorialChanged(bool v) { fVS.VectorialChanged = v; }
  int32_t TextEditing() const { return fVS.TextEditing; }
  TIEVObjectKind Inserting() const { return fVS.Inserting; }

  // ---- Measurement (of the view's selection, in MUnit) ----
  double GetSelectionLen();
  double GetSelectionArea();
  TPoint GetSelectionCentroid();
  // Calibrates so that px image pixels measure mm in MUnit.
  void SetScaleFromPixels(int32_t px, double mm);
  void SetScaleFromSelectionLen(double mm);
  // Degrees in [0, 360) at the vertex of an angle object; 0 until its three points are placed.
  double GetAngleValue(int32_t hobj) const;
  // The length of a ruler from (x1, y1) to (x2, y2) in Unit.
  double RulerLength(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEUnits Unit) const;
  // The coefficients of Unit at the image's DPI, times ScaleFactor.
  void UnitCoefficients(TIEUnits Unit, double& cx, double& cy) const;
  // A value in the number format (FloatDigits decimals), a blank and the unit's name.
  std::string FormatMeasure(double Value, TIEUnits Unit) const;
  // The hint's text and value for the active measuring mode; a drag measures from the press point
  // (PressX, PressY) to (X, Y), view pixels. Raises OnMeasureHint and OnPresentMeasure.
  std::string MeasureHintText(int32_t PressX, int32_t PressY, int32_t X, int32_t Y, double& Value);
  // The text of an angle object's value, as drawn at its vertex.
  std::string AngleText(int32_t hobj) const;
  // The measure hint: a framed text box at client point (X, Y) (kept inside the client area),
  // the surface under it saved so that erasing puts it back. The area and length modes show it
  // at the centre when chosen; the mouse code moves it.
  void DrawMeasureHint(int32_t X, int32_t Y, const std::string& Text);
  void EraseMeasureHint();
  TFont* MeasureHintFont() const { return fVS.MeasureHintFont.get(); }
  TBrush* MeasureHintBrush() const { return fVS.MeasureHintBrush.get(); }
  TColor MeasureHintBorder1() const { return fVS.MeasureHintBorder1; }
  TColor MeasureHintBorder2() const { return fVS.MeasureHintBorder2; }
  void SetMeasureHintBorder1(TColor v) { fVS.MeasureHintBorder1 = v; }
  void SetMeasureHintBorder2(TColor v) { fVS.MeasureHintBorder2 = v; }
  TPoint HintPosition() const { return TPoint{fVS.HintX, fVS.HintY}; }
  bool HintShown() const { return fVS.ShowHint; }
  double LastHintValue() const { return fVS.LastHintValue; }

  // ---- Events ----
  std::function<void(TObject*)> OnSelectObject;
  TIEVObjectEvent OnUserSelectObject, OnUserDeselectObject;
  TIEVMeasureHintEvent OnMeasureHint;
  TIEOnPresentMeasure OnPresentMeasure;
  TIEVDragLenEndEvent OnDragLenEnd;
  std::function<void(TObject*)> OnVectorialChanged, OnBeforeVectorialChanged;
  TIEVObjectEvent OnNewObject;
  TIEVObjectMoveResizeEvent OnObjectMoveResize;
  TIEVObjectEvent OnObjectClick, OnObjectDblClick, OnObjectOver;

  // ---- The overridable steps that raise the events ----
  virtual void DoVectorialChanged();
  virtual void DoBeforeVectorialChanged();
  virtual void UpdateTextEditor();
  virtual void DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY);
  virtual void DoObjectClick(int32_t hobj);
  virtual void DoObjectDblClick(int32_t hobj);
  virtual void DoObjectOver(int32_t hobj);
  virtual void DoNewObject(int32_t hobj);
  virtual void DoUserSelectObject(int32_t hobj);
  virtual void DoUserDeselectObject(int32_t hobj);

  // ---- Bands of the object being placed ----
  // They are drawn onto the back buffer while the view paints (from the press point to the mouse,
  // with InsertingPen); called outside a paint, or with Erase, they repaint the area the band
  // covers, grown by one pixel.
  virtual void DrawInsertingLine(bool Erase);
  virtual void DrawInsertingBox(bool Erase);
  virtual void DrawInsertingEllipse(bool Erase);
  // The ruler and the angle being placed drawn as such, with their scale and value; the angle's
  // first unplaced point is the mouse.
  virtual void DrawInsertingRuler();
  virtual void DrawInsertingAngle();
  TPen* InsertingPen() const {
    return fVS.InsertingPen.get();
  }

protected:
  // One object onto target: in view coordinates when toScreen (culled outside the view with
  // cull), supersampled by f, as coverage (the target an 8-bit grey mask) or colours, final when
  // straight onto the last target, for the objects of layer (-1: each object's own), restricted
  // to the object's surroundings with optimize. True when it was drawn.
  bool DrawObjectEx(int32_t hobj, TIEBitmap* target, bool toScreen, bool cull, int32_t f, bool coverage, bool final,
                    int32_t layer, bool optimize);
  // True while a drag repaints without antialiasing and without the cache.
  bool fFastDrawing = false;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  // Getting the focus while a text is edited in place hands it on to the editor; losing it
  // repaints the view.
  void Enter() override;
  void Exit() override;
  void Paint() override;
  void Resize() override;
  void DoViewChange(int32_t Change) override;
  void AdjustMouseTracking(int32_t dx, int32_t dy) override;
  // The objects (and the selection grips) onto the back buffer as the view composes it: each
  // layer's objects right after that layer with ObjAnchorToLayers, else all at the end.
  void AfterDrawLayer(int32_t LayerIndex, TIEBitmap* Target) override;
  void AfterPaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets) override;
  // Object editing by mouse: placing, selecting, moving and resizing objects.
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
public:
  // ---- Mouse editing settings and state ----
  TIEVGripping ObjGripping() const { return fVS.Gripping; }
  bool SelectOnMouseDown() const { return fVS.SelectOnMouseDown; }
  void SetSelectOnMouseDown(bool v) { fVS.SelectOnMouseDown = v; }
  bool EnableRangeObjectsSelection() const { return fVS.EnableRangeObjectsSelection; }
  void SetEnableRangeObjectsSelection(bool v) { fVS.EnableRangeObjectsSelection = v; }
  bool AllowOutOfBitmapMoving() const { return fVS.AllowOutOfBitmapMoving; }
  void SetAllowOutOfBitmapMoving(bool v) { fVS.AllowOutOfBitmapMoving = v; }
  bool AllowOutOfBitmapPolylines() const { return fVS.AllowOutOfBitmapPolylines; }
  void SetAllowOutOfBitmapPolylines(bool v) { fVS.AllowOutOfBitmapPolylines = v; }
  bool ObjEditOnNewText() const { return fVS.ObjEditOnNewText; }
  void SetObjEditOnNewText(bool v) { fVS.ObjEditOnNewText = v; }
  bool CenterNewObjects() const { return fVS.CenterNewObjects; }
  void SetCenterNewObjects(bool v) { fVS.CenterNewObjects = v; }
  // The polyline or angle being placed point by point (-1 when none).
  int32_t InsertingPolylineObject() const { return fVS.InsertingPolylineObject; }
  int32_t InsertingAngleObject() const { return fVS.InsertingAngleObject; }

  // Whether drawing currently skips the cache and antialiasing (a drag is under way).
  bool FastDrawingActive() const { return fFastDrawing && fVS.ObjEnableFastDrawing; }
  // The timer that ends fast drawing once the primary button is up (50 ms).
  TTimer* MouseStableTimer() const { return fVS.MouseStableTimer.get(); }
protected:

private:
  struct TInternalTag {};
  explicit TVevozAdVect(TInternalTag);
  void construct();

  // The record of a handle (nullptr for -3 and -4); raises for the rest outside the heap.
  TIEVObject* GetObj(int32_t hobj);
  const TIEVObject* GetObj(int32_t hobj) const;
  // The record, raising for -3 and -4 too: for the setters that must write one record.
  TIEVObject& objRef(int32_t hobj);
  // Update unless the template was written.
  void changed(int32_t hobj) { if (hobj != IEV_NEW_OBJECT) Update(); }
  int32_t addObject(const TIEVObject& Source);
  // The kind and what it brings: the template's font, an empty text.
  void applyKind(TIEVObject& o, TIEVObjectKind v);
  void freeObject(TIEVObject& o);
  void resetTemplate(TIEVObject& o);
  void initTemplate();
  void removeOne(int32_t h);
  void moveInOrder(int32_t hobj, int32_t refobj, bool Above);
  bool isSel(int32_t h) const;
  void selAppend(int32_t h);
  void selErase(int32_t h);
  void selClear();
  void selectWithGroup(int32_t h);
  void unselectWithGroup(int32_t h);
  void raiseSelectObject() { if (OnSelectObject) OnSelectObject(this); }
  void computeCoefficients();
  void showHint(bool Show);
  // Bitmap pool.
  void releaseSlot(int32_t i);
  int32_t freeSlot();
  void shareSlot(TIEVObject& o, int32_t i);
  void giveBitmap(TIEVObject& o, TIEBitmap* B);
  void setBitmapAndUpdate(int32_t hobj, TIEBitmap* B);
  // The template's icon: a black 64 x 64 picture with the program's error icon on it.
  std::unique_ptr<TIEBitmap> makeIconBitmap(int32_t ico, int32_t w, int32_t h) const;
  double selectionDistance(const TPoint& a, const TPoint& b) const;
  // Object stream.
  struct TIEVReadContext {
    uint8_t Version;
    bool KeepBitmapIndex;
    int32_t BitmapIndexOffset;
  };
  void CompactBitmaps();
  void saveRecord(TIEVOut& W, int32_t hobj);
  void readIEVBody(TStream* Stream, uint8_t Version);
  void readPoolImages(TIEVIn& R, uint8_t Version, int32_t N);
  void readAlphaBlock(TIEVIn& R, TIEBitmap* B);
  int32_t loadRecord(TIEVIn& R, const TIEVReadContext& C, int32_t Depth);
  void readCommon(TIEVIn& R, uint8_t Version, TIEVObject& r);
  void readKindFields(TIEVIn& R, const TIEVReadContext& C, TIEVObject& r);
  void readTextFields(TIEVIn& R, uint8_t Version, TIEVObject& r);
  void readMemo(TIEVIn& R, const TIEVReadContext& C, TIEVObject& r);
  void readExtended(TIEVIn& R, uint8_t Version, TIEVObject& r);
  int32_t readBitmapIdx(TIEVIn& R, const TIEVReadContext& C) const;
  LOGFONTW defaultMeasureFont(int32_t Height) const;
  // Drawing and composing.
  void drawArrowHead(TIECanvas* C, TIEVObject& o, int32_t x, int32_t y, int32_t ox, int32_t oy, TIEVArrowShape Shape,
                     int32_t aw, int32_t al);
  void drawBitmapObject(TIEBitmap* Dest, TIEVObject& o, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t pw,
                        bool final);
  void ensureCache(int32_t Width, int32_t Height, bool Supersampling);
  void copyUnderBox(TIEVObject& o, TIEBitmap* target, bool toScreen, int32_t f);
  bool drawCoverage(int32_t h, TIEVObject& o, int32_t T, bool toScreen, bool cull, int32_t f, int32_t layer,
                    bool optimize);
  TRect coveredArea(const TIEVObject& o, int32_t Shrink) const;
  void addShadow(const TIEVObject& o, TRect& Area, int32_t f);
  void composeArea(const TIEVObject& o, TIEBitmap* target, const TRect& Area);
  void drawToBitmap(int32_t hobj, TIEBitmap* target, bool Antialias, bool AdaptBitmapPixelFormat, int32_t layer);

  // Text objects.
  bool isTextEditedRecord(const TIEVObject& o) const;
  void setFontQuality(TIEVObject& o);
  void drawCurvedText(TIECanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEVObject& o,
                      const std::string& Text, TRect& plim, bool measureOnly);
  void drawMemo(TIECanvas* C, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TIEVObject& o, double zy, bool coverage,
                bool measureOnly);
  // Rulers, angles and line labels (their pictures, or only the bounds with measureOnly).
  void drawMeasureObject(TIECanvas* C, TIEVObject& o, int32_t hobj, int32_t f, bool toScreen, double zx, double zy,
                         TRect& plim, bool measureOnly);
  void drawRuler(TIECanvas* C, TIEVObject& o, int32_t f, bool toScreen, double zx, double zy, TRect& plim,
                 bool measureOnly);
  void drawAngle(TIECanvas* C, TIEVObject& o, int32_t hobj, int32_t f, bool toScreen, double zy, TRect& plim,
                 bool measureOnly);
  void drawLabelBox(TIECanvas* C, TIEVObject& o, int32_t f, bool toScreen, double zy, TRect& plim, bool measureOnly);
  void placeTextEditor(TIEVObject& o);
  void placeMemoEditor(TIEVObject& o);
  // The charset rule of in-place editing: on a Greek or Russian system the view's font takes
  // that language's character set.
  void applySystemCharset();
  // The objects, their bitmaps, the mouse editing and the painting state (vect_view_state.h).
  TIEVectState fVS;


  void rotateOne(TIEVObject& o, double angle, TIERotateCenter center);
  // Hit testing and grips.
  int32_t findObjectAt(int32_t x, int32_t y, bool SelectableOnly, double& Distance);
  // The object's corners in view pixels, as drawn (bitmaps below 100 % end one pixel early).
  TRect objViewRect(const TIEVObject& o) const;
  void drawGrip(TIECanvas* C, TIEBitmap* target, int32_t X, int32_t Y, bool Central);
  void mouseStableTick();
  void clearCacheArea(const TRect& R, bool Colour, double Fill);
  TRect predictedArea(int32_t h, const TIEVObject& o, bool toScreen, int32_t f) const;
  void markShadowDirty(const TRect& Area);
  // Mouse editing.
  int32_t objXScr2Bmp(int32_t x, int32_t layer) const;
  int32_t objYScr2Bmp(int32_t y, int32_t layer) const;
  // The grip under (X, Y) of the selected objects (of Layer only, with ObjAnchorToLayers).
  TIEVGripping gripAt(int32_t X, int32_t Y, int32_t Layer);
  void clickSelect(int32_t X, int32_t Y, TShiftState Shift, bool AtPress);
  void deselectAllByUser();
  void rangeSelect(int32_t X, int32_t Y, TShiftState Shift);
  void dragGrip(int32_t X, int32_t Y, TShiftState Shift);
  void applyGrip(TIEVObject& o, TIEVGripping g, int32_t dx, int32_t dy, bool KeepRatio);
  void closePolyline(int32_t h);
  void finishPolyline();
  void pressAngle(int32_t X, int32_t Y, TShiftState Shift);
  void pressPolyline(int32_t X, int32_t Y, TShiftState Shift);
  void releaseCreated(int32_t X, int32_t Y, bool Moved);
  // Drops the undo snapshot of a gesture that changed nothing.
  void dropGestureUndo();
  // Placing point by point: the next point at view point c, and the rubber line to it.
  TPoint pointByPointEnd(TPoint c, TShiftState Shift) const;
  void drawPointByPointBand(TIECanvas& C);
  TPoint clampToLayer(int32_t X, int32_t Y) const;
  // The band of the object being placed, or of the range being selected, onto the back buffer.
  void drawRubberBand(TIEBitmap* target);
  TCanvas* bandCanvas();
  // Repaints the rectangle of the press point and the mouse, grown by one pixel.
  void invalidateBand();
  // The shown points of the one selected polyline (empty unless exactly one is selected).
  std::vector<TPoint> editedPolylinePoints(int32_t& hobj);
  void movePolylinePoint(int32_t X, int32_t Y);
  void releasePolylinePoint(int32_t X, int32_t Y, TShiftState Shift);
  // A double click on a text or memo object (at distance 0) starts editing its text in place.
  void editTextOnDoubleClick(int32_t h, double Distance);
  // The part of MouseMove between the inherited handler and the hint.
  void moveStep(TShiftState Shift, int32_t X, int32_t Y, TPoint c, bool captured);
  void showObjCursor(TCursor Cursor);
  void trackCursor(int32_t X, int32_t Y, TShiftState Shift);
  void trackHint(int32_t X, int32_t Y);
  void trackExtendedObject(int32_t X, int32_t Y, TShiftState Shift);
  // The extended object under view point (X, Y) (distance 0); -1 when none.
  int32_t extendedObjectAt(int32_t X, int32_t Y);
};

// Content tests of the format detection: "IEV" and an accepted version; an ALL container (an
// offset P with 4 <= P <= size, a layers stream after it, an IEV stream at P). Neither moves the
// stream's position.
bool TryIEVStream(TStream* Stream);
bool TryALLStream(TStream* Stream);

// The clipboard format of the vector view's object block ("VEVOZAD VECT").
uint32_t IEVectClipboardFormat();
