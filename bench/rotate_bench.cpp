// Rotation of a 24-megapixel ie24RGB image (6000 x 4000) by 90 and by 30 degrees, against libvips
// (`vips rot` / `vips rotate`, bilinear) and OpenCV (cv2.rotate / cv2.warpAffine, bilinear) timed
// in the same run on the same size.
//
// libvips runs as its command-line tool on a .v file in /dev/shm (or the temporary folder); its
// time is the tool's wall time minus that of a no-op `vips copy` of the same image, which leaves
// the rotation itself. OpenCV runs in a Python subprocess that times only the call. Both peers are
// timed with their default thread count and with one thread; our engines run on the calling thread.
// Counters: ours_ms, the peers' ms, and ratio_* = ours / peer (below 1 means we are faster).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "processing/rotate.h"

extern char** environ;

namespace {

constexpr int32_t kW = 6000, kH = 4000;

std::unique_ptr<TIEBitmap> MakeImage() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(INT64_MAX); // in memory, like the peers' images
  b->Allocate(kW, kH, ie24RGB);
  uint32_t s = 12345;
  for (int32_t y = 0; y < kH; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kW * 3; ++x) {
      s = s * 1664525u + 1013904223u;
      r[x] = uint8_t((x / 3 + y) / 40 * 13 + (s >> 29)); // bands plus a little noise
    }
  }
  return b;
}

std::string WorkDir() {
  const std::string base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string d = base + "/pixmora-rotbench-XXXXXX";
  if (!mkdtemp(d.data())) return {};
  return d;
}

