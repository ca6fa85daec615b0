// Photoshop writer: PackBits, blend keys and layer names.
#include <algorithm>
#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "codecs/psd.h"
#include "codecs/psd_format.h"
#include "platform/rtl/unicode.h"

namespace {

// The first position from I on where four equal bytes start (Count when there is none).
int64_t NextRun(const uint8_t* S, int64_t I, int64_t Count) {
#ifdef __SSE2__
  // Sixteen neighbour comparisons at a time; three equal pairs in a row are four equal bytes.
  for (; I + 17 <= Count; I += 14) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S + I + 1));
    const uint32_t eq = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    const uint32_t four = eq & (eq >> 1) & (eq >> 2) & 0x3FFFu;
    if (four) return I + std::countr_zero(four);
  }
#endif
  for (; I + 4 <= Count; ++I)
    if (S[I] == S[I + 1] && S[I] == S[I + 2] && S[I] == S[I + 3]) return I;
  return Count;
}

} // namespace

void PSDPackBitsEncode(const uint8_t* Source, int64_t Count, uint8_t* Destination, int64_t& OutCount) {
  uint8_t* out = Destination;
  int64_t i = 0;
  while (i < Count) {
    const int64_t run = NextRun(Source, i, Count);
    // The bytes before the run as literal runs of at most 128.
    while (i < run) {
      const int64_t n = std::min<int64_t>(run - i, 128);
      *out++ = uint8_t(n - 1);
      std::memcpy(out, Source + i, size_t(n));
      out += n;
      i += n;
    }
    if (run == Count) break;
    const uint8_t b = Source[run];
    const int64_t lim = std::min<int64_t>(Count - run, 128);
    int64_t r = 4;
    while (r < lim && Source[run + r] == b)
      ++r;
    *out++ = uint8_t(1 - r);
    *out++ = b;
    i = run + r;
  }
  OutCount = out - Destination;
}

const char* OperationToBlendKey(TIERenderOperation Operation) {
  for (const TPSDBlendKey& k : kPSDBlendKeys)
    if (k.Operation == Operation) return k.Key;
  return kPSDBlendNormal;
}

namespace {

// Windows-1252 for U+0080..U+009F's slots: the code points of bytes 0x80..0x9F (0 = undefined).
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return char(uint8_t(c));
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == c) return char(uint8_t(0x80 + i));
  return '?';
}

} // namespace

std::string PSDLayerNameBytes(const std::string& Name) {
  std::string out;
  size_t i = 0;
  // Other readers take the name as the system's 8-bit code page, Windows-1252 on western systems.
  while (i < Name.size() && out.size() < 255) {
    bool ok = true;
    out += ToCp1252(IENextUtf8(Name, i, ok));
  }
  return out;
}
