// The line engine (straight or curved lines, end decorations, labels along the line or at an end,
// measured lengths) and the angle engine.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "core/units.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"

namespace {

int32_t RoundInt(double v) {
  return int32_t(std::clamp<int64_t>(IERound(v), INT32_MIN, INT32_MAX));
}
int32_t TruncInt(double v) {
  return int32_t(std::clamp<int64_t>(IETrunc(v), INT32_MIN, INT32_MAX));
}
int32_t CeilInt(double v) {
  return int32_t(std::clamp<double>(std::ceil(v), INT32_MIN, INT32_MAX));
}

// Line width in drawing units.
double LineWidthAt(int32_t LineWidth, bool ScaleLineWidth, double XScale, double YScale) {
  if (!ScaleLineWidth) return LineWidth;
  if (LineWidth <= 0) return 0;
  return std::max(1.0, LineWidth * (XScale + YScale) / 2);
}

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Points far out (worked out in 64 bits) are taken at the edge of the coordinate range.
struct TBounds {
  TRect R{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
  void Add(int64_t x, int64_t y) {
    R.Left = std::min(R.Left, Clamp32(x));
    R.Top = std::min(R.Top, Clamp32(y));
    R.Right = std::max(R.Right, Clamp32(x));
    R.Bottom = std::max(R.Bottom, Clamp32(y));
  }
  TRect Grown(int32_t mx, int32_t my) const {
    return TRect{Clamp32(int64_t(R.Left) - 1 - mx), Clamp32(int64_t(R.Top) - 1 - my),
                 Clamp32(int64_t(R.Right) + 1 + mx), Clamp32(int64_t(R.Bottom) + 1 + my)};
  }
};

bool Fits32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// One arm of an angle, cut to the part near the device (2^16 around it) before it reaches the
// canvas, whose far coordinates are clamped one by one and would turn a far arm: cut, it keeps
// its direction, and what is cut off lies off the device.
void DrawArm(TIECanvas* Canvas, TPoint From, TPoint To) {
  const TCanvas* device = Canvas->Handle();
  const double side = device ? std::max(device->DeviceWidth(), device->DeviceHeight()) : 0;
  const double reach = side + (1 << 16);
  TDPoint a{double(From.X), double(From.Y)}, b{double(To.X), double(To.Y)};
  if (!IEClipSegment(a, b, TDRect{-reach, -reach, reach, reach})) return;
  Canvas->MoveTo(RoundInt(a.X), RoundInt(a.Y));
  Canvas->LineTo(RoundInt(b.X), RoundInt(b.Y));
}

// Smoothing mode and text rendering hint, put back when the scope ends.
class TQualityScope {
public:
  explicit TQualityScope(TIECanvas* Canvas)
      : fCanvas(Canvas), fSmoothing(Canvas->SmoothingMode()), fHint(Canvas->TextRendering()) {}
  ~TQualityScope() {
    fCanvas->SetSmoothingMode(fSmoothing);
    fCanvas->SetTextRendering(fHint);
  }
  TQualityScope(const TQualityScope&) = delete;
  TQualityScope& operator=(const TQualityScope&) = delete;

private:
  TIECanvas* fCanvas;
  TIECanvasSmoothingMode fSmoothing;
  TIETextRenderingHintMode fHint;
};

// The label text with the first "%s" replaced by the value; every other "%" stays as typed.
std::string FormatAngleLabel(const std::string& Label, const std::string& Value) {
  const size_t at = Label.find("%s");
  if (at == std::string::npos) return Label;
  return Label.substr(0, at) + Value + Label.substr(at + 2);
}

// Draws (modes 0, 1) or measures a line's label as a text box (Left, Top)-(Right, Bottom) turned by
// Angle; returns its size, and its text and drawn rectangles.
using TLabelDrawer = std::function<TSize(const TRect& Box, int32_t Angle, uint8_t Mode, uint8_t Anchor,
                                         int32_t MaxWidth, TRect& TextRect, TRect& DrawnRect)>;

// Where a line's label goes and how large it is (object units).
struct TLabelLayout {
  TIELineLabelPos Position;      // as asked
  TIELineLabelPos Side;          // along the line: above or below, the automatic ones resolved
  bool Along = false;            // along the line (else at an end)
  int32_t Angle = 0;             // the text's angle along the line
  double W = 0, H = 0;           // its size at that angle
  double H0 = 0;                 // its height at angle 0
  bool Left = false, Up = false; // at an end: the side of the end the label reaches past
};

// The line in object units (P0, P1) and in drawing units (s0, s1), the scale between them and the
// line's width in drawing units.
struct TLineGeometry {
  TPoint P0, P1;
  double XScale, YScale;
  double sx0, sy0, sx1, sy1;
  double Width;
};

// The label above or below the line, the automatic sides chosen by the line's angle A (degrees).
TIELineLabelPos LabelSide(TIELineLabelPos Position, double A) {
  if (Position != ielpAutoAbove && Position != ielpAutoBelow) return Position;
  bool above = A <= 90 || A > 270;
  if (Position == ielpAutoBelow) above = !above;
  return above ? ielpAbove : ielpBelow;
}

// Where the label goes for a line at angle A (degrees): along the line (without a frame, centred)
// or at an end, reaching away from the line; a label at an end is filled white unless a fill is
// given.
TLabelLayout PlanLabel(TIELineLabelPos Position, double A, bool HasLabel, int32_t& BorderWidth,
                       TColor& FillColor, TIEAlignment& Alignment) {
  TLabelLayout L{.Position = Position, .Side = LabelSide(Position, A)};
  L.Along = HasLabel && Position >= ielpAbove;
  if (L.Along) {
    L.Angle = RoundInt(A);
    BorderWidth = 0;
    FillColor = clNone;
    Alignment = iejCenter;
  } else if (FillColor == clNone) {
    FillColor = 0xFFFFFF;
  }
  L.Left = A >= 90 && A < 270;
  L.Up = A < 180;
  if (Position == ielpAtEnd) {
    L.Left = !L.Left;
    L.Up = !L.Up;
  }
  return L;
}

// The label's size (measured in mode 2) at its angle and at angle 0, in object units.
void MeasureLineLabel(const TLabelDrawer& Draw, double XScale, double YScale, int32_t Width, int32_t Height,
                      TLabelLayout& L) {
  TRect tr{}, dr{};
  const TSize s1 = Draw(TRect{0, 0, Width, Height}, L.Angle, 2, 0, 0, tr, dr);
  L.W = s1.cx / XScale;
  L.H = s1.cy / YScale;
  L.H0 = L.H;
  if (L.Angle % 180 != 0) L.H0 = Draw(TRect{0, 0, Width, Height}, 0, 2, 0, 0, tr, dr).cy / YScale;
}

// The canvas's pen for the line (clear for no line) and a clear brush.
void SetLinePen(TIECanvas* Canvas, double LineWidth, TColor LineColor, TIEGPPenStyle LineStyle) {
  TIEPen* pen = Canvas->Pen();
  TIEBrush* brush = Canvas->Brush();
  brush->SetTransparency(255);
  pen->SetTransparency(255);
  pen->SetColor(TColor(0x01010101));
  if (LineWidth > 0 && LineColor != clNone) {
    pen->SetStyle(IEGPPenStyleToPenStyle(LineStyle));
    pen->SetWidth(float(LineWidth));
    pen->SetColor(LineColor);
  } else {
    pen->SetStyle(psClear);
  }
  pen->SetMode(pmCopy);
  brush->SetStyle(bsClear);
}

// The line itself, straight or curved; a curve measured (mode 3) widens the bounds by its arc.
void DrawLinePath(TIECanvas* Canvas, const TLineGeometry& G, double Curve, uint8_t Mode, TBounds& Bounds) {
  const bool drawing = Mode == 0 || Mode == 1;
  if (Curve != 0) {
    if (drawing) {
      Canvas->Pen()->SetLineJoin(ieljRound);
      Canvas->DrawCurvedLine(G.sx0, G.sy0, G.sx1, G.sy1, Curve);
    } else if (Mode == 3) {
      Canvas->DrawCurvedLine(G.P0.X, G.P0.Y, G.P1.X, G.P1.Y, Curve, true, Bounds.R);
    }
  } else if (drawing) {
    Canvas->DrawLine(RoundInt(G.sx0), RoundInt(G.sy0), RoundInt(G.sx1), RoundInt(G.sy1));
  }
}

// The end decorations, in every mode, and their points in the bounds.
void DrawLineEnds(TIECanvas* Canvas, const TLineGeometry& G, TIELineEndShape StartShape,
                  TIELineEndShape EndShape, int32_t ShapeSize, TColor ShapeFillColor, double Curve,
                  TIEEndShapeDrawInfo& StartShapeInfo, TIEEndShapeDrawInfo& EndShapeInfo, TBounds& Bounds) {
  const int32_t x0 = RoundInt(G.sx0), y0 = RoundInt(G.sy0), x1 = RoundInt(G.sx1), y1 = RoundInt(G.sy1);
  const double xs = G.XScale, ys = G.YScale;
  Canvas->Brush()->SetColor(ShapeFillColor);
  Canvas->Brush()->SetStyle(bsSolid);
  IEDrawLineEndShape(Canvas, x0, y0, x1, y1, StartShape, ShapeSize, xs, ys, Curve, true, StartShapeInfo);
  IEDrawLineEndShape(Canvas, x1, y1, x0, y0, EndShape, ShapeSize, xs, ys, Curve, false, EndShapeInfo);
  for (const TIEEndShapeDrawInfo* info : {&StartShapeInfo, &EndShapeInfo})
    for (int32_t i = 0; i < info->PointCount; ++i)
      Bounds.Add(info->Points[i].X, info->Points[i].Y);
}

// The label drawn in its place: along the line it is centred on the line and moved off it by half
// its height and the line's width (and may not be longer than 0.9 of the line); at an end it is
// centred on the end. Returns the label's rectangle; the text's corner goes to TextPos.
TRect DrawPlacedLabel(const TLabelDrawer& Draw, TLabelLayout L, const TLineGeometry& G, uint8_t Mode,
                      TPoint& TextPos, TBounds& Bounds) {
  const TPoint P0 = G.P0, P1 = G.P1;
  double lx = 0, ly = 0;
  int32_t maxWidth = 0;
  uint8_t anchor = 0;
  if (L.Along) {
    lx = std::min(P0.X, P1.X) + RoundInt((std::abs(P1.X - P0.X) - L.W) / 2);
    ly = std::min(P0.Y, P1.Y) + RoundInt((std::abs(P1.Y - P0.Y) - L.H) / 2);
    int32_t o = RoundInt(L.H0 / 2 + G.Width);
    if (L.Side == ielpBelow) o = -o;
    const double r = -L.Angle * M_PI / 180;
    lx += TruncInt(std::sin(r) * o);
    ly -= TruncInt(std::cos(r) * o);
    maxWidth = TruncInt(0.9 * IEDistance(RoundInt(G.sx0), RoundInt(G.sy0), RoundInt(G.sx1), RoundInt(G.sy1)));
    anchor = L.Position == ielpAbove || L.Position == ielpAutoAbove ? 1 : 2;
  } else {
    lx = L.Left ? std::min(P0.X, P1.X) - TruncInt(L.W / 2) : std::max(P0.X, P1.X) - CeilInt(L.W / 2);
    ly = L.Up ? std::min(P0.Y, P1.Y) - TruncInt(L.H / 2) : std::max(P0.Y, P1.Y) - CeilInt(L.H / 2);
  }
  const int32_t right = RoundInt(lx + L.W), bottom = RoundInt(ly + L.H);
  // An automatic label is never upside down.
  const bool automatic = L.Position == ielpAutoAbove || L.Position == ielpAutoBelow;
  if (automatic && L.Angle > 90 && L.Angle <= 270) L.Angle -= 180;
  const double xs = G.XScale, ys = G.YScale;
  TRect tr{}, dr{};
  Draw(TRect{TruncInt(lx * xs), TruncInt(ly * ys), TruncInt(right * xs), TruncInt(bottom * ys)}, L.Angle,
       Mode, anchor, maxWidth, tr, dr);
  TextPos = TPoint{tr.Left, tr.Top};
  if (!(dr.Left == -1 && dr.Top == -1 && dr.Right == -1 && dr.Bottom == -1)) {
    Bounds.Add(dr.Left, dr.Top);
    Bounds.Add(dr.Right, dr.Bottom);
  }
  return L.Along ? tr : TRect{TruncInt(lx), TruncInt(ly), right, bottom};
}

} // namespace

std::string IEMeasureLabel(TDPoint P1, TDPoint P2, TIEUnits Units, double DpiX, double DpiY) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t decimals = s ? s->MeasureDecimalPlaces() : 2;
  const std::string unit = s ? s->MeasureUnits(Units) : std::string(IEDefaultMeasureUnits[Units]);
  return IEFloatToGroupedStr(decimals, true, IEDistanceInUnits(P1, P2, Units, DpiX, DpiY)) + " " + unit;
}

