// TVevozAdVect: construction, the view's own state, its settings and keys, the measurement of
// the view's selection.
#include "vector/vect_view.h"

#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "core/units.h"
#include "io/io_params.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/gui/line_editor.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "vector/extended_object.h"
#include "view/vectorized_selection.h"

// Builds and tears down the vector view, keeps its units, scale, hint and interaction modes in
// step, and measures the selection. The state lives in fVS, whose CoefX and CoefY turn pixels into
// the current unit; changes of resolution, unit or scale recompute them before the hint is shown
// again. CancelInteracts is the common way out of placing, dragging and text editing, and mode
// changes, resizing and assignment go through it. Update also moves an open text editor along with
// its object.
TIEVectState::TIEVectState() = default;
TIEVectState::~TIEVectState() = default;

TVevozAdVect::TVevozAdVect() : TVevozAdView() {
  construct();
  IEGlobalSettings()->SetIEVectBeingUsed(true);
}

// Differs from the public constructor only in leaving the global IEVectBeingUsed setting alone.
TVevozAdVect::TVevozAdVect(TInternalTag) : TVevozAdView() {
  construct();
}

std::unique_ptr<TVevozAdVect> TVevozAdVect::CreateInternal() {
  return std::unique_ptr<TVevozAdVect>(new TVevozAdVect(TInternalTag{}));
}

void TVevozAdVect::construct() {
  fVS.HintSaveBitmap = std::make_unique<TBitmap>();
  fVS.MeasureHintFont = std::make_unique<TFont>();
  fVS.MeasureHintFont->SetColor(clBlack);
  fVS.MeasureHintFont->SetStyle(TFontStyles{fsBold});
  fVS.MeasureHintBrush = std::make_unique<TBrush>();
  fVS.MeasureHintBrush->SetStyle(bsSolid);
  fVS.MeasureHintBrush->SetColor(IEGlobalSettings()->HintStyle().FillColor);
  fVS.ObjGripPen = std::make_unique<TPen>();
  fVS.ObjGripPen->SetColor(clBlack);
  fVS.ObjGripPen->SetStyle(psSolid);
  fVS.ObjGripPen->SetMode(pmCopy);
  fVS.ObjGripPen->SetWidth(1);
  fVS.InsertingPen = std::make_unique<TPen>();
  fVS.InsertingPen->SetColor(clBlack);
  fVS.InsertingPen->SetStyle(psSolid);
  // This mode inverts the pixels under the pen, so drawing the same outline a second time restores
  // them.
  fVS.InsertingPen->SetMode(pmNot);
  fVS.InsertingPen->SetWidth(1);
  fVS.ObjGripBrush = std::make_unique<TBrush>();
  fVS.ObjGripBrush->SetStyle(bsSolid);
  fVS.ObjGripBrush->SetColor(0x9DF5FF);
  fVS.MouseStableTimer = std::make_unique<TTimer>();
  // The timer stays off until Paint finds the primary mouse button held down.
  fVS.MouseStableTimer->SetEnabled(false);
  fVS.MouseStableTimer->SetInterval(50);
  fVS.MouseStableTimer->OnTimer = [this](TObject*) { mouseStableTick(); };
  computeCoefficients();
  initTemplate();
  fShowLegacyWarning = true;
}

TVevozAdVect::~TVevozAdVect() {
  // Set before the edit is ended, so that DeactivateTextEdit still stores the text but neither
  // measures it again nor moves the focus. The edit must end before the heap is cleared, as
  // TextEditing is an index into it.
  fVS.Destroying = true;
  if (fVS.TextEditing >= 0) DeactivateTextEdit();
  fVS.TextEditing = -1;
  fVS.ObjHeap.clear();
  fVS.Bitmaps.clear();
}

// ---- State of the view ----

void TVevozAdVect::Update() {
  TVevozAdView::Update();
  // The editor is a control of its own and does not move with the painted picture, so it is placed
  // anew on each update.
  UpdateTextEditor();
}

