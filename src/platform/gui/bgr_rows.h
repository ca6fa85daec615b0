#pragma once
// Rows of 24-bit pixels (bytes b, g, r, as TBitmap's pf24bit rows hold them) to and from rows of
// 32-bit RGB pixels (QRgb, the fourth byte 0xFF), the conversions every raster drawing and every
// window update of a 24-bit surface goes through.
#include <cstdint>

// n pixels from s (3 n bytes) to d, each 0xFFRRGGBB.
void IEBgrRowToRgb32(const uint8_t* s, uint32_t* d, int32_t n);
// n pixels from s to d (3 n bytes); the fourth byte of each source pixel is dropped. Nothing past
// the n pixels of d is written.
void IERgb32RowToBgr(const uint32_t* s, uint8_t* d, int32_t n);
