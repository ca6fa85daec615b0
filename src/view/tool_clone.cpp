// The clone tool: source and offset, the clone dab and the source outline.
#include "view/tool_clone.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "processing/warps.h"
#include "view/vevozad_view.h"

TIECloneToolInteraction::TIECloneToolInteraction(TVevozAdView* Parent) : TIECursorToolInteraction(Parent) {
  fBrushShape = iecsCircle;
  fBrushSize = TPoint{50, 50};
  fFeathering = 2;
}

void TIECloneToolInteraction::SetSourcePoint(TPoint Value) {
  fCloneSourcePt = Value;
  fCloneState = ieclSourceSelected;
}

void TIECloneToolInteraction::SetSourceOffset(TPoint Value) {
  fCloneSourceOffset = Value;
  fCloneState = ieclDestSelected;
}

namespace {
bool drawn(const TRect& R) { return R.Left != 0 || R.Right != 0; }
} // namespace

bool TIECloneToolInteraction::StartCloning(int32_t BmpX, int32_t BmpY) { return drawn(BeginPaint(BmpX, BmpY, true)); }
bool TIECloneToolInteraction::AddToCloning(int32_t BmpX, int32_t BmpY) { return drawn(AddToPaint(BmpX, BmpY)); }

bool TIECloneToolInteraction::EndCloning(bool DeselectAfter) {
  const bool r = drawn(EndPaint());
  if (DeselectAfter) Cancel();
  return r;
}

void TIECloneToolInteraction::Cancel() {
  const bool had = fCloneState != ieclUnselected;
  fCloneSourcePt = fCloneSourceOffset = TPoint{0, 0};
  fCloneState = ieclUnselected;
  if (!had) return;
  if (fParent) fParent->Invalidate();
  DoUserInteraction(ieiCloneCanceled, 0);
}

void TIECloneToolInteraction::Reset() {
  if (fCloneState != ieclUnselected) Cancel();
}

// The outline at the source follows the pointer. Where it goes is kept for the next move to
// invalidate; drawing it on the canvas is the view's zone cursor painter (PaintZoneCursor), which
// this view does not have yet.
void TIECloneToolInteraction::PaintRect(const TRect&) {
  if (!fEnabled || !fParent->AutoCursors() || fParent->ZoneCursor() != iecsDefault) return;
  if (fCloneState == ieclUnselected) return;
  const TPoint c = fClonePointerPt;
  TPoint s;
  if (fCloneState == ieclDestSelected)
    s = TPoint{c.X + int32_t(IETrunc(fCloneSourceOffset.X * fParent->ZoomX() / 100)),
               c.Y + int32_t(IETrunc(fCloneSourceOffset.Y * fParent->ZoomY() / 100))};
  else
    s = TPoint{fParent->XBmp2Scr(fCloneSourcePt.X, true), fParent->YBmp2Scr(fCloneSourcePt.Y, true)};
  if (s == c) return;
  const int32_t hx = int32_t(IETrunc(BrushWidth() * fParent->ZoomX() / 100)) / 2;
  const int32_t hy = int32_t(IETrunc(BrushHeight() * fParent->ZoomY() / 100)) / 2;
  // The painter's rectangle, grown as it grows it for the clone tool.
  fCloneLastSourceRect = TRect{s.X - hx + 1 - 12, s.Y - hy + 1 - 12, s.X + hx + 12, s.Y + hy + 12};
}

void TIECursorToolInteraction::CloneDab(int32_t X, int32_t Y, int32_t W, int32_t H) {
  TIEBitmap* bmp = fParent->IEBitmap();
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y;
  int32_t sx = px + X + fCloneSourceOffset.X, sy = py + Y + fCloneSourceOffset.Y, cw = W, ch = H;
  int32_t ox = 0, oy = 0;
  if (sx < 0) {
    ox -= sx;
    cw += sx;
    sx = 0;
  }
  if (sx + cw > bmp->Width()) cw = bmp->Width() - sx;
  if (sy < 0) {
    oy -= sy;
    ch += sy;
    sy = 0;
  }
  if (sy + ch > bmp->Height()) ch = bmp->Height() - sy;
  if (cw <= 0 || ch <= 0) return;
  int32_t dw = W, dh = H;
  if (fClipToBounds) {
    dw = cw;
    dh = ch;
    X += ox;
    Y += oy;
    ox = oy = 0;
  }
  TIEBitmap dab(dw, dh, ie24RGB);
  dab.AlphaChannel();
  if (dw > cw || dh > ch) dab.Fill(double(fParent->Background()));
  bmp->CopyRectTo(&dab, sx, sy, ox, oy, cw, ch, true);
  const int32_t v = std::min<int32_t>(255, int32_t(IERound(CurrentOpacity() * 255)));
  if (v < 255) dab.AlphaFill(v, true);
  const bool circle = CurrentBrushShape() == iecsCircle;
  TIEBitmap* o = fCurrentOverlay.get();
  if (o->Width() == 0 && o->Height() == 0) {
    // The first dab places the overlay (a clipped one lies off the stroke's corner).
    fCurrentOverlayPos = TPoint{px + X, py + Y};
    o->Assign(&dab);
    o->AlphaChannel();
    if (circle) _IERoundImage(o, o->Width() / 2, o->Height() / 2, nullptr, TIEProgressEvent());
    return;
  }
  dab.CopyToEx(o, 0, 0, X, Y, dw, dh, true, v < 255 ? iemmMax : iemmReplaceWithSrc, circle);
}
