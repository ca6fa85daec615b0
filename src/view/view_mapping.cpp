// Placement of the layers in the client area and the conversion between client and bitmap
// coordinates through per-axis lookup tables.
#include "view/view_mapping.h"

#include <algorithm>

#include "platform/rtl/rounding.h"

namespace {
// The tables hold one 32-bit entry per zoomed pixel of the layers area (plus a window): past this
// many entries a deep zoom would take gigabytes, so the zoom stops where a table reaches it.
constexpr int64_t kMaxTableEntries = int64_t(1) << 22;
}  // namespace

// ---- Zoom ----

void TIEViewMapping::SetZoom(double ZoomX, double ZoomY) {
  fZoomX = ZoomX;
  fZoomY = ZoomY;
  // The factors cached here must change together with the zoom, since the conversions read them
  // instead of the zoom. The lookup tables keep the old zoom until UpdateVisibleRect runs.
  fZoomD100X = ZoomX / 100;
  fZoomD100Y = ZoomY / 100;
  f100DZoomX = 100 / ZoomX;
  f100DZoomY = 100 / ZoomY;
}

double TIEViewMapping::MaxZoomX(int32_t ClientW) const {
  const int64_t w = std::max<int64_t>(fLayersRect.width, 1);
  // Solves the table length zz + rw + 1 of buildAxisTables for the zoom, taking the client width
  // as rw. A box 1000 wide in a client 800 wide gives 4193502 * 100 / 1000 = 419350.2 percent.
  return double(kMaxTableEntries - ClientW - 2) * 100.0 / double(w);
}

double TIEViewMapping::MaxZoomY(int32_t ClientH) const {
  const int64_t h = std::max<int64_t>(fLayersRect.height, 1);
  return double(kMaxTableEntries - ClientH - 2) * 100.0 / double(h);
}

// ---- Scroll position ----

void TIEViewMapping::GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const {
  mx = my = 0;
  if (AllowNegative) {
    mx = std::min(fLayersRect.x, 0);
    my = std::min(fLayersRect.y, 0);
  }
}

