#pragma once
// Number and Boolean text, C-style strings, GUID text, and byte, bit and memory helpers.
//
// Numbers written for files and streams always use "." as decimal separator whatever the locale,
// and number parsers take "," or "."; all of it is done without the C library's locale-dependent
// conversions. Only the grouped display forms (IEIntToGroupedStr, IEFloatToGroupedStr,
// IEBytesToStr) use the process separators, because they are text for people.
// Strings are UTF-8; the "A" and "W" forms of the original design do the same as the plain ones.
// Case conversions fold ASCII letters only, so UTF-8 sequences pass through unchanged.
// The definitions are split by topic: string_helpers_numbers.cpp (separators, number and Boolean
// text), _format.cpp (IEFormatInvariant), _text.cpp (strings, GUIDs), _bytes.cpp (bytes and bits,
// memory blocks), over the exact decimal text of doubles in _decimal.cpp.
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/defs.h"

// ---- Process format settings ----
// The decimal separator of the process: the one set by IESetDecimalSeparator, else the C
// locale's. Only the grouped display forms use it.
char IEGetDecimalSeparator();
// Sets the process decimal separator; 0 goes back to the locale's.
void IESetDecimalSeparator(char Separator);
// The thousands separator of the C locale (may be empty, or several bytes in UTF-8).
std::string IEGetThousandSeparator();

// ---- Number and Boolean text ----
// Shortest text that reads back as the same double, always with "."; scientific form ("1E15",
// "1.5E-5") below 1e-4 and from 1e15 on in magnitude; "NAN", "INF", "-INF" for non-finite values.
std::string IEFloatToStr(double Value);
std::string IEFloatToStrA(double Value);
std::string IEFloatToStrW(double Value);
// Text to number with "." or "," as separator, blanks around it allowed, an optional exponent;
// Default for anything else, for non-finite results and for values out of range.
double IEStrToFloatDef(const std::string& S, double Default);
double IEStrToFloatDefA(const std::string& S, double Default);
double IEStrToFloatDefW(const std::string& S, double Default);
double IEStrToFloatDefS(const std::string& S, double Default);

// One argument of IEFormatInvariant.
using TIEFormatArg = std::variant<int64_t, double, std::string>;
// The classic Format with "." as decimal and "," as thousands separator whatever the locale.
// Specifiers: %[index:][-][width][.precision]type with type d, u, x (integers; precision is the
// least number of digits), e, f, g, n (reals: f and n two decimals by default, n grouping
// thousands; halves away from zero), s (text), and %% for "%"; width and
// precision may be "*" (taken from the arguments). An unknown specifier, a missing argument or
// an argument of the wrong kind raises EIEException.
std::string IEFormatInvariant(const std::string& Format, const std::vector<TIEFormatArg>& Args);
std::string IEFormatInvariantA(const std::string& Format, const std::vector<TIEFormatArg>& Args);

std::string IEIntToStrA(int64_t Value);
// Upper-case hexadecimal of the two's-complement bits, at least Digits digits.
std::string IEIntToHexA(int64_t Value, int32_t Digits);
// Decimal with sign, or hexadecimal after "$" or "0x"; leading blanks allowed; Default for
// anything else or a value outside 32 bits.
int32_t IEStrToIntDefA(const std::string& S, int32_t Default);

