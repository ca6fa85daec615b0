// The layers' part of the mouse: a press picks, moves, resizes or turns layers, a drag carries
// the step out for every selected layer, a release ends it; double clicks on layers.
#include <algorithm>
#include <cmath>

#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "core/units.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "view/view_render_cache.h"
#include "view/view_text_editing.h"

namespace {
constexpr TCursor kMoveCursor = 1790;
// The range tests rest on the order of TIEGrip: the four corners run from ieTopLeft to
// ieBottomLeft, with the sides after them up to ieBottomSide.
bool cornerGrip(TIEGrip g) { return g >= ieTopLeft && g <= ieBottomLeft; }
bool resizeGrip(TIEGrip g) { return g >= ieTopLeft && g <= ieBottomSide; }
TCursor resizeCursor(TIEGrip g, double Rotate) {
  // The four resize cursors in turn, a step for each 45 degrees the box is turned.
  static const TCursor ring[4] = {1787, 1788, 1789, 1786};  // vertical, /, horizontal, backslash
  int32_t at = 0;
  switch (g) {
    case ieTopSide: case ieBottomSide: at = 0; break;
    case ieTopRight: case ieBottomLeft: at = 1; break;
    case ieLeftSide: case ieRightSide: at = 2; break;
    default: at = 3; break;
  }
  // Half steps round away from zero, so 22.5 degrees counts as one step. Adding 4 after the
  // remainder is needed for negative angles: a top side at -45 gives (0 - 1) % 4 = -1, then 3,
  // which is cursor 1786.
  const int32_t steps = int32_t(std::lround(Rotate / 45));
  return ring[((at + steps) % 4 + 4) % 4];
}
}  // namespace

// In these three fields -1 stands for no step under way, so when layers are removed during a drag,
// an index past the end stops that step instead of reaching GetLayer.
void TVevozAdView::dropStaleLayerIndexes() {
  const int32_t n = LayersCount();
  if (fInteract.MovingLayer >= n) fInteract.MovingLayer = -1;
  if (fInteract.RotatingLayer >= n) fInteract.RotatingLayer = -1;
  if (fInteract.MovingRotationCenter >= n) fInteract.MovingRotationCenter = -1;
}

// Works from the press position in fInteract, not from the present pointer. Text editing comes
// first; if the layer has no text under the press, or loDisableTextEditOnDblClick is set, the
// properties dialog may open instead, but not for the background, index 0.
void TVevozAdView::dblClickLayer(int32_t Idx) {
  const TIEMouseInteractLayers& m = fInteract.Layers;
  if (Idx < 0) return;
  // While polylines are drawn, a double click on a point of the layer is no call for its properties.
  bool onPoint = false;
  if (m.Contains(mlClickCreatePolylineLayers) || m.Contains(mlDrawCreatePolylineLayers)) {
    int32_t found = -1, point = -1, before = -1;
    FindLayerPointAt(fInteract.MouseDownX, fInteract.MouseDownY, Idx, found, point, false, before, false);
    onPoint = point >= 0;
  }
  TIELayer* l = GetLayer(Idx);
  bool onText = l->SupportsFeature(ielfTextEditing);
  if (onText && l->Kind() == ielkLine) {
    // A line edits its text only on its label.
    const TRect box = l->ClientAreaBox();
    TRect r = static_cast<TIELineLayer*>(l)->LabelRect();
    const double zx = ZoomX() / 100, zy = ZoomY() / 100;
    // The label rectangle is in unzoomed layer units and is scaled onto the client box: at zoom
    // 200 a label starting at 10 in a box starting at 50 begins at client 70.
    r = Rect(box.Left + int32_t(r.Left * zx), box.Top + int32_t(r.Top * zy), box.Left + int32_t(r.Right * zx),
             box.Top + int32_t(r.Bottom * zy));
    onText = fInteract.MouseDownX >= r.Left && fInteract.MouseDownX < r.Right && fInteract.MouseDownY >= r.Top &&
             fInteract.MouseDownY < r.Bottom;
  }
  if (onText && !fStack.Options.Contains(loDisableTextEditOnDblClick))
    LayersActivateTextEditor(Idx);
  else if (Idx > 0 && fStack.Options.Contains(loPropsOnDblClick) && !onPoint)
    LayersShowPropertiesDialog(Idx);
}

