// Measuring objects and the measure hint of the vector view.
#include "vector/vect_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>

#include "bitmap/canvas_helpers.h"
#include "bitmap/dialog_helpers.h"
#include "bitmap/ie_canvas.h"
#include "layers/layer.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/unicode.h"
#include "vector/paint_limits.h"
#include "vector/vect_text.h"
#include "vector/vect_view.h"

namespace {

// Goes through IETrunc first, so each length and size in this file loses its fraction by the same
// rule before it becomes a 32-bit pixel count.
int32_t truncTo(double v) { return int32_t(IETrunc(v)); }

} // namespace

std::vector<TIEVRulerTick> IEVRulerTicks(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double cx, double cy,
                                         double sx, double sy) {
  std::vector<TIEVRulerTick> ticks;
  const double dx = double(x2) - x1, dy = double(y2) - y1;
  const double length = std::hypot(dx, dy);
  // Leaves before the divisions below: length divides the direction, and cx * sx and cy * sy
  // divide the steps. The caller gets an empty list and draws no ticks.
  if (length == 0 || cx * sx == 0 || cy * sy == 0) return ticks;
  const double cosT = dx / length, sinT = dy / length;
  // Drawing pixels per tenth of a unit on each axis. With cx = 0.05 units per image pixel and sx =
  // 1, a tenth takes 1 / (0.05 * 1 * 10) = 2 pixels.
  const double stepX = 1.0 / (cx * sx * 10), stepY = 1.0 / (cy * sy * 10);
  // The absolute value drops the sign of the coefficients, so the direction of the walk comes from
  // cosT and sinT alone and leads from the first end towards the second.
  const double ux = std::abs(stepX) * cosT, uy = std::abs(stepY) * sinT;
  const double spacing = std::hypot(ux, uy);
  // Written as a negated comparison so that NaN is turned away too. A spacing of 0 must not reach
  // the next loop, because no stride would ever lift it to IEVMinTickSpacing.
  if (!(spacing > 0) || !std::isfinite(spacing)) return ticks;
  int64_t stride = 1;
  // The stride grows 1, 5, 10, 50, 100 and so on. A spacing of 0.3 gives 0.3, then 1.5 at stride
  // 5, then 3.0 at stride 10, which is enough, so every tenth tick remains.
  for (int k = 0; spacing * double(stride) < IEVMinTickSpacing; ++k) stride *= k % 2 == 0 ? 5 : 2;
  const int32_t minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const int32_t minY = std::min(y1, y2), maxY = std::max(y1, y2);
  // i stays the true tick number and not a loop count, so thinning changes neither the half-length
  // chosen below nor the figure that the drawing code derives from Index.
  for (int64_t i = 0;; i += stride) {
    const double px = x1 + double(i) * ux, py = y1 + double(i) * uy;
    // The test for 10 has to come before the test for 5, since multiples of 10 pass both. At
    // stride 10 or more, all the ticks left are of the longest sort.
    const int32_t half = i % 10 == 0 ? truncTo(12 / sy) : i % 5 == 0 ? truncTo(8 / sy) : truncTo(6 / sy);
    const int32_t ix = int32_t(IERound(px)), iy = int32_t(IERound(py));
    // The walk goes one step past the end before it stops, and this test drops such a tick. On a
    // horizontal ruler from 0 to 100 with a spacing of 30, the tick at 120 is computed but not
    // kept.
    if (ix >= minX && ix <= maxX && iy >= minY && iy <= maxY) {
      // (-sinT, cosT) is the ruler's direction turned by a right angle. For a ruler running to the
      // right it gives ox = 0 and oy = half, so B lies below the line, and that is the end where
      // drawRuler puts the figures.
      const int32_t ox = int32_t(IERound(-sinT * half)), oy = int32_t(IERound(cosT * half));
      ticks.push_back(TIEVRulerTick{TPoint{ix - ox, iy - oy}, TPoint{ix + ox, iy + oy}, i});
    }
    // Tested after the tick is stored, so tick 0 is always considered. The loop ends because the
    // spacing is above 0 and i keeps growing.
    if (IETrunc(double(i) * spacing) >= length) break;
  }
  return ticks;
}

