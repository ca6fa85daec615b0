// Editing objects with the mouse: placing new objects (dragged, stamped, point by point),
// selecting them by click and by range, and moving and resizing them by their grips.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "components/undo_store.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "core/units.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

namespace {

// Kinds whose two points are ends and not the corners of a box. Their order carries meaning, so
// MouseUp does not sort their coordinates as it does for boxes.
bool isLineKind(TIEVObjectKind k) {
  return k == iekLINE || k == iekRULER || k == iekLINELABEL;
}

// v rounded to the nearest integer, halves to even.
// To nearest, halves to even, held to the 32-bit range.
int32_t roundEven(double v) {
  return IERoundInt32(v);
}

} // namespace

int32_t TVevozAdVect::objXScr2Bmp(int32_t x, int32_t layer) const {
  // With objects anchored to layers, the layer's own mapping applies. A layer number out of range
  // falls back to the view's mapping, as it does for y below.
  if (fVS.ObjAnchorToLayers && layer >= 0 && layer < LayersCount()) return GetLayer(layer)->ConvXScr2Bmp(x);
  return XScr2Bmp(x, false);
}

int32_t TVevozAdVect::objYScr2Bmp(int32_t y, int32_t layer) const {
  if (fVS.ObjAnchorToLayers && layer >= 0 && layer < LayersCount()) return GetLayer(layer)->ConvYScr2Bmp(y);
  return YScr2Bmp(y, false);
}

// The point kept inside the shown rectangle of the layer under the press.
TPoint TVevozAdVect::clampToLayer(int32_t X, int32_t Y) const {
  const TIERectangle d = GetLayerDrawRect(fVS.MouseDownLayer);
  // An empty rectangle leaves the point as it is; std::clamp would otherwise get an upper bound
  // below the lower one. For x = 10 and width 100, the result lies between 10 and 109.
  if (d.width < 1 || d.height < 1) return TPoint{X, Y};
  return TPoint{std::clamp(X, d.x, d.x + d.width - 1), std::clamp(Y, d.y, d.y + d.height - 1)};
}

// ---------------------------------------------------------------- selection

void TVevozAdVect::deselectAllByUser() {
  // Works on a copy, because the notifications run while the selection still stands and a handler
  // may change it.
  const std::vector<int32_t> was = fVS.SelObj;
  for (int32_t h : was) DoUserDeselectObject(h);
  UnSelAllObjects();
}

// Runs at the press when SelectOnMouseDown is set, and at the release otherwise or when the press
// left the choice open. A plain click makes the object the sole selection, Shift adds or removes
// it, and a plain click on empty ground clears the selection.
void TVevozAdVect::clickSelect(int32_t X, int32_t Y, TShiftState Shift, bool AtPress) {
  double d = 0;
  const int32_t h = findObjectAt(X, Y, true, d);
  const bool shift = Shift.Contains(ssShift);
  if (h < 0) {
    if (!shift) deselectAllByUser();
  } else if (isSel(h) && fVS.SelectOnMouseDown && AtPress) {
    // The release decides: it may still become a drag of the whole selection.
    fVS.SelectOnMouseDown_WasSelected = true;
  } else if (!isSel(h)) {
    if (!shift) deselectAllByUser();
    AddSelObject(h);
    raiseSelectObject();
    DoUserSelectObject(h);
  } else if (!shift) {
    // The others are reported as deselected, but not h itself: it leaves and rejoins the selection
    // here without the user having changed anything about it.
    const std::vector<int32_t> was = fVS.SelObj;
    for (int32_t o : was)
      if (o != h) DoUserDeselectObject(o);
    UnSelAllObjects();
    AddSelObject(h);
    raiseSelectObject();
  } else {
    DoUserDeselectObject(h);
    UnSelObject(h);
    raiseSelectObject();
  }
  Update();
}

void TVevozAdVect::rangeSelect(int32_t X, int32_t Y, TShiftState Shift) {
  fVS.RangeSelecting = true;
  fVS.VMoveX = X, fVS.VMoveY = Y;
  // Runs again at every move of the drag. Without Shift the selection is rebuilt each time, so
  // shrinking the rectangle drops objects again; with Shift objects are only added.
  if (!Shift.Contains(ssShift)) UnSelAllObjects();
  const int32_t L = fVS.MouseDownLayer;
  int32_t l = objXScr2Bmp(fInteract.MouseDownX, L), t = objYScr2Bmp(fInteract.MouseDownY, L);
  int32_t r = objXScr2Bmp(X, L), b = objYScr2Bmp(Y, L);
  IEOrderCoordinates(l, t, r, b);
  // The heap index list is copied, so selecting objects cannot disturb the walk.
  for (int32_t h : std::vector<int32_t>(fVS.Obj)) {
    const TIEVObject& o = fVS.ObjHeap[size_t(h)];
    if (fVS.ObjAnchorToLayers && o.Layer != L) continue;
    int32_t x1 = o.x1, y1 = o.y1, x2 = o.x2, y2 = o.y2;
    // These kinds may be stored with their first point right of or below the second, so they are
    // sorted before the test. An object counts when it lies wholly inside the range; touching it
    // is not enough.
    if (isLineKind(o.Kind) || o.Kind == iekPOLYLINE || o.Kind == iekANGLE) IEOrderCoordinates(x1, y1, x2, y2);
    if (x1 >= l && x2 <= r && y1 >= t && y2 <= b && !isSel(h)) AddSelObject(h);
  }
  raiseSelectObject();
  Update();
}

// ---------------------------------------------------------------- grips

TIEVGripping TVevozAdVect::gripAt(int32_t X, int32_t Y, int32_t Layer) {
  // Looks at selected objects alone and returns the first usable grip, so the selection order
  // decides where grips of several objects overlap.
  for (int32_t h : fVS.SelObj) {
    TIEVObject& o = fVS.ObjHeap[size_t(h)];
    if (fVS.ObjAnchorToLayers && o.Layer != Layer) continue;
    const TRect r = objViewRect(o);
    const TIERectangle d = GetLayerDrawRect(o.Layer);
    if (!IERectsOverlap(r.Left, r.Top, r.Right, r.Bottom, TRect{d.x, d.y, d.x + d.width, d.y + d.height})) continue;
    const int32_t X1 = ObjXBmp2Scr(o.x1, o.Layer), Y1 = ObjYBmp2Scr(o.y1, o.Layer);
    const int32_t X2 = ObjXBmp2Scr(o.x2, o.Layer), Y2 = ObjYBmp2Scr(o.y2, o.Layer);
    TIEVGripping g = iegrNone;
    if (IsOnGrip(X, Y, X1, Y1))
      g = iegrTopLeft;
    else if (IsOnGrip(X, Y, X2, Y2))
      g = iegrBottomRight;
    if (g == iegrNone) {
      // Without a central grip, an object can be moved from anywhere closer than
      // MaxMovingDistance, measured in image pixels. With one, the middle alone will do: for a
      // side from 10 to 20 that is 10 + 11 / 2 = 15.
      if (!fVS.UseCentralGrip) {
        const double dist = ObjPointDistance(h, objXScr2Bmp(X, o.Layer), objYScr2Bmp(Y, o.Layer));
        if (dist >= 0 && dist < fVS.MaxMovingDistance) g = iegrTranslation;
      } else {
        int32_t a = X1, b = Y1, c = X2, e = Y2;
        IEOrderCoordinates(a, b, c, e);
        if (IsOnGrip(X, Y, a + (c - a + 1) / 2, b + (e - b + 1) / 2)) g = iegrTranslation;
      }
    }
    // This chain runs even when a grip was found above and overrides it. On an object so small
    // that its grips overlap, one of these therefore wins over the two main corners or moving.
    if (!isLineKind(o.Kind)) {
      const int32_t mx = (X1 + X2) / 2, my = (Y1 + Y2) / 2;
      if (IsOnGrip(X, Y, X2, Y1)) g = iegrTopRight;
      else if (IsOnGrip(X, Y, X1, Y2)) g = iegrBottomLeft;
      else if (IsOnGrip(X, Y, X1, my)) g = iegrLeft;
      else if (IsOnGrip(X, Y, X2, my)) g = iegrRight;
      else if (IsOnGrip(X, Y, mx, Y1)) g = iegrUpper;
      else if (IsOnGrip(X, Y, mx, Y2)) g = iegrBottom;
    }
    if (o.Kind == iekANGLE) {
      g = iegrTranslation;
      // Point i maps to iegrAngle0 + i, and applyGrip subtracts iegrAngle0 to get the index back,
      // so the three enum values have to stay consecutive.
      for (int32_t i = 0; i < 3; ++i) {
        const TPoint& p = o.AnglePoints[size_t(i)];
        if (p.X != IEVUnplaced && IsOnGrip(X, Y, ObjXBmp2Scr(p.X, o.Layer), ObjYBmp2Scr(p.Y, o.Layer))) {
          g = TIEVGripping(iegrAngle0 + i);
          break;
        }
      }
    }
    if (o.Kind == iekLINELABEL &&
        IEPointInTRect(objXScr2Bmp(X, o.Layer), objYScr2Bmp(Y, o.Layer), o.DrawnLabelBox))
      g = iegrBottomRight;
    // The order of these two lines matters. A resize grip of an object that cannot be sized first
    // becomes a move, and the move is then refused if the object cannot be moved either. With
    // neither style the object offers no grip.
    if (g != iegrNone && !o.Style.Contains(ievsSizeable)) g = iegrTranslation;
    if (g == iegrTranslation && !o.Style.Contains(ievsMoveable)) g = iegrNone;
    if (g != iegrNone) return g;
  }
  return iegrNone;
}

