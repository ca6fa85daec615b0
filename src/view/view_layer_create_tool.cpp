// The layer creation tool: a drag from the press to the pointer makes a new layer (or, as a
// ruler, a measuring label that goes with the release).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "layers/layer.h"
#include "layers/text_layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"

namespace {
int32_t roundi(double v) { return int32_t(IERound(v)); }
}  // namespace

// The queued call captures this object, so it must not outlive it.
TIELayerCreateInteraction::~TIELayerCreateInteraction() { IECancelQueuedCalls(this); }

// Null stands for no layer yet (index -1) and also for an index past the end, after layers were
// removed.
TIELayer* TIELayerCreateInteraction::createdLayer() const {
  return fCreatingLayerIdx >= 0 && fCreatingLayerIdx < fParent->LayersCount() ? fParent->GetLayer(fCreatingLayerIdx)
                                                                              : nullptr;
}

// ---- The drag in bitmap pixels ----

double TIELayerCreateInteraction::creationAspectRatio() const {
  // Gives the width-to-height ratio the drag must keep, or 0 for a free drag. Until the layer is
  // inserted its kind comes from fLayerKind and its ratio is unknown, so a held drag falls back to
  // 1.0, a square.
  TIELayer* l = createdLayer();
  const TIELayerKind kind = l ? l->Kind() : fLayerKind;
  // A line or an angle must be free to run flat or steep, so no ratio applies, not even with the
  // key held.
  if (kind == ielkLine || kind == ielkAngle) return 0;
  const double ar = l ? l->PreferredAspectRatio() : 0;
  const bool alt = IEIsKeyPressed(VK_MENU) || fParent->ShiftKeyLock().Contains(iessAlt_MaintainAR);
  bool held = false;
  if (l && l->AspectRatioLocked())
    held = true;
  else
    switch (fParent->LayersResizeAspectRatio()) {
      case iearALTKey: held = alt; break;
      // A creating drag has no grip of its own, so the corner-only choice acts like the general
      // one here.
      case iearAlways: case iearAlwaysOnCornerGrip: held = true; break;
      case iearLayerDefaultOnCornerGrip: held = ar != 0 || alt; break;
      default: break;
    }
  if (!held) return 0;
  return ar == 0 ? 1.0 : ar;
}

int32_t TIELayerCreateInteraction::SelX() const {
  return fParent->XScr2Bmp(roundi(std::min(fScreenPt1.X, fScreenPt2.X)));
}

int32_t TIELayerCreateInteraction::SelY() const {
  return fParent->YScr2Bmp(roundi(std::min(fScreenPt1.Y, fScreenPt2.Y)));
}

int32_t TIELayerCreateInteraction::SelWidth() const {
  // Both ends are converted before subtracting, so the width follows the same rounding as SelX.
  const int32_t w = std::abs(fParent->XScr2Bmp(roundi(fScreenPt2.X)) - fParent->XScr2Bmp(roundi(fScreenPt1.X)));
  const double r = creationAspectRatio();
  if (r == 0) return w;
  const int32_t h = std::abs(fParent->YScr2Bmp(roundi(fScreenPt2.Y)) - fParent->YScr2Bmp(roundi(fScreenPt1.Y)));
  // Together with SelHeight this fits the ratio inside the dragged rectangle: 300 x 100 at ratio 2
  // gives a width of 200 here and a height of 100 there.
  return std::min(w, roundi(h * r));
}

int32_t TIELayerCreateInteraction::SelHeight() const {
  const int32_t h = std::abs(fParent->YScr2Bmp(roundi(fScreenPt2.Y)) - fParent->YScr2Bmp(roundi(fScreenPt1.Y)));
  const double r = creationAspectRatio();
  if (r == 0) return h;
  const int32_t w = std::abs(fParent->XScr2Bmp(roundi(fScreenPt2.X)) - fParent->XScr2Bmp(roundi(fScreenPt1.X)));
  return std::min(h, roundi(w / r));
}

