#pragma once
// Copies of a polygonal area between two TBitmaps. The polygon may hold several closed parts
// separated by break points (X = IEPolygonBreak); each part is filled by the even-odd rule
// (a pixel belongs to it when its centre lies inside). The polygon's bounding box is taken over
// every point that is not a break point. Fewer than 3 points copy nothing. A source in another
// pixel format is converted to the destination's for the copy; pixels outside either bitmap
// are skipped. Raises EIEException when the destination cannot grow to the size needed.
#include <cstdint>

#include "platform/rtl/types.h"

class TBitmap;

inline constexpr int32_t IEPolygonBreak = 0xFFFFF;

// The area of Source inside the polygon goes to Dest at Position (the box's top-left lands
// there); Dest grows to hold Position plus the box's size.
void IECopyFromPolygon(TBitmap* Source, const TPoint* Polygon, int32_t PolygonLen, TPoint Position,
                       TBitmap* Dest);
// The box-sized area of Source at Position goes into Dest inside the polygon (in Dest's own
// coordinates); Dest grows to hold the box.
void IECopyToPolygon(TBitmap* Source, const TPoint* Polygon, int32_t PolygonLen, TPoint Position,
                     TBitmap* Dest);
