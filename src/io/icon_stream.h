#pragma once
// Icon handles: the desktop hands an icon over as a colour image and a 1-bit AND mask. An icon
// handle here points at such a record; IEWriteIconStream lays it out as a one-image icon file,
// which the icon reader then reads like any other.
#include <cstdint>
#include <vector>

class TStream;

// One icon as a handle refers to it. Rows are bottom-up and padded to 4 bytes, as in a
// device-independent bitmap.
struct TIEIconImage {
  int32_t Width = 0, Height = 0;
  // 1, 4, 8, 24 or 32 (32: the fourth byte of each pixel is its alpha).
  int32_t BitCount = 32;
  // Blue, green, red, 0 per entry; up to 2^BitCount entries for 8 bits or fewer (empty: all of them,
  // black).
  std::vector<uint32_t> Palette;
  std::vector<uint8_t> Color;
  // 1 = transparent.
  std::vector<uint8_t> Mask;
};
using HICON = const TIEIconImage*;

// Bytes of one padded row of Width pixels at BitCount bits.
int64_t IEIconRowBytes(int32_t Width, int32_t BitCount);
// True when the record can be written: 1 to 256 pixels each way, a known bit count, at most
// 2^BitCount palette entries, and colour and mask data for every row.
bool IEIconImageValid(const TIEIconImage& Icon);
// Writes Icon as an icon file of one image at Stream's position: the 6-byte header, one 16-byte
// directory entry (offset 22), the colour image's 40-byte header (height doubled to cover the
// mask) with its palette, the colour rows and the mask rows. Writes nothing and returns False for
// a null or invalid record.
bool IEWriteIconStream(TStream* Stream, HICON Icon);
