#pragma once
// Small numeric and colour helpers that the pixel routines call in their inner loops, the HSL,
// HSV and video YUV conversions, a cubic Bezier sampler, bits per sample of pixel formats, file
// mask matching, page-range lists, and the optional platform bindings (touch gestures, gradient
// fill), which this system does not have.
//
// Nothing here raises for bad values: out-of-range inputs are clamped or wrapped as each entry
// says. Everything is pure and thread-safe except IERandomColor (one shared generator, locked)
// and the bindings.
#include <array>
#include <cstdint>
#include <string>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TCanvas;

// ---- Minimum, maximum, clamping (A is the first argument, B the second) ----
inline int32_t IntMin(int32_t A, int32_t B) {
  return A < B ? A : B;
}
inline int32_t IntMax(int32_t A, int32_t B) {
  return A > B ? A : B;
}
inline uint32_t UIntMax(uint32_t A, uint32_t B) {
  return A > B ? A : B;
}
inline int64_t Int64Min(int64_t A, int64_t B) {
  return A < B ? A : B;
}
inline int64_t Int64Max(int64_t A, int64_t B) {
  return A > B ? A : B;
}
inline uint64_t UInt64Min(uint64_t A, uint64_t B) {
  return A < B ? A : B;
}
// B when B <= A, else A: with a NaN on either side the result is A.
inline double FloatMin(double A, double B) {
  return B <= A ? B : A;
}
// B when B >= A, else A: with a NaN on either side the result is A.
inline double FloatMax(double A, double B) {
  return B >= A ? B : A;
}
// Low when Value <= Low (checked first, so Low wins when Low > High); else Value when below High;
// else High.
inline int32_t ClampInt(int32_t Value, int32_t Low, int32_t High) {
  if (Value <= Low) return Low;
  if (Value < High) return Value;
  return High;
}
// Min when Min > Value or Value is NaN; else Max when Max < Value; else Value.
inline double EnsureRange(double Value, double Min, double Max) {
  if (!(Min <= Value)) return Min;
  if (Max < Value) return Max;
  return Value;
}
inline int32_t ClampToByte(int32_t Value) {
  return Value < 0 ? 0 : (Value > 255 ? 255 : Value);
}
// The same for wide values (rounded products and sums that may pass 32 bits).
inline int32_t ClampToByte(int64_t Value) {
  return Value < 0 ? 0 : (Value > 255 ? 255 : int32_t(Value));
}
// A sum or product taken in 64 bits, held to the 32-bit range rather than wrapped.
inline int32_t ClampToInt32(int64_t Value) {
  return Value < INT32_MIN ? INT32_MIN : (Value > INT32_MAX ? INT32_MAX : int32_t(Value));
}
inline uint16_t ClampToWord(int32_t Value) {
  return static_cast<uint16_t>(Value < 0 ? 0 : (Value > 65535 ? 65535 : Value));
}