void TIEViewMapping::GetMaxViewXY(int32_t& mx, int32_t& my, int32_t ClientW, int32_t ClientH, bool ScrollBars,
                                  int32_t Width, int32_t Height, const TRect& Rulers) const {
  const int32_t cw = ClientW, ch = ClientH;
  int64_t w = IETrunc(fLayersRect.width * fZoomD100X), h = IETrunc(fLayersRect.height * fZoomD100Y);
  // An axis that overflows by more than 10 pixels gets one extra bitmap column or row of range:
  // 1000 columns at 200% in a client 800 wide end at 1202, not 1200. With equal zooms both axes
  // must overflow and ScrollBars be set; with unequal zooms each axis decides alone.
  if (fZoomX == fZoomY) {
    if (w > cw + 10 && h > ch + 10 && ScrollBars) {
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
  // XScr2Bmp answers from the current offset and tables, so the result depends on the last
  // placement and UpdateVisibleRect.
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  // The whole image fits the control less its rulers.
  const int64_t fitW = int64_t(Width) - Rulers.Left - Rulers.Right, fitH = int64_t(Height) - Rulers.Top - Rulers.Bottom;
  // With equal zooms the positions are dropped only when both axes fit.
  if (fZoomX == fZoomY) {
    if (w <= fitW && h <= fitH) mx = my = 0;
  } else {
    if (w <= fitW) mx = 0;
    if (h <= fitH) my = 0;
  }
}

// ---- Placement ----

void TIEViewMapping::CalcImagePlacement(int32_t ClientW, int32_t ClientH, const TRect& Rulers) {
  const int32_t cw = ClientW, ch = ClientH;
  fZZWW = int32_t(IERound(fLayersRect.width * fZoomD100X));
  fZZHH = int32_t(IERound(fLayersRect.height * fZoomD100Y));
  fOffX = fOffY = 0;
  fExtX = std::min(fZZWW, cw);
  fExtY = std::min(fZZHH, ch);
  switch (fHAlign) {
    // A box wider than the client gets no centring margin, only the shift by its own corner. With
    // a client of 800 and a box of 600 the margin is 100.
    case iehCenter: fOffX = (cw > fExtX ? (cw - fExtX) / 2 : 0) - fLayersRect.x; break;
    case iehRight: if (cw > fExtX) fOffX = std::min(cw - fZZWW, cw - Rulers.Right); break;
    default: break;
  }
  switch (fVAlign) {
    case ievCenter: fOffY = (ch > fExtY ? (ch - fExtY) / 2 : 0) - fLayersRect.y; break;
    case ievBottom: if (ch > fExtY) fOffY = std::min(ch - fZZHH, ch - Rulers.Bottom); break;
    default: break;
  }
  fOffX += Rulers.Left;
  fOffY += Rulers.Top;
}

// The visible rectangle and the tables are not part of the frame, so UpdateVisibleRect has to
// follow SetFrame before they match it.
TIEViewMapping::TFrame TIEViewMapping::Frame() const {
  return TFrame{fLayersRect, fOffX, fOffY, fExtX, fExtY, fZZWW, fZZHH, fViewX, fViewY, fZoomX, fZoomY};
}

void TIEViewMapping::SetFrame(const TFrame& Value) {
  fLayersRect = Value.LayersRect;
  fOffX = Value.OffX;
  fOffY = Value.OffY;
  fExtX = Value.ExtX;
  fExtY = Value.ExtY;
  fZZWW = Value.ZZWW;
  fZZHH = Value.ZZHH;
  fViewX = Value.ViewX;
  fViewY = Value.ViewY;
  SetZoom(Value.ZoomX, Value.ZoomY);
}

// ---- Visible rectangle and lookup tables ----

int32_t TIEViewMapping::snapView(const std::vector<int32_t>& s2b, const std::vector<int32_t>& b2s, int32_t view) {
  // Goes from zoomed pixel to bitmap pixel and back to the first zoomed pixel of that bitmap
  // pixel: at 400% view 7 gives bitmap 1, then 4. Without tables, or past their end, the position
  // is returned as it came, except that negatives become 0.
  if (view < 0) view = 0;
  if (size_t(view) < s2b.size()) {
    const int32_t b = s2b[size_t(view)];
    if (size_t(b) < b2s.size()) return b2s[size_t(b)];
  }
  return view;
}

void TIEViewMapping::buildAxisTables(std::vector<int32_t>& s2b, std::vector<int32_t>& b2s, int32_t zz, int32_t rw,
                                     double zoom, int32_t layersSize) {
  const double zd100 = zoom / 100, d100z = 100 / zoom;
  // Covers the whole zoomed box plus one window, so that scrolling only moves the start index.
  const int64_t SW = int64_t(zz) + rw + 1;
  const int64_t BW = IETrunc(SW * d100z) + 1;
  s2b.assign(size_t(SW), 0);
  b2s.assign(size_t(BW), 0);
  const int32_t last = std::max(layersSize - 1, 0);
  if (zoom > 100) {
    // Running downwards lets the smallest s overwrite the others, so b2s holds the first zoomed
    // pixel of each bitmap pixel. snapView relies on this.
    for (int64_t s = SW - 1; s >= 0; --s) {
      const int64_t b = IETrunc(s * d100z);
      if (b < BW) b2s[size_t(b)] = int32_t(s);
      s2b[size_t(s)] = int32_t(std::min<int64_t>(b, last));
    }
  } else {
    // At 100% or less several bitmap pixels share a zoomed one, so the loop runs over the bitmap
    // side and leaves no gap in s2b. At 50%, bitmap 6 and 7 both fall on 3, and 6 stays.
    for (int64_t b = BW - 1; b >= 0; --b) {
      const int64_t s = IETrunc(b * zd100);
      b2s[size_t(b)] = int32_t(s);
      if (s < SW) s2b[size_t(s)] = int32_t(std::min<int64_t>(b, last));
    }
  }
}

void TIEViewMapping::UpdateVisibleRect() {
  const int32_t lw = fLayersRect.width, lh = fLayersRect.height;
  auto axis = [](int32_t zz, int32_t layers, int32_t snapped, int32_t ext, double zoom, int32_t& sc, int32_t& scw,
                 int32_t& rw) {
    // Avoids dividing by zero; the axis keeps its earlier values.
    if (zz == 0) return;
    const double r = double(layers) / zz;
    sc = int32_t(IERound(snapped * r));
    scw = int32_t(IERound(ext * r));
    // Both values are rounded, so their sum can pass the end of the box.
    if (sc + scw > layers) --scw;
    if (zoom <= 100) {
      rw = std::max(0, ext);
    } else {
      rw = int32_t(IETrunc(scw * zoom / 100));
      // Whole bitmap columns may fall short of the extent, so one more is taken if the box has it.
      // At 400% with an extent of 801, 200 columns give 800, and 201 give 804; RW can thus exceed
      // ExtX.
      if (rw < ext && sc + scw + 1 <= layers) {
        ++scw;
        rw = int32_t(IETrunc(scw * zoom / 100));
      }
    }
  };
  axis(fZZWW, lw, snapView(fGXScr2Bmp, fGXBmp2Scr, fViewX), fExtX, fZoomX, fScX, fScW, fRW);
  axis(fZZHH, lh, snapView(fGYScr2Bmp, fGYBmp2Scr, fViewY), fExtY, fZoomY, fScY, fScH, fRH);
  // The scroll position is not compared, because the tables span the whole box.
  if (fZoomX != fLutLastZoomX || fZoomY != fLutLastZoomY || fRW != fLutLastRW || fRH != fLutLastRH ||
      lw != fLutLastW || lh != fLutLastH) {
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastRW = fRW;
    fLutLastRH = fRH;
    fLutLastW = lw;
    fLutLastH = lh;
    // One empty axis clears the tables of both, and the zero sizes send the conversions to plain
    // arithmetic.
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
  // The window tables are the global ones seen from the snapped view position.
  fXScr2BmpStart = snapView(fGXScr2Bmp, fGXBmp2Scr, fViewX);
  fYScr2BmpStart = snapView(fGYScr2Bmp, fGYBmp2Scr, fViewY);
}

// Points into the vector's own storage, so a rebuild in UpdateVisibleRect invalidates it.
int32_t* TIEViewMapping::XScr2BmpTable() { return fXScr2BmpSize > 0 ? fGXScr2Bmp.data() + fXScr2BmpStart : nullptr; }

int32_t* TIEViewMapping::YScr2BmpTable() { return fYScr2BmpSize > 0 ? fGYScr2Bmp.data() + fYScr2BmpStart : nullptr; }

// ---- Conversions ----

int32_t TIEViewMapping::XScr2Bmp(int32_t x) const {
  const int64_t i = int64_t(x) - fOffX;
  if (fXScr2BmpSize > 0 && i >= 0 && i < fXScr2BmpSize && size_t(fXScr2BmpStart + i) < fGXScr2Bmp.size())
    return fGXScr2Bmp[size_t(fXScr2BmpStart + i)];
  // Outside the window the mapping runs on linearly and is not clamped to the box, unlike the
  // table entries.
  return int32_t(IETrunc(i * f100DZoomX + fScX));
}

int32_t TIEViewMapping::YScr2Bmp(int32_t y) const {
  const int64_t i = int64_t(y) - fOffY;
  if (fYScr2BmpSize > 0 && i >= 0 && i < fYScr2BmpSize && size_t(fYScr2BmpStart + i) < fGYScr2Bmp.size())
    return fGYScr2Bmp[size_t(fYScr2BmpStart + i)];
  return int32_t(IETrunc(i * f100DZoomY + fScY));
}

int32_t TIEViewMapping::XBmp2Scr(int32_t x) const {
  const int64_t j = int64_t(x) - fScX;
  // Snapped from the current fViewX rather than taken from fXScr2BmpStart. At 400% with view 7, S
  // is 4 and bitmap column 3 lands on 12 - 4 = 8, plus fOffX.
  const int32_t S = snapView(fGXScr2Bmp, fGXBmp2Scr, fViewX);
  if (fXBmp2ScrSize > 0 && j >= 0 && j < fXBmp2ScrSize) {
    const int64_t col = int64_t(fScX) + j;
    if (size_t(col) < fGXBmp2Scr.size()) return fGXBmp2Scr[size_t(col)] - S + fOffX;
  }
  const int64_t s = x + IERound(-S * f100DZoomX);
  return int32_t(IERound(s * fZoomD100X + fOffX));
}

int32_t TIEViewMapping::YBmp2Scr(int32_t y) const {
  const int64_t j = int64_t(y) - fScY;
  const int32_t S = snapView(fGYScr2Bmp, fGYBmp2Scr, fViewY);
  if (fYBmp2ScrSize > 0 && j >= 0 && j < fYBmp2ScrSize) {
    const int64_t row = int64_t(fScY) + j;
    if (size_t(row) < fGYBmp2Scr.size()) return fGYBmp2Scr[size_t(row)] - S + fOffY;
  }
  // The scroll is turned into whole bitmap rows before scaling: at 400% with S = 4, row 0 becomes
  // -1 and then -4, plus fOffY.
  const int64_t s = y + IERound(-S * f100DZoomY);
  return int32_t(IERound(s * fZoomD100Y + fOffY));
}
