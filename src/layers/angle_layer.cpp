/*
 * Measures the angle between two arms that meet at a vertex and draws the arms, the arc and a
 * label. The points are stored in thousandths of a real box, while angles are computed after
 * conversion to bitmap pixels. Changes to points, label or font set fUpdatePending; the next
 * Update or render then refits the real box to the points, measures the drawing and stores the
 * room it needs as fOffset. The sweep and the arm lengths are cached between calls, and
 * PointsChanged drops them. Record loading checks the values first and hands back a function that
 * applies them.
 */
#include "layers/angle_layer.h"

#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "core/geometry.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "layers/layer_points.h"
#include "layers/layer_record.h"
#include "layers/svg_export.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"
#include "view/layer_owner.h"

namespace {
constexpr int32_t kUnset = IEAbsentPointX;

// X alone decides; Y is not looked at. A point whose X equals the marker counts as unset, and so
// does one with a lower X.
bool isSet(const TPoint& p) {
  return p.X > kUnset;
}

// Far points stay at the edge of the range instead of wrapping round it.
int32_t Round32(double v) {
  return int32_t(std::clamp<int64_t>(IERound(v), INT32_MIN, INT32_MAX));
}

// fmod keeps the sign of its first argument, so -90 comes back as -90 and needs the added turn to
// become 270; 450 gives 90.
double wrap360(double a) {
  double r = std::fmod(a, 360.0);
  if (r < 0) r += 360;
  return r;
}

// The label with its first "%s" replaced; the label is the user's text, never a format.
std::string formatLabel(const std::string& Label, const std::string& Value) {
  // With the label "%s°" and the value "90.0" the result is "90.0°". A second "%s" stays in the
  // text, and a label without one is returned whole, with no number in it.
  const size_t at = Label.find("%s");
  if (at == std::string::npos) return Label;
  return Label.substr(0, at) + Value + Label.substr(at + 2);
}

void prepareBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool EnableAlpha) {
  if (EnableAlpha) {
    TIELayer::EnsureTransparentRGBABitmap(Dest, W, H);
    Dest->IECanvas()->SetCompositingMode(ieCompositingModeSourceOver, ieCompositingQualityDefault);
  } else {
    TIELayer::EnsureFilledRGBBitmap(Dest, W, H, clWhite);
  }
}

// Stored geometry the drawing can work with: points at most 100 boxes from their box, boxes of
// at most a million pixels, so every drawing coordinate and difference stays inside 32 bits.
constexpr int32_t kMaxRangeCoord = 100000;
constexpr double kMaxRealSize = 1e6;
constexpr int32_t kMaxLineWidth = 100000;

// Sizes must lie in 0 to 1e6. Positions and the stored rotation may have either sign, up to 1e9.
// The finite test comes first because a NaN would pass both comparisons.
double readGeometry(TStream* Stream, bool Size) {
  const double v = IELayerReadF64(Stream);
  if (!std::isfinite(v) || std::fabs(v) > (Size ? kMaxRealSize : 1e9) || (Size && v < 0))
    IELayerRaiseCorrupt("angle geometry out of range");
  return v;
}

double armAngle(TDPoint Vertex, TDPoint End) {
  return wrap360(IERadToDeg(IELineAngle(Vertex.X, Vertex.Y, End.X, End.Y)));
}
} // namespace

TIEAngleLayer::TIEAngleLayer(TVevozAdView* Owner) : TIELayer(Owner) {
  // Holds LabelChanged back while the fields are being filled, so a font notice cannot start a
  // layer change on a half-built layer. The font has to exist before AttachLabelHandlers, which
  // writes to it.
  fUpdating = true;
  fKind = ielkAngle;
  fFont = std::make_unique<TFont>();
  AttachLabelHandlers();
  fRealPosX = fRealPosY = 0;
  fRealWidth = fRealHeight = 100;
  SetDefaults();
  fResizedWidth = fResizedHeight = 100;
  fUpdating = false;
}

// The delegated constructor completes first, so Assign works on a layer that already has its font,
// handlers and default points.
TIEAngleLayer::TIEAngleLayer(TVevozAdView* Owner, TIELayer* TemplateLayer) : TIEAngleLayer(Owner) {
  Assign(TemplateLayer);
}

