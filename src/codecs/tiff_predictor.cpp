// TIFF predictors undone on decoded rows: running byte sums (8-bit horizontal differencing and the
// first step of the floating-point predictor) 16 bytes a step, and the floating-point predictor's
// byte planes put back together a value at a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

#include "codecs/tiff_read_internal.h"
#include "platform/rtl/endian.h"

namespace {

// The byte shuffles of one stride: shifts of the vector towards its end by Stride, 2 x Stride,
// 4 x Stride and 8 x Stride bytes (those below 16), and the carry from the previous vector (its
// last Stride bytes, repeated).
struct TSumMasks {
  alignas(16) uint8_t Shift[4][16];
  alignas(16) uint8_t Carry[16];
  int32_t Shifts = 0;
  explicit TSumMasks(int32_t Stride) {
    for (int32_t k = Stride; k < 16; k *= 2, ++Shifts)
      for (int32_t j = 0; j < 16; ++j)
        Shift[Shifts][j] = uint8_t(j >= k ? j - k : 0x80);
    for (int32_t j = 0; j < 16; ++j)
      Carry[j] = uint8_t(16 - Stride + j % Stride);
  }
};

__attribute__((target("ssse3"))) int64_t AccumulateSsse3(uint8_t* P, int64_t Count, int32_t Stride) {
  static const TSumMasks kMasks[17] = {TSumMasks(1),  TSumMasks(1),  TSumMasks(2),  TSumMasks(3),  TSumMasks(4),
                                       TSumMasks(5),  TSumMasks(6),  TSumMasks(7),  TSumMasks(8),  TSumMasks(9),
                                       TSumMasks(10), TSumMasks(11), TSumMasks(12), TSumMasks(13), TSumMasks(14),
                                       TSumMasks(15), TSumMasks(16)};
  const TSumMasks& m = kMasks[Stride];
  __m128i shift[4];
  for (int32_t k = 0; k < m.Shifts; ++k)
    shift[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m.Shift[k]));
  const __m128i carry = _mm_load_si128(reinterpret_cast<const __m128i*>(m.Carry));
  __m128i last = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 16 <= Count; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + i));
    for (int32_t k = 0; k < m.Shifts; ++k)
      v = _mm_add_epi8(v, _mm_shuffle_epi8(v, shift[k]));
    last = _mm_add_epi8(v, _mm_shuffle_epi8(last, carry));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(P + i), last);
  }
  return i;
}

// Value k of Bytes-byte values stored as byte planes of N values each, most significant first.
template <int32_t Bytes> inline uint64_t FromPlanes(const uint8_t* Planes, int64_t N, int64_t k) {
  uint64_t v = 0;
  for (int32_t j = 0; j < Bytes; ++j)
    v = (v << 8) | Planes[j * N + k];
  return v;
}

template <int32_t Bytes>
void JoinPlanes(const uint8_t* Planes, uint8_t* Row, int64_t N, bool LittleEndian, bool Clamp01) {
  for (int64_t k = 0; k < N; ++k) {
    uint64_t v = FromPlanes<Bytes>(Planes, N, k);
    if constexpr (Bytes == 4) {
      if (Clamp01) {
        float f;
        const uint32_t u = uint32_t(v);
        std::memcpy(&f, &u, 4);
        if (!std::isfinite(f) || f > 1.0f) f = 1.0f;
        if (f < 0.0f) f = 0.0f;
        uint32_t w;
        std::memcpy(&w, &f, 4);
        v = w;
      }
      IEPut32(Row + 4 * k, uint32_t(v), LittleEndian);
    } else if constexpr (Bytes == 2) {
      IEPut16(Row + 2 * k, uint16_t(v), LittleEndian);
    } else {
      if (LittleEndian)
        IEPutLE64(Row + 8 * k, v);
      else
        IEPutBE64(Row + 8 * k, v);
    }
  }
}

} // namespace

void TIFFAccumulateBytes(uint8_t* P, int64_t Count, int32_t Stride) {
  if (Stride < 1 || Count <= Stride) return;
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  int64_t i = ssse3 && Stride <= 16 ? AccumulateSsse3(P, Count, Stride) : 0;
  // The vectors left their sums in place: the rest goes on from them.
  for (i = std::max<int64_t>(i, Stride); i < Count; ++i)
    P[i] = uint8_t(P[i] + P[i - Stride]);
}

void TIFFUndoFloatPredictor(uint8_t* Row, int64_t Samples, int32_t Stride, int32_t Bytes, bool LittleEndian,
                            bool Clamp01, std::vector<uint8_t>& Scratch) {
  const int64_t bytes = Samples * Bytes;
  if (int64_t(Scratch.size()) < bytes) Scratch.resize(size_t(bytes));
  uint8_t* planes = Scratch.data();
  std::memcpy(planes, Row, size_t(bytes));
  TIFFAccumulateBytes(planes, bytes, Stride);
  if (Bytes == 2)
    JoinPlanes<2>(planes, Row, Samples, LittleEndian, Clamp01);
  else if (Bytes == 4)
    JoinPlanes<4>(planes, Row, Samples, LittleEndian, Clamp01);
  else if (Bytes == 8)
    JoinPlanes<8>(planes, Row, Samples, LittleEndian, Clamp01);
}
