// Geometric operations of the vector view: polylines traced from the image or cut from the
// selection, polyline measures, cleaning and simplifying, aligning and rotating objects.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "layers/jagged_edges.h"
#include "layers/polyline_simplify.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/region_grow.h"
#include "vector/vect_view.h"

namespace {

// The shown points of a polyline, unrounded.
std::vector<TDPoint> shownPoints(const TIEVObject& o) {
  // Stored points are relative to the polyline's base, so measuring needs the positions after they
  // are fitted to the object's rectangle. Leaving them unrounded keeps rounding errors out of
  // lengths and areas.
  std::vector<TDPoint> r;
  r.reserve(o.PolyPoints.size());
  for (const TPoint& p : o.PolyPoints) r.push_back(IEVPolylinePointAt(o, p));
  return r;
}

// The same rounded.
std::vector<TPoint> shownRounded(const TIEVObject& o) {
  // For callers that store the result again or pass it to integer algorithms.
  std::vector<TPoint> r;
  r.reserve(o.PolyPoints.size());
  for (const TPoint& p : o.PolyPoints) r.push_back(IEVPolylinePointShown(o, p));
  return r;
}

}  // namespace

int32_t TVevozAdVect::CreatePolygonFromEdge(int32_t x, int32_t y, bool maxfilter, int32_t tolerance) {
  const int32_t bx = XScr2Bmp(x, true), by = YScr2Bmp(y, true);
  std::vector<TPoint> pts = _IETraceRegionOutline(IEBitmap(), bx, by, 1, tolerance, maxfilter);
  // Leaves before an object is added, so a failed trace changes nothing.
  if (pts.empty()) return -1;
  const int32_t h = AddNewObject(false);
  SetObjKind(h, iekPOLYLINE);
  SetObjPolylinePoints(h, pts);
  // The closing point is added directly to the record. It lies on an existing point, so the bounds
  // set with the points remain right.
  TIEVObject& o = objRef(h);
  // The ring closes by repeating its first point.
  o.PolyPoints.push_back(o.PolyPoints.front());
  Update();
  return h;
}

double TVevozAdVect::GetPolylineLen(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o || o->Kind != iekPOLYLINE) return 0;
  const std::vector<TDPoint> p = shownPoints(*o);
  double len = 0;
  // Sums the segments between neighbours and adds no closing one, so a ring counts fully only if
  // it repeats its first point. Each axis is scaled before the root because the two coefficients
  // may differ: with both at 0.5, (0,0) to (30,40) measures 25.
  for (size_t i = 1; i < p.size(); ++i) {
    const double dx = std::abs(p[i].X - p[i - 1].X) * fVS.CoefX,
                 dy = std::abs(p[i].Y - p[i - 1].Y) * fVS.CoefY;
    len += std::sqrt(dx * dx + dy * dy);
  }
  return len;
}

double TVevozAdVect::GetObjDiagLen(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o) return 0;
  // Both corner pixels belong to the object, hence the 1: x from 0 to 29 and y from 0 to 39 give
  // 30 by 40 and, at coefficients of 1, a diagonal of 50. Going through double avoids integer
  // overflow.
  const double dx = std::abs(double(o->x2) - o->x1 + 1) * fVS.CoefX,
               dy = std::abs(double(o->y2) - o->y1 + 1) * fVS.CoefY;
  return std::sqrt(dx * dx + dy * dy);
}

double TVevozAdVect::GetPolylineArea(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o || o->Kind != iekPOLYLINE || o->PolyPoints.empty()) return 0;
  const std::vector<TDPoint> p = shownPoints(*o);
  const double k = fVS.CoefX * fVS.CoefY;
  const size_t n = p.size();
  double a = 0;
  // Adds up twice the signed area under each edge. For (0,0), (4,0), (4,3), (0,3) only the third
  // edge counts, with (4 - 0) * (3 + 3) = 24, and half of it is the area of 12.
  for (size_t i = 1; i < n; ++i) a += (p[i - 1].X - p[i].X) * k * (p[i - 1].Y + p[i].Y);
  // Closes the outline from the last point to the first. If the ring already repeats its first
  // point, this adds zero.
  a += (p[n - 1].X - p[0].X) * k * (p[n - 1].Y + p[0].Y);
  // The sign depends only on the direction in which the points run, so it is dropped.
  return std::abs(a) / 2;
}

