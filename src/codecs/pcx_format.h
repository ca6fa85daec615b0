/*
 * Maps the 128-byte PCX header between its little-endian file bytes and a struct, so that the code
 * reading, writing and detecting PCX data shares one set of offsets. Read copies bytes into the
 * fields without judging them, which leaves the checks to the caller. Write does the reverse into
 * a buffer of at least kPCXHeaderSize bytes.
 */
#pragma once
// The PCX file header and the DCX page table, read and written field by field.
#include <array>
#include <cstdint>

#include "core/defs.h"
#include "platform/rtl/endian.h"

constexpr int64_t kPCXHeaderSize = 128;
constexpr uint8_t kPCXManufacturer = 10;
constexpr uint32_t kDCXMagic = 987654321u;
constexpr int32_t kDCXMaxPages = 1024;

struct TPCXHeader {
  uint8_t Manufacturer = kPCXManufacturer;
  uint8_t Version = 5;
  uint8_t Encoding = 1;
  uint8_t BitsPerPixel = 8;
  // The maxima are inclusive: a 640 pixel wide image that starts at 0 has XMax 639.
  uint16_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
  uint16_t HRes = 0, VRes = 0;
  std::array<uint8_t, 48> Palette{}; // 16 entries, red, green, blue
  uint8_t Planes = 1;
  uint16_t BytesPerLine = 0;
  uint16_t PaletteInfo = 1;

  void Read(const uint8_t* B) {
    Manufacturer = B[0];
    Version = B[1];
    Encoding = B[2];
    BitsPerPixel = B[3];
    XMin = IEGetLE16(B + 4);
    YMin = IEGetLE16(B + 6);
    XMax = IEGetLE16(B + 8);
    YMax = IEGetLE16(B + 10);
    HRes = IEGetLE16(B + 12);
    VRes = IEGetLE16(B + 14);
    for (size_t i = 0; i < Palette.size(); ++i)
      Palette[i] = B[16 + i];
    Planes = B[65];
    BytesPerLine = IEGetLE16(B + 66);
    PaletteInfo = IEGetLE16(B + 68);
  }
  void Write(uint8_t* B) const {
    // Byte 64 and the bytes from 70 on have no field, so without this they would carry leftovers
    // of the caller's buffer into the file.
    for (int i = 0; i < kPCXHeaderSize; ++i)
      B[i] = 0;
    B[0] = Manufacturer;
    B[1] = Version;
    B[2] = Encoding;
    B[3] = BitsPerPixel;
    IEPutLE16(B + 4, XMin);
    IEPutLE16(B + 6, YMin);
    IEPutLE16(B + 8, XMax);
    IEPutLE16(B + 10, YMax);
    IEPutLE16(B + 12, HRes);
    IEPutLE16(B + 14, VRes);
    for (size_t i = 0; i < Palette.size(); ++i)
      B[16 + i] = Palette[i];
    B[65] = Planes;
    IEPutLE16(B + 66, BytesPerLine);
    IEPutLE16(B + 68, PaletteInfo);
  }
};

// A file palette entry (red, green, blue) as the in-memory TRGB (blue, green, red).
inline TRGB PCXEntry(const uint8_t* P) {
  return TRGB{P[2], P[1], P[0]};
}
