// The drawing canvas: creation and state, lines, curves, shapes, gradients and transforms.
#include "bitmap/ie_canvas.h"

#include <algorithm>
#include <cmath>

#include "bitmap/gdip_binding.h"
#include "bitmap/metafile.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Saturates instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int32_t ClampInt(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

std::vector<GpPoint> ToGp(const std::vector<TPoint>& Points) {
  std::vector<GpPoint> out;
  out.reserve(Points.size());
  for (const TPoint& p : Points)
    out.push_back(GpPoint{p.X, p.Y});
  return out;
}

// Without a settings object GDI+ counts as enabled, and the constructor's own argument decides.
bool GlobalUseGDIPlus() {
  TIEGlobalSettings* s = IEGlobalSettings();
  return s == nullptr || s->UseGDIPlus();
}

} // namespace

// ---- TIECanvasTextStyling ----

void TIECanvasTextStyling::Reset() {
  // The field is written directly, so OnSizeChange does not fire on a reset as it can through
  // SetBorderWidth.
  fBorderWidth = 0;
  BorderColor = 0;
  BorderLineJoin = ieljMiter;
  FillTransparency1 = 255;
  FillTransparency2 = 255;
  FillColor2 = 0x0000FF;
  FillGradient = gpgNone;
}

void TIECanvasTextStyling::Assign(const TIECanvasTextStyling* Source) {
  if (!Source) return;
  BorderColor = Source->BorderColor;
  BorderLineJoin = Source->BorderLineJoin;
  FillTransparency1 = Source->FillTransparency1;
  FillTransparency2 = Source->FillTransparency2;
  FillColor2 = Source->FillColor2;
  FillGradient = Source->FillGradient;
  // The width goes last because its setter may call OnSizeChange, and a handler then finds the
  // other values already copied.
  SetBorderWidth(Source->BorderWidth());
}

void TIECanvasTextStyling::SetBorderWidth(int32_t Value) {
  // An unchanged width returns before the event, so a handler that sets the same width again does
  // not loop.
  if (Value == fBorderWidth) return;
  fBorderWidth = Value;
  if (OnSizeChange) OnSizeChange(this);
}

void TIECanvasTextStyling::SetStyle(const TIETextStyle& Style, int32_t BorderWidth) {
  SetBorderWidth(BorderWidth);
  BorderColor = Style.BorderColor;
  BorderLineJoin = Style.LineJoin;
  FillTransparency1 = Style.FillTransparency1;
  FillTransparency2 = Style.FillTransparency2;
  FillColor2 = Style.FillColor2;
  FillGradient = Style.FillGradient;
}

// ---- Creation ----

TIECanvas::TIECanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus, TBitmap* Bitmap) : fCanvas(Canvas) {
  // Tested before anything is acquired, so there is nothing to undo on this path.
  if (!fCanvas) throw EIEException("A drawing canvas needs a canvas");
  // Both the global setting and the caller must agree. The drawing methods branch on this flag,
  // and False sends them to the toolkit canvas or makes them do nothing.
  fUseGDIPlus = GlobalUseGDIPlus() && UseGDIPlus;
  if (fUseGDIPlus) {
    // The library reference is taken before the pen, the brush and the graphics object are made.
    // fHoldsReference records that ReleaseGraphics owes one unload.
    IEGDIPLoadLibrary();
    fHoldsReference = true;
  }
  try {
    fPen = std::make_unique<TIEPen>(fCanvas->Pen());
    fBrush = std::make_unique<TIEBrush>(fCanvas->Brush());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the reference has to
    // be given back here.
    if (fHoldsReference) IEGDIPUnloadLibrary(false);
    throw;
  }
  fTextStyling = std::make_unique<TIECanvasTextStyling>();
  fTypographicDrawText = true;
  if (fUseGDIPlus) {
    // The canvas state is saved before GDI+ attaches to it, and ReleaseGraphics restores it once
    // the graphics object is gone.
    fSavedDC = fCanvas->SaveDC();
    const GpStatus s = Bitmap ? GdipCreateFromHDC2(fCanvas, Bitmap, &fGraphics) : GdipCreateFromHDC(fCanvas, &fGraphics);
    if (s != Ok || !fGraphics) {
      // Undoes the earlier steps in reverse: pen and brush first, then the canvas state, and the
      // library last because the others depend on it.
      fPen.reset();
      fBrush.reset();
      fCanvas->RestoreDC(fSavedDC);
      IEGDIPUnloadLibrary(false);
      IERaise(IEERR_GDIPLUS_OBJECT, 21001);
    }
  }
  // The setters return early when the value equals the stored one. Starting from the invalid
  // values makes the first SetSmoothingMode below reach GDI+.
  fSmoothingMode = iesmInvalid;
  fInterpolationMode = ieiiInvalid;
  if (AntiAlias) {
    SetSmoothingMode(iesmAntialias);
    SetTextRendering(ietrTextRenderingHintAntiAlias);
  } else {
    SetSmoothingMode(iesmBestPerformance);
    SetTextRendering(ietrTextRenderingHintSystemDefault);
  }
}

