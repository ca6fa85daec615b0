// Rotation of a 24-megapixel ie24RGB image (6000 x 4000): engine against engine, in this process,
// on the same pixels, at the same thread count (the Threads argument: ours through
// ImageProcMaxThreads, OpenCV through cv::setNumThreads, libvips through vips_concurrency_set).
//
// What is compared, each side from its pixels in memory into result memory that is already mapped
// and touched (page faults cost more than the rotation on this kind of machine). Our source and
// result bitmaps and OpenCV's source and result Mats live in memory allocated the same way (our
// bitmap allocator's large block, advised to huge pages), kept from a first, untimed run; libvips
// allocates its own result each time, so the heap is told to keep freed memory (no mmap, no
// trimming) and libvips gets it back warm (in ordinary pages: its allocator is not ours).
//   90:           _IERotateNearestTo(90) (an exact quarter turn)  vs cv::rotate(ROTATE_90_COUNTERCLOCKWISE)
//                 and vips_rot(D90) written to memory; cv::rotate has no threads, so OpenCV's
//                 figure is given in the one-thread row only;
//   30 bilinear:  _IERotateTo(ierBilinear)    vs cv::warpAffine(INTER_LINEAR, constant border)
//                 and vips_rotate(30, bilinear) written to memory;
//   30 nearest:   _IERotateNearestTo(30)      vs cv::warpAffine(INTER_NEAREST) and vips_rotate(nearest);
//   30 bicubic:   _IERotateTo(ierBicubic)     vs cv::warpAffine(INTER_CUBIC) (OpenCV's a = -0.75,
//                 the same 4 x 4 taps) and vips_rotate(bicubic).
// OpenCV gets our result size, so both fill the same number of pixels. libvips runs with its
// operation cache off. The three sides run interleaved in each iteration and the medians are
// reported: ours_ms, cv_ms, vips_ms, ratio_cv and ratio_vips (ours / peer; below 1 we are faster).
// Peak memory (ours_peak_mib, cv_peak_mib, vips_peak_mib): one cold rotation of each side in a
// process of its own, less the same process stopped after making its source (PeakBytesOf in
// bench_support.h), so the result and every buffer the rotation takes are counted.
// The whole-process comparison (load, rotate, save a JPEG) is bench/rotate_process.sh.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/rtl/sysutils.h"
#include "processing/rotate.h"

#ifdef PIXMORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif
#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

