#pragma once
// The main of the benchmarks whose peer is libvips through its C API: large blocks stay on the
// heap between runs (for both sides), libvips on one thread without its operation cache.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"

#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace pixbench {

#ifdef PIXMORA_HAVE_VIPS
// Seconds of vips_maplut over a W x H RGB picture packed in memory with a 256-entry table per
// channel, written to memory as our curve is.
inline double VipsMaplutSeconds(const std::vector<uint8_t>& Packed, const std::vector<uint8_t>& Table, int32_t W,
                                int32_t H) {
  return SecondsOf([&] {
    VipsImage* in = vips_image_new_from_memory(Packed.data(), Packed.size(), W, H, 3, VIPS_FORMAT_UCHAR);
    VipsImage* lut = vips_image_new_from_memory(Table.data(), Table.size(), 256, 1, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    size_t size = 0;
    void* mem = nullptr;
    if (in && lut && vips_maplut(in, &out, lut, nullptr) == 0) mem = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(mem);
    g_free(mem);
    if (out) g_object_unref(out);
    if (lut) g_object_unref(lut);
    if (in) g_object_unref(in);
  });
}
#endif

inline int RunWithOneThreadVips(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 512 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#ifdef PIXMORA_HAVE_VIPS
  if (VIPS_INIT(argv[0])) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
#ifdef PIXMORA_HAVE_VIPS
  vips_shutdown();
#endif
  return 0;
}

} // namespace pixbench