void TVevozAdVect::UpdateDpi() {
  // The coefficients come first because the hint shows lengths and areas worked out with them.
  computeCoefficients();
  showHint(fVS.ShowHint);
  Update();
}

void TVevozAdVect::SetDpiX(int32_t Value) {
  TVevozAdView::SetDpiX(Value);
  UpdateDpi();
}

void TVevozAdVect::SetDpiY(int32_t Value) {
  TVevozAdView::SetDpiY(Value);
  UpdateDpi();
}

void TVevozAdVect::SetDPI(int32_t dpiX, int32_t dpiY) {
  TVevozAdView::SetDPI(dpiX, dpiY);
  UpdateDpi();
}

void TVevozAdVect::ChangeResolution(int32_t NewDPI, TResampleFilter ResampleFilter) {
  TVevozAdView::ChangeResolution(NewDPI, ResampleFilter);
  UpdateDpi();
}

// Drops whatever the mouse or keyboard was in the middle of. An open edit is stored by
// DeactivateTextEdit while TextEditing still names its object, and only then is the index reset. A
// repeated call is harmless: with no edit open it only resets state and does not repaint.
void TVevozAdVect::CancelInteracts() {
  fVS.MouseOver = -1;
  fVS.Inserting = iekNONE;
  fVS.Gripping = iegrNone;
  fVS.InsertingPolylineObject = -1;
  fVS.InsertingAngleObject = -1;
  if (fVS.TextEditing >= 0) {
    DeactivateTextEdit();
    fVS.TextEditing = -1;
    Update();
  }
}

// A null source empties the view. A source that is not a vector view passes through the base class
// only and leaves the objects here as they are.
void TVevozAdVect::Assign(TObject* Source) {
  TVevozAdView::Assign(Source);
  if (!Source) {
    CancelInteracts();
    RemoveAllObjects();
    return;
  }
  if (auto* src = dynamic_cast<TVevozAdVect*>(Source)) {
    CancelInteracts();
    RemoveAllObjects();
    src->CopyAllObjectsTo(this);
    SetScaleFactor(src->ScaleFactor());
    DoVectorialChanged();
    Update();
  }
}

void TVevozAdVect::SetMouseInteractGeneral(TIEMouseInteract Value) {
  TVevozAdView::SetMouseInteractGeneral(Value);
  // A general mouse mode and the modes that place or select objects exclude each other. Only
  // measuring and the unstamp flag survive, while an empty Value leaves the vector modes alone.
  if (!Value.Empty()) {
    TIEMouseInteractVt keep;
    for (TIEMouseInteractVtItems m : {miArea, miLineLen, miUnStampMode})
      if (fVS.MouseInteractVt.Contains(m)) keep.Include(m);
    fVS.MouseInteractVt = keep;
  }
  CancelInteracts();
}

void TVevozAdVect::Resize() {
  TVevozAdView::Resize();
  CancelInteracts();
  Update();
}

void TVevozAdVect::DoViewChange(int32_t Change) {
  TVevozAdView::DoViewChange(Change);
  if (fVS.TextEditing >= 0) UpdateTextEditor();
}

void TVevozAdVect::AdjustMouseTracking(int32_t dx, int32_t dy) {
  TVevozAdView::AdjustMouseTracking(dx, dy);
  // These positions are in screen pixels, so a scroll moves them the other way: VMoveX 100 becomes
  // 90 after a scroll by 10.
  fVS.VMoveX -= dx;
  fVS.VMoveY -= dy;
  fVS.InsertingPolylineLastX -= dx;
  fVS.InsertingPolylineLastY -= dy;
  // An object being placed or dragged stays anchored to the image point pressed on while the
  // view scrolls under the mouse.
  if (fInteract.Pressed && (fVS.Inserting != iekNONE || fVS.Gripping != iegrNone)) {
    fInteract.MouseDownX -= dx;
    fInteract.MouseDownY -= dy;
  }
}