void TIELayerCreateInteraction::SetSel(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  // The direction has to be read before the points are overwritten. The swaps below put it back,
  // so the first point stays on the pressed side, which placeLayer's clamping goes by.
  const bool leftwards = fScreenPt2.X < fScreenPt1.X, upwards = fScreenPt2.Y < fScreenPt1.Y;
  fScreenPt1 = TDPoint{double(fParent->XBmp2Scr(X)), double(fParent->YBmp2Scr(Y))};
  fScreenPt2 = TDPoint{double(fParent->XBmp2Scr(X + Width)), double(fParent->YBmp2Scr(Y + Height))};
  if (leftwards) std::swap(fScreenPt1.X, fScreenPt2.X);
  if (upwards) std::swap(fScreenPt1.Y, fScreenPt2.Y);
}

void TIELayerCreateInteraction::snapPoint(TDPoint& P) const {
  // Snap positions are bitmap pixels while the drag is kept in screen pixels, hence the way there
  // and back.
  P.X = fParent->XBmp2Scr(fParent->LayerSnapPos(fParent->XScr2Bmp(roundi(P.X))));
  P.Y = fParent->YBmp2Scr(fParent->LayerSnapPos(fParent->YScr2Bmp(roundi(P.Y))));
}

namespace {
// One axis of a size lock of Size screen pixels: rightwards (downwards) the size runs from the
// press; the other way the far edge stays at the pointer. Each move measures from the press
// itself, so a drag keeps its side and follows the pointer.
void lockAxis(double& P1, double& P2, double Press, int32_t Size) {
  // With the press at 100 and a size of 50, a pointer at 130 gives 100 to 150, and one at 80 gives
  // 30 to 80.
  if (Press <= P2) {
    P1 = Press;
    P2 = Press + Size;
  } else {
    P1 = P2 - Size;
  }
}
}  // namespace

void TIELayerCreateInteraction::applySizeLocks() {
  // A locked ratio switches the locked sizes off. Those are bitmap pixels scaled by the zoom: 200
  // at 50 percent is 100 on the screen.
  if (fLockAspectRatio <= 0) {
    if (fLockWidth > 0) lockAxis(fScreenPt1.X, fScreenPt2.X, fPressPt.X, roundi(fLockWidth * fParent->ZoomX() / 100));
    if (fLockHeight > 0) lockAxis(fScreenPt1.Y, fScreenPt2.Y, fPressPt.Y, roundi(fLockHeight * fParent->ZoomY() / 100));
  }
  if (fParent->LayerOptions().Contains(loSnapToPos)) snapPoint(fScreenPt2);
}

// ---- Press, move, release ----

bool TIELayerCreateInteraction::MouseDownExclusive(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  // A step left from the previous creation must finish before the index is reset below, or the
  // image prompt would no longer find its layer.
  runPendingStep();
  fCreatingLayer = false;
  fCreatingLayerIdx = -1;
  fLastMousePos = TPoint{-1, -1};
  if (Button != mbLeft) return false;
  TVevozAdView* v = fParent;
  const TIEMouseInteractLayers m = v->MouseInteractLayers();
  const TIELayerOptions o = v->LayerOptions();
  // Where the view acts on layers, a press on one of them (or on a grip) is the view's.
  if (m.Contains(mlMoveLayers) || m.Contains(mlResizeLayers) || m.Contains(mlEditLayerPoints) ||
      (m.Contains(mlRotateLayers) && o.Contains(loShowRotationGrip))) {
    int32_t gripLayer = -1;
    // A locked layer (the program's background) cannot be moved: a press on it creates.
    const int32_t hit = v->FindLayerAt(X, Y, true, v->SelectionOptions().Contains(iesoSelectTranspLayers));
    if ((hit >= 0 && !v->GetLayer(hit)->Locked()) ||
        v->FindGripOfAnySelLayer(X, Y, gripLayer, !m.Contains(mlEditLayerPoints)) != ieNone)
      return false;
  }
  if (!fIsRuler && KeepsInsideBackground()) {
    TIELayer* l0 = v->GetLayer(0);
    const int32_t x = v->XScr2Bmp(X), y = v->YScr2Bmp(Y);
    // The far edges count as inside: a background at 0 with a width of 100 accepts 0 to 100.
    if (x < l0->PosX() || x > l0->PosX() + l0->Width() || y < l0->PosY() || y > l0->PosY() + l0->Height())
      return false;
  }
  fCreatingLayer = true;
  fUndoSaved = false;
  // Passed to RestoreCurrentLayer if the drag comes to nothing; without loPreventDeselection it is
  // layer 0.
  fPreviousLayer = o.Contains(loPreventDeselection) ? v->LayersCurrent() : 0;
  // The press is kept apart because the size locks may move fScreenPt1 during the drag.
  fScreenPt1 = fScreenPt2 = fPressPt = TDPoint{double(X), double(Y)};
  if (!fIsRuler) {
    v->DoLayerNotify(-1, ielBeginCreating);
    DoUserInteraction(ieiLayerCreateStart, 0);
  }
  // A stamp is placed and kept at once.
  if (o.Contains(loStampMode)) MouseMoveExclusive(TShiftState{}, -999, 0, false);
  return true;
}

