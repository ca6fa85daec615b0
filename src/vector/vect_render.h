#pragma once
// The pieces of object drawing that work on plain pixels and points, apart from the view: the
// arrow heads of lines, the highlighter box and the frame of a bitmap object.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/gui/colors.h"
#include "platform/rtl/types.h"
#include "vector/vect_types.h"

class TIEBitmap;

// The triangle of the arrow head Shape at the end (x, y) of a line whose other end is (ox, oy),
// aw wide and al long; none for iesNone. An out arrow has its tip on the end, an in arrow its base
// on the end and its tip al pixels inside the line. A line of length 0 points up.
std::optional<std::array<TPoint, 3>> IEVArrowTriangle(int32_t x, int32_t y, int32_t ox, int32_t oy,
                                                      TIEVArrowShape Shape, int32_t aw, int32_t al);

// A highlighter over (x1, y1)-(x2, y2), corners in any order, clamped to the bitmap (nothing when
// the box lies wholly outside it): an 8-bit
// bitmap takes the colour's red byte; a 24-bit one keeps its detail (each byte ANDed with the
// colour's), or takes the colour itself for a coverage pass. Other formats are left alone.
void IEVFillHighlightBox(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor Color,
                         bool Coverage);

// Width rings of Color just inside (x1, y1)-(x2, y2), which then shrinks by Width on every side.
// Rows and columns outside the bitmap are skipped; an alpha channel becomes 255 under the rings.
// A bitmap that is not 24-bit is drawn through a 24-bit copy of the frame's area.
void IEVDrawBitmapBorder(TIEBitmap* Dest, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2, int32_t Width,
                         TColor Color);