enum TOp { kRot90, kBilinear30, kNearest30, kBicubic30 };

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A block allocated as our bitmaps allocate theirs (the zero-filled allocator, advised to huge
// pages), for the peers' pixels.
class TBlock {
public:
  explicit TBlock(size_t Size) : fData(IEAutoAlloc(true, int64_t(Size))) { IEAdviseHugePages(fData, int64_t(Size)); }
  ~TBlock() { IEAutoFree(fData); }
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;
  uint8_t* Data() const { return static_cast<uint8_t*>(fData); }

private:
  void* fData;
};

const TBlock& Packed() {
  static const std::unique_ptr<TBlock> px = [] {
    auto b = MakeBandedImage(kW, kH);
    auto v = std::make_unique<TBlock>(size_t(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(v->Data() + size_t(y) * kW * 3, b->GetScanLine(y), size_t(kW) * 3);
    return v;
  }();
  return *px;
}

void SetThreads(int32_t n) {
  IEGlobalSettings()->SetImageProcMaxThreads(n);
  IEGlobalSettings()->SetDefaultCoresCount(n);
#ifdef PIXMORA_HAVE_OPENCV
  cv::setNumThreads(n);
#endif
#ifdef PIXMORA_HAVE_VIPS
  vips_concurrency_set(n);
#endif
}

// Ours: Source into Dest (allocated by the first run, reused after); the result's size for the peers.
double Ours(TOp op, TIEBitmap* src, TIEBitmap& dst, int32_t& w2, int32_t& h2) {
  const double t = SecondsOf([&] {
    switch (op) {
    case kRot90:
      _IERotateNearestTo(src, &dst, clBlack, nullptr, {}, 90);
      break;
    case kBilinear30:
      _IERotateTo(src, &dst, clBlack, nullptr, {}, ierBilinear, 30);
      break;
    case kNearest30:
      _IERotateNearestTo(src, &dst, clBlack, nullptr, {}, 30);
      break;
    case kBicubic30:
      _IERotateTo(src, &dst, clBlack, nullptr, {}, ierBicubic, 30);
      break;
    }
  });
  w2 = dst.Width();
  h2 = dst.Height();
  benchmark::DoNotOptimize(dst.GetScanLine(0));
  return t;
}

#ifdef PIXMORA_HAVE_OPENCV
double OpenCV(TOp op, const cv::Mat& src, cv::Mat& dst, int32_t w2, int32_t h2) {
  const double t = SecondsOf([&] {
    if (op == kRot90) {
      cv::rotate(src, dst, cv::ROTATE_90_COUNTERCLOCKWISE);
      return;
    }
    // Destination to source about the two centres, as our engine maps it.
    const double a = 30 * 3.14159265358979323846 / 180, c = std::cos(a), s = std::sin(a);
    const double xs = (kW - 1) / 2.0, ys = (kH - 1) / 2.0, xd = (w2 - 1) / 2.0, yd = (h2 - 1) / 2.0;
    const cv::Matx23d m(c, -s, xs - xd * c + yd * s, s, c, ys - xd * s - yd * c);
    const int interp = op == kBilinear30 ? cv::INTER_LINEAR : op == kNearest30 ? cv::INTER_NEAREST : cv::INTER_CUBIC;
    cv::warpAffine(src, dst, m, cv::Size(w2, h2), interp | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                   cv::Scalar(0, 0, 0));
  });
  benchmark::DoNotOptimize(dst.data);
  return t;
}
#endif

#ifdef PIXMORA_HAVE_VIPS
bool VipsReady() {
  static const bool ok = [] {
    // Large blocks from the heap, kept when freed: libvips's result comes back warm.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    if (VIPS_INIT("rotate_bench") != 0) return false;
    vips_cache_set_max(0);
    return true;
  }();
  return ok;
}

double Vips(TOp op) {
  VipsImage* in = vips_image_new_from_memory(Packed().Data(), size_t(kW) * kH * 3, kW, kH, 3, VIPS_FORMAT_UCHAR);
  if (!in) return -1;
  VipsImage* out = nullptr;
  size_t size = 0;
  void* mem = nullptr;
  const double t = SecondsOf([&] {
    int rc;
    if (op == kRot90) {
      rc = vips_rot(in, &out, VIPS_ANGLE_D90, nullptr);
    } else {
      const char* name = op == kBilinear30 ? "bilinear" : op == kNearest30 ? "nearest" : "bicubic";
      VipsInterpolate* interp = vips_interpolate_new(name);
      rc = vips_rotate(in, &out, 30.0, "interpolate", interp, nullptr);
      g_object_unref(interp);
    }
    if (rc == 0) mem = vips_image_write_to_memory(out, &size);
  });
  if (out) g_object_unref(out);
  g_object_unref(in);
  if (!mem) return -1;
  g_free(mem);
  return t;
}
#endif

const char* const kOpNames[] = {"90", "bilinear", "nearest", "bicubic"};

// Peak child "<op>:<side>:<threads>:<width>x<height>" (the result's sides, which OpenCV is given):
// the side's source, then (Run) one rotation.
void PeakWork(const std::string& Name, bool Run) {
  int op = 0, threads = 1, w2 = 0, h2 = 0;
  char side[16] = {};
  if (std::sscanf(Name.c_str(), "%d:%15[a-z]:%d:%dx%d", &op, side, &threads, &w2, &h2) != 5) return;
  SetThreads(threads);
  if (std::string(side) == "ours") {
    auto src = MakeBandedImage(kW, kH);
    if (!PeakSetupDone(Run)) return;
    TIEBitmap dst;
    dst.SetMinFileSize(INT64_MAX);
    Ours(TOp(op), src.get(), dst, w2, h2);
  }
#ifdef PIXMORA_HAVE_OPENCV
  if (std::string(side) == "cv") {
    const cv::Mat src(kH, kW, CV_8UC3, Packed().Data());
    if (!PeakSetupDone(Run)) return;
    cv::Mat dst;
    OpenCV(TOp(op), src, dst, w2, h2);
  }
#endif
#ifdef PIXMORA_HAVE_VIPS
  if (std::string(side) == "vips" && VipsReady()) {
    Packed();
    if (PeakSetupDone(Run)) Vips(TOp(op));
  }
#endif
}
const bool kPeakWork = SetPeakWork(&PeakWork);

void Measure(benchmark::State& state, TOp op) {
  const int32_t threads = int32_t(state.range(0));
  SetThreads(threads);
  auto src = MakeBandedImage(kW, kH);
  src->SetMinFileSize(INT64_MAX);
#ifdef PIXMORA_HAVE_OPENCV
  const cv::Mat cvSrc(kH, kW, CV_8UC3, Packed().Data());
  // cv::rotate has no threads: its figure stands beside ours at one thread only.
  const bool cvToo = op != kRot90 || threads == 1;
#endif
#ifdef PIXMORA_HAVE_VIPS
  const bool vipsOk = VipsReady();
#endif
  std::vector<double> ours, cv, vips;
  TIEBitmap dst;
  dst.SetMinFileSize(INT64_MAX);
  int32_t w2 = 0, h2 = 0;
  Ours(op, src.get(), dst, w2, h2); // untimed: maps and touches the result memory of each side
#ifdef PIXMORA_HAVE_OPENCV
  TBlock cvMemory(size_t(w2) * h2 * 3);
  cv::Mat cvDst(h2, w2, CV_8UC3, cvMemory.Data());
  if (cvToo) OpenCV(op, cvSrc, cvDst, w2, h2);
#endif
#ifdef PIXMORA_HAVE_VIPS
  if (vipsOk) Vips(op);
#endif
  for (auto _ : state) {
    const double t = Ours(op, src.get(), dst, w2, h2);
    ours.push_back(t);
    state.SetIterationTime(t);
#ifdef PIXMORA_HAVE_OPENCV
    if (cvToo) cv.push_back(OpenCV(op, cvSrc, cvDst, w2, h2));
#endif
#ifdef PIXMORA_HAVE_VIPS
    if (vipsOk) {
      const double v = Vips(op);
      if (v > 0) vips.push_back(v);
    }
#endif
  }
  const double o = Median(ours) * 1000;
  state.counters["ours_ms"] = o;
  if (!cv.empty()) {
    state.counters["cv_ms"] = Median(cv) * 1000;
    state.counters["ratio_cv"] = o / (Median(cv) * 1000);
  }
  if (!vips.empty()) {
    state.counters["vips_ms"] = Median(vips) * 1000;
    state.counters["ratio_vips"] = o / (Median(vips) * 1000);
  }
  const std::string tail = ":" + std::to_string(threads) + ":" + std::to_string(w2) + "x" + std::to_string(h2);
  const std::string name = std::to_string(int(op)) + ":";
  ReportPeak(state, "ours_peak_mib", name + "ours" + tail);
#ifdef PIXMORA_HAVE_OPENCV
  if (cvToo) ReportPeak(state, "cv_peak_mib", name + "cv" + tail);
#endif
#ifdef PIXMORA_HAVE_VIPS
  if (vipsOk) ReportPeak(state, "vips_peak_mib", name + "vips" + tail);
#endif
  state.SetLabel(kOpNames[op]);
  SetThreads(4);
}

void BM_Rotate90(benchmark::State& state) {
  Measure(state, kRot90);
}
void BM_Rotate30_Bilinear(benchmark::State& state) {
  Measure(state, kBilinear30);
}
void BM_Rotate30_Nearest(benchmark::State& state) {
  Measure(state, kNearest30);
}
void BM_Rotate30_Bicubic(benchmark::State& state) {
  Measure(state, kBicubic30);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("Threads")->Arg(1)->Arg(4)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Rotate90)->Apply(ThreadCounts);
BENCHMARK(BM_Rotate30_Bilinear)->Apply(ThreadCounts);
BENCHMARK(BM_Rotate30_Nearest)->Apply(ThreadCounts);
BENCHMARK(BM_Rotate30_Bicubic)->Apply(ThreadCounts);

} // namespace

PIXBENCH_MAIN();
