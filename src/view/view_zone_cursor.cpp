// The zone cursor: the outline of a brush or tool drawn over the view under the pointer.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "platform/gui/canvas.h"
#include "view/vevozad_view.h"

TRect TVevozAdView::PaintZoneCursor(TCanvas* Canvas, TIECursorShape Shape, TPoint CenterPt, int32_t SizeX,
                                    int32_t SizeY, bool DrawCrossHair, TIEBitmap* CursorBitmap) {
  const int32_t x = CenterPt.X, y = CenterPt.Y;
  if (!Canvas || Shape == iecsDefault || x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight())
    return TRect{};
  const int32_t hx = SizeX / 2, hy = SizeY / 2;
  const TRect box = Rect(x - hx + 1, y - hy + 1, x + hx, y + hy);
  TRect result = box;
  TPen* pen = Canvas->Pen();
  const TPenMode mode = pen->Mode();
  const TBrushStyle brush = Canvas->Brush()->Style();
  // A black pen merged with the inverse of what lies below inverts it: visible on any picture.
  pen->SetMode(pmMergePenNot);
  pen->SetColor(clBlack);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->IntersectClipRect(Rect(0, 0, ClientWidth(), ClientHeight()));
  const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
  if (CursorBitmap && CursorBitmap->Width() > 0 && CursorBitmap->Height() > 0) {
    CursorBitmap->RenderToCanvasWithAlpha(Canvas, box.Left, box.Top, w, h, 0, 0, CursorBitmap->Width(),
                                          CursorBitmap->Height());
  } else if (SizeX >= 6 && SizeY >= 6) {
    if (Shape == iecsCircle)
      Canvas->Ellipse(box);
    else if (Shape == iecsRectangle)
      Canvas->Rectangle(box);
    else if (Shape == iecsRoundRect)
      Canvas->RoundRect(box.Left, box.Top, box.Right, box.Bottom, std::min(w, h) / 3, std::min(w, h) / 3);
  }
  if (DrawCrossHair) {
    int32_t l = 13;
    if (std::min(SizeX, SizeY) >= 24) l = std::min(std::min(hx, hy) - 4, 13);
    Canvas->MoveTo(x - l, y);
    Canvas->LineTo(x + l + 1, y);
    Canvas->MoveTo(x, y - l);
    Canvas->LineTo(x, y + l + 1);
    result = Rect(std::min(result.Left, x - l), std::min(result.Top, y - l),
                  std::max(result.Right, x + l + 1), std::max(result.Bottom, y + l + 1));
  }
  Canvas->ResetClipRect();
  const int32_t grow = fInteract.General.Contains(miCloneTool) ? 12 : CursorBitmap ? 5 : 0;
  result = Rect(result.Left - grow, result.Top - grow, result.Right + grow, result.Bottom + grow);
  pen->SetMode(mode);
  Canvas->Brush()->SetStyle(brush);
  return result;
}

// The shape at the extent the view keeps for it, scaled by the zoom, with a cross-hair. A custom
// cursor has no bitmap of its own in the view yet: nothing is drawn for it.
void TVevozAdView::paintCurrentZoneCursor(TCanvas* Canvas) {
  const TIECursorShape shape = fInteract.CurrZoneCursor;
  if (shape == iecsDefault || shape == iecsCustom) return;
  const TPoint size = fInteract.ZoneCursorSize;
  fInteract.ZoneCursorRect = PaintZoneCursor(
      Canvas, shape, Point(fInteract.LastMouseMoveX, fInteract.LastMouseMoveY),
      int32_t(IETrunc(size.X * ZoomX() / 100)), int32_t(IETrunc(size.Y * ZoomY() / 100)), true, nullptr);
}
