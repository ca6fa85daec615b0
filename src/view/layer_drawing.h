#pragma once
// The drawing the view and the layers ask of the drawing canvas, in one place. Plain
// axis-aligned solid shapes are filled here directly; anything the canvas must draw (dotted
// boxes, grips, antialiased outlines) goes through it.
#include <cstdint>

#include "platform/gui/colors.h"

class TIEBitmap;

// A solid frame PenWidth thick drawn inside the box (X, Y, Width, Height): the stroke of a
// rectangle from (X + PenWidth div 2, Y + PenWidth div 2) to (X + Width + 1 - Ceil(PenWidth / 2),
// Y + Height + 1 - Ceil(PenWidth / 2)). Nothing for PenWidth < 1, clNone or an empty box.
// Pixels outside the bitmap are skipped; an alpha channel gets 255 under the frame.
void IEDrawLayerBorder(TIEBitmap* Dest, int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t PenWidth,
                       TColor Color);
