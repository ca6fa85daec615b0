// The layer point tool: line, polyline and angle layers made point by point, their points
// dragged, inserted, deleted and bent, and the length, path and angle rulers.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "layers/angle_layer.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "platform/gui/control_alerts.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/sysutils.h"
#include "view/user_interaction.h"
#include "view/vevozad_view.h"

namespace {
// Turns presses, moves and releases into point edits on line, polyline and angle layers, or into
// ruler measurements. A press picks one of two paths: findEditedPoint sets fEditingLayerIdx and
// fEditingLayerPt for a drag, or startCreation records the start, and the first real move adds the
// layer as fCreatingLayerIdx. Moves then go to pointDragMove or creationMove, and finishEdit or
// finishCreation ends the work. Both paths end in clear(), which removes the layer
// fCreatingLayerIdx still names, so finishing must reset that index first. fCreatingPtCount counts
// the fixed points; the point after them follows the pointer.
int32_t roundi(double v) { return int32_t(IERound(v)); }
bool pointKind(TIELayerKind k) { return k == ielkLine || k == ielkPolyline || k == ielkAngle; }

// The bend of the arc from A to B towards M, in the arc engine's measure (the bulge over the
// chord, positive to the left of A -> B on screen): the arc bulges as far as M is from the
// chord's middle, on M's side. The circular option gives a half circle, or a straight line when
// M is within an eighth of the chord of the middle.
double curveValue(TPoint A, TPoint B, TPoint M, bool Circular) {
  // With A (0,0), B (100,0) and M (50,-30) the distance to the middle is 30 and side is 30, so the
  // result is 0.3; circular gives 0.5, because 30 is not below 12.5. M below the chord negates
  // either value.
  const double chord = IEDistanceTPoint(A, B);
  // Equal ends have no direction, and the divisions below would be by zero.
  if (chord == 0) return 0;
  const TPoint mid{(A.X + B.X) / 2, (A.Y + B.Y) / 2};
  const double d = IEDistanceTPoint(mid, M);
  const double side = (M.X - mid.X) * (B.Y - A.Y) / chord - (M.Y - mid.Y) * (B.X - A.X) / chord;
  double c = d / chord;
  if (Circular) c = d < chord / 8 ? 0 : 0.5;
  return side < 0 ? -c : c;
}

std::string lineHint(TIELineLayer* L) {
  // The result is kept from going negative: a rotation of 300 gives -30, shown as 330.
  int32_t dir = 270 - roundi(L->Rotate());
  if (dir < 0) dir += 360;
  return std::to_string(L->LineLength()) + "px " + std::to_string(dir) + "\u00B0";
}
}  // namespace

// ---- Press ----

bool TIELayerPointsInteraction::MouseDownExclusive(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  // A right press drops whatever is under way, including a half-made layer, and is still left to
  // the view.
  if (Button == mbRight) {
    Cancel();
    return false;
  }
  if (Button != mbLeft) return false;
  // Once a layer exists, a further press fixes a point or ends the creation; it must not start a
  // new search.
  if (fActive && fCreatingLayerIdx >= 0) return pressWhileCreating(X, Y);
  // Rulers exist only for these three kinds, so a ruler set to another kind measures a line.
  if (fIsRuler && fLayerKind != ielkLine && fLayerKind != ielkPolyline && fLayerKind != ielkAngle)
    fLayerKind = ielkLine;
  fEditingLayerIdx = fEditingLayerPt = -1;
  // An impossible position keeps the first move after this press from being taken for a repeated
  // one.
  fLastMousePos = TPoint{-1, -1};
  // Reset before the search, because inserting a point there saves the undo entry early and
  // startPointDrag must then not save a second one.
  fEditUndoSaved = false;
  if (fCanEdit) {
    bool ends = false;
    const bool taken = findEditedPoint(Shift, X, Y, ends);
    if (ends) return taken;
  }
  const bool pointFound = fEditingLayerPt >= 0;
  TVevozAdView* v = fParent;
  if (!pointFound) {
    // A ruler may start a measurement even where creating layers is turned off.
    if (!fCanCreate && !fIsRuler) return false;
    const TIEMouseInteractLayers m = v->MouseInteractLayers();
    int32_t gripLayer = -1;
    // When the view moves or resizes layers, a press on a layer or a grip belongs to it, so a new
    // layer starts only on free ground.
    if ((m.Contains(mlResizeLayers) || m.Contains(mlMoveLayers)) &&
        (v->FindLayerAt(X, Y, true, v->SelectionOptions().Contains(iesoSelectTranspLayers)) >= 0 ||
         v->FindGripOfAnySelLayer(X, Y, gripLayer, false) != ieNone))
      return false;
  }
  fActive = true;
  // The deletion leaves fEditingLayerIdx set and fActive true, so the release still runs
  // finishEdit and reports the edit.
  if (pointFound && (Shift.Contains(ssCtrl) || v->ShiftKeyLock().Contains(iessCtrl_DelPoint))) {
    deletePoint();
    return true;
  }
  if (pointFound)
    startPointDrag(X, Y);
  else
    startCreation(X, Y);
  return true;
}

