#pragma once
// Linear neighbourhood filters of ie24RGB images: the convolution with any odd kernel of doubles
// (rows in bands on the thread pool) and the 3 x 3 integer filter TGraphFilter (and its ie8g
// form). Rectangles: x1, y1 inclusive, x2, y2 exclusive, cut to the bitmap; edge pixels repeat
// past the image's edges (not the rectangle's). Only the rectangle changes; the alpha channel
// and other formats are never touched. Every result comes from the image as it was before.
#include <cstdint>
#include <span>

#include "core/defs.h"
#include "core/progress.h"
#include "core/thread_pool.h"

class TIEBitmap;
class TObject;

// Raises EIEException unless KernelWidth and KernelHeight are odd and at least 1 and Count holds
// at least KernelWidth x KernelHeight values.
void IECheckConvolveKernel(int64_t Count, int32_t KernelWidth, int32_t KernelHeight);

// Each channel becomes ClampToByte(Round(Factor x sum of Kernel[k] x pixel(x + dx, y + dy))), the
// kernel row-major and unmirrored (value k weights dx = k mod KernelWidth - KernelWidth div 2,
// dy likewise), summed in double precision in k order: the result does not depend on how many
// workers share the rows. Factor 0 or another format: no change. A bad kernel raises (see
// IECheckConvolveKernel) before anything changes. Progress (rows done of the first band) only
// on the calling thread.
void _IEConvolve(TIEBitmap* Bitmap, std::span<const double> Kernel, int32_t KernelWidth, int32_t KernelHeight,
                 double Factor, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                 TObject* Sender);

// Each channel becomes ClampToByte(|sum of Values x neighbours| div Divisor) (Divisor 0 counts as
// 1; a negative one gives 0). Progress through the record after each row; never stops early.
void _IEApplyFilter(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    TProgressRec& Progress);
// The same for ie8g, without progress.
void _IEApplyFilterGray8(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2);

// What every band of a convolution shares (read only while the bands run; the output rows of a
// band are its own).
struct TConvolveSharedFields {
  const double* kernel = nullptr;
  double factor = 0;
  TIEBitmap* source = nullptr;
  int32_t count = 0;
  int32_t kernelWidth = 0, kernelHeight = 0;
  int32_t rectX1 = 0, rectY1 = 0, rectX2 = 0; // the rectangle (inclusive); rows come per band
  uint8_t* work = nullptr;                    // the rectangle's results, rows of workRowLen bytes
  int64_t workRowLen = 0;
  int32_t lastColumn = 0, lastRow = 0;
  TIEProgressEvent OnProgress;
  TObject* Sender = nullptr;
};

// One band of rows y1..y2 (inclusive) of a convolution.
class TConvolveThread : public TIEExecutor {
public:
  TConvolveThread(bool useThread, int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_,
                  const TConvolveSharedFields& sharedFields_, int32_t threadIndex_);
  void Execute() override;

  TConvolveSharedFields sharedFields;
  int32_t x1, y1, x2, y2;
  int32_t threadIndex;
  int32_t percentage = -1;

private:
  bool fInCallingThread;
};