// ---- Hit tests of the press ----

bool TVevozAdView::pressIsOnCurrentLayerFrame(int32_t X, int32_t Y) {
  TIELayer* cur = CurrentLayer();
  if (!cur || cur->Locked()) return false;
  // Sides count only while layers may be moved; grips count in any mode. A locked layer has
  // already been turned away, so a press on its frame is treated as a miss.
  return (fInteract.Layers.Contains(mlMoveLayers) && LayerSideAt(X, Y) != ieNone) || LayerGripAt(X, Y) != ieNone;
}

// True comes back whether or not the current layer changed. A press on the frame of the current
// layer does not switch, even where another layer lies there, so its grips stay within reach.
bool TVevozAdView::pickLayerBeforeSelecting(int32_t X, int32_t Y) {
  const int32_t idx = FindLayerAt(X, Y, true, fSel.Options.Contains(iesoSelectTranspLayers));
  if (idx >= 0 && idx != fStack.Current && !pressIsOnCurrentLayerFrame(X, Y)) LayersSelectEx(idx, false);
  return true;
}

bool TVevozAdView::selectionMayReact(int32_t X, int32_t Y) {
  const TIEMouseInteractLayers transforms{mlMoveLayers, mlResizeLayers, mlRotateLayers};
  if (fInteract.Layers.Empty()) return true;
  // Moving, resizing and turning can share the mouse with a selection tool as long as the press is
  // off the frame; any other layer mode, such as mlEditLayerPoints, keeps the selection out.
  return (fInteract.Layers - transforms).Empty() && !pressIsOnCurrentLayerFrame(X, Y);
}

// The grip a press at (X, Y) would hold, and its layer.
TIEGrip TVevozAdView::layerGripUnder(int32_t X, int32_t Y, int32_t& Idx) {
  Idx = fStack.Current;
  TIELayer* cur = CurrentLayer();
  const TIEMouseInteractLayers& m = fInteract.Layers;
  if (!cur) return ieNone;
  if (m.Contains(mlRotateLayers) && !fStack.Options.Contains(loShowRotationGrip) && rotationStartsAt(X, Y))
    return ieRotate;
  const TIEGrip g = FindGripOfAnySelLayer(X, Y, Idx, !m.Contains(mlEditLayerPoints));
  // A resize grip is hidden from the caller when resizing is off, so the hover code shows no
  // cursor for something a press would not do.
  if (resizeGrip(g) && !m.Contains(mlResizeLayers)) return ieNone;
  return g;
}

// Without a rotation handle a press near a grip, outside the box, turns the current layer.
bool TVevozAdView::rotationStartsAt(int32_t X, int32_t Y) {
  TIELayer* cur = CurrentLayer();
  if (!cur || cur->Locked() || !cur->SupportsFeature(ielfRotation)) return false;
  TIEGrip nearest;
  const double d = NearestLayerGrip(fStack.Current, X, Y, nearest);
  return d <= IEGlobalSettings()->LayerRotationGripMaxDist() && !PointOverLayerBox(X, Y, fStack.Current, 10);
}

// ---- Press ----

