#pragma once
// Resampling of whole TIEBitmaps (alpha channel included) and the completion of a requested size.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;

// Completes a requested size in place from the current size OrigW x OrigH:
//   - W: -1 becomes H x OrigW div OrigH (from the requested H), another non-zero value its
//     absolute value, 0 becomes OrigW; then at least 1. H likewise, from the completed W.
//   - Fit (only when W >= 1 and H >= 1 on entry): OrigW x OrigH fitted into W x H keeping its
//     aspect ratio, enlarging or shrinking; each side at least 1.
//   - Both negative without Fit: nothing is changed (the caller must not allocate that).
// Products are formed in 64 bits; results are capped at the 32-bit range; a zero original side
// gives 0 (then 1) for a side derived from it.
void _IEGetResampleSize(int32_t& W, int32_t& H, int32_t OrigW, int32_t OrigH, bool Fit);

// Scales Src into Dst, which already has the target size (and, but for ie1g sources, Src's pixel
// format). Same size: Dst becomes a copy. rfNone: nearest-neighbour stretch. An ie1g source
// gives ie1g for the projections and ie24RGB for every other filter; other sources go through
// _IEResampleEngine. Src's alpha channel, when it has one, is scaled into Dst's alpha channel with
// the same filter (nearest stretch for rfNone; the 8-bit twin otherwise) and its Full flag is
// carried over. Null bitmaps: nothing.
void _IEResampleBitmapTo(TIEBitmap* Src, TIEBitmap* Dst, TResampleFilter Filter, const TIEProgressEvent& OnProgress,
                         TObject* Sender = nullptr);

// Scales Bitmap in place to NewWidth x NewHeight through _IEResampleBitmapTo. Same size: nothing.
// A size of 0 leaves an empty bitmap. Raises EIEException "Invalid size" for a negative size and
// "Bitmap is unavailable" when the new image cannot be allocated; Bitmap is then unchanged.
void _IEResampleBitmap(TIEBitmap* Bitmap, TResampleFilter Filter, int32_t NewWidth, int32_t NewHeight,
                       const TIEProgressEvent& OnProgress, TObject* Sender = nullptr);
