#pragma once
// Helpers the benchmark programs share: wall-clock timing, running a peer's command-line tool (its
// time and peak memory) and a scratch folder for its files, the peak memory of a piece of work,
// the banded and the photo-like test pictures, loading a picture's rows, the pool's worker count,
// timing ours and a peer alternately, and libswscale as the peer of the pixel converters.
// Header-only: every bench/*.cpp is a program of its own.
#include <benchmark/benchmark.h>

#include "../tests/support/spawn.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"

#ifdef PIXMORA_HAVE_OPENCV
#include <opencv2/core.hpp>
#endif

#ifdef PIXMORA_HAVE_SWSCALE
extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

extern char** environ;

namespace pixbench {

// Wall seconds from t0 to now.
inline double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Wall seconds that f() takes.
template <typename F> double SecondsOf(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return SecondsSince(t0);
}

// One run of a program: wall seconds (-1 when it could not start or did not exit with status 0),
// CPU seconds (user and system, from wait4) and its peak resident bytes (0 when unknown).
struct TRunStats {
  double Seconds = -1;
  double CpuSeconds = 0;
  int64_t PeakBytes = 0;
};

// Runs Args[0] (looked up in PATH) with an argument list, no shell. Env entries ("NAME=value") are
// added to this process's environment. Standard output goes to OutFile when one is given, else to
// /dev/null; standard error always to /dev/null. No peak bytes: a child's ru_maxrss starts from
// the memory of the process it was spawned from (this one), whatever it uses itself.
inline TRunStats SpawnStats(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {},
                            const std::string& OutFile = {}) {
  pixtest::TSpawnOptions o;
  o.Out = pixtest::TChildStream::ToFile(OutFile); // empty: /dev/null
  o.Env = Env;
  TRunStats r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (pixtest::SpawnProgram(Args, o, pid) != 0) return r;
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return r;
  const double t = SecondsSince(t0);
  auto s = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
  r.CpuSeconds = s(u.ru_utime) + s(u.ru_stime);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) r.Seconds = t;
  return r;
}

// SpawnStats with the peak: the program runs under GNU time (/usr/bin/time -f %M), which is small
// and reports its child's own maximum resident size. Without it the peak stays 0.
inline TRunStats RunStats(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {},
                          const std::string& OutFile = {}) {
  const std::string timer = "/usr/bin/time";
  if (!std::filesystem::exists(timer)) return SpawnStats(Args, Env, OutFile);
  const std::string report = "/tmp/pixbench-peak-" + std::to_string(getpid());
  std::vector<std::string> a = {timer, "-f", "%M", "-o", report};
  a.insert(a.end(), Args.begin(), Args.end());
  TRunStats r = SpawnStats(a, Env, OutFile);
  // A child that exits with a status other than 0 gets a line about it before the size.
  std::ifstream in(report);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string::npos)
    r.PeakBytes = std::stoll(last) * 1024;
  in.close();
  std::filesystem::remove(report);
  return r;
}

// The wall seconds of a run.
inline double RunSeconds(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {},
                         const std::string& OutFile = {}) {
  return SpawnStats(Args, Env, OutFile).Seconds;
}

