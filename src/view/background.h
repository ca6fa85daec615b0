#pragma once
// The view background: plain fills, hatches and the chessboard under and around the image.
#include <cstdint>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"

#include "view/view_types.h"

class TIEBitmap;
class TPicture;

// The second colour of two-colour styles when Color2 is clNone: white for the button face, a
// light grey for other system colours, else the complement of Color.
TColor IEBackgroundSecondColor(TColor Color, TColor Color2);

// Paints the area (X, Y, Width, Height) of Bitmap (ie24RGB) in Style; (ImageX1, ImageY1) -
// (ImageX2, ImageY2) is where the image lies inside it. The chessboard's direct path (taken
// unless NoDirectChessboard or the brush is not solid) writes rows itself and makes the first row
// and column of cells one pixel larger; the other path fills cells of exactly ChessboardSize from
// (X, Y), the first in the second colour. Frames, shadows, diagonals, gradients, paper and metal
// are drawn through the bitmap's canvas (the bitmap moves to TBitmap storage for them). A
// wallpaper with a picture is drawn last from (0, 0), over Width x Height when stretched or tiled.
void IEDrawBackground(TIEBitmap* Bitmap, TIEBackgroundStyle Style, TColor Color, TColor Color2, int32_t X, int32_t Y,
                      int32_t Width, int32_t Height, int32_t ImageX1, int32_t ImageY1, int32_t ImageX2,
                      int32_t ImageY2, int32_t ChessboardSize, TBrushStyle ChessboardBrushStyle,
                      TColor GradientEndColor, TIEGDIPlusGradient GradientDir, TPicture* Wallpaper,
                      TIEWallpaperStyle WallpaperStyle, TIEBitmap* LiveBackground, bool NoDirectChessboard,
                      bool PlainFrameStyles);
