/*
 * Holds a layer made of a list of points in bitmap pixels together with the box around them, and
 * edits, measures, draws, stores and exports it. ToBitmap converts coordinates on the way in and
 * FromBitmap on the way out. Box and points are matched lazily: edits raise fUpdatePending, a
 * resize raises fScalePending, and Update then either derives the box from the points or stretches
 * the points into the box. Rendering runs Update first and passes fDrawnPoints to the drawing
 * routine; FixRotation reads them back to turn a rotation into plain points before SVG export.
 */
#include "layers/polyline_layer.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "core/color_helpers.h"
#include "bitmap/shapes.h"
#include "core/geometry.h"
#include "layers/polyline_simplify.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "core/units.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/jagged_edges.h"
#include "layers/layer_points.h"
#include "layers/kind_record.h"
#include "layers/layer_record.h"
#include "layers/line_layer.h"
#include "layers/shape_layer.h"
#include "layers/svg_export.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/layer_owner.h"

namespace {
// Rounds in 64 bits and clamps afterwards, so a coordinate beyond the 32-bit range lands on its
// limit instead of wrapping.
int32_t ClampedRound(double v) { return int32_t(std::clamp<int64_t>(IERound(v), INT32_MIN, INT32_MAX)); }
TPoint RoundedPoint(TDPoint p) { return Point(ClampedRound(p.X), ClampedRound(p.Y)); }
TDPoint ToD(TPoint p) { return TDPoint{double(p.X), double(p.Y)}; }

// Degrees of arc covered by one segment: 4 when there are no global settings, and at least 1,
// because callers divide by it.
int32_t CurveQuality() {
  TIEGlobalSettings* s = IEGlobalSettings();
  return std::max(1, s ? s->LayerCurveQuality() : 4);
}

// Accepts a number only if the whole string is used up, so "12.5" and an empty string both raise.
// from_chars does not take a leading plus sign, hence the manual skip.
int32_t ParseStrictInt(const std::string& s) {
  int32_t v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != e) throw EIEException("'" + s + "' is not a valid integer value");
  return v;
}
}  // namespace

// The box starts at 100 by 100 with nothing pending, so points given in box-relative coordinates
// have a box to be converted against.
TIEPolylineLayer::TIEPolylineLayer(TVevozAdView* Owner) : TIELayer(Owner) {
  fUpdating = true;
  fKind = ielkPolyline;
  SetDefaults();
  fResizedWidth = fResizedHeight = 100;
  fUpdatePending = fScalePending = false;
  fUpdating = false;
}

TIEPolylineLayer::TIEPolylineLayer(TVevozAdView* Owner, TIELayer* TemplateLayer) : TIEPolylineLayer(Owner) {
  Assign(TemplateLayer);
}

TIEPolylineLayer::~TIEPolylineLayer() = default;

// Clearing the points also drops the pending update, since there is nothing left to derive a box
// from.
void TIEPolylineLayer::SetKindDefaults() {
  fBorderColor = 0;
  fBorderWidth = 1;
  fFillColor = 0xFFFFFF;
  fFillColor2 = clNone;
  fFillGradient = gpgVertical;
  fLineStyle = iegpSolid;
  fPolylineClosed = false;
  fAutoSize = true;
  fPoints.Clear();
  fDrawnPoints.Clear();
  fUpdatePending = false;
}

void TIEPolylineLayer::SetPolylineClosed(bool v) {
  fPolylineClosed = v;
  LayerChange(true, true);
}

void TIEPolylineLayer::SetLineStyle(TIEGPPenStyle v) {
  fLineStyle = v;
  fUpdatePending = true;
  LayerChange(true, true);
}

// Update acts only on a change that is already pending, so switching the flag by itself neither
// moves the box nor the points; it decides which of the two gives way at the next change.
void TIEPolylineLayer::SetAutoSize(bool v) {
  if (v == fAutoSize) return;
  fAutoSize = v;
  Update();
}

// ---- Conversions ----

void TIEPolylineLayer::ToBitmap(double& X, double& Y, TIEPointBase From) const {
  ConvertPointBase(X, Y, PosXD(), PosYD(), fResizedWidth, fResizedHeight, From, iepbBitmap);
}

// The inverse of ToBitmap. Both work from the current position and size, so box-relative results
// are only as fresh as the last Update.
void TIEPolylineLayer::FromBitmap(double& X, double& Y, TIEPointBase To) const {
  ConvertPointBase(X, Y, PosXD(), PosYD(), fResizedWidth, fResizedHeight, iepbBitmap, To);
}

std::vector<TDPoint> TIEPolylineLayer::PointVector() const {
  return std::vector<TDPoint>(fPoints.Pts, fPoints.Pts + fPoints.PtCount);
}

// Takes points already in bitmap pixels. The box is not recomputed here, only marked as out of
// date for Update.
void TIEPolylineLayer::StorePoints(const std::vector<TDPoint>& Points) {
  fPoints.SetPoints(Points);
  fUpdatePending = true;
  LayerChange(true, true);
}

// ---- Points ----

void TIEPolylineLayer::ClearAllPoints() {
  fPoints.Clear();
  fDrawnPoints.Clear();
  fUpdatePending = false;
  LayerChange(true, true);
}

void TIEPolylineLayer::SetPoints(const std::vector<TPoint>& Points, TIEPointBase PointBase) {
  SetPoints(Points, int32_t(Points.size()), PointBase);
}

