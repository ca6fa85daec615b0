#pragma once
// Resizers without kernel weights: nearest-neighbour stretch, the fast linear family (box mean
// when shrinking, linear interpolation when enlarging), the black-and-white projections, the
// area reduction of 1-bit images, and the right-angle turns.
//
// All run on the calling thread and report progress through OnProgress(Sender, percent) only when
// the percentage changed. Missing bitmaps, zero sizes and formats a routine does not handle leave
// the destination unchanged; nothing is raised.
#include <cstdint>

#include "core/progress.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TObject;

// Dst (same pixel format as Src, already sized) takes pixel (mx(x), my(y)) of Src with
// mx(x) = min(srcW - 1, Trunc(x * (srcW / dstW))), my likewise. Copies whole pixels of every
// format but ieNull; an ie8p palette is copied too. Nothing when either bitmap is empty.
// Progress Trunc(y * 100 / (dstH + 0.5)) after each row.
void _IENearestStretch(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress);

// Fast linear resize of ie24RGB (3 bytes) / one-byte (ie8g, ie8p samples) bitmaps. Only the
// destination pixels inside UpdateRect (inclusive, clamped to the destination; null or
// (0, 0, -1, -1) for all) are written. Equal sizes copy the source.
void _IEFastLinear24(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress,
                     const TRect* UpdateRect);
void _IEFastLinear8(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress,
                    const TRect* UpdateRect);
// The same for ie16g samples (results clamped to 0 .. 65535), whole destination.
void _IEFastLinear16(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress);
// ie1g into ie24RGB greys: shrinking both ways goes to _IEReduce1bitToGray; otherwise linear
// interpolation with 17-bit fractions in both directions.
void _IEFastLinear1bit(TIEBitmap* Src, TIEBitmap* Dst, TObject* Sender, const TIEProgressEvent& OnProgress);

// Black-and-white projection of an ie24RGB (_IEProject24) or ie1g (_IEProject1bit) source into
// Dst, which becomes ie1g of its current size. With WhiteWins (rfProjectWB) a destination pixel
// is white when its source block holds a white pixel; otherwise (rfProjectBW) it is black when
// the block holds a black one. In 24 bits white is all channels >= 129, black all < 128.
void _IEProject24(TIEBitmap* Src, TIEBitmap* Dst, bool WhiteWins, const TIEProgressEvent& OnProgress,
                  TObject* Sender);
void _IEProject1bit(TIEBitmap* Src, TIEBitmap* Dst, bool WhiteWins, const TIEProgressEvent& OnProgress,
                    TObject* Sender);

// Area reduction of the inclusive rectangle (x1, y1) - (x2, y2) of an ie1g Source into the whole
// of Dest, an ie24RGB bitmap the caller allocated (at most the rectangle's size): each pixel is
// the grey 255 x (set bits) div (pixels) of its window; neighbouring windows overlap. Nothing when
// either bitmap is empty, the formats differ from these or the rectangle is empty.
void _IEReduce1bitToGray(TIEBitmap* Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEBitmap* Dest);

// Quarter turns of ie24RGB (3-byte) and one-byte bitmaps. Dst is allocated with Src's height as
// width, Src's width as height and Src's pixel format. CCW: D(x, y) = S(W - 1 - y, x);
// CW: D(x, y) = S(y, H - 1 - x). Another pixel size: nothing.
void _IERotate90CCW24(TIEBitmap* Src, TIEBitmap* Dst);
void _IERotate90CCW8(TIEBitmap* Src, TIEBitmap* Dst);
void _IERotate90CW24(TIEBitmap* Src, TIEBitmap* Dst);
void _IERotate90CW8(TIEBitmap* Src, TIEBitmap* Dst);
