#pragma once
// Row routines the thumbnail view paints its 24-bit back buffer with: solid fills, one-pixel
// outlines, rounded rectangles, plain copies of display bitmaps and the shift of a scroll. They write the same
// pixels the canvas writes for the same shapes (square corners, copy mode), without a painter
// round trip per cell. Every routine stays inside the rows' clip rectangle.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TBitmap;
class TCanvas;
class TIEBitmap;

// The rows of a 24-bit bitmap (b, g, r) and the rectangle drawing may touch (right and bottom
// exclusive, inside the bitmap). Row0 is null when the bitmap cannot be drawn on this way.
struct TIEMRows {
  uint8_t* Row0 = nullptr;
  int64_t Stride = 0;
  TRect Clip{};
  uint8_t* Row(int32_t y) const { return Row0 + int64_t(y) * Stride; }
};

// The rows of Dest (pf24bit only), clipped to Clip and to Dest.
TIEMRows IEMRowsOf(TBitmap* Dest, const TRect& Clip);
// True when Canvas draws shapes as they are given: no clip narrower than its device, no
// transform, the copy pen mode.
bool IEMPlainCanvas(TCanvas* Canvas);
// The same with the canvas clipped to Clip (both cut to the device): row routines cut to Clip
// then draw what the canvas draws.
bool IEMCanvasClippedTo(TCanvas* Canvas, const TRect& Clip);
// Color as the canvas's pens and brushes resolve it.
TRGB IEMCanvasColor(TColor Color);
// Fills [X1, X2) x [Y1, Y2) with Color.
void IEMFillRows(const TIEMRows& R, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRGB Color);
// The one-pixel outline along the inside of [X1, X2) x [Y1, Y2), in Color, at least 2 x 2.
void IEMFrameRows(const TIEMRows& R, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRGB Color);
// True when Src is drawn 1:1 by a plain copy of its rows: 24 bits, in memory, no visible alpha,
// no display adjustments.
bool IEMPlainCopySource(TIEBitmap* Src);
// Copies Src with its top left at (X, Y).
void IEMCopyRows(const TIEMRows& R, TIEBitmap* Src, int32_t X, int32_t Y);
// True when Src is drawn 1:1 by mixing its rows through its alpha channel: as IEMPlainCopySource,
// but with a visible 8-bit channel of the image's size.
bool IEMPlainBlendSource(TIEBitmap* Src);
// Mixes Src with its top left at (X, Y) into the rows, each byte moved toward the source's by its
// alpha as the renderer mixes (IEMix): the pixels the renderer draws for it (full opacity, no filter).
void IEMBlendRows(const TIEMRows& R, TIEBitmap* Src, int32_t X, int32_t Y);
// The pixels a canvas shape covers, as rows of spans from its origin: the canvas draws it once
// on a scratch bitmap, and the spans found there are filled wherever the shape goes.
struct TIEMSpan {
  int32_t Y, X1, X2; // [X1, X2) on row Y
};
struct TIEMShape {
  std::vector<TIEMSpan> Spans;
  bool Solid = false; // every pixel drawn is the shape's colour: spans stand for it
};
// Canvas->RoundRect(0, 0, W, H, Corner, Corner) with a solid pen PenWidth wide and no brush, or
// with no pen and a solid brush for PenWidth 0.
TIEMShape IEMRoundRectShape(int32_t W, int32_t H, int32_t Corner, int32_t PenWidth);
// Fills the shape's spans with Color, its origin at (X, Y): the canvas's pixels for the shape
// there, also where the bitmap's edges cut it. Pixels inside Hole (when given) are left as they
// are: something else writes every one of them afterwards.
void IEMFillShape(const TIEMRows& R, const TIEMShape& S, int32_t X, int32_t Y, TRGB Color,
                  const TRect* Hole = nullptr);
// Moves the rows of the clip rectangle by Dy (negative: up); the rows uncovered keep their
// old pixels.
void IEMShiftRows(const TIEMRows& R, int32_t Dy);