// Drops a point equal to the one kept just before it: (1,1), (1,1), (2,2) is stored as two points.
// Repeats further apart stay, including a last point equal to the first. Count is clamped to the
// array's size.
void TIEPolylineLayer::SetPoints(const std::vector<TPoint>& Points, int32_t Count, TIEPointBase PointBase) {
  Count = std::clamp<int32_t>(Count, 0, int32_t(Points.size()));
  std::vector<TDPoint> kept;
  for (int32_t i = 0; i < Count; ++i)
    if (kept.empty() || !(RoundedPoint(kept.back()) == Points[size_t(i)]))
      kept.push_back(ToD(Points[size_t(i)]));
  SetPointsD(kept, int32_t(kept.size()), PointBase);
}

void TIEPolylineLayer::SetPoints(const std::vector<TPoint>& Points, bool ClosePolyline, TIEPointBase PointBase) {
  SetPoints(Points, PointBase);
  if (ClosePolyline != fPolylineClosed) {
    fPolylineClosed = ClosePolyline;
    LayerChange(true, true);
  }
}

// Unlike the integer overloads, this keeps repeated points. The conversion uses the box as it was
// before the new points replace the old ones.
void TIEPolylineLayer::SetPointsD(const std::vector<TDPoint>& Points, int32_t Count, TIEPointBase PointBase) {
  Count = std::clamp<int32_t>(Count, 0, int32_t(Points.size()));
  std::vector<TDPoint> p(Points.begin(), Points.begin() + Count);
  if (PointBase != iepbBitmap)
    for (TDPoint& q : p) ToBitmap(q.X, q.Y, PointBase);
  StorePoints(p);
}

// The outline is generated in a 1000 by 1000 square and at most 1000 of its points are taken. They
// go straight into fPoints without conversion, because StretchIntoBox maps whatever extent they
// have onto the current box.
void TIEPolylineLayer::SetPoints(TIEShape Shape, bool ClosePolyline) {
  const std::vector<TPoint> outline = IEGenerateShapePoints(Shape, 0, 0, 1000, 1000, 0, false, 0, 0);
  std::vector<TDPoint> p;
  for (size_t i = 0; i < outline.size() && i < 1000; ++i) p.push_back(ToD(outline[i]));
  fPoints.SetPoints(p);
  StretchIntoBox();
  fPolylineClosed = ClosePolyline;
  fOriginalAspectRatio = IEShapePreferredAspectRatio(Shape);
  // StretchIntoBox has just cleared this flag. Raising it again lets the next Update derive the
  // box from the outline when fAutoSize is on.
  fUpdatePending = true;
  LayerChange(true, true);
}

// Reads x and y in turn from a list split at blanks, quotes and commas, so "10,20 30,40" gives two
// points. Runs of separators count as one. The values are box-relative.
void TIEPolylineLayer::SetPoints(const std::string& Points, bool ClosePolyline, bool ScalePoints) {
  fPoints.Clear();
  auto separator = [](char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == ',';
  };
  std::vector<std::string> numbers;
  size_t i = 0;
  while (i < Points.size()) {
    while (i < Points.size() && separator(Points[i])) ++i;
    if (i >= Points.size()) break;
    size_t j = i;
    while (j < Points.size() && !separator(Points[j])) ++j;
    numbers.push_back(Points.substr(i, j - i));
    i = j;
  }
  for (size_t k = 0; k < numbers.size(); k += 2) {
    const int32_t x = ParseStrictInt(numbers[k]);
    // With an odd count of numbers the missing y is passed as an empty string, which
    // ParseStrictInt rejects with an exception.
    const int32_t y = ParseStrictInt(k + 1 < numbers.size() ? numbers[k + 1] : std::string());
    AddPoint(x, y, iepbRange, false);
  }
  // Without scaling the points stay where their box-relative coordinates put them; with it their
  // extent is fitted to the box.
  if (ScalePoints) StretchIntoBox();
  fPolylineClosed = ClosePolyline;
}

// Appends an arc of the ellipse centred on (500, 500) with radii of 500; existing points are kept.
// The first point is placed here and AddCurvePoints continues from it, so it gets one less than
// the total. At 4 degrees per segment a sweep of 180 gives 45 segments and 46 points.
void TIEPolylineLayer::SetPoints(double StartAngle, double SweepAngle, int32_t PtCount) {
  if (PtCount < 2) PtCount = std::max<int32_t>(1, ClampedRound(SweepAngle / CurveQuality())) + 1;
  const TPoint p = IEPointOnEllipse(Point(500, 500), 500, 500, StartAngle);
  AddPoint(p.X, p.Y, iepbRange, false);
  AddCurvePoints(StartAngle, SweepAngle, 1000, 1000, PtCount - 1);
}

