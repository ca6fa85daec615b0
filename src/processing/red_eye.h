#pragma once
// _IERemoveRedEyes: darkens the pixels of an ie24RGB bitmap whose red clearly dominates green
// and blue (the red pupils of flash photographs), over rows y1 .. min(y2, height) - 1 and columns
// x1 .. min(x2, width) - 1 (negative starts count from 0). With d = max(g + b, 1), q = b / g (b
// when g <= 1) and w = sqrt(q) limited to 0.5..1.5, a pixel changes when redness = r / d x w is
// above 0.7: a = max(1.775 - (0.75 x redness + 0.25), 0)^2, red x a, blue x (1 - (1 - a) / 2),
// green x (1 - (1 - a) / 4), rounded half to even. Other formats change nothing.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

void _IERemoveRedEyes(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TIEProgressEvent& OnProgress, TObject* Sender);
