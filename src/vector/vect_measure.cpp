// Measuring objects and the measure hint of the vector view.
#include "vector/vect_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bitmap/canvas_helpers.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "vector/vect_view.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t truncTo(double v) { return int32_t(IETrunc(v)); }

} // namespace

std::vector<TIEVRulerTick> IEVRulerTicks(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double cx, double cy,
                                         double sx, double sy) {
  std::vector<TIEVRulerTick> ticks;
  const double dx = double(x2) - x1, dy = double(y2) - y1;
  const double length = std::hypot(dx, dy);
  if (length == 0 || cx * sx == 0 || cy * sy == 0) return ticks;
  const double cosT = dx / length, sinT = dy / length;
  const double stepX = 1.0 / (cx * sx * 10), stepY = 1.0 / (cy * sy * 10);
  const double ux = std::abs(stepX) * cosT, uy = std::abs(stepY) * sinT;
  const double spacing = std::hypot(ux, uy);
  if (!(spacing > 0) || !std::isfinite(spacing)) return ticks;
  int64_t stride = 1;
  for (int k = 0; spacing * double(stride) < IEVMinTickSpacing; ++k) stride *= k % 2 == 0 ? 5 : 2;
  const int32_t minX = std::min(x1, x2), maxX = std::max(x1, x2);
  const int32_t minY = std::min(y1, y2), maxY = std::max(y1, y2);
  for (int64_t i = 0;; i += stride) {
    const double px = x1 + double(i) * ux, py = y1 + double(i) * uy;
    const int32_t half = i % 10 == 0 ? truncTo(12 / sy) : i % 5 == 0 ? truncTo(8 / sy) : truncTo(6 / sy);
    const int32_t ix = int32_t(IERound(px)), iy = int32_t(IERound(py));
    if (ix >= minX && ix <= maxX && iy >= minY && iy <= maxY) {
      const int32_t ox = int32_t(IERound(-sinT * half)), oy = int32_t(IERound(cosT * half));
      ticks.push_back(TIEVRulerTick{TPoint{ix - ox, iy - oy}, TPoint{ix + ox, iy + oy}, i});
    }
    if (IETrunc(double(i) * spacing) >= length) break;
  }
  return ticks;
}

int32_t IEVDimensionFontSize(int32_t lfHeight, double sy, double LineLength,
                             const std::function<int32_t(int32_t Size)>& TextWidth) {
  const int32_t size = sy != 0 ? truncTo(std::abs(lfHeight) / sy) : 0;
  if (size >= 8) return size;
  for (int32_t s = 8; s >= 2; --s)
    if (TextWidth(s) <= LineLength) return s;
  return 2;
}

TIEVDimensionLayout IEVDimensionLayout(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEVRulerType Type,
                                       bool Horizon, double TextWidth, double sx, double sy) {
  TIEVDimensionLayout r;
  const double dx = double(x2) - x1, dy = double(y2) - y1;
  const double length = std::hypot(dx, dy);
  double rad = std::atan2(-dy, dx);
  if (rad < 0) rad += 2 * kPi;
  double deg = rad * 180 / kPi;
  if (deg >= 360) deg = 0;
  const double perp = rad + kPi / 2;
  r.BarDX = truncTo(truncTo(9 / sx) * std::cos(perp));
  r.BarDY = -truncTo(truncTo(9 / sy) * std::sin(perp));
  if (Horizon) {
    r.FromSecond = rad >= kPi / 2 - 1e-6 && rad <= 3 * kPi / 2;
    if (deg > 90 && deg <= 270) deg -= 180;
  }
  r.Escapement = truncTo(deg * 10);
  switch (Type) {
  case iertQuoteCenter:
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
  const double dx = std::abs(double(x2) - x1) * cx, dy = std::abs(double(y2) - y1) * cy;
  return std::sqrt(dx * dx + dy * dy);
}

std::string TVevozAdVect::FormatMeasure(double Value, TIEUnits Unit) const {
  char buf[64];
  const int32_t digits = std::clamp(fFloatDigits, 0, 18);
  std::snprintf(buf, sizeof buf, "%.*f", digits, Value);
  return std::string(buf) + " " + IEGlobalSettings()->MeasureUnits(Unit);
}

double TVevozAdVect::GetAngleValue(int32_t hobj) const {
  const TIEVObject* o = GetObj(hobj);
  if (!o) return 0;
  const auto& p = o->AnglePoints;
  for (const TPoint& q : p)
    if (q.X == IEVUnplaced) return 0;
  // Angles counter-clockwise as seen on the screen (y grows downwards).
  const double a1 = std::atan2(-(double(p[0].Y) - p[1].Y), double(p[0].X) - p[1].X);
  const double a3 = std::atan2(-(double(p[2].Y) - p[1].Y), double(p[2].X) - p[1].X);
  double deg = (a3 - a1) * 180 / kPi;
  deg = std::fmod(deg, 360.0);
  if (deg < 0) deg += 360;
  return deg >= 360 ? 0 : deg;
}

std::string TVevozAdVect::AngleText(int32_t hobj) const {
  double v = GetAngleValue(hobj);
  if (fObjAngleShowSmall && v >= 180) v = 360 - v;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(fFloatDigits, 0, 18), v);
  return std::string(buf) + "\u00B0";
}