int32_t IEVDimensionFontSize(int32_t lfHeight, double sy, double LineLength,
                             const std::function<int32_t(int32_t Size)>& TextWidth) {
  // A height of -24 at sy = 2 gives size 12, as the sign is ignored. With sy = 0 the size counts
  // as 0, which leads to the search below instead of a division by zero.
  const int32_t size = sy != 0 ? truncTo(std::abs(lfHeight) / sy) : 0;
  if (size >= 8) return size;
  // Tries the larger sizes first, so the first that fits is the largest. TextWidth may have side
  // effects: drawRuler's version sets the canvas font at every call.
  for (int32_t s = 8; s >= 2; --s)
    if (TextWidth(s) <= LineLength) return s;
  return 2;
}

TIEVDimensionLayout IEVDimensionLayout(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEVRulerType Type,
                                       bool Horizon, double TextWidth, double sx, double sy) {
  TIEVDimensionLayout r;
  const double dx = double(x2) - x1, dy = double(y2) - y1;
  const double length = std::hypot(dx, dy);
  // dy is negated because y grows downwards, which makes the angle counter-clockwise as seen. The
  // next step moves it from atan2's range of -pi to pi into 0 to 2 pi.
  double rad = std::atan2(-dy, dx);
  if (rad < 0) rad += 2 * std::numbers::pi;
  double deg = rad * 180 / std::numbers::pi;
  // A tiny negative angle plus 2 pi can round to a full turn. It is brought back to 0 so that the
  // escapement stays below 3600.
  if (deg >= 360) deg = 0;
  const double perp = rad + std::numbers::pi / 2;
  // The 9 pixel half-bar is scaled per axis and laid off at a right angle to the line. A
  // horizontal line at sx = sy = 1 gets BarDX = 0 and BarDY = -9; the minus sign again turns the
  // angle's upward y into the screen's downward one.
  r.BarDX = truncTo(truncTo(9 / sx) * std::cos(perp));
  r.BarDY = -truncTo(truncTo(9 / sy) * std::sin(perp));
  if (Horizon) {
    r.FromSecond = rad >= std::numbers::pi / 2 - 1e-6 && rad <= 3 * std::numbers::pi / 2;
    // Turns text that would stand on its head by half a turn. For a line drawn from right to left,
    // deg goes from 180 to 0 and FromSecond is set, so the text starts at the left-hand end and
    // still reads to the right.
    if (deg > 90 && deg <= 270) deg -= 180;
  }
  r.Escapement = truncTo(deg * 10);
  switch (Type) {
  case iertQuoteCenter:
    // Start goes negative when even the smallest font is wider than the line. Centred text of 120
    // pixels on a line of 100 starts at -10 and hangs over both ends equally.
    r.Start = (length - TextWidth) / 2;
    break;
  case iertQuoteEnd:
    r.Start = length - TextWidth;
    break;
  default:
    r.Start = 0;
    break;
  }
  return r;
}

TRect IEVLabelBox(const TIEVObject& Obj, int32_t w, int32_t h) {
  const bool atEnd = Obj.LabelPosition == ielEnd;
  const TPoint anchor = atEnd ? TPoint{Obj.x2, Obj.y2} : TPoint{Obj.x1, Obj.y1};
  const TPoint far = atEnd ? TPoint{Obj.x1, Obj.y1} : TPoint{Obj.x2, Obj.y2};
  // With w = 50, an anchor at x = 100 and the far end at 40 give a box from 100 to 150; an anchor
  // at 40 and the far end at 100 give -10 to 40. When both ends share an x, the box goes to the
  // right.
  const int32_t left = anchor.X < far.X ? anchor.X - w : anchor.X;
  int32_t top;
  if (Obj.LabelBorder == ielRectangle)
    top = anchor.Y < far.Y ? anchor.Y - h : anchor.Y;
  else
    top = anchor.Y - h / 2;
  return TRect{left, top, left + w, top + h};
}

