// Filters on a 24-megapixel ie24RGB picture (6000 x 4000) against OpenCV at equal thread counts,
// timed alternately in the same run: Gaussian blur radius 10 (one thread), Convolve 5 x 5 (four
// workers), median 5 x 5 (one thread), Maximum(3) against a 7 x 7 dilation (one thread), and the
// symmetric-nearest-neighbour smoothing of radius 3 against the bilateral filter (four threads).
// Counters: ours_ms, cv_ms and ratio = ours / cv (below 1: we are faster). BM_SNNWorkers times
// the smoothing on one and on four workers (speedup = one / four).
#include <benchmark/benchmark.h>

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

const std::vector<uint8_t>& Pixels() {
  return PhotoLikePixels(kW, kH);
}

void Load(TIEBitmap& b) {
  LoadRows(b, Pixels(), kW, kH);
}

// Times ours and the peer alternately; the copy-in of the source is not timed.
void Compare(benchmark::State& state, int32_t threads, const std::function<void(TIEBitmap&)>& Ours,
             const std::function<void(const uint8_t*, uint8_t*)>& Peer) {
  ComparePicture(state, threads, Pixels(), kW, kH, Ours, Peer);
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
#define IE_PEER(body) nullptr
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
  return pixbench::RunBenchmarksKeepingHeap(argc, argv);
}
