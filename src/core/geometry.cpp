/*
 * Supplies stateless plane geometry on integer and double coordinates: angles, distances, hit
 * tests, fitting an image into a box, rotation, bounds, stretching and arcs. Larger routines are
 * built from small ones. Outline distances run through penSegmentDistance and IEDistanceToSegment,
 * the image-placement functions share IEFitImageRect, and the rotated extents come from turned
 * corners and their bounds. Integer input is mostly widened to double or 64 bits before
 * subtracting or multiplying, then narrowed at the end by round32 or trunc32. The y axis points
 * down, so the rotation, ellipse and arc code negates an angle or a y difference to make positive
 * angles turn counter-clockwise on screen. Results come back by value or through reference
 * parameters, and a few functions leave those untouched when they fail.
 */
#include "core/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "core/rounding.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Stands for "no hit" in the segment and polyline distances. It is also the starting minimum of
// IEDistanceToPolyline, so that function never returns more than this.
constexpr double kFarAway = 1000000;
// The ellipse outline of the legacy hit test is a polygon; huge ellipses keep a bounded count.
constexpr int64_t kMaxEllipseVertices = 65536;

int32_t round32(double v) {
  return static_cast<int32_t>(IERound(v));
}
int32_t trunc32(double v) {
  return static_cast<int32_t>(IETrunc(v));
}

double cross(TDPoint a, TDPoint b) {
  return a.X * b.Y - a.Y * b.X;
}
TDPoint sub(TDPoint a, TDPoint b) {
  return {a.X - b.X, a.Y - b.Y};
}

// Minimum distance from (x, y) to the segment a-b, also tried with the segment shifted by the
// pen: x offsets -w/2..w/2 and y offsets 2..w/2, as the hit tests of wide outlines always did.
double penSegmentDistance(int32_t x, int32_t y, TPoint a, TPoint b, int32_t penWidth, double best) {
  // The running minimum is passed in and returned, so callers chain the edges of an outline
  // through one value.
  best = std::min(best, IEDistanceToSegment(x, y, a.X, a.Y, b.X, b.Y));
  if (penWidth <= 1) return best;
  // The number of extra tests grows with the square of the pen. A width of 5 gives half = 2, so i
  // runs -2..2 with j = 2 and five shifted segments are tried. Widths 2 and 3 give half = 1, the
  // inner loop is empty and the unshifted segment alone counts.
  const int32_t half = penWidth / 2;
  for (int32_t i = -half; i <= half; ++i)
    for (int32_t j = 2; j <= half; ++j)
      best = std::min(best, IEDistanceToSegment(x, y, a.X + i, a.Y + j, b.X + i, b.Y + j));
  return best;
}

TPoint mapPoint(TPoint p, double OffsetX, double OffsetY, double OriginX, double OriginY, double ScaleX,
                double ScaleY) {
  // The offset is removed before scaling and the origin is added after it, so the origin is in
  // target units. Vertices are rounded here, which means the mapped hit tests work on whole target
  // coordinates rather than on the exact shape.
  return {round32((p.X - OffsetX) * ScaleX + OriginX), round32((p.Y - OffsetY) * ScaleY + OriginY)};
}

// The scale of the thumbnail fitting that may cut up to p percent of the image to fill the box.
double clippedScale(double W, double H, double BoxW, double BoxH, int32_t ClipPercent) {
  const int32_t p = std::min(ClipPercent, 100);
  // The taller case is limited by height. A 100x200 image in a 100x100 box gives 10000 <= 20000,
  // so without clipping the scale is 100 / 200 = 0.5.
  const bool taller = W * BoxH <= H * BoxW; // W / BoxW <= H / BoxH without dividing
  if (taller) {
    if (p <= 0) return BoxH / H;
    // Only (100 - p) percent of the height has to fit. For 100x200 in 100x100 with p = 20 this is
    // 100 / 160 = 0.625, a scaled height of 125 of which 100 shows. At p = 100 the divisor would
    // be zero, so a large scale is used and the next line cuts it down.
    double s = p == 100 ? 1000.0 : BoxH / ((100 - p) * H / 100);
    // The other side caps the scale, so clipping happens along one axis at most. In the 100x200
    // example p = 100 ends at 100 / 100 = 1, which fills the width exactly.
    if (W * s > BoxW) s = BoxW / W;
    return s;
  }
  if (p <= 0) return BoxW / W;
  double s = p == 100 ? 1000.0 : BoxW / ((100 - p) * W / 100);
  if (H * s > BoxH) s = BoxH / H;
  return s;
}

} // namespace

// ---- Angles ----

double IEDegToRad(double Angle) {
  return Angle * kPi / 180;
}
double IERadToDeg(double Angle) {
  return Angle * 180 / kPi;
}

double IEArcCos(double x) {
  // Arguments outside -1..1 give 0 instead of NaN. A NaN argument fails both comparisons and
  // passes through as NaN.
  if (x < -1 || x > 1) return 0;
  // The product (1 + x) * (1 - x) keeps more precision near the ends of the range than 1 - x * x
  // would.
  return std::atan2(std::sqrt((1 + x) * (1 - x)), x);
}

double IEAngleBetweenSegments(double x1, double y1, double x2, double y2, double x3, double y3) {
  // The second vector starts at the shared point, so this is the change of direction and not the
  // inner angle. Going straight on gives 0 and a right-angled corner gives pi / 2.
  const double ux = x2 - x1, uy = y2 - y1, vx = x3 - x2, vy = y3 - y2;
  const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu == 0 || lv == 0) return 0;
  const double c = (ux * vx + uy * vy) / (lu * lv);
  return std::fabs(c) <= 1 ? IEArcCos(c) : 0;
}

double IELineAngle(double x1, double y1, double x2, double y2) {
  // Tiny differences are snapped to zero so that a nearly horizontal line pointing right yields 0
  // rather than a value just below 2 pi.
  if (std::fabs(x2 - x1) < 1e-8) x2 = x1;
  if (std::fabs(y2 - y1) < 1e-8) y2 = y1;
  // The y difference is reversed because y points down: a line from (0, 0) to (0, -10) goes up on
  // screen and gives pi / 2.
  double a = std::atan2(y1 - y2, x2 - x1);
  if (a < 0) a += 2 * kPi;
  // Adding 2 pi to a very small negative angle can round to 2 pi itself. Resetting it keeps the
  // result in the half-open range from 0 to 2 pi.
  if (a >= 2 * kPi) a = 0;
  return a;
}

int32_t IETurnDirection(TPoint P0, TPoint P1, TPoint P2) {
  // Differences take 33 bits, their products 66: exact in 128.
  using Wide = __int128;
  // Both differences are taken from P0. A positive cross product means a clockwise turn on a
  // y-down screen and returns 1, a negative one returns -1.
  const Wide d1x = Wide(P1.X) - P0.X, d1y = Wide(P1.Y) - P0.Y;
  const Wide d2x = Wide(P2.X) - P0.X, d2y = Wide(P2.Y) - P0.Y;
  const Wide a = d1x * d2y, b = d1y * d2x;
  if (a > b) return 1;
  if (a < b) return -1;
  // From here the points are collinear and their order decides. With P0 = (0, 0) and P1 = (10, 0),
  // P2 = (-5, 0) lies behind P0 and gives -1, (20, 0) lies beyond P1 and gives 1, and (5, 0) lies
  // between them and gives 0.
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}

