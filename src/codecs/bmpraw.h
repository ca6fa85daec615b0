#pragma once
// Raw bitmaps (file type 21): headerless pixels. The file does not describe itself: size and pixel
// format come from the bitmap the caller allocated, the layout from the BMPRAW_ parameters
// (channel order, interleaved or planar, row alignment in bits, header bytes to skip, binary or
// decimal/hexadecimal text). 16-bit samples (ie16g, ie48RGB) are little-endian words, ie32f
// samples floats, the others bytes. ieNull, ieCIELab and ie32RGB are neither read nor written.
#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// Fills Bitmap (already allocated) from Stream; no parameter changes. Binary data that ends early
// leaves the remaining pixels as they were and sets Aborting; missing text values read as 0.
// Float samples read as hexadecimal text raise EIEException "Format unsupported".
void ReadBMPRAWStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
// Writes Bitmap's pixels; the caller's rows are never changed. A failed write sets Aborting.
void WriteBMPRAWStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
