#pragma once
// Window filters of ie24RGB images that work from local statistics: the median filter (by a
// running luminance histogram) and the Wallis local-contrast filter (on HSL lightness). Both
// filter the whole bitmap; other formats are left unchanged, and so is the alpha channel.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

enum TIEMedFilType : int { mfMedianFilter = 0, mfSharpen = 1, mfEdgeExtract = 2 };

// Window WindowX x WindowY (n = their product; the window reaches WindowX div 2 and WindowY div 2
// pixels from the centre). Luminance (54 R + 182 G + 20 B) shr 8. Border rows and columns keep
// their colour (white for mfEdgeExtract). mfMedianFilter keeps a pixel whose channels lie within
// the interquartile range around the median (drawn in below Threshold 50), else takes the
// window's pixel nearest its mean colour; mfSharpen pushes from that pixel by Multiplier;
// mfEdgeExtract draws black edges on white. Threshold is clamped to 0..100; n below 2, or
// mfSharpen with a Multiplier that makes its divisor 0 (109), change nothing.
void _IEMedianFilter(TIEBitmap* Bitmap, int32_t WindowX, int32_t WindowY, TObject* Sender,
                     const TIEProgressEvent& OnProgress, TIEMedFilType MedianOp, int32_t Threshold,
                     int32_t Multiplier, int32_t Contrast, int32_t Brightness);

// Moves each pixel's lightness toward the wanted Mean / 100 and StDev x 3 / 100 over a window of
// WinWidth and WinHeight percent of the shorter side (at least 21 x 21) of the image extended by
// 15 repeated pixels on each side; InGain scales the deviation term, Edge / 100 mixes local and
// wanted mean, Limit x 6 / 100 caps the local deviation. Thresholding gives black and white
// (borders white).
void _IEWallisFilter(TIEBitmap* Bitmap, int32_t WinWidth, int32_t WinHeight, TObject* Sender,
                     const TIEProgressEvent& OnProgress, bool Thresholding, int32_t Limit, int32_t Edge,
                     int32_t InGain, int32_t StDev, int32_t Mean);
