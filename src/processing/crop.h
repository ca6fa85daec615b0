#pragma once
// Crop engines: a rectangle turned by an angle, a quadrilateral seen in perspective, the bounds
// of a uniform or bright/dark border, the crop sizes of rotate-and-crop, and the colour match of
// a bitmap to a reference picture. Plain routines over one TIEBitmap; the caller keeps ownership
// of every bitmap passed in. Rectangles are inclusive (right and bottom belong to them).
// Nothing here raises but allocation failures (EIEException, the image then as it was).
#include <cstdint>
#include <span>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/rtl/types.h"

class TIEBitmap;

// Keeps Rect (inclusive) turned by Rotation degrees (counter-clockwise on screen) about its
// centre; the result is (R - L + 1) x (B - T + 1), straightened. Parts of the turned rectangle
// outside the image come out transparent (an alpha channel is made); an alpha channel that ends
// fully opaque is dropped. An inverted rectangle or an empty bitmap changes nothing.
void _IECropRotated(TIEBitmap* Bitmap, const TRect& Rect, double Rotation, TIEAntialiasMode AntialiasMode);

// The result size of a perspective crop of Corners (top-left, top-right, bottom-right,
// bottom-left of the result) on Bitmap. False, sizes untouched, when the crop cannot be made:
// fewer than four corners, corners that are not finite, a degenerate projective map (zero
// divisor), no height, an aspect ratio that is not a positive number, or a size below 1 x 1.
bool _IEPerspectiveCropSize(TIEBitmap* Bitmap, std::span<const TDPoint> Corners, int32_t& Width,
                            int32_t& Height);

// Replaces the bitmap by the quadrilateral Corners straightened to a rectangle with the aspect
// ratio it shows in perspective: each result pixel (q, r) samples the source bilinearly at the
// projective map of (q / width, r / height), alpha included; pixels that map outside the image
// are 0 with alpha 0. Formats of one byte per channel: ie8g, ie24RGB, ieCMYK, ieCIELab, ie32RGB.
// Returns False, nothing changed, for another format or when _IEPerspectiveCropSize refuses.
// Rows are split over the thread pool (memory images).
bool _IECropPerspective(TIEBitmap* Bitmap, std::span<const TDPoint> Corners);

// The bounds (inclusive) of what is not Background (each channel within Tolerance). An image
// that is background everywhere gives the whole image, so a crop to the bounds cuts nothing.
void _IEAutoCropBounds(TIEBitmap* Bitmap, int32_t Tolerance, TRGB Background, int32_t& Left, int32_t& Top,
                       int32_t& Right, int32_t& Bottom);

// The bounds of the rows and columns whose brightness sums are typical: within Mean / BorderRate
// of their mean, two in a row. BorderRate must be above 0 (the caller checks). Without typical
// neighbours the result is inverted (left past right), which a crop ignores.
TRect _IEAutoCrop2Bounds(TIEBitmap* Bitmap, double BorderRate);

// The crop sizes of rotate-and-crop for a W x H picture turned by Angle (degrees, wrapped into
// [-180, 180] first). SkewedDocument: the document whose turned bounding box is the whole
// picture (Rate is its width-to-height ratio, used at exactly 45 and 135 degrees).
// AngledPhoto: the largest centred rectangle of the picture's proportions inside it. Both are
// limited to 1 .. the turned picture's RotatedW x RotatedH: near 45 and 135 degrees the document
// formula's divisor tends to 0 and its values run off.
void _IERotateAndCropSize(int32_t W, int32_t H, double Angle, double Rate, TIECropAlgorithm Algorithm,
                          int32_t RotatedW, int32_t RotatedH, int32_t& NewW, int32_t& NewH);

// Matches the histograms of Bitmap's channels (ie24RGB or ie48RGB) to those of Reference
// (ie24RGB), after cutting Reference to Bitmap's proportions and to its content inside a black
// border. Reference is changed. Other formats or empty bitmaps: nothing.
void _IEMatchColorsToReference(TIEBitmap* Reference, TIEBitmap* Bitmap);
// One channel (0 blue, 1 green, 2 red) of Bitmap equalised, then mapped onto the reference
// histogram RefHist (256 counts of RefCount samples). ie24RGB and ie48RGB (high byte); other
// formats unchanged.
void _IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, std::span<const uint32_t> RefHist,
                              int64_t RefCount);
