// Until the processing layer exists, its engines say so when called.
#include "bitmap/processing_seams.h"
#include "platform/rtl/errors.h"

void _IEFeatherAlphaEdges(TIEBitmap*, const TRect&, int32_t, bool) {
  IENotAvailableYet("_IEFeatherAlphaEdges");
}
void _IESetTransparentColors(TIEBitmap*, TRGB, TRGB, int32_t, const TRect&) {
  IENotAvailableYet("_IESetTransparentColors");
}
