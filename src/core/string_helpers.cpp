/*
 * Turns numbers, Booleans, sizes and GUIDs into text and back, and holds small helpers for C
 * strings, bit masks, bitmap row sizes and tagged memory blocks. Floating-point output takes its
 * digits from std::to_chars, rounds them as decimal text, arranges them as fixed, general or
 * scientific notation and inserts separators last. IEFloatToGroupedStr and IEIntToGroupedStr
 * follow the process settings, that is the C locale plus an atomic decimal override, while
 * IEFormatInvariant always uses "," and ".". Parsers return the caller's default on bad input,
 * whereas format strings and GUID texts raise EIEException.
 */
#include "core/string_helpers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/rtl/errors.h"
#include "core/rounding.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"

namespace {

// The cast keeps bytes from 0x80 up out of the test. With a signed char they would be negative,
// count as blanks, and trimming would eat the ends of UTF-8 words.
bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string trimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte UTF-8 characters
// pass through unharmed.
char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// ---- Exact decimal text of doubles ----
// Decimal digits of |v| rounded half away from zero, as the classic formatter does. The value is
// first written with enough extra digits that the digit deciding the rounding is exact: a double
// that is not exactly on a decimal boundary lies at least 10^-(2p+19) away from it.

// "123.46" for (123.456, 2): no sign, no grouping.
std::string fixedAbs(double v, int decimals) {
  // to_chars rounds at its own last digit, so that digit must lie far behind the one tested below.
  // 1.005 with 2 decimals is stored as 1.00499..., and the long text shows the 4, giving "1.00"; a
  // text of only three decimals would already have become 1.005 and rounded up.
  const int extra = 2 * decimals + 25;
  // The largest double has 309 integer digits, so 330 leaves room for them and the point before
  // the extra decimals.
  std::string buf(330 + extra, '\0');
  auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, extra);
  std::string s(buf.data(), res.ptr);
  const size_t dot = s.find('.');
  // Integer and kept decimal digits are joined without the point so that a carry can run straight
  // through it.
  std::string digits = s.substr(0, dot) + s.substr(dot + 1, decimals);
  const bool up = s[dot + 1 + decimals] >= '5';
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    // Nines turn to zeros until a digit can take the carry. For 9.99 with 1 decimal, "99" becomes
    // "00" and then gets a leading 1, "100".
    while (i >= 0 && digits[i] == '9')
      digits[i--] = '0';
    if (i >= 0)
      ++digits[i];
    else
      digits.insert(digits.begin(), '1');
  }
  // Measured after rounding because the carry may have added an integer digit: "100" with 1
  // decimal splits into "10" and "0".
  const size_t intLen = digits.size() - decimals;
  if (decimals == 0) return digits;
  return digits.substr(0, intLen) + "." + digits.substr(intLen);
}

bool allZeroDigits(const std::string& s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return false;
  return true;
}

// Signed fixed text; a value that rounds to zero has no sign.
std::string fixedText(double v, int decimals) {
  // The sign is decided from the rounded digits, not from the value, so -0.001 with 2 decimals
  // gives "0.00".
  std::string s = fixedAbs(v, decimals);
  if (std::signbit(v) && !allZeroDigits(s)) s.insert(s.begin(), '-');
  return s;
}

// Significant digits of |v| (Precision of them, half away from zero) and the decimal exponent of
// the first one: 1234.5 with 3 gives "123" and 3.
void sciDigits(double v, int precision, std::string& digits, int& exponent) {
  const int extra = 2 * precision + 25;
  std::string buf(40 + extra, '\0');
  auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific, extra);
  std::string s(buf.data(), res.ptr);
  const size_t e = s.find('e');
  // Drops the point at index 1 of "d.ddde+XX", leaving digits only. The point is sure to be there
  // because extra is at least 25.
  std::string mant = s.substr(0, 1) + s.substr(2, e - 2);
  // from_chars does not accept a plus sign, so it is stepped over; a minus is parsed normally.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  digits = mant.substr(0, precision);
  if (mant[precision] >= '5') {
    int i = precision - 1;
    while (i >= 0 && digits[i] == '9')
      digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      // All kept digits were nines. 9.996 with 3 digits goes from "999" to "000" to "1000";
      // dropping the last zero restores the length and the exponent rises from 0 to 1.
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
}

