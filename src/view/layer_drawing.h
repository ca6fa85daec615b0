#pragma once
// The drawing the view and the layers ask of the drawing canvas, in one place. Plain
// axis-aligned solid shapes are filled here directly; anything the canvas must draw (dotted
// boxes, grips, antialiased outlines) goes through it.
#include <cstdint>

#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIECanvas;

// The grips of a layer or a selection: ieNone, four corners, four sides, the rotation centre and
// the rotation handle.
enum TIEGrip : int {
  ieNone = 0, ieTopLeft = 1, ieTopRight = 2, ieBottomRight = 3, ieBottomLeft = 4, ieLeftSide = 5, ieRightSide = 6,
  ieTopSide = 7, ieBottomSide = 8, ieRotationCenter = 9, ieRotate = 10
};
enum TIEGripShape : int { iegsBox = 0, iegsCircle = 1 };
// Size is half the grip's side in pixels.
struct TIEGripStyle {
  int32_t Size = 5;
  TColor Color = clBlack;
  TColor FillColor = 0x9DF5FF;
  TBrushStyle BrushStyle = bsSolid;
  TIEGripShape Shape = iegsCircle;
};
// A grip inscribed in Rect: a 1-pixel solid outline in Style.Color, filled with Style.BrushStyle
// in Style.FillColor; a box or an ellipse.
void DrawGripShape(TIECanvas* Canvas, const TRect& Rect, const TIEGripStyle& Style);

// A solid frame PenWidth thick drawn inside the box (X, Y, Width, Height): the stroke of a
// rectangle from (X + PenWidth div 2, Y + PenWidth div 2) to (X + Width + 1 - Ceil(PenWidth / 2),
// Y + Height + 1 - Ceil(PenWidth / 2)). Nothing for PenWidth < 1, clNone or an empty box.
// Pixels outside the bitmap are skipped; an alpha channel gets 255 under the frame.
void IEDrawLayerBorder(TIEBitmap* Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t PenWidth,
                       TColor Color);
