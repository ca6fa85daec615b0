// The magic wand's reference colour and its two mask-writing routines.
#include "processing/region_grow.h"

#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "processing/average_color.h"
#include "processing/region_fill.h"

namespace {

// TIEMask::SetPixel over the pixels x1..x2 of row y: the two ends go through SetPixel (which keeps
// the rectangle and Full), the pixels between are written in the row.
void SetMaskSpan(TIEMask* Mask, int32_t y, int32_t x1, int32_t x2, int32_t Value) {
  // The mask may be smaller than the bitmap, so the span is cut to the mask here and callers need
  // not compare sizes.
  if (y < 0 || y >= Mask->Height()) return;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, Mask->Width() - 1);
  if (x1 > x2) return;
  Mask->SetPixel(x1, y, Value);
  Mask->SetPixel(x2, y, Value);
  if (x2 - x1 < 2) return;
  auto* row = static_cast<uint8_t*>(Mask->GetScanLine(y));
  // In a mask that is not 8 bits deep the inner pixels are single bits, and any Value other than 0
  // sets them.
  if (Mask->BitsPerPixel() == 8)
    std::memset(row + x1 + 1, uint8_t(Value), size_t(x2 - x1 - 1));
  else
    IESetBitRun(row, x1 + 1, x2 - 1, Value != 0);
}

} // namespace

// (x, y) must be inside the bitmap; the callers test it with IESeedInside first.
TRGB IERegionReferenceColor(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size) {
  TRGB ref = Bitmap->GetPixels(x, y);
  if (Size < 2) return ref;
  const int64_t half = Size / 2;
  int32_t hueRange = 0;
  // The right and bottom limits are exclusive, hence the + 1: Size 5 at x = 10 passes 8 and 13,
  // which covers 8..12. The 64-bit sums are clamped so that a huge Size cannot overflow.
  _IESampleAverageRGB(Bitmap, nullptr, ClampToInt32(x - half), ClampToInt32(y - half),
                      ClampToInt32(x + half + 1), ClampToInt32(y + half + 1), hueRange, INT32_MAX, true, ref);
  return ref;
}

void _IERegionGrow(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size, int32_t Value, TIEMask* Mask,
                   int32_t Tolerance, bool MaxFilter, bool CompareAlpha) {
  if (!Mask || !IESeedInside(Bitmap, x, y)) return;
  TIEFilledSet set(Bitmap->Width(), Bitmap->Height());
  // Size averages the colour only; the alpha compared is that of the seed pixel alone.
  const int32_t refAlpha =
      CompareAlpha && Bitmap->HasAlphaChannel() ? Bitmap->GetAlpha(x, y) : TIESimilarRow::kNoAlpha;
  IESeedFill(Bitmap, x, y, IERegionReferenceColor(Bitmap, x, y, Size), Tolerance, set, refAlpha);
  // With nothing filled the box is still inverted and the mask stays as it was.
  if (set.IsEmpty()) return;
  if (!MaxFilter) {
    for (int32_t r = set.MinY; r <= set.MaxY; ++r)
      IEForEachBitRun(set.Row(r), set.MinX, set.MaxX,
                      [&](int32_t a, int32_t b) { SetMaskSpan(Mask, r, a, b, Value); });
    return;
  }
  // Each filled pixel selects its 3 x 3 block, cut to the image.
  const int32_t last = Bitmap->Width() - 1;
  std::vector<uint8_t> grown;
  // The growth reaches one row above and below the box. A single filled pixel (5, 5) gives rows
  // 4..6, each with the run 5..5, which is widened to 4..6 when written.
  for (int32_t r = std::max(set.MinY - 1, 0); r <= std::min(set.MaxY + 1, Bitmap->Height() - 1); ++r) {
    IEGrownRow(set, r, set.MinY, set.MaxY, grown);
    IEForEachBitRun(grown.data(), set.MinX, set.MaxX, [&](int32_t a, int32_t b) {
      // Widened runs may overlap: 2..3 and 5..6 become 1..4 and 4..7. Pixel 4 is then written
      // twice with the same Value, which changes nothing.
      SetMaskSpan(Mask, r, std::max(a - 1, 0), std::min(b + 1, last), Value);
    });
  }
}

void _IESelectColorRange(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size, int32_t Value, TIEMask* Mask,
                         int32_t Tolerance) {
  if (!Mask || !IESeedInside(Bitmap, x, y)) return;
  // No reference alpha is passed, so colour alone decides here.
  TIESimilarRow similar(Bitmap, IERegionReferenceColor(Bitmap, x, y, Size), Tolerance);
  if (similar.Never()) return;
  const int32_t w = Bitmap->Width();
  for (int32_t r = 0; r < Bitmap->Height(); ++r) {
    similar.Select(r);
    int32_t c = 0;
    while (c < w) {
      if (!similar(c)) {
        ++c;
        continue;
      }
      const int32_t a = c;
      while (c < w && similar(c))
        ++c;
      // Each row is written run by run rather than pixel by pixel, so SetPixel is called only for
      // the two ends of a run.
      SetMaskSpan(Mask, r, a, c - 1, Value);
    }
  }
}
