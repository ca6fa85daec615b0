#pragma once
// For operations whose engine filters a whole bitmap: under a rectangle selection without a box
// of the frame's (no mask), the rectangle is filtered as a bitmap of its own, as a box would be,
// so that nothing outside it changes and nothing outside it is read.
#include <optional>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "platform/rtl/types.h"

// Rect is the frame's rectangle: Right and Bottom exclusive.
template <typename F> void IERunOnRect(TIEBitmap* Proc, const TRect& Rect, bool WithAlpha, F&& Engine) {
  const int32_t W = Proc->Width(), H = Proc->Height();
  if (Rect.Left <= 0 && Rect.Top <= 0 && Rect.Right >= W && Rect.Bottom >= H) {
    Engine(Proc);
    return;
  }
  const std::optional<TRect> r = IEClipRect(W, H, Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, ircExclusive);
  if (!r) return;
  TIEBitmap box(r->Right - r->Left + 1, r->Bottom - r->Top + 1, Proc->PixelFormat());
  if (Proc->PixelFormat() == ie8p) Proc->CopyPaletteTo(&box);
  const bool alpha = WithAlpha && Proc->AlphaChannelOpt();
  Proc->CopyRectTo(&box, r->Left, r->Top, 0, 0, box.Width(), box.Height(), alpha);
  Engine(&box);
  box.CopyRectTo(Proc, 0, 0, r->Left, r->Top, box.Width(), box.Height(), alpha);
}
