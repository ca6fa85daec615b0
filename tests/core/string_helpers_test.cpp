/*
 * Checks number text, string, byte, bit-mask, bitmap-row and memory helpers against fixed expected
 * values, mostly by walking a table of cases in one loop. The number tests split in two: text for
 * files must look the same under any C locale, while grouped text for display follows the process
 * separators, so several tests run under German settings. The locale belongs to the whole process,
 * so LocaleScope puts "C" back when a test leaves, and tests that expect '.' without setting a
 * locale rely on that. Table loops stream the input into the failure message, which identifies the
 * failing row.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "core/string_helpers.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"

namespace {

// Switches the C locale for one test and always goes back to "C".
class LocaleScope {
public:
  // setlocale returns null and leaves the locale unchanged when the name is not installed; fActive
  // keeps that result for the caller to check.
  explicit LocaleScope(const char* name) { fActive = std::setlocale(LC_ALL, name) != nullptr; }
  // This restores "C" and not the locale found on entry, so scopes do not nest: leaving an inner
  // one would also end the outer one's locale.
  ~LocaleScope() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return fActive; }

private:
  bool fActive = false;
};

// This is a macro because ASSERT_TRUE returns from the function it stands in, and the scope
// variable must live in the test body until the test ends. A missing locale therefore fails the
// test at once instead of letting it run on under "C".
#define REQUIRE_GERMAN_LOCALE(scope)                                                                         \
  LocaleScope scope("de_DE.UTF-8");                                                                          \
  ASSERT_TRUE(scope.Active()) << "de_DE.UTF-8 must be installed (scripts/setup.sh)"

// ---- Number text ----

TEST(StringHelpers, FloatToStrUsesPointWhateverTheLocale) {
  REQUIRE_GERMAN_LOCALE(german);
  // Proves that the switch to German reached the helpers. Without it the '.' results below could
  // pass under "C" and show nothing.
  ASSERT_EQ(IEGetDecimalSeparator(), ',');
  struct Case {
    double v;
    const char* text;
  };
  // The rows sit on both sides of the change to exponent form: 123456789012345 (15 digits) stays
  // plain while 1e15 becomes 1E15, and 0.0001 stays plain while 0.00001 becomes 1E-5. The sum 0.1
  // + 0.2 needs 17 significant digits to be told apart from 0.3.
  const Case cases[] = {{1.5, "1.5"},
                        {0.1, "0.1"},
                        {-2.25, "-2.25"},
                        {0, "0"},
                        {1e20, "1E20"},
                        {1e15, "1E15"},
                        {123456789012345.0, "123456789012345"},
                        {0.0001, "0.0001"},
                        {0.00001, "1E-5"},
                        {-2.5e-7, "-2.5E-7"},
                        {100, "100"},
                        {0.1 + 0.2, "0.30000000000000004"}};
  for (const Case& c : cases)
    EXPECT_EQ(IEFloatToStr(c.v), c.text) << c.v;
  EXPECT_EQ(IEFloatToStr(std::numeric_limits<double>::quiet_NaN()), "NAN");
  EXPECT_EQ(IEFloatToStr(-std::numeric_limits<double>::infinity()), "-INF");
  EXPECT_EQ(IEFloatToStrA(1.5), "1.5");
  EXPECT_EQ(IEFloatToStrW(1.5), "1.5");
}

TEST(StringHelpers, FloatTextRoundTrips) {
  // The fixed seed repeats the same values on each run with the same library. Mantissas up to 10
  // and exponents up to 300 keep the products below the largest double, so none becomes infinite.
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> expo(-300, 300);
  for (int i = 0; i < 2000; ++i) {
    const double v = mant(gen) * std::pow(10.0, expo(gen));
    // Exact equality is intended: the text must carry enough digits to lead back to the very same
    // double. A text the parser refuses yields the default 0 and shows up as a mismatch.
    EXPECT_EQ(IEStrToFloatDef(IEFloatToStr(v), 0), v) << IEFloatToStr(v);
  }
}

TEST(StringHelpers, StrToFloatTakesCommaOrPoint) {
  REQUIRE_GERMAN_LOCALE(german);
  struct Case {
    const char* text;
    double v;
  };
  // The default -1 marks a refused text. Either separator is taken, but just once: "1,234.5" is
  // refused rather than read as a grouped number. Infinity, NaN and hex are refused too, although
  // strtod would accept them, and so is 1e999, which does not fit a double.
  const Case cases[] = {{"1.5", 1.5},    {"1,5", 1.5},    {" 2.5 ", 2.5},    {"+3", 3},   {"-.5", -0.5},
                        {"1e3", 1000},   {"1,5e3", 1500}, {"1.5E-2", 0.015}, {"7", 7},    {"abc", -1},
                        {"", -1},        {"1.2.3", -1},   {"inf", -1},       {"nan", -1}, {"1e999", -1},
                        {"1,234.5", -1}, {"+-1", -1},     {"1,5,5", -1},     {"0x10", -1}};
  for (const Case& c : cases)
    EXPECT_EQ(IEStrToFloatDef(c.text, -1), c.v) << '"' << c.text << '"';
  EXPECT_EQ(IEStrToFloatDefA("2,5", 0), 2.5);
  EXPECT_EQ(IEStrToFloatDefW("2.5", 0), 2.5);
  EXPECT_EQ(IEStrToFloatDefS("x", 4), 4);
}

TEST(StringHelpers, DecimalSeparatorSetting) {
  EXPECT_EQ(IEGetDecimalSeparator(), '.');
  IESetDecimalSeparator(',');
  EXPECT_EQ(IEGetDecimalSeparator(), ',');
  EXPECT_EQ(IEFloatToStr(0.5), "0.5") << "file text never takes the process separator";
  // Zero drops the override, so the separator comes from the locale again. The setting outlives
  // the test, so leaving ',' in place would reach later tests in the same process. The checks
  // above are EXPECT and not ASSERT, so this line runs even when one fails.
  IESetDecimalSeparator(0);
  EXPECT_EQ(IEGetDecimalSeparator(), '.');
}

TEST(StringHelpers, FormatInvariant) {
  REQUIRE_GERMAN_LOCALE(german);
  struct Case {
    const char* format;
    std::vector<TIEFormatArg> args;
    const char* text;
  };
  // Precision depends on the letter: minimum digits for d and x, decimals for f and n, significant
  // digits for e, maximum length for s. So "%.3e" turns -12345 into -1.23E+004. A '*' takes the
  // width from the arguments before the value: 4, then 7, gives "[   7]". The index in "%1:s"
  // counts from zero. Negative integers print as 32 bits under x and u. The int64_t casts matter,
  // because the letter is checked against the kind of argument.
  const Case cases[] = {
      {"%d", {int64_t(5)}, "5"},
      {"%.2d", {int64_t(5)}, "05"},
      {"%.2d", {int64_t(-5)}, "-05"},
      {"%f", {0.5}, "0.50"},
      {"%f", {-0.5}, "-0.50"},
      {"%f", {int64_t(2)}, "2.00"},
      {"%.2f", {0.125}, "0.13"}, // an exact tie rounds away from zero
      {"%.2f", {2.675}, "2.67"}, // 2.675 is stored just below the tie
      {"%.0f", {-2.5}, "-3"},
      {"%.2f", {-0.001}, "0.00"}, // no sign on a value that rounds to zero
      {"%.1f", {9.96}, "10.0"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {-1234.0}, "-1,234"},
      {"%e", {1.5}, "1.50000000000000E+000"},
      {"%.3e", {-12345.0}, "-1.23E+004"},
      {"%g", {0.1}, "0.1"},
      {"%g", {1e20}, "1E20"},
      {"%s and %s", {std::string("a"), std::string("b")}, "a and b"},
      {"%.2s", {std::string("abc")}, "ab"},
      {"[%5d]", {int64_t(42)}, "[   42]"},
      {"[%-5d]", {int64_t(42)}, "[42   ]"},
      {"[%*d]", {int64_t(4), int64_t(7)}, "[   7]"},
      {"%x", {int64_t(255)}, "FF"},
      {"%.4x", {int64_t(255)}, "00FF"},
      {"%x", {int64_t(-1)}, "FFFFFFFF"},
      {"%u", {int64_t(-1)}, "4294967295"},
      {"%1:s-%0:s", {std::string("x"), std::string("y")}, "y-x"},
      {"100%%", {}, "100%"},
      {"/Size %d\n", {int64_t(12)}, "/Size 12\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IEFormatInvariant(c.format, c.args), c.text) << c.format;
  EXPECT_EQ(IEFormatInvariantA("%f", {1.5}), "1.50");
}

TEST(StringHelpers, FormatInvariantRejectsBadFormats) {
  // The kinds must match: %d takes neither text nor a double, and %s takes no integer. The one mix
  // accepted is an integer under %f, as the table in the test above shows.
  EXPECT_THROW(IEFormatInvariant("%d", {std::string("x")}), EIEException);
  EXPECT_THROW(IEFormatInvariant("%d", {1.5}), EIEException);
  EXPECT_THROW(IEFormatInvariant("%s", {int64_t(1)}), EIEException);
  EXPECT_THROW(IEFormatInvariant("%q", {int64_t(1)}), EIEException);
  EXPECT_THROW(IEFormatInvariant("%d %d", {int64_t(1)}), EIEException);
  EXPECT_THROW(IEFormatInvariant("%", {}), EIEException);
  // A huge width is refused as a bad format rather than answered with a string of that length.
  EXPECT_THROW(IEFormatInvariant("%999999999d", {int64_t(1)}), EIEException);
  try {
    IEFormatInvariant("%z", {});
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Format '%z' invalid or incompatible with argument");
  }
}

TEST(StringHelpers, IntegerText) {
  EXPECT_EQ(IEIntToStrA(-42), "-42");
  EXPECT_EQ(IEIntToHexA(255, 4), "00FF");
  // The digit count is a minimum: zero digits still print "0", and 0xABCDEF with 2 keeps its six
  // digits.
  EXPECT_EQ(IEIntToHexA(0, 0), "0");
  EXPECT_EQ(IEIntToHexA(0xABCDEF, 2), "ABCDEF");
  struct Case {
    const char* text;
    int32_t v;
  };
  // Here -99 marks a refused text. Leading blanks are skipped but a trailing one is an error.
  // Decimal text must fit int32, while hex may fill all 32 bits and is then read as signed, so
  // $FFFFFFFF is -1; $1FFFFFFFF needs a 33rd bit and is refused.
  const Case cases[] = {{"12", 12},
                        {"  12", 12},
                        {"-5", -5},
                        {"+7", 7},
                        {"$FF", 255},
                        {"0x10", 16},
                        {"0X1f", 31},
                        {"$FFFFFFFF", -1},
                        {"12 ", -99},
                        {"abc", -99},
                        {"", -99},
                        {"2147483648", -99},
                        {"-2147483648", INT32_MIN},
                        {"2147483647", INT32_MAX},
                        {"$", -99},
                        {"1.5", -99},
                        {"$1FFFFFFFF", -99}};
  for (const Case& c : cases)
    EXPECT_EQ(IEStrToIntDefA(c.text, -99), c.v) << '"' << c.text << '"';
}

TEST(StringHelpers, GroupedIntegersFollowTheProcessSeparator) {
  // This check needs the "C" locale, so it has to come before the switch to German.
  EXPECT_EQ(IEIntToGroupedStr(1234567), "1234567") << "the C locale has no thousands separator";
  REQUIRE_GERMAN_LOCALE(german);
  struct Case {
    int64_t v;
    int32_t significant;
    const char* text;
  };
  // The second number keeps that many leading digits, and 0 keeps them all. Ties go to the even
  // digit: 12345 with 4 is 1234|5 and gives 12340, while 12355 is 1235|5 and gives 12360. Rounding
  // may add a digit, as when 99 with 1 becomes 100. INT64_MIN is listed because its magnitude does
  // not fit int64_t, so simply negating it would overflow.
  const Case cases[] = {{1234567, 0, "1.234.567"},
                        {999, 0, "999"},
                        {-1000, 0, "-1.000"},
                        {123456, 2, "120.000"},
                        {12345, 4, "12.340"},
                        {12355, 4, "12.360"},
                        {12351, 4, "12.350"},
                        {99, 1, "100"},
                        {-15, 1, "-20"},
                        {5, 3, "5"},
                        {INT64_MIN, 0, "-9.223.372.036.854.775.808"}};
  for (const Case& c : cases)
    EXPECT_EQ(IEIntToGroupedStr(c.v, c.significant), c.text) << c.v << "/" << c.significant;
}

TEST(StringHelpers, GroupedFloats) {
  struct Case {
    int32_t decimals;
    bool strip;
    double v;
    const char* c;
    const char* de;
  };
  // For values below one, the decimals count from the first nonzero digit: 0.000123456 with 2
  // gives 0.00012, not 0.00. Strip removes trailing zeros and then a bare separator, so 15.00
  // becomes 15. The count is held between 0 and 10: 20 prints ten decimals, and -3 acts like 0 and
  // rounds 12.5 to 13.
  const Case cases[] = {
      {2, true, 0.000123456, "0.00012", "0,00012"},
      {2, false, 1234.5, "1234.50", "1.234,50"},
      {2, true, 15.0, "15", "15"},
      {2, true, 0.5, "0.5", "0,5"},
      {0, false, 0.7, "1", "1"},
      {3, true, 0.0, "0", "0"},
      {2, false, 0.0, "0.00", "0,00"},
      {2, false, -0.000123456, "-0.00012", "-0,00012"},
      {2, true, 0.99999999999, "1", "1"},
      {2, false, 2.675, "2.67", "2,67"},
      {20, false, 1.0, "1.0000000000", "1,0000000000"},
      {-3, false, 12.5, "13", "13"},
      {2, true, 1e-12, "0", "0"},
  };
  for (const Case& c : cases) {
    std::string text;
    IEFloatToGroupedStr(c.decimals, c.strip, text, c.v);
    EXPECT_EQ(text, c.c) << c.v;
  }
  // The first pass expects "C" output, so the switch comes only now. The second pass also
  // exercises the overload that returns its text instead of filling a string.
  REQUIRE_GERMAN_LOCALE(german);
  for (const Case& c : cases)
    EXPECT_EQ(IEFloatToGroupedStr(c.decimals, c.strip, c.v), c.de) << c.v;
}

TEST(StringHelpers, BytesToStr) {
  // Kilobytes are cut to a whole number: 1536 / 1024 = 1.5 gives "1 KB". Megabytes begin at ten,
  // so 5 MB still reads 5120 KB while 10485760 reads 10 MB.
  EXPECT_EQ(IEBytesToStr(1536), "1 KB");
  EXPECT_EQ(IEBytesToStr(5 * 1048576), "5120 KB");
  EXPECT_EQ(IEBytesToStr(15 * 1048576), "15 MB");
  EXPECT_EQ(IEBytesToStr(1023), "1023 bytes");
  EXPECT_EQ(IEBytesToStr(10485760), "10 MB");
  // The LL suffix keeps 3 * 1073741824 from overflowing a 32-bit int before the halving. Gigabytes
  // do not wait for ten as megabytes do, and they keep a decimal.
  EXPECT_EQ(IEBytesToStr(3 * 1073741824LL / 2), "1.5 GB");
  EXPECT_EQ(IEBytesToStr(0), "0 bytes");
  REQUIRE_GERMAN_LOCALE(german);
  EXPECT_EQ(IEBytesToStr(5 * 1048576), "5.120 KB");
  EXPECT_EQ(IEBytesToStr(1023), "1.023 bytes");
  EXPECT_EQ(IEBytesToStr(15 * 1048576 + 1048576 / 4), "15,25 MB");
}

TEST(StringHelpers, FloatToRational) {
  struct Case {
    double v, tol;
    int32_t num, den;
  };
  // The tolerance decides how simple the fraction may be: 355/113 misses pi by about 3e-7, inside
  // 1e-6, while 22/7 misses by about 1.3e-3. The sign goes to the numerator. Tiny nonzero values
  // become 1/999999999 rather than 0, and values too large for int32 are clamped.
  const Case cases[] = {{0.5, 5e-9, 1, 2},
                        {1.0 / 3, 5e-9, 1, 3},
                        {3.14159265358979, 1e-6, 355, 113},
                        {3, 5e-9, 3, 1},
                        {-0.75, 5e-9, -3, 4},
                        {1e-20, 5e-9, 1, 999999999},
                        {-1e-20, 5e-9, -1, 999999999},
                        {1e20, 5e-9, 999999999, 1},
                        {5e9, 5e-9, 2147483647, 1},
                        {0, 5e-9, 0, 1},
                        {30000.0 / 1001, 5e-9, 30000, 1001}};
  for (const Case& c : cases) {
    int32_t num = 0, den = 0;
    IEFloatToRational(num, den, c.v, c.tol);
    EXPECT_EQ(num, c.num) << c.v;
    EXPECT_EQ(den, c.den) << c.v;
  }
  int32_t num = 0, den = 0;
  // No fraction meets a tolerance of 0 for this value, so the search has to end at the int32
  // limit.
  IEFloatToRational(num, den, std::sqrt(2.0), 0);
  EXPECT_GT(den, 0);
  EXPECT_NEAR(double(num) / den, std::sqrt(2.0), 1e-15) << "stops before leaving 32 bits";
  // num and den still hold the previous fraction here, so the call must write both. NaN yields
  // 0/1, which keeps the denominator usable for a division.
  IEFloatToRational(num, den, std::numeric_limits<double>::quiet_NaN(), 0);
  EXPECT_EQ(num, 0);
  EXPECT_EQ(den, 1);
}

TEST(StringHelpers, BooleanText) {
  EXPECT_EQ(IEBoolToStr(true), "1");
  EXPECT_EQ(IEBoolToStrW(false), "0");
  EXPECT_EQ(IEBoolToTrueFalse(true), "true");
  EXPECT_EQ(IEBoolToTrueFalse(false), "false");
  struct Case {
    const char* text;
    bool def, result;
  };
  // Recognized words are paired with the opposite default, so a right answer cannot come from the
  // default by chance. "yes" is not recognized and appears with both defaults to show that each is
  // handed back.
  const Case cases[] = {{"0", true, false},  {"1", false, true},     {"true", false, true},
                        {"T", false, true},  {"FaLsE", true, false}, {"f", true, false},
                        {"yes", true, true}, {"yes", false, false},  {"", true, true}};
  for (const Case& c : cases)
    EXPECT_EQ(IEStrToBool(c.text, c.def), c.result) << c.text;
  EXPECT_FALSE(IEStrToBoolW("0", true));
}

// ---- Strings ----

TEST(StringHelpers, StringRoutines) {
  // The literal is split because a hex escape takes every hex digit that follows, and 'c' is one:
  // "\x7fc" would be a single escape. The length 8 counts the bytes. 0x7F goes as a control
  // character, while the UTF-8 bytes C3 A4 stay.
  EXPECT_EQ(IERemoveControlChars(std::string("a\tb\x7f"
                                             "c\n\xC3\xA4",
                                             8)),
            "abc\xC3\xA4");
  EXPECT_EQ(IERemoveControlCharsW("x\ry"), "xy");
  EXPECT_EQ(IEAnsiTrim("  a b \t"), "a b");
  // Positions count from 1. A count past the end is clipped, a start past the end gives an empty
  // string, and a start of 0 acts like 1 without shortening the count.
  EXPECT_EQ(IECopyA("abcdef", 2, 3), "bcd");
  EXPECT_EQ(IECopyA("abc", 3, 10), "c");
  EXPECT_EQ(IECopyA("abc", 4, 1), "");
  EXPECT_EQ(IECopyA("abc", 0, 2), "ab");
  // The result counts from 1, so 0 is free to mean "not found"; an empty search text also gives 0.
  EXPECT_EQ(IEPosA("cd", "abcdcd"), 3);
  EXPECT_EQ(IEPosA("x", "abc"), 0);
  EXPECT_EQ(IEPosA("", "abc"), 0);
  // The search starts at position 4, but the result still counts from the start of the whole text.
  EXPECT_EQ(IEPosEx("cd", "abcdcd", 4), 5);
  EXPECT_EQ(IEPosEx("cd", "abcdcd", 7), 0);
  // The two UTF-8 bytes must pass through unchanged, since altering one of them alone would break
  // the character.
  EXPECT_EQ(IEAnsiUpperCase("abc\xC3\xA4z"), "ABC\xC3\xA4Z");
  EXPECT_EQ(IEAnsiLowerCase("ABC"), "abc");
  EXPECT_EQ(IEConcatWithSep("a", "b", ", "), "a, b");
  EXPECT_EQ(IEConcatWithSep("", "b", ", "), "b");
  EXPECT_EQ(IEConcatWithSep("a", "", ", "), "a");
}

TEST(StringHelpers, ZeroTerminatedStrings) {
  char buf[8];
  EXPECT_EQ(IEStrCopyA(buf, "abc"), buf);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(IEStrLenA(buf), 3u);
  EXPECT_EQ(IEStrLenA(nullptr), 0u);
  IEStrCopyA(buf, nullptr);
  EXPECT_STREQ(buf, "");
  IEStrPCopyA(buf, "xy");
  EXPECT_STREQ(buf, "xy");
  char16_t wbuf[8];
  IEStrPCopyW(wbuf, u"wide");
  EXPECT_EQ(IEStrLenW(wbuf), 4u);
  char16_t wcopy[8];
  IEStrCopyW(wcopy, wbuf);
  EXPECT_EQ(std::u16string(wcopy), u"wide");
  // Each char becomes the code unit of its byte value. '\xE4' is negative where char is signed, so
  // it must go through an unsigned type: sign extension would give 0xFFE4 instead of 0x00E4.
  IEArrayOfAnsiCharToPWideChar({'a', '\xE4'}, wbuf);
  EXPECT_EQ(std::u16string(wbuf), std::u16string(u"a\u00E4"));
  char* dup = IEStrDupA("dup");
  EXPECT_STREQ(dup, "dup");
  // The caller owns the copy and releases it with std::free, so the duplicate has to come from the
  // malloc family.
  std::free(dup);
  char16_t* wdup = IEStrDupW(u"w");
  EXPECT_EQ(std::u16string(wdup), u"w");
  std::free(wdup);
  EXPECT_EQ(IEStrDupA(nullptr), nullptr);
  TIEArrayOfByte dest{9, 9, 9, 9};
  // The destination takes the size of the source: four bytes shrink to two, with no old 9 left at
  // the end.
  IECopyArrayOfByte({1, 2}, dest);
  EXPECT_EQ(dest, (TIEArrayOfByte{1, 2}));
}

TEST(StringHelpers, GUIDText) {
  TGUID g;
  g.D1 = 0x0123ABCD;
  g.D2 = 0x4567;
  g.D3 = 0x89EF;
  const uint8_t d4[8] = {0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
  std::copy(d4, d4 + 8, g.D4);
  // The first three fields print as numbers and D4 as bytes in order, with a separator after its
  // second byte.
  const std::string braced = IEGUIDToStr(g, "{", "-", "}");
  EXPECT_EQ(braced, "{0123abcd-4567-89ef-fedc-ba9876543210}");
  EXPECT_EQ(IEGUIDToStr(g, "<", "", ">"), "<0123abcd456789effedcba9876543210>");
  EXPECT_TRUE(IEIsEqualGUID(IEStrToGUID(braced), g));
  EXPECT_TRUE(IEIsEqualGUID(IEStrToGUID("{0123ABCD-4567-89EF-FEDC-BA9876543210}"), g));
  TGUID other = g;
  other.D4[7] = 0;
  EXPECT_FALSE(IEIsEqualGUID(other, g));
  // Each text breaks a different rule: empty, one digit short, a non-hex 'g', "xx" in place of
  // braces, and '+' where a dash belongs. The "xx" text has the same 38 characters as a braced
  // one, so a length check alone would let it through.
  for (const char* bad :
       {"", "{0123abcd-4567-89ef-fedc-ba987654321}", "{0123abcd-4567-89ef-fedc-ba987654321g}",
        "0123abcd-4567-89ef-fedc-ba9876543210xx", "{0123abcd+4567-89ef-fedc-ba9876543210}"})
    EXPECT_THROW(IEStrToGUID(bad), EIEException) << bad;
}

// ---- Bytes and bits ----

TEST(StringHelpers, ByteSwaps) {
  EXPECT_EQ(IESwapWord(0x1234), 0x3412);
  EXPECT_EQ(IECondSwapWord(0x1234, false), 0x1234);
  EXPECT_EQ(IECondSwapDWord(0x11223344u, true), 0x44332211u);
  EXPECT_EQ(IECondSwapInteger(1, true), 0x01000000);
  // The low half comes first here, and swapping reverses all eight bytes, not each half by itself.
  // IEMakeInt64 below takes the high half first.
  EXPECT_EQ(IECondSwapInt64(false, 0x04030201u, 0x08070605u), 0x0807060504030201ull);
  EXPECT_EQ(IECondSwapInt64(true, 0x04030201u, 0x08070605u), 0x0102030405060708ull);
  EXPECT_EQ(IEMakeInt64(0xFFFFFFFFu, 0xFFFFFFFEu), -2);
  uint16_t words[] = {0x0102, 0xA0B0};
  IESwapWordArray(words, 2);
  EXPECT_EQ(words[1], 0xB0A0);
  uint32_t dwords[] = {0x01020304u};
  IESwapDWordArray(dwords, 1);
  EXPECT_EQ(dwords[0], 0x04030201u);
  // The fourth byte is a guard: three bytes are written, lowest first, so the 9 must survive and
  // the top byte 0x7A is dropped.
  uint8_t b3[4] = {9, 9, 9, 9};
  IEIntToBytes24(0x7A123456, b3);
  EXPECT_EQ((std::vector<int>{b3[0], b3[1], b3[2], b3[3]}), (std::vector<int>{0x56, 0x34, 0x12, 9}));
  EXPECT_EQ(IEReverseBits32(1), 0x80000000u);
  EXPECT_EQ(IEReverseBits32(0x0000000Fu), 0xF0000000u);
  EXPECT_EQ(IEReverseBits32(0x12345678u), 0x1E6A2C48u);
}

TEST(StringHelpers, BitMasks) {
  struct Case {
    uint32_t mask;
    int32_t shift, length, top;
  };
  // The shift is the position of the lowest set bit counted from 1, with 0 for an empty mask. The
  // length counts the run of ones from there and stops at a gap, so 0x5 has length 1. For nonzero
  // masks the top is the smallest n with 2^n >= mask: both 15 and 16 give 4, and 0x5 gives 3.
  const Case cases[] = {
      {0, 0, 0, -1},       {2, 2, 1, 1},      {16, 5, 1, 4},           {15, 1, 4, 4},
      {0xF800, 12, 5, 16}, {0x7E0, 6, 6, 11}, {0xFFFFFFFF, 1, 32, 32}, {0x80000000u, 32, 1, 31},
      {0x5, 1, 1, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(IEBitMaskShift(c.mask), c.shift) << std::hex << c.mask;
    EXPECT_EQ(IEBitMaskLength(c.mask), c.length) << std::hex << c.mask;
    EXPECT_EQ(IEBitMaskTop(c.mask), c.top) << std::hex << c.mask;
  }
}

TEST(StringHelpers, BitmapRowLengthTable) {
  struct Case {
    int64_t w;
    int32_t bpp, align;
    int64_t bytes;
  };
  // Alignment is in bits and the result in bytes: 5 pixels of 24 bits are 120 bits, padded to 128,
  // so 16 bytes. A negative width, or a zero depth or alignment, gives 0. The three-billion-pixel
  // row needs 64-bit arithmetic throughout.
  const Case cases[] = {{1, 1, 32, 4},
                        {32, 1, 32, 4},
                        {33, 1, 32, 8},
                        {1, 24, 32, 4},
                        {3, 24, 32, 12},
                        {5, 24, 32, 16},
                        {1, 24, 8, 3},
                        {3, 1, 8, 1},
                        {9, 1, 8, 2},
                        {1, 48, 32, 8},
                        {3, 16, 16, 6},
                        {0, 24, 32, 0},
                        {7, 4, 8, 4},
                        {7, 4, 32, 4},
                        {2, 32, 32, 8},
                        {100000, 48, 32, 600000},
                        {3000000000LL, 32, 32, 12000000000LL},
                        {-1, 24, 32, 0},
                        {10, 24, 0, 0},
                        {10, 0, 32, 0},
                        {3, 8, 64, 8}};
  for (const Case& c : cases)
    EXPECT_EQ(BitmapRowLength(c.w, c.bpp, c.align), c.bytes) << c.w << "x" << c.bpp << "/" << c.align;
}

TEST(StringHelpers, BitmapRowLengthMatchesAPaddingReference) {
  for (int32_t align : {8, 16, 32, 64})
    for (int32_t bpp : {1, 2, 4, 8, 15, 16, 24, 32, 48, 64, 96, 128})
      for (int64_t w = 0; w < 200; ++w) {
        const int64_t bits = w * bpp;
        const int64_t padded = (bits + align - 1) / align * align; // whole alignment units
        // ASSERT stops at the first mismatch; a wrong formula could otherwise print thousands of
        // failures from these 9600 combinations.
        ASSERT_EQ(BitmapRowLength(w, bpp, align), padded / 8) << w << "x" << bpp << "/" << align;
      }
}

TEST(StringHelpers, DesktopBitmapFormats) {
  struct Case {
    TPixelFormat pf;
    int32_t bits;
    TIEPixelFormat ie;
    int64_t row10;
  };
  // Rows are padded to 32 bits: 10 pixels of 15 bits are 150 bits, padded to 160, so 20 bytes, the
  // same as at 16 bits. pfDevice and pfCustom have no fixed depth, so their bit count and row
  // length are both 0.
  const Case cases[] = {{pfDevice, 0, ie24RGB, 0},  {pf1bit, 1, ie1g, 4},       {pf4bit, 4, ie8p, 8},
                        {pf8bit, 8, ie8p, 12},      {pf15bit, 15, ie24RGB, 20}, {pf16bit, 16, ie24RGB, 20},
                        {pf24bit, 24, ie24RGB, 32}, {pf32bit, 32, ie24RGB, 40}, {pfCustom, 0, ie24RGB, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(IEVCLPixelFormatToBitCount(c.pf), c.bits) << c.pf;
    EXPECT_EQ(IEVCLPixelFormatToIE(c.pf), c.ie) << c.pf;
    EXPECT_EQ(IETBitmapRowLength(10, c.pf), c.row10) << c.pf;
  }
}

TEST(StringHelpers, VisionTypesRoundTrip) {
  for (TIEPixelFormat pf : {ie1g, ie8g, ie16g, ie24RGB, ie32f, ie48RGB, ie32RGB}) {
    // Starting both at 7 exposes a conversion that leaves an output unwritten; 0 would not,
    // because it is a valid depth.
    uint32_t depth = 7;
    int32_t channels = 7;
    IEPixelFormatToVisionType(pf, depth, channels);
    EXPECT_EQ(ZURidezoTypeToPixelFormat(depth, channels), pf) << pf;
  }
  uint32_t depth = 0;
  int32_t channels = 0;
  IEPixelFormatToVisionType(ieCMYK, depth, channels);
  EXPECT_EQ(depth, 0u);
  EXPECT_EQ(channels, 4);
  IEPixelFormatToVisionType(ieCIELab, depth, channels);
  EXPECT_EQ(channels, 3);
  // An unknown depth or an unsupported channel count yields ieNull, not the nearest format.
  EXPECT_EQ(ZURidezoTypeToPixelFormat(9, 1), ieNull);
  EXPECT_EQ(ZURidezoTypeToPixelFormat(0, 2), ieNull);
}

TEST(StringHelpers, PowersAndShifts) {
  // The result is 1 shifted left by the product of the arguments: 2 * 3 = 6 gives 64. With 8 * 8
  // the shift would be 64, which C++ leaves undefined for a 64-bit value, so that case needs its
  // own answer of 0.
  EXPECT_EQ(IEShiftPower(2, 3), 64u);
  EXPECT_EQ(IEShiftPower(5, 0), 1u);
  EXPECT_EQ(IEShiftPower(8, 8), 0u) << "everything shifted out";
  EXPECT_EQ(IEShiftPower(1, 63), uint64_t(1) << 63);
  // Whole exponents are compared exactly and fractional ones within a small margin. A negative
  // base works with a whole exponent but gives NaN with a fractional one.
  EXPECT_EQ(IEPower(2, 10), 1024);
  EXPECT_EQ(IEPower(2, -2), 0.25);
  EXPECT_EQ(IEPower(7.5, 0), 1);
  EXPECT_EQ(IEPower(0, 0), 1);
  EXPECT_EQ(IEPower(-2, 3), -8);
  EXPECT_NEAR(IEPower(9, 0.5), 3, 1e-12);
  EXPECT_NEAR(IEPower(0.5, 2.4), std::pow(0.5, 2.4), 1e-14);
  EXPECT_TRUE(std::isnan(IEPower(-8, 1.0 / 3)));
}

// ---- Memory blocks ----

TEST(StringHelpers, AutoAllocRemembersItsAllocator) {
  void* small = IEAutoAlloc(false, 100);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(IEAutoAllocKind(small), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u) << "blocks keep the heap's alignment";
  // Filling all 100 requested bytes shows that the caller's area does not overlap whatever the
  // block needs for its later release.
  std::memset(small, 0xAB, 100);
  // Size alone sends this block to the global allocator; the true flag further down does the same
  // for just 10 bytes.
  void* big = IEAutoAlloc(false, 2 * 1048576);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(IEAutoAllocKind(big), 1);
  EXPECT_EQ(static_cast<uint8_t*>(big)[2 * 1048576 - 1], 0) << "the global allocator zero-fills";
  void* forced = IEAutoAlloc(true, 10);
  EXPECT_EQ(IEAutoAllocKind(forced), 1);
  // The pointer is taken by reference and set to null, which turns a second call on the same
  // variable into a free of null.
  IEAutoFree(small);
  IEAutoFree(big);
  IEAutoFree(forced);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(big, nullptr);
  IEAutoFree(small); // freeing null is harmless
  EXPECT_EQ(IEAutoAlloc(false, -1), nullptr);

  void* g = IEGlobalAlloc(64);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(g)[15], 0);
  IEGlobalFree(g);
  EXPECT_EQ(g, nullptr);
  // A negative size gives null, as it does for IEAutoAlloc, so callers can treat it like a failed
  // allocation.
  EXPECT_EQ(IEGlobalAlloc(-5), nullptr);
}

TEST(StringHelpers, Exchange) {
  int32_t a = 1, b = 2;
  IEExchangeInt(a, b);
  EXPECT_EQ(a, 2);
  std::string s1 = "x", s2 = "y";
  IEExchange(s1, s2);
  EXPECT_EQ(s1, "y");
  double d1 = 1.5, d2 = 2.5;
  IEExchangeDouble(d1, d2);
  EXPECT_EQ(d1, 2.5);
  uint8_t b1 = 1, b2 = 2;
  IEExchangeByte(b1, b2);
  EXPECT_EQ(b2, 1);
}

} // namespace
