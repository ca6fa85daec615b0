// Convolution and the 3 x 3 filters. Kernels run over whole row segments: each tap adds its
// weight times a shifted row to an accumulator row, so the inner loops are unit-stride.
#include "processing/convolve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "processing/filter_progress.h"
#include "processing/filter_simd.h"

namespace {

IE_VECTOR_KERNEL
void AddTap(double* Acc, const uint8_t* Src, int64_t Count, double Weight) {
  for (int64_t t = 0; t < Count; ++t)
    Acc[t] += Weight * double(Src[t]);
}

// Halves to even, as the default rounding mode does; NaN gives 0.
inline uint8_t RoundToByte(double v) {
  const double r = std::nearbyint(v);
  return uint8_t(r > 255 ? 255 : (r > 0 ? r : 0));
}

// A copy of columns xa - pad .. xb + pad of a row with Ch bytes a pixel, clamped to the row.
void PaddedRow(const uint8_t* row, int32_t W, int32_t Ch, int32_t xa, int32_t xb, int32_t pad, uint8_t* out) {
  for (int32_t x = xa - pad; x <= xb + pad; ++x, out += Ch) {
    const uint8_t* p = row + int64_t(std::clamp(x, 0, W - 1)) * Ch;
    for (int32_t c = 0; c < Ch; ++c)
      out[c] = p[c];
  }
}

} // namespace

void IECheckConvolveKernel(int64_t Count, int32_t KernelWidth, int32_t KernelHeight) {
  if (KernelWidth < 1 || KernelHeight < 1 || KernelWidth % 2 == 0 || KernelHeight % 2 == 0 ||
      Count < int64_t(KernelWidth) * KernelHeight)
    throw EIEException("Convolve: the kernel needs an odd width and height and width x height values (" +
                       std::to_string(KernelWidth) + " x " + std::to_string(KernelHeight) + ", " +
                       std::to_string(Count) + " values)");
}

TConvolveThread::TConvolveThread(bool useThread, int32_t x1_, int32_t y1_, int32_t x2_, int32_t y2_,
                                 const TConvolveSharedFields& sharedFields_, int32_t threadIndex_)
    : TIEExecutor(useThread), sharedFields(sharedFields_), x1(x1_), y1(y1_), x2(x2_), y2(y2_),
      threadIndex(threadIndex_), fInCallingThread(!useThread) {}

void TConvolveThread::Execute() {
  const TConvolveSharedFields& s = sharedFields;
  if (y1 > y2) return;
  const int32_t hw = s.kernelWidth / 2, hh = s.kernelHeight / 2, KH = s.kernelHeight;
  const int32_t W = s.lastColumn + 1;
  const int64_t n = (int64_t(x2) - x1 + 1) * 3;
  const int64_t padLen = (int64_t(x2) - x1 + 1 + 2 * hw) * 3;
  // Row yy of the source, padded, lives in slot yy mod KH: the KH rows one output row needs are
  // consecutive numbers, so they never share a slot.
  std::vector<uint8_t> slots(size_t(padLen * KH));
  std::vector<int32_t> slotRow(size_t(KH), -1);
  std::vector<double> acc(static_cast<size_t>(n));
  const bool report = fInCallingThread && threadIndex == 0 && s.OnProgress;
  TIEFilterProgress progress(s.Sender, s.OnProgress, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    std::fill(acc.begin(), acc.end(), 0.0);
    int32_t k = 0;
    for (int32_t dy = -hh; dy <= hh; ++dy) {
      const int32_t yy = std::clamp(y + dy, 0, s.lastRow);
      const size_t slot = size_t(yy % KH);
      uint8_t* padded = slots.data() + int64_t(slot) * padLen;
      if (slotRow[slot] != yy) {
        PaddedRow(static_cast<const uint8_t*>(s.source->GetScanLine(yy)), W, 3, x1, x2, hw, padded);
        slotRow[slot] = yy;
      }
      for (int32_t dx = 0; dx < s.kernelWidth; ++dx, ++k)
        AddTap(acc.data(), padded + int64_t(dx) * 3, n, s.kernel[k]);
    }
    uint8_t* out = s.work + (int64_t(y) - s.rectY1) * s.workRowLen;
    for (int64_t t = 0; t < n; ++t)
      out[t] = RoundToByte(s.factor * acc[size_t(t)]);
    if (report) progress.Done(int64_t(y) - y1 + 1);
  }
}

