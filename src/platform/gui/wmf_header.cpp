#include "platform/gui/wmf_header.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/endian.h"

namespace {

constexpr uint16_t kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C;
// Records walked at most: a hostile file of tiny records cannot keep a reader busy.
constexpr int32_t kMaxRecordsWalked = 100000;

TIEWmfPlaceableHeader ReadPlaceable(const uint8_t* d) {
  TIEWmfPlaceableHeader p;
  p.Key = IEGetLE32(d);
  p.Handle = IEGetLE16(d + 4);
  p.Left = int16_t(IEGetLE16(d + 6));
  p.Top = int16_t(IEGetLE16(d + 8));
  p.Right = int16_t(IEGetLE16(d + 10));
  p.Bottom = int16_t(IEGetLE16(d + 12));
  p.Inch = IEGetLE16(d + 14);
  p.Reserved = IEGetLE32(d + 16);
  p.Checksum = IEGetLE16(d + 20);
  uint16_t sum = 0;
  for (int i = 0; i < 20; i += 2)
    sum ^= IEGetLE16(d + i);
  p.ChecksumValid = sum == p.Checksum;
  return p;
}

TIEWmfStandardHeader ReadStandard(const uint8_t* d) {
  TIEWmfStandardHeader h;
  h.Type = IEGetLE16(d);
  h.HeaderSize = IEGetLE16(d + 2);
  h.Version = IEGetLE16(d + 4);
  h.Size = IEGetLE32(d + 6);
  h.NumberOfObjects = IEGetLE16(d + 10);
  h.MaxRecord = IEGetLE32(d + 12);
  h.NumberOfMembers = IEGetLE16(d + 16);
  return h;
}

// Where the device-independent bitmap starts in the parameters of a record that carries one
// (-1: the record carries none).
int64_t WmfBitmapOffset(uint16_t Function) {
  switch (Function) {
  case 0x0940: return 16; // DIBBITBLT
  case 0x0B41: return 20; // DIBSTRETCHBLT
  case 0x0F43: return 22; // STRETCHDIB
  case 0x0D33: return 18; // SETDIBTODEV
  case 0x0142: return 4;  // DIBCREATEPATTERNBRUSH
  default: return -1;
  }
}

enum class TDibRows { Refused, Plain, Packed };

// How a bitmap with a header of HeaderSize bytes holds its rows under Compression: Refused when no
// bitmap header has that size or a header of that size cannot name the compression.
TDibRows DibRows(uint32_t HeaderSize, uint32_t Compression) {
  switch (HeaderSize) {
  case 12: // the core header names no compression
    return TDibRows::Plain;
  case 64: // OS/2 2.x: RGB, then RLE8, RLE4, Huffman 1D and RLE24
    return Compression == 0 ? TDibRows::Plain : Compression <= 4 ? TDibRows::Packed : TDibRows::Refused;
  case 40:
  case 52:
  case 56:
  case 108:
  case 124:
    switch (Compression) {
    case 0:  // RGB
    case 3:  // BITFIELDS
    case 11: // CMYK
      return TDibRows::Plain;
    case 6: // ALPHABITFIELDS: its masks follow a header without room for them
      return HeaderSize <= 56 ? TDibRows::Plain : TDibRows::Refused;
    case 1:  // RLE8
    case 2:  // RLE4
    case 4:  // JPEG
    case 5:  // PNG
    case 12: // CMYK RLE8
    case 13: // CMYK RLE4
      return TDibRows::Packed;
    default: return TDibRows::Refused;
    }
  default: return TDibRows::Refused;
  }
}

// Whether a record's bitmap (n bytes from p) holds the colours and pixels its header announces.
// The player walks every row the header names and allocates the colours it counts, so a few bytes
// claiming a vast bitmap would keep it busy for minutes or take gigabytes, and it reads a header of
// a size it does not know as best it can.
bool WmfBitmapFits(const uint8_t* p, int64_t n) {
  if (n < 12) return true; // too short to be a bitmap: the player skips it
  const uint32_t headerSize = IEGetLE32(p);
  if (headerSize > n) return false;
  int64_t width = 0, height = 0, bits = 0;
  uint32_t compression = 0;
  if (headerSize == 12) {
    width = IEGetLE16(p + 4);
    height = IEGetLE16(p + 6);
    bits = IEGetLE16(p + 10);
  } else if (headerSize >= 40) {
    width = int32_t(IEGetLE32(p + 4));
    height = std::abs(int64_t(int32_t(IEGetLE32(p + 8))));
    bits = IEGetLE16(p + 14);
    compression = IEGetLE32(p + 16);
  }
  const TDibRows rows = DibRows(headerSize, compression);
  if (rows == TDibRows::Refused) return false;
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  // The colours it says it uses: the player makes room for them before it reads them, so they
  // must be there (2 bytes each at least, as palette indices).
  if (headerSize >= 40 && IEGetLE32(p + 32) > (n - headerSize) / 2) return false;
  if (rows == TDibRows::Packed) return width * height <= (int64_t(1) << 24);
  const int64_t rowBytes = (width * std::max<int64_t>(bits, 1) + 31) / 32 * 4;
  return rowBytes * height <= n;
}

} // namespace

