#pragma once
// The negative engine.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// Inverts the channels Ch (empty: all three) of the rectangle x1, y1 (inclusive) to x2, y2
// (exclusive), clamped to the bitmap on every side. ie1g inverts the bits and ie8p its whole
// palette (neither looks at Ch); ie8g, ie16g and ie32f invert the sample (1 - v for floats);
// ie24RGB, ie32RGB (fourth byte kept) and ie48RGB invert the chosen channels; ieCMYK and ieCIELab
// are inverted in RGB through the colour converters. The alpha channel is never touched; other
// formats, a null bitmap or an empty rectangle change nothing. Progress once per row, on change,
// at most 100.
void _IENegative(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                 const TIEProgressEvent& OnProgress, TObject* Sender, TIEChannels Ch);