// An index outside the list is ignored. Snapping turns the point around its predecessor, so the
// point at index 0 is never snapped.
void TIEPolylineLayer::SetPoint(int32_t Index, int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles) {
  if (Index < 0 || Index >= fPoints.PtCount) return;
  TDPoint p{double(X), double(Y)};
  ToBitmap(p.X, p.Y, PointBase);
  if (SnapAngles && Index >= 1) p = IESnapPointAngle(fPoints.Pts[Index - 1], p, IELayerSnapStep(fOwner));
  fPoints.Pts[Index] = p;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIEPolylineLayer::AddPoint(int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles) {
  double x = X, y = Y;
  // Coordinates relative to the box (iepbRange) do not come through here: they need a position
  // that already exists, so they leave the layer where it is.
  if (fPoints.PtCount == 0 && (PointBase == iepbClientArea || PointBase == iepbBitmap)) {
    // The first point places the layer.
    if (PointBase == iepbClientArea) {
      if (!fOwner) throw EIEException("Base Conversion Error");
      x = fOwner->XScr2Bmp(X, false);
      y = fOwner->YScr2Bmp(Y, false);
    }
    fPosX = x;
    fPosY = y;
    // The position now holds the point itself, so the point becomes the origin of the box and the
    // common conversion below brings it back to bitmap pixels.
    x = y = 0;
    PointBase = iepbRange;
  }
  ToBitmap(x, y, PointBase);
  TDPoint p{x, y};
  if (SnapAngles && fPoints.PtCount > 0)
    p = IESnapPointAngle(fPoints.Pts[fPoints.PtCount - 1], p, IELayerSnapStep(fOwner));
  if (fPoints.PtCount > 0) {
    const TDPoint& last = fPoints.Pts[fPoints.PtCount - 1];
    // A point exactly equal to the last one is not stored, but the change is still announced.
    if (last.X == p.X && last.Y == p.Y) {
      LayerChange(true, true);
      return;
    }
  }
  fPoints.AddPoint(p.X, p.Y);
  fUpdatePending = true;
  LayerChange(true, true);
}

// Inserting after the last point, or into an empty list, is left to AddPoint, which can also place
// the layer and skips a repeat of the last point. An index below 0 puts the point at the front.
void TIEPolylineLayer::InsertPoint(int32_t AfterIndex, int32_t X, int32_t Y, TIEPointBase PointBase) {
  if (AfterIndex >= fPoints.PtCount - 1) return AddPoint(X, Y, PointBase, false);
  AfterIndex = std::max(AfterIndex, -1);
  TDPoint p{double(X), double(Y)};
  ToBitmap(p.X, p.Y, PointBase);
  std::vector<TDPoint> v = PointVector();
  v.insert(v.begin() + (AfterIndex + 1), p);
  // The vector holds stored points, which are in bitmap pixels already; any other base here would
  // convert them twice.
  SetPointsD(v, int32_t(v.size()), iepbBitmap);
}

void TIEPolylineLayer::RemovePoint(int32_t Index) {
  if (Index < 0 || Index >= fPoints.PtCount) return;
  std::vector<TDPoint> v = PointVector();
  v.erase(v.begin() + Index);
  SetPointsD(v, int32_t(v.size()), iepbBitmap);
}

// Both ends are included: removing 1 to 2 from five points keeps 0, 3 and 4. A ToIndex past the
// end removes everything from FromIndex on, while a negative or reversed range does nothing.
void TIEPolylineLayer::RemovePoint(int32_t FromIndex, int32_t ToIndex) {
  if (FromIndex < 0 || FromIndex > ToIndex) return;
  std::vector<TDPoint> v = PointVector();
  std::vector<TDPoint> kept;
  for (int32_t i = 0; i < int32_t(v.size()); ++i) {
    if (ToIndex >= fPoints.PtCount - 1 ? i < FromIndex : (i < FromIndex || i > ToIndex)) kept.push_back(v[size_t(i)]);
  }
  SetPointsD(kept, int32_t(kept.size()), iepbBitmap);
}

// An index outside the list gives (-1, -1) in whatever base was asked for. A real point can have
// that value too, so callers should check the index, not the result.
TDPoint TIEPolylineLayer::GetPointEx(int32_t Index, TIEPointBase Base) const {
  if (Index < 0 || Index >= fPoints.PtCount) return TDPoint{-1, -1};
  TDPoint p = fPoints.Pts[Index];
  FromBitmap(p.X, p.Y, Base);
  return p;
}

TPoint TIEPolylineLayer::GetPoint(int32_t Index, TIEPointBase Base) const {
  return RoundedPoint(GetPointEx(Index, Base));
}

void TIEPolylineLayer::GetPointEx(std::vector<TDPoint>& Points, TIEPointBase Base) const {
  Points.resize(size_t(fPoints.PtCount));
  for (int32_t i = 0; i < fPoints.PtCount; ++i) Points[size_t(i)] = GetPointEx(i, Base);
}

void TIEPolylineLayer::GetPointEx(std::vector<TPoint>& Points, TIEPointBase Base) const {
  Points.resize(size_t(fPoints.PtCount));
  for (int32_t i = 0; i < fPoints.PtCount; ++i) Points[size_t(i)] = GetPoint(i, Base);
}

// Box-relative coordinates depend on the box, so a pending change is settled first. The const
// getters cannot do this and use the box as it stands.
TPoint TIEPolylineLayer::GetPointR(int32_t Index) {
  Update();
  return GetPoint(Index, iepbRange);
}

// ---- Curves ----

void TIEPolylineLayer::AddCurvePoints(double StartAngle, double SweepAngle, int32_t EllipseWidth,
                                      int32_t EllipseHeight, int32_t PtCount) {
  if (fPoints.PtCount == 0 || SweepAngle == 0) return;
  if (SweepAngle > 360) SweepAngle = 360;
  // Without a count the sweep is split by the curve quality: 90 degrees at 5 degrees per segment
  // gives 18 points.
  if (PtCount <= 0) PtCount = std::max<int32_t>(1, ClampedRound(SweepAngle / CurveQuality()));
  const double step = SweepAngle / PtCount;
  const double rx = EllipseWidth / 2.0, ry = EllipseHeight / 2.0;
  const TPoint last = GetPoint(fPoints.PtCount - 1, iepbRange);
  // The last point lies on the ellipse at StartAngle, so stepping from it in the opposite
  // direction with the same radii finds the centre.
  const TPoint centre = IEPointOnEllipse(last, rx, ry, StartAngle - 180);
  // Starts at 1 because the point at StartAngle is already in the list. The last step lands on the
  // end of the sweep: 90 degrees in 3 points gives offsets of 30, 60 and 90.
  for (int32_t k = 1; k <= PtCount; ++k) {
    const TPoint p = IEPointOnEllipse(centre, rx, ry, StartAngle + k * step);
    AddPoint(p.X, p.Y, iepbRange, false);
  }
  fUpdatePending = true;
}

// Continues from the last point to EndPoint, which is box-relative like the start it is paired
// with. The radius is doubled because the other overload takes the full width and height of the
// ellipse.
void TIEPolylineLayer::AddCurvePoints(double RadiusMult, TPoint EndPoint, int32_t PtCount) {
  if (fPoints.PtCount == 0) return;
  double start = 0, radius = 0, sweep = 0;
  IECalcCurveArc(GetPoint(fPoints.PtCount - 1, iepbRange), EndPoint, RadiusMult, start, radius, sweep);
  if (radius < 1) return;
  AddCurvePoints(start, sweep, ClampedRound(radius * 2), ClampedRound(radius * 2), PtCount);
}

// Bends the segment after AfterIndex by putting arc points between its two ends. After the last
// point the segment meant is the one back to the first. The work is done in rounded bitmap pixels,
// so no conversion is needed.
void TIEPolylineLayer::InsertCurvePoints(int32_t AfterIndex, double RadiusMult, int32_t PtCount) {
  if (AfterIndex < 0 || AfterIndex > fPoints.PtCount - 1) return;
  const TPoint p1 = RoundedPoint(fPoints.Pts[AfterIndex]);
  const TPoint p2 = RoundedPoint(fPoints.Pts[AfterIndex + 1 < fPoints.PtCount ? AfterIndex + 1 : 0]);
  double start = 0, radius = 0, sweep = 0;
  IECalcCurveArc(p1, p2, RadiusMult, start, radius, sweep);
  if (radius < 1) return;
  if (PtCount <= 0) PtCount = std::max<int32_t>(1, ClampedRound(sweep / CurveQuality()));
  // Both ends of the segment exist already, so the sweep is divided by one more than the new
  // points: 90 degrees with 2 points gives a step of 30 and points at 30 and 60.
  const double step = sweep / (PtCount + 1);
  const TPoint centre = IEPointOnCircle(p1, start - 180, radius);
  std::vector<TDPoint> v(fPoints.Pts, fPoints.Pts + AfterIndex + 1);
  for (int32_t k = 1; k <= PtCount; ++k) v.push_back(ToD(IEPointOnCircle(centre, start + k * step, radius)));
  v.insert(v.end(), fPoints.Pts + AfterIndex + 1, fPoints.Pts + fPoints.PtCount);
  SetPointsD(v, int32_t(v.size()), iepbBitmap);
}

// ---- Box and points ----

void TIEPolylineLayer::StretchIntoBox() {
  if (fPoints.PtCount == 0) return;
  // Whole-number division: border widths 1 and 2 inset the points by 1 pixel, width 3 by 2.
  const double half = (BorderWidth() + 1) / 2;
  TDRect r{PosXD() + half, PosYD() + half, PosXD() + fResizedWidth - half, PosYD() + fResizedHeight - half};
  // A box no larger than its border would leave an empty or inverted target, so at least one pixel
  // is kept on each axis.
  if (r.Right <= r.Left) r.Right = r.Left + 1;
  if (r.Bottom <= r.Top) r.Bottom = r.Top + 1;
  std::vector<TDPoint> v = PointVector();
  IEStretchDPolyline(v.data(), int32_t(v.size()), r, false);
  SetPointsD(v, int32_t(v.size()), iepbBitmap);
  // SetPointsD has just raised the flag, but these points were made to match the box, so there is
  // nothing left to settle.
  fUpdatePending = false;
}

// Settles box against points. After a resize, or with fAutoSize off, the points follow the box;
// otherwise the box follows the points. A resize wins when both are pending. Without points the
// box stays as it is and only the flags are cleared.
void TIEPolylineLayer::Update() {
  if (fPoints.PtCount > 0) {
    if (fScalePending || (fUpdatePending && !fAutoSize)) {
      StretchIntoBox();
    } else if (fUpdatePending) {
      double minX = 0, maxX = 0, minY = 0, maxY = 0;
      IEGetDPolylineBounds(fPoints.Pts, fPoints.PtCount, minX, maxX, minY, maxY);
      const double bw = BorderWidth();
      // Half the border goes on each side, since the line is centred on the points: x from 10 to
      // 50 with a border of 4 gives position 8 and width 44.
      fPosX = minX - bw / 2;
      fPosY = minY - bw / 2;
      fResizedWidth = maxX - minX + bw;
      fResizedHeight = maxY - minY + bw;
    }
  }
  fUpdatePending = fScalePending = false;
}

// Moves the points only and raises no flag, as a shift changes neither their extent nor their
// shape.
void TIEPolylineLayer::MoveKind(int64_t dx, int64_t dy) {
  for (int32_t i = 0; i < fPoints.PtCount; ++i) {
    fPoints.Pts[i].X += double(dx);
    fPoints.Pts[i].Y += double(dy);
  }
}

// Only the box changes here; fScalePending makes the next Update stretch the points into it. The
// size never goes below the border width.
void TIEPolylineLayer::SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) {
  int64_t dw = 0, dh = 0;
  if (!StoreSize(ChangeW, ChangeH, NewW, NewH, dw, dh)) return;
  fResizedWidth = std::max(fResizedWidth, double(BorderWidth()));
  fResizedHeight = std::max(fResizedHeight, double(BorderWidth()));
  fScalePending = true;
  LayerChange(false, true);
}

