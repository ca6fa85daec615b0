// Vector row kernels of the YUV converters (AVX2 with FMA, chosen at run time).
//
// Eight pixels at a time in single precision. Every sum the colour forms need is an integer below
// 2^24, so it is exact in a float:
// - the integer form (YUY2, NV12): n / 256 is exact too, and truncation gives "div 256";
// - the decimal form: x, summed with the factors divided by 1000 (1.164, 2.018, ...), lies within
//   2e-4 of n / 1000, whose fraction is a whole number of thousandths; RoundThousandths turns
//   it into Round(n / 1000), halves to even, exactly.
#include <atomic>
#include <cstring>

#include "bitmap/yuv_internal.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
#define PIXMORA_YUV_AVX2 1
#endif

namespace {

#ifdef PIXMORA_YUV_AVX2
bool CpuHasAVX2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return has;
}
#else
bool CpuHasAVX2() {
  return false;
}
#endif

std::atomic<bool> gSimdWanted{true};

} // namespace

bool IEYUVSimd() {
  return gSimdWanted.load(std::memory_order_relaxed) && CpuHasAVX2();
}

bool IEYUVSetSimd(bool Enable) {
  return gSimdWanted.exchange(Enable);
}

#ifdef PIXMORA_YUV_AVX2

#define YUV_AVX2 __attribute__((target("avx2,fma")))

namespace {

// Byte loads of exactly the bytes a block may read (the frame may end right after them).
YUV_AVX2 inline __m128i Load8(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return _mm_cvtsi64_si128(v);
}
YUV_AVX2 inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
YUV_AVX2 inline __m128i Load2(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(v);
}
// The low 8 bytes as 8 floats.
YUV_AVX2 inline __m256 Floats(__m128i b) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b));
}

struct TBlock {
  __m256 Y, U, V;
};

YUV_AVX2 inline __m256 Set(float v) {
  return _mm256_set1_ps(v);
}

// Writes the eight pixels of b, g, r (int32 lanes, clamped by the packs) as 24 bytes at d. With
// Spare the row has at least 4 more bytes after them, so two overlapping 16-byte stores do.
YUV_AVX2 inline void Store(__m256i b, __m256i g, __m256i r, uint8_t* d, bool Spare) {
  // Per 128-bit half: b0-3 g0-3 r0-3 and four zeros, then gathered pixel by pixel.
  const __m256i bytes =
      _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5,
                                         9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
  const __m256i px = _mm256_shuffle_epi8(bytes, order);
  const __m128i lo = _mm256_castsi256_si128(px), hi = _mm256_extracti128_si256(px, 1);
  if (Spare) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), hi);
  } else {
    alignas(16) uint8_t t[32];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + 12), hi);
    std::memcpy(d, t, 24);
  }
}

// The integer form: (298 C + 516 D + 128) div 256 and the like, with C = Y - 16, D = U - 128,
// E = V - 128 folded into the constants.
YUV_AVX2 inline void IntegerBlock(const TBlock& p, uint8_t* d, bool Spare) {
  const __m256 k = Set(1.0f / 256);
  const __m256 nb = _mm256_fmadd_ps(p.Y, Set(298), _mm256_fmadd_ps(p.U, Set(516), Set(-70688)));
  const __m256 ng = _mm256_fmadd_ps(
      p.Y, Set(298), _mm256_fmadd_ps(p.U, Set(-100), _mm256_fmadd_ps(p.V, Set(-208), Set(34784))));
  const __m256 nr = _mm256_fmadd_ps(p.Y, Set(298), _mm256_fmadd_ps(p.V, Set(409), Set(-56992)));
  Store(_mm256_cvttps_epi32(_mm256_mul_ps(nb, k)), _mm256_cvttps_epi32(_mm256_mul_ps(ng, k)),
        _mm256_cvttps_epi32(_mm256_mul_ps(nr, k)), d, Spare);
}