TIECanvas::~TIECanvas() {
  // The handler runs first, while the pen, brush and graphics object can still be used.
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      // A destructor cannot report it; the canvas is released all the same.
    }
  }
  // Pen and brush go before ReleaseGraphics, which may drop the library reference they rely on.
  fBrush.reset();
  fPen.reset();
  fTextStyling.reset();
  ReleaseGraphics();
}

void TIECanvas::ReleaseGraphics() {
  // The graphics object is deleted before RestoreDC, so that GDI+ has let go of the canvas when
  // its state is put back. Clearing the pointer and the flag below makes a second call do nothing,
  // which matters because ~TIEEmptyCanvas calls this before the base destructor does.
  if (fGraphics) {
    GdipDeleteGraphics(fGraphics);
    fGraphics = nullptr;
    if (fCanvas) fCanvas->RestoreDC(fSavedDC);
  }
  if (fHoldsReference) {
    fHoldsReference = false;
    IEGDIPUnloadLibrary(false);
  }
}

TIEEmptyCanvasBitmap::TIEEmptyCanvasBitmap() : fTempBitmap(std::make_unique<TBitmap>()) {
  fTempBitmap->SetPixelFormat(pf24bit);
}
TIEEmptyCanvasBitmap::~TIEEmptyCanvasBitmap() = default;

// TIECanvas draws on the temporary bitmap's canvas, so the bitmap must exist first. Bases are
// built in the order of the class declaration, not of this list, so TIEEmptyCanvasBitmap has to
// stay ahead of TIECanvas there.
TIEEmptyCanvas::TIEEmptyCanvas() : TIEEmptyCanvasBitmap(), TIECanvas(fTempBitmap->Canvas(), true, true) {}
TIEEmptyCanvas::~TIEEmptyCanvas() {
  ReleaseGraphics();
}

// ---- Properties ----

void TIECanvas::SetSmoothingMode(TIECanvasSmoothingMode Value) {
  if (Value == fSmoothingMode) return;
  fSmoothingMode = Value;
  // This enum runs one above GDI+'s own numbering, hence the subtraction; SetInterpolationMode
  // does the same, while SetTextRendering passes its value unchanged.
  if (fGraphics) GdipSetSmoothingMode(fGraphics, int(Value) - 1);
}

void TIECanvas::SetInterpolationMode(TIECanvasInterpolationMode Value) {
  if (Value == fInterpolationMode) return;
  fInterpolationMode = Value;
  if (fGraphics) GdipSetInterpolationMode(fGraphics, int(Value) - 1);
}

void TIECanvas::SetTextRendering(TIETextRenderingHintMode Value) {
  fTextRendering = Value;
  if (fGraphics) GdipSetTextRenderingHint(fGraphics, int(Value));
}

