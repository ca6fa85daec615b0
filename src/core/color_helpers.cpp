/*
 * Converts single pixels between colour spaces and colours to and from text. The conversions work
 * in double and narrow only at the end, through helpers that differ in how they cut: truncByte and
 * roundByte clamp to 0..255, while lowByte wraps. The L*a*b* pair goes through linear light and
 * XYZ, each direction using its own curve helpers. The text functions search one name table and
 * fall back to numbers, and nothing here keeps state between calls.
 */
#include "core/color_helpers.h"

#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "core/rounding.h"
#include "core/string_helpers.h"

namespace {

// The negated comparison also catches NaN, which gives 0. Values between -1 and 0 pass it and
// truncate to 0.
int32_t truncByte(double v) {
  // Clamp in double first so a wild input never overflows the integer conversion.
  if (!(v > -1)) return 0;
  if (v >= 256) return 255;
  return ClampToByte(static_cast<int32_t>(IETrunc(v)));
}

// Rounds where truncByte cuts. A value such as 255.7 passes both tests and rounds to 256, so the
// final ClampToByte is still needed to keep it from wrapping to 0.
uint8_t roundByte(double v) {
  if (!(v > -1)) return 0;
  if (v >= 256) return 255;
  return static_cast<uint8_t>(ClampToByte(static_cast<int32_t>(IERound(v))));
}

// The low 8 bits of a truncated value, as the byte form stores it.
uint8_t lowByte(double v) {
  // Wraps instead of clamping so that negative values survive: -5.7 truncates to -5 and is kept as
  // 251, which the caller's cast to int8_t reads as -5 again.
  return static_cast<uint8_t>(static_cast<uint64_t>(IETrunc(v)) & 0xFF);
}

// The sRGB decoding curve for c in 0..1: a straight line near black, a power curve above it.
double linearize(double c) {
  return c > 0.04045 ? IEPower((c + 0.055) / 1.055, 2.4) : c / 12.92;
}

// The cube root of the L*a*b* formulas, replaced near zero by a line whose offset is 16/116.
double labF(double t) {
  return t > 0.008856 ? IEPower(t, 1.0 / 3) : 7.787 * t + 0.13793103448275862;
}

// Undoes labF. The branch is chosen on the cube, so the threshold is the same number as in labF.
double labFInverse(double f) {
  const double f3 = f * f * f;
  return f3 > 0.008856 ? f3 : (f - 0.13793103448) / 7.787;
}

// Undoes linearize. A negative c, which an out-of-gamut colour can give, takes the linear branch,
// so the power never sees a negative base.
double gammaEncode(double c) {
  return c > 0.0031308 ? 1.055 * IEPower(c, 0.41666666667) - 0.055 : 12.92 * c;
}

struct NamedColor {
  const char* name;
  TColor value;
};

// Order matters where two names share a value: IEColorToStr returns the earlier one, while
// IEStrToColorDef accepts both.
constexpr NamedColor kColorNames[] = {
    {"clNone", clNone},
    {"clDefault", clDefault},
    {"clBlack", clBlack},
    {"clMaroon", clMaroon},
    {"clGreen", clGreen},
    {"clOlive", clOlive},
    {"clNavy", clNavy},
    {"clPurple", clPurple},
    {"clTeal", clTeal},
    {"clGray", clGray},
    {"clSilver", clSilver},
    {"clRed", clRed},
    {"clLime", clLime},
    {"clYellow", clYellow},
    {"clBlue", clBlue},
    {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},
    {"clWhite", clWhite},
    {"clLtGray", clLtGray},
    {"clDkGray", clDkGray},
    {"clMoneyGreen", clMoneyGreen},
    {"clSkyBlue", clSkyBlue},
    {"clCream", clCream},
    {"clMedGray", clMedGray},
    {"clScrollBar", clScrollBar},
    {"clBackground", clBackground},
    {"clActiveCaption", clActiveCaption},
    {"clInactiveCaption", clInactiveCaption},
    {"clMenu", clMenu},
    {"clWindow", clWindow},
    {"clWindowFrame", clWindowFrame},
    {"clMenuText", clMenuText},
    {"clWindowText", clWindowText},
    {"clCaptionText", clCaptionText},
    {"clActiveBorder", clActiveBorder},
    {"clInactiveBorder", clInactiveBorder},
    {"clAppWorkSpace", clAppWorkSpace},
    {"clHighlight", clHighlight},
    {"clHighlightText", clHighlightText},
    {"clBtnFace", clBtnFace},
    {"clBtnShadow", clBtnShadow},
    {"clGrayText", clGrayText},
    {"clBtnText", clBtnText},
    {"clInactiveCaptionText", clInactiveCaptionText},
    {"clBtnHighlight", clBtnHighlight},
    {"cl3DDkShadow", cl3DDkShadow},
    {"cl3DLight", cl3DLight},
    {"clInfoText", clInfoText},
    {"clInfoBk", clInfoBk},
    {"clHotLight", clHotLight},
    {"clGradientActiveCaption", clGradientActiveCaption},
    {"clGradientInactiveCaption", clGradientInactiveCaption},
    {"clMenuHighlight", clMenuHighlight},
    {"clMenuBar", clMenuBar},
};

} // namespace