// Integer with the process thousands separator; with Significant > 0 and more digits than that,
// first rounded (halves to even) to Significant significant digits: (123456, 2) -> "120,000".
std::string IEIntToGroupedStr(int64_t Value, int32_t Significant = 0);
std::string IEIntToGroupedStrA(int64_t Value, int32_t Significant = 0);
// Decimals is clamped to 0..10. Magnitudes of 1 and more get thousands separators and Decimals
// decimals (halves away from zero); smaller ones keep Decimals digits after their leading zeros
// (cut, not rounded): (2, 0.000123456) -> "0.00012". With StripZeros, trailing zeros and then a
// bare separator go. Decimals 0 formats every value as a rounded integer.
void IEFloatToGroupedStr(int32_t Decimals, bool StripZeros, std::string& Text, double Value);
std::string IEFloatToGroupedStr(int32_t Decimals, bool StripZeros, double Value);
// Size below Threshold as "N bytes", else Size div 1024 as "N KB" (grouped).
std::string IESizeToKBStr(int64_t Size, int64_t Threshold);
// "1 KB" for 1536, "15 MB", "1.5 GB": KB below 10 MB, MB (2 decimals, zeros stripped) below 1 GB.
std::string IEBytesToStr(int64_t Size);
// Num/Den within Tolerance of Value by continued fractions, never leaving 32 bits: whole numbers
// give Value/1; |Value| < 1e-19 gives sign/999999999; |Value| > 1e19 gives sign*999999999/1; a
// magnitude that does not fit 32 bits gives sign*2147483647/1; NaN gives 0/1.
void IEFloatToRational(int32_t& Num, int32_t& Den, double Value, double Tolerance);

std::string IEBoolToStr(bool Value); // "1" or "0"
std::string IEBoolToStrW(bool Value);
std::string IEBoolToTrueFalse(bool Value); // "true" or "false"
// "1", "TRUE", "T" (any case) give true; "0", "FALSE", "F" false; anything else Default.
bool IEStrToBool(const std::string& S, bool Default);
bool IEStrToBoolW(const std::string& S, bool Default);

// ---- Strings ----
// Copy without control characters (codes below 32, and 127).
std::string IERemoveControlChars(const std::string& S);
std::string IERemoveControlCharsW(const std::string& S);
// Zero-terminated strings. The copies write the terminating zero and return Dest, which must
// have room for the text and the zero. A null source counts as empty.
size_t IEStrLenA(const char* S);
size_t IEStrLenW(const char16_t* S);
char* IEStrCopyA(char* Dest, const char* Source);
char16_t* IEStrCopyW(char16_t* Dest, const char16_t* Source);
char* IEStrPCopyA(char* Dest, const std::string& Source);
char16_t* IEStrPCopyW(char16_t* Dest, const std::u16string& Source);
// Each byte widened to one UTF-16 unit; Dest must hold Source.size() + 1 units.
void IEArrayOfAnsiCharToPWideChar(const TIEArrayOfAnsiChar& Source, char16_t* Dest);
void IECopyArrayOfByte(const TIEArrayOfByte& Source, TIEArrayOfByte& Dest);
// New zero-terminated copies on the C heap (release with std::free); null for null.
char* IEStrDupA(const char* S);
char16_t* IEStrDupW(const char16_t* S);
// Trim of blanks and control characters at both ends.
std::string IEAnsiTrim(const std::string& S);
// Count bytes from the 1-based Index (clipped to the text).
std::string IECopyA(const std::string& S, int32_t Index, int32_t Count);
// 1-based position of Sub in S, 0 when absent (or Sub empty); IEPosEx starts at Offset (1-based).
int32_t IEPosA(const std::string& Sub, const std::string& S);
int32_t IEPosEx(const std::string& Sub, const std::string& S, int32_t Offset = 1);
std::string IEAnsiUpperCase(const std::string& S);
std::string IEAnsiLowerCase(const std::string& S);
// A + Sep + B, the separator only when both are non-empty.
std::string IEConcatWithSep(const std::string& A, const std::string& B, const std::string& Sep);

// A GUID as the platform keeps it.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};
};
// The 32 hexadecimal digits in lower case, in groups 8-4-4-4-12 joined by Sep, between Open and
// Close: ("{", "-", "}") gives the braced form, ("<", "", ">") the PDF identifier form.
std::string IEGUIDToStr(const TGUID& GUID, const std::string& Open, const std::string& Sep,
                        const std::string& Close);
// Reads the braced 38-character form ("{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}"); raises
// EIEException for any other text.
TGUID IEStrToGUID(const std::string& S);
bool IEIsEqualGUID(const TGUID& A, const TGUID& B);