bool TIELayerPointsInteraction::pressWhileCreating(int32_t X, int32_t Y) {
  // The second press ends a line. An angle ends on the press that finds two points fixed, since
  // its third is the one following the pointer.
  if (fLayerKind == ielkLine || (fLayerKind == ielkAngle && fCreatingPtCount == 2)) {
    Enact();
  } else if (std::abs(X - fScreenPtPrev.X) > 1 || std::abs(Y - fScreenPtPrev.Y) > 1) {
    // The point under the pointer becomes fixed. With one fixed point the count goes to 2, and the
    // next move finds no point at index 2 and adds it.
    fCreatingPtConfirmed = true;
    ++fCreatingPtCount;
  }
  return true;
}

// Ends tells the caller that the press is settled and the return value is its answer. With Ends
// false the return value means nothing, and fEditingLayerPt tells whether a point was found.
bool TIELayerPointsInteraction::findEditedPoint(TShiftState Shift, int32_t X, int32_t Y, bool& Ends) {
  TVevozAdView* v = fParent;
  Ends = false;
  if (Shift.Contains(ssAlt)) {
    const int32_t idx = v->FindLayerAt(X, Y, true, v->SelectionOptions().Contains(iesoSelectTranspLayers));
    // Index 0, the background, is left out. fActive stays false here, so later moves with Alt held
    // reach bendLine through the idle branch of MouseMoveExclusive until the release clears
    // fCurvingLayerIdx.
    if (idx > 0 && v->GetLayer(idx)->Kind() == ielkLine) {
      v->LayersSelectEx(idx, false);
      fCurvingLayerIdx = idx;
      bendLine(X, Y, Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_CircularCurve));
      Ends = true;
      return false;
    }
  }
  int32_t layer = -1, point = -1, before = -1;
  v->FindLayerPointAt(X, Y, -2, layer, point, true, before, false);
  // A layer without a point means the pointer is on the layer's body; for a polyline, before then
  // names the point after which a new one can go.
  if (layer >= 0 && point < 0) {
    TIELayer* l = v->GetLayer(layer);
    if (l->Kind() == ielkLine) {
      Ends = true;  // the line's body: the view may move it
      return false;
    }
    if (l->Kind() == ielkPolyline && before >= 0) {
      TOwnChangesScope own(this);
      // The entry of the drag that follows is saved before the new point, so undo takes it away.
      saveEditUndo();
      static_cast<TIEPolylineLayer*>(l)->InsertPoint(before, X, Y, iepbClientArea);
      // InsertPoint puts the new point after the given index: inserted after 2, it is point 3, and
      // the drag continues with it.
      point = before + 1;
      DoUserInteraction(ieiLayerPointAdded, point);
    } else {
      // Any other body hit is forgotten, so the second search below can start afresh.
      layer = -1;
    }
  }
  if (layer < 0) {
    int32_t gripLayer = -1;
    // A grip of a selected layer under the pointer keeps its press; only without one is another
    // layer looked up and selected.
    if (v->FindGripOfAnySelLayer(X, Y, gripLayer, true) == ieNone) {
      v->FindLayerPointAt(X, Y, -3, layer, point, false, before,
                          v->SelectionOptions().Contains(iesoSelectTranspLayers));
      if (layer >= 0)
        v->LayersSelectEx(layer, Shift.Contains(ssShift));
      else if (TIELayer* cur = v->CurrentLayer(); cur && cur->Kind() == ielkPolyline)
        static_cast<TIEPolylineLayer*>(cur)->FixRotation();
    }
  }
  if (layer >= 0 && point < 0) {
    // On a layer but on none of its points: the press ends here.
    if (v->MouseInteractLayers().Contains(mlMoveLayers)) v->IE_SetMovingLayer(layer);
    Ends = true;
    return true;
  }
  if (layer >= 0) {
    fEditingLayerIdx = layer;
    fEditingLayerPt = point;
  }
  return false;
}

void TIELayerPointsInteraction::startCreation(int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  // No layer is made yet: creationMove adds it once the pointer leaves this place, so a plain
  // click leaves the stack as it was.
  fScreenPt1 = fScreenPt2 = TDPoint{double(X), double(Y)};
  holdInside(fScreenPt1);
  // Zero tells rubberBandPoint that the first point has not been placed.
  fCreatingPtCount = 0;
  fCreatingPtConfirmed = false;
  fUndoSaved = false;
  // Kept for clear(), which hands it to RestoreCurrentLayer when the creation is given up.
  fPreviousLayer = v->LayerOptions().Contains(loPreventDeselection) ? v->LayersCurrent() : 0;
  if (!fIsRuler) {
    v->DoLayerNotify(-1, ielBeginCreating);
    DoUserInteraction(ieiLayerPointsStart, 0);
  }
}

void TIELayerPointsInteraction::startPointDrag(int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  fScreenPt1 = fScreenPt2 = TDPoint{double(X), double(Y)};
  TIELayer* l = v->GetLayer(fEditingLayerIdx);
  if (l->Kind() == ielkLine) {
    // For a line the start is the point's own place, not the press, so the dead zone in
    // pointDragMove is measured from the point.
    const TDPoint p = static_cast<TIELineLayer*>(l)->GetPointEx(fEditingLayerPt, iepbClientArea);
    fScreenPt1 = p;
  }
  if (!fEditUndoSaved) saveEditUndo();
}