// CPU seconds (user and system) this process has used, and those of its finished children: on
// a shared machine the CPU time of a run moves less than its wall time.
inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
inline double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto s = [](const timeval& v) { return double(v.tv_sec) + double(v.tv_usec) * 1e-6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// RunSeconds, also giving the CPU seconds the program used in Cpu.
inline double RunSecondsCpu(const std::vector<std::string>& Args, const std::vector<std::string>& Env, double& Cpu) {
  const TRunStats r = SpawnStats(Args, Env);
  Cpu = r.CpuSeconds;
  return r.Seconds;
}

// ---- Peak resident memory of one piece of work ----
// Measured in a fresh process, so that no side meets memory another left resident: the benchmark
// program runs itself again (/proc/self/exe) as "--peak NAME run", PIXBENCH_MAIN hands NAME to the
// program's peak work (SetPeakWork) and exits. The work makes its inputs and calls
// PeakSetupDone(Run), which resets the process's peak (5 into /proc/self/clear_refs) and notes its
// resident size; at the end the child prints its peak (VmHWM) less that size: what the work added
// to its inputs (its result, its buffers, its threads' stacks). Memory the set-up freed but kept
// in the heap could hide some of it; large blocks go back to the system when freed. For times, the
// same child run as "--peak NAME setup" stops at PeakSetupDone and is taken off.
using TPeakWork = void (*)(const std::string& Name, bool Run);
inline TPeakWork& PeakWorkSlot() {
  static TPeakWork w = nullptr;
  return w;
}
// Registers the work (from a static initialiser of the benchmark program); returns true.
inline bool SetPeakWork(TPeakWork W) {
  PeakWorkSlot() = W;
  return true;
}
// A size line ("VmRSS:", "VmHWM:") of /proc/self/status in bytes; 0 when absent.
inline int64_t ProcStatusBytes(const std::string& Key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(Key, 0) == 0) return std::stoll(line.substr(Key.size())) * 1024;
  return 0;
}
inline int64_t& PeakMark() {
  static int64_t m = 0;
  return m;
}
// Marks the end of the work's set-up; returns Run (false: stop here).
inline bool PeakSetupDone(bool Run) {
  std::ofstream("/proc/self/clear_refs") << "5";
  PeakMark() = ProcStatusBytes("VmRSS:");
  return Run;
}
// In main, before the benchmark library: true when this process is a peak child (it has done
// its work and printed what it added).
inline bool RunPeakChild(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--peak" || !PeakWorkSlot()) return false;
  const bool run = std::string(argv[3]) == "run";
  PeakSetupDone(run);
  PeakWorkSlot()(argv[2], run);
  std::printf("%lld\n", static_cast<long long>(ProcStatusBytes("VmHWM:") - PeakMark()));
  return true;
}
// The work's own share of its peak child: the run less the set-up in wall and CPU seconds (at
// least 0), and the peak bytes the run added (Seconds -1 when either fails).
inline TRunStats PeakRunOf(const std::string& Name) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string report = "/tmp/pixbench-added-" + std::to_string(getpid());
  const TRunStats setup = SpawnStats({self, "--peak", Name, "setup"});
  const TRunStats run = SpawnStats({self, "--peak", Name, "run"}, {}, report);
  TRunStats r;
  std::ifstream in(report);
  int64_t added = -1;
  in >> added;
  in.close();
  std::filesystem::remove(report);
  if (setup.Seconds < 0 || run.Seconds < 0 || added < 0) return r;
  // Work far shorter than the set-up can come out below it: that is noise, not a failure.
  r.Seconds = std::max(run.Seconds - setup.Seconds, 0.0);
  r.CpuSeconds = std::max(run.CpuSeconds - setup.CpuSeconds, 0.0);
  r.PeakBytes = added;
  return r;
}
inline int64_t PeakBytesOf(const std::string& Name) {
  const TRunStats r = PeakRunOf(Name);
  return r.Seconds < 0 ? -1 : r.PeakBytes;
}
// Sets the counter Counter to PeakBytesOf(Name) in MiB (left out when it could not be measured).
inline int64_t ReportPeak(benchmark::State& State, const std::string& Counter, const std::string& Name) {
  const int64_t b = PeakBytesOf(Name);
  if (b >= 0) State.counters[Counter] = double(b) / 1048576.0;
  return b;
}

// The median of V; -1 when it is empty.
inline double MedianSeconds(std::vector<double> V) {
  if (V.empty()) return -1;
  std::sort(V.begin(), V.end());
  const size_t n = V.size();
  return n % 2 ? V[n / 2] : (V[n / 2 - 1] + V[n / 2]) / 2;
}