void TIECanvas::SetLineStyle(const TIELineStyle& Style) {
  // The style's antialiasing is applied to the whole canvas and stays in force for whatever is
  // drawn next.
  SetSmoothingMode(Style.AntiAlias ? iesmAntialias : iesmBestPerformance);
  TIEPen* pen = fPen.get();
  if (Style.Color == clNone || !(Style.Width > 0)) {
    // A missing colour or a width that isn't positive makes the pen invisible; its previous width,
    // colour and transparency stay stored in it.
    pen->SetStyle(psClear);
  } else {
    pen->SetStyle(Style.Style);
    pen->SetWidth(Style.Width);
    pen->SetColor(Style.Color);
    pen->SetTransparency(Style.Transparency);
  }
  pen->SetMode(pmCopy);
  pen->SetLineJoin(Style.Join);
  pen->SetLineStartCap(Style.StartCap);
  pen->SetLineEndCap(Style.EndCap);
}

void TIECanvas::SetPenPos(TPoint Value) {
  fPenPos = Value;
  // GDI+ has no current position, so fPenPos serves LineTo there; the toolkit canvas keeps its
  // own, which has to be moved along.
  if (!fUseGDIPlus) fCanvas->SetPenPos(Value);
}

// ---- Lines and curves ----

void TIECanvas::MoveTo(int32_t X, int32_t Y) {
  fPenPos = Point(X, Y);
  if (!fUseGDIPlus) fCanvas->MoveTo(X, Y);
}

void TIECanvas::LineTo(int32_t X, int32_t Y) {
  if (fUseGDIPlus) {
    // The line starts at fPenPos and its end becomes the new position, so successive calls
    // continue one another as they do on the toolkit canvas.
    GdipDrawLine(fGraphics, fPen->GHandle(), float(fPenPos.X), float(fPenPos.Y), float(X), float(Y));
    fPenPos = Point(X, Y);
  } else {
    fCanvas->LineTo(X, Y);
    fPenPos = Point(X, Y);
  }
}

void TIECanvas::DrawLine(double X1, double Y1, double X2, double Y2) {
  if (fUseGDIPlus) {
    GdipDrawLine(fGraphics, fPen->GHandle(), float(X1), float(Y1), float(X2), float(Y2));
  } else {
    // The two-point polygon gives the line without MoveTo and LineTo, so fPenPos stays where it
    // was. The coordinates become integers here, while the GDI+ branch keeps their fractions.
    fCanvas->Polygon({Point(ClampInt(IETrunc(X1)), ClampInt(IETrunc(Y1))),
                      Point(ClampInt(IETrunc(X2)), ClampInt(IETrunc(Y2)))});
  }
}

void TIECanvas::DrawCurvedLine(double X1, double Y1, double X2, double Y2, double Curve, bool CalcOnly,
                               TRect& plim) {
  const TPoint p1 = Point(IERoundInt32(X1), IERoundInt32(Y1)), p2 = Point(IERoundInt32(X2), IERoundInt32(Y2));
  double start = 0, radius = 0, sweep = 0;
  IECalcCurveArc(p1, p2, Curve, start, radius, sweep);
  // The negated comparison also catches a NaN radius. Nothing is drawn in these cases and plim is
  // left untouched.
  if (!(radius >= 1) || !std::isfinite(radius)) return;
  // 35 equal steps give 36 points with both ends included: a sweep of 70 degrees advances 2
  // degrees at a time.
  const double step = sweep / 35;
  // p1 lies on the circle at angle start, so going one radius from it in the opposite direction,
  // start - 180, reaches the centre.
  const TPoint centre = IEPointOnEllipse(p1, radius, radius, start - 180);
  std::vector<TPoint> pts;
  pts.reserve(36);
  for (int i = 0; i <= 35; ++i) {
    const TPoint p = IEPointOnEllipse(centre, radius, radius, start + i * step);
    // The limits grow with CalcOnly as well, so a caller can measure the curve without drawing it.
    IEExpandRectToPoint(plim, p.X, p.Y);
    pts.push_back(p);
  }
  if (!CalcOnly) DrawCurvedLine(pts);
}