void TIELayerPointsInteraction::saveEditUndo() {
  if (UserUndo())
    fParent->Proc()->SaveUndo(LookupMessageWord(IEMsg_EditPointsOfLayerLines), ieuObjectsAndLayers, true, 129);
  // Set even when no undo is kept; it only says that this press has had its turn at saving.
  fEditUndoSaved = true;
}

// ---- Moves ----

bool TIELayerPointsInteraction::MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool) {
  TVevozAdView* v = fParent;
  if (!fActive) {
    // Bending a line needs no active press, only the line remembered by the Alt press.
    if (fCurvingLayerIdx >= 1 && (Shift.Contains(ssAlt) || v->ShiftKeyLock().Contains(iessAlt_Curve)))
      bendLine(X, Y, Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_CircularCurve));
    return false;
  }
  // A repeated position is dropped, so pressing or releasing Shift takes effect only with the next
  // real move.
  if (X == fLastMousePos.X && Y == fLastMousePos.Y) return false;
  fLastMousePos = TPoint{X, Y};
  const bool handled = fEditingLayerIdx < 0 ? creationMove(Shift, X, Y) : pointDragMove(Shift, X, Y);
  if (handled) Refresh();
  return handled;
}

bool TIELayerPointsInteraction::creationMove(TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  fScreenPt2 = TDPoint{double(X), double(Y)};
  const bool snap = Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_LineLock);
  TOwnChangesScope own(this);
  // Only the first move is tested this way; once a point is placed, the pointer may pass over the
  // start again.
  if (fCreatingPtCount == 0 && fScreenPt2 == fScreenPt1) return false;
  holdInside(fScreenPt2);
  // The layer is added on the first move, and again if the remembered index no longer fits the
  // stack.
  if ((fCreatingLayerIdx < 0 || fCreatingLayerIdx >= v->LayersCount()) && !addCreatedLayer()) return false;
  if (!fIsRuler) {
    v->DoLayerNotify(fCreatingLayerIdx, ielCreating);
    if (v->OnLayerMoveSize) {
      // The handler gets the box between start and pointer in bitmap pixels: (10,40) and (30,20)
      // give x 10, y 20, width 20, height 20.
      const double x1 = v->XScr2Bmp(roundi(fScreenPt1.X)), y1 = v->YScr2Bmp(roundi(fScreenPt1.Y));
      const double x2 = v->XScr2Bmp(roundi(fScreenPt2.X)), y2 = v->YScr2Bmp(roundi(fScreenPt2.Y));
      double x = std::min(x1, x2), y = std::min(y1, y2), w = std::abs(x2 - x1), h = std::abs(y2 - y1);
      v->OnLayerMoveSize(v, v->GetLayer(fCreatingLayerIdx), ielCreating, x, y, w, h);
    }
  }
  // The index is checked again because handlers have run since the layer was added and may have
  // removed layers; GetLayer must not see a stale index.
  if (fCreatingLayerIdx < 0 || fCreatingLayerIdx >= v->LayersCount()) {
    fActive = false;
    return false;
  }
  TIELayer* l = v->GetLayer(fCreatingLayerIdx);
  moveCreatedPoints(l, snap, X, Y);
  creationHint(l, X, Y);
  if (fIsRuler) DoUserInteraction(ieiMeasuringLength, 0);
  if (v->AutoStretch() || v->AutoShrink()) v->Update();
  return true;
}

bool TIELayerPointsInteraction::addCreatedLayer() {
  TVevozAdView* v = fParent;
  // Rulers are temporary and leave no undo entry. What was asked for here is kept in fUndoSaved,
  // so clear() drops an entry only if this creation made one.
  const bool undo = !fIsRuler && UserUndo();
  fCreatingLayerIdx = v->LayersAddEx(fLayerKind, 0, 0, 0, 0, nullptr, true, undo, true, true);
  fUndoSaved = undo;
  // A ruler is set up and returned before the new-layer events, so they are not raised for it.
  if (fIsRuler) {
    setUpRuler(v->GetLayer(fCreatingLayerIdx));
    return true;
  }
  v->DoNewLayer(fCreatingLayerIdx, fLayerKind);
  // DoNewLayer runs before this test, and the layer may be gone by then.
  if (fCreatingLayerIdx < 0 || fCreatingLayerIdx >= v->LayersCount()) return false;
  v->DoLayerNotify(fCreatingLayerIdx, ielNewLayer);
  return true;
}

