// The shape and polyline engines, and the canvas methods that call them with scale 1.
#include "bitmap/draw_engines.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "bitmap/point_list.h"
#include "bitmap/shapes.h"
#include "core/color_helpers.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"

namespace {

bool HasGradient(TIEGDIPlusGradient Gradient, TColor Color1, TColor Color2) {
  return Gradient != gpgNone && Color2 != Color1 && Color1 != clNone && Color2 != clNone;
}

// The smoothing mode of a canvas, put back when the scope ends.
class TSmoothingScope {
public:
  explicit TSmoothingScope(TIECanvas* Canvas) : fCanvas(Canvas), fSaved(Canvas->SmoothingMode()) {}
  ~TSmoothingScope() { fCanvas->SetSmoothingMode(fSaved); }
  TSmoothingScope(const TSmoothingScope&) = delete;
  TSmoothingScope& operator=(const TSmoothingScope&) = delete;

private:
  TIECanvas* fCanvas;
  TIECanvasSmoothingMode fSaved;
};

} // namespace

void IEDrawEllipseOrRect(TIECanvas* Canvas, int32_t X, int32_t Y, bool AntiAlias, int32_t RoundSize,
                         TIEShape Shape, double FillOpacity, TIEGDIPlusGradient FillGradient, TColor FillColor2,
                         TColor FillColor, double BorderOpacity, int32_t BorderWidth, TColor BorderColor,
                         int32_t Height, int32_t Width) {
  const bool gradient = HasGradient(FillGradient, FillColor, FillColor2);
  TSmoothingScope smoothing(Canvas);
  Canvas->SetSmoothingMode(AntiAlias && Shape != iesRectangle && !gradient ? iesmAntialias : iesmBestPerformance);
  if (Width == 1 || Height == 1) Shape = iesRectangle;
  const int32_t bw = BorderColor == clNone ? 0 : BorderWidth;
  TIEPen* pen = Canvas->Pen();
  pen->SetStyle(BorderColor == clNone || bw < 1 ? psClear : psSolid);
  pen->SetColor(BorderColor);
  pen->SetWidth(float(bw));
  pen->SetTransparency(IEFloatToByte255(BorderOpacity));
  TIEBrush* brush = Canvas->Brush();
  brush->SetStyle(FillColor != clNone ? bsSolid : bsClear);
  brush->SetColor(FillColor);
  brush->SetTransparency(IEFloatToByte255(FillOpacity));
  X += bw / 2;
  Y += bw / 2;
  const int32_t w = Width - bw, h = Height - bw;
  if (gradient) {
    brush->SetGradient(FillGradient, TRect{X, Y, X + w, Y + h});
    brush->SetBackTransparency(IEFloatToByte255(FillOpacity));
    brush->SetBackColor(FillColor2);
  } else {
    brush->SetGradient(gpgNone, 0, 0);
  }
  if (w >= 1 && h >= 1) {
    if (Shape == iesEllipse)
      Canvas->Ellipse(X, Y, X + std::max(w, 2), Y + std::max(h, 2));
    else if (Shape == iesRoundRect)
      Canvas->RoundRect(X, Y, X + std::max(w + 1, 2), Y + std::max(h + 1, 2), RoundSize, RoundSize);
    else
      Canvas->Rectangle(X, Y, X + std::max(w + 1, 2), Y + std::max(h + 1, 2));
  }
  // A gradient set here must not follow the brush into the caller's next fill.
  if (gradient) brush->SetGradient(gpgNone, 0, 0);
}

