#pragma once
// Targa images (file type 11): colour-mapped, true-colour and grey, plain or run-length coded,
// with the extension area and footer whose fields travel in the TGA_ parameters.
//
// Both report failure only through Progress.Aborting (which may be null) and raise nothing for
// bad input.
#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// True when the stream at its position starts with a Targa header the reader takes (image type
// 1, 2, 3, 9, 10 or 11; depth 1, 4, 8, 16, 24 or 32; colour map type 0 or 1; sides above 0) that
// is not a PGM/PPM look-alike ("P2".."P6" and a blank). The position is restored; never raises.
bool TryTGAStream(TStream* Stream);

// Reads the Targa image at Stream's position. Preview fills the parameters only (Bitmap may be
// null). Depth 1 gives ie1g, the others ie24RGB (4 bits: two indexes a byte, high nibble first;
// 16 bits: 5-5-5 colour, or grey and alpha bytes for the grey image types; 5-bit channels scale
// exactly, 31 to 255). Alpha of 32-bit pixels and 32-bit colour maps goes into the bitmap's alpha
// channel unless IgnoreAlpha; alpha that is zero everywhere is dropped unless the extension area's
// attributes type is 3 or 4 (alpha data). The extension area may be 494 bytes (without the
// attributes type). Colour map entries past index 255 are skipped. Fails
// (Aborting set) on a header the test refuses, an image above the pixel limit or beyond what the
// stream could hold, and on pixel data that end early (the rows not reached are zero).
void ReadTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview,
                   bool IgnoreAlpha);

// Writes an ie24RGB or ie1g bitmap (others set Aborting and write nothing). SamplesPerPixel 1
// with BitsPerSample 1, 4 or 8 gives that depth (4 and 8 bits with a quantised palette, or grey
// levels with TGA_GrayLevel); otherwise 24 bits, or 32 with the bitmap's alpha channel. 1, 4 and
// 32 bits are written uncompressed (TGA_Compressed is then set false); their attributes type is
// 3 (alpha). Author and job names are cut to 40 bytes, the image ID to 254. A failed write sets
// Aborting.
void WriteTGAStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