void TIELayerPointsInteraction::setUpRuler(TIELayer* L) {
  const double s = RulerScale(L);
  // Sizes grow with the ruler scale but never fall below one pixel: a scale of 3 gives width 6,
  // while 0.2 gives 0.4, which rounds to 0 and is raised to 1.
  const int32_t width = std::max(1, roundi(2 * s));
  const TIEUnits units = IEGlobalSettings()->DefaultMeasureUnit();
  switch (L->Kind()) {
    case ielkLine: {
      auto* line = static_cast<TIELineLayer*>(L);
      line->SetRulerMode(iermLabel);
      line->SetRulerUnits(units);
      line->SetLabelPosition(ielpAutoAbove);
      line->SetStartShape(ieesBar);
      line->SetEndShape(ieesBar);
      line->SetShapeSize(std::max(1, roundi(20 * s)));
      line->SetLineColor(TColor(255));
      line->SetLineWidth(width);
      SetRulerFont(line, s);
      line->SetTextOverflow(ieoShrink);
      break;
    }
    case ielkPolyline:
      // A path shows its length in the hint only, so it needs no label font.
      L->SetRulerMode(iermHintOnly);
      L->SetRulerUnits(units);
      L->SetBorderColor(TColor(255));
      L->SetBorderWidth(width);
      break;
    case ielkAngle:
      L->SetRulerMode(iermLabel);
      L->SetBorderColor(TColor(255));
      L->SetBorderWidth(width);
      SetRulerFont(L, s);
      break;
    default: break;
  }
}

void TIELayerPointsInteraction::moveCreatedPoints(TIELayer* L, bool Snap, int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  const TPoint p1{roundi(fScreenPt1.X), roundi(fScreenPt1.Y)}, p2{roundi(fScreenPt2.X), roundi(fScreenPt2.Y)};
  switch (L->Kind()) {
    case ielkLine: {
      auto* line = static_cast<TIELineLayer*>(L);
      line->SetPoints(v->XScr2Bmp(p1.X), v->YScr2Bmp(p1.Y), v->XScr2Bmp(p2.X), v->YScr2Bmp(p2.Y), iepbBitmap, Snap,
                      true);
      // A line has both ends from its first move on, which lets the release after a drag finish
      // it.
      fCreatingPtCount = 2;
      measure(L, iemLength, L->RulerValue(ierDefault), true);
      break;
    }
    case ielkPolyline: {
      rubberBandPoint(L, p1, p2, Snap);
      L->Update();
      // Freehand: a point stays where the pointer went 3 pixels both ways from the last one.
      if (fContinuous && std::abs(X - fScreenPtPrev.X) >= 3 && std::abs(Y - fScreenPtPrev.Y) >= 3) {
        // Raising the count leaves the current point behind as fixed, and the next move adds a new
        // one. From (100,100), a move to (103,104) fixes a point, while one to (110,101) does not.
        fScreenPt2 = fScreenPtPrev = TDPoint{double(X), double(Y)};
        ++fCreatingPtCount;
        fCreatingPtConfirmed = false;
      }
      measure(L, iemPath, L->RulerValue(ierDefault), true);
      break;
    }
    case ielkAngle:
      rubberBandPoint(L, p1, p2, Snap);
      // An angle is measured by its sweep and has no units to keep, hence the false.
      measure(L, iemAngle, static_cast<TIEAngleLayer*>(L)->SweepAngle(), false);
      break;
    default: break;
  }
}

// Polylines and angles alike: the first move puts the first point at the press; then the pointer
// moves the point after the fixed ones, which is added when it is not there yet.
void TIELayerPointsInteraction::rubberBandPoint(TIELayer* L, TPoint P1, TPoint P2, bool Snap) {
  const bool angle = L->Kind() == ielkAngle;
  auto* pl = angle ? nullptr : static_cast<TIEPolylineLayer*>(L);
  auto* a = angle ? static_cast<TIEAngleLayer*>(L) : nullptr;
  auto count = [&] { return angle ? a->PointCount() : pl->PointCount(); };
  // An angle takes old and new indices through SetPoints alike, while a polyline needs AddPoint
  // for an index past its end.
  auto put = [&](int32_t i, TPoint p, bool snap) {
    if (angle)
      a->SetPoints(i, p.X, p.Y, iepbClientArea, snap);
    else if (i < pl->PointCount())
      pl->SetPoint(i, p.X, p.Y, iepbClientArea, snap);
    else
      pl->AddPoint(p, iepbClientArea, snap);
  };
  if (fCreatingPtCount == 0) {
    // The first point places the layer; a polyline's box follows its points from here on.
    if (angle)
      a->Clear();
    else
      pl->ClearAllPoints();
    put(0, P1, false);
    fScreenPtPrev = fScreenPt1;
    fCreatingPtCount = 1;
  }
  // After the first move one point is fixed and the list holds one, so the pointer's point is
  // added as index 1. The next move finds two points against one fixed and moves index 1 instead
  // of adding.
  if (count() > fCreatingPtCount) {
    put(fCreatingPtCount, P2, Snap);
  } else if (!angle || count() < 3) {
    put(count(), P2, Snap);
    fParent->DoLayerNotify(fCreatingLayerIdx, ielAddedPoint);
    // The added point is provisional: finishCreation takes it off a polyline unless a press, a
    // double click or the closing release confirms it.
    fCreatingPtConfirmed = false;
  }
}