// Round(n / 1000) with halves to even from x, which lies within 2e-4 of n / 1000 (n an integer).
// Adding 12288 rounds x to a multiple of 2^-10 (the spacing of floats from 8192 to 16384): an
// exact half, representable there and nearer than 2^-11, is met exactly; any other fraction is
// at least 0.001 - 2e-4 - 2^-11 > 0 away from it and stays on its side. Rounding to the nearest
// integer then breaks the exact halves to even (12288 is even).
YUV_AVX2 inline __m256i RoundThousandths(__m256 x) {
  const __m256 snap = _mm256_set1_ps(12288.0f);
  const __m256 r = _mm256_round_ps(_mm256_add_ps(x, snap), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  return _mm256_cvttps_epi32(_mm256_sub_ps(r, snap));
}

// The decimal form: Round((1164 y + 2018 u) / 1000) and the like, halves to even. The factors
// are scaled by 1 / 1000; each product and sum rounds once, well inside the margin.
YUV_AVX2 inline void DecimalBlock(const TBlock& p, uint8_t* d, bool Spare) {
  const __m256 xb = _mm256_fmadd_ps(p.Y, Set(1.164f), _mm256_fmadd_ps(p.U, Set(2.018f), Set(-276.928f)));
  const __m256 xg =
      _mm256_fmadd_ps(p.Y, Set(1.164f),
                      _mm256_fmadd_ps(p.V, Set(-0.813f), _mm256_fmadd_ps(p.U, Set(-0.391f), Set(135.488f))));
  const __m256 xr = _mm256_fmadd_ps(p.Y, Set(1.164f), _mm256_fmadd_ps(p.V, Set(1.596f), Set(-222.912f)));
  Store(RoundThousandths(xb), RoundThousandths(xg), RoundThousandths(xr), d, Spare);
}

// Runs Load(i) -> TBlock over the whole blocks of a row of W pixels; returns the pixels done.
template <bool Decimal, typename LoadFn>
YUV_AVX2 inline int32_t RunRow(int32_t W, uint8_t* Dst, LoadFn Load) {
  int32_t i = 0;
  for (; i + 8 <= W; i += 8) {
    const TBlock p = Load(i);
    uint8_t* d = Dst + 3 * int64_t(i);
    const bool spare = i + 10 <= W;
    if (Decimal) {
      DecimalBlock(p, d, spare);
    } else {
      IntegerBlock(p, d, spare);
    }
  }
  return i;
}

// Chroma of 8 pixels from planes of one sample per 2^Shift pixels.
template <int Shift> struct TPlanarLoad {
  const uint8_t *Y, *U, *V;
  YUV_AVX2 static __m128i Chroma(const uint8_t* c, int32_t i) {
    if constexpr (Shift == 0) {
      return Load8(c + i);
    } else if constexpr (Shift == 1) {
      const __m128i s = Load4(c + (i >> 1));
      return _mm_unpacklo_epi8(s, s);
    } else {
      const __m128i t = Load2(c + (i >> 2));
      const __m128i s = _mm_unpacklo_epi8(t, t);
      return _mm_unpacklo_epi16(s, s);
    }
  }
  YUV_AVX2 TBlock operator()(int32_t i) const {
    return TBlock{Floats(Load8(Y + i)), Floats(Chroma(U, i)), Floats(Chroma(V, i))};
  }
};

// 8 pixels of a packed layout of 4-byte groups of two pixels (16 bytes), split by byte masks.
struct TPackedLoad {
  const uint8_t* Src;
  __m128i MY, MU, MV;
  YUV_AVX2 TBlock operator()(int32_t i) const {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 2 * int64_t(i)));
    return TBlock{Floats(_mm_shuffle_epi8(s, MY)), Floats(_mm_shuffle_epi8(s, MU)),
                  Floats(_mm_shuffle_epi8(s, MV))};
  }
};

// NV12: luma bytes and 4 interleaved U V pairs.
struct TNV12Load {
  const uint8_t *Y, *UV;
  YUV_AVX2 TBlock operator()(int32_t i) const {
    const __m128i c = Load8(UV + i);
    const __m128i mu = _mm_setr_epi8(0, 0, 2, 2, 4, 4, 6, 6, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i mv = _mm_setr_epi8(1, 1, 3, 3, 5, 5, 7, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    return TBlock{Floats(Load8(Y + i)), Floats(_mm_shuffle_epi8(c, mu)), Floats(_mm_shuffle_epi8(c, mv))};
  }
};

// The byte mask that gathers, for pixel k = 0..7, byte 4 (k div 2) + Even (k even) or + Odd.
YUV_AVX2 __m128i GroupMask(int32_t Even, int32_t Odd) {
  alignas(16) int8_t m[16];
  for (int k = 0; k < 16; ++k)
    m[k] = k < 8 ? int8_t(4 * (k / 2) + (k % 2 ? Odd : Even)) : int8_t(-1);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

YUV_AVX2 int32_t PlanarRowAVX2(int32_t Shift, const uint8_t* Y, const uint8_t* U, const uint8_t* V,
                               uint8_t* Dst, int32_t W) {
  if (Shift == 0) return RunRow<true>(W, Dst, TPlanarLoad<0>{Y, U, V});
  if (Shift == 1) return RunRow<true>(W, Dst, TPlanarLoad<1>{Y, U, V});
  return RunRow<true>(W, Dst, TPlanarLoad<2>{Y, U, V});
}

YUV_AVX2 int32_t PackedRowAVX2(const TYUVPacked2& L, bool Decimal, const uint8_t* Src, uint8_t* Dst,
                               int32_t W) {
  const TPackedLoad load{Src, GroupMask(L.Y0, L.Y1), GroupMask(L.U, L.U), GroupMask(L.V, L.V)};
  return Decimal ? RunRow<true>(W, Dst, load) : RunRow<false>(W, Dst, load);
}

YUV_AVX2 int32_t NV12RowAVX2(const uint8_t* Y, const uint8_t* UV, uint8_t* Dst, int32_t W) {
  return RunRow<false>(W, Dst, TNV12Load{Y, UV});
}

} // namespace

int32_t IEYUVPlanarRowSimd(int32_t Shift, const uint8_t* Y, const uint8_t* U, const uint8_t* V, uint8_t* Dst,
                           int32_t W) {
  return IEYUVSimd() ? PlanarRowAVX2(Shift, Y, U, V, Dst, W) : 0;
}

int32_t IEYUVPackedRowSimd(const TYUVPacked2& Layout, bool Decimal, const uint8_t* Src, uint8_t* Dst,
                           int32_t W) {
  return IEYUVSimd() ? PackedRowAVX2(Layout, Decimal, Src, Dst, W) : 0;
}

int32_t IEYUVNV12RowSimd(const uint8_t* Y, const uint8_t* UV, uint8_t* Dst, int32_t W) {
  return IEYUVSimd() ? NV12RowAVX2(Y, UV, Dst, W) : 0;
}

#else

int32_t IEYUVPlanarRowSimd(int32_t, const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) {
  return 0;
}
int32_t IEYUVPackedRowSimd(const TYUVPacked2&, bool, const uint8_t*, uint8_t*, int32_t) {
  return 0;
}
int32_t IEYUVNV12RowSimd(const uint8_t*, const uint8_t*, uint8_t*, int32_t) {
  return 0;
}

#endif