void TIECanvas::DrawCurvedLine(double X1, double Y1, double X2, double Y2, double Curve) {
  // An inside-out box, with minimum sides huge and maximum sides hugely negative, so that the
  // first point would set all four. The result is discarded here.
  TRect scratch{2000000000, 2000000000, -2000000000, -2000000000};
  DrawCurvedLine(X1, Y1, X2, Y2, Curve, false, scratch);
}

void TIECanvas::DrawCurvedLine(const std::vector<TPoint>& Points) {
  if (!fUseGDIPlus || Points.empty()) return;
  const std::vector<GpPoint> pts = ToGp(Points);
  // GDI+ runs a smooth spline through the points, which is why 36 of them are enough to look like
  // an arc.
  GdipDrawCurveI(fGraphics, fPen->GHandle(), pts.data(), int(pts.size()));
}

void TIECanvas::DrawLinesPath(const std::vector<TDPoint>& Points) {
  if (!fUseGDIPlus || Points.size() < 2) return;
  GpPath* path = nullptr;
  if (GdipCreatePath(FillModeAlternate, &path) != Ok) return;
  // The segments go into one path so that the pen's line join applies at the inner points; drawn
  // separately, each piece would get its own end caps.
  for (size_t i = 0; i + 1 < Points.size(); ++i)
    GdipAddPathLine(path, float(Points[i].X), float(Points[i].Y), float(Points[i + 1].X), float(Points[i + 1].Y));
  GdipDrawPath(fGraphics, fPen->GHandle(), path);
  GdipDeletePath(path);
}

// ---- Shapes ----

void TIECanvas::FillRect(const TRect& Rect) {
  if (!fUseGDIPlus) {
    fCanvas->FillRect(Rect);
    return;
  }
  int32_t x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  IEOrderCoordinates(x1, y1, x2, y2);
  // The sides are subtracted in 64 bits because opposite extremes would overflow 32. A box from 10
  // to 20 is passed as 9 wide, the same size Rectangle uses.
  GdipFillRectangle(fGraphics, fBrush->GHandle(), float(x1), float(y1), float(int64_t(x2) - x1 - 1),
                    float(int64_t(y2) - y1 - 1));
}

void TIECanvas::Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!fUseGDIPlus) {
    fCanvas->Rectangle(X1, Y1, X2, Y2);
    return;
  }
  IEOrderCoordinates(X1, Y1, X2, Y2);
  // Right and bottom are exclusive. For X from 10 to 20 the width is 9, so a one-pixel outline has
  // its far side at 19, the last column inside the box.
  const float x = float(X1), y = float(Y1), w = float(int64_t(X2) - X1 - 1), h = float(int64_t(Y2) - Y1 - 1);
  GdipFillRectangle(fGraphics, fBrush->GHandle(), x, y, w, h);
  // The outline follows the fill so that it lies on top of it.
  if (fPen->Width() > 0) GdipDrawRectangle(fGraphics, fPen->GHandle(), x, y, w, h);
}