std::string TVevozAdVect::MeasureHintText(int32_t PressX, int32_t PressY, int32_t X, int32_t Y, double& Value) {
  TIEVValType type = ievtLength;
  std::string suffix;
  if (fMouseInteractVt.Contains(miArea)) {
    Value = GetSelectionArea();
    type = ievtArea;
    suffix = "\u00B2";
  } else if (fMouseInteractVt.Contains(miLineLen)) {
    Value = GetSelectionLen();
  } else if (fMouseInteractVt.Contains(miDragLen)) {
    // Both end pixels count, whichever way the drag went.
    const double w = (std::abs(double(X) - PressX) + 1) * fCoefX * fMapping.D100ZoomX();
    const double h = (std::abs(double(Y) - PressY) + 1) * fCoefY * fMapping.D100ZoomY();
    Value = std::sqrt(w * w + h * h);
  } else {
    Value = 0;
  }
  if (Value == 0) Value = fLastHintValue;
  fLastHintValue = Value;
  std::string text = FormatMeasure(Value, fMUnit) + suffix;
  if (OnMeasureHint) OnMeasureHint(this, text, Value);
  if (OnPresentMeasure) OnPresentMeasure(this, text, Value, type);
  return text;
}

void TVevozAdVect::DrawMeasureHint(int32_t X, int32_t Y, const std::string& Text) {
  EraseMeasureHint();
  if (X == IEVUnplaced && Y == IEVUnplaced) X = fHintX, Y = fHintY;
  X = std::max(0, X);
  Y = std::max(0, Y);
  TCanvas* canvas = Surface()->Canvas();
  int32_t bx = X, by = Y;
  IEDrawTextBox(canvas, bx, by, fMeasureHintBorder1, fMeasureHintBorder2, ClientWidth(), ClientHeight(),
                fHintSaveBitmap.get(), fMeasureHintBrush.get(), fMeasureHintFont.get(), Text);
  fHintSavePos = TPoint{bx, by};
  fHintDrawn = true;
  fHintText = Text;
  fHintX = X;
  fHintY = Y;
  SurfaceDrawn();
}

void TVevozAdVect::EraseMeasureHint() {
  if (!fHintDrawn) return;
  fHintDrawn = false;
  if (fHintSaveBitmap->Width() <= 1) return;
  Surface()->Canvas()->Draw(fHintSavePos.X, fHintSavePos.Y, fHintSaveBitmap.get());
  SurfaceDrawn();
}

void TVevozAdVect::showHint(bool Show) {
  if (!Show) {
    EraseMeasureHint();
    return;
  }
  if (!fShowHint || ClientWidth() <= 0 || ClientHeight() <= 0) return;
  double value = 0;
  DrawMeasureHint(fHintX, fHintY, MeasureHintText(0, 0, 0, 0, value));
}
