// The invariant Format: "." as decimal and "," as thousands separator whatever the locale.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/string_helpers.h"
#include "core/string_helpers_internal.h"
#include "platform/rtl/errors.h"

using namespace strhelp;

namespace {

[[noreturn]] void formatError(const std::string& format) {
  throw EIEException("Format '" + format + "' invalid or incompatible with argument");
}

// A width or precision of -1 means that the format gave none; each conversion then picks its own
// default.
struct FormatField {
  bool left = false;
  int width = -1;
  int precision = -1;
  char type = 0;
};

// Holds references to the caller's format and arguments, so it must not outlive them. Run does not
// reset fNext, so one object serves one pass.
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
      // parseField moves i past the type letter, so the loop goes on with the text after the
      // specifier.
      FormatField field = parseField(i);
      out += pad(formatOne(field), field);
    }
    return out;
  }

private:
  // Returns -1 when there is neither a digit nor '*'. A '*' uses up an integer argument, so width
  // and precision are taken before the value they apply to.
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
      // Tested after each digit, which stops v long before it could overflow an int.
      if (v > 100000) formatError(fFormat);
    }
    return v;
  }

  // Reads the parts in a fixed order: index, minus, width, precision, type. "%1:-8.3f" sets fNext
  // to 1 and gives left alignment, width 8, precision 3 and type 'f'.
  FormatField parseField(size_t& i) {
    FormatField field;
    // An explicit argument index "N:" comes first.
    size_t j = i;
    // Looks ahead without moving i, since the digits are an index only if a colon follows; in
    // "%8d" they are the width.
    while (j < fFormat.size() && fFormat[j] >= '0' && fFormat[j] <= '9')
      ++j;
    if (j > i && j < fFormat.size() && fFormat[j] == ':') {
      size_t k = i;
      // The index also moves the position for later specifiers: after "%0:s", a plain "%s" takes
      // argument 1.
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
      // A point without a number, or a negative '*', counts as precision 0; only a specifier
      // without a point keeps -1.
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

  // Integers are accepted for the floating types, while intArg refuses a double.
  double floatArg() {
    const TIEFormatArg& a = next();
    if (std::holds_alternative<double>(a)) return std::get<double>(a);
    if (std::holds_alternative<int64_t>(a)) return static_cast<double>(std::get<int64_t>(a));
    formatError(fFormat);
  }

  std::string formatOne(const FormatField& field) {
    // Caps the digits a format can ask for at 40 and lets -1 through as "not given".
    const int prec = std::min(field.precision, 40);
    switch (field.type) {
    case 'd': {
      const int64_t v = intArg();
      // The negation is done unsigned because the magnitude of the lowest int64_t,
      // 9223372036854775808, does not fit the signed type.
      uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      std::string digits = std::to_string(mag);
      // Precision is the least number of digits, and the sign is not counted: -5 with "%.3d" gives
      // "-005".
      if (prec > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      return v < 0 ? "-" + digits : digits;
    }
    case 'u': {
      const int64_t v = intArg();
      // A negative value within 32 bits is shown as a 32-bit one, so -1 gives 4294967295; anything
      // lower wraps at 64 bits.
      const uint64_t u = (v < 0 && v >= INT32_MIN) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
      std::string digits = std::to_string(u);
      if (prec > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      return digits;
    }
    case 'x': {
      const int64_t v = intArg();
      // Same 32-bit view as for 'u': -1 gives "FFFFFFFF" and not sixteen F digits.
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
      // Precision counts significant digits here, and sciDigits needs at least one.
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
      // Precision cuts the string to that many bytes; without one the whole string is used.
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
    // Zero has no significant digits to extract, so it gets a row of zeros with exponent 0 and,
    // even for negative zero, no sign.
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
    // Compared as signed numbers, so a missing width (-1) or a negative '*' adds nothing. Text
    // longer than the width is kept whole.
    if (field.width <= static_cast<int>(s.size())) return s;
    const std::string fill(static_cast<size_t>(field.width) - s.size(), ' ');
    return field.left ? s + fill : fill + s;
  }

  const std::string& fFormat;
  const std::vector<TIEFormatArg>& fArgs;
  // Position of the next argument, moved on by values and by '*' alike and set by an "N:" index.
  size_t fNext = 0;
};

} // namespace

std::string IEFormatInvariant(const std::string& Format, const std::vector<TIEFormatArg>& Args) {
  return InvariantFormatter(Format, Args).Run();
}
std::string IEFormatInvariantA(const std::string& Format, const std::vector<TIEFormatArg>& Args) {
  return IEFormatInvariant(Format, Args);
}
