#pragma once
// The colour-fill engines.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TObject;

// Fills the rectangle x1, y1 (inclusive) to x2, y2 (exclusive), clamped to the bitmap on every
// side, with Color: ie1g sets the bits when the red byte is not 0 (green and blue are not looked
// at), ie8g takes the settings' grey of the colour, ie24RGB the colour; other formats go through
// the bitmap's FillRect (without progress). Progress once per row, on change, at most 100.
void _IEFill(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             const TIEProgressEvent& OnProgress, TObject* Sender, TRGB Color);

// Fills the pixels Mask selects (Mask has Bitmap's size) with Value (as TIEBitmap::Fill takes it:
// a TColor for colour formats, a level for grey ones and alpha channels); an 8-bit mask blends
// partly selected pixels. A null or empty mask changes nothing.
void _IEFillMasked(TIEBitmap* Bitmap, TIEMask* Mask, int32_t Value);
