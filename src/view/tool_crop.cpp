/*
 * Turns left-button presses, moves and releases into a crop frame on the current layer, paints it
 * and applies it. A press saves the polygons and angle and picks a state through hitTest; moves
 * dispatch on that state to a drag method, which changes the screen polygon or the angle. During a
 * drag the screen polygon leads and is copied to the bitmap polygon; once selected, painting
 * rebuilds the screen polygon from the bitmap one. Painting also refreshes the rotated polygon and
 * grips that later presses are tested against. Enact crops from the bitmap polygon, or the rotated
 * one in perspective mode.
 */
#include "view/tool_crop.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/ie_canvas.h"
#include "components/vevozad_proc.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "core/units.h"
#include "layers/layer.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"
#include "view/layer_drawing.h"
#include "view/tool_rotate.h"
#include "view/vevozad_view.h"
#include "view/view_mouse_types.h"
#include "view/tool_brush.h"

namespace {

using TQuad = std::array<TDPoint, 4>;
constexpr double kDegToRad = std::numbers::pi / 180;

TDPoint mid(TDPoint a, TDPoint b) {
  return {(a.X + b.X) / 2, (a.Y + b.Y) / 2};
}

// The area centroid; a polygon without area falls back to the mean of its corners.
TDPoint centroid(const TQuad& p) {
  // Here a sums the cross products and so is twice the signed area, which makes the usual divisor
  // of six areas equal to 3 * a. The sign cancels, so either winding works. For the square (0,0),
  // (2,0), (2,2), (0,2), a is 8 and cx is 24, giving 24 / 24 = 1.
  double a = 0, cx = 0, cy = 0;
  for (size_t i = 0; i < 4; ++i) {
    const TDPoint& s = p[i];
    const TDPoint& t = p[(i + 1) % 4];
    const double c = s.X * t.Y - t.X * s.Y;
    a += c;
    cx += (s.X + t.X) * c;
    cy += (s.Y + t.Y) * c;
  }
  // A frame that has just been pressed, or dragged along one axis, has no area and would divide by
  // zero below.
  if (std::fabs(a) < 1e-9)
    return {(p[0].X + p[1].X + p[2].X + p[3].X) / 4, (p[0].Y + p[1].Y + p[2].Y + p[3].Y) / 4};
  return {cx / (3 * a), cy / (3 * a)};
}

// P turned about C by Degrees (positive: counter-clockwise on screen).
TDPoint turned(TDPoint p, TDPoint c, double Degrees) {
  // Screen y grows downwards, so the angle is negated to make positive turns counter-clockwise.
  // The point (1, 0) turned by 90 about the origin lands on (0, -1), which is straight up.
  const double t = -Degrees * kDegToRad, co = std::cos(t), si = std::sin(t);
  return {c.X + co * (p.X - c.X) - si * (p.Y - c.Y), c.Y + si * (p.X - c.X) + co * (p.Y - c.Y)};
}

// A turn about the centroid leaves the centroid where it is, so turning by -d and then by d gives
// back the same quad. The drag methods rely on this to go from the rotated polygon to the screen
// polygon and back.
TQuad turnedAboutCentroid(const TQuad& p, double Degrees) {
  const TDPoint c = centroid(p);
  TQuad r;
  for (size_t i = 0; i < 4; ++i)
    r[i] = turned(p[i], c, Degrees);
  return r;
}

// The orthogonal projection of P onto the line through A with slope M.
TDPoint projected(TDPoint p, TDPoint a, double m) {
  // (ux, uy) is the unit vector along the line and d the signed distance from A to the foot of the
  // perpendicular. With A = (100, 100), m = 0.5 and P = (0, 0), the result is (-20, 40).
  const double n = std::sqrt(1 + m * m), ux = 1 / n, uy = m / n;
  const double d = (p.X - a.X) * ux + (p.Y - a.Y) * uy;
  return {a.X + d * ux, a.Y + d * uy};
}

// The rectangle with corner K (0..3) at Corner and the opposite corner at Opposite.
TQuad rectFromCorners(size_t K, TDPoint Corner, TDPoint Opposite) {
  // Nothing is sorted here: if Corner has been dragged past Opposite, the quad comes out mirrored
  // and stays so until MouseUp orders it.
  TQuad q;
  q[K] = Corner;
  q[(K + 2) % 4] = Opposite;
  // Corners 0 and 2 share rows with 1 and 3 as: P1 = (P2.x, P0.y), P3 = (P0.x, P2.y).
  const TDPoint& p0 = q[K % 2 == 0 ? 0 : 1];
  const TDPoint& p2 = q[K % 2 == 0 ? 2 : 3];
  if (K % 2 == 0) {
    q[1] = {p2.X, p0.Y};
    q[3] = {p0.X, p2.Y};
  } else {
    // Here p0 is P1 and p2 is P3.
    q[0] = {p2.X, p0.Y};
    q[2] = {p0.X, p2.Y};
  }
  return q;
}

TPoint truncPoint(TDPoint p) {
  return {int32_t(IETrunc(p.X)), int32_t(IETrunc(p.Y))};
}
TRect gripRect(TDPoint c, double h) {
  return {int32_t(IETrunc(c.X - h)), int32_t(IETrunc(c.Y - h)), int32_t(IETrunc(c.X + h)),
          int32_t(IETrunc(c.Y + h))};
}
// Right and bottom edges count as inside, so a grip collapsed to a single point can still be hit.
bool inRect(const TRect& r, int32_t x, int32_t y) {
  return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom;
}

bool insideQuad(const TQuad& q, double x, double y) {
  bool in = false;
  // Even-odd test: each edge crossed by the ray to the right of the point flips the result.
  // Comparing both ends with > counts a shared corner once and skips horizontal edges, so the
  // division never sees equal Y values.
  for (size_t i = 0, j = 3; i < 4; j = i++)
    if ((q[i].Y > y) != (q[j].Y > y) && x < (q[j].X - q[i].X) * (y - q[i].Y) / (q[j].Y - q[i].Y) + q[i].X)
      in = !in;
  return in;
}

// The grip ordinal an ieiCropSizing reports for a size state.
int32_t gripOrdinal(TIECropToolInteractionState s) {
  switch (s) {
  case iectisTOP_LEFT_SIZE:
    return 1;
  case iectisTOP_RIGHT_SIZE:
    return 2;
  case iectisBOTTOM_RIGHT_SIZE:
    return 3;
  case iectisBOTTOM_LEFT_SIZE:
    return 4;
  case iectisLEFT_SIZE:
    return 5;
  case iectisRIGHT_SIZE:
    return 6;
  case iectisTOP_SIZE:
    return 7;
  case iectisBOTTOM_SIZE:
    return 8;
  default:
    return 0;
  }
}

} // namespace

