// Hidden data: a cursor walks the carrier bytes across the rows, so that the header and the data
// are placed and read by the same code.
#include "processing/hidden_data.h"

#include <algorithm>
#include <array>

#include "bitmap/bitmap.h"

namespace {

constexpr int32_t kHeaderBytes = 8;

// The carrier bytes of an ie24RGB bitmap, in order; each row is fetched when the walk reaches it.
class TCarrier {
public:
  explicit TCarrier(TIEBitmap* Bitmap)
      : fBitmap(Bitmap), fRowBytes(int64_t(Bitmap->Width()) * 3), fRows(Bitmap->Height()) {}
  // The next carrier byte, or null at the end of the image.
  uint8_t* Next() {
    if (fPos == fRowBytes || !fRow) {
      if (fY + 1 >= fRows) return nullptr;
      fRow = static_cast<uint8_t*>(fBitmap->GetScanLine(++fY));
      fPos = 0;
    }
    return fRow + fPos++;
  }

private:
  TIEBitmap* fBitmap;
  int64_t fRowBytes;
  int32_t fRows;
  int32_t fY = -1;
  int64_t fPos = 0;
  uint8_t* fRow = nullptr;
};

// Sets the least significant bit to Bit, moving the byte by at most 1 (255 carrying 0 becomes 254).
void PutBit(uint8_t& v, bool Bit) {
  if (bool(v & 1) == Bit) return;
  v = Bit ? uint8_t(v + 1) : (v == 255 ? uint8_t(254) : uint8_t(v + 1));
}

// Writes the eight bits of B; false when the carrier ended first.
bool PutByte(TCarrier& c, uint8_t B) {
  for (int bit = 0; bit < 8; ++bit) {
    uint8_t* p = c.Next();
    if (!p) return false;
    PutBit(*p, (B >> bit) & 1);
  }
  return true;
}

bool GetByte(TCarrier& c, uint8_t& B) {
  B = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const uint8_t* p = c.Next();
    if (!p) return false;
    B |= uint8_t((*p & 1) << bit);
  }
  return true;
}

bool IsCarrierBitmap(TIEBitmap* Bitmap) {
  return Bitmap && Bitmap->PixelFormat() == ie24RGB && !Bitmap->IsEmpty();
}

} // namespace

int32_t _IEHiddenDataSpace(TIEBitmap* Bitmap) {
  if (!IsCarrierBitmap(Bitmap)) return 0;
  const int64_t bits = int64_t(Bitmap->Width()) * Bitmap->Height() * 3;
  return int32_t(std::clamp<int64_t>(bits / 8 - kHeaderBytes, 0, INT32_MAX));
}

int32_t _IEWriteHiddenData(TIEBitmap* Bitmap, const uint8_t* Data, int32_t Count) {
  if (!IsCarrierBitmap(Bitmap) || Count < -1 || (Count > 0 && !Data)) return 0;
  const int32_t stored = Count < 0 ? Count : std::min(Count, _IEHiddenDataSpace(Bitmap));
  std::array<uint8_t, kHeaderBytes> header{};
  if (stored < 0)
    header.fill(0xFF);
  else
    for (int i = 0; i < 4; ++i)
      header[size_t(4 + i)] = uint8_t(uint32_t(stored) >> (8 * i));
  TCarrier c(Bitmap);
  for (uint8_t b : header)
    if (!PutByte(c, b)) return 0; // too small for a header: the capacity is 0 as well
  for (int32_t i = 0; i < stored; ++i)
    PutByte(c, Data[i]);
  return stored;
}

int32_t _IEReadHiddenData(TIEBitmap* Bitmap, uint8_t* Data, int32_t MaxLen) {
  if (!IsCarrierBitmap(Bitmap)) return 0;
  TCarrier c(Bitmap);
  std::array<uint8_t, kHeaderBytes> header{};
  for (uint8_t& b : header)
    if (!GetByte(c, b)) return 0;
  if (header[0] | header[1] | header[2] | header[3]) return 0;
  uint32_t raw = 0;
  for (int i = 0; i < 4; ++i)
    raw |= uint32_t(header[size_t(4 + i)]) << (8 * i);
  // A count past the capacity cannot have been written here: the header is noise.
  if (raw > uint32_t(_IEHiddenDataSpace(Bitmap))) return 0;
  const int32_t count = int32_t(raw);
  if (!Data) return count;
  const int32_t n = std::min(count, std::max(MaxLen, 0));
  for (int32_t i = 0; i < n; ++i)
    GetByte(c, Data[i]);
  return count;
}