void TVevozAdView::pressOnLayers(int32_t X, int32_t Y, TShiftState Shift) {
  const TIEMouseInteractLayers& m = fInteract.Layers;
  const bool add = Shift.Contains(ssShift);
  // Cleared at each press so that the first drag step knows it is the first and saves the undo
  // state.
  fInteract.MovResRotLayerStarted = false;
  fInteract.ResizingGrip = ieNone;
  int32_t idx = -1;
  const TIEGrip grip = m.Contains(mlResizeLayers) ? FindGripOfAnySelLayer(X, Y, idx, !m.Contains(mlEditLayerPoints))
                                                  : ieNone;
  if (resizeGrip(grip)) {
    LayersSelectEx(idx, add && idx != fStack.Current);
    // Rotations are fixed before the box is recorded below, so that the recorded box belongs to
    // the layer as it will be resized.
    if (fStack.Options.Contains(loAutoFixRotation)) LayersFixRotations(-3);
    fInteract.ResizingGrip = grip;
    fInteract.LyrResizingClientAreaBox = CurrentLayer()->ClientAreaBox();
    DoLayerNotify(fStack.Current, ielBeginResizing);
  } else if (m.Contains(mlRotateLayers)) {
    pressLayerRotation(X, Y);
  }
  const bool started =
      fInteract.ResizingGrip != ieNone || fInteract.RotatingLayer >= 0 || fInteract.MovingRotationCenter >= 0;
  if (!started && m.Contains(mlMoveLayers)) pressLayerMove(X, Y, Shift);
  else if (!started && m.Contains(mlResizeLayers) &&
           (fStack.Options.Contains(loShowRotationGrip) || !m.Contains(mlRotateLayers))) {
    // Resizing without moving still lets a press select. When layers can be turned without a
    // handle this is left to releaseLayers, which selects on a click that did not drag.
    const int32_t under = FindLayerAt(X, Y, true, fSel.Options.Contains(iesoSelectTranspLayers));
    if (under >= 0) LayersSelectEx(under, add);
  }
}

// Sets MovingRotationCenter, RotatingLayer or neither, and pressOnLayers reads these to learn
// whether the press was used. The centre mark is tested first, before the rotation feature is
// asked for.
void TVevozAdView::pressLayerRotation(int32_t X, int32_t Y) {
  TIELayer* cur = CurrentLayer();
  if (!cur) return;
  if (LayerGripAt(X, Y) == ieRotationCenter) {
    fInteract.MovingRotationCenter = fStack.Current;
    return;
  }
  if (!cur->SupportsFeature(ielfRotation)) return;
  int32_t idx = fStack.Current;
  if (fStack.Options.Contains(loShowRotationGrip)) {
    if (FindGripOfAnySelLayer(X, Y, idx, true) != ieRotate) return;
    LayersSelectEx(idx, false);  // keeps the other selected layers when it is one of them
    // Selecting may have made another layer current, and the centre and offset below must come
    // from that one.
    cur = CurrentLayer();
  } else if (!rotationStartsAt(X, Y)) {
    return;
  }
  // The centre the layer turns about, in client pixels.
  fInteract.RotatingLayerCenter = TDPoint{
      double(cur->ConvXBmp2Scr(int32_t(cur->RotateCenterX() * cur->OriginalWidth()))),
      double(cur->ConvYBmp2Scr(int32_t(cur->RotateCenterY() * cur->OriginalHeight())))};
  // Measured from where the pointer took hold, so that the layer does not jump.
  fInteract.RotatingLayerOffset = pointerAngle(X, Y) - cur->GetUIRotateValue(fStack.RotatingAlternate);
  fInteract.RotatingLayer = fStack.Current;
  for (const auto& l : fStack.Layers)
    if (l->Selected() || l.get() == cur) l->IE_SaveUnrotatedSize();
  delayFastDrawing();
  DoLayerNotify(fStack.Current, ielBeginRotating);
}

double TVevozAdView::pointerAngle(int32_t X, int32_t Y) const {
  return IERadToDeg(IELineAngle(fInteract.RotatingLayerCenter.X, fInteract.RotatingLayerCenter.Y, X, Y));
}

void TVevozAdView::delayFastDrawing() {
  if (fStack.FastDrawing == iefDelayed && IsLayerEditingMode()) fRender->ViewStable = fRender->DelayZoomTicks;
}

