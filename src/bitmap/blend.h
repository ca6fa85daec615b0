#pragma once
// The 44 blend modes of bitmap rendering, layer composition and merging with alpha.
//
// A blend takes the pixel being drawn (source) and the pixel already in place (destination) and
// gives the blended colour. Transparency, opacity and alpha are not applied here: a caller blends
// into a copy of the destination pixel and then mixes that copy into the real destination by its
// alpha.
//
// Every entry is stateless, thread-safe and never raises. An operation outside 0..43 leaves the
// destination unchanged. The grey weights of ielStereoBW are read from the global settings
// (RedToGrayCoef, GreenToGrayCoef, BlueToGrayCoef) at each call.
#include <cstdint>

#include "core/defs.h"

// Stored as one byte in layer streams: the values are fixed.
enum TIERenderOperation : int {
  ielNormal = 0,
  ielAdd = 1,
  ielSub = 2,
  ielDiv = 3,
  ielMul = 4,
  ielOR = 5,
  ielAND = 6,
  ielXOR = 7,
  ielMAX = 8,
  ielMIN = 9,
  ielAverage = 10,
  ielScreen = 11,
  ielNegation = 12,
  ielExclusion = 13,
  ielOverlay = 14,
  ielHardLight = 15,
  ielSoftLight = 16,
  ielXFader = 17,
  ielColorEdge = 18,
  ielColorBurn = 19,
  ielInverseColorDodge = 20,
  ielInverseColorBurn = 21,
  ielSoftDodge = 22,
  ielSoftBurn = 23,
  ielReflect = 24,
  ielGlow = 25,
  ielFreeze = 26,
  ielEat = 27,
  ielSubtractive = 28,
  ielInterpolation = 29,
  ielStamp = 30,
  ielRed = 31,
  ielGreen = 32,
  ielBlue = 33,
  ielHue = 34,
  ielSaturation = 35,
  ielColor = 36,
  ielLuminosity = 37,
  ielStereoBW = 38,
  ielStereoColor = 39,
  ielStereoColorDubois = 40,
  ielStereoEven = 41,
  ielStereoOdd = 42,
  ielLuminosity2 = 43,
};

// Number of defined operations (ielNormal .. ielLuminosity2).
inline constexpr int32_t IERenderOperationCount = 44;

// Blends *Src onto *Dst and overwrites *Dst with the result. Row is the destination row of the
// pixel; only its lowest bit matters (ielStereoEven draws on even rows, ielStereoOdd on odd
// rows). Both pointers must be valid; they may point to the same pixel.
void IEBlendRGB(const TRGB* Src, TRGB* Dst, TIERenderOperation Operation, int32_t Row);

// Row forms: the same result as IEBlendRGB for each of Count pixels, with the choice of mode made
// once per call. Pixel i of Src blends with pixel i of Dst; all pixels belong to destination row
// Row. Count <= 0 does nothing.
//
// In place: Dst[i] := blend(Src[i], Dst[i]).
void IEBlendRGBRow(const TRGB* Src, TRGB* Dst, int32_t Count, TIERenderOperation Operation, int32_t Row);
// Into a third row: Out[i] := blend(Src[i], Dst[i]); Src and Dst are only read. Out may be the
// same array as Src or Dst (exactly, not partly overlapping). For an operation outside 0..43 Out
// receives a copy of Dst. This is the scratch-row form of the render kernels: blend into Out,
// then mix Out into the destination by alpha.
void IEBlendRGBRowTo(const TRGB* Src, const TRGB* Dst, TRGB* Out, int32_t Count, TIERenderOperation Operation,
                     int32_t Row);