bool TIELayerCreateInteraction::MouseMoveExclusive(TShiftState, int32_t X, int32_t Y, bool Captured) {
  // An X of -999 is MouseDownExclusive's own call for a stamp and no pointer position. Real moves
  // finish a waiting step first, and below they are ignored in stamp mode.
  if (X != -999) runPendingStep();
  if (!fCreatingLayer) return false;
  const bool stamp = fParent->LayerOptions().Contains(loStampMode);
  if (!stamp) {
    // Jitter of up to 2 pixels on both axes since the last accepted move is skipped; 3 pixels on
    // one axis get through.
    if (std::abs(X - fLastMousePos.X) <= 2 && std::abs(Y - fLastMousePos.Y) <= 2) return false;
    fLastMousePos = TPoint{X, Y};
    if (!Captured) return true;
  } else if (X != -999) {
    return false;
  }
  {
    TOwnChangesScope own(this);
    if (!stamp) fScreenPt2 = TDPoint{double(X), double(Y)};
    // The end point must be settled first, since insertLayer and placeLayer both read the
    // rectangle from the two points.
    applySizeLocks();
    // Outside stamp mode the layer appears with the first accepted move, not with the press, so a
    // plain click has no layer to remove.
    if (fCreatingLayerIdx < 0) insertLayer();
    if (!fIsRuler) fParent->DoLayerNotify(fCreatingLayerIdx, ielCreating);
    placeLayer(X, Y, stamp);
  }
  if (stamp)
    Enact();
  else
    Refresh();
  return true;
}

void TIELayerCreateInteraction::MouseUp(TMouseButton Button, TShiftState, int32_t, int32_t) {
  // While an image prompt waits, fCreatingLayer is still true. Without the fPendingStep test the
  // release after a stamp would reach Enact, which would open the prompt inside the mouse step.
  if (!fCreatingLayer || Button != mbLeft || fPendingStep) return;
  if (fIsRuler)
    Cancel();  // the measuring label goes
  else
    Enact();
}

void TIELayerCreateInteraction::VirtualKey(uint32_t VKey, uint32_t, bool KeyDown) {
  if (!KeyDown || !fParent->KeyboardShortcuts() || !fCreatingLayer) return;
  if (VKey == 27 || VKey == 46) Cancel();
}

// ---- The new layer ----

