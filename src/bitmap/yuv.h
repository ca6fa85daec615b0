#pragma once
// YUV video frames to 24-bit RGB: the packed and planar layouts that capture devices and decoders
// deliver, named by a FourCC code (first character in the lowest byte).
//
// Every converter writes all rows of Bitmap, which must already be allocated as ie24RGB; its width
// and height are the frame's. Bits (BitsSize bytes) is the frame; the converter checks that it
// holds the whole frame (IEYUVFrameSize) and raises EIEException otherwise, or when Bitmap is
// not an allocated ie24RGB image, before writing anything. With TopDown the first frame row is
// bitmap row 0, otherwise row Height - 1.
//
// Packed rows follow one another without a gap, each made of whole groups: a width that is not
// a multiple of the group's pixel count ends with a part-used group. Planar chroma planes are
// ceil(W / n) x ceil(H / n) samples (n = 2 or 4).
//
// Colour: _IEYUY2ToRGB and _IENV12ToRGB use the integer BT.601 form
//   C = Y - 16, D = U - 128, E = V - 128; red = (298 C + 409 E + 128) div 256,
//   green = (298 C - 100 D - 208 E + 128) div 256, blue = (298 C + 516 D + 128) div 256,
// clamped to 0..255 through the clamp tables; the others take blue = 1.164 y + 2.018 u,
// green = 1.164 y - 0.813 v - 0.391 u, red = 1.164 y + 1.596 v (y = Y - 16, u = U - 128,
// v = V - 128), rounded exactly as decimals (halves to even) and clamped.
//
// Large frames in memory are converted in bands on the processing thread pool, and on processors
// with AVX2 the UYVY, YVYU, YUY2, planar and NV12 rows run through vector kernels that give the
// same bytes. The converters keep no state but the clamp tables, built once (thread-safe) on
// first use.
#include <cstdint>

#include "core/defs.h"

class TIEBaseBitmap;

constexpr uint32_t IEFourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) | (uint32_t(uint8_t(s[2])) << 16) |
         (uint32_t(uint8_t(s[3])) << 24);
}

// Bytes a Width x Height frame of the FourCC layout needs; -1 for a code that is none of the
// fifteen, 0 for a size below 1.
int64_t IEYUVFrameSize(uint32_t FourCC, int32_t Width, int32_t Height);

// Converts a frame by its FourCC ("UYVY", "UYNV", "cyuv", "YVYU", "YUY2", "YUNV", "IYU1",
// "IYU2", "Y41P", "Y211", "CLJR", "YVU9", "YV12", "I420", "IYUV"). TopDown is used as given
// (the DIB import reverses it for "cyuv" and "Y41P"). An unknown code raises EIEException.
void _IEYUVFrameToRGB(uint32_t FourCC, const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap,
                      bool TopDown);

// U Y0 V Y1 (2 pixels per 4 bytes).
void _IEUYVYToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// Y0 V Y1 U.
void _IEYVYUToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// Y0 U Y1 V, integer form.
void _IEYUY2ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// U Y0 Y1 V Y2 Y3 (4 pixels per 6 bytes).
void _IEIYU1ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// U Y V (one pixel per 3 bytes).
void _IEIYU2ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// U0 Y0 V0 Y1 U4 Y2 V4 Y3 Y4 Y5 Y6 Y7 (8 pixels per 12 bytes; pixels 0-3 take U0 V0, 4-7 U4 V4).
void _IEY41PToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// Y0 U Y1 V (4 pixels per 4 bytes: Y0 serves pixels 0 and 1, Y1 pixels 2 and 3).
void _IEY211ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// One little-endian 32-bit word per 4 pixels: bits 0-5 V, 6-11 U, 12-16 Y0, 17-21 Y1, 22-26 Y2,
// 27-31 Y3. The 5-bit Y and 6-bit U and V are widened to 8 bits before conversion.
void _IECLJRToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// Y plane, then V and U planes of ceil(W / 4) x ceil(H / 4).
void _IEYVU9ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// Y plane, then V and U planes of ceil(W / 2) x ceil(H / 2).
void _IEYV12ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// Y plane, then U and V planes of ceil(W / 2) x ceil(H / 2).
void _IEI420ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown);
// A Y plane of H rows at the luma stride, then ceil(H / 2) rows of interleaved U V pairs at the
// chroma stride, integer form. Stride 0: the luma stride is W padded to 4 bytes and the chroma
// stride 2 ceil(W / 2) padded to 4 bytes; otherwise both are Stride. A stride too small for the
// width raises EIEException.
void _IENV12ToRGB(const void* Bits, int64_t BitsSize, TIEBaseBitmap* Bitmap, bool TopDown, int32_t Stride);

// Fills the clamp tables of the integer converters once; later calls return at once. Safe to
// call from several threads (the converters call it themselves).
void _IEInitYUVClampTables();

// The colour of one sample by the decimal form above (the reference of the table converters).
TRGB IEYUVToRGBExact(int32_t Y, int32_t U, int32_t V);