void TVevozAdVect::applyGrip(TIEVObject& o, TIEVGripping g, int32_t dx, int32_t dy, bool KeepRatio) {
  // The upper and bottom sides let the height drive the ratio; corners and the other sides the width.
  const bool heightDrives = g == iegrUpper || g == iegrBottom;
  // With the ratio kept, a side grip is replaced by a corner grip, because the other extent has to
  // follow. heightDrives was taken beforehand, as the original side cannot be told from g
  // afterwards.
  if (KeepRatio) {
    if (g == iegrLeft) g = iegrBottomLeft;
    else if (g == iegrRight || g == iegrBottom) g = iegrBottomRight;
    else if (g == iegrUpper) g = iegrTopLeft;
  }
  switch (g) {
  case iegrTopLeft: o.x1 += dx, o.y1 += dy; break;
  case iegrBottomRight: o.x2 += dx, o.y2 += dy; break;
  case iegrTopRight: o.y1 += dy, o.x2 += dx; break;
  case iegrBottomLeft: o.x1 += dx, o.y2 += dy; break;
  case iegrLeft: o.x1 += dx; break;
  case iegrRight: o.x2 += dx; break;
  case iegrUpper: o.y1 += dy; break;
  case iegrBottom: o.y2 += dy; break;
  case iegrAngle0:
  case iegrAngle1:
  case iegrAngle2: {
    TPoint& p = o.AnglePoints[size_t(g - iegrAngle0)];
    p.X += dx, p.Y += dy;
    // The rectangle of an angle is derived from its points, so it is rebuilt after one moves. The
    // ratio does not apply, hence the return.
    const TRect r = IEVAngleRect(o.AnglePoints);
    o.x1 = r.Left, o.y1 = r.Top, o.x2 = r.Right, o.y2 = r.Bottom;
    return;
  }
  default: return;
  }
  if (!KeepRatio) return;
  // The ratio of the rectangle the drag began with, the other extent laid off from the fixed side.
  const double w0 = double(o.lx2) - o.lx1, h0 = double(o.ly2) - o.ly1;
  // A rectangle that began without width or height has no ratio to keep, and one of the two would
  // be a divisor below.
  if (w0 == 0 || h0 == 0) return;
  const bool top = g == iegrTopLeft || g == iegrTopRight;
  const bool left = g == iegrTopLeft || g == iegrBottomLeft;
  if (heightDrives) {
    // From a start of 200 by 100, pulling the lower side to a height of 150 gives a width of 150 *
    // 200 / 100 = 300. It is laid off from the side that the grip does not hold.
    const int32_t w = roundEven((double(o.y2) - o.y1) * w0 / h0);
    if (left) o.x1 = o.x2 - w;
    else o.x2 = o.x1 + w;
  } else {
    // From the same start, pulling the right side to a width of 100 gives a height of 100 * 100 /
    // 200 = 50.
    const int32_t h = roundEven((double(o.x2) - o.x1) * h0 / w0);
    if (top) o.y1 = o.y2 - h;
    else o.y2 = o.y1 + h;
  }
}

void TVevozAdVect::dragGrip(int32_t X, int32_t Y, TShiftState Shift) {
  DoBeforeVectorialChanged();
  // Stays set for the rest of the drag; MouseUp resets it and repaints the view.
  fVS.VStable = 1;
  MouseMoveScroll();
  // Image pixels per screen pixel: 0.5 at a zoom of 200, 2 at 50. A zoom that is not positive
  // counts as 100.
  const double zx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0, zy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
  int32_t mx = X, my = Y;
  // A single line end snaps to the other end.
  if (fVS.SelObj.size() == 1 && CtrlOrAltHeld(Shift) &&
      (fVS.Gripping == iegrTopLeft || fVS.Gripping == iegrBottomRight)) {
    const TIEVObject& o = fVS.ObjHeap[size_t(fVS.SelObj.front())];
    if (isLineKind(o.Kind)) {
      const bool first = fVS.Gripping == iegrTopLeft;
      const int32_t ox = ObjXBmp2Scr(first ? o.x2 : o.x1, o.Layer), oy = ObjYBmp2Scr(first ? o.y2 : o.y1, o.Layer);
      // The current end on the screen already contains the steps applied so far, lx and ly. They
      // are taken off again below, because the mouse offset counts from the press.
      const int32_t sx = ObjXBmp2Scr(first ? o.x1 : o.x2, o.Layer), sy = ObjYBmp2Scr(first ? o.y1 : o.y2, o.Layer);
      // The end as it would be after this step, snapped, back to mouse coordinates.
      int32_t ex = sx + (X - fInteract.MouseDownX) - int32_t(fVS.lx / zx),
              ey = sy + (Y - fInteract.MouseDownY) - int32_t(fVS.ly / zy);
      IESnapLineDirection(ox, oy, ex, ey);
      mx = ex - sx + fInteract.MouseDownX + int32_t(fVS.lx / zx);
      my = ey - sy + fInteract.MouseDownY + int32_t(fVS.ly / zy);
    }
  }
  // The whole offset since the press less what was already applied, so fractions are not lost
  // between moves. At a zoom of 200, 3 screen pixels give trunc(1.5) = 1 image pixel, and a fourth
  // brings the total to 2, a further step of 1.
  const int32_t dx = int32_t(std::trunc((mx - fInteract.MouseDownX) * zx)) - fVS.lx;
  const int32_t dy = int32_t(std::trunc((my - fInteract.MouseDownY) * zy)) - fVS.ly;
  if (dx == 0 && dy == 0) return;
  if (fVS.Gripping == iegrTranslation && !fVS.AllowOutOfBitmapMoving && !fVS.SelObj.empty()) {
    // Starts with inverted extremes, so the first object replaces them. The box spans the whole
    // selection: if one object would leave the image, none of them moves.
    int32_t l = 0x7FFFFFFF, t = 0x7FFFFFFF, r = -0x7FFFFFFF, b = -0x7FFFFFFF;
    for (int32_t h : fVS.SelObj) {
      const TIEVObject& o = fVS.ObjHeap[size_t(h)];
      l = std::min({l, o.x1, o.x2}), r = std::max({r, o.x1, o.x2});
      t = std::min({t, o.y1, o.y2}), b = std::max({b, o.y1, o.y2});
    }
    const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
    // Returns before lx and ly are advanced, so the refused step is not lost. Once the total
    // offset is allowed again, the objects take it up in one go.
    if (l + dx < 0 || r + dx >= W || t + dy < 0 || b + dy >= H) return;  // the objects stop here
  }
  fVS.lx += dx, fVS.ly += dy;
  const bool lock = Shift.Contains(ssAlt) || ShiftKeyLock().Contains(iessAlt_MaintainAR);
  // Walks a copy of the selection, as the notification inside the loop runs code that may change
  // it.
  for (int32_t h : std::vector<int32_t>(fVS.SelObj)) {
    TIEVObject& o = fVS.ObjHeap[size_t(h)];
    // A fresh copy of the step for every object, so that whatever happens to ox and oy for one
    // does not carry over to the next.
    int32_t ox = dx, oy = dy;
    DoObjectMoveResize(h, int32_t(fVS.Gripping), ox, oy);
    if (o.Style.Contains(ievsSizeable) && fVS.Gripping != iegrTranslation)
      applyGrip(o, fVS.Gripping, ox, oy, lock || o.AspectRatio);
    // The points of an angle are stored apart from its rectangle and have to move by the same
    // step; unplaced ones keep their marker value.
    if (o.Style.Contains(ievsMoveable) && fVS.Gripping == iegrTranslation) {
      o.x1 += ox, o.x2 += ox, o.y1 += oy, o.y2 += oy;
      if (o.Kind == iekANGLE)
        for (TPoint& p : o.AnglePoints)
          if (p.X != IEVUnplaced) p.X += ox, p.Y += oy;
    }
  }
  fVS.VectorialChanged = true;
  Update();
}