double IEVertexAngle(TPoint P0, TPoint P1, TPoint P2) {
  // Straight axis-aligned runs return exactly pi, without the rounding error of the cosine path
  // below.
  const bool vertical =
      P0.X == P1.X && P1.X == P2.X && ((P0.Y < P1.Y && P1.Y < P2.Y) || (P2.Y < P1.Y && P1.Y < P0.Y));
  const bool horizontal =
      P0.Y == P1.Y && P1.Y == P2.Y && ((P0.X < P1.X && P1.X < P2.X) || (P2.X < P1.X && P1.X < P0.X));
  if (vertical || horizontal) return kPi;
  auto side = [](TPoint a, TPoint b) {
    // A side of zero length counts as 1 so that the law of cosines below never divides by zero.
    const double d = IEDistanceTPoint(a, b);
    return d == 0 ? 1.0 : d;
  };
  const double a = side(P0, P1), b = side(P1, P2), c = side(P0, P2);
  // Rounding can push the quotient slightly past 1 or -1, where acos would return NaN.
  const double cosine = std::clamp((a * a + b * b - c * c) / (2 * a * b), -1.0, 1.0);
  const double angle = std::acos(cosine);
  // acos covers 0..pi, so the turn direction picks the reflex side. With the vertex at (0, 0),
  // going from (0, 10) to (10, 0) gives pi / 2, while going from (10, 0) to (0, 10) gives 3 pi /
  // 2.
  return IETurnDirection(P0, P1, P2) == -1 ? 2 * kPi - angle : angle;
}

double IEVertexAngleOfPoints(const TPoint Points[3]) {
  return IEVertexAngle(Points[0], Points[1], Points[2]);
}

double IEWrapAngle180(double Angle) {
  // Same result as subtracting or adding 360 one turn at a time, without looping on huge angles.
  if (!std::isfinite(Angle)) return Angle;
  // The ceiling counts the whole turns needed. 190 needs one and becomes -170, 540 needs one and
  // becomes 180. Both -180 and 180 are valid results and stay as they are.
  if (Angle > 180) Angle -= 360 * std::ceil((Angle - 180) / 360);
  if (Angle < -180) Angle += 360 * std::ceil((-180 - Angle) / 360);
  return Angle;
}

int32_t IEWrapAngle180Int(int32_t Angle) {
  int64_t a = Angle;
  // Adding 359 before the integer division rounds the number of turns up: 541 gives (361 + 359) /
  // 360 = 2 turns and becomes -179. The 64-bit copy keeps these sums from overflowing near the
  // int32 limits.
  if (a > 180) a -= 360 * ((a - 180 + 359) / 360);
  if (a < -180) a += 360 * ((-180 - a + 359) / 360);
  return static_cast<int32_t>(a);
}

double IEWrapAngle360(double Angle) {
  if (!std::isfinite(Angle)) return Angle;
  // fmod keeps the sign of its argument, so negative remainders are lifted by one turn. A tiny
  // negative remainder can then round to 360, which the last check folds back to 0.
  double r = std::fmod(Angle, 360.0);
  if (r < 0) r += 360;
  if (r >= 360) r = 0;
  return r;
}

int32_t IEWrapAngle360Int(int32_t Angle) {
  // The remainder of a negative number is negative or zero in C++, hence the added turn: -90
  // becomes 270. The second remainder brings non-negative input back below 360.
  return static_cast<int32_t>(((int64_t(Angle) % 360) + 360) % 360);
}

double IEInvertAngle(double Angle) {
  return IEWrapAngle180(-Angle);
}

double IEAngleMod360Signed(double Angle) {
  // Non-negative input lands in 0..360 with 360 excluded, and negative input keeps its sign. -90
  // gives 270 - 360 = -90, and a whole negative turn such as -360 gives -360, not 0.
  const double r = Angle - std::floor(Angle / 360) * 360;
  return Angle >= 0 ? r : r - 360;
}

// ---- Distances ----

double IEDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // One operand is widened before each subtraction, since the difference of two int32 values may
  // not fit in int32.
  return std::hypot(double(x2) - x1, double(y2) - y1);
}
// Cuts the segment to the box in place and returns false when nothing of it lies inside, in which
// case A and B keep their values. The box must have Left <= Right and Top <= Bottom.
bool IEClipSegment(TDPoint& A, TDPoint& B, const TDRect& Box) {
  // Liang-Barsky: the segment is A + t (B - A), t in [0, 1]; each edge narrows t's range.
  const double dx = B.X - A.X, dy = B.Y - A.Y;
  double t0 = 0, t1 = 1;
  // The entries go left, right, top, bottom. A negative p means the segment enters across that
  // edge and raises t0, a positive one means it leaves and lowers t1. From (-10, 5) to (10, 5)
  // with x limits 0 and 8, t0 becomes 10 / 20 = 0.5 and t1 becomes 18 / 20 = 0.9, so the ends move
  // to x = 0 and x = 8.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {A.X - Box.Left, Box.Right - A.X, A.Y - Box.Top, Box.Bottom - A.Y};
  for (int i = 0; i < 4; ++i) {
    // The segment runs parallel to this edge, so it is either wholly outside it or not limited by
    // it. A zero-length segment takes this branch for all four edges and becomes a point-in-box
    // test.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double t = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return false;
  }
  const TDPoint a = A;
  // An end that was not cut is not recomputed, so it keeps its exact input value.
  if (t1 < 1) B = TDPoint{a.X + t1 * dx, a.Y + t1 * dy};
  if (t0 > 0) A = TDPoint{a.X + t0 * dx, a.Y + t0 * dy};
  return true;
}

double IEDistanceTPoint(TPoint P1, TPoint P2) {
  return IEDistance(P1.X, P1.Y, P2.X, P2.Y);
}
double IEDistanceD(double x1, double y1, double x2, double y2) {
  return std::hypot(x2 - x1, y2 - y1);
}
double IEDistanceTDPoint(TDPoint P1, TDPoint P2) {
  return IEDistanceD(P1.X, P1.Y, P2.X, P2.Y);
}

double IEDistanceToLine(TDPoint P, TDPoint A, TDPoint B) {
  const double len = IEDistanceTDPoint(A, B);
  // Coincident points define no line, so the distance to that point is returned and the division
  // below is avoided.
  if (len == 0) return IEDistanceTDPoint(P, A);
  // The numerator is the cross product of the line direction with the point, and dividing by the
  // length leaves the perpendicular distance. The line is unbounded, so P may lie beyond A or B.
  return std::fabs((A.Y - B.Y) * P.X + (B.X - A.X) * P.Y + (A.X * B.Y - B.X * A.Y)) / len;
}