void IEDrawLineEndShape(TIECanvas* Canvas, int32_t FromX, int32_t FromY, int32_t TipX, int32_t TipY,
                        TIELineEndShape Shape, int32_t ShapeSize, double XScale, double YScale, double Curve,
                        bool IsStart, TIEEndShapeDrawInfo& Info) {
  const int32_t s = RoundInt(FloatMin(XScale, YScale) * ShapeSize);
  const double h = s / 2.0;
  Info.PointCount = 0;
  if (s < 2) return;
  Info.Shape = Shape;
  double a = 0;
  if (Curve == 0) {
    a = IELineAngle(FromX, FromY, TipX, TipY);
  } else {
    double s1 = 0, r1 = 0, w1 = 0, s2 = 0, r2 = 0, w2 = 0;
    IECalcCurveArc(Point(FromX, FromY), Point(TipX, TipY), std::fabs(Curve), s1, r1, w1);
    IECalcCurveArc(Point(FromX, FromY), Point(TipX, TipY), -std::fabs(Curve), s2, r2, w2);
    const bool start = Curve < 0 ? !IsStart : IsStart;
    a = (start ? s2 - 90 - 5 : s1 - 270 + 5) * M_PI / 180;
  }
  const double dx = std::cos(a), dy = -std::sin(a); // towards the tip
  const double nx = -std::sin(a), ny = -std::cos(a); // across the line
  const double tx = TipX, ty = TipY;
  auto at = [&](double along, double across) {
    return Point(RoundInt(tx + along * dx + across * nx), RoundInt(ty + along * dy + across * ny));
  };
  auto store = [&](std::initializer_list<TPoint> pts) {
    int32_t i = 0;
    for (const TPoint& p : pts)
      Info.Points[i++] = Point(RoundInt(p.X / XScale), RoundInt(p.Y / YScale));
    Info.PointCount = i;
  };
  switch (Shape) {
  case ieesArrow: {
    const TPoint p1 = at(-s, 0.3 * s), p2 = at(-s, -0.3 * s), tip = Point(TipX, TipY);
    Canvas->Polygon({p1, p2, tip});
    store({p1, p2, tip});
    break;
  }
  case ieesCircle:
    Canvas->Ellipse(TruncInt(tx - h), TruncInt(ty - h), CeilInt(tx + h), CeilInt(ty + h));
    store({Point(RoundInt(tx - h), RoundInt(ty - h)), Point(RoundInt(tx + h), RoundInt(ty + h))});
    break;
  case ieesDiamond: {
    // Offsets along the line are rounded, across it truncated.
    auto dia = [&](double along, double across) {
      return Point(TipX + RoundInt(along * dx) + TruncInt(across * nx), TipY + RoundInt(along * dy) + TruncInt(across * ny));
    };
    const TPoint p1 = dia(0, h), p2 = dia(h, 0), p3 = dia(0, -h), p4 = dia(-h, 0);
    Canvas->Polygon({p1, p2, p3, p4});
    store({p1, p2, p3, p4});
    break;
  }
  case ieesArrow2: {
    const TPoint p1 = at(-s, 0.4 * s), tip = Point(TipX, TipY), p2 = at(-s, -0.4 * s);
    Canvas->Polyline({p1, tip, p2});
    store({p1, tip, p2});
    break;
  }
  case ieesReverseArrow: {
    const TPoint p1 = at(0, 0.3 * s), p2 = at(0, -0.3 * s), p3 = at(-s, 0);
    Canvas->Polygon({p1, p2, p3});
    store({p1, p2, p3});
    break;
  }
  case ieesBar: {
    const TPoint p1 = at(0, h), p2 = at(0, -h);
    Canvas->DrawLine(p1.X, p1.Y, p2.X, p2.Y);
    store({p1, p2});
    break;
  }
  case ieesDot: {
    const int32_t r = s / 6;
    TIEBrush* b = Canvas->Brush();
    const TColor savedColor = b->Color();
    const TBrushStyle savedStyle = b->Style();
    b->SetColor(Canvas->Pen()->Color());
    b->SetStyle(bsSolid);
    Canvas->Ellipse(TipX - r, TipY - r, TipX + r, TipY + r);
    b->SetColor(savedColor);
    b->SetStyle(savedStyle);
    store({Point(TipX - r, TipY - r), Point(TipX + r, TipY + r)});
    break;
  }
  default:
    Info.PointCount = 0;
    break;
  }
}