// Drawn points are relative to the layer's box on screen and are scaled by the zoom percentage
// unless the size is locked. At zoom 200 an x of 30 in a box starting at 15 gives 75.
TPoint TIEPolylineLayer::DrawnPointOnScreen(int32_t Index) {
  const TDPoint p = fDrawnPoints.Pts[Index];
  const TRect box = fClientAreaBox;
  if (fScaleLocking.Contains(ieslSize) || !fOwner)
    return Point(ClampedRound(p.X) + box.Left, ClampedRound(p.Y) + box.Top);
  return Point(ClampedRound(fOwner->ZoomX() * p.X / 100) + box.Left,
               ClampedRound(fOwner->ZoomY() * p.Y / 100) + box.Top);
}

// Replaces the rotation by points that already carry it. The drawn points must match the stored
// ones in number, else they belong to an earlier list and nothing happens.
void TIEPolylineLayer::FixRotation() {
  // The drawn points are on the owner's screen: without a view there is nothing to read back.
  if (Rotate() == 0 || !fOwner || fDrawnPoints.PtCount != fPoints.PtCount) return;
  Update();
  // An empty screen box means there is no usable drawing yet, so one is made into a throwaway
  // bitmap. Purpose 3 ends the rendering before the alpha step and the owner's event.
  if (ClientAreaBox().Width() <= 0 || ClientAreaBox().Height() <= 0) {
    std::unique_ptr<TIEBitmap> scratch;
    RenderLayerBitmap(scratch, 0, 0, false, false, false, 3, false);
  }
  std::vector<TDPoint> v;
  // The screen positions are collected completely before SetPointsD replaces the points and marks
  // the box as out of date.
  for (int32_t i = 0; i < fDrawnPoints.PtCount; ++i) v.push_back(ToD(DrawnPointOnScreen(i)));
  SetPointsD(v, int32_t(v.size()), iepbClientArea);
  // The new points include the turn, so leaving the angle in place would apply it a second time.
  SetRotate(0);
  fOwner->Update();
}

