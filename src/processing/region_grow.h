#pragma once
// Magic-wand region growing: the connected region of pixels similar to a seed's reference colour
// written into a mask. Read through TIEBitmap::GetPixels, so any pixel format works.
#include <cstdint>

class TIEBitmap;
class TIEMask;

// Sets Value in Mask for the 4-connected pixels similar (IEIsSimilarRGB with Tolerance) to the
// reference colour: the seed's colour for Size below 2, else the mean of a Size-wide disc around
// it. MaxFilter sets the 3 x 3 block around each region pixel. A seed outside changes nothing.
void _IERegionGrow(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size, int32_t Value, TIEMask* Mask,
                   int32_t Tolerance, bool MaxFilter);
