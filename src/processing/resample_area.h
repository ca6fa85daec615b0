#pragma once
// The area resizer behind rfBilinear and rfBicubic. Both axes are cut into segments where source
// and destination pixel borders meet; each segment adds its sample times its exact area to one
// destination pixel, so shrinking is an exact area mean (halving gives the half-even rounded
// 2 x 2 mean). Samples are interpolated, bilinearly or bicubically, along the axes that are
// enlarged. One pass over the source rows on the calling thread; progress Trunc(rows done /
// dstH x 100). Source and destination have the same pixel format and their final sizes.
#include <cstdint>

#include "core/progress.h"

class TIEBitmap;
class TObject;

// ie8g, ie24RGB or ie32RGB. For ie24RGB, bilinear enlargement in both directions takes SrcAlpha
// (Src's 8-bit alpha of the same size, or null) into account so that the colours of transparent
// pixels do not bleed into opaque ones. Other formats, or differing ones: nothing.
void _IEBilinearBicubic8(TIEBitmap* Src, TIEBitmap* Dst, TIEBitmap* SrcAlpha, bool Bicubic,
                         const TIEProgressEvent& OnProgress, TObject* Sender);
// ie16g or ie48RGB (no alpha handling). Other formats: nothing.
void _IEBilinearBicubic16(TIEBitmap* Src, TIEBitmap* Dst, bool Bicubic, const TIEProgressEvent& OnProgress,
                          TObject* Sender);

// Cubic convolution (a = -1) through p(-1), p(0), p(1), p(2) at fraction t (0 <= t <= 1),
// limited to Lo .. Hi.
double _IECubicInterpolate(int32_t pm1, int32_t p0, int32_t p1, int32_t p2, double t, double Lo, double Hi);