// The handlers capture this layer's pointer. They are cut before the members go, so no notice sent
// during destruction can call back into the layer.
TIEAngleLayer::~TIEAngleLayer() {
  fFont->OnChange = nullptr;
  fTextStyling->OnSizeChange = nullptr;
}

void TIEAngleLayer::AttachLabelHandlers() {
  fFont->OnChange = [this](TObject*) { LabelChanged(); };
  fTextStyling->OnSizeChange = [this](TObject*) { LabelChanged(); };
}

void TIEAngleLayer::LabelChanged() {
  if (fUpdating) return;
  // Set before LayerChange, so that anything which reacts to the change by calling Update finds
  // the work pending.
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIEAngleLayer::SetLabelFont(const TFont* v) {
  if (!v || v == fFont.get()) return;
  // Assigning may raise several change notices; they are muted and replaced by the one
  // LabelChanged call at the end. The earlier flag is put back instead of false, so a call made
  // inside a larger update stays silent.
  const bool wasUpdating = fUpdating;
  fUpdating = true;
  fFont->Assign(v);
  fUpdating = wasUpdating;
  LabelChanged();
}

void TIEAngleLayer::SetLabelTextStyling(const TIECanvasTextStyling* v) {
  if (!v || v == fTextStyling.get()) return;
  const bool wasUpdating = fUpdating;
  fUpdating = true;
  fTextStyling->Assign(v);
  fUpdating = wasUpdating;
  LabelChanged();
}

void TIEAngleLayer::SetKindDefaults() {
  fBorderColor = clBlack;
  fBorderWidth = 1;
  const bool updating = fUpdating;
  fUpdating = true; // the font's own change notices are not wanted here
  fFont->SetCharset(DEFAULT_CHARSET);
  fFont->SetColor(clBlack);
  fFont->SetName("Arial");
  fFont->SetStyle(TFontStyles{});
  fFont->SetSize(12);
  fUpdating = updating;
  // The vertex is point 1 at the lower left, as Y grows downwards: the first arm points up and the
  // second to the right, which makes 90 degrees in a square box.
  fPoints = {TPoint{0, 0}, TPoint{0, 1000}, TPoint{1000, 1000}};
  fLabelText = "%s\xC2\xB0";
  fLabelDecimalPlaces = 1;
  fAngleMode = ieaNormal;
  fOffset = TRect{};
  fResizedWidth = fRealWidth;
  fResizedHeight = fRealHeight;
  fAspectRatioLocked = true;
  fUpdatePending = true;
  fWasRotate = 0;
  fLine1Len = fLine2Len = 0;
  // -999 means that no sweep is cached; SweepAngle then measures the points at its next call.
  fSweepAngle = -999;
}

void TIEAngleLayer::SetBorderWidth(int32_t v) {
  fBorderWidth = IEBoundBorderWidth(v);
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIEAngleLayer::SetLabelText(const std::string& Value) {
  if (SetField(fLabelText, Value, true)) fUpdatePending = true;
}

void TIEAngleLayer::SetLabelDecimalPlaces(int32_t Value) {
  if (SetField(fLabelDecimalPlaces, Value, true)) fUpdatePending = true;
}

void TIEAngleLayer::SetAngleMode(TIEAngleMode Value) {
  if (!SetField(fAngleMode, Value, true)) return;
  fUpdatePending = true;
  // The cached sweep already has the mode worked into it, so it is worthless under another mode.
  fSweepAngle = -999;
}

// ---- Points ----

int32_t TIEAngleLayer::PointCount() const {
  int32_t n = 0;
  while (n < 3 && isSet(fPoints[size_t(n)]))
    ++n;
  return n;
}

// The common end of the point setters. The arm lengths and the sweep were derived from the old
// points, so a caller that wants to keep them must save them before and restore them afterwards,
// as MoveArm does.
void TIEAngleLayer::PointsChanged() {
  fUpdatePending = true;
  fLine1Len = fLine2Len = 0;
  fSweepAngle = -999;
  LayerChange(true, true);
}

void TIEAngleLayer::Clear() {
  for (TPoint& p : fPoints)
    p = TPoint{kUnset, kUnset};
  fLine1Len = fLine2Len = 0;
  fSweepAngle = -999;
}

TDPoint TIEAngleLayer::ToRange(double X, double Y, TIEPointBase From) const {
  ConvertPointBase(X, Y, fRealPosX, fRealPosY, fRealWidth, fRealHeight, From, iepbRange);
  return TDPoint{X, Y};
}

void TIEAngleLayer::SetPoints(const std::vector<TPoint>& Points, TIEPointBase PointBase) {
  if (Points.size() != 3) throw EIEException("Invalid Points array size");
  TIEAnglePoints converted;
  for (size_t i = 0; i < 3; ++i) {
    // Unset points bypass the conversion, which could turn the marker into an ordinary coordinate
    // that isSet accepts.
    if (!isSet(Points[i])) {
      converted[i] = TPoint{kUnset, kUnset};
      continue;
    }
    const TDPoint r = ToRange(Points[i].X, Points[i].Y, PointBase);
    converted[i] = TPoint{Round32(r.X), Round32(r.Y)};
  }
  fPoints = converted;
  PointsChanged();
}

void TIEAngleLayer::SetPoints(int32_t Index, int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles) {
  if (Index < 0 || Index > 2) throw EIEException("Index out of bounds (" + std::to_string(Index) + ")");
  TDPoint r = ToRange(X, Y, PointBase);
  // The neighbour that stays put while this point snaps: the vertex for either arm end, and point
  // 0 when the vertex itself moves.
  const TPoint fixed = fPoints[size_t(Index == 0 ? 1 : Index - 1)];
  if (SnapAngles && isSet(fixed)) {
    // The angle is snapped where the box gives both axes their real length.
    const double sx = std::max(fRealWidth, 1.0) / 1000, sy = std::max(fRealHeight, 1.0) / 1000;
    const TDPoint f{double(Round32(fixed.X * sx)), double(Round32(fixed.Y * sy))};
    const TDPoint p = IESnapPointAngle(f, TDPoint{double(Round32(r.X * sx)), double(Round32(r.Y * sy))},
                                       IELayerSnapStep(fOwner));
    r = TDPoint{p.X / sx, p.Y / sy};
  }
  fPoints[size_t(Index)] = TPoint{Round32(r.X), Round32(r.Y)};
  PointsChanged();
}

TDPoint TIEAngleLayer::GetPointEx(int32_t Index, TIEPointBase PointBase) const {
  if (Index < 0 || Index > 2) throw EIEException("Index out of bounds (" + std::to_string(Index) + ")");
  const TPoint p = fPoints[size_t(Index)];
  // The marker is returned unconverted in whatever base was asked for, so callers can still
  // recognise an unset point.
  if (!isSet(p)) return TDPoint{double(p.X), double(p.Y)};
  double x = p.X, y = p.Y;
  ConvertPointBase(x, y, fRealPosX, fRealPosY, fRealWidth, fRealHeight, iepbRange, PointBase);
  return TDPoint{x, y};
}

void TIEAngleLayer::GetPointEx(TIEAnglePoints& Points, TIEPointBase PointBase) const {
  for (int32_t i = 0; i < 3; ++i) {
    const TDPoint p = GetPointEx(i, PointBase);
    Points[size_t(i)] = TPoint{Round32(p.X), Round32(p.Y)};
  }
}

TPoint TIEAngleLayer::GetPointR(int32_t Index) const {
  if (Index < 0 || Index > 2) throw EIEException("Index out of bounds (" + std::to_string(Index) + ")");
  return fPoints[size_t(Index)];
}

void TIEAngleLayer::SetPointR(int32_t Index, TPoint Pt) {
  SetPoints(Index, Pt.X, Pt.Y, iepbRange, false);
}

void TIEAngleLayer::InvertAngle() {
  if (PointCount() < 3) return;
  TIEAnglePoints p;
  GetPointEx(p, iepbBitmap);
  const double l1 = fLine1Len, l2 = fLine2Len;
  SetPoints(std::vector<TPoint>{p[2], p[1], p[0]}, iepbBitmap);
  fLine1Len = l1;
  fLine2Len = l2;
}

// ---- Angles ----

double TIEAngleLayer::StartAngle() const {
  if (PointCount() < 2) return 0;
  return armAngle(GetPointEx(1, iepbBitmap), GetPointEx(0, iepbBitmap));
}

double TIEAngleLayer::EndAngle() const {
  if (PointCount() < 3) return 0;
  return armAngle(GetPointEx(1, iepbBitmap), GetPointEx(2, iepbBitmap));
}

// Expects three set points; SweepAngle and EngineSweep check this before they call it.
double TIEAngleLayer::MeasuredSweep() const {
  TPoint p[3];
  for (int32_t i = 0; i < 3; ++i) {
    const TDPoint d = GetPointEx(i, iepbBitmap);
    p[i] = TPoint{Round32(d.X), Round32(d.Y)};
  }
  return wrap360(IERadToDeg(IEVertexAngleOfPoints(p)));
}

// The angle engine applies the mode itself (which side the arc takes, which angle the label
// shows), so it is given the sweep before the mode: the one of the two readings of SweepAngle
// that lies nearer the points' own.
double TIEAngleLayer::EngineSweep() const {
  if (PointCount() != 3) return 0;
  const double s = SweepAngle();
  switch (fAngleMode) {
  case ieaInverted:
    return 360 - s;
  case ieaSmallOnly:
  case ieaLargeOnly: {
    const double m = MeasuredSweep();
    // Example for ieaSmallOnly with points that measure 270: SweepAngle gives 90, which is 180
    // away from the measurement, while 360 - 90 matches it exactly, so the engine receives 270.
    return std::abs(s - m) <= std::abs(360 - s - m) ? s : 360 - s;
  }
  default:
    return s;
  }
}

double TIEAngleLayer::SweepAngle() const {
  if (PointCount() != 3) return 0;
  // The cache is mutable and filled from this const method, so a change to the points or the mode
  // must reset it or the label keeps the old angle.
  if (fSweepAngle != -999) return fSweepAngle;
  double a = MeasuredSweep();
  // A measured 90 stays 90 for ieaSmallOnly and becomes 270 for ieaInverted and ieaLargeOnly.
  // Exactly 180 gives 180 in each mode.
  switch (fAngleMode) {
  case ieaInverted:
    a = 360 - a;
    break;
  case ieaSmallOnly:
    if (a >= 180) a = 360 - a;
    break;
  case ieaLargeOnly:
    if (a < 180) a = 360 - a;
    break;
  default:
    break;
  }
  fSweepAngle = a;
  return a;
}

// Writes the points without any notice or cache reset. The callers go on to MoveArm, whose
// SetPoints call does both.
void TIEAngleLayer::SetDefaultPoints(int32_t Count) {
  const TPoint defaults[3] = {TPoint{0, 0}, TPoint{0, 1000}, TPoint{1000, 1000}};
  for (int32_t i = 0; i < Count; ++i)
    fPoints[size_t(i)] = defaults[i];
}

void TIEAngleLayer::MoveArm(int32_t Index, double Angle, double& ArmLength) {
  TIEAnglePoints p;
  GetPointEx(p, iepbBitmap);
  // ArmLength refers to fLine1Len or fLine2Len. Below 1 it counts as unknown and is measured from
  // the current points; later turns reuse it. This has to precede the copies below, or the fresh
  // length would be lost when they are restored.
  if (ArmLength < 1) ArmLength = IEDistanceTPoint(p[1], p[size_t(Index)]);
  p[size_t(Index)] = IEPointOnCircle(p[1], Angle, ArmLength);
  // Setting the points forgets the arm lengths: keep them, so that repeated turns do not drift.
  const double l1 = fLine1Len, l2 = fLine2Len;
  SetPoints(std::vector<TPoint>(p.begin(), p.end()), iepbBitmap);
  fLine1Len = l1;
  fLine2Len = l2;
}

void TIEAngleLayer::SetStartAngle(double Value) {
  if (PointCount() < 2) SetDefaultPoints(2);
  MoveArm(0, Value, fLine1Len);
}

void TIEAngleLayer::SetEndAngle(double Value) {
  if (PointCount() < 3) SetDefaultPoints(3);
  MoveArm(2, Value, fLine2Len);
}

void TIEAngleLayer::SetSweepAngle(double Value) {
  switch (fAngleMode) {
  case ieaInverted:
    Value = 360 - Value;
    break;
  case ieaSmallOnly:
    if (Value >= 180) Value = 360 - Value;
    break;
  case ieaLargeOnly:
    if (Value < 180) Value = 360 - Value;
    break;
  default:
    break;
  }
  // If one point is missing, all three are replaced, including those already set, so StartAngle
  // below has a real first arm to read.
  if (PointCount() < 3) SetDefaultPoints(3);
  double a = StartAngle() + Value;
  if (a > 360) a -= 360;
  MoveArm(2, a, fLine2Len);
  fSweepAngle = wrap360(Value);
}

void TIEAngleLayer::RotateKind(double Value) {
  // Value is the total rotation, not a step, so just the difference from the last applied one is
  // used: going from 30 to 45 turns both arms by 15. Turning them by the same amount keeps the
  // sweep, apart from pixel rounding.
  const double d = Value - fWasRotate;
  SetStartAngle(StartAngle() + d);
  SetEndAngle(EndAngle() + d);
  fWasRotate = Value;
}

std::string TIEAngleLayer::AngleLabel() const { return AngleLabel(SweepAngle()); }

std::string TIEAngleLayer::AngleLabel(double Angle) const {
  return formatLabel(fLabelText, IEFloatToGroupedStr(fLabelDecimalPlaces, true, Angle));
}

std::string TIEAngleLayer::GetDescription() const {
  return AngleLabel();
}

bool TIEAngleLayer::SupportsFeature(TIELayerFeatures Feature) const {
  return Feature == ielfBorder || Feature == ielfRotation || Feature == ielfPointEditing ||
         Feature == ielfFont;
}

// ---- Geometry ----

// The real box follows the layer's box on the axes that moved.
void TIEAngleLayer::MoveKind(int64_t dx, int64_t dy) {
  if (dx != 0) fRealPosX = fPosX + fOffset.Left;
  if (dy != 0) fRealPosY = fPosY + fOffset.Top;
  fUpdatePending = true;
}

void TIEAngleLayer::SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) {
  int64_t dw = 0, dh = 0;
  if (!StoreSize(ChangeW, ChangeH, NewW, NewH, dw, dh)) return;
  // Brings the offsets up to date before they are subtracted. A new width of 230 with offsets of
  // 10 and 20 leaves a real width of 200, and never less than the line width.
  Update();
  if (dw != 0) fRealWidth = std::max<double>(NewW - fOffset.Left - fOffset.Right, LineWidth());
  if (dh != 0) fRealHeight = std::max<double>(NewH - fOffset.Top - fOffset.Bottom, LineWidth());
  // Stretching moves the points in pixels although their thousandths stay the same, and unequal
  // stretching changes the angle itself, so lengths and sweep must be measured again.
  fLine1Len = fLine2Len = 0;
  fSweepAngle = -999;
  fUpdatePending = true;
  LayerChange(false, true);
}

// Refits the real box tightly round the set points without moving them in the bitmap, apart from
// rounding and the minimum size of 1. For a box at X 50, 100 wide, with points from -500 to 1000,
// the width becomes 150, the position 0, and the points span 0 to 1000 again.
void TIEAngleLayer::NormalizeRealBox() {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  bool any = false;
  for (const TPoint& p : fPoints) {
    if (!isSet(p)) continue;
    if (!any) {
      minX = maxX = p.X;
      minY = maxY = p.Y;
      any = true;
    }
    minX = std::min<double>(minX, p.X);
    maxX = std::max<double>(maxX, p.X);
    minY = std::min<double>(minY, p.Y);
    maxY = std::max<double>(maxY, p.Y);
  }
  if (!any || (minX == 0 && maxX == 1000 && minY == 0 && maxY == 1000)) return;
  // The old sizes are kept because the position shift below is still measured in them after the
  // fields have been overwritten.
  const double oldW = std::max(1.0, fRealWidth), oldH = std::max(1.0, fRealHeight);
  fRealWidth = std::max(1.0, (maxX - minX) / 1000 * oldW);
  fRealHeight = std::max(1.0, (maxY - minY) / 1000 * oldH);
  fRealPosX += minX / 1000 * oldW;
  fRealPosY += minY / 1000 * oldH;
  const double spanX = maxX - minX, spanY = maxY - minY;
  for (TPoint& p : fPoints) {
    if (!isSet(p)) continue;
    // With no extent on an axis, as when the arms lie on one vertical line, the points all go to 0
    // there, which also avoids a division by zero.
    p.X = spanX > 0 ? Round32((p.X - minX) * 1000 / spanX) : 0;
    p.Y = spanY > 0 ? Round32((p.Y - minY) * 1000 / spanY) : 0;
  }
}

TRect TIEAngleLayer::DrawingStep(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool FastOutput,
                                 bool EnableAlpha, uint8_t Purpose) {
  if (W < 1) W = OriginalWidth();
  if (H < 1) H = OriginalHeight();
  // Measuring draws nothing: a pixel of canvas does, whatever size the stored geometry claims.
  if (Purpose == 3)
    prepareBitmap(Dest, 1, 1, false);
  else
    prepareBitmap(Dest, W, H, EnableAlpha);
  // The scale from the layer's own box to the requested size. In a real box 200 wide with a left
  // offset of 10, range X 500 lies at 110, and at double size it is drawn at 220.
  const double sx = double(W) / Width(), sy = double(H) / Height();
  TPoint pts[3];
  for (size_t i = 0; i < 3; ++i) {
    const TPoint p = fPoints[i];
    if (!isSet(p)) {
      pts[i] = TPoint{kUnset, kUnset};
      continue;
    }
    pts[i] = TPoint{Round32((p.X * fRealWidth / 1000 + fOffset.Left) * sx),
                    Round32((p.Y * fRealHeight / 1000 + fOffset.Top) * sy)};
  }
  // In hint-only mode the engine gets no text, so the measured bounds reserve no room for a label.
  const std::string label = fRulerMode == iermHintOnly ? std::string() : fLabelText;
  const TIECanvasTextStyling& styling = *fTextStyling;
  return IEDrawAngle(Dest->IECanvas(), {.Points = {pts[0], pts[1], pts[2]}, .Sweep = EngineSweep(), .Mode = fAngleMode},
                     {.Color = LineColor(), .Width = float(LineWidth()), .AntiAlias = fAntiAlias},
                     {.Text = label,
                      .DecimalPlaces = fLabelDecimalPlaces,
                      .Style = styling.Style(fFont.get(), true),
                      .AntiAlias = fAntiAlias && !FastOutput},
                     {.Mode = Purpose,
                      .XScale = sx,
                      .YScale = sy,
                      .ScaleWidths = !fScaleLocking.Contains(ieslBorder),
                      .ScaleFont = !fScaleLocking.Contains(ieslFont),
                      .DrawnPoints = &fDrawnPoints},
                     &fTextDrawPos);
}

void TIEAngleLayer::RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth,
                                      int32_t CreateHeight, bool FastOutput, bool EnableAlpha, bool,
                                      uint8_t Purpose, bool) {
  // A pending change is measured at the layer's own size, whatever size was asked for, and before
  // any drawing that depends on the offsets.
  if (fUpdatePending) {
    NormalizeRealBox();
    // The offsets must be zero while measuring, so that the bounds count from the corner of the
    // real box. Left bounds of -12 then give a left offset of 12, and a right edge of 130 on a
    // width of 100 gives a right offset of 30.
    fOffset = TRect{};
    const TRect b = DrawingStep(Dest, Width(), Height(), FastOutput, EnableAlpha, 3);
    fOffset.Left = int32_t(std::min<int64_t>(std::max<int64_t>(0, -int64_t(b.Left)), INT32_MAX));
    fOffset.Top = int32_t(std::min<int64_t>(std::max<int64_t>(0, -int64_t(b.Top)), INT32_MAX));
    fOffset.Right = std::max<int32_t>(0, Round32(b.Right - fRealWidth));
    fOffset.Bottom = std::max<int32_t>(0, Round32(b.Bottom - fRealHeight));
    fResizedWidth = fOffset.Left + fRealWidth + fOffset.Right;
    fResizedHeight = fOffset.Top + fRealHeight + fOffset.Bottom;
    fUpdatePending = false;
  }
  // Measuring ends here, so callers with these purposes get no picture and the owner's before-draw
  // event is not raised.
  if (Purpose == 2 || Purpose == 3) return;
  DrawingStep(Dest, CreateWidth, CreateHeight, FastOutput, EnableAlpha, Purpose);
  if (EnableAlpha)
    Dest->SynchronizeRGBA(true, true);
  else
    Dest->RemoveAlphaChannel(false, 0xFFFFFF);
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Dest.get(), LayerIndex());
}

