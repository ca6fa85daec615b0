#pragma once
// Colour statistics of a TIEBitmap: mean colour (exact or sampled), standard deviation and the
// dominant colour. Nothing here changes a pixel; the caller keeps ownership of bitmaps and masks.
//
// Rectangles: x1, y1 inclusive, x2, y2 exclusive, cut to the bitmap. A mask, where taken, limits
// the pixels to those it selects: a mask that is empty (IsEmpty) limits nothing, and pixel (x, y)
// of the bitmap is tested as mask point (mask.X1 + x, mask.Y1 + y) - the bitmap being a copy of
// the mask's bounding box.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"

class TIEBitmap;
class TIEMask;

// Mean r, g, b (each Trunc(sum / count)) of the rectangle's pixels of an ie24RGB bitmap; black
// when no pixel counts. Other formats leave Result as it was.
void _IEAverageRGBRect(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       TRGB& Result);

// Mean colour of a grid of about SampleCount points (Trunc(Sqrt(SampleCount)) per side, at least
// 5, at most the rectangle's width / height) of any pixel format, limited by Mask or, without
// one, with Ellipse by the ellipse inscribed in the rectangle. HueRange receives the spread
// (maximum minus minimum) of the samples' hues. A grid of fewer than 2 points a side gives the
// pixel at (x1, y1) and leaves HueRange; no sample taken gives _IEAverageRGBRect and HueRange 0.
// A rectangle without pixels leaves both outputs as they were.
void _IESampleAverageRGB(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t& HueRange, int32_t SampleCount, bool Ellipse, TRGB& Result);

// Mean red, green and blue of the whole bitmap, any pixel format: per row the channel sums are
// divided by the width, the row means summed and divided by the height (integer divisions).
// ie16g is averaged unscaled (0..65535). Never raises: an empty bitmap, or anything else that
// goes wrong, answers 128, 128, 128.
void _IEAverageRGB(TIEBitmap* Bitmap, int32_t& r, int32_t& g, int32_t& b);

// Standard deviations of blue, green and red of an ie24RGB bitmap around the means of the whole
// bitmap, over the rectangle's pixels that pass the mask test (0 when none; other formats 0).
void _IEStdDevRGB(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double& b,
                  double& g, double& r);
// The mean of the three deviations.
double _IEStdDev(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The most frequent colour of the whole bitmap and its share in percent; -1 (Color undefined)
// for an empty bitmap or a format other than ie1g and ie24RGB. ie1g answers white when at least
// half the pixels are set, else black. ie24RGB skips the colours listed in ExcludeColors (plain
// 32-bit comparison); among equal counts the colour met first in the colour map's order wins.
double _IEGetDominantColor(TIEBitmap* Bitmap, TColor& Color, const std::vector<TColor>& ExcludeColors = {});
