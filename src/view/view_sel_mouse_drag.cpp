// The selection's part of the mouse: moving the selection, ellipses, polygon and lasso drags,
// the rubber line, the end of a polygon, what a release of each selection mode does, and the
// black-and-white drag.
#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"
#include "core/units.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/tool_crop.h"
#include "view/tool_transform.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"
#include "view/view_render_cache.h"

namespace {
constexpr TCursor kMoveCursor = 1790, kCrossCursor = 1785, kAddCursor = 1791, kSubCursor = 1792;
constexpr TCursor kLassoCursor = 1793, kLassoAddCursor = 1794, kBlackWhiteCursor = 1817;

// Opposite corners share a cursor, as they move along the same diagonal. The default serves the
// top and bottom sides.
TCursor gripCursor(TIEGrip g) {
  switch (g) {
    case ieTopLeft:
    case ieBottomRight: return 1786;
    case ieTopRight:
    case ieBottomLeft: return 1788;
    case ieLeftSide:
    case ieRightSide: return 1789;
    default: return 1787;
  }
}
}  // namespace

// ---- Press ----

int32_t TVevozAdView::SelectionMoveStartAt(int32_t x, int32_t y, TShiftState Shift) {
  // Gives 0 when a press here would move the selection and -1 otherwise; callers test for >= 0.
  // With the adding or subtracting key down the press belongs to a new shape, even inside the
  // selection.
  const TIEShiftLocks locks = fInteract.ShiftKeyLock;
  if (IEAddingKey(Shift, locks) || IESubtractingKey(Shift, locks)) return -1;
  if (!fSel.Mask || fSel.Mask->IsEmpty() || !fSel.Selected) return -1;
  if (fSel.RectSelecting || fSel.PolySelecting || fSel.CircSelecting || fSel.LassoSelecting) return -1;
  if (!fSel.Options.Contains(iesoMoveable)) return -1;
  return IsPointInsideSelection(x, y) ? 0 : -1;
}

bool TVevozAdView::pressSelectionGripOrMove(int32_t X, int32_t Y, TShiftState Shift) {
  // Rotations are fixed and DoBeforeSelectionChange is called before the grip drag or the move can
  // alter anything.
  if (fStack.Options.Contains(loAutoFixRotation)) LayersFixRotations(-3);
  DoBeforeSelectionChange();
  // Grips come before moving, because a point near an edge can be both on a grip and inside the
  // selection. On a false result SelectMoving is -1.
  if (startSelectionGripDrag(X, Y, Shift)) return true;
  fSel.SelectMoving = SelectionMoveStartAt(fInteract.HSX1, fInteract.HSY1, Shift);
  return fSel.SelectMoving >= 0;
}

void TVevozAdView::pressSelectionShape(int32_t, int32_t, TShiftState Shift) {
  const bool circle = fInteract.General.Contains(miSelectCircle);
  // One of the two flags is set and the other cleared. Except for a fixed size, the press builds
  // no shape; that is left to the drag.
  fSel.CircSelecting = circle;
  fSel.RectSelecting = !circle;
  // A fixed size is placed by the press itself.
  if (fSel.LockAspectRatio == 0) {
    if (circle) UpdateCircleSelection(fInteract.HSX1, fInteract.HSY1, Shift);
    else UpdateRectSelection(fInteract.HSX1, fInteract.HSY1, Shift);
  }
  DoSelectionChanging();
}

// ---- Drag ----

void TVevozAdView::dragSelectionMove(int32_t cx, int32_t cy) {
  if (fSel.Options.Contains(iesoCanScroll)) MouseMoveScroll();
  // Both positions are converted before they are subtracted. At 300% zoom a step of one screen
  // pixel converted by itself could keep rounding to 0, and the selection would lag behind the
  // pointer.
  const int32_t dx = XScr2Bmp(cx, true) - XScr2Bmp(fInteract.PredX, true);
  const int32_t dy = YScr2Bmp(cy, true) - YScr2Bmp(fInteract.PredY, true);
  TranslateSelection(dx, dy, fSel.Options.Contains(iesoCutBorders));
  DoSelectionChanging();
}

void TVevozAdView::dragPolygon(int32_t cx, int32_t cy) {
  // With the button down the pointer draws freehand.
  MouseMoveScroll();
  AppendSelPoint(cx, cy);
  ShowSelectionOutline(false);
  Invalidate();
  DoSelectionChanging();
}