// ---- Simplification ----

namespace {
int64_t Sq(int64_t v) { return v * v; }
// Squared distance from p to the segment, not to the endless line. For a = (0,0) and b = (10,0),
// the point (4,3) projects inside and gives 9, while (13,4) lies past b and gives 25.
double SegmentDistanceSq(TPoint p, TPoint a, TPoint b) {
  const int64_t vx = int64_t(b.X) - a.X, vy = int64_t(b.Y) - a.Y;
  const int64_t wx = int64_t(p.X) - a.X, wy = int64_t(p.Y) - a.Y;
  const double c1 = double(wx) * vx + double(wy) * vy;
  const double c2 = double(vx) * vx + double(vy) * vy;
  // Also catches a segment whose ends coincide, where c2 is 0 and the division below would fail.
  if (c1 <= 0) return double(Sq(wx) + Sq(wy));
  if (c2 <= c1) return double(Sq(int64_t(p.X) - b.X) + Sq(int64_t(p.Y) - b.Y));
  const double t = c1 / c2;
  const double dx = p.X - (a.X + t * vx), dy = p.Y - (a.Y + t * vy);
  return dx * dx + dy * dy;
}
}  // namespace

// Thins in two passes. The first drops points nearer than T to the last one kept; the second is
// the Douglas-Peucker method, which keeps a point only if it lies more than T from the line
// between its neighbours already kept. With T = 2, (0,0), (1,0), (5,0), (10,0) loses (1,0) first
// and (5,0) next.
std::vector<TPoint> IESimplifyPolyline(const std::vector<TPoint>& Points, double T) {
  if (Points.size() <= 2) return Points;
  const double t2 = T * T;
  std::vector<TPoint> radial{Points.front()};
  for (size_t i = 1; i + 1 < Points.size(); ++i) {
    const TPoint& l = radial.back();
    if (double(Sq(int64_t(Points[i].X) - l.X) + Sq(int64_t(Points[i].Y) - l.Y)) >= t2) radial.push_back(Points[i]);
  }
  // The end point stays even when it is closer than T to the one before it.
  radial.push_back(Points.back());
  const size_t n = radial.size();
  std::vector<bool> keep(n, false);
  keep[0] = keep[n - 1] = true;
  // An explicit stack: long outlines would nest too deep for recursion.
  std::vector<std::pair<size_t, size_t>> spans{{0, n - 1}};
  while (!spans.empty()) {
    const auto [i0, i1] = spans.back();
    spans.pop_back();
    if (i1 <= i0 + 1) continue;
    double best = -1;
    size_t at = 0;
    for (size_t k = i0 + 1; k < i1; ++k) {
      const double d = SegmentDistanceSq(radial[k], radial[i0], radial[i1]);
      if (d > best) {
        best = d;
        at = k;
      }
    }
    // The farthest point splits the span in two. If even that one is within the tolerance, nothing
    // between the ends is kept.
    if (best > t2) {
      keep[at] = true;
      spans.push_back({at, i1});
      spans.push_back({i0, at});
    }
  }
  std::vector<TPoint> out;
  for (size_t i = 0; i < n; ++i)
    if (keep[i]) out.push_back(radial[i]);
  return out;
}

std::vector<TPoint> IESimplifyPolylineTo(std::vector<TPoint> Points, int32_t MaxPoints, bool OnePassAtLeast) {
  // The first and last points always stay, so fewer than 2 could never be reached.
  MaxPoints = std::max(MaxPoints, 2);
  double t = 0.1;
  int64_t round = 0;
  // Each round works on the result of the one before with a larger tolerance, so the count only
  // goes down. OnePassAtLeast forces one thinning even when the list is short enough.
  while (int64_t(Points.size()) > MaxPoints || (OnePassAtLeast && round == 0)) {
    Points = IESimplifyPolyline(Points, t);
    // Far-flung points would need millions of 0.1 steps: past 1000 rounds the tolerance grows
    // by a share of itself, so the loop ends whatever the coordinates.
    t += ++round <= 1000 ? 0.1 : t / 100;
  }
  return Points;
}

