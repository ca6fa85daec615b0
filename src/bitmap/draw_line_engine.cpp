// The line engine (straight or curved lines, end decorations, labels along the line or at an end,
// measured lengths) and the angle engine.
#include <algorithm>
#include <climits>
#include <cmath>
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

struct TBounds {
  TRect R{INT_MAX, INT_MAX, -INT_MAX, -INT_MAX};
  void Add(int32_t x, int32_t y) {
    R.Left = std::min(R.Left, x);
    R.Top = std::min(R.Top, y);
    R.Right = std::max(R.Right, x);
    R.Bottom = std::max(R.Bottom, y);
  }
  TRect Grown(int32_t mx, int32_t my) const {
    return TRect{R.Left - 1 - mx, R.Top - 1 - my, R.Right + 1 + mx, R.Bottom + 1 + my};
  }
};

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
  TIEDPointsList scratch;
  TQualityScope quality(Canvas);
  if (drawing) {
    Canvas->SetSmoothingMode(LineAntiAlias ? iesmAntialias : iesmBestPerformance);
    Canvas->SetTextRendering(LabelAntiAlias ? ietrTextRenderingHintAntiAlias
                                            : ietrTextRenderingHintSingleBitPerPixel);
  }
  const double lw = LineWidthAt(LineWidth, ScaleLineWidth, XScale, YScale);
  if (!(Mode == 1 && (XScale != 1.0 || YScale != 1.0))) {
    DrawnPoints.Allocate(3);
    DrawnPoints.PtCount = 2;
    DrawnPoints.Pts[0] = TDPoint{double(P0.X), double(P0.Y)};
    DrawnPoints.Pts[1] = TDPoint{double(P1.X), double(P1.Y)};
  }
  bounds.Add(P0.X, P0.Y);
  bounds.Add(P1.X, P1.Y);

  // 4-8. Direction, label text and placement.
  const double a = IERadToDeg(IELineAngle(P0.X, P0.Y, P1.X, P1.Y));
  const TDPoint d0{double(P0.X), double(P0.Y)}, d1{double(P1.X), double(P1.Y)};
  if (MeasureMode)
    LabelText = Mode == 2 ? IEMeasureLabel(d0, d1, Units, DpiX, DpiY)
                          : IEMeasureLabel(TDPoint{0, 0}, TDPoint{1000, 1000}, Units, DpiX, DpiY);
  const bool hasLabel = !LabelText.empty() && LabelPosition != ielpHide;
  const bool along = hasLabel && LabelPosition >= ielpAbove;
  TIELineLabelPos pos = LabelPosition;
  if (pos == ielpAutoAbove || pos == ielpAutoBelow) {
    bool above = a <= 90 || a > 270;
    if (pos == ielpAutoBelow) above = !above;
    pos = above ? ielpAbove : ielpBelow;
  }
  int32_t la = 0;
  if (along) {
    la = RoundInt(a);
    LabelBorderWidth = 0;
    LabelFillColor = clNone;
    LabelAlignment = iejCenter;
  }
  LabelRect = TRect{0, 0, 0, 0};
  TextPos = TPoint{0, 0};
  StartShapeInfo.Shape = ieesNone;
  EndShapeInfo.Shape = ieesNone;
  if (!along && LabelFillColor == clNone) LabelFillColor = 0xFFFFFF;
  if (ShapeFillColor == clNone) ShapeFillColor = 0xFFFFFF;

  auto drawLabel = [&](int32_t bx, int32_t by, int32_t br, int32_t bb, int32_t angle, uint8_t mode, uint8_t anchor,
                       int32_t maxWidth, TRect& textRect, TRect& drawnRect) {
    TSize size{0, 0};
    IEDrawText(Canvas, bx, by, br, bb, XScale, YScale, LabelText, LabelFont, ScaleFont, LabelAlignment, ielCenter,
               angle, LabelTextOverflow, anchor, false, maxWidth, LabelBorderColor, LabelBorderWidth,
               LabelBorderOpacity, ScaleLineWidth, LabelFillColor, LabelFillColor2, LabelFillGradient,
               LabelFillOpacity, LabelHorzMargin, LabelVertMargin, 0, 0, true, LineAntiAlias, TextBorderWidth,
               TextBorderColor, TextBorderLineJoin, TextFillTransparency1, TextFillTransparency2, TextFillColor2,
               TextFillGradient, LabelShape, 0, 0.0, textRect, CachedShapePoints, scratch, drawnRect, mode, false,
               size);
    return size;
  };

  // 9. Label sizes.
  double w1 = 0, h1 = 0, h2 = 0; // h2: the label's height at angle 0
  if (hasLabel) {
    TRect tr{}, dr{};
    const TSize s1 = drawLabel(0, 0, Width, Height, la, 2, 0, 0, tr, dr);
    w1 = s1.cx / XScale;
    h1 = s1.cy / YScale;
    h2 = h1;
    if (la % 180 != 0) h2 = drawLabel(0, 0, Width, Height, 0, 2, 0, 0, tr, dr).cy / YScale;
  }

  // 10. Ends replaced by the label; direction flags.
  if (LabelPosition == ielpAtStart) StartShape = ieesNone;
  if (LabelPosition == ielpAtEnd) EndShape = ieesNone;
  bool left = a >= 90 && a < 270, up = a < 180;
  if (LabelPosition == ielpAtEnd) {
    left = !left;
    up = !up;
  }

  // 11-12. Pen, brush and the line.
  TIEPen* pen = Canvas->Pen();
  TIEBrush* brush = Canvas->Brush();
  if (drawing) {
    brush->SetTransparency(255);
    pen->SetTransparency(255);
    pen->SetColor(TColor(0x01010101));
    if (lw > 0 && LineColor != clNone) {
      pen->SetStyle(IEGPPenStyleToPenStyle(LineStyle));
      pen->SetWidth(float(lw));
      pen->SetColor(LineColor);
    } else {
      pen->SetStyle(psClear);
    }
    pen->SetMode(pmCopy);
    brush->SetStyle(bsClear);
  }
  const double sx0 = P0.X * XScale, sy0 = P0.Y * YScale, sx1 = P1.X * XScale, sy1 = P1.Y * YScale;
  if (Curve != 0) {
    if (drawing) {
      pen->SetLineJoin(ieljRound);
      Canvas->DrawCurvedLine(sx0, sy0, sx1, sy1, Curve);
    } else if (Mode == 3) {
      Canvas->DrawCurvedLine(P0.X, P0.Y, P1.X, P1.Y, Curve, true, bounds.R);
    }
  } else if (drawing) {
    Canvas->DrawLine(RoundInt(sx0), RoundInt(sy0), RoundInt(sx1), RoundInt(sy1));
  }

  // 13. End decorations, in every mode.
  brush->SetColor(ShapeFillColor);
  brush->SetStyle(bsSolid);
  IEDrawLineEndShape(Canvas, RoundInt(sx0), RoundInt(sy0), RoundInt(sx1), RoundInt(sy1), StartShape, ShapeSize, XScale,
                     YScale, Curve, true, StartShapeInfo);
  IEDrawLineEndShape(Canvas, RoundInt(sx1), RoundInt(sy1), RoundInt(sx0), RoundInt(sy0), EndShape, ShapeSize, XScale,
                     YScale, Curve, false, EndShapeInfo);
  for (const TIEEndShapeDrawInfo* info : {&StartShapeInfo, &EndShapeInfo})
    for (int32_t i = 0; i < info->PointCount; ++i)
      bounds.Add(info->Points[i].X, info->Points[i].Y);

  // 14-18. The label.
  if (hasLabel) {
    if (MeasureMode) LabelText = IEMeasureLabel(d0, d1, Units, DpiX, DpiY);
    double lx = 0, ly = 0;
    int32_t maxWidth = 0;
    uint8_t anchor = 0;
    if (along) {
      lx = std::min(P0.X, P1.X) + RoundInt((std::abs(P1.X - P0.X) - w1) / 2);
      ly = std::min(P0.Y, P1.Y) + RoundInt((std::abs(P1.Y - P0.Y) - h1) / 2);
      int32_t o = RoundInt(h2 / 2 + lw);
      if (pos == ielpBelow) o = -o;
      const double r = -la * M_PI / 180;
      lx += TruncInt(std::sin(r) * o);
      ly -= TruncInt(std::cos(r) * o);
      maxWidth = TruncInt(0.9 * IEDistance(RoundInt(sx0), RoundInt(sy0), RoundInt(sx1), RoundInt(sy1)));
      anchor = LabelPosition == ielpAbove || LabelPosition == ielpAutoAbove ? 1 : 2;
    } else {
      lx = left ? std::min(P0.X, P1.X) - TruncInt(w1 / 2) : std::max(P0.X, P1.X) - CeilInt(w1 / 2);
      ly = up ? std::min(P0.Y, P1.Y) - TruncInt(h1 / 2) : std::max(P0.Y, P1.Y) - CeilInt(h1 / 2);
    }
    const int32_t right = RoundInt(lx + w1), bottom = RoundInt(ly + h1);
    if ((LabelPosition == ielpAutoAbove || LabelPosition == ielpAutoBelow) && la > 90 && la <= 270) la -= 180;
    TRect tr{}, dr{};
    drawLabel(TruncInt(lx * XScale), TruncInt(ly * YScale), TruncInt(right * XScale), TruncInt(bottom * YScale), la,
              Mode, anchor, maxWidth, tr, dr);
    LabelRect = along ? tr : TRect{TruncInt(lx), TruncInt(ly), right, bottom};
    TextPos = TPoint{tr.Left, tr.Top};
    if (!(dr.Left == -1 && dr.Top == -1 && dr.Right == -1 && dr.Bottom == -1)) {
      bounds.Add(dr.Left, dr.Top);
      bounds.Add(dr.Right, dr.Bottom);
    }
  }

  // 19. Bounds with room for the line and its arrows.
  int32_t mx = 0, my = 0;
  if (StartShape == ieesArrow || EndShape == ieesArrow) {
    mx = CeilInt(LineWidth * XScale * 1.6);
    my = CeilInt(LineWidth * YScale * 1.6);
  } else {
    mx = CeilInt(LineWidth * XScale / 2);
    my = CeilInt(LineWidth * YScale / 2);
  }
  return bounds.Grown(mx, my);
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
    Canvas->MoveTo(Points[0].X, Points[0].Y);
  }
  for (int32_t i = 1; i < 3; ++i) {
    if (Points[i].X <= IEAbsentPointX) break;
    bounds.Add(Points[i].X, Points[i].Y);
    ++count;
    if (drawing) Canvas->LineTo(Points[i].X, Points[i].Y);
    if (store) DrawnPoints.Pts[i] = TDPoint{Points[i].X / XScale, Points[i].Y / YScale};
  }
  if (store) DrawnPoints.PtCount = count;
  const int32_t bw = bounds.R.Right - bounds.R.Left, bh = bounds.R.Bottom - bounds.R.Top;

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
    const int32_t r = std::min(TruncInt(IEDistanceTPoint(V, B)) / 4, TruncInt(IEDistanceTPoint(V, A)) / 4);
    if (drawing) {
      if (invert)
        Canvas->Arc(V.X - r, V.Y - r, V.X + r, V.Y + r, B.X, B.Y, A.X, A.Y);
      else
        Canvas->Arc(V.X - r, V.Y - r, V.X + r, V.Y + r, A.X, A.Y, B.X, B.Y);
    }
    bounds.Add(V.X - r, V.Y - r);
    bounds.Add(V.X + r, V.Y + r);

    if (!LabelText.empty()) {
      const std::string label = FormatAngleLabel(LabelText, IEFloatToGroupedStr(DecimalPlaces, true, Sweep));
      if (Mode == 3) TextPos = V;
      TFont* font = Canvas->Font();
      if (LabelFont) font->Assign(LabelFont);
      if (ScaleFont) font->SetHeight(RoundInt(FloatMin(XScale, YScale) * font->Height()));
      TSize m = Canvas->MeasureText(label, 0);
      if (m.cx > std::max(r, bw) && m.cy > std::max(r, bh) && m.cx > 0 && m.cy > 0) {
        font->SetHeight(-std::abs(RoundInt(std::min(double(bw) / m.cx, double(bh) / m.cy) * font->Height())));
        m = Canvas->MeasureText(label, 0);
      }
      const int32_t off = m.cy / 3;
      if (font->Height() != 0) {
        if (drawing) {
          Canvas->Brush()->SetStyle(bsSolid);
          Canvas->Brush()->SetColor(font->Color());
          Canvas->DrawText(label, V.X, V.Y + off, 0);
        }
        bounds.Add(V.X, V.Y + off);
        bounds.Add(V.X + m.cx, V.Y + off + m.cy);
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
