// Colour adjustments of a 24-megapixel RGB picture (6000 x 4000, bands and gradients with a little
// noise), everything on one thread, timed alternately in the same run.
//   ours:   the processing component's AdjustLevels, GammaCorrect, Contrast, HSVvar and
//           HistEqualize on the bitmap in memory (no undo entry); the picture is restored between
//           runs outside the timed region.
//   libvips: vips_maplut through its C API with the very tables ours apply (read back from ours
//           on a 256-level ramp), from the packed pixels in memory to memory
//           (vips_concurrency_set(1); the output buffer stays on the heap between runs).
//   ImageMagick: convert -limit thread 1 on a PPM in /dev/shm with -level, -gamma, -modulate or
//           -equalize, less the same command without the operation (its start-up and read).
// Counters: ours_ms, vips_ms, magick_ms and ratio_vips / ratio_magick = ours / peer (below 1:
// ours is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "vips_bench_main.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"

#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

struct TFixture {
  std::unique_ptr<TIEBitmap> Picture = MakeBandedImage(kW, kH);
  std::vector<uint8_t> Packed; // the pixels without row padding, b, g, r
  std::string Dir = MakeWorkDir("coloradjust");
  std::string Ppm = Dir + "/in.ppm";
  TFixture() {
    Packed.resize(size_t(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(Packed.data() + size_t(y) * kW * 3, Picture->GetScanLine(y), size_t(kW) * 3);
    WritePPM(*Picture, Ppm);
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

using TOp = std::function<void(TVevozAdProc&)>;

// The table ours applies, per channel (b, g, r), as a 256 x 1 three-band image's bytes.
std::vector<uint8_t> TableOf(const TOp& Op) {
  TIEBitmap ramp(256, 1, ie24RGB);
  auto* p = static_cast<uint8_t*>(ramp.GetScanLine(0));
  for (int32_t i = 0; i < 256; ++i)
    p[i * 3] = p[i * 3 + 1] = p[i * 3 + 2] = uint8_t(i);
  Op(*TVevozAdProc::CreateFromBitmap(&ramp));
  return std::vector<uint8_t>(p, p + 256 * 3);
}

// One operation: ours, then (when given) libvips with ours' table and ImageMagick's operation.
void Compare(benchmark::State& State, const TOp& Op, bool WithVips, const std::vector<std::string>& MagickOp) {
  TFixture& f = Fixture();
  TIEBitmap work(f.Picture.get());
  work.SetLocation(ieMemory);
  auto proc = TVevozAdProc::CreateFromBitmap(&work);
  const std::vector<uint8_t> table = WithVips ? TableOf(Op) : std::vector<uint8_t>();
  std::vector<double> ours, vips, magick, magick0;
  for (auto _ : State) {
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(work.GetScanLine(y), f.Packed.data() + size_t(y) * kW * 3, size_t(kW) * 3);
    const double t = SecondsOf([&] { Op(*proc); });
    State.SetIterationTime(t);
    ours.push_back(t);
#ifdef PIXMORA_HAVE_VIPS
    if (WithVips) vips.push_back(VipsMaplutSeconds(f.Packed, table, kW, kH));
#endif
    if (!MagickOp.empty()) {
      std::vector<std::string> with = {"convert", "-limit", "thread", "1", f.Ppm};
      with.insert(with.end(), MagickOp.begin(), MagickOp.end());
      with.push_back("null:");
      const double m = RunSeconds(with), m0 = RunSeconds({"convert", "-limit", "thread", "1", f.Ppm, "null:"});
      if (m < 0 || m0 < 0) {
        State.SkipWithError("ImageMagick convert failed or is missing");
        return;
      }
      magick.push_back(m);
      magick0.push_back(m0);
    }
  }
  const double o = MedianSeconds(ours);
  State.counters["ours_ms"] = o * 1000;
  if (!vips.empty()) {
    State.counters["vips_ms"] = MedianSeconds(vips) * 1000;
    State.counters["ratio_vips"] = o / MedianSeconds(vips);
  }
  if (!magick.empty()) {
    // Medians of the two commands apart: their difference run by run is noisier than either.
    const double m = MedianSeconds(magick) - MedianSeconds(magick0);
    State.counters["magick_ms"] = m * 1000;
    State.counters["ratio_magick"] = o / m;
  }
}

void BM_Levels(benchmark::State& State) {
  // Input 0..240 with a midtone curve, output 0..255; ImageMagick: the same black and white
  // points and a gamma.
  Compare(State, [](TVevozAdProc& p) { p.AdjustLevels(0, 100, 240, 0, 255); }, true, {"-level", "0,94.1%,1.3"});
}
void BM_Gamma(benchmark::State& State) {
  Compare(State, [](TVevozAdProc& p) { p.GammaCorrect(2.2); }, true, {"-gamma", "2.2"});
}
void BM_Contrast(benchmark::State& State) {
  // Ours also measures the average colour it pivots on; ImageMagick stretches by -level.
  Compare(State, [](TVevozAdProc& p) { p.Contrast(30); }, true, {"-level", "10%,90%"});
}
void BM_HSVvar(benchmark::State& State) {
  Compare(State, [](TVevozAdProc& p) { p.HSVvar(20, 10, 5); }, false, {"-modulate", "105,110,111"});
}
void BM_HistEqualize(benchmark::State& State) {
  Compare(State, [](TVevozAdProc& p) { p.HistEqualize(TRGB{10, 20, 30}, TRGB{240, 230, 250}); }, false,
          {"-equalize"});
}

BENCHMARK(BM_Levels)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gamma)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contrast)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HSVvar)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistEqualize)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunWithOneThreadVips(argc, argv);
}