TIECropToolInteraction::TIECropToolInteraction(TVevozAdView* Parent) : TIEUserInteraction(Parent) {
  fCancelOnModeChange = true;
}

void TIECropToolInteraction::SetMode(TIECropToolInteractionMode Value) {
  // Only this direction rebuilds the polygon, because a rectangle is already a valid quadrilateral
  // for perspective mode. The corners are rounded to whole bitmap pixels on the way through TRect.
  if (fMode == iectmPERSPECTIVE && Value == iectmRECTANGLE) {
    const TQuad& b = fBitmapPolygon;
    SetBitmapPolygon(
        Rect(int32_t(IERound(std::max(b[0].X, b[3].X))), int32_t(IERound(std::max(b[0].Y, b[1].Y))),
             int32_t(IERound(std::max(b[1].X, b[2].X))), int32_t(IERound(std::max(b[2].Y, b[3].Y)))));
  }
  fMode = Value;
}

int32_t TIECropToolInteraction::GripSize() const {
  return fGripSize >= 1 ? fGripSize : 2 * fParent->GetSelectionGripStyle().Size;
}

void TIECropToolInteraction::SetSelected(bool Value) {
  if (!Value && fState == iectisSELECTED) Cancel();
}

TIEDPointArray TIECropToolInteraction::RotatedBitmapPolygon() const {
  TIEDPointArray r;
  for (const TDPoint& p : fRotatedPolygon)
    r.push_back({XScr2BmpD(p.X), YScr2BmpD(p.Y)});
  return r;
}

void TIECropToolInteraction::SetBitmapPolygon(const TRect& R) {
  fBitmapPolygon = {TDPoint{double(R.Left), double(R.Top)}, TDPoint{double(R.Right), double(R.Top)},
                    TDPoint{double(R.Right), double(R.Bottom)}, TDPoint{double(R.Left), double(R.Bottom)}};
  fState = iectisSELECTED;
}

// Drops the frame without raising an event, so that Cancel, Enact and an empty click can each
// decide what to report. The polygons keep their old values; the press that starts the next frame
// overwrites the screen one.
void TIECropToolInteraction::clearArea() {
  fState = iectisUNSELECTED;
  fRotation = 0;
  fSelectionValid = false;
  Refresh();
  RestoreCursor();
}

void TIECropToolInteraction::Cancel() {
  // The early return keeps the cancel event from being raised again for a frame that is already
  // gone. The event follows clearArea, so a handler sees the unselected state.
  if (fState == iectisUNSELECTED) return;
  clearArea();
  DoUserInteraction(ieiCropCanceled, 0);
}

void TIECropToolInteraction::Reset() {
  if (fState != iectisUNSELECTED) Cancel();
}

// ---- Polygon forms ----

void TIECropToolInteraction::updateBitmapPolygon() {
  for (size_t i = 0; i < 4; ++i)
    fBitmapPolygon[i] = {XScr2BmpD(fScreenPolygon[i].X), YScr2BmpD(fScreenPolygon[i].Y)};
}

