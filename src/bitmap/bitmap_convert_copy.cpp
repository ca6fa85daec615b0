/*
 * Hands a writer a bitmap in a format it can read, either the source itself or a converted copy.
 * The returned raw pointer owns nothing: it is good for as long as Source or the caller's Copy
 * lives.
 */
#include "bitmap/bitmap_convert_copy.h"

#include <utility>

#include "bitmap/bitmap.h"
#include "bitmap/color_reduce.h"
#include "platform/rtl/errors.h"

std::unique_ptr<TIEBitmap> IEConvertedCopy(TIEBitmap* Source, TIEPixelFormat Format) {
  auto copy = std::make_unique<TIEBitmap>();
  // An empty result raises just as a refused allocation does, so the conversion below has storage
  // to write to.
  if (!copy->Allocate(Source->Width(), Source->Height(), Format) || copy->IsEmpty())
    IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
  copy->CopyAndConvertFormat(Source);
  return copy;
}

TIEBitmap* IEBitmapInFormat(TIEBitmap* Source, const TIEPixelFormatSet& Fits, TIEPixelFormat Target,
                            std::unique_ptr<TIEBitmap>& Copy) {
  if (Fits.Contains(Source->PixelFormat())) return Source;
  Copy = IEConvertedCopy(Source, Target);
  return Copy.get();
}

TIEBitmap* IEOneBitBitmap(TIEBitmap* Source, TRGB& Dark, TRGB& Light, std::unique_ptr<TIEBitmap>& Copy) {
  if (Source->PixelFormat() == ie1g) return Source;
  std::unique_ptr<TIEBitmap> made = _IEConvertTwoColorsTo1Bit(Source, Dark, Light);
  // A null result means that Source does not have exactly two colours.
  if (!made) made = IEConvertedCopy(Source, ie1g);
  Copy = std::move(made);
  return Copy.get();
}
