/*
 * Finds the first and last visible rows by scanning inward from each edge, then widens a column
 * range over the rows between them.
 */
#include "processing/alpha_rect.h"

#include "bitmap/bitmap.h"

namespace {
// Both ends are inclusive; an empty range gives false.
bool rowHasAlpha(const uint8_t* row, int32_t from, int32_t to) {
  for (int32_t x = from; x <= to; ++x)
    if (row[x]) return true;
  return false;
}
}  // namespace

TRect _IEGetNonTransparentRect(TIEBitmap* Bitmap) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TRect r{0, 0, w - 1, h - 1};
  if (!Bitmap->HasAlphaChannel()) return r;
  TIEBitmap* a = Bitmap->AlphaChannel();
  auto row = [a](int32_t y) { return static_cast<const uint8_t*>(a->GetScanLine(y)); };
  r.Top = h;
  for (int32_t y = 0; y < h; ++y)
    if (rowHasAlpha(row(y), 0, w - 1)) {
      r.Top = y;
      break;
    }
  if (r.Top == h) return TRect{w, h, -1, -1};
  r.Bottom = r.Top;
  // Stops short of Top, already known to show, so a single visible row leaves Bottom equal to Top.
  for (int32_t y = h - 1; y > r.Top; --y)
    if (rowHasAlpha(row(y), 0, w - 1)) {
      r.Bottom = y;
      break;
    }
  // Columns: only the rows between Top and Bottom can hold visible pixels.
  r.Left = w;
  r.Right = -1;
  for (int32_t y = r.Top; y <= r.Bottom; ++y) {
    const uint8_t* p = row(y);
    // Only columns that could widen the range are read: once Left is 5, later rows test just 0 to
    // 4.
    for (int32_t x = 0; x < r.Left; ++x)
      if (p[x]) {
        r.Left = x;
        break;
      }
    for (int32_t x = w - 1; x > r.Right; --x)
      if (p[x]) {
        r.Right = x;
        break;
      }
  }
  return r;
}
