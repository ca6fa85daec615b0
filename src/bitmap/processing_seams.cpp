// Until the processing layer exists, its engines say so when called.
#include "bitmap/processing_seams.h"
#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "processing/feather_alpha.h"

// A bitmap without alpha channel has no edges to soften.
void _IEFeatherAlphaEdges(TIEBitmap* Bitmap, const TRect& Rect, int32_t Depth, bool Smooth) {
  TIEBitmap* alpha = Bitmap ? Bitmap->AlphaChannelOpt() : nullptr;
  if (!alpha) return;
  IEFeatherAlpha(alpha, Rect, Depth, Smooth);
  alpha->SetFull(false);
}

void _IESetTransparentColors(TIEBitmap*, TRGB, TRGB, int32_t, const TRect&) {
  IENotAvailableYet("_IESetTransparentColors");
}
