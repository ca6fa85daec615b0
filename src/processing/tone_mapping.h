#pragma once
// Local tone mapping of an ie24RGB bitmap: shadows brightened and highlights compressed.
//
// The luminance L is compared twice with its own blurred surround V (sigma 3, then sigma 1.5 on
// the first result) through the adaptation ratio (1 + V) x L / (L + V); every pixel's colour is
// rescaled by the resulting ratio in a gamma-2.2 domain, then an output gamma and a saturation
// change follow. The blurs are the recursive Gaussian of Young, van Vliet and van Ginkel (2002)
// with the end conditions of Triggs and Sdika (2006).
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// The filter for one sigma: the feedback a1..a3 (both directions), the gain B, and the 3 x 3
// matrix M (rows in order) that starts the backward pass from the forward pass's end.
struct TIEYoungVanVlietGinkel {
  double a1 = 0, a2 = 0, a3 = 0, B = 1;
  double M[9] = {};
};
TIEYoungVanVlietGinkel IEYoungVanVlietGinkelCoefs(double Sigma);

// Blurs a Width x Height plane of floats into Dst: every row, then every column; a column's
// values but its last get Off added. A line shorter than three values takes the state before
// its start for the missing ones. Src and Dst must not overlap. Threaded by lines.
void IETriggsSdikaBlur(const float* Src, float* Dst, int32_t Width, int32_t Height, const TIEYoungVanVlietGinkel& C,
                       double Off);

// Tone maps Bitmap in place; its size and alpha channel are kept. Gamma at or below 0 (or not a
// number) raises EIEException "Invalid Gamma value" before anything changes. Saturation in
// percent (100 keeps the tone-mapped colours, 0 gives grey). The work runs on the image with 8
// black columns added on the left and 8 black rows at the bottom (the blurs' surround there),
// which never show. No change for another format or an empty bitmap.
// Progress: eight stages of 9 percent each, then the saturation from 72 (IEDoProgress).
void _IEAutoVevozAdhance3(TIEBitmap* Bitmap, int32_t Saturation, TObject* Sender, const TIEProgressEvent& OnProgress,
                          double Gamma);