double IEDistanceToSegment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  auto toEnd = [x, y](int32_t ex, int32_t ey) {
    // An end point more than 45000 away along either axis is reported as kFarAway rather than by
    // its true distance.
    if (std::llabs(int64_t(ex) - x) > 45000 || std::llabs(int64_t(ey) - y) > 45000) return kFarAway;
    return IEDistance(x, y, ex, ey);
  };
  if (x1 == x2 && y1 == y2) return toEnd(x1, y1);
  const double abx = double(x2) - x1, aby = double(y2) - y1;
  // t is the projection of the point on the segment, 0 at the first end and 1 at the second. For
  // (0, 0)-(10, 0), the point (5, 3) has t = 0.5 and distance 3, while (14, 3) has t = 1.4 and is
  // measured to (10, 0), giving 5. The divisor is not zero because equal ends returned above.
  const double t = ((double(x) - x1) * abx + (double(y) - y1) * aby) / (abx * abx + aby * aby);
  if (t > 1) return toEnd(x2, y2);
  if (t < 0) return toEnd(x1, y1);
  return IEDistanceToLine({double(x), double(y)}, {double(x1), double(y1)}, {double(x2), double(y2)});
}

double IEDistanceToPolyline(int32_t X, int32_t Y, const TPoint* Points, bool Closed, int32_t Count,
                            double OffsetX, double OffsetY, double OriginX, double OriginY, double ScaleX,
                            double ScaleY, int32_t PenWidth) {
  if (Count <= 0 || Points == nullptr) return kFarAway;
  double best = kFarAway;
  auto at = [&](int32_t i) {
    return mapPoint(Points[i], OffsetX, OffsetY, OriginX, OriginY, ScaleX, ScaleY);
  };
  // Mapped points are carried along so that inner vertices are mapped once. A single point forms
  // no segment when open, so the result stays kFarAway; when closed it forms a zero-length one and
  // the distance to the point is used.
  TPoint prev = at(0);
  for (int32_t i = 1; i < Count; ++i) {
    const TPoint cur = at(i);
    best = penSegmentDistance(X, Y, prev, cur, PenWidth, best);
    prev = cur;
  }
  if (Closed) best = penSegmentDistance(X, Y, prev, at(0), PenWidth, best);
  return best;
}

double IERectBorderDistance(int32_t X, int32_t Y, const TRect& R, int32_t PenWidth, bool Filled) {
  // The corners may come in any order for this test, and the border itself counts as inside.
  // Without Filled, a point in the interior is measured to the nearest edge.
  if (Filled && IEPointInCornerRect(X, Y, R.Left, R.Top, R.Right, R.Bottom)) return 0;
  const TPoint c[4] = {{R.Left, R.Top}, {R.Right, R.Top}, {R.Right, R.Bottom}, {R.Left, R.Bottom}};
  double best = 2147483647.0;
  for (int i = 0; i < 4; ++i)
    best = penSegmentDistance(X, Y, c[i], c[(i + 1) % 4], PenWidth, best);
  return best;
}

double IEDistanceToEllipse(int32_t X, int32_t Y, const TRect& R, int32_t PenWidth, bool Filled, bool Coarse) {
  if (Filled && IEPointInEllipse(X, Y, R)) return 0;
  const double cx = (double(R.Left) + R.Right) / 2, cy = (double(R.Top) + R.Bottom) / 2;
  const double rx = std::fabs(double(R.Right) - R.Left) / 2, ry = std::fabs(double(R.Bottom) - R.Top) / 2;
  // The smaller radius sets about one vertex per unit of its circumference. A 100x50 rectangle has
  // radii 50 and 25, so 2 pi * 25 gives 157 segments, or 19 when Coarse.
  int64_t n = IETrunc(2 * kPi * std::min(rx, ry));
  if (Coarse) n /= 8;
  n = std::clamp<int64_t>(n, 2, kMaxEllipseVertices);
  auto vertex = [&](int64_t k) {
    const double a = 2 * kPi * static_cast<double>(k) / static_cast<double>(n);
    return TPoint{round32(cx + rx * std::cos(a)), round32(cy + ry * std::sin(a))};
  };
  double best = 2147483647.0;
  TPoint prev = vertex(0);
  for (int64_t k = 1; k <= n; ++k) {
    // The modulo brings the last step back to vertex 0, so the outline closes on exactly the same
    // rounded point.
    const TPoint cur = vertex(k % n);
    best = penSegmentDistance(X, Y, prev, cur, PenWidth, best);
    prev = cur;
  }
  return best;
}

double IEPointToLineHeight(TDPoint A, TDPoint B, TDPoint C) {
  const double ab = IEDistanceTDPoint(A, B), bc = IEDistanceTDPoint(B, C), ca = IEDistanceTDPoint(C, A);
  if (ab == 0) return ca;
  // Heron's formula gives the area from the three sides, and twice the area over AB is the height
  // of C. Sides AB = 4, BC = 5 and CA = 3 give s = 6, q = 36 and a height of 3.
  const double s = (ab + bc + ca) / 2;
  const double q = s * (s - ab) * (s - bc) * (s - ca);
  // For points almost in line, rounding can make q slightly negative. That counts as height 0
  // instead of reaching the square root.
  return q <= 0 ? 0 : 2 * std::sqrt(q) / ab;
}

double IETriangleSignedArea(TDPoint A, TDPoint B, TDPoint C) {
  // The result is positive when A, B, C run clockwise on a y-down screen: (0, 0), (4, 0), (0, 3)
  // gives 6. IECurveOffset relies on this sign.
  return cross(sub(B, A), sub(C, A)) / 2;
}

// ---- Hit tests ----

bool IEPointInRect(int32_t x, int32_t y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  // All four edges belong to the rectangle, and swapped edges make it match nothing.
  // IEPointInCornerRect sorts the corners first for callers that cannot guarantee their order.
  return Left <= x && x <= Right && Top <= y && y <= Bottom;
}

bool IEPointInTRect(int32_t x, int32_t y, const TRect& R) {
  return IEPointInRect(x, y, R.Left, R.Top, R.Right, R.Bottom);
}

