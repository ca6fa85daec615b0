// Vector row kernels of the interpolating rotation (SSE4.1 and AVX2, chosen at run time).
//
// They compute exactly what the plain kernels compute (rotate_kernels.h gives the arithmetic):
// 16-bit pixel x weight products summed in pairs by pmaddwd, the second direction in 32-bit lanes.
// Three-byte pixels are read with 8- or 16-byte loads (the interior rules keep those inside the
// source rows) and written with 4-byte stores that the next pixel overwrites; the last pixels of a
// row go through the plain kernel, so nothing is written past the span.
#include "processing/rotate_kernels.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstring>

// The attribute lets single functions use these instructions while the rest of the build keeps its
// baseline. Such a function may only run after the processor check at the end of the file.
#define IE_SSE41 __attribute__((target("sse4.1")))
#define IE_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int32_t kBilinearUnit = 1 << kIEBilinearBits;
constexpr int32_t kBicubicPhaseMask = (1 << kIEBicubicBits) - 1;

// memcpy allows any alignment; the lowest byte of v lands at p[0].
inline void Store4(uint8_t* p, int32_t v) {
  std::memcpy(p, &v, 4);
}
inline int32_t Load4(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Takes a pixel and its right neighbour together, p[0] in the low byte. The sign of the result is
// irrelevant, since the bytes are later widened as unsigned.
inline int16_t Load2(const uint8_t* p) {
  int16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// ---- SSE4.1 ----

// One 3-byte pixel: words (p0, p1) per channel times (256 - fx, fx), then the rows.
IE_SSE41 inline __m128i Bilinear3Pixel(const uint8_t* a, const uint8_t* b, int32_t wx, int32_t fy) {
  // Puts the same channel of both pixels into adjacent words, as pmaddwd multiplies and adds
  // neighbouring words. An index of -1 gives a zero byte, which widens the values and leaves the
  // fourth lane 0.
  const __m128i pairs = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i w = _mm_set1_epi32(wx);
  // Eight bytes are loaded though six are used. At the largest allowed x0, W-3, the load ends at
  // byte 3W-1 of the row, still inside it.
  const __m128i top = _mm_madd_epi16(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), pairs), w);
  const __m128i bot = _mm_madd_epi16(_mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), pairs), w);
  // This is top * (256 - fy) + bot * fy rearranged to need one multiplication. With top = 32000,
  // bot = 0 and fy = 128 it gives 8192000 - 4096000 = 4096000, and the shift leaves 62, as in the
  // plain kernel. The difference may be negative, but the sum is not, so a logical shift is
  // enough.
  const __m128i v = _mm_add_epi32(_mm_slli_epi32(top, 8), _mm_mullo_epi32(_mm_sub_epi32(bot, top), _mm_set1_epi32(fy)));
  return _mm_srli_epi32(v, 16);
}

IE_SSE41 void Bilinear3SSE41(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                             uint8_t* out) {
  // Collects the low byte of the three channel lanes; the fourth byte stored is 0.
  const __m128i pack = _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i mask = _mm_set1_epi32(kBilinearUnit - 1), q = _mm_set1_epi32(kBilinearUnit);
  int32_t i = 0;
  // Strictly before the last pixel: every 4-byte store ends inside the span.
  for (; i + 4 < count; i += 4) {
    const __m128i QX = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qx + i));
    const __m128i QY = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qy + i));
    const __m128i fx = _mm_and_si128(QX, mask), fy = _mm_and_si128(QY, mask);
    // One 32-bit lane holds 256 - fx in its low word and fx in its high word, matching the left,
    // right order of the pixel words. Both fit a signed 16-bit word, the largest being 256.
    const __m128i wx = _mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(q, fx));
    const __m128i x0 = _mm_srai_epi32(QX, kIEBilinearBits);
    // Three times x0, the byte offset of the pixel.
    const __m128i xo = _mm_add_epi32(_mm_slli_epi32(x0, 1), x0);
    const __m128i y0 = _mm_srai_epi32(QY, kIEBilinearBits);
