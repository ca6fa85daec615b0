/*
 * Turns the runs and integer weights of a contributor table into resampled rows, first across a
 * row and then down a set of rows. A caller builds one divider per destination index, loads a
 * source row into a padded row, and passes both to a horizontal function; the vertical functions
 * then sum finished rows with one divider per call. One shared flag, read on each 8-bit RGB row or
 * 8-bit column call, chooses between vector and plain loops.
 */
#include "processing/resample_rows.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define IE_RESAMPLE_X86 1
#endif

namespace {
// Atomic because bands on several threads may read it while filtering.
std::atomic<bool> gVectorKernels{true};
}

void IESetResampleVectorKernels(bool Enabled) {
  gVectorKernels = Enabled;
}

TResampleDivider::TResampleDivider(int32_t weightSum, int32_t maxValue, bool zeroCountsAs256)
    : fMax(maxValue) {
  // In this mode a negative sum does not become 0: -256 read as unsigned and shifted gives
  // 16777215, which clamps to maxValue.
  if (weightSum == 0 && !zeroCountsAs256) {
    fShift = true;
    return;
  }
  fDivisor = weightSum == 0 ? 256 : weightSum;
  // The rounded-up reciprocal adds an error below 1 / divisor only while 256 x divisor x divisor
  // stays within 2^32, hence the bound 4096. With divisor 3, sum 767 gives 255, and 768 reaches
  // fLimit and returns fMax. Negative or larger divisors take the plain signed division.
  if (maxValue == 255 && fDivisor > 0 && fDivisor < 4096) {
    fFast = true;
    fLimit = 256 * fDivisor;
    fMagic = ((uint64_t(1) << 32) + uint64_t(fDivisor) - 1) / uint64_t(fDivisor);
  }
}

std::vector<TResampleDivider> IEMakeDividers(const TResampleContributors& c, int32_t maxValue,
                                             bool zeroCountsAs256) {
  std::vector<TResampleDivider> d;
  d.reserve(size_t(c.DstLen));
  for (int32_t i = 0; i < c.DstLen; ++i) d.emplace_back(c.WeightSum[size_t(i)], maxValue, zeroCountsAs256);
  return d;
}

// ---- Padded rows ----

namespace {
// The widest overshoot comes from a 16-byte load that starts at a run's last pixel: 3 bytes belong
// to it and 13 lie beyond.
constexpr int32_t kSpareSamples = 64;
}

// Keeps a reference to the contributors, which must outlive the row. The range covers at least 0
// .. SrcLen - 1, so Load can copy the source row whole. With SrcLen 10, positions -2 .. 11 and 3
// channels, it holds 14 x 3 + 64 samples.
template <typename T>
TResamplePaddedRow<T>::TResamplePaddedRow(const TResampleContributors& c, int32_t channels)
    : fC(c), fChannels(channels), fBase(std::min(c.MinPos, 0)), fTop(std::max(c.MaxPos, c.SrcLen - 1)) {
  fData.assign(size_t(int64_t(fTop) - fBase + 1) * size_t(channels) + kSpareSamples, T(0));
}

template <typename T>
void TResamplePaddedRow<T>::Load(const T* row) {
  const int64_t ch = fChannels;
  T* d = fData.data();
  // Positions outside the source are filled with copies once per load, so the kernels need no edge
  // test per tap.
  for (int32_t p = fBase; p < 0; ++p, d += ch) std::memcpy(d, row + fC.SourceIndex(p) * ch, size_t(ch) * sizeof(T));
  std::memcpy(d, row, size_t(fC.SrcLen) * size_t(ch) * sizeof(T));
  d += int64_t(fC.SrcLen) * ch;
  for (int32_t p = fC.SrcLen; p <= fTop; ++p, d += ch)
    std::memcpy(d, row + fC.SourceIndex(p) * ch, size_t(ch) * sizeof(T));
}

// The member bodies are in this .cpp, so other sources can link only against these two sample
// types.
template class TResamplePaddedRow<uint8_t>;
template class TResamplePaddedRow<uint16_t>;

void IEExpandBitsToBytes(const uint8_t* bits, int32_t count, uint8_t* out) {
  // For x = 10 this tests byte 1 with mask 0x20.
  for (int32_t x = 0; x < count; ++x) out[x] = (bits[x >> 3] & (0x80u >> (x & 7))) ? 255 : 0;
}

// ---- Horizontal pass ----