void TIEAngleLayer::Update() {
  if (!fUpdatePending) return;
  // A throwaway canvas: the useful results are the fields that the measuring pass fills in, and
  // the pass clears fUpdatePending itself.
  std::unique_ptr<TIEBitmap> measure;
  RenderLayerBitmap(measure, Round32(fResizedWidth), Round32(fResizedHeight), true, false,
                    false, 3, false);
}

void TIEAngleLayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                 bool EnableAlpha, bool UseDisplayAR) {
  RenderLayerBitmap(Dest, CreateWidth, CreateHeight, fOwner ? fOwner->LayersFastOutput() : false, EnableAlpha,
                    UseDisplayAR, 1, false);
}

std::string TIEAngleLayer::GetAsSVG() {
  if (PointCount() < 3) return "";
  // Must come before the points are read, since the pass may rewrite both the real box and the
  // points.
  Update();
  TIEAnglePoints p;
  GetPointEx(p, iepbBitmap);
  // Both factors apply: a transparency of 51 out of 255 with an opacity of 0.5 gives 0.1.
  const double opacity = fTransparency / 255.0 * fOpacity;
  std::string svg = SvgLine(p[1], p[0], LineWidth(), LineColor(), opacity, fHint, fName) +
                    SvgLine(p[1], p[2], LineWidth(), LineColor(), opacity, fHint, fName);
  const std::string label = AngleLabel();
  if (!label.empty()) {
    const int32_t x = Round32(fRealPosX + fTextDrawPos.X),
                  y = Round32(fRealPosY + fTextDrawPos.Y);
    svg += SvgText(label, fFont.get(), TRect{x, y, x + 200, y + 100}, iejLeft, ielTop, 0, 0, opacity, fHint,
                   fName);
  }
  return SvgLink(svg, fURL);
}