// ---------------------------------------------------------------- placing

void TVevozAdVect::closePolyline(int32_t h) {
  TIEVObject& o = objRef(h);
  switch (fVS.PolylineClosingMode) {
  case iecmAlways:
    o.PolyClosed = true;
    break;
  case iecmOnNearFinish: {
    const int32_t d = IEGlobalSettings()->PolygonAutoCloseDistance();
    if (o.PolyPointsCount() >= 2) {
      const TPoint a = o.PolyPoints.front(), b = o.PolyPoints.back();
      // Both axes must be closer than the distance, each tested by itself: with a distance of 10,
      // offsets of 9 and 9 close the line, while 10 and 0 do not. The 64-bit difference cannot
      // overflow.
      if (std::abs(int64_t(a.X) - b.X) < d && std::abs(int64_t(a.Y) - b.Y) < d) o.PolyClosed = true;
    }
    break;
  }
  default:
    break;
  }
}

void TVevozAdVect::finishPolyline() {
  const int32_t h = fVS.InsertingPolylineObject;
  // The placing state is reset before any event is raised, so a handler that asks finds no
  // polyline under construction. The handle was copied first for this reason.
  fVS.Inserting = iekNONE;
  fVS.InsertingPolylineObject = -1;
  if (h < 0 || h >= int32_t(fVS.ObjHeap.size())) return;
  TIEVObject& o = fVS.ObjHeap[size_t(h)];
  // The template takes over the finished rectangle, so a later object stamped without dragging
  // starts from this size.
  fVS.NewObj.x1 = o.x1, fVS.NewObj.y1 = o.y1, fVS.NewObj.x2 = o.x2, fVS.NewObj.y2 = o.y2;
  closePolyline(h);
  AddSelObject(h);
  raiseSelectObject();
  DoVectorialChanged();
  DoNewObject(h);
  // Cleared once the change has been reported. When the polyline ended by releasing the button,
  // MouseUp sets it again to keep the gesture's undo snapshot.
  fVS.VectorialChanged = false;
  Update();
}

void TVevozAdVect::pressPolyline(int32_t X, int32_t Y, TShiftState Shift) {
  // All the presses of one polyline go through here: the first creates the object in the heap, and
  // later ones add to it. InsertingPolylineObject tells the two apart.
  const TPoint p = fVS.AllowOutOfBitmapPolylines ? TPoint{X, Y} : clampToLayer(X, Y);
  const int32_t L = fVS.NewObj.Layer;
  if (fVS.Inserting != iekPOLYLINE || fVS.InsertingPolylineObject < 0) {
    fVS.Inserting = iekPOLYLINE;
    fVS.NewObj.PolyPoints.clear();
    applyKind(fVS.NewObj, iekPOLYLINE);
    // The box starts inverted, with its first corner far beyond the second, and so is empty until
    // points give it an extent.
    fVS.NewObj.x1 = fVS.NewObj.y1 = IEVFarCoord;
    fVS.NewObj.x2 = fVS.NewObj.y2 = -IEVFarCoord;
    fVS.VectorialChanged = true;
    fVS.InsertingPolylineObject = addObject(fVS.NewObj);
    AddPolyLinePoint(fVS.InsertingPolylineObject, objXScr2Bmp(p.X, L), objYScr2Bmp(p.Y, L));
    UnSelAllObjects();
  } else {
    int32_t x = p.X, y = p.Y;
    if (CtrlOrAltHeld(Shift))
      IESnapLineDirection(fVS.InsertingPolylineLastX, fVS.InsertingPolylineLastY, x, y);
    AddPolyLinePoint(fVS.InsertingPolylineObject, objXScr2Bmp(x, L), objYScr2Bmp(y, L));
    // The point of the double click is added first and then ends the line, so finishPolyline sees
    // it as the last point when it decides about closing.
    if (fVS.DoubleClicking && fVS.PolylineEndingMode == ieemDoubleClick) {
      finishPolyline();
      return;
    }
  }
  // Kept in view coordinates, since both the snapping and the rubber line work on the screen.
  fVS.InsertingPolylineLastX = p.X, fVS.InsertingPolylineLastY = p.Y;
  Update();
}

void TVevozAdVect::pressAngle(int32_t X, int32_t Y, TShiftState Shift) {
  const int32_t L = fVS.NewObj.Layer;
  // An angle takes three presses: the first creates it with one placed point and two markers, the
  // second sets the vertex, and the third finishes it.
  if (fVS.Inserting != iekANGLE || fVS.InsertingAngleObject < 0) {
    fVS.VectorialChanged = true;
    fVS.Inserting = iekANGLE;
    applyKind(fVS.NewObj, iekANGLE);
    fVS.NewObj.AnglePoints = {TPoint{objXScr2Bmp(X, L), objYScr2Bmp(Y, L)}, TPoint{IEVUnplaced, IEVUnplaced},
                           TPoint{IEVUnplaced, IEVUnplaced}};
    fVS.NewObj.x1 = fVS.NewObj.y1 = IEVFarCoord;
    fVS.NewObj.x2 = fVS.NewObj.y2 = -IEVFarCoord;
    fVS.InsertingAngleObject = addObject(fVS.NewObj);
    UnSelAllObjects();
    Update();
    return;
  }
  TIEVObject& o = fVS.ObjHeap[size_t(fVS.InsertingAngleObject)];
  // The first unplaced point is the one to set, which also makes point i - 1 the one to snap
  // against.
  const size_t i = o.AnglePoints[1].X == IEVUnplaced ? 1 : 2;
  int32_t x = X, y = Y;
  if (CtrlOrAltHeld(Shift))
    IESnapLineDirection(ObjXBmp2Scr(o.AnglePoints[i - 1].X, L), ObjYBmp2Scr(o.AnglePoints[i - 1].Y, L), x, y);
  o.AnglePoints[i] = TPoint{objXScr2Bmp(x, L), objYScr2Bmp(y, L)};
  // The rectangle is computed only now, because IEVAngleRect gets all three points for the first
  // time here. The template receives it as well.
  if (i == 2) {
    const TRect r = IEVAngleRect(o.AnglePoints);
    o.x1 = r.Left, o.y1 = r.Top, o.x2 = r.Right, o.y2 = r.Bottom;
    fVS.NewObj.x1 = r.Left, fVS.NewObj.y1 = r.Top, fVS.NewObj.x2 = r.Right, fVS.NewObj.y2 = r.Bottom;
    const int32_t h = fVS.InsertingAngleObject;
    AddSelObject(h);
    raiseSelectObject();
    DoVectorialChanged();
    DoNewObject(h);
    // Ends the insertion before the release arrives, so MouseUp no longer takes the angle for one
    // that waits for more presses.
    fVS.Inserting = iekNONE;
    fVS.InsertingAngleObject = -1;
  }
  Update();
}

void TVevozAdVect::releaseCreated(int32_t X, int32_t Y, bool Moved) {
  const int32_t L = fVS.NewObj.Layer;
  const int32_t px = objXScr2Bmp(fInteract.MouseDownX, L), py = objYScr2Bmp(fInteract.MouseDownY, L);
  TRect r;
  // A click without a drag stamps the template at its own size. With a width of 40 and the press
  // at x = 100, a centred object runs from 80 to 120, otherwise from 100 to 140.
  if (!Moved) {
    const int32_t w = fVS.NewObj.x2 - fVS.NewObj.x1, h = fVS.NewObj.y2 - fVS.NewObj.y1;
    r.Left = fVS.CenterNewObjects ? px - w / 2 : px;
    r.Top = fVS.CenterNewObjects ? py - h / 2 : py;
    r.Right = r.Left + w, r.Bottom = r.Top + h;
  } else {
    // Uses the end kept by moveStep and not the raw release point, so snapping, squaring and the
    // clamp to the layer hold for the finished object.
    r = TRect{px, py, objXScr2Bmp(fVS.VMoveX, L), objYScr2Bmp(fVS.VMoveY, L)};
  }
  (void)X, (void)Y;
  // A measuring drag borrows the insertion path but leaves no object behind; it reports the last
  // hint value and ends before the heap is touched.
  if (fVS.DragLen) {
    showHint(false);
    fVS.ShowHint = false;
    if (OnDragLenEnd) OnDragLenEnd(this, fVS.LastHintValue);
    return;
  }
  DoBeforeVectorialChanged();
  // Works on a copy, so the template keeps its own kind and rectangle for the next stamp.
  TIEVObject made = fVS.NewObj;
  applyKind(made, fVS.Inserting);
  made.x1 = r.Left, made.y1 = r.Top, made.x2 = r.Right, made.y2 = r.Bottom;
  const int32_t h = addObject(made);
  UnSelAllObjects();
  DoNewObject(h);
  AddSelObject(h);
  raiseSelectObject();
  fVS.VectorialChanged = true;
  // New text goes straight into editing, and the change is not reported in this branch.
  if ((made.Kind == iekTEXT || made.Kind == iekMEMO) && fVS.ObjEditOnNewText) {
    fVS.TextEditing = h;
    ActivateTextEdit();
  } else {
    DoVectorialChanged();
  }
}