// A macro rather than a loop, because the lane number of _mm_extract_epi32 must be a compile-time
// constant.
#define IE_PIXEL(k)                                                                                           \
  {                                                                                                           \
    const int32_t o = _mm_extract_epi32(xo, k), y = _mm_extract_epi32(y0, k);                                 \
    const __m128i v = Bilinear3Pixel(rows[y] + o, rows[y + 1] + o, _mm_extract_epi32(wx, k), _mm_extract_epi32(fy, k)); \
    Store4(out + 3 * (i + k), _mm_cvtsi128_si32(_mm_shuffle_epi8(v, pack)));                                   \
  }
    // The order must stay ascending: each store puts a zero into the first byte of the following
    // pixel, which that pixel's own store then replaces.
    IE_PIXEL(0) IE_PIXEL(1) IE_PIXEL(2) IE_PIXEL(3)
#undef IE_PIXEL
  }
  // For a positive count, one to four pixels are left here. The first of them repairs the byte
  // spilled by the last vector store.
  IEBilinearRow3Plain(rows, qx + i, qy + i, count - i, out + 3 * i);
}

// Computes four one-byte pixels and returns them as four 32-bit lanes, which the caller packs.
IE_SSE41 inline __m128i Bilinear1Quad(uint8_t* const* rows, const int32_t* qx, const int32_t* qy) {
  const __m128i mask = _mm_set1_epi32(kBilinearUnit - 1), q = _mm_set1_epi32(kBilinearUnit);
  const __m128i QX = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qx));
  const __m128i QY = _mm_loadu_si128(reinterpret_cast<const __m128i*>(qy));
  const __m128i fx = _mm_and_si128(QX, mask), fy = _mm_and_si128(QY, mask);
  const __m128i wx = _mm_or_si128(_mm_slli_epi32(fx, 16), _mm_sub_epi32(q, fx));
  const __m128i x0 = _mm_srai_epi32(QX, kIEBilinearBits), y0 = _mm_srai_epi32(QY, kIEBilinearBits);
  __m128i a = _mm_setzero_si128(), b = _mm_setzero_si128();
#define IE_LOAD(k)                                                                                            \
  {                                                                                                           \
    const int32_t x = _mm_extract_epi32(x0, k), y = _mm_extract_epi32(y0, k);                                 \
    a = _mm_insert_epi16(a, Load2(rows[y] + x), k);                                                           \
    b = _mm_insert_epi16(b, Load2(rows[y + 1] + x), k);                                                       \
  }
  // Word k of a and b receives the two neighbours of pixel k. Once widened to 16 bits they fill
  // 32-bit lane k, right beside the weights of the same pixel in wx.
  IE_LOAD(0) IE_LOAD(1) IE_LOAD(2) IE_LOAD(3)
#undef IE_LOAD
  const __m128i top = _mm_madd_epi16(_mm_cvtepu8_epi16(a), wx);
  const __m128i bot = _mm_madd_epi16(_mm_cvtepu8_epi16(b), wx);
  // Same rearranged sum as in Bilinear3Pixel, but here each lane has its own fy.
  const __m128i v = _mm_add_epi32(_mm_slli_epi32(top, 8), _mm_mullo_epi32(_mm_sub_epi32(bot, top), fy));
  return _mm_srli_epi32(v, 16);
}

IE_SSE41 void Bilinear1SSE41(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                             uint8_t* out) {
  const __m128i pack = _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  int32_t i = 0;
  // Four one-byte results fill a 4-byte store exactly, so nothing spills and a group may end at
  // the last pixel. The bound is therefore <= and not <, and the tail has at most three pixels.
  for (; i + 4 <= count; i += 4)
    Store4(out + i, _mm_cvtsi128_si32(_mm_shuffle_epi8(Bilinear1Quad(rows, qx + i, qy + i), pack)));
  IEBilinearRow1Plain(rows, qx + i, qy + i, count - i, out + i);
}