// Wall and CPU seconds of repeated runs of ours and of a peer's program, with the peer's runs on
// a trivial input (its start and nothing else) to take off.
struct TPeerRuns {
  std::vector<double> Ours, Peer, Base, OursCpu, PeerCpu, BaseCpu;
  // Medians as counters: ours_ms, <Name>_ms (less the start), <Name>_total_ms, ratio = ours /
  // peer, and ours_cpu_ms, <Name>_cpu_ms, cpu_ratio.
  // One run of each side, wall and CPU seconds: ours, the peer's, and the peer's start-up.
  void Add(double O, double OCpu, double P, double PCpu, double B, double BCpu) {
    Ours.push_back(O);
    OursCpu.push_back(OCpu);
    Peer.push_back(P);
    PeerCpu.push_back(PCpu);
    Base.push_back(B);
    BaseCpu.push_back(BCpu);
  }
  void Report(benchmark::State& State, const std::string& Name) const {
    const double o = MedianSeconds(Ours), p = MedianSeconds(Peer) - MedianSeconds(Base);
    const double oc = MedianSeconds(OursCpu), pc = MedianSeconds(PeerCpu) - MedianSeconds(BaseCpu);
    State.counters["ours_ms"] = o * 1000;
    State.counters[Name + "_ms"] = p * 1000;
    State.counters[Name + "_total_ms"] = MedianSeconds(Peer) * 1000;
    State.counters["ratio"] = p > 0 ? o / p : -1;
    State.counters["ours_cpu_ms"] = oc * 1000;
    State.counters[Name + "_cpu_ms"] = pc * 1000;
    State.counters["cpu_ratio"] = pc > 0 ? oc / pc : -1;
  }
};

// Ours (timed by hand, after Prepare, which is not) against an ImageMagick command run with and
// without its operation, alternately in each iteration. Counters: ours_ms, magick_ms (the medians
// of the two commands apart, as their difference run by run is noisier than either) and ratio =
// ours / magick.
inline void CompareWithMagick(benchmark::State& State, const std::function<void()>& Prepare,
                              const std::function<void()>& Ours, const std::vector<std::string>& With,
                              const std::vector<std::string>& Without) {
  std::vector<double> ours, magick, magick0;
  for (auto _ : State) {
    Prepare();
    const double t = SecondsOf(Ours);
    State.SetIterationTime(t);
    ours.push_back(t);
    const double m = RunSeconds(With), m0 = RunSeconds(Without);
    if (m < 0 || m0 < 0) {
      State.SkipWithError("ImageMagick convert failed");
      return;
    }
    magick.push_back(m);
    magick0.push_back(m0);
  }
  const double o = MedianSeconds(ours), m = MedianSeconds(magick) - MedianSeconds(magick0);
  State.counters["ours_ms"] = o * 1000;
  State.counters["magick_ms"] = m * 1000;
  State.counters["ratio"] = o / m;
}

// The best of three runs' wall seconds; -1 as soon as one fails.
inline double BestOfThree(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {}) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const double t = RunSeconds(Args, Env);
    if (t < 0) return -1;
    best = best < 0 ? t : std::min(best, t);
  }
  return best;
}

// A fresh folder for the peers' files, in /dev/shm when there is one (so the disk is not timed),
// else in the temporary folder. The caller removes it. Empty when it cannot be made.
inline std::string MakeWorkDir(const std::string& Name) {
  const std::string base =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  std::string d = base + "/pixmora-" + Name + "-XXXXXX";
  if (!mkdtemp(d.data())) return {};
  return d;
}

// A work folder (MakeWorkDir) removed with what it holds when this goes.
struct TWorkDir {
  explicit TWorkDir(const std::string& Name) : Dir(MakeWorkDir(Name)) {}
  ~TWorkDir() {
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }
  TWorkDir(const TWorkDir&) = delete;
  TWorkDir& operator=(const TWorkDir&) = delete;
  std::string Dir;
};

// Runs the shell script Script (stopping at its first failing command) in the folder Dir; false
// when it fails.
inline bool ShellIn(const std::string& Script, const std::string& Dir) {
  return RunSeconds({"sh", "-c", "set -e; cd \"$1\"; " + Script, "sh", Dir}) >= 0;
}

// A grainy photo-like picture of W x H made once by ImageMagick (a plasma with Gaussian noise,
// fixed seed) as a binary PPM at Path; false when convert is missing or fails.
inline bool MakeGrainyPhoto(const std::string& Path, int32_t W, int32_t H) {
  if (std::filesystem::exists(Path)) return true;
  return RunSeconds({"convert", "-seed", "1", "-size", std::to_string(W) + "x" + std::to_string(H),
                     "plasma:", "-attenuate", "0.3", "+noise", "Gaussian", "-depth", "8", Path}) >= 0;
}