bool IEPointInCornerRect(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return IEPointInRect(x, y, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool IEPointInEllipse(int32_t x, int32_t y, const TRect& R) {
  const double w = double(R.Right) - R.Left, h = double(R.Bottom) - R.Top;
  // A rectangle without width or height holds no ellipse here, which also keeps the divisions
  // below away from zero.
  if (w == 0 || h == 0) return false;
  // Offsets from the centre are divided by the half axes, turning the test into one against the
  // unit circle with the border included. Swapped corners flip the sign of a half axis, which the
  // squares cancel.
  const double dx = (x - (double(R.Left) + R.Right) / 2) / (w / 2);
  const double dy = (y - (double(R.Top) + R.Bottom) / 2) / (h / 2);
  return dx * dx + dy * dy <= 1;
}

bool IEPointInTIERectangle(int32_t px, int32_t py, const TIERectangle& R) {
  // The right and bottom edges are excluded, unlike in IEPointInRect: x = 10 with width 5 covers
  // 10..14. The sums are made in 64 bits because x + width may exceed int32.
  return R.x <= px && int64_t(px) < int64_t(R.x) + R.width && R.y <= py &&
         int64_t(py) < int64_t(R.y) + R.height;
}

bool IEPointInDPolygon(double x, double y, const TDPoint* Points, int32_t Count) {
  if (Count < 3 || Points == nullptr) return false;
  bool inside = false;
  // j trails i and starts at the last vertex, so the closing edge is included without repeating
  // the first point.
  for (int32_t i = 0, j = Count - 1; i < Count; j = i++) {
    const TDPoint a = Points[i], b = Points[j];
    // Even-odd rule: each edge crossed by a ray towards larger x flips the state. Comparing both
    // ends with the same strict test counts a shared vertex consistently and skips horizontal
    // edges, so b.Y - a.Y is never zero in the division.
    if ((a.Y > y) != (b.Y > y) && x < (b.X - a.X) * (y - a.Y) / (b.Y - a.Y) + a.X) inside = !inside;
  }
  return inside;
}

bool IEPointInPolygon(int32_t x, int32_t y, const TPoint* Points, int32_t Count) {
  if (Count < 3 || Points == nullptr) return false;
  std::vector<TDPoint> d(static_cast<size_t>(Count));
  for (int32_t i = 0; i < Count; ++i)
    d[i] = {double(Points[i].X), double(Points[i].Y)};
  return IEPointInDPolygon(x, y, d.data(), Count);
}

bool IEPointInMappedPolygon(int32_t x, int32_t y, const TPoint* Points, int32_t Count, double OffsetX,
                            double OffsetY, double OriginX, double OriginY, double ScaleX, double ScaleY) {
  if (Count < 3 || Points == nullptr) return false;
  std::vector<TPoint> mapped(static_cast<size_t>(Count));
  // The mapping rounds each vertex just as IEDistanceToPolyline does, so inside tests and outline
  // distances agree on the shape.
  for (int32_t i = 0; i < Count; ++i)
    mapped[i] = mapPoint(Points[i], OffsetX, OffsetY, OriginX, OriginY, ScaleX, ScaleY);
  return IEPointInPolygon(x, y, mapped.data(), Count);
}

bool IERectsOverlap(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TRect& R) {
  // The loose corners are sorted, but R must already be ordered. Rectangles that merely share an
  // edge overlap here, while IERectsIntersect demands a common area.
  const int32_t l = std::min(x1, x2), r = std::max(x1, x2), t = std::min(y1, y2), b = std::max(y1, y2);
  return l <= R.Right && R.Left <= r && t <= R.Bottom && R.Top <= b;
}

bool IERectsIntersect(const TRect& A, const TRect& B) {
  return std::max(A.Left, B.Left) < std::min(A.Right, B.Right) &&
         std::max(A.Top, B.Top) < std::min(A.Bottom, B.Bottom);
}

bool IERectInRectTolerance(const TRect& R1, const TRect& R2, double Factor) {
  // The tolerance is a share of R1's own size, not of R2's. With Factor 0.1 an R1 that is 200 wide
  // may reach 20 units past either side of R2.
  const int64_t dx = IETrunc(Factor * (double(R1.Right) - R1.Left));
  const int64_t dy = IETrunc(Factor * (double(R1.Bottom) - R1.Top));
  auto within = [](int64_t v, int64_t lo, int64_t hi) { return lo <= v && v <= hi; };
  const int64_t lo = int64_t(R2.Left) - dx, hi = int64_t(R2.Right) + dx;
  const int64_t top = int64_t(R2.Top) - dy, bottom = int64_t(R2.Bottom) + dy;
  return within(R1.Left, lo, hi) && within(R1.Right, lo, hi) && within(R1.Top, top, bottom) &&
         within(R1.Bottom, top, bottom);
}

int32_t IERectVisibility(const TRect& View, const TRect& R) {
  // Contact includes a shared edge or corner. The result is 0 for no contact, 1 for partly visible
  // and 2 for wholly inside View.
  const bool meets =
      R.Left <= View.Right && View.Left <= R.Right && R.Top <= View.Bottom && View.Top <= R.Bottom;
  if (!meets) return 0;
  const bool inside =
      View.Left <= R.Left && R.Right <= View.Right && View.Top <= R.Top && R.Bottom <= View.Bottom;
  return inside ? 2 : 1;
}

// ---- Fitting ----

void IECalcRequestedSize(int32_t OrigW, int32_t OrigH, int32_t ReqW, int32_t ReqH, bool Fit, int32_t& OutW,
                         int32_t& OutH) {
  // The original size is the default for each path that sets nothing, including one request of
  // zero beside a positive one. IEFitSizeInBox also depends on it, since it leaves its outputs
  // alone for an empty image.
  OutW = OrigW;
  OutH = OrigH;
  if (ReqW < 1 && ReqH < 1) return;
  if (ReqW > 0 && ReqH > 0) {
    if (Fit) {
      IEFitSizeInBox(OrigW, OrigH, ReqW, ReqH, OutW, OutH);
    } else {
      OutW = ReqW;
      OutH = ReqH;
    }
  } else if (ReqW < 0 && ReqH > 0) {
    if (OrigH == 0) return;
    // A negative width asks for a width derived from the height: 800x600 with a requested height
    // of 300 gives 800 * 300 / 600 = 400. The product is made in 64 bits and the division drops
    // the fraction.
    OutW = static_cast<int32_t>(int64_t(OrigW) * ReqH / OrigH);
    OutH = ReqH;
  } else if (ReqH < 0 && ReqW > 0) {
    if (OrigW == 0) return;
    OutW = ReqW;
    OutH = static_cast<int32_t>(int64_t(OrigH) * ReqW / OrigW);
  }
}

void IEFitSizeInBox(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, int32_t& OutW, int32_t& OutH) {
  if (W == 0 || H == 0) return;
  const double s = std::min(double(BoxW) / W, double(BoxH) / H);
  // Rounding must neither exceed the box nor lose a thin image. 1000x1 in a 100x100 box scales by
  // 0.1, and its height is raised to 1.
  OutW = std::max(1, std::min(BoxW, round32(W * s)));
  OutH = std::max(1, std::min(BoxH, round32(H * s)));
}

void IECalcClippedFitSize(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, int32_t ClipPercent,
                          int32_t& ScaledW, int32_t& ScaledH, int32_t& VisibleW, int32_t& VisibleH) {
  ScaledW = ScaledH = VisibleW = VisibleH = 0;
  if (W <= 0 || H <= 0 || BoxW <= 0 || BoxH <= 0) return;
  const double s = clippedScale(W, H, BoxW, BoxH, ClipPercent);
  ScaledW = round32(W * s);
  ScaledH = round32(H * s);
  // The scaled size may exceed the box along the clipped axis. The visible size is the part that
  // still fits, such as 100 of a scaled height of 125.
  VisibleW = std::min(ScaledW, BoxW);
  VisibleH = std::min(ScaledH, BoxH);
}

TRect IEFitImageRect(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, int32_t OriginX, int32_t OriginY,
                     bool CanEnlarge, bool CanShrink, bool CenterX, bool CenterY, int32_t ClipPercent,
                     bool Fill) {
  // Without a usable image or box the result is an empty rectangle at the origin, so callers can
  // still read a position from it.
  if (W <= 0 || H <= 0 || BoxW <= 0 || BoxH <= 0) return {OriginX, OriginY, OriginX, OriginY};
  const double s =
      Fill ? clippedScale(W, H, BoxW, BoxH, ClipPercent) : std::min(double(BoxW) / W, double(BoxH) / H);
  int32_t w = std::max(1, round32(W * s)), h = std::max(1, round32(H * s));
  // Each axis falls back to its own original size when the needed change is not allowed. With
  // shrinking forbidden the image can therefore be larger than the box.
  if ((w > W && !CanEnlarge) || (w < W && !CanShrink)) w = W;
  if ((h > H && !CanEnlarge) || (h < H && !CanShrink)) h = H;
  // The offset turns negative when the image is larger than the box, so it hangs over on both
  // sides: a width of 120 in a box of 100 starts at -10.
  const int32_t x = CenterX ? trunc32(BoxW / 2.0 - w / 2.0) : 0;
  const int32_t y = CenterY ? trunc32(BoxH / 2.0 - h / 2.0) : 0;
  return {OriginX + x, OriginY + y, OriginX + x + w, OriginY + y + h};
}

TRect IEFitImageRectInRect(int32_t W, int32_t H, const TRect& Box, bool CanEnlarge, bool CanShrink,
                           bool CenterX, bool CenterY, int32_t ClipPercent, bool Fill) {
  return IEFitImageRect(W, H, Box.Right - Box.Left, Box.Bottom - Box.Top, Box.Left, Box.Top, CanEnlarge,
                        CanShrink, CenterX, CenterY, ClipPercent, Fill);
}

void IEFitImageInArea(int32_t W, int32_t H, int32_t& X, int32_t& Y, int32_t& Width, int32_t& Height,
                      bool CanEnlarge, bool CanShrink, bool CenterX, bool CenterY, int32_t ClipPercent,
                      bool Fill) {
  // The four references hold the box on entry and the placed image on return. The result is
  // complete before the first of them is overwritten.
  const TRect r =
      IEFitImageRect(W, H, Width, Height, X, Y, CanEnlarge, CanShrink, CenterX, CenterY, ClipPercent, Fill);
  X = r.Left;
  Y = r.Top;
  Width = r.Right - r.Left;
  Height = r.Bottom - r.Top;
}

TSize IEFitImageSize(int32_t W, int32_t H, int32_t BoxW, int32_t BoxH, bool CanEnlarge, bool Fill,
                     int32_t FillClipPercent) {
  const TRect r =
      IEFitImageRect(W, H, BoxW, BoxH, 0, 0, CanEnlarge, true, false, false, FillClipPercent, Fill);
  return {r.Right - r.Left, r.Bottom - r.Top};
}

TRect IEAdjustRectToAspectRatio(const TRect& R, int32_t ImageW, int32_t ImageH, int32_t RatioW,
                                int32_t RatioH, bool KeepInside) {
  // The size is first limited to the image and the corner moved to non-negative coordinates. If
  // either ratio term is not positive that is the whole effect, and KeepInside is ignored.
  int64_t w = std::min<int64_t>(int64_t(R.Right) - R.Left, ImageW);
  int64_t h = std::min<int64_t>(int64_t(R.Bottom) - R.Top, ImageH);
  int64_t l = std::max(R.Left, 0), t = std::max(R.Top, 0);
  if (RatioW > 0 && RatioH > 0) {
    // The side that is too short for the ratio grows about its centre. A 100x100 rectangle at (0,
    // 0) with ratio 2:1 gets width 200 and l = -50, and inside a 400x400 image KeepInside then
    // moves l back to 0.
    if (double(w) / RatioW < double(h) / RatioH) {
      const int64_t nw = IERound(double(h) * RatioW / RatioH);
      l -= (nw - w) / 2;
      w = nw;
    } else {
      const int64_t nh = IERound(double(w) * RatioH / RatioW);
      t -= (nh - h) / 2;
      h = nh;
    }
    if (KeepInside) {
      // Shrink about the centre, keeping the ratio, then move back inside.
      auto shrink = [&](int64_t nw, int64_t nh) {
        // The offsets use the old w and h, so they have to be computed before the new size is
        // stored.
        l += (w - nw) / 2;
        t += (h - nh) / 2;
        w = nw;
        h = nh;
      };
      if (w > ImageW) shrink(ImageW, IERound(double(ImageW) * RatioH / RatioW));
      // This runs on the result of the width step. It makes both sides smaller, so the width limit
      // already reached still holds.
      if (h > ImageH) shrink(IERound(double(ImageH) * RatioW / RatioH), ImageH);
      // The upper bound is kept from going below 0 because std::clamp requires its low bound not
      // to exceed its high one.
      l = std::clamp<int64_t>(l, 0, std::max<int64_t>(0, ImageW - w));
      t = std::clamp<int64_t>(t, 0, std::max<int64_t>(0, ImageH - h));
    }
  }
  return {static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(l + w),
          static_cast<int32_t>(t + h)};
}

TRect IECenterRectInRect(const TRect& R, const TRect& Container) {
  const int32_t w = R.Right - R.Left, h = R.Bottom - R.Top;
  // The size of R is preserved. If it is larger than the container, the margin is negative and R
  // sticks out on both sides.
  const int32_t l = Container.Left + (Container.Right - Container.Left - w) / 2;
  const int32_t t = Container.Top + (Container.Bottom - Container.Top - h) / 2;
  return {l, t, l + w, t + h};
}

void IEExpandRectToPoint(TRect& R, int32_t x, int32_t y) {
  // The rectangle can only grow. To collect the bounds of a point set, start it on the first
  // point, because a rectangle of zeros would keep the origin inside the result.
  R.Left = std::min(R.Left, x);
  R.Top = std::min(R.Top, y);
  R.Right = std::max(R.Right, x);
  R.Bottom = std::max(R.Bottom, y);
}

int32_t IEEllipseHalfWidth(int32_t a, int32_t h, int32_t y) {
  const double hh = double(h) + 1;
  if (hh == 0) return 0;
  // d is the distance of row y from the middle of h + 1 rows. With h = 9, row 4 has d = 0 and the
  // full half width; row 1 has d = -3, so inner = 0.64 and a = 50 gives 40. Rows at or beyond the
  // ends give 0.
  const double d = (double(y) + 1) - hh / 2;
  const double inner = 1 - 4 * d * d / (hh * hh);
  return inner <= 0 ? 0 : round32(a * std::sqrt(inner));
}

// ---- Rotation ----

namespace {
// Rotation by a screen angle in degrees: the angle is negated so that it turns counter-clockwise
// on a screen whose y axis points down.
struct Turn {
  // Cosine and sine of the negated angle, computed once so that a whole point array can share
  // them.
  double c, s;
  explicit Turn(double angleDeg) : c(std::cos(-angleDeg * kPi / 180)), s(std::sin(-angleDeg * kPi / 180)) {}
  void apply(double dx, double dy, double& rx, double& ry) const {
    // At 90 degrees c is about 0 and s is -1, so the offset (10, 0) becomes (0, -10), which is up
    // on screen.
    rx = c * dx - s * dy;
    ry = c * dy + s * dx;
  }
};
} // namespace

void IERotatePoints(TPoint* Points, int32_t Count, double Angle, int32_t CX, int32_t CY) {
  const Turn turn(Angle);
  for (int32_t i = 0; i < Count; ++i) {
    double rx = 0, ry = 0;
    turn.apply(double(Points[i].X) - CX, double(Points[i].Y) - CY, rx, ry);
    // The rotated offset is rounded before the centre is added. IERotatePoint uses trunc32 at this
    // step, so the two can differ by one unit for the same point.
    Points[i] = {round32(rx) + CX, round32(ry) + CY};
  }
}

TPoint IERotatePoint(TPoint P, double Angle, int32_t CX, int32_t CY) {
  double rx = 0, ry = 0;
  Turn(Angle).apply(double(P.X) - CX, double(P.Y) - CY, rx, ry);
  return {trunc32(rx) + CX, trunc32(ry) + CY};
}

TDPoint IERotateDPoint(TDPoint P, double Angle, double CX, double CY) {
  double rx = 0, ry = 0;
  Turn(Angle).apply(P.X - CX, P.Y - CY, rx, ry);
  return {rx + CX, ry + CY};
}

void IERotateDPoints(TDPoint* Points, int32_t Count, double Angle, double CX, double CY) {
  const Turn turn(Angle);
  for (int32_t i = 0; i < Count; ++i) {
    double rx = 0, ry = 0;
    turn.apply(Points[i].X - CX, Points[i].Y - CY, rx, ry);
    Points[i] = {rx + CX, ry + CY};
  }
}

TDPoint IEPolygonCentroid(const TDPoint* Points, int32_t Count) {
  // Fewer than three points, or a signed area of zero further down, gives (0, 0).
  // IERotateDPointsAroundCentroid then turns such input about the origin.
  if (Count < 3 || Points == nullptr) return {0, 0};
  double area2 = 0, cx = 0, cy = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const TDPoint a = Points[i], b = Points[(i + 1) % Count];
    // Each edge contributes its cross product as a weight. Reversing the vertex order flips the
    // sign of both the sums and the area, so the quotient is the same for either direction.
    const double f = a.X * b.Y - b.X * a.Y;
    area2 += f;
    cx += (a.X + b.X) * f;
    cy += (a.Y + b.Y) * f;
  }
  if (area2 == 0) return {0, 0};
  return {cx / (3 * area2), cy / (3 * area2)};
}

void IERotateDPointsAroundCentroid(TDPoint* Points, int32_t Count, double Angle) {
  const TDPoint c = IEPolygonCentroid(Points, Count);
  IERotateDPoints(Points, Count, Angle, c.X, c.Y);
}

void IERotateRectCorners(const TDRect& R, double Angle, double CX, double CY, TDPoint Corners[4]) {
  // The corners go round the rectangle, so neighbours in the array share an edge, which is the
  // order IESegmentCrossesQuad walks.
  Corners[0] = {R.Left, R.Top};
  Corners[1] = {R.Right, R.Top};
  Corners[2] = {R.Right, R.Bottom};
  Corners[3] = {R.Left, R.Bottom};
  IERotateDPoints(Corners, 4, Angle, CX, CY);
}

TDRect IERotatedBounds(const TDRect& R, double Angle, double CX, double CY) {
  TDPoint c[4];
  IERotateRectCorners(R, Angle, CX, CY, c);
  // Starting from a real corner, not from zeros, keeps the origin out of the bounds.
  TDRect b{c[0].X, c[0].Y, c[0].X, c[0].Y};
  for (const TDPoint& p : c) {
    b.Left = std::min(b.Left, p.X);
    b.Right = std::max(b.Right, p.X);
    b.Top = std::min(b.Top, p.Y);
    b.Bottom = std::max(b.Bottom, p.Y);
  }
  return b;
}

void IEGetRotatedExtent(int32_t W, int32_t H, TDPoint Centre, double Angle, int32_t& NewW, int32_t& NewH) {
  // The rectangle spans 0..W-1, from first to last pixel position, and the 1 is added back after
  // turning. 100x50 at 90 degrees spans 49 by 99 and becomes 50x100. The centre shifts the bounds
  // but does not change their size.
  const TDRect b = IERotatedBounds({0, 0, double(W) - 1, double(H) - 1}, Angle, Centre.X, Centre.Y);
  NewW = round32(b.Right - b.Left + 1);
  NewH = round32(b.Bottom - b.Top + 1);
}

void IEGetRotatedExtentF(double W, double H, double Angle, double& NewW, double& NewH) {
  const TDRect b = IERotatedBounds({0, 0, W - 1, H - 1}, Angle, (W - 1) / 2, (H - 1) / 2);
  NewW = b.Right - b.Left + 1;
  NewH = b.Bottom - b.Top + 1;
}

double IEGetRotatedAspectRatio(double Angle, double Ratio) {
  // Angles that round to a multiple of 180 keep the ratio unchanged, and so does a ratio of 0,
  // which could not be inverted on the next line.
  if (Ratio == 0 || IERound(Angle) % 180 == 0) return Ratio;
  if (Angle == 90 || Angle == 270) return 1 / Ratio;
  double w = 0, h = 0;
  // Other angles are measured on a sample rectangle 1000 high, which makes the one-unit pixel
  // correction in the extents small.
  IEGetRotatedExtentF(1000 * Ratio, 1000, Angle, w, h);
  return h == 0 ? Ratio : w / h;
}

void IEGetRotatedSize(int32_t W, int32_t H, double Angle, int32_t& NewW, int32_t& NewH) {
  if (Angle == 0) {
    NewW = W;
    NewH = H;
    return;
  }
  // Works on the full width and height, without the one-pixel inset of IEGetRotatedExtent.
  // Absolute values make the quadrant of the angle and the sign of the sizes irrelevant, whereas
  // angle 0 returns the sizes with their sign.
  const double a = Angle * kPi / 180, c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
  NewW = round32(std::fabs(double(W)) * c + std::fabs(double(H)) * s);
  NewH = round32(std::fabs(double(W)) * s + std::fabs(double(H)) * c);
}

// ---- Shapes and curves ----

void IEGetPolylineBounds(const TPoint* Points, int32_t Count, int32_t& MinX, int32_t& MaxX, int32_t& MinY,
                         int32_t& MaxY) {
  bool anyX = false, anyY = false;
  MinX = MaxX = MinY = MaxY = 0;
  for (int32_t i = 0; Points && i < Count; ++i) {
    const TPoint p = Points[i];
    // Break markers are skipped for each coordinate separately, so a point may count for one axis
    // alone. The flags make the first real value start the range; an axis without any stays at 0.
    if (p.X != IEPolylineBreak) {
      MinX = anyX ? std::min(MinX, p.X) : p.X;
      MaxX = anyX ? std::max(MaxX, p.X) : p.X;
      anyX = true;
    }
    if (p.Y != IEPolylineBreak) {
      MinY = anyY ? std::min(MinY, p.Y) : p.Y;
      MaxY = anyY ? std::max(MaxY, p.Y) : p.Y;
      anyY = true;
    }
  }
}

void IEGetDPolylineBounds(const TDPoint* Points, int32_t Count, double& MinX, double& MaxX, double& MinY,
                          double& MaxY) {
  bool anyX = false, anyY = false;
  MinX = MaxX = MinY = MaxY = 0;
  for (int32_t i = 0; Points && i < Count; ++i) {
    const TDPoint p = Points[i];
    if (p.X != IEDPolylineBreak) {
      MinX = anyX ? std::min(MinX, p.X) : p.X;
      MaxX = anyX ? std::max(MaxX, p.X) : p.X;
      anyX = true;
    }
    if (p.Y != IEDPolylineBreak) {
      MinY = anyY ? std::min(MinY, p.Y) : p.Y;
      MaxY = anyY ? std::max(MaxY, p.Y) : p.Y;
      anyY = true;
    }
  }
}

namespace {
// The affine map of a stretch: x' = offX + (x - minX) * sx. A side without extent is centred.
struct StretchMap {
  // The source minimum, the scale for each axis and the target position of that minimum.
  double minX, minY, sx, sy, offX, offY;
  StretchMap(double minX_, double maxX, double minY_, double maxY, const TDRect& dest, bool keepAspect)
      : minX(minX_), minY(minY_) {
    const double srcW = maxX - minX, srcH = maxY - minY;
    const double dw = dest.Right - dest.Left, dh = dest.Bottom - dest.Top;
    // An axis without extent gets scale 0, so its points all land on the offset, which is then the
    // middle of the target.
    sx = srcW > 0 ? dw / srcW : 0;
    sy = srcH > 0 ? dh / srcH : 0;
    if (keepAspect) {
      // A flat axis is left out of the choice, as its scale of 0 would otherwise win the minimum
      // and collapse the whole shape to a point.
      const double s = (srcW > 0 && srcH > 0) ? std::min(sx, sy) : (srcW > 0 ? sx : sy);
      sx = sy = s;
    }
    // Centres what the scaled shape leaves free. A 10x5 source in a 100x100 target with its aspect
    // kept scales by 10, so it is 50 high and starts 25 below the top.
    offX = dest.Left + (dw - srcW * sx) / 2;
    offY = dest.Top + (dh - srcH * sy) / 2;
    if (!keepAspect) {
      if (srcW > 0) offX = dest.Left;
      if (srcH > 0) offY = dest.Top;
    }
  }
  double x(double v) const { return offX + (v - minX) * sx; }
  double y(double v) const { return offY + (v - minY) * sy; }
};
} // namespace

void IEStretchPolyline(TPoint* Points, int32_t Count, const TRect& Dest, bool KeepAspect) {
  // The bounds are taken from all points before any is changed. Break markers are neither measured
  // nor moved, so the polyline keeps its separate parts.
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  IEGetPolylineBounds(Points, Count, minX, maxX, minY, maxY);
  const StretchMap m(minX, maxX, minY, maxY,
                     {double(Dest.Left), double(Dest.Top), double(Dest.Right), double(Dest.Bottom)},
                     KeepAspect);
  for (int32_t i = 0; Points && i < Count; ++i) {
    if (Points[i].X != IEPolylineBreak) Points[i].X = round32(m.x(Points[i].X));
    if (Points[i].Y != IEPolylineBreak) Points[i].Y = round32(m.y(Points[i].Y));
  }
}

void IEStretchDPolyline(TDPoint* Points, int32_t Count, const TDRect& Dest, bool KeepAspect) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  IEGetDPolylineBounds(Points, Count, minX, maxX, minY, maxY);
  const StretchMap m(minX, maxX, minY, maxY, Dest, KeepAspect);
  for (int32_t i = 0; Points && i < Count; ++i) {
    if (Points[i].X != IEDPolylineBreak) Points[i].X = m.x(Points[i].X);
    if (Points[i].Y != IEDPolylineBreak) Points[i].Y = m.y(Points[i].Y);
  }
}

