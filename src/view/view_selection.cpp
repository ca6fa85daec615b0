// The rectangle part of the selection: building it, rasterising it, removing it and drawing its
// marching ants.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

void TVevozAdView::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op, bool MaintainAspect,
                              bool Clip) {
  if (x1 == x2 || y1 == y2) return;
  WaitForImageReady();
  if (fSel.Base == iesbClientArea) {
    x1 = XScr2Bmp(x1, true);
    y1 = YScr2Bmp(y1, true);
    x2 = XScr2Bmp(x2, true);
    y2 = YScr2Bmp(y2, true);
  }
  fSel.FitMask(fIEBitmap ? fIEBitmap->Width() : 0, fIEBitmap ? fIEBitmap->Height() : 0);
  fSel.Selected = true;
  fSel.AddRect(fSel.FitRect(x1, y1, x2, y2, MaintainAspect, Clip, IEBitmap_Width(), IEBitmap_Height()), Op);
  if (fLockPaint == 0) Invalidate();
}

void TVevozAdView::BeginSelect() {
  if (!fSel.Inside) LockPaint();
  fSel.Inside = true;
}

void TVevozAdView::EndSelect() {
  if (!fIsNavigator) fSel.Rasterize(fIEBitmap ? fIEBitmap->Width() : 0, fIEBitmap ? fIEBitmap->Height() : 0);
  if (fSel.Inside) {
    fSel.Inside = false;
    UnlockPaint();
  }
  if (fSel.Options.Contains(iesoMarkOuter)) {
    fUpdateBackBuffer = true;
    Invalidate();
  }
}

void TVevozAdView::Deselect() {
  if (fSel.Selected) {
    fSel.Selected = false;
    Invalidate();
  }
  fSel.Clear();
  RestoreCursor();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TVevozAdView::SetVisibleSelection(bool Value) {
  fSel.Visible = Value;
  Invalidate();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TVevozAdView::PaintSelection(bool) {
  TIEVectorizedSelection& vs = *fSel.Vectorized;
  if (!fSel.Visible || !Visible() || !vs.Enabled || fLockPaint > 0) return;
  if (!HasParent() && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return;
  if (!vs.IsRectangle()) return;  // other shapes are traced by the full selection engine
  const int32_t x1 = XBmp2Scr(vs.Points[0].X, true), y1 = YBmp2Scr(vs.Points[0].Y, true);
  const int32_t x2 = XBmp2Scr(vs.Points[2].X, true) - 1, y2 = YBmp2Scr(vs.Points[2].Y, true) - 1;
  fSel.LastRect = TRect{x1, y1, x2, y2};
  TCanvas* c = Surface()->Canvas();
  vs.C1 = vs.AniFt;
  // Dashes of four pixels in each colour run on across the corners.
  auto plot = [&](int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < ClientWidth() && y < ClientHeight())
      c->SetPixels(x, y, vs.C1 < 4 ? vs.Color1 : vs.Color2);
    vs.C1 = vs.C1 >= 7 ? 0 : vs.C1 + 1;
  };
  auto line = [&](int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int32_t n = std::max(std::abs(bx - ax), std::abs(by - ay));
    for (int32_t i = 0; i < n; ++i)
      plot(ax + (bx - ax) * i / std::max(n, 1), ay + (by - ay) * i / std::max(n, 1));
  };
  line(x1, y1, x2, y1);
  line(x2, y1, x2, y2);
  line(x2, y2, x1, y2);
  line(x1, y1, x1, y2);
  plot(x1, y2);  // the walk leaves out each line's end: close the last corner
}
