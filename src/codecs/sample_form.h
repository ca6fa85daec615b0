#pragma once
// What a writer must keep of an image whose sample form was left by loading a file.
//
// Loading sets TIOParams' BitsPerSample and SamplesPerPixel to the form of the file read: a
// palette GIF or BMP leaves 8 bits x 1 sample, a 1-bit cursor 1 x 1. That describes the old
// file, not what the caller wants of the next one. Taken at its word by a writer of another
// format it would turn a colour image grey (PNM "P5"), a two-colour image black and white, or
// drop an alpha channel the format can store. So while the form is still the one a load left
// (TIOParams::SampleFormFromLoad), a writer widens it to what the image holds: colour stays
// colour, alpha stays where the format has room for it. A form the caller set after loading is
// written as asked, exactly as before.
#include <cstdint>

class TIEBitmap;
class TIEMask;
class TIOParams;

// What an image holds, as far as a narrow sample form could lose it.
struct TIEImageContent {
  bool Colour = false;       // some pixel is not grey
  bool TwoLevel = true;      // every pixel is black or white
  bool TwoColours = true;    // at most two distinct colours
  bool Alpha = false;        // some pixel is not fully opaque
  bool PartialAlpha = false; // some alpha is neither 0 nor 255
};

// Scans Bitmap's pixels and its transparency: Mask (8 or 1 bit, Bitmap's size) when given,
// else the bitmap's alpha channel (none: opaque).
TIEImageContent IEScanImageContent(TIEBitmap* Bitmap, TIEMask* Mask = nullptr);

// Whether a writer may widen Params' sample form: it is the one the last load left.
bool IEMayWidenSampleForm(const TIOParams* Params);

// For a writer that adjusts the form it was given (a depth its format cannot store): sets
// BitsPerSample and SamplesPerPixel without making them the caller's choice.
void IEAdjustSampleForm(TIOParams* Params, int32_t BitsPerSample, int32_t SamplesPerPixel);
