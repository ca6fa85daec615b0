// Image comparison and password scrambling of a 24-megapixel RGB picture (6000 x 4000, bands and
// gradients with a little noise), everything on one thread, timed alternately in the same run.
//   Equality, ours: ComputeImageEquality's engine over two pictures in memory (every figure of
//     every channel). ImageMagick: convert -limit thread 1 A B -metric PSNR -compare null: (what
//     compare -metric PSNR does) on two PPMs in /dev/shm, less convert -limit thread 1 reading the
//     same two PPMs to null: (its start-up and reads); what is left is its metric, together with
//     the difference image its comparison always makes.
//   Scrambling, ours: the engine over the picture's rows with a key already derived (Argon2id is
//     apart). Peer: one crypto_stream_xchacha20_xor over the same number of bytes in one buffer.
// Counters: ours_ms, magick_ms / xchacha_ms and ratio = ours / peer (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "vips_bench_main.h"
#include "bitmap/bitmap.h"
#include "processing/compare.h"
#include "processing/pixel_scramble.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

struct TFixture {
  std::unique_ptr<TIEBitmap> First = MakeBandedImage(kW, kH);
  std::unique_ptr<TIEBitmap> Second = MakeBandedImage(kW, kH);
  std::string Dir = MakeWorkDir("compare");
  std::string PpmA = Dir + "/a.ppm", PpmB = Dir + "/b.ppm";
  TFixture() {
    // The second picture: the first, a little brighter and noisier, as a lossy copy would be.
    uint32_t s = 99;
    for (int32_t y = 0; y < kH; ++y) {
      auto* r = static_cast<uint8_t*>(Second->GetScanLine(y));
      for (int32_t x = 0; x < kW * 3; ++x) {
        s = s * 1664525u + 1013904223u;
        r[x] = uint8_t(std::min(255, r[x] + int((s >> 28) & 7)));
      }
    }
    WritePPM(*First, PpmA);
    WritePPM(*Second, PpmB);
  }
  ~TFixture() { std::filesystem::remove_all(Dir); }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_ImageEquality(benchmark::State& State) {
  TFixture& f = Fixture();
  double v[10] = {};
  // convert's -compare is compare's work (metric and difference image), and exits 0 when the
  // images differ.
  CompareWithMagick(
      State, [] {},
      [&] {
        benchmark::DoNotOptimize(_IEComputeImageEquality(f.First.get(), f.Second.get(), v[0], v[1], v[2], v[3], v[4],
                                                         v[5], v[6], v[7], v[8], v[9]));
      },
      {"convert", "-limit", "thread", "1", f.PpmA, f.PpmB, "-metric", "PSNR", "-compare", "null:"},
      {"convert", "-limit", "thread", "1", f.PpmA, f.PpmB, "null:"});
}

void BM_Scrambling(benchmark::State& State) {
  TFixture& f = Fixture();
  if (sodium_init() < 0) {
    State.SkipWithError("libsodium cannot start");
    return;
  }
  TIEScrambleKey key{};
  IEPasskeyToKey(std::vector<uint8_t>(32, 7), key);
  std::vector<uint8_t> flat(size_t(kW) * kH * 3, 1);
  uint8_t nonce[24] = {};
  std::vector<double> ours, peer;
  for (auto _ : State) {
    const double t = SecondsOf([&] { _IEScrambleBitmap(f.First.get(), key, ieeaTEA, nullptr, nullptr); });
    State.SetIterationTime(t);
    ours.push_back(t);
    peer.push_back(SecondsOf([&] {
      crypto_stream_xchacha20_xor(flat.data(), flat.data(), flat.size(), nonce, key.data());
      benchmark::DoNotOptimize(flat.data());
    }));
  }
  const double o = MedianSeconds(ours), p = MedianSeconds(peer);
  State.counters["ours_ms"] = o * 1000;
  State.counters["xchacha_ms"] = p * 1000;
  State.counters["ratio"] = o / p;
}

BENCHMARK(BM_ImageEquality)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scrambling)->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunWithOneThreadVips(argc, argv);
}
