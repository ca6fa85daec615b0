#pragma once
// Flip and deinterlace engines: row and column rearrangements of a whole TIEBitmap, in place.
// The caller keeps ownership of the bitmap; a null or empty bitmap is left alone.
#include <cstdint>

#include "core/defs.h"

class TIEBitmap;

enum TIEDeinterlaceMode : int { iedDiscard = 0, iedIntelliMerge = 1 };

// Mirrors the bitmap left-right (fdHorizontal) or top-bottom (fdVertical), every pixel format,
// alpha channel included; fdNone does nothing. 1-bit rows are mirrored bit-exactly (row padding
// never shifts the picture, padding bits keep their values); an ie8p palette is kept. Works in
// place, row pair by row pair, so it needs no second image and cannot fail half-way for memory.
// Raises EIEException only when a row of a file-stored image cannot be mapped.
void _IEFlip(TIEBitmap* Bitmap, TFlipDir Dir);

// Repeats every other row: for r = H-1, H-3, ... while r > 1, row r-1 becomes a copy of row r.
// Row 0 is never written. Works on whole rows of any format, in place.
void _IEDeinterlaceDiscard(TIEBitmap* Bitmap);

// The comb measure of an ie24RGB bitmap: the grey differences of the row pairs (0,1), (2,3), ...
// with first row below H-2, summed and divided by W x H. Grey weights are read once from the
// global settings. 0 for other formats, empty bitmaps or fewer than 3 rows.
double _IEDeinterlaceDifference(TIEBitmap* Bitmap);

// True when the comb measure is greater than 5.0 (the image needs iedDiscard).
bool _IEDeinterlaceNeedsRepair(TIEBitmap* Bitmap);

// The pixel work of a deinterlace: iedDiscard repeats every other row; iedIntelliMerge does that
// only when _IEDeinterlaceNeedsRepair says so. Only ie24RGB bitmaps are changed. Returns True when
// rows were rewritten. (A caller that records undo steps asks _IEDeinterlaceNeedsRepair first and
// then runs iedDiscard as a step of its own.)
bool _IEDeinterlace(TIEBitmap* Bitmap, TIEDeinterlaceMode Mode);
