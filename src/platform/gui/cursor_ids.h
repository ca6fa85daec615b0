#pragma once
// The standard cursors by id, apart from the controls that show them.
#include <cstdint>

// The cursor shown over a control, by id (0 the arrow; negative ids the standard cursors,
// positive ids the program's own cursor resources).
using TCursor = int32_t;
constexpr TCursor crNone = -1;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crCross = -3;
constexpr TCursor crSizeNESW = -6;
constexpr TCursor crSizeNS = -7;
constexpr TCursor crSizeNWSE = -8;
constexpr TCursor crSizeWE = -9;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHandPoint = -21;
constexpr TCursor crSizeAll = -22;
