#pragma once
// A bitmap's rows copied into one block (first RowBytes bytes of each row, top row first), for
// engines that read pixels of many rows at random: a file-backed bitmap keeps only one row of
// GetScanLine valid at a time.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"

class TIEPackedRows {
public:
  TIEPackedRows(TIEBitmap* Bitmap, int64_t RowBytes)
      : fRowBytes(RowBytes), fData(size_t(RowBytes * (Bitmap ? Bitmap->Height() : 0))) {
    const int32_t h = Bitmap ? Bitmap->Height() : 0;
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(&fData[size_t(y * fRowBytes)], Bitmap->GetScanLine(y), size_t(fRowBytes));
  }
  const uint8_t* Row(int32_t y) const { return &fData[size_t(y * fRowBytes)]; }
  uint8_t* Row(int32_t y) { return &fData[size_t(y * fRowBytes)]; }

private:
  int64_t fRowBytes;
  std::vector<uint8_t> fData;
};
