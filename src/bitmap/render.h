#pragma once
// Rendering of a TIEBitmap into an ie24RGB TIEBitmap or a 24-bit TBitmap: the methods are
// members of TIEBitmap (bitmap.h, "Rendering"); this header holds what goes with them.
//
// The pipeline (RenderToTIEBitmap):
//   - the source is only read; its Access is [iedRead] for the duration of the call;
//   - the destination rectangle is clipped to the destination, then the source rectangle to the
//     source (the other rectangle shrinking by the scale ratio), and everything is limited to the
//     update rectangle when one is given;
//   - rfNone, or equal sizes, map each destination pixel to one source pixel through index
//     tables: column x shows source column Trunc((x - xDst) * dxSrc / dxDst + xSrc) of the clipped
//     rectangles, so a repaint of part of the destination gives exactly the pixels a full repaint
//     gives there; another filter resamples the needed source extent (seen through a
//     TIEVirtualClippedBitmap) and draws the result 1:1;
//   - one kernel per source pixel format draws the rows, applying the bitmap's display
//     adjustments (adjustments.h), the blend operation (blend.h) and transparency, opacity and
//     alpha: a = Trunc(min(Transparency, alpha) * Opacity); a channel d moves toward the drawn
//     value v as (v * a + d * (255 - a)) / 255 to the nearest (alpha_compose.h), so a = 255
//     draws v exactly;
//   - the kernels run on the calling thread (only the resampling engines of the filtered path
//     use the thread pool), so one source must not be drawn by two threads at once;
//   - errors inside the kernels are swallowed: the destination keeps the rows finished so far.
#include <cstdint>

// An index table handed to the caller by RenderToTIEBitmap (FreeTables false): frees it.
// nullptr is allowed.
void IEFreeRenderTable(int32_t* Table);
