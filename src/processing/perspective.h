#pragma once
// Drawing one ie24RGB bitmap onto another through a projective mapping: onto any four-cornered
// shape (_IEPerspectiveDraw), or as a flat card turned and moved in space and seen from a depth,
// with an optional fading mirror image below it (_IEProjectDraw).
//
// Corners go top-left, top-right, bottom-right, bottom-left (where the source's corners land).
// Opacity 0..255 caps the alpha used. The source's alpha channel is read (255 where it has
// none). Both bitmaps must be ie24RGB; otherwise nothing is drawn. Nothing is raised.
#include <cstdint>

#include "core/defs.h"

class TIEBitmap;

// Visits only the corners' bounding box (clipped to Dest); a pixel whose source point falls
// outside the source is left alone. mergeAlpha blends into Dest by the alpha as the renderer
// mixes (alpha_compose.h; an alpha beyond 0..255 counts as 0 or 255); otherwise the pixel is
// copied and Dest's alpha takes it. With alphaMin and alphaMax both at least 0 the alpha
// also follows the source rows (growing from the source's top when y0 >= y3, else fading toward
// its bottom), kept within alphaMin..alphaMax. Nothing is drawn for x0 = x1, y0 = y2 or
// Opacity 0.
void _IEPerspectiveDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t Opacity, bool mergeAlpha,
                        int32_t alphaMin, int32_t alphaMax);

// Mode 0 computes the corners of a Width x Height card centred on (centerDestX, centerDestY),
// turned by rotateY about the vertical and rotateX about the horizontal axis (degrees), moved
// by (translateX, translateY) and projected from depth; mode 1 draws with the corners given;
// mode 2 does both. With both specular values at least 0 the mirror image is drawn below the
// card. Coords holds the corners on return. A corner at or behind the eye (its depth plus the
// card's at that corner not above 0) has no picture: nothing is drawn and the corners are 0.
void _IEProjectDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t centerDestX, int32_t centerDestY,
                    int32_t Opacity, bool mergeAlpha, int32_t Mode, TIEQuadCoords& Coords,
                    int32_t specularAlphaMin, int32_t specularAlphaMax, double rotateX, double rotateY,
                    double depth, int32_t translateX, int32_t translateY, int32_t Width, int32_t Height);
