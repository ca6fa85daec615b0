#pragma once
// Geometric warps of one bitmap: a refracting lens, concentric waves, a radial stretch driven by
// a cubic per colour channel, a mesh-warp stroke, rounded corners cut into the alpha channel and
// a fading mirror image added below the picture.
//
// Each routine works in place on the bitmap it is given and reports progress (integer percent,
// only on change); none stops early. A bitmap of a format the routine does not handle, an empty
// bitmap and the empty cases named below leave everything as it was; nothing is raised.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;
struct TPoint;

// ie24RGB only; |Refraction| < 1 does nothing. The lens is the ellipse inscribed in the
// rectangle cx -/+ Width div 2, cy -/+ Height div 2 (each side clamped to the bitmap, right and
// bottom excluded, so Width 101 covers 100 columns). Inside it each pixel takes the one its ray
// bends to (clamped to the bitmap), alpha included; outside it nothing moves. Progress per column.
void _IELens(TIEBitmap* Bitmap, int32_t cx, int32_t cy, TProgressRec& Progress, int32_t Width, int32_t Height,
             double Refraction);
// The bent position (X', Y') of the point (X, Y) (Y upward, origin at the lens's centre) under
// the half ellipsoid of semi-axes a, b and height min(a, b); a negative Refraction makes the lens
// concave. The point must lie inside the ellipse.
void _IELensRefraction(double& XOut, double& YOut, double Refraction, double a, double b, double X, double Y);

// Concentric waves over the whole bitmap (ie8g, ie24RGB, ieCMYK, ie32RGB), the alpha channel
// first with the same waves. Each byte is the bilinear blend (truncated) of the four pixels
// around the source point; positions outside the bitmap count as 0. Amplitude 0 or WaveLength 0
// does nothing. Phase is in degrees. Progress per row.
void _IEWave(TIEBitmap* Bitmap, int32_t Amplitude, int32_t WaveLength, TProgressRec& Progress,
             bool Reflective, int32_t Phase);

// ie24RGB: each channel is sampled at the centre offset scaled by f(r) = ((A r + B) r + C) r + D,
// r the distance from the centre over half the shorter side; a source outside the bitmap gives 0
// (and alpha 0). D = 1 with A = B = C = 0 keeps a channel. Progress per row of each channel.
void _IERadialStretch(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress, double ARed,
                      double BRed, double CRed, double DRed, double AGreen, double BGreen, double CGreen,
                      double DGreen, double ABlue, double BBlue, double CBlue, double DBlue);

// Alpha 0 outside four rounded corners of RoundWidth x RoundHeight (every format; the channel is
// made when missing). Colour pixels do not change. A zero size does nothing.
void _IERoundImage(TIEBitmap* Bitmap, int32_t RoundWidth, int32_t RoundHeight, TObject* Sender,
                   const TIEProgressEvent& OnProgress);

// One mesh-warp stroke from Origin to Dest with a square brush (ie24RGB, ie32RGB); the alpha
// channel does not move.
void _IEWarp(TIEBitmap* Bitmap, const TPoint& Origin, const TPoint& Dest, int32_t BrushSize);

// ie24RGB: the bitmap becomes twice as high and row 2H - 1 - y is a copy of row y whose alpha
// fades from about percentage % of the picture's (under the picture) to minAlpha (at the bottom),
// kept within minAlpha .. maxAlpha. Progress per row.
void _IEReflection(TIEBitmap* Bitmap, int32_t minAlpha, int32_t maxAlpha, TObject* Sender,
                   const TIEProgressEvent& OnProgress, int32_t percentage);
