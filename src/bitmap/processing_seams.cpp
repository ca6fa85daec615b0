// Until the processing layer exists, its engines say so when called.
#include "bitmap/processing_seams.h"
#include "platform/rtl/errors.h"
#include "processing/color_range.h"

void _IEFeatherAlphaEdges(TIEBitmap*, const TRect&, int32_t, bool) {
  IENotAvailableYet("_IEFeatherAlphaEdges");
}
// Rect is inclusive here, as the bitmap's own rectangles are; the engine takes x2, y2 exclusive.
void _IESetTransparentColors(TIEBitmap* Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha, const TRect& Rect) {
  _IESetTransparentColors(Bitmap, MinColor, MaxColor, Alpha, Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom + 1,
                          TIEProgressEvent(), nullptr);
}
