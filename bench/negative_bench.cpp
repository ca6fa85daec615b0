// Negative of a 24-megapixel ie24RGB image (6000 x 4000) against libvips `invert` on the same
// bytes, both on one thread, timed alternately in the same run. libvips writes a new image; its
// output buffer is kept on the heap between runs (a raised mmap threshold), so neither side pays
// for fresh pages. Counters: ours_ms, vips_ms and ratio = ours / vips (below 1: we are faster).
#include <benchmark/benchmark.h>


#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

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

std::unique_ptr<TIEBitmap> Picture() {
  auto b = std::make_unique<TIEBitmap>(kW, kH, ie24RGB);
  b->SetLocation(ieMemory);
  std::mt19937 rng(1);
  for (int32_t y = 0; y < kH; ++y) {
    auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t i = 0; i < kW * 3; ++i)
      r[i] = uint8_t(rng());
  }
  return b;
}

void BM_Negative24(benchmark::State& state) {
  auto img = Picture();
  auto proc = TVevozAdProc::CreateFromBitmap(img.get());
  double ours = 0, peer = 0;
  int64_t runs = 0;
#ifdef PIXMORA_HAVE_VIPS
  // The same pixels, tightly packed, as libvips takes them.
  std::vector<uint8_t> packed(size_t(kW) * kH * 3);
  for (int32_t y = 0; y < kH; ++y)
    std::memcpy(packed.data() + size_t(y) * kW * 3, img->GetScanLine(y), size_t(kW) * 3);
#endif
  for (auto _ : state) {
    const double t = SecondsOf([&] { proc->Negative(); });
    state.SetIterationTime(t);
    ours += t;
#ifdef PIXMORA_HAVE_VIPS
    peer += SecondsOf([&] {
      VipsImage* in = vips_image_new_from_memory(packed.data(), packed.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
      VipsImage* out = nullptr;
      size_t size = 0;
      void* mem = nullptr;
      if (in && vips_invert(in, &out, nullptr) == 0) mem = vips_image_write_to_memory(out, &size);
      benchmark::DoNotOptimize(mem);
      g_free(mem);
      if (out) g_object_unref(out);
      if (in) g_object_unref(in);
    });
#endif
    ++runs;
  }
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  if (peer > 0) {
    state.counters["vips_ms"] = peer / double(runs) * 1000;
    state.counters["ratio"] = ours / peer;
  }
}
BENCHMARK(BM_Negative24)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunWithOneThreadVips(argc, argv);
}
