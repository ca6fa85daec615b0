// Row sweep over a 100 MB image: read and write every row of a file-stored TIEBitmap against the
// same image in memory. Each run reports the time of both sweeps and their ratio (file / memory);
// the aim is a file store within 3x of memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "bitmap/bitmap.h"
#include "core/settings.h"

namespace {

constexpr int32_t kWidth = 5800; // 5800 x 5800 x 3 bytes: about 100 MB
constexpr int32_t kHeight = 5800;

// Reads and writes every byte of every row; returns a checksum so nothing is optimised away.
uint64_t Sweep(TIEBitmap& b) {
  uint64_t sum = 0;
  const int64_t len = b.RowLen();
  for (int32_t y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
    for (int64_t i = 0; i < len; ++i) {
      sum += row[i];
      row[i] = uint8_t(row[i] + 1);
    }
  }
  return sum;
}

double SecondsOf(TIEBitmap& b) {
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(Sweep(b));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RowSweepFileVsMemory(benchmark::State& state) {
  const std::string dir = std::filesystem::temp_directory_path().string() + "/";
  IEGlobalSettings()->SetTempPath(dir);
  TIEBitmap memory, file;
  memory.SetMinFileSize(std::numeric_limits<int64_t>::max());
  file.SetMinFileSize(0);
  if (!memory.Allocate(kWidth, kHeight, ie24RGB) || !file.Allocate(kWidth, kHeight, ie24RGB) ||
      memory.Location() != ieMemory || file.Location() != ieFile) {
    state.SkipWithError("cannot allocate the two 100 MB images");
    return;
  }
  // First touch outside the measurement: pages of both stores exist afterwards.
  Sweep(memory);
  Sweep(file);
  double mem = 0, fil = 0;
  for (auto _ : state) {
    mem = SecondsOf(memory);
    fil = SecondsOf(file);
    state.SetIterationTime(mem + fil);
  }
  state.counters["memory_ms"] = mem * 1000;
  state.counters["file_ms"] = fil * 1000;
  state.counters["file_over_memory"] = mem > 0 ? fil / mem : 0;
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * memory.RowLen() * kHeight);
}

BENCHMARK(BM_RowSweepFileVsMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
