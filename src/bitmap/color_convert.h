#pragma once
// Colour-space conversion: RGB to and from the CMYK pixel form (each byte 255 minus the ink),
// by formula or through the built-in CMYK and sRGB profiles, and the row converter behind the
// settings' default (DefaultConvertColor of the I/O model) that turns rows of any supported colour
// space into BGR rows.
//
// The profile path of the CMYK converters is taken while the setting UseCMYKProfile is True and
// IEInitCMYKTransforms succeeds; otherwise the formulas are used. The two process-wide profiles
// and their transforms are made once, on first use (any thread), and kept until the program
// ends; afterwards every converter here may run on several threads at once.
//
// Rows are arrays of packed pixel records (core/defs.h); source and destination rows must not
// overlap unless a routine says otherwise. Counts of 0 or less convert nothing.
#include <cstdint>

#include "core/defs.h"

class TIEICC;

// Makes the CMYK and sRGB profiles and both transforms on the first call (once per process,
// under a lock). True when they are usable; a CMYK profile that does not open makes this False
// now and on every later call, without a new attempt.
bool IEInitCMYKTransforms();

// One stored CMYK pixel to RGB. Formula: r = c * k div 255, g = m * k div 255, b = y * k div 255.
TRGB IECMYKToRGB(TCMYK cmyk);
// One RGB pixel to stored CMYK. Formula: k = max(r, g, b); black gives (255, 255, 255, 0),
// otherwise c = r * 255 div k, m = g * 255 div k, y = b * 255 div k.
TCMYK IERGBToCMYK(TRGB rgb);

// Count pixels of a row. With Weights (one per pixel, 0..262144 = 0..100 %) each destination
// channel d moves toward the converted value v: d + floor((v - d) * w / 262144).
void IECMYKToRGBRow(const TCMYK* Src, TRGB* Dst, int64_t Count);
void IECMYKToRGBRow(const TCMYK* Src, TRGB* Dst, int64_t Count, const int32_t* Weights);
// The same through the transform TransformOwner holds (made with CMYK input, BGR output, as
// InitTransform(dest, iecmsCMYK, iecmsBGR, ...) makes it). Without such a transform the
// formula is used. Weights may be null.
void IECMYKToRGBRowICC(const TCMYK* Src, TRGB* Dst, int64_t Count, TIEICC* TransformOwner,
                       const int32_t* Weights = nullptr);
void IERGBToCMYKRow(const TRGB* Src, TCMYK* Dst, int64_t Count);

// The colour conversion with the profiles already chosen (DefaultConvertColor of the I/O model
// takes them from the image parameters: its input and default profiles when they exist, its output profile, sRGB unless set):
// InputProfile is used when it exists and is valid, else DefaultProfile. The profile path runs when EnableCMS
// is set, the chosen profile is valid, not yet applied and accepts InputColorSpace, and OutputProfile is
// valid. Null profiles are allowed.
void IEConvertColorWithProfiles(const void* InputScanline, TIECMSColorSpace InputColorSpace,
                                void* OutputScanline, TIECMSColorSpace OutputColorSpace, int32_t ImageWidth,
                                TIEICC* InputProfile, TIEICC* DefaultProfile, TIEICC* OutputProfile);