// ---- The view's measurements ----

double TVevozAdVect::RulerLength(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEUnits Unit) const {
  double cx = 1, cy = 1;
  UnitCoefficients(Unit, cx, cy);
  // Each axis is scaled before the two are combined, because cx and cy may differ. At 0.1 units
  // per pixel, 30 by 40 pixels become 3 and 4, and the length 5. Taking the difference in double
  // keeps far-apart coordinates from overflowing.
  const double dx = std::abs(double(x2) - x1) * cx, dy = std::abs(double(y2) - y1) * cy;
  return std::sqrt(dx * dx + dy * dy);
}

std::string TVevozAdVect::FormatMeasure(double Value, TIEUnits Unit) const {
  char buf[64];
  // The clamp keeps a negative setting from reaching printf, which would ignore it and print six
  // decimals. snprintf cuts off whatever does not fit in the buffer.
  const int32_t digits = std::clamp(fVS.FloatDigits, 0, 18);
  std::snprintf(buf, sizeof buf, "%.*f", digits, Value);
  return std::string(buf) + " " + IEGlobalSettings()->MeasureUnits(Unit);
}

// Turns from the arm through point 0 to the arm through point 2, counter-clockwise about point 1,
// with a result from 0 up to but not including 360. It is 0 for an unknown object and while any of
// the three points is still unplaced.
double TVevozAdVect::GetAngleValue(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o) return 0;
  const auto& p = o->AnglePoints;
  for (const TPoint& q : p)
    if (q.X == IEVUnplaced) return 0;
  // Angles counter-clockwise as seen on the screen (y grows downwards).
  const double a1 = std::atan2(-(double(p[0].Y) - p[1].Y), double(p[0].X) - p[1].X);
  const double a3 = std::atan2(-(double(p[2].Y) - p[1].Y), double(p[2].X) - p[1].X);
  // Arms pointing right and then up give 90 degrees. The same arms placed in the other order give
  // -90, which the correction below turns into 270.
  double deg = (a3 - a1) * 180 / std::numbers::pi;
  deg = std::fmod(deg, 360.0);
  if (deg < 0) deg += 360;
  // Adding 360 to a tiny negative remainder can round to exactly 360, which is returned as 0.
  return deg >= 360 ? 0 : deg;
}

std::string TVevozAdVect::AngleText(int32_t hobj) const {
  double v = GetAngleValue(hobj);
  // A value of 270 is written as 90, while 180 stays 180. drawAngle tests the same setting and the
  // same limit to choose the side for its arc, so the two have to change together.
  if (fVS.ObjAngleShowSmall && v >= 180) v = 360 - v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(fVS.FloatDigits, 0, 18), v);
  return std::string(buf) + "\u00B0";
}

// The interaction modes are tried in the order area, line length, dragged length, and the first
// one set decides. Both events fire on every call, so a mere redraw through showHint raises them
// too.
std::string TVevozAdVect::MeasureHintText(int32_t PressX, int32_t PressY, int32_t X, int32_t Y, double& Value) {
  TIEVValType type = ievtLength;
  std::string suffix;
  if (fVS.MouseInteractVt.Contains(miArea)) {
    Value = GetSelectionArea();
    type = ievtArea;
    suffix = "\u00B2";
  } else if (fVS.MouseInteractVt.Contains(miLineLen)) {
    Value = GetSelectionLen();
  } else if (fVS.MouseInteractVt.Contains(miDragLen)) {
    // Both end pixels count, whichever way the drag went.
    const double w = (std::abs(double(X) - PressX) + 1) * fVS.CoefX * fMapping.D100ZoomX();
    const double h = (std::abs(double(Y) - PressY) + 1) * fVS.CoefY * fMapping.D100ZoomY();
    Value = std::sqrt(w * w + h * h);
  } else {
    Value = 0;
  }
  // A measurement of 0 shows the last value instead. LastHintValue is also what releaseCreated
  // hands to OnDragLenEnd when a measuring drag ends.
  if (Value == 0) Value = fVS.LastHintValue;
  fVS.LastHintValue = Value;
  std::string text = FormatMeasure(Value, fVS.MUnit) + suffix;
  if (OnMeasureHint) OnMeasureHint(this, text, Value);
  if (OnPresentMeasure) OnPresentMeasure(this, text, Value, type);
  return text;
}