void TIEPolylineLayer::SimplifyPolygon(int32_t MaxPoints) {
  if (fPoints.PtCount > std::max(MaxPoints, 2)) {
    std::vector<TPoint> p;
    for (int32_t i = 0; i < fPoints.PtCount; ++i) p.push_back(RoundedPoint(fPoints.Pts[i]));
    std::vector<TDPoint> d;
    for (const TPoint& q : IESimplifyPolylineTo(std::move(p), MaxPoints, false)) d.push_back(ToD(q));
    fPoints.SetPoints(d);
  }
  // Rounded even when nothing had to go, so the points always end on whole pixels.
  for (int32_t i = 0; i < fPoints.PtCount; ++i) fPoints.Pts[i] = ToD(RoundedPoint(fPoints.Pts[i]));
  fUpdatePending = true;
  LayerChange(true, true);
}

// Returns true only if the outline was replaced. Each chain entry holds a rounded point and the
// code of the step to the next, with the last point leading back to the first.
bool TIEPolylineLayer::SmoothJaggedEdges() {
  const int32_t n = fPoints.PtCount;
  bool done = false;
  if (n > 0) {
    std::vector<TIEJaggedStep> chain(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const TPoint p = RoundedPoint(fPoints.Pts[i]), q = RoundedPoint(fPoints.Pts[(i + 1) % n]);
      chain[size_t(i)] = TIEJaggedStep{p.X, p.Y, IEPolylineStepCode(p, q)};
    }
    std::vector<TPoint> vertices(static_cast<size_t>(n));
    const int32_t count = IERemoveJaggedEdges(chain, vertices.data(), n);
    // Fewer than three vertices make no outline, so the old points are kept.
    if (count > 2) {
      std::vector<TPoint> pts;
      // The vertices come back in units of 1/32 pixel. The division drops the fraction, so 335
      // becomes 10.
      for (int32_t i = 0; i < count; ++i) pts.push_back(Point(vertices[size_t(i)].X / 32, vertices[size_t(i)].Y / 32));
      SetPoints(pts, iepbBitmap);
      done = true;
    }
  }
  Update();
  return done;
}

// ---- Measures ----

namespace {
// Multiplies the image resolution by the owner's scale for each axis. Without an owner both
// resolutions are passed as 0.
void MeasureFactors(TIELayerOwner* Owner, TIEUnits Units, double& fx, double& fy) {
  double dpiX = 0, dpiY = 0;
  if (Owner) {
    dpiX = Owner->IO()->Params()->DpiX() * Owner->ScaleX();
    dpiY = Owner->IO()->Params()->DpiY() * Owner->ScaleY();
  }
  IEUnitScaleFactors(Units, fx, fy, dpiX, dpiY);
}
}  // namespace

double TIEPolylineLayer::CalculateLength(TIEUnits Units) const {
  const int32_t n = fPoints.PtCount;
  if (n == 0) return 0;
  double fx = 1, fy = 1;
  MeasureFactors(fOwner, Units, fx, fy);
  // Each axis is scaled before the distance is taken, because horizontal and vertical resolution
  // can differ.
  auto at = [&](int32_t i) { return TDPoint{fPoints.Pts[i].X * fx, fPoints.Pts[i].Y * fy}; };
  double sum = 0;
  for (int32_t i = 1; i < n; ++i) sum += IEDistanceTDPoint(at(i - 1), at(i));
  // The closing side counts only for a closed polyline: (0,0), (3,0), (3,4) measures 7 open and 12
  // closed at a factor of 1.
  if (fPolylineClosed) sum += IEDistanceTDPoint(at(n - 1), at(0));
  return sum;
}

// Sums trapezoids between the sides and the x axis, including the side back to the first point
// whether or not the polyline is closed. The square (0,0), (10,0), (10,10), (0,10) sums to 200 and
// gives 100. The absolute value makes the direction of the points irrelevant.
double TIEPolylineLayer::CalculateArea(TIEUnits Units) const {
  const int32_t n = fPoints.PtCount;
  if (n < 3) return 0;
  double fx = 1, fy = 1;
  MeasureFactors(fOwner, Units, fx, fy);
  auto x = [&](int32_t i) { return fPoints.Pts[i].X * fx; };
  auto y = [&](int32_t i) { return fPoints.Pts[i].Y * fy; };
  double s = 0;
  for (int32_t i = 1; i < n; ++i) s += (x(i - 1) - x(i)) * (y(i - 1) + y(i));
  s += (x(n - 1) - x(0)) * (y(n - 1) + y(0));
  return std::fabs(s / 2);
}

// Centroid of the area, not the mean of the points. a2 is twice the signed area, so the usual
// divisor of six areas becomes 3 * a2; in a square of side 10 at the origin, 3000 / 600 gives 5.
TPoint TIEPolylineLayer::CalculateCentroid(TIEPointBase PointBase) const {
  const int32_t n = fPoints.PtCount;
  std::vector<TDPoint> p;
  GetPointEx(p, PointBase);
  double a2 = 0, cx = 0, cy = 0;
  for (int32_t i = 0, j = n - 1; i < n; j = i++) {
    const double cross = p[size_t(j)].X * p[size_t(i)].Y - p[size_t(i)].X * p[size_t(j)].Y;
    a2 += cross;
    cx += (p[size_t(i)].X + p[size_t(j)].X) * cross;
    cy += (p[size_t(i)].Y + p[size_t(j)].Y) * cross;
  }
  // No points, or points on one line, enclose no area and give (0, 0) instead of a division by
  // zero.
  if (a2 == 0) return Point(0, 0);
  return Point(ClampedRound(cx / (3 * a2)), ClampedRound(cy / (3 * a2)));
}

// ---- Drawing ----

