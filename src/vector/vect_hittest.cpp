// Which object lies under a point of the vector view, whether an object shows, and the grips
// drawn around selected objects.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "layers/layer.h"
#include "platform/gui/graphics.h"
#include "vector/vect_view.h"
#include "view/view_mouse_types.h"

namespace {

// The larger of x and 0x7FFFFFFF when x is 0: an open right or bottom edge.
int32_t openEdge(int32_t v) {
  // Zero alone is replaced, so a negative edge passes through unchanged and still limits the
  // overlap test.
  return v == 0 ? 0x7FFFFFFF : v;
}

} // namespace

// Distance in the object's own bitmap coordinates, by kind. findObjectAt compares these values
// across objects, so each branch must use the same unit; 0 is a direct hit, and the -1 for an
// object of no kind must stay negative to be skipped there.
double TVevozAdVect::ObjPointDistance(int32_t hobj, int32_t px, int32_t py) {
  const TIEVObject& o = objRef(hobj);
  // A clear brush makes a box, ellipse or closed polyline hit by its outline, unless
  // ObjBoxInnerSelectable lets the inside count too.
  const bool filled = o.BrushStyle != bsClear || fVS.ObjBoxInnerSelectable;
  const TRect r{o.x1, o.y1, o.x2, o.y2};
  switch (o.Kind) {
  case iekLINE:
  case iekLINELABEL: {
    double d = IEDistanceToSegment(px, py, o.x1, o.y1, o.x2, o.y2);
    // Half the pen width comes off, so the distance runs to the stroke's edge: with a width of 6,
    // a point 5 away gives 2 and a point 2 away gives 0.
    if (o.PenWidth > 1) d = std::max(d - o.PenWidth / 2.0, 0.0);
    // The label's last drawn box counts as part of the object, so the nearer of line and label
    // decides.
    if (o.Kind == iekLINELABEL) d = std::min(d, IERectBorderDistance(px, py, o.DrawnLabelBox, 1, true));
    return d;
  }
  case iekRULER:
    return IEDistanceToSegment(px, py, o.x1, o.y1, o.x2, o.y2);
  case iekBOX:
    return IERectBorderDistance(px, py, r, o.PenWidth, filled);
  case iekTEXT:
  case iekMEMO:
  case iekEXTENDED:
    // These kinds are passed as filled whatever their brush, so the inside of a text or extended
    // object can be picked even when its background is clear.
    return IERectBorderDistance(px, py, r, o.PenWidth, true);
  case iekELLIPSE:
    return IEDistanceToEllipse(px, py, r, o.PenWidth, filled);
  case iekARC:
    return IEDistanceToEllipse(px, py, r, o.PenWidth, false);
  case iekBITMAP: {
    const double d = IERectBorderDistance(px, py, r, 1, true);
    // The alpha test matters just for a point already on the picture, and only when the view asks
    // for it.
    if (d != 0 || !fVS.ObjBitmapHandleTransparencyOnSel) return d;
    TIEBitmap* b = GetObjBitmap(hobj);
    if (!b || b->Width() < 1 || b->Height() < 1 || !b->HasAlphaChannel()) return d;
    // The picture's pixel under the point; a rectangle of no width or height maps onto its first.
    auto index = [](int32_t p, int32_t a1, int32_t a2, int32_t n) {
      if (a2 == a1) return 0;
      // With x1 = 10, x2 = 110 and a picture 50 wide, a step is 2, so p = 60 gives column 25,
      // while p = 110 gives 50 and is held to 49. A mirrored rectangle works too, because
      // numerator and step both turn negative.
      const double v = std::nearbyint((double(p) - a1) / ((double(a2) - a1) / n));
      return int32_t(std::clamp(v, 0.0, double(n - 1)));
    };
    const int32_t bx = index(px, o.x1, o.x2, b->Width()), by = index(py, o.y1, o.y2, b->Height());
    // A transparent pixel reports 1000 rather than a negative value, so it still competes but
    // loses to an object that is closer than that.
    return b->GetAlpha(bx, by) == 0 ? 1000.0 : 0.0;
  }
  case iekPOLYLINE: {
    if (o.PolyPoints.empty()) return 1000000.0;
    double sx = 1, sy = 1;
    // The points are kept relative to the base box; sx and sy, with the two origins, carry them to
    // the object's present box without rewriting them.
    IEVPolylineScale(o, sx, sy);
    const int32_t n = o.PolyPointsCount();
    if (o.PolyClosed && filled &&
        IEPointInMappedPolygon(px, py, o.PolyPoints.data(), n, o.PolyBaseX1, o.PolyBaseY1, o.x1, o.y1, sx, sy))
      return 0.0;
    return IEDistanceToPolyline(px, py, o.PolyPoints.data(), o.PolyClosed, n, o.PolyBaseX1, o.PolyBaseY1, o.x1,
                                o.y1, sx, sy, o.PenWidth);
  }
  case iekANGLE: {
    TPoint pts[3];
    int32_t n = 0;
    // The points are placed in order, so the first unplaced one ends the list and an angle still
    // being drawn is measured by the points it has.
    while (n < 3 && o.AnglePoints[size_t(n)].X != IEVUnplaced) {
      pts[n] = o.AnglePoints[size_t(n)];
      ++n;
    }
    return IEDistanceToPolyline(px, py, pts, false, n, 0, 0, 0, 0, 1, 1, 1);
  }
  case iekNONE:
    break;
  }
  return -1.0;
}