namespace {

void RowRGB8Plain(const TResamplePaddedRow<uint8_t>& row, const TResampleContributors& c, const TResampleDivider* div,
                  uint8_t* out) {
  for (int32_t i = 0; i < c.DstLen; ++i, out += 3) {
    const uint8_t* p = row.At(c.First[size_t(i)]);
    const int16_t* w = c.WeightsOf(i);
    const int32_t n = c.Count[size_t(i)];
    int32_t b = 0, g = 0, r = 0;
    for (int32_t t = 0; t < n; ++t, p += 3) {
      b += p[0] * w[t];
      g += p[1] * w[t];
      r += p[2] * w[t];
    }
    // The three channels share the run and its weight sum, so one divider serves them all.
    out[0] = uint8_t(div[i](b));
    out[1] = uint8_t(div[i](g));
    out[2] = uint8_t(div[i](r));
  }
}

#ifdef IE_RESAMPLE_X86
// Four taps per step: the 16 bytes from a run's pixel t hold pixels t .. t + 3; two byte shuffles
// pair the channels of taps (t, t + 1) and (t + 2, t + 3) as 16-bit values, and one multiply-add
// each gives the three weighted sums of a pair. Weights past a run are zero (Taps is a multiple of
// 4) and the padded row has spare bytes after its last position.
__attribute__((target("ssse3"))) void RowRGB8SSSE3(const TResamplePaddedRow<uint8_t>& row,
                                                    const TResampleContributors& c, const TResampleDivider* div,
                                                    uint8_t* out) {
  // An index of -1 writes a zero byte, widening the samples to 16 bits. The result is b0 b1 g0 g1
  // r0 r1 0 0, so the multiply-add leaves b, g and r sums in lanes 0, 1 and 2.
  const __m128i pairA = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i pairB = _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  for (int32_t i = 0; i < c.DstLen; ++i, out += 3) {
    const uint8_t* p = row.At(c.First[size_t(i)]);
    const int16_t* w = c.WeightsOf(i);
    const int32_t n = c.Count[size_t(i)];
    __m128i acc = _mm_setzero_si128();
    for (int32_t t = 0; t < n; t += 4, p += 12) {
      int32_t w01, w23;
      // Copies two 16-bit weights as one 32-bit value to repeat across the register; w[t] lands in
      // the low half, opposite the first pixel of the pair.
      std::memcpy(&w01, w + t, 4);
      std::memcpy(&w23, w + t + 2, 4);
      const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_shuffle_epi8(px, pairA), _mm_set1_epi32(w01)));
      acc = _mm_add_epi32(acc, _mm_madd_epi16(_mm_shuffle_epi8(px, pairB), _mm_set1_epi32(w23)));
    }
    alignas(16) int32_t sums[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), acc);
    out[0] = uint8_t(div[i](sums[0]));
    out[1] = uint8_t(div[i](sums[1]));
    out[2] = uint8_t(div[i](sums[2]));
  }
}

bool HasSSSE3() {
  // The processor is asked once; the function-local static is initialised safely even when several
  // threads arrive together.
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

} // namespace

void IEResampleRowRGB8(const TResamplePaddedRow<uint8_t>& row, const TResampleContributors& c,
                       const TResampleDivider* div, uint8_t* out) {
#ifdef IE_RESAMPLE_X86
  // The processor test must come before the call, since RowRGB8SSSE3 is compiled for instructions
  // that not every x86-64 processor has.
  if (gVectorKernels && HasSSSE3()) {
    RowRGB8SSSE3(row, c, div, out);
    return;
  }
#endif
  RowRGB8Plain(row, c, div, out);
}

template <typename T>
static void ResampleRowGray(const TResamplePaddedRow<T>& row, const TResampleContributors& c,
                            const TResampleDivider* div, T* out) {
  for (int32_t i = 0; i < c.DstLen; ++i) {
    const T* p = row.At(c.First[size_t(i)]);
    const int16_t* w = c.WeightsOf(i);
    const int32_t n = c.Count[size_t(i)];
    int32_t s = 0;
    // With 16-bit samples the sum fits as long as the absolute weights of a run add up to at most
    // 32767: 65535 x 32767 = 2147385345.
    for (int32_t t = 0; t < n; ++t) s += int32_t(p[t]) * w[t];
    // The divider's maxValue must fit T, or the cast would wrap.
    out[i] = T(div[i](s));
  }
}

void IEResampleRowGray8(const TResamplePaddedRow<uint8_t>& row, const TResampleContributors& c,
                        const TResampleDivider* div, uint8_t* out) {
  ResampleRowGray(row, c, div, out);
}

void IEResampleRowGray16(const TResamplePaddedRow<uint16_t>& row, const TResampleContributors& c,
                         const TResampleDivider* div, uint16_t* out) {
  ResampleRowGray(row, c, div, out);
}

// ---- Vertical pass ----