void TIECanvas::Ellipse(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!fUseGDIPlus) {
    fCanvas->Ellipse(X1, Y1, X2, Y2);
    return;
  }
  // Widened to 64 bits so that the half-pen shifts below cannot overflow near the ends of the
  // 32-bit range.
  int64_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  // Thick pens on tiny or reversed boxes: the corners move so the outline keeps its place.
  if (fPen->Width() != 1) {
    const int64_t hw = IERound(double(fPen->Width()) / 2);
    if (x1 > x2) x1 += hw;
    // These tests run in sequence and each sees the corners as the earlier ones left them, so
    // their order matters. With a pen of width 4 and X from 10 to 12, hw is 2: x2 is set to 12,
    // then x1 equals x2 - hw and moves to 8, which gives a width of 3.
    if (x1 <= x2 && hw >= x2 - x1 - 1) x2 = x1 + hw;
    if (x1 > x2 && hw >= x1 - x2 - 1) x2 = x1 - hw;
    if (y1 > y2) y1 += hw;
    if (y2 >= y1 && hw >= y2 - y1 - 1) y2 = y1 + hw;
    if (y1 > y2 && hw >= y1 - y2 - 1) y2 = y1 - hw;
    if (x1 == x2 - hw) x1 -= hw;
    if (y1 == y2 - hw) y1 -= hw;
    if (x1 == x2) {
      x1 -= hw + 1;
      y2 -= hw + 1;
    }
    if (y1 == y2) {
      y1 -= hw + 1;
      y2 -= hw + 1;
    }
    if (x1 > x2) {
      x1 -= hw;
      x2 -= hw - 1;
    }
  }
  const float x = float(x1), y = float(y1), w = float(x2 - x1 - 1), h = float(y2 - y1 - 1);
  GdipFillEllipse(fGraphics, fBrush->GHandle(), x, y, w, h);
  if (fPen->Width() > 0) GdipDrawEllipse(fGraphics, fPen->GHandle(), x, y, w, h);
}

void TIECanvas::RoundRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  if (!fUseGDIPlus) {
    fCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  IEOrderCoordinates(X1, Y1, X2, Y2);
  int64_t W = int64_t(X2) - X1, H = int64_t(Y2) - Y1;
  // A corner box is limited to the rectangle's own size: for a width of 30, an X3 of 50 becomes
  // 30.
  const int64_t ew = std::min<int64_t>(X3, W), eh = std::min<int64_t>(Y3, H);
  int64_t rw = ew, rh = eh;
  GpPath* path = nullptr;
  if (GdipCreatePath(FillModeAlternate, &path) != Ok) return;
  // The arcs run clockwise from the top left. GDI+ joins each one to the next with a straight
  // edge, so their order forms the outline.
  GdipAddPathArc(path, float(X1), float(Y1), float(rw), float(rh), 180, 90);
  // A corner box of exactly 20 leaves a one-pixel step in the toolkit's rounding: match it.
  if (ew == 20) {
    // The far edge does not move. With X1 = 0 and X2 = 100 the right-hand boxes start at 99 - 20 -
    // 1 = 78 and are 21 wide, ending at 99, just as 79 + 20 would. The first arc, added above,
    // keeps its size of 20.
    ++rw;
    --W;
  }
  if (eh == 20) {
    ++rh;
    --H;
  }
  GdipAddPathArc(path, float(X1 + W - ew - 1), float(Y1), float(rw), float(rh), 270, 90);
  GdipAddPathArc(path, float(X1 + W - ew - 1), float(Y1 + H - eh - 1), float(rw), float(rh), 0, 90);
  GdipAddPathArc(path, float(X1), float(Y1 + H - eh - 1), float(rw), float(rh), 90, 90);
  // Closing the figure adds the left edge, from the last arc back to the first.
  GdipClosePathFigure(path);
  GdipFillPath(fGraphics, fBrush->GHandle(), path);
  if (fPen->Width() > 0) GdipDrawPath(fGraphics, fPen->GHandle(), path);
  GdipDeletePath(path);
}

void TIECanvas::Polygon(const std::vector<TPoint>& Points) {
  if (!fUseGDIPlus) {
    fCanvas->Polygon(Points);
    return;
  }
  if (Points.empty()) return;
  const std::vector<GpPoint> pts = ToGp(Points);
  // With the alternate rule, areas that a self-crossing outline covers twice stay unfilled.
  GdipFillPolygonI(fGraphics, fBrush->GHandle(), pts.data(), int(pts.size()), FillModeAlternate);
  GdipDrawPolygonI(fGraphics, fPen->GHandle(), pts.data(), int(pts.size()));
}