// ---- Copying ----

void TIEAngleLayer::AssignKind(TIELayer* Source) {
  // The cast is unchecked, so Source must really be an angle layer. Font and styling are not
  // copied in this method.
  auto* s = static_cast<TIEAngleLayer*>(Source);
  fLabelText = s->fLabelText;
  fLabelDecimalPlaces = s->fLabelDecimalPlaces;
  fAngleMode = s->fAngleMode;
  fRealPosX = s->fRealPosX;
  fRealPosY = s->fRealPosY;
  fRealWidth = s->fRealWidth;
  fRealHeight = s->fRealHeight;
  fLine1Len = s->fLine1Len;
  fLine2Len = s->fLine2Len;
  fSweepAngle = s->fSweepAngle;
  fPoints = s->fPoints;
  fWasRotate = s->fWasRotate;
  fOffset = s->fOffset;
  fUpdatePending = true;
}

void TIEAngleLayer::SwapKind(TIELayer* Other) {
  auto* o = static_cast<TIEAngleLayer*>(Other);
  std::swap(fLabelText, o->fLabelText);
  std::swap(fLabelDecimalPlaces, o->fLabelDecimalPlaces);
  std::swap(fAngleMode, o->fAngleMode);
  std::swap(fRealPosX, o->fRealPosX);
  std::swap(fRealPosY, o->fRealPosY);
  std::swap(fRealWidth, o->fRealWidth);
  std::swap(fRealHeight, o->fRealHeight);
  std::swap(fLine1Len, o->fLine1Len);
  std::swap(fLine2Len, o->fLine2Len);
  std::swap(fSweepAngle, o->fSweepAngle);
  std::swap(fPoints, o->fPoints);
  std::swap(fWasRotate, o->fWasRotate);
  std::swap(fOffset, o->fOffset);
  // Both layers are measured afresh, even though their offsets were exchanged along with the
  // boxes.
  fUpdatePending = o->fUpdatePending = true;
  // The fonts and stylings changed owners: each must tell its new layer of its changes.
  AttachLabelHandlers();
  o->AttachLabelHandlers();
}

