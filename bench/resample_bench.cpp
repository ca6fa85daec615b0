// Lanczos3 resampling of 24-bit images: 6000 x 4000 -> 1500 x 1000 (shrink by 4) and
// 2000 x 1333 -> 6000 x 3999 (enlarge by 3), engine against engine in this process: ours
// (_IEResampleEngine) against libvips's vips_resize (kernel lanczos3) through its C API, on the
// same pixels in memory, at the same thread count (the Threads argument: our ImageProcMaxThreads
// and vips_concurrency_set). libvips runs with gap 0: the kernel alone, like ours. (Its default,
// which first shrinks by whole factors with a box filter, is left out: called on an image in
// memory it caches and recomputes lines and takes several times as long as a whole `vips resize`
// process on a file, so its figure would say nothing of the engine.)
// Both sides write into memory that is already mapped: our result bitmap is kept from an untimed
// first run; libvips allocates its result each time, so the heap keeps freed memory (no mmap, no
// trimming) and libvips gets it back warm. libvips runs with its operation cache off.
// Counters (medians of the iterations): ours_ms, vips_gap0_ms and ratio_vips_gap0 = ours / peer
// (below 1 means we are faster); peak memory (ours_peak_mib, vips_gap0_peak_mib): one cold
// resampling into a new result in a process of its own, what it adds to its source (PeakBytesOf in
// bench_support.h).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/resample.h"

#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace pixbench;

struct TCase {
  const char* name;
  int32_t sw, sh, dw, dh;
};
constexpr TCase kDown{"down", 6000, 4000, 1500, 1000};
constexpr TCase kUp{"up", 2000, 1333, 6000, 3999};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

#ifdef PIXMORA_HAVE_VIPS
bool VipsReady() {
  static const bool ok = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    if (VIPS_INIT("resample_bench") != 0) return false;
    vips_cache_set_max(0);
    return true;
  }();
  return ok;
}

// One vips_resize (lanczos3, gap 0) of the packed pixels to memory; its seconds, -1 on failure.
double VipsSeconds(const TCase& c, const std::vector<uint8_t>& px) {
  VipsImage* in = vips_image_new_from_memory(px.data(), px.size(), c.sw, c.sh, 3, VIPS_FORMAT_UCHAR);
  if (!in) return -1;
  VipsImage* out = nullptr;
  void* mem = nullptr;
  size_t size = 0;
  const double h = double(c.dw) / c.sw, v = double(c.dh) / c.sh;
  const double t = SecondsOf([&] {
    if (vips_resize(in, &out, h, "vscale", v, "kernel", VIPS_KERNEL_LANCZOS3, "gap", 0.0, nullptr) == 0)
      mem = vips_image_write_to_memory(out, &size);
  });
  if (out) g_object_unref(out);
  g_object_unref(in);
  if (!mem) return -1;
  g_free(mem);
  return t;
}
#endif

const TCase* const kCases[] = {&kDown, &kUp};

// Peak child "<case>:<side>:<threads>" (case 0 shrink, 1 enlarge; side ours or vipsgap0):
// the source pixels, then (Run) one resampling into a new result.
void PeakWork(const std::string& Name, bool Run) {
  int k = 0, threads = 1;
  char side[16] = {};
  if (std::sscanf(Name.c_str(), "%d:%15[a-z0-9]:%d", &k, side, &threads) != 3) return;
  const TCase& c = *kCases[k & 1];
  IEGlobalSettings()->SetImageProcMaxThreads(threads);
  IEGlobalSettings()->SetDefaultCoresCount(threads);
  auto src = MakeBandedImage(c.sw, c.sh);
  if (std::string(side) == "ours") {
    if (!PeakSetupDone(Run)) return;
    TIEBitmap dst;
    dst.SetMinFileSize(INT64_MAX);
    dst.Allocate(c.dw, c.dh, ie24RGB);
    _IEResampleEngine(src.get(), &dst, nullptr, rfLanczos3, {}, nullptr, nullptr);
    return;
  }
#ifdef PIXMORA_HAVE_VIPS
  std::vector<uint8_t> px(size_t(c.sw) * c.sh * 3);
  for (int32_t y = 0; y < c.sh; ++y)
    std::memcpy(px.data() + size_t(y) * c.sw * 3, src->GetScanLine(y), size_t(c.sw) * 3);
  src.reset();
  if (!VipsReady()) return;
  vips_concurrency_set(threads);
  if (PeakSetupDone(Run)) VipsSeconds(c, px);
#endif
}
const bool kPeakWork = SetPeakWork(&PeakWork);

void Measure(benchmark::State& state, const TCase& c) {
  const int32_t threads = int32_t(state.range(0));
  IEGlobalSettings()->SetImageProcMaxThreads(threads);
  IEGlobalSettings()->SetDefaultCoresCount(threads);
  auto src = MakeBandedImage(c.sw, c.sh);
  std::vector<uint8_t> px(size_t(c.sw) * c.sh * 3);
  for (int32_t y = 0; y < c.sh; ++y)
    std::memcpy(px.data() + size_t(y) * c.sw * 3, src->GetScanLine(y), size_t(c.sw) * 3);
  auto dst = std::make_unique<TIEBitmap>();
  dst->SetMinFileSize(INT64_MAX);
  dst->Allocate(c.dw, c.dh, ie24RGB);
  auto ours = [&] {
    return SecondsOf([&] { _IEResampleEngine(src.get(), dst.get(), nullptr, rfLanczos3, {}, nullptr, nullptr); });
  };
  ours(); // untimed: touches the result
  std::vector<double> o, v0;
#ifdef PIXMORA_HAVE_VIPS
  const bool vipsOk = VipsReady();
  if (vipsOk) {
    vips_concurrency_set(threads);
    VipsSeconds(c, px);
  }
#endif
  for (auto _ : state) {
    const double t = ours();
    o.push_back(t);
    state.SetIterationTime(t);
#ifdef PIXMORA_HAVE_VIPS
    if (vipsOk) {
      const double b = VipsSeconds(c, px);
      if (b > 0) v0.push_back(b);
    }
#endif
    benchmark::DoNotOptimize(dst->GetScanLine(0));
  }
  const double om = Median(o) * 1000;
  state.counters["ours_ms"] = om;
  if (!v0.empty()) {
    state.counters["vips_gap0_ms"] = Median(v0) * 1000;
    state.counters["ratio_vips_gap0"] = om / (Median(v0) * 1000);
  }
  const std::string tail = ":" + std::to_string(threads);
  const std::string k = &c == &kDown ? "0:" : "1:";
  ReportPeak(state, "ours_peak_mib", k + "ours" + tail);
#ifdef PIXMORA_HAVE_VIPS
  if (vipsOk) ReportPeak(state, "vips_gap0_peak_mib", k + "vipsgap0" + tail);
#endif
  IEGlobalSettings()->SetImageProcMaxThreads(4);
  IEGlobalSettings()->SetDefaultCoresCount(-1);
}

void BM_Lanczos3_Shrink6000x4000To1500x1000(benchmark::State& state) {
  Measure(state, kDown);
}
void BM_Lanczos3_Enlarge2000x1333By3(benchmark::State& state) {
  Measure(state, kUp);
}

void ThreadCounts(benchmark::internal::Benchmark* b) {
  b->ArgName("Threads")->Arg(1)->Arg(4)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Lanczos3_Shrink6000x4000To1500x1000)->Apply(ThreadCounts);
BENCHMARK(BM_Lanczos3_Enlarge2000x1333By3)->Apply(ThreadCounts);

} // namespace

PIXBENCH_MAIN();