TPoint TVevozAdVect::GetPolylineCentroid(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o || o->Kind != iekPOLYLINE || o->PolyPoints.empty()) return TPoint{0, 0};
  const std::vector<TDPoint> p = shownPoints(*o);
  const size_t n = p.size();
  double a = 0, cx = 0, cy = 0;
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    // Edge from p[j] to p[i]: the last point to the first, then each to the next.
    const double c = p[j].X * p[i].Y - p[i].X * p[j].Y;
    // The sum is twice the signed area, which turns the centroid's usual divisor of six areas into
    // 3 * a. The sign cancels in the division, so the direction of the points doesn't matter.
    a += c;
    cx += (p[j].X + p[i].X) * c;
    cy += (p[j].Y + p[i].Y) * c;
  }
  // Points on one line, or an outline whose parts cancel out, have no area to divide by. The
  // origin is returned, just as for an object that isn't a polyline.
  if (a == 0) return TPoint{0, 0};
  // The result is in image pixels, cut towards zero: the 4 by 3 rectangle from the origin gives
  // 144 / 72 = 2 and 108 / 72 = 1.5, hence (2, 1).
  return TPoint{ClampToInt32(IETrunc(cx / (3 * a))), ClampToInt32(IETrunc(cy / (3 * a)))};
}

bool TVevozAdVect::RemovePolygonJaggedEdges(int32_t hobj) {
  TIEVObject* o = GetObj(hobj);
  bool done = false;
  if (o && o->Kind == iekPOLYLINE && !o->PolyPoints.empty()) {
    const std::vector<TPoint> p = shownRounded(*o);
    const size_t n = p.size();
    std::vector<TIEJaggedStep> chain(n);
    // The outline is treated as closed, so the last point takes its step code towards the first.
    for (size_t i = 0; i < n; ++i) chain[i] = TIEJaggedStep{p[i].X, p[i].Y, IEPolylineStepCode(p[i], p[(i + 1) % n])};
    std::vector<TPoint> v(n);
    const int32_t count = IERemoveJaggedEdges(chain, v.data(), int32_t(n));
    // Two points or fewer are no polygon, so the polyline then stays as it was and the result is
    // false.
    if (count > 2) {
      v.resize(size_t(count));
      // The cleaned points come in 32nds of a pixel. Whole pixels are stored, with the fraction
      // cut off.
      for (TPoint& q : v) q = TPoint{q.X / 32, q.Y / 32};
      SetObjPolylinePoints(hobj, v);
      done = true;
    }
  }
  Update();
  return done;
}

void TVevozAdVect::SimplifyPolygon(int32_t hobj, int32_t MaxPoints) {
  TIEVObject* o = GetObj(hobj);
  // The shown positions go in, not the stored ones, because SetObjPolylinePoints takes the result
  // as the new points.
  if (o && o->Kind == iekPOLYLINE) SetObjPolylinePoints(hobj, IESimplifyPolylineTo(shownRounded(*o), MaxPoints, true));
  Update();
}

int32_t TVevozAdVect::CreateImageFromSelectedArea(int32_t feather, bool smooth) {
  auto bmp = std::make_unique<TIEBitmap>();
  CopySelectionToBitmap(bmp.get(), feather == 0 && !smooth);
  TIEMask* mask = SelectionMask();
  TIEBitmap* alpha = bmp->AlphaChannel();
  const int32_t sx = SelX1(), sy = SelY1();
  // The copied picture is a full rectangle. Clearing the alpha of pixels outside the mask cuts it
  // to the selection's shape, with picture coordinates moved by the selection's top left corner.
  for (int32_t y = 0; y < bmp->Height(); ++y) {
    uint8_t* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < bmp->Width(); ++x)
      if (!mask || !mask->IsPointInside(sx + x, sy + y)) row[x] = 0;
  }
  // Comes after the cut, since the edges to be softened are those the mask has just made.
  if (feather > 0 || smooth) bmp->FeatherAlphaEdges(feather, false);
  // Passing false keeps the template's settings for later objects.
  const int32_t h = AddNewObject(false);
  SetObjKind(h, iekBITMAP);
  SetObjBitmap(h, bmp.get());
  SetObjRect(h, TRect{SelX1(), SelY1(), SelX2(), SelY2()}, false);
  return h;
}

