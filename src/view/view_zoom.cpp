// Zoom, fitting and the scroll position of the view; the arithmetic is TIEViewMapping's.
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/units.h"
#include "layers/layer.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"
#include "view/view_fitting.h"
#include "view/view_overlay.h"
#include "view/view_render_cache.h"

namespace {
// Changes the zoom and the scroll position of the view, both kept in fMapping, and works out the
// zooms that fit an image, a width, a height or a selection. SetZoomEx reports a zoom, applies it
// through SetZoomKeepingCenter and repaints; the scroll setters report the wanted position and
// leave the rest to moveView. Both paths clamp to GetMinViewXY and GetMaxViewXY. Methods that
// change several values in a row put LockPaint and UnlockPaint around them, so that no half-done
// state is painted.
int32_t clampView(int32_t v, int32_t lo, int32_t hi) {
  if (v <= lo) return lo;
  if (v < hi) return v;
  return hi;
}

// Without a shown window (nor iedoPaintWhenOffScreen) the view lays itself out in 50 x 50.
bool clientSizeKnown(const TVevozAdView& v) {
  return (v.HasParent() && v.HandleAllocated()) || v.DisplayOptions().Contains(iedoPaintWhenOffScreen);
}
}  // namespace

int32_t TVevozAdView::GetClientWidthEx() const { return clientSizeKnown(*this) ? std::max(0, ClientWidth()) : 50; }

int32_t TVevozAdView::GetClientHeightEx() const { return clientSizeKnown(*this) ? std::max(0, ClientHeight()) : 50; }

int32_t TVevozAdView::GetExtentX() const {
  // A window narrower than its rulers would give a negative extent, hence the lower limit of 0.
  return clientSizeKnown(*this) ? std::max(0, ClientWidth() - RulerAreaLeft() - RulerAreaRight()) : 50;
}

int32_t TVevozAdView::GetExtentY() const {
  return clientSizeKnown(*this) ? std::max(0, ClientHeight() - RulerAreaTop() - RulerAreaBottom()) : 50;
}

double TVevozAdView::MaxZoomX() const { return fMapping.MaxZoomX(ClientW()); }

double TVevozAdView::MaxZoomY() const { return fMapping.MaxZoomY(ClientH()); }

// ---- Zoom ----

void TVevozAdView::SetZoomEx(double v, TScrollStyle UpdateDir, bool, bool DoUpdate) {
  // Without DoUpdate only the mapping changes: no events, no Update and no repaint, which are then
  // up to the caller.
  if (!DoUpdate) {
    SetZoomKeepingCenter(UpdateDir, v);
    return;
  }
  bool changed;
  if (UpdateDir == ssHorizontal) changed = v != ZoomX();
  else if (UpdateDir == ssVertical) changed = v != ZoomY();
  else changed = v != ZoomX() || v != ZoomY();
  if (changed) DoViewChanging(2, v);
  // Compared again after DoViewChanging, so that the decision rests on v and the zoom as they
  // stand after that call.
  if (UpdateDir == ssHorizontal) changed = v != ZoomX();
  else if (UpdateDir == ssVertical) changed = v != ZoomY();
  else changed = v != ZoomX() || v != ZoomY();
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(v > 0) || !changed) return;
  fFit->UserZoomed(fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom));
  LockPaint();
  SetZoomKeepingCenter(UpdateDir, v);
  // Unstable at the new zoom: a zoom to 100 % needs no filter pass afterwards.
  SetViewStable(false);
  fUpdateReason = ieurZoomed;
  Update();
  // Set again so that the second Update also runs with ieurZoomed, whatever the first one left in
  // the field.
  fUpdateReason = ieurZoomed;
  Update();
  UpdateVisibleRect();
  NPUnlockPaint();
  // Comes after the lock is released and before DoViewChange, which thus reports a view that is
  // already up to date.
  Invalidate();
  DoViewChange(1);
}

