#pragma once
// The outlines of the 116 ready-made shapes (TIEShape): each is built as a polygon in the unit
// square out of points, elliptic arcs and bulged arcs, then mapped onto an integer box, turned by
// right angles through mirroring and swapping the axes and by other angles through rotation.
// Pure computation: nothing is drawn and nothing is kept between calls; the arc segment size is
// the global setting LayerCurveQuality (degrees per segment), read at each call.
//
// Errors (EIEException): "Unexpected Shape" for an ordinal above 115; "Unexpected point count
// (%d<>%d)" and "Unexpected SweepAngle" for internal inconsistencies. Outlines never exceed 1000
// points: radial shapes and curve tables lower their segment counts to fit.
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings_types.h"
#include "platform/rtl/types.h"

// The most points an outline holds; callers' buffers hold at least this many.
constexpr int32_t IEMaxShapePoints = 1000;

// Writes the outline of Shape in the box (Left, Top, Width, Height) into Points[0 .. Count - 1].
// Angle: degrees clockwise on screen; KeepAspect keeps the proportions when a turn by an angle
// that is not a multiple of 90 is fitted back into the box. ShapeParam: the sweep, corner, spike,
// tooth, ray or petal count of the custom shapes. AspectRatio: the width-to-height ratio the
// shape is finally seen at (exactly 1.0: Width / Height). MaxIndex is the last index of Points
// (at least IEMaxShapePoints - 1).
void IEGenerateShapePoints(TPoint* Points, int32_t MaxIndex, int32_t& Count, TIEShape Shape, int32_t Left,
                           int32_t Top, int32_t Width, int32_t Height, int32_t Angle, bool KeepAspect,
                           int32_t ShapeParam, double AspectRatio);
// The same into a vector of the outline's size.
std::vector<TPoint> IEGenerateShapePoints(TIEShape Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                          int32_t Angle, bool KeepAspect, int32_t ShapeParam, double AspectRatio);
// The number of points the normalised outline of Shape has at the current curve quality.
int32_t IEShapePointCount(TIEShape Shape, int32_t ShapeParam);

// The English display name; empty for an ordinal above 115.
std::string IEShapeToStr(TIEShape Shape);
// The width-to-height ratio the shape is designed at; 0 for any.
double IEShapePreferredAspectRatio(TIEShape Shape);
// The smallest of 3, 4, 5, 6, 8, 9, 10, 12, 15, 18, 20, 24, 30, 36, 40, 45, 60, 72 not below N
// (N outside 2 .. 30 counts as 12).
int32_t IEShapeDivisorOf360(int32_t N);