TPoint IERectBorderPointAtAngle(const TRect& R, double Angle) {
  const double cx = (double(R.Left) + R.Right) / 2, cy = (double(R.Top) + R.Bottom) / 2;
  const double hw = (double(R.Right) - R.Left) / 2, hh = (double(R.Bottom) - R.Top) / 2;
  double a = std::remainder(Angle, 2 * kPi); // into -pi..pi
  // The angle, in radians, is compared with that of the top right corner to choose the border.
  // Below diag on either side of 0 the ray leaves through the right edge, then come the top, the
  // left and finally the bottom. The rectangle needs a positive width and height.
  const double diag = std::atan2(hh, hw);
  if (a >= -diag && a <= diag) return {R.Right, round32(cy - std::tan(a) * hw)};
  if (a > diag && a <= kPi - diag) return {round32(cx + hh / std::tan(a)), R.Top};
  if (a > kPi - diag || a < -(kPi - diag)) return {R.Left, round32(cy + std::tan(a) * hw)};
  return {round32(cx - hh / std::tan(a)), R.Bottom};
}

void IELineEndsFromAngle(const TRect& R, int32_t Angle, TPoint& StartPt, TPoint& EndPt) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) {
    StartPt = EndPt = {-1, -1};
    return;
  }
  const int32_t a = IEWrapAngle360Int(Angle);
  StartPt = IERectBorderPointAtAngle(R, IEDegToRad(a + 180.0));
  EndPt = IERectBorderPointAtAngle(R, IEDegToRad(a));
  // The swap makes opposite angles give the same line in the same order: 0 and 180 both run from
  // left to right, 90 and 270 both from top to bottom.
  if (a >= 46 && a <= 225) std::swap(StartPt, EndPt);
}

