// Photoshop writing against ImageMagick: an 8000 x 8000 RGB image written as a PackBits PSD at 8
// and at 16 bits per channel.
//
// Both sides write into the same folder in /dev/shm, so the disk is not timed. ImageMagick runs
// as a process, one thread ("convert -limit thread 1 -size ... -depth N rgb:in -compress RLE
// out.psd"), which also reads its raw input; the same command with "null:" as its output (start,
// raw reading, nothing written) is timed too and taken off, so "im_ms" is ImageMagick's PSD
// encoding and writing alone. Its temporary folder is in the same tmpfs, so the pixel cache that
// its memory policy pushes out of the heap stays in memory. Ours writes the image from memory to
// a file. Five runs each; counters are medians: ours_ms, im_ms, im_total_ms, ratio = ours / im
// (below 1 is faster), and the same in CPU time (ours_cpu_ms, im_cpu_ms, cpu_ratio), which a busy
// machine disturbs less than wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "codecs/psd.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

using namespace pixbench;

constexpr int32_t kSide = 8000;

struct TFixture {
  std::string dir;
  std::unique_ptr<TIEBitmap> rgb8, rgb16;
  TFixture() {
    dir = MakeWorkDir("psd-bench");
    rgb8 = MakeBandedImage(kSide, kSide);
    WriteRawRows(*rgb8, dir + "/in8.rgb");
    rgb16 = std::make_unique<TIEBitmap>();
    rgb16->SetMinFileSize(std::numeric_limits<int64_t>::max());
    rgb16->Allocate(kSide, kSide, ie48RGB);
    std::ofstream f(dir + "/in16.rgb", std::ios::binary);
    std::vector<uint8_t> be(size_t(kSide) * 6);
    for (int32_t y = 0; y < kSide; ++y) {
      const auto* s = static_cast<const uint8_t*>(rgb8->GetScanLine(y));
      auto* d = static_cast<uint16_t*>(rgb16->GetScanLine(y));
      for (int32_t x = 0; x < kSide * 3; ++x) {
        d[x] = uint16_t(s[x] * 257 + (x & 3));
        IEPutBE16(be.data() + 2 * x, d[x]);
      }
      f.write(reinterpret_cast<const char*>(be.data()), std::streamsize(be.size()));
    }
  }
  ~TFixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // ImageMagick from the raw rows of Depth bits to Out ("null:" or a .psd).
  double Magick(int Depth, const std::string& Out, double& Cpu) const {
    const std::string size = std::to_string(kSide) + "x" + std::to_string(kSide);
    std::vector<std::string> a = {"convert", "-limit", "thread", "1", "-size", size, "-depth", std::to_string(Depth),
                                  "rgb:" + dir + "/in" + std::to_string(Depth) + ".rgb"};
    if (Out.ends_with(".psd")) a.insert(a.end(), {"-compress", "RLE"});
    a.push_back(Out);
    return RunSecondsCpu(a, {"MAGICK_TMPDIR=" + dir}, Cpu);
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

double WriteOurs(TIEBitmap& B, const std::string& File) {
  const auto t0 = std::chrono::steady_clock::now();
  TFileStream fs(File, fmCreate);
  TIOParams p;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  WritePSDStream(&fs, &p, pr, {}, &B);
  const double t = SecondsSince(t0);
  return aborting ? -1 : t;
}

void Run(benchmark::State& state, int Depth) {
  TFixture& f = Fixture();
  TIEBitmap& b = Depth == 8 ? *f.rgb8 : *f.rgb16;
  TPeerRuns runs;
  for (auto _ : state) {
    const double c0 = ProcessCpuSeconds();
    const double o = WriteOurs(b, f.dir + "/ours.psd");
    const double oc = ProcessCpuSeconds() - c0;
    double mc = 0, mc0 = 0;
    const double m = f.Magick(Depth, f.dir + "/im.psd", mc);
    const double m0 = f.Magick(Depth, "null:", mc0);
    if (o < 0 || m < 0 || m0 < 0) {
      state.SkipWithError("writing failed or ImageMagick is missing");
      return;
    }
    runs.Add(o, oc, m, mc, m0, mc0);
    state.SetIterationTime(o);
  }
  runs.Report(state, "im");
}

void BM_WritePSD8(benchmark::State& state) { Run(state, 8); }
void BM_WritePSD16(benchmark::State& state) { Run(state, 16); }

BENCHMARK(BM_WritePSD8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_WritePSD16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
