// The colour-fill engines.
#include "processing/fill.h"

#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/clip_rect.h"
#include "core/settings.h"
#include "processing/row_progress.h"

// The clip call also turns the exclusive corners into inclusive ones: the loops below run to x2
// and y2 themselves, and n counts both ends. A rectangle with nothing left after clipping changes
// no pixel.
void _IEFill(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
             const TIEProgressEvent& OnProgress, TObject* Sender, TRGB Color) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie8g && pf != ie24RGB) {
    // The colour travels as one number with red in the low byte, so r 1, g 2, b 3 becomes
    // 0x030201.
    Bitmap->FillRect(x1, y1, x2, y2, double(Color.r | Color.g << 8 | Color.b << 16));
    return;
  }
  uint8_t grey = 0;
  if (pf == ie8g) {
    const TIEGlobalSettings* s = IEGlobalSettings();
    // The three weights act as percentages, hence the division by 100. The grey is worked out
    // once, as it is the same for each pixel.
    grey = uint8_t(
        (Color.r * s->RedToGrayCoef() + Color.g * s->GreenToGrayCoef() + Color.b * s->BlueToGrayCoef()) /
        100);
  }
  const int64_t n = int64_t(x2) - x1 + 1;
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (pf == ie1g) {
      for (int32_t x = x1; x <= x2; ++x) {
        // The leftmost pixel is the top bit: x = 10 lies in byte 1 under 0x80 >> 2 = 0x20. The
        // other seven bits must survive, since the rectangle may start or end inside a byte.
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = Color.r ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
      }
    } else if (pf == ie8g) {
      std::memset(row + x1, grey, size_t(n));
    } else {
      auto* p = reinterpret_cast<TRGB*>(row) + x1;
      std::fill(p, p + n, Color);
    }
    progress.Row(int64_t(y) - y1 + 1);
  }
}

void _IEFillMasked(TIEBitmap* Bitmap, TIEMask* Mask, int32_t Value) {
  if (!Bitmap || !Mask || Mask->IsEmpty() || Bitmap->IsEmpty()) return;
  // Covers just the mask's bounding box, whose corners are inclusive, rather than the whole
  // bitmap.
  TIEBitmap work(Mask->X2() - Mask->X1() + 1, Mask->Y2() - Mask->Y1() + 1, Bitmap->PixelFormat());
  // With the same palette on both sides, an index copied from work means the same colour in
  // Bitmap.
  if (Bitmap->PixelFormat() == ie8p) Bitmap->CopyPaletteTo(&work);
  work.Fill(double(Value));
  Mask->CopyIEBitmap(Bitmap, &work, false, true, false);
}
