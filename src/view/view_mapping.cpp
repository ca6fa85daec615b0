// Zoom, scroll position, placement and the conversion between client and bitmap coordinates.
#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/units.h"
#include "layers/layer.h"
#include "platform/rtl/rounding.h"
#include "view/vevozad_view.h"

namespace {
// The tables hold one 32-bit entry per zoomed pixel of the layers area (plus a window): past this
// many entries a deep zoom would take gigabytes, so the zoom stops where a table reaches it.
constexpr int64_t kMaxTableEntries = int64_t(1) << 22;

int32_t clampView(int32_t v, int32_t lo, int32_t hi) {
  if (v <= lo) return lo;
  if (v < hi) return v;
  return hi;
}
}  // namespace

int32_t TVevozAdView::ClientW() const {
  if (!(HasParent() && HandleAllocated()) && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return 50;
  return std::max(0, ClientWidth());
}

int32_t TVevozAdView::ClientH() const {
  if (!(HasParent() && HandleAllocated()) && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return 50;
  return std::max(0, ClientHeight());
}

void TVevozAdView::setZoomFields(double zx, double zy) {
  fZoomX = zx;
  fZoomY = zy;
  fZoomD100X = zx / 100;
  fZoomD100Y = zy / 100;
  f100DZoomX = 100 / zx;
  f100DZoomY = 100 / zy;
}

double TVevozAdView::MaxZoomX() const {
  const int64_t w = std::max<int64_t>(fLayersRect.width, 1);
  return double(kMaxTableEntries - ClientW() - 2) * 100.0 / double(w);
}

double TVevozAdView::MaxZoomY() const {
  const int64_t h = std::max<int64_t>(fLayersRect.height, 1);
  return double(kMaxTableEntries - ClientH() - 2) * 100.0 / double(h);
}

// ---- Zoom ----

void TVevozAdView::SetZoomEx(double v, TScrollStyle UpdateDir, bool, bool DoUpdate) {
  if (!DoUpdate) {
    SetZoomKeepingCenter(UpdateDir, v);
    return;
  }
  bool changed;
  if (UpdateDir == ssHorizontal) changed = v != fZoomX;
  else if (UpdateDir == ssVertical) changed = v != fZoomY;
  else changed = v != fZoomX || v != fZoomY;
  if (changed) DoViewChanging(2, v);
  if (UpdateDir == ssHorizontal) changed = v != fZoomX;
  else if (UpdateDir == ssVertical) changed = v != fZoomY;
  else changed = v != fZoomX || v != fZoomY;
  if (!(v > 0) || !changed) return;
  if (fDisplayOptions.Contains(iedoDisableAutoFitWhenZoom)) fAutoShrink = fAutoStretch = false;
  else fTempDisableAutoFit = true;
  LockPaint();
  SetZoomKeepingCenter(UpdateDir, v);
  // Unstable at the new zoom: a zoom to 100 % needs no filter pass afterwards.
  SetViewStable(false);
  fUpdateReason = ieurZoomed;
  Update();
  fUpdateReason = ieurZoomed;
  Update();
  UpdateVisibleRect();
  NPUnlockPaint();
  Invalidate();
  DoViewChange(1);
}

void TVevozAdView::SetZoomKeepingCenter(TScrollStyle UpdateDir, double v) {
  if (!(v > 0)) return;
  const double vx = std::min(v, MaxZoomX()), vy = std::min(v, MaxZoomY());
  const int32_t cx = ClientW() / 2, cy = ClientH() / 2;
  const int64_t bx = IERound((fViewX + cx - fOffX) * f100DZoomX);
  const int64_t by = IERound((fViewY + cy - fOffY) * f100DZoomY);
  int32_t minX, minY, maxX, maxY;
  if (UpdateDir == ssHorizontal) {
    const int32_t nx = int32_t(IETrunc(bx * vx / 100 - cx));
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fViewX = clampView(nx, minX, maxX);
    setZoomFields(vx, fZoomY);
  } else if (UpdateDir == ssVertical) {
    const int32_t ny = int32_t(IETrunc(by * vy / 100 - cy));
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fViewY = clampView(ny, minY, maxY);
    setZoomFields(fZoomX, vy);
  } else {
    const int32_t nx = int32_t(IETrunc(bx * vx / 100 - cx)), ny = int32_t(IETrunc(by * vy / 100 - cy));
    setZoomFields(vx, vy);
    GetMinViewXY(minX, minY, true);
    GetMaxViewXY(maxX, maxY);
    fViewX = clampView(nx, minX, maxX);
    fViewY = clampView(ny, minY, maxY);
  }
}

void TVevozAdView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  LockPaint();
  const int32_t bx = XScr2Bmp(x, false), by = YScr2Bmp(y, false);
  SetZoom(ZoomVal);
  const double z = fZoomX / 100;
  const int32_t hw = ClientW() / 2, hh = ClientH() / 2;
  if (Center)
    SetViewXY(int32_t(IETrunc(bx * z - hw)), int32_t(IETrunc(by * z - hh)));
  else
    SetViewXY(int32_t(IETrunc((bx * z - x) + z)), int32_t(IETrunc((by * z - y) + z)));
  UnlockPaint();
  UpdateVisibleRect();
}

void TVevozAdView::ZoomIn(bool FitAndFullOnly, int32_t X, int32_t Y) {
  double z;
  const double f = GetIdealZoom(0);
  if (FitAndFullOnly) {
    if (fZoomX < f) z = f;
    else if (fZoomX < 100) z = 100;
    else return;
  } else {
    z = IENextZoomLevel(true, fZoomX, f);
  }
  if (OnZoomIn) OnZoomIn(this, z);
  if (X == -1 && Y == -1) {
    SetZoom(z);
    return;
  }
  if (z != fZoomX || z != fZoomY) ZoomAt(X, Y, z, false);
}

void TVevozAdView::ZoomOut(bool FitAndFullOnly, int32_t X, int32_t Y) {
  double z;
  const double f = GetIdealZoom(0);
  if (FitAndFullOnly) {
    if (fZoomX > f) z = f;
    else if (fZoomX > 100) z = 100;
    else return;
  } else {
    z = IENextZoomLevel(false, fZoomX, f);
  }
  if (OnZoomOut) OnZoomOut(this, z);
  if (X == -1 || Y == -1) {
    SetZoom(z);
    return;
  }
  // Either axis differing is a change, as for ZoomIn: with unequal zooms one axis may already
  // be at z while the other is not.
  if (z != fZoomX || z != fZoomY) ZoomAt(X, Y, z, false);
}

void TVevozAdView::ZoomSelection(bool AspectRatio) { zoomSelectionEx(AspectRatio, false); }

void TVevozAdView::zoomSelectionEx(bool AspectRatio, bool FireZoomIn) {
  const int32_t x1 = SelX1(), y1 = SelY1(), w = SelX2() - x1, h = SelY2() - y1;
  if (!fSelected || x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  Deselect();
  double zx = Width() / (w / 100.0), zy = Height() / (h / 100.0);
  if (FireZoomIn) {
    double z = std::min(zx, zy);
    const double asked = z;
    if (OnZoomIn) OnZoomIn(this, z);
    if (z != asked) zx = zy = z;  // the handler chose one zoom for both axes
  }
  LockPaint();
  if (AspectRatio || zx == zy) {
    SetZoom(std::min(zx, zy));
  } else {
    SetZoomX(zx);
    SetZoomY(zy);
  }
  const int32_t ww = int32_t(IETrunc(w * fZoomX / 100)), hh = int32_t(IETrunc(h * fZoomY / 100));
  SetViewXY(int32_t(IETrunc(x1 * fZoomX / 100)) - (ClientW() - ww) / 2,
            int32_t(IETrunc(y1 * fZoomY / 100)) - (ClientH() - hh) / 2);
  UnlockPaint();
}

void TVevozAdView::Fit(bool StretchSmall, double Cropping) {
  if (MaxLayerWidth() <= 1 || MaxLayerHeight() <= 1) return;
  ShowScrollBars(ssBoth, false);
  double z = GetIdealZoom(Cropping);
  if (!StretchSmall) z = std::min(z, 100.0);
  SetZoomEx(z, ssBoth, true, true);
}

void TVevozAdView::Stretch() {
  if (MaxLayerWidth() <= 1 || MaxLayerHeight() <= 1) return;
  ShowScrollBars(ssBoth, false);
  double zx, zy;
  GetIdealZoom(zx, zy, false);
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
  SetZoomEx(ClientH() / (MaxLayerHeight() / 100.0), ssBoth, true, true);
  UnlockPaint();
}

void TVevozAdView::CalcEdges(int32_t& LeftEdge, int32_t& TopEdge, int32_t& RightEdge, int32_t& BottomEdge,
                             bool NoVertSB, bool NoHorizSB) {
  int32_t e, f;
  TIEGlobalSettings* g = IEGlobalSettings();
  switch (fBackgroundStyle) {
    case iebsCropped: e = g->EdgeX(); f = g->EdgeY(); break;
    case iebsCropShadow: e = f = 5; break;
    case iebsSoftShadow: e = f = 9; break;
    default:
      // The window's own frame: this control draws none, so only a border counts.
      if (!NoVertSB) e = (Width() - ClientWidth()) / 2;
      else if (fBorderStyle == bsNone) e = 0;
      else e = g->BorderX();
      if (!NoHorizSB) f = (Height() - ClientHeight()) / 2;
      else if (fBorderStyle == bsNone) f = 0;
      else f = g->BorderY();
      break;
  }
  LeftEdge = e;
  TopEdge = f;
  RightEdge = e;
  BottomEdge = f;
}

double TVevozAdView::GetIdealZoom(double Cropping) {
  const int32_t lw = MaxLayerWidth(), lh = MaxLayerHeight();
  if (lw == 0 || lh == 0) return 0;
  const bool hA = fScrollBarsAlwaysVisible && (fScrollBars == ssHorizontal || fScrollBars == ssBoth);
  const bool vA = fScrollBarsAlwaysVisible && (fScrollBars == ssVertical || fScrollBars == ssBoth);
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, !hA, !vA);
  if (Cropping != 0 && !fScrollBarsAlwaysVisible) {
    if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) L += IEGlobalSettings()->VScrollWidth();
    if (fScrollBars == ssVertical || fScrollBars == ssBoth) B += IEGlobalSettings()->HScrollHeight();
  }
  const int32_t w = (fDisplayOptions.Contains(iedoPaintWhenOffScreen) || HasParent()) ? Width() : ClientW();
  const int32_t h = (fDisplayOptions.Contains(iedoPaintWhenOffScreen) || HasParent()) ? Height() : ClientH();
  const double zx = (w - L - R) / (lw / 100.0), zy = (h - T - B) / (lh / 100.0);
  double result = std::min(zx, zy);
  if (Cropping > 0) result = std::max(GetIdealZoom(0), std::min(zx, zy) + (std::max(zx, zy) - std::min(zx, zy)) * Cropping);
  return result;
}