void TVevozAdVect::DrawMeasureHint(int32_t X, int32_t Y, const std::string& Text) {
  // The old hint has to go first. The save bitmap is about to be reused for the new place, and the
  // old box could not be taken off the surface afterwards.
  EraseMeasureHint();
  if (X == IEVUnplaced && Y == IEVUnplaced) X = fVS.HintX, Y = fVS.HintY;
  X = std::max(0, X);
  Y = std::max(0, Y);
  TCanvas* canvas = Surface()->Canvas();
  // The box position is kept apart from the requested one: bx and by tell EraseMeasureHint where
  // to put the saved pixels back, while HintX and HintY remember the point asked for, so that
  // showHint can draw there again.
  int32_t bx = X, by = Y;
  IEDrawTextBox(canvas, bx, by, fVS.MeasureHintBorder1, fVS.MeasureHintBorder2, ClientWidth(), ClientHeight(),
                fVS.HintSaveBitmap.get(), fVS.MeasureHintBrush.get(), fVS.MeasureHintFont.get(), Text);
  fVS.HintSavePos = TPoint{bx, by};
  fVS.HintDrawn = true;
  fVS.HintX = X;
  fVS.HintY = Y;
  SurfaceDrawn();
}

void TVevozAdVect::EraseMeasureHint() {
  if (!fVS.HintDrawn) return;
  // Cleared before the early return as well, so a hint with nothing saved is not tried again.
  fVS.HintDrawn = false;
  if (fVS.HintSaveBitmap->Width() <= 1) return;
  Surface()->Canvas()->Draw(fVS.HintSavePos.X, fVS.HintSavePos.Y, fVS.HintSaveBitmap.get());
  SurfaceDrawn();
}

void TVevozAdVect::showHint(bool Show) {
  // Hiding does not look at ShowHint, so a hint still on the surface can be taken away after the
  // setting has been switched off.
  if (!Show) {
    EraseMeasureHint();
    return;
  }
  if (!fVS.ShowHint || ClientWidth() <= 0 || ClientHeight() <= 0) return;
  double value = 0;
  DrawMeasureHint(fVS.HintX, fVS.HintY, MeasureHintText(0, 0, 0, 0, value));
}

// ---- Drawing rulers, angles and line labels ----

namespace {

std::u16string FaceNameUtf16(const LOGFONTW& lf) {
  // The name field holds 32 characters, and the search is bounded by that, so a name filling the
  // whole field without a terminator is read no further.
  const char16_t* f = lf.lfFaceName;
  return std::u16string(f, std::find(f, f + 32, u'\0'));
}

// The canvas font in the object's face and colour at a point size, unturned.
// A ruler's figures are written in the Greek character set on a Greek system.
void measureFont(TIECanvas* C, const TIEVObject& o, int32_t Size, bool Ruler = false) {
  TFont* F = C->Font();
  const LOGFONTW lf = o.LogFont ? *o.LogFont : LOGFONTW();
  F->SetName(IEUtf16ToUtf8(FaceNameUtf16(lf)));
  F->SetCharset(Ruler && IEVSystemTextCharset() == IEV_GREEK_CHARSET ? IEV_GREEK_CHARSET : lf.lfCharSet);
  F->SetStyle(TFontStyles());
  // Text is measured unturned with this font. Callers that want turned text set the orientation
  // after they have taken the extent.
  F->SetOrientation(0);
  F->SetSize(Size);
  F->SetColor(o.PenColor);
}

// The cell of a text tw x th whose top left is at (x, y), turned by Deg degrees about it.
void growTurnedText(TRect& plim, double x, double y, double tw, double th, double Deg) {
  // Turns the four corners and grows plim by each one. At 90 degrees the corner (tw, 0) lands at
  // (x, y - tw), straight up, and (0, th) at (x + th, y).
  const double a = Deg * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
  for (const auto& [u, v] : {std::pair{0.0, 0.0}, std::pair{tw, 0.0}, std::pair{0.0, th}, std::pair{tw, th}})
    IEVGrowPaintLimit(plim, int32_t(std::lround(x + u * c + v * s)), int32_t(std::lround(y - u * s + v * c)));
}

} // namespace

