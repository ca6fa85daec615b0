// The rectangle part of the selection: building it, rasterising it, removing it and drawing its
// marching ants.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
// The mask follows the current bitmap's size.
void fitMask(std::unique_ptr<TIEMask>& m, TIEBitmap* bmp) {
  const int32_t w = bmp ? bmp->Width() : 0, h = bmp ? bmp->Height() : 0;
  if (!m) m = std::make_unique<TIEMask>();
  if (m->Width() != w || m->Height() != h) m->AllocateBits(w, h, 1);
}
}  // namespace

void TVevozAdView::SelectRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIESelOp Op, bool MaintainAspect,
                              bool Clip) {
  if (x1 == x2 || y1 == y2) return;
  WaitForImageReady();
  if (fSelectionBase == iesbClientArea) {
    x1 = XScr2Bmp(x1, true);
    y1 = YScr2Bmp(y1, true);
    x2 = XScr2Bmp(x2, true);
    y2 = YScr2Bmp(y2, true);
  }
  const int32_t W = IEBitmap_Width(), H = IEBitmap_Height();
  fitMask(fSelectionMask, fIEBitmap);
  fSelected = true;
  TIEVectorizedSelection& vs = *fVectorizedSelection;
  if (Op == iespReplace) {
    vs.Clear();
    vs.BeginNewPolygon(fSelectionIntensity);
    fSelectionMask->Empty();
  } else {
    vs.BeginNewPolygon(Op == iespAdd ? fSelectionIntensity : 0);
  }
  const double r = fSelectionLockAspectRatio;
  if (MaintainAspect && r == -1) {
    y2 = y1 + (x2 - x1);
  } else if (r > 0) {
    y2 = y1 + int32_t(IERound((x2 - x1) / r));
    if (y2 >= H) x2 = int32_t(IERound(((H - 1 - y1) + x1 / r) * r));
    else if (y2 < 0) x2 = int32_t(IERound((x1 / r - y1) * r));
  }
  if (Clip) {
    if (x1 < 0) { x2 -= x1; x1 = 0; }
    if (y1 < 0) { y2 -= y1; y1 = 0; }
    if (x2 >= W) { x1 -= x2 - W + 1; x2 = W - 1; }
    if (y2 >= H) { y1 -= y2 - H + 1; y2 = H - 1; }
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp(x1, 0, std::max(0, W - 1));
  y1 = std::clamp(y1, 0, std::max(0, H - 1));
  x2 = std::clamp(x2, 0, std::max(0, W));
  y2 = std::clamp(y2, 0, std::max(0, H));
  vs.AddPt(x1, y1);
  vs.AddPt(x2, y1);
  vs.AddPt(x2, y2);
  vs.AddPt(x1, y2);
  vs.Enabled = true;
  if (vs.IsRectangle()) vs.Layout = 1;
  fSelBox = TRect{vs.RX1, vs.RY1, vs.RX2, vs.RY2};
  if (fLockPaint == 0) Invalidate();
}

void TVevozAdView::BeginSelect() {
  if (!fInsideSelection) LockPaint();
  fInsideSelection = true;
}

void TVevozAdView::EndSelect() {
  if (!fIsNavigator) {
    fitMask(fSelectionMask, fIEBitmap);
    fVectorizedSelection->Rasterize(fSelectionMask.get());
    if (fSelectionMask->IsEmpty()) {
      fSelected = false;
      fVectorizedSelection->Clear();
      fSelBox = TRect{};
    }
  }
  if (fInsideSelection) {
    fInsideSelection = false;
    UnlockPaint();
  }
  if (fSelectionOptions.Contains(iesoMarkOuter)) {
    fUpdateBackBuffer = true;
    Invalidate();
  }
}

void TVevozAdView::Deselect() {
  if (fSelected) {
    fSelected = false;
    Invalidate();
  }
  fVectorizedSelection->Clear();
  if (fSelectionMask) fSelectionMask->Empty();
  fSelBox = TRect{};
  fPolySelecting = fLassoSelecting = fRectSelecting = fCircSelecting = false;
  fSelectMoving = -1;
  RestoreCursor();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TVevozAdView::SetVisibleSelection(bool Value) {
  fVisibleSelection = Value;
  Invalidate();
  fUpdateReason = ieurSelectionChanged;
  Update();
}

void TVevozAdView::PaintSelection(bool) {
  TIEVectorizedSelection& vs = *fVectorizedSelection;
  if (!fVisibleSelection || !Visible() || !vs.Enabled || fLockPaint > 0) return;
  if (!HasParent() && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return;
  if (!vs.IsRectangle()) return;  // other shapes are traced by the full selection engine
  const int32_t x1 = XBmp2Scr(vs.Points[0].X, true), y1 = YBmp2Scr(vs.Points[0].Y, true);
  const int32_t x2 = XBmp2Scr(vs.Points[2].X, true) - 1, y2 = YBmp2Scr(vs.Points[2].Y, true) - 1;
  fNavigatorActualRect = TRect{x1, y1, x2, y2};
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
