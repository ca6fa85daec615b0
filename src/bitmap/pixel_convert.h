#pragma once
// Pixel-format conversion. TIEBitmap::CopyAndConvertFormat(Source) (declared with the class in
// bitmap.h) fills a bitmap that is already allocated in its target format, with the size of
// Source, converting between any two pixel formats; every change of pixel format goes through it.
//   - Width or height differing from Source's, or an ieNull side: nothing happens, no error.
//   - The same format on both sides: the pixels are left as allocated (callers copy themselves).
//   - Pairs without a rule of their own go through ie24RGB: Source itself is converted to ie24RGB
//     in place (a virtual Source is widened into a temporary bitmap instead and stays unchanged).
//     Converting to ie1g from an ie48RGB Source with the threshold method does the same.
//   - Grey to ie24RGB uses the destination's BlackValue / WhiteValue window once and then clears
//     it; with no window there, Source's own window applies (see _IERowTo24Bit).
//   - To ie1g: the destination's DefaultDitherMethod chooses ordered dithering, the threshold at
//     the grey of the average colour, or Floyd-Steinberg error diffusion (ieDithering).
//   - ie24RGB to ie8p: the quantiser builds min(max(PaletteUsed, 1), 256) colours; every pixel
//     gets a valid index (its nearest palette colour when the quantiser has no exact answer).
//   - Source's alpha channel, when it has one, is copied into the destination's; a destination
//     channel is never removed. Ends with Changed().
// Allocation failures of an in-place step raise EIEException. Rows run on the thread pool when
// both bitmaps are memory-stored; Source and the destination must not be used meanwhile.
//
// The table that widens 1-bit bytes to eight 24-bit pixels lives here too (the ordered-dither
// matrix the conversions share is IEOrderedDitherMatrix of bw_convert.h).
#include <cstdint>

#include "core/defs.h"

class TIEBitmap;

// One entry per byte value: the eight TRGB pixels of its bits, most significant bit first, a 0
// bit black and a 1 bit white (24 bytes an entry).
using TIE1BitExpansionEntry = uint8_t[24];

// Fills the expansion table. Called once by the initialisation of the imaging layer; further
// calls (from any thread) do nothing.
void IEInitialize1BitExpansion();
// The expansion table (256 entries), filled first when nobody has initialised it yet.
const TIE1BitExpansionEntry* IE1BitExpansionTable();
// Widens Width 1-bit pixels of Src (most significant bit first) to Width TRGB pixels of Dst.
void IEExpand1BitRowTo24(const uint8_t* Src, TRGB* Dst, int32_t Width);

// Row Row (0 = top) of Bitmap as TRGB pixels. ie1g, ie8p, ie8g and ie16g write Width pixels into
// Buffer (grey through Bitmap's own BlackValue / WhiteValue window) and return Buffer; ie24RGB
// returns the bitmap's own row and, with Copy, also copies it into Buffer; every other format
// writes nothing and returns Buffer. Buffer holds at least Width TRGB pixels. Row is not checked.
void* _IERowTo24Bit(TIEBitmap* Bitmap, int32_t Row, void* Buffer, bool Copy);
