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

// Two equal colours, or one that is clNone, count as no gradient, and the plain fill is used
// instead.
bool HasGradient(TIEGDIPlusGradient Gradient, TColor Color1, TColor Color2) {
  return Gradient != gpgNone && Color2 != Color1 && Color1 != clNone && Color2 != clNone;
}

// The smoothing mode of a canvas, put back when the scope ends.
class TSmoothingScope {
public:
  explicit TSmoothingScope(TIECanvas* Canvas) : fCanvas(Canvas), fSaved(Canvas->SmoothingMode()) {}
  ~TSmoothingScope() { fCanvas->SetSmoothingMode(fSaved); }
  // A copy would put the saved mode back a second time, possibly after someone had changed it
  // again.
  TSmoothingScope(const TSmoothingScope&) = delete;
  TSmoothingScope& operator=(const TSmoothingScope&) = delete;

private:
  TIECanvas* fCanvas;
  TIECanvasSmoothingMode fSaved;
};

} // namespace

// Opacity goes through IEFloatToByte255 into the Transparency field without being inverted here.
TIELineStyle IEEngineLine(TColor Color, int32_t Width, TIEGPPenStyle Style, double Opacity, bool AntiAlias) {
  return TIELineStyle{.Color = Color,
                      .Width = float(Width),
                      .Style = IEGPPenStyleToPenStyle(Style),
                      .AntiAlias = AntiAlias,
                      .Transparency = IEFloatToByte255(Opacity)};
}

TIEShapeFill IEEngineFill(TColor Color, TColor Color2, TIEGDIPlusGradient Gradient, double Opacity) {
  return TIEShapeFill{
      .Color = Color, .Color2 = Color2, .Gradient = Gradient, .Transparency = IEFloatToByte255(Opacity)};
}

// The fields are set by name because the parameters come in another order, with both
// transparencies ahead of the second colour.
TIETextStyle IEEngineTextStyle(const TFont* Font, int32_t BorderWidth, TColor BorderColor,
                               TIECanvasPenLineJoin LineJoin, int32_t FillTransparency1, int32_t FillTransparency2,
                               TColor FillColor2, TIEGDIPlusGradient FillGradient) {
  return TIETextStyle{.Font = Font,
                      .BorderWidth = BorderWidth,
                      .BorderColor = BorderColor,
                      .LineJoin = LineJoin,
                      .FillColor2 = FillColor2,
                      .FillTransparency1 = FillTransparency1,
                      .FillTransparency2 = FillTransparency2,
                      .FillGradient = FillGradient};
}

int32_t IEEngineWidth(const TIELineStyle& Style) {
  const double w = Style.Width;
  // NaN is the one value that differs from itself. It has to be caught here, since clamp would let
  // it through and converting it to an integer is undefined.
  if (!(w == w)) return 0;
  // The limits are compared as doubles, which hold both 32-bit bounds exactly, so the cast is
  // always in range. Fractions are cut: 2.9 gives 2.
  return int32_t(std::clamp(w, double(INT32_MIN), double(INT32_MAX)));
}

