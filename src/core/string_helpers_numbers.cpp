// Number and Boolean text, and the process's separators.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/string_helpers.h"
#include "platform/rtl/endian.h"
#include "core/string_helpers_internal.h"
#include "platform/rtl/sysutils.h"

using namespace strhelp;

namespace {

// Zero stands for "no override" and leaves the choice to the C locale.
std::atomic<char> gDecimalOverride{0};

} // namespace

// ---- Process format settings ----

char IEGetDecimalSeparator() {
  // Loaded once, so the value tested is the value returned even if another thread sets it in
  // between.
  const char c = gDecimalOverride.load();
  if (c != 0) return c;
  const lconv* lc = std::localeconv();
  return (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
}

// Passing 0 goes back to the separator of the locale.
void IESetDecimalSeparator(char Separator) {
  gDecimalOverride.store(Separator);
}

// May be empty, as in the "C" locale; groupDigits then leaves the digits ungrouped.
std::string IEGetThousandSeparator() {
  const lconv* lc = std::localeconv();
  return (lc && lc->thousands_sep) ? std::string(lc->thousands_sep) : std::string();
}

// ---- Number and Boolean text ----

std::string IEFloatToStr(double Value) {
  if (!std::isfinite(Value)) return nonFiniteText(Value);
  if (Value == 0) return "0";
  char buf[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double, so
  // nothing is rounded to 15 digits. The 15 passed to generalText only sets where the exponent
  // form begins: 1e14 is written out, 1e15 becomes "1E15".
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific);
  const std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  // A one-digit mantissa has no point, as in "5e-05"; the 'e' is then at index 1 and there is no
  // fraction to copy.
  std::string digits = s.substr(0, 1) + (e > 1 ? s.substr(2, e - 2) : std::string());
  int exponent = 0;
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  return generalText(Value < 0, digits, exponent, 15);
}
std::string IEFloatToStrA(double Value) {
  return IEFloatToStr(Value);
}
std::string IEFloatToStrW(double Value) {
  return IEFloatToStr(Value);
}

// Tries the text as it stands, then with its first comma as the decimal point. "1,5" gives 1.5,
// while "1,234.5" turns into "1.234.5" and yields Default.
double IEStrToFloatDef(const std::string& S, double Default) {
  std::string t = Trim(S);
  double v = 0;
  if (parseDouble(t, v)) return v;
  const size_t comma = t.find(',');
  if (comma == std::string::npos) return Default;
  t[comma] = '.';
  return parseDouble(t, v) ? v : Default;
}
double IEStrToFloatDefA(const std::string& S, double Default) {
  return IEStrToFloatDef(S, Default);
}
double IEStrToFloatDefW(const std::string& S, double Default) {
  return IEStrToFloatDef(S, Default);
}
double IEStrToFloatDefS(const std::string& S, double Default) {
  return IEStrToFloatDef(S, Default);
}

std::string IEIntToStrA(int64_t Value) {
  return std::to_string(Value);
}

std::string IEIntToHexA(int64_t Value, int32_t Digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // Unsigned, so a negative value shows its 64-bit pattern and the shifts bring in zeros, which
  // ends the loop.
  uint64_t u = static_cast<uint64_t>(Value);
  std::string s;
  // The body runs at least once, so zero gives "0" and not an empty text.
  do {
    s.insert(s.begin(), kHex[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  if (Digits > 16) Digits = 16;
  if (static_cast<int32_t>(s.size()) < Digits) s.insert(0, static_cast<size_t>(Digits) - s.size(), '0');
  return s;
}

// Accepts leading blanks, one sign and a "$" or "0x" prefix. Trailing characters, blanks included,
// lead to Default, as does a value outside 32 bits.
int32_t IEStrToIntDefA(const std::string& S, int32_t Default) {
  size_t i = 0;
  while (i < S.size() && isBlank(S[i]))
    ++i;
  bool negative = false;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) negative = S[i++] == '-';
  int base = 10;
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= S.size()) return Default;
  uint64_t v = 0;
  // Parsing into an unsigned type makes from_chars refuse a second minus, so "--5" yields Default.
  auto res = std::from_chars(S.data() + i, S.data() + S.size(), v, base);
  if (res.ec != std::errc() || res.ptr != S.data() + S.size()) return Default;
  // Hexadecimal texts may name the bit pattern of a negative value ("$FFFFFFFF" is -1).
  if (base == 16 && !negative && v <= 0xFFFFFFFFull) return static_cast<int32_t>(static_cast<uint32_t>(v));
  // The negative range reaches one further, so "-2147483648" is valid and "2147483648" is not.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  if (v > static_cast<uint64_t>(limit)) return Default;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
}

std::string IEIntToGroupedStr(int64_t Value, int32_t Significant) {
  // Magnitude in unsigned form, so that the lowest int64_t has one and rounding up to 10^19 still
  // fits.
  uint64_t mag = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  const int len = static_cast<int>(std::to_string(mag).size());
  if (Significant > 0 && len > Significant) {
    // p is the weight of the last digit kept. 12345 with 3 significant digits gives p 100, q 123
    // and r 45, which rounds down to 12300; 12350 is a tie with an odd q and goes up to 12400.
    uint64_t p = 1;
    for (int i = 0; i < len - Significant; ++i)
      p *= 10;
    uint64_t q = mag / p;
    const uint64_t r = mag % p;
    if (r > p - r || (r == p - r && (q & 1))) ++q; // halves to even
    mag = q * p;
  }
  std::string s = groupDigits(std::to_string(mag), IEGetThousandSeparator());
  return (Value < 0 && mag != 0) ? "-" + s : s;
}
std::string IEIntToGroupedStrA(int64_t Value, int32_t Significant) {
  return IEIntToGroupedStr(Value, Significant);
}

namespace {
// Below 1 the digits after the leading zeros count: 0.000123456 with 2 decimals keeps "0.00012".
// The ten-decimal text is cut, not rounded; a value that rounds up to 1 takes the usual path.
std::string smallFixed(double Value, int d) {
  const std::string ten = fixedText(Value, 10);
  const size_t dot = ten.find('.');
  // Rounding to ten decimals can carry into the integer part: 0.99999999999 becomes "1.0000000000"
  // and is then formatted as usual.
  if (!allZeroDigits(ten.substr(0, dot))) return fixedText(Value, d);
  size_t first = dot + 1;
  while (first < ten.size() && ten[first] == '0')
    ++first;
  // Nothing is left within ten decimals, so 1e-12 with 2 decimals gives "0.00".
  if (first >= ten.size()) return "0." + std::string(static_cast<size_t>(d), '0');
  return ten.substr(0, std::min(ten.size(), first + static_cast<size_t>(d)));
}
} // namespace

void IEFloatToGroupedStr(int32_t Decimals, bool StripZeros, std::string& Text, double Value) {
  if (!std::isfinite(Value)) {
    Text = nonFiniteText(Value);
    return;
  }
  const int d = std::clamp(Decimals, 0, 10);
  std::string fixed = (d == 0 || std::fabs(Value) >= 1) ? fixedText(Value, d) : smallFixed(Value, d);
  // Without the test for a point, the loop would strip zeros of an integer and turn "100" into
  // "1".
  if (StripZeros && fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0')
      fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  if (fixed == "-0") fixed = "0";
  // Separators go in last, because the steps above rely on "." as the point and on ungrouped
  // digits.
  Text = groupFixed(fixed, IEGetThousandSeparator(), std::string(1, IEGetDecimalSeparator()));
}

std::string IEFloatToGroupedStr(int32_t Decimals, bool StripZeros, double Value) {
  std::string s;
  IEFloatToGroupedStr(Decimals, StripZeros, s, Value);
  return s;
}

std::string IESizeToKBStr(int64_t Size, int64_t Threshold) {
  if (Size < Threshold) return IEIntToGroupedStr(Size) + " bytes";
  // The division drops the remainder, so 2047 bytes count as 1 KB.
  return IEIntToGroupedStr(Size / 1024) + " KB";
}

std::string IEBytesToStr(int64_t Size) {
  // Sizes below 10 MB stay in KB, or in bytes below 1024; above that, two decimals are used with
  // trailing zeros stripped, so 15728640 gives "15 MB".
  if (Size < 10485760) return IESizeToKBStr(Size, 1024);
  if (Size < 1073741824) return IEFloatToGroupedStr(2, true, Size / 1048576.0) + " MB";
  return IEFloatToGroupedStr(2, true, Size / 1073741824.0) + " GB";
}

// Walks the continued fraction of |Value| until a convergent is within Tolerance or the next one
// would not fit in 32 bits. 3.14159 with tolerance 0.01 gives 3/1, then 7*3+1 over 7*1+0, and
// stops at 22/7. NaN gives 0/1.
void IEFloatToRational(int32_t& Num, int32_t& Den, double Value, double Tolerance) {
  const int32_t sign = Value < 0 ? -1 : 1;
  const long double x0 = std::fabs(static_cast<long double>(Value));
  Den = 1;
  if (std::isnan(Value)) {
    Num = 0;
    return;
  }
  if (x0 > 1e19L) {
    Num = sign * 999999999;
    return;
  }
  // The range checks must come before the casts to int32_t and int64_t below, which need a value
  // that fits.
  if (x0 > 2147483647.0L) {
    Num = sign * 2147483647;
    return;
  }
  if (x0 == std::floor(x0)) {
    Num = sign * static_cast<int32_t>(x0);
    return;
  }
  if (x0 < 1e-19L) {
    Num = sign;
    Den = 999999999;
    return;
  }
  // Convergents h/k of the continued fraction, kept while both fit in 32 bits.
  int64_t h1 = 1, h2 = 0, k1 = 0, k2 = 1;
  long double x = x0;
  int64_t bestH = static_cast<int64_t>(std::floor(x0)), bestK = 1;
  for (int step = 0; step < 64; ++step) {
    const long double a = std::floor(x);
    // Checked before the cast; with a, h1 and k1 all within 32 bits, the products below fit in
    // int64_t.
    if (a > 2147483647.0L) break;
    const int64_t ai = static_cast<int64_t>(a);
    const int64_t h = ai * h1 + h2, k = ai * k1 + k2;
    // Leaves bestH and bestK at the last convergent that fitted.
    if (h > 2147483647 || k > 2147483647) break;
    bestH = h;
    bestK = k;
    if (std::fabs(x0 - static_cast<long double>(h) / k) <= Tolerance) break;
    const long double frac = x - a;
    // The expansion has ended, and going on would divide by zero.
    if (frac <= 0) break;
    x = 1 / frac;
    h2 = h1;
    h1 = h;
    k2 = k1;
    k1 = k;
  }
  Num = sign * static_cast<int32_t>(bestH);
  Den = static_cast<int32_t>(bestK);
}

std::string IEBoolToStr(bool Value) {
  return Value ? "1" : "0";
}
std::string IEBoolToStrW(bool Value) {
  return IEBoolToStr(Value);
}
std::string IEBoolToTrueFalse(bool Value) {
  return Value ? "true" : "false";
}

// Case is ignored but blanks are not trimmed, so " 1" yields Default.
bool IEStrToBool(const std::string& S, bool Default) {
  const std::string u = IEAnsiUpperCase(S);
  if (u == "1" || u == "TRUE" || u == "T") return true;
  if (u == "0" || u == "FALSE" || u == "F") return false;
  return Default;
}
bool IEStrToBoolW(const std::string& S, bool Default) {
  return IEStrToBool(S, Default);
}