// Returns the handle of the nearest object, or -3 for none. The screen point and the visible area
// are first brought into the coordinates the objects use, through the layer when objects are
// anchored to layers and through the view's zoom otherwise.
int32_t TVevozAdVect::findObjectAt(int32_t x, int32_t y, bool SelectableOnly, double& Distance) {
  int32_t layer = FindLayerAt(x, y);
  // No layer under the point falls back to layer 0; the count is tested again below because a view
  // may have no layers at all.
  if (layer < 0 || layer >= LayersCount()) layer = 0;
  int32_t px, py;
  TRect visible;
  const bool anchored = fVS.ObjAnchorToLayers && layer < LayersCount();
  if (anchored) {
    const TIELayer* L = GetLayer(layer);
    px = L->ConvXScr2Bmp(x), py = L->ConvYScr2Bmp(y);
    const TIERectangle d = GetLayerDrawRect(layer);
    visible = TRect{L->ConvXScr2Bmp(d.x), L->ConvYScr2Bmp(d.y), L->ConvXScr2Bmp(d.x + d.width),
                    L->ConvYScr2Bmp(d.y + d.height)};
  } else {
    px = XScr2Bmp(x, false), py = YScr2Bmp(y, false);
    // Bitmap pixels per screen pixel: at a zoom of 200 the factor is 0.5, so a ViewX of 300
    // becomes 150. A zoom of 0 or less uses 1 and avoids the division.
    const double zx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0, zy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
    visible = TRect{int32_t(ViewX() * zx), int32_t(ViewY() * zy), int32_t((ViewX() + ExtentX()) * zx),
                    int32_t((ViewY() + ExtentY()) * zy)};
  }
  visible.Right = openEdge(visible.Right);
  visible.Bottom = openEdge(visible.Bottom);
  double best = 2147483647.0;
  int32_t result = -3;
  // The list is walked from its end and only a strictly smaller distance replaces the best, so of
  // two objects both at distance 0 the later one in the list wins.
  for (auto it = fVS.Obj.rbegin(); it != fVS.Obj.rend(); ++it) {
    const int32_t h = *it;
    const TIEVObject& o = fVS.ObjHeap[size_t(h)];
    if (fVS.ObjAnchorToLayers && o.Layer != layer) continue;
    if (!o.Style.Contains(ievsVisible)) continue;
    if (SelectableOnly && !o.Style.Contains(ievsSelectable)) continue;
    if (!IERectsOverlap(o.x1, o.y1, o.x2, o.y2, visible)) continue;
    const double d = ObjPointDistance(h, px, py);
    // A negative distance (an object of no kind) means nothing is there to hit.
    if (d >= 0 && d < best) best = d, result = h;
  }
  // The limit is given in screen pixels: 10 at a zoom of 200 allows 5 bitmap pixels. A negative
  // limit turns the check off.
  if (fVS.MaxSelectionDistance >= 0 && ZoomX() > 0 && best > fVS.MaxSelectionDistance * 100.0 / ZoomX())
    result = -3;
  // Distance is set even when the result is -3: it is then the rejected distance, or 2147483647
  // when no object was measured.
  Distance = best;
  return result;
}