void TIELayerCreateInteraction::insertLayer() {
  TVevozAdView* v = fParent;
  const bool undo = !fIsRuler && UserUndo();
  // Both ends are snapped once, before the rectangle is read; later moves snap only the moving
  // end, in applySizeLocks.
  if (v->LayerOptions().Contains(loSnapToPos)) {
    snapPoint(fScreenPt1);
    snapPoint(fScreenPt2);
  }
  const int32_t x = SelX(), y = SelY(), w = SelWidth(), h = SelHeight();
  fCreatingLayerIdx = v->LayersInsertEx(v->LayersCount(), fLayerKind, x, y, w, h, nullptr, true, undo, true, true);
  // Tells clear() whether an undo entry belongs to this layer and has to go with it. A ruler's
  // label does not ask for one.
  fUndoSaved = undo;
  TIELayer* l = v->GetLayer(fCreatingLayerIdx);
  if (l->Kind() == ielkImage) l->GetBitmap()->Clear();
  if (fIsRuler) {
    setUpMeasuringLabel(l);
  } else {
    v->DoNewLayer(fCreatingLayerIdx, fLayerKind);
    v->DoLayerNotify(fCreatingLayerIdx, ielNewLayer);
  }
}

void TIELayerCreateInteraction::setUpMeasuringLabel(TIELayer* L) {
  if (L->Kind() != ielkText) return;
  auto* t = static_cast<TIETextLayer*>(L);
  const double s = RulerScale(L);
  t->SetRulerMode(iermLabel);
  t->SetRulerUnits(IEGlobalSettings()->DefaultMeasureUnit());
  t->SetTransparency(192);
  t->SetFillColor(TColor(0xFFFFFF));
  t->SetBorderColor(TColor(255));
  // The floor of 1 keeps the border at small scales: 0.2 would round to 0.
  t->SetBorderWidth(std::max(1, roundi(2 * s)));
  SetRulerFont(t, s);
  t->SetTextOverflow(ieoShrink);
  t->SetWordWrap(false);
  t->SetAlignment(iejCenter);
  t->SetLayout(ielCenter);
  // measureArea reads this shape back to tell an ellipse from a rectangle.
  t->SetBorderShape(fParent->MouseInteractGeneral().Contains(miMeasureEllipse) ? iesEllipse : iesRectangle);
}

void TIELayerCreateInteraction::placeLayer(int32_t X, int32_t Y, bool Stamp) {
  TVevozAdView* v = fParent;
  TIELayer* l = createdLayer();
  if (!l) return;
  double x, y, w, h;
  if (Stamp) {
    // A stamp keeps the size the layer already has and is centred on the press: a width of 60
    // pressed at 200 starts at 170.
    w = l->Width();
    h = l->Height();
    x = SelX() - w / 2;
    y = SelY() - h / 2;
  } else {
    x = SelX();
    y = SelY();
    w = SelWidth();
    h = SelHeight();
  }
  if (!fIsRuler && KeepsInsideBackground()) {
    TIELayer* l0 = v->GetLayer(0);
    const double bx = l0->PosX(), by = l0->PosY(), bw = l0->Width(), bh = l0->Height();
    // Dragged leftwards over the edge, the right side stays and the overhang is cut: x -20 and
    // width 100 on a background starting at 0 become 0 and 80. Otherwise only the far side is cut:
    // x 150 and width 100 on a background 200 wide leave 50.
    if (fScreenPt2.X < fScreenPt1.X && x < bx) {
      w = x + w - bx;
      x = bx;
    } else if (x + w > bx + bw) {
      w = bx + bw - x;
    }
    if (fScreenPt2.Y < fScreenPt1.Y && y < by) {
      h = y + h - by;
      y = by;
    } else if (y + h > by + bh) {
      h = by + bh - y;
    }
  }
  if (!fIsRuler && v->OnLayerMoveSize) {
    v->OnLayerMoveSize(v, l, ielCreating, x, y, w, h);
    // What the handler leaves in the four values goes back into the drag points, so the size hint
    // and Enact's minimum size go by the same rectangle.
    SetSel(roundi(x), roundi(y), roundi(w), roundi(h));
  }
  if (l->Kind() == ielkShape && l->AspectRatioLocked())
    l->SetOriginalAspectRatio(l->PreferredAspectRatio());
  else
    l->RecordAspectRatio();
  l->SetPosX(roundi(x));
  l->SetPosY(roundi(y));
  // A perfectly flat or upright drag has one side of 0; the layer still gets 1.
  l->SetWidth(roundi(std::max(w, 1.0)));
  l->SetHeight(roundi(std::max(h, 1.0)));

  if (fIsRuler || l->RulerMode() != iermNone)
    v->SetInteractionHintEx(800, l->RulerHint(), X, Y, std::string(), false);
  else if (SelWidth() > 0 && SelHeight() > 0)
    v->SetInteractionHintEx(114, std::to_string(SelWidth()) + " x " + std::to_string(SelHeight()), X, Y,
                            "0000 x 0000", false);
  if (fIsRuler) {
    measureArea(l);
    DoUserInteraction(ieiMeasuringArea, 0);
  } else {
    DoUserInteraction(ieiLayerCreating, fCreatingLayerIdx);
  }
}

