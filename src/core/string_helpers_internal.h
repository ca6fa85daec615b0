#pragma once
// What the string helper files share: ASCII tests and case folding, and the exact decimal text of
// doubles (rounded half away from zero, "." as separator) that the number and format helpers build
// on. Private to src/core/string_helpers_*.cpp.
#include <string>

namespace strhelp {

inline bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
inline char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
inline char lowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// Whether a digit string (signs and separators aside) is all zeros.
bool allZeroDigits(const std::string& s);
// Signed fixed text with Decimals decimals ("-123.46"); a value that rounds to zero has no sign.
std::string fixedText(double v, int decimals);
// Significant digits of |v| (Precision of them, half away from zero) and the decimal exponent of
// the first one: 1234.5 with 3 gives "123" and 3.
void sciDigits(double v, int precision, std::string& digits, int& exponent);
// The general form of the classic formatter from significant digits: fixed notation unless the
// exponent is at least `precision` or below -4, trailing zeros dropped, "1.5E-5" style otherwise.
std::string generalText(bool negative, std::string digits, int exponent, int precision);
// "NAN", "INF" or "-INF".
std::string nonFiniteText(double v);
// Inserts Sep between groups of three digits of a plain digit string.
std::string groupDigits(const std::string& digits, const std::string& sep);
// "-1234.5" -> "-1,234.5" with the given separators.
std::string groupFixed(const std::string& fixed, const std::string& thousands, const std::string& decimal);
// A whole text as a finite double ("." separator, optional "+", exponent allowed).
bool parseDouble(const std::string& text, double& out);

} // namespace strhelp