void TVevozAdVect::NormalizePolylineBounds(int32_t hobj) {
  TIEVObject& o = objRef(hobj);
  if (o.PolyPoints.empty()) return;
  // Taken while the old rectangle and base are still in place. The rectangle becomes the box of
  // these shown positions, and the base the box of the stored points, so the two stay matched.
  const std::vector<TPoint> s = shownRounded(o);
  int32_t x1 = s[0].X, y1 = s[0].Y, x2 = x1, y2 = y1;
  for (const TPoint& p : s) x1 = std::min(x1, p.X), y1 = std::min(y1, p.Y), x2 = std::max(x2, p.X), y2 = std::max(y2, p.Y);
  int32_t bx1 = o.PolyPoints[0].X, by1 = o.PolyPoints[0].Y, bx2 = bx1, by2 = by1;
  for (const TPoint& p : o.PolyPoints)
    bx1 = std::min(bx1, p.X), by1 = std::min(by1, p.Y), bx2 = std::max(bx2, p.X), by2 = std::max(by2, p.Y);
  o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;
  o.PolyBaseX1 = bx1, o.PolyBaseY1 = by1, o.PolyBaseX2 = bx2, o.PolyBaseY2 = by2;
}

void TVevozAdVect::AlignObjects(TIEAlignLayers Alignment, bool bSelectedOnly) {
  const int32_t nsel = SelObjectsCount();
  // Something must be selected even when all objects are to be aligned.
  if (nsel == 0 || Alignment < ilaAlignToLeft || Alignment > ilaMatchHeight) return;
  // The modes from here on line objects up with each other rather than with the image, which takes
  // at least two.
  if (Alignment >= ilaAlignLeftEdges && nsel < 2) return;
  std::vector<int32_t> targets;
  // Collected in drawing order, so targets[0], the reference for the centre modes, is the
  // bottommost target and not the first one selected.
  for (int32_t h : fVS.Obj)
    if (!bSelectedOnly || isSel(h)) targets.push_back(h);
  if (targets.empty()) return;
  const int32_t W = IEBitmap() ? IEBitmap()->Width() : 0, H = IEBitmap() ? IEBitmap()->Height() : 0;
  // The common line or size is worked out completely before anything moves. Otherwise the first
  // moved object would change the measure for the others.
  int32_t v = 0;
  auto extreme = [&](auto value, bool largest) {
    int32_t r = value(targets[0]);
    for (int32_t h : targets) r = largest ? std::max(r, value(h)) : std::min(r, value(h));
    return r;
  };
  switch (Alignment) {
    case ilaAlignToLeft: case ilaAlignToTop: v = 0; break;
    case ilaAlignToRight: v = W; break;
    case ilaAlignToBottom: v = H; break;
    // The horizontal centre is a horizontal line, so it comes from the height and moves objects up
    // or down. With a height of 200, an object 50 high gets its top at 100 - 25 = 75.
    case ilaAlignToHorizontalCenter: v = H / 2; break;
    case ilaAlignToVerticalCenter: v = W / 2; break;
    case ilaAlignLeftEdges: v = extreme([&](int32_t h) { return GetObjLeft(h); }, false); break;
    case ilaAlignTopEdges: v = extreme([&](int32_t h) { return GetObjTop(h); }, false); break;
    case ilaAlignRightEdges: v = extreme([&](int32_t h) { return GetObjRight(h); }, true); break;
    case ilaAlignBottomEdges: v = extreme([&](int32_t h) { return GetObjBottom(h); }, true); break;
    case ilaMatchWidth: v = extreme([&](int32_t h) { return GetObjWidth(h); }, true); break;
    case ilaMatchHeight: v = extreme([&](int32_t h) { return GetObjHeight(h); }, true); break;
    case ilaAlignHorizontalCenters: v = GetObjTop(targets[0]) + GetObjHeight(targets[0]) / 2; break;
    case ilaAlignVerticalCenters: v = GetObjLeft(targets[0]) + GetObjWidth(targets[0]) / 2; break;
  }
  ObjLockPaint();
  for (int32_t h : targets) {
    switch (Alignment) {
      case ilaAlignToLeft: case ilaAlignLeftEdges: SetObjLeft(h, v); break;
      // The setter places the left side, so the width is taken off: at an image width of 100, an
      // object 30 wide goes to 70.
      case ilaAlignToRight: case ilaAlignRightEdges: SetObjLeft(h, v - GetObjWidth(h)); break;
      case ilaAlignToTop: case ilaAlignTopEdges: SetObjTop(h, v); break;
      case ilaAlignToBottom: case ilaAlignBottomEdges: SetObjTop(h, v - GetObjHeight(h)); break;
      case ilaAlignToHorizontalCenter: case ilaAlignHorizontalCenters: SetObjTop(h, v - GetObjHeight(h) / 2); break;
      case ilaAlignToVerticalCenter: case ilaAlignVerticalCenters: SetObjLeft(h, v - GetObjWidth(h) / 2); break;
      case ilaMatchWidth: SetObjWidth(h, v); break;
      case ilaMatchHeight: SetObjHeight(h, v); break;
    }
  }
  ObjUnLockPaint();
  Update();
}