// The point after the last placed one of the polyline or angle being placed, at view point c
// (snapped to its direction from that point with Ctrl or Alt).
TPoint TVevozAdVect::pointByPointEnd(TPoint c, TShiftState Shift) const {
  if (!CtrlOrAltHeld(Shift)) return c;
  TPoint from{fVS.InsertingPolylineLastX, fVS.InsertingPolylineLastY};
  // A polyline snaps from the last placed view position. An angle keeps its points in image
  // pixels, so its last one is mapped to the view first: point 0 until the vertex is placed, the
  // vertex from then on.
  if (fVS.Inserting == iekANGLE) {
    if (fVS.InsertingAngleObject < 0 || size_t(fVS.InsertingAngleObject) >= fVS.ObjHeap.size()) return c;
    const TIEVObject& o = fVS.ObjHeap[size_t(fVS.InsertingAngleObject)];
    const TPoint& p = o.AnglePoints[o.AnglePoints[1].X == IEVUnplaced ? 0 : 1];
    from = TPoint{ObjXBmp2Scr(p.X, o.Layer), ObjYBmp2Scr(p.Y, o.Layer)};
  }
  IESnapLineDirection(from.X, from.Y, c.X, c.Y);
  return c;
}

// The rubber line from the last placed point of a polyline (button up) or of an angle to the
// mouse; an angle shows its placed sides too.
void TVevozAdVect::drawPointByPointBand(TIECanvas& C) {
  const TPoint mouse{fVS.VMoveX, fVS.VMoveY};
  std::vector<TPoint> pts;
  if (fVS.Inserting == iekPOLYLINE) {
    // With the button held, moves add points themselves, so there is no open end to bridge.
    if (fInteract.Pressed || fVS.InsertingPolylineObject < 0) return;
    pts = {TPoint{fVS.InsertingPolylineLastX, fVS.InsertingPolylineLastY}, mouse};
  } else {
    if (fVS.InsertingAngleObject < 0 || size_t(fVS.InsertingAngleObject) >= fVS.ObjHeap.size()) return;
    const TIEVObject& o = fVS.ObjHeap[size_t(fVS.InsertingAngleObject)];
    if (o.Kind != iekANGLE) return;
    // The mouse stands in for the first unplaced point. With two points placed this gives two
    // sides, with one placed a single side.
    for (const TPoint& p : o.AnglePoints) {
      if (p.X == IEVUnplaced) {
        pts.push_back(mouse);
        break;
      }
      pts.push_back(TPoint{ObjXBmp2Scr(p.X, o.Layer), ObjYBmp2Scr(p.Y, o.Layer)});
    }
  }
  // Pairs that fall on the same pixel are skipped, so no dot appears under a mouse that has not
  // moved away yet.
  for (size_t i = 1; i < pts.size(); ++i)
    if (pts[i - 1] != pts[i]) C.DrawLine(pts[i - 1].X, pts[i - 1].Y, pts[i].X, pts[i].Y);
}

// Called with the back buffer as target, it picks one of three ways: plain outlines on its canvas,
// measuring objects through a TIECanvas, or dotted lines for point-by-point placing and range
// selection.
void TVevozAdVect::drawRubberBand(TIEBitmap* target) {
  const bool placing = fInteract.Pressed && fVS.Inserting != iekNONE && fVS.Inserting != iekPOLYLINE &&
                       fVS.Inserting != iekANGLE;
  const bool pointByPoint = fVS.Inserting == iekPOLYLINE || fVS.Inserting == iekANGLE;
  if (!placing && !fVS.RangeSelecting && !pointByPoint) return;
  if (placing && !(fVS.Inserting == iekRULER && !fVS.DragLen)) {
    // Outlines go straight onto the back buffer's canvas, which honours the pen's mode.
    fVS.BandTarget = target->Canvas();
    // BandTarget had to be set before these calls. Without it, bandCanvas returns null and the
    // same methods merely invalidate the area.
    if (isLineKind(fVS.Inserting))
      DrawInsertingLine(false);
    else if (fVS.Inserting == iekELLIPSE)
      DrawInsertingEllipse(false);
    else
      DrawInsertingBox(false);
    fVS.BandTarget = nullptr;
    return;
  }
  TIECanvas C(target->Canvas(), false, true);
  fVS.BandCanvas = &C;
  // C is local, so the pointer to it must not outlive this call. The destructor clears it on each
  // of the returns below and when drawing throws.
  struct Done {
    TIECanvas*& c;
    ~Done() { c = nullptr; }
  } done{fVS.BandCanvas};
  if (fVS.Inserting == iekANGLE) {
    DrawInsertingAngle();
    return;
  }
  if (placing) {
    DrawInsertingRuler();
    return;
  }
  // The rubber line of a polyline placed point by point, and the range being selected: dotted.
  C.Pen()->SetColor(clBlack);
  C.Pen()->SetStyle(psDot);
  C.Pen()->SetWidth(1);
  C.Pen()->SetMode(pmCopy);
  C.Brush()->SetStyle(bsClear);
  if (pointByPoint) {
    drawPointByPointBand(C);
    return;
  }
  const int32_t x1 = fInteract.MouseDownX, y1 = fInteract.MouseDownY, x2 = fVS.VMoveX, y2 = fVS.VMoveY;
  // Sorted because the drag may go in any direction, and one pixel larger because right and bottom
  // are exclusive.
  C.Rectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
}

void TVevozAdVect::invalidateBand() {
  const int32_t x1 = fInteract.MouseDownX, y1 = fInteract.MouseDownY, x2 = fVS.VMoveX, y2 = fVS.VMoveY;
  // One pixel of margin on every side, plus one for the exclusive right and bottom.
  InvalidateRect(
      TRect{std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 2, std::max(y1, y2) + 2});
}

TCanvas* TVevozAdVect::bandCanvas() {
  if (!fVS.BandTarget) return nullptr;
  // The pen is assigned at every use, so a change to InsertingPen shows at the next paint.
  fVS.BandTarget->Pen()->Assign(fVS.InsertingPen.get());
  fVS.BandTarget->Brush()->SetStyle(bsClear);
  return fVS.BandTarget;
}

void TVevozAdVect::DrawInsertingLine(bool Erase) {
  // Has two uses: during a paint, with a band target set, it draws; otherwise, or when asked to
  // erase, it just invalidates and leaves the result to the next paint. The box and ellipse
  // versions work alike.
  TCanvas* C = Erase ? nullptr : bandCanvas();
  if (!C) return invalidateBand();
  C->MoveTo(fInteract.MouseDownX, fInteract.MouseDownY);
  C->LineTo(fVS.VMoveX, fVS.VMoveY);
}

