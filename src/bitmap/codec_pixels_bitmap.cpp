// Helpers over whole bitmaps: 1-bit negative, TBitmap copies and colour tables, alpha and
// equality tests.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "platform/gui/tbitmap.h"

void _IEInvertRows(TIEBaseBitmap* Bitmap) {
  if (!Bitmap) return;
  // Every byte of the row, so rows of an odd length (8- or 16-bit alignment) are whole too.
  const int64_t rowLen = Bitmap->RowLen();
  const int32_t h = Bitmap->Height();
  for (int32_t r = 0; r < h; ++r)
    _IEInvertBuffer(Bitmap->GetScanLine(r), rowLen);
}

// ---- TBitmap ----

void _IECopyTBitmap(TBitmap* Source, TBitmap* Dest) {
  if (!Source || !Dest || Source == Dest) return;
  const int32_t w = Source->Width(), h = Source->Height();
  const TPixelFormat pf = Source->PixelFormat();
  if (w < 1 || h < 1) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(pf);
    return;
  }
  if (Dest->Width() != w || Dest->Height() != h || Dest->PixelFormat() != pf) {
    Dest->SetSize(1, 1);
    Dest->SetPixelFormat(pf);
    Dest->SetSize(w, h);
  }
  // The colour table travels with the pixels, or indexed copies would show other colours.
  if (const int32_t n = Source->ColorTableSize(); n > 0) {
    std::vector<TRGBQuad> table(static_cast<size_t>(n));
    Source->GetDIBColorTable(0, n, table.data());
    Dest->SetDIBColorTable(0, n, table.data());
  }
  const size_t rowBytes = static_cast<size_t>(std::min(Source->RowLength(), Dest->RowLength()));
  for (int32_t r = 0; r < h; ++r)
    std::memcpy(Dest->ScanLine(r), Source->ScanLine(r), rowBytes);
}

std::unique_ptr<TBitmap> _IECloneTBitmap(TBitmap* Source) {
  auto result = std::make_unique<TBitmap>();
  _IECopyTBitmap(Source, result.get());
  return result;
}

void _IESetGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap) return;
  TRGBQuad table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = TRGBQuad{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  Bitmap->SetDIBColorTable(0, 256, table);
}

bool _IEHasGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap) return true;
  TRGBQuad table[256];
  const int32_t n = Bitmap->GetDIBColorTable(0, 256, table);
  for (int32_t i = 0; i < n; ++i) {
    const TRGBQuad& e = table[i];
    if (e.rgbRed != i || e.rgbGreen != i || e.rgbBlue != i) return false;
  }
  return true;
}

// ---- Alpha and equality ----

bool _IEHasPartialAlpha(TIEBitmap* Bitmap) {
  if (!Bitmap || !Bitmap->HasAlphaChannel()) return false;
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  const int32_t w = alpha->Width(), h = alpha->Height();
  for (int32_t r = 0; r < h; ++r) {
    const uint8_t* p = static_cast<const uint8_t*>(alpha->GetScanLine(r));
    for (int32_t x = 0; x < w; ++x)
      if (p[x] != 0 && p[x] != 255) return true;
  }
  return false;
}

namespace {

// Compares the bytes that hold pixels (the padding after them is not part of the image; the
// unused low bits of a last partial byte are ignored too).
bool RowsEqual(TIEBitmap* A, TIEBitmap* B) {
  if (A->BitCount() != B->BitCount()) return false;
  const int64_t bits = int64_t(A->Width()) * A->BitCount();
  const size_t whole = static_cast<size_t>(bits / 8);
  const int rest = static_cast<int>(bits % 8);
  const uint8_t restMask = static_cast<uint8_t>(0xFF00u >> rest);
  for (int32_t r = 0; r < A->Height(); ++r) {
    // Each bitmap maps its own row, so the two pointers stay valid together.
    const uint8_t* a = static_cast<const uint8_t*>(A->GetScanLine(r));
    const uint8_t* b = static_cast<const uint8_t*>(B->GetScanLine(r));
    if (std::memcmp(a, b, whole) != 0 || (rest != 0 && ((a[whole] ^ b[whole]) & restMask) != 0)) return false;
  }
  return true;
}

} // namespace

bool _IEBitmapsEqual(TIEBitmap* A, TIEBitmap* B) {
  if (!A || !B) return false;
  if (A == B) return true;
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->HasAlphaChannel() != B->HasAlphaChannel())
    return false;
  if (!RowsEqual(A, B)) return false;
  if (A->HasAlphaChannel()) return RowsEqual(A->AlphaChannelOpt(), B->AlphaChannelOpt());
  return true;
}