// The general form of the classic formatter from significant digits: fixed notation unless the
// exponent is at least `precision` or below -4, trailing zeros dropped, "1.5E-5" style otherwise.
std::string generalText(bool negative, std::string digits, int exponent, int precision) {
  // Zeros dropped here lose nothing, since the exponent alone fixes the size of the number; the
  // fixed branch below puts back those an integer needs. One digit is kept so that zero stays "0".
  while (digits.size() > 1 && digits.back() == '0')
    digits.pop_back();
  std::string s = negative ? "-" : "";
  if (exponent >= precision || exponent < -4) {
    s += digits.substr(0, 1);
    if (digits.size() > 1) s += "." + digits.substr(1);
    s += "E" + std::to_string(exponent);
    return s;
  }
  if (exponent < 0) {
    // Exponent -2 with digits "5" needs one zero after the point, giving "0.05".
    s += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const size_t intLen = static_cast<size_t>(exponent) + 1;
    // Too few digits to reach the point are filled with zeros: "12" with exponent 4 becomes
    // "12000". With more digits the point goes inside, so "12345" with exponent 3 becomes
    // "1234.5".
    if (digits.size() <= intLen) {
      s += digits + std::string(intLen - digits.size(), '0');
    } else {
      s += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  }
  return s;
}

std::string nonFiniteText(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// Inserts Sep between groups of three digits of a plain digit string.
std::string groupDigits(const std::string& digits, const std::string& sep) {
  if (sep.empty() || digits.size() <= 3) return digits;
  std::string out;
  // The first group takes the remainder so that the later ones are full: "1234567" has 7 digits,
  // so it starts with 1 and yields "1", "234", "567".
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out = digits.substr(0, first);
  for (size_t i = first; i < digits.size(); i += 3)
    out += sep + digits.substr(i, 3);
  return out;
}

// "-1234.5" -> "-1,234.5" with the given separators.
std::string groupFixed(const std::string& fixed, const std::string& thousands, const std::string& decimal) {
  size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  const size_t dot = fixed.find('.');
  const std::string intPart = fixed.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  std::string out = fixed.substr(0, start) + groupDigits(intPart, thousands);
  if (dot != std::string::npos) out += decimal + fixed.substr(dot + 1);
  return out;
}

// Accepts a finite number only if it fills the whole text, with "." as decimal point in every
// locale. On failure out is left unchanged.
bool parseDouble(const std::string& text, double& out) {
  size_t b = 0;
  if (b < text.size() && text[b] == '+') ++b;
  // from_chars takes a minus but no plus. Since the plus was skipped by hand, "+-5" has to be
  // refused here or it would read as -5.
  if (b >= text.size() || (b > 0 && text[b] == '-')) return false;
  double v = 0;
  auto res = std::from_chars(text.data() + b, text.data() + text.size(), v, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Zero means that no override is set and the locale decides. It is atomic because the setter and
// the readers may run on different threads.
std::atomic<char> gDecimalOverride{0};

} // namespace

// ---- Process format settings ----

char IEGetDecimalSeparator() {
  // Loaded once, so that the value tested and the value returned are the same even if another
  // thread changes it in between.
  const char c = gDecimalOverride.load();
  if (c != 0) return c;
  const lconv* lc = std::localeconv();
  return (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
}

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
  // Uses the shortest digits that read back as the same double, so 0.1 gives "0.1". The 15 passed
  // to generalText rounds nothing; it only sets where exponent notation begins, so 1e15 becomes
  // "1E15".
  if (!std::isfinite(Value)) return nonFiniteText(Value);
  if (Value == 0) return "0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(Value), std::chars_format::scientific);
  const std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  // A one-digit mantissa such as "5e+00" has no point. There e is 1, and e - 2 would wrap to a
  // huge length.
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

// Tries "." as decimal point first, then the first comma in its place. A comma is therefore never
// a thousands separator: "1,234" reads as 1.234, and "1.234,5" turns into "1.234.5" and gives
// Default.
double IEStrToFloatDef(const std::string& S, double Default) {
  std::string t = trimBlanks(S);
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

// Digits is a minimum width, capped at 16, and never shortens the result: 255 with 4 gives "00FF".
// Negative values show their 64-bit two's complement, which is 16 digits.
std::string IEIntToHexA(int64_t Value, int32_t Digits) {
  static const char kHex[] = "0123456789ABCDEF";
  uint64_t u = static_cast<uint64_t>(Value);
  std::string s;
  do {
    s.insert(s.begin(), kHex[u & 0xF]);
    u >>= 4;
  } while (u != 0);
  if (Digits > 16) Digits = 16;
  if (static_cast<int32_t>(s.size()) < Digits) s.insert(0, static_cast<size_t>(Digits) - s.size(), '0');
  return s;
}

// Reads decimal, "$" or "0x" hexadecimal with an optional sign. Leading blanks are skipped, but
// anything after the digits, a trailing blank included, gives Default, as does a value outside 32
// bits.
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
  // Parsing into an unsigned type refuses a second sign, so "--5" gives Default.
  auto res = std::from_chars(S.data() + i, S.data() + S.size(), v, base);
  if (res.ec != std::errc() || res.ptr != S.data() + S.size()) return Default;
  // Hexadecimal texts may name the bit pattern of a negative value ("$FFFFFFFF" is -1).
  if (base == 16 && !negative && v <= 0xFFFFFFFFull) return static_cast<int32_t>(static_cast<uint32_t>(v));
  // The negative range reaches one further, so "-2147483648" is accepted while "2147483648" gives
  // Default.
  const int64_t limit = negative ? 2147483648LL : 2147483647LL;
  if (v > static_cast<uint64_t>(limit)) return Default;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
}

// Significant above 0 keeps that many leading digits and zeroes the rest; 0 or less keeps the
// value exact. With 2, 12345 becomes 12000.
std::string IEIntToGroupedStr(int64_t Value, int32_t Significant) {
  // Negating in unsigned arithmetic also works for the lowest int64_t, whose magnitude does not
  // fit the signed type.
  uint64_t mag = Value < 0 ? 0 - static_cast<uint64_t>(Value) : static_cast<uint64_t>(Value);
  const int len = static_cast<int>(std::to_string(mag).size());
  if (Significant > 0 && len > Significant) {
    uint64_t p = 1;
    for (int i = 0; i < len - Significant; ++i)
      p *= 10;
    uint64_t q = mag / p;
    const uint64_t r = mag % p;
    // Comparing r with p - r avoids doubling r. With 2 digits, 12500 has q 12 and r 500, a tie on
    // an even q, so it stays 12000; 13500 has q 13 and goes to 14000.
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
  if (!allZeroDigits(ten.substr(0, dot))) return fixedText(Value, d);
  size_t first = dot + 1;
  while (first < ten.size() && ten[first] == '0')
    ++first;
  // Nothing is left within ten decimals, as with 1e-12, so the result is a plain zero with d
  // decimals.
  if (first >= ten.size()) return "0." + std::string(static_cast<size_t>(d), '0');
  return ten.substr(0, std::min(ten.size(), first + static_cast<size_t>(d)));
}
} // namespace

// Decimals is held to 0..10 and the text is built with "." throughout; the process separators go
// in only at the end, so the zero stripping need not know them.
void IEFloatToGroupedStr(int32_t Decimals, bool StripZeros, std::string& Text, double Value) {
  if (!std::isfinite(Value)) {
    Text = nonFiniteText(Value);
    return;
  }
  const int d = std::clamp(Decimals, 0, 10);
  // The two paths differ in rounding: with 2 decimals 1.129 is rounded to "1.13", while 0.129 is
  // cut to "0.12".
  std::string fixed = (d == 0 || std::fabs(Value) >= 1) ? fixedText(Value, d) : smallFixed(Value, d);
  // Without the test for a point, stripping would turn "100" into "1".
  if (StripZeros && fixed.find('.') != std::string::npos) {
    while (fixed.back() == '0')
      fixed.pop_back();
    if (fixed.back() == '.') fixed.pop_back();
  }
  if (fixed == "-0") fixed = "0";
  Text = groupFixed(fixed, IEGetThousandSeparator(), std::string(1, IEGetDecimalSeparator()));
}

std::string IEFloatToGroupedStr(int32_t Decimals, bool StripZeros, double Value) {
  std::string s;
  IEFloatToGroupedStr(Decimals, StripZeros, s, Value);
  return s;
}

// The division drops the remainder, so 2047 bytes with a threshold of 1024 shows as "1 KB".
std::string IESizeToKBStr(int64_t Size, int64_t Threshold) {
  if (Size < Threshold) return IEIntToGroupedStr(Size) + " bytes";
  return IEIntToGroupedStr(Size / 1024) + " KB";
}

// Sizes below 10 MB stay in bytes or whole KB; MB and GB get up to two decimals with trailing
// zeros stripped, so 10485760 gives "10 MB".
std::string IEBytesToStr(int64_t Size) {
  if (Size < 10485760) return IESizeToKBStr(Size, 1024);
  if (Size < 1073741824) return IEFloatToGroupedStr(2, true, Size / 1048576.0) + " MB";
  return IEFloatToGroupedStr(2, true, Size / 1073741824.0) + " GB";
}

// Finds a fraction within Tolerance of Value by continued fractions, with the sign carried by Num.
// Den is set to 1 up front for the early returns, so NaN yields 0/1 and whole numbers n/1.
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
  // For 2.5 the first step has a = 2 and gives 2/1; the remainder 0.5 inverts to 2, and the next
  // step gives (2*2+1)/(2*1+0) = 5/2, which is exact. A Tolerance of 0.6 would already stop at
  // 2/1.
  for (int step = 0; step < 64; ++step) {
    const long double a = std::floor(x);
    // With a, h1 and k1 all within 31 bits, the products below cannot overflow int64_t, so the
    // limit on h and k can be tested after computing them.
    if (a > 2147483647.0L) break;
    const int64_t ai = static_cast<int64_t>(a);
    const int64_t h = ai * h1 + h2, k = ai * k1 + k2;
    if (h > 2147483647 || k > 2147483647) break;
    // Stored before the exit tests, so a later step that overflows leaves the last fraction that
    // fitted.
    bestH = h;
    bestK = k;
    if (std::fabs(x0 - static_cast<long double>(h) / k) <= Tolerance) break;
    const long double frac = x - a;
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

// Case is ignored but blanks are not trimmed, so " 1" gives Default.
bool IEStrToBool(const std::string& S, bool Default) {
  const std::string u = IEAnsiUpperCase(S);
  if (u == "1" || u == "TRUE" || u == "T") return true;
  if (u == "0" || u == "FALSE" || u == "F") return false;
  return Default;
}
bool IEStrToBoolW(const std::string& S, bool Default) {
  return IEStrToBool(S, Default);
}

// ---- Invariant Format ----

namespace {

[[noreturn]] void formatError(const std::string& format) {
  throw EIEException("Format '" + format + "' invalid or incompatible with argument");
}

// One parsed "%" field. A width or precision of -1 means it was not given, which the conversions
// replace with their own defaults.
struct FormatField {
  bool left = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

// Walks the format text once, pulling arguments through the shared cursor fNext. It holds
// references to the format and the arguments, so both must outlive it; IEFormatInvariant uses it
// only as a temporary within one call.
class InvariantFormatter {
public:
  InvariantFormatter(const std::string& format, const std::vector<TIEFormatArg>& args)
      : fFormat(format), fArgs(args) {}

  std::string Run() {
    std::string out;
    size_t i = 0;
    while (i < fFormat.size()) {
      const char c = fFormat[i++];
      if (c != '%') {
        out += c;
        continue;
      }
      if (i < fFormat.size() && fFormat[i] == '%') {
        out += '%';
        ++i;
        continue;
      }
      FormatField field = parseField(i);
      out += pad(formatOne(field), field);
    }
    return out;
  }

private:
  // Returns -1 when there are no digits. A "*" takes the number from the next argument, so in
  // "%*d" the width argument comes before the value.
  int readNumber(size_t& i) {
    if (i < fFormat.size() && fFormat[i] == '*') {
      ++i;
      const TIEFormatArg& a = next();
      if (!std::holds_alternative<int64_t>(a)) formatError(fFormat);
      return static_cast<int>(std::get<int64_t>(a));
    }
    int v = -1;
    while (i < fFormat.size() && fFormat[i] >= '0' && fFormat[i] <= '9') {
      v = (v < 0 ? 0 : v) * 10 + (fFormat[i++] - '0');
      // Stops the number long before the int could overflow.
      if (v > 100000) formatError(fFormat);
    }
    return v;
  }

  // Reads the parts in the order index, "-", width, "." precision, type. On return i stands behind
  // the type letter, where Run goes on.
  FormatField parseField(size_t& i) {
    FormatField field;
    // An explicit argument index "N:" comes first.
    size_t j = i;
    // Looks ahead without moving i, because leading digits are an index only if ":" follows and a
    // width otherwise.
    while (j < fFormat.size() && fFormat[j] >= '0' && fFormat[j] <= '9')
      ++j;
    if (j > i && j < fFormat.size() && fFormat[j] == ':') {
      size_t k = i;
      // Moves the shared cursor, so later fields continue from there: "%0:d %d" prints arguments 0
      // and 1. An index past the end is caught by next().
      fNext = static_cast<size_t>(readNumber(k));
      i = j + 1;
    }
    if (i < fFormat.size() && fFormat[i] == '-') {
      field.left = true;
      ++i;
    }
    field.width = readNumber(i);
    if (i < fFormat.size() && fFormat[i] == '.') {
      ++i;
      field.precision = readNumber(i);
      // A bare "." means precision 0, and a negative "*" precision is treated the same way.
      if (field.precision < 0) field.precision = 0;
    }
    if (i >= fFormat.size()) formatError(fFormat);
    field.type = lowerAscii(fFormat[i++]);
    return field;
  }

  const TIEFormatArg& next() {
    if (fNext >= fArgs.size()) formatError(fFormat);
    return fArgs[fNext++];
  }

  int64_t intArg() {
    const TIEFormatArg& a = next();
    if (!std::holds_alternative<int64_t>(a)) formatError(fFormat);
    return std::get<int64_t>(a);
  }

  double floatArg() {
    const TIEFormatArg& a = next();
    if (std::holds_alternative<double>(a)) return std::get<double>(a);
    if (std::holds_alternative<int64_t>(a)) return static_cast<double>(std::get<int64_t>(a));
    formatError(fFormat);
  }

  std::string formatOne(const FormatField& field) {
    // The cap bounds the digits requested from the float conversions and the zero padding; a
    // precision of -1 stays -1.
    const int prec = std::min(field.precision, 40);
    switch (field.type) {
    case 'd': {
      const int64_t v = intArg();
      uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      std::string digits = std::to_string(mag);
      // Precision is a minimum digit count without the sign, so "%.5d" of -42 gives "-00042".
      if (prec > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      return v < 0 ? "-" + digits : digits;
    }
    case 'u': {
      const int64_t v = intArg();
      // Negative values that fit 32 bits are shown as 32-bit unsigned, so -1 prints 4294967295;
      // lower ones use all 64 bits.
      const uint64_t u = (v < 0 && v >= INT32_MIN) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
      std::string digits = std::to_string(u);
      if (prec > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      return digits;
    }
    case 'x': {
      const int64_t v = intArg();
      // The same 32-bit rule as for "u": -1 gives "FFFFFFFF" rather than sixteen digits.
      const int64_t bits = (v < 0 && v >= INT32_MIN) ? static_cast<int64_t>(static_cast<uint32_t>(v)) : v;
      return IEIntToHexA(bits, prec < 0 ? 0 : prec);
    }
    case 'f':
    case 'n': {
      const double v = floatArg();
      if (!std::isfinite(v)) return nonFiniteText(v);
      const std::string s = fixedText(v, prec < 0 ? 2 : prec);
      return field.type == 'n' ? groupFixed(s, ",", ".") : s;
    }
    case 'e': {
      const double v = floatArg();
      if (!std::isfinite(v)) return nonFiniteText(v);
      return scientific(v, prec < 0 ? 15 : std::max(prec, 1));
    }
    case 'g': {
      const double v = floatArg();
      if (!std::isfinite(v)) return nonFiniteText(v);
      if (v == 0) return "0";
      const int p = prec < 0 ? 15 : std::max(prec, 1);
      std::string digits;
      int exponent = 0;
      sciDigits(v, p, digits, exponent);
      return generalText(v < 0, digits, exponent, p);
    }
    case 's': {
      const TIEFormatArg& a = next();
      if (!std::holds_alternative<std::string>(a)) formatError(fFormat);
      const std::string& s = std::get<std::string>(a);
      // Precision cuts the string by bytes, not by characters; pad() measures the width in bytes
      // too.
      return prec >= 0 && static_cast<size_t>(prec) < s.size() ? s.substr(0, static_cast<size_t>(prec)) : s;
    }
    default:
      formatError(fFormat);
    }
  }

  // "-1.50000000000000E+000": Precision significant digits, a signed exponent of at least three.
  static std::string scientific(double v, int precision) {
    std::string digits;
    int exponent = 0;
    if (v == 0) {
      digits = std::string(static_cast<size_t>(precision), '0');
    } else {
      sciDigits(v, precision, digits, exponent);
    }
    std::string s = std::signbit(v) && v != 0 ? "-" : "";
    s += digits.substr(0, 1);
    if (digits.size() > 1) s += "." + digits.substr(1);
    std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
    if (e.size() < 3) e.insert(0, 3 - e.size(), '0');
    return s + "E" + (exponent < 0 ? "-" : "+") + e;
  }

  static std::string pad(const std::string& s, const FormatField& field) {
    // Covers a missing width (-1) and a negative "*" width as well: neither pads, and text longer
    // than the width is never cut.
    if (field.width <= static_cast<int>(s.size())) return s;
    const std::string fill(static_cast<size_t>(field.width) - s.size(), ' ');
    return field.left ? s + fill : fill + s;
  }

  const std::string& fFormat;
  const std::vector<TIEFormatArg>& fArgs;
  size_t fNext = 0;
};

} // namespace

std::string IEFormatInvariant(const std::string& Format, const std::vector<TIEFormatArg>& Args) {
  return InvariantFormatter(Format, Args).Run();
}
std::string IEFormatInvariantA(const std::string& Format, const std::vector<TIEFormatArg>& Args) {
  return IEFormatInvariant(Format, Args);
}

// ---- Strings ----

std::string IERemoveControlChars(const std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (char c : S) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 128 up are kept, so multi-byte UTF-8 characters stay whole.
    if (u >= 32 && u != 127) out += c;
  }
  return out;
}
std::string IERemoveControlCharsW(const std::string& S) {
  return IERemoveControlChars(S);
}

size_t IEStrLenA(const char* S) {
  return S ? std::strlen(S) : 0;
}

size_t IEStrLenW(const char16_t* S) {
  size_t n = 0;
  if (S)
    while (S[n] != 0)
      ++n;
  return n;
}

// A null Source counts as empty. The length is taken before copying and memmove is used, so the
// two may overlap; Dest needs room for the length plus the terminator.
char* IEStrCopyA(char* Dest, const char* Source) {
  const size_t n = IEStrLenA(Source);
  if (n) std::memmove(Dest, Source, n);
  Dest[n] = 0;
  return Dest;
}

char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source) {
  const size_t n = IEStrLenW(Source);
  if (n) std::memmove(Dest, Source, n * sizeof(char16_t));
  Dest[n] = 0;
  return Dest;
}

char* IEStrPCopyA(char* Dest, const std::string& Source) {
  if (!Source.empty()) std::memmove(Dest, Source.data(), Source.size());
  Dest[Source.size()] = 0;
  return Dest;
}

char16_t* IEStrPCopyW(char16_t* Dest, const std::u16string& Source) {
  if (!Source.empty()) std::memmove(Dest, Source.data(), Source.size() * sizeof(char16_t));
  Dest[Source.size()] = 0;
  return Dest;
}

// Each byte becomes the code unit of the same value, 0xE9 giving U+00E9. The unsigned cast
// prevents sign extension to 0xFFE9. Dest needs one unit more than Source has.
void IEArrayOfAnsiCharToPWideChar(const TIEArrayOfAnsiChar& Source, char16_t* Dest) {
  for (size_t i = 0; i < Source.size(); ++i)
    Dest[i] = static_cast<char16_t>(static_cast<unsigned char>(Source[i]));
  Dest[Source.size()] = 0;
}

void IECopyArrayOfByte(const TIEArrayOfByte& Source, TIEArrayOfByte& Dest) {
  Dest.assign(Source.begin(), Source.end());
}

// The copy comes from malloc and belongs to the caller, who releases it with free. Null is
// returned for a null S and when allocation fails.
char* IEStrDupA(const char* S) {
  if (!S) return nullptr;
  const size_t n = std::strlen(S);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, S, n + 1);
  return p;
}

char16_t* IEStrDupW(const char16_t* S) {
  if (!S) return nullptr;
  const size_t n = IEStrLenW(S);
  char16_t* p = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
  if (p) std::memcpy(p, S, (n + 1) * sizeof(char16_t));
  return p;
}

std::string IEAnsiTrim(const std::string& S) {
  return trimBlanks(S);
}

// Index is 1-based. One below 1 is raised to 1 without shortening Count, so ("abc", -1, 2) gives
// "ab"; a Count past the end is cut to what is there.
std::string IECopyA(const std::string& S, int32_t Index, int32_t Count) {
  if (Index < 1) Index = 1;
  if (Count <= 0 || static_cast<size_t>(Index) > S.size()) return std::string();
  return S.substr(static_cast<size_t>(Index) - 1, static_cast<size_t>(Count));
}

int32_t IEPosA(const std::string& Sub, const std::string& S) {
  return IEPosEx(Sub, S, 1);
}

// Offset and result are 1-based and 0 means not found, also for an empty Sub. Searching "abcb" for
// "b" from 3 returns 4, counted from the start of S and not from Offset.
int32_t IEPosEx(const std::string& Sub, const std::string& S, int32_t Offset) {
  if (Sub.empty() || Offset < 1 || static_cast<size_t>(Offset) > S.size()) return 0;
  const size_t p = S.find(Sub, static_cast<size_t>(Offset) - 1);
  return p == std::string::npos ? 0 : static_cast<int32_t>(p) + 1;
}

std::string IEAnsiUpperCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    c = upperAscii(c);
  return r;
}

std::string IEAnsiLowerCase(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    c = lowerAscii(c);
  return r;
}

std::string IEConcatWithSep(const std::string& A, const std::string& B, const std::string& Sep) {
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + Sep + B;
}

// ---- GUID ----

std::string IEGUIDToStr(const TGUID& GUID, const std::string& Open, const std::string& Sep,
                        const std::string& Close) {
  std::string s = Open;
  s += IEAnsiLowerCase(IEIntToHexA(GUID.D1, 8)) + Sep;
  s += IEAnsiLowerCase(IEIntToHexA(GUID.D2, 4)) + Sep;
  s += IEAnsiLowerCase(IEIntToHexA(GUID.D3, 4)) + Sep;
  for (int i = 0; i < 8; ++i) {
    if (i == 2) s += Sep;
    s += IEAnsiLowerCase(IEIntToHexA(GUID.D4[i], 2));
  }
  return s + Close;
}

TGUID IEStrToGUID(const std::string& S) {
  auto bad = [&S]() -> TGUID { throw EIEException("Invalid GUID text: " + S); };
  // The length is tested first, which makes the fixed indexes here and the offsets below valid.
  if (S.size() != 38 || S[0] != '{' || S[37] != '}' || S[9] != '-' || S[14] != '-' || S[19] != '-' ||
      S[24] != '-')
    return bad();
  auto hex = [&](size_t pos, size_t len) -> uint64_t {
    uint64_t v = 0;
    auto res = std::from_chars(S.data() + pos, S.data() + pos + len, v, 16);
    // from_chars stops at the first character that is not a hex digit, so the end pointer must be
    // checked to be sure the whole group was read.
    if (res.ec != std::errc() || res.ptr != S.data() + pos + len) bad();
    return v;
  };
  for (size_t i = 1; i < 37; ++i)
    if (S[i] == '+' || S[i] == ' ') return bad();
  TGUID g;
  g.D1 = static_cast<uint32_t>(hex(1, 8));
  g.D2 = static_cast<uint16_t>(hex(10, 4));
  g.D3 = static_cast<uint16_t>(hex(15, 4));
  g.D4[0] = static_cast<uint8_t>(hex(20, 2));
  g.D4[1] = static_cast<uint8_t>(hex(22, 2));
  for (size_t i = 0; i < 6; ++i)
    g.D4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
  return g;
}

bool IEIsEqualGUID(const TGUID& A, const TGUID& B) {
  return A.D1 == B.D1 && A.D2 == B.D2 && A.D3 == B.D3 && std::memcmp(A.D4, B.D4, 8) == 0;
}

// ---- Bytes and bits ----

uint32_t IEReverseBits32(uint32_t V) {
  V = IESwapDWord(V);
  V = ((V >> 1) & 0x55555555u) | ((V & 0x55555555u) << 1);
  V = ((V >> 2) & 0x33333333u) | ((V & 0x33333333u) << 2);
  V = ((V >> 4) & 0x0F0F0F0Fu) | ((V & 0x0F0F0F0Fu) << 4);
  return V;
}

// One more than the index of the lowest set bit, which leaves 0 free for an empty mask: 0xF800
// gives 12.
int32_t IEBitMaskShift(uint32_t Mask) {
  return Mask == 0 ? 0 : std::countr_zero(Mask) + 1;
}

// Counts only the unbroken run of ones from the lowest set bit: 0xF800 gives 5, and binary 1011
// gives 2.
int32_t IEBitMaskLength(uint32_t Mask) {
  return Mask == 0 ? 0 : std::countr_one(Mask >> std::countr_zero(Mask));
}

// A single-bit mask gives the index of its bit, a wider one the index above its top bit: 0x8000
// gives 15, 0xF800 gives 16, and an empty mask -1.
int32_t IEBitMaskTop(uint32_t Mask) {
  if (Mask == 0) return -1;
  const int32_t top = 31 - std::countl_zero(Mask);
  return std::popcount(Mask) == 1 ? top : top + 1;
}

// Bytes per row, with Alignment in bits. Five 24-bit pixels are 120 bits: alignment 32 gives (151
// / 8) & ~3 = 16 bytes, alignment 8 gives 15. Invalid arguments give 0.
int64_t BitmapRowLength(int64_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  if (Width < 0 || BitsPerPixel <= 0 || Alignment <= 0) return 0;
  const int64_t bits = Width * BitsPerPixel;
  if (Alignment == 32) return ((bits + 31) / 8) & ~int64_t(3);
  return (Alignment / 8) * ((bits + Alignment - 1) / Alignment);
}

int32_t IEVCLPixelFormatToBitCount(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case pf1bit:
    return 1;
  case pf4bit:
    return 4;
  case pf8bit:
    return 8;
  case pf15bit:
    return 15;
  case pf16bit:
    return 16;
  case pf24bit:
    return 24;
  case pf32bit:
    return 32;
  default:
    return 0;
  }
}

// pf4bit shares the 8-bit palette format, and everything beyond 8 bits, pf32bit included, maps to
// ie24RGB.
TIEPixelFormat IEVCLPixelFormatToIE(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case pf1bit:
    return ie1g;
  case pf4bit:
  case pf8bit:
    return ie8p;
  default:
    return ie24RGB;
  }
}

// A format without a known bit count yields 0 bits, which BitmapRowLength turns into a row length
// of 0.
int64_t IETBitmapRowLength(int64_t Width, TPixelFormat PixelFormat) {
  return BitmapRowLength(Width, IEVCLPixelFormatToBitCount(PixelFormat), 32);
}

void IEPixelFormatToVisionType(TIEPixelFormat PixelFormat, uint32_t& Depth, int32_t& Channels) {
  // Preset to 8-bit with three channels, so each case sets only what differs.
  Depth = 0;
  Channels = 3;
  switch (PixelFormat) {
  case ie1g:
    Depth = 0xA0000001u;
    Channels = 1;
    break;
  case ie8p:
  case ie8g:
    Channels = 1;
    break;
  case ie16g:
    Depth = 2;
    Channels = 1;
    break;
  case ie32f:
    Depth = 5;
    Channels = 1;
    break;
  case ieCMYK:
  case ie32RGB:
    Channels = 4;
    break;
  case ie48RGB:
    Depth = 2;
    break;
  default:
    break; // ie24RGB, ieCIELab, ieNull: 8-bit, three channels
  }
}

// Not a full inverse of IEPixelFormatToVisionType, which maps several formats to one pair: ie8p
// comes back as ie8g and ieCMYK as ie32RGB. Unknown pairs give ieNull.
TIEPixelFormat ZURidezoTypeToPixelFormat(uint32_t Depth, int32_t Channels) {
  if (Depth == 0xA0000001u && Channels == 1) return ie1g;
  if (Depth == 0) {
    if (Channels == 1) return ie8g;
    if (Channels == 3) return ie24RGB;
    if (Channels == 4) return ie32RGB;
  }
  if (Depth == 2 && Channels == 1) return ie16g;
  if (Depth == 2 && Channels == 3) return ie48RGB;
  if (Depth == 5 && Channels == 1) return ie32f;
  return ieNull;
}

// Computes 2 to the power Bits * Count, so 8 and 2 give 65536. From 64 bits on the result is 0, as
// the value no longer fits and shifting by 64 or more is undefined.
uint64_t IEShiftPower(int32_t Bits, int32_t Count) {
  if (Count < 1) return 1;
  if (Bits < 0) return 0;
  const int64_t total = int64_t(Bits) * Count;
  return total >= 64 ? 0 : (uint64_t(1) << total);
}

// Whole exponents use repeated squaring, which also works for a negative Base; 3 to the 5th
// multiplies 3 by 81. Other exponents go through log2, where a negative Base gives NaN.
double IEPower(double Base, double Exponent) {
  if (Exponent == std::trunc(Exponent) && std::fabs(Exponent) < 2147483647.0) {
    int64_t n = static_cast<int64_t>(std::fabs(Exponent));
    double result = 1, b = Base;
    while (n > 0) {
      if (n & 1) result *= b;
      b *= b;
      n >>= 1;
    }
    return Exponent < 0 ? 1 / result : result;
  }
  return std::exp2(Exponent * std::log2(Base));
}

// ---- Memory blocks ----

namespace {
// The allocator tag sits in a 16-byte prefix so that the block handed out keeps the heap's
// alignment for any element type.
constexpr size_t kAutoPrefix = 16;
// Blocks of this size (1 MiB) or more are allocated as the global kind even when ForceGlobal is
// false.
constexpr int64_t kAutoHeapLimit = 0x100000;
} // namespace

// Returns a zeroed block, or null on failure or a negative Size. Size 0 still gets one byte, so
// null does not stand for an empty block.
void* IEGlobalAlloc(int64_t Size) {
  if (Size < 0 || static_cast<uint64_t>(Size) > std::numeric_limits<size_t>::max() / 2) return nullptr;
  return std::calloc(Size == 0 ? 1 : static_cast<size_t>(Size), 1);
}

void IEGlobalFree(void*& P) {
  std::free(P);
  P = nullptr;
}

// Only the global kind is zeroed; a smaller block holds undefined bytes unless ForceGlobal is set.
// The pointer returned lies 16 bytes into the allocation, so it must go back through IEAutoFree
// and not through free or IEGlobalFree.
void* IEAutoAlloc(bool ForceGlobal, int64_t Size) {
  // Limiting Size to half of size_t also keeps the addition of the prefix below from wrapping.
  if (Size < 0 || static_cast<uint64_t>(Size) > std::numeric_limits<size_t>::max() / 2) return nullptr;
  const bool global = ForceGlobal || Size >= kAutoHeapLimit;
  const size_t total = static_cast<size_t>(Size) + kAutoPrefix;
  uint8_t* base = static_cast<uint8_t*>(global ? std::calloc(total, 1) : std::malloc(total));
  if (!base) return nullptr;
  base[0] = global ? 1 : 0;
  return base + kAutoPrefix;
}

// Steps back over the prefix to the address the heap knows. Both kinds are released the same way,
// so the tag is not read, and clearing P makes a second call harmless.
void IEAutoFree(void*& P) {
  if (!P) return;
  std::free(static_cast<uint8_t*>(P) - kAutoPrefix);
  P = nullptr;
}

// Reads the tag in front of the block, 1 for global and 0 otherwise, so P must be null or a live
// pointer from IEAutoAlloc.
uint8_t IEAutoAllocKind(const void* P) {
  return P ? *(static_cast<const uint8_t*>(P) - kAutoPrefix) : 0;
}
