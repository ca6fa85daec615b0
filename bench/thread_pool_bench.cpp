// The processing thread pool with its workers parked between calls, against the former form that
// started one thread per job and joined it at the end of every call (kept here as a small local
// reference, TPerCallThreads), in the same run:
//   - Dispatch: three empty jobs added and joined, the pure cost of one banded call;
//   - Invert640x480: a light banded row loop over a 640 x 480 24-bit image (three bands), the
//     kind of work where starting threads used to cost more than the bands saved; Bands 1 is the
//     same loop on the calling thread.
// And the real banded engines through TIEThreadPool, at one band and at four:
//   - Resample640x480: Lanczos3 of a 640 x 480 24-bit image to 1024 x 768;
//   - I420Render1080p: a 1920 x 1080 I420 video frame rendered to 24-bit RGB.
// (To compare the engines with the former pool, build this program against the former library;
// the two local forms above need no second build.) Times are wall-clock per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/yuv.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "processing/resample.h"

namespace {

using namespace pixbench;

// The former pool: every job gets a new thread, joined at the end of the call.
class TPerCallThreads {
public:
  void Add(std::function<void()> Job) { fThreads.emplace_back(std::move(Job)); }
  void Join() {
    for (auto& t : fThreads)
      t.join();
    fThreads.clear();
  }

private:
  std::vector<std::thread> fThreads;
};

class TFuncJob : public TIEExecutor {
public:
  explicit TFuncJob(std::function<void()> Body) : TIEExecutor(true), fBody(std::move(Body)) {}
  void Execute() override { fBody(); }

private:
  std::function<void()> fBody;
};

// ---- The pool alone ----

void BM_Dispatch_PerCallThreads(benchmark::State& state) {
  for (auto _ : state) {
    TPerCallThreads pool;
    for (int i = 0; i < 3; ++i)
      pool.Add([] {});
    pool.Join();
  }
}

void BM_Dispatch_ParkedPool(benchmark::State& state) {
  for (auto _ : state) {
    TIEThreadPool pool;
    for (int i = 0; i < 3; ++i)
      pool.Add(std::make_unique<TFuncJob>([] {}));
    pool.Join();
  }
}

void InvertRows(TIEBitmap& B, int32_t Y0, int32_t Y1) {
  const int64_t bytes = int64_t(B.Width()) * 3;
  for (int32_t y = Y0; y < Y1; ++y) {
    auto* row = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int64_t i = 0; i < bytes; ++i)
      row[i] = uint8_t(~row[i]);
  }
}

// Bands 1: on the calling thread; 3: two worker bands and one on the caller, as the engines do.
template <typename TPool, typename TAdd> void Invert(benchmark::State& state, TAdd&& Add) {
  auto image = MakeBandedImage(640, 480);
  const int32_t bands = int32_t(state.range(0)), h = image->Height();
  for (auto _ : state) {
    if (bands == 1) {
      InvertRows(*image, 0, h);
      continue;
    }
    TPool pool;
    for (int32_t b = 1; b < bands; ++b)
      Add(pool, [&, b] { InvertRows(*image, h * b / bands, h * (b + 1) / bands); });
    InvertRows(*image, 0, h / bands);
    pool.Join();
  }
  benchmark::DoNotOptimize(image->GetScanLine(0));
}

void BM_Invert640x480_PerCallThreads(benchmark::State& state) {
  Invert<TPerCallThreads>(state, [](TPerCallThreads& p, std::function<void()> f) { p.Add(std::move(f)); });
}

void BM_Invert640x480_ParkedPool(benchmark::State& state) {
  Invert<TIEThreadPool>(state, [](TIEThreadPool& p, std::function<void()> f) {
    p.Add(std::make_unique<TFuncJob>(std::move(f)));
  });
}

// ---- The engines ----

void BM_Resample640x480(benchmark::State& state) {
  TWorkers threads(int32_t(state.range(0)));
  auto src = MakeBandedImage(640, 480);
  TIEBitmap dst;
  dst.Allocate(1024, 768, ie24RGB);
  for (auto _ : state)
    _IEResampleEngine(src.get(), &dst, nullptr, rfLanczos3, {}, nullptr, nullptr);
  benchmark::DoNotOptimize(dst.GetScanLine(0));
}

void BM_I420Render1080p(benchmark::State& state) {
  TWorkers threads(int32_t(state.range(0)));
  constexpr int32_t w = 1920, h = 1080;
  std::vector<uint8_t> frame(size_t(w) * h * 3 / 2);
  for (size_t i = 0; i < frame.size(); ++i)
    frame[i] = uint8_t(16 + (i * 7 + i / w) % 220);
  TIEBitmap dst;
  dst.Allocate(w, h, ie24RGB);
  for (auto _ : state)
    _IEI420ToRGB(frame.data(), int64_t(frame.size()), &dst, true);
  benchmark::DoNotOptimize(dst.GetScanLine(0));
}

BENCHMARK(BM_Dispatch_PerCallThreads)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Dispatch_ParkedPool)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Invert640x480_PerCallThreads)
    ->ArgName("Bands")
    ->Arg(1)
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Invert640x480_ParkedPool)
    ->ArgName("Bands")
    ->Arg(1)
    ->Arg(3)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Resample640x480)
    ->ArgName("Threads")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_I420Render1080p)
    ->ArgName("Threads")
    ->Arg(1)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
