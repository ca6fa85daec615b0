/*
 * Converts lengths between pixels and physical units, measures distances and rectangles, snaps
 * coordinates and line ends, and steps zoom levels. Conversions pass through inches:
 * IEConvertUnits divides by one IEUnitsPerInch factor and multiplies by another. Measurements get
 * one scale per axis from IEUnitScaleFactors, apply it to pixel differences and only then combine
 * the axes, so unequal horizontal and vertical DPI are handled. The functions keep no state
 * between calls.
 */
#include "core/units.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/rtl/errors.h"
#include "core/rounding.h"

double IEUnitsPerInch(TIEUnits Unit, double DPI) {
  switch (Unit) {
  case ieuPixels:
    return DPI;
  case ieuInches:
    return 1.0;
  case ieuKM:
    return 2.54e-05;
  case ieuMeters:
    return 0.0254;
  case ieuCentimeters:
    return 2.54;
  case ieuMillimeters:
    return 25.4;
  case ieuMicrons:
    return 25400;
  case ieuNanometers:
    return 25400000;
  case ieuFeet:
    return 1.0 / 12;
  case ieuYards:
    return 1.0 / 36;
  case ieuMiles:
    return 1.0 / 63360;
  }
  // A value outside the listed units counts as inches.
  return 1.0;
}

double IEConvertUnits(TIEUnits FromUnit, TIEUnits ToUnit, double Value, double DPI) {
  if (FromUnit == ToUnit) return Value;
  if ((FromUnit == ieuPixels || ToUnit == ieuPixels) && DPI == 0)
    throw EIEException("Cannot convert pixels. DPI not set");
  // Example: 300 pixels at 150 DPI are 300 / 150 = 2 inches, and 2 * 25.4 gives 50.8 millimetres.
  return Value / IEUnitsPerInch(FromUnit, DPI) * IEUnitsPerInch(ToUnit, DPI);
}

void IEUnitScaleFactors(TIEUnits Unit, double& ScaleX, double& ScaleY, double DpiX, double DpiY) {
  // Catching a zero DPI here keeps the conversions below from raising, so measuring functions work
  // on images without a resolution.
  if (Unit == ieuPixels || DpiX == 0 || DpiY == 0) {
    ScaleX = 1.0;
    ScaleY = 1.0;
    return;
  }
  ScaleX = IEConvertUnits(ieuPixels, Unit, 1.0, DpiX);
  ScaleY = IEConvertUnits(ieuPixels, Unit, 1.0, DpiY);
}

double IEDistanceInUnits(TDPoint P1, TDPoint P2, TIEUnits Unit, double DpiX, double DpiY) {
  double sx = 1, sy = 1;
  IEUnitScaleFactors(Unit, sx, sy, DpiX, DpiY);
  const double dx = std::fabs(P2.X - P1.X) * sx;
  const double dy = std::fabs(P2.Y - P1.Y) * sy;
  return std::sqrt(dx * dx + dy * dy);
}

namespace {
void rectSidesInUnits(const TRect& R, TIEUnits Unit, double DpiX, double DpiY, double& w, double& h) {
  double sx = 1, sy = 1;
  IEUnitScaleFactors(Unit, sx, sy, DpiX, DpiY);
  // Widening to double before subtracting avoids int32 overflow for far apart edges; fabs accepts
  // a rectangle with swapped edges.
  w = std::fabs(double(R.Right) - R.Left) * sx;
  h = std::fabs(double(R.Bottom) - R.Top) * sy;
}
} // namespace

double IEAreaInUnits(const TRect& R, TIEUnits Unit, bool Ellipse, double DpiX, double DpiY) {
  double w = 0, h = 0;
  rectSidesInUnits(R, Unit, DpiX, DpiY, w, h);
  return Ellipse ? (w / 2) * (h / 2) * std::numbers::pi : w * h;
}

double IEPerimeterInUnits(const TRect& R, TIEUnits Unit, bool Ellipse, double DpiX, double DpiY) {
  double w = 0, h = 0;
  rectSidesInUnits(R, Unit, DpiX, DpiY, w, h);
  if (!Ellipse) return 2 * (w + h);
  const double a = w / 2, b = h / 2;
  return 2 * std::numbers::pi * std::sqrt((a * a + b * b) / 2);
}

