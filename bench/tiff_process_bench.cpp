// Whole processes on TIFF files, ours against libtiff's tools (and libvips for the LZW read), one
// thread each (libvips with VIPS_CONCURRENCY=1), files in /dev/shm. A process reads one file and
// writes another, so every row does both: a "read" row writes uncompressed, a "write" row reads an
// uncompressed file.
//   deflate_write: a 6000 x 4000 grainy photo (ImageMagick plasma with noise), uncompressed, read
//                  and written with Deflate at the default level; `tiffcp -c zip in out`.
//   deflate_read:  the photo as Deflate with predictor 2 in strips of 16 rows, read and written
//                  uncompressed; `tiffcp -c none in out`.
//   none_read:     the photo uncompressed in strips of 16 rows, read and written uncompressed (the
//                  uncompressed read and the uncompressed write in one); `tiffcp -c none in out`.
//   lzw_read:      the photo as LZW with predictor 2 in strips of 16 rows, read and written
//                  uncompressed; `tiffcp -c none in out`, `vips copy in out.tif`.
//   lzw_write:     the uncompressed photo written as LZW with predictor 2; `tiffcp -c lzw:2`.
//   g4_read:       an A4 page of text at 300 dpi (2480 x 3508, Group 4, ImageMagick), read and
//                  written uncompressed; `tiffcp -c none in out`.
//   g4_write:      that page uncompressed (one bit a pixel, as tiffcp writes it), read and written
//                  as Group 4; `tiffcp -c g4 in out`.
//   start:         the process alone: ours starts the library and ends; `tiffinfo --version`;
//                  "loaded", ours ending before the library starts (what loading the program and
//                  its shared libraries costs); and `pixmora --version` where the program is
//                  found (PIXMORA_PROGRAM, else build/pixmora in the source tree).
//   tiny:          a 16 x 16 RGB picture, uncompressed, read and written uncompressed: what a
//                  conversion costs beyond its pixels (start-up, the first load and save, exit);
//                  `tiffcp -c none in out`, and `tiffinfo in` (reads the header and ends).
//                  Ours also reports "start_load_ms": the library's start-up plus the first load
//                  of the file, timed inside the process (median).
// The codec part of a row alone is its time less the process's start: ours less the "start" row's
// ours_ms, tiffcp less the "tiny" row's tiffcp_ms.
// Ours is this program run as `tiff_process_bench --run <what> ...`: the library started as the
// program starts it (IEStartUtilityUnit), then TVevozAdIO loads and saves the file.
// Run it pinned, e.g. `taskset -c 4,5 tiff_process_bench`: the children inherit the cores. Each
// iteration runs ours and the peers once, in alternating order. Counters (medians): ours_ms,
// <peer>_ms, ratio = ours / peer (wall), and the same from CPU time (ours_cpu_ms, <peer>_cpu_ms,
// cpu_ratio), and each side's peak resident size in MB (<side>_peak_mb, ours_peak_mb: the largest of
// a few extra runs under /usr/bin/time -f %M, not part of the times).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "library/init.h"

namespace {

namespace fs = std::filesystem;

// ---- Our side: the child process ----

int RunOurs(int Argc, char** Argv) {
  const std::string what = Argc > 2 ? Argv[2] : "";
  if (what == "loaded") return 0;
  const auto t0 = std::chrono::steady_clock::now();
  IEStartUtilityUnit();
  if (what == "start") return 0;
  if (what != "convert" || Argc < 6) return 2;
  IEGlobalSettings()->SetImageProcMaxThreads(1);
  IEGlobalSettings()->SetDefaultCoresCount(1);
  TVevozAdIO io;
  if (!io.LoadFromFile(Argv[3])) return 1;
  // The start-up and the first load, for the parent (PIXBENCH_START_LOAD names the file).
  if (const char* report = std::getenv("PIXBENCH_START_LOAD"))
    std::ofstream(report) << pixbench::SecondsSince(t0);
  const std::string c = Argv[5];
  io.Params()->SetTIFF_Compression(c == "zip"   ? ioTIFF_ZIP
                                   : c == "lzw" ? ioTIFF_LZW
                                   : c == "g4"  ? ioTIFF_G4FAX
                                                : ioTIFF_UNCOMPRESSED);
  io.SaveToFile(Argv[4]);
  return io.Aborting() ? 1 : 0;
}

// ---- Running processes ----

struct TRun {
  double Wall = -1, Cpu = 0;
};

// Runs Args with Env added, output to /dev/null; any exit status counts when AnyExit (tiffinfo
// --version ends with 1) as long as the program ran, else only 0.
TRun Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {}, bool AnyExit = false) {
  const auto t0 = std::chrono::steady_clock::now();
  TRun r;
  const double t = pixbench::RunSecondsCpu(Args, Env, r.Cpu);
  if (t >= 0)
    r.Wall = t;
  else if (AnyExit && r.Cpu > 0)
    r.Wall = pixbench::SecondsSince(t0);
  return r;
}

