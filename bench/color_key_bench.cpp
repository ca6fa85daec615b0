// Colour replacement and chroma-key removal of a 24-megapixel RGB picture (6000 x 4000), one
// thread on each side, timed alternately in the same run.
//   Picture: a green screen (#008000 with +-8 of noise per channel) around a noisy subject of
//   other colours filling the middle third each way.
//   ours:   the processing component on the bitmap in memory (no undo entry): CastColorRange of
//           green with tolerance 20 to red, and RemoveChromaKey of green (tolerance 0.3,
//           saturation 20, no feathering, hue reduction or noise removal), which also makes the
//           alpha channel. The chroma key decides each colour once while it recurs (a cache of
//           recent colours): the screen's few colours are cheap, the subject's noise is all new
//           colours. The picture is restored (and the alpha channel dropped) between runs,
//           outside the timed region.
//   ImageMagick: convert -limit thread 1 reading the same pixels from a memory-mapped pixel cache
//           (.mpc in /dev/shm) with "-fuzz 8% -fill red -opaque green" or "-fuzz 15% -transparent
//           green" to null:, less the same command without the operation (start-up and read).
//           The two decide "close to green" differently (a box of +-20 per channel, a chroma
//           distance; ImageMagick a Euclidean RGB distance): the work per pixel is what is timed.
// Counters: ours_ms, magick_ms and ratio = ours / magick (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

std::unique_ptr<TIEBitmap> GreenScreen() {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
  b->SetLocation(ieMemory);
  std::mt19937 rng(3);
  for (int32_t y = 0; y < kH; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    const bool band = y >= kH / 3 && y < 2 * kH / 3;
    for (int32_t x = 0; x < kW; ++x, r += 3) {
      const uint32_t n = rng();
      if (band && x >= kW / 3 && x < 2 * kW / 3) {
        r[0] = uint8_t(n), r[1] = uint8_t(n >> 8), r[2] = uint8_t(n >> 16);
      } else {
        r[0] = uint8_t(n % 17), r[1] = uint8_t(120 + (n >> 8) % 17), r[2] = uint8_t((n >> 16) % 17);
      }
    }
  }
  return b;
}

struct TFixture {
  std::unique_ptr<TIEBitmap> Picture = GreenScreen();
  std::vector<uint8_t> Packed; // the pixels without row padding, b, g, r
  std::string Dir = MakeWorkDir("colorkey");
  std::string Mpc = Dir + "/in.mpc";
  bool MagickReady = false;
  TFixture() {
    Packed.resize(size_t(kW) * kH * 3);
    for (int32_t y = 0; y < kH; ++y)
      std::memcpy(Packed.data() + size_t(y) * kW * 3, Picture->GetScanLine(y), size_t(kW) * 3);
    const std::string ppm = Dir + "/in.ppm";
    WritePPM(*Picture, ppm);
    MagickReady = RunSeconds({"convert", ppm, Mpc}) >= 0;
    std::filesystem::remove(ppm);
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

using TOp = std::function<void(TVevozAdProc&)>;

void Compare(benchmark::State& State, const TOp& Op, const std::vector<std::string>& MagickOp) {
  TFixture& f = Fixture();
  if (!f.MagickReady) {
    State.SkipWithError("ImageMagick convert failed or is missing");
    return;
  }
  TIEBitmap work(f.Picture.get());
  work.SetLocation(ieMemory);
  auto proc = TVevozAdProc::CreateFromBitmap(&work);
  std::vector<std::string> with = {"convert", "-limit", "thread", "1", f.Mpc};
  with.insert(with.end(), MagickOp.begin(), MagickOp.end());
  with.push_back("null:");
  CompareWithMagick(
      State,
      [&] {
        work.RemoveAlphaChannel();
        for (int32_t y = 0; y < kH; ++y)
          std::memcpy(work.GetScanLine(y), f.Packed.data() + size_t(y) * kW * 3, size_t(kW) * 3);
      },
      [&] { Op(*proc); }, with, {"convert", "-limit", "thread", "1", f.Mpc, "null:"});
}

void BM_CastColorRange(benchmark::State& State) {
  Compare(State,
          [](TVevozAdProc& p) {
            p.CastColorRange(TRGB{0, 128, 0}, TRGB{0, 0, 255}, 20);
          },
          {"-fuzz", "8%", "-fill", "red", "-opaque", "green"});
}
void BM_RemoveChromaKey(benchmark::State& State) {
  Compare(State,
          [](TVevozAdProc& p) {
            p.RemoveChromaKey(TRGB{0, 128, 0}, 0.3, 20, 0, 0, false);
          },
          {"-fuzz", "15%", "-transparent", "green"});
}

BENCHMARK(BM_CastColorRange)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveChromaKey)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunBenchmarksKeepingHeap(argc, argv);
}
