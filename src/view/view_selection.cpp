// The rectangle part of the selection: building it, rasterising it and removing it (its outline
// is painted in view_sel_outline.cpp).
#include <algorithm>

#include "bitmap/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"
#include "view/view_render_cache.h"

// Builds the selection from rectangles, has it rasterised into the mask and removes it again.
// SelectRect converts client coordinates to bitmap ones if needed and hands the fitted rectangle
// to fSel; EndSelect rasterises at the bitmap's size, except in a navigator. BeginSelect and
// EndSelect bracket a series of shapes under one paint lock.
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
  // A repeated BeginSelect takes no second lock, as EndSelect releases just one.
  if (!fSel.Inside) LockPaint();
  fSel.Inside = true;
}

void TVevozAdView::EndSelect() {
  if (!fNav->IsNavigator()) fSel.Rasterize(fIEBitmap ? fIEBitmap->Width() : 0, fIEBitmap ? fIEBitmap->Height() : 0);
  if (fSel.Inside) {
    fSel.Inside = false;
    UnlockPaint();
  }
  // The shading covers what lies outside the selection, so the back buffer has to be rebuilt.
  if (fSel.Options.Contains(iesoMarkOuter)) {
    fRender->UpdateBackBuffer = true;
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