void TIELayerCreateInteraction::measureArea(TIELayer* L) {
  if (!fParent->OnMeasure || L->Kind() != ielkText) return;
  const TIEMeasureType kind =
      static_cast<TIETextLayer*>(L)->BorderShape() == iesEllipse ? iemEllipseArea : iemRectArea;
  TIEUnits units = L->RulerUnits();
  fParent->OnMeasure(fParent, kind, L, L->RulerValue(ierDefault), units);
  // The units left after the event are stored in the layer, so a change made by the handler lasts
  // beyond this call.
  L->SetRulerUnits(units);
}

// ---- Enact, cancel, clear ----

bool TIELayerCreateInteraction::Enact() {
  // A waiting image prompt keeps or drops the layer itself, which clears fCreatingLayer, so the
  // next test then returns false.
  runPendingStep();
  if (!fCreatingLayer) return false;
  const TIELayerOptions o = fParent->LayerOptions();
  bool valid = o.Contains(loStampMode);
  if (!valid) {
    // A line needs 5 bitmap pixels along one axis, other kinds along both: 40 x 3 makes a line but
    // no rectangle.
    const bool lineLike = fLayerKind == ielkLine || fLayerKind == ielkAngle;
    valid = lineLike ? SelWidth() >= 5 || SelHeight() >= 5 : SelWidth() >= 5 && SelHeight() >= 5;
  }
  if (fIsRuler || !valid) return dropAndRestoreSelection();
  if (fLayerKind == ielkImage && o.Contains(loAutoPromptForImage)) {
    // The prompt waits until the mouse step is over; the layer is kept or dropped then.
    queueStep([this] { promptForImage(); });
    // Nothing is enacted yet: fCreatingLayer and the index stay set for the prompt to work on.
    return false;
  }
  keepLayer();
  return true;
}

bool TIELayerCreateInteraction::dropAndRestoreSelection() {
  Cancel();
  TVevozAdView* v = fParent;
  if (v->LayerOptions().Contains(loAllowMultiSelect)) {
    v->LayersDeselectAll(false);
    v->DoLayerNotify(v->LayersCurrent(), ielDeselected);
  }
  RestoreCurrentLayer(fPreviousLayer, false, true);
  return false;
}

