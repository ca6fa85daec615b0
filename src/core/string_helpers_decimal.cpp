// The exact decimal text of doubles the number and format helpers build on: decimal digits of |v|
// rounded half away from zero, as the classic formatter does. The value is first written with
// enough extra digits that the digit deciding the rounding is exact: a double that is not exactly
// on a decimal boundary lies at least 10^-(2p+19) away from it.
#include <charconv>
#include <cmath>
#include <string>

#include "core/string_helpers_internal.h"

namespace {

// "123.46" for (123.456, 2): no sign, no grouping.
std::string fixedAbs(double v, int decimals) {
  const int extra = 2 * decimals + 25;
  // The largest finite double has 309 integer digits, so 330 plus the decimals also leaves room
  // for the point and to_chars cannot run out of space.
  std::string buf(330 + extra, '\0');
  auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, extra);
  std::string s(buf.data(), res.ptr);
  const size_t dot = s.find('.');
  // With the point taken out, a carry can run from the decimals straight into the integer part.
  // The digits are only cut here; the rounding follows.
  std::string digits = s.substr(0, dot) + s.substr(dot + 1, decimals);
  // The first dropped digit alone decides: 0.125 with 2 decimals gives "012" and a next digit of
  // 5, so the result is "0.13".
  const bool up = s[dot + 1 + decimals] >= '5';
  if (up) {
    int i = static_cast<int>(digits.size()) - 1;
    // Trailing nines become zeros until a digit can take the carry. 9.996 with 2 decimals goes
    // from "999" to "000", gets a new leading 1, and ends as "10.00".
    while (i >= 0 && digits[i] == '9')
      digits[i--] = '0';
    if (i >= 0)
      ++digits[i];
    else
      digits.insert(digits.begin(), '1');
  }
  // Measured after the carry, because the rounding may have added an integer digit.
  const size_t intLen = digits.size() - decimals;
  if (decimals == 0) return digits;
  return digits.substr(0, intLen) + "." + digits.substr(intLen);
}

} // namespace

namespace strhelp {

// Looks only for 1 to 9, so a decimal point is passed over and an empty text counts as all zeros.
bool allZeroDigits(const std::string& s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return false;
  return true;
}

std::string fixedText(double v, int decimals) {
  std::string s = fixedAbs(v, decimals);
  // The sign is settled on the rounded text: -0.004 with 2 decimals is already "0.00" here.
  if (std::signbit(v) && !allZeroDigits(s)) s.insert(s.begin(), '-');
  return s;
}

// Precision must be at least 1, since the first digit is read whatever the precision.
void sciDigits(double v, int precision, std::string& digits, int& exponent) {
  const int extra = 2 * precision + 25;
  std::string buf(40 + extra, '\0');
  auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific, extra);
  std::string s(buf.data(), res.ptr);
  const size_t e = s.find('e');
  std::string mant = s.substr(0, 1) + s.substr(2, e - 2);
  // from_chars accepts a minus but not a plus, so the plus of "e+05" is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
  digits = mant.substr(0, precision);
  if (mant[precision] >= '5') {
    int i = precision - 1;
    while (i >= 0 && digits[i] == '9')
      digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      // All digits were nines: 9.996 with 3 digits becomes "1000", is cut back to "100", and the
      // exponent goes from 0 to 1.
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
}

std::string generalText(bool negative, std::string digits, int exponent, int precision) {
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
    // Digits "12" with exponent -4 get three zeros after the point: "0.00012".
    s += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else {
    const size_t intLen = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intLen) {
      // The integer part is longer than the digits left after stripping, so zeros fill it up: "12"
      // with exponent 3 gives "1200".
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

std::string groupDigits(const std::string& digits, const std::string& sep) {
  if (sep.empty() || digits.size() <= 3) return digits;
  std::string out;
  // The leading group takes what is left over by threes: "1234567" starts with "1", then "234" and
  // "567" follow.
  const size_t first = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out = digits.substr(0, first);
  for (size_t i = first; i < digits.size(); i += 3)
    out += sep + digits.substr(i, 3);
  return out;
}

std::string groupFixed(const std::string& fixed, const std::string& thousands, const std::string& decimal) {
  // The sign is kept out of the grouping; counted as a digit, it would turn "-123" into "-,123".
  size_t start = (!fixed.empty() && fixed[0] == '-') ? 1 : 0;
  const size_t dot = fixed.find('.');
  const std::string intPart = fixed.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
  std::string out = fixed.substr(0, start) + groupDigits(intPart, thousands);
  if (dot != std::string::npos) out += decimal + fixed.substr(dot + 1);
  return out;
}

bool parseDouble(const std::string& text, double& out) {
  size_t b = 0;
  if (b < text.size() && text[b] == '+') ++b;
  // from_chars reads a minus itself, so "+-1" has to be refused here.
  if (b >= text.size() || (b > 0 && text[b] == '-')) return false;
  double v = 0;
  auto res = std::from_chars(text.data() + b, text.data() + text.size(), v, std::chars_format::general);
  // The whole text must be used up. from_chars also reads "inf" and "nan", which the finite test
  // turns away; out keeps its old value on failure.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

} // namespace strhelp
