#pragma once
// The brush's smart eraser: inside the brush it makes transparent the pixels whose chroma is close
// to a key colour sampled when the stroke starts, so a background goes and the subject stays.
#include <cstdint>

#include "core/defs.h"
#include "platform/rtl/types.h"

class TIEBitmap;

// Gives alpha Alpha to every pixel of Rect (inclusive, cut to the bitmap; with Ellipse only those
// inside its inscribed ellipse) whose chroma distance to Key is at most Tolerance / 3 and whose
// saturation (IERGBToHSV, 0..99) is at most SaturationLimit when the key is grey (saturation up to
// 20), at least SaturationLimit otherwise. The chroma distance is that of the Cb and Cr of the JPEG
// transform scaled to 0..1: Sqrt((Cb1 - Cb2)^2 / 2 + (Cr1 - Cr2)^2 / 2). Then, with FeatherDepth
// at least 1, the alpha is feathered over Rect enlarged by the depth. The alpha channel is created
// when missing; its Full flag becomes false. Pixels are read as colours, any format.
void _IESmartErase(TIEBitmap* Bitmap, const TRect& Rect, bool Ellipse, uint8_t Alpha, int32_t FeatherDepth,
                   int32_t SaturationLimit, double Tolerance, TRGB Key);