TRect IEDrawLine(TIECanvas* Canvas, int32_t, int32_t, int32_t Width, int32_t Height, const TPoint Points[2],
                 double XScale, double YScale, TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle,
                 bool ScaleLineWidth, TIELineEndShape StartShape, TIELineEndShape EndShape, int32_t ShapeSize,
                 TColor ShapeFillColor, double Curve, TIELineLabelPos LabelPosition, std::string LabelText,
                 TIEAlignment LabelAlignment, TFont* LabelFont, bool ScaleFont, TIETextOverflow LabelTextOverflow,
                 TIEShape LabelShape, int32_t LabelBorderWidth, TColor LabelBorderColor, double LabelBorderOpacity,
                 TColor LabelFillColor, TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient,
                 double LabelFillOpacity, double LabelHorzMargin, double LabelVertMargin, int32_t TextBorderWidth,
                 TColor TextBorderColor, TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                 int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                 bool LineAntiAlias, bool LabelAntiAlias, bool MeasureMode, TIEUnits Units, double DpiX,
                 double DpiY, TRect& LabelRect, TPoint& TextPos, TIEEndShapeDrawInfo& StartShapeInfo,
                 TIEEndShapeDrawInfo& EndShapeInfo, TIEDPointsList& DrawnPoints,
                 TIEDPointsList& CachedShapePoints, uint8_t Mode) {
  const TPoint P0 = Points[0], P1 = Points[1];
  if (P0.X <= IEAbsentPointX) return TRect{0, 0, 0, 0};
  const bool drawing = Mode == 0 || Mode == 1;
  TBounds bounds;
  TQualityScope quality(Canvas);
  if (drawing) {
    Canvas->SetSmoothingMode(LineAntiAlias ? iesmAntialias : iesmBestPerformance);
    Canvas->SetTextRendering(LabelAntiAlias ? ietrTextRenderingHintAntiAlias
                                            : ietrTextRenderingHintSingleBitPerPixel);
  }
  const TLineGeometry g{.P0 = P0,
                        .P1 = P1,
                        .XScale = XScale,
                        .YScale = YScale,
                        .sx0 = P0.X * XScale,
                        .sy0 = P0.Y * YScale,
                        .sx1 = P1.X * XScale,
                        .sy1 = P1.Y * YScale,
                        .Width = LineWidthAt(LineWidth, ScaleLineWidth, XScale, YScale)};
  const TDPoint d0{double(P0.X), double(P0.Y)}, d1{double(P1.X), double(P1.Y)};
  // Drawn points are kept unless drawing at another scale.
  if (!(Mode == 1 && (XScale != 1.0 || YScale != 1.0))) {
    DrawnPoints.Allocate(3);
    DrawnPoints.PtCount = 2;
    DrawnPoints.Pts[0] = d0;
    DrawnPoints.Pts[1] = d1;
  }
  bounds.Add(P0.X, P0.Y);
  bounds.Add(P1.X, P1.Y);

  // Direction, label text and placement.
  const double a = IERadToDeg(IELineAngle(P0.X, P0.Y, P1.X, P1.Y));
  if (MeasureMode)
    LabelText = Mode == 2 ? IEMeasureLabel(d0, d1, Units, DpiX, DpiY)
                          : IEMeasureLabel(TDPoint{0, 0}, TDPoint{1000, 1000}, Units, DpiX, DpiY);
  const bool hasLabel = !LabelText.empty() && LabelPosition != ielpHide;
  TLabelLayout layout =
      PlanLabel(LabelPosition, a, hasLabel, LabelBorderWidth, LabelFillColor, LabelAlignment);
  LabelRect = TRect{0, 0, 0, 0};
  TextPos = TPoint{0, 0};
  StartShapeInfo.Shape = ieesNone;
  EndShapeInfo.Shape = ieesNone;
  if (ShapeFillColor == clNone) ShapeFillColor = 0xFFFFFF;

  TIEDPointsList scratch;
  const TLabelDrawer drawLabel = [&](const TRect& Box, int32_t Angle, uint8_t LabelMode, uint8_t Anchor,
                                     int32_t MaxWidth, TRect& TextRect, TRect& DrawnRect) {
    TSize size{0, 0};
    IEDrawText(Canvas, Box.Left, Box.Top, Box.Right, Box.Bottom, XScale, YScale, LabelText, LabelFont,
               ScaleFont, LabelAlignment, ielCenter, Angle, LabelTextOverflow, Anchor, false, MaxWidth,
               LabelBorderColor, LabelBorderWidth, LabelBorderOpacity, ScaleLineWidth, LabelFillColor,
               LabelFillColor2, LabelFillGradient, LabelFillOpacity, LabelHorzMargin, LabelVertMargin, 0, 0,
               true, LineAntiAlias, TextBorderWidth, TextBorderColor, TextBorderLineJoin,
               TextFillTransparency1, TextFillTransparency2, TextFillColor2, TextFillGradient, LabelShape, 0,
               0.0, TextRect, CachedShapePoints, scratch, DrawnRect, LabelMode, false, size);
    return size;
  };
  if (hasLabel) MeasureLineLabel(drawLabel, XScale, YScale, Width, Height, layout);

  // A label at an end takes the end decoration's place.
  if (LabelPosition == ielpAtStart) StartShape = ieesNone;
  if (LabelPosition == ielpAtEnd) EndShape = ieesNone;

  if (drawing) SetLinePen(Canvas, g.Width, LineColor, LineStyle);
  DrawLinePath(Canvas, g, Curve, Mode, bounds);
  DrawLineEnds(Canvas, g, StartShape, EndShape, ShapeSize, ShapeFillColor, Curve, StartShapeInfo,
               EndShapeInfo, bounds);
  if (hasLabel) {
    if (MeasureMode) LabelText = IEMeasureLabel(d0, d1, Units, DpiX, DpiY);
    LabelRect = DrawPlacedLabel(drawLabel, layout, g, Mode, TextPos, bounds);
  }

  // Bounds with room for the line and its arrows.
  if (StartShape == ieesArrow || EndShape == ieesArrow)
    return bounds.Grown(CeilInt(LineWidth * XScale * 1.6), CeilInt(LineWidth * YScale * 1.6));
  return bounds.Grown(CeilInt(LineWidth * XScale / 2), CeilInt(LineWidth * YScale / 2));
}

