// Pixel-format conversion of a 24-megapixel image (6000 x 4000) against libswscale on the same
// pixels in the same run: 24-bit colour to 8-bit grey (BGR24 -> GRAY8) and 16-bit grey to 24-bit
// colour (GRAY16LE -> BGR24). Each run reports both times and the ratio ours / peer (below 1:
// faster than the peer). The Threads argument is the thread count of both sides: our thread-pool
// limit and libswscale's own slice threads ("threads" option), so every ratio is at equal threads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"

namespace {

using namespace pixbench;

constexpr int32_t kWidth = 6000;
constexpr int32_t kHeight = 4000;

// A memory-stored bitmap of random pixels, whatever the global size threshold says.
void MakeSource(TIEBitmap& b, TIEPixelFormat pf) {
  b.SetMinFileSize(std::numeric_limits<int64_t>::max());
  b.Allocate(kWidth, kHeight, pf);
  std::mt19937 rng(5);
  for (int32_t y = 0; y < kHeight; ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int64_t i = 0; i < b.RowLen(); ++i)
      row[i] = uint8_t(rng() >> 24);
  }
}

// The same pixels in one top-down buffer with the bitmap's row length, for the peer.
std::vector<uint8_t> Packed(TIEBitmap& b) {
  std::vector<uint8_t> out(size_t(b.RowLen()) * size_t(kHeight));
  for (int32_t y = 0; y < kHeight; ++y)
    std::memcpy(out.data() + size_t(y) * size_t(b.RowLen()), b.GetScanLine(y), size_t(b.RowLen()));
  return out;
}

#ifdef PIXMORA_HAVE_SWSCALE
// One sws_scale of the whole image; returns its time.
double PeerSeconds(AVPixelFormat from, AVPixelFormat to, const std::vector<uint8_t>& src, int srcStride,
                   std::vector<uint8_t>& dst, int dstStride, int threads) {
  const uint8_t* s[4] = {src.data(), nullptr, nullptr, nullptr};
  const int ss[4] = {srcStride, 0, 0, 0};
  return SwscaleSeconds(kWidth, kHeight, from, s, ss, to, dst.data(), dstStride, threads);
}
#endif

void Run(benchmark::State& state, TIEPixelFormat from, TIEPixelFormat to) {
  IEGlobalSettings()->SetImageProcMaxThreads(int32_t(state.range(0)));
  TIEBitmap src, dst;
  MakeSource(src, from);
  dst.SetMinFileSize(std::numeric_limits<int64_t>::max());
  if (src.Location() != ieMemory || !dst.Allocate(kWidth, kHeight, to) || dst.Location() != ieMemory) {
    state.SkipWithError("cannot allocate the images in memory");
    return;
  }
#ifdef PIXMORA_HAVE_SWSCALE
  const std::vector<uint8_t> peerSrc = Packed(src);
  std::vector<uint8_t> peerDst(size_t(dst.RowLen()) * size_t(kHeight));
  const AVPixelFormat pf = from == ie24RGB ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_GRAY16LE;
  const AVPixelFormat pt = to == ie8g ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_BGR24;
#endif
  dst.CopyAndConvertFormat(&src); // first touch of every page outside the measurement
#ifdef PIXMORA_HAVE_SWSCALE
  PeerSeconds(pf, pt, peerSrc, int(src.RowLen()), peerDst, int(dst.RowLen()), int(state.range(0)));
#endif
  double ours = 0, peer = 0;      // sums over the iterations
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dst.CopyAndConvertFormat(&src);
    const double t = SecondsSince(t0);
    ours += t;
#ifdef PIXMORA_HAVE_SWSCALE
    peer += PeerSeconds(pf, pt, peerSrc, int(src.RowLen()), peerDst, int(dst.RowLen()), int(state.range(0)));
#endif
    state.SetIterationTime(t);
  }
  ReportVsSwscale(state, ours, peer);
  IEGlobalSettings()->SetImageProcMaxThreads(4);
}

void BM_Rgb24ToGray8(benchmark::State& state) {
  Run(state, ie24RGB, ie8g);
}
void BM_Gray16ToRgb24(benchmark::State& state) {
  Run(state, ie16g, ie24RGB);
}

// Both sides with four threads and with one.
void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("Threads")->Arg(4)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Rgb24ToGray8)->Apply(ThreadCounts);
BENCHMARK(BM_Gray16ToRgb24)->Apply(ThreadCounts);

} // namespace

BENCHMARK_MAIN();