void TVevozAdView::GetIdealZoom(double& x, double& y, bool IgnoreScrollBars) {
  const int32_t lw = MaxLayerWidth(), lh = MaxLayerHeight();
  x = y = 0;
  if (lw == 0 || lh == 0) return;
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, true, true);
  if (!IgnoreScrollBars) {
    x = (Width() - L - R) / (lw / 100.0);
    y = (Height() - T - B) / (lh / 100.0);
  } else {
    x = (ClientW() - L - R) / (lw / 100.0);
    y = (ClientH() - T - B) / (lh / 100.0);
  }
}

double TVevozAdView::GetIdealZoom(bool CanStretch, bool CanShrink, TIEFitMode Mode) {
  double result = 100;
  int32_t L, T, R, B;
  CalcEdges(L, T, R, B, false, false);
  const int32_t cw = ClientW() - L - R, ch = ClientH() - T - B;
  const int32_t w = MaxLayerWidth(), h = MaxLayerHeight();
  if (cw <= 0 || ch <= 0 || w < 2 || h < 2) return result;
  double x, y;
  if (Mode == iefmWidth || (Mode == iefmBoth && double(h) / ch < double(w) / cw)) {
    double z;
    if (Mode == iefmWidth) {
      GetIdealZoom(x, y, true);
      z = x;
    } else {
      z = GetIdealZoom(fFitCropping);
    }
    if (cw < w) {
      if (CanShrink) result = z;
    } else if (CanStretch) {
      result = z;
    }
  } else {
    double z;
    if (Mode == iefmHeight) {
      GetIdealZoom(x, y, true);
      z = y;
    } else {
      z = GetIdealZoom(fFitCropping);
    }
    if (ch < h) {
      if (CanShrink) result = z;
    } else if (CanStretch) {
      result = z;
    }
  }
  return result;
}