int32_t TVevozAdVect::FindObjectAt(int32_t x, int32_t y, double& Distance) {
  return findObjectAt(x, y, false, Distance);
}

// The corners are mapped as they stand and not sorted, so a flipped object gives Right < Left;
// callers that need an order must sort them.
TRect TVevozAdVect::objViewRect(const TIEVObject& o) const {
  const int32_t L = o.Layer;
  int32_t X2 = ObjXBmp2Scr(o.x2, L), Y2 = ObjYBmp2Scr(o.y2, L);
  if (o.Kind == iekBITMAP) {
    // When zoomed out, the far edge is placed one screen pixel before the spot where the next
    // bitmap column would begin.
    if (ZoomX() < 100) X2 = ObjXBmp2Scr(o.x2 + 1, L) - 1;
    if (ZoomY() < 100) Y2 = ObjYBmp2Scr(o.y2 + 1, L) - 1;
  }
  return TRect{ObjXBmp2Scr(o.x1, L), ObjYBmp2Scr(o.y1, L), X2, Y2};
}

bool TVevozAdVect::ObjIsVisible(int32_t hobj) {
  TIEVObject& o = objRef(hobj);
  if (fVS.AllObjectsHidden || !o.Style.Contains(ievsVisible)) return false;
  // This query can write to the record: a highlighted object has its PenWidth set to 1.
  if (o.BoxHighlight) o.PenWidth = 1;
  const TRect r = objViewRect(o);
  const TIERectangle d = GetLayerDrawRect(o.Layer);
  return IERectsOverlap(r.Left, r.Top, r.Right, r.Bottom, TRect{d.x, d.y, d.x + d.width, d.y + d.height});
}

bool TVevozAdVect::IsOnGrip(int32_t px, int32_t py, int32_t X, int32_t Y) const {
  // The square is half open: a size of 5 around X = 100 takes 95 to 104. It is used for round and
  // diamond grips alike.
  const int32_t s = fVS.ObjGripSize;
  return px >= X - s && px < X + s && py >= Y - s && py < Y + s;
}

bool TVevozAdVect::CtrlOrAltHeld(TShiftState Shift) const {
  return Shift.Contains(ssCtrl) || Shift.Contains(ssAlt) || ShiftKeyLock().Contains(iessAlt_MaintainAR);
}

// A null or empty image returns to drawn grips and leaves ObjGripSize as it last was. Otherwise
// the size becomes half the longer side, so a 16 by 12 image gives 8.
void TVevozAdVect::SetObjGripImage(TIEBitmap* v) {
  if (!v || v->Width() < 1 || v->Height() < 1) {
    fVS.ObjGripImage.reset();
  } else {
    fVS.ObjGripImage = std::make_unique<TIEBitmap>();
    fVS.ObjGripImage->Assign(v);
    fVS.ObjGripSize = std::max(v->Width(), v->Height()) / 2;
  }
  Update();
}

