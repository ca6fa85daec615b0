#pragma once
// Small pixel routines shared by the codecs, the scanner and video bindings and the bitmap model:
// bit access and bit-run copies (most significant bit first), inversion of 1-bit data, red/blue
// exchange, repacking of one row between bit depths, packed-DIB export and import, and a few
// whole-bitmap tests.
//
// Bit order: bit n of a buffer is bit (7 - n mod 8) of byte n div 8.
// Row routines take raw pointers and never allocate; the caller owns every buffer and must make
// it as long as the entry says. Nothing here keeps state between calls, so every routine may run
// on any thread on distinct buffers.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/defs.h"

class TBitmap;
class TIEBaseBitmap;
class TIEBitmap;
class TIEDibbitmap;
class TIEQuantizer;

// ---- Mask tables ----
// Bit n of a byte as a mask (0x80 >> n).
extern const uint8_t IEBitMask1[8];
// The k leading bits: 0x00, 0x80, 0xC0 ... 0xFE.
extern const uint8_t IELeadingBitsMask[8];
// The k trailing bits: 0x00, 0x01, 0x03 ... 0x7F.
extern const uint8_t IETrailingBitsMask[8];
// 0xFF shifted left by k: 0xFF, 0xFE ... 0x80.
extern const uint8_t IEShiftedFFMask[8];

// ---- Bits ----
inline bool _IEGetBit(const void* Buffer, int64_t N) {
  return (static_cast<const uint8_t*>(Buffer)[N >> 3] & IEBitMask1[N & 7]) != 0;
}
inline void _IESetBit(void* Buffer, int64_t N, bool Value) {
  uint8_t& b = static_cast<uint8_t*>(Buffer)[N >> 3];
  b = Value ? static_cast<uint8_t>(b | IEBitMask1[N & 7]) : static_cast<uint8_t>(b & ~IEBitMask1[N & 7]);
}

// Copies Count bits from bit SrcBitPos of Src to bit DstBitPos of Dst. SrcLen is the length of
// Src in bytes: source bits past it read as 0. The destination bits around the run keep their
// values. Nothing happens for Count < 1 or a negative position.
void _IECopyBits(void* Dst, const void* Src, int32_t DstBitPos, int32_t SrcLen, int32_t Count,
                 int32_t SrcBitPos);
// The same, one bit at a time (the CCITT codec's form); the fourth argument is not used.
void _IECopyBitsByBit(void* Dst, const void* Src, int32_t DstBitPos, int32_t Unused, int32_t Count,
                      int32_t SrcBitPos);

// Bitwise NOT of Count bytes (nothing for Count < 1).
void _IEInvertBuffer(void* Buffer, int64_t Count);
// Bitwise NOT of every byte of every row: the negative of a 1-bit image. Nothing for null.
void _IEInvertRows(TIEBaseBitmap* Bitmap);

// ---- Red/blue exchange of 3-byte (and 6-byte) pixels; nothing for Count < 1 ----
// Copies Count pixels from Src to Dst with bytes 0 and 2 exchanged; the buffers must not overlap.
void _IECopySwapRB24(void* Dst, const void* Src, int64_t Count);
// Exchange bytes 0 and 2 of Count pixels in place (two names for the same thing).
void _IESwapRB24(void* Buffer, int64_t Count);
void _IESwapRedBlue24(void* Buffer, int64_t Count);
// Exchanges words 0 and 2 of Count 6-byte pixels in place.
void _IESwapRB48(void* Buffer, int64_t Count);

// Repacks one row of Width pixels from SrcBitCount (1, 4, 8, 24 or 32) to DstBitCount (1, 4, 8
// or 24) bits per pixel and returns the destination row's length in bytes ((Width + 7) div 8,
// (Width + 1) div 2, Width or 3 x Width; 0 for any other destination).
//   1 -> 4 and 24 -> 4 OR their nibbles into Dst: the caller zeroes it first.
//   8 -> 1 clears Dst and takes the low bit of each byte.
//   1, 4, 8 -> 24 look the indexes up in Palette, which must hold 256 entries (may be null for
//   other pairs).
//   24 -> 4 and 24 -> 8 ask Quantizer for each pixel's index.
//   Pairs not listed above leave Dst untouched.
int32_t _IEConvertRowBitDepth(const void* Src, void* Dst, uint16_t SrcBitCount, TIEQuantizer* Quantizer,
                              const TRGB* Palette, uint16_t Width, uint16_t DstBitCount);

// ---- TBitmap helpers ----
// Makes Dest the same size and pixel format as Source and copies all pixels and the colour
// table. An empty Source leaves Dest 1 x 1 in Source's pixel format.
void _IECopyTBitmap(TBitmap* Source, TBitmap* Dest);
// A new TBitmap with a copy of Source.
std::unique_ptr<TBitmap> _IECloneTBitmap(TBitmap* Source);
// Gives a TBitmap's colour table the entries (i, i, i), as far as it has entries.
void _IESetGrayPalette(TBitmap* Bitmap);
// True when the TBitmap has no colour table or every entry i is (i, i, i).
bool _IEHasGrayPalette(TBitmap* Bitmap);

