#pragma once
// Engines of the processing layer that the bitmap calls into: resampling, feathering and
// colour-range transparency, in the forms the bitmap's members use (the processing engines do
// the work).
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/rtl/types.h"
#include "processing/resample_bitmap.h" // _IEResampleBitmap

class TIEBitmap;

// Softens the alpha edges inside Rect over Depth pixels.
void _IEFeatherAlphaEdges(TIEBitmap* Bitmap, const TRect& Rect, int32_t Depth, bool Smooth);
// Gives alpha Alpha to every pixel whose channels lie between MinColor's and MaxColor's.
void _IESetTransparentColors(TIEBitmap* Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha,
                             const TRect& Rect);
