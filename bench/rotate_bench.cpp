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

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "processing/rotate.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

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
    const std::string dir = MakeWorkDir("rotbench");
    if (dir.empty()) return p;
    const std::string raw = dir + "/in.raw", v = dir + "/in.v", out = dir + "/out.v";
    WriteRawRows(*MakeBandedImage(kW, kH), raw);
    const std::string py = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    if (RunSeconds({"vips", "rawload", raw, v, std::to_string(kW), std::to_string(kH), "3"}) >= 0) {
      for (const auto& [tag, env] : std::vector<std::pair<std::string, std::vector<std::string>>>{
               {"", {}}, {"_1t", {"VIPS_CONCURRENCY=1"}}}) {
        const double copy = BestOfThree({"vips", "copy", v, out}, env);
        const double r90 = BestOfThree({"vips", "rot", v, out, "d90"}, env);
        const double r30 = BestOfThree({"vips", "rotate", v, out, "30", "--interpolate", "bilinear"}, env);
        if (copy >= 0 && r90 >= 0) p.ms["vips90" + tag] = std::max(0.0, r90 - copy) * 1000;
        if (copy >= 0 && r30 >= 0) p.ms["vips30" + tag] = std::max(0.0, r30 - copy) * 1000;
      }
    }
    for (const auto& [tag, threads] : std::vector<std::pair<std::string, int>>{{"", 0}, {"_1t", 1}}) {
      const std::string res = dir + "/cv" + tag + ".txt";
      if (RunSeconds(
              {py, "-c", kCvScript, std::to_string(kW), std::to_string(kH), std::to_string(threads), raw}, {},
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
    auto img = MakeBandedImage(kW, kH);
    const auto t0 = std::chrono::steady_clock::now();
    rotate(img.get());
    const double t = SecondsSince(t0);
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
