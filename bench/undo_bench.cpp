// SaveUndo + Undo(False) of a 24-megapixel ie24RGB image (6000 x 4000), the entry kept in memory
// and in a temporary file, against copying the same bytes out and back: in memory into a freshly
// allocated block (with the huge-page advice image blocks get), and through a temporary file in
// the same folder (write, read back, delete).
// Timed alternately in the same run. Counters: ours_ms, copy_ms and ratio = ours / copy.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "library/init.h"
#include "core/settings.h"
#include "platform/rtl/sysutils.h"
#include "components/vevozad_proc.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;
constexpr int64_t kRow = int64_t(kW) * 3;

std::unique_ptr<TIEBitmap> Picture() {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
  b->SetLocation(ieMemory);
  std::mt19937 rng(2);
  for (int32_t y = 0; y < kH; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int64_t i = 0; i < kRow; ++i)
      r[i] = uint8_t(rng());
  }
  return b;
}

void CopyInMemory(TIEBitmap& img) {
  std::unique_ptr<uint8_t[]> saved(new uint8_t[size_t(kRow * kH)]);
  IEAdviseHugePages(saved.get(), kRow * kH); // the first touch costs what the bitmap's own blocks cost
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(saved.get() + y * kRow, img.GetScanLine(y), size_t(kRow));
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(img.GetScanLine(y), saved.get() + y * kRow, size_t(kRow));
  benchmark::ClobberMemory();
}

void CopyThroughFile(TIEBitmap& img, const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  for (int32_t y = 0; y < kH; ++y)
    if (::write(fd, img.GetScanLine(y), size_t(kRow)) != kRow) break;
  for (int32_t y = 0; y < kH; ++y)
    if (::pread(fd, img.GetScanLine(y), size_t(kRow), y * kRow) != kRow) break;
  ::close(fd);
  ::unlink(name.c_str());
}

void BM_SaveUndoAndUndo(benchmark::State& state) {
  TIEImagingLibraryScope scope;
  const TIELocation where = state.range(0) ? ieFile : ieMemory;
  auto img = Picture();
  TObject owner;
  TVevozAdProc proc(&owner);
  proc.SetUndoLocation(where);
  proc.SetAttachedIEBitmap(img.get());
  std::string folder = IEGlobalSettings()->TempPath();
  if (folder.empty()) folder = std::filesystem::temp_directory_path().string() + "/";
  const std::string peerFile = folder + "pixmora-undo-bench.tmp";
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const double t = SecondsOf([&] {
      proc.SaveUndo(ieuImage, true);
      proc.Undo(false);
      proc.ClearAllUndo();
    });
    state.SetIterationTime(t);
    ours += t;
    peer += SecondsOf([&] {
      if (where == ieMemory)
        CopyInMemory(*img);
      else
        CopyThroughFile(*img, peerFile);
    });
    ++runs;
  }
  state.SetLabel(where == ieFile ? "ieFile" : "ieMemory");
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["copy_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_SaveUndoAndUndo)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