void TVevozAdVect::DrawInsertingBox(bool Erase) {
  TCanvas* C = Erase ? nullptr : bandCanvas();
  if (!C) return invalidateBand();
  const int32_t x1 = fInteract.MouseDownX, y1 = fInteract.MouseDownY, x2 = fVS.VMoveX, y2 = fVS.VMoveY;
  C->Rectangle(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
}

void TVevozAdVect::DrawInsertingEllipse(bool Erase) {
  TCanvas* C = Erase ? nullptr : bandCanvas();
  if (!C) return invalidateBand();
  const int32_t x1 = fInteract.MouseDownX, y1 = fInteract.MouseDownY, x2 = fVS.VMoveX, y2 = fVS.VMoveY;
  C->Ellipse(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1);
}

void TVevozAdVect::DrawInsertingRuler() {
  if (!fVS.BandCanvas) return invalidateBand();
  // A throwaway ruler from the template, running from the press to the mouse. It goes through
  // drawMeasureObject, so the ruler looks the same during the drag as after it.
  TIEVObject r = fVS.NewObj;
  applyKind(r, iekRULER);
  const int32_t L = r.Layer;
  r.x1 = objXScr2Bmp(fInteract.MouseDownX, L), r.y1 = objYScr2Bmp(fInteract.MouseDownY, L);
  r.x2 = objXScr2Bmp(fVS.VMoveX, L), r.y2 = objYScr2Bmp(fVS.VMoveY, L);
  TRect plim{};
  drawMeasureObject(fVS.BandCanvas, r, IEV_NEW_OBJECT, 1, true, ZoomX() / 100.0, ZoomY() / 100.0, plim,
                    false);
}

void TVevozAdVect::DrawInsertingAngle() {
  if (!fVS.BandCanvas) {
    Invalidate();
    return;
  }
  // The placed sides and the one to the mouse.
  fVS.BandCanvas->Pen()->SetColor(clBlack);
  fVS.BandCanvas->Pen()->SetStyle(psDot);
  fVS.BandCanvas->Pen()->SetWidth(1);
  fVS.BandCanvas->Pen()->SetMode(pmCopy);
  fVS.BandCanvas->Brush()->SetStyle(bsClear);
  drawPointByPointBand(*fVS.BandCanvas);
  // With two points placed, the angle itself with its arc and value, the mouse as its third point.
  const int32_t h = fVS.InsertingAngleObject;
  if (h < 0 || size_t(h) >= fVS.ObjHeap.size() || fVS.ObjHeap[size_t(h)].Kind != iekANGLE) return;
  TIEVObject& o = fVS.ObjHeap[size_t(h)];
  if (o.AnglePoints[1].X == IEVUnplaced || o.AnglePoints[2].X != IEVUnplaced) return;
  // The mouse is put into the stored object for a moment, because AngleText and GetAngleValue look
  // the angle up by its handle. It has to be taken out again, or the check above would stop the
  // live drawing at the next paint.
  o.AnglePoints[2] = TPoint{objXScr2Bmp(fVS.VMoveX, o.Layer), objYScr2Bmp(fVS.VMoveY, o.Layer)};
  TRect plim{};
  drawMeasureObject(fVS.BandCanvas, o, h, 1, true, ZoomX() / 100.0, ZoomY() / 100.0, plim, false);
  o.AnglePoints[2] = TPoint{IEVUnplaced, IEVUnplaced};
}

void TVevozAdVect::dropGestureUndo() {
  // The snapshot taken at the press goes again (none was taken without an undo limit).
  if (fVS.ObjUndoMode == ieumSeparated) {
    if (fVS.ObjUndoLimit > 0) ObjClearUndo();
    return;
  }
  // The shared store may hold older object entries of earlier gestures: only this one goes.
  TIEUndoStore* store = Proc() ? Proc()->UndoStore() : nullptr;
  if (!store || !fVS.GestureUndoEntry) return;
  // Searched from the newest entry down, since the gesture's own entry was the last when it was
  // noted. The stored pointer serves as an identity to compare with and is not followed.
  for (int32_t i = store->Count() - 1; i >= 0; --i)
    if (store->GetUndoObjects(i) == fVS.GestureUndoEntry && store->GetUndoSources(i) == ieuObject) {
      store->ClearAt(i);
      break;
    }
  fVS.GestureUndoEntry = nullptr;
}

// ---------------------------------------------------------------- polyline points

std::vector<TPoint> TVevozAdVect::editedPolylinePoints(int32_t& hobj) {
  // hobj stays -1 unless exactly one object is selected and it is a polyline with points. The
  // callers rely on this pairing: a valid handle means that the list is not empty.
  hobj = -1;
  if (fVS.SelObj.size() != 1) return {};
  const int32_t h = fVS.SelObj.front();
  const TIEVObject& o = fVS.ObjHeap[size_t(h)];
  if (o.Kind != iekPOLYLINE || o.PolyPoints.empty()) return {};
  hobj = h;
  // As the polyline is drawn.
  std::vector<TPoint> pts;
  pts.reserve(o.PolyPoints.size());
  for (const TPoint& p : o.PolyPoints) {
    const TPoint s = IEVPolylinePointShown(o, p);
    pts.push_back(TPoint{IEVDrawCoord(ObjXBmp2Scr(s.X, o.Layer)), IEVDrawCoord(ObjYBmp2Scr(s.Y, o.Layer))});
  }
  return pts;
}

int32_t TVevozAdVect::PolylinePointAt(int32_t X, int32_t Y) {
  int32_t h = -1;
  const std::vector<TPoint> pts = editedPolylinePoints(h);
  // The tolerance is 3 screen pixels on each axis, independent of the zoom. Where points lie on
  // top of one another, the lowest index wins.
  for (size_t i = 0; i < pts.size(); ++i)
    if (std::abs(X - pts[i].X) <= 3 && std::abs(Y - pts[i].Y) <= 3) return int32_t(i);
  return -1;
}

int32_t TVevozAdVect::PolylineSegmentAt(int32_t X, int32_t Y) {
  int32_t h = -1;
  const std::vector<TPoint> pts = editedPolylinePoints(h);
  if (h < 0) return -1;
  const size_t n = pts.size();
  // Four points have three segments when open and four when closed, the last leading from point 3
  // back to point 0 through the modulo. A valid handle guarantees n of at least 1, so n - 1 cannot
  // wrap.
  const size_t segments = fVS.ObjHeap[size_t(h)].PolyClosed ? n : n - 1;
  for (size_t i = 0; i < segments && n > 1; ++i) {
    const TPoint& a = pts[i];
    const TPoint& b = pts[(i + 1) % n];
    if (IEDistanceToSegment(X, Y, a.X, a.Y, b.X, b.Y) < 1.5) return int32_t(i);
  }
  return -1;
}

void TVevozAdVect::DrawPolylineEditPoints(TIEBitmap* target) {
  if (!target || target->Width() < 1 || target->Height() < 1) return;
  int32_t h = -1;
  const std::vector<TPoint> pts = editedPolylinePoints(h);
  if (pts.empty()) return;
  TIECanvas C(target->Canvas(), false, true);
  C.Brush()->SetColor(clRed);
  C.Brush()->SetStyle(bsSolid);
  C.Pen()->SetColor(clBlack);
  C.Pen()->SetStyle(psSolid);
  C.Pen()->SetMode(pmCopy);
  C.Pen()->SetWidth(1);
  // Drawn 3 pixels around each point, which matches the reach of PolylinePointAt.
  for (const TPoint& p : pts) C.Rectangle(p.X - 3, p.Y - 3, p.X + 3, p.Y + 3);
}

namespace {

// A polyline's scale from its points to bitmap pixels on one axis; 1 for a base of no extent, so
// that a point moved off such a line gives it an extent again.
double pointScale(int32_t a, int32_t b, int32_t base1, int32_t base2) {
  // A rectangle from 100 to 300 over a base from 0 to 100 gives 2. A negative result means that
  // the polyline is mirrored on this axis.
  return base1 == base2 ? 1.0 : (double(b) - a) / (double(base2) - base1);
}

// The rectangle becomes the box of the shown points and the base the box of the stored ones; a
// mirrored polyline stays mirrored.
void reboundPolyline(TIEVObject& o) {
  if (o.PolyPoints.empty()) return;
  // The scales are taken before the rectangle and the base change, and both are then rebuilt from
  // the same points, so the points that were not touched stay where they are shown.
  const double sx = pointScale(o.x1, o.x2, o.PolyBaseX1, o.PolyBaseX2);
  const double sy = pointScale(o.y1, o.y2, o.PolyBaseY1, o.PolyBaseY2);
  double l = 0, t = 0, r = 0, b = 0;
  int32_t bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
  for (size_t i = 0; i < o.PolyPoints.size(); ++i) {
    const TPoint& p = o.PolyPoints[i];
    // With base 0 to 100 and rectangle 0 to 200, the scale is 2. Moving the last point from 100 to
    // 150 shows it at 300; the rectangle becomes 0 to 300 and the base 0 to 150, which is again a
    // scale of 2.
    const double x = o.x1 + (double(p.X) - o.PolyBaseX1) * sx, y = o.y1 + (double(p.Y) - o.PolyBaseY1) * sy;
    if (i == 0) {
      l = r = x, t = b = y;
      bx1 = bx2 = p.X, by1 = by2 = p.Y;
      continue;
    }
    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
    bx1 = std::min(bx1, p.X), bx2 = std::max(bx2, p.X), by1 = std::min(by1, p.Y), by2 = std::max(by2, p.Y);
  }
  const bool flipX = sx < 0, flipY = sy < 0;
  const int32_t L = roundEven(l), T = roundEven(t), R = roundEven(r), B = roundEven(b);
  // For a mirrored axis the larger value goes into the first coordinate, so the next scale
  // computed from the pair comes out negative again.
  o.x1 = flipX ? R : L, o.x2 = flipX ? L : R;
  o.y1 = flipY ? B : T, o.y2 = flipY ? T : B;
  o.PolyBaseX1 = bx1, o.PolyBaseY1 = by1, o.PolyBaseX2 = bx2, o.PolyBaseY2 = by2;
}

TRect widened(const TRect& r, int32_t by) {
  return TRect{std::min(r.Left, r.Right) - by, std::min(r.Top, r.Bottom) - by, std::max(r.Left, r.Right) + by,
               std::max(r.Top, r.Bottom) + by};
}

} // namespace

void TVevozAdVect::movePolylinePoint(int32_t X, int32_t Y) {
  int32_t h = -1;
  // Called for the handle alone; the returned points are not needed.
  editedPolylinePoints(h);
  if (h < 0) return;
  TIEVObject& o = fVS.ObjHeap[size_t(h)];
  if (fVS.CurPolylineGrip < 0 || fVS.CurPolylineGrip >= o.PolyPointsCount()) return;
  const double zx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0, zy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
  // The whole offset since the press, so that rounding does not add up.
  const double dx = std::trunc((X - fInteract.MouseDownX) * zx), dy = std::trunc((Y - fInteract.MouseDownY) * zy);
  // The offset is divided by the scale noted at the press: 10 image pixels at a scale of 2 move
  // the stored point by 5. MouseDown made sure that neither scale is 0.
  const TPoint to{ClampToInt32(int64_t(fVS.PolylineGripStart.X) + roundEven(dx / fVS.PolylineGripScaleX)),
                  ClampToInt32(int64_t(fVS.PolylineGripStart.Y) + roundEven(dy / fVS.PolylineGripScaleY))};
  TPoint& p = o.PolyPoints[size_t(fVS.CurPolylineGrip)];
  // Moves too small to change the stored point cause no repaint and do not mark the drawing as
  // changed.
  if (p == to) return;
  // Taken before the point moves, so that the area left behind is repainted along with the new
  // one.
  const TRect before = objViewRect(o);
  p = to;
  reboundPolyline(o);
  fVS.VectorialChanged = true;
  fVS.PolylineEdited = true;
  const TRect after = objViewRect(o);
  if (fVS.ObjLockPaint == 0) {
    // The margin of 8 pixels leaves room for the edit markers, which reach beyond the outline.
    const TRect a = widened(before, 8), b = widened(after, 8);
    InvalidateRect(TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                         std::max(a.Bottom, b.Bottom)});
  }
  Update();
}

