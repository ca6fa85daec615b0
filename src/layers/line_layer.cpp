/*
 * Implements a layer that draws a line between two points, with optional end shapes, a bend and a
 * label. fPoints holds the ends in bitmap coordinates; position, size and angle are derived from
 * it together with fOffset, the overhang of pen, shapes and label beyond the points' rectangle.
 * Changes that affect the overhang set fUpdatePending, and a measuring pass (DrawingStep with
 * Purpose 3) later renews fOffset, the label's rectangle and the end-shape outlines. RotateKind
 * only parks an angle, which Update applies before it measures. The record and SVG parts work on
 * the same fields.
 */
#include "layers/line_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "core/color_helpers.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/kind_record.h"
#include "layers/layer_points.h"
#include "layers/layer_record.h"
#include "layers/svg_export.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "view/layer_owner.h"

namespace {
// Rounds in 64 bits and then saturates, so a coordinate beyond the 32-bit range ends at its limit
// instead of wrapping: 3e9 becomes 2147483647.
int32_t RoundI(double v) {
  return int32_t(std::clamp<int64_t>(IERound(v), INT32_MIN, INT32_MAX));
}
TPoint RoundPt(TDPoint p) {
  return Point(RoundI(p.X), RoundI(p.Y));
}
std::string IndexError(int32_t Index) {
  return "Index out of bounds (" + std::to_string(Index) + ")";
}
} // namespace

TIELineLayer::TIELineLayer(TVevozAdView* Owner) : TIELayer(Owner) {
  // Held while the handlers are installed and the defaults are set, so that FontChanged returns at
  // once and no change is announced from a layer still under construction.
  fUpdating = true;
  fKind = ielkLine;
  fFont = std::make_unique<TFont>();
  fFont->OnChange = [this](TObject*) { FontChanged(); };
  fTextStyling->OnSizeChange = [this](TObject*) { FontChanged(); };
  SetDefaults();
  fUpdating = false;
}

TIELineLayer::~TIELineLayer() {
  // Both handlers capture this. They are detached first, so that no change event can call into the
  // layer while its members are being destroyed.
  fFont->OnChange = nullptr;
  fTextStyling->OnSizeChange = nullptr;
}

void TIELineLayer::SetKindDefaults() {
  // The earlier value is put back at the end rather than false, because a caller such as the
  // constructor may already hold the guard.
  const bool wasUpdating = fUpdating;
  fUpdating = true; // the font's own change events are ours
  fPoints.P[0] = TDPoint{0, 0};
  // The default line runs 100 pixels to the right of the origin.
  fPoints.P[1] = TDPoint{100, 0};
  fLineColor = 0;
  fLineWidth = 1;
  fLineStyle = iegpSolid;
  fLineFillColor = 0xFFFFFF;
  fBorderColor = 0;
  fBorderWidth = 1;
  fFillColor = 0xFFFFFF;
  fFillColor2 = clNone;
  fFillGradient = gpgVertical;
  fFont->SetName("Arial");
  fFont->SetSize(12);
  fFont->SetColor(0);
  fFont->SetStyle(TFontStyles{});
  fFont->SetCharset(DEFAULT_CHARSET);
  fLabelText.clear();
  fLabelAlignment = iejCenter;
  fLabelPosition = ielpAtEnd;
  fLabelShape = iesRectangle;
  fReadOnly = false;
  fTextOverflow = ieoTruncate;
  fLabelHorzMargin = fLabelVertMargin = 0;
  fStartShape = fEndShape = ieesNone;
  fShapeSize = 20;
  fCurve = 0;
  fOffset = TRect{};
  fLabelDrawRect = TRect{};
  fTextDrawPos = TPoint{};
  fStartShapePoints = TIEEndShapeDrawInfo{};
  fEndShapePoints = TIEEndShapeDrawInfo{};
  // A rotation parked before the reset would otherwise turn the default line at the next Update.
  fPendingRotate = false;
  fUpdatePending = true;
  fUpdating = wasUpdating;
}

// Handles changes of both the font and the text styling. Either can alter the label's extent and
// with it the overhang, so a new measuring pass is requested. Code that changes several font
// properties holds fUpdating to keep this quiet.
void TIELineLayer::FontChanged() {
  if (fUpdating) return;
  fUpdatePending = true;
  LayerChange(true, true);
}

// ---- Points ----

TRect TIELineLayer::LinePoints() const {
  // Rounds the ends and sorts them on each axis, so the rectangle has no memory of the line's
  // direction: ends (100, 50) and (20, 80) give left 20, top 50, right 100, bottom 80. A
  // horizontal line gives a height of 0.
  const TPoint a = RoundPt(fPoints.P[0]), b = RoundPt(fPoints.P[1]);
  return TRect{std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X), std::max(a.Y, b.Y)};
}

TPoint TIELineLayer::LinePoint1() const {
  return RoundPt(fPoints.P[0]);
}
TPoint TIELineLayer::LinePoint2() const {
  return RoundPt(fPoints.P[1]);
}

// R is read as start (Left, Top) and end (Right, Bottom) and is not sorted, so the direction
// survives. LinePoints is no inverse of this: for ends (0, 10) and (10, 0) it answers 0, 0, 10,
// 10, which set here would be the other diagonal.
void TIELineLayer::SetLinePoints(const TRect& R) {
  SetPointsD({TDPoint{double(R.Left), double(R.Top)}, TDPoint{double(R.Right), double(R.Bottom)}}, iepbBitmap,
             false, true);
}

// The straight distance between the ends; a bend set by fCurve is not counted.
int32_t TIELineLayer::LineLength() const {
  return RoundI(IEDistanceTDPoint(fPoints.P[0], fPoints.P[1]));
}

// Keeps the start point and the present angle and places the end Value away from the start.
void TIELineLayer::SetLineLength(int32_t Value) {
  const TDPoint e = IEPointOnEllipseD(fPoints.P[0], Value, Value, Rotate());
  StorePoints(fPoints.P[0], e);
}