void TVevozAdVect::drawGrip(TIECanvas* C, TIEBitmap* target, int32_t X, int32_t Y, bool Central) {
  if (fVS.ObjGripImage) {
    const int32_t w = fVS.ObjGripImage->Width(), h = fVS.ObjGripImage->Height();
    // The size is refreshed from the image at each drawing, so that IsOnGrip tests an area
    // matching what is shown. Shape, pen and the central form play no part with an image.
    fVS.ObjGripSize = std::max(w, h) / 2;
    fVS.ObjGripImage->RenderToTIEBitmapEx(target, X - w / 2, Y - h / 2, w, h, 0, 0, w, h, true, 255, rfNone,
                                       ielNormal, 1.0);
    return;
  }
  const int32_t s = fVS.ObjGripSize;
  TIEPen* pen = C->Pen();
  pen->SetWidth(float(fVS.ObjGripPen->Width()));
  pen->SetColor(fVS.ObjGripPen->Color());
  pen->SetStyle(fVS.ObjGripPen->Style());
  pen->SetMode(fVS.ObjGripPen->Mode());
  pen->SetTransparency(180);
  C->Brush()->SetColor(fVS.ObjGripBrush->Color());
  C->Brush()->SetStyle(fVS.ObjGripBrush->Style());
  C->Brush()->SetTransparency(180);
  if (Central) {
    pen->SetWidth(1);
    // The first point is repeated at the end to close the diamond.
    C->Polygon({TPoint{X, Y - s}, TPoint{X + s, Y}, TPoint{X, Y + s}, TPoint{X - s, Y}, TPoint{X, Y - s}});
  } else if (fVS.ObjGripShape == iegsBox) {
    C->Rectangle(X - s, Y - s, X + s, Y + s);
  } else {
    C->Ellipse(X - s, Y - s, X + s, Y + s);
  }
}

void TVevozAdVect::DrawSelectionGrips(TIEBitmap* target) {
  if (!target || target->Width() < 1 || target->Height() < 1) return;
  std::unique_ptr<TIECanvas> C;
  for (int32_t h : fVS.SelObj) {
    TIEVObject& o = fVS.ObjHeap[size_t(h)];
    if (o.Style.Contains(ievsHideGrips)) continue;
    const TRect r = objViewRect(o);
    const TIERectangle d = GetLayerDrawRect(o.Layer);
    if (!IERectsOverlap(r.Left, r.Top, r.Right, r.Bottom, TRect{d.x, d.y, d.x + d.width, d.y + d.height})) continue;
    // The canvas is made for the first object that needs grips and reused for the rest, so nothing
    // is created when no selected object shows.
    if (!C) C = std::make_unique<TIECanvas>(target->Canvas(), true, true);
    const int32_t X1 = r.Left, Y1 = r.Top, X2 = r.Right, Y2 = r.Bottom;
    if (o.Style.Contains(ievsSelectable)) {
      if (o.Kind == iekANGLE) {
        for (const TPoint& p : o.AnglePoints)
          if (p.X != IEVUnplaced) drawGrip(C.get(), target, ObjXBmp2Scr(p.X, o.Layer), ObjYBmp2Scr(p.Y, o.Layer), false);
      } else if (o.Kind == iekLINE || o.Kind == iekRULER || o.Kind == iekLINELABEL) {
        drawGrip(C.get(), target, X1, Y1, false);
        drawGrip(C.get(), target, X2, Y2, false);
      } else {
        // Four corners and four edge midpoints; the order of the corners does not matter here, so
        // flipped rectangles need no sorting.
        const int32_t mx = (X1 + X2) / 2, my = (Y1 + Y2) / 2;
        for (const TPoint& p : {TPoint{X1, Y1}, TPoint{X2, Y2}, TPoint{X2, Y1}, TPoint{X1, Y2}, TPoint{X1, my},
                                TPoint{X2, my}, TPoint{mx, Y1}, TPoint{mx, Y2}})
          drawGrip(C.get(), target, p.X, p.Y, false);
      }
    }
    // This stands outside the selectable test, so a selected object without that style still gets
    // its central grip.
    if (fVS.UseCentralGrip) {
      int32_t a = X1, b = Y1, c = X2, e = Y2;
      // Sorting comes first because the centre is computed from a non-negative width: 10 to 20
      // gives 10 + 11 / 2 = 15.
      IEOrderCoordinates(a, b, c, e);
      drawGrip(C.get(), target, a + (c - a + 1) / 2, b + (e - b + 1) / 2, true);
    }
  }
}