// ---- Bytes and bits ----
inline int64_t IEMakeInt64(uint32_t High, uint32_t Low) {
  return static_cast<int64_t>((uint64_t(High) << 32) | Low);
}
uint32_t IEReverseBits32(uint32_t V);
// For a colour mask: 1-based position of the lowest set bit (0 for none); the run of set bits
// from there; the position above the highest set bit (its index + 1) but the index itself when
// only one bit is set, -1 for 0.
int32_t IEBitMaskShift(uint32_t Mask);
int32_t IEBitMaskLength(uint32_t Mask);
int32_t IEBitMaskTop(uint32_t Mask);
// Bytes per row of Width pixels of BitsPerPixel bits, padded to Alignment bits (8, 16, 32, ...).
// 64-bit arithmetic throughout; 0 for a negative width or non-positive bits or alignment.
int64_t BitmapRowLength(int64_t Width, int32_t BitsPerPixel, int32_t Alignment);
// The desktop bitmap's pixel formats (platform/gui/tbitmap.h): bits per pixel (pf1bit 1, pf4bit
// 4, pf8bit 8, pf15bit 15, pf16bit 16, pf24bit 24, pf32bit 32, anything else 0), the nearest
// TIEPixelFormat (pf1bit ie1g, pf4bit and pf8bit ie8p, others ie24RGB), and the row length of
// Width pixels at 32-bit alignment.
enum TPixelFormat : int;
int32_t IEVCLPixelFormatToBitCount(TPixelFormat PixelFormat);
TIEPixelFormat IEVCLPixelFormatToIE(TPixelFormat PixelFormat);
int64_t IETBitmapRowLength(int64_t Width, TPixelFormat PixelFormat);
// Pixel-format codes of the external vision library: (depth, channels) for a format and back;
// unknown pairs give ieNull.
void IEPixelFormatToVisionType(TIEPixelFormat PixelFormat, uint32_t& Depth, int32_t& Channels);
TIEPixelFormat ZURidezoTypeToPixelFormat(uint32_t Depth, int32_t Channels);
// 1 shifted left by Bits, Count times (1 for Count < 1); 0 once everything is shifted out.
uint64_t IEShiftPower(int32_t Bits, int32_t Count);
// Base^Exponent: integral exponents by repeated squaring (0 gives 1, negative the reciprocal),
// others as 2^(Exponent * log2 Base).
double IEPower(double Base, double Exponent);

// ---- Memory blocks ----
// Zero-filled block of Size bytes; null when it cannot be had. Free with IEGlobalFree, which
// sets the pointer to null.
void* IEGlobalAlloc(int64_t Size);
void IEGlobalFree(void*& P);
// A block that remembers which allocator made it: the general heap below 1 MB unless
// ForceGlobal, else the zero-filled one (which leaves the block as it comes when Clear is false).
// Null when the allocation fails. IEAutoFree releases it with the right allocator and sets the
// pointer to null.
void* IEAutoAlloc(bool ForceGlobal, int64_t Size, bool Clear = true);
void IEAutoFree(void*& P);
// Which allocator made a block of IEAutoAlloc: 0 the general heap, 1 the zero-filled one.
uint8_t IEAutoAllocKind(const void* P);

// ---- Exchange ----
template <typename T> inline void IEExchange(T& A, T& B) {
  T t = std::move(A);
  A = std::move(B);
  B = std::move(t);
}
inline void IEExchangeInt(int32_t& A, int32_t& B) {
  IEExchange(A, B);
}
inline void IEExchangeDouble(double& A, double& B) {
  IEExchange(A, B);
}
inline void IEExchangeBool(bool& A, bool& B) {
  IEExchange(A, B);
}
inline void IEExchangePointer(void*& A, void*& B) {
  IEExchange(A, B);
}
inline void IEExchangeLong(uint32_t& A, uint32_t& B) {
  IEExchange(A, B);
}
inline void IEExchangeByte(uint8_t& A, uint8_t& B) {
  IEExchange(A, B);
}
