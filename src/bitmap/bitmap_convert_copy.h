#pragma once
// Converted copies for the writers: a coder reads rows in the few pixel formats it takes, and a
// source in any other format is written from a converted copy that the writer owns for the
// length of the write.
#include <memory>

#include "core/defs.h"

class TIEBitmap;

// A new bitmap of Source's size in Format with Source's pixels converted (CopyAndConvertFormat:
// an ie8p copy gets a palette of its own) and a copy of Source's alpha channel when it has one.
// Raises EIEException "Bitmap is unavailable" when the copy cannot be allocated.
std::unique_ptr<TIEBitmap> IEConvertedCopy(TIEBitmap* Source, TIEPixelFormat Format);

// The bitmap a writer reads: Source itself when its pixel format is one of Fits (Copy is left as
// it is); otherwise IEConvertedCopy(Source, Target), owned by Copy. Source may be Copy's own
// bitmap: it is replaced only once the new copy is made.
TIEBitmap* IEBitmapInFormat(TIEBitmap* Source, const TIEPixelFormatSet& Fits, TIEPixelFormat Target,
                            std::unique_ptr<TIEBitmap>& Copy);

// The 1-bit bitmap a writer reads: Source itself when it is ie1g; for an image of exactly two
// colours, their ie1g form with 0 bits the darker and 1 bits the lighter colour (Dark and Light
// receive them, see _IEConvertTwoColorsTo1Bit); otherwise an ie1g converted copy (Dark and Light
// unchanged). What is made is owned by Copy, as above.
TIEBitmap* IEOneBitBitmap(TIEBitmap* Source, TRGB& Dark, TRGB& Light, std::unique_ptr<TIEBitmap>& Copy);