void TVevozAdView::UpdateCircleSelection(int32_t x, int32_t y, TShiftState Shift) {
  WaitForImageReady();
  MouseMoveScroll();
  // The ratio also selects the mode: 0 is a fixed size, -1 lets the aspect key force a circle, and
  // a positive value is width divided by height.
  const double ratio = fSel.LockAspectRatio;
  if (ratio == 0) {
    // A fixed size centred on the pointer: the pointer becomes the centre, the radii half the size.
    const int32_t w = int32_t(IERound(fSel.AbsWidth * ZoomX() / 100));
    // The size is scaled to screen pixels because the radii are measured on the screen first. At
    // 50% zoom an AbsWidth of 200 becomes 100, which gives a radius of 50.
    const int32_t h = int32_t(IERound(fSel.AbsHeight * ZoomY() / 100));
    fInteract.HSX1 = x;
    fInteract.HSY1 = y;
    x += w / 2;
    y += h / 2;
  }
  const TIEShiftLocks locks = fInteract.ShiftKeyLock;
  const TIESelOp op = IEAddingKey(Shift, locks) ? iespAdd : IESubtractingKey(Shift, locks) ? iespSubtract : iespReplace;
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  // One new ellipse per drag: the one drawn at the previous move goes first.
  if (op != iespReplace && PolySelCount() > fSel.StartingPolyCount) vs.RemoveLastPolygon();
  // The press point is the centre and the pointer's distance from it on each axis is the radius.
  int32_t rx = std::abs(x - fInteract.HSX1), ry = std::abs(y - fInteract.HSY1);
  if (IEAspectKey(Shift, locks) && ratio == -1) {
    rx = ry = std::max(rx, ry);
  } else if (ratio > 0) {
    // The larger distance becomes the horizontal radius: distances of 100 and 30 with a ratio of 2
    // give radii of 100 and 50.
    rx = std::max(rx, ry);
    ry = int32_t(IERound(rx / ratio));
  }
  // The radii change from screen to bitmap pixels here, as the centre does when it is handed to
  // addEllipsePoints.
  rx = int32_t(std::trunc(rx * fMapping.D100ZoomX()));
  ry = int32_t(std::trunc(ry * fMapping.D100ZoomY()));
  fSel.FitMask(IEBitmap_Width(), IEBitmap_Height());
  startShape(op);
  // About one point for every four pixels around a circle of the smaller radius, and at least 3. A
  // radius of 50 gives 314 / 4 = 78 points, while a radius of 1 would give 1 and is raised to 3.
  const int32_t n = std::max(int32_t(std::trunc(std::min(rx, ry) * 2 * 3.14159265358979)) / 4, 3);
  // With a zero radius on either axis there is no ellipse to add, as when the pointer has moved
  // only sideways.
  if (rx > 0 && ry > 0)
    addEllipsePoints(XScr2Bmp(fInteract.HSX1, true), YScr2Bmp(fInteract.HSY1, true), 2 * rx, 2 * ry, n);
  // Layout 2 is set only when the ellipse stands alone. ResizeSelection rebuilds such a selection
  // as a single ellipse, so marking a mixed one would lose its other polygons.
  if (op == iespReplace || vs.CountPolygons() == 1) vs.Layout = 2;
  syncBoxToPolygons();
  ShowSelectionOutline(false);
  if (fLockPaint == 0) Invalidate();
  DoSelectionChanging();
  UpdateHoverToolbar();
}

void TVevozAdView::hoverPolygon(int32_t X, int32_t Y, TShiftState Shift) {
  int32_t ex = X, ey = Y;
  const int32_t n = PolySelCount();
  if (IEAspectKey(Shift, fInteract.ShiftKeyLock) && n > 0) {
    const TPoint last = GetPolySel(n - 1);
    // After a break the new polygon has no point yet, so there is nothing to snap the line to.
    if (!TIEVectorizedSelection::IsBreak(last))
      IESnapLineDirection(XBmp2Scr(last.X, true), YBmp2Scr(last.Y, true), ex, ey);
  }
  // The snapped position is kept as the end of the rubber line; no point is added to the polygon
  // here.
  fInteract.MMoveX = ex;
  fInteract.MMoveY = ey;
  Invalidate();
  DoSelectionChanging();
  UpdateHoverToolbar();
}

bool TVevozAdView::hoverSelection(int32_t X, int32_t Y, TShiftState Shift) {
  // The tests go from grip to move to adding or subtracting, the same precedence as a press has,
  // so the cursor shows what a press would do.
  const TIEGrip grip = SelectionGripAt(X, Y, Shift);
  DoMouseInResizingGrip(grip);
  const TIEShiftLocks locks = fInteract.ShiftKeyLock;
  const TCursor c = Cursor();
  if (grip != ieNone) SetTempCursor(gripCursor(grip), false);
  else if (SelectionMoveStartAt(X, Y, Shift) >= 0) SetTempCursor(kMoveCursor, false);
  else if (IEAddingKey(Shift, locks) && c == kCrossCursor) SetTempCursor(kAddCursor, false);
  else if (IEAddingKey(Shift, locks) && c == kLassoCursor) SetTempCursor(kLassoAddCursor, false);
  else if (IESubtractingKey(Shift, locks) && c == kCrossCursor) SetTempCursor(kSubCursor, false);
  else RestoreCursor();
  return true;
}