// ---- Whole-bitmap tests ----
// True when the bitmap has an alpha channel with a value other than 0 and 255.
bool _IEHasPartialAlpha(TIEBitmap* Bitmap);
// True when A and B have the same size and bit count, both or neither have an alpha channel,
// and the pixel bytes of every row (padding excluded) and of the alpha are equal. Pixel formats
// of the same bit count are not told apart.
bool _IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B);

// ---- Packed DIBs ----
// A packed device-independent bitmap as the clipboard, scanners and capture drivers hand it
// over: BITMAPINFOHEADER, colour table or masks, then the rows (bottom row first, each padded to
// 4 bytes). Here the block is simply owned bytes; an empty block stands for "no DIB".
using TIEPackedDIB = std::vector<uint8_t>;

// Offsets of the BITMAPINFOHEADER fields (all little-endian).
enum : int32_t {
  IEDIB_biSize = 0,
  IEDIB_biWidth = 4,
  IEDIB_biHeight = 8,
  IEDIB_biPlanes = 12,
  IEDIB_biBitCount = 14,
  IEDIB_biCompression = 16,
  IEDIB_biSizeImage = 20,
  IEDIB_biXPelsPerMeter = 24,
  IEDIB_biYPelsPerMeter = 28,
  IEDIB_biClrUsed = 32,
  IEDIB_biClrImportant = 36,
  IEDIB_HeaderSize = 40
};

// The rectangle x1 <= x < x2, y1 <= y < y2 of Bitmap as a packed DIB with a 40-byte header, at 1
// bit (ie1g), 8 bits (ie8p with its palette, ie8g with a grey table) or 24 bits; other formats
// are converted to 24 bits on a copy first. x2 or y2 of 0 stand for the bitmap's width or height.
// DpiX and DpiY go into the header as pixels per metre. The block is 4 bytes longer than its
// content. Returns an empty block when the memory cannot be had; raises EIEException for a null
// bitmap or a rectangle that does not lie inside the bitmap.
TIEPackedDIB _CopyBitmaptoDIBEx(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                int32_t DpiX, int32_t DpiY);

// Imports the packed DIB of DIBSize bytes at DIB into Bitmap, allocated as ie1g for 1 bit per
// pixel and ie24RGB otherwise; returns the DIB's bit count, 0 for a null DIB. The pixels are
// read from Bits (BitsSize bytes) when given, else from the block after the header and its
// colour table or masks. Uncompressed 1, 4, 8, 16, 24 and 32 bits, bit fields for 16 and 32
// bits (masks after a 40-byte header or inside a larger one) and top-down DIBs (negative
// height) are read; the video FourCC layouts (UYVY, YUY2, YV12, I420 and the others of the frame
// table) go through their frame converters.
// Colour indexes past the table take its last entry. A 1-bit DIB whose colour entry 0 is white
// is inverted so that 1 stays white. A TIEBitmap with ParamsEnabled takes the DIB's resolution
// into its parameters.
// Raises EIEException, before anything is allocated, for a null Bitmap and when the header or
// the data does not hold together: header size, width, height, bit count, colour count,
// compression (run-length DIBs included), or fewer bytes than the header claims. Bitmap is not
// changed then.
int32_t _IEDIBToBitmapRows(const void* DIB, int64_t DIBSize, TIEBaseBitmap* Bitmap,
                           const void* Bits = nullptr, int64_t BitsSize = 0);
inline int32_t _IEDIBToBitmapRows(const TIEPackedDIB& DIB, TIEBaseBitmap* Bitmap) {
  return _IEDIBToBitmapRows(DIB.empty() ? nullptr : DIB.data(), static_cast<int64_t>(DIB.size()), Bitmap);
}

// Draws a packed DIB of 1, 4, 8, 16, 24 or 32 bits into Dest at its own size: Dest becomes
// 1-bit for 1-bit DIBs and 24-bit otherwise. Returns the DIB's bit count (0 for a null DIB).
// What it reads, validates and raises is as for _IEDIBToBitmapRows.
int32_t _IEPackedDIBToDibbitmap(const void* DIB, int64_t DIBSize, TIEDibbitmap* Dest,
                                const void* Bits = nullptr, int64_t BitsSize = 0);

// Applies Gamma to every colour byte of an uncompressed 24-bit packed DIB in place:
// t[i] = Round((i / 255) ^ (1 / Gamma) x 255), clamped to 0..255. Other DIBs are left as they
// are; a DIB whose rows do not fit in DIBSize raises EIEException.
void _IEGammaPackedDIB24(void* DIB, int64_t DIBSize, double Gamma);
inline void _IEGammaPackedDIB24(TIEPackedDIB& DIB, double Gamma) {
  _IEGammaPackedDIB24(DIB.empty() ? nullptr : DIB.data(), static_cast<int64_t>(DIB.size()), Gamma);
}
