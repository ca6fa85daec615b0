#pragma once
// Per-pixel colour-space formulas and colour text shared by the codecs, the colour-space
// converters, processing, layers and dialogs: YCbCr (JPEG/JFIF), CIE L*a*b* in its byte form,
// 8 to 16 bits per channel, tolerance tests, and colours as text. Pure and thread-safe.
#include <cstdint>
#include <string>

#include "core/defs.h"
#include "platform/gui/colors.h"

// JFIF YCbCr, every result cut toward zero and clamped to 0..255: pure red gives (76, 84, 255).
void IERGBToYCbCr(TRGB RGB, int32_t& Y, int32_t& Cb, int32_t& Cr);
void IEYCbCrToRGB(TRGB& RGB, int32_t Y, int32_t Cb, int32_t Cr);
// sRGB (D65) to the byte form of L*a*b*: l = Trunc(L * 2.55) (so L 100 is stored as 254),
// a and b truncated, each keeping its low 8 bits.
TCIELab IERGBToCIELab(TRGB RGB);
// Back to sRGB, each channel rounded and clamped.
TRGB IECIELabToRGB(TCIELab Lab);
// Each channel times 257 (255 becomes 65535).
TRGB48 IERGBToRGB48(TRGB RGB);
// True when red, green and blue each differ by at most Tolerance.
bool IEIsSimilarRGB(int32_t Tolerance, TRGB C1, TRGB C2);
// "r, g, b" in decimal, red first.
std::string IERGBToStr(TRGB RGB);
std::string IERGBToStrA(TRGB RGB);
// The first three comma-separated numbers (trimmed) as red, green and blue; a piece that is not a
// number gives 0, a missing piece leaves 0, each value keeps its low 8 bits (300 becomes 44).
TRGB IEStrToRGB(const std::string& S);
// A colour name of colors.h ("clRed", "clBtnFace", any case) or a number (decimal, or hexadecimal
// after "$" or "0x"); Default for anything else.
TColor IEStrToColorDef(const std::string& S, TColor Default);
// The colour's name of colors.h when it has one ("clRed"), else "$" and eight hexadecimal digits;
// IEStrToColorDef reads it back.
std::string IEColorToStr(TColor Color);
// Round(F * 255), halves to even.
int32_t IEFloatToByte255(double F);