void TVevozAdView::dragBlackWhite(int32_t X, int32_t Y) {
  SetTempCursor(kBlackWhiteCursor, false);
  TIEBitmap* b = fIEBitmap;
  // Both divisors are kept above 0, so a missing scroll rate or an empty client area cannot break
  // the formulas.
  const double rate = fInteract.MouseScrollRate > 0 ? fInteract.MouseScrollRate : 1;
  const double cw = std::max(ClientW(), 1), ch = std::max(ClientH(), 1);
  // The range widens or narrows exponentially with the horizontal distance; the vertical one
  // moves its centre by up to the format's full scale over the client height.
  const double fullScale = b->PixelFormat() == ie16g ? 65535 : b->PixelFormat() == ie32f ? 1.0 : 255;
  const double range0 = fSel.BaseWhiteValue - fSel.BaseBlackValue;
  // The exponential keeps a positive range positive however far the pointer goes. In a client area
  // 800 wide at rate 1, 100 pixels to the right multiply the range by e, from 100 to about 272;
  // 100 to the left give about 37.
  const double range = range0 * std::exp(8.0 * (X - fInteract.MouseDownX) / cw / rate);
  // Both values are worked out from the base values and the press point, not from the last move,
  // so returning to the press point restores them. For an 8-bit image and a client height of 400,
  // moving 100 pixels down raises the centre by 63.75.
  const double centre =
      (fSel.BaseWhiteValue + fSel.BaseBlackValue) / 2 + fullScale * (Y - fInteract.MouseDownY) / ch / rate;
  double black = centre - range / 2, white = centre + range / 2;
  // Except in the float format, black and white stay at least one level apart: a narrower range
  // around 100 becomes 99.5 to 100.5.
  if (b->PixelFormat() != ie32f && white - black < 1) {
    black = centre - 0.5;
    white = centre + 0.5;
  }
  b->SetBlackValue(black);
  b->SetWhiteValue(white);
  fRender->UpdateBackBuffer = true;
  Invalidate();
  if (OnViewChange) OnViewChange(this, 0);
}

// ---- Release ----

bool TVevozAdView::releaseSelection(TShiftState Shift, bool Click) {
  // True means that the release was used up here. The drawn shapes share the ending at the bottom,
  // while the wand and the chroma key finish by themselves.
  const TIEMouseInteract g = fInteract.General;
  const TIEShiftLocks locks = fInteract.ShiftKeyLock;
  const bool oneClickDeselect = !fSel.Options.Contains(iesoDisableOneClickDeselect);
  if (g.Contains(miSelectCircle)) {
    // A plain click draws nothing and only deselects. With a fixed size the press has already
    // placed the ellipse, so the click goes on and completes it.
    if (Click && fSel.SelectMoving < 0 && fSel.LockAspectRatio != 0) {
      if (fSel.Selected && oneClickDeselect) Deselect();
      return true;
    }
    if (!fSel.CircSelecting) return false;
    // For a replacing shape the old mask is emptied before EndSelect. With the adding or
    // subtracting key it is kept, as the new shape changes what is there.
    if (!IEAddingKey(Shift, locks) && !IESubtractingKey(Shift, locks) && fSel.Mask) fSel.Mask->Empty();
  } else if (g.Contains(miSelectLasso)) {
    if (Click) {
      if (fSel.Selected && oneClickDeselect) Deselect();
      // The press has already begun a polygon, so both flags must be reset even when deselecting
      // by a click is turned off.
      fSel.PolySelecting = fSel.LassoSelecting = false;
      return true;
    }
    if (!fSel.LassoSelecting) return false;
    if (!IEAddingKey(Shift, locks) && fSel.Mask) fSel.Mask->Empty();
    fSel.PolySelecting = fSel.LassoSelecting = false;
  } else if (g.Contains(miSelectMagicWand) || g.Contains(miSelectChromaKey)) {
    // Here an existing selection blocks a new one, and the release is reported as not handled.
    if (fSel.Options.Contains(iesoDisableNewSelection) && fSel.Selected) return false;
    const TCursor before = Cursor();
    SetTempCursor(crHourGlass, false);
    const TIESelOp op = IEAddingKey(Shift, locks) ? iespAdd : IESubtractingKey(Shift, locks) ? iespSubtract : iespReplace;
    // The pixel under the press is used and not the one under the release. Both calls bring the
    // box and the view up to date themselves, so this branch returns before the shared ending.
    if (g.Contains(miSelectMagicWand)) SelectMagicWand(fInteract.MouseDownX, fInteract.MouseDownY, op);
    else SelectChromaKey(fInteract.MouseDownX, fInteract.MouseDownY, op);
    SetTempCursor(before, false);
    return true;
  } else {
    return false;
  }
  // The box is taken from the polygons after EndSelect has finished the shape.
  EndSelect();
  syncBoxToPolygons();
  fUpdateReason = ieurSelectionChanged;
  if (fNav->IsNavigator()) Invalidate();
  else Update();
  return true;
}