TPoint IEPointOnCircle(TPoint Centre, double Angle, double Radius) {
  return IEPointOnEllipse(Centre, Radius, Radius, Angle);
}

TPoint IEPointOnEllipse(TPoint Centre, double RadiusX, double RadiusY, double Angle) {
  const double r = -Angle * kPi / 180;
  // Far centres and radii end at the edge of the range.
  auto add = [](int32_t c, double d) {
    return int32_t(std::clamp<int64_t>(int64_t(c) + IETrunc(d), INT32_MIN, INT32_MAX));
  };
  return {add(Centre.X, std::cos(r) * RadiusX), add(Centre.Y, std::sin(r) * RadiusY)};
}

TDPoint IEPointOnEllipseD(TDPoint Centre, double RadiusX, double RadiusY, double Angle) {
  const double r = -Angle * kPi / 180;
  return {Centre.X + std::cos(r) * RadiusX, Centre.Y + std::sin(r) * RadiusY};
}

TPoint IEEllipseBorderPoint(const TRect& R, TPoint P) {
  const double cx = (double(R.Left) + R.Right) / 2, cy = (double(R.Top) + R.Bottom) / 2;
  const double rx = std::fabs(double(R.Right) - R.Left) / 2, ry = std::fabs(double(R.Bottom) - R.Top) / 2;
  const double dx = P.X - cx, dy = P.Y - cy;
  // A point at the centre has no direction and a flat ellipse has no usable radius, so both return
  // the centre.
  if ((dx == 0 && dy == 0) || rx == 0 || ry == 0) return {round32(cx), round32(cy)};
  // k scales the ray from the centre until it meets the ellipse. For a 100x50 rectangle at (0, 0),
  // the point (150, 25) has dx = 100 and rx = 50, so k = 0.5 and the result is (100, 25).
  const double k = 1 / std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
  return {round32(cx + k * dx), round32(cy + k * dy)};
}

