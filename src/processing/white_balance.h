#pragma once
// White balance: the three channels of an ie24RGB bitmap scaled by three factors, found by the
// caller, by the grey-world assumption, from a reference pixel or from an estimate of the white
// point; and the channel statistics they share with the gain/offset stretch. Coefficients and
// means are in memory order of ie24RGB: blue, green, red. Callers pass ie24RGB bitmaps; any
// other format is left unchanged.
#include <array>
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

using TIEChannelCoefs = std::array<double, 3>; // blue, green, red

// T_c[i] = ClampToByte(Trunc(i x coef_c)) over every pixel.
void _IEWhiteBalanceApply(TIEBitmap* Bitmap, const TIEChannelCoefs& Coef, TObject* Sender,
                          const TIEProgressEvent& OnProgress);
// coef_c = the largest mean / mean_c (1 for a mean of 0).
void _IEWhiteBalanceGrayWorld(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);
// coef_c = the channel's maximum / the channel at (WhiteX, WhiteY) (at least 1). A point outside
// the bitmap changes nothing.
void _IEWhiteBalanceWhiteAt(TIEBitmap* Bitmap, int32_t WhiteX, int32_t WhiteY, TObject* Sender,
                            const TIEProgressEvent& OnProgress);
// coef_c = 255 / the mean of the bright (L > 0.7), weakly saturated (S < 0.3) pixels outside the
// hue bands 0.01..0.04, 0.35..0.5 and 0.57..0.59; no such pixel changes nothing.
void _IEWhiteBalanceAutoWhite(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress);

// The mean of each byte position (blue, green, red) over every pixel of an ie24RGB bitmap; 0 each
// for an empty or other bitmap.
void _IEChannelMeans(TIEBitmap* Bitmap, std::array<double, 3>& Means);
// Per channel minimum (starting at 65535) and maximum (starting at 0): ie24RGB in byte order
// blue, green, red, ie48RGB in word order red, green, blue; other formats keep the start values.
void _IEChannelMinMax(TIEBitmap* Bitmap, std::array<int32_t, 3>& Min, std::array<int32_t, 3>& Max);