void TVevozAdView::pressLayerMove(int32_t X, int32_t Y, TShiftState Shift) {
  TIELayer* cur = CurrentLayer();
  const bool transparent = fSel.Options.Contains(iesoSelectTranspLayers);
  // A selected current layer under the pointer is preferred to whatever FindLayerAt reports, so a
  // layer partly covered by others can still be dragged. The background, index 0, gets no such
  // preference.
  int32_t moving = fStack.Current > 0 && cur && cur->Selected() && cur->PointOverLayer(X, Y, true, 0)
                       ? fStack.Current
                       : FindLayerAt(X, Y, true, transparent);
  if (moving >= 0 && fStack.Options.Contains(loCtrlClickToCopy) && Shift.Contains(ssCtrl) &&
      !GetLayer(moving)->Locked())
    moving = copyLayerForDrag(moving);
  const bool adding = Shift.Contains(ssShift) || fInteract.ShiftKeyLock.Contains(iessShift_AddLyrSel);
  if (moving < 0 && fText->EditingLayer < 0 && !adding &&
      (!fStack.Options.Contains(loPreventDeselection) || GetLayer(0)->Selectable())) {
    // A click on empty space lets go of the layers.
    if (fStack.Options.Contains(loAllowMultiSelect)) {
      LayersDeselectAll(true);
      DoLayerNotify(fStack.Current, ielDeselected);
    } else if (SetLayersCurrentEx(0, true, true, false)) {
      DoLayerNotify(fStack.Current, ielSelected);
    }
  }
  // A locked layer is stored here too: it gets selected, but dragLayers will not move it.
  fInteract.MovingLayer = moving;
  if (moving >= 0) {
    LayersSelectEx(moving, Shift.Contains(ssShift) && moving != fStack.Current);
    DoLayerNotify(fStack.Current, ielBeginMoving);
    delayFastDrawing();
    if (!GetLayer(moving)->Locked()) SetTempCursor(kMoveCursor, true);
  }
  if (fStack.Options.Contains(loAllowMultiSelect) && fStack.Options.Contains(loDragSelection) && moving < 0)
    fInteract.DragSelectingLayers = true;
}

int32_t TVevozAdView::copyLayerForDrag(int32_t Idx) {
  TIELayer* src = GetLayer(Idx);
  const bool undo = fProc && fProc->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByUser);
  const int32_t at = LayersInsertEx(Idx + 1, src->Kind(), -1, -1, 0, 0, nullptr, false, undo, false, true);
  TIELayer* copy = GetLayer(at);
  copy->Assign(src);
  // The position is set after Assign, from the source, so the copy ends up 10 to the right of and
  // 10 below it whatever Assign wrote.
  copy->SetPosXD(src->PosXD() + 10);
  copy->SetPosYD(src->PosYD() + 10);
  return at;
}

// ---- Drag ----

bool TVevozAdView::dragLayers(int32_t X, int32_t Y, TShiftState Shift) {
  TIELayer* cur = CurrentLayer();
  // At most one kind of step runs per call, the first match in this order. The indexes go through
  // checkedLayerIndex because layers may have gone since the press. False tells the caller that no
  // layer step is under way.
  const int32_t moving = checkedLayerIndex(fInteract.MovingLayer);
  if (moving >= 0 && !GetLayer(moving)->Locked()) dragLayerMove(X, Y);
  else if (checkedLayerIndex(fInteract.MovingRotationCenter) >= 0) dragLayerRotationCenter(X, Y);
  else if (checkedLayerIndex(fInteract.RotatingLayer) >= 0) dragLayerRotation(X, Y, Shift);
  else if (fInteract.ResizingGrip != ieNone && cur && !cur->Locked()) dragLayerResize(X, Y, Shift);
  else if (fInteract.DragSelectingLayers) {
    fRender->UpdateBackBuffer = true;
    Invalidate();
  } else {
    return false;
  }
  return true;
}

void TVevozAdView::snapPointer(int32_t& X, int32_t& Y) {
  if (!fStack.Options.Contains(loSnapToPos)) return;
  X = XBmp2Scr(LayerSnapPos(XScr2Bmp(X)));
  Y = YBmp2Scr(LayerSnapPos(YScr2Bmp(Y)));
}

