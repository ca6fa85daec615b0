#include "platform/gui/bgr_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PIXMORA_X86 1
#endif

namespace {

void BgrToRgb32Scalar(const uint8_t* s, uint32_t* d, int32_t n) {
  for (int32_t x = 0; x < n; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
}

void Rgb32ToBgrScalar(const uint32_t* s, uint8_t* d, int32_t n) {
  for (int32_t x = 0; x < n; ++x, d += 3) {
    d[0] = uint8_t(s[x]);
    d[1] = uint8_t(s[x] >> 8);
    d[2] = uint8_t(s[x] >> 16);
  }
}

#ifdef PIXMORA_X86
// Four pixels a step: 12 bytes b, g, r spread to 16 with the fourth byte set. 16 bytes are read
// for 12, so the last pixels of a row are left to the scalar loop.
__attribute__((target("ssse3"))) void BgrToRgb32SSSE3(const uint8_t* s, uint32_t* d, int32_t n) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xFF000000u));
  int32_t x = 0;
  for (; x + 6 <= n; x += 4, s += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(_mm_shuffle_epi8(v, spread), opaque));
  }
  BgrToRgb32Scalar(s, d + x, n - x);
}

// Four pixels a step: their 12 bytes b, g, r packed and stored as 16. The four bytes past them
// belong to the next two pixels, which the next step (or the scalar tail) writes again; the last
// pixels are left to the scalar loop, so nothing past the row's n pixels is touched.
__attribute__((target("ssse3"))) void Rgb32ToBgrSSSE3(const uint32_t* s, uint8_t* d, int32_t n) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int32_t x = 0;
  for (; x + 6 <= n; x += 4, d += 12) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(v, pack));
  }
  Rgb32ToBgrScalar(s + x, d, n - x);
}

bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

} // namespace

void IEBgrRowToRgb32(const uint8_t* s, uint32_t* d, int32_t n) {
#ifdef PIXMORA_X86
  if (HasSSSE3()) return BgrToRgb32SSSE3(s, d, n);
#endif
  BgrToRgb32Scalar(s, d, n);
}

void IERgb32RowToBgr(const uint32_t* s, uint8_t* d, int32_t n) {
#ifdef PIXMORA_X86
  if (HasSSSE3()) return Rgb32ToBgrSSSE3(s, d, n);
#endif
  Rgb32ToBgrScalar(s, d, n);
}