std::string gSelf; // this program

// ---- Inputs ----

// The inputs, made once: photo.tif (uncompressed), lzw.tif, zip.tif, page.tif (Group 4) and
// page-none.tif (uncompressed).
const std::string& Inputs() {
  static pixbench::TWorkDir work("tiff-process");
  static bool made = false;
  if (!made) {
    const std::string& d = work.Dir;
    made = !d.empty() && pixbench::MakeGrainyPhoto(d + "/photo.ppm", 6000, 4000) &&
           pixbench::ShellIn("convert photo.ppm -compress none photo0.tif; tiffcp -c none -r 16 photo0.tif photo.tif; "
                 "tiffcp -c lzw:2 -r 16 photo.tif lzw.tif; tiffcp -c zip:2 -r 16 photo.tif zip.tif; "
                 "for i in $(seq 1 150); do echo \"Line $i of a page of text set at three hundred dots an inch, "
                 "as a fax or a scanned letter carries it.\"; done > text.txt; "
                 "convert -size 2480x3508 xc:white -font DejaVu-Sans -pointsize 24 -fill black "
                 "-annotate +150+150 \"$(cat text.txt)\" -monochrome -density 300 -compress group4 page.tif; tiffcp -c none page.tif page-none.tif",
                 d);
    if (!made) throw std::runtime_error("the inputs could not be made (ImageMagick, tiffcp)");
  }
  return work.Dir;
}

std::string Program() {
  if (const char* p = std::getenv("PIXMORA_PROGRAM")) return p;
  const fs::path guess = fs::path(PIXMORA_TESTDATA).parent_path().parent_path().parent_path() / "build" / "pixmora";
  return fs::exists(guess) ? guess.string() : std::string();
}

// ---- The comparisons ----

struct TSide {
  TSide(std::string N, std::vector<std::string> A, std::vector<std::string> E = {}, bool Any = false)
      : Name(std::move(N)), Args(std::move(A)), Env(std::move(E)), AnyExit(Any) {}
  std::string Name;
  std::vector<std::string> Args, Env;
  bool AnyExit;
  std::vector<double> Wall, Cpu; // of each run
};

// The largest peak resident size of a few runs of Side, in MB (0 without /usr/bin/time).
double PeakMB(const TSide& Side) {
  int64_t peak = 0;
  for (int i = 0; i < 3; ++i)
    peak = std::max(peak, pixbench::RunStats(Side.Args, Side.Env).PeakBytes);
  return double(peak) / (1024.0 * 1024.0);
}

void Compare(benchmark::State& State, std::vector<TSide> Sides) {
  for (const TSide& s : Sides)
    State.counters[s.Name + "_peak_mb"] = PeakMB(s);
  bool forward = true;
  for (auto _ : State) {
    std::vector<size_t> order(Sides.size());
    for (size_t i = 0; i < order.size(); ++i)
      order[i] = forward ? i : order.size() - 1 - i;
    forward = !forward;
    for (size_t i : order) {
      const TRun r = Spawn(Sides[i].Args, Sides[i].Env, Sides[i].AnyExit);
      if (r.Wall < 0) {
        State.SkipWithError((Sides[i].Name + " failed").c_str());
        return;
      }
      Sides[i].Wall.push_back(r.Wall);
      Sides[i].Cpu.push_back(r.Cpu);
    }
  }
  const double ow = pixbench::MedianSeconds(Sides[0].Wall), oc = pixbench::MedianSeconds(Sides[0].Cpu);
  State.counters["ours_ms"] = ow * 1000;
  State.counters["ours_cpu_ms"] = oc * 1000;
  for (size_t i = 1; i < Sides.size(); ++i) {
    const std::string& n = Sides[i].Name;
    const double pw = pixbench::MedianSeconds(Sides[i].Wall), pc = pixbench::MedianSeconds(Sides[i].Cpu);
    State.counters[n + "_ms"] = pw * 1000;
    State.counters[n + "_cpu_ms"] = pc * 1000;
    const std::string suffix = Sides.size() > 2 ? "_" + n : "";
    State.counters["ratio" + suffix] = ow / pw;
    State.counters["cpu_ratio" + suffix] = oc / pc;
  }
}