void TIEPolylineLayer::RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth,
                                         int32_t CreateHeight, bool FastOutput, bool EnableAlpha, bool UseDisplayAR,
                                         uint8_t Purpose, bool) {
  // Must come first: the sizes read below and the points drawn are only right once pending changes
  // are settled.
  Update();
  if (CreateWidth < 1) CreateWidth = OriginalWidth();
  if (CreateHeight < 1) CreateHeight = OriginalHeight();
  if (!Dest) Dest = std::make_unique<TIEBitmap>();
  if (EnableAlpha) {
    Dest->Allocate(CreateWidth, CreateHeight, ie32RGB);
    // White with zero alpha, so whatever the polyline does not cover stays transparent.
    Dest->Fill(TRGBA{255, 255, 255, 0});
  } else {
    Dest->Allocate(CreateWidth, CreateHeight, ie24RGB);
    Dest->Fill(double(clWhite));
  }
  TIECanvas* canvas = Dest->IECanvas();
  if (EnableAlpha) canvas->SetCompositingMode(ieCompositingModeSourceOver, ieCompositingQualityDefault);
  TRect box{0, 0, Dest->Width(), Dest->Height()};
  if (UseDisplayAR)
    box = IEFitImageRect(Width(), Height(), Dest->Width(), Dest->Height(), 0, 0, true, true, true, true, 0, false);
  const double scaleX = double(CreateWidth) / Width(), scaleY = double(CreateHeight) / Height();
  // An aspect ratio of 0 is passed when the ratio is not locked.
  const double aspect = fAspectRatioLocked ? fOriginalAspectRatio : 0;
  IEDrawPolyline(canvas, fPoints, fPolylineClosed,
                 {.X = box.Left,
                  .Y = box.Top,
                  .Width = box.Width(),
                  .Height = box.Height(),
                  .Angle = ClampedRound(Rotate()),
                  .AspectRatio = aspect},
                 {.Color = fBorderColor,
                  .Width = float(fBorderWidth),
                  .Style = IEGPPenStyleToPenStyle(fLineStyle),
                  .AntiAlias = fAntiAlias && !FastOutput},
                 {.Color = fFillColor,
                  .Color2 = fFillColor2,
                  .Gradient = fFillGradient,
                  .Transparency = IEFloatToByte255(fFillOpacity)},
                 {.Mode = Purpose,
                  .XScale = scaleX,
                  .YScale = scaleY,
                  .ScaleWidths = !fScaleLocking.Contains(ieslBorder),
                  .DrawnPoints = &fDrawnPoints});
  // For these purposes the drawing itself is the result: alpha is not finished and the owner's
  // event is not raised.
  if (Purpose == 2 || Purpose == 3) return;
  if (EnableAlpha)
    Dest->SynchronizeRGBA(true, true);
  else
    Dest->RemoveAlphaChannel(false, 0xFFFFFF);
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Dest.get(), LayerIndex());
}

void TIEPolylineLayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                    bool EnableAlpha, bool UseDisplayAR) {
  // Purpose 1 runs through to the end, so a copy also gets the alpha step and the owner's event.
  RenderLayerBitmap(Dest, CreateWidth, CreateHeight, fOwner ? fOwner->LayersFastOutput() : false, EnableAlpha,
                    UseDisplayAR, 1, false);
}

// ---- Copying, names, features ----

void TIEPolylineLayer::Assign(TIELayer* Source) {
  // The base copy comes first because the shape case below fits its outline into the box taken
  // over here. A source of another kind than shape or line needs nothing more.
  TIELayer::Assign(Source);
  if (!Source || Source == this) return;
  if (Source->Kind() == ielkShape) {
    // The shape's outline in the box just taken over, closed.
    SetPoints(static_cast<TIEShapeLayer*>(Source)->Shape(), true);
    return;
  }
  if (Source->Kind() != ielkLine) return;
  auto* line = static_cast<TIELineLayer*>(Source);
  // The line's own end points: what it last drew may be at another scale or from before its
  // overhang was known.
  line->Update();
  const std::vector<TDPoint> v = {line->fPoints.P[0], line->fPoints.P[1]};
  fUpdating = true;
  // The two end points already give the line's direction, so a rotation taken over from the source
  // would turn it twice.
  fRotate = 0;
  fPolylineClosed = false;
  fLineStyle = line->LineStyle();
  fScalePending = false;  // the box follows the line's points, not the other way round
  fUpdating = false;
  SetPointsD(v, int32_t(v.size()), iepbBitmap);
}

// The drawn points are not copied, as they belong to the source's own drawing; this layer gets its
// own when it is rendered.
void TIEPolylineLayer::AssignKind(TIELayer* Source) {
  auto* s = static_cast<TIEPolylineLayer*>(Source);
  fPoints.Assign(&s->fPoints);
  fPolylineClosed = s->fPolylineClosed;
  fAutoSize = s->fAutoSize;
  fLineStyle = s->fLineStyle;
}

void TIEPolylineLayer::SwapKind(TIELayer* Other) {
  auto* o = static_cast<TIEPolylineLayer*>(Other);
  TIEDPointsList tmp;
  tmp.Assign(&fPoints);
  fPoints.Assign(&o->fPoints);
  o->fPoints.Assign(&tmp);
  tmp.Assign(&fDrawnPoints);
  fDrawnPoints.Assign(&o->fDrawnPoints);
  o->fDrawnPoints.Assign(&tmp);
  std::swap(fPolylineClosed, o->fPolylineClosed);
  std::swap(fAutoSize, o->fAutoSize);
  std::swap(fLineStyle, o->fLineStyle);
}

std::string TIEPolylineLayer::GetDescription() const {
  return std::to_string(fPoints.PtCount) + " " + LookupMessageWord(IEMsg_Points);
}

