#pragma once
// Blending another image over an ie24RGB bitmap (by a percentage or through a grey mask), the
// dot grid and the pen spot. Rectangles are x1, y1 (inclusive) to x2, y2 (exclusive, cut to the
// bitmap). Other formats and empty rectangles change nothing; nothing is raised.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/gui/colors.h"

class TIEBitmap;
class TObject;

// Src stretched (nearest neighbour) over the rectangle; each byte becomes
// Round(old x pcf / 100 + source x (100 - pcf) / 100), halves to even, clamped to 0..255. A
// source in another format is read as ie24RGB. Progress per row.
void _IEMerge(TIEBitmap* Bitmap, TIEBitmap* Src, int32_t pcf, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              const TIEProgressEvent& OnProgress, TObject* Sender);
// Only when Bitmap and Src are ie24RGB, Mask ie8g and all three of one size: each byte becomes
// Trunc(old x (1 - m / 255) + source x m / 255) inside the rectangle.
void _IEMergeWithMask(TIEBitmap* Bitmap, TIEBitmap* Src, TIEBitmap* Mask, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2);
// One pixel in every Frequency + 1 columns of every Frequency + 1 rows takes Color, starting at
// the rectangle's top-left pixel (Frequency 0 or less: every pixel). Progress per row.
void _IEPaintMark(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color,
                  int32_t Frequency, const TIEProgressEvent& OnProgress, TObject* Sender);
// The pen spot of an ie24RGB bitmap: (x, y), then the rings of radius 1 .. Width div 2 around
// it (points clamped to the bitmap); a pixel takes Color (and alpha 255 when there is a channel)
// only when none of its channels differs from BackgroundColor's by more than Tolerance. Nothing
// for a centre outside the bitmap. Returns the radius Width div 2.
int32_t _IEPaintPenSpot(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Width, TColor Color,
                        TColor BackgroundColor, int32_t Tolerance);
