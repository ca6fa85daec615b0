// Fuzz entries of the processing engines that read what an image carries: the data hidden in the
// low bits of its pixels, and the program's reading of those bytes as text.
#include <QString>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/hidden_text_dialog.h"
#include "bitmap/bitmap.h"
#include "entry_points_internal.h"
#include "processing/hidden_data.h"

using namespace fuzzentry;

// Hidden data: byte 0 and 1 are the width and height (1..64), byte 2 the reader's buffer length
// (0..255, 255: none); the rest fills the pixel rows in turn, so the header and the count are
// whatever the input makes them. The read must stay inside the buffer it was given; then a write
// of those bytes must read back exactly what it says it stored. The bytes read as text, written
// as text and read again give the same text.
void fuzzentry::FuzzHiddenData(const uint8_t* Data, size_t Size) {
  if (Size < 4) return;
  const int32_t w = 1 + (Data[0] & 63), h = 1 + (Data[1] & 63);
  const int32_t maxLen = Data[2] == 255 ? 0 : Data[2];
  const uint8_t* px = Data + 3;
  const size_t pxSize = Size - 3;
  Guarded([&] {
    TIEBitmap b(w, h, ie24RGB);
    size_t k = 0;
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(b.GetScanLine(y));
      for (int32_t i = 0; i < w * 3; ++i, ++k) row[i] = px[k % pxSize];
    }
    const int32_t space = _IEHiddenDataSpace(&b);
    // The buffer is exactly maxLen bytes, so a read past it is a sanitizer report.
    std::vector<uint8_t> out(static_cast<size_t>(maxLen));
    const int32_t count = _IEReadHiddenData(&b, maxLen ? out.data() : nullptr, maxLen);
    if (count < 0 || count > std::max(space, 0)) __builtin_trap();
    const int32_t n = int32_t(std::min<size_t>(pxSize, 300));
    const int32_t stored = _IEWriteHiddenData(&b, px, n);
    if (stored != std::min(n, std::max(space, 0))) __builtin_trap();
    std::vector<uint8_t> back(size_t(std::max(stored, 0)) + 1);
    if (_IEReadHiddenData(&b, back.data(), stored) != stored) __builtin_trap();
    if (stored > 0 && std::memcmp(back.data(), px, size_t(stored)) != 0) __builtin_trap();
    const QString text = IEHiddenTextFromBytes(std::string(back.begin(), back.begin() + std::max(stored, 0)));
    // A lone surrogate (from a UTF-16 mark) has no UTF-8 form to come back from.
    if (text.isValidUtf16() && IEHiddenTextFromBytes(IEHiddenTextToBytes(text)) != text) __builtin_trap();
  });
}