void TIECropToolInteraction::updateScreenFromBitmap() {
  for (size_t i = 0; i < 4; ++i)
    fScreenPolygon[i] = {XBmp2ScrD(fBitmapPolygon[i].X), YBmp2ScrD(fBitmapPolygon[i].Y)};
}

void TIECropToolInteraction::updateRotatedPolygon() {
  // Must run after any change to the screen polygon or the angle and before updateGrips, which
  // places the grips on its result.
  fRotatedPolygon = turnedAboutCentroid(fScreenPolygon, fRotation);
}

void TIECropToolInteraction::updateGrips() {
  const TQuad& r = fRotatedPolygon;
  // h is half the side of a grip, taken by integer division: a grip size of 9 gives 4. When the
  // result is below 1, the view's grip style supplies the half side instead.
  double h = fGripSize / 2;
  if (h < 1) h = fParent->GetSelectionGripStyle().Size;
  // The order follows the size states from iectisTOP_LEFT_SIZE clockwise to iectisLEFT_SIZE.
  // hitTest adds the index to the first state, so the enum and this list must change together.
  const TDPoint centres[8] = {r[0], mid(r[0], r[1]), r[1], mid(r[1], r[2]),
                              r[2], mid(r[2], r[3]), r[3], mid(r[3], r[0])};
  for (size_t k = 0; k < 8; ++k)
    fGripRects[k] = gripRect(centres[k], h);
  TDPoint c = mid(r[2], r[3]);
  const TDPoint top = mid(r[0], r[1]);
  // While a new frame is dragged upwards its third and fourth corners lie above the first two.
  // Taking the lower edge keeps the rotation grip below the frame.
  if (fState == iectisCREATING && c.Y < top.Y) c.Y = top.Y;
  // With no rotation the angle is 90 degrees, which points down on screen. For h = 4 the grip's
  // centre is then 48 pixels below the edge, and the grip reaches 8 pixels to each side of it.
  const double a = -(fRotation - 90) * kDegToRad;
  fGripRects[8] = gripRect({c.X + 12 * h * std::cos(a), c.Y + 12 * h * std::sin(a)}, 2 * h);
}

int32_t TIECropToolInteraction::hitTest(int32_t X, int32_t Y) const {
  if (fState == iectisUNSELECTED) return 0;
  // Grips are tested before the interior because they overlap the frame; the other way round,
  // their inner parts would start a move.
  for (size_t k = 0; k < 8; ++k)
    if (inRect(fGripRects[k], X, Y))
      return fOptions.Contains(iecoAllowResizing) ? int32_t(iectisTOP_LEFT_SIZE + k) : 0;
  if (insideQuad(fRotatedPolygon, X, Y)) return fOptions.Contains(iecoAllowMoving) ? iectisMOVING : 0;
  if (!fOptions.Contains(iecoAllowRotating)) return 0;
  // With the rotation grip, a point outside the frame and off that grip is a miss, which lets a
  // press there start a new frame. Without it, everywhere outside the frame means rotate.
  if (fOptions.Contains(iecoRotationGrip)) return inRect(fGripRects[8], X, Y) ? iectisROTATE : 0;
  return iectisROTATE;
}

// ---- Bounds ----

TDRect TIECropToolInteraction::bounds() const {
  const TIEDrawingInfo& d = fParent->CurrentLayer()->DrawingInfo();
  // The right and bottom bounds are the last pixels of the drawn layer, not one past them: a layer
  // drawn at 10 with width 100 spans 10 to 109.
  return {double(d.XDst), double(d.YDst), double(d.XDst + d.WidthDst - 1), double(d.YDst + d.HeightDst - 1)};
}

TDPoint TIECropToolInteraction::clampPoint(double X, double Y) const {
  if (!fOptions.Contains(iecoLimitToBounds)) return {X, Y};
  const TDRect b = bounds();
  // Limited points are also cut to whole pixels, while without the limit they pass through
  // unchanged.
  return {double(IETrunc(std::clamp(X, b.Left, b.Right))), double(IETrunc(std::clamp(Y, b.Top, b.Bottom)))};
}

void TIECropToolInteraction::limitPolygon() {
  if (!fOptions.Contains(iecoLimitToBounds)) return;
  const TDRect b = bounds();
  // Each corner is clamped by itself. An upright rectangle stays a rectangle under this, though
  // its proportions may change, which is why correctAspect shortens its own move with boundedTo
  // first.
  for (TDPoint& p : fScreenPolygon)
    p = {std::clamp(p.X, b.Left, b.Right), std::clamp(p.Y, b.Top, b.Bottom)};
}