// ---- Colour values and records ----
inline TRGB MakeRGB(uint8_t r, uint8_t g, uint8_t b) {
  return TRGB{b, g, r};
}
inline TRGBA MakeRGBA(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return TRGBA{b, g, r, a};
}
inline TRGB48 MakeRGB48(uint16_t r, uint16_t g, uint16_t b) {
  return TRGB48{r, g, b};
}
inline TCMYK MakeCMYK(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
  return TCMYK{c, m, y, k};
}
inline TColor MakeColor(uint8_t r, uint8_t g, uint8_t b) {
  return RGBToTColor(r, g, b);
}
// Exchanges bytes 0 and 2 and clears byte 3: turns a TRGB handed over as a 32-bit value (blue in
// the low byte) into a TColor (red in the low byte) and back.
inline uint32_t SwapRedBlue(uint32_t Value) {
  return ((Value & 0xFF) << 16) | (Value & 0xFF00) | ((Value >> 16) & 0xFF);
}
// A TRGB as the 32-bit value it travels as (blue in bits 0-7, red in 16-23), and back.
inline uint32_t IERGBToValue(TRGB c) {
  return uint32_t(c.b) | (uint32_t(c.g) << 8) | (uint32_t(c.r) << 16);
}
inline TRGB IEValueToRGB(uint32_t v) {
  return TRGB{uint8_t(v & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t((v >> 16) & 0xFF)};
}

// A system colour (negative value, index in the low byte) becomes its RGB value; any other value
// is returned unchanged (so clNone and colours with bits 24-30 set pass through).
TColor IEResolveColor(TColor Color);
TRGB ColorToRGBRecord(TColor Color);                  // resolved first
TRGBA ColorValueToRGBA(TColor Value, uint8_t Alpha);  // Value is not resolved
TRGBA ColorToRGBARecord(TColor Color, uint8_t Alpha); // resolved first
// Resolves Value and takes alpha from bits 24-31; a system colour therefore gives alpha 0, so
// only alphas 0..127 can travel this way.
TRGBA ColorWithAlphaToRGBA(TColor Value);
inline bool IEIsEqualRGB(TRGB A, TRGB B) {
  return A.r == B.r && A.g == B.g && A.b == B.b;
}
// Delta added to each channel; a non-negative Delta caps each sum at 255, a negative one at 0.
TRGB IEAddToRGB(int32_t Delta, TRGB Color);
TRGB IEAverageTwoRGB(TRGB A, TRGB B);      // (a + b) >> 1 per channel
TColor IEAverageColor(TColor A, TColor B); // both resolved first
// Channels drawn in the order red, green, blue from one shared generator: 0..254, or 105..254
// when Light.
TColor IERandomColor(bool Light);
// "#RRGGBB" in upper case from bits 0-7, 8-15, 16-23; system colours are not resolved.
std::string IEColorToHex(TColor Color);

// ---- Colour-space conversions ----
// HSL with every component in 0..1. H is wrapped once into 0..1 and S, L clamped on the way back.
void IERGBToHSL(TRGB RGB, double& H, double& S, double& L);
void IEColorToHSL(TColor Color, double& H, double& S, double& L);
TRGB IEHSLToRGB(double H, double S, double L);
TColor IEHSLToColor(double H, double S, double L);
double IEHueToRGBComponent(double P, double Q, double T);
// HSV with the hue in degrees (0..359) and saturation and value on a 0..99 scale, integer maths.
void IERGBToHSV(TRGB RGB, int32_t& H, int32_t& S, int32_t& V);
void IEColorToHSV(TColor Color, int32_t& H, int32_t& S, int32_t& V);
// S and V are clamped to 0..99; any hue is brought into 0..359.
TRGB IEHSVToRGB(int32_t H, int32_t S, int32_t V);
// The same pair on the byte scale (S and V 0..255), without rounding.
void IERGBToHSV255(uint8_t R, uint8_t G, uint8_t B, uint16_t& H, uint16_t& S, uint16_t& V);
// H is not wrapped: 360 counts as 0 and a hue above 360 leaves R, G and B unchanged.
void IEHSV255ToRGB(uint16_t H, uint16_t S, uint16_t V, uint8_t& R, uint8_t& G, uint8_t& B);
void IEMaxMin3(int32_t A, int32_t B, int32_t C, int32_t& Max, int32_t& Min);
void IEMaxMin3Bytes(uint8_t A, uint8_t B, uint8_t C, uint16_t& Max, int32_t& Min);
// Video-range YUV (Y 16..235) to RGB, rounded and clamped.
TRGB IEYUVToRGB(int32_t Y, int32_t U, int32_t V);

// ---- Geometry and pixel formats ----
// Fills Points[0..Count-1] with the cubic Bezier curve P0..P3 sampled at t = 1/Count .. 1;
// P0 itself is not among them. Count < 1 writes nothing.
void IEBezierPoints(TPoint P0, TPoint P1, TPoint P2, TPoint P3, TPoint* Points, int32_t Count);
void IEOrderCoordinates(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2);
inline TRect IEMakeRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return TRect{Left, Top, Right, Bottom};
}
inline bool IEIsNullRect(const TRect& R) {
  return R.Left == 0 && R.Top == 0 && R.Right == 0 && R.Bottom == 0;
}
// ie1g 1/1; ie8p, ie8g 8/1; ie16g 16/1; ie32f 32/1; ie32RGB 8/4; everything else 8/3 (ie48RGB
// included: the callers want the 8-bit form).
void IEPixelFormatToBPSSPP(TIEPixelFormat PixelFormat, int32_t& BitsPerSample, int32_t& SamplesPerPixel);
// 1, 4, 8: that many bits and 1 sample; 15: 5 and 3; 32 with alpha: 8 and 4; else 8 and 3.
void IEBitCountToBPSSPP(int32_t BitCount, bool HasAlpha, int32_t& BitsPerSample, int32_t& SamplesPerPixel);

// ---- Text helpers ----
// S becomes the Count bytes at Buffer (empty for Count <= 0 or a null Buffer).
void IEBytesToAnsiString(std::string& S, const void* Buffer, int32_t Count);
// File-name masks: Pattern is Mask upper-cased ("*" alone gives an empty Pattern, which matches
// everything); Form 0 contains, 1 starts with, 2 ends with, 3 equals. An empty Pattern leaves
// Form unchanged. Case folding covers ASCII letters.
void IEParseFileMask(const std::string& Mask, std::string& Pattern, uint8_t& Form);
bool IEMatchFileMask(const std::string& Name, const std::string& Pattern, uint8_t Form);
bool IEMatchFileMaskText(const std::string& Name, const std::string& Mask);
// Index lists as a user types them: "#1,3,5-7,10+" (blanks and "#" ignored; "a-b" inclusive,
// never matching when b < a; "n+" open-ended).
bool IEIndexInRangeList(int32_t Index, const std::string& List);
// What a folder listing should show: AnyType for iefAllFiles and iefCustom, IncludeVideos for all
// but iefAllImages, ExtList only for iefCustom ("*.jpg;*.png" gives "jpg,png"; "*" gives "").
void IEPrepareFolderFileTypes(TIEFolderFileTypes FileTypes, const std::string& Custom, bool& AnyType,
                              std::string& ExtList, bool& IncludeVideos);

// ---- Optional platform bindings ----
// Touch gestures come through the toolkit: available between IELoadTouchGestureAPI (the library's
// start) and IEUnloadTouchGestureAPI while a touch screen or touch pad is there (asked each time).
// Gradient fills would come from a system library that does not exist here: they stay off
// silently.
void IELoadTouchGestureAPI();
void IEUnloadTouchGestureAPI();
bool IETouchGesturesAvailable();
bool IELoadGradientFill();
// False when the system gradient fill is missing (always, here): the caller draws it itself.
bool IEGradientFillRect(const TRect& Rect, TCanvas* Canvas, TColor Color1, TColor Color2, bool Vertical);
// True when the settings' OpSys is ieosWinVista or later, ieosUnknown (this system) included.
bool IEIsWindowsVistaOrLater();

// The 256-entry cosine ramp of the interpolation blend: Round(64 - 64 cos(i pi / 255)), 0..128.
// Built on first use; IEBuildCosineTable builds it ahead of time.
void IEBuildCosineTable();
const std::array<int32_t, 256>& IECosineTable();