void TVevozAdVect::releasePolylinePoint(int32_t X, int32_t Y, TShiftState Shift) {
  // Only the polyline pressed on, should the release have selected another.
  if (fVS.SelObj.size() != 1 || fVS.SelObj.front() != fVS.EditedPolyline) return;
  const int32_t h = fVS.SelObj.front();
  TIEVObject& o = fVS.ObjHeap[size_t(h)];
  if (o.Kind != iekPOLYLINE) return;
  if (fVS.CurPolylineGrip >= 0 && Shift.Contains(ssCtrl)) {
    // A polyline keeps at least three points.
    if (fVS.CurPolylineGrip < o.PolyPointsCount() && o.PolyPointsCount() - 1 >= 3) {
      // The rectangle and the base may have hung on the removed point, so they are rebuilt at
      // once.
      o.PolyPoints.erase(o.PolyPoints.begin() + fVS.CurPolylineGrip);
      reboundPolyline(o);
      fVS.VectorialChanged = true;
      fVS.PolylineEdited = true;
    }
  } else if (fVS.CurPolylineIntraGrip >= 0 && fVS.CurPolylineIntraGrip < o.PolyPointsCount()) {
    const TPoint c = fVS.AllowOutOfBitmapPolylines ? TPoint{X, Y} : clampToLayer(X, Y);
    // A polyline squeezed to no extent on an axis takes the point as if unscaled there.
    double sx = pointScale(o.x1, o.x2, o.PolyBaseX1, o.PolyBaseX2);
    double sy = pointScale(o.y1, o.y2, o.PolyBaseY1, o.PolyBaseY2);
    // The scales divide below, so 0 cannot stay.
    if (sx == 0) sx = 1;
    if (sy == 0) sy = 1;
    const TPoint p{roundEven((double(objXScr2Bmp(c.X, o.Layer)) - o.x1) / sx + o.PolyBaseX1),
                   roundEven((double(objYScr2Bmp(c.Y, o.Layer)) - o.y1) / sy + o.PolyBaseY1)};
    // Segment i runs from point i to point i + 1, so the new point goes in at i + 1. For the
    // closing segment of four points, i is 3 and the point is appended at the end.
    o.PolyPoints.insert(o.PolyPoints.begin() + fVS.CurPolylineIntraGrip + 1, p);
    reboundPolyline(o);
    fVS.VectorialChanged = true;
    fVS.PolylineEdited = true;
  }
}

// ---------------------------------------------------------------- cursors, hint, extended objects

void TVevozAdVect::showObjCursor(TCursor Cursor) {
  if (Cursor == crDefault) {
    // The view's cursor is restored only if this code had replaced it, so a cursor set elsewhere
    // is left alone.
    if (fVS.ObjCursorShown) RestoreCursor();
    fVS.ObjCursorShown = false;
    return;
  }
  SetTempCursor(Cursor, false);
  fVS.ObjCursorShown = true;
}

namespace {

// The cursor over a grip: corners on the main diagonal, corners on the other diagonal and the
// angle points, sides, moving.
TCursor gripCursor(TIEVGripping g) {
  switch (g) {
  case iegrTopLeft:
  case iegrBottomRight: return 1786;
  case iegrTranslation: return 1790;
  case iegrTopRight:
  case iegrBottomLeft:
  case iegrAngle0:
  case iegrAngle1:
  case iegrAngle2: return 1788;
  case iegrLeft:
  case iegrRight: return 1789;
  case iegrUpper:
  case iegrBottom: return 1787;
  default: return crDefault;
  }
}

} // namespace

void TVevozAdVect::trackCursor(int32_t X, int32_t Y, TShiftState Shift) {
  const TIEMouseInteractVt m = fVS.MouseInteractVt;
  if (m.Contains(miEditPolyline)) {
    // Points are tested before segments, since a point also lies on the segments that meet in it.
    // MouseDown uses the same order, so the cursor announces what a press would catch.
    if (PolylinePointAt(X, Y) >= 0)
      showObjCursor(Shift.Contains(ssCtrl) ? 1792 : 1790);
    else if (PolylineSegmentAt(X, Y) >= 0)
      showObjCursor(1791);
    else
      showObjCursor(crDefault);
  } else if (m.Contains(miObjectSelect)) {
    int32_t layer = FindLayerAt(X, Y);
    // The same fallback to layer 0 as in MouseDown, for the same agreement between cursor and
    // press.
    if (layer < 0 || layer >= LayersCount()) layer = 0;
    showObjCursor(gripCursor(gripAt(X, Y, layer)));
  } else {
    showObjCursor(crDefault);
  }
}

void TVevozAdVect::trackHint(int32_t X, int32_t Y) {
  if (!fVS.ShowHint || ClientWidth() <= 0 || ClientHeight() <= 0) return;
  double value = 0;
  const std::string text = MeasureHintText(fInteract.MouseDownX, fInteract.MouseDownY, X, Y, value);
  DrawMeasureHint(X, Y, text);
}

int32_t TVevozAdVect::extendedObjectAt(int32_t X, int32_t Y) {
  double d = 0;
  const int32_t h = findObjectAt(X, Y, false, d);
  // The object must lie directly under the mouse, at distance 0; being merely near does not count
  // here.
  if (h < 0 || d != 0) return -1;
  const TIEVObject& o = fVS.ObjHeap[size_t(h)];
  return o.Kind == iekEXTENDED && o.extendedObject ? h : -1;
}

void TVevozAdVect::trackExtendedObject(int32_t X, int32_t Y, TShiftState Shift) {
  const int32_t h = extendedObjectAt(X, Y);
  // The instances are held while they run: a handler may remove its own object.
  const std::shared_ptr<TIEExtendedObject> under = h >= 0 ? fVS.ObjHeap[size_t(h)].extendedObject : nullptr;
  // Leave and enter are sent when the object under the mouse changes, also when it changes to or
  // from none. Moves go to the current one every time.
  if (h != fVS.MouseOver) {
    // The one left may have gone or changed meanwhile.
    std::shared_ptr<TIEExtendedObject> left;
    if (fVS.MouseOver >= 0 && size_t(fVS.MouseOver) < fVS.ObjHeap.size() &&
        fVS.ObjHeap[size_t(fVS.MouseOver)].Kind == iekEXTENDED)
      left = fVS.ObjHeap[size_t(fVS.MouseOver)].extendedObject;
    // Updated before the notifications, so a handler that causes another mouse move does not
    // trigger the same change again.
    fVS.MouseOver = h;
    if (left) left->MouseLeave();
    if (under) under->MouseEnter();
  }
  if (under) under->MouseMove(Shift, X, Y);
}

// ---------------------------------------------------------------- the handlers