// To, or where the segment from From (inside the bounds) to To first leaves them.
TDPoint TIECropToolInteraction::boundedTo(TDPoint From, TDPoint To) const {
  if (!fOptions.Contains(iecoLimitToBounds)) return To;
  const TDRect b = bounds();
  const double dx = To.X - From.X, dy = To.Y - From.Y;
  double t = 1;
  // t is the fraction of the segment that is kept, and each call can only lower it, so the order
  // of the axes does not matter. From x = 50 to 150 with a right bound of 100, t becomes 0.5.
  // Scaling both axes by t keeps the direction and with it the aspect ratio.
  auto clip = [&](double d, double lo, double hi, double v) {
    if (d > 0 && v + d * t > hi) t = std::max(0.0, (hi - v) / d);
    if (d < 0 && v + d * t < lo) t = std::max(0.0, (lo - v) / d);
  };
  clip(dx, b.Left, b.Right, From.X);
  clip(dy, b.Top, b.Bottom, From.Y);
  return {From.X + dx * t, From.Y + dy * t};
}

// ---- Press ----

bool TIECropToolInteraction::MouseDownExclusive(TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
  if (Button != mbLeft) return false;
  if (!fParent->IsIEBitmapValid(true)) throw EIEException(IEToolText("Please select image layer"));
  fMouseDownCoords = {X, Y};
  // Side and corner drags, moves and turns are computed from these copies and the total pointer
  // movement, not from the previous move, so rounding does not build up.
  fMouseDownScreenPolygon = fScreenPolygon;
  fMouseDownRotatedPolygon = fRotatedPolygon;
  fMouseDownRotation = fRotation;
  const int32_t hit = hitTest(X, Y);
  if (fLockAspectRatio > 0) fAspectRatio = fLockAspectRatio;
  // A miss discards the old frame here, so the next test finds the unselected state and the same
  // press begins a new one.
  if (fOptions.Contains(iecoRotationGrip) && hit == 0 && fState != iectisUNSELECTED) clearArea();
  if (fState == iectisUNSELECTED) {
    fState = iectisCREATING;
    // Every corner starts at the press, so a frame never reaches back to an older one.
    const TDPoint p = clampPoint(X, Y);
    fScreenPolygon = {p, p, p, p};
    fMouseDownScreenPolygon = fScreenPolygon;
    // A new frame without a lock takes the layer's proportions, used when the aspect key is held.
    // Later resizes use the ratio that the release in rectangle mode stored.
    if (!(fLockAspectRatio > 0)) {
      TIELayer* l = fParent->CurrentLayer();
      if (l->OriginalHeight() > 0) fAspectRatio = double(l->OriginalWidth()) / l->OriginalHeight();
    }
  } else if (hit != 0) {
    fState = TIECropToolInteractionState(hit);
  }
  return true;
}

// ---- Moves ----

void TIECropToolInteraction::setCursorAt(int32_t X, int32_t Y) {
  static const double gripAngles[8] = {-45, 0, 45, 90, -45, 0, 45, 90};
  const int32_t hit = hitTest(X, Y);
  if (hit >= iectisTOP_LEFT_SIZE && hit <= iectisLEFT_SIZE) {
    SetTempCursor(IEGetRotatedCursor(gripAngles[hit - iectisTOP_LEFT_SIZE] - fRotation));
  } else if (hit == iectisROTATE) {
    const TDPoint c = mid(fScreenPolygon[0], fScreenPolygon[2]);
    // On either centre line the pointer is in no quadrant, so the cursor is left as it was.
    if (X == c.X || Y == c.Y) return;
    SetTempCursor(IERotateQuadrantCursor(X < c.X, Y < c.Y));
  } else if (hit == iectisMOVING) {
    SetTempCursor(1790);
  } else {
    RestoreCursor();
  }
}

bool TIECropToolInteraction::MouseMoveExclusive(TShiftState Shift, int32_t X, int32_t Y, bool Captured) {
  if (fState == iectisUNSELECTED) return false;
  // Without capture no drag is running, so the move changes the cursor and leaves the frame alone.
  if (!Captured) {
    setCursorAt(X, Y);
    return true;
  }
  // A ratio lock binds in rectangle mode only; the aspect key works in both modes.
  const bool hold =
      (fMode == iectmRECTANGLE && fLockAspectRatio > 0) || IEAspectKey(Shift, fParent->ShiftKeyLock());
  bool repaint = true;
  switch (fState) {
  case iectisCREATING:
    dragCreate(X, Y, hold);
    break;
  case iectisTOP_SIZE:
  case iectisRIGHT_SIZE:
  case iectisBOTTOM_SIZE:
  case iectisLEFT_SIZE:
    dragSide(X, Y, hold);
    break;
  case iectisTOP_LEFT_SIZE:
  case iectisTOP_RIGHT_SIZE:
  case iectisBOTTOM_RIGHT_SIZE:
  case iectisBOTTOM_LEFT_SIZE:
    dragCorner(X, Y, hold);
    break;
  case iectisROTATE:
    repaint = dragRotate(Shift, X, Y);
    break;
  case iectisMOVING:
    dragMove(X, Y);
    break;
  default:
    break;
  }
  if (repaint) Refresh();
  return true;
}