void TVevozAdVect::Enter() {
  TVevozAdView::Enter();
  if (fVS.TextEditing < 0 || size_t(fVS.TextEditing) >= fVS.ObjHeap.size()) return;
  // The focus goes on to the editor that matches the object's kind, so that typing continues there
  // when the view is entered again.
  const TIEVObjectKind k = fVS.ObjHeap[size_t(fVS.TextEditing)].Kind;
  if (k == iekTEXT && fVS.TextEdit && fVS.TextEdit->Visible())
    fVS.TextEdit->SetFocus();
  else if (k == iekMEMO && fVS.MemoEdit && fVS.MemoEdit->Visible() && fVS.MemoEdit->CanFocus())
    fVS.MemoEdit->SetFocus();
}

void TVevozAdVect::Exit() {
  TVevozAdView::Exit();
  Invalidate();
}

void TVevozAdVect::Paint() {
  // A paint while the button is held starts fast drawing; the timer ends it after the release.
  if (!fVS.MouseStableTimer->Enabled() && !FastDrawingActive() && IEIsPrimaryMouseButtonDown()) {
    fFastDrawing = true;
    // The running timer also keeps later paints from testing the button again until the tick has
    // stopped it.
    fVS.MouseStableTimer->SetEnabled(true);
  }
  TVevozAdView::Paint();
  // The paint covered the hint and what was saved under it: the hint goes on top again, at the
  // mouse, over what is there now (not while the view's selection is being drawn).
  fVS.HintSaveBitmap->SetSize(1, 1);
  fVS.HintDrawn = false;
  if (fVS.ShowHint && IE_SelIsStable() && ClientWidth() > 0 && ClientHeight() > 0) {
    double value = 0;
    DrawMeasureHint(fVS.MovX, fVS.MovY,
                    MeasureHintText(fInteract.MouseDownX, fInteract.MouseDownY, fVS.MovX, fVS.MovY, value));
  }
}

// While the button is down the timer simply runs on and asks again at its next tick. After the
// release it stops, and one more update draws the view without fast drawing.
void TVevozAdVect::mouseStableTick() {
  if (IEIsKeyPressed(VK_LBUTTON)) return;
  fVS.MouseStableTimer->SetEnabled(false);
  fFastDrawing = false;
  Update();
}

void TVevozAdVect::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    // Esc ends a text edit unless a polyline is being placed in a mode that ends by itself; with
    // ieemManual the polyline is left as it is.
    if (fVS.Inserting != iekPOLYLINE || fVS.PolylineEndingMode == ieemManual) {
      if (fVS.TextEditing >= 0) {
        DeactivateTextEdit();
        fVS.TextEditing = -1;
        Update();
      }
    } else {
      // Esc finishes the polyline being placed.
      finishPolyline();
    }
  } else if (Key == 0x71 /* F2 */ && !fVS.SelObj.empty()) {
    const TIEVObjectKind k = fVS.ObjHeap[size_t(fVS.SelObj.front())].Kind;
    if (k == iekTEXT || k == iekMEMO) {
      // F2 takes the first selected object. If that object is not editable, ActivateTextEdit puts
      // TextEditing back to -1.
      fVS.TextEditing = fVS.SelObj.front();
      ActivateTextEdit();
    }
  }
  TVevozAdView::KeyDown(Key, Shift);
  // Tested after the base class has handled the key. An extended object gets the key only while it
  // is the sole selection.
  if (fVS.SelObj.size() == 1) {
    TIEVObject& o = fVS.ObjHeap[size_t(fVS.SelObj.front())];
    if (o.Kind == iekEXTENDED && o.extendedObject) o.extendedObject->KeyDown(Key, Shift);
  }
}

// ---- Settings ----