namespace {
// PolygonD and PolylineD both come through here, so fractions of a pixel are rounded away even
// when GDI+ does the drawing.
std::vector<TPoint> Rounded(const std::vector<TDPoint>& Points) {
  std::vector<TPoint> out;
  out.reserve(Points.size());
  for (const TDPoint& p : Points)
    out.push_back(Point(IERoundInt32(p.X), IERoundInt32(p.Y)));
  return out;
}
} // namespace

void TIECanvas::PolygonD(const std::vector<TDPoint>& Points) {
  Polygon(Rounded(Points));
}

void TIECanvas::Polyline(const std::vector<TPoint>& Points) {
  if (!fUseGDIPlus) {
    fCanvas->Polyline(Points);
    return;
  }
  if (Points.empty()) return;
  const std::vector<GpPoint> pts = ToGp(Points);
  GdipDrawLinesI(fGraphics, fPen->GHandle(), pts.data(), int(pts.size()));
}

void TIECanvas::PolylineD(const std::vector<TDPoint>& Points) {
  Polyline(Rounded(Points));
}

void TIECanvas::Pie(float X, float Y, float Width, float Height, float StartAngle, float SweepAngle) {
  // This form has no toolkit counterpart: without GDI+ nothing is drawn.
  if (!fUseGDIPlus) return;
  GdipFillPie(fGraphics, fBrush->GHandle(), X, Y, Width, Height, StartAngle, SweepAngle);
  GdipDrawPie(fGraphics, fPen->GHandle(), X, Y, Width, Height, StartAngle, SweepAngle);
}

namespace {
// A toolkit-style arc (box, start point, end point, counter-clockwise) as a start angle and a
// sweep of the antialiased layer.
void GdiArcAngles(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4,
                  float& Start, float& Sweep) {
  const TPoint c = Point(int32_t((int64_t(X1) + X2) / 2), int32_t((int64_t(Y1) + Y2) / 2));
  const TPoint s = Point(X3, Y3), e = Point(X4, Y4);
  // A counter-clockwise arc from start to end covers the same curve as a clockwise one from end to
  // start. GDI+ sweeps clockwise for positive angles, so the end point supplies the start angle,
  // negated below because its angles grow downwards.
  const double a = IERadToDeg(IELineAngle(c.X, c.Y, e.X, e.Y));
  double sweep = IERadToDeg(IEVertexAngle(s, c, e));
  // The start and end on opposite sides of the centre: a half ellipse.
  auto sq = [](TPoint p, TPoint q) {
    const double dx = double(p.X) - q.X, dy = double(p.Y) - q.Y;
    return dx * dx + dy * dy;
  };
  // A sweep near 0 can mean that the points coincide or that they face each other. With centre
  // (50,50), start (100,50) and end (0,50), the squared chord is 10000 against 2500 for each
  // radius, so it is a half ellipse. For coinciding points the chord is 0 and the sweep stays as
  // it is.
  const bool chordLongest = sq(s, e) >= sq(c, s) && sq(s, e) >= sq(c, e);
  if (sweep <= 0.001 && chordLongest) sweep = 180;
  Start = float(-a);
  Sweep = float(sweep);
}
} // namespace