TSide Ours(const std::string& In, const std::string& Out, const std::string& Compression) {
  return {"ours", {gSelf, "--run", "convert", In, Out, Compression}};
}

// A row of one input converted by ours (to Compression) and by `tiffcp -c Tiffcp`.
void BesideTiffcp(benchmark::State& State, const std::string& In, const std::string& Compression,
                  const std::string& Tiffcp) {
  const std::string d = Inputs();
  Compare(State, {Ours(d + "/" + In, d + "/ours.tif", Compression),
                  {"tiffcp", {"tiffcp", "-c", Tiffcp, d + "/" + In, d + "/tiffcp.tif"}}});
}

void BM_DeflateWrite(benchmark::State& State) { BesideTiffcp(State, "photo.tif", "zip", "zip"); }

void BM_DeflateRead(benchmark::State& State) { BesideTiffcp(State, "zip.tif", "none", "none"); }

void BM_NoneRead(benchmark::State& State) { BesideTiffcp(State, "photo.tif", "none", "none"); }

void BM_LzwRead(benchmark::State& State) {
  const std::string d = Inputs();
  Compare(State, {Ours(d + "/lzw.tif", d + "/ours.tif", "none"),
                  {"tiffcp", {"tiffcp", "-c", "none", d + "/lzw.tif", d + "/tiffcp.tif"}},
                  {"vips", {"vips", "copy", d + "/lzw.tif", d + "/vips.tif"}, {"VIPS_CONCURRENCY=1"}}});
}

void BM_LzwWrite(benchmark::State& State) { BesideTiffcp(State, "photo.tif", "lzw", "lzw:2"); }

void BM_G4Read(benchmark::State& State) { BesideTiffcp(State, "page.tif", "none", "none"); }

void BM_G4Write(benchmark::State& State) { BesideTiffcp(State, "page-none.tif", "g4", "g4"); }

void BM_Start(benchmark::State& State) {
  std::vector<TSide> sides = {{"ours", {gSelf, "--run", "start"}},
                              {"tiffinfo", {"tiffinfo", "--version"}, {}, true},
                              {"loaded", {gSelf, "--run", "loaded"}}};
  const std::string program = Program();
  if (!program.empty()) sides.push_back({"pixmora", {program, "--version"}, {"QT_QPA_PLATFORM=offscreen"}});
  Compare(State, sides);
}

// A tiny file: what is left is the process, the start-up and the first load and save.
void BM_Tiny(benchmark::State& State) {
  static pixbench::TWorkDir work("tiff-process-tiny");
  const std::string& d = work.Dir;
  if (!fs::exists(d + "/tiny.tif") &&
      !pixbench::ShellIn("convert -size 16x16 plasma:fractal -depth 8 -compress none tiny.tif", d))
    return State.SkipWithError("the tiny picture could not be made");
  const std::string report = d + "/start_load.txt";
  TSide ours = Ours(d + "/tiny.tif", d + "/ours-tiny.tif", "none");
  ours.Env = {"PIXBENCH_START_LOAD=" + report};
  std::vector<double> startLoad;
  Compare(State, {ours,
                  {"tiffcp", {"tiffcp", "-c", "none", d + "/tiny.tif", d + "/tiffcp-tiny.tif"}},
                  {"tiffinfo", {"tiffinfo", d + "/tiny.tif"}}});
  // The in-process figure, from runs of their own (the timed ones above overwrite the report).
  for (int i = 0; i < 9; ++i) {
    if (pixbench::RunSeconds(ours.Args, ours.Env) < 0) break;
    double s = -1;
    std::ifstream in(report);
    if (in >> s && s >= 0) startLoad.push_back(s);
  }
  if (!startLoad.empty()) State.counters["start_load_ms"] = pixbench::MedianSeconds(startLoad) * 1000;
}

} // namespace

BENCHMARK(BM_DeflateWrite)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateRead)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoneRead)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwRead)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwWrite)->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4Read)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_G4Write)->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Start)->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tiny)->Iterations(21)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--run") == 0) return RunOurs(argc, argv);
  gSelf = fs::canonical("/proc/self/exe").string();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
