#pragma once
// Select by colour (the magic wand): the 4-connected region of pixels similar to a reference colour
// that holds a seed, as a selection mask or as its outline, and every similar pixel of the image.
// A pixel is similar when its red, green and blue each differ from the reference's by at most
// Tolerance (IEIsSimilarRGB). Pixels are read as colours, so any pixel format works. The routines
// run in the caller's thread and change no pixel; a seed outside the bitmap changes nothing.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIEMask;

// The colour the routines compare with: the seed pixel for Size below 2, otherwise the mean of the
// pixels of the square (x - Size div 2 .. x + Size div 2) that lie inside its inscribed circle
// (even and odd sizes give the same square).
TRGB IERegionReferenceColor(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size);

// The outline of the region that holds (x, y): points on pixel corners (a region's left edge at
// its pixels' x, its right edge at x + 1), starting at the top-left of the region's border, one
// point where the direction changes (consecutive points may be equal). Only the outer border is
// traced, holes are not. With MaxFilter the region first grows by one pixel, never past its own
// bounding box. Empty when the seed is outside or nothing was filled.
std::vector<TPoint> _IETraceRegionOutline(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size,
                                          int32_t Tolerance, bool MaxFilter);

// Writes Value (TIEMask::SetPixel) into Mask at every pixel of the region that holds (x, y); with
// MaxFilter at the 3 x 3 block around each, cut to the image. With CompareAlpha, on a bitmap with an
// alpha channel, the seed pixel's alpha is compared too (TIESimilarRow): a fully transparent area
// is one region whatever colours lie under it, and it ends where the pixels become visible.
void _IERegionGrow(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size, int32_t Value, TIEMask* Mask,
                   int32_t Tolerance, bool MaxFilter, bool CompareAlpha = false);

// Writes Value into Mask at every pixel of the image similar to the reference colour of (x, y),
// connected or not.
void _IESelectColorRange(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size, int32_t Value, TIEMask* Mask,
                         int32_t Tolerance);