// The point setters, SetLineLength and RotateLine all end here. The flag is raised before
// LayerChange, so that anything reacting to the change already finds the measuring pass pending.
// ShiftPoints is the exception and writes fPoints itself.
void TIELineLayer::StorePoints(TDPoint P0, TDPoint P1) {
  fPoints.P[0] = P0;
  fPoints.P[1] = P1;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetPointsD(const std::vector<TDPoint>& Points, TIEPointBase PointBase, bool SnapAngles,
                              bool FixToStartPt) {
  // Fewer than two points raise an exception; points after the second are ignored.
  if (Points.size() < 2) throw EIEException("Invalid Points array");
  TDPoint p[2] = {Points[0], Points[1]};
  if (PointBase != iepbBitmap) {
    // The rectangle is taken once, from the line as it still is, so both new points are converted
    // against the same reference.
    const TRect r = LinePoints();
    for (TDPoint& q : p)
      ConvertPointBase(q.X, q.Y, r.Left, r.Top, r.Width(), r.Height(), PointBase, iepbBitmap);
  }
  if (SnapAngles) {
    // FixToStartPt decides which end stays where it is while the other is moved to a snapped angle
    // around it.
    const double step = IELayerSnapStep(fOwner);
    if (FixToStartPt)
      p[1] = IESnapPointAngle(p[0], p[1], step);
    else
      p[0] = IESnapPointAngle(p[1], p[0], step);
  }
  StorePoints(p[0], p[1]);
}

void TIELineLayer::SetPoints(double StartX, double StartY, double EndX, double EndY, TIEPointBase PointBase,
                             bool SnapAngles, bool FixToStartPt) {
  SetPointsD({TDPoint{StartX, StartY}, TDPoint{EndX, EndY}}, PointBase, SnapAngles, FixToStartPt);
}

void TIELineLayer::SetPoints(const std::vector<TPoint>& Points, TIEPointBase PointBase, bool SnapAngles,
                             bool FixToStartPt) {
  std::vector<TDPoint> d;
  for (const TPoint& p : Points)
    d.push_back(TDPoint{double(p.X), double(p.Y)});
  SetPointsD(d, PointBase, SnapAngles, FixToStartPt);
}

void TIELineLayer::SetPoints(int32_t Index, int32_t X, int32_t Y, TIEPointBase PointBase, bool SnapAngles) {
  if (Index < 0 || Index > 1) throw EIEException(IndexError(Index));
  TDPoint p{double(X), double(Y)};
  const TRect r = LinePoints();
  ConvertPointBase(p.X, p.Y, r.Left, r.Top, r.Width(), r.Height(), PointBase, iepbBitmap);
  // Snapping turns the moved point around the other end, whose index is 1 - Index.
  if (SnapAngles) p = IESnapPointAngle(fPoints.P[1 - Index], p, IELayerSnapStep(fOwner));
  TDPoint q[2] = {fPoints.P[0], fPoints.P[1]};
  q[Index] = p;
  StorePoints(q[0], q[1]);
}

// Converts from bitmap coordinates, in which fPoints is kept, into the base asked for, relative to
// the rounded rectangle of LinePoints. An index other than 0 or 1 raises an exception.
TDPoint TIELineLayer::GetPointEx(int32_t Index, TIEPointBase PointBase) const {
  if (Index < 0 || Index > 1) throw EIEException(IndexError(Index));
  TDPoint p = fPoints.P[Index];
  const TRect r = LinePoints();
  ConvertPointBase(p.X, p.Y, r.Left, r.Top, r.Width(), r.Height(), iepbBitmap, PointBase);
  return p;
}

TIELinePoints TIELineLayer::GetPointsD(TIEPointBase PointBase) const {
  return TIELinePoints{{GetPointEx(0, PointBase), GetPointEx(1, PointBase)}};
}

TIELineIPoints TIELineLayer::GetPointsI(TIEPointBase PointBase) const {
  return TIELineIPoints{{RoundPt(GetPointEx(0, PointBase)), RoundPt(GetPointEx(1, PointBase))}};
}

// Fills the caller's array in place and does not resize it, so it must already hold exactly two
// elements.
void TIELineLayer::GetPointEx(std::vector<TPoint>& Points, TIEPointBase PointBase) const {
  if (Points.size() != 2) throw EIEException("Array length invalid");
  const TIELineIPoints p = GetPointsI(PointBase);
  Points[0] = p.P[0];
  Points[1] = p.P[1];
}

TPoint TIELineLayer::GetPointR(int32_t Index) const {
  return RoundPt(GetPointEx(Index, iepbRange));
}

void TIELineLayer::SetPointR(int32_t Index, TPoint Pt) {
  SetPoints(Index, Pt.X, Pt.Y, iepbRange, false);
}

// Turns the line to an absolute angle and keeps its length. FixedPt 1 holds the start, 2 holds the
// end, and any other value holds the centre.
void TIELineLayer::RotateLine(double Angle, int32_t FixedPt) {
  // Cleared before the points move, so that an Update reached through LayerChange cannot apply the
  // same rotation a second time.
  fPendingRotate = false;
  fRotate = Angle;
  const TDPoint s = fPoints.P[0], e = fPoints.P[1];
  const double L = IEDistanceTDPoint(s, e);
  TDPoint ns = s, ne = e;
  if (FixedPt == 1) {
    ne = IEPointOnEllipseD(s, L, L, Angle);
  } else if (FixedPt == 2) {
    // Seen from the end, the start lies in the opposite direction, hence the 180 degrees less.
    ns = IEPointOnEllipseD(e, L, L, Angle - 180);
  } else {
    // Rotate() still answers the old angle here because it reads fPoints, so half the length along
    // it from the start is the centre. A line from (0, 0) to (100, 0) turns around (50, 0), and
    // both new ends lie 50 away from that point.
    const TDPoint c = IEPointOnEllipseD(s, L / 2, L / 2, Rotate());
    ns = IEPointOnEllipseD(c, L / 2, L / 2, Angle - 180);
    ne = IEPointOnEllipseD(c, L / 2, L / 2, Angle);
  }
  SetPointsD({ns, ne}, iepbBitmap, false, true);
}

// Only remembers the angle; the points stay as they are until Update applies it. A second call
// before that replaces the first value.
void TIELineLayer::RotateKind(double Value) {
  fPendingRotate = true;
  fPendingRotateVal = Value;
}

void TIELineLayer::ApplyPendingRotate() {
  // -1 is neither 1 nor 2, so the rotation goes around the centre.
  if (fPendingRotate) RotateLine(fPendingRotateVal, -1);
}

// On a resize each axis moves only the end that lies further right or further down, which keeps
// the left and top edges still. With ends (100, 0) and (0, 50), dx 10 moves the start to x 110 and
// dy 5 moves the end to y 55. When both ends share a coordinate, the second one moves.
void TIELineLayer::ShiftPoints(bool Resize, int32_t dx, int32_t dy) {
  TDPoint* s = &fPoints.P[0];
  TDPoint* e = &fPoints.P[1];
  // A plain move shifts both ends alike. The overhang is relative to the points, so this branch
  // leaves without asking for a measuring pass.
  if (!Resize) {
    s->X += dx;
    s->Y += dy;
    e->X += dx;
    e->Y += dy;
    return;
  }
  (s->X > e->X ? s : e)->X += dx;
  (s->Y > e->Y ? s : e)->Y += dy;
  fUpdatePending = true;
}

// ---- Geometry ----

double TIELineLayer::PosXD() const {
  // The box begins before the leftmost point by the left overhang: with that point at 10 and an
  // overhang of 5 it starts at 5.
  return LinePoints().Left - fOffset.Left;
}
double TIELineLayer::PosYD() const {
  return LinePoints().Top - fOffset.Top;
}

double TIELineLayer::WidthD() const {
  // The overhang may still wait for a measuring pass, so the geometry is settled before it is
  // added. Ends at x 10 and 110 with overhangs of 5 and 8 give a width of 113.
  SettleGeometry();
  return LinePoints().Width() + fOffset.Left + fOffset.Right;
}

double TIELineLayer::HeightD() const {
  SettleGeometry();
  return LinePoints().Height() + fOffset.Top + fOffset.Bottom;
}

int32_t TIELineLayer::MinWidth() const {
  // The smallest box still holds the overhang on both sides plus the pen's width; SetSize applies
  // the same limit.
  return fLineWidth + fOffset.Left + fOffset.Right;
}
int32_t TIELineLayer::MinHeight() const {
  return fLineWidth + fOffset.Top + fOffset.Bottom;
}

// Derived from the points on each call and not from fRotate, so a rotation that is only parked
// does not show here yet.
double TIELineLayer::Rotate() const {
  return IERadToDeg(IELineAngle(fPoints.P[0].X, fPoints.P[0].Y, fPoints.P[1].X, fPoints.P[1].Y));
}

void TIELineLayer::MoveKind(int64_t dx, int64_t dy) {
  ShiftPoints(false, int32_t(dx), int32_t(dy));
}

void TIELineLayer::SetSize(bool ChangeW, bool ChangeH, double NewW, double NewH) {
  int64_t dw = 0, dh = 0;
  if (ChangeW) {
    fResizedWidth = WidthD();
    // The minimum counts only when the box shrinks. With overhangs of 5 on both sides and a pen of
    // 2, a width of 110 asked down to 4 becomes 12, so dw is -98 and the points stay 2 apart.
    if (NewW < fResizedWidth) NewW = std::max(NewW, double(fOffset.Left + fOffset.Right + fLineWidth));
    dw = IERound(NewW - fResizedWidth);
    fResizedWidth = NewW;
  }
  if (ChangeH) {
    fResizedHeight = HeightD();
    if (NewH < fResizedHeight) NewH = std::max(NewH, double(fOffset.Top + fOffset.Bottom + fLineWidth));
    dh = IERound(NewH - fResizedHeight);
    fResizedHeight = NewH;
  }
  // A difference that rounds to 0 on both axes moves no point and announces no change, although
  // fResizedWidth and fResizedHeight already hold the sizes asked for.
  if (dw == 0 && dh == 0) return;
  ShiftPoints(true, int32_t(dw), int32_t(dh));
  LayerChange(false, true);
}

void TIELineLayer::Update() {
  // Has to come first: turning the line goes through StorePoints, which raises fUpdatePending, and
  // the pass below must measure the turned points.
  ApplyPendingRotate();
  if (!fUpdatePending) return;
  // The geometry pass draws nothing; a scratch bitmap of its own keeps the shared one alone.
  std::unique_ptr<TIEBitmap> scratch;
  RenderLayerBitmap(scratch, 0, 0, false, false, false, 3, false);
}

void TIELineLayer::ActivateEditor() {
  // The editor is opened only when the last drawing or measuring step left a label rectangle with
  // some width, that is, when there is a label to edit.
  if (fOwner && fLabelDrawRect.Width() > 0) fOwner->LayersActivateTextEditor(fOwner->IndexOfLayer(this));
}

// ---- Drawing ----

void TIELineLayer::RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth,
                                     int32_t CreateHeight, bool FastOutput, bool EnableAlpha,
                                     bool UseDisplayAR, uint8_t Purpose, bool) {
  if (fUpdatePending) {
    // Cleared first: the layer's size below is read with the offsets this pass starts from.
    fUpdatePending = false;
    // Measured from zero, so that the new overhang is not built on the previous one. DrawingStep
    // relies on this when it reads the overhang from the returned bounds.
    fOffset = TRect{};
    DrawingStep(Dest, Width(), Height(), FastOutput, EnableAlpha, false, 3);
  }
  // Purposes 2 and 3 want no picture, only settled geometry. When nothing was pending no bitmap
  // has been made at this point, so a caller using them must then pass a Dest that already holds
  // one.
  if (Purpose != 2 && Purpose != 3)
    DrawingStep(Dest, CreateWidth, CreateHeight, FastOutput, EnableAlpha, UseDisplayAR, Purpose);
  if (EnableAlpha)
    Dest->SynchronizeRGBA(true, true);
  else
    Dest->RemoveAlphaChannel(false, 0xFFFFFF);
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Dest.get(), LayerIndex());
}