// One 3-byte bicubic pixel: per row, taps (0, 1) and (2, 3) in pairs, then the column.
IE_SSE41 inline __m128i Bicubic3Pixel(uint8_t* const* rows, int32_t qx, int32_t qy, const int16_t* table) {
  // pairA takes bytes 0 to 5 (taps 0 and 1), pairB bytes 6 to 11 (taps 2 and 3), both grouped by
  // channel.
  const __m128i pairA = _mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m128i pairB = _mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const int16_t* wx = table + 4 * (qx & kBicubicPhaseMask);
  const int16_t* wy = table + 4 * (qy & kBicubicPhaseMask);
  // The low weight goes through uint16_t because it can be negative. Sign-extended, -2048 would
  // set all the upper bits and the OR would wipe out wx[1].
  const __m128i w01 = _mm_set1_epi32(int32_t(uint16_t(wx[0])) | (int32_t(wx[1]) << 16));
  const __m128i w23 = _mm_set1_epi32(int32_t(uint16_t(wx[2])) | (int32_t(wx[3]) << 16));
  // Both offsets already point at the first tap, one pixel left of and one row above the whole
  // position.
  const int64_t xo = int64_t((qx >> kIEBicubicBits) - 1) * 3;
  const int32_t y0 = (qy >> kIEBicubicBits) - 1;
  const __m128i half = _mm_set1_epi32(64);
  // Starting from the rounding term 2^20 saves adding it before the final shift.
  __m128i acc = _mm_set1_epi32(1 << 20);
  for (int j = 0; j < 4; ++j) {
    // Reads 16 bytes for the 12 in use. With x0 at its limit of W-5 the load starts at 3(W-6) and
    // ends at 3W-2, within the row.
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[y0 + j] + xo));
    __m128i r = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(px, pairA), w01),
                              _mm_madd_epi16(_mm_shuffle_epi8(px, pairB), w23));
    // The shift must be arithmetic, since negative weights can make a row sum negative.
    r = _mm_srai_epi32(_mm_add_epi32(r, half), 7);
    acc = _mm_add_epi32(acc, _mm_mullo_epi32(r, _mm_set1_epi32(wy[j])));
  }
  // The values are far inside the 16-bit range, so the first pack leaves them unchanged and only
  // the second one clamps. The unused fourth lane holds just the rounding term, which shifts down
  // to 0.
  const __m128i v = _mm_srai_epi32(acc, 21);
  return _mm_packus_epi16(_mm_packs_epi32(v, v), v); // saturation clamps to 0..255
}

IE_SSE41 void Bicubic3SSE41(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                            uint8_t* out) {
  const int16_t* table = IEBicubicWeights();
  int32_t i = 0;
  // Stops before the last pixel, since each store writes one byte beyond its own three. For a
  // positive count the plain kernel then does exactly one pixel, and a count of 1 never enters the
  // loop.
  for (; i + 1 < count; ++i)
    Store4(out + 3 * i, _mm_cvtsi128_si32(Bicubic3Pixel(rows, qx[i], qy[i], table)));
  IEBicubicRow3Plain(rows, qx + i, qy + i, count - i, out + 3 * i);
}

