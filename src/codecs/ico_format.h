#pragma once
// On-disk records of icon and cursor files: the 6-byte header and the 16-byte directory entry.
// Image data is either a complete PNG file or a 40-byte bitmap info header (codecs/bmp_format.h)
// with a doubled height, the palette, the colour rows and the AND mask.
#include <cstdint>

#include "codecs/bmp_format.h"

constexpr int32_t IEICO_HEADER_SIZE = 6;
constexpr int32_t IEICO_ENTRY_SIZE = 16;
constexpr uint16_t IEICO_TYPE_ICON = 1;
constexpr uint16_t IEICO_TYPE_CURSOR = 2;
// At most this many directory entries are reported in ICO_Sizes / ICO_BitCount.
constexpr int32_t IEICO_MAX_REPORTED = 32;
// The first bytes of a PNG file.
constexpr uint8_t IEICO_PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct TIEICOHeader {
  uint16_t Reserved = 0;
  uint16_t Type = 0;
  uint16_t Count = 0;
  static TIEICOHeader From(const uint8_t* p) { return {IEGetLE16(p), IEGetLE16(p + 2), IEGetLE16(p + 4)}; }
  void To(uint8_t* p) const {
    IEPutLE16(p, Reserved);
    IEPutLE16(p + 2, Type);
    IEPutLE16(p + 4, Count);
  }
};

// One directory entry. For cursors Planes and BitCount hold the hot spot x and y.
struct TIEICOEntry {
  uint8_t Width = 0;  // 0 = 256
  uint8_t Height = 0; // 0 = 256
  uint8_t ColorCount = 0;
  uint8_t Reserved = 0;
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint32_t ImageOffset = 0;
  static TIEICOEntry From(const uint8_t* p) {
    return {p[0], p[1], p[2], p[3], IEGetLE16(p + 4), IEGetLE16(p + 6), IEGetLE32(p + 8), IEGetLE32(p + 12)};
  }
  void To(uint8_t* p) const {
    p[0] = Width;
    p[1] = Height;
    p[2] = ColorCount;
    p[3] = Reserved;
    IEPutLE16(p + 4, Planes);
    IEPutLE16(p + 6, BitCount);
    IEPutLE32(p + 8, BytesInRes);
    IEPutLE32(p + 12, ImageOffset);
  }
};

// The bit count a colour count stands for: the index of its highest set bit plus one, or the
// bit's own index when exactly one bit is set (2 gives 1, 16 gives 4, 15 gives 4); 0 for 0.
int32_t IEICOBitCountOfColors(uint32_t Colors);