// ---- Placement ----

void TVevozAdView::CalcImagePlacement() {
  const int32_t cw = ClientW(), ch = ClientH();
  fZZWW = int32_t(IERound(fLayersRect.width * fZoomD100X));
  fZZHH = int32_t(IERound(fLayersRect.height * fZoomD100Y));
  fOffX = fOffY = 0;
  fExtX = std::min(fZZWW, cw);
  fExtY = std::min(fZZHH, ch);
  switch (fHAlign) {
    case iehCenter: fOffX = (cw > fExtX ? (cw - fExtX) / 2 : 0) - fLayersRect.x; break;
    case iehRight: if (cw > fExtX) fOffX = cw - fZZWW; break;
    default: break;
  }
  switch (fVAlign) {
    case ievCenter: fOffY = (ch > fExtY ? (ch - fExtY) / 2 : 0) - fLayersRect.y; break;
    case ievBottom: if (ch > fExtY) fOffY = ch - fZZHH; break;
    default: break;
  }
}

void TVevozAdView::SetCenter(bool v) {
  fHAlign = v ? iehCenter : iehLeft;
  fVAlign = v ? ievCenter : ievTop;
  Update();
}

// ---- Scroll position ----

void TVevozAdView::GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const {
  mx = my = 0;
  if (AllowNegative && LayersCount() > 1) {
    mx = std::min(fLayersRect.x, 0);
    my = std::min(fLayersRect.y, 0);
  }
}