// Each result is written as a single byte, so this kernel can take the whole row and needs no
// plain tail.
IE_SSE41 void Bicubic1SSE41(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                            uint8_t* out) {
  const int16_t* table = IEBicubicWeights();
  const __m128i half = _mm_set1_epi32(64);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t* wx = table + 4 * (qx[i] & kBicubicPhaseMask);
    const int16_t* wy = table + 4 * (qy[i] & kBicubicPhaseMask);
    const int32_t x = (qx[i] >> kIEBicubicBits) - 1, y = (qy[i] >> kIEBicubicBits) - 1;
    // Gathers the 4 x 4 neighbourhood into one register, row j in 32-bit lane j. Four bytes from
    // x0 - 1 end exactly at the row's end when x0 is W-3.
    const __m128i px = _mm_setr_epi32(Load4(rows[y] + x), Load4(rows[y + 1] + x), Load4(rows[y + 2] + x),
                                      Load4(rows[y + 3] + x));
    __m128i w;
    // Fills only the low half with the four weights; the unpack below copies them to the high
    // half, so that each half serves one row.
    std::memcpy(&w, wx, 8);
    w = _mm_unpacklo_epi64(w, w);
    const __m128i lo = _mm_madd_epi16(_mm_cvtepu8_epi16(px), w);                        // rows 0, 1
    const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(px, _mm_setzero_si128()), w);    // rows 2, 3
    // pmaddwd left two partial sums per row; the horizontal add joins them and puts the sums of
    // rows 0 to 3 in lanes 0 to 3.
    __m128i r = _mm_hadd_epi32(lo, hi);
    r = _mm_srai_epi32(_mm_add_epi32(r, half), 7);
    // Widened with sign, so that lane j multiplies the sum of row j by wy[j].
    const __m128i wyv = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wy)));
    __m128i s = _mm_mullo_epi32(r, wyv);
    // Two horizontal adds bring the sum of all four lanes into the lowest one.
    s = _mm_hadd_epi32(s, s);
    s = _mm_hadd_epi32(s, s);
    const int32_t v = (_mm_cvtsi128_si32(s) + (1 << 20)) >> 21;
    out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

// ---- AVX2 ----

// Pixel k of a group in both 128-bit lanes as (k, k + 1).
IE_AVX2 inline __m256i Pair(__m256i v, int k) {
  // For k = 2 the lanes become 2, 2, 2, 2, 3, 3, 3, 3. A full permute is needed because the byte
  // shuffle cannot move data between the 128-bit halves.
  return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(k, k, k, k, k + 1, k + 1, k + 1, k + 1));
}
// Puts a in the low half and b in the high half, eight bytes each, with the rest of each half
// zero.
IE_AVX2 inline __m256i Load8x2(const uint8_t* a, const uint8_t* b) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), 1);
}

IE_AVX2 void Bilinear3AVX2(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                           uint8_t* out) {
  // The pattern is written twice because the 256-bit byte shuffle works on each half separately.
  const __m256i pairs = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 0, -1, 3, -1,
                                         1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m256i pack = _mm256_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i mask = _mm256_set1_epi32(kBilinearUnit - 1), q = _mm256_set1_epi32(kBilinearUnit);
  // Offsets and rows go through memory because the row pointers are looked up one by one; the
  // aligned stores require the 32-byte alignment.
  alignas(32) int32_t xo[8], y0[8];
  int32_t i = 0;
  // The eighth store ends one byte past its pixel, so a ninth pixel must follow. The tail gets one
  // to eight pixels when count is positive.
  for (; i + 8 < count; i += 8) {
    const __m256i QX = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qx + i));
    const __m256i QY = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qy + i));
    const __m256i fx = _mm256_and_si256(QX, mask), fy = _mm256_and_si256(QY, mask);
    const __m256i wx = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(q, fx));
    const __m256i x0 = _mm256_srai_epi32(QX, kIEBilinearBits);
    _mm256_store_si256(reinterpret_cast<__m256i*>(xo), _mm256_add_epi32(_mm256_slli_epi32(x0, 1), x0));
    _mm256_store_si256(reinterpret_cast<__m256i*>(y0), _mm256_srai_epi32(QY, kIEBilinearBits));
    // Two pixels per step, pixel k in the low half and k + 1 in the high half. Their rows are
    // independent, as a rotated line can cross source rows between neighbours.
    for (int k = 0; k < 8; k += 2) {
      const uint8_t* a0 = rows[y0[k]] + xo[k];
      const uint8_t* b0 = rows[y0[k] + 1] + xo[k];
      const uint8_t* a1 = rows[y0[k + 1]] + xo[k + 1];
      const uint8_t* b1 = rows[y0[k + 1] + 1] + xo[k + 1];
      const __m256i w = Pair(wx, k);
      const __m256i top = _mm256_madd_epi16(_mm256_shuffle_epi8(Load8x2(a0, a1), pairs), w);
      const __m256i bot = _mm256_madd_epi16(_mm256_shuffle_epi8(Load8x2(b0, b1), pairs), w);
      // The sum from Bilinear3Pixel, with fy spread so that each half uses its own pixel's
      // fraction.
      __m256i v = _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bot, top), Pair(fy, k)));
      v = _mm256_shuffle_epi8(_mm256_srli_epi32(v, 16), pack);
      Store4(out + 3 * (i + k), _mm256_cvtsi256_si32(v));
      // Element 4 is the first of the high half, pixel k + 1. It must be stored second, over the
      // zero byte spilled by pixel k.
      Store4(out + 3 * (i + k + 1), _mm256_extract_epi32(v, 4));
    }
  }
  IEBilinearRow3Plain(rows, qx + i, qy + i, count - i, out + 3 * i);
}

