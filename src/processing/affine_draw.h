#pragma once
// A bitmap drawn through an affine map straight into an ie24RGB destination: each destination
// pixel maps back to a position in the source and takes its colour there, then mixes in the way
// the renderer mixes (bitmap/render.h). Turned layers are drawn this way, so that only the pixels
// that show are ever computed, whatever the size of the picture.
#include <cstdint>

#include "bitmap/blend.h"
#include "platform/rtl/types.h"

class TIEBitmap;

enum TIEAffineSampling : int { ieasNearest = 0, ieasBilinear = 1 };

// The source position of the centre of destination pixel (x, y), in source pixels (pixel i
// covers i .. i + 1): u = U0 + x Ux + y Uy, v = V0 + x Vx + y Vy.
struct TIEAffineMap {
  double U0 = 0, Ux = 1, Uy = 0;
  double V0 = 0, Vx = 0, Vy = 1;
};

struct TIEAffineDrawParams {
  TIEAffineMap Map;
  // The destination pixels that may be drawn: Left .. Right - 1, Top .. Bottom - 1 (cut to Dest).
  TRect Clip{0, 0, 0, 0};
  TIEAffineSampling Sampling = ieasNearest;
  // The source's alpha channel, when it has one, weighs its pixels.
  bool UseAlpha = true;
  int32_t Transparency = 255;
  double Opacity = 1.0;
  TIERenderOperation Operation = ielNormal;
};

// Draws Source (ie24RGB; an alpha channel must be ie8g of its size) into Dest (ie24RGB). Only
// destination pixels whose centre maps inside the source are touched. Nearest sampling takes the
// pixel under the position; bilinear weighs the four around it, and those outside the source
// count as transparent, so the outline fades over one pixel. Where a destination pixel spans
// more than 1.5 source pixels, bilinear averages instead a k x k grid of samples spread over that
// span (k = the span rounded up, at most 8), so that reductions do not alias. Each drawn pixel is
// blended with Operation (blend.h) and mixed with a = Trunc(min(Transparency, alpha) x Opacity):
// d becomes (v a + d (255 - a)) / 255 to the nearest, as RenderToTIEBitmap mixes (a = 255 stores v).
// Rows run in bands on the thread pool when both bitmaps keep their rows in memory. Raises
// EIEException for other pixel formats or a source not held in memory.
void IEAffineDraw(TIEBitmap* Source, TIEBitmap* Dest, const TIEAffineDrawParams& Params);
