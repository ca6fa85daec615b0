#pragma once
// Colour reduction: optimal palettes of N colours through the quantiser (TIEQuantizer), with or
// without integer error diffusion; two-colour images as 1-bit images for the palette writers;
// nearest palette entries; and the work of the processing component's colour-count commands.
//
// Everything runs on the caller's thread. The grey weights are read from the global settings.
// Allocation failures raise EIEException; nothing else raises unless an entry says so.
#include <cstdint>
#include <memory>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// The palette a format converter builds. The converter's own palette-type number is the value
// plus 1 (IEConverterPaletteNumber); 0 there means a custom palette.
enum TIEPaletteType : int {
  ieptMedianCut = 0,
  ieptFixedBW = 1,
  ieptFixedHalftone8 = 2,
  ieptFixedHalftone27 = 3,
  ieptFixedHalftone64 = 4,
  ieptFixedHalftone125 = 5,
  ieptFixedWebPalette = 6,
  ieptFixedHalftone252 = 7,
  ieptFixedHalftone256 = 8,
  ieptFixedGray4 = 9,
  ieptFixedGray16 = 10,
  ieptFixedGray256 = 11,
};

// The dither pattern of a format converter; the value is the converter's dither-type number.
enum TIEDitherType : int {
  iedtSolid = 0,
  iedtOrdered4x4 = 1,
  iedtOrdered8x8 = 2,
  iedtOrdered16x16 = 3,
  iedtSpiral4x4 = 4,
  iedtSpiral8x8 = 5,
  iedtDualSpiral4x4 = 6,
  iedtDualSpiral8x8 = 7,
  iedtErrorDiffusion = 8,
};

inline uint32_t IEConverterPaletteNumber(TIEPaletteType PaletteType) {
  return uint32_t(PaletteType) + 1;
}
inline uint32_t IEConverterDitherNumber(TIEDitherType DitherType) {
  return uint32_t(DitherType);
}

// Reduces an ie24RGB Bitmap in place to at most NumColors colours: every pixel becomes the
// palette entry the quantiser picks for it. Palette, when not null, must hold NumColors entries
// and receives the palette (entries past the colours the image has keep their values). Reports
// Trunc((row + 1) * 100 / (Height + 0.5)) after each row through OnProgress (Sender passed on),
// only when the percentage changes. Other formats, a null or an empty Bitmap: nothing happens.
// NumColors < 1 raises EIEException.
void _IEReduceColors24(TIEBitmap* Bitmap, int32_t NumColors, TRGB* Palette, TObject* Sender,
                       const TIEProgressEvent& OnProgress);

// Writes Source (any pixel format) into Dest as an ie8p image of the same size with PaletteUsed
// NumColors, its palette the quantiser's (entries past the colours Source has are black), and
// the pixels chosen with Floyd-Steinberg error diffusion in integers (left to right, every row).
// Dest may be Source. An empty Source leaves Dest unchanged. NumColors outside 1..256, or a
// null bitmap, raises EIEException. No progress is reported.
void _IEQuantizeDithered(TIEBitmap* Source, TIEBitmap* Dest, int32_t NumColors);

// Value := Value + Delta, clamped to 0..255.
void _IEAddClampByte(uint8_t& Value, int32_t Delta);

// For an image (any pixel format) of exactly two colours: a new ie1g image of its size (owned
// by the caller) whose 0 bits are the darker colour (Dark) and 1 bits the lighter (Light), by
// the settings' grey rounded halves-to-even; at equal grey the colour met first is Dark. Null
// when the image has one colour, three or more, or is null or empty (Dark and Light then
// unchanged).
std::unique_ptr<TIEBitmap> _IEConvertTwoColorsTo1Bit(TIEBitmap* Bitmap, TRGB& Dark, TRGB& Light);

// The first of Count palette entries nearest to Color by |dr| + |dg| + |db|; 0 for Count <= 0
// or a null Palette.
int32_t _IENearestColorIndex(const TRGB* Palette, int32_t Count, TRGB Color);

// The work of the processing component's colour-count commands on an ie24RGB Bitmap (other
// formats and null: nothing), without their undo and update frame:
//   NumColors < 3: black and white (ieOrdered: ordered dither; otherwise threshold on the grey of
//     the average colour);
//   3..1024: ieDithering up to 256 colours gives an ie8p image through _IEQuantizeDithered (an
//     image stored in a TBitmap stays ie24RGB with those colours); otherwise _IEReduceColors24
//     in place;
//   1025 and more: no change.
void _IEConvertToColors(TIEBitmap* Bitmap, int32_t NumColors, TIEDitherMethod DitherMethod, TObject* Sender,
                        const TIEProgressEvent& OnProgress);
// The same for the palette-returning command: NumColors 0 does nothing; below 3 black and
// white, after which OutPalette (when not null, two entries) gets black and white; 3..1024
// _IEReduceColors24 with OutPalette (NumColors entries), whatever DitherMethod; 1025 and more
// no change.
void _IEConvertToPaletteColors(TIEBitmap* Bitmap, int32_t NumColors, TRGB* OutPalette,
                               TIEDitherMethod DitherMethod, TObject* Sender,
                               const TIEProgressEvent& OnProgress);