void IECalcCurveArcD(TDPoint P1, TDPoint P2, double Curve, double& StartAngle, double& Radius,
                     double& SweepAngle) {
  StartAngle = Radius = SweepAngle = 0;
  const double dx = P2.X - P1.X, dy = P2.Y - P1.Y, d = std::hypot(dx, dy);
  if (d == 0 || Curve == 0 || !std::isfinite(Curve)) return;
  // Left of the travel direction on screen (y down), and the bulge (sagitta) h along it.
  const TDPoint n{dy / d, -dx / d};
  // Curve is the bulge height as a fraction of the chord, and its sign selects the side. Chord 10
  // with Curve 0.5 gives h = 5 and a radius of (25 + 25) / 10 = 5, a half circle.
  const double h = Curve * d, ah = std::fabs(h);
  Radius = (d * d / 4 + h * h) / (2 * ah);
  const TDPoint mid{(P1.X + P2.X) / 2, (P1.Y + P2.Y) / 2};
  // For a bulge lower than the radius the centre lies on the opposite side of the chord, and for a
  // higher one on the same side.
  const double toCentre = (h > 0 ? 1 : -1) * (ah - Radius);
  const TDPoint c{mid.X + toCentre * n.X, mid.Y + toCentre * n.Y};
  const TDPoint bulge{mid.X + h * n.X, mid.Y + h * n.Y};
  auto screenAngle = [&c](TDPoint p) { return IERadToDeg(std::atan2(-(p.Y - c.Y), p.X - c.X)); };
  StartAngle = IEWrapAngle360(screenAngle(P1));
  const double ccw = IEWrapAngle360(screenAngle(P2) - StartAngle);
  const double toBulge = IEWrapAngle360(screenAngle(bulge) - StartAngle);
  // If the counter-clockwise way from P1 to P2 meets the bulge first, it is the arc; otherwise the
  // sweep is the negative way round. From (0, 0) to (10, 0) with Curve 0.5 the start is 180, P2 is
  // 180 away and the bulge 270, so the sweep is -180.
  SweepAngle = toBulge < ccw ? ccw : ccw - 360;
}