// Runs a program with an argument list, stdout to OutFile (when given); wall seconds, -1 on failure.
double Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
           const std::string& outFile = {}) {
  std::vector<char*> argv;
  std::vector<std::string> a = args;
  for (auto& s : a)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> e;
  for (char** p = environ; *p; ++p)
    e.emplace_back(*p);
  for (const std::string& kv : env)
    e.push_back(kv);
  std::vector<char*> envp;
  for (auto& s : e)
    envp.push_back(s.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!outFile.empty())
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
double Best(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double t = Run(args, env);
    if (t < 0) return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

struct TPeers {
  std::map<std::string, double> ms; // name -> milliseconds (absent when the peer could not run)
};

const char* kCvScript = R"(
import sys, time
import numpy as np, cv2
W, H, threads = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
if threads > 0:
    cv2.setNumThreads(threads)
img = np.fromfile(sys.argv[4], dtype=np.uint8).reshape(H, W, 3)
import math
def best(f):
    b = None
    for _ in range(3):
        t = time.perf_counter(); f(); t = time.perf_counter() - t
        b = t if b is None else min(b, t)
    return b * 1000
a = math.radians(30); c, s = math.cos(a), math.sin(a)
W2 = int(round(abs(W * c) + abs(H * s))); H2 = int(round(abs(W * s) + abs(H * c)))
m = cv2.getRotationMatrix2D(((W - 1) / 2, (H - 1) / 2), 30, 1.0)
m[0, 2] += (W2 - W) / 2; m[1, 2] += (H2 - H) / 2
print("rot90", best(lambda: cv2.rotate(img, cv2.ROTATE_90_COUNTERCLOCKWISE)))
print("rot30", best(lambda: cv2.warpAffine(img, m, (W2, H2), flags=cv2.INTER_LINEAR,
                                           borderMode=cv2.BORDER_CONSTANT, borderValue=(0, 0, 0))))
)";

const TPeers& Peers() {
  static const TPeers peers = [] {
    TPeers p;
    if (std::getenv("PIXMORA_BENCH_NO_PEERS")) return p; // for profiling our side alone
    const std::string dir = WorkDir();
    if (dir.empty()) return p;
    auto img = MakeImage();
    const std::string raw = dir + "/in.raw", v = dir + "/in.v", out = dir + "/out.v";
    {
      std::ofstream f(raw, std::ios::binary);
      for (int32_t y = 0; y < kH; ++y)
        f.write(static_cast<const char*>(img->GetScanLine(y)), std::streamsize(kW) * 3);
    }
    img.reset();
    const std::string py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (Run({"vips", "rawload", raw, v, std::to_string(kW), std::to_string(kH), "3"}) >= 0) {
      for (const auto& [tag, env] : std::vector<std::pair<std::string, std::vector<std::string>>>{
               {"", {}}, {"_1t", {"VIPS_CONCURRENCY=1"}}}) {
        const double copy = Best({"vips", "copy", v, out}, env);
        const double r90 = Best({"vips", "rot", v, out, "d90"}, env);
        const double r30 = Best({"vips", "rotate", v, out, "30", "--interpolate", "bilinear"}, env);
        if (copy >= 0 && r90 >= 0) p.ms["vips90" + tag] = std::max(0.0, r90 - copy) * 1000;
        if (copy >= 0 && r30 >= 0) p.ms["vips30" + tag] = std::max(0.0, r30 - copy) * 1000;
      }
    }
    for (const auto& [tag, threads] : std::vector<std::pair<std::string, int>>{{"", 0}, {"_1t", 1}}) {
      const std::string res = dir + "/cv" + tag + ".txt";
      if (Run({py, "-c", kCvScript, std::to_string(kW), std::to_string(kH), std::to_string(threads), raw}, {},
              res) < 0)
        continue;
      std::ifstream f(res);
      std::string name;
      double ms = 0;
      while (f >> name >> ms)
        p.ms["cv" + name.substr(3) + tag] = ms;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return p;
  }();
  return peers;
}

void Report(benchmark::State& state, double ours, const std::string& angle) {
  state.counters["ours_ms"] = ours * 1000;
  for (const char* tag : {"", "_1t"}) {
    for (const char* peer : {"vips", "cv"}) {
      const auto it = Peers().ms.find(peer + angle + tag);
      if (it == Peers().ms.end()) continue;
      state.counters[std::string(peer) + tag + "_ms"] = it->second;
      if (it->second > 0) state.counters[std::string("ratio_") + peer + tag] = ours * 1000 / it->second;
    }
  }
}

template <typename F> void Measure(benchmark::State& state, const std::string& angle, F rotate) {
  Peers(); // timed before ours, outside the measurement
  double best = -1;
  for (auto _ : state) {
    auto img = MakeImage();
    const auto t0 = std::chrono::steady_clock::now();
    rotate(img.get());
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(t);
    best = best < 0 ? t : std::min(best, t);
    benchmark::DoNotOptimize(img->GetScanLine(0));
  }
  Report(state, best, angle);
}

void BM_Rotate90_ShearEngine(benchmark::State& state) {
  Measure(state, "90", [](TIEBitmap* b) { _IERotateEngine(b, true, nullptr, {}, TRGB{0, 0, 0}, 90); });
}
void BM_Rotate90_Nearest(benchmark::State& state) {
  Measure(state, "90", [](TIEBitmap* b) { _IERotateNearestAny(b, clBlack, nullptr, {}, 90); });
}
void BM_Rotate30_ShearEngine(benchmark::State& state) {
  Measure(state, "30", [](TIEBitmap* b) { _IERotateEngine(b, true, nullptr, {}, TRGB{0, 0, 0}, 30); });
}
void BM_Rotate30_Bilinear(benchmark::State& state) {
  Measure(state, "30", [](TIEBitmap* b) { _IERotateInterpolated(b, clBlack, ierBilinear, nullptr, {}, 30); });
}
void BM_Rotate30_Bicubic(benchmark::State& state) {
  Measure(state, "30", [](TIEBitmap* b) { _IERotateInterpolated(b, clBlack, ierBicubic, nullptr, {}, 30); });
}
void BM_Rotate30_Nearest(benchmark::State& state) {
  Measure(state, "30", [](TIEBitmap* b) { _IERotateNearestAny(b, clBlack, nullptr, {}, 30); });
}

BENCHMARK(BM_Rotate90_ShearEngine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate90_Nearest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30_ShearEngine)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30_Bilinear)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30_Bicubic)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rotate30_Nearest)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