void TVevozAdView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  const int32_t cw = ClientW(), ch = ClientH();
  int64_t w = IETrunc(fLayersRect.width * fZoomD100X), h = IETrunc(fLayersRect.height * fZoomD100Y);
  if (fZoomX == fZoomY) {
    if (w > cw + 10 && h > ch + 10 && fScrollBars != ssNone) {
      w = IETrunc((fLayersRect.width + 1) * fZoomD100X);
      h = IETrunc((fLayersRect.height + 1) * fZoomD100Y);
    }
  } else {
    if (w > cw + 10) w = IETrunc((fLayersRect.width + 1) * fZoomD100X);
    if (h > ch + 10) h = IETrunc((fLayersRect.height + 1) * fZoomD100Y);
  }
  mx = my = 0;
  if (w <= 0 || h <= 0) return;
  mx = int32_t(w - cw);
  my = int32_t(h - ch);
  if (mx < 0 || XScr2Bmp(mx, false) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my, false) == 0) my = 0;
  // No rulers yet: the ruler areas are 0.
  if (fZoomX == fZoomY) {
    if (w <= Width() && h <= Height()) mx = my = 0;
  } else {
    if (w <= Width()) mx = 0;
    if (h <= Height()) my = 0;
  }
}

void TVevozAdView::SetViewX(int32_t v) {
  DoViewChangingInt(0, v);
  if (v == fViewX) return;
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  GetMaxViewXY(maxX, maxY);
  const int32_t nv = clampView(v, minX, maxX);
  if (nv == fViewX) return;
  fViewX = nv;
  SetViewStable(false);
  fUpdateBackBuffer = fFullUpdateRequest = true;
  UpdateVisibleRect();
  Invalidate();
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) SetScrollPos(sbHorizontal, int32_t(IETrunc(fViewX / fRXScroll)));
  DoViewChange(0);
}

void TVevozAdView::SetViewY(int32_t v) {
  DoViewChangingInt(1, v);
  if (v == fViewY) return;
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  GetMaxViewXY(maxX, maxY);
  const int32_t nv = clampView(v, minY, maxY);
  if (nv == fViewY) return;
  fViewY = nv;
  SetViewStable(false);
  fUpdateBackBuffer = fFullUpdateRequest = true;
  UpdateVisibleRect();
  Invalidate();
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) SetScrollPos(sbVertical, int32_t(IETrunc(fViewY / fRYScroll)));
  DoViewChange(0);
}

