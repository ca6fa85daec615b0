// Whole processes on a 6000 x 4000 (24 MP) picture, ours against libvips: decoding a JPEG, PNG,
// PSD, TIFF or PPM file and holding the image (what a viewer does), and turning a PPM into a JPEG
// (quality 75, 4:2:0). Both sides run with 2 threads (our ImageProcMaxThreads, libvips's
// concurrency) in a process of their own, started by this program (PeakRunOf in bench_support.h):
//   ours:  TVevozAdIO::LoadFromFile (and SaveToFile for the JPEG);
//   vips:  vips_image_new_from_file (random access) and vips_image_wio_input, which decodes the
//          whole image into memory; for the JPEG, the sequential load and vips_image_write_to_file
//          that `vips copy in.ppm out.jpg` does.
// Each figure is a child that does the work less the same child stopped after its start-up, so
// the start of the process and of each library is taken off. Run the program under taskset to pin
// both sides to the same cores. Counters (medians of the iterations): ours_ms, vips_ms, ratio (wall),
// ours_cpu_ms, vips_cpu_ms, cpu_ratio, and the peak resident memory each side adds,
// ours_peak_mib and vips_peak_mib, beside image_mib (the decoded image, 3 bytes a pixel) and
// peak_per_image = ours_peak_mib / image_mib.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "library/init.h"

#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000, kThreads = 2;

const char* const kInputs[] = {"in.jpg", "in.png", "in.psd", "in.tif", "in.ppm", "in.ppm"};
const char* const kLabels[] = {"decode JPEG", "decode PNG", "decode PSD", "decode TIFF", "decode PPM",
                               "PPM to JPEG"};
constexpr int kToJpeg = 5;

// The picture in every input format, written by our writers into Dir.
void MakeInputs(const std::string& Dir) {
  InitializeImagingLibrary();
  TVevozAdIO io;
  io.IEBitmap()->Assign(MakeBandedImage(kW, kH).get());
  io.Params()->SetJPEG_Quality(90);
  for (const char* name : {"in.jpg", "in.png", "in.psd", "in.tif", "in.ppm"})
    io.SaveToFile(Dir + "/" + name);
}

// Peak child "<case>:<side>:<folder>": the library started, then (Run) the work.
void PeakWork(const std::string& Name, bool Run) {
  int k = 0;
  char side[8] = {};
  int used = 0;
  if (std::sscanf(Name.c_str(), "%d:%7[a-z]:%n", &k, side, &used) != 2 || k < 0 || k > kToJpeg) return;
  const std::string dir = Name.substr(size_t(used)), in = dir + "/" + kInputs[k], out = dir + "/out.jpg";
  if (std::string(side) == "ours") {
    InitializeImagingLibrary();
    IEGlobalSettings()->SetImageProcMaxThreads(kThreads);
    IEGlobalSettings()->SetDefaultCoresCount(kThreads);
    TVevozAdIO io;
    if (!PeakSetupDone(Run)) return;
    if (!io.LoadFromFile(in)) std::exit(1);
    if (k == kToJpeg) {
      io.Params()->SetJPEG_Quality(75);
      io.SaveToFile(out);
    }
    return;
  }
#ifdef PIXMORA_HAVE_VIPS
  if (VIPS_INIT("process_bench") != 0) std::exit(1);
  vips_concurrency_set(kThreads);
  if (!PeakSetupDone(Run)) return;
  const VipsAccess access = k == kToJpeg ? VIPS_ACCESS_SEQUENTIAL : VIPS_ACCESS_RANDOM;
  VipsImage* img = vips_image_new_from_file(in.c_str(), "access", access, nullptr);
  if (!img) std::exit(1);
  const int rc = k == kToJpeg ? vips_image_write_to_file(img, (out + "[Q=75]").c_str(), nullptr) : vips_image_wio_input(img);
  g_object_unref(img);
  if (rc != 0) std::exit(1);
#endif
}
const bool kPeakWork = SetPeakWork(&PeakWork);

void BM_Process(benchmark::State& State) {
  const int k = int(State.range(0));
  const std::string dir = MakeWorkDir("process");
  MakeInputs(dir);
  std::vector<double> o, oc, v, vc;
  int64_t oPeak = -1, vPeak = -1;
  for (auto _ : State) {
    const TRunStats ours = PeakRunOf(std::to_string(k) + ":ours:" + dir);
    if (ours.Seconds < 0) {
      State.SkipWithError("our process failed");
      break;
    }
    o.push_back(ours.Seconds);
    oc.push_back(ours.CpuSeconds);
    oPeak = ours.PeakBytes;
    State.SetIterationTime(ours.Seconds);
#ifdef PIXMORA_HAVE_VIPS
    const TRunStats vips = PeakRunOf(std::to_string(k) + ":vips:" + dir);
    if (vips.Seconds >= 0) {
      v.push_back(vips.Seconds);
      vc.push_back(vips.CpuSeconds);
      vPeak = vips.PeakBytes;
    }
#endif
  }
  const double mib = 1048576.0, image = double(kW) * kH * 3 / mib;
  State.counters["ours_ms"] = MedianSeconds(o) * 1000;
  State.counters["ours_cpu_ms"] = MedianSeconds(oc) * 1000;
  State.counters["ours_peak_mib"] = double(oPeak) / mib;
  State.counters["image_mib"] = image;
  State.counters["peak_per_image"] = double(oPeak) / mib / image;
  if (!v.empty()) {
    State.counters["vips_ms"] = MedianSeconds(v) * 1000;
    State.counters["vips_cpu_ms"] = MedianSeconds(vc) * 1000;
    State.counters["ratio"] = MedianSeconds(o) / MedianSeconds(v);
    State.counters["cpu_ratio"] = MedianSeconds(oc) / MedianSeconds(vc);
    State.counters["vips_peak_mib"] = double(vPeak) / mib;
  }
  State.SetLabel(kLabels[k]);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Process)->DenseRange(0, kToJpeg)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

PIXBENCH_MAIN();