void TVevozAdVect::SetMouseInteractVt(TIEMouseInteractVt v) {
  // Comes before the comparison, so setting the mode already in force still ends a running
  // interaction.
  CancelInteracts();
  if (v == fVS.MouseInteractVt) return;
  const TIEMouseInteractVt old = fVS.MouseInteractVt;
  SetMouseInteractLayers(TIEMouseInteractLayers());
  bool repaint = old.Contains(miEditPolyline);
  // The first newly added mode in this order wins and replaces the others. From {miArea}, a
  // request for {miArea, miPutBox} skips miArea as old and ends as {miPutBox}. If nothing in the
  // list is new, as when modes are only removed, v is taken as given.
  static const TIEMouseInteractVtItems order[] = {
      miArea,    miLineLen,      miPutLine,  miPutLineLabel, miPutBox,      miPutEllipse,
      miPutBitmap, miPutText,    miPutMemo,  miObjectSelect, miDragLen,     miPutRuler,
      miPutPolyLine, miPutAngle, miPutExtendedObject, miEditPolyline};
  for (TIEMouseInteractVtItems m : order) {
    if (!v.Contains(m) || old.Contains(m)) continue;
    TIEMouseInteractVt one{m};
    if (v.Contains(miUnStampMode)) one.Include(miUnStampMode);
    v = one;
    // Measuring works on the base view's selection, so its mouse modes stay; any other mode clears
    // them. The base version is called because the override here would cut down MouseInteractVt
    // and cancel once more.
    if (m != miArea && m != miLineLen) TVevozAdView::SetMouseInteractGeneral(TIEMouseInteract());
    if (m == miEditPolyline) repaint = true;
    break;
  }
  fVS.MouseInteractVt = v;
  if (!v.Contains(miArea) && !v.Contains(miLineLen)) {
    showHint(false);
    fVS.ShowHint = false;
    fVS.LastHintValue = 0;
  } else {
    fVS.LastHintValue = 0;
    // The old hint is taken away before its position moves to the middle of the window, then shown
    // at the new place.
    showHint(false);
    fVS.ShowHint = true;
    fVS.HintX = ClientWidth() / 2;
    fVS.HintY = ClientHeight() / 2;
    showHint(true);
  }
  if (repaint) Update();
}

// CoefX and CoefY are the size of one pixel in MUnit, times the scale. They must be recomputed
// after each change of unit, scale or resolution; without an IO object the resolution is passed as
// 0.
void TVevozAdVect::computeCoefficients() {
  double dx = 0, dy = 0;
  if (fIO) {
    dx = IO()->Params()->DpiX();
    dy = IO()->Params()->DpiY();
  }
  double sx = 1, sy = 1;
  IEUnitScaleFactors(fVS.MUnit, sx, sy, dx, dy);
  fVS.CoefX = sx * fVS.Scale;
  fVS.CoefY = sy * fVS.Scale;
}

// The same sum as computeCoefficients for a unit of the caller's choice, without touching the
// stored coefficients.
void TVevozAdVect::UnitCoefficients(TIEUnits Unit, double& cx, double& cy) const {
  double dx = 0, dy = 0;
  if (fIO) {
    dx = fIO->Params()->DpiX();
    dy = fIO->Params()->DpiY();
  }
  IEUnitScaleFactors(Unit, cx, cy, dx, dy);
  cx *= fVS.Scale;
  cy *= fVS.Scale;
}

void TVevozAdVect::SetMUnit(TIEUnits v) {
  fVS.MUnit = v;
  // The template follows the unit, so rulers added later use it; those already in the heap keep
  // theirs.
  fVS.NewObj.RulerUnit = v;
  computeCoefficients();
  showHint(fVS.ShowHint);
}

void TVevozAdVect::SetScaleFactor(double v) {
  fVS.Scale = v;
  fScaleX = v;
  fScaleY = v;
  computeCoefficients();
  showHint(fVS.ShowHint);
  Update();
}

void TVevozAdVect::SetFloatPrecision(int32_t v) {
  fVS.FloatPrecision = v;
  showHint(fVS.ShowHint);
}

void TVevozAdVect::SetFloatDigits(int32_t v) {
  fVS.FloatDigits = v;
  showHint(fVS.ShowHint);
}

void TVevozAdVect::SetAllObjectsHidden(bool v) {
  if (v == fVS.AllObjectsHidden) return;
  fVS.AllObjectsHidden = v;
  Invalidate();
}