void TVevozAdView::SetZoomKeepingCenter(TScrollStyle UpdateDir, double v) {
  // Checked here as well, because SetZoomEx without DoUpdate arrives with an untested value.
  if (!(v > 0)) return;
  const double vx = std::min(v, MaxZoomX()), vy = std::min(v, MaxZoomY());
  const int32_t cx = ClientW() / 2, cy = ClientH() / 2;
  // The image point in the middle of the client area. It has to be taken while the old zoom is
  // still set, since the new position is derived from it.
  const int64_t bx = IERound((RulerAreaLeft() + ViewX() + cx - OffX()) * fMapping.D100ZoomX());
  const int64_t by = IERound((RulerAreaTop() + ViewY() + cy - OffY()) * fMapping.D100ZoomY());
  int32_t minX, minY, maxX, maxY;
  if (UpdateDir == ssHorizontal) {
    const int32_t nx = int32_t(IETrunc(bx * vx / 100 - cx));
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fMapping.SetViewX(clampView(nx, minX, maxX));
    fMapping.SetZoom(vx, ZoomY());
  } else if (UpdateDir == ssVertical) {
    const int32_t ny = int32_t(IETrunc(by * vy / 100 - cy));
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fMapping.SetViewY(clampView(ny, minY, maxY));
    fMapping.SetZoom(ZoomX(), vy);
  } else {
    // Puts the same image point back in the middle: with bx = 500, cx = 200 and a new zoom of 200
    // the position becomes 500 * 200 / 100 - 200 = 800.
    const int32_t nx = int32_t(IETrunc(bx * vx / 100 - cx)), ny = int32_t(IETrunc(by * vy / 100 - cy));
    // Set before the limits are asked for, so that they are those of the new zoom.
    fMapping.SetZoom(vx, vy);
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fMapping.SetViewX(clampView(nx, minX, maxX));
    fMapping.SetViewY(clampView(ny, minY, maxY));
  }
}

void TVevozAdView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  LockPaint();
  // The image point under x, y, read before SetZoom because the conversion depends on the zoom.
  // The false asks for the view's own mapping, not the current layer's.
  const int32_t bx = XScr2Bmp(x, false), by = YScr2Bmp(y, false);
  SetZoom(ZoomVal);
  // Read back instead of using ZoomVal, as the zoom actually set may be lower than the one asked
  // for.
  const double z = ZoomX() / 100;
  const int32_t hw = ClientW() / 2, hh = ClientH() / 2;
  // Center moves the image point to the middle of the client area; otherwise it stays near x, y.
  // Without rulers, image point 100 at x = 50 and z = 2 gives 200 - 50 + 2 = 152.
  if (Center)
    SetViewXY(int32_t(IETrunc(bx * z - hw)), int32_t(IETrunc(by * z - hh)));
  else
    SetViewXY(int32_t(IETrunc(RulerAreaLeft() + (bx * z - x) + z)), int32_t(IETrunc(RulerAreaTop() + (by * z - y) + z)));
  UnlockPaint();
  UpdateVisibleRect();
}

void TVevozAdView::ZoomIn(bool FitAndFullOnly, int32_t X, int32_t Y) {
  double z;
  const double f = GetIdealZoom(0);
  // Steps up to the fitting zoom f first and then to 100: with f = 40 a zoom of 25 goes to 40,
  // then to 100, and then nothing more happens.
  if (FitAndFullOnly) {
    if (ZoomX() < f) z = f;
    else if (ZoomX() < 100) z = 100;
    else return;
  } else {
    z = IENextZoomLevel(true, ZoomX(), f);
  }
  DoZoomIn(z);
  // -1 for both coordinates means no particular point, so the zoom goes through SetZoom without
  // ZoomAt.
  if (X == -1 && Y == -1) {
    SetZoom(z);
    return;
  }
  if (z != ZoomX() || z != ZoomY()) ZoomAt(X, Y, z, false);
}

void TVevozAdView::ZoomOut(bool FitAndFullOnly, int32_t X, int32_t Y) {
  double z;
  const double f = GetIdealZoom(0);
  // The counterpart of ZoomIn: with f = 250 a zoom of 300 goes to 250 and then to 100; with f = 40
  // it goes straight to 40.
  if (FitAndFullOnly) {
    if (ZoomX() > f) z = f;
    else if (ZoomX() > 100) z = 100;
    else return;
  } else {
    z = IENextZoomLevel(false, ZoomX(), f);
  }
  DoZoomOut(z);
  if (X == -1 || Y == -1) {
    SetZoom(z);
    return;
  }
  // Either axis differing is a change, as for ZoomIn: with unequal zooms one axis may already
  // be at z while the other is not.
  if (z != ZoomX() || z != ZoomY()) ZoomAt(X, Y, z, false);
}

void TVevozAdView::ZoomSelection(bool AspectRatio) { zoomSelectionEx(AspectRatio, false); }

