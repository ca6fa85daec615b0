/*
 * Clips the rectangle to the bitmap, then corrects each pixel in place; a pixel's result depends
 * on that pixel alone, so no copy of the source is needed.
 */
#include "processing/red_eye.h"

#include <algorithm>
#include <cmath>

#include "bitmap/bitmap.h"
#include "core/defs.h"
#include "processing/row_progress.h"

namespace {

uint8_t Scaled(uint8_t v, double f) {
  return uint8_t(std::clamp(std::nearbyint(double(v) * f), 0.0, 255.0));
}

void FixPixel(TRGB& p) {
  const double r = p.r, g = p.g, b = p.b;
  const double d = std::max(g + b, 1.0);
  const double q = g > 1 ? b / g : b;
  const double w = std::clamp(std::sqrt(q), 0.5, 1.5);
  const double redness = r / d * w;
  if (!(redness > 0.7)) return;
  // For (200, 50, 50): d = 100, q = 1 and w = 1, so redness = 2 and a = 0.025, squared 0.000625.
  // Red falls to 0, blue to 25 and green to 38. Above a redness of about 2.03 the clamp holds a at
  // 0.
  double a = std::max(1.775 - (0.75 * redness + 0.25), 0.0);
  a *= a;
  p.r = Scaled(p.r, a);
  p.b = Scaled(p.b, 1 - (1 - a) / 2);
  p.g = Scaled(p.g, 1 - (1 - a) / 4);
}

} // namespace

void _IERemoveRedEyes(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  if (x1 >= x2 || y1 >= y2) return;
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1);
  for (int32_t y = y1; y < y2; ++y) {
    TRGB* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x < x2; ++x)
      FixPixel(row[x]);
    progress.Row(int64_t(y) - y1 + 1);
  }
}