void TIECanvas::Pie(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (!fUseGDIPlus) {
    fCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  float start = 0, sweep = 0;
  GdiArcAngles(X1, Y1, X2, Y2, X3, Y3, X4, Y4, start, sweep);
  const float x = float(X1), y = float(Y1), w = float(int64_t(X2) - X1 + 1), h = float(int64_t(Y2) - Y1 + 1);
  GdipFillPie(fGraphics, fBrush->GHandle(), x, y, w, h, start, sweep);
  GdipDrawPie(fGraphics, fPen->GHandle(), x, y, w, h, start, sweep);
}

void TIECanvas::Arc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3, int32_t X4, int32_t Y4) {
  if (!fUseGDIPlus) {
    fCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  float start = 0, sweep = 0;
  GdiArcAngles(X1, Y1, X2, Y2, X3, Y3, X4, Y4, start, sweep);
  GdipDrawArc(fGraphics, fPen->GHandle(), float(X1), float(Y1), float(int64_t(X2) - X1 + 1),
              float(int64_t(Y2) - Y1 + 1), start, sweep);
}

void TIECanvas::Arc(double X1, double Y1, double X2, double Y2, double Radius, bool Invert, bool CalcOnly,
                    TRect& plim) {
  if (!fUseGDIPlus || !std::isfinite(Radius)) return;
  // A negative radius means the same circle size with the arc on the other side, so it is folded
  // into Invert.
  if (Radius < 0) {
    Radius = -Radius;
    Invert = !Invert;
  }
  // Swapping the end points reverses the chord's direction, which puts the centre on its other
  // side.
  if (Invert) {
    std::swap(X1, X2);
    std::swap(Y1, Y2);
  }
  const double dx = X2 - X1, dy = Y2 - Y1;
  const double a = std::atan2(dy, dx), d = std::sqrt(dx * dx + dy * dy);
  // No circle of this radius reaches two points further apart than its diameter, and equal points
  // give no direction. Leaving here keeps the argument of asin at 1 or less and avoids dividing by
  // zero below.
  if (d > 2 * Radius || d == 0) return;
  const double half = std::asin(d / (2 * Radius));
  const double h = std::cos(half) * Radius;
  // The centre is h away from the chord's midpoint, at right angles to the chord. From (0,0) to
  // (6,0) with radius 5, d is 6 and h is 4, so the centre is (3,4); the arc starts at about -126.9
  // degrees and sweeps 73.7.
  const double cx = X1 + dx / 2 - (dy / d) * h, cy = Y1 + dy / 2 + (dx / d) * h;
  if (!CalcOnly)
    GdipDrawArc(fGraphics, fPen->GHandle(), float(cx - Radius), float(cy - Radius), float(2 * Radius),
                float(2 * Radius), float((a - half) * 180 / M_PI - 90), float(2 * half * 180 / M_PI));
  // The limits take in the whole circle, not just the drawn part: with centre (3,4) and radius 5
  // they grow to (-2,-1) and (8,9).
  IEExpandRectToPoint(plim, IERoundInt32(cx - Radius), IERoundInt32(cy - Radius));
  IEExpandRectToPoint(plim, IERoundInt32(cx + Radius), IERoundInt32(cy + Radius));
}

void TIECanvas::Arc(double X1, double Y1, double X2, double Y2, double Radius, bool Invert) {
  TRect scratch{2000000000, 2000000000, -2000000000, -2000000000};
  Arc(X1, Y1, X2, Y2, Radius, Invert, false, scratch);
}

void TIECanvas::GradientFillRect(const TRect& aRect, TIEGDIPlusGradient Dir) {
  // The gradient is tied to this rectangle, so it is set just before the fill and removed after
  // it; the brush's current colours are used.
  fBrush->SetGradient(Dir, aRect);
  FillRect(aRect);
  fBrush->SetGradient(gpgNone, 0, 0);
}

void TIECanvas::GradientFillRect(const TRect& aRect, TColor FromColor, TColor ToColor, TIEGDIPlusGradient Dir) {
  // The brush is shared by the whole canvas, so its colours and transparencies are saved here and
  // put back after the fill. The gradient is not saved: it ends as gpgNone.
  const TColor color = fBrush->Color(), back = fBrush->BackColor();
  const int32_t transparency = fBrush->Transparency(), backTransparency = fBrush->BackTransparency();
  fBrush->SetGradient(Dir, aRect);
  fBrush->SetColor(FromColor);
  fBrush->SetTransparency(255);
  // Without a gradient direction both colours are the same, so ToColor has no influence.
  fBrush->SetBackColor(Dir == gpgNone ? FromColor : ToColor);
  fBrush->SetBackTransparency(255);
  FillRect(aRect);
  fBrush->SetGradient(gpgNone, 0, 0);
  fBrush->SetColor(color);
  fBrush->SetTransparency(transparency);
  fBrush->SetBackColor(back);
  fBrush->SetBackTransparency(backTransparency);
}

void TIECanvas::Draw(TIEMetafile* Metafile, double x, double y, float width, float height) {
  if (!fUseGDIPlus || !Metafile || !Metafile->Handle()) return;
  GdipDrawImageRect(fGraphics, Metafile->Handle(), float(x), float(y), width, height);
}

void TIECanvas::SetCompositingMode(TIECanvasCompositingMode Mode, TIECanvasCompositingQuality Quality) {
  if (!fUseGDIPlus) return;
  GdipSetCompositingMode(fGraphics, int(Mode));
  GdipSetCompositingQuality(fGraphics, int(Quality));
}

void TIECanvas::SetClipRect(const TRect& r) {
  if (!fUseGDIPlus) return;
  // The new rectangle replaces the current clip instead of being intersected with it. Its full
  // size is used, without the minus 1 of the shapes: 10 to 20 is 10 wide.
  GdipSetClipRect(fGraphics, float(r.Left), float(r.Top), float(int64_t(r.Right) - r.Left),
                  float(int64_t(r.Bottom) - r.Top), CombineModeReplace);
}

void TIECanvas::Rotate(double Angle) {
  // Prepending applies the rotation to coordinates before the transform already set, so a
  // Translate followed by Rotate turns the drawing about the translated origin.
  if (fUseGDIPlus) GdipRotateWorldTransform(fGraphics, float(Angle), MatrixOrderPrepend);
}

void TIECanvas::Translate(double dx, double dy) {
  if (fUseGDIPlus) GdipTranslateWorldTransform(fGraphics, float(dx), float(dy), MatrixOrderPrepend);
  // The toolkit canvas is shifted too, with or without GDI+, but by whole pixels.
  fCanvas->OffsetViewportOrg(ClampInt(IETrunc(dx)), ClampInt(IETrunc(dy)));
}

void TIECanvas::ResetTransform() {
  if (fUseGDIPlus) GdipResetWorldTransform(fGraphics);
}

void TIECanvas::Flush() {
  // The synchronous flush returns once pending drawing is finished, which matters before the
  // pixels are read by other means.
  if (fUseGDIPlus) GdipFlush(fGraphics, FlushIntentionSync);
}

// ---- Overlays ----

void TIECanvas::DrawLines(const std::vector<std::array<int32_t, 4>>& Lines, TColor LineColor, int32_t LineWidth,
                          TIEGPPenStyle LineStyle) {
  // clNone, a negative width and iegpSolid each leave that pen property as it is. Whatever is
  // changed stays changed after the call.
  if (LineColor != clNone) fPen->SetColor(LineColor);
  if (LineWidth >= 0) fPen->SetWidth(float(LineWidth));
  if (LineStyle != iegpSolid) fPen->SetStyle(IEGPPenStyleToPenStyle(LineStyle));
  for (const auto& l : Lines)
    DrawLine(l[0], l[1], l[2], l[3]);
}

void TIECanvas::DrawRects(const std::vector<TRect>& Rects, TColor LineColor, int32_t LineWidth, bool Ellipses,
                          TBrushStyle BrushStyle) {
  fBrush->SetStyle(BrushStyle);
  if (LineColor != clNone) fPen->SetColor(LineColor);
  if (LineWidth >= 0) fPen->SetWidth(float(LineWidth));
  for (const TRect& r : Rects) {
    // These rectangles include their right and bottom edges, while the shape methods exclude them.
    // Left 10 and Right 20 are passed as 10 and 21, which Rectangle draws 10 wide with its far
    // side at 20. The clamp keeps the added 1 from overflowing.
    const int32_t right = ClampInt(int64_t(r.Right) + 1), bottom = ClampInt(int64_t(r.Bottom) + 1);
    if (Ellipses)
      Ellipse(r.Left, r.Top, right, bottom);
    else
      Rectangle(r.Left, r.Top, right, bottom);
  }
}
