#pragma once
// The geometry of the measuring objects, apart from drawing them: the ticks of a scale ruler,
// the font size of a dimension ruler's text and the box of a line label. Plain functions, so the
// drawing code and the tests see the same numbers.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/rtl/types.h"
#include "vector/vect_types.h"

// Ticks closer than this many drawing pixels are thinned out: a tick every tenth of a nanometre
// would otherwise mean about a billion of them.
constexpr double IEVMinTickSpacing = 2.0;

struct TIEVRulerTick {
  TPoint A, B;    // the segment, perpendicular to the ruler and centred on it
  int64_t Index;  // the tick's number from the first end; every tenth carries Index / 10
};

// The ticks of a scale ruler from (x1, y1) to (x2, y2) in drawing pixels: one every tenth of a
// unit (cx, cy: unit size of one image pixel; sx, sy: image pixels per drawing pixel), thinned by
// 5 and 10 while they stand closer than IEVMinTickSpacing. None for a ruler of length 0 or a zero
// coefficient. Half-lengths 12, 8 and 6 (divided by sy) for tenth, fifth and other ticks.
std::vector<TIEVRulerTick> IEVRulerTicks(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double cx, double cy,
                                         double sx, double sy);

// The font size of a dimension ruler's text: |lfHeight| / sy, or below 8 the largest of 8 down to 2
// whose text (TextWidth(size) pixels wide) fits in LineLength; 2 when none fits.
int32_t IEVDimensionFontSize(int32_t lfHeight, double sy, double LineLength,
                             const std::function<int32_t(int32_t Size)>& TextWidth);

// Where a dimension ruler from (x1, y1) to (x2, y2) (drawing pixels) puts its parts. Angles are
// counter-clockwise as seen on the screen.
struct TIEVDimensionLayout {
  int32_t Escapement = 0;   // the text's angle, tenths of a degree
  bool FromSecond = false;  // the text reads from the second end towards the first
  double Start = 0;         // where the text begins along the line from its reading start
  int32_t BarDX = 0, BarDY = 0;  // half of each end bar, screen pixels
};
// With Horizon the text never stands upside down. TextWidth is the text's width in pixels; sx, sy
// are image pixels per drawing pixel.
TIEVDimensionLayout IEVDimensionLayout(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEVRulerType Type,
                                       bool Horizon, double TextWidth, double sx, double sy);

// The box (right and bottom exclusive) of a line label's w x h text: it hangs away from the far
// end at the labelled end (the second with ielEnd); borders other than a rectangle centre it
// vertically on that end.
TRect IEVLabelBox(const TIEVObject& Obj, int32_t w, int32_t h);