void TVevozAdView::dragLayerMove(int32_t X, int32_t Y) {
  if (!fInteract.MovResRotLayerStarted) {
    // Done at the first step rather than at the press, so a plain click asks for no undo entry and
    // a long drag asks for one, however many steps it has.
    saveUserLayerUndo(IEMsg_MoveLayers, 119);
    fInteract.MovResRotLayerStarted = true;
  }
  if (fSel.Options.Contains(iesoCanScroll)) MouseMoveScroll();
  snapPointer(X, Y);
  // Differences of bitmap positions: a long drag adds up to its whole length at any zoom.
  const double dx = XScr2Bmp(X) - XScr2Bmp(fInteract.PredLX), dy = YScr2Bmp(Y) - YScr2Bmp(fInteract.PredLY);
  TIELayer* bg = GetLayer(0);
  const bool keepIn = fStack.Options.Contains(loPreventOutOfBounds) && bg->Width() > 1 && bg->Height() > 1;
  TIELayer* dragged = GetLayer(fInteract.MovingLayer);
  for (const auto& up : fStack.Layers) {
    TIELayer* l = up.get();
    // The dragged layer goes along even if it is not selected; locked layers stay put even if they
    // are.
    if (l->Locked() || !(l->Selected() || l == dragged)) continue;
    const double ox = l->PosXD(), oy = l->PosYD();
    double nx = LayerSnapPos(ox + dx), ny = LayerSnapPos(oy + dy);
    if (keepIn) keepInsideBackground(l, nx, ny, l->WidthD(), l->HeightD(), ox, oy);
    // Once set it stays set for the whole drag, also when a later step changes nothing;
    // releaseLayers reads it to decide on ielMoved.
    if (nx != ox || ny != oy) fInteract.LayerMoved = true;
    applyLayerBounds(l, ielMoving, nx, ny, l->WidthD(), l->HeightD());
  }
  ImageChange(iechgLayers);
  SetInteractionHint("X:" + std::to_string(dragged->PosX()) + "  Y:" + std::to_string(dragged->PosY()), X, Y,
                     "X:000  Y:000");
  delayFastDrawing();
  Update();
  if (fInteract.LayerMoved) DoLayerNotify(fStack.Current, ielMoving);
}

void TVevozAdView::dragLayerRotationCenter(int32_t X, int32_t Y) {
  TIELayer* l = GetLayer(fInteract.MovingRotationCenter);
  // The centre is kept as a fraction of the original size: bitmap position 50 in a width of 200
  // gives 0.25. The lower limit of 1 keeps an empty layer from causing a division by zero.
  const double w = std::max(l->OriginalWidth(), 1), h = std::max(l->OriginalHeight(), 1);
  l->SetRotateCenterX(l->ConvXScr2Bmp(X) / w);
  l->SetRotateCenterY(l->ConvYScr2Bmp(Y) / h);
  SetInteractionHint("X:" + std::to_string(l->ConvXScr2Bmp(X)) + "  Y:" + std::to_string(l->ConvYScr2Bmp(Y)), X, Y,
                     "X:000  Y:000");
  Update();
}

void TVevozAdView::dragLayerRotation(int32_t X, int32_t Y, TShiftState Shift) {
  TIELayer* cur = CurrentLayer();
  if (!fInteract.MovResRotLayerStarted) {
    saveUserLayerUndo(IEMsg_RotateLayers, 121);
    fInteract.MovResRotLayerStarted = true;
  }
  const double shown = cur->GetUIRotateValue(fStack.RotatingAlternate);
  // Pressing at pointer angle 30 on a layer at 10 stores an offset of 20; with the pointer at 50
  // the layer is due at 30.
  double angle = pointerAngle(X, Y) - fInteract.RotatingLayerOffset;
  if ((Shift.Contains(ssShift) || fInteract.ShiftKeyLock.Contains(iessShift_RotateLock)) &&
      fStack.RotateStep > 0) {
    // Near the present angle the nearest step wins; further off, the step the turn goes to.
    double from = shown;
    while (from - angle > 180) from -= 360;
    while (angle - from > 180) from += 360;
    // By now from is the present angle moved by whole turns to within 180 of the target, so the
    // direction is right across the wrap: shown 350 and target 5 give from = -10 and mode 1, not a
    // turn back by 345.
    const int32_t mode = std::abs(angle - from) < 2 ? 0 : angle > from ? 1 : -1;
    angle = IESnapToGrid(mode, 0, angle, fStack.RotateStep);
  }
  while (angle > 360) angle -= 360;
  while (angle <= -360) angle += 360;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f\xC2\xB0", angle);
  SetInteractionHint(text, X, Y, "0000\xC2\xB0");
  // A difference is applied so that layers with different angles keep them relative to each other.
  // It may be off by a whole turn, as when 365 was brought to 5 with 350 shown: -345 ends at the
  // same place as 15.
  const double change = angle - shown;
  TIELayer* rotating = GetLayer(fInteract.RotatingLayer);
  for (const auto& up : fStack.Layers) {
    TIELayer* l = up.get();
    if (!l->Locked() && (l->Selected() || l == rotating))
      l->SetUIRotateChange(change, fStack.RotatingAlternate);
  }
  delayFastDrawing();
  Update();
  DoLayerNotify(fStack.Current, ielRotating);
}