void TIELayerPointsInteraction::measure(TIELayer* L, TIEMeasureType Kind, double Value, bool StoreUnits) {
  if (!fIsRuler || !fParent->OnMeasure) return;
  // Angles report with the pixel unit and leave the layer's own units alone; lengths and paths
  // write the units back once the handler has run.
  TIEUnits units = StoreUnits ? L->RulerUnits() : ieuPixels;
  fParent->OnMeasure(fParent, Kind, L, Value, units);
  if (StoreUnits) L->SetRulerUnits(units);
}

void TIELayerPointsInteraction::creationHint(TIELayer* L, int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  if (fIsRuler || L->RulerMode() != iermNone) {
    v->SetInteractionHintEx(800, L->RulerHint(), X, Y, std::string(), false);
    return;
  }
  switch (L->Kind()) {
    case ielkLine: pointHint(L, 116, X, Y); break;
    case ielkPolyline:
      v->SetInteractionHintEx(117,
                              std::to_string(v->XScr2Bmp(roundi(fScreenPt2.X))) + "," +
                                  std::to_string(v->YScr2Bmp(roundi(fScreenPt2.Y))),
                              X, Y, "0000,0000", false);
      break;
    case ielkAngle: pointHint(L, 132, X, Y); break;
    default: break;
  }
}

// The hint of a line or an angle (its label with the angle put in only at its first "%s").
void TIELayerPointsInteraction::pointHint(TIELayer* L, int32_t Op, int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  if (L->Kind() == ielkLine) {
    v->SetInteractionHintEx(Op, lineHint(static_cast<TIELineLayer*>(L)), X, Y, "0000px 000\u00B0", false);
  } else if (L->Kind() == ielkAngle) {
    auto* a = static_cast<TIEAngleLayer*>(L);
    // Before the second point is fixed there is one arm and no sweep, so its direction is shown
    // instead: a start angle of 250 becomes 430 and wraps to 70.
    const bool made = fEditingLayerIdx >= 0 || fCreatingPtCount >= 2;
    const double angle = made ? a->SweepAngle() : IEWrapAngle360(a->StartAngle() + 180);
    v->SetInteractionHintEx(Op, a->AngleLabel(angle), X, Y, "000.0\u00B0", false);
  }
}

bool TIELayerPointsInteraction::pointDragMove(TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdView* v = fParent;
  fScreenPt2 = TDPoint{double(X), double(Y)};
  TOwnChangesScope own(this);
  const bool snap = Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_LineLock);
  // The point stays put while the pointer is within two pixels of the start on both axes, which
  // keeps a plain click from shifting it.
  if (std::abs(fScreenPt2.X - fScreenPt1.X) < 2 && std::abs(fScreenPt2.Y - fScreenPt1.Y) < 2) return false;
  holdInside(fScreenPt2);
  if (fEditingLayerIdx >= v->LayersCount()) return false;
  TIELayer* l = v->GetLayer(fEditingLayerIdx);
  const int32_t i = fEditingLayerPt;
  const TPoint p2{roundi(fScreenPt2.X), roundi(fScreenPt2.Y)};
  switch (l->Kind()) {
    case ielkLine:
      static_cast<TIELineLayer*>(l)->SetPoints(i, v->XScr2Bmp(p2.X), v->YScr2Bmp(p2.Y), iepbBitmap, snap);
      break;
    case ielkPolyline: {
      auto* pl = static_cast<TIEPolylineLayer*>(l);
      // Bending needs a point before this one to start the arc, so the first point can only be
      // moved.
      const bool bend = (Shift.Contains(ssAlt) || v->ShiftKeyLock().Contains(iessAlt_Curve)) &&
                        v->LayersCurvePoints() >= 1 && i >= 1 && i <= pl->PointCount() - 1;
      if (fCurveStartPoint >= 0) {
        // The curve of the previous move goes: the point is back, at the pointer.
        pl->RemovePoint(fCurveStartPoint, fCurveEndPoint);
        pl->InsertPoint(i - 1, p2.X, p2.Y, iepbClientArea);
        fCurveStartPoint = -1;
      }
      if (bend)
        curvePolylinePoint(pl, i, Shift.Contains(ssShift) || v->ShiftKeyLock().Contains(iessShift_CircularCurve));
      else
        pl->SetPoint(i, p2.X, p2.Y, iepbClientArea, snap);
      pl->Update();
      break;
    }
    case ielkAngle:
      static_cast<TIEAngleLayer*>(l)->SetPoints(i, p2.X, p2.Y, iepbClientArea, snap);
      l->Update();
      break;
    default: return false;
  }
  if (l->RulerMode() != iermNone)
    v->SetInteractionHintEx(800, l->RulerHint(), X, Y, std::string(), false);
  else if (l->Kind() == ielkPolyline)
    v->SetInteractionHintEx(129, std::to_string(v->XScr2Bmp(p2.X)) + "," + std::to_string(v->YScr2Bmp(p2.Y)), X,
                            Y, "0000,0000", false);
  else
    pointHint(l, 129, X, Y);
  v->DoLayerNotify(fEditingLayerIdx, ielMovedPoint);
  if (v->OnLayerMoveSize) {
    double x = l->PosXD(), y = l->PosYD(), w = l->WidthD(), h = l->HeightD();
    v->OnLayerMoveSize(v, nullptr, ielMovedPoint, x, y, w, h);
  }
  DoUserInteraction(ieiLayerPointMoving, i);
  return true;
}

