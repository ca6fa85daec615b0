#pragma once
// Wireless bitmaps of type 0 (file type 16): a header of multi-byte integers and 1-bit rows
// (1 is white, most significant bit first), the layout of ie1g rows.
#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// Reads the WBMP at Stream's position as ie1g. ParamsOnly fills the parameters only (Bitmap may
// be null). Fails (Aborting set, the bitmap untouched) on another type, a non-zero fixed header,
// a side outside 1..10000000, an image above the pixel limit or far beyond what the stream
// holds; a raster cut short keeps the rows read, zeroes the rest and sets Aborting.
void ReadWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    bool ParamsOnly);

// Writes Bitmap (any format, through a 1-bit copy) as a WBMP at Stream's position. An image
// larger than 255 x 255 is written from a copy scaled to fit, its aspect ratio kept; the
// caller's bitmap is never changed. A failed write sets Aborting.
void WriteWBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
