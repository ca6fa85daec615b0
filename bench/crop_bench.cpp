// Rotate-and-crop and the perspective crop of a 24-megapixel ie24RGB image (6000 x 4000), one
// thread on every side, engine against engine in this process on the same pixels.
//
//   rotate-and-crop 30: TVevozAdProc::RotateAndCrop(30, ierBilinear, iecaAngledPhoto) on the
//       image in memory (the bilinear rotation, then the centred crop the rule gives)
//       vs vips_rotate(30, bilinear) and vips_extract_area of the same centred size, written to
//       memory (vips_image_write_to_memory). libvips computes only the pixels the crop keeps:
//       that is its fastest path, and it is what it is given.
//   perspective crop: _IECropPerspective of a trapezoid (the whole result made, sampled
//       bilinearly) vs cv::warpPerspective(INTER_LINEAR | WARP_INVERSE_MAP, constant border) with
//       the same map from result pixels to source positions and the same result size.
// Each side makes its result in fresh memory in the timed region (ours replaces the image, which
// is restored, untimed, before each run; OpenCV gets a new Mat; libvips allocates its own; large
// blocks always come fresh from the system, see OneThread). No file I/O anywhere. The sides run interleaved
// in each iteration and the medians are reported: ours_ms, peer_ms and ratio (ours / peer; below 1 we are
// faster).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "library/init.h"
#include "processing/crop.h"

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
constexpr double kAngle = 30;

void OneThread() {
  // Every large block straight from the system and back when freed: glibc would otherwise raise
  // its threshold after the first free and hand the peers warm memory while ours is fresh.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  IEGlobalSettings()->SetDefaultCoresCount(1);
#ifdef PIXMORA_HAVE_OPENCV
  cv::setNumThreads(1);
#endif
}

const TIEBitmap& Source() {
  static const std::unique_ptr<TIEBitmap> b = MakeBandedImage(kW, kH);
  return *b;
}

// The source's pixels packed top row first, for the peers.
const std::vector<uint8_t>& Packed() {
  static const std::vector<uint8_t> px = [] {
    std::vector<uint8_t> v(size_t(kW) * kH * 3);
    TIEBitmap& src = const_cast<TIEBitmap&>(Source());
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(v.data() + size_t(y) * kW * 3, src.GetScanLine(y), size_t(kW) * 3);
    return v;
  }();
  return px;
}

// The image back as it was, in memory, before a run that changes it in place.
void Restore(TIEBitmap& b) {
  TIEBitmap& src = const_cast<TIEBitmap&>(Source());
  b.SetMinFileSize(INT64_MAX);
  b.Allocate(kW, kH, ie24RGB);
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(b.GetScanLine(y), src.GetScanLine(y), size_t(kW) * 3);
}

void Report(benchmark::State& state, const std::vector<double>& ours, const std::vector<double>& peer) {
  const double o = MedianSeconds(ours) * 1000;
  state.counters["ours_ms"] = o;
  if (!peer.empty()) {
    state.counters["peer_ms"] = MedianSeconds(peer) * 1000;
    state.counters["ratio"] = o / (MedianSeconds(peer) * 1000);
  }
}

// ---- Rotate and crop ----

#ifdef PIXMORA_HAVE_VIPS
bool VipsReady() {
  static const bool ok = [] {
    if (VIPS_INIT("crop_bench") != 0) return false;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    return true;
  }();
  return ok;
}

double VipsRotateAndCrop(const uint8_t* px, int32_t cw, int32_t ch) {
  VipsImage* in = vips_image_new_from_memory(px, size_t(kW) * kH * 3, kW, kH, 3, VIPS_FORMAT_UCHAR);
  if (!in) return -1;
  VipsImage *turned = nullptr, *cut = nullptr;
  void* mem = nullptr;
  size_t size = 0;
  const double t = SecondsOf([&] {
    VipsInterpolate* interp = vips_interpolate_new("bilinear");
    const int rc = vips_rotate(in, &turned, kAngle, "interpolate", interp, nullptr);
    g_object_unref(interp);
    if (rc != 0) return;
    const int x = (turned->Xsize - cw) / 2, y = (turned->Ysize - ch) / 2;
    if (vips_extract_area(turned, &cut, x, y, cw, ch, nullptr) != 0) return;
    mem = vips_image_write_to_memory(cut, &size);
  });
  if (cut) g_object_unref(cut);
  if (turned) g_object_unref(turned);
  g_object_unref(in);
  if (!mem) return -1;
  g_free(mem);
  return t;
}
#endif

