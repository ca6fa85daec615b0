// Lanczos3 resampling of 24-bit images: 6000 x 4000 -> 1500 x 1000 (shrink by 4) and
// 2000 x 1333 -> 6000 x 3999 (enlarge by 3), against libvips (`vips resize --kernel lanczos3`) and
// ImageMagick (`convert -filter Lanczos -resize`), timed in the same run on the same images with
// the same thread count (4: our ImageProcMaxThreads default, VIPS_CONCURRENCY and
// `-limit thread`).
//
// The peers run as their command-line tools on files in /dev/shm (or the temporary folder); each
// one's time is its wall time minus that of a no-op conversion of the same input by the same tool
// (`vips copy`, `convert in out`), which leaves the resize itself. libvips is timed twice: its
// default (which first shrinks by whole factors with a box filter when shrinking a lot) and
// `--gap 0` (the kernel alone, like ours). Our engine runs _IEResampleEngine on in-memory bitmaps.
// Counters: ours_ms, the peers' ms, and ratio_* = ours / peer (below 1 means we are faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/resample.h"

namespace {

using namespace pixbench;

constexpr int kThreads = 4;

struct TCase {
  const char* name;
  int32_t sw, sh, dw, dh;
  const char* vipsScale; // the factor vips resize is given
};
constexpr TCase kDown{"down", 6000, 4000, 1500, 1000, "0.25"};
constexpr TCase kUp{"up", 2000, 1333, 6000, 3999, "3"};

// Peer milliseconds by name (absent when the peer could not run).
std::map<std::string, double> TimePeers(const TCase& c) {
  std::map<std::string, double> ms;
  const std::string dir = MakeWorkDir("resamplebench");
  if (dir.empty()) return ms;
  const std::string raw = dir + "/in.raw", v = dir + "/in.v", out = dir + "/out.v";
  WriteRawRows(*MakeBandedImage(c.sw, c.sh), raw);
  const std::vector<std::string> vipsEnv = {"VIPS_CONCURRENCY=" + std::to_string(kThreads)};
  if (RunSeconds({"vips", "rawload", raw, v, std::to_string(c.sw), std::to_string(c.sh), "3"}) >= 0) {
    const double copy = BestOfThree({"vips", "copy", v, out}, vipsEnv);
    const double def = BestOfThree({"vips", "resize", v, out, c.vipsScale, "--kernel", "lanczos3"}, vipsEnv);
    const double gap0 =
        BestOfThree({"vips", "resize", v, out, c.vipsScale, "--kernel", "lanczos3", "--gap", "0"}, vipsEnv);
    if (copy >= 0 && def >= 0) ms["vips"] = std::max(0.0, def - copy) * 1000;
    if (copy >= 0 && gap0 >= 0) ms["vips_gap0"] = std::max(0.0, gap0 - copy) * 1000;
  }
  const std::string size = std::to_string(c.sw) + "x" + std::to_string(c.sh);
  const std::string geometry = std::to_string(c.dw) + "x" + std::to_string(c.dh) + "!";
  const std::vector<std::string> in = {"convert", "-limit", "thread", std::to_string(kThreads), "-size", size,
                                       "-depth", "8", "rgb:" + raw};
  std::vector<std::string> copyArgs = in, resizeArgs = in;
  copyArgs.push_back("rgb:" + dir + "/out.raw");
  for (const char* a : {"-filter", "Lanczos", "-resize"}) resizeArgs.push_back(a);
  resizeArgs.push_back(geometry);
  resizeArgs.push_back("rgb:" + dir + "/out.raw");
  const double copy = BestOfThree(copyArgs), resize = BestOfThree(resizeArgs);
  if (copy >= 0 && resize >= 0) ms["magick"] = std::max(0.0, resize - copy) * 1000;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ms;
}

void Measure(benchmark::State& state, const TCase& c) {
  IEGlobalSettings()->SetImageProcMaxThreads(kThreads);
  const std::map<std::string, double> peers = TimePeers(c); // before ours, outside the measurement
  auto src = MakeBandedImage(c.sw, c.sh);
  double best = -1;
  for (auto _ : state) {
    auto dst = std::make_unique<TIEBitmap>();
    dst->SetMinFileSize(INT64_MAX);
    dst->Allocate(c.dw, c.dh, ie24RGB);
    const auto t0 = std::chrono::steady_clock::now();
    _IEResampleEngine(src.get(), dst.get(), nullptr, rfLanczos3, {}, nullptr, nullptr);
    const double t = SecondsSince(t0);
    state.SetIterationTime(t);
    best = best < 0 ? t : std::min(best, t);
    benchmark::DoNotOptimize(dst->GetScanLine(0));
  }
  state.counters["ours_ms"] = best * 1000;
  for (const auto& [name, ms] : peers) {
    state.counters[name + "_ms"] = ms;
    if (ms > 0) state.counters["ratio_" + name] = best * 1000 / ms;
  }
}

void BM_Lanczos3_Shrink6000x4000To1500x1000(benchmark::State& state) {
  Measure(state, kDown);
}
void BM_Lanczos3_Enlarge2000x1333By3(benchmark::State& state) {
  Measure(state, kUp);
}

BENCHMARK(BM_Lanczos3_Shrink6000x4000To1500x1000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lanczos3_Enlarge2000x1333By3)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