void TVevozAdVect::SetObjAntialias(bool v) {
  if (v == fVS.ObjAntialias) return;
  fVS.ObjAntialias = v;
  Update();
}

void TVevozAdVect::SetObjGraphicRender(bool v) {
  fVS.ObjGraphicRender = v;
  Update();
}

void TVevozAdVect::SetExtendedObjectToPut(const std::string& v) {
  // The old object goes first, so a name that creates nothing leaves the template without one,
  // though the name itself is still stored.
  fVS.NewObj.extendedObject.reset();
  fVS.ExtendedObjectToPut = v;
  std::unique_ptr<TIEExtendedObject> obj = IECreateExtendedObject(v);
  if (!obj) return;
  obj->Parent = this;
  // Parent and Object are set before Initialize, so that it can already use both. Object points at
  // the template record inside this view.
  obj->Object = &fVS.NewObj;
  obj->Initialize();
  fVS.NewObj.extendedObject = std::move(obj);
}

// ---- Events ----

void TVevozAdVect::DoVectorialChanged() {
  // Both flags are settled before the handler runs. Clearing VectorialChanging lets the next
  // change announce itself through DoBeforeVectorialChanged.
  fVS.VectorialChanged = true;
  fVS.VectorialChanging = false;
  if (OnVectorialChanged) OnVectorialChanged(this);
}

void TVevozAdVect::DoBeforeVectorialChanged() {
  // Several steps of one change raise the event once, until DoVectorialChanged ends the change.
  if (!fVS.VectorialChanging && OnBeforeVectorialChanged) OnBeforeVectorialChanged(this);
  fVS.VectorialChanging = true;
}

void TVevozAdVect::DoObjectMoveResize(int32_t hobj, int32_t Grip, int32_t& OffsetX, int32_t& OffsetY) {
  if (OnObjectMoveResize) OnObjectMoveResize(this, hobj, Grip, OffsetX, OffsetY);
}
void TVevozAdVect::DoObjectClick(int32_t hobj) {
  if (OnObjectClick) OnObjectClick(this, hobj);
}
void TVevozAdVect::DoObjectDblClick(int32_t hobj) {
  if (OnObjectDblClick) OnObjectDblClick(this, hobj);
}
void TVevozAdVect::DoObjectOver(int32_t hobj) {
  if (OnObjectOver) OnObjectOver(this, hobj);
}
void TVevozAdVect::DoNewObject(int32_t hobj) {
  if (OnNewObject) OnNewObject(this, hobj);
  IE_SetImageHasContent(true);
}
void TVevozAdVect::DoUserSelectObject(int32_t hobj) {
  if (OnUserSelectObject) OnUserSelectObject(this, hobj);
}
void TVevozAdVect::DoUserDeselectObject(int32_t hobj) {
  if (OnUserDeselectObject) OnUserDeselectObject(this, hobj);
}

// ---- Measurement of the view's selection ----

double TVevozAdVect::selectionDistance(const TPoint& a, const TPoint& b) const {
  // The coordinates become double before subtracting, so distant points cannot overflow. Each axis
  // is scaled before the root, since their resolutions may differ: 6 and 8 pixels at 0.5 each give
  // 3 and 4, so 5.
  const double dx = std::abs(double(b.X) - a.X) * fVS.CoefX, dy = std::abs(double(b.Y) - a.Y) * fVS.CoefY;
  return std::sqrt(dx * dx + dy * dy);
}

