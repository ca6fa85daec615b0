#include "processing/resample_kernel.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/work_bitmap.h"
#include "core/rounding.h"

int32_t IEResampleBandCount(TIEBaseBitmap* Bitmap, int32_t Width, int32_t Height) {
  auto* b = dynamic_cast<TIEBitmap*>(Bitmap);
  // Rows of file-stored and virtual bitmaps are handed out one at a time: one band only.
  if (!b || b->Location() == ieFile || b->IsVirtual()) return 1;
  return std::max(1, ProcessingThreadCount(Width, Height));
}

namespace {

// Band b of n over `rows` rows: rows / n rows from b * (rows / n); the last band takes the rest
// (all of them when rows < n).
void BandRange(int32_t rows, int32_t n, int32_t b, int32_t& start, int32_t& count) {
  const int32_t per = rows / n;
  start = b * per;
  count = b == n - 1 ? rows - (n - 1) * per : per;
}

// ---- Vertical pass ----

// Destination rows start .. start + count - 1 of samples samples each from the work buffer;
// afterRow (may be empty) runs after each row.
template <typename T>
void VerticalRows(const TResampleContributors& c, const TResampleDivider* div, TIEWorkBitmap& work,
                  TIEBaseBitmap* dst, int64_t samples, int32_t start, int32_t count,
                  const std::function<void(int32_t)>& afterRow) {
  std::vector<const T*> rows(size_t(std::max(c.Taps, 1)));
  for (int32_t i = start; i < start + count; ++i) {
    const int32_t n = c.Count[size_t(i)];
    for (int32_t t = 0; t < n; ++t)
      rows[size_t(t)] = static_cast<const T*>(work.GetScanline(c.SourceIndex(c.First[size_t(i)] + t)));
    T* out = static_cast<T*>(dst->GetScanLine(i));
    if constexpr (sizeof(T) == 1)
      IEResampleColumns8(rows.data(), c.WeightsOf(i), n, samples, div[i], out);
    else
      IEResampleColumns16(rows.data(), c.WeightsOf(i), n, samples, div[i], out);
    if (afterRow) afterRow(i);
  }
}

// One band of the 24-bit vertical pass.
class TResampleVertThread : public TIEExecutor {
public:
  TResampleVertThread(bool useThread, const TResampleContributors& c, const TResampleDivider* div,
                      TIEWorkBitmap& work, TIEBaseBitmap* dst, int32_t start, int32_t count,
                      std::function<void(int32_t)> afterRow)
      : TIEExecutor(useThread), fC(c), fDiv(div), fWork(work), fDst(dst), fStart(start), fCount(count),
        fAfterRow(std::move(afterRow)) {}
  void Execute() override {
    VerticalRows<uint8_t>(fC, fDiv, fWork, fDst, int64_t(fWork.Width()) * 3, fStart, fCount, fAfterRow);
  }

private:
  const TResampleContributors& fC;
  const TResampleDivider* fDiv;
  TIEWorkBitmap& fWork;
  TIEBaseBitmap* fDst;
  int32_t fStart, fCount;
  std::function<void(int32_t)> fAfterRow;
};

void RunVerticalPass24(const TResampleContributors& vc, TIEWorkBitmap& work, TIEBaseBitmap* dst, int32_t bands,
                       int32_t srcH, double F, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const std::vector<TResampleDivider> div = IEMakeDividers(vc, 255, false);
  const int32_t dstH = vc.DstLen;
  const int32_t n = std::max(1, std::min(bands, dstH));
  int32_t last = -1;
  TIEThreadPool pool;
  // Bands 1 .. n - 1 get threads; band 0 runs on this thread, added last, and reports progress
  // as if every band were as far as it is.
  for (int32_t b = n - 1; b >= 0; --b) {
    int32_t start = 0, count = 0;
    BandRange(dstH, n, b, start, count);
    std::function<void(int32_t)> afterRow;
    if (b == 0 && OnProgress) {
      afterRow = [&, n](int32_t i) {
        const int64_t done = std::min<int64_t>(int64_t(i) * n + 1, dstH);
        ReportProgress(Sender, int32_t(IETrunc((double(done) + srcH) * F)), last, OnProgress);
      };
    }
    pool.Add(std::make_unique<TResampleVertThread>(b > 0, vc, div.data(), work, dst, start, count,
                                                   std::move(afterRow)));
  }
  pool.Join();
  if (OnProgress) ReportProgress(Sender, int32_t(IETrunc((double(dstH) + srcH) * F)), last, OnProgress);
}

} // namespace

// ---- Horizontal pass of the 24-bit resampler ----

TResampleHorizThread::TResampleHorizThread(bool useThread, int32_t startY_, int32_t rowCount_,
                                           const TResampleHorizSharedFields& sharedFields_, int32_t threadIndex_)
    : TIEExecutor(useThread), sharedFields(sharedFields_), startY(startY_), rowCount(rowCount_),
      threadIndex(threadIndex_) {}