// With measureOnly the same geometry is worked out and plim grows as usual, but nothing is
// painted. The canvas font is given back on both the normal and the throwing path; pen and brush
// keep what the drawing methods set.
void TVevozAdVect::drawMeasureObject(TIECanvas* C, TIEVObject& o, int32_t hobj, int32_t f, bool toScreen, double zx,
                                     double zy, TRect& plim, bool measureOnly) {
  TFont keep;
  keep.Assign(C->Font());
  const int32_t keepOrientation = C->Font()->Orientation();
  try {
    if (o.Kind == iekRULER)
      drawRuler(C, o, f, toScreen, zx, zy, plim, measureOnly);
    else if (o.Kind == iekANGLE)
      drawAngle(C, o, hobj, f, toScreen, zy, plim, measureOnly);
    else if (o.Kind == iekLINELABEL)
      drawLabelBox(C, o, f, toScreen, zy, plim, measureOnly);
  } catch (...) {
    C->Font()->Assign(&keep);
    C->Font()->SetOrientation(keepOrientation);
    throw;
  }
  C->Font()->Assign(&keep);
  C->Font()->SetOrientation(keepOrientation);
}

void TVevozAdVect::drawRuler(TIECanvas* C, TIEVObject& o, int32_t f, bool toScreen, double zx, double zy, TRect& plim,
                             bool measureOnly) {
  const int32_t L = o.Layer;
  const int32_t X1 = ObjMapX(o.x1, toScreen, L, f), Y1 = ObjMapY(o.y1, toScreen, L, f);
  const int32_t X2 = ObjMapX(o.x2, toScreen, L, f), Y2 = ObjMapY(o.y2, toScreen, L, f);
  // Ends that fall on one pixel after mapping draw nothing. This also keeps the length below from
  // being 0 when the direction is divided by it.
  if (X1 == X2 && Y1 == Y2) return;
  // Image pixels per drawing pixel, the inverse of the zoom: zx = 2 gives 0.5. A zoom of 0 counts
  // as 1.
  const double sx = zx != 0 ? 1 / zx : 1, sy = zy != 0 ? 1 / zy : 1;
  TIEPen* pen = C->Pen();
  pen->SetMode(pmCopy);
  pen->SetWidth(float(o.PenWidth));
  pen->SetStyle(psSolid);
  pen->SetColor(o.PenColor);
  C->Brush()->SetStyle(bsClear);
  const int32_t lfHeight = o.LogFont ? o.LogFont->lfHeight : 0;
  if (!measureOnly) C->DrawLine(X1, Y1, X2, Y2);
  IEVGrowPaintLimit(plim, X1, Y1), IEVGrowPaintLimit(plim, X2, Y2);
  const double length = std::hypot(double(X2) - X1, double(Y2) - Y1);
  if (o.RulerType == iertRuler) {
    measureFont(C, o, std::max(3, truncTo(std::abs(lfHeight) / sy)), true);
    double cx = 1, cy = 1;
    UnitCoefficients(o.RulerUnit, cx, cy);
    const double ux = (double(X2) - X1) / length, uy = (double(Y2) - Y1) / length;
    for (const TIEVRulerTick& t : IEVRulerTicks(X1, Y1, X2, Y2, cx, cy, sx, sy)) {
      if (!measureOnly) C->DrawLine(t.A.X, t.A.Y, t.B.X, t.B.Y);
      IEVGrowPaintLimit(plim, t.A.X, t.A.Y), IEVGrowPaintLimit(plim, t.B.X, t.B.Y);
      if (t.Index % 10 != 0) continue;
      // The number stands beyond the tick's outer end, clear of the tick.
      const std::string label = std::to_string(t.Index / 10);
      const TSize ext = C->GDITextExtent(label);
      // Starting at B, the text's centre goes one text height further along the tick, and half the
      // extent is then taken off to reach the top left. With a text 12 high under a horizontal
      // ruler, the figures stand 6 to 18 pixels below the tick.
      const int32_t tx = t.B.X + int32_t(std::lround(-uy * ext.cy)) - ext.cx / 2;
      const int32_t ty = t.B.Y + int32_t(std::lround(ux * ext.cy)) - ext.cy / 2;
      if (!measureOnly) C->GDITextOut(tx, ty, label);
      IEVGrowPaintLimit(plim, tx - 15, ty - 15), IEVGrowPaintLimit(plim, tx + ext.cx + 15, ty + ext.cy + 15);
    }
    return;
  }
  // A dimension line: its length in the ruler's unit along it, a bar at each end.
  const double value = RulerLength(o.x1, o.y1, o.x2, o.y2, o.RulerUnit);
  // The value was computed from the stored coordinates, not the mapped ones, so zooming leaves the
  // written length alone. The event below is raised on measuring passes too.
  std::string text = FormatMeasure(value, o.RulerUnit);
  if (OnPresentMeasure) OnPresentMeasure(this, text, value, ievtLength);
  // The blank joins the text before it is measured, so it counts in the fit and keeps the figures
  // clear of the end bar.
  if (o.RulerType == iertQuoteBegin) text = " " + text;
  if (o.RulerType == iertQuoteEnd) text += " ";
  const int32_t size = IEVDimensionFontSize(lfHeight, sy, length, [&](int32_t s) {
    measureFont(C, o, s, true);
    return C->GDITextExtent(text).cx;
  });
  // Set again because the search may not have touched the font at all: for a size of 8 or more,
  // IEVDimensionFontSize returns without calling the lambda.
  measureFont(C, o, size, true);
  const TSize ext = C->GDITextExtent(text);
  const TIEVDimensionLayout lay =
      IEVDimensionLayout(X1, Y1, X2, Y2, o.RulerType, fVS.ObjRulerQuoteHorizon, ext.cx, sx, sy);
  for (const TPoint& e : {TPoint{X1, Y1}, TPoint{X2, Y2}}) {
    if (!measureOnly) C->DrawLine(e.X - lay.BarDX, e.Y - lay.BarDY, e.X + lay.BarDX, e.Y + lay.BarDY);
    IEVGrowPaintLimit(plim, e.X - lay.BarDX, e.Y - lay.BarDY),
        IEVGrowPaintLimit(plim, e.X + lay.BarDX, e.Y + lay.BarDY);
  }
  // The text's foot stands on the line, read along the escapement.
  const double deg = lay.Escapement / 10.0, a = deg * std::numbers::pi / 180;
  const double dx = std::cos(a), dy = -std::sin(a);
  const TPoint s = lay.FromSecond ? TPoint{X2, Y2} : TPoint{X1, Y1};
  const double px = s.X + dx * lay.Start, py = s.Y + dy * lay.Start;
  // Moves the top left one text height away from the line, at right angles to the reading
  // direction. Unturned, this is simply ty = py - ext.cy, with the text standing on the line.
  const double tx = px - ext.cy * std::sin(a), ty = py - ext.cy * std::cos(a);
  C->Font()->SetOrientation(lay.Escapement);
  if (!measureOnly) C->GDITextOut(int32_t(std::lround(tx)), int32_t(std::lround(ty)), text);
  growTurnedText(plim, tx, ty, ext.cx, ext.cy, deg);
}