void TVevozAdView::zoomSelectionEx(bool AspectRatio, bool FireZoomIn) {
  // Copied first, because Deselect below drops the selection these values come from.
  const int32_t x1 = SelX1(), y1 = SelY1(), w = SelX2() - x1, h = SelY2() - y1;
  if (!fSel.Selected || x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  Deselect();
  // Percent that make the selection fill the component: a width of 800 and 200 selected pixels
  // give 400.
  double zx = Width() / (w / 100.0), zy = Height() / (h / 100.0);
  if (FireZoomIn) {
    double z = std::min(zx, zy);
    const double asked = z;
    DoZoomIn(z);
    if (z != asked) zx = zy = z;  // the handler chose one zoom for both axes
  }
  LockPaint();
  // The smaller zoom keeps the whole selection in view; different zooms per axis fill the
  // component but distort the image.
  if (AspectRatio || zx == zy) {
    SetZoom(std::min(zx, zy));
  } else {
    SetZoomX(zx);
    SetZoomY(zy);
  }
  // Size of the selection at the zoom really set, which may be below the one asked for.
  const int32_t ww = int32_t(IETrunc(w * ZoomX() / 100)), hh = int32_t(IETrunc(h * ZoomY() / 100));
  // Half of the free space goes before the selection: with 800 pixels of client width and ww = 600
  // the view starts 100 pixels left of it.
  SetViewXY(int32_t(IETrunc(x1 * ZoomX() / 100)) - (ClientW() - ww) / 2,
            int32_t(IETrunc(y1 * ZoomY() / 100)) - (ClientH() - hh) / 2);
  UnlockPaint();
}

void TVevozAdView::Fit(bool StretchSmall, double Cropping) {
  if (MaxLayerWidth() <= 1 || MaxLayerHeight() <= 1) return;
  // Bars take space from the client area, so they are hidden before the zoom is worked out.
  ShowScrollBars(ssBoth, false);
  double z = GetIdealZoom(Cropping);
  // Without StretchSmall an image that would fit at 250 is shown at 100.
  if (!StretchSmall) z = std::min(z, 100.0);
  SetZoomEx(z, ssBoth, true, true);
}

void TVevozAdView::Stretch() {
  if (MaxLayerWidth() <= 1 || MaxLayerHeight() <= 1) return;
  ShowScrollBars(ssBoth, false);
  double zx, zy;
  GetIdealZoom(zx, zy, false);
  // The axes are set one after the other; the lock keeps the state with only one of them changed
  // off the screen.
  LockPaint();
  SetZoomX(zx);
  SetZoomY(zy);
  UnlockPaint();
  ShowScrollBars(ssBoth, false);
}

void TVevozAdView::FitToWidth() {
  if (MaxLayerWidth() <= 1 || MaxLayerHeight() <= 1) return;
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, false, true);
  LockPaint();
  // With 800 pixels left between the edges and a layer 1600 wide this is 800 / 16 = 50 percent.
  SetZoomEx((Width() - L - R) / (MaxLayerWidth() / 100.0), ssBoth, false, true);
  // A vertical bar that appeared narrows the client area: fit once more to what is left.
  SetZoomEx(ClientW() / (MaxLayerWidth() / 100.0), ssBoth, true, true);
  UnlockPaint();
}

void TVevozAdView::FitToHeight() {
  if (MaxLayerWidth() <= 1 || MaxLayerHeight() <= 1) return;
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, true, false);
  LockPaint();
  SetZoomEx((Height() - T - B) / (MaxLayerHeight() / 100.0), ssBoth, false, true);
  // The second pass of FitToWidth for the other axis: it uses the client height left after the
  // first zoom.
  SetZoomEx(ClientH() / (MaxLayerHeight() / 100.0), ssBoth, true, true);
  UnlockPaint();
}

// ---- Placement ----

void TVevozAdView::CalcImagePlacement() { fMapping.CalcImagePlacement(ClientW(), ClientH(), rulerAreas()); }

TRect TVevozAdView::rulerAreas() const {
  // Four margin widths carried in a TRect, not a rectangle with corners.
  return TRect{RulerAreaLeft(), RulerAreaTop(), RulerAreaRight(), RulerAreaBottom()};
}

void TVevozAdView::SetCenter(bool v) {
  fMapping.SetAlign(v ? iehCenter : iehLeft, v ? ievCenter : ievTop);
  Update();
}

// ---- Scroll position ----

void TVevozAdView::GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const {
  // Negative positions are allowed only when there is more than one layer, whatever the caller
  // asks.
  fMapping.GetMinViewXY(mx, my, AllowNegative && LayersCount() > 1);
}

void TVevozAdView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  fMapping.GetMaxViewXY(mx, my, ClientW(), ClientH(), fScrollBars != ssNone, Width(), Height(), rulerAreas());
}

void TVevozAdView::SetViewX(int32_t v) {
  // Called with the position as requested, before clamping, and even if the view then does not
  // move.
  DoViewChangingInt(0, v);
  moveView(v, ViewY(), true, false);
}