IE_AVX2 void Bilinear1AVX2(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                           uint8_t* out) {
  const __m256i mask = _mm256_set1_epi32(kBilinearUnit - 1), q = _mm256_set1_epi32(kBilinearUnit);
  const __m256i pack = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  alignas(32) int32_t x0[8], y0[8];
  // The 16-byte alignment is required by the _mm_load_si128 calls below.
  alignas(16) int16_t a[8], b[8];
  int32_t i = 0;
  // Both 4-byte stores are filled with results, so the last group may end exactly at count and the
  // tail has at most seven pixels.
  for (; i + 8 <= count; i += 8) {
    const __m256i QX = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qx + i));
    const __m256i QY = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(qy + i));
    const __m256i fx = _mm256_and_si256(QX, mask), fy = _mm256_and_si256(QY, mask);
    const __m256i wx = _mm256_or_si256(_mm256_slli_epi32(fx, 16), _mm256_sub_epi32(q, fx));
    _mm256_store_si256(reinterpret_cast<__m256i*>(x0), _mm256_srai_epi32(QX, kIEBilinearBits));
    _mm256_store_si256(reinterpret_cast<__m256i*>(y0), _mm256_srai_epi32(QY, kIEBilinearBits));
    for (int k = 0; k < 8; ++k) {
      a[k] = Load2(rows[y0[k]] + x0[k]);
      b[k] = Load2(rows[y0[k] + 1] + x0[k]);
    }
    // Widening keeps the order across the whole register: the neighbours of pixel k land in 32-bit
    // lane k, where wx and fy already hold its fractions. No permute is needed here.
    const __m256i top = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(a))), wx);
    const __m256i bot = _mm256_madd_epi16(_mm256_cvtepu8_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(b))), wx);
    __m256i v = _mm256_add_epi32(_mm256_slli_epi32(top, 8), _mm256_mullo_epi32(_mm256_sub_epi32(bot, top), fy));
    v = _mm256_shuffle_epi8(_mm256_srli_epi32(v, 16), pack);
    Store4(out + i, _mm256_cvtsi256_si32(v));
    // The byte shuffle packed each half by itself, so pixels 4 to 7 start at element 4.
    Store4(out + i + 4, _mm256_extract_epi32(v, 4));
  }
  IEBilinearRow1Plain(rows, qx + i, qy + i, count - i, out + i);
}