void TIELayerPointsInteraction::curvePolylinePoint(TIELayer* L, int32_t Index, bool Circular) {
  auto* pl = static_cast<TIEPolylineLayer*>(L);
  const int32_t n = pl->PointCount();
  const TPoint a = pl->GetPoint(Index - 1, iepbClientArea);
  // The last point has no successor, so its arc runs to the first: in a list of five, index 4 lies
  // between points 3 and 0.
  const TPoint b = pl->GetPoint(Index == n - 1 ? 0 : Index + 1, iepbClientArea);
  const TPoint m{roundi(fScreenPt2.X), roundi(fScreenPt2.Y)};
  const double c = curveValue(a, b, m, Circular);
  // The dragged point must go first, so that the curve is inserted between its two neighbours.
  pl->RemovePoint(Index);
  const int32_t before = pl->PointCount();
  pl->InsertCurvePoints(Index - 1, c, fParent->LayersCurvePoints());
  // The number of points made is taken from the list itself, not from the number asked for,
  // because fCurveEndPoint must be exact for the next move's removal.
  const int32_t added = pl->PointCount() - before;
  if (added <= 0) {
    // No arc fits: the point stays where the pointer is.
    pl->InsertPoint(Index - 1, m.X, m.Y, iepbClientArea);
    return;
  }
  // The range is inclusive: index 3 with five added points is 3 to 7.
  fCurveStartPoint = Index;
  fCurveEndPoint = Index + added - 1;
}

void TIELayerPointsInteraction::bendLine(int32_t X, int32_t Y, bool Circular) {
  TVevozAdView* v = fParent;
  // The remembered index may have gone stale since the press, and the background is never bent.
  if (fCurvingLayerIdx < 1 || fCurvingLayerIdx >= v->LayersCount()) return;
  TIELayer* l = v->GetLayer(fCurvingLayerIdx);
  if (l->Kind() != ielkLine) return;
  auto* line = static_cast<TIELineLayer*>(l);
  const TDPoint a = line->GetPointEx(0, iepbClientArea), b = line->GetPointEx(1, iepbClientArea);
  line->SetCurve(curveValue(TPoint{roundi(a.X), roundi(a.Y)}, TPoint{roundi(b.X), roundi(b.Y)}, TPoint{X, Y},
                            Circular));
  v->Update();
}

void TIELayerPointsInteraction::MouseMove(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  TVevozAdView* v = fParent;
  // Only the cursor is chosen here, and it is left alone while a layer is being made.
  if (!fCanEdit || (fActive && fCreatingLayerIdx >= 0)) return;
  int32_t layer = -1, point = -1, before = -1;
  // During a drag the held point decides, without a search.
  if (fActive && fEditingLayerPt >= 0) {
    point = fEditingLayerPt;
  } else if (!Captured) {
    TIELayer* cur = v->CurrentLayer();
    v->FindLayerPointAt(X, Y, -2, layer, point, cur && cur->Kind() == ielkPolyline, before, false);
  }
  // The order matters: deleting wins over inserting, and inserting over plain dragging. A custom
  // cursor is replaced only by these point cursors.
  if (point >= 0 && (Shift.Contains(ssCtrl) || v->ShiftKeyLock().Contains(iessCtrl_DelPoint))) {
    SetTempCursor(1792);
  } else if (before >= 0) {
    SetTempCursor(1791);
  } else if (point >= 0) {
    SetTempCursor(1790);
  } else if (!v->IsCursorCustom()) {
    const int32_t under = v->FindLayerAt(X, Y, true, v->SelectionOptions().Contains(iesoSelectTranspLayers));
    if (!v->MouseInteractLayers().Contains(mlMoveLayers) || under < 0 || v->GetLayer(under)->Locked())
      RestoreCursor();
    else
      SetTempCursor(1790);
  }
}

// ---- Release, keys, double click ----

bool TIELayerPointsInteraction::MouseUpExclusive(TMouseButton, TShiftState, int32_t, int32_t) {
  fCurvingLayerIdx = -1;
  if (!fActive) return false;
  // The last curve now stays; a leftover index would make the next drag remove points of it.
  fCurveStartPoint = -1;
  if (fEditingLayerIdx >= 0) return finishEdit();
  if (fIsRuler) {
    // A line ruler lasts only as long as the drag: Cancel takes its layer away at the release.
    if (fLayerKind == ielkLine || (fLayerKind == ielkAngle && fCreatingPtCount == 3)) Cancel();
    return false;
  }
  const int32_t dist = IEGlobalSettings()->PolygonAutoCloseDistance();
  const TIEPolylineClosingMode closing = fParent->LayersAutoClosePolylines();
  // Closing by release needs three fixed points and the pointer strictly within the distance of
  // the start on both axes.
  const bool closes = fLayerKind == ielkPolyline && !fContinuous && closing != iecmManual &&
                      fCreatingPtCount >= 3 && std::abs(fScreenPt2.X - fScreenPt1.X) < dist &&
                      std::abs(fScreenPt2.Y - fScreenPt1.Y) < dist;
  const bool done = (fLayerKind == ielkLine && fCreatingPtCount == 2) ||
                    (fLayerKind == ielkAngle && fCreatingPtCount == 3) ||
                    (fLayerKind == ielkPolyline && fContinuous) || closes;
  // A line pressed but not moved has a count of 0, so it stays active and can be ended by a second
  // press.
  if (!done) return false;
  // Marks the point under the pointer as wanted, or finishCreation would remove it.
  fCreatingPtConfirmed = true;
  finishCreation();
  return true;
}

