#pragma once
// Multi-scale retinex with colour restoration, and the recursive Gaussian blur it runs on.
//
// Each channel (or the luminance alone) becomes the mean over the blur scales of
// ln(value) - ln(blurred value), multiplied by a colour-restoration factor, and is stretched to
// 0..255 between mean - Variance x sd and mean + Variance x sd. Values are taken plus 1, so that
// black has a logarithm.
#include <cstdint>
#include <vector>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// The blur sigmas by scale (ScaleCount + 1 entries; the scales use the first ScaleCount):
// ScaleHigh / 2 and ScaleHigh, and with more than two scales spread between 2 and ScaleHigh by
// ScaleCurve: 0 logarithmically from the low end, 1 from the high end, 2 evenly. Another curve
// keeps the first two and leaves the rest 0. Empty for a ScaleCount below 1.
std::vector<double> IERetinexScales(int32_t ScaleCount, int32_t ScaleCurve, int32_t ScaleHigh);

// The recursive filter of Young and van Vliet (1995) for one sigma:
// w[k] = B s[k] + b1 w[k-1] + b2 w[k-2] + b3 w[k-3], forward and then backward.
struct TIEYoungVanVliet {
  float B = 1, b1 = 0, b2 = 0, b3 = 0;
};
TIEYoungVanVliet IEYoungVanVlietCoefs(double Sigma);

// Blurs a Width x Height plane of floats (rows in order) into Dst: every row, then every column
// of Dst. Each line is extended by mirroring (a line shorter than three values keeps mirroring),
// filtered from a zero state forward and backward, and its middle kept. Src and Dst may be the
// same plane. Threaded by lines.
void IEYoungVanVlietBlur(const float* Src, float* Dst, int32_t Width, int32_t Height, const TIEYoungVanVliet& C);

// The retinex of an ie24RGB bitmap, in place. With Luminance only the luminance changes (Cb and
// Cr are kept). No change for another format, an empty bitmap, a ScaleCount below 1, or a
// ScaleHigh of 2 or less with ScaleCurve 0 or 1 (whose spread needs ln(ScaleHigh - 2)).
// Progress 0, 10, 20..69 over the scales, 80, 90, 100.
void _IEAutoVevozAdhance2(TIEBitmap* Bitmap, int32_t ScaleCount, int32_t ScaleCurve, TObject* Sender,
                          const TIEProgressEvent& OnProgress, bool Luminance, int32_t ScaleHigh, float Variance);