// Lines go free whatever the settings say, then a locked ratio wins on corners, and only after
// that does the view's setting decide.
bool TVevozAdView::resizeKeepsAspect(TIELayer* l, TIEGrip Grip, TShiftState Shift) const {
  if (l->Kind() == ielkLine) return false;
  const bool corner = cornerGrip(Grip), alt = IEAspectKey(Shift, fInteract.ShiftKeyLock);
  if (corner && l->AspectRatioLocked()) return true;
  switch (fStack.ResizeAspectRatio) {
    case iearALTKey: return alt;
    case iearAlways: return true;
    case iearAlwaysOnCornerGrip: return corner || alt;
    case iearLayerDefaultOnCornerGrip: return (corner && l->PreferredAspectRatio() != 0) || alt;
    default: return false;
  }
}

void TVevozAdView::dragLayerResize(int32_t X, int32_t Y, TShiftState Shift) {
  TIELayer* cur = CurrentLayer();
  if (!fInteract.MovResRotLayerStarted) {
    saveUserLayerUndo(IEMsg_ResizeLayers, 120);
    // Height over width, fixed for as long as the ratio is kept, so that rounding in later steps
    // does not creep into it. A width of 0 falls back to 1.
    fInteract.LayersResizingAR = cur->WidthD() > 0 ? cur->HeightD() / cur->WidthD() : 1;
    fInteract.MovResRotLayerStarted = true;
  }
  MouseMoveScroll();
  snapPointer(X, Y);
  TIEGrip grip = fInteract.ResizingGrip;
  const bool keep = resizeKeepsAspect(cur, grip, Shift), rotated = cur->DrawingIsRotated();
  if (keep && !rotated) {
    // Side grips act as corners while the aspect is kept.
    static const TIEGrip asCorner[] = {ieNone,        ieTopLeft,     ieTopRight, ieBottomRight, ieBottomLeft,
                                       ieBottomLeft,  ieBottomRight, ieTopLeft,  ieBottomRight};
    // The table is indexed by the grip's own value, so its entries must follow the order of
    // TIEGrip.
    if (grip <= ieBottomSide) grip = asCorner[grip];
  }
  const bool left = grip == ieTopLeft || grip == ieBottomLeft || grip == ieLeftSide;
  const bool right = grip == ieTopRight || grip == ieBottomRight || grip == ieRightSide;
  const bool top = grip == ieTopLeft || grip == ieTopRight || grip == ieTopSide;
  const bool bottom = grip == ieBottomLeft || grip == ieBottomRight || grip == ieBottomSide;
  const double x1 = cur->PosXD(), y1 = cur->PosYD(), ow = cur->WidthD(), oh = cur->HeightD();
  const double x2 = x1 + ow, y2 = y1 + oh;
  const double minW = cur->MinWidth(), minH = cur->MinHeight();
  double nw = ow, nh = oh, turn = 0;
  if (!rotated) {
    // The size is measured from the pointer to the opposite edge: with x1 = 100 and x2 = 300, a
    // left grip pulled to 80 gives a width of 220. With a kept ratio the height then follows the
    // width.
    const double px = XScr2Bmp(X), py = YScr2Bmp(Y);
    if (left) nw = std::max(x2 - px, minW);
    if (right) nw = std::max(px - x1, minW);
    if (top) nh = std::max(y2 - py, minH);
    if (bottom) nh = std::max(py - y1, minH);
    if (keep) nh = std::max(nw * fInteract.LayersResizingAR, minH);
  } else {
    // The pointer's step turned back into the layer's own axes.
    turn = IEDegToRad(cur->Rotate());
    const double dx = (X - fInteract.PredLX) * 100 / ZoomX(), dy = (Y - fInteract.PredLY) * 100 / ZoomY();
    const double lx = dx * std::cos(turn) - dy * std::sin(turn), ly = dx * std::sin(turn) + dy * std::cos(turn);
    if (left) nw = std::max(ow - lx, minW);
    if (right) nw = std::max(ow + lx, minW);
    if (top) nh = std::max(oh - ly, minH);
    if (bottom) nh = std::max(oh + ly, minH);
    if (keep) {
      // The mean of both factors decides: a 100 by 50 layer pulled to 200 by 50 gives m = (0.5 +
      // 1) / 2 = 0.75, so about 133.3 by 66.7.
      const double m = (ow / nw + oh / nh) / 2;
      nw = ow / m;
      nh = oh / m;
    }
  }
  // Old over new, so dividing by it scales: 0.5 means twice the size. These factors carry the
  // current layer's change over to the other selected layers.
  const double sx = ow / nw, sy = oh / nh;
  TIELayer* bg = GetLayer(0);
  const bool keepIn = fStack.Options.Contains(loPreventOutOfBounds) && bg->Width() > 1 && bg->Height() > 1;
  for (const auto& up : fStack.Layers) {
    TIELayer* l = up.get();
    if (l->Locked() || !(l->Selected() || l == cur)) continue;
    const double lx = l->PosXD(), ly = l->PosYD(), lw = l->WidthD(), lh = l->HeightD();
    const double w = std::max(lw / sx, 1.0), h = std::max(lh / sy, 1.0);
    double x, y;
    if (!rotated) {
      // The fixed edges of the current layer stay; the others scale about them.
      x = left ? x2 - (x2 - (lx + lw)) / sx - w : x1 + (lx - x1) / sx;
      // With the top held, y2 is the fixed edge: y2 = 300 and sy = 0.5 put a layer's bottom edge
      // of 250 at 200, twice as far from 300 as before, and its height is then taken off.
      y = top ? y2 - (y2 - (ly + lh)) / sy - h : y1 + (ly - y1) / sy;
    } else {
      // The centre moves by half the change along the turned axes: the opposite side stays.
      const double hx = (right ? w - lw : left ? lw - w : 0) / 2, hy = (bottom ? h - lh : top ? lh - h : 0) / 2;
      // Held by the right side and widened from 100 to 140, hx is 20; at 90 degrees that moves the
      // centre 20 up, since y grows downward.
      const double cx = lx + lw / 2 + hx * std::cos(turn) + hy * std::sin(turn);
      const double cy = ly + lh / 2 - hx * std::sin(turn) + hy * std::cos(turn);
      x = cx - w / 2;
      y = cy - h / 2;
    }
    double fw = w, fh = h;
    if (keepIn && l != bg) {
      const double bx = bg->PosXD(), by = bg->PosYD();
      // What sticks out is cut from the size as well as shifted: x = -10 and width 100 against bx
      // = 0 become x = 0 and width 90, so the far edge stays.
      if (x < bx) { fw -= bx - x; x = bx; }
      if (y < by) { fh -= by - y; y = by; }
      fw = std::max(std::min(fw, bx + bg->WidthD() - x), 1.0);
      fh = std::max(std::min(fh, by + bg->HeightD() - y), 1.0);
    }
    applyLayerBounds(l, ielResizing, x, y, fw, fh);
    if (!keep) l->RecordAspectRatio();
  }
  // Free resizing keeps this up to date, so when the ratio starts to be kept in mid drag it holds
  // the present shape, not the one at the press.
  if (!keep && cur->WidthD() > 0) fInteract.LayersResizingAR = cur->HeightD() / cur->WidthD();
  ImageChange(iechgLayers);
  SetInteractionHint(std::to_string(cur->Width()) + " x " + std::to_string(cur->Height()), X, Y, "0000 x 0000");
  Update();
  DoLayerNotify(fStack.Current, ielResizing);
}

