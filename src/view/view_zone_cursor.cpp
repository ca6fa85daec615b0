// The zone cursor: the outline of a brush or tool drawn over the view under the pointer.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "platform/gui/canvas.h"
#include "view/vevozad_view.h"

namespace {
// Works out where the zone cursor lies, draws it, and asks for repaints as the pointer moves.
// currentZoneCursorLook turns the present tool state into a shape, a size and a picture, and
// zoneCursorArea turns those and a point into the rectangle they touch. Painting stores that
// rectangle in fInteract.ZoneCursorRect; the next pointer move invalidates it together with the
// area at the new point. Painting and invalidating both rely on zoneCursorArea, so a change to
// what is drawn has to be matched there.
int32_t crossHairArm(int32_t SizeX, int32_t SizeY) {
  return std::min(SizeX, SizeY) >= 24 ? std::min(std::min(SizeX / 2, SizeY / 2) - 4, 13) : 13;
}
} // namespace

TRect TVevozAdView::zoneCursorArea(TIECursorShape Shape, TPoint CenterPt, int32_t SizeX, int32_t SizeY,
                                   bool DrawCrossHair, bool WithBitmap) const {
  const int32_t x = CenterPt.X, y = CenterPt.Y;
  // The empty rectangle means there is nothing to draw; both callers test for it.
  if (Shape == iecsDefault || x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return TRect{};
  const int32_t hx = SizeX / 2, hy = SizeY / 2;
  // Right and bottom are exclusive: size 20 at x = 100 gives 91 to 110, 19 pixels around the
  // centre one. PaintZoneCursor builds the same box and has to stay in step.
  TRect result = Rect(x - hx + 1, y - hy + 1, x + hx, y + hy);
  if (DrawCrossHair) {
    const int32_t l = crossHairArm(SizeX, SizeY);
    // The extra 1 covers the arm's last pixel. At size 20 the arm is 13, so 91..110 widens to
    // 87..114; at 24 it is 8 and stays inside the outline.
    result = Rect(std::min(result.Left, x - l), std::min(result.Top, y - l), std::max(result.Right, x + l + 1),
                  std::max(result.Bottom, y + l + 1));
  }
  const int32_t grow = fInteract.General.Contains(miCloneTool) ? 12 : WithBitmap ? 5 : 0;
  return Rect(result.Left - grow, result.Top - grow, result.Right + grow, result.Bottom + grow);
}

TRect TVevozAdView::PaintZoneCursor(TCanvas* Canvas, TIECursorShape Shape, TPoint CenterPt, int32_t SizeX,
                                    int32_t SizeY, bool DrawCrossHair, TIEBitmap* CursorBitmap) {
  const bool withBitmap = CursorBitmap && CursorBitmap->Width() > 0 && CursorBitmap->Height() > 0;
  const TRect result = zoneCursorArea(Shape, CenterPt, SizeX, SizeY, DrawCrossHair, withBitmap);
  if (!Canvas || (result.Left == 0 && result.Right == 0 && result.Top == 0 && result.Bottom == 0)) return TRect{};
  const int32_t x = CenterPt.X, y = CenterPt.Y;
  const int32_t hx = SizeX / 2, hy = SizeY / 2;
  const TRect box = Rect(x - hx + 1, y - hy + 1, x + hx, y + hy);
  TPen* pen = Canvas->Pen();
  // Read before the changes below, so that the end of the method can put them back.
  const TPenMode mode = pen->Mode();
  const TBrushStyle brush = Canvas->Brush()->Style();
  // A black pen merged with the inverse of what lies below inverts it: visible on any picture.
  pen->SetMode(pmMergePenNot);
  pen->SetColor(clBlack);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  // With a clear brush the closed shapes get no filling and the picture stays visible inside them.
  Canvas->Brush()->SetStyle(bsClear);
  // Between the rulers.
  Canvas->IntersectClipRect(Rect(RulerAreaLeft(), RulerAreaTop(), ClientWidth() - RulerAreaRight(),
                                 ClientHeight() - RulerAreaBottom()));
  const int32_t w = box.Right - box.Left, h = box.Bottom - box.Top;
  if (withBitmap) {
    CursorBitmap->RenderToCanvasWithAlpha(Canvas, box.Left, box.Top, w, h, 0, 0, CursorBitmap->Width(),
                                          CursorBitmap->Height());
  } else if (SizeX >= 6 && SizeY >= 6) {
    // Below 6 pixels in either direction there is no outline, only the cross-hair if asked for.
    if (Shape == iecsCircle)
      Canvas->Ellipse(box);
    else if (Shape == iecsRectangle)
      Canvas->Rectangle(box);
    else if (Shape == iecsRoundRect)
      Canvas->RoundRect(box.Left, box.Top, box.Right, box.Bottom, std::min(w, h) / 3, std::min(w, h) / 3);
  }
  if (DrawCrossHair) {
    const int32_t l = crossHairArm(SizeX, SizeY);
    Canvas->MoveTo(x - l, y);
    // LineTo leaves out its end point; the added 1 makes both arms equally long.
    Canvas->LineTo(x + l + 1, y);
    Canvas->MoveTo(x, y - l);
    Canvas->LineTo(x, y + l + 1);
  }
  Canvas->ResetClipRect();
  pen->SetMode(mode);
  Canvas->Brush()->SetStyle(brush);
  return result;
}

// What the current zone cursor draws: a custom cursor is its picture at its own size (a circle of
// the current size without one), no cross-hair; any other shape its size times the zoom, with a
// cross-hair (and the tool's picture of the dab stretched over it when there is one).
TVevozAdView::TZoneCursorLook TVevozAdView::currentZoneCursorLook() const {
  TZoneCursorLook look;
  TIEBitmap* bmp = fTools.ZoneCursorBitmap.get();
  const TPoint size = fInteract.CurrZoneCursorSize;
  if (fInteract.CurrZoneCursor == iecsCustom) {
    // PaintZoneCursor has no outline for iecsCustom, so the circle is what gets drawn when there
    // is no picture.
    look.Shape = iecsCircle;
    look.SizeX = bmp ? bmp->Width() : size.X;
    look.SizeY = bmp ? bmp->Height() : size.Y;
    look.CrossHair = false;
  } else {
    look.Shape = fInteract.CurrZoneCursor;
    // The zoom is in percent: 30 image pixels at zoom 50 give an outline of 15.
    look.SizeX = int32_t(IETrunc(size.X * ZoomX() / 100));
    look.SizeY = int32_t(IETrunc(size.Y * ZoomY() / 100));
    look.CrossHair = true;
  }
  look.Bitmap = bmp;
  return look;
}

void TVevozAdView::paintCurrentZoneCursor(TCanvas* Canvas) {
  if (fInteract.CurrZoneCursor == iecsDefault) return;
  const TZoneCursorLook look = currentZoneCursorLook();
  // With the pointer outside the client area this stores an empty rectangle, and the next move has
  // no old area to invalidate.
  fInteract.ZoneCursorRect =
      PaintZoneCursor(Canvas, look.Shape, Point(fInteract.LastMouseMoveX, fInteract.LastMouseMoveY), look.SizeX,
                      look.SizeY, look.CrossHair, look.Bitmap);
}

void TVevozAdView::invalidateZoneCursorMove(int32_t X, int32_t Y) {
  if (fInteract.CurrZoneCursor == iecsDefault) return;
  const TRect old = fInteract.ZoneCursorRect;
  if (old.Right > old.Left && old.Bottom > old.Top) InvalidateRect(old);
  const TZoneCursorLook look = currentZoneCursorLook();
  // The same test as in PaintZoneCursor, because a usable picture can widen the area.
  const bool withBitmap = look.Bitmap && look.Bitmap->Width() > 0 && look.Bitmap->Height() > 0;
  const TRect now = zoneCursorArea(look.Shape, Point(X, Y), look.SizeX, look.SizeY, look.CrossHair, withBitmap);
  if (now.Right > now.Left && now.Bottom > now.Top) InvalidateRect(now);
}
