// Automatic enhancement on a 24-megapixel ie24RGB picture (6000 x 4000) against OpenCV, both on
// four threads, timed alternately in the same run (copying the source in is not timed):
// - Retinex: three scales (sigmas 2, 15.3 and 28.7), colour restoration and the stretch to
//   mean +- 2 sd. Ours blurs with the recursive filter; the peer does the same steps with OpenCV
//   operations (float planes of value + 1, cv::log, cv::GaussianBlur with reflected borders,
//   the restoration, cv::meanStdDev, one scaling conversion back to bytes).
// - Colour equalisation (SubsampledSize 64, Slope 20, Cut 25, Neighbour 2, the effect's default):
//   OpenCV has no such operation; its nearest is contrast-limited adaptive histogram
//   equalisation (CLAHE, 8 x 8 tiles, clip 2), a local equalisation on a reduced grid mapped back
//   by interpolation, run on each of the three channels (split and merge included). Not the same
//   work: the ratio says where our cost stands against the peer's of the same kind.
// Counters: ours_ms, cv_ms and ratio = ours / cv (below 1: we are faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "processing/auto_enhance.h"
#include "processing/retinex.h"

#ifdef PIXMORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000, kThreads = 4;

const std::vector<uint8_t>& Pixels() {
  return PhotoLikePixels(kW, kH);
}

void Compare(benchmark::State& state, const std::function<void(TIEBitmap&)>& Ours,
             const std::function<void(const uint8_t*, uint8_t*)>& Peer) {
  ComparePicture(state, kThreads, Pixels(), kW, kH, Ours, Peer);
}

constexpr int32_t kScales = 3, kCurve = 2, kHigh = 40;
constexpr float kVariance = 2.0f;

#ifdef PIXMORA_HAVE_OPENCV
void CvRetinex(const uint8_t* src, uint8_t* dst) {
  const cv::Mat in(kH, kW, CV_8UC3, const_cast<uint8_t*>(src));
  std::vector<cv::Mat> ch, p(3), lp(3), acc(3);
  cv::split(in, ch);
  for (int c = 0; c < 3; ++c) {
    ch[c].convertTo(p[c], CV_32F, 1, 1);
    cv::log(p[c], lp[c]);
    acc[c] = cv::Mat::zeros(kH, kW, CV_32F);
  }
  const std::vector<double> sigma = IERetinexScales(kScales, kCurve, kHigh);
  cv::Mat bl;
  for (int i = 0; i < kScales; ++i)
    for (int c = 0; c < 3; ++c) {
      cv::GaussianBlur(p[c], bl, cv::Size(0, 0), sigma[i], sigma[i], cv::BORDER_REFLECT);
      cv::log(bl, bl);
      acc[c] += (lp[c] - bl) * (1.0 / kScales);
    }
  cv::Mat S;
  cv::log(p[0] + p[1] + p[2], S);
  for (int c = 0; c < 3; ++c)
    acc[c] = acc[c].mul(lp[c] + std::log(128.0) - S);
  cv::Mat all;
  cv::merge(acc, all);
  cv::Scalar mean, sd;
  cv::meanStdDev(all.reshape(1), mean, sd);
  const double lo = mean[0] - kVariance * sd[0], range = 2 * kVariance * sd[0];
  cv::Mat out(kH, kW, CV_8UC3, dst);
  all.convertTo(out, CV_8U, 255 / range, -lo * 255 / range);
}

void CvClahe(const uint8_t* src, uint8_t* dst) {
  const cv::Mat in(kH, kW, CV_8UC3, const_cast<uint8_t*>(src));
  std::vector<cv::Mat> ch;
  cv::split(in, ch);
  cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, cv::Size(8, 8));
  for (cv::Mat& m : ch)
    clahe->apply(m, m);
  cv::Mat out(kH, kW, CV_8UC3, dst);
  cv::merge(ch, out);
}
#define IE_PEER(f) f
#else
#define IE_PEER(f) nullptr
#endif

void BM_Retinex(benchmark::State& state) {
  Compare(
      state,
      [](TIEBitmap& b) { _IEAutoVevozAdhance2(&b, kScales, kCurve, nullptr, nullptr, false, kHigh, kVariance); },
      IE_PEER(CvRetinex));
}

void BM_ColourEqualisation(benchmark::State& state) {
  Compare(
      state, [](TIEBitmap& b) { _IEAutoVevozAdhance1(&b, 64, 20, 25, 2, nullptr, nullptr); }, IE_PEER(CvClahe));
}

BENCHMARK(BM_Retinex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ColourEqualisation)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunBenchmarksKeepingHeap(argc, argv);
}