// For pure red the sums are 76.245, 84.97 and 255.5 before the cut to 76, 84 and 255.
void IERGBToYCbCr(TRGB RGB, int32_t& Y, int32_t& Cb, int32_t& Cr) {
  const double r = RGB.r, g = RGB.g, b = RGB.b;
  Y = truncByte(0.299 * r + 0.587 * g + 0.114 * b);
  Cb = truncByte(-0.16874 * r - 0.33126 * g + 0.5 * b + 128);
  Cr = truncByte(0.5 * r - 0.41869 * g - 0.08131 * b + 128);
}

// Cutting in both directions makes the round trip lossy: (76, 84, 255) gives 254.05, 0.45 and
// -1.97, so pure red comes back as (254, 0, 0).
void IEYCbCrToRGB(TRGB& RGB, int32_t Y, int32_t Cb, int32_t Cr) {
  const double cb = double(Cb) - 128, cr = double(Cr) - 128;
  RGB.r = static_cast<uint8_t>(truncByte(Y + 1.402 * cr));
  RGB.g = static_cast<uint8_t>(truncByte(Y - 0.34414 * cb - 0.71414 * cr));
  RGB.b = static_cast<uint8_t>(truncByte(Y + 1.772 * cb));
}

TCIELab IERGBToCIELab(TRGB RGB) {
  const double r = linearize(RGB.r / 255.0), g = linearize(RGB.g / 255.0), b = linearize(RGB.b / 255.0);
  // Dividing X and Z by the white point brings white to about 1 on each axis, so greys get a and b
  // near 0.
  const double X = (0.412453 * r + 0.35758 * g + 0.180423 * b) / 0.95047;
  const double Y = 0.212671 * r + 0.71516 * g + 0.072169 * b;
  const double Z = (0.019334 * r + 0.119193 * g + 0.950227 * b) / 1.088883;
  const double fx = labF(X), fy = labF(Y), fz = labF(Z);
  const double L = Y > 0.008856 ? 116 * fy - 16 : 903.3 * Y;
  TCIELab lab;
  lab.l = lowByte(L * 2.55);
  lab.a = static_cast<int8_t>(lowByte(500 * (fx - fy)));
  lab.b = static_cast<int8_t>(lowByte(200 * (fy - fz)));
  return lab;
}

