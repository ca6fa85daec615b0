// The bitmap's forms of the processing engines it calls.
#include "bitmap/processing_seams.h"
#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "processing/color_range.h"
#include "processing/feather_alpha.h"

// A bitmap without alpha channel has no edges to soften.
void _IEFeatherAlphaEdges(TIEBitmap* Bitmap, const TRect& Rect, int32_t Depth, bool Smooth) {
  TIEBitmap* alpha = Bitmap ? Bitmap->AlphaChannelOpt() : nullptr;
  if (!alpha) return;
  IEFeatherAlpha(alpha, Rect, Depth, Smooth);
  alpha->SetFull(false);
}

// Rect is inclusive here, as the bitmap's own rectangles are; the engine takes x2, y2 exclusive.
void _IESetTransparentColors(TIEBitmap* Bitmap, TRGB MinColor, TRGB MaxColor, int32_t Alpha, const TRect& Rect) {
  _IESetTransparentColors(Bitmap, MinColor, MaxColor, Alpha, Rect.Left, Rect.Top, Rect.Right + 1, Rect.Bottom + 1,
                          TIEProgressEvent(), nullptr);
}