void TVevozAdView::SetViewY(int32_t v) {
  DoViewChangingInt(1, v);
  moveView(ViewX(), v, false, true);
}

void TVevozAdView::SetViewXY(int32_t x, int32_t y) {
  DoViewChangingInt(0, x);
  DoViewChangingInt(1, y);
  moveView(x, y, true, true);
}

// All three scroll setters end here. An axis whose flag is false keeps its position, and its
// coordinate is ignored.
void TVevozAdView::moveView(int32_t x, int32_t y, bool MoveX, bool MoveY) {
  if ((!MoveX || x == ViewX()) && (!MoveY || y == ViewY())) return;
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = MoveX ? clampView(x, minX, maxX) : ViewX();
  const int32_t ny = MoveY ? clampView(y, minY, maxY) : ViewY();
  // Scrolling on at the edge stops here: at a maximum of 500 a request for 600 is clamped to 500,
  // so there is no repaint and no DoViewChange.
  if (nx == ViewX() && ny == ViewY()) return;
  fMapping.SetViewX(nx);
  fMapping.SetViewY(ny);
  SetViewStable(false);
  fRender->UpdateBackBuffer = fRender->FullUpdateRequest = true;
  UpdateVisibleRect();
  Invalidate();
  // The bar counts in units of RXScroll: position 1000 with a factor of 4 sets it to 250.
  if (MoveX && (fScrollBars == ssHorizontal || fScrollBars == ssBoth))
    SetScrollPos(sbHorizontal, int32_t(IETrunc(ViewX() / fMapping.RXScroll())));
  if (MoveY && (fScrollBars == ssVertical || fScrollBars == ssBoth))
    SetScrollPos(sbVertical, int32_t(IETrunc(ViewY() / fMapping.RYScroll())));
  DoViewChange(0);
}

// The horizontal position centres in the image area, the vertical one in the whole client height.
void TVevozAdView::CenterImage() {
  // An image of 1000 pixels at zoom 200 in an extent of 600 gives (2000 - 600) / 2 = 700. A
  // smaller image gives a negative value, which moveView clamps.
  SetViewXY(int32_t(IETrunc((IEBitmap_Width() * ZoomX() / 100 - GetExtentX()) / 2)),
            int32_t(IETrunc((IEBitmap_Height() * ZoomY() / 100 - GetClientHeightEx()) / 2)));
}

// ---- Conversions ----

void TVevozAdView::UpdateVisibleRect() { fMapping.UpdateVisibleRect(); }

int32_t TVevozAdView::XScr2Bmp(int32_t x, bool CurrentLayer) const {
  // The parameter hides the method of the same name, hence this->. Without a current layer the
  // view's mapping is used.
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvXScr2Bmp(x);
  return fMapping.XScr2Bmp(x);
}

int32_t TVevozAdView::YScr2Bmp(int32_t y, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvYScr2Bmp(y);
  return fMapping.YScr2Bmp(y);
}

int32_t TVevozAdView::XBmp2Scr(int32_t x, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvXBmp2Scr(x);
  return fMapping.XBmp2Scr(x);
}

int32_t TVevozAdView::YBmp2Scr(int32_t y, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvYBmp2Scr(y);
  return fMapping.YBmp2Scr(y);
}

// ---- Ideal sizes ----

int32_t TVevozAdView::IdealComponentWidth() {
  // The scaled size is cut to whole pixels and one is added: 333 at zoom 50 is 166.5, so 167.
  int32_t w = int32_t(IETrunc(MaxLayerWidth() * ZoomX() / 100)) + 1;
  // The difference between the outer and the client width is what surrounds the image, so it is
  // added on top.
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth || !fOverlay->ShowRulers.Empty()) w += Width() - ClientW();
  return w;
}

int32_t TVevozAdView::IdealComponentHeight() {
  int32_t h = int32_t(IETrunc(MaxLayerHeight() * ZoomY() / 100)) + 1;
  if (fScrollBars == ssVertical || fScrollBars == ssBoth || !fOverlay->ShowRulers.Empty()) h += Height() - ClientH();
  return h;
}

int32_t TVevozAdView::IdealImageWidth() {
  int32_t L, T, R, B;
  // Zoom and layer size play no part here, unlike in IdealComponentWidth: the result is the room
  // between the edges.
  CalcEdges(L, T, R, B, true, true);
  return Width() - L - R;
}

int32_t TVevozAdView::IdealImageHeight() {
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, true, true);
  return Height() - T - B;
}
