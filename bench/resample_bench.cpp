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
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/resample.h"

extern char** environ;

namespace {

constexpr int kThreads = 4;

struct TCase {
  const char* name;
  int32_t sw, sh, dw, dh;
  const char* vipsScale; // the factor vips resize is given
};
constexpr TCase kDown{"down", 6000, 4000, 1500, 1000, "0.25"};
constexpr TCase kUp{"up", 2000, 1333, 6000, 3999, "3"};

// Bands and gradients with a little noise: photographs are neither flat nor random.
std::unique_ptr<TIEBitmap> MakeImage(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(INT64_MAX); // in memory, like the peers' images
  b->Allocate(w, h, ie24RGB);
  uint32_t s = 12345;
  for (int32_t y = 0; y < h; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < w * 3; ++x) {
      s = s * 1664525u + 1013904223u;
      r[x] = uint8_t((x / 3 + y) / 40 * 13 + (s >> 29));
    }
  }
  return b;
}

std::string WorkDir() {
  const std::string base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string d = base + "/pixmora-resamplebench-XXXXXX";
  if (!mkdtemp(d.data())) return {};
  return d;
}

// Runs a program with an argument list and extra environment; wall seconds, -1 on failure.
double Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::vector<std::string> a = args, e;
  std::vector<char*> argv, envp;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (char** p = environ; *p; ++p) e.emplace_back(*p);
  for (const std::string& kv : env) e.push_back(kv);
  for (auto& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

// Best of three wall times.
double Best(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double t = Run(args, env);
    if (t < 0) return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

// Peer milliseconds by name (absent when the peer could not run).
std::map<std::string, double> TimePeers(const TCase& c) {
  std::map<std::string, double> ms;
  const std::string dir = WorkDir();
  if (dir.empty()) return ms;
  const std::string raw = dir + "/in.raw", v = dir + "/in.v", out = dir + "/out.v";
  {
    auto img = MakeImage(c.sw, c.sh);
    std::ofstream f(raw, std::ios::binary);
    for (int32_t y = 0; y < c.sh; ++y) f.write(static_cast<const char*>(img->GetScanLine(y)), std::streamsize(c.sw) * 3);
  }
  const std::vector<std::string> vipsEnv = {"VIPS_CONCURRENCY=" + std::to_string(kThreads)};
  if (Run({"vips", "rawload", raw, v, std::to_string(c.sw), std::to_string(c.sh), "3"}) >= 0) {
    const double copy = Best({"vips", "copy", v, out}, vipsEnv);
    const double def = Best({"vips", "resize", v, out, c.vipsScale, "--kernel", "lanczos3"}, vipsEnv);
    const double gap0 = Best({"vips", "resize", v, out, c.vipsScale, "--kernel", "lanczos3", "--gap", "0"}, vipsEnv);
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
  const double copy = Best(copyArgs), resize = Best(resizeArgs);
  if (copy >= 0 && resize >= 0) ms["magick"] = std::max(0.0, resize - copy) * 1000;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return ms;
}

void Measure(benchmark::State& state, const TCase& c) {
  IEGlobalSettings()->SetImageProcMaxThreads(kThreads);
  const std::map<std::string, double> peers = TimePeers(c); // before ours, outside the measurement
  auto src = MakeImage(c.sw, c.sh);
  double best = -1;
  for (auto _ : state) {
    auto dst = std::make_unique<TIEBitmap>();
    dst->SetMinFileSize(INT64_MAX);
    dst->Allocate(c.dw, c.dh, ie24RGB);
    const auto t0 = std::chrono::steady_clock::now();
    _IEResampleEngine(src.get(), dst.get(), nullptr, rfLanczos3, {}, nullptr, nullptr);
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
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
