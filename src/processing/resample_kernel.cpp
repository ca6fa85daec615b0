#include "processing/resample_kernel.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "core/thread_pool.h"
#include "processing/resample_rows.h"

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

// Horizontally filtered rows by source position, one slot for each of the vertical pass's Taps:
// the positions of one run fall in distinct slots, and as runs move down a position keeps its
// slot until a position Taps further on needs it, when no run can reach it any more. So each
// position is filtered once while the runs move one way.
template <typename T> class TFilteredRing {
public:
  TFilteredRing(const TResampleContributors& Vertical, int64_t Samples)
      : fC(Vertical), fTaps(std::max(Vertical.Taps, 1)), fStride(Samples + kSpare),
        fData(size_t(fTaps) * size_t(fStride)), fPos(size_t(fTaps), INT32_MIN), fRows(size_t(fTaps)) {}

  // The rows of destination row i's run; Filter(sourceRow, out) makes those not held yet.
  template <typename F> const T* const* Run(int32_t i, F&& Filter) {
    const int32_t first = fC.First[size_t(i)], n = fC.Count[size_t(i)];
    for (int32_t t = 0; t < n; ++t) {
      const int32_t pos = first + t;
      const size_t slot = size_t((pos % fTaps + fTaps) % fTaps);
      T* row = fData.data() + int64_t(slot) * fStride;
      if (fPos[slot] != pos) {
        Filter(fC.SourceIndex(pos), row);
        fPos[slot] = pos;
      }
      fRows[size_t(t)] = row;
    }
    return fRows.data();
  }

private:
  // Rows apart by a cache line or more, so that bands on other threads never share one.
  static constexpr int64_t kSpare = 64 / int64_t(sizeof(T));
  const TResampleContributors& fC;
  const int32_t fTaps;
  const int64_t fStride;
  std::vector<T> fData;
  std::vector<int32_t> fPos; // the position each slot holds
  std::vector<const T*> fRows;
};

// The vertical sums of one destination row.
template <typename T>
void Columns(const T* const* Rows, const TResampleContributors& C, const TResampleDivider& Div, int32_t i,
             int64_t Samples, T* Out) {
  if constexpr (sizeof(T) == 1)
    IEResampleColumns8(Rows, C.WeightsOf(i), C.Count[size_t(i)], Samples, Div, Out);
  else
    IEResampleColumns16(Rows, C.WeightsOf(i), C.Count[size_t(i)], Samples, Div, Out);
}

// Both passes' weights and dividers, shared by the bands (read only).
struct TPasses {
  TResampleContributors H, V;
  std::vector<TResampleDivider> HDiv, VDiv;
  TPasses(int32_t SrcW, int32_t SrcH, int32_t DstW, int32_t DstH, const TResampleFilterKernel& Kernel,
          int32_t MaxValue, bool HZeroCountsAs256)
      : H(IEBuildContributors(SrcW, DstW, Kernel)), V(IEBuildContributors(SrcH, DstH, Kernel)),
        HDiv(IEMakeDividers(H, MaxValue, HZeroCountsAs256)), VDiv(IEMakeDividers(V, MaxValue, false)) {}
};

// Progress of the calling thread's band: source rows filtered (up to srcH) and destination rows
// made, each times the band count (the other bands are taken to be as far).
class TBandProgress {
public:
  TBandProgress(const TIEProgressEvent& Event, TObject* Sender, int32_t Bands, int32_t SrcH, int32_t DstH)
      : fEvent(Event), fSender(Sender), fBands(Bands), fSrcH(SrcH), fDstH(DstH),
        fF(100.0 / (double(SrcH) + DstH + 0.5)) {}
  void Filtered() {
    ++fFiltered;
    Report();
  }
  void Made() {
    ++fMade;
    Report();
  }
  void Finish() { ReportProgress(fSender, int32_t(IETrunc((double(fSrcH) + fDstH) * fF)), fLast, fEvent); }

private:
  void Report() {
    const int64_t done = std::min<int64_t>(fFiltered * fBands, fSrcH) + std::min<int64_t>(fMade * fBands, fDstH);
    ReportProgress(fSender, int32_t(IETrunc(double(done) * fF)), fLast, fEvent);
  }
  const TIEProgressEvent& fEvent;
  TObject* fSender;
  const int64_t fBands, fSrcH, fDstH;
  const double fF;
  int64_t fFiltered = 0, fMade = 0;
  int32_t fLast = -1;
};