void IECalcCurveArc(TPoint P1, TPoint P2, double Curve, double& StartAngle, double& Radius,
                    double& SweepAngle) {
  IECalcCurveArcD({double(P1.X), double(P1.Y)}, {double(P2.X), double(P2.Y)}, Curve, StartAngle, Radius,
                  SweepAngle);
}

TDPoint IECurveOffset(TDPoint A, TDPoint B, TDPoint C) {
  const double len = IEDistanceTDPoint(A, B);
  if (len == 0) return sub(C, A);
  // Twice the signed area over the base is the signed distance of C from the line. Moving A and B
  // by the returned vector makes the line pass through C: (0, 0), (10, 0) and (3, 4) give (0, 4).
  const double dist = 2 * IETriangleSignedArea(A, B, C) / len;
  return {-(B.Y - A.Y) / len * dist, (B.X - A.X) / len * dist};
}

void IEPerpendicularFoot(TDPoint P, TDPoint L, TDPoint& Foot, double Slope) {
  // The slope is turned into a unit direction, so the dot product below is a length along the
  // line. Slope must be finite, which means a vertical line cannot be expressed.
  const double norm = std::sqrt(1 + Slope * Slope);
  const double ux = 1 / norm, uy = Slope / norm;
  const double t = (P.X - L.X) * ux + (P.Y - L.Y) * uy;
  Foot = {L.X + t * ux, L.Y + t * uy};
}

bool IESegmentsIntersection(TDPoint A, TDPoint B, TDPoint C, TDPoint D, TDPoint& Point) {
  const TDPoint r = sub(B, A), s = sub(D, C), ac = sub(C, A);
  const double denom = cross(r, s);
  // Parallel segments report no intersection, even when they lie on one line and overlap. Point is
  // written only on success.
  if (denom == 0) return false;
  const double t = cross(ac, s) / denom, u = cross(ac, r) / denom;
  if (t < 0 || t > 1 || u < 0 || u > 1) return false;
  Point = {A.X + t * r.X, A.Y + t * r.Y};
  return true;
}

bool IESegmentCrossesQuad(TDPoint P1, TDPoint P2, const TDPoint Quad[4], TDPoint* Crossing) {
  for (int i = 0; i < 4; ++i) {
    TDPoint p;
    // Touching the quad exactly at P1 or P2 does not count, and the search goes on with the next
    // edge. The crossing reported is the first in edge order, not necessarily the one nearest to
    // P1.
    if (IESegmentsIntersection(P1, P2, Quad[i], Quad[(i + 1) % 4], p) && !(p == P1) && !(p == P2)) {
      if (Crossing) *Crossing = p;
      return true;
    }
  }
  return false;
}

double IEPerspectiveAspectRatio(double CX, double CY, double x0, double y0, double x1, double y1, double x2,
                                double y2, double x3, double y3) {
  auto fallback = [&]() {
    // The plain estimate is the bottom edge length over the left edge length, or 1 if the left
    // edge has no length.
    const double left = IEDistanceD(x3, y3, x0, y0);
    return left == 0 ? 1.0 : IEDistanceD(x3, y3, x2, y2) / left;
  };
  // Corners relative to the principal point, as homogeneous vectors: m1 top-left, m2 top-right,
  // m3 bottom-left, m4 bottom-right.
  struct V3 {
    double x, y, z;
  };
  auto crossV = [](V3 a, V3 b) {
    return V3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  };
  auto dot = [](V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
  const V3 m1{x0 - CX, y0 - CY, 1}, m2{x1 - CX, y1 - CY, 1}, m3{x3 - CX, y3 - CY, 1}, m4{x2 - CX, y2 - CY, 1};
  const double d2 = dot(crossV(m2, m4), m3), d3 = dot(crossV(m3, m4), m2);
  if (d2 == 0 || d3 == 0) return fallback();
  const double k2 = dot(crossV(m1, m4), m3) / d2, k3 = dot(crossV(m1, m4), m2) / d3;
  // A factor of 1 makes the z part of n2 or n3 zero, as with an undistorted rectangle, so the
  // perspective gives no focal length to solve for.
  if (k2 == 1 || k3 == 1) return fallback();
  const V3 n2{k2 * m2.x - m1.x, k2 * m2.y - m1.y, k2 * m2.z - m1.z};
  const V3 n3{k3 * m3.x - m1.x, k3 * m3.y - m1.y, k3 * m3.z - m1.z};
  if (n2.z * n3.z == 0) return fallback();
  // n2 and n3 are the directions of the top and left edges. Requiring them to be perpendicular in
  // space yields the squared focal length, and the negated test below rejects NaN as well as
  // values that are not positive.
  const double f2 = -(n2.x * n3.x + n2.y * n3.y) / (n2.z * n3.z);
  if (!(f2 > 0)) return fallback();
  const double num = n2.x * n2.x + n2.y * n2.y + f2 * n2.z * n2.z;
  const double den = n3.x * n3.x + n3.y * n3.y + f2 * n3.z * n3.z;
  if (!(den > 0) || !(num / den > 0)) return fallback();
  // The ratio of the two direction lengths, with the focal length taken into account, is width
  // over height.
  return std::sqrt(num / den);
}

int32_t IEBilinearInterpolate(int32_t a, int32_t b, int32_t c, int32_t d, double x, double y) {
  // Only the fractional position within the cell matters. Negative coordinates leave a negative
  // fraction, which is lifted by 1, so x = -0.25 weighs b with 0.75.
  double fx = x - std::trunc(x), fy = y - std::trunc(y);
  if (fx < 0) fx += 1;
  if (fy < 0) fy += 1;
  // a and b are blended along x, then c and d, and y blends the two results. With a = 0, b = 100,
  // x = 0.25 and y = 0 the value is 25.
  return trunc32((1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d));
}