namespace {
// Sums are kept for a slice of the row at a time, so that they stay in the first-level cache.
constexpr int64_t kColumnSlice = 2048;

// Samples from + 0 .. from + samples - 1 of the rows into out[0 .. samples - 1].
template <typename T>
void ResampleColumns(const T* const* rows, const int16_t* w, int32_t n, int64_t samples,
                     const TResampleDivider& div, T* out, int64_t from) {
  int32_t acc[kColumnSlice];
  for (int64_t x0 = 0; x0 < samples; x0 += kColumnSlice) {
    // The last slice may be short: 5000 samples run as 2048, 2048 and 904.
    const int64_t len = std::min(kColumnSlice, samples - x0);
    std::fill(acc, acc + len, 0);
    for (int32_t t = 0; t < n; ++t) {
      const T* r = rows[t] + from + x0;
      const int32_t wt = w[t];
      if (wt == 0) continue;
      for (int64_t x = 0; x < len; ++x) acc[x] += int32_t(r[x]) * wt;
    }
    for (int64_t x = 0; x < len; ++x) out[x0 + x] = T(div(acc[x]));
  }
}
} // namespace

#ifdef IE_RESAMPLE_X86
namespace {

// Sixteen columns at a time, two rows per step: the bytes of both rows are interleaved into
// 16-bit pairs, and one multiply-add per four columns adds both rows' weighted samples. The
// quotients come from the single-precision form of the small-divisor rule.
void Columns8SSE2(const uint8_t* const* rows, const int16_t* w, int32_t n, int64_t samples,
                  const TResampleDivider& div, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const float d = float(div.Divisor());
  // Half a step of 1 / d absorbs rounding without reaching the next quotient: for d = 3, sum 6
  // gives about 2.17 and sum 5 about 1.83, truncated to 2 and 1.
  const __m128 inv = _mm_set1_ps(1.0f / d), eps = _mm_set1_ps(0.5f / d);
  // Capping at 256 x d - 1 keeps quotients at 255 or below. With d under 4096 the cap is below
  // 2^24, so floats hold these sums exactly.
  const __m128 lo = _mm_setzero_ps(), hi = _mm_set1_ps(256.0f * d - 1.0f);
  auto quotient = [&](__m128i s) {
    const __m128 f = _mm_min_ps(_mm_max_ps(_mm_cvtepi32_ps(s), lo), hi);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(f, inv), eps));
  };
  int64_t x = 0;
  // Only whole blocks of 16 are loaded, so the rows need no spare bytes at their end.
  for (; x + 16 <= samples; x += 16) {
    __m128i a0 = zero, a1 = zero, a2 = zero, a3 = zero;
    for (int32_t t = 0; t < n; t += 2) {
      const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t] + x));
      // With an odd n the last row is paired with zeros and a zero weight, so rows[n] is never
      // read.
      const bool pair = t + 1 < n;
      const __m128i rb = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[t + 1] + x)) : zero;
      // Going through uint16_t stops the sign bits of a negative w[t] from overwriting the weight
      // in the upper half.
      const uint32_t wp = uint32_t(uint16_t(w[t])) | (pair ? uint32_t(uint16_t(w[t + 1])) << 16 : 0u);
      const __m128i wv = _mm_set1_epi32(int32_t(wp));
      const __m128i l = _mm_unpacklo_epi8(ra, rb), h = _mm_unpackhi_epi8(ra, rb);
      a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(l, zero), wv));
      a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(l, zero), wv));
      a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(h, zero), wv));
      a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(h, zero), wv));
    }
    // Quotients are already 0 .. 255, so the saturating packs change nothing and keep the columns
    // in order.
    const __m128i q01 = _mm_packs_epi32(quotient(a0), quotient(a1));
    const __m128i q23 = _mm_packs_epi32(quotient(a2), quotient(a3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(q01, q23));
  }
  // Of 100 samples, 96 are done above and 4 here. The row pointers still point at column 0, so x
  // is passed as the offset, while out is advanced directly.
  if (x < samples) ResampleColumns(rows, w, n, samples - x, div, out + x, x);
}

} // namespace
#endif

void IEResampleColumns8(const uint8_t* const* rows, const int16_t* w, int32_t n, int64_t samples,
                        const TResampleDivider& div, uint8_t* out) {
#ifdef IE_RESAMPLE_X86
  // The single-precision quotient is exact only under the small-divisor rule, so other dividers
  // take the plain loop. SSE2 is part of x86-64 and needs no processor test.
  if (gVectorKernels && div.Fast()) {
    Columns8SSE2(rows, w, n, samples, div, out);
    return;
  }
#endif
  ResampleColumns(rows, w, n, samples, div, out, 0);
}

void IEResampleColumns16(const uint16_t* const* rows, const int16_t* w, int32_t n, int64_t samples,
                         const TResampleDivider& div, uint16_t* out) {
  ResampleColumns(rows, w, n, samples, div, out, 0);
}
