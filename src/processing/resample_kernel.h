#pragma once
// The kernel resampler: a separable two-pass filter with x256 integer weights. The horizontal
// pass writes a work buffer of destination width x source height; the vertical pass reads it and
// writes the destination. Sums are 32-bit; each result is the sum divided by the weight sum
// (truncated), clamped to the sample range.
//
// The 24-bit resampler splits both passes into bands of rows on the processing thread pool
// (ProcessingThreadCount bands; one band when a bitmap is stored in a temporary file or is
// virtual). Bands read shared input and write disjoint rows; progress is reported only from
// the calling thread. The single-channel twins run on the calling thread and report nothing.
#include <cstdint>

#include "core/progress.h"
#include "core/thread_pool.h"
#include "processing/resample_filters.h"
#include "processing/resample_rows.h"

class TIEBaseBitmap;
class TIEWorkBitmap;
class TObject;

// What every band of the horizontal pass shares (copied into each band).
struct TResampleHorizSharedFields {
  int32_t bandCount = 1;
  int32_t dstWidth = 0;
  const TResampleContributors* contributors = nullptr; // read only
  const TResampleDivider* dividers = nullptr;          // one per destination column, read only
  TIEBaseBitmap* source = nullptr;                     // read only
  TIEWorkBitmap* work = nullptr;                       // each band writes its own rows
  double progressFactor = 0;
  TIEProgressEvent onProgress; // assigned only for a single band on the calling thread
  TObject* sender = nullptr;
};

// One band of the horizontal pass: source rows startY .. startY + rowCount - 1.
class TResampleHorizThread : public TIEExecutor {
public:
  // useThread: the band gets a thread of its own (else it runs when added to the pool).
  TResampleHorizThread(bool useThread, int32_t startY_, int32_t rowCount_,
                       const TResampleHorizSharedFields& sharedFields_, int32_t threadIndex_);
  void Execute() override;

  TResampleHorizSharedFields sharedFields;
  int32_t startY = 0;
  int32_t rowCount = 0;
  int32_t threadIndex = 0;
};

// 24-bit kernel resampler: Src and Dst hold 3 bytes per pixel (b, g, r), both at least 1 x 1.
// Progress runs from the horizontal pass (single band only) through Trunc((srcH + dstH) * F),
// F = 100 / (srcH + dstH + 0.5).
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
