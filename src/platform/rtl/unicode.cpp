#include "platform/rtl/unicode.h"

void IEAppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(char(c));
  } else if (c < 0x800) {
    out.push_back(char(0xC0 | (c >> 6)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(char(0xE0 | (c >> 12)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (c >> 18)));
    out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(char(0x80 | (c & 0x3F)));
  }
}

// Decodes one code point at s[i], advancing i. An ill-formed sequence (stray continuation byte,
// overlong form, surrogate, beyond U+10FFFF, cut short) yields one U+FFFD for its longest valid
// prefix, the usual practice of converters.
char32_t IENextUtf8(const std::string& s, size_t& i, bool& ok) {
  const auto b0 = uint8_t(s[i++]);
  ok = true;
  if (b0 < 0x80) return b0;
  int extra;
  char32_t c;
  uint8_t lo = 0x80, hi = 0xBF; // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    extra = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    extra = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ok = false;
    return IEReplacementChar;
  }
  for (int k = 0; k < extra; ++k) {
    const uint8_t b = i < s.size() ? uint8_t(s[i]) : 0;
    const bool fits = i < s.size() && (k == 0 ? b >= lo && b <= hi : (b & 0xC0) == 0x80);
    if (!fits) {
      ok = false;
      return IEReplacementChar;
    }
    c = (c << 6) | (b & 0x3F);
    ++i;
  }
  return c;
}

std::u16string IEUtf8ToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  bool ok;
  while (i < s.size()) {
    const char32_t c = IENextUtf8(s, i, ok);
    if (c >= 0x10000) {
      out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

// Pairs surrogates; a lone surrogate becomes U+FFFD.
std::string IEUtf16ToUtf8(const std::u16string& w) {
  std::string out;
  out.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    char32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = IEReplacementChar;
    }
    IEAppendUtf8(out, c);
  }
  return out;
}

bool IEIsValidUtf8(const std::string& s) {
  size_t i = 0;
  bool ok = true;
  while (i < s.size() && ok)
    IENextUtf8(s, i, ok);
  return ok;
}

// Text from a Windows system arrives in its ANSI code page, Windows-1252 for the western
// languages; everything valid as UTF-8 is taken as written here.
std::string IEUtf8OrWindows1252(const std::string& s) {
  if (IEIsValidUtf8(s)) return s;
  static constexpr char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  for (unsigned char b : s)
    IEAppendUtf8(out, b >= 0x80 && b < 0xA0 ? k80[b - 0x80] : b);
  return out;
}

std::string IEUtf16ToUtf8(const char16_t* p, size_t count) {
  return IEUtf16ToUtf8(std::u16string(p, count));
}
