#pragma once
// Skew and orientation of scanned pages. Angles in degrees; a positive skew is undone by rotating
// by it (counter-clockwise). Nothing here changes the bitmap it is given.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// Skew of an ie1g or ie24RGB page: the page (shrunk to ResampleWidth pixels wide when that is
// above 0 and differs from its width) is brought to 1 bit, through Shen-Castan edges for colour
// pages or when EdgeDetect is set, then measured by _IEHoughSkew. Other formats give 0.
double _IESkewDetection(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, TObject* Sender,
                        const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision);

// Hough transform of the black pixels of an ie1g bitmap over AngleRange degrees around the
// horizontal, in steps of Trunc(Precision x 10) / 10 degrees (0.1 .. 1; AngleRange 0 .. 180,
// else 0). Returns the angle of the strongest line (first one on ties), 0 when nothing voted or
// the bitmap is not ie1g. Progress through the record after each row.
double _IEHoughSkew(TIEBitmap* Bitmap, TProgressRec& Progress, int32_t AngleRange, double Precision);

// Refines StartingAngle: rotates a working copy (the page itself with maxQuality, else a 24-bit
// copy max(256, width div 8) pixels wide) by StartingAngle + offset for offsets 0, -resolution,
// ..., then +resolution, ... while |offset| < range / 2, and keeps the offset whose rows differ
// most (first on ties). range of 0 or less, resolution 0, or a page below 2 x 2: StartingAngle
// (0 for the small page).
double _IESkewDetectionFine(TIEBitmap* Bitmap, int32_t range, bool maxQuality, TObject* Sender,
                            const TIEProgressEvent& OnProgress, double resolution, double StartingAngle);

// Sum over the rows of the squared change of the row density (densities scaled to 1000).
int64_t _IERowVariation(TIEBitmap* Bitmap);