void TIELayerCreateInteraction::promptForImage() {
  TVevozAdView* v = fParent;
  const std::string file = v->IO()->ExecuteOpenDialog();
  // The layer is looked up again after the dialog, as it may have gone meanwhile. An empty file
  // name also ends the creation.
  if (file.empty() || !createdLayer()) {
    Cancel();
    return;
  }
  TOwnChangesScope own(this);
  // The load is given no layer index, so the new layer has to be the current one beforehand.
  v->SetLayersCurrent(fCreatingLayerIdx);
  // A file that does not load leaves no empty layer behind.
  if (!v->IO()->LoadFromFile(file, true)) {
    Cancel();
    return;
  }
  TIELayer* l = v->CurrentLayer();
  if (l->Width() < 2 || l->Height() < 2) {
    TIEBitmap* b = l->GetBitmap();
    // Each side is capped at half the control by itself: a picture 4000 wide in a control of 1000
    // gives 500. That can distort it, so the ratio is restored afterwards.
    l->SetWidth(std::min(b->Width(), v->ClientWidth() / 2));
    l->SetHeight(std::min(b->Height(), v->ClientHeight() / 2));
  }
  l->RestoreAspectRatio(true);
  if (v->LayerOptions().Contains(loStampMode)) {
    // placeLayer centred the stamp with the size it had before the load, so it is centred again
    // with the new one.
    l->SetPosX(SelX() - l->Width() / 2);
    l->SetPosY(SelY() - l->Height() / 2);
  }
  keepLayer();
}

void TIELayerCreateInteraction::keepLayer() {
  TOwnChangesScope own(this);
  TVevozAdView* v = fParent;
  v->Update();
  // This must come before clear(), which removes the layer the index points to together with its
  // undo entry. At -1 it only resets the drag.
  fCreatingLayerIdx = -1;  // the layer stays
  clear();
  v->DoLayerNotify(v->LayersCurrent(), ielCreated);
  DoUserInteraction(ieiLayerCreateEnacted, v->LayersCurrent());
  if (fLayerKind == ielkText && v->LayerOptions().Contains(loAutoTextEditing)) {
    // The editor opens over the new layer once the mouse step is over.
    queueStep([v] { v->LayersActivateTextEditor(v->LayersCurrent()); });
  }
}

void TIELayerCreateInteraction::Cancel() {
  // A waiting prompt is answered first. If it keeps the layer, the index is already -1 and nothing
  // is removed below.
  runPendingStep();
  // Must be read before clear(), which resets the index; a press that never made a layer is not
  // reported as cancelled.
  const bool recorded = createdLayer() != nullptr;
  clear();
  if (recorded && !fIsRuler) DoUserInteraction(ieiLayerCreateCanceled, 0);
}

void TIELayerCreateInteraction::Reset() {
  if (fCreatingLayer) Cancel();
}

void TIELayerCreateInteraction::SetEnabled(bool Value) {
  if (!Value) runPendingStep();
  TIEUserInteraction::SetEnabled(Value);
}

void TIELayerCreateInteraction::clear() {
  // Lowered before the layer is removed, so a Reset arriving during the removal finds nothing to
  // cancel.
  fCreatingLayer = false;
  if (createdLayer()) {
    TOwnChangesScope own(this);
    // Only the entry this creation saved goes with the layer.
    if (fUndoSaved && UserUndo()) fParent->Proc()->ClearUndo();
    fParent->LayersRemoveEx(fCreatingLayerIdx, false, false, false, true);
  }
  fCreatingLayerIdx = -1;
  fUndoSaved = false;
  fParent->SetInteractionHint(std::string(), 0, 0, std::string());
  Refresh();
  RestoreCursor();
}

// ---- Work behind the mouse step ----

void TIELayerCreateInteraction::queueStep(std::function<void()> Step) {
  fPendingStep = std::move(Step);
  IEQueueCall(this, [this] {
    // From the queue there is no mouse handler to receive an error, so it goes to the view's
    // ReportError and is thrown on only if that declines. A step run early by another method lets
    // its errors pass to that caller.
    try {
      runPendingStep();
    } catch (const std::exception& e) {
      if (!fParent->ReportError(e.what())) throw;
    }
  });
}

void TIELayerCreateInteraction::runPendingStep() {
  if (!fPendingStep) return;
  // The step may be run ahead of its queued call, which then has nothing left to do.
  IECancelQueuedCalls(this);
  const std::function<void()> step = std::move(fPendingStep);
  // The slot is emptied before the step runs, because promptForImage can reach Cancel, which calls
  // this method again and would start the same prompt once more. Moving alone does not guarantee
  // an empty std::function.
  fPendingStep = nullptr;
  step();
}