void IEDrawShape(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                 double YScale, TIEShape Shape, int32_t ShapeModifier, int32_t Angle, double AspectRatio,
                 TColor BorderColor, int32_t BorderWidth, double BorderOpacity, bool ScaleBorder, TColor FillColor,
                 TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity, bool AntiAlias,
                 TIEDPointsList& CachedShapePoints, TIEDPointsList& DrawnPoints, uint8_t Mode, TSize&) {
  if (Mode != 0 && Mode != 1) return;
  const bool border = BorderColor != clNone && BorderWidth >= 1;
  if (FillColor == clNone && !border) return;
  const double scale = FloatMin(XScale, YScale);
  if ((Shape == iesEllipse || Shape == iesRectangle || Shape == iesRoundRect) && Angle % 180 == 0 &&
      AspectRatio == 0) {
    if (ScaleBorder && border) BorderWidth = std::max(1, IERoundInt32(scale * BorderWidth));
    IEDrawEllipseOrRect(Canvas, X, Y, AntiAlias, IERoundInt32(scale * 20), Shape, FillOpacity, FillGradient, FillColor2,
                        FillColor, BorderOpacity, BorderWidth, BorderColor, Height, Width);
    return;
  }
  if (CachedShapePoints.PtCount == 0) {
    const double ratio = Height != 0 ? double(Width) / Height : 1.0;
    const std::vector<TPoint> pts =
        IEGenerateShapePoints(Shape, 0, 0, 1000, 1000, 0, false, ShapeModifier, ratio == 0 ? 1.0 : ratio);
    CachedShapePoints.SetPoints(pts);
  }
  IEDrawPolyline(Canvas, X, Y, Width, Height, XScale, YScale, CachedShapePoints, true, DrawnPoints, BorderColor,
                 BorderWidth, iegpSolid, BorderOpacity, ScaleBorder, FillColor, FillColor2, FillGradient, FillOpacity,
                 Angle, AspectRatio, AntiAlias, Mode);
}

void IEDrawPolyline(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                    double YScale, const TIEDPointsList& Points, bool Closed, TIEDPointsList& DrawnPoints,
                    TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity,
                    bool ScaleBorder, TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient,
                    double FillOpacity, int32_t Angle, double AspectRatio, bool AntiAlias, uint8_t Mode) {
  const int32_t n = Points.PtCount;
  if (n < 1 || !Points.Pts) return;
  const bool store = !(Mode == 1 && (XScale != 1.0 || YScale != 1.0));
  Width -= 1;
  Height -= 1;
  Angle = IEWrapAngle360Int(360 - IEWrapAngle360Int(Angle));
  int32_t lw = LineColor == clNone ? 0 : LineWidth;
  if (lw > 0 && ScaleBorder) lw = std::max(1, IERoundInt32(FloatMin(XScale, YScale) * lw));
  const bool gradient = HasGradient(FillGradient, FillColor, FillColor2);
  bool flipX = false, flipY = false, swap = false;
  if (AspectRatio == 0) {
    flipX = Angle == 180 || Angle == 270;
    flipY = Angle == 90 || Angle == 180;
    swap = Angle == 90 || Angle == 270;
  }
  const int32_t X0 = X, Y0 = Y, W0 = Width, H0 = Height;
  int32_t bx = X, by = Y, bw = Width, bh = Height;
  if (AspectRatio != 0) IEFitImageInArea(IERoundInt32(1000 * AspectRatio), 1000, bx, by, bw, bh, true, true, true, true, 0, false);
  const double iw = std::max(0, bw - lw), ih = std::max(0, bh - lw);
  if (AspectRatio != 0) {
    X = bx;
    Y = by;
    Width = bw;
    Height = bh;
  }

  std::vector<TDPoint> pts(Points.Pts, Points.Pts + n);
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  IEGetDPolylineBounds(pts.data(), n, minX, maxX, minY, maxY);
  const double rx = std::max(1.0, maxX - minX), ry = std::max(1.0, maxY - minY);
  const int32_t off = (lw + 1) / 2;
  for (TDPoint& p : pts) {
    double u = (p.X - minX) / rx, v = (p.Y - minY) / ry;
    if (flipX) u = 1 - u;
    if (flipY) v = 1 - v;
    if (swap) std::swap(u, v);
    p = TDPoint{X + off + iw * u, Y + off + ih * v};
  }
  if (Angle % 90 != 0 || AspectRatio != 0) {
    IERotateDPoints(pts.data(), n, -double(Angle), double(IERoundInt32(lw / 2.0 + X + Width / 2.0)),
                    double(IERoundInt32(lw / 2.0 + Y + Height / 2.0)));
    IEStretchDPolyline(pts.data(), n,
                       TDRect{double(IERoundInt32(lw / 2.0 + X)), double(IERoundInt32(lw / 2.0 + Y)),
                              double(IERoundInt32(X + iw)), double(IERoundInt32(Y + ih))},
                       AspectRatio != 0);
  }
  if (AspectRatio != 0)
    IEStretchDPolyline(pts.data(), n,
                       TDRect{double(IERoundInt32(lw / 2.0 + X0)), double(IERoundInt32(lw / 2.0 + Y0)),
                              double(X0 + std::max(0, W0 - lw)), double(Y0 + std::max(0, H0 - lw))},
                       true);

  if (Mode != 2 && Mode != 3) {
    TSmoothingScope smoothing(Canvas);
    Canvas->SetSmoothingMode(AntiAlias ? iesmAntialias : iesmBestPerformance);
    TIEPen* pen = Canvas->Pen();
    pen->SetColor(TColor(0x01010101)); // so the colour set next always reaches the pen
    if (lw < 1) {
      pen->SetStyle(psClear);
    } else {
      pen->SetStyle(IEGPPenStyleToPenStyle(LineStyle));
      pen->SetWidth(float(lw));
      pen->SetColor(LineColor);
    }
    pen->SetMode(pmCopy);
    pen->SetLineJoin(ieljRound);
    pen->SetTransparency(IEFloatToByte255(LineOpacity));
    TIEBrush* brush = Canvas->Brush();
    if (FillColor != clNone) {
      brush->SetColor(FillColor);
      brush->SetStyle(bsSolid);
      brush->SetTransparency(IEFloatToByte255(FillOpacity));
    } else {
      brush->SetStyle(bsClear);
    }
    if (gradient) {
      brush->SetGradient(FillGradient, TRect{X, Y, X + Width, Y + Height});
      brush->SetBackTransparency(IEFloatToByte255(FillOpacity));
      brush->SetBackColor(FillColor2);
    } else {
      brush->SetGradient(gpgNone, 0, 0);
    }
    if (Closed)
      Canvas->PolygonD(pts);
    else
      Canvas->PolylineD(pts);
    if (gradient) brush->SetGradient(gpgNone, 0, 0);
  }
  if (store) {
    DrawnPoints.Allocate(n);
    for (int32_t i = 0; i < n && i < DrawnPoints.PtCount; ++i)
      DrawnPoints.Pts[i] = TDPoint{pts[size_t(i)].X / XScale, pts[size_t(i)].Y / YScale};
  }
}