void IEDrawEllipseOrRect(TIECanvas* Canvas, TIEShape Shape, const TIEDrawBox& Box, int32_t RoundSize,
                         const TIELineStyle& Border, const TIEShapeFill& Fill) {
  const bool gradient = HasGradient(Fill.Gradient, Fill.Color, Fill.Color2);
  TSmoothingScope smoothing(Canvas);
  // Rectangles and gradient fills are drawn without antialiasing, whatever the border asks for.
  // The choice uses the shape as passed in, before the next step may turn it into a rectangle.
  Canvas->SetSmoothingMode(Border.AntiAlias && Shape != iesRectangle && !gradient ? iesmAntialias
                                                                                  : iesmBestPerformance);
  // A box one pixel wide or high has no room for a curve, so it is drawn as a rectangle.
  if (Box.Width == 1 || Box.Height == 1) Shape = iesRectangle;
  const int32_t bw = Border.Color == clNone ? 0 : IEEngineWidth(Border);
  TIEPen* pen = Canvas->Pen();
  pen->SetStyle(Border.Color == clNone || bw < 1 ? psClear : Border.Style);
  pen->SetColor(Border.Color);
  pen->SetWidth(float(bw));
  pen->SetTransparency(Border.Transparency);
  TIEBrush* brush = Canvas->Brush();
  brush->SetStyle(Fill.Color != clNone ? bsSolid : bsClear);
  brush->SetColor(Fill.Color);
  brush->SetTransparency(Fill.Transparency);
  // The outline is moved in by half the border so that the stroke stays within the box. With X =
  // 10, Width = 100 and a border of 5, X becomes 12 and w becomes 95.
  const int32_t X = Box.X + bw / 2, Y = Box.Y + bw / 2;
  const int32_t w = Box.Width - bw, h = Box.Height - bw;
  if (gradient) {
    // The gradient spans the inset box, and the second colour gets the same transparency as the
    // first.
    brush->SetGradient(Fill.Gradient, TRect{X, Y, X + w, Y + h});
    brush->SetBackTransparency(Fill.Transparency);
    brush->SetBackColor(Fill.Color2);
  } else {
    brush->SetGradient(gpgNone, 0, 0);
  }
  // A border as thick as the box leaves nothing to draw: Width 4 with a border of 4 gives w = 0.
  // Otherwise the far edge is at least 2 past the near one. Rectangles get one more than ellipses:
  // for X = 12 and w = 95 they end at 108, an ellipse at 107.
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

void IEDrawEllipseOrRect(TIECanvas* Canvas, int32_t X, int32_t Y, bool AntiAlias, int32_t RoundSize,
                         TIEShape Shape, double FillOpacity, TIEGDIPlusGradient FillGradient, TColor FillColor2,
                         TColor FillColor, double BorderOpacity, int32_t BorderWidth, TColor BorderColor,
                         int32_t Height, int32_t Width) {
  // The parameter list runs with Height before Width and fill before border; naming the box fields
  // keeps the two sizes from being swapped.
  IEDrawEllipseOrRect(Canvas, Shape, {.X = X, .Y = Y, .Width = Width, .Height = Height}, RoundSize,
                      IEEngineLine(BorderColor, BorderWidth, iegpSolid, BorderOpacity, AntiAlias),
                      IEEngineFill(FillColor, FillColor2, FillGradient, FillOpacity));
}

void IEDrawShape(TIECanvas* Canvas, TIEShape Shape, const TIEDrawBox& Box, const TIELineStyle& Border,
                 const TIEShapeFill& Fill, const TIEDrawPass& Pass, int32_t ShapeModifier) {
  // Modes other than 0 and 1 end here, before any points are generated or stored.
  if (Pass.Mode != 0 && Pass.Mode != 1) return;
  const int32_t borderWidth = IEEngineWidth(Border);
  const bool border = Border.Color != clNone && borderWidth >= 1;
  if (Fill.Color == clNone && !border) return;
  const double scale = FloatMin(Pass.XScale, Pass.YScale);
  // These three shapes look the same after a half turn, so at 0 or 180 degrees with a free aspect
  // ratio they are drawn directly. This path writes neither the cached nor the drawn points. Any
  // other angle, or a fixed ratio, takes the polygon path below.
  if ((Shape == iesEllipse || Shape == iesRectangle || Shape == iesRoundRect) && Box.Angle % 180 == 0 &&
      Box.AspectRatio == 0) {
    TIELineStyle scaled = Border;
    // The scaled border never falls below one pixel: width 3 at scale 0.1 is 0.3, which rounds to
    // 0 and is raised to 1.
    if (Pass.ScaleWidths && border) scaled.Width = float(std::max(1, IERoundInt32(scale * borderWidth)));
    // The corner size follows the scale even when ScaleWidths is off: 20 at scale 1, 10 at scale
    // 0.5.
    IEDrawEllipseOrRect(Canvas, Shape, Box, IERoundInt32(scale * 20), scaled, Fill);
    return;
  }
  TIEDPointsList scratch;
  TIEDPointsList& cached = Pass.CachedShapePoints ? *Pass.CachedShapePoints : scratch;
  // Points are generated only while the list is empty. A caller that keeps the list must empty it
  // when the shape, its modifier or the proportions of the box change, or the old outline is drawn
  // again.
  if (cached.PtCount == 0) {
    // The outline is generated in a 1000 x 1000 square and fitted to the box later; the ratio
    // tells the generator the real proportions. A width or height of 0 counts as ratio 1.
    const double ratio = Box.Height != 0 ? double(Box.Width) / Box.Height : 1.0;
    const std::vector<TPoint> pts =
        IEGenerateShapePoints(Shape, 0, 0, 1000, 1000, 0, false, ShapeModifier, ratio == 0 ? 1.0 : ratio);
    cached.SetPoints(pts);
  }
  // Border is passed unscaled because IEDrawPolyline applies the scale to the width itself;
  // passing a scaled one would apply it twice.
  IEDrawPolyline(Canvas, cached, true, Box, Border, Fill, Pass);
}

// The unnamed TSize is never written. The cached list belongs to the caller, so the outline
// survives from one call to the next.
void IEDrawShape(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                 double YScale, TIEShape Shape, int32_t ShapeModifier, int32_t Angle, double AspectRatio,
                 TColor BorderColor, int32_t BorderWidth, double BorderOpacity, bool ScaleBorder, TColor FillColor,
                 TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity, bool AntiAlias,
                 TIEDPointsList& CachedShapePoints, TIEDPointsList& DrawnPoints, uint8_t Mode, TSize&) {
  IEDrawShape(Canvas, Shape,
              {.X = X, .Y = Y, .Width = Width, .Height = Height, .Angle = Angle, .AspectRatio = AspectRatio},
              IEEngineLine(BorderColor, BorderWidth, iegpSolid, BorderOpacity, AntiAlias),
              IEEngineFill(FillColor, FillColor2, FillGradient, FillOpacity),
              {.Mode = Mode, .XScale = XScale, .YScale = YScale, .ScaleWidths = ScaleBorder,
               .CachedShapePoints = &CachedShapePoints, .DrawnPoints = &DrawnPoints},
              ShapeModifier);
}

void IEDrawPolyline(TIECanvas* Canvas, const TIEDPointsList& Points, bool Closed, const TIEDrawBox& Box,
                    const TIELineStyle& Line, const TIEShapeFill& Fill, const TIEDrawPass& Pass) {
  const int32_t n = Points.PtCount;
  if (n < 1 || !Points.Pts) return;
  const double XScale = Pass.XScale, YScale = Pass.YScale, AspectRatio = Box.AspectRatio;
  // Mode 1 keeps the drawn points only at scale 1; the other modes keep them at any scale,
  // converted back at the end.
  const bool store = Pass.DrawnPoints && !(Pass.Mode == 1 && (XScale != 1.0 || YScale != 1.0));
  // The last pixel of a box 100 wide lies 99 past its first, hence the minus one.
  int32_t X = Box.X, Y = Box.Y, Width = Box.Width - 1, Height = Box.Height - 1;
  // The direction is reversed and wrapped to one turn: 90 becomes 270, while 0 gives 360 and wraps
  // back to 0.
  const int32_t Angle = IEWrapAngle360Int(360 - IEWrapAngle360Int(Box.Angle));
  int32_t lw = Line.Color == clNone ? 0 : IEEngineWidth(Line);
  if (lw > 0 && Pass.ScaleWidths) lw = std::max(1, IERoundInt32(FloatMin(XScale, YScale) * lw));
  const bool gradient = HasGradient(Fill.Gradient, Fill.Color, Fill.Color2);
  bool flipX = false, flipY = false, swap = false;
  // With a free aspect ratio, quarter turns are done by mirroring and swapping the unit
  // coordinates, which needs no rotation or refitting. With a fixed ratio the flags stay off and
  // the rotation below does every angle.
  if (AspectRatio == 0) {
    flipX = Angle == 180 || Angle == 270;
    flipY = Angle == 90 || Angle == 180;
    swap = Angle == 90 || Angle == 270;
  }
  // The full box is remembered because X, Y, Width and Height are replaced by the fitted area when
  // an aspect ratio is set.
  const int32_t X0 = X, Y0 = Y, W0 = Width, H0 = Height;
  int32_t bx = X, by = Y, bw = Width, bh = Height;
  if (AspectRatio != 0) IEFitImageInArea(IERoundInt32(1000 * AspectRatio), 1000, bx, by, bw, bh, true, true, true, true, 0, false);
  // The line's thickness is taken off the usable size, which stops at 0 when the line is thicker
  // than the box.
  const double iw = std::max(0, bw - lw), ih = std::max(0, bh - lw);
  if (AspectRatio != 0) {
    X = bx;
    Y = by;
    Width = bw;
    Height = bh;
  }

  // Work goes on in a copy, so the caller's list, which may be a shape cache, keeps its original
  // coordinates.
  std::vector<TDPoint> pts(Points.Pts, Points.Pts + n);
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  IEGetDPolylineBounds(pts.data(), n, minX, maxX, minY, maxY);
  // The range is at least 1 so that a horizontal or vertical line, whose range is 0 on one axis,
  // does not divide by zero.
  const double rx = std::max(1.0, maxX - minX), ry = std::max(1.0, maxY - minY);
  // Half the line width, rounded up, keeps the stroke inside the box. For X = 10, Width = 100 and
  // a line of 4, the offset is 2 and iw is 95, so points run from 12 to 107.
  const int32_t off = (lw + 1) / 2;
  for (TDPoint& p : pts) {
    double u = (p.X - minX) / rx, v = (p.Y - minY) / ry;
    if (flipX) u = 1 - u;
    if (flipY) v = 1 - v;
    // The swap must follow the flips. For a box angle of 90 (Angle 270) the top left corner (0, 0)
    // is flipped to (1, 0) and swapped to (0, 1), the bottom left: a counter-clockwise turn on
    // screen.
    if (swap) std::swap(u, v);
    p = TDPoint{X + off + iw * u, Y + off + ih * v};
  }
  if (Angle % 90 != 0 || AspectRatio != 0) {
    IERotateDPoints(pts.data(), n, -double(Angle), double(IERoundInt32(lw / 2.0 + X + Width / 2.0)),
                    double(IERoundInt32(lw / 2.0 + Y + Height / 2.0)));
    // Rotating changes the extent of the points, so they are stretched back into the area they
    // were laid out in.
    IEStretchDPolyline(pts.data(), n,
                       TDRect{double(IERoundInt32(lw / 2.0 + X)), double(IERoundInt32(lw / 2.0 + Y)),
                              double(IERoundInt32(X + iw)), double(IERoundInt32(Y + ih))},
                       AspectRatio != 0);
  }
  // The stretch above used the fitted area; this one uses the whole box saved at the start, less
  // the line width.
  if (AspectRatio != 0)
    IEStretchDPolyline(pts.data(), n,
                       TDRect{double(IERoundInt32(lw / 2.0 + X0)), double(IERoundInt32(lw / 2.0 + Y0)),
                              double(X0 + std::max(0, W0 - lw)), double(Y0 + std::max(0, H0 - lw))},
                       true);

  // Modes 2 and 3 only compute: the canvas is left alone, but the points can still be stored
  // below.
  if (Pass.Mode != 2 && Pass.Mode != 3) {
    TSmoothingScope smoothing(Canvas);
    Canvas->SetSmoothingMode(Line.AntiAlias ? iesmAntialias : iesmBestPerformance);
    TIEPen* pen = Canvas->Pen();
    pen->SetColor(TColor(0x01010101)); // so the colour set next always reaches the pen
    if (lw < 1) {
      pen->SetStyle(psClear);
    } else {
      pen->SetStyle(Line.Style);
      pen->SetWidth(float(lw));
      pen->SetColor(Line.Color);
    }
    pen->SetMode(pmCopy);
    pen->SetLineJoin(ieljRound);
    pen->SetTransparency(Line.Transparency);
    TIEBrush* brush = Canvas->Brush();
    if (Fill.Color != clNone) {
      brush->SetColor(Fill.Color);
      brush->SetStyle(bsSolid);
      brush->SetTransparency(Fill.Transparency);
    } else {
      brush->SetStyle(bsClear);
    }
    if (gradient) {
      // With an aspect ratio set, these four values are the fitted area, so the gradient follows
      // that area and not the full box.
      brush->SetGradient(Fill.Gradient, TRect{X, Y, X + Width, Y + Height});
      brush->SetBackTransparency(Fill.Transparency);
      brush->SetBackColor(Fill.Color2);
    } else {
      brush->SetGradient(gpgNone, 0, 0);
    }
    if (Closed)
      Canvas->PolygonD(pts);
    else
      Canvas->PolylineD(pts);
    // As in IEDrawEllipseOrRect, the gradient is cleared so that it does not reach the caller's
    // next fill. Other pen and brush settings stay as set here.
    if (gradient) brush->SetGradient(gpgNone, 0, 0);
  }
  // Dividing by the scale turns the points back into unscaled coordinates: 50 at scale 2 is stored
  // as 25. The loop also stops at PtCount, so it never writes past what the list reports after
  // Allocate.
  if (store) {
    TIEDPointsList& drawn = *Pass.DrawnPoints;
    drawn.Allocate(n);
    for (int32_t i = 0; i < n && i < drawn.PtCount; ++i)
      drawn.Pts[i] = TDPoint{pts[size_t(i)].X / XScale, pts[size_t(i)].Y / YScale};
  }
}

void IEDrawPolyline(TIECanvas* Canvas, int32_t X, int32_t Y, int32_t Width, int32_t Height, double XScale,
                    double YScale, const TIEDPointsList& Points, bool Closed, TIEDPointsList& DrawnPoints,
                    TColor LineColor, int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity,
                    bool ScaleBorder, TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient,
                    double FillOpacity, int32_t Angle, double AspectRatio, bool AntiAlias, uint8_t Mode) {
  // No cached shape list is passed, since only IEDrawShape reads that field.
  IEDrawPolyline(Canvas, Points, Closed,
                 {.X = X, .Y = Y, .Width = Width, .Height = Height, .Angle = Angle, .AspectRatio = AspectRatio},
                 IEEngineLine(LineColor, LineWidth, LineStyle, LineOpacity, AntiAlias),
                 IEEngineFill(FillColor, FillColor2, FillGradient, FillOpacity),
                 {.Mode = Mode, .XScale = XScale, .YScale = YScale, .ScaleWidths = ScaleBorder,
                  .DrawnPoints = &DrawnPoints});
}

TSize TIECanvas::AdvancedDrawShape(int32_t X, int32_t Y, int32_t W, int32_t H, TIEShape Shape, int32_t ShapeModifier,
                                   int32_t ShapeAngle, TColor BorderColor, int32_t BorderWidth, double BorderOpacity,
                                   TColor FillColor, TColor FillColor2, TIEGDIPlusGradient FillGradient,
                                   double FillOpacity, bool UsePreferedAR, bool AntiAlias, bool CalculateOnly) {
  // CalculateOnly selects mode 3, which makes IEDrawShape return at once, so the canvas stays
  // untouched. A preferred aspect ratio other than 0 sends even ellipses and rectangles down the
  // polygon path.
  IEDrawShape(this, Shape,
              {.X = X,
               .Y = Y,
               .Width = W,
               .Height = H,
               .Angle = ShapeAngle,
               .AspectRatio = UsePreferedAR ? IEShapePreferredAspectRatio(Shape) : 0.0},
              IEEngineLine(BorderColor, BorderWidth, iegpSolid, BorderOpacity, AntiAlias),
              IEEngineFill(FillColor, FillColor2, FillGradient, FillOpacity), {.Mode = uint8_t(CalculateOnly ? 3 : 1)},
              ShapeModifier);
  // The engine leaves the size alone: the box asked for is the answer.
  return TSize{W, H};
}

TRect TIECanvas::AdvancedDrawPolyline(const std::vector<TPoint>& Points, bool PolylineClosed, TColor LineColor,
                                      int32_t LineWidth, TIEGPPenStyle LineStyle, double LineOpacity, TColor FillColor,
                                      TColor FillColor2, TIEGDIPlusGradient FillGradient, double FillOpacity,
                                      int32_t Angle, double AspectRatio, bool AntiAlias, bool CalculateOnly) {
  TIEDPointsList pts;
  pts.SetPoints(Points);
  int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
  // Without points the bounds stay 0, the engine returns before drawing and the result is an empty
  // rectangle.
  if (!Points.empty()) IEGetPolylineBounds(Points.data(), int32_t(Points.size()), minX, maxX, minY, maxY);
  IEDrawPolyline(this, pts, PolylineClosed,
                 {.X = minX, .Y = minY, .Width = maxX - minX, .Height = maxY - minY, .Angle = Angle,
                  .AspectRatio = AspectRatio},
                 IEEngineLine(LineColor, LineWidth, LineStyle, LineOpacity, AntiAlias),
                 IEEngineFill(FillColor, FillColor2, FillGradient, FillOpacity),
                 {.Mode = uint8_t(CalculateOnly ? 3 : 1)});
  // These are the bounds of the points as given; neither the rotation nor the line width is
  // included.
  return TRect{minX, minY, maxX, maxY};
}