void TVevozAdVect::rotateOne(TIEVObject& o, double angle, TIERotateCenter center) {
  // Brings the angle into one turn, so that -90 becomes 270 and meets the quarter cases below.
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360.0;
  const double rad = angle * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
  int32_t cx = 0, cy = 0;
  if (center == ierImage) {
    const int32_t W = IEBitmap() ? IEBitmap()->Width() : 0, H = IEBitmap() ? IEBitmap()->Height() : 0;
    // These centres make the objects follow the image turned by a quarter; other angles turn
    // around the image's centre.
    switch (IERound(angle)) {
      // With these centres the turned image starts at the origin again. For a width of 100 the
      // centre is (50,50), and the top right corner (100,0) lands on (0,0). At 270 the bottom left
      // corner does the same.
      case 90: cx = cy = W / 2; break;
      case 270: cx = cy = H / 2; break;
      default: cx = W / 2, cy = H / 2; break;
    }
  } else {
    // Summed in 64 bits, because two large coordinates can exceed the 32-bit range.
    cx = int32_t((int64_t(o.x1) + o.x2) / 2);
    cy = int32_t((int64_t(o.y1) + o.y2) / 2);
  }
  auto turn = [&](int32_t& x, int32_t& y) {
    const double dx = double(x) - cx, dy = double(y) - cy;
    // Turned points of far-flung coordinates stay in the 32-bit range.
    auto clamp32 = [](double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
    // With y pointing down, positive angles turn counterclockwise on screen: at 90 a point 10 to
    // the right of the centre ends 10 above it.
    x = clamp32(double(IERound(dx * c + dy * s)) + cx);
    y = clamp32(double(IERound(-dx * s + dy * c)) + cy);
  };
  if (o.Kind == iekPOLYLINE && std::fmod(angle, 90.0) != 0 && !o.PolyPoints.empty()) {
    // Two turned corners cannot hold a polyline turned by other than a quarter: its points become
    // their turned shown positions, and the rectangle and the base their box.
    const std::vector<TDPoint> shown = shownPoints(o);
    o.PolyPoints.clear();
    for (const TDPoint& q : shown) {
      const double dx = q.X - cx, dy = q.Y - cy;
      auto clamp32 = [](double v) {
        return int32_t(std::clamp(std::round(v), double(INT32_MIN), double(INT32_MAX)));
      };
      o.PolyPoints.push_back(TPoint{clamp32(dx * c + dy * s + cx), clamp32(-dx * s + dy * c + cy)});
    }
    int32_t x1 = o.PolyPoints[0].X, y1 = o.PolyPoints[0].Y, x2 = x1, y2 = y1;
    for (const TPoint& p : o.PolyPoints)
      x1 = std::min(x1, p.X), y1 = std::min(y1, p.Y), x2 = std::max(x2, p.X), y2 = std::max(y2, p.Y);
    o.x1 = o.PolyBaseX1 = x1, o.y1 = o.PolyBaseY1 = y1, o.x2 = o.PolyBaseX2 = x2, o.y2 = o.PolyBaseY2 = y2;
  } else {
    // For a polyline turned by quarters, the rectangle, the base and the stored points all take
    // the same turn. Corners may change sides, but they do so alike in the rectangle and the base,
    // and therefore aren't sorted afterwards.
    turn(o.x1, o.y1);
    turn(o.x2, o.y2);
    if (o.Kind == iekPOLYLINE) {
      for (TPoint& p : o.PolyPoints)
        turn(p.X, p.Y);
      turn(o.PolyBaseX1, o.PolyBaseY1);
      turn(o.PolyBaseX2, o.PolyBaseY2);
    }
  }
  if (o.Kind == iekANGLE)
    for (TPoint& p : o.AnglePoints) turn(p.X, p.Y);
  // A turn can exchange the sides, and these kinds keep theirs in order. The box (0,0)-(10,20)
  // turned by 90 around (5,10) gives (-5,15) and (15,5), which is sorted to (-5,5)-(15,15).
  if (o.Kind == iekBOX || o.Kind == iekTEXT || o.Kind == iekMEMO || o.Kind == iekEXTENDED) {
    if (o.x1 > o.x2) std::swap(o.x1, o.x2);
    if (o.y1 > o.y2) std::swap(o.y1, o.y2);
  }
  if (o.Kind == iekBITMAP && o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(fVS.Bitmaps.size())) {
    // A picture other objects share is turned for this object alone: it takes a copy first, or
    // turning every object would turn the shared picture once for each of them.
    if (fVS.Bitmaps[size_t(o.BitmapIdx)].fRefCount > 1 && fVS.Bitmaps[size_t(o.BitmapIdx)].fBitmap) {
      auto copy = std::make_unique<TIEBitmap>();
      copy->AssignEx(fVS.Bitmaps[size_t(o.BitmapIdx)].fBitmap.get(), false);
      // The count was above 1, so the old slot keeps at least one user, and the copy starts with
      // this object as its only one.
      --fVS.Bitmaps[size_t(o.BitmapIdx)].fRefCount;
      const int32_t slot = freeSlot();
      fVS.Bitmaps[size_t(slot)] = TIEVBitmap{std::move(copy), 1};
      o.BitmapIdx = slot;
    }
    if (TIEBitmap* b = fVS.Bitmaps[size_t(o.BitmapIdx)].fBitmap.get()) {
      b->AlphaChannel();
      b->Rotate(angle, ierFast, clNone);
    }
  }
  if (o.Kind == iekTEXT) {
    if (o.LogFont) {
      LOGFONTW f = *o.LogFont;
      // The font holds its slant in tenths of a degree, so 45.5 adds 455. It is added to the
      // existing value, so repeated turns build up.
      f.lfEscapement += int32_t(std::trunc(angle * 10));
      o.LogFont = f;
    }
    o.MaintainTextAlignmentOnRotate = true;
  }
}

void TVevozAdVect::RotateAllObjects(double angle, TIERotateCenter center) {
  for (int32_t h : fVS.Obj) rotateOne(objRef(h), angle, center);
  Update();
}

void TVevozAdVect::RotateObject(int32_t hobj, double angle, TIERotateCenter center) {
  if (hobj == IEV_ALL_SELECTED_OBJECTS) {
    // Runs over the live list, unlike removal, because turning an object leaves the selection
    // unchanged.
    for (int32_t h : fVS.SelObj) rotateOne(objRef(h), angle, center);
  } else {
    rotateOne(objRef(hobj), angle, center);
  }
  Update();
}
