#pragma once
// What a writer must keep of an image whose sample form was left by loading a file.
//
// Loading sets TIOParams' BitsPerSample and SamplesPerPixel to the form of the file read: a
// palette GIF or BMP leaves 8 bits x 1 sample, a 1-bit cursor 1 x 1, a 16-bit Targa 5 x 3. That
// describes the old file, not what the caller wants of the next one. Taken at its word by a writer
// of another format it would turn a colour image grey (PNM "P5"), a two-colour image black and
// white, requantise 4- and 5-bit samples or drop an alpha channel the format can store. So while
// the form is still the one a load left (TIOParams::SampleFormFromLoad), every writer asks
// IEWriteForm, which widens it to what the image holds as far as the format has room for it:
// colour stays colour, a palette grows to hold the colours, alpha goes where the format can keep
// it. A form the caller set after loading is written as asked, exactly as before.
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
  int32_t Colours = 0;       // distinct colours, counted up to 257 (257: more than 256)
  int32_t OpaqueColours = 0; // the same, of the fully opaque pixels only
};

// Scans Bitmap's pixels and its transparency: Mask (8 or 1 bit, Bitmap's size) when given,
// else the bitmap's alpha channel (none: opaque).
TIEImageContent IEScanImageContent(TIEBitmap* Bitmap, TIEMask* Mask = nullptr);

// Whether some pixel of Bitmap's alpha channel is below 255 (no channel: false).
bool IEAlphaInUse(TIEBitmap* Bitmap);

// Where a format keeps binary transparency beside a palette.
enum TIEPaletteAlpha : int {
  iepaNone,       // nowhere: it needs an alpha channel
  iepaClearEntry, // one palette entry is the transparent one (GIF, PNG)
  iepaMask        // a mask beside the palette (ICO and cursors)
};

// The forms a format can store, as far as IEWriteForm needs to know them.
struct TIEFormatRoom {
  // One-sample depths from this one up to 8 bits are palettes of any colours; below it one sample
  // is grey levels (1 bit: black and white). 0: the format has no palette.
  int32_t PaletteFrom = 0;
  TIEPaletteAlpha PaletteAlpha = iepaNone;
  bool AlphaChannel = false; // colour with an alpha channel
};

// The form to write.
struct TIEWriteForm {
  int32_t BitsPerSample = 8;
  int32_t SamplesPerPixel = 3;
  bool Alpha = false;   // the transparency needs an alpha channel beside the colour samples
  bool Palette = false; // one sample holds colours (a palette), not grey levels
  bool Widened = false; // differs from the parameters' form
};

// The form a writer writes Bitmap in: Params' own, or, while that is the one the last load left,
// widened to what the image holds (Mask: its transparency, as for IEScanImageContent) within what
// Room can store. Samples of fewer than 8 bits in a form of several samples become 8. One sample
// stays as it is when it holds the picture: black and white at 1 bit, or the colours at a palette
// depth, the transparent entry counted. Otherwise a palette grows to 4 or 8 bits when that holds
// the colours, and else colour takes three samples and grey 8 bits. Partial transparency, or
// binary transparency that the palette has no room for, takes an alpha channel where the format
// has one; where it has none the transparency is the format's loss.
TIEWriteForm IEWriteForm(TIEBitmap* Bitmap, const TIOParams* Params, const TIEFormatRoom& Room,
                         TIEMask* Mask = nullptr);

// Whether a writer may widen Params' sample form: it is the one the last load left.
bool IEMayWidenSampleForm(const TIOParams* Params);

// For a writer that adjusts the form it was given (a depth its format cannot store): sets
// BitsPerSample and SamplesPerPixel without making them the caller's choice.
void IEAdjustSampleForm(TIOParams* Params, int32_t BitsPerSample, int32_t SamplesPerPixel);
