#pragma once
// Sharpening of ie24RGB images (Sharpen also ie32RGB). Rectangles: x1, y1 inclusive, x2, y2
// exclusive, cut to the bitmap; pass 0, 0, INT32_MAX, INT32_MAX for the whole bitmap. Only the
// blue, green and red bytes change: the fourth byte of ie32RGB, the alpha channel, pixels outside
// the rectangle and bitmaps of other formats stay as they are. None of them stops early.
//
// The neighbourhood mean of (x, y) at radius r: over the window clipped to the bitmap, every
// pixel whose row differs from y and whose column differs from x (the centre row and column do
// not count), summed per channel and divided by their number; 0 when there are none.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// p + (p - mean) x Intensity / 10 per channel, truncated and clamped; r = Neighbourhood div 2.
// Progress rows done of the rectangle.
void _IESharpen(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Intensity,
                int32_t Neighbourhood, const TIEProgressEvent& OnProgress, TObject* Sender);

// Where |2 x (p - blurred)| >= Threshold x 255, p := ClampToByte(p + Round((p - blurred) x
// Amount)), blurred by the Gaussian blur of Radius (its progress is the only one).
void _IEUnsharpMask(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius, double Amount,
                    double Threshold, const TIEProgressEvent& OnProgress, TObject* Sender);

// Sharpens along edges: a Shen-Castan edge map blurred with radius 4 scales the 5 x 5 sharpening
// of each pixel from Intensity on an edge down to 0 away from edges. Rate is the detector's ratio.
void _IEAutoSharp(TIEBitmap* Bitmap, int32_t Intensity, TObject* Sender, const TIEProgressEvent& OnProgress,
                  double Rate);