// Adds up the sides of the selection's polygons, which lie in one point list with a break marker
// between them, in the current unit.
double TVevozAdVect::GetSelectionLen() {
  const std::vector<TPoint>& p = fSel.Vectorized->Points;
  const int32_t n = int32_t(p.size());
  double sum = 0;
  int32_t start = 0;
  for (int32_t i = 0; i < n - 1; ++i) {
    if (!TIEVectorizedSelection::IsBreak(p[size_t(i + 1)])) {
      sum += selectionDistance(p[size_t(i)], p[size_t(i + 1)]);
    } else {
      // The point before a marker is joined to the first of its polygon. With A B C, a marker at
      // index 3 and D at 4, this adds C to A, moves i onto the marker and sets start to 4, where
      // the loop goes on.
      sum += selectionDistance(p[size_t(i)], p[size_t(start)]);
      ++i;
      start = i + 1;
    }
  }
  // The last polygon has no marker after it and is closed here. One still being drawn stays open,
  // and start < n covers a marker at the very end of the list.
  if (!fSel.PolySelecting && n >= 3 && start < n) sum += selectionDistance(p[size_t(n - 1)], p[size_t(start)]);
  if (fVS.MeasureTrack && n >= 1 && fSel.PolySelecting) {
    // While drawing, the stretch from the last point to the mouse counts too; the mouse is in
    // screen pixels and is converted to bitmap pixels first.
    const TPoint mouse{XScr2Bmp(fInteract.MMoveX, true), YScr2Bmp(fInteract.MMoveY, true)};
    sum += selectionDistance(p[size_t(n - 1)], mouse);
  }
  return sum;
}

// With more than two points the area comes from the polygon outlines, otherwise from the pixels
// set in the selection mask.
double TVevozAdVect::GetSelectionArea() {
  const std::vector<TPoint>& p = fSel.Vectorized->Points;
  const double c = fVS.CoefX * fVS.CoefY;
  if (p.size() > 2) {
    double sum = 0;
    size_t first = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      if (TIEVectorizedSelection::IsBreak(p[i])) {
        first = i + 1;
        continue;
      }
      const bool last = i + 1 == p.size() || TIEVectorizedSelection::IsBreak(p[i + 1]);
      const TPoint& a = p[i];
      const TPoint& b = last ? p[first] : p[i + 1];
      // Twice the signed area under each side. For (0,0), (4,0), (4,3), (0,3) only the third side
      // counts, (4 - 0) * (3 + 3) = 24, and half of it is 12. The sign is dropped after all
      // polygons are summed, so one running the other way round is subtracted.
      sum += (double(a.X) - b.X) * c * (double(b.Y) + a.Y);
    }
    return std::abs(sum / 2);
  }
  TIEMask* m = fSel.Mask.get();
  // Only a one-bit mask is counted; a missing, empty or deeper mask gives 0.
  if (!m || m->IsEmpty() || m->BitsPerPixel() != 1) return 0;
  int64_t count = 0;
  for (int32_t y = m->Y1(); y <= m->Y2(); ++y)
    for (int32_t x = m->X1(); x <= m->X2(); ++x)
      if (m->GetPixel(x, y) != 0) ++count;
  return double(count) * c;
}

TPoint TVevozAdVect::GetSelectionCentroid() {
  return CalcSelectionCentroid();
}

void TVevozAdVect::SetScaleFromPixels(int32_t px, double mm) {
  if (px == 0 || fVS.CoefX == 0 || fVS.Scale == 0) throw EIEException("Invalid scale");
  // CoefX / Scale is the size of a pixel at scale 1, so mm is taken in the current unit. With
  // CoefX 0.5, Scale 2, px 200 and mm 50 the new scale is 50 / 200 / 0.25 = 1, and 200 pixels then
  // measure 50. The check above keeps the divisors from being 0.
  SetScaleFactor(mm / px / (fVS.CoefX / fVS.Scale));
}

void TVevozAdVect::SetScaleFromSelectionLen(double mm) {
  const double cx = fVS.CoefX, cy = fVS.CoefY;
  // With both coefficients at 1 the length comes out in pixels. They are restored before
  // SetScaleFromPixels, which reads CoefX; a length that rounds to 0 makes it throw.
  fVS.CoefX = fVS.CoefY = 1.0;
  const double len = GetSelectionLen();
  fVS.CoefX = cx;
  fVS.CoefY = cy;
  SetScaleFromPixels(int32_t(IERound(len)), mm);
}

