#pragma once
// Read-only measurements of a TIEBitmap: per-level histograms, density profiles of rows and
// columns, colour counts, a palette from the colour quantiser and the share of transparent
// pixels. Nothing here changes a pixel. The caller keeps ownership of every bitmap and mask.
//
// Rectangles of _IEComputeHistogram, _IEDensityHistogram and _IECountColors: x1, y1 inclusive,
// x2, y2 exclusive; x2 and y2 are cut to the bitmap, x1 and y1 raised to 0.
// Grey of a colour: (r * RedToGrayCoef + g * GreenToGrayCoef + b * BlueToGrayCoef) div 100 with
// the global settings' weights, read at each call (a result past 255 counts as 255).
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TObject;

// One level of a histogram: item k counts the pixels whose red, green, blue, grey or hue is k.
struct THistogramItem {
  uint32_t R = 0, G = 0, B = 0, Gray = 0, Hue = 0;
  friend bool operator==(const THistogramItem&, const THistogramItem&) = default;
};
using TIEHistogram = std::vector<THistogramItem>;

// Fills Hist with the counts of the rectangle's pixels: 360 items when Content is exactly
// {hkHue}, else 2 ^ (bits per pixel div channels): 256 for ie8g, ie24RGB and ie32RGB, 65536 for
// ie16g (other formats: that many items, all zero). Grey formats count their value in R, G, B and
// Gray (hue ignored); colour formats r, g, b, grey, and the hue h (0..359) in item
// Trunc(h / 360 * length). Only the kinds in Content are counted. With Mask present and not
// empty, only pixels where Mask.IsPointInside(x, y) count. A bitmap of width 0 leaves Hist as is.
void _IEComputeHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask,
                         THistogramKind Content, TIEHistogram& Hist);

// Density profile of the rectangle: VertHist[i] sums row y1 + i, HorzHist[j] column x1 + j,
// counting set pixels of ie1g and grey levels of ie24RGB; then each array is scaled so that its
// largest entry becomes VertMax (HorzMax): Trunc(entry / largest * max); an all-zero array stays
// zero. Other formats measure nothing (HorzHist is zeroed over the rectangle's columns and both
// arrays are scaled as they are). The caller's arrays hold at least as many entries as the
// rectangle has rows and columns. Progress (0..100) after each row through OnProgress.
void _IEDensityHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender, int32_t* VertHist,
                         int32_t* HorzHist, int32_t VertMax, int32_t HorzMax);

// Number of distinct colours in the rectangle: ie1g 0, 1 or 2; ie24RGB and ie32RGB the distinct
// r, g, b triples (alpha ignored); other formats 0.
int32_t _IECountColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Fills Palette[0 .. MaxCol - 1] with the colour quantiser's palette of an ie24RGB bitmap (other
// formats: nothing). Palette holds at least MaxCol entries; the quantiser's errors pass through.
void _IECalcPalette(TIEBitmap* Bitmap, TRGB* Palette, int32_t MaxCol);

// Alpha values not above MaxAlpha over the whole alpha channel; 0 without one.
int64_t _IECountTransparentPixels(TIEBitmap* Bitmap, uint8_t MaxAlpha);