void TVevozAdView::SetViewXY(int32_t x, int32_t y) {
  DoViewChangingInt(0, x);
  DoViewChangingInt(1, y);
  if (x == fViewX && y == fViewY) return;
  int32_t minX, minY, maxX, maxY;
  GetMinViewXY(minX, minY, true);
  GetMaxViewXY(maxX, maxY);
  const int32_t nx = clampView(x, minX, maxX), ny = clampView(y, minY, maxY);
  if (nx == fViewX && ny == fViewY) return;
  fViewX = nx;
  fViewY = ny;
  SetViewStable(false);
  fUpdateBackBuffer = fFullUpdateRequest = true;
  UpdateVisibleRect();
  Invalidate();
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) SetScrollPos(sbHorizontal, int32_t(IETrunc(fViewX / fRXScroll)));
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) SetScrollPos(sbVertical, int32_t(IETrunc(fViewY / fRYScroll)));
  DoViewChange(0);
}

void TVevozAdView::CenterImage() {
  SetViewXY(int32_t(IETrunc((IEBitmap_Width() * fZoomX / 100 - ClientW()) / 2)),
            int32_t(IETrunc((IEBitmap_Height() * fZoomY / 100 - ClientH()) / 2)));
}

// ---- Visible rectangle and lookup tables ----

int32_t TVevozAdView::snapView(const std::vector<int32_t>& s2b, const std::vector<int32_t>& b2s, int32_t view) const {
  if (view < 0) view = 0;
  if (size_t(view) < s2b.size()) {
    const int32_t b = s2b[size_t(view)];
    if (size_t(b) < b2s.size()) return b2s[size_t(b)];
  }
  return view;
}

void TVevozAdView::buildAxisTables(std::vector<int32_t>& s2b, std::vector<int32_t>& b2s, int32_t zz, int32_t rw,
                                   double zoom, int32_t layersSize) {
  const double zd100 = zoom / 100, d100z = 100 / zoom;
  const int64_t SW = int64_t(zz) + rw + 1;
  const int64_t BW = IETrunc(SW * d100z) + 1;
  s2b.assign(size_t(SW), 0);
  b2s.assign(size_t(BW), 0);
  const int32_t last = std::max(layersSize - 1, 0);
  if (zoom > 100) {
    for (int64_t s = SW - 1; s >= 0; --s) {
      const int64_t b = IETrunc(s * d100z);
      if (b < BW) b2s[size_t(b)] = int32_t(s);
      s2b[size_t(s)] = int32_t(std::min<int64_t>(b, last));
    }
  } else {
    for (int64_t b = BW - 1; b >= 0; --b) {
      const int64_t s = IETrunc(b * zd100);
      b2s[size_t(b)] = int32_t(s);
      if (s < SW) s2b[size_t(s)] = int32_t(std::min<int64_t>(b, last));
    }
  }
}

void TVevozAdView::pointWindowTables() {
  const int32_t sx = snapView(fGXScr2Bmp, fGXBmp2Scr, fViewX);
  const int32_t sy = snapView(fGYScr2Bmp, fGYBmp2Scr, fViewY);
  // The window tables are the global ones seen from the snapped view position.
  fXScr2BmpStart = sx;
  fYScr2BmpStart = sy;
}

