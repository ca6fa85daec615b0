#pragma once
// Row kernels of the filters are plain loops written so the compiler vectorises them; this
// attribute asks for that (the library is built at -O2) and adds an AVX2 clone chosen at run
// time, so the same bytes come out on every processor. Not under ThreadSanitizer: the clone's
// resolver runs while the program is being loaded, before the sanitizer's runtime is set up.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define IE_VECTOR_KERNEL __attribute__((optimize("O3", "tree-vectorize"), target_clones("avx2", "default")))
#else
#define IE_VECTOR_KERNEL
#endif
