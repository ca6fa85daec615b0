#pragma once
// Comparison of two bitmaps: a grey-level similarity (with an optional difference image), quality
// figures of two ie24RGB images (MAE, MSE, RMSE, PSNR, peak difference), and similarities of
// their histograms. Nothing here changes either image; only the difference bitmap is written.
// Grey of a colour: (r x RedToGrayCoef + g x GreenToGrayCoef + b x BlueToGrayCoef) div 100 with
// the global settings' weights (kept within 0..255).
#include <cstdint>

#include "platform/rtl/types.h"
#include "processing/histogram.h"

class TIEBitmap;

enum TIECmpMode : int { iecmpRMSE = 0, iecmpHamming = 1, iecmpCovariance = 2 };

// Similarity from 0 to 1 of the H1 x W1 area of Bitmap1 at (x1, y1) and the H2 x W2 area of
// Bitmap2 at (x2, y2); the compared size is the smaller width and the smaller height. Coverage
// below 1 compares only every Ceil(1 / Coverage)-th row (a taller area) or column; the result is
// 1 - sum(|g1 - g2| / 255) / (W x H x Coverage). With CheckAlpha an image with an alpha channel
// has its grey composed over white. DiffBitmap, when ie8g or ie8p (else ignored), becomes W x H,
// filled with 255, and gets |g1 - g2| at each compared pixel (one of the two images is never
// taken as DiffBitmap). The areas are cut to their bitmaps.
// An empty area, a null bitmap or a Coverage that is not above 0 give 0 and write nothing.
double _IECompareBitmaps(TIEBitmap* Bitmap1, int32_t x1, int32_t y1, double Coverage, bool CheckAlpha,
                         TIEBitmap* DiffBitmap, int32_t H2, int32_t W2, int32_t y2, int32_t x2, TIEBitmap* Bitmap2,
                         int32_t H1, int32_t W1);
// Both whole bitmaps from their top-left corners.
double _IECompareWith(TIEBitmap* Bitmap1, TIEBitmap* Bitmap2, TIEBitmap* DiffBitmap, bool CheckAlpha,
                      double Coverage);
// Rect1 of Bitmap1 against Rect2 of Bitmap2 (Right and Bottom exclusive), each cut to its bitmap;
// alpha is not considered.
double _IECompareRectWith(TIEBitmap* Bitmap1, const TRect& Rect1, TIEBitmap* Bitmap2, const TRect& Rect2,
                          TIEBitmap* DiffBitmap, double Coverage);

// The figures of the differences d = second - first, per channel, each given as the minimum and
// maximum over blue, green and red: PSNR = 20 log10(255 / sqrt(MSE)) (0 for an MSE of 0), MSE,
// RMSE, PAE (peak |d|) and MAE. True exactly when the images are identical. False, with every
// output as it was, for null bitmaps, formats other than ie24RGB, different sizes or no pixels.
bool _IEComputeImageEquality(TIEBitmap* Bitmap1, TIEBitmap* Bitmap2, double& psnr_min, double& psnr_max,
                             double& mse_min, double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                             double& pae_max, double& mae_min, double& mae_max);

// Distance of one channel (0 red, 1 green, 2 blue, 3 grey) of two histograms over their common
// length n: RMSE sqrt(sum (a - b)^2 / n) / (largest - smallest counter of both), 0 when all the
// counters are equal; Hamming the share of levels that differ; Covariance the population
// covariance of the two series (unbounded). Empty histograms are as far apart as can be: 1.
double _IEHistogramDistance(const TIEHistogram& A, const TIEHistogram& B, TIECmpMode Mode, int32_t Channel);

// Similarity of the histograms of the common top-left area of two bitmaps (a bitmap in another
// format than ie24RGB is measured through a converted copy): 1 - the grey distance, or 1 - the
// mean of the red, green and blue distances. 0 for a null bitmap or an empty common area.
double _IECompareHistograms(TIEBitmap* Bitmap1, TIEBitmap* Bitmap2, TIECmpMode Mode, bool GrayScale);