// Fast output changes nothing here: the label keeps the line's smoothing.
void TIELineLayer::DrawingStep(std::unique_ptr<TIEBitmap>& Dest, int32_t W, int32_t H, bool,
                               bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose) {
  // A size below 1 stands for the layer's original size on that axis.
  if (W < 1) W = OriginalWidth();
  if (H < 1) H = OriginalHeight();
  if (!Dest) Dest = std::make_unique<TIEBitmap>();
  // The geometry pass measures only: a pixel stands in for the layer's size.
  const int32_t boxW = W, boxH = H;
  if (Purpose == 3) W = H = 1;
  if (EnableAlpha) {
    Dest->Allocate(W, H, ie32RGB);
    Dest->Fill(TRGBA{255, 255, 255, 0});
  } else {
    Dest->Allocate(W, H, ie24RGB);
    Dest->Fill(double(clWhite));
  }
  TIECanvas* canvas = Dest->IECanvas();
  if (EnableAlpha) canvas->SetCompositingMode(ieCompositingModeSourceOver, ieCompositingQualityDefault);
  // The layer's full size returns after the bitmap was made with one pixel; otherwise the scales
  // below would be computed from that pixel.
  W = boxW;
  H = boxH;
  int32_t ox = 0, oy = 0;
  // The drawing takes the size of the fitted rectangle and starts at its corner; the bitmap itself
  // keeps the size it was allocated with. At least one pixel is kept on each axis, so neither
  // scale becomes 0.
  if (UseDisplayAR) {
    const TRect r = IEFitImageRect(Width(), Height(), W, H, 0, 0, true, true, true, true, 0, false);
    ox = r.Left;
    oy = r.Top;
    W = std::max(1, r.Width());
    H = std::max(1, r.Height());
  }
  const double scaleX = double(W) / Width(), scaleY = double(H) / Height();
  const TRect lp = LinePoints();
  TPoint pts[2];
  // Moves the ends from bitmap coordinates into the layer's own box: relative to the points'
  // rectangle, then inwards by the overhang. Ends at x 10 and 110 with a left overhang of 5 become
  // 5 and 105. The offset ox is divided by the scale because these points are in unscaled units
  // and the scale is passed separately.
  for (int32_t i = 0; i < 2; ++i)
    pts[i] = Point(RoundI(ox / scaleX + fOffset.Left + fPoints.P[i].X - lp.Left),
                   RoundI(oy / scaleY + fOffset.Top + fPoints.P[i].Y - lp.Top));
  const double dpiX = MeasureDpiX(), dpiY = MeasureDpiY();
  const TIECanvasTextStyling* st = fTextStyling.get();
  // Widths shared with the common part are kept to what a drawing can take.
  auto pen = [](int32_t v) { return std::clamp(v, -IELayerMaxPenSize, IELayerMaxPenSize); };
  TIETextStyle labelStyle = st->Style(fFont.get(), true);
  labelStyle.BorderWidth = pen(st->BorderWidth());
  // The marks go in with the results of the last drawing and come back with those of this one; the
  // fields take them over after the call.
  TIELineMarks marks{.LabelRect = fLabelDrawRect,
                     .TextPos = fTextDrawPos,
                     .Start = fStartShapePoints,
                     .End = fEndShapePoints};
  // In the measuring pass the size handed over is the layer's, since the bitmap is then a single
  // pixel. Pen widths and font follow the scale unless fScaleLocking holds them, and Measure makes
  // the label show the ruler's value.
  const TRect b = IEDrawLine(
      canvas,
      {.Points = {pts[0], pts[1]},
       .Width = Purpose == 3 ? boxW : Dest->Width(),
       .Height = Purpose == 3 ? boxH : Dest->Height(),
       .Curve = fCurve},
      {.Color = fLineColor,
       .Width = float(pen(fLineWidth)),
       .Style = IEGPPenStyleToPenStyle(fLineStyle),
       .AntiAlias = fAntiAlias},
      {.Start = fStartShape, .End = fEndShape, .Size = pen(fShapeSize), .FillColor = fLineFillColor},
      {.Position = fLabelPosition,
       .Text = fLabelText,
       .Style = labelStyle,
       .Alignment = fLabelAlignment,
       .Overflow = fTextOverflow,
       .Frame = {.Shape = fLabelShape,
                 .Border = {.Color = fBorderColor, .Width = float(pen(fBorderWidth)), .AntiAlias = fAntiAlias},
                 .Fill = {.Color = fFillColor,
                          .Color2 = fFillColor2,
                          .Gradient = fFillGradient,
                          .Transparency = IEFloatToByte255(fFillOpacity)}},
       .HorzMargin = fLabelHorzMargin,
       .VertMargin = fLabelVertMargin,
       .AntiAlias = fAntiAlias,
       .Measure = fRulerMode == iermLabel,
       .Units = fRulerUnits,
       .DpiX = dpiX,
       .DpiY = dpiY},
      {.Mode = Purpose,
       .XScale = scaleX,
       .YScale = scaleY,
       .ScaleWidths = !fScaleLocking.Contains(ieslBorder),
       .ScaleFont = !fScaleLocking.Contains(ieslFont),
       .CachedShapePoints = &fCachedShapePoints,
       .DrawnPoints = &fDrawnPoints},
      &marks);
  fLabelDrawRect = marks.LabelRect;
  fTextDrawPos = marks.TextPos;
  fStartShapePoints = marks.Start;
  fEndShapePoints = marks.End;
  if ((Purpose != 2 && scaleX == 1) || scaleY == 1) fTextDrawFontH = canvas->Font()->Height();
  if (Purpose == 3) {
    // With fOffset cleared for this pass, the points' rectangle starts at 0, so whatever reaches
    // further left or up has a negative bound whose size is the overhang. On the right and at the
    // bottom it is the distance beyond the further point. Points from 0 to 100 with bounds from -6
    // to 109 give 6 on the left and 9 on the right.
    fOffset.Left = std::max(0, std::abs(b.Left));
    fOffset.Top = std::max(0, std::abs(b.Top));
    fOffset.Right = std::max(0, b.Right - std::max(pts[0].X, pts[1].X));
    fOffset.Bottom = std::max(0, b.Bottom - std::max(pts[0].Y, pts[1].Y));
  }
}

void TIELineLayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                bool EnableAlpha, bool UseDisplayAR) {
  // Settled first, so that what is kept below is the current on-screen geometry.
  Update();
  const TRect labelRect = fLabelDrawRect, offset = fOffset;
  const TPoint textPos = fTextDrawPos;
  const TIEEndShapeDrawInfo startInfo = fStartShapePoints, endInfo = fEndShapePoints;
  RenderLayerBitmap(Dest, CreateWidth, CreateHeight, fOwner ? fOwner->LayersFastOutput() : false, EnableAlpha,
                    UseDisplayAR, 1, false);
  // Drawing at another size has replaced the marks with positions in that drawing. The kept ones
  // are put back, because ActivateEditor and the next on-screen use expect the layer's own
  // geometry.
  fLabelDrawRect = labelRect;
  fOffset = offset;
  fTextDrawPos = textPos;
  fStartShapePoints = startInfo;
  fEndShapePoints = endInfo;
}

// ---- Setters ----

void TIELineLayer::SetLineColor(TColor v) {
  // A colour does not change the overhang, so this setter and the other colour setters leave
  // fUpdatePending alone.
  fLineColor = v;
  LayerChange(true, true);
}

void TIELineLayer::SetLineWidth(int32_t v) {
  // The width is brought into the permitted range first; the pen is part of the overhang, so the
  // box has to be measured again.
  fLineWidth = IEBoundBorderWidth(v);
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetLineStyle(TIEGPPenStyle v) {
  fLineStyle = v;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetShapeFillColor(TColor v) {
  fLineFillColor = v;
  LayerChange(true, true);
}

void TIELineLayer::SetStartShape(TIELineEndShape v) {
  // SetField's answer decides whether a new measuring pass is due; the same holds for the other
  // setters written this way.
  if (SetField(fStartShape, v, true)) fUpdatePending = true;
}

void TIELineLayer::SetEndShape(TIELineEndShape v) {
  if (SetField(fEndShape, v, true)) fUpdatePending = true;
}

void TIELineLayer::SetShapeSize(int32_t v) {
  if (SetField(fShapeSize, v, true)) fUpdatePending = true;
}

void TIELineLayer::SetCurve(double v) {
  if (v == fCurve) return;
  // A bend beyond 10 either way is dropped to a straight line instead of being cut to the limit:
  // 12 becomes 0. A small bend is raised to the smallest one allowed, so 0.01 becomes 0.025, while
  // exactly 0 stays straight.
  if (v < -10 || v > 10)
    v = 0;
  else if (v < 0 && v > -0.025)
    v = -0.025;
  else if (v > 0 && v < 0.025)
    v = 0.025;
  fCurve = v;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelText(const std::string& v) {
  if (SetField(fLabelText, v, true)) fUpdatePending = true;
}

void TIELineLayer::SetLabelPosition(TIELineLabelPos v) {
  if (SetField(fLabelPosition, v, true)) fUpdatePending = true;
}

void TIELineLayer::SetLabelShape(TIEShape v) {
  fLabelShape = v;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelAlignment(TIEAlignment v) {
  fLabelAlignment = v;
  LayerChange(true, true);
}

void TIELineLayer::SetReadOnly(bool v) {
  // Drawing does not look at this flag; SupportsFeature reads it when asked about text editing.
  fReadOnly = v;
  LayerChange(false, true);
}

void TIELineLayer::SetTextOverflow(TIETextOverflow v) {
  fTextOverflow = v;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelHorzMargin(double v) {
  fLabelHorzMargin = v;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelVertMargin(double v) {
  fLabelVertMargin = v;
  fUpdatePending = true;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelBorderColor(TColor v) {
  fBorderColor = v;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelBorderWidth(int32_t v) {
  fBorderWidth = IEBoundBorderWidth(v);
  LayerChange(true, true);
}

void TIELineLayer::SetLabelFillColor(TColor v) {
  fFillColor = v;
  LayerChange(true, true);
}

void TIELineLayer::SetLabelFont(const TFont* v) {
  // Null and the layer's own font are ignored. The guard holds back the events that Assign sets
  // off, and it is restored before FontChanged runs, so that one change is announced for the whole
  // font. Inside an outer guard even that one stays silent.
  if (!v || v == fFont.get()) return;
  const bool wasUpdating = fUpdating;
  fUpdating = true;
  fFont->Assign(v);
  fUpdating = wasUpdating;
  FontChanged();
}

void TIELineLayer::SetLabelTextStyling(const TIECanvasTextStyling* v) {
  // Follows the same pattern as SetLabelFont: guarded copy, guard restored, then a single
  // FontChanged.
  if (!v || v == fTextStyling.get()) return;
  const bool wasUpdating = fUpdating;
  fUpdating = true;
  fTextStyling->Assign(v);
  fUpdating = wasUpdating;
  FontChanged();
}

void TIELineLayer::SetBorderColor(TColor v) {
  // Sets the label's border and the line together, whereas SetLabelBorderColor and SetLineColor
  // each set one of them.
  fBorderColor = v;
  fLineColor = v;
  LayerChange(true, true);
}

void TIELineLayer::SetBorderWidth(int32_t v) {
  fBorderWidth = fLineWidth = IEBoundBorderWidth(v);
  fUpdatePending = true; // the pen's width is part of the box
  LayerChange(true, true);
}

void TIELineLayer::SetFillColor(TColor v) {
  // Colours both the label's background and the inside of the end shapes.
  fFillColor = v;
  fLineFillColor = v;
  LayerChange(true, true);
}

// ---- Copying, names, features ----

void TIELineLayer::AssignKind(TIELayer* Source) {
  // The cast is unchecked, so Source must be a line layer.
  auto* s = static_cast<TIELineLayer*>(Source);
  fLineColor = s->fLineColor;
  fLineWidth = s->fLineWidth;
  fLineStyle = s->fLineStyle;
  fLineFillColor = s->fLineFillColor;
  fLabelText = s->fLabelText;
  fLabelAlignment = s->fLabelAlignment;
  fLabelPosition = s->fLabelPosition;
  fLabelShape = s->fLabelShape;
  fReadOnly = s->fReadOnly;
  fTextOverflow = s->fTextOverflow;
  fLabelHorzMargin = s->fLabelHorzMargin;
  fLabelVertMargin = s->fLabelVertMargin;
  fStartShape = s->fStartShape;
  fEndShape = s->fEndShape;
  fShapeSize = s->fShapeSize;
  fCurve = s->fCurve;
  fOffset = s->fOffset;
  fPoints = s->fPoints;
  // The copied overhang serves only until this layer's own measuring pass replaces it.
  fUpdatePending = true;
}

void TIELineLayer::SwapKind(TIELayer* Other) {
  // Other must be a line layer too, since the cast is unchecked.
  auto* o = static_cast<TIELineLayer*>(Other);
  std::swap(fPoints, o->fPoints);
  std::swap(fLabelText, o->fLabelText);
  std::swap(fStartShape, o->fStartShape);
  std::swap(fEndShape, o->fEndShape);
  std::swap(fShapeSize, o->fShapeSize);
  std::swap(fCurve, o->fCurve);
  std::swap(fLabelPosition, o->fLabelPosition);
  std::swap(fLabelShape, o->fLabelShape);
  std::swap(fLabelAlignment, o->fLabelAlignment);
  std::swap(fReadOnly, o->fReadOnly);
  std::swap(fTextOverflow, o->fTextOverflow);
  // The pending flags travel with the points, so a rotation parked for one line is later applied
  // to that same line and not to its partner.
  std::swap(fUpdatePending, o->fUpdatePending);
  std::swap(fPendingRotate, o->fPendingRotate);
  std::swap(fPendingRotateVal, o->fPendingRotateVal);
  std::swap(fLineColor, o->fLineColor);
  std::swap(fLineWidth, o->fLineWidth);
  std::swap(fLineStyle, o->fLineStyle);
  std::swap(fLineFillColor, o->fLineFillColor);
  std::swap(fLabelHorzMargin, o->fLabelHorzMargin);
  std::swap(fLabelVertMargin, o->fLabelVertMargin);
  std::swap(fLabelDrawRect, o->fLabelDrawRect);
  std::swap(fStartShapePoints, o->fStartShapePoints);
  std::swap(fEndShapePoints, o->fEndShapePoints);
  std::swap(fTextDrawPos, o->fTextDrawPos);
  std::swap(fTextDrawFontH, o->fTextDrawFontH);
  std::swap(fOffset, o->fOffset);
  // The base exchanged the font and styling objects: their handlers follow them.
  fTextStyling->OnSizeChange = [this](TObject*) { FontChanged(); };
  o->fTextStyling->OnSizeChange = [o](TObject*) { o->FontChanged(); };
  fFont->OnChange = [this](TObject*) { FontChanged(); };
  o->fFont->OnChange = [o](TObject*) { o->FontChanged(); };
  TIEDPointsList mine;
  mine.Assign(&fDrawnPoints);
  fDrawnPoints.Assign(&o->fDrawnPoints);
  o->fDrawnPoints.Assign(&mine);
}

bool TIELineLayer::HasLabel() const {
  // An empty text still counts when the ruler supplies the label. Labels above or below the line
  // do not count: they have no frame, which is why SupportsFeature answers false for shape and
  // gradient there.
  return (!fLabelText.empty() || fRulerMode == iermLabel) &&
         (fLabelPosition == ielpAtStart || fLabelPosition == ielpAtEnd);
}

std::string TIELineLayer::GetDescription() const {
  return std::to_string(LineLength()) + " " + LookupMessageWord(IEMsg_Pixels) + " " +
         std::to_string(RoundI(Rotate())) + "\u00B0";
}

bool TIELineLayer::SupportsFeature(TIELayerFeatures Feature) const {
  // Only these end shapes make the fill colour matter without a label; ieesArrow2 and ieesDot do
  // not count.
  auto filledEnd = [](TIELineEndShape s) {
    return s == ieesArrow || s == ieesCircle || s == ieesDiamond || s == ieesReverseArrow;
  };
  switch (Feature) {
  case ielfBorder:
  case ielfRotation:
  case ielfPointEditing:
    return true;
  case ielfFill:
    return HasLabel() || filledEnd(fStartShape) || filledEnd(fEndShape);
  case ielfGradient:
  case ielfShape:
    return HasLabel();
  case ielfTextEditing:
    // With the ruler as label the text is a measured value, so there is nothing for the user to
    // edit.
    return !fReadOnly && fRulerMode != iermLabel && LabelDrawn();
  case ielfFont:
    return LabelDrawn();
  default:
    return false;
  }
}

// ---- Layer record ----

void TIELineLayer::SaveKindPart(TStream* Stream, bool, int32_t) {
  // The order and width of these fields are the record format. LoadKindPart reads them in the same
  // sequence, so a field added here also needs a higher record version and a version check there.
  IELayerWriteI32(Stream, int32_t(fLineColor));
  IELayerWriteI32(Stream, fLineWidth);
  IELayerWriteU8(Stream, uint8_t(fLineStyle));
  IELayerWriteI32(Stream, int32_t(fLineFillColor));
  IESaveFontToStream(Stream, fFont->Desc());
  IESaveUnicodeStringToStream(Stream, fLabelText);
  IELayerWriteU8(Stream, uint8_t(fLabelAlignment));
  IELayerWriteU8(Stream, uint8_t(fLabelPosition));
  IELayerWriteU8(Stream, uint8_t(fLabelShape));
  IELayerWriteU8(Stream, fReadOnly ? 1 : 0);
  IELayerWriteI32(Stream, fShapeSize);
  IELayerWriteU8(Stream, uint8_t(fStartShape));
  IELayerWriteU8(Stream, uint8_t(fEndShape));
  IELayerWriteF64(Stream, fCurve);
  IELayerWriteF64(Stream, fLabelHorzMargin);
  IELayerWriteF64(Stream, fLabelVertMargin);
  IELayerWriteU8(Stream, uint8_t(fTextOverflow));
  for (const TDPoint& p : fPoints.P) {
    IELayerWriteF64(Stream, p.X);
    IELayerWriteF64(Stream, p.Y);
  }
  for (int32_t v : {fOffset.Left, fOffset.Top, fOffset.Right, fOffset.Bottom})
    IELayerWriteI32(Stream, v);
}

TIELayer::TIEKindPartRead TIELineLayer::LoadKindPart(TStream* S, int32_t V) {
  // Everything is read first and taken only when the whole part was sound.
  const TColor lineColor = TColor(IELayerReadI32(S));
  const int32_t lineWidth = IELayerReadI32(S);
  const TIEGPPenStyle lineStyle =
      V >= 12200 ? TIEGPPenStyle(IELayerReadEnum(S, iegpWideDash + 1, "line style")) : iegpSolid;
  const TColor fill = TColor(IELayerReadI32(S));
  TIEFontDesc font;
  IELoadFontFromStream(S, font);
  // Widened to 64 bits before abs, because the smallest 32-bit value has no positive counterpart
  // in 32 bits.
  if (std::abs(int64_t(font.Height)) > IELayerMaxFontHeight)
    IELayerRaiseCorrupt("label font height out of range");
  std::string label;
  IELoadUnicodeStringFromStream(S, label);
  // Each limit is one past the last accepted enumerator. When an enumeration grows at its end, the
  // limit here has to move along, or records holding the new value are refused as corrupt.
  const auto alignment = TIEAlignment(IELayerReadEnum(S, iejJustify + 1, "label alignment"));
  const auto position = TIELineLabelPos(IELayerReadEnum(S, ielpAutoBelow + 1, "label position"));
  const auto shape = TIEShape(IELayerReadEnum(S, IEShapeCount, "label shape"));
  const bool readOnly = IELayerReadU8(S) != 0;
  const int32_t shapeSize = IELayerReadI32(S);
  const auto startShape = TIELineEndShape(IELayerReadEnum(S, ieesDot + 1, "end shape"));
  const auto endShape = TIELineEndShape(IELayerReadEnum(S, ieesDot + 1, "end shape"));
  // Both sizes are checked before anything is stored, again in 64 bits so that abs cannot
  // overflow.
  if (std::abs(int64_t(lineWidth)) > IELayerMaxPenSize || std::abs(int64_t(shapeSize)) > IELayerMaxPenSize)
    IELayerRaiseCorrupt("line or end shape size out of range");
  double curve = V >= 9000 ? IELayerReadF64(S) : 0.0;
  // The setter's rule: no bend beyond +-10 (nor a non-number), none nearer to straight than 0.025.
  if (!(curve >= -10 && curve <= 10))
    curve = 0;
  else if (curve < 0 && curve > -0.025)
    curve = -0.025;
  else if (curve > 0 && curve < 0.025)
    curve = 0.025;
  // Steps over fields that only older records have. Version 7000 skips 16 bytes, 7001 skips 17,
  // 7002 up to 8999 skip 9, and from 9000 on nothing is skipped.
  if (V < 7002) IELayerSkip(S, 8);
  if (V < 9000) IELayerSkip(S, 8);
  if (V >= 7001 && V < 9000) IELayerSkip(S, 1);
  TIERulerMode rulerMode = fRulerMode;
  TIEUnits rulerUnits = fRulerUnits;
  // Only versions 7004 to 10100 keep the ruler in this part, with the mode as a plain on or off.
  // For other versions the values the layer already has are stored back unchanged.
  if (V >= 7004 && V < 10101) {
    rulerMode = IELayerReadU8(S) != 0 ? iermLabel : iermNone;
    rulerUnits = TIEUnits(IELayerReadEnum(S, ieuMiles + 1, "ruler units"));
  }
  double horzMargin = fLabelHorzMargin, vertMargin = fLabelVertMargin;
  TIETextOverflow overflow = fTextOverflow;
  // The limits below are written as negated comparisons because a NaN fails every comparison; it
  // is refused along with margins that are too large.
  if (V >= 8000) {
    horzMargin = IELayerReadF64(S);
    vertMargin = IELayerReadF64(S);
    overflow = TIETextOverflow(IELayerReadEnum(S, ieoHide + 1, "text overflow"));
    // Margins are shares of the text's size.
    if (!(std::fabs(horzMargin) <= 1000) || !(std::fabs(vertMargin) <= 1000))
      IELayerRaiseCorrupt("label margins out of range");
  }
  TIELinePoints points = fPoints;
  TRect offset = fOffset;
  // From 9000 on the ends are stored themselves, with the overhang, so neither direction nor
  // fractions are lost.
  if (V >= 9000) {
    for (TDPoint& p : points.P) {
      p.X = IELayerReadF64(S);
      p.Y = IELayerReadF64(S);
      if (!IELayerCoordinateOk(p.X) || !IELayerCoordinateOk(p.Y))
        IELayerRaiseCorrupt("line point out of range");
    }
    offset.Left = IELayerReadI32(S);
    offset.Top = IELayerReadI32(S);
    offset.Right = IELayerReadI32(S);
    offset.Bottom = IELayerReadI32(S);
    for (int32_t v : {offset.Left, offset.Top, offset.Right, offset.Bottom})
      if (!IELayerCoordinateOk(v)) IELayerRaiseCorrupt("line overhang out of range");
  } else {
    // Older records kept a box and an angle; the line runs through the box's centre.
    for (double v : {fPosX, fPosY, fPosX + fResizedWidth, fPosY + fResizedHeight})
      if (!IELayerCoordinateOk(v)) IELayerRaiseCorrupt("line box out of range");
    // Position, size and fRotate were filled before this part is read; they are rounded here
    // because the helper works on whole pixels and whole degrees.
    const TRect box{RoundI(fPosX), RoundI(fPosY), RoundI(fPosX + fResizedWidth),
                    RoundI(fPosY + fResizedHeight)};
    TPoint a{}, b{};
    IELineEndsFromAngle(box, RoundI(fRotate), a, b);
    // Both ends at (-1, -1) are taken as no result; the line then runs along the box's diagonal
    // from its top left corner.
    if (a == Point(-1, -1) && b == Point(-1, -1)) {
      points.P[0] = TDPoint{fPosX, fPosY};
      points.P[1] = TDPoint{fPosX + fResizedWidth, fPosY + fResizedHeight};
    } else {
      points.P[0] = TDPoint{double(a.X), double(a.Y)};
      points.P[1] = TDPoint{double(b.X), double(b.Y)};
    }
  }
  const bool wasUpdating = fUpdating;
  // Held while the fields are stored, so that assigning the font does not announce a change from a
  // half-filled layer.
  fUpdating = true;
  fLineColor = lineColor;
  fLineWidth = IEBoundBorderWidth(lineWidth);
  fLineStyle = lineStyle;
  fLineFillColor = fill;
  fFont->Assign(font);
  fLabelText = label;
  fLabelAlignment = alignment;
  fLabelPosition = position;
  fLabelShape = shape;
  fReadOnly = readOnly;
  fShapeSize = shapeSize;
  fStartShape = startShape;
  fEndShape = endShape;
  fCurve = curve;
  fRulerMode = rulerMode;
  fRulerUnits = rulerUnits;
  fLabelHorzMargin = horzMargin;
  fLabelVertMargin = vertMargin;
  fTextOverflow = overflow;
  fPoints = points;
  fOffset = offset;
  // A parked rotation belonged to the points just replaced and must not turn the loaded ones.
  fPendingRotate = false;
  // The loaded overhang, or the layer's old one for earlier versions, is provisional; the next
  // pass measures it with the loaded font and label.
  fUpdatePending = true;
  fModified = false;
  fUpdating = wasUpdating;
  return {};
}

// ---- SVG ----

std::string TIELineLayer::GetAsSVG() {
  // A fresh geometry pass: its end-shape outlines and label box are relative to the point
  // rectangle (a painting at some zoom leaves them relative to that drawing instead).
  fUpdatePending = true;
  Update();
  // Both factors multiply: an fTransparency of 128 with an fOpacity of 0.5 gives about 0.25.
  const double opacity = fTransparency / 255.0 * fOpacity;
  TIEAlignment alignment = fLabelAlignment;
  TColor labelFill = fFillColor == clNone ? TColor(0xFFFFFF) : fFillColor;
  int32_t labelBorder = fBorderWidth;
  double textAngle = 0;
  // Labels that run along the line have no frame: no fill, no border, centred text turned to the
  // line's angle.
  if (fLabelPosition == ielpAbove || fLabelPosition == ielpBelow || fLabelPosition == ielpAutoAbove ||
      fLabelPosition == ielpAutoBelow) {
    labelFill = clNone;
    alignment = iejCenter;
    labelBorder = 0;
    textAngle = Rotate();
  }
  std::string svg = SvgLine(LinePoint1(), LinePoint2(), fLineWidth, fLineColor, opacity, fHint, fName);
  const TRect lp = LinePoints();
  // The marks are relative to the points' rectangle, so its corner is added to bring them back to
  // bitmap coordinates.
  const int32_t px = lp.Left, py = lp.Top;
  const TColor shapeFill = fLineFillColor == clNone ? TColor(0xFFFFFF) : fLineFillColor;
  // SVG paints in document order, so the end shapes come after the line and cover its ends.
  for (const TIEEndShapeDrawInfo* info : {&fStartShapePoints, &fEndShapePoints}) {
    if (info->PointCount <= 0) continue;
    if (info->Shape == ieesCircle || info->Shape == ieesDot) {
      // For a circle or dot the first two points are opposite corners of its box, in either order,
      // hence the minimum and the absolute differences.
      const TPoint a = info->Points[0], b = info->Points[1];
      svg += SvgShape(iesEllipse, px + std::min(a.X, b.X), py + std::min(a.Y, b.Y), std::abs(b.X - a.X),
                      std::abs(b.Y - a.Y), fLineWidth, fLineColor, shapeFill, 0, opacity, 0, "", "");
    } else {
      std::vector<TPoint> pts;
      for (int32_t i = 0; i < info->PointCount; ++i)
        pts.push_back(Point(px + info->Points[i].X, py + info->Points[i].Y));
      svg += SvgPolyline(pts.data(), int32_t(pts.size()), info->Shape != ieesArrow2, fLineWidth, fLineColor,
                         shapeFill, 0, Point(0, 0), opacity, "", "");
    }
  }
  // In label mode the value is measured afresh from the unrounded ends, and fLabelText is not
  // used.
  const std::string text = fRulerMode == iermLabel ? IEMeasureLabel(fPoints.P[0], fPoints.P[1], fRulerUnits,
                                                                    MeasureDpiX(), MeasureDpiY())
                                                   : fLabelText;
  // A rectangle whose left and right are both 0 means that the measuring pass placed no label.
  if (!text.empty() && (fLabelDrawRect.Left != 0 || fLabelDrawRect.Right != 0)) {
    const TRect r{px + fLabelDrawRect.Left, py + fLabelDrawRect.Top, px + fLabelDrawRect.Right,
                  py + fLabelDrawRect.Bottom};
    // The frame is written before the text, so that its fill lies behind the letters.
    svg += SvgShape(fLabelShape, r.Left, r.Top, r.Width(), r.Height(), labelBorder, fBorderColor, labelFill,
                    textAngle, opacity, 0, "", "");
    // The text keeps 3 pixels from the border's inner edge: a border of 2 gives an inset of 5, and
    // a label along the line, whose border is 0, gives 3. Without a border colour there is no
    // inset.
    const int32_t inset = fBorderColor != clNone ? labelBorder + 3 : 0;
    svg += SvgText(text, fFont.get(), r, alignment, ielCenter, textAngle, inset, opacity, "", "");
  }
  return SvgLink(svg, fURL);
}

// The same product of image DPI and owner scale that RulerResolution forms, and likewise 0 without
// an owner. DrawingStep and GetAsSVG both use it, so the drawn label and the exported one show the
// same measure.
double TIELineLayer::MeasureDpiX() const {
  return fOwner ? fOwner->IO()->Params()->DpiX() * fOwner->ScaleX() : 0;
}

double TIELineLayer::MeasureDpiY() const {
  return fOwner ? fOwner->IO()->Params()->DpiY() * fOwner->ScaleY() : 0;
}