void TVevozAdVect::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdView::MouseDown(Button, Shift, X, Y);
  // Remembered beyond this call: placing a polyline and selecting depend on it, and MouseMove
  // swallows the first move after a double click.
  fVS.DoubleClicking = Shift.Contains(ssDouble);
  fVS.MouseDownLayer = FindLayerAt(X, Y);
  if (fVS.MouseDownLayer < 0 || fVS.MouseDownLayer >= LayersCount()) fVS.MouseDownLayer = 0;
  fVS.SavedUndo = false;
  fVS.SelectOnMouseDown_WasSelected = false;
  // The resets above hold for every button, while the rest needs the left one and a bitmap with an
  // extent.
  if (Button != mbLeft || !IsIEBitmapValid() || IEBitmap_Width() < 1 || IEBitmap_Height() < 1) return;
  if (fVS.TextEditing >= 0) {
    // A press outside the editor commits the text being edited.
    DeactivateTextEdit();
    fVS.TextEditing = -1;
    Update();
  }
  // The state of the previous gesture is cleared before anything can set it anew; -1 stands for no
  // point, no segment and no polyline.
  fVS.CurPolylineIntraGrip = -1;
  fVS.CurPolylineGrip = -1;
  fVS.EditedPolyline = -1;
  fVS.PolylineEdited = false;
  fVS.GestureUndoEntry = nullptr;
  // The undo snapshot is taken when a gesture starts, not at later presses of a polyline or angle
  // in progress, so placing all its points makes a single undo step.
  if (fVS.Inserting == iekNONE) {
    fVS.VectorialChanged = false;
    ObjAutoSaveUndo();
    // In the shared store the gesture's entry is known by its snapshot, should the release have
    // to take it back.
    if (fVS.SavedUndo && fVS.ObjUndoMode == ieumShared && Proc()) {
      const TIEUndoStore* store = Proc()->UndoStore();
      const int32_t n = store->Count();
      if (n > 0 && store->GetUndoSources(n - 1) == ieuObject)
        fVS.GestureUndoEntry = store->GetUndoObjects(n - 1);
    }
  }
  const TIEMouseInteractVt m = fVS.MouseInteractVt;
  // The first mode found in this order wins when several are set. The measuring drag is treated as
  // a line being inserted, and DragLen later keeps it from becoming an object.
  static const struct {
    TIEMouseInteractVtItems Mode;
    TIEVObjectKind Kind;
  } placing[] = {{miPutLine, iekLINE},     {miPutLineLabel, iekLINELABEL}, {miPutRuler, iekRULER},
                 {miPutBox, iekBOX},       {miPutEllipse, iekELLIPSE},     {miPutBitmap, iekBITMAP},
                 {miPutText, iekTEXT},     {miPutMemo, iekMEMO},           {miDragLen, iekLINE},
                 {miPutExtendedObject, iekEXTENDED}};
  bool taken = false;
  fVS.DragLen = false;
  for (const auto& p : placing)
    if (m.Contains(p.Mode)) {
      fVS.Inserting = p.Kind;
      fVS.DragLen = p.Mode == miDragLen;
      taken = true;
      break;
    }
  // A measuring drag shows its length while it runs.
  if (fVS.DragLen) fVS.ShowHint = true;
  // The second press of a double click does not place an angle point, which would otherwise fall
  // on the one just set.
  if (!taken && m.Contains(miPutAngle) && !fVS.DoubleClicking) {
    pressAngle(X, Y, Shift);
    taken = true;
  }
  if (!taken && m.Contains(miPutPolyLine)) {
    pressPolyline(X, Y, Shift);
    taken = true;
  }
  if (!taken && m.Contains(miEditPolyline)) {
    const TPoint c = fVS.AllowOutOfBitmapPolylines ? TPoint{X, Y} : clampToLayer(X, Y);
    fVS.CurPolylineGrip = PolylinePointAt(c.X, c.Y);
    editedPolylinePoints(fVS.EditedPolyline);
    if (fVS.CurPolylineGrip < 0) {
      fVS.CurPolylineIntraGrip = PolylineSegmentAt(c.X, c.Y);
    } else {
      // A grip of 0 or more implies a single selected polyline, so front() is valid here.
      const TIEVObject& o = fVS.ObjHeap[size_t(fVS.SelObj.front())];
      fVS.PolylineGripStart = o.PolyPoints[size_t(fVS.CurPolylineGrip)];
      // The starting point and the scales are fixed for the whole drag, because reboundPolyline
      // rewrites the rectangle and the base at every step.
      fVS.PolylineGripScaleX = pointScale(o.x1, o.x2, o.PolyBaseX1, o.PolyBaseX2);
      fVS.PolylineGripScaleY = pointScale(o.y1, o.y2, o.PolyBaseY1, o.PolyBaseY2);
      if (fVS.PolylineGripScaleX == 0) fVS.PolylineGripScaleX = 1;
      if (fVS.PolylineGripScaleY == 0) fVS.PolylineGripScaleY = 1;
    }
    taken = true;
  }
  if (!taken && m.Contains(miObjectSelect)) {
    if (!fVS.DoubleClicking) {
      fVS.Gripping = gripAt(X, Y, fVS.MouseDownLayer);
      // A press that would move the selection is also checked against the object under the mouse,
      // so another object lying there can be picked instead.
      if ((fVS.Gripping == iegrNone || (fVS.Gripping == iegrTranslation && !fVS.UseCentralGrip)) &&
          fVS.SelectOnMouseDown) {
        clickSelect(X, Y, Shift, true);
        // Looked up again because the selection may just have changed. This lets one press both
        // select an object and begin to drag it.
        fVS.Gripping = gripAt(X, Y, fVS.MouseDownLayer);
      }
      // Notes the starting rectangles, from which applyGrip takes the ratio to keep.
      if (fVS.Gripping != iegrNone)
        for (int32_t h : fVS.SelObj) {
          TIEVObject& o = fVS.ObjHeap[size_t(h)];
          o.lx1 = o.x1, o.ly1 = o.y1, o.lx2 = o.x2, o.ly2 = o.y2;
        }
    } else {
      double d = 0;
      const int32_t h = findObjectAt(X, Y, true, d);
      if (h >= 0) {
        DoObjectDblClick(h);
        editTextOnDoubleClick(h, d);
      }
    }
    if (const int32_t e = extendedObjectAt(X, Y); e >= 0) {
      // Holds a share of the instance during the call, in case its handler removes the object from
      // the view.
      const std::shared_ptr<TIEExtendedObject> x = fVS.ObjHeap[size_t(e)].extendedObject;
      x->MouseDown(Button, Shift, X, Y);
    }
  }
  const TPoint c = clampToLayer(X, Y);
  // The moving end starts at the press, clamped to the layer, and the applied offset starts at 0;
  // dragGrip relies on the latter when it works out its first step.
  fVS.VMoveX = c.X, fVS.VMoveY = c.Y;
  fVS.lx = fVS.ly = 0;
}

void TVevozAdVect::editTextOnDoubleClick(int32_t h, double Distance) {
  // The handler of the double click may have removed or changed the object.
  if (h < 0 || size_t(h) >= fVS.ObjHeap.size() || Distance != 0) return;
  const TIEVObjectKind k = fVS.ObjHeap[size_t(h)].Kind;
  if (k != iekTEXT && k != iekMEMO) return;
  // Asked before the selection is cleared, so that an object already selected is not reported as
  // newly selected.
  const bool wasSelected = isSel(h);
  const std::vector<int32_t> was = fVS.SelObj;
  for (int32_t o : was)
    if (o != h) DoUserDeselectObject(o);
  UnSelAllObjects();
  AddSelObject(h);
  if (!wasSelected) DoUserSelectObject(h);
  // Set before the editor is activated, as in releaseCreated.
  fVS.TextEditing = h;
  ActivateTextEdit();
  Update();
}

void TVevozAdVect::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // The first move after a double click is swallowed, so the small shake of the hand does not turn
  // the click into a drag.
  if (fVS.DoubleClicking) {
    fVS.DoubleClicking = false;
    return;
  }
  // The hint is taken off before anything is redrawn, because its saved background belongs to the
  // present picture. trackHint draws it again at the end.
  showHint(false);
  TVevozAdView::MouseMove(Shift, X, Y);
  const bool captured = fInteract.Pressed && fInteract.PressButton == mbLeft;
  // A move reported at the very pixel of the press is no drag.
  if (captured && X == fInteract.MouseDownX && Y == fInteract.MouseDownY) return;
  fVS.MovX = X, fVS.MovY = Y;
  const TPoint c = clampToLayer(X, Y);
  // Gets both points: the raw one for hit tests and for cases allowed to leave the layer, and the
  // clamped one for the rest.
  moveStep(Shift, X, Y, c, captured);
  trackHint(X, Y);
  if (fVS.Inserting == iekNONE) trackExtendedObject(X, Y, Shift);
}

