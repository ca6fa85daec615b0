// Filters on a 24-megapixel ie24RGB picture (6000 x 4000) against OpenCV at equal thread counts,
// timed alternately in the same run: Gaussian blur radius 10 (one thread), Convolve 5 x 5 (four
// workers), median 5 x 5 (one thread), Maximum(3) against a 7 x 7 dilation (one thread), and the
// symmetric-nearest-neighbour smoothing of radius 3 against the bilateral filter (four threads).
// Counters: ours_ms, cv_ms and ratio = ours / cv (below 1: we are faster). BM_SNNWorkers times
// the smoothing on one and on four workers (speedup = one / four).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/convolve.h"
#include "processing/gaussian_blur.h"
#include "processing/median_wallis.h"
#include "processing/morphology.h"
#include "processing/snn_pixelize.h"

#ifdef PIXMORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

// A photo-like picture: gradients and shapes with noise, so that no filter meets flat input.
const std::vector<uint8_t>& Pixels() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> p(size_t(kW) * kH * 3);
    std::mt19937 rng(1);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) {
        uint8_t* d = p.data() + (size_t(y) * kW + x) * 3;
        const int32_t base = ((x / 97 + y / 89) % 2) ? 170 : 60;
        for (int32_t c = 0; c < 3; ++c)
          d[c] = uint8_t(std::clamp<int32_t>(base + (x * (c + 1) + y) % 50 + int32_t(rng() % 31) - 15, 0, 255));
      }
    return p;
  }();
  return px;
}

void Load(TIEBitmap& b) {
  if (b.Width() != kW) {
    b.Allocate(kW, kH, ie24RGB);
    b.SetLocation(ieMemory);
  }
  const auto& px = Pixels();
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(b.GetScanLine(y), px.data() + size_t(y) * kW * 3, size_t(kW) * 3);
}

// The pool's worker count for the scope.
class TWorkers {
public:
  explicit TWorkers(int32_t n) {
    TIEGlobalSettings* s = IEGlobalSettings();
    fMax = s->ImageProcMaxThreads();
    fCores = s->DefaultCoresCount();
    s->SetImageProcMaxThreads(n);
    s->SetDefaultCoresCount(n);
  }
  ~TWorkers() {
    IEGlobalSettings()->SetImageProcMaxThreads(fMax);
    IEGlobalSettings()->SetDefaultCoresCount(fCores);
  }

private:
  int32_t fMax, fCores;
};

// Times ours and the peer alternately; the copy-in of the source is not timed.
void Compare(benchmark::State& state, int32_t threads, const std::function<void(TIEBitmap&)>& Ours,
             const std::function<void(const void*, void*)>& Peer) {
  TIEBitmap img;
  TWorkers workers(threads);
  double ours = 0, peer = 0;
  int64_t runs = 0;
#ifdef PIXMORA_HAVE_OPENCV
  cv::setNumThreads(threads);
  std::vector<uint8_t> out(Pixels().size());
#endif
  for (auto _ : state) {
    Load(img);
    const double t = SecondsOf([&] { Ours(img); });
    state.SetIterationTime(t);
    ours += t;
#ifdef PIXMORA_HAVE_OPENCV
    peer += SecondsOf([&] { Peer(Pixels().data(), out.data()); });
#else
    (void)Peer;
#endif
    ++runs;
  }
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  if (peer > 0) {
    state.counters["cv_ms"] = peer / double(runs) * 1000;
    state.counters["ratio"] = ours / peer;
  }
}

#ifdef PIXMORA_HAVE_OPENCV
cv::Mat In(const void* p) {
  return cv::Mat(kH, kW, CV_8UC3, const_cast<void*>(p));
}
cv::Mat Out(void* p) {
  return cv::Mat(kH, kW, CV_8UC3, p);
}
#define IE_PEER(body) [](const void* src, void* dst) { body; }
#else
#define IE_PEER(body) [](const void*, void*) {}
#endif

void BM_GaussianRadius10(benchmark::State& state) {
  Compare(
      state, 1, [](TIEBitmap& b) { _IEGaussianBlur(&b, nullptr, nullptr, 10); },
      IE_PEER(cv::Mat o = Out(dst);
              cv::GaussianBlur(In(src), o, cv::Size(83, 83), 10, 10, cv::BORDER_REPLICATE)));
}

const std::vector<double> kKernel5 = {1, 2, 3, 2, 1, 2, 4, 6, 4, 2, 3, 6, -9, 6, 3, 2, 4, 6, 4, 2, 1, 2, 3, 2, 1};

void BM_Convolve5x5(benchmark::State& state) {
  Compare(
      state, 4,
      [](TIEBitmap& b) { _IEConvolve(&b, kKernel5, 5, 5, 1.0 / 60, 0, 0, kW, kH, nullptr, nullptr); },
      IE_PEER(cv::Mat k(5, 5, CV_64F, const_cast<double*>(kKernel5.data())); cv::Mat o = Out(dst);
              cv::filter2D(In(src), o, -1, k / 60.0, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE)));
}

void BM_Median5x5(benchmark::State& state) {
  Compare(
      state, 1, [](TIEBitmap& b) { _IEMedianFilter(&b, 5, 5, nullptr, nullptr, mfMedianFilter, 50, 0, 50, 50); },
      IE_PEER(cv::Mat o = Out(dst); cv::medianBlur(In(src), o, 5)));
}

void BM_Maximum3(benchmark::State& state) {
  Compare(
      state, 1, [](TIEBitmap& b) { _IEMorphFilter(&b, 3, 0, nullptr, nullptr, 0, 0, kW, kH); },
      IE_PEER(cv::Mat o = Out(dst); cv::dilate(In(src), o, cv::Mat::ones(7, 7, CV_8U), cv::Point(-1, -1), 1,
                                               cv::BORDER_REPLICATE)));
}

void BM_SNNRadius3(benchmark::State& state) {
  Compare(
      state, 4, [](TIEBitmap& b) { _IESymmetricNearestNeighbour(&b, 3, nullptr, nullptr); },
      IE_PEER(cv::Mat o = Out(dst); cv::bilateralFilter(In(src), o, 7, 50, 3)));
}

void BM_SNNWorkers(benchmark::State& state) {
  TIEBitmap img;
  double one = 0, four = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    Load(img);
    {
      TWorkers w(1);
      one += SecondsOf([&] { _IESymmetricNearestNeighbour(&img, 3, nullptr, nullptr); });
    }
    Load(img);
    TWorkers w(4);
    const double t = SecondsOf([&] { _IESymmetricNearestNeighbour(&img, 3, nullptr, nullptr); });
    four += t;
    state.SetIterationTime(t);
    ++runs;
  }
  state.counters["one_ms"] = one / double(runs) * 1000;
  state.counters["four_ms"] = four / double(runs) * 1000;
  state.counters["speedup"] = one / four;
}

BENCHMARK(BM_GaussianRadius10)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convolve5x5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Median5x5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Maximum3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SNNRadius3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SNNWorkers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
  // Large blocks stay on the heap between runs (for both sides).
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