void _IEConvolve(TIEBitmap* Bitmap, std::span<const double> Kernel, int32_t KernelWidth, int32_t KernelHeight,
                 double Factor, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                 TObject* Sender) {
  IECheckConvolveKernel(int64_t(Kernel.size()), KernelWidth, KernelHeight);
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || Factor == 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (!IEClipRectInPlace(W, H, x1, y1, x2, y2, ircExclusive)) return;
  // The operation's own copy of the weights.
  const std::vector<double> kernel(Kernel.begin(), Kernel.begin() + int64_t(KernelWidth) * KernelHeight);
  TConvolveSharedFields s;
  s.kernel = kernel.data();
  s.factor = Factor;
  s.source = Bitmap;
  s.count = KernelWidth * KernelHeight;
  s.kernelWidth = KernelWidth;
  s.kernelHeight = KernelHeight;
  s.rectX1 = x1;
  s.rectY1 = y1;
  s.rectX2 = x2;
  s.workRowLen = (int64_t(x2) - x1 + 1) * 3;
  std::vector<uint8_t> work(size_t(s.workRowLen * (int64_t(y2) - y1 + 1)));
  s.work = work.data();
  s.lastColumn = W - 1;
  s.lastRow = H - 1;
  s.OnProgress = OnProgress;
  s.Sender = Sender;
  // A file-stored bitmap hands out one row at a time: one band.
  const int32_t n = (Bitmap->Location() == ieFile || Bitmap->IsVirtual()) ? 1 : std::max(1, ProcessingThreadCount(W, H));
  const int32_t step = (y2 - y1) / n;
  {
    TIEThreadPool pool;
    // Bands 1 .. n - 1 on threads; band 0 runs on this thread, added last, and reports progress.
    for (int32_t b = n - 1; b >= 0; --b) {
      const int64_t start = int64_t(y1) + int64_t(b) * (step + 1);
      const int64_t end = b == n - 1 ? y2 : std::min<int64_t>(start + step, y2);
      if (start > end) continue;
      pool.Add(std::make_unique<TConvolveThread>(b != 0, x1, int32_t(start), x2, int32_t(end), s, b));
    }
    pool.Join();
  }
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * 3;
    const uint8_t* res = s.work + (int64_t(y) - y1) * s.workRowLen;
    std::copy(res, res + s.workRowLen, row);
  }
}

namespace {

// The 3 x 3 filter over Ch interleaved channels. Rows are padded copies of the original rows
// (one column repeated at each end); results are written back row by row, after the originals
// the next rows need have been copied.
void ApplyFilter3x3(TIEBitmap* Bitmap, int32_t Ch, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2,
                    int32_t y2, TProgressRec* Progress) {
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (!IEClipRectInPlace(W, H, x1, y1, x2, y2, ircExclusive)) return;
  const int64_t divisor = Filter.Divisor == 0 ? 1 : Filter.Divisor;
  int64_t lut[9][256];
  for (int32_t k = 0; k < 9; ++k)
    for (int32_t v = 0; v < 256; ++v)
      lut[k][v] = int64_t(Filter.Values[k / 3][k % 3]) * v;
  const int64_t cols = int64_t(x2) - x1 + 1, padLen = (cols + 2) * Ch;
  std::vector<uint8_t> ring(size_t(padLen * 3));
  std::vector<int32_t> ringRow(3, -1);
  std::vector<uint8_t> out(size_t(cols * Ch));
  auto padded = [&](int32_t yy) {
    const size_t slot = size_t(yy % 3);
    uint8_t* p = ring.data() + int64_t(slot) * padLen;
    if (ringRow[slot] != yy) {
      PaddedRow(static_cast<const uint8_t*>(Bitmap->GetScanLine(yy)), W, Ch, x1, x2, 1, p);
      ringRow[slot] = yy;
    }
    return static_cast<const uint8_t*>(p);
  };
  TIEFilterProgress progress(nullptr, nullptr, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    // The rows are taken (and copied) before row y is overwritten.
    const uint8_t* ra = padded(std::max(y - 1, 0));
    const uint8_t* rb = padded(std::min(y + 1, H - 1));
    const uint8_t* rc = padded(y);
    const uint8_t* rows[3] = {ra, rc, rb};
    for (int64_t t = 0; t < cols * Ch; ++t) {
      int64_t sum = 0;
      for (int32_t r = 0; r < 3; ++r)
        for (int32_t c = 0; c < 3; ++c)
          sum += lut[r * 3 + c][rows[r][t + c * Ch]];
      out[size_t(t)] = uint8_t(std::clamp<int64_t>(std::llabs(sum) / divisor, 0, 255));
    }
    auto* dst = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * Ch;
    std::copy(out.begin(), out.end(), dst);
    if (Progress) progress.Done(*Progress, int64_t(y) - y1 + 1);
  }
}

} // namespace

void _IEApplyFilter(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  ApplyFilter3x3(Bitmap, 3, Filter, x1, y1, x2, y2, &Progress);
}

void _IEApplyFilterGray8(TIEBitmap* Bitmap, const TGraphFilter& Filter, int32_t x1, int32_t y1, int32_t x2,
                         int32_t y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie8g) return;
  ApplyFilter3x3(Bitmap, 1, Filter, x1, y1, x2, y2, nullptr);
}
