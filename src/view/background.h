#pragma once
// The view background: plain fills, hatches and the chessboard under and around the image.
#include <cstdint>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"

class TIEBitmap;

// The second colour of two-colour styles when Color2 is clNone: white for the button face, a
// light grey for other system colours, else the complement of Color.
TColor IEBackgroundSecondColor(TColor Color, TColor Color2);

// Paints the area (X, Y, Width, Height) of Bitmap (ie24RGB) in Style; (ImageX1, ImageY1) -
// (ImageX2, ImageY2) is where the image lies inside it. The chessboard's direct path (taken
// unless NoDirectChessboard or the brush is not solid) writes rows itself and makes the first row
// and column of cells one pixel larger; the other path fills cells of exactly ChessboardSize from
// (X, Y), the first in the second colour. Styles drawn by the drawing canvas (gradients, paper,
// metal, shadows, diagonals) raise "not available yet".
void IEDrawBackground(TIEBitmap* Bitmap, TIEBackgroundStyle Style, TColor Color, TColor Color2, int32_t X, int32_t Y,
                      int32_t Width, int32_t Height, int32_t ImageX1, int32_t ImageY1, int32_t ImageX2,
                      int32_t ImageY2, int32_t ChessboardSize, TBrushStyle ChessboardBrushStyle,
                      TIEBitmap* LiveBackground, bool NoDirectChessboard, bool PlainFrameStyles);