// Thumbnail pattern P (0 to 4) of W x H: a colour of its own with stripes, B, G, R order.
inline std::unique_ptr<TIEBitmap> MakeStripedPattern(int32_t W, int32_t H, int32_t P) {
  auto b = std::make_unique<TIEBitmap>(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y) {
    auto* d = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      const bool stripe = ((x + y * (P + 1)) / 8) % 2 == 0;
      d[3 * x] = uint8_t(stripe ? 40 * P : 200);
      d[3 * x + 1] = uint8_t(stripe ? 255 - 50 * P : 90);
      d[3 * x + 2] = uint8_t((x * 2 + y + 60 * P) & 255);
    }
  }
  return b;
}

// An ie24RGB image held in memory whatever the size threshold says: bands and gradients with a
// little noise, as photographs are neither flat nor random.
inline std::unique_ptr<TIEBitmap> MakeBandedImage(int32_t w, int32_t h) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(std::numeric_limits<int64_t>::max());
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

// A photo-like W x H picture, three bytes a pixel, rows top first: a checker of two levels,
// gradients and noise, so that no filter meets flat input. Made once per size.
inline const std::vector<uint8_t>& PhotoLikePixels(int32_t W, int32_t H) {
  static std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> made;
  std::vector<uint8_t>& p = made[{W, H}];
  if (!p.empty()) return p;
  p.resize(size_t(W) * H * 3);
  std::mt19937 rng(1);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      uint8_t* d = p.data() + (size_t(y) * W + x) * 3;
      const int32_t base = ((x / 97 + y / 89) % 2) ? 170 : 60;
      for (int32_t c = 0; c < 3; ++c)
        d[c] = uint8_t(std::clamp<int32_t>(base + (x * (c + 1) + y) % 50 + int32_t(rng() % 31) - 15, 0, 255));
    }
  return p;
}

// Fills B (made W x H ie24RGB in memory on first use) from Px, rows top first without padding.
inline void LoadRows(TIEBitmap& B, const std::vector<uint8_t>& Px, int32_t W, int32_t H) {
  if (B.Width() != W || B.Height() != H) {
    B.Allocate(W, H, ie24RGB);
    B.SetLocation(ieMemory);
  }
  for (int32_t y = 0; y < H; ++y)
    std::memcpy(B.GetScanLine(y), Px.data() + size_t(y) * W * 3, size_t(W) * 3);
}

// The pool's worker count for the scope.
class TWorkers {
public:
  explicit TWorkers(int32_t n) {
    TIEGlobalSettings* s = IEGlobalSettings();
    fMax = s->ImageProcMaxThreads();
    fCores = s->DefaultCoresCount();
    s->SetImageProcMaxThreads(n);
    s->SetDefaultCoresCount(n);
  }
  ~TWorkers() {
    IEGlobalSettings()->SetImageProcMaxThreads(fMax);
    IEGlobalSettings()->SetDefaultCoresCount(fCores);
  }
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;

private:
  int32_t fMax, fCores;
};

// Ours on a W x H ie24RGB picture loaded from Px (rows top first; the loading is not timed)
// against Peer(Px, output) when one is given, timed alternately with Threads workers on both
// sides (OpenCV's too). Ours' time is the iteration's manual time. Counters ours_ms and, with a
// peer, cv_ms and ratio = ours / peer.
inline void ComparePicture(benchmark::State& state, int32_t Threads, const std::vector<uint8_t>& Px, int32_t W,
                           int32_t H, const std::function<void(TIEBitmap&)>& Ours,
                           const std::function<void(const uint8_t*, uint8_t*)>& Peer) {
  TIEBitmap img;
  TWorkers workers(Threads);
#ifdef PIXMORA_HAVE_OPENCV
  cv::setNumThreads(Threads);
#endif
  std::vector<uint8_t> out(Peer ? Px.size() : 0);
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    LoadRows(img, Px, W, H);
    const double t = SecondsOf([&] { Ours(img); });
    state.SetIterationTime(t);
    ours += t;
    if (Peer) peer += SecondsOf([&] { Peer(Px.data(), out.data()); });
    ++runs;
  }
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  if (peer > 0) {
    state.counters["cv_ms"] = peer / double(runs) * 1000;
    state.counters["ratio"] = ours / peer;
  }
}