// ---- Release ----

void TVevozAdView::releaseLayers(int32_t X, int32_t Y) {
  const bool atPress = X == fInteract.MouseDownX && Y == fInteract.MouseDownY;
  // A click on a grip or the handle keeps the layer it belongs to.
  const bool onGrip =
      fInteract.RotatingLayer >= 0 || fInteract.ResizingGrip != ieNone || fInteract.MovingRotationCenter >= 0;
  // Both flags are read before the fields are reset below, because the click selection and the
  // hint box at the end still need them.
  const bool dragged = onGrip || fInteract.MovingLayer >= 0;
  if (fInteract.MovingLayer >= 0) {
    fInteract.MovingLayer = -1;
    RestoreCursor();
    if (fInteract.LayerMoved) DoLayerNotify(fStack.Current, ielMoved);
    fInteract.LayerMoved = false;
    Update();
  }
  if (fInteract.RotatingLayer >= 0) {
    fInteract.RotatingLayer = -1;
    if (!atPress) DoLayerNotify(fStack.Current, ielRotated);
    Update();
  }
  fInteract.MovingRotationCenter = -1;
  // With turning enabled a click selects here, since the press may have left that undone. A layer
  // already selected is left alone, which keeps a group selection together.
  if (fInteract.Layers.Contains(mlRotateLayers) && atPress && !onGrip) {
    const int32_t idx = FindLayerAt(X, Y, true, fSel.Options.Contains(iesoSelectTranspLayers));
    if (idx >= 0 && !GetLayer(idx)->Selected()) LayersSelectEx(idx, false);
  }
  if (fInteract.ResizingGrip != ieNone) {
    fInteract.ResizingGrip = ieNone;
    if (!atPress) DoLayerNotify(fStack.Current, ielResized);
    RefreshLayersRect();
    Update();
  }
  fInteract.MovResRotLayerStarted = false;
  // The drag's hint box goes with it.
  if (dragged && !InteractionHint().empty()) SetInteractionHint(std::string(), X, Y, std::string());
}

