#pragma once
// Point helpers shared by the point-based layer kinds (line, polyline).
#include <cstdint>

#include "core/defs.h"
#include "platform/rtl/types.h"

class TIELayerOwner;

// The angle step of point snapping: the view's layer rotate step, 45 degrees by default.
double IELayerSnapStep(const TIELayerOwner* Owner);
// P turned about F to the nearest multiple of Step degrees, at its old distance from F.
// A point on F, or a step of 0, is returned as it is.
TDPoint IESnapPointAngle(TDPoint F, TDPoint P, double Step);