void TResampleHorizThread::Execute() {
  const TResampleHorizSharedFields& f = sharedFields;
  TResamplePaddedRow<uint8_t> pad(*f.contributors, 3);
  int32_t last = -1;
  for (int32_t y = startY; y < startY + rowCount; ++y) {
    pad.Load(static_cast<const uint8_t*>(f.source->GetScanLine(y)));
    IEResampleRowRGB8(pad, *f.contributors, f.dividers, static_cast<uint8_t*>(f.work->GetScanline(y)));
    if (threadIndex == 0 && f.onProgress) {
      const int32_t p = int32_t(IETrunc((double(f.bandCount) * y + 1) * f.progressFactor));
      if (p != last) {
        f.onProgress(f.sender, p);
        last = p;
      }
    }
  }
}

void IEKernelResample24(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  const double F = 100.0 / (double(srcH) + dstH + 0.5);
  TIEWorkBitmap work(dstW, srcH, 24);
  const int32_t n = IEResampleBandCount(Src, srcW, srcH);
  {
    const TResampleContributors hc = IEBuildContributors(srcW, dstW, Kernel);
    const std::vector<TResampleDivider> hdiv = IEMakeDividers(hc, 255, true);
    TResampleHorizSharedFields shared;
    shared.bandCount = n;
    shared.dstWidth = dstW;
    shared.contributors = &hc;
    shared.dividers = hdiv.data();
    shared.source = Src;
    shared.work = &work;
    shared.progressFactor = F;
    if (n == 1) shared.onProgress = OnProgress;
    shared.sender = Sender;
    TIEThreadPool pool;
    for (int32_t b = 0; b < n; ++b) {
      int32_t start = 0, count = 0;
      BandRange(srcH, n, b, start, count);
      pool.Add(std::make_unique<TResampleHorizThread>(n > 1, start, count, shared, b));
    }
    pool.Join();
  }
  const TResampleContributors vc = IEBuildContributors(srcH, dstH, Kernel);
  const int32_t vbands = IEResampleBandCount(Dst, dstW, dstH) > 1 ? n : 1;
  RunVerticalPass24(vc, work, Dst, vbands, srcH, F, OnProgress, Sender);
}

// ---- Single-channel twins ----

namespace {

// Horizontal then vertical pass of one-sample pixels of type T; a zero weight sum gives the sum
// shifted right by 8 in both passes. With bits the source is 1-bit (0 / 255); with rgbOut each
// result is written to the three bytes of a 24-bit destination pixel.
template <typename T>
void TwinResample(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel, bool bits,
                  bool rgbOut) {
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  const int32_t maxValue = sizeof(T) == 1 ? 255 : 65535;
  TIEWorkBitmap work(dstW, srcH, int32_t(8 * sizeof(T)));
  {
    const TResampleContributors hc = IEBuildContributors(srcW, dstW, Kernel);
    const std::vector<TResampleDivider> div = IEMakeDividers(hc, maxValue, false);
    TResamplePaddedRow<T> pad(hc, 1);
    std::vector<uint8_t> expanded(bits ? size_t(srcW) : 0);
    for (int32_t y = 0; y < srcH; ++y) {
      const void* row = Src->GetScanLine(y);
      if (bits) {
        IEExpandBitsToBytes(static_cast<const uint8_t*>(row), srcW, expanded.data());
        row = expanded.data();
      }
      pad.Load(static_cast<const T*>(row));
      T* out = static_cast<T*>(work.GetScanline(y));
      if constexpr (sizeof(T) == 1)
        IEResampleRowGray8(pad, hc, div.data(), out);
      else
        IEResampleRowGray16(pad, hc, div.data(), out);
    }
  }
  const TResampleContributors vc = IEBuildContributors(srcH, dstH, Kernel);
  const std::vector<TResampleDivider> div = IEMakeDividers(vc, maxValue, false);
  if (!rgbOut) {
    VerticalRows<T>(vc, div.data(), work, Dst, dstW, 0, dstH, {});
    return;
  }
  // Grey results of a 1-bit source go to all three bytes of each pixel.
  TIEWorkBitmap grey(dstW, 1, 8);
  std::vector<const uint8_t*> rows(size_t(std::max(vc.Taps, 1)));
  auto* g = static_cast<uint8_t*>(grey.GetScanline(0));
  for (int32_t i = 0; i < dstH; ++i) {
    const int32_t n = vc.Count[size_t(i)];
    for (int32_t t = 0; t < n; ++t)
      rows[size_t(t)] = static_cast<const uint8_t*>(work.GetScanline(vc.SourceIndex(vc.First[size_t(i)] + t)));
    IEResampleColumns8(rows.data(), vc.WeightsOf(i), n, dstW, div[size_t(i)], g);
    auto* out = static_cast<uint8_t*>(Dst->GetScanLine(i));
    for (int32_t x = 0; x < dstW; ++x, out += 3) out[0] = out[1] = out[2] = g[x];
  }
}

} // namespace

void IEKernelResampleGray8(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel) {
  TwinResample<uint8_t>(Src, Dst, Kernel, false, false);
}

void IEKernelResampleGray16(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel) {
  TwinResample<uint16_t>(Src, Dst, Kernel, false, false);
}

void IEKernelResample1bit(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel) {
  TwinResample<uint8_t>(Src, Dst, Kernel, true, true);
}
