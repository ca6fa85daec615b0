#include "platform/gui/wmf_header.h"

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