// One band of the 24-bit resampler: destination rows start .. start + count - 1.
class TResampleBand24 : public TIEExecutor {
public:
  TResampleBand24(bool UseThread, const TPasses& P, TIEBaseBitmap* Src, TIEBaseBitmap* Dst, int32_t Start,
                  int32_t Count, TBandProgress* Progress)
      : TIEExecutor(UseThread), fP(P), fSrc(Src), fDst(Dst), fStart(Start), fCount(Count), fProgress(Progress) {}
  void Execute() override {
    const int64_t samples = int64_t(fP.H.DstLen) * 3;
    TResamplePaddedRow<uint8_t> pad(fP.H, 3);
    TFilteredRing<uint8_t> ring(fP.V, samples);
    auto filter = [&](int32_t y, uint8_t* out) {
      pad.Load(static_cast<const uint8_t*>(fSrc->GetScanLine(y)));
      IEResampleRowRGB8(pad, fP.H, fP.HDiv.data(), out);
      if (fProgress) fProgress->Filtered();
    };
    for (int32_t i = fStart; i < fStart + fCount; ++i) {
      const uint8_t* const* rows = ring.Run(i, filter);
      Columns(rows, fP.V, fP.VDiv[size_t(i)], i, samples, static_cast<uint8_t*>(fDst->GetScanLine(i)));
      if (fProgress) fProgress->Made();
    }
  }

private:
  const TPasses& fP;
  TIEBaseBitmap *fSrc, *fDst;
  int32_t fStart, fCount;
  TBandProgress* fProgress;
};

} // namespace

void IEKernelResample24(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel,
                        const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  const TPasses passes(srcW, srcH, dstW, dstH, Kernel, 255, true);
  // Every band reads source rows and writes destination rows: both must allow several bands.
  int32_t n = IEResampleBandCount(Src, srcW, srcH);
  if (IEResampleBandCount(Dst, dstW, dstH) == 1) n = 1;
  n = std::max(1, std::min(n, dstH));
  std::unique_ptr<TBandProgress> progress;
  if (OnProgress) progress = std::make_unique<TBandProgress>(OnProgress, Sender, n, srcH, dstH);
  TIEThreadPool pool;
  // Bands 1 .. n - 1 get threads; band 0 runs on this thread, added last, and reports progress.
  for (int32_t b = n - 1; b >= 0; --b) {
    int32_t start = 0, count = 0;
    BandRange(dstH, n, b, start, count);
    pool.Add(std::make_unique<TResampleBand24>(b > 0, passes, Src, Dst, start, count,
                                               b == 0 ? progress.get() : nullptr));
  }
  pool.Join();
  if (progress) progress->Finish();
}

// ---- Single-channel twins ----

namespace {

// One-sample pixels of type T in one band; a zero weight sum gives the sum shifted right by 8 in
// both passes. With bits the source is 1-bit (0 / 255); with rgbOut each result is written to
// the three bytes of a 24-bit destination pixel.
template <typename T>
void TwinResample(TIEBaseBitmap* Src, TIEBaseBitmap* Dst, const TResampleFilterKernel& Kernel, bool bits,
                  bool rgbOut) {
  const int32_t srcW = Src->Width(), srcH = Src->Height();
  const int32_t dstW = Dst->Width(), dstH = Dst->Height();
  const TPasses p(srcW, srcH, dstW, dstH, Kernel, sizeof(T) == 1 ? 255 : 65535, false);
  TResamplePaddedRow<T> pad(p.H, 1);
  TFilteredRing<T> ring(p.V, dstW);
  std::vector<uint8_t> expanded(bits ? size_t(srcW) : 0);
  auto filter = [&](int32_t y, T* out) {
    const void* row = Src->GetScanLine(y);
    if (bits) {
      IEExpandBitsToBytes(static_cast<const uint8_t*>(row), srcW, expanded.data());
      row = expanded.data();
    }
    pad.Load(static_cast<const T*>(row));
    if constexpr (sizeof(T) == 1)
      IEResampleRowGray8(pad, p.H, p.HDiv.data(), out);
    else
      IEResampleRowGray16(pad, p.H, p.HDiv.data(), out);
  };
  std::vector<T> grey(rgbOut ? size_t(dstW) : 0);
  for (int32_t i = 0; i < dstH; ++i) {
    const T* const* rows = ring.Run(i, filter);
    if (!rgbOut) {
      Columns(rows, p.V, p.VDiv[size_t(i)], i, dstW, static_cast<T*>(Dst->GetScanLine(i)));
      continue;
    }
    // Grey results of a 1-bit source go to all three bytes of each pixel.
    Columns(rows, p.V, p.VDiv[size_t(i)], i, dstW, grey.data());
    auto* out = static_cast<uint8_t*>(Dst->GetScanLine(i));
    for (int32_t x = 0; x < dstW; ++x, out += 3) out[0] = out[1] = out[2] = uint8_t(grey[size_t(x)]);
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