void TVevozAdView::UpdateVisibleRect() {
  const int32_t lw = fLayersRect.width, lh = fLayersRect.height;
  auto axis = [](int32_t zz, int32_t layers, int32_t snapped, int32_t ext, double zoom, int32_t& sc, int32_t& scw,
                 int32_t& rw) {
    if (zz == 0) return;
    const double r = double(layers) / zz;
    sc = int32_t(IERound(snapped * r));
    scw = int32_t(IERound(ext * r));
    if (sc + scw > layers) --scw;
    if (zoom <= 100) {
      rw = std::max(0, ext);
    } else {
      rw = int32_t(IETrunc(scw * zoom / 100));
      if (rw < ext && sc + scw + 1 <= layers) {
        ++scw;
        rw = int32_t(IETrunc(scw * zoom / 100));
      }
    }
  };
  axis(fZZWW, lw, snapView(fGXScr2Bmp, fGXBmp2Scr, fViewX), fExtX, fZoomX, fScX, fScW, fRW);
  axis(fZZHH, lh, snapView(fGYScr2Bmp, fGYBmp2Scr, fViewY), fExtY, fZoomY, fScY, fScH, fRH);
  if (fZoomX != fLutLastZoomX || fZoomY != fLutLastZoomY || fRW != fLutLastRW || fRH != fLutLastRH ||
      lw != fLutLastW || lh != fLutLastH) {
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastRW = fRW;
    fLutLastRH = fRH;
    fLutLastW = lw;
    fLutLastH = lh;
    if (fRW == 0 || fRH == 0 || lw == 0 || lh == 0) {
      fGXScr2Bmp.clear();
      fGXBmp2Scr.clear();
      fGYScr2Bmp.clear();
      fGYBmp2Scr.clear();
      fXScr2BmpSize = fXBmp2ScrSize = fYScr2BmpSize = fYBmp2ScrSize = 0;
    } else {
      buildAxisTables(fGXScr2Bmp, fGXBmp2Scr, fZZWW, fRW, fZoomX, lw);
      buildAxisTables(fGYScr2Bmp, fGYBmp2Scr, fZZHH, fRH, fZoomY, lh);
      fXScr2BmpSize = fRW;
      fXBmp2ScrSize = int32_t(IETrunc(fRW * f100DZoomX));
      fYScr2BmpSize = fRH;
      fYBmp2ScrSize = int32_t(IETrunc(fRH * f100DZoomY));
      ++fLutBuilds;
    }
  }
  pointWindowTables();
}

// ---- Conversions ----

int32_t TVevozAdView::XScr2Bmp(int32_t x, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvXScr2Bmp(x);
  const int64_t i = int64_t(x) - fOffX;
  if (fXScr2BmpSize > 0 && i >= 0 && i < fXScr2BmpSize && size_t(fXScr2BmpStart + i) < fGXScr2Bmp.size())
    return fGXScr2Bmp[size_t(fXScr2BmpStart + i)];
  return int32_t(IETrunc(i * f100DZoomX + fScX));
}

int32_t TVevozAdView::YScr2Bmp(int32_t y, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvYScr2Bmp(y);
  const int64_t i = int64_t(y) - fOffY;
  if (fYScr2BmpSize > 0 && i >= 0 && i < fYScr2BmpSize && size_t(fYScr2BmpStart + i) < fGYScr2Bmp.size())
    return fGYScr2Bmp[size_t(fYScr2BmpStart + i)];
  return int32_t(IETrunc(i * f100DZoomY + fScY));
}

int32_t TVevozAdView::XBmp2Scr(int32_t x, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvXBmp2Scr(x);
  const int64_t j = int64_t(x) - fScX;
  const int32_t S = snapView(fGXScr2Bmp, fGXBmp2Scr, fViewX);
  if (fXBmp2ScrSize > 0 && j >= 0 && j < fXBmp2ScrSize) {
    const int64_t col = int64_t(fScX) + j;
    if (size_t(col) < fGXBmp2Scr.size()) return fGXBmp2Scr[size_t(col)] - S + fOffX;
  }
  const int64_t s = x + IERound(-S * f100DZoomX);
  return int32_t(IERound(s * fZoomD100X + fOffX));
}

int32_t TVevozAdView::YBmp2Scr(int32_t y, bool CurrentLayer) const {
  if (CurrentLayer && this->CurrentLayer()) return this->CurrentLayer()->ConvYBmp2Scr(y);
  const int64_t j = int64_t(y) - fScY;
  const int32_t S = snapView(fGYScr2Bmp, fGYBmp2Scr, fViewY);
  if (fYBmp2ScrSize > 0 && j >= 0 && j < fYBmp2ScrSize) {
    const int64_t row = int64_t(fScY) + j;
    if (size_t(row) < fGYBmp2Scr.size()) return fGYBmp2Scr[size_t(row)] - S + fOffY;
  }
  const int64_t s = y + IERound(-S * f100DZoomY);
  return int32_t(IERound(s * fZoomD100Y + fOffY));
}