TSize TIECanvas::AdvancedDrawShape(int32_t X, int32_t Y, int32_t W, int32_t H, TIEShape Shape, int32_t ShapeModifier,
                                   int32_t ShapeAngle, TColor BorderColor, int32_t BorderWidth, double BorderOpacity,
                                   TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient,
                                   double FillOpacity, bool UsePreferedAR, bool AntiAlias, bool CalculateOnly) {
  TIEDPointsList cached, drawn;
  // The engine leaves the size alone: the box asked for is the answer.
  TSize size{W, H};
  IEDrawShape(this, X, Y, W, H, 1.0, 1.0, Shape, ShapeModifier, ShapeAngle,
              UsePreferedAR ? IEShapePreferredAspectRatio(Shape) : 0.0, BorderColor, BorderWidth, BorderOpacity, true,
              FillColor, FillColor2, FillGradient, FillOpacity, AntiAlias, cached, drawn, CalculateOnly ? 3 : 1, size);
  return size;
}

TRect TIECanvas::AdvancedDrawPolyline(const std::vector<TPoint>& Points, bool PolylineClosed, TColor LineColor,
                                      int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity, TColor FillColor,
                                      TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity,
                                      int32_t Angle, double AspectRatio, bool AntiAlias, bool CalculateOnly) {
  TIEDPointsList pts, drawn;
  pts.SetPoints(Points);
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  if (!Points.empty()) IEGetPolylineBounds(Points.data(), int32_t(Points.size()), minX, maxX, minY, maxY);
  const TRect bounds{minX, minY, maxX, maxY};
  IEDrawPolyline(this, minX, minY, maxX - minX, maxY - minY, 1.0, 1.0, pts, PolylineClosed, drawn, LineColor,
                 LineWidth, LineStyle, LineOpacity, true, FillColor, FillColor2, FillGradient, FillOpacity, Angle,
                 AspectRatio, AntiAlias, CalculateOnly ? 3 : 1);
  return bounds;
}