void TIELayerPointsInteraction::VirtualKey(uint32_t VKey, uint32_t KeyData, bool KeyDown) {
  TIEUserInteraction::VirtualKey(VKey, KeyData, KeyDown);
  // Key 46 deletes the point being dragged, or the last one of a polyline in the making; at other
  // times deletePoint changes nothing.
  if (!KeyDown || VKey != 46 || !fParent->LayerOptions().Contains(loKeyboardShortcuts)) return;
  deletePoint();
  fParent->SetTempCursor(1785, true);
  fParent->Update();
}

bool TIELayerPointsInteraction::DoubleClickExclusive(int32_t, int32_t) {
  if (!fActive || fEditingLayerIdx >= 0) return false;
  // The point at the double click is kept. For a ruler, Enact cancels and the measurement
  // disappears.
  fCreatingPtConfirmed = true;
  Enact();
  return true;
}

// ---- Painting ----

void TIELayerPointsInteraction::PaintRect(const TRect&) {
  TVevozAdView* v = fParent;
  TIELayer* cur = v->CurrentLayer();
  if (fIsRuler || !cur || !cur->VisibleBox() || !cur->Selected() || !pointKind(cur->Kind())) return;
  v->DrawLayerPoints(v->Surface()->Canvas(), v->LayersCurrent());
}

bool TIELayerPointsInteraction::NeedLayerBox(int32_t Index) {
  if (Index < 0) return false;
  // The tests run in this order on purpose: a ruler's layer is refused before the active check
  // would accept it.
  if (fIsRuler && Index == fCreatingLayerIdx) return false;
  if (fActive && (Index == fCreatingLayerIdx || Index == fEditingLayerIdx)) return true;
  if (!fCanEdit || Index != fParent->LayersCurrent()) return false;
  const TIELayerKind k = fParent->GetLayer(Index)->Kind();
  return k == ielkLine || k == ielkPolyline;
}

// ---- Points held inside, deleted, closing ----

void TIELayerPointsInteraction::holdInside(TDPoint& P) const {
  if (fIsRuler || !KeepsInsideBackground()) return;
  TVevozAdView* v = fParent;
  TIELayer* l0 = v->GetLayer(0);
  // The clamping is done in bitmap pixels against layer 0, then mapped back to the screen. With
  // the background at 0 and 800 wide, 830 becomes 800; the far edge itself is allowed.
  const int32_t x = std::clamp(v->XScr2Bmp(roundi(P.X)), l0->PosX(), l0->PosX() + l0->Width());
  const int32_t y = std::clamp(v->YScr2Bmp(roundi(P.Y)), l0->PosY(), l0->PosY() + l0->Height());
  P = TDPoint{double(v->XBmp2Scr(x)), double(v->YBmp2Scr(y))};
}

void TIELayerPointsInteraction::deletePoint() {
  TVevozAdView* v = fParent;
  TIELayer* cur = v->CurrentLayer();
  if (!cur || cur->Kind() != ielkPolyline) return;
  auto* pl = static_cast<TIEPolylineLayer*>(cur);
  TOwnChangesScope own(this);
  const bool creating = fActive && fCreatingLayerIdx >= 0 && fEditingLayerPt < 0;
  if (fEditingLayerPt >= 0 && pl->PointCount() > 3) {
    // A polyline keeps at least three points.
    saveEditUndo();
    const int32_t removed = fEditingLayerPt;
    pl->RemovePoint(removed);
    pl->Update();
    fEditingLayerPt = -1;
    Refresh();
    DoUserInteraction(ieiLayerPointRemoved, removed);
  } else if (creating && pl->PointCount() >= 3) {
    // The last point follows the pointer, so it goes and the newest fixed one takes its role. With
    // four points and three fixed, point 3 is removed, the count drops to 2 and point 2 jumps to
    // the pointer.
    pl->RemovePoint(pl->PointCount() - 1);
    --fCreatingPtCount;
    pl->SetPoint(fCreatingPtCount, roundi(fScreenPt2.X), roundi(fScreenPt2.Y), iepbClientArea, false);
    pl->Update();
    Refresh();
    DoUserInteraction(ieiLayerPointRemoved, pl->PointCount());
  } else if (fEditingLayerPt >= 0 || creating) {
    // The polyline has too few points to lose one.
    IEControlBeep(16);
  }
}

