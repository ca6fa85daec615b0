#pragma once
// Chroma key: the background of a single-colour screen picture made transparent, and the guess of
// that colour. Chroma is the Cb and Cr of the JPEG YCbCr transform scaled to 0..1; the chroma
// distance of two colours is Sqrt((Cb1 - Cb2)^2 / 2 + (Cr1 - Cr2)^2 / 2), and a tolerance is 3
// times such a distance.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TObject;

// The chroma of a colour, each in 0..1.
void _IEChromaOf(TRGB Color, double& Cb, double& Cr);
double _IEChromaDistance(TRGB A, TRGB B);

// Over the whole bitmap, a key pixel is one within Tolerance / 3 of KeyColor's chroma whose HSV
// saturation (0..99) is at most Saturation for a grey key (saturation at most 20), at least
// Saturation for any other key.
// Removal (Mask null): key pixels become white with alpha 0 (the alpha channel is created when
// missing); with HueReduction > 0 the other pixels whose hue is within 180 degrees of the key's
// (not wrapped around 360) lose saturation by (1 - |dh| / 180)^e x m, (e, m) = (8, 1), (4, 1),
// (2, 1), (2, 2), or (2, 3) for HueReduction 1, 2, 3, 4 and above, and get alpha 255. Afterwards
// FeatherEdges > 0 feathers the alpha channel's edges by that depth.
// Mask mode: key pixels (the others with InvertMask) are set in Mask with MaskValue; the pixels
// and the alpha channel's bytes stay.
// Both modes mark the alpha channel not Full; RemoveNoise cleans it of isolated specks.
// An ie1g bitmap is first converted to ie24RGB in removal mode and read through a 24-bit copy in
// mask mode; other formats change nothing. Progress after every row.
void _IERemoveChromaKey(TIEBitmap* Bitmap, TIEMask* Mask, int32_t Saturation, bool InvertMask,
                        int32_t MaskValue, bool RemoveNoise, int32_t HueReduction, int32_t FeatherEdges,
                        double Tolerance, TRGB KeyColor, const TIEProgressEvent& OnProgress, TObject* Sender);

// The largest chroma distance to KeyColor, times 3, of the pixels of the rectangle (x2, y2
// exclusive, cut to the bitmap) that a non-empty Mask selects at (Mask X1 + x, Mask Y1 + y);
// 0 when none is measured. Pixels are read as ie24RGB: other formats through a converted copy.
double _IEChromaTolerance(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          TRGB KeyColor);

// The background colour of a screen picture: of nine windows (two thirds of each third of the
// image, 10 % in from the border for the outer ones, row by row), the sampled mean of the one
// whose sample hues spread least (the earlier one on equal spreads). With WantTolerance,
// Tolerance becomes 210.0 and then _IEChromaTolerance over the chosen window. An image below 3
// pixels wide or high is not read: black and 210.0.
void _IEGuessChromaKey(TIEBitmap* Bitmap, TRGB& Color, bool WantTolerance, double& Tolerance);
