// CopyToIEBitmap over 2,000 stored 256x256 ie24RGB images of a virtual image list that keeps at
// most 100 of them mapped, each image once in order (so every call maps one image and unmaps the
// least recently used), against copying the same bytes in memory: 2,000 blocks of one image's
// pixels, each copied into one destination block. Arg 0 keeps the storage in memory, arg 1 in a
// temporary file. Timed alternately in the same run. Counters: ours_ms, copy_ms and ratio =
// ours / copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "library/init.h"

namespace {

using namespace pixbench;

constexpr int32_t kSide = 256, kImages = 2000, kMapped = 100;
constexpr int64_t kRow = int64_t(kSide) * 3, kImageBytes = kRow * kSide;

// Image k: a pattern that differs from image to image, so no two stored blocks are alike.
void Paint(TIEBitmap& B, int32_t K) {
  for (int32_t y = 0; y < kSide; ++y) {
    auto* r = static_cast<uint8_t*>(B.GetScanLine(y));
    for (int64_t i = 0; i < kRow; ++i)
      r[i] = uint8_t(i * 7 + y * 3 + K * 11);
  }
}

struct TStore {
  explicit TStore(bool UseDisk) : List("vlbench", UseDisk), Peer(size_t(kImages * kImageBytes)) {
    List.SetMaxImagesInMemory(kMapped);
    TIEBitmap b(kSide, kSide, ie24RGB);
    b.SetLocation(ieMemory);
    for (int32_t k = 0; k < kImages; ++k) {
      Paint(b, k);
      Handles.push_back(List.AddIEBitmap(&b));
      for (int32_t y = 0; y < kSide; ++y)
        std::memcpy(Peer.data() + k * kImageBytes + y * kRow, b.GetScanLine(y), size_t(kRow));
    }
  }
  TIEVirtualImageList List;
  std::vector<void*> Handles;
  std::vector<uint8_t> Peer;
};

// One store at a time: the memory and file runs do not hold both.
TStore& Store(bool UseDisk) {
  static TIEImagingLibraryScope scope; // outlives the store
  static std::unique_ptr<TStore> store;
  static bool disk = false;
  if (!store || disk != UseDisk) {
    store.reset();
    store = std::make_unique<TStore>(UseDisk);
    disk = UseDisk;
  }
  return *store;
}

void BM_CopyToIEBitmap(benchmark::State& state) {
  const bool useDisk = state.range(0) != 0;
  TStore& s = Store(useDisk);
  TIEBitmap dst;
  dst.SetLocation(ieMemory);
  std::vector<uint8_t> peerDst(static_cast<size_t>(kImageBytes));
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const double t = SecondsOf([&] {
      for (void* h : s.Handles)
        s.List.CopyToIEBitmap(h, &dst);
    });
    benchmark::DoNotOptimize(dst.GetScanLine(0));
    state.SetIterationTime(t);
    ours += t;
    peer += SecondsOf([&] {
      for (int32_t k = 0; k < kImages; ++k) {
        std::memcpy(peerDst.data(), s.Peer.data() + k * kImageBytes, size_t(kImageBytes));
        benchmark::ClobberMemory();
      }
    });
    ++runs;
  }
  bool same = dst.Width() == kSide && dst.Height() == kSide && dst.PixelFormat() == ie24RGB;
  for (int32_t y = 0; same && y < kSide; ++y)
    same = std::memcmp(dst.GetScanLine(y), s.Peer.data() + (kImages - 1) * kImageBytes + y * kRow, size_t(kRow)) == 0;
  if (!same) state.SkipWithError("the copy differs from the stored image");
  state.SetLabel(useDisk ? "file" : "memory");
  state.SetBytesProcessed(int64_t(state.iterations()) * kImages * kImageBytes);
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["copy_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_CopyToIEBitmap)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

BENCHMARK_MAIN();
