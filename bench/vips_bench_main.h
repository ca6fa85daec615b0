#pragma once
// The main of the benchmarks whose peer is libvips through its C API: large blocks stay on the
// heap between runs (for both sides), libvips on one thread without its operation cache.
#include <benchmark/benchmark.h>

#include <malloc.h>

#ifdef PIXMORA_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace pixbench {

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
