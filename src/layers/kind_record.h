#pragma once
// Small steps the kinds' record readers share beyond the common field helpers.
#include <cstdint>

class TStream;

// Stored coordinates beyond this many pixels (or not numbers) are damage: no picture is that
// large, and the drawing arithmetic stays in range.
constexpr double IELayerMaxCoordinate = 1e7;
inline bool IELayerCoordinateOk(double v) { return v >= -IELayerMaxCoordinate && v <= IELayerMaxCoordinate; }
// Pen widths and end-shape sizes beyond this are damage.
constexpr int32_t IELayerMaxPenSize = 100000;
// Font heights beyond this (pixels) are damage.
constexpr int32_t IELayerMaxFontHeight = 10000;

// Reads and drops Count bytes (fields of older records); a short stream raises its read error.
void IELayerSkip(TStream* Stream, int64_t Count);