bool TIEWmfHeader::Valid() const {
  return HasHeader && (Header.Type == 1 || Header.Type == 2) && Header.HeaderSize == 9 &&
         (Header.Version == 0x0100 || Header.Version == 0x0300);
}

bool IEReadWmfHeader(const uint8_t* Data, int64_t Size, TIEWmfHeader& Header) {
  Header = TIEWmfHeader{};
  if (!Data || Size <= 0) return false;
  if (Size >= IEWMF_PLACEABLE_SIZE && IEGetLE32(Data) == IEWMF_PLACEABLE_KEY) {
    Header.Placeable = true;
    Header.PlaceableHeader = ReadPlaceable(Data);
    Header.HeaderOffset = IEWMF_PLACEABLE_SIZE;
  }
  if (Size - Header.HeaderOffset >= IEWMF_HEADER_SIZE) {
    Header.HasHeader = true;
    Header.Header = ReadStandard(Data + Header.HeaderOffset);
  }
  return Header.Valid();
}

TIEWmfWindow IEReadWmfWindow(const uint8_t* Data, int64_t Size, const TIEWmfHeader& Header) {
  TIEWmfWindow w;
  int64_t at = Header.RecordsOffset();
  for (int32_t walked = 0; walked < kMaxRecordsWalked && at + 6 <= Size; ++walked) {
    const uint32_t words = IEGetLE32(Data + at);
    const uint16_t function = IEGetLE16(Data + at + 4);
    if (words < 3 || function == 0) break;
    // Both records hold y, then x.
    if ((function == kSetWindowOrg || function == kSetWindowExt) && at + 10 <= Size) {
      const int32_t y = int16_t(IEGetLE16(Data + at + 6)), x = int16_t(IEGetLE16(Data + at + 8));
      (function == kSetWindowOrg ? w.OrgY : w.ExtY) = y;
      (function == kSetWindowOrg ? w.OrgX : w.ExtX) = x;
    }
    at += int64_t(words) * 2;
  }
  return w;
}

bool IEWmfPlayable(const uint8_t* Data, int64_t Size, const TIEWmfHeader& Header) {
  if (!Data || !Header.Valid()) return false;
  const int64_t words = (Size - Header.HeaderOffset) / 2;
  const int64_t maxRecord = Header.Header.MaxRecord;
  if (maxRecord < 3 || maxRecord > words) return false;
  for (int64_t at = Header.RecordsOffset(); at + 6 <= Size;) {
    const int64_t size = IEGetLE32(Data + at);
    if (size < 3 || size > maxRecord || at + size * 2 > Size) return false;
    const uint16_t function = IEGetLE16(Data + at + 4);
    // The end record has three words; the player reads on past a longer record of function 0, so
    // what follows it is checked too.
    if (function == 0 && size == 3) return true;
    const int64_t dib = WmfBitmapOffset(function);
    if (dib >= 0 && 6 + dib < size * 2 && !WmfBitmapFits(Data + at + 6 + dib, size * 2 - 6 - dib))
      return false;
    at += size * 2;
  }
  return true;
}
