#pragma once
// The resampling engine: scales one bitmap into another of a given size with one of the 19
// TResampleFilter values. It picks the resizer from the filter and the pixel formats:
//   - kernel filters (rfTriangle .. rfLinear): the separable two-pass resampler with x256 integer
//     weights; its horizontal pass runs in bands on the processing thread pool;
//   - rfFastLinear and the projections rfProjectBW / rfProjectWB: resample_fast.h;
//   - rfBilinear and rfBicubic: the area resizer of resample_area.h (ie8g, ie16g, ie24RGB,
//     ie32RGB, ie48RGB; other formats take TIEGlobalSettings::DefaultResampleFilter);
//   - the WIC filters: there is no imaging component here; each is carried out by the kernel
//     resampler with a stand-in kernel (see IEResampleKernelOf).
// A filter that reaches the kernel resampler without a kernel (rfNone, or a default filter
// without one) is carried out with rfTriangle.
//
// Nothing is raised for unusable input: a missing bitmap, a source or destination of width or
// height 0, or a format a routine does not handle leave the destination unchanged. Progress goes
// to OnProgress(Sender, percent) on the calling thread only, and only when the value changed.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/rtl/types.h"

class TIEBaseBitmap;
class TIEBitmap;
class TObject;

// Fills Dst (already of its final size) with Src scaled by Filter. SrcAlpha (Src's alpha channel
// or null) is used only by the area resizer; UpdateRect (destination pixels, inclusive; null or
// (0, 0, -1, -1) for all) only by the fast linear resizer. Sources not in ie24RGB are resampled
// through an ie24RGB copy and Dst becomes ie24RGB (both must then be TIEBitmap); an ie24RGB
// source makes Dst ie24RGB too. The projections make Dst ie1g. ie8g and ie16g pairs keep their
// format. A 1 x 1 source fills Dst with its colour.
void _IEResampleEngine(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, TIEBitmap* SrcAlpha, TResampleFilter Filter,
                       const TIEProgressEvent& OnProgress, TObject* Sender, const TRect* UpdateRect);

// ie8g into ie8g (grey images and alpha channels). rfFastLinear and the projections take the
// fast 8-bit resizer with UpdateRect; rfBilinear and rfBicubic go back to the engine with Src's
// alpha channel, when it has one. Other formats: nothing.
void _IEResampleGray8(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter, const TRect* UpdateRect);
// ie16g into ie16g; rfFastLinear and the projections take the fast 16-bit resizer.
void _IEResampleGray16(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter);
// ie1g into ie24RGB (grey results in all three bytes), or into ie1g for the projections; Dst is
// brought to that format when it has another. rfFastLinear, rfBilinear and rfBicubic take the
// fast 1-bit resizer.
void _IEResample1bit(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter);

// Fills Dst with the colour of Src's pixel (0, 0) (TIEBitmap.Fill with it as a TColor).
void IEFillWithSinglePixel(TIEBitmap* Src, TIEBitmap* Dst);
