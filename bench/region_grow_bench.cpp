// The magic wand's region growing on a 24-megapixel ie24RGB picture (6000 x 4000) against OpenCV's
// cv::floodFill, one thread on both sides, timed alternately in the same run:
// - ours: _IERegionGrow from the centre, Size 1 (the seed's colour is the reference), writing 255
//   into an 8-bit TIEMask of the picture's size that is cleared first;
// - peer: cv::floodFill from the same seed with 4-connectivity, FLOODFILL_FIXED_RANGE (each
//   channel within the tolerance of the seed's), FLOODFILL_MASK_ONLY (the picture stays as it
//   is) writing 255 into its 8-bit (W + 2) x (H + 2) mask, cleared first.
// Both select the same pixels (checked once, outside the timing). Pictures: a uniform one (the
// whole picture is filled) and diagonal noisy bands (one ragged band is filled).
// Counters: ours_ms, cv_ms and ratio = ours / cv (below 1: we are faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "processing/region_grow.h"

#ifdef PIXMORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

const std::vector<uint8_t>& Uniform() {
  static const std::vector<uint8_t> p(size_t(kW) * kH * 3, 90);
  return p;
}

int64_t Selected(TIEMask& m) {
  int64_t n = 0;
  for (int32_t y = 0; y < m.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(m.GetScanLine(y));
    for (int32_t x = 0; x < m.Width(); ++x)
      n += r[x] != 0;
  }
  return n;
}

void Compare(benchmark::State& state, const std::vector<uint8_t>& Px, int32_t Tolerance) {
  TIEMask mask;
  mask.AllocateBits(kW, kH, 8);
  const int32_t sx = kW / 2, sy = kH / 2;
  auto ours = [&](TIEBitmap& img) {
    mask.Empty();
    _IERegionGrow(&img, sx, sy, 1, 255, &mask, Tolerance, false);
  };
  std::function<void(const uint8_t*, uint8_t*)> peer;
#ifdef PIXMORA_HAVE_OPENCV
  cv::Mat cvMask(kH + 2, kW + 2, CV_8UC1);
  peer = [&](const uint8_t* src, uint8_t*) {
    const cv::Mat in(kH, kW, CV_8UC3, const_cast<uint8_t*>(src));
    const cv::Scalar diff(Tolerance, Tolerance, Tolerance);
    cvMask.setTo(0);
    cv::floodFill(in, cvMask, cv::Point(sx, sy), cv::Scalar(), nullptr, diff, diff,
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
  };
  {
    TIEBitmap img;
    LoadRows(img, Px, kW, kH);
    ours(img);
    peer(Px.data(), nullptr);
  }
  // The peer marks its mask's border too: only the inner pixels of value 255 count.
  const int64_t cvCount = cv::countNonZero(cvMask(cv::Rect(1, 1, kW, kH)) == 255), ourCount = Selected(mask);
  if (ourCount != cvCount) {
    std::fprintf(stderr, "ours %lld, OpenCV %lld pixels\n", (long long)ourCount, (long long)cvCount);
    state.SkipWithError("the two sides selected different pixels");
    return;
  }
  state.counters["pixels"] = double(ourCount);
#endif
  ComparePicture(state, 1, Px, kW, kH, ours, peer);
}

void BM_RegionGrow_Uniform(benchmark::State& state) {
  Compare(state, Uniform(), 0);
}

// Diagonal bands 40 pixels wide, 13 levels apart, with noise of 0..7: tolerance 10 takes the seed's
// band with ragged edges (and some pixels of the neighbouring bands).
const std::vector<uint8_t>& Banded() {
  static const std::vector<uint8_t> p = [] {
    auto b = MakeBandedImage(kW, kH);
    std::vector<uint8_t> px(size_t(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(px.data() + size_t(y) * kW * 3, b->GetScanLine(y), size_t(kW) * 3);
    return px;
  }();
  return p;
}

void BM_RegionGrow_Banded(benchmark::State& state) {
  Compare(state, Banded(), 10);
}

} // namespace

BENCHMARK(BM_RegionGrow_Uniform)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionGrow_Banded)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return RunBenchmarksKeepingHeap(argc, argv);
}