void BM_RotateAndCrop(benchmark::State& state) {
  TIEImagingLibraryScope library;
  OneThread();
  TIEBitmap work;
  auto proc = TVevozAdProc::CreateFromBitmap(&work);
  proc->SetAutoUndo(false);
  std::vector<double> ours, peer;
  for (auto _ : state) {
    Restore(work);
    const double t = SecondsOf([&] { proc->RotateAndCrop(kAngle, ierBilinear, 1.0, iecaAngledPhoto); });
    ours.push_back(t);
    state.SetIterationTime(t);
#ifdef PIXMORA_HAVE_VIPS
    if (VipsReady()) {
      const double v = VipsRotateAndCrop(Packed().data(), work.Width(), work.Height());
      if (v > 0) peer.push_back(v);
    }
#endif
  }
  Report(state, ours, peer);
  state.SetLabel("vs vips_rotate + extract_area");
}

// ---- Perspective crop ----

// A trapezoid well inside the image: the far side of a document photographed at an angle.
const std::vector<TDPoint> kQuad{{900, 400}, {5100, 300}, {5800, 3700}, {200, 3800}};

#ifdef PIXMORA_HAVE_OPENCV
// The map of result pixel (q, r) to the source: the projective map of (q / RW, r / RH).
cv::Matx33d ResultToSource(int32_t rw, int32_t rh) {
  const TDPoint* p = kQuad.data();
  const double x0 = p[0].X, y0 = p[0].Y, x1 = p[1].X, y1 = p[1].Y, x2 = p[2].X, y2 = p[2].Y, x3 = p[3].X,
               y3 = p[3].Y;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2, den = dx1 * dy2 - dy1 * dx2;
  const double g = (sx * dy2 - dx2 * sy) / den, h = (dx1 * sy - dy1 * sx) / den;
  const double a = x1 - x0 + g * x1, b = x3 - x0 + h * x3, d = y1 - y0 + g * y1, e = y3 - y0 + h * y3;
  return cv::Matx33d(a / rw, b / rh, x0, d / rw, e / rh, y0, g / rw, h / rh, 1);
}
#endif

void BM_PerspectiveCrop(benchmark::State& state) {
  TIEImagingLibraryScope library;
  OneThread();
  TIEBitmap work;
  int32_t rw = 0, rh = 0;
  Restore(work);
  _IEPerspectiveCropSize(&work, kQuad, rw, rh);
#ifdef PIXMORA_HAVE_OPENCV
  const cv::Mat cvSrc(kH, kW, CV_8UC3, const_cast<uint8_t*>(Packed().data()));
  const cv::Matx33d m = ResultToSource(rw, rh);
#endif
  std::vector<double> ours, peer;
  for (auto _ : state) {
    Restore(work);
    const double t = SecondsOf([&] { _IECropPerspective(&work, kQuad); });
    ours.push_back(t);
    state.SetIterationTime(t);
#ifdef PIXMORA_HAVE_OPENCV
    cv::Mat dst;
    peer.push_back(SecondsOf([&] {
      cv::warpPerspective(cvSrc, dst, m, cv::Size(rw, rh), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                          cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0));
    }));
    benchmark::DoNotOptimize(dst.data);
#endif
  }
  Report(state, ours, peer);
  state.SetLabel("vs cv::warpPerspective");
}

BENCHMARK(BM_RotateAndCrop)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerspectiveCrop)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

PIXBENCH_MAIN();