// Two 3-byte bicubic pixels at once, one per 128-bit lane.
IE_AVX2 void Bicubic3AVX2(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count,
                          uint8_t* out) {
  const __m256i pairA = _mm256_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1, 0, -1, 3, -1, 1,
                                         -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1);
  const __m256i pairB = _mm256_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1, 6, -1, 9, -1,
                                         7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1);
  const int16_t* table = IEBicubicWeights();
  const __m256i half = _mm256_set1_epi32(64);
  int32_t i = 0;
  // Takes a pair only while another pixel follows, which leaves one or two for the plain kernel
  // when count is positive.
  for (; i + 2 < count; i += 2) {
    const int16_t* wx0 = table + 4 * (qx[i] & kBicubicPhaseMask);
    const int16_t* wx1 = table + 4 * (qx[i + 1] & kBicubicPhaseMask);
    const int16_t* wy0 = table + 4 * (qy[i] & kBicubicPhaseMask);
    const int16_t* wy1 = table + 4 * (qy[i + 1] & kBicubicPhaseMask);
    // Each half carries the weights of its own pixel, built as in Bicubic3Pixel, with the same
    // cast to protect the upper weight.
    const __m256i w01 = _mm256_setr_m128i(_mm_set1_epi32(int32_t(uint16_t(wx0[0])) | (int32_t(wx0[1]) << 16)),
                                          _mm_set1_epi32(int32_t(uint16_t(wx1[0])) | (int32_t(wx1[1]) << 16)));
    const __m256i w23 = _mm256_setr_m128i(_mm_set1_epi32(int32_t(uint16_t(wx0[2])) | (int32_t(wx0[3]) << 16)),
                                          _mm_set1_epi32(int32_t(uint16_t(wx1[2])) | (int32_t(wx1[3]) << 16)));
    const int64_t xo0 = int64_t((qx[i] >> kIEBicubicBits) - 1) * 3;
    const int64_t xo1 = int64_t((qx[i + 1] >> kIEBicubicBits) - 1) * 3;
    // The two pixels may start on different source rows, so each keeps its own row index.
    const int32_t ya = (qy[i] >> kIEBicubicBits) - 1, yb = (qy[i + 1] >> kIEBicubicBits) - 1;
    __m256i acc = _mm256_set1_epi32(1 << 20);
    for (int j = 0; j < 4; ++j) {
      const __m256i px =
          _mm256_setr_m128i(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[ya + j] + xo0)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[yb + j] + xo1)));
      __m256i r = _mm256_add_epi32(_mm256_madd_epi16(_mm256_shuffle_epi8(px, pairA), w01),
                                   _mm256_madd_epi16(_mm256_shuffle_epi8(px, pairB), w23));
      r = _mm256_srai_epi32(_mm256_add_epi32(r, half), 7);
      // Row j generally has a different vertical weight for each pixel, so the halves are set
      // separately.
      const __m256i wy = _mm256_setr_m128i(_mm_set1_epi32(wy0[j]), _mm_set1_epi32(wy1[j]));
      acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(r, wy));
    }
    __m256i v = _mm256_srai_epi32(acc, 21);
    // Both packs work within each half, so the clamped bytes of the second pixel begin at element
    // 4 and not directly after the first.
    v = _mm256_packs_epi32(v, v);
    v = _mm256_packus_epi16(v, v);
    Store4(out + 3 * i, _mm256_cvtsi256_si32(v));
    Store4(out + 3 * (i + 1), _mm256_extract_epi32(v, 4));
  }
  IEBicubicRow3Plain(rows, qx + i, qy + i, count - i, out + 3 * i);
}

// The order has to match the fields of TIERotateKernels: bilinear 1 and 3, then bicubic 1 and 3.
const TIERotateKernels kSSE41{Bilinear1SSE41, Bilinear3SSE41, Bicubic1SSE41, Bicubic3SSE41};
// The one-byte bicubic kernel has no wider form: its work is one pixel's 16 taps.
const TIERotateKernels kAVX2{Bilinear1AVX2, Bilinear3AVX2, Bicubic1SSE41, Bicubic3AVX2};

} // namespace

// The processor is asked once and the answer kept; null tells the callers to fall back to another
// set.
const TIERotateKernels* IERotateKernelsSSE41() {
  static const bool has = __builtin_cpu_supports("sse4.1");
  return has ? &kSSE41 : nullptr;
}

const TIERotateKernels* IERotateKernelsAVX2() {
  // This check also covers the SSE4.1 kernel in the table, as processors with AVX2 support SSE4.1
  // too.
  static const bool has = __builtin_cpu_supports("avx2");
  return has ? &kAVX2 : nullptr;
}

#endif