void TVevozAdVect::drawAngle(TIECanvas* C, TIEVObject& o, int32_t hobj, int32_t f, bool toScreen, double zy,
                             TRect& plim, bool measureOnly) {
  const auto& P = o.AnglePoints;
  // The first point is placed first, so without it there is nothing to draw.
  if (P[0].X == IEVUnplaced) return;
  const double sy = zy != 0 ? 1 / zy : 1;
  TIEPen* pen = C->Pen();
  pen->SetMode(pmCopy);
  pen->SetWidth(float(o.PenWidth));
  pen->SetStyle(psSolid);
  pen->SetColor(o.PenColor);
  C->Brush()->SetStyle(bsClear);
  measureFont(C, o, std::max(3, truncTo(std::abs(o.LogFont ? o.LogFont->lfHeight : 0) / sy)));
  std::vector<TPoint> pts;
  for (const TPoint& p : P) {
    if (p.X == IEVUnplaced) break;
    pts.push_back(TPoint{ObjMapX(p.X, toScreen, o.Layer, f), ObjMapY(p.Y, toScreen, o.Layer, f)});
  }
  if (!measureOnly && pts.size() > 1) C->Polyline(pts);
  for (const TPoint& p : pts) IEVGrowPaintLimit(plim, p.X, p.Y);
  if (pts.size() < 3) return;
  // The value can be looked up for a heap object or for the object being set up; with other
  // negative handles the text stays empty.
  const std::string text = hobj >= 0 || hobj == IEV_NEW_OBJECT ? AngleText(hobj) : std::string();
  const TSize ext = C->GDITextExtent(text);
  const TPoint v = pts[1];
  if (!measureOnly) C->GDITextOut(v.X, v.Y, text);
  IEVGrowPaintLimit(plim, v.X + ext.cx, v.Y + ext.cy);
  const int32_t d1 = truncTo(std::hypot(double(pts[0].X) - v.X, double(pts[0].Y) - v.Y));
  const int32_t d3 = truncTo(std::hypot(double(pts[2].X) - v.X, double(pts[2].Y) - v.Y));
  // A quarter of the shorter arm: arms of 100 and 60 pixels give a radius of 15. Arms shorter than
  // 4 pixels give 0, and the arc is left out.
  const int32_t r = std::min(d1, d3) / 4;
  if (r <= 0) return;
  // The arc spans the angle whose value is written: counter-clockwise from the first arm to the
  // third, or the other way round for the small angle.
  const bool small = fVS.ObjAngleShowSmall && GetAngleValue(hobj) >= 180;
  // For the small angle the arms change places. A value of 270 is written as 90, and the arc then
  // runs from the third point to the first.
  const TPoint& from = small ? pts[2] : pts[0];
  const TPoint& to = small ? pts[0] : pts[2];
  if (!measureOnly) C->Arc(v.X - r, v.Y - r, v.X + r + 1, v.Y + r + 1, from.X, from.Y, to.X, to.Y);
  IEVGrowPaintLimit(plim, v.X - r, v.Y - r), IEVGrowPaintLimit(plim, v.X + r + 1, v.Y + r + 1);
}

