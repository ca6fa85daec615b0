// A view holding one 24-megapixel image layer (6000 x 4000, ie24RGB, a banded picture) through
// LayersSaveToStream and LayersLoadFromStream:
//   - compression -2 (raw pixels) against copying the rows out into one block and back;
//   - compression -1 (zlib raw pixels) against zlib alone (compress2 at the default level, then
//     uncompress) on the same raw bytes.
// Timed alternately in the same run. Counters: ours_ms, peer_ms and ratio = ours / peer in wall
// time, and the same in process CPU time (cpu_*), which a busy machine disturbs far less; run it
// pinned to one core (taskset) so every thread is counted against the same clock.
#include <benchmark/benchmark.h>

#include <time.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "bitmap/bitmap.h"
#include "library/init.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"

namespace {

using namespace pixbench;

constexpr int32_t kW = 6000, kH = 4000;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void CopyRows(TIEBitmap& img) {
  const int64_t row = img.RowLen();
  std::unique_ptr<uint8_t[]> saved(new uint8_t[size_t(row * kH)]);
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(saved.get() + y * row, img.GetScanLine(y), size_t(row));
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(img.GetScanLine(y), saved.get() + y * row, size_t(row));
  benchmark::ClobberMemory();
}

// The buffers are left uninitialised, as zlib overwrites them: clearing them first would slow the
// peer with work that is not zlib's.
void ZlibAlone(const std::vector<uint8_t>& raw) {
  uLongf packedLen = compressBound(uLong(raw.size()));
  std::unique_ptr<uint8_t[]> packed(new uint8_t[packedLen]);
  compress2(packed.get(), &packedLen, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION);
  std::unique_ptr<uint8_t[]> back(new uint8_t[raw.size()]);
  uLongf backLen = uLongf(raw.size());
  uncompress(back.get(), &backLen, packed.get(), packedLen);
  benchmark::DoNotOptimize(back.get());
}

void BM_LayersStream(benchmark::State& state) {
  TIEImagingLibraryScope scope;
  const int32_t format = int32_t(state.range(0));
  TVevozAdView view;
  view.GetIEBitmap()->Assign(MakeBandedImage(kW, kH).get());
  std::vector<uint8_t> raw;
  if (format == -1) {
    TMemoryStream dump;
    view.GetIEBitmap()->SaveRAWToBufferOrStream(nullptr, 0, &dump, true);
    const auto* p = static_cast<const uint8_t*>(dump.Memory());
    raw.assign(p, p + dump.Size());
  }
  double ours = 0, peer = 0, oursCpu = 0, peerCpu = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    const double t = SecondsOf([&] {
      TMemoryStream s;
      view.LayersSaveToStream(&s, format, false, false, false, false, nullptr);
      s.SetPosition(0);
      view.LayersLoadFromStream(&s, false, nullptr);
    });
    oursCpu += CpuSeconds() - c0;
    state.SetIterationTime(t);
    ours += t;
    c0 = CpuSeconds();
    peer += SecondsOf([&] {
      if (format == -2)
        CopyRows(*view.GetIEBitmap());
      else
        ZlibAlone(raw);
    });
    peerCpu += CpuSeconds() - c0;
    ++runs;
  }
  state.SetLabel(format == -2 ? "raw vs row copy" : "zlib raw vs zlib alone");
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["peer_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
  state.counters["cpu_ours_ms"] = oursCpu / double(runs) * 1000;
  state.counters["cpu_peer_ms"] = peerCpu / double(runs) * 1000;
  state.counters["cpu_ratio"] = oursCpu / peerCpu;
}
BENCHMARK(BM_LayersStream)->Arg(-2)->Arg(-1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
