#pragma once
// Lengths in real-world units, grid snapping and zoom steps, for the layers, the measuring tools
// and the image view. Only IEConvertUnits raises (pixels with no DPI).
#include <cstdint>

#include "core/defs.h"
#include "platform/rtl/types.h"

// Units per inch of a unit: DPI for ieuPixels, 2.54 for centimetres, 1/12 for feet, ...
double IEUnitsPerInch(TIEUnits Unit, double DPI);
// Value in FromUnit expressed in ToUnit. The same unit returns Value unchanged; a conversion from
// or to pixels with DPI 0 raises EIEException "Cannot convert pixels. DPI not set".
double IEConvertUnits(TIEUnits FromUnit, TIEUnits ToUnit, double Value, double DPI);
// The size of one pixel in Unit horizontally and vertically; both 1.0 for ieuPixels or when a
// DPI is 0 (the measurement then stays in pixels).
void IEUnitScaleFactors(TIEUnits Unit, double& ScaleX, double& ScaleY, double DpiX, double DpiY);
// Distance, area and perimeter of pixel geometry measured in Unit. The rectangle's sides are
// |Right - Left| and |Bottom - Top|; with Ellipse the inscribed ellipse is measured (its
// perimeter by the quadratic-mean approximation 2 pi sqrt((a^2 + b^2) / 2)).
double IEDistanceInUnits(TDPoint P1, TDPoint P2, TIEUnits Unit, double DpiX, double DpiY);
double IEAreaInUnits(const TRect& R, TIEUnits Unit, bool Ellipse, double DpiX, double DpiY);
double IEPerimeterInUnits(const TRect& R, TIEUnits Unit, bool Ellipse, double DpiX, double DpiY);

// Value snapped to the grid Offset + k * Step (k counted away from the offset). Mode 0 snaps to
// the nearest line (halves away from zero); Mode > 0 moves on to the next line only from two
// thirds of a step on, Mode < 0 already from 0.34 of a step. Snapping 14 (step 10) gives 10, 15
// gives 20, -14 gives -10. A Step of 0 (no grid) gives Value rounded.
int32_t IESnapToGrid(int32_t Mode, int32_t Offset, double Value, double Step);
// Moves the end of a line that starts at (X, Y) so that the line is vertical (|dy| > |dx| + 30),
// horizontal (|dy| < |dx| - 30) or diagonal at 45 degrees (the shorter difference lengthened to
// the longer, keeping the quadrant). A line whose one difference is 0 and whose other is not
// positive stays as it is.
void IESnapLineDirection(int32_t X, int32_t Y, int32_t& EndX, int32_t& EndY);
// The next zoom percentage from Current: the table steps 1..500, then whole hundreds. Stop (the
// zoom that fits the image, 0 for none) is taken instead when the step would pass over it.
double IENextZoomLevel(bool ZoomIn, double Current, double Stop);