bool TIEPolylineLayer::SupportsFeature(TIELayerFeatures Feature) const {
  switch (Feature) {
    case ielfBorder:
    case ielfRotation:
    case ielfPointEditing:
      return true;
    case ielfFill:
    case ielfGradient:
      // An open polyline has no inside, so fill and gradient are offered only when it is closed.
      return fPolylineClosed;
    case ielfAspectRatio: {
      if (fOriginalAspectRatio == 0 || OriginalHeight() <= 0) return false;
      const double r = double(OriginalWidth()) / OriginalHeight();
      // Compares the ratios in steps of 0.02, so small rounding differences do not count. With an
      // original ratio of 1.5, a size of 150 by 100 gives 75 on both sides and 160 by 100 gives 80
      // against 75.
      return IERound(r * 50) != IERound(fOriginalAspectRatio * 50);
    }
    default:
      return false;
  }
}

// ---- Layer record ----

void TIEPolylineLayer::SaveKindPart(TStream* Stream, bool, int32_t) {
  IELayerWriteI32(Stream, fPoints.PtCount);
  for (int32_t i = 0; i < fPoints.PtCount; ++i) {
    IELayerWriteF64(Stream, fPoints.Pts[i].X);
    IELayerWriteF64(Stream, fPoints.Pts[i].Y);
  }
  IELayerWriteU8(Stream, fPolylineClosed ? 1 : 0);
  IELayerWriteU8(Stream, fAutoSize ? 1 : 0);
  IELayerWriteU8(Stream, uint8_t(fLineStyle));
}

// Everything is read into locals first, so a damaged record raises before any field of the layer
// has changed.
TIELayer::TIEKindPartRead TIEPolylineLayer::LoadKindPart(TStream* S, int32_t V) {
  const int32_t n = IELayerReadI32(S);
  // Older records hold two 32-bit integers per point, 8 bytes, and later ones two doubles, 16
  // bytes. The count is checked before memory is reserved for it.
  IELayerCheckCount(S, n, V < 8006 ? 8 : 16, "polyline points");
  std::vector<TDPoint> p;
  p.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    if (V < 8006) {
      double x = IELayerReadI32(S), y = IELayerReadI32(S);
      // Points before 8006 are box-relative, so the layer's position and size must be in place
      // before this part is read.
      ToBitmap(x, y, iepbRange);
      if (!IELayerCoordinateOk(x) || !IELayerCoordinateOk(y)) IELayerRaiseCorrupt("polyline point out of range");
      p.push_back(TDPoint{x, y});
    } else {
      const double x = IELayerReadF64(S), y = IELayerReadF64(S);
      if (!IELayerCoordinateOk(x) || !IELayerCoordinateOk(y)) IELayerRaiseCorrupt("polyline point out of range");
      p.push_back(TDPoint{x, y});
    }
  }
  const bool closed = IELayerReadU8(S) != 0;
  // Records too old to hold this flag or the line style leave the layer's current value in place.
  const bool autoSize = V >= 8000 ? IELayerReadU8(S) != 0 : fAutoSize;
  const TIEGPPenStyle style = V >= 12200 ? TIEGPPenStyle(IELayerReadEnum(S, iegpWideDash + 1, "line style")) : fLineStyle;
  fPoints.SetPoints(p);
  fDrawnPoints.Clear();
  fPolylineClosed = closed;
  fAutoSize = autoSize;
  fLineStyle = style;
  // Box and points both come from the record, so nothing is pending; a leftover flag would make
  // the next Update change one of them.
  fUpdatePending = fScalePending = false;
  if (V >= 8006 && autoSize) RestoreExactBox();
  fModified = false;
  return {};
}

// The record keeps the box in whole pixels (position truncated, size rounded) but the points
// exactly. A box that follows its points is taken from them again when the stored one is what
// they give after that rounding: the points keep their place within the box.
void TIEPolylineLayer::RestoreExactBox() {
  if (fPoints.PtCount == 0) return;
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  IEGetDPolylineBounds(fPoints.Pts, fPoints.PtCount, minX, maxX, minY, maxY);
  const double bw = BorderWidth();
  const double x = minX - bw / 2, y = minY - bw / 2, w = maxX - minX + bw, h = maxY - minY + bw;
  // With x from 10.3 to 50.6 and a border of 1 the exact box is 9.8 and 41.3 wide; a stored 9 and
  // 41 match it, so the exact values return. If any of the four differs, the stored box stays.
  if (double(IETrunc(x)) != fPosX || double(IETrunc(y)) != fPosY || double(IERound(w)) != fResizedWidth ||
      double(IERound(h)) != fResizedHeight)
    return;
  fPosX = x;
  fPosY = y;
  fResizedWidth = w;
  fResizedHeight = h;
}

// ---- SVG ----

std::string TIEPolylineLayer::GetAsSVG() {
  // Exporting can change the layer itself: its rotation is turned into points first. Where that is
  // not possible, for instance without an owner, the angle is still passed to SvgPolyline below.
  FixRotation();
  Update();
  if (fPoints.PtCount == 0) return std::string();
  const int32_t bw = BorderWidth();
  std::vector<TDPoint> v;
  for (int32_t i = 0; i < fPoints.PtCount; ++i) v.push_back(ToD(RoundedPoint(fPoints.Pts[i])));
  const TDRect r{double(PosX() + bw / 2), double(PosY() + bw / 2), double(PosX() + Width() - bw),
                 double(PosY() + Height() - bw)};
  // Works on the rounded copy, so the layer's own points keep their fractions.
  IEStretchDPolyline(v.data(), int32_t(v.size()), r, fAspectRatioLocked);
  const TPoint centre = Point(PosX() + Width() / 2, PosY() + Height() / 2);
  const std::string svg = SvgPolyline(v.data(), int32_t(v.size()), fPolylineClosed, bw, BorderColor(),
                                      fPolylineClosed ? fFillColor : clNone,
                                      Rotate(), centre, fTransparency / 255.0 * fOpacity, fHint, fName);
  return SvgLink(svg, fURL);
}