int32_t IESnapToGrid(int32_t Mode, int32_t Offset, double Value, double Step) {
  if (Step == 0 || !std::isfinite(Step)) return static_cast<int32_t>(IERound(Value));
  // The bias t decides how far into a step a value must be before truncation reaches the next
  // line. It takes the sign of Value. With Mode 0, Offset 3, Step 10 and Value 9, t is 5, (9 + 5 -
  // 3) / 10 truncates to 1, and the result is 3 + 10 = 13.
  double t = Mode == 0 ? Step / 2 : (Mode > 0 ? Step / 3 : Step * 0.66);
  if (Value < 0) t = -t;
  const int64_t k = IETrunc((Value + t - Offset) / Step);
  // A fractional Step is multiplied by k before truncating, so rounding errors don't add up from
  // line to line: with Step 2.5, k = 3 gives 7.5 and then 7.
  return static_cast<int32_t>(Offset + IETrunc(static_cast<double>(k) * Step));
}

void IESnapLineDirection(int32_t X, int32_t Y, int32_t& EndX, int32_t& EndY) {
  // The differences are taken in 64 bits because two int32 coordinates can lie further apart than
  // int32 holds.
  const int64_t dx = int64_t(EndX) - X, dy = int64_t(EndY) - Y;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  if (ady > adx + 30) {
    EndX = X;
    return;
  }
  if (ady < adx - 30) {
    EndY = Y;
    return;
  }
  // Quadrants with their zero edges: (+x, +y] takes dx = 0, (+x, -y] takes dy = 0; a zero
  // difference with a non-positive other leaves the line alone.
  int sx = 0, sy = 0;
  if (dx >= 0 && dy > 0) {
    sx = 1;
    sy = 1;
  } else if (dx > 0 && dy <= 0) {
    sx = 1;
    sy = -1;
  } else if (dx < 0 && dy < 0) {
    sx = -1;
    sy = -1;
  } else if (dx < 0 && dy > 0) {
    sx = -1;
    sy = 1;
  } else {
    return;
  }
  // Only the shorter side changes. From (0, 0), an end at (100, 80) is within the 30 pixel band,
  // so EndY becomes 100; an end at (100, 40) was already made horizontal above.
  if (adx < ady)
    EndX = static_cast<int32_t>(X + sx * ady);
  else
    EndY = static_cast<int32_t>(Y + sy * adx);
}

namespace {
// Must stay ascending, since both scans in IENextZoomLevel take the first match. Ending at 500
// guarantees a match for any Current below 500.
constexpr int kZoomSteps[] = {1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,
                              14,  15,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,
                              50,  55,  60,  66,  73,  80,  88,  97,  106, 117, 129, 142, 156,
                              171, 189, 207, 228, 251, 276, 304, 334, 367, 400, 433, 466, 500};
// Guards the literal start index 51 of the downward scan; change both together when adding steps.
static_assert(sizeof(kZoomSteps) / sizeof(kZoomSteps[0]) == 52);
} // namespace

double IENextZoomLevel(bool ZoomIn, double Current, double Stop) {
  double candidate = 100;
  if (ZoomIn) {
    if (Current < 500) {
      for (int z : kZoomSteps)
        if (z > Current) {
          candidate = z;
          break;
        }
    } else {
      candidate = static_cast<double>((IETrunc(Current) / 100) * 100 + 100);
    }
  } else {
    if (Current > 500) {
      // Subtracting 1 first makes a whole hundred step down: 600 gives 599, then 500. Without it
      // 600 would stay at 600.
      candidate = static_cast<double>((IETrunc(Current - 1) / 100) * 100);
    } else {
      // 1 is the floor, kept when no table step is smaller than Current.
      candidate = 1;
      for (int i = 51; i >= 0; --i)
        if (kZoomSteps[i] < Current) {
          candidate = kZoomSteps[i];
          break;
        }
    }
  }
  // Stepping across the fitting zoom stops at it once.
  const int64_t tc = IETrunc(candidate), tcur = IETrunc(Current);
  // Example: zooming in from 100 proposes 106, so a Stop of 103 is returned instead. From 103 the
  // next call goes on to 106, because Stop then equals Current. Comparing whole percentages also
  // skips a Stop less than one percent away from where the zoom already is.
  if (Stop > 0 && Stop != Current && IETrunc(Stop) != tcur &&
      Stop > static_cast<double>(std::min(tc, tcur)) && Stop < static_cast<double>(std::max(tc, tcur)))
    candidate = Stop;
  return candidate;
}
