#pragma once
// Bounded polyline simplification, shared by the polyline layer and the vector view's polylines.
#include <cstdint>
#include <vector>

#include "platform/rtl/types.h"

// Simplifies with a growing tolerance (0.1, 0.2, ...) until at most MaxPoints (at least 2) remain;
// with OnePassAtLeast a first pass runs even when the points are few enough. The loop is bounded:
// past 1000 rounds the tolerance grows by a share of itself.
std::vector<TPoint> IESimplifyPolylineTo(std::vector<TPoint> Points, int32_t MaxPoints, bool OnePassAtLeast);