// The main of a benchmark program whose runs allocate large blocks: they stay on the heap between
// runs (for both sides), so that no run pays for the system's fresh pages the others did not.
inline int RunBenchmarksKeepingHeap(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// The rows of an ie24RGB image, top first, without padding: what `vips rawload` and ImageMagick's
// "rgb:" read (the samples stay in the bitmap's B, G, R order).
inline void WriteRawRows(TIEBitmap& b, const std::string& path) {
  std::ofstream f(path, std::ios::binary);
  for (int32_t y = 0; y < b.Height(); ++y)
    f.write(static_cast<const char*>(b.GetScanLine(y)), std::streamsize(b.Width()) * 3);
}

// An ie24RGB image as a binary PPM (P6, red first), the input the peers' tools read fastest.
inline void WritePPM(TIEBitmap& B, const std::string& Path) {
  std::ofstream f(Path, std::ios::binary);
  f << "P6\n" << B.Width() << " " << B.Height() << "\n255\n";
  std::vector<char> row(size_t(B.Width()) * 3);
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t x = 0; x < B.Width(); ++x)
      row[3 * x] = char(p[3 * x + 2]), row[3 * x + 1] = char(p[3 * x + 1]), row[3 * x + 2] = char(p[3 * x]);
    f.write(row.data(), std::streamsize(row.size()));
  }
}

#ifdef PIXMORA_HAVE_SWSCALE
// One sws_scale (nearest, so only the format changes) of a whole w x h image from the planes Src
// (strides SrcStride) into the top-down rows of Dst (DstStride bytes each) with Threads slice
// threads of libswscale's own; its seconds, 0 when libswscale refuses the pair of formats.
inline double SwscaleSeconds(int w, int h, AVPixelFormat From, const uint8_t* const Src[4],
                             const int SrcStride[4], AVPixelFormat To, uint8_t* Dst, int DstStride,
                             int Threads = 1) {
  SwsContext* ctx = sws_alloc_context();
  if (!ctx) return 0;
  av_opt_set_int(ctx, "srcw", w, 0);
  av_opt_set_int(ctx, "srch", h, 0);
  av_opt_set_int(ctx, "src_format", From, 0);
  av_opt_set_int(ctx, "dstw", w, 0);
  av_opt_set_int(ctx, "dsth", h, 0);
  av_opt_set_int(ctx, "dst_format", To, 0);
  av_opt_set_int(ctx, "sws_flags", SWS_POINT, 0);
  av_opt_set_int(ctx, "threads", Threads, 0);
  if (sws_init_context(ctx, nullptr, nullptr) < 0) {
    sws_freeContext(ctx);
    return 0;
  }
  uint8_t* d[4] = {Dst, nullptr, nullptr, nullptr};
  const int ds[4] = {DstStride, 0, 0, 0};
  const auto t0 = std::chrono::steady_clock::now();
  sws_scale(ctx, Src, SrcStride, 0, h, d, ds);
  const double t = SecondsSince(t0);
  sws_freeContext(ctx);
  return t;
}
#endif

// The counters of a run against libswscale from the sums of both sides' seconds over the
// iterations: ours_ms, swscale_ms (0 without libswscale) and ours_over_swscale (below 1: faster).
inline void ReportVsSwscale(benchmark::State& state, double OursSum, double PeerSum) {
  const double n = double(std::max<int64_t>(state.iterations(), 1));
  const double ours = OursSum / n, peer = PeerSum / n;
  state.counters["ours_ms"] = ours * 1000;
  state.counters["swscale_ms"] = peer * 1000;
  state.counters["ours_over_swscale"] = peer > 0 ? ours / peer : 0;
}

} // namespace pixbench

// The main of a benchmark program that measures peaks with PeakBytesOf.
#define PIXBENCH_MAIN()                                                                                \
  int main(int argc, char** argv) {                                                                    \
    if (pixbench::RunPeakChild(argc, argv)) return 0;                                                  \
    benchmark::Initialize(&argc, argv);                                                                \
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                                  \
    benchmark::RunSpecifiedBenchmarks();                                                               \
    benchmark::Shutdown();                                                                             \
    return 0;                                                                                          \
  }