// ---- Layer record ----

void TIEAngleLayer::SaveKindPart(TStream* Stream, bool, int32_t) {
  IESaveFontToStream(Stream, fFont->Desc());
  IESaveUnicodeStringToStream(Stream, fLabelText);
  IELayerWriteI32(Stream, fLabelDecimalPlaces);
  IELayerWriteU8(Stream, uint8_t(fAngleMode));
  for (const TPoint& p : fPoints) {
    IELayerWriteI32(Stream, p.X);
    IELayerWriteI32(Stream, p.Y);
  }
  for (double v : {fRealPosX, fRealPosY, fRealWidth, fRealHeight, fWasRotate})
    IELayerWriteF64(Stream, v);
  for (int32_t v : {fOffset.Left, fOffset.Top, fOffset.Right, fOffset.Bottom})
    IELayerWriteI32(Stream, v);
  // This may be -999 when nothing is cached; the reader accepts it as it does any finite value,
  // and the sweep is then measured on demand.
  IELayerWriteF64(Stream, fSweepAngle);
}

// Everything is read into locals, and the fields are set in the returned function. A record that
// fails a check halfway therefore leaves this layer's angle fields as they were.
TIELayer::TIEKindPartRead TIEAngleLayer::LoadKindPart(TStream* Stream, int32_t version) {
  if (fBorderWidth < 0 || fBorderWidth > kMaxLineWidth) IELayerRaiseCorrupt("angle line width out of range");
  TIEFontDesc font = fFont->Desc();
  IELoadFontFromStream(Stream, font);
  std::string label;
  IELoadUnicodeStringFromStream(Stream, label);
  const int32_t decimals = IELayerReadI32(Stream);
  // The bound is built from ieaLargeOnly, so a mode added after it needs this line changed too.
  const auto mode = TIEAngleMode(IELayerReadEnum(Stream, ieaLargeOnly + 1, "angle mode"));
  TIEAnglePoints points;
  for (TPoint& p : points) {
    p.X = IELayerReadI32(Stream);
    p.Y = IELayerReadI32(Stream);
    // Both coordinates are read before this test, which keeps the stream in step. Any X at or
    // below the marker is reduced to the one unset form and skips the range check meant for real
    // points.
    if (p.X <= kUnset) {
      p = TPoint{kUnset, kUnset};
      continue;
    }
    if (std::abs(p.X) > kMaxRangeCoord || std::abs(p.Y) > kMaxRangeCoord)
      IELayerRaiseCorrupt("angle point out of range");
  }
  const double x = readGeometry(Stream, false), y = readGeometry(Stream, false);
  const double w = readGeometry(Stream, true), h = readGeometry(Stream, true);
  const double wasRotate = readGeometry(Stream, false);
  TRect offset;
  for (int32_t* v : {&offset.Left, &offset.Top, &offset.Right, &offset.Bottom}) {
    *v = IELayerReadI32(Stream);
    // The room around the arms is a few label heights, never negative.
    if (*v < 0 || *v > 1000000) IELayerRaiseCorrupt("angle offsets out of range");
  }
  // Records before version 10210 carry no sweep; the -999 left here makes SweepAngle work it out
  // from the points.
  double sweep = -999;
  if (version >= 10210) {
    sweep = IELayerReadF64(Stream);
    if (!std::isfinite(sweep)) IELayerRaiseCorrupt("angle sweep out of range");
  }
  // Decimals beyond what a double holds only pad the label.
  if (decimals < 0 || decimals > 20) IELayerRaiseCorrupt("angle label decimals out of range");
  // The locals are captured by copy because the function runs after this method has returned; the
  // layer itself is captured by pointer and must still exist then.
  return {[=, this] {
    fFont->Assign(font);
    fLabelText = label;
    fLabelDecimalPlaces = decimals;
    fAngleMode = mode;
    fPoints = points;
    fRealPosX = x;
    fRealPosY = y;
    fRealWidth = w;
    fRealHeight = h;
    fWasRotate = wasRotate;
    fOffset = offset;
    fSweepAngle = sweep;
    fUpdatePending = true;
    fLine1Len = fLine2Len = 0;
  }};
}
