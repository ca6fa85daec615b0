// The smart eraser's pass over the brush rectangle.
#include "processing/smart_erase.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/processing_seams.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "processing/chroma_key.h"

namespace {

int32_t Saturation(TRGB c) {
  int32_t h = 0, s = 0, v = 0;
  IERGBToHSV(c, h, s, v);
  return s;
}

} // namespace

void _IESmartErase(TIEBitmap* Bitmap, const TRect& Rect, bool Ellipse, uint8_t Alpha, int32_t FeatherDepth,
                   int32_t SaturationLimit, double Tolerance, TRGB Key) {
  if (!Bitmap || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  // The pass only writes alpha; the colours it compares are not altered, so the order of the
  // pixels does not matter.
  const double t = Tolerance / 3;
  const bool greyKey = Saturation(Key) <= 20;
  // A channel of another size is never written past its own edge.
  const int32_t w = std::min(Bitmap->Width(), alpha->Width()),
                h = std::min(Bitmap->Height(), alpha->Height());
  // Rect includes its right and bottom edges, hence w - 1 and h - 1. A Rect wholly outside leaves
  // the loops empty.
  const int32_t x1 = std::max(Rect.Left, 0), x2 = std::min(Rect.Right, w - 1);
  const int32_t y1 = std::max(Rect.Top, 0), y2 = std::min(Rect.Bottom, h - 1);
  for (int32_t y = y1; y <= y2; ++y)
    for (int32_t x = x1; x <= x2; ++x) {
      if (Ellipse && !IEPointInEllipse(x, y, Rect)) continue;
      const TRGB c = Bitmap->GetPixels(x, y);
      if (_IEChromaDistance(c, Key) > t) continue;
      const int32_t s = Saturation(c);
      // Around a grey key, vivid pixels survive; around a coloured key, dull ones do. With a limit
      // of 30 and a grey key, a pixel of saturation 45 stays.
      if (greyKey ? s <= SaturationLimit : s >= SaturationLimit) alpha->SetPixels_ie8(x, y, Alpha);
    }
  // The corners are widened in 64 bits and clamped, as a Rect near the int32 limits would
  // overflow. Feathering takes the whole rectangle, even with Ellipse.
  if (FeatherDepth >= 1)
    _IEFeatherAlphaEdges(Bitmap,
                         TRect{ClampToInt32(int64_t(Rect.Left) - FeatherDepth),
                               ClampToInt32(int64_t(Rect.Top) - FeatherDepth),
                               ClampToInt32(int64_t(Rect.Right) + FeatherDepth),
                               ClampToInt32(int64_t(Rect.Bottom) + FeatherDepth)},
                         FeatherDepth, false);
  alpha->SetFull(false);
}
