#pragma once
// Settings of the thumbnail view's cell painting (browser/mview_paint.cpp).
#include <cstdint>

// How the icon of a file without a picture is sized in its cell.
enum TIEVevozAdMViewIconSize : int { ieicStandardSize = 0, ieicDoubleSize = 1, ieicStretchHD = 2, ieicStretchAll = 3 };