void TIELayerPointsInteraction::autoClose(TIELayer* L) {
  auto* pl = static_cast<TIEPolylineLayer*>(L);
  const int32_t n = pl->PointCount();
  if (n <= 2) return;
  const int32_t dist = IEGlobalSettings()->PolygonAutoCloseDistance();
  const TPoint first = pl->GetPoint(0, iepbClientArea), last = pl->GetPoint(n - 1, iepbClientArea);
  // Nearness is tested per axis and includes the distance itself.
  const bool near = std::abs(first.X - last.X) <= dist && std::abs(first.Y - last.Y) <= dist;
  const TIEPolylineClosingMode closing = fParent->LayersAutoClosePolylines();
  if (closing == iecmAlways || (closing == iecmOnNearFinish && near)) pl->SetPolylineClosed(true);
  // With the outline closed, a last point near the first would only double it. This also serves an
  // already closed polyline whose end was dragged onto its start.
  if (pl->PolylineClosed() && near) pl->RemovePoint(n - 1);
}

// ---- Finishing, cancelling, clearing ----

bool TIELayerPointsInteraction::Enact() {
  // A ruler never leaves a layer behind, so ending it is the same as cancelling.
  if (fIsRuler) {
    Cancel();
    return false;
  }
  return fEditingLayerIdx < 0 ? finishCreation() : finishEdit();
}

bool TIELayerPointsInteraction::finishCreation() {
  if (!fActive) return false;
  TVevozAdView* v = fParent;
  TIELayer* l = fCreatingLayerIdx >= 0 && fCreatingLayerIdx < v->LayersCount() ? v->GetLayer(fCreatingLayerIdx)
                                                                              : nullptr;
  // Only a layer small in both directions counts as a slip: 200 by 1 is kept, 4 by 4 is cancelled.
  if (fCreatingPtCount == 0 || !l || (l->Width() < 5 && l->Height() < 5)) {
    Cancel();
    return false;
  }
  TOwnChangesScope own(this);
  if (l->Kind() == ielkPolyline) {
    auto* pl = static_cast<TIEPolylineLayer*>(l);
    // Removed before the count is tested, so a provisional point does not help reach the three
    // that a polyline needs.
    if (!fCreatingPtConfirmed) pl->RemovePoint(pl->PointCount() - 1);
    if (pl->PointCount() < 3) {
      Cancel();
      return false;
    }
    autoClose(pl);
  }
  l->RecordAspectRatio();
  v->Update();
  fCreatingLayerIdx = -1;  // the layer stays
  clear();
  // The events come after clear(), so handlers find the tool idle; the index is gone by then,
  // hence the current layer.
  v->DoLayerNotify(v->LayersCurrent(), ielCreated);
  DoUserInteraction(ieiLayerPointsCreated, 0);
  return true;
}

bool TIELayerPointsInteraction::finishEdit() {
  if (!fActive) return false;
  TVevozAdView* v = fParent;
  TOwnChangesScope own(this);
  const int32_t idx = fEditingLayerIdx;
  // If the layer has vanished, the edit is still closed and reported.
  if (idx >= 0 && idx < v->LayersCount()) {
    TIELayer* l = v->GetLayer(idx);
    if (l->Kind() == ielkPolyline) {
      const int32_t n = static_cast<TIEPolylineLayer*>(l)->PointCount();
      // Only moving an end can bring the two ends together, so inner points skip the closing test.
      if (fEditingLayerPt == 0 || fEditingLayerPt == n - 1) autoClose(l);
    }
    l->RecordAspectRatio();
    v->Update();
    v->DoLayerNotify(idx, ielEditedPoints);
  }
  clear();
  v->ImageChange(iechgLayers);
  DoUserInteraction(ieiLayerPointsEdited, 0);
  return true;
}

void TIELayerPointsInteraction::Cancel() {
  // Read before clear() resets both indices. A cancelled edit keeps its points where they were
  // dragged; only a layer being created is taken back.
  const bool recorded = fCreatingLayerIdx >= 0 || fEditingLayerIdx >= 0;
  clear();
  if (!fIsRuler && recorded) DoUserInteraction(ieiLayerPointsCanceled, 0);
}

void TIELayerPointsInteraction::clear() {
  TVevozAdView* v = fParent;
  fActive = false;
  // An index still set here means the creation was not finished, so the layer is removed and the
  // earlier current layer restored.
  if (fCreatingLayerIdx >= 0 && fCreatingLayerIdx < v->LayersCount()) {
    TOwnChangesScope own(this);
    // Only the entry this creation saved goes with the layer.
    if (fUndoSaved && UserUndo()) v->Proc()->ClearUndo();
    v->LayersRemoveEx(fCreatingLayerIdx, false, false, false, true);
    RestoreCurrentLayer(fPreviousLayer, true, false);
  }
  fCreatingLayerIdx = -1;
  fCreatingPtCount = 0;
  fUndoSaved = false;
  fEditingLayerIdx = fEditingLayerPt = fCurvingLayerIdx = -1;
  v->SetInteractionHint(std::string(), 0, 0, std::string());
  Refresh();
  RestoreCursor();
}