void TVevozAdView::releasePolygonEnds(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  const bool add = IEAddingKey(Shift, fInteract.ShiftKeyLock);
  if (Button == mbRight && fSel.Options.Contains(iesoRightButtonTerminatePolySelect)) {
    if (fSel.PolySelecting) TerminatePolySelect(add, false);
    return;
  }
  if (Button != mbLeft || !fSel.PolySelecting || !fSel.Options.Contains(iesoAutoTerminatePolySelect)) return;
  // With a single point the pointer is still on the start, and the polygon would close at once.
  if (PolySelCount() <= 1) return;
  // Closing on the first point of the list.
  const TPoint first = GetPolySel(0);
  const int32_t d = IEGlobalSettings()->PolygonAutoCloseDistance();
  const TIESelectionBase base = fSel.Base;
  // X and Y are client coordinates, so the first point is converted with the client area as base.
  // The real base is put back straight away, before TerminatePolySelect can run.
  fSel.Base = iesbClientArea;
  const int32_t fx = XBmp2Scr(first.X, true), fy = YBmp2Scr(first.Y, true);
  fSel.Base = base;
  // Both distances must be below d: with d = 6 the pointer may be up to 5 pixels away on each
  // axis.
  if (std::abs(X - fx) < d && std::abs(Y - fy) < d) TerminatePolySelect(add, false);
}

void TVevozAdView::TerminatePolySelect(bool AddToSel, bool RemoveLastPoint) {
  // The unwanted last point goes before EndSelect, so it takes no part in the finished shape.
  if (RemoveLastPoint) fSel.Vectorized->RemoveLastPoint();
  if (!AddToSel && fSel.Mask) fSel.Mask->Empty();
  EndSelect();
  syncBoxToPolygons();
  fUpdateReason = ieurSelectionChanged;
  Update();
  // The flags are cleared before the event, so a handler sees the polygon as finished:
  // InteractionState no longer reports drawing, and CalcSelectionLen includes the closing edge.
  fSel.PolySelecting = false;
  fSel.LassoSelecting = false;
  if (OnSelectionChange) OnSelectionChange(this);
}

// ---- State ----

TIEInteractionState TVevozAdView::InteractionState() {
  // The first match wins, so the order sets the precedence: selection gestures, then layer
  // gestures, then the tools. A lasso is reported as a polygon, because pressPolygonPoint sets
  // PolySelecting for both.
  if (fSel.Resizing != ieNone) return ieisResizingSelection;
  if (fSel.SelectMoving >= 0) return ieisMovingSelection;
  if (fSel.RectSelecting) return ieisSelectingRect;
  if (fSel.PolySelecting) return ieisSelectingPolygon;
  if (fSel.CircSelecting) return ieisSelectingEllipse;
  if (fInteract.MovingLayer >= 0) return ieisMovingLayer;
  if (fInteract.MovingRotationCenter >= 0) return ieisMovingLayerCenter;
  if (fInteract.RotatingLayer >= 0) return ieisRotatingLayer;
  // A grip alone is not enough: without a current layer, or with a locked one, no resizing is
  // reported.
  if (fInteract.ResizingGrip != ieNone && CurrentLayer() && !CurrentLayer()->Locked()) return ieisResizingLayer;
  if (fTools.LayerCreate && fTools.LayerCreate->Enabled() && fTools.LayerCreate->Active())
    return fTools.LayerCreate->IsRuler() ? ieisMeasuring : ieisCreatingLayer;
  if (fTools.LayerPoints && fTools.LayerPoints->Enabled() && fTools.LayerPoints->Active()) {
    // Editing an existing point is tested before the kind of tool, so it is reported the same way
    // for rulers and lines.
    if (fTools.LayerPoints->EditingLayerPoint() >= 0) return ieisEditingLineLayer;
    return fTools.LayerPoints->IsRuler() ? ieisMeasuring : ieisCreatingLineLayer;
  }
  if (fTools.Crop && fTools.Crop->Enabled() && fTools.Crop->State() != iectisUNSELECTED) return ieisCropping;
  // The comparison relies on the order of the state values: a layer that is merely selected does
  // not count as being transformed.
  if (fTools.Transform && fTools.Transform->Enabled() && fTools.Transform->State() > iettsSELECTED)
    return ieisTransforming;
  return ieisNone;
}