void TVevozAdVect::moveStep(TShiftState Shift, int32_t X, int32_t Y, TPoint c, bool captured) {
  if (!captured) {
    // With the button up, an object placed point by point still follows the mouse, so its open end
    // is kept up to date for the rubber line.
    if ((fVS.Inserting == iekPOLYLINE && fVS.InsertingPolylineObject >= 0) ||
        (fVS.Inserting == iekANGLE && fVS.InsertingAngleObject >= 0)) {
      const TPoint e = pointByPointEnd(c, Shift);
      fVS.VMoveX = e.X, fVS.VMoveY = e.Y;
      Update();
      return;
    }
    // The search through the objects is skipped when nobody listens.
    if (OnObjectOver && fVS.Inserting == iekNONE) {
      double d = 0;
      const int32_t h = findObjectAt(X, Y, false, d);
      if (h >= 0) DoObjectOver(h);
    }
    if (fVS.Inserting == iekNONE) trackCursor(X, Y, Shift);
    return;
  }
  if (fVS.Inserting != iekNONE) {
    fVS.VStable = 1;
    MouseMoveScroll();
    if (fVS.Inserting == iekPOLYLINE && fVS.InsertingPolylineObject >= 0) {
      // Freehand: every move with the button held adds a point.
      const TPoint p = fVS.AllowOutOfBitmapPolylines ? TPoint{X, Y} : c;
      AddPolyLinePoint(fVS.InsertingPolylineObject, objXScr2Bmp(p.X, fVS.NewObj.Layer),
                       objYScr2Bmp(p.Y, fVS.NewObj.Layer));
      fVS.InsertingPolylineLastX = p.X, fVS.InsertingPolylineLastY = p.Y;
      Update();
      return;
    }
    if (fVS.Inserting == iekANGLE) {
      const TPoint e = pointByPointEnd(c, Shift);
      fVS.VMoveX = e.X, fVS.VMoveY = e.Y;
      Update();
      return;
    }
    // A measuring drag may leave the layer, as it creates nothing there.
    int32_t ex = fVS.DragLen ? X : c.X, ey = fVS.DragLen ? Y : c.Y;
    const int32_t px = fInteract.MouseDownX, py = fInteract.MouseDownY;
    if (CtrlOrAltHeld(Shift)) {
      if (isLineKind(fVS.Inserting)) {
        IESnapLineDirection(px, py, ex, ey);
      } else if (fVS.Inserting == iekBOX || fVS.Inserting == iekELLIPSE || fVS.Inserting == iekEXTENDED ||
                 fVS.Inserting == iekMEMO) {
        // The longer side sets both: from a press at (10, 10), the mouse at (50, 30) gives a side
        // of 40 and the end (50, 50). The signs keep the quadrant in which the mouse lies.
        const int32_t side = std::max(std::abs(ex - px), std::abs(ey - py));
        ex = px + (ex >= px ? side : -side);
        ey = py + (ey >= py ? side : -side);
      }
    }
    if (fVS.Inserting == iekBITMAP &&
        (Shift.Contains(ssAlt) || ShiftKeyLock().Contains(iessAlt_MaintainAR) || fVS.NewObj.AspectRatio)) {
      // The picture keeps its proportions: the height follows the width.
      const TIEBitmap* b = GetObjBitmap(IEV_NEW_OBJECT);
      // A picture of 400 by 100 drawn 200 wide gets 200 * 100 / 400 = 50 in height. The product is
      // formed in 64 bits. As the width carries its sign, a drag to the left gives an end above
      // the press.
      if (b && b->Width() > 0) ey = py + int32_t(int64_t(ex - px) * b->Height() / b->Width());
    }
    if (!fVS.NewObj.Style.Contains(ievsSizeable)) {
      // A template that cannot be sized is carried at its size: the press point goes with the
      // mouse, and the release places it there.
      fInteract.MouseDownX = ex, fInteract.MouseDownY = ey;
    }
    // This is the end that the rubber band draws to and that releaseCreated uses for the object.
    fVS.VMoveX = ex, fVS.VMoveY = ey;
    Update();
    return;
  }
  // Without a grip, the drag selects a range or moves a polyline point; dragGrip is reached only
  // with one.
  if (fVS.Gripping == iegrNone) {
    if (fVS.MouseInteractVt.Contains(miObjectSelect) && fVS.EnableRangeObjectsSelection)
      rangeSelect(c.X, c.Y, Shift);
    else if (fVS.MouseInteractVt.Contains(miEditPolyline) && fVS.CurPolylineGrip >= 0)
      movePolylinePoint(c.X, c.Y);
    return;
  }
  dragGrip(c.X, c.Y, Shift);
}

void TVevozAdVect::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdView::MouseUp(Button, Shift, X, Y);
  fVS.DoubleClicking = Shift.Contains(ssDouble);
  if (Button != mbLeft) return;
  // Compared with the press point, which moveStep carries along for templates that cannot be
  // sized.
  const bool moved = X != fInteract.MouseDownX || Y != fInteract.MouseDownY;
  const TIEMouseInteractVt m = fVS.MouseInteractVt;
  // Releasing the button does not end an object that is placed by several presses; it stays under
  // construction for the next one.
  const bool multiPress =
      (fVS.Inserting == iekPOLYLINE && fVS.PolylineEndingMode != ieemMouseUp) || fVS.Inserting == iekANGLE;
  // In this mode a click without a drag stamps nothing, unless one of the selecting modes is
  // active as well.
  const bool unstamped = !moved && m.Contains(miUnStampMode) && !m.Contains(miObjectSelect) &&
                         !m.Contains(miLineLen) && !m.Contains(miArea);
  if (!multiPress && !unstamped && fVS.TextEditing < 0) {
    if (fVS.Inserting == iekNONE) {
      // A press on the body of an object counts as a click as long as no offset has been applied,
      // even though it holds a move grip.
      if ((fVS.Gripping == iegrNone || (fVS.Gripping == iegrTranslation && fVS.lx == 0 && fVS.ly == 0)) &&
          !moved && (m.Contains(miObjectSelect) || m.Contains(miEditPolyline))) {
        // The release selects when the press was not meant to, or when the press hit an object
        // already selected and left the decision open.
        if (!fVS.SelectOnMouseDown || fVS.SelectOnMouseDown_WasSelected) clickSelect(X, Y, Shift, false);
      } else if (fVS.Gripping != iegrNone) {
        for (int32_t h : fVS.SelObj) {
          TIEVObject& o = fVS.ObjHeap[size_t(h)];
          // A side dragged past its opposite leaves the corners swapped, which is put right here.
          // Lines keep their direction and polylines their mirroring, so both are left out.
          if (!isLineKind(o.Kind) && o.Kind != iekPOLYLINE) IEOrderCoordinates(o.x1, o.y1, o.x2, o.y2);
        }
        DoVectorialChanged();
      }
    } else if (fVS.Inserting == iekPOLYLINE) {
      // Ended by the release: the polyline keeps the rectangle of its points.
      finishPolyline();
      // finishPolyline has cleared the flag, and without this the check further down would throw
      // away the undo snapshot of a polyline that was really added.
      fVS.VectorialChanged = true;
    } else {
      releaseCreated(X, Y, moved);
    }
    // Comes after the selecting above, which may have picked another object; the method compares
    // with EditedPolyline for that reason.
    releasePolylinePoint(X, Y, Shift);
    if (fVS.PolylineEdited) DoVectorialChanged();
  }
  fVS.CurPolylineGrip = fVS.CurPolylineIntraGrip = fVS.EditedPolyline = -1;
  fVS.PolylineEdited = false;
  // Kept for objects placed by several presses, so the next press carries on with them.
  if (!multiPress) fVS.Inserting = iekNONE;
  fVS.Gripping = iegrNone;
  fVS.RangeSelecting = false;
  // Set by drags and insertions while they run; the full repaint replaces what was drawn in the
  // meantime.
  if (fVS.VStable != 0) {
    fVS.VStable = 0;
    Invalidate();
  }
  Update();
  if (m.Contains(miObjectSelect)) {
    double d = 0;
    const int32_t h = findObjectAt(X, Y, true, d);
    if (h >= 0) DoObjectClick(h);
  }
  // The snapshot was taken at the press in case something changed. If nothing did, it goes again,
  // so that undo has no empty step.
  if (!fVS.VectorialChanged && fVS.SavedUndo) {
    fVS.SavedUndo = false;
    dropGestureUndo();
  }
  if (const int32_t e = extendedObjectAt(X, Y); e >= 0) {
    const std::shared_ptr<TIEExtendedObject> x = fVS.ObjHeap[size_t(e)].extendedObject;
    x->MouseUp(Button, Shift, X, Y);
  }
  // Comes last, so the hint is drawn over the finished picture.
  trackHint(X, Y);
}
