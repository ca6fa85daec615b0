#pragma once
// Resolution units of stored layouts: dots per inch (TIOParams), pixels per metre (BMP, DIB,
// icon and PNG headers) and dots per centimetre (JFIF). Computed in exact integers so decimal
// edge cases round as intended; results are held to the int32_t range.

#include <cstdint>

// ppm x 0.0254, rounded to nearest with halves to even (the magnitude, for negative values).
int32_t IEPixelsPerMetreToDpi(int64_t PixelsPerMetre);
// dpi / 0.0254, rounded to nearest with halves to even (the magnitude, for negative values).
int32_t IEDpiToPixelsPerMetre(int64_t Dpi);
// The DIB export's rule: dpi x 39.3700787 cut toward zero (127 dpi gives 4999, not 5000).
int32_t IEDpiToPixelsPerMetreTruncated(int64_t Dpi);
// Dots per centimetre x 2.54, cut toward zero (28 gives 71).
int32_t IEDotsPerCentimetreToDpi(int64_t DotsPerCentimetre);