TRGB IECIELabToRGB(TCIELab Lab) {
  // The factor is 100/255, which takes the stored byte back to L in 0..100.
  const double fy = (Lab.l * 0.39215686275 + 16) / 116;
  const double fx = Lab.a / 500.0 + fy;
  const double fz = fy - Lab.b / 200.0;
  const double X = labFInverse(fx) * 0.95047, Y = labFInverse(fy), Z = labFInverse(fz) * 1.08883;
  // Lab values outside the sRGB gamut give results below 0 or above 1 here; roundByte clamps them
  // after encoding.
  const double r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z;
  const double g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z;
  const double b = 0.0557 * X - 0.204 * Y + 1.057 * Z;
  return MakeRGB(roundByte(gammaEncode(r) * 255), roundByte(gammaEncode(g) * 255),
                 roundByte(gammaEncode(b) * 255));
}

TRGB48 IERGBToRGB48(TRGB RGB) {
  return MakeRGB48(static_cast<uint16_t>(RGB.r * 257), static_cast<uint16_t>(RGB.g * 257),
                   static_cast<uint16_t>(RGB.b * 257));
}

// The bytes are subtracted as int, so the differences can be negative before abs. A negative
// Tolerance matches nothing, not even equal colours.
bool IEIsSimilarRGB(int32_t Tolerance, TRGB C1, TRGB C2) {
  return std::abs(C1.r - C2.r) <= Tolerance && std::abs(C1.g - C2.g) <= Tolerance &&
         std::abs(C1.b - C2.b) <= Tolerance;
}

std::string IERGBToStr(TRGB RGB) {
  return std::to_string(RGB.r) + ", " + std::to_string(RGB.g) + ", " + std::to_string(RGB.b);
}
std::string IERGBToStrA(TRGB RGB) {
  return IERGBToStr(RGB);
}

TRGB IEStrToRGB(const std::string& S) {
  uint8_t channels[3] = {0, 0, 0};
  size_t start = 0;
  // A start equal to the size is still a piece, the empty one after a trailing comma; after the
  // last piece start is size + 1 and the loop ends.
  for (int i = 0; i < 3 && start <= S.size(); ++i) {
    size_t end = S.find(',', start);
    if (end == std::string::npos) end = S.size();
    const int32_t v = IEStrToIntDefA(IEAnsiTrim(S.substr(start, end - start)), 0);
    channels[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xFF);
    start = end + 1;
  }
  return MakeRGB(channels[0], channels[1], channels[2]);
}

TColor IEStrToColorDef(const std::string& S, TColor Default) {
  const std::string t = IEAnsiTrim(S);
  const std::string lower = IEAnsiLowerCase(t);
  for (const NamedColor& c : kColorNames)
    if (IEAnsiLowerCase(c.name) == lower) return c.value;
  // Every 32-bit pattern is a colour value, so the sentinel is only for "not a number".
  constexpr int32_t kNotANumber = std::numeric_limits<int32_t>::min();
  const int32_t v = IEStrToIntDefA(t, kNotANumber);
  if (v != kNotANumber) return v;
  // Parsing again with another default tells the two cases apart: "abc" now gives 0 and so
  // Default, while text that really spells the sentinel gives it again.
  return IEStrToIntDefA(t, 0) == kNotANumber ? kNotANumber : Default;
}

std::string IEColorToStr(TColor Color) {
  for (const NamedColor& c : kColorNames)
    if (c.value == Color) return c.name;
  static const char kHex[] = "0123456789ABCDEF";
  std::string s = "$";
  // Going through uint32_t keeps the top bit an ordinary digit, so negative colours print as eight
  // digits too.
  for (int32_t shift = 28; shift >= 0; shift -= 4) s += kHex[(uint32_t(Color) >> shift) & 0xF];
  return s;
}

// The result is not limited to a byte: 2.0 gives 510. NaN gives 0 and values beyond int32_t stop
// at its ends, because converting them would be undefined. 0.5 gives 127.5, which rounds to 128.
int32_t IEFloatToByte255(double F) {
  const double v = F * 255;
  if (!(v > -2147483648.0)) return std::isnan(v) ? 0 : std::numeric_limits<int32_t>::min();
  if (v > 2147483647.0) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(IERound(v));
}