// ---- Hover ----

void TVevozAdView::hoverLayers(int32_t X, int32_t Y) {
  const TIEMouseInteractLayers transforms{mlMoveLayers, mlResizeLayers, mlRotateLayers};
  if ((fInteract.Layers * transforms).Empty()) return;
  int32_t idx;
  const TIEGrip grip = layerGripUnder(X, Y, idx);
  TIELayer* l = checkedLayerIndex(idx) >= 0 ? GetLayer(idx) : nullptr;
  if (grip == ieRotate && l) {
    const double cx = l->ConvXBmp2Scr(int32_t(l->RotateCenterX() * l->OriginalWidth()));
    const double cy = l->ConvYBmp2Scr(int32_t(l->RotateCenterY() * l->OriginalHeight()));
    SetTempCursor(X < cx ? (Y < cy ? 1814 : 1811) : (Y < cy ? 1812 : 1813), false);
  } else if (resizeGrip(grip) && l) {
    // The cursor is turned with the box only for image layers; other kinds use the upright set.
    SetTempCursor(l->Kind() == ielkImage ? resizeCursor(grip, l->Rotate()) : resizeCursor(grip, 0), false);
  } else {
    const int32_t under = FindLayerAt(X, Y, true, fSel.Options.Contains(iesoSelectTranspLayers));
    if (under >= 0 && fInteract.Layers.Contains(mlMoveLayers) && !GetLayer(under)->Locked())
      SetTempCursor(kMoveCursor, false);
    else
      RestoreCursor();
  }
  // The listeners are checked first, which saves this hit test on mouse moves when nobody listens.
  if ((OnLayerNotify || OnLayerNotifyEx) && LayersCount() > 1) DoLayerNotify(FindLayerAt(X, Y), ielMouseOver);
}
