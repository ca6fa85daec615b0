// Photoshop writer: PackBits, blend keys and layer names.
#include <algorithm>
#include <cstring>

#include "codecs/psd.h"
#include "codecs/psd_format.h"
#include "core/unicode.h"

void PSDPackBitsEncode(const uint8_t* Source, int64_t Count, uint8_t* Destination, int64_t& OutCount) {
  uint8_t* out = Destination;
  int64_t s = 0;
  int64_t i = 0;
  auto flush = [&](int64_t end) {
    const int64_t n = end - s;
    if (n <= 0) return;
    *out++ = uint8_t(n - 1);
    std::memcpy(out, Source + s, size_t(n));
    out += n;
  };
  while (i < Count) {
    const uint8_t b = Source[i];
    const int64_t lim = std::min<int64_t>(Count - i, 128);
    int64_t r = 1;
    while (r < lim && Source[i + r] == b)
      ++r;
    if (r >= 4) {
      flush(i);
      *out++ = uint8_t(1 - r);
      *out++ = b;
      i += r;
      s = i;
    } else if (i - s == 128) {
      flush(i);
      s = i;
    } else {
      ++i;
    }
  }
  flush(Count);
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
