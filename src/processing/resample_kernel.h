#pragma once
// The kernel resampler: a separable filter with x256 integer weights, horizontal then vertical.
// Destination rows are made in bands of rows; each band filters the source rows its rows need
// horizontally into a ring of as many rows as the longest vertical run (each source row once per
// band, where the runs of its rows reach it), and sums each destination row from the ring. No
// intermediate image of destination width x source height is kept: the memory used beside source
// and destination is a few rows per band. Sums are 32-bit; each result is the sum divided by the
// weight sum (truncated), clamped to the sample range.
//
// The 24-bit resampler runs its bands on the processing thread pool (ProcessingThreadCount
// bands; one band when either bitmap is stored in a temporary file or is virtual). Bands read
// shared input and write disjoint rows; progress is reported only from the calling thread. The
// single-channel twins run on the calling thread and report nothing.
#include <cstdint>

#include "core/progress.h"
#include "processing/resample_filters.h"

class TIEBaseBitmap;
class TObject;

// 24-bit kernel resampler: Src and Dst hold 3 bytes per pixel (b, g, r), both at least 1 x 1.
// Progress counts the source rows filtered (up to srcH, scaled by the band count with several
// bands) and the destination rows made, and reports Trunc(count * F), F = 100 / (srcH + dstH +
// 0.5), up to Trunc((srcH + dstH) * F) at the end.
void IEKernelResample24(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel,
                        const TIEProgressEvent& OnProgress, TObject* Sender);
// The single-channel twins: ie8g into ie8g, ie16g into ie16g, ie1g (bits as 0 / 255) into
// ie24RGB greys. Both bitmaps at least 1 x 1, formats as named (not checked here).
void IEKernelResampleGray8(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel);
void IEKernelResampleGray16(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel);
void IEKernelResample1bit(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel);

// How many bands a pass over Bitmap may use: 1 for a bitmap stored in a temporary file, a
// virtual one, or one that is not a TIEBitmap; else ProcessingThreadCount(Width, Height).
int32_t IEResampleBandCount(TIEBaseBitmap* Bitmap, int32_t Width, int32_t Height);
