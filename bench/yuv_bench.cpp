// YUV video frames to 24-bit RGB at 1080p (1920 x 1080) against libswscale on the same frame in
// the same run: I420, NV12, YUY2 and UYVY. Each run reports both times and the ratio ours / peer
// (below 1: faster than the peer). The Threads argument is the thread count of both sides: our
// thread-pool limit and libswscale's own slice threads ("threads" option), so every ratio is at
// equal threads.
// Vector 0 turns our AVX2 row kernels off, showing the scalar code other processors run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/yuv.h"
#include "bitmap/yuv_internal.h"
#include "core/settings.h"

namespace {

using namespace pixbench;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

enum Layout { kI420, kNV12, kYUY2, kUYVY };

// A frame like a camera's: smooth gradients with some noise, in the video range.
std::vector<uint8_t> MakeFrame(Layout l) {
  std::mt19937 rng(7);
  auto luma = [&](int x, int y) {
    return uint8_t(
        std::clamp<int>(16 + (x * 219 / kWidth + y * 100 / kHeight) % 220 + int(rng() % 17) - 8, 0, 255));
  };
  auto cb = [](int x, int y) { return uint8_t(128 + 100 * std::sin(x / 300.0) * std::cos(y / 200.0)); };
  auto cr = [](int x, int y) { return uint8_t(128 + 100 * std::cos(x / 250.0 + y / 400.0)); };
  std::vector<uint8_t> f;
  if (l == kI420 || l == kNV12) {
    f.resize(size_t(kWidth) * kHeight * 3 / 2);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        f[size_t(y) * kWidth + x] = luma(x, y);
    uint8_t* c = f.data() + size_t(kWidth) * kHeight;
    const size_t q = size_t(kWidth / 2) * (kHeight / 2);
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        const size_t i = size_t(y) * (kWidth / 2) + x;
        if (l == kI420) {
          c[i] = cb(2 * x, 2 * y);
          c[q + i] = cr(2 * x, 2 * y);
        } else {
          c[2 * i] = cb(2 * x, 2 * y);
          c[2 * i + 1] = cr(2 * x, 2 * y);
        }
      }
  } else {
    f.resize(size_t(kWidth) * kHeight * 2);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; x += 2) {
        uint8_t* p = f.data() + (size_t(y) * kWidth + x) * 2;
        const uint8_t y0 = luma(x, y), y1 = luma(x + 1, y), u = cb(x, y), v = cr(x, y);
        if (l == kYUY2) {
          p[0] = y0, p[1] = u, p[2] = y1, p[3] = v;
        } else {
          p[0] = u, p[1] = y0, p[2] = v, p[3] = y1;
        }
      }
  }
  return f;
}

void Convert(Layout l, const std::vector<uint8_t>& f, TIEBitmap& dst) {
  const int64_t n = int64_t(f.size());
  switch (l) {
  case kI420:
    _IEI420ToRGB(f.data(), n, &dst, true);
    break;
  case kNV12:
    _IENV12ToRGB(f.data(), n, &dst, true, kWidth);
    break;
  case kYUY2:
    _IEYUY2ToRGB(f.data(), n, &dst, true);
    break;
  case kUYVY:
    _IEUYVYToRGB(f.data(), n, &dst, true);
    break;
  }
}

#ifdef PIXMORA_HAVE_SWSCALE
// One sws_scale of the whole frame into top-down rows of dstStride bytes; returns its time.
double PeerSeconds(Layout l, const std::vector<uint8_t>& f, std::vector<uint8_t>& dst, int dstStride, int threads) {
  const AVPixelFormat pf = l == kI420   ? AV_PIX_FMT_YUV420P
                           : l == kNV12 ? AV_PIX_FMT_NV12
                           : l == kYUY2 ? AV_PIX_FMT_YUYV422
                                        : AV_PIX_FMT_UYVY422;
  const uint8_t* s[4] = {f.data(), nullptr, nullptr, nullptr};
  int ss[4] = {0, 0, 0, 0};
  const size_t lumaBytes = size_t(kWidth) * kHeight;
  if (l == kI420) {
    s[1] = f.data() + lumaBytes;
    s[2] = s[1] + lumaBytes / 4;
    ss[0] = kWidth;
    ss[1] = ss[2] = kWidth / 2;
  } else if (l == kNV12) {
    s[1] = f.data() + lumaBytes;
    ss[0] = ss[1] = kWidth;
  } else {
    ss[0] = 2 * kWidth;
  }
  return SwscaleSeconds(kWidth, kHeight, pf, s, ss, AV_PIX_FMT_BGR24, dst.data(), dstStride, threads);
}
#endif

void Run(benchmark::State& state, Layout l) {
  IEGlobalSettings()->SetImageProcMaxThreads(int32_t(state.range(0)));
  const std::vector<uint8_t> frame = MakeFrame(l);
  TIEBitmap dst;
  dst.SetMinFileSize(std::numeric_limits<int64_t>::max());
  if (!dst.Allocate(kWidth, kHeight, ie24RGB) || dst.Location() != ieMemory) {
    state.SkipWithError("cannot allocate the image in memory");
    return;
  }
  const bool vectorWas = IEYUVSetSimd(state.range(1) != 0);
#ifdef PIXMORA_HAVE_SWSCALE
  std::vector<uint8_t> peerDst(size_t(dst.RowLen()) * kHeight);
  PeerSeconds(l, frame, peerDst, int(dst.RowLen()), int(state.range(0))); // first touch outside the measurement
#endif
  Convert(l, frame, dst); // the same for our side (and the tables)
  double ours = 0, peer = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Convert(l, frame, dst);
    const double t = SecondsSince(t0);
    ours += t;
#ifdef PIXMORA_HAVE_SWSCALE
    peer += PeerSeconds(l, frame, peerDst, int(dst.RowLen()), int(state.range(0)));
#endif
    state.SetIterationTime(t);
  }
  ReportVsSwscale(state, ours, peer);
  IEGlobalSettings()->SetImageProcMaxThreads(4);
  IEYUVSetSimd(vectorWas);
}

void BM_I420ToRgb24(benchmark::State& state) {
  Run(state, kI420);
}
void BM_NV12ToRgb24(benchmark::State& state) {
  Run(state, kNV12);
}
void BM_YUY2ToRgb24(benchmark::State& state) {
  Run(state, kYUY2);
}
void BM_UYVYToRgb24(benchmark::State& state) {
  Run(state, kUYVY);
}

#define YUV_BENCH(fn)                                                                                        \
  BENCHMARK(fn)                                                                                              \
      ->ArgNames({"Threads", "Vector"})                                                                      \
      ->Args({4, 1})                                                                                         \
      ->Args({1, 1})                                                                                         \
      ->Args({1, 0})                                                                                         \
      ->Iterations(50)                                                                                       \
      ->UseManualTime()                                                                                      \
      ->Unit(benchmark::kMillisecond)
YUV_BENCH(BM_I420ToRgb24);
YUV_BENCH(BM_NV12ToRgb24);
YUV_BENCH(BM_YUY2ToRgb24);
YUV_BENCH(BM_UYVYToRgb24);

} // namespace

BENCHMARK_MAIN();