TRect IEDrawAngle(TIECanvas* Canvas, const TPoint Points[3], double XScale, double YScale, TColor LineColor,
                  int32_t LineWidth, bool ScaleLineWidth, double Sweep, TIEAngleMode AngleMode,
                  const std::string& LabelText, int32_t DecimalPlaces, TFont* LabelFont, bool ScaleFont,
                  bool LineAntiAlias, bool LabelAntiAlias, int32_t TextBorderWidth, TColor TextBorderColor,
                  TIECanvasPenLineJoin TextBorderLineJoin, int32_t TextFillTransparency1,
                  int32_t TextFillTransparency2, TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient,
                  TPoint& TextPos, TIEDPointsList& DrawnPoints, uint8_t Mode) {
  if (Points[0].X <= IEAbsentPointX) return TRect{0, 0, 0, 0};
  const bool drawing = Mode == 0 || Mode == 1;
  TBounds bounds;
  TQualityScope quality(Canvas);
  TIECanvasTextStyling* st = Canvas->TextStyling();
  struct TResetBorder {
    TIECanvasTextStyling* S;
    ~TResetBorder() { S->SetBorderWidth(0); }
  } resetBorder{st};
  st->SetBorderWidth(ScaleFont ? RoundInt(FloatMin(XScale, YScale) * TextBorderWidth) : TextBorderWidth);
  st->BorderColor = TextBorderColor;
  st->BorderLineJoin = TextBorderLineJoin;
  st->FillTransparency1 = TextFillTransparency1;
  st->FillTransparency2 = TextFillTransparency2;
  st->FillColor2 = TextFillColor2;
  st->FillGradient = TextFillGradient;
  const double lw = LineWidthAt(LineWidth, ScaleLineWidth, XScale, YScale);
  if (drawing) {
    Canvas->SetSmoothingMode(LineAntiAlias ? iesmAntialias : iesmBestPerformance);
    Canvas->SetTextRendering(LabelAntiAlias ? ietrTextRenderingHintAntiAlias
                                            : ietrTextRenderingHintSingleBitPerPixel);
  }
  const bool store = !(Mode == 1 && (XScale != 1.0 || YScale != 1.0));
  if (store) DrawnPoints.Allocate(3);
  int32_t count = 1;
  bounds.Add(Points[0].X, Points[0].Y);
  if (store) DrawnPoints.Pts[0] = TDPoint{Points[0].X / XScale, Points[0].Y / YScale};
  if (drawing) {
    Canvas->Pen()->SetMode(pmCopy);
    Canvas->Pen()->SetWidth(float(lw));
    Canvas->Pen()->SetStyle(psSolid);
    Canvas->Pen()->SetColor(LineColor);
    Canvas->Brush()->SetStyle(bsClear);
  }
  for (int32_t i = 1; i < 3; ++i) {
    if (Points[i].X <= IEAbsentPointX) break;
    bounds.Add(Points[i].X, Points[i].Y);
    ++count;
    if (drawing) DrawArm(Canvas, Points[i - 1], Points[i]);
    if (store) DrawnPoints.Pts[i] = TDPoint{Points[i].X / XScale, Points[i].Y / YScale};
  }
  if (store) DrawnPoints.PtCount = count;
  const int64_t bw = int64_t(bounds.R.Right) - bounds.R.Left, bh = int64_t(bounds.R.Bottom) - bounds.R.Top;

  if (count == 3) {
    const TPoint A = Points[0], V = Points[1], B = Points[2];
    bool invert = false;
    if (AngleMode == ieaInverted)
      invert = true;
    else if (AngleMode == ieaSmallOnly)
      invert = Sweep >= 180;
    else if (AngleMode == ieaLargeOnly)
      invert = Sweep < 180;
    if (!drawing)
      Sweep = 888.888888;
    else if (invert)
      Sweep = 360 - Sweep;
    const int64_t r = std::min(TruncInt(IEDistanceTPoint(V, B)) / 4, TruncInt(IEDistanceTPoint(V, A)) / 4);
    const int64_t l = int64_t(V.X) - r, t = int64_t(V.Y) - r, rr = int64_t(V.X) + r, rb = int64_t(V.Y) + r;
    // An arc box beyond 32 bits has its vertex near the range's edge and a radius of at most a
    // quarter of the range: all of it lies at least 2^30 from the origin, off any canvas.
    if (drawing && Fits32(l) && Fits32(t) && Fits32(rr) && Fits32(rb)) {
      if (invert)
        Canvas->Arc(int32_t(l), int32_t(t), int32_t(rr), int32_t(rb), B.X, B.Y, A.X, A.Y);
      else
        Canvas->Arc(int32_t(l), int32_t(t), int32_t(rr), int32_t(rb), A.X, A.Y, B.X, B.Y);
    }
    bounds.Add(l, t);
    bounds.Add(rr, rb);

    if (!LabelText.empty()) {
      const std::string label = FormatAngleLabel(LabelText, IEFloatToGroupedStr(DecimalPlaces, true, Sweep));
      if (Mode == 3) TextPos = V;
      TFont* font = Canvas->Font();
      if (LabelFont) font->Assign(LabelFont);
      if (ScaleFont) font->SetHeight(RoundInt(FloatMin(XScale, YScale) * font->Height()));
      TSize m = Canvas->MeasureText(label, 0);
      if (m.cx > std::max(r, bw) && m.cy > std::max(r, bh) && m.cx > 0 && m.cy > 0) {
        const int64_t h = IERound(std::min(double(bw) / m.cx, double(bh) / m.cy) * font->Height());
        font->SetHeight(-int32_t(std::min<int64_t>(h < 0 ? -h : h, INT32_MAX)));
        m = Canvas->MeasureText(label, 0);
      }
      const int64_t top = int64_t(V.Y) + m.cy / 3;
      if (font->Height() != 0) {
        // A label below the range's edge lies off any canvas.
        if (drawing && Fits32(top)) {
          Canvas->Brush()->SetStyle(bsSolid);
          Canvas->Brush()->SetColor(font->Color());
          Canvas->DrawText(label, V.X, int32_t(top), 0);
        }
        bounds.Add(V.X, top);
        bounds.Add(int64_t(V.X) + m.cx, top + m.cy);
      }
    }
  }
  return bounds.Grown(CeilInt(LineWidth * XScale / 2), CeilInt(LineWidth * YScale / 2));
}

