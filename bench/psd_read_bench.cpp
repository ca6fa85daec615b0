// Photoshop reading against ImageMagick: the merged image of an 8000 x 8000 RGB document, PackBits
// coded, at 8 and at 16 bits per channel (the 16-bit one read both as our default 24-bit result and
// in its native 48-bit format, which is what ImageMagick's 16-bit build keeps).
//
// The documents are written once by our writer into a folder in /dev/shm. Ours reads from a
// memory stream holding the file. ImageMagick runs as a process, one thread
// ("convert -limit thread 1 doc.psd[0] null:": the merged image only, decoded into its pixel cache
// and dropped), with its temporary folder in the same tmpfs so the pixel cache that its memory
// policy pushes out of the heap stays in memory. The same command on an 8 x 8 document of the same
// kind is timed too and taken off: "im_ms" is the decoding without the start of the process.
// Five runs each; counters are medians: ours_ms, im_ms, im_total_ms, ratio = ours / im (below 1 is
// faster), and the same in CPU time (ours_cpu_ms, im_cpu_ms, cpu_ratio), which a busy machine
// disturbs less than wall time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "codecs/psd.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

namespace {

using namespace pixbench;

constexpr int32_t kSide = 8000;

std::unique_ptr<TIEBitmap> To48(TIEBitmap& Rgb8) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetMinFileSize(std::numeric_limits<int64_t>::max());
  b->Allocate(Rgb8.Width(), Rgb8.Height(), ie48RGB);
  for (int32_t y = 0; y < Rgb8.Height(); ++y) {
    const auto* s = static_cast<const uint8_t*>(Rgb8.GetScanLine(y));
    auto* d = static_cast<uint16_t*>(b->GetScanLine(y));
    for (int64_t x = 0; x < int64_t(Rgb8.Width()) * 3; ++x)
      d[x] = uint16_t(s[x] * 257 + (x & 3));
  }
  return b;
}

bool WriteDoc(TIEBitmap& B, const std::string& File) {
  TFileStream fs(File, fmCreate);
  TIOParams p;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  WritePSDStream(&fs, &p, pr, {}, &B);
  return !aborting;
}

struct TFixture {
  std::string dir;
  bool ok = false;
  TFixture() {
    dir = MakeWorkDir("psd-read-bench");
    if (dir.empty()) return;
    auto rgb8 = MakeBandedImage(kSide, kSide);
    auto tiny8 = MakeBandedImage(8, 8);
    ok = WriteDoc(*rgb8, dir + "/doc8.psd") && WriteDoc(*tiny8, dir + "/tiny8.psd");
    auto rgb16 = To48(*rgb8);
    rgb8.reset();
    ok = ok && WriteDoc(*rgb16, dir + "/doc16.psd") && WriteDoc(*To48(*tiny8), dir + "/tiny16.psd");
  }
  ~TFixture() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  double Magick(const std::string& File, double& Cpu) const {
    return RunSecondsCpu({"convert", "-limit", "thread", "1", File + "[0]", "null:"}, {"MAGICK_TMPDIR=" + dir}, Cpu);
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

// Arg 0: bits per channel; arg 1: 1 keeps the native pixel format.
void BM_ReadPSD(benchmark::State& State) {
  TFixture& f = Fixture();
  const int depth = int(State.range(0));
  const bool native = State.range(1) != 0;
  const std::string file = f.dir + "/doc" + std::to_string(depth) + ".psd";
  const std::string tiny = f.dir + "/tiny" + std::to_string(depth) + ".psd";
  if (!f.ok) {
    State.SkipWithError("the documents could not be written");
    return;
  }
  TMemoryStream ms;
  ms.LoadFromFile(file);
  TPeerRuns runs;
  for (auto _ : State) {
    TIEBitmap b;
    b.SetMinFileSize(std::numeric_limits<int64_t>::max());
    TIOParams p;
    p.SetNativePixelFormat(native);
    bool aborting = false;
    TProgressRec pr;
    pr.Aborting = &aborting;
    ms.SetPosition(0);
    const double c0 = ProcessCpuSeconds();
    const double o = SecondsOf([&] { ReadPSDStream(&ms, &b, &p, nullptr, false, pr); });
    const double oc = ProcessCpuSeconds() - c0;
    double mc = 0, mc0 = 0;
    const double m = f.Magick(file, mc), m0 = f.Magick(tiny, mc0);
    if (aborting || b.Width() != kSide || m < 0 || m0 < 0) {
      State.SkipWithError("reading failed or ImageMagick is missing");
      return;
    }
    runs.Add(o, oc, m, mc, m0, mc0);
    State.SetIterationTime(o);
  }
  runs.Report(State, "im");
}

BENCHMARK(BM_ReadPSD)
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({16, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace

BENCHMARK_MAIN();