void TIECropToolInteraction::dragCreate(int32_t X, int32_t Y, bool HoldAspect) {
  fSelectionValid = true;
  const TDPoint p = clampPoint(X, Y);
  TQuad& s = fScreenPolygon;
  s[1] = {p.X, s[0].Y};
  s[2] = p;
  s[3] = {s[0].X, p.Y};
  // The steps run in this order on purpose: size locks first, then the ratio, then the bounds, so
  // the bounds have the last word. The bitmap polygon is taken from the finished result.
  applySizeLocks(s[0].X > X ? aFar : aNear, s[0].Y > Y ? aFar : aNear);
  if (HoldAspect) correctAspect(iectisBOTTOM_RIGHT_SIZE);
  limitPolygon();
  updateBitmapPolygon();
  DoUserInteraction(ieiCropCreating, 0);
}

void TIECropToolInteraction::dragSide(int32_t X, int32_t Y, bool HoldAspect) {
  // The edge's two corners of the rotated polygon at the press, by side.
  static const size_t edges[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  // Names the fixed edge for the size locks, horizontal then vertical. Dragging the top side gives
  // aFar vertically, so the bottom stays and the top moves; the direction along the dragged side
  // is left alone.
  static const TAnchor anchors[4][2] = {{aNone, aFar}, {aNear, aNone}, {aNone, aNear}, {aFar, aNone}};
  const size_t side = size_t(fState - iectisTOP_SIZE) / 2;
  TQuad r = fMouseDownRotatedPolygon;
  const TDPoint a = r[edges[side][0]], b = r[edges[side][1]];
  const double len = std::hypot(b.X - a.X, b.Y - a.Y);
  if (len > 0) {
    // (nx, ny) is the edge's unit normal and d the pointer's distance from the edge along it. Only
    // that part of the movement counts, so a turned side slides at right angles to itself. For an
    // upright top edge the normal is (0, 1) and d is Y - a.Y.
    const double nx = -(b.Y - a.Y) / len, ny = (b.X - a.X) / len;
    const double d = (X - a.X) * nx + (Y - a.Y) * ny;
    for (size_t k : edges[side])
      r[k] = {r[k].X + d * nx, r[k].Y + d * ny};
  }
  // The edge was moved in the turned frame, so the quad is turned back about its new centroid. The
  // next updateRotatedPolygon then restores the turned shape, unless a lock, ratio or bound alters
  // it below.
  fScreenPolygon = turnedAboutCentroid(r, -fRotation);
  applySizeLocks(anchors[side][0], anchors[side][1]);
  if (HoldAspect && fOptions.Contains(iecoSideGripsRespectLocks)) correctAspect(fState);
  limitPolygon();
  updateBitmapPolygon();
  DoUserInteraction(ieiCropSizing, gripOrdinal(fState));
}

void TIECropToolInteraction::dragCorner(int32_t X, int32_t Y, bool HoldAspect) {
  // Top-left, top-right, bottom-right, bottom-left are states 3, 5, 7, 9.
  const size_t k = size_t(fState - iectisTOP_LEFT_SIZE) / 2;
  const TDPoint m{double(X), double(Y)};
  if (fMode == iectmPERSPECTIVE) {
    // In perspective mode the dragged corner alone goes to the pointer and the other three stay as
    // they were at the press. Size locks and ratio are not applied.
    TQuad r = fMouseDownRotatedPolygon;
    r[k] = m;
    fScreenPolygon = turnedAboutCentroid(r, -fRotation);
  } else {
    // The opposite corner o stays put on screen. The midpoint of the diagonal is the centre of the
    // new rectangle, so turning both ends back about it gives two corners of the upright
    // rectangle, from which the other two follow.
    const TDPoint o = fMouseDownRotatedPolygon[(k + 2) % 4], c = mid(m, o);
    fScreenPolygon = rectFromCorners(k, turned(m, c, -fRotation), turned(o, c, -fRotation));
    static const TAnchor anchors[4][2] = {{aFar, aFar}, {aNear, aFar}, {aNear, aNear}, {aFar, aNear}};
    applySizeLocks(anchors[k][0], anchors[k][1]);
    if (HoldAspect) correctAspect(fState);
  }
  limitPolygon();
  updateBitmapPolygon();
  DoUserInteraction(ieiCropSizing, gripOrdinal(fState));
}

// False when a snapped turn left the angle as it was (nothing to repaint).
bool TIECropToolInteraction::dragRotate(TShiftState Shift, int32_t X, int32_t Y) {
  const TDPoint c = mid(fScreenPolygon[0], fScreenPolygon[1]);
  // The change is the pointer's angle now minus its angle at the press. atan2 grows clockwise when
  // y points down, so the sign is flipped to match fRotation.
  double delta =
      -(std::atan2(Y - c.Y, X - c.X) - std::atan2(fMouseDownCoords.Y - c.Y, fMouseDownCoords.X - c.X)) /
      kDegToRad;
  const bool snap = Shift.Contains(ssShift) || fParent->ShiftKeyLock().Contains(iessShift_RotateLock);
  // The snap applies to the change since the press, not to the total, so a frame that started at
  // an odd angle keeps that offset.
  if (snap) delta = IESnapToGrid(0, 0, delta, 15);
  const double before = fRotation;
  fRotation = fMouseDownRotation + delta;
  DoUserInteraction(ieiCropRotating, int32_t(IERound(fRotation)));
  return !(snap && fRotation == before);
}

void TIECropToolInteraction::dragMove(int32_t X, int32_t Y) {
  const double dx = X - fMouseDownCoords.X, dy = Y - fMouseDownCoords.Y;
  for (size_t i = 0; i < 4; ++i)
    fScreenPolygon[i] = {fMouseDownScreenPolygon[i].X + dx, fMouseDownScreenPolygon[i].Y + dy};
  updateBitmapPolygon();
  if (fOptions.Contains(iecoLimitToBounds)) {
    // The limit is checked on the turned corners, as those are the ones drawn, and in bitmap
    // pixels. They have to be recomputed here because the screen polygon has just moved.
    updateRotatedPolygon();
    TQuad r;
    for (size_t i = 0; i < 4; ++i)
      r[i] = {XScr2BmpD(fRotatedPolygon[i].X), YScr2BmpD(fRotatedPolygon[i].Y)};
    const double w = fParent->IEBitmap()->Width() - 1, h = fParent->IEBitmap()->Height() - 1;
    // Gives the shift that brings a range back into 0..limit: a low end of -5 gives 5, and a high
    // end of 105 with limit 99 gives -6. The low end is tested first, so a frame wider than the
    // picture is aligned to its left or top edge.
    auto correction = [](double lo, double hi, double limit) {
      if (lo < 0) return -lo;
      if (hi > limit) return limit - hi;
      return 0.0;
    };
    const double cx = correction(std::min(r[0].X, r[3].X), std::max(r[1].X, r[2].X), w);
    const double cy = correction(std::min(r[0].Y, r[1].Y), std::max(r[2].Y, r[3].Y), h);
    if (cx != 0 || cy != 0) {
      // Shifting all corners by the same amount keeps the frame's shape. The screen polygon is
      // then rebuilt so that both forms agree.
      for (TDPoint& p : fBitmapPolygon)
        p = {p.X + cx, p.Y + cy};
      updateScreenFromBitmap();
    }
  }
  DoUserInteraction(ieiCropMoving, 0);
}

void TIECropToolInteraction::applySizeLocks(TAnchor H, TAnchor V) {
  const bool minimums = fOptions.Contains(iecoSizeLocksAreMinimums);
  // With a ratio lock, exact sizes give way, since both could not hold at once. Minimum sizes
  // still apply.
  if (fLockAspectRatio > 0 && !minimums) return;
  TQuad& s = fScreenPolygon;
  // The locks are in bitmap pixels and the polygon in screen pixels; zoom is a percentage, so a
  // lock of 200 at zoom 50 becomes 100.
  const double w = double(IERound(fLockWidth * fParent->ZoomX() / 100));
  const double h = double(IERound(fLockHeight * fParent->ZoomY() / 100));
  // One direction: P0 and corner K (P1 across, P3 down) bound it; P2 and Other follow them.
  auto lock = [&](int32_t Lock, TAnchor A, double Size, double TDPoint::*c, size_t K, size_t Other) {
    // A lock of 0 or less, or a direction without an anchor, changes nothing. In minimum mode a
    // frame that is already large enough is left alone too.
    if (Lock <= 0 || A == aNone || (minimums && std::fabs(s[2].*c - s[0].*c) >= Size)) return;
    if (A == aNear)
      s[K].*c = s[0].*c + Size;
    else
      s[0].*c = s[K].*c - Size;
    s[2].*c = s[K].*c;
    s[Other].*c = s[0].*c;
  };
  lock(fLockWidth, H, w, &TDPoint::X, 1, 3);
  lock(fLockHeight, V, h, &TDPoint::Y, 3, 1);
}

void TIECropToolInteraction::correctAspect(TIECropToolInteractionState Grip) {
  if (!(fAspectRatio > 0)) return;
  TQuad& s = fScreenPolygon;
  const bool positive = Grip == iectisTOP_LEFT_SIZE || Grip == iectisBOTTOM_RIGHT_SIZE ||
                        Grip == iectisTOP_SIZE || Grip == iectisLEFT_SIZE;
  // The slope of the diagonal that has the wanted ratio. Since y points down, the diagonal from
  // top-left to bottom-right rises in value and the other falls, hence the sign. A ratio of 2
  // gives 0.5 or -0.5.
  const double m = (positive ? 1 : -1) / fAspectRatio;
  // A side keeps its middle: its two corners move along it by half the change, the opposite side
  // follows. Corners: the dragged side's (A, B), the one projected through, and the opposite side's.
  static const struct {
    TIECropToolInteractionState Side;
    size_t A, B, Through, OppA, OppB;
    bool Horizontal;
  } sides[] = {{iectisTOP_SIZE, 0, 1, 2, 3, 2, true},
               {iectisBOTTOM_SIZE, 3, 2, 1, 0, 1, true},
               {iectisRIGHT_SIZE, 1, 2, 3, 0, 3, false},
               {iectisLEFT_SIZE, 0, 3, 2, 1, 2, false}};
  for (const auto& e : sides) {
    if (e.Side != Grip) continue;
    double TDPoint::*along = e.Horizontal ? &TDPoint::X : &TDPoint::Y;
    double TDPoint::*across = e.Horizontal ? &TDPoint::Y : &TDPoint::X;
    const TDPoint q = boundedTo(s[e.Through], projected(s[e.A], s[e.Through], m));
    // q would put the whole change of length at corner A. Half goes to A and the opposite half to
    // B, so the side grows or shrinks evenly about its middle.
    const double d = (q.*along - s[e.A].*along) / 2;
    s[e.A].*along += d;
    s[e.B].*along -= d;
    s[e.A].*across = s[e.B].*across = q.*across;
    s[e.OppA].*along = s[e.A].*along;
    s[e.OppB].*along = s[e.B].*along;
    return;
  }
  // A corner grip is projected onto the diagonal through the opposite corner, which stays fixed.
  // With ratio 2, a corner at (0, 0) against (100, 100) moves to (-20, 40), making the frame 120
  // by 60.
  const size_t k = size_t(Grip - iectisTOP_LEFT_SIZE) / 2, o = (k + 2) % 4;
  s = rectFromCorners(k, boundedTo(s[o], projected(s[k], s[o], m)), s[o]);
}

// ---- Release ----

void TIECropToolInteraction::MouseUp(TMouseButton, TShiftState, int32_t, int32_t) {
  if (fState == iectisUNSELECTED) return;
  // A click that never moved drew no frame: it leaves no area rather than one reaching back to
  // wherever the polygon last was.
  if (fState == iectisCREATING && !fSelectionValid) {
    clearArea();
    return;
  }
  TQuad& s = fScreenPolygon;
  if (fMode == iectmRECTANGLE ||
      (fState == iectisCREATING && !fOptions.Contains(iecoAllowPerspectiveWraps))) {
    // Restores the order top-left, top-right, bottom-right, bottom-left after a drag past the
    // opposite corner. Without it, corner grips would act on the wrong corners at the next press.
    const TDPoint a{std::min(s[0].X, s[2].X), std::min(s[0].Y, s[2].Y)};
    const TDPoint b{std::max(s[0].X, s[2].X), std::max(s[0].Y, s[2].Y)};
    s = {a, TDPoint{b.X, a.Y}, b, TDPoint{a.X, b.Y}};
    updateBitmapPolygon();
    if (fMode == iectmPERSPECTIVE) {
      updateRotatedPolygon();
      updateGrips();
    }
  }
  if (fMode == iectmRECTANGLE) {
    const TQuad& bp = fBitmapPolygon;
    // Corners name pixels that belong to the frame, so 1 is added to each extent: corners 0..99 by
    // 0..49 give 100 / 50 = 2.
    const double h = bp[2].Y - bp[0].Y + 1;
    if (h != 0) fAspectRatio = (bp[2].X - bp[0].X + 1) / h;
  }
  fState = iectisSELECTED;
}

// ---- Paint ----

void TIECropToolInteraction::PaintBackBuffer(TIEBitmap* BackBuffer) {
  if (fState == iectisUNSELECTED || (fState == iectisCREATING && !fSelectionValid) || !BackBuffer) return;
  // A settled frame is anchored to the bitmap, so zooming and scrolling move it on screen. During
  // a drag the screen polygon is newer and must not be overwritten.
  if (fState == iectisSELECTED) updateScreenFromBitmap();
  updateRotatedPolygon();
  updateGrips();
  TCanvas* cv = BackBuffer->Canvas();
  cv->Brush()->SetStyle(bsClear);
  TPen* pen = cv->Pen();
  pen->SetWidth(1);
  pen->SetMode(pmCopy);
  // Every line twice: solid in the second colour, dashed in the first over it.
  auto twoColour = [&](const std::function<void()>& draw) {
    pen->SetStyle(psSolid);
    pen->SetColor(fParent->SelColor2());
    draw();
    pen->SetStyle(psDash);
    pen->SetColor(fParent->SelColor1());
    draw();
  };
  auto line = [&](TDPoint a, TDPoint b) {
    twoColour([&] {
      cv->MoveTo(int32_t(IETrunc(a.X)), int32_t(IETrunc(a.Y)));
      cv->LineTo(int32_t(IETrunc(b.X)), int32_t(IETrunc(b.Y)));
    });
  };
  const TQuad& r = fRotatedPolygon;
  const bool connector = fOptions.Contains(iecoAllowRotating) && fOptions.Contains(iecoRotationGrip) &&
                         fGripRects[0].Left != fGripRects[2].Left;
  if (connector) {
    const TRect& bottom = fGripRects[iectisBOTTOM_SIZE - iectisTOP_LEFT_SIZE];
    const TRect& top = fGripRects[iectisTOP_SIZE - iectisTOP_LEFT_SIZE];
    TPoint start{(bottom.Left + bottom.Right) / 2, (bottom.Top + bottom.Bottom) / 2};
    const int32_t topY = (top.Top + top.Bottom) / 2;
    if (fState == iectisCREATING && topY > start.Y) start.Y = topY;
    double h = fGripSize / 2;
    if (h < 1) h = fParent->GetSelectionGripStyle().Size;
    // The connector is 10 * h long, while the rotation grip's centre is 12 * h away and its half
    // side is 2 * h, so the line ends at the grip's near edge.
    const TPoint end = IEPointOnCircle(start, fRotation - 90, double(IERound(10 * h)));
    line({double(start.X), double(start.Y)}, {double(end.X), double(end.Y)});
  }
  const std::vector<TPoint> outline{truncPoint(r[0]), truncPoint(r[1]), truncPoint(r[2]), truncPoint(r[3])};
  twoColour([&] { cv->Polygon(outline); });
  if (fDrawGuides) {
    // The point one third of the way from a to b: from 0 to 90 it is 30. Taking thirds along the
    // edges makes the guides follow a turned or perspective frame.
    auto at = [](TDPoint a, TDPoint b) { return TDPoint{(2 * a.X + b.X) / 3, (2 * a.Y + b.Y) / 3}; };
    line(at(r[0], r[1]), at(r[3], r[2]));
    line(at(r[1], r[0]), at(r[2], r[3]));
    line(at(r[0], r[3]), at(r[1], r[2]));
    line(at(r[3], r[0]), at(r[2], r[1]));
  }
  pen->SetStyle(psSolid);
  if (fOptions.Contains(iecoAllowResizing) || connector) {
    TIECanvas iec(cv, true, true);
    const TIEGripStyle style = fParent->GetSelectionGripStyle();
    if (fOptions.Contains(iecoAllowResizing))
      for (size_t k = 0; k < 8; ++k)
        DrawGripShape(&iec, fGripRects[k], style);
    if (connector) DrawGripShape(&iec, fGripRects[8], style);
  }
}

// ---- Enact ----

bool TIECropToolInteraction::Enact() {
  if (fState == iectisUNSELECTED) return false;
  TVevozAdView* v = fParent;
  TIELayer* l = v->CurrentLayer();
  const bool several = v->LayersCount() > 1;
  const TQuad bp = fBitmapPolygon;
  double newW = 0, newH = 0;
  if (several) v->LockUpdate();
  // The flag and the update lock span all layer changes below. Both the normal and the exception
  // path must undo them, or the view would stay locked.
  fOwnChanges = true;
  try {
    // Layer units per bitmap pixel: a picture 200 wide shown as a layer 400 wide gives 2, so a
    // crop starting at x = 10 moves positions by 20.
    const double sx = double(l->Width()) / l->OriginalWidth(), sy = double(l->Height()) / l->OriginalHeight();
    // When layer 0 is cropped its corner must stay at the origin, so the layers are shifted the
    // other way and layer 0 is put back at 0, 0.
    if (several && v->LayersCurrent() == 0) {
      v->LayersRepositionAll(-int32_t(IERound(bp[0].X * sx)), -int32_t(IERound(bp[0].Y * sy)), false, false,
                             false);
      l->SetPosX(0);
      l->SetPosY(0);
    } else if (several) {
      // Another layer moves by the part cut off at its left and top, so the remaining pixels keep
      // their place among the layers. Its new size is worked out now, from the scale before the
      // crop.
      l->SetPosXD(l->PosXD() + bp[0].X * sx);
      l->SetPosYD(l->PosYD() + bp[0].Y * sy);
      newW = std::fabs(bp[0].X - bp[2].X) * sx;
      newH = std::fabs(bp[0].Y - bp[2].Y) * sy;
    }
    if (fMode == iectmRECTANGLE)
      v->Proc()->Crop(Rect(int32_t(IETrunc(bp[0].X)), int32_t(IETrunc(bp[0].Y)), int32_t(IETrunc(bp[2].X)),
                           int32_t(IETrunc(bp[2].Y))),
                      fRotation, fAntialiasMode);
    else
      v->Proc()->Crop(RotatedBitmapPolygon());
    // These stay 0 for a single layer and for layer 0, whose sizes are left as the crop made them.
    // Setting the size after the crop preserves the layer's scale.
    if (newW > 0 && newH > 0) {
      l->SetWidthD(newW);
      l->SetHeightD(newH);
    }
  } catch (...) {
    fOwnChanges = false;
    if (several) v->UnlockUpdate();
    throw;
  }
  fOwnChanges = false;
  if (several) v->UnlockUpdate();
  // A selection made before marks pixels of the picture that is gone.
  if (v->Selected()) v->Deselect();
  // This has to come after the crop, because it resets fRotation. The event is last, so a handler
  // finds the frame gone and the picture already cropped.
  clearArea();
  DoUserInteraction(ieiCropEnacted, 0);
  return true;
}