TRect TIECanvas::AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                                  TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                                  int32_t ShapeSize, TColor ShapeFillColor, TIELineLabelPos LabelPosition,
                                  const std::string& LabelText, TFont* LabelFont, bool AutoShrink, TIEShape LabelShape,
                                  int32_t LabelBorderWidth, TColor LabelBorderColor, TColor LabelFillColor,
                                  TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient, double LabelOpacity,
                                  double LabelHorzMargin, double LabelVertMargin, int32_t TextBorderWidth,
                                  TColor TextBorderColor, int32_t TextFillTransparency1, int32_t TextFillTransparency2,
                                  TColor TextFillColor2, TIEGDIPlusGradient TextFillGradient, double Curve,
                                  bool AntiAlias, bool CalculateOnly) {
  const TPoint pts[2] = {Point(X1, Y1), Point(X2, Y2)};
  TIEDPointsList drawn, cached;
  TRect labelRect{};
  TPoint textPos{};
  TIEEndShapeDrawInfo startInfo, endInfo;
  return IEDrawLine(this, std::min(X1, X2), std::min(Y1, Y2), std::abs(X2 - X1), std::abs(Y2 - Y1), pts, 1.0, 1.0,
                    LineColor, LineWidth, LineStyle, true, StartShape, EndShape, ShapeSize, ShapeFillColor, Curve,
                    LabelPosition, LabelText, iejCenter, LabelFont, true, AutoShrink ? ieoShrink : ieoTruncate,
                    LabelShape, LabelBorderWidth, LabelBorderColor, LabelOpacity, LabelFillColor, LabelFillColor2,
                    LabelFillGradient, LabelOpacity, LabelHorzMargin, LabelVertMargin, TextBorderWidth,
                    TextBorderColor, ieljMiter, TextFillTransparency1, TextFillTransparency2, TextFillColor2,
                    TextFillGradient, AntiAlias, AntiAlias, false, ieuPixels, 1.0, 1.0, labelRect, textPos, startInfo,
                    endInfo, drawn, cached, CalculateOnly ? 3 : 1);
}