void TVevozAdVect::drawLabelBox(TIECanvas* C, TIEVObject& o, int32_t f, bool toScreen, double zy, TRect& plim,
                                bool measureOnly) {
  if (!o.Text || o.Text->empty()) return;
  const int32_t L = o.Layer;
  // A copy with mapped ends, since IEVLabelBox reads them from an object. The stored coordinates
  // must stay in image pixels.
  TIEVObject mapped(static_cast<const TIEVObjectValues&>(o));
  mapped.x1 = ObjMapX(o.x1, toScreen, L, f), mapped.y1 = ObjMapY(o.y1, toScreen, L, f);
  mapped.x2 = ObjMapX(o.x2, toScreen, L, f), mapped.y2 = ObjMapY(o.y2, toScreen, L, f);
  const LOGFONTW lf = o.LogFont ? *o.LogFont : LOGFONTW();
  if (o.LogFont) {
    const uint8_t q = IEVFontQualityByte(o.FontQuality);
    // Written only when it differs, so an ordinary repaint does not ask for mutable access to the
    // font record.
    if (o.LogFont->lfQuality != q) o.LogFont.Mutable().lfQuality = q;
  }
  TFont* F = C->Font();
  IEVApplyLogFont(F, lf, truncTo(lf.lfHeight * zy));
  F->SetColor(o.PenColor);
  const std::string text = IEUtf16ToUtf8(*o.Text);
  // The extent is needed for unturned text, because the offsets below apply the turn themselves.
  // The escapement is set right afterwards for the drawing.
  F->SetOrientation(0);
  const TSize ext = C->GDITextExtent(text);
  F->SetOrientation(lf.lfEscapement);
  const int32_t w = ext.cx, h = ext.cy;
  const TRect box = IEVLabelBox(mapped, w, h);
  const double a = lf.lfEscapement / 10.0 * std::numbers::pi / 180, ca = std::cos(a), sa = std::sin(a);
  const int32_t wb = box.Right - box.Left, hb = box.Bottom - box.Top;
  // Centres the turned text in the box. Unturned, the height cancels out and the offset is 0; at
  // 90 degrees it is (h + w) / 2, so text running upwards reaches equally far above and below the
  // middle.
  const int32_t yoff = truncTo(hb - ca * h + sa * w) / 2;
  int32_t xoff;
  if (o.TextAlign == iejLeft)
    xoff = truncTo(std::abs(sa * h));
  else if (o.TextAlign == iejRight)
    xoff = truncTo(wb - ca * w);
  else
    xoff = truncTo(wb - ca * w - sa * h) / 2;
  if (!measureOnly) {
    C->Brush()->SetColor(o.LabelBrushColor);
    C->Brush()->SetStyle(o.LabelBrushStyle);
    C->Pen()->SetColor(o.PenColor);
    C->Pen()->SetStyle(o.LabelBorder == ielNone ? psClear : psSolid);
    // The ellipse is drawn h taller than the box at the top and at the bottom, and the paint limit
    // at the end is widened by the same amount.
    if (o.LabelBorder == ielRoundRect)
      C->RoundRect(box.Left, box.Top, box.Right + 1, box.Bottom + 1, 10, 10);
    else if (o.LabelBorder == ielEllipse)
      C->Ellipse(box.Left, box.Top - h, box.Right + 1, box.Bottom + 1 + h);
    else
      C->Rectangle(box.Left, box.Top, box.Right + 1, box.Bottom + 1);
    C->Brush()->SetStyle(bsClear);
    C->GDITextRect(box, box.Left + xoff, box.Top + yoff, text);
    // Kept in image coordinates for finding the label under the mouse.
    auto back = [&](int32_t v, bool X) {
      // Undoes the drawing factor f before the view's own mapping, with anything below 1 counted
      // as 1. When not drawing to the screen, the result is already in image pixels.
      v /= std::max(f, 1);
      if (!toScreen) return v;
      if (fVS.ObjAnchorToLayers && L >= 0 && L < LayersCount())
        return X ? GetLayer(L)->ConvXScr2Bmp(v) : GetLayer(L)->ConvYScr2Bmp(v);
      return X ? XScr2Bmp(v, false) : YScr2Bmp(v, false);
    };
    // gripAt reads this box to let the label be caught with the mouse. It is set while painting,
    // not on a measuring pass, so it describes the label as last drawn.
    o.DrawnLabelBox = TRect{back(box.Left, true), back(box.Top, false), back(box.Right, true), back(box.Bottom, false)};
  }
  IEVGrowPaintLimit(plim, box.Left, box.Top), IEVGrowPaintLimit(plim, box.Right + 1, box.Bottom + 1);
  if (o.LabelBorder == ielEllipse)
    IEVGrowPaintLimit(plim, box.Left, box.Top - h),
        IEVGrowPaintLimit(plim, box.Right + 1, box.Bottom + 1 + h);
}