TRect TIECanvas::AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                                  TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                                  int32_t ShapeSize, TColor ShapeFillColor, TIELineLabelPos LabelPosition,
                                  const std::string& LabelText, TFont* LabelFont, bool AutoShrink, TIEShape LabelShape,
                                  TColor LabelFillColor, TColor LabelFillColor2, TIEGDIPlusGradient LabelFillGradient,
                                  double LabelOpacity, double LabelHorzMargin, double LabelVertMargin, double Curve,
                                  bool AntiAlias, bool CalculateOnly) {
  return AdvancedDrawLine(X1, Y1, X2, Y2, LineColor, LineWidth, LineStyle, StartShape, EndShape, ShapeSize,
                          ShapeFillColor, LabelPosition, LabelText, LabelFont, AutoShrink, LabelShape, LineWidth,
                          LineColor, LabelFillColor, LabelFillColor2, LabelFillGradient, LabelOpacity, LabelHorzMargin,
                          LabelVertMargin, 0, 0, 255, 255, 0x0000FF, gpgNone, Curve, AntiAlias, CalculateOnly);
}

TRect TIECanvas::AdvancedDrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor LineColor, int32_t LineWidth,
                                  TIEGPPenStyle LineStyle, TIELineEndShape StartShape, TIELineEndShape EndShape,
                                  int32_t ShapeSize, TColor ShapeFillColor, double Curve, bool AntiAlias,
                                  bool CalculateOnly) {
  return AdvancedDrawLine(X1, Y1, X2, Y2, LineColor, LineWidth, LineStyle, StartShape, EndShape, ShapeSize,
                          ShapeFillColor, ielpHide, std::string(), nullptr, true, iesRectangle, 1, 0, 0xFFFFFF,
                          0xFF0000, gpgNone, 1.0, 0, 0, 0, 0, 255, 255, 0x0000FF, gpgNone, Curve, AntiAlias,
                          CalculateOnly);
}

TRect TIECanvas::AdvancedDrawAngle(const std::vector<TPoint>& Points, TColor LineColor, int32_t LineWidth,
                                   const std::string& LabelText, TFont* LabelFont, int32_t DecimalPlaces,
                                   TIEAngleMode AngleMode, bool AntiAlias, bool CalculateOnly) {
  TPoint pts[3] = {Point(IEAbsentPointX, 0), Point(IEAbsentPointX, 0), Point(IEAbsentPointX, 0)};
  for (size_t i = 0; i < 3 && i < Points.size(); ++i)
    pts[i] = Points[i];
  const double sweep = IERadToDeg(IEVertexAngleOfPoints(pts));
  TIEDPointsList drawn;
  TPoint textPos{};
  return IEDrawAngle(this, pts, 1.0, 1.0, LineColor, LineWidth, true, sweep, AngleMode, LabelText, DecimalPlaces,
                     LabelFont, true, AntiAlias, AntiAlias, 0, 0, ieljMiter, 255, 255, 0x0000FF, gpgNone, textPos,
                     drawn, CalculateOnly ? 3 : 1);
}
