#pragma once
// TIEViewMapping: where the layers stand in the image view's client area and how client
// coordinates map to bitmap coordinates. It holds the zoom (a percentage per axis), the scroll
// position (ViewX, ViewY, in zoomed pixels), the placement of the layers' box and the lookup tables
// of the part shown. Plain arithmetic: the view asks it, and tells it the client size.
#include <cstdint>
#include <vector>

#include "core/defs.h"

class TIEViewMapping {
public:
  // ---- Zoom ----
  double ZoomX() const { return fZoomX; }
  double ZoomY() const { return fZoomY; }
  // Zoom / 100 and 100 / zoom, kept beside the zoom for the conversions.
  double ZoomD100X() const { return fZoomD100X; }
  double ZoomD100Y() const { return fZoomD100Y; }
  double D100ZoomX() const { return f100DZoomX; }
  double D100ZoomY() const { return f100DZoomY; }
  // Stores the zoom of both axes as it is (above 0); nothing else moves.
  void SetZoom(double ZoomX, double ZoomY);
  // The largest zoom whose lookup tables stay within their entry limit for the layers' box.
  double MaxZoomX(int32_t ClientW) const;
  double MaxZoomY(int32_t ClientH) const;

  // ---- Scroll position ----
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  // Stores the position as it is: clamping and the events are the view's.
  void SetViewX(int32_t Value) { fViewX = Value; }
  void SetViewY(int32_t Value) { fViewY = Value; }
  // The smallest position: 0, or the layers' box corner when AllowNegative and it lies left or
  // above the origin.
  void GetMinViewXY(int32_t& mx, int32_t& my, bool AllowNegative) const;
  // The largest position that still shows the layers; 0 on an axis that fits in Width x Height
  // (the control) or whose last column (row) maps to bitmap 0. ScrollBars: the view shows any.
  // Rulers: the areas the rulers take at each edge (Left, Top, Right, Bottom).
  void GetMaxViewXY(int32_t& mx, int32_t& my, int32_t ClientW, int32_t ClientH, bool ScrollBars, int32_t Width,
                    int32_t Height, const TRect& Rulers = TRect{}) const;
  // Zoomed pixels per scroll-bar unit (the bars run 0 .. 65535).
  double RXScroll() const { return fRXScroll; }
  double RYScroll() const { return fRYScroll; }
  void SetRXScroll(double Value) { fRXScroll = Value; }
  void SetRYScroll(double Value) { fRYScroll = Value; }

  // ---- Placement (client coordinates) ----
  // The box of the layers in layer 0's pixels.
  const TIERectangle& LayersRect() const { return fLayersRect; }
  void SetLayersRect(const TIERectangle& Value) { fLayersRect = Value; }
  TIEHAlign HAlign() const { return fHAlign; }
  TIEVAlign VAlign() const { return fVAlign; }
  void SetAlign(TIEHAlign H, TIEVAlign V) { fHAlign = H; fVAlign = V; }
  // The zoomed size of the box (ZZWW x ZZHH), the part of it the client area shows (ExtX x ExtY)
  // and its offset by the alignment, after the left and top ruler areas (Rulers as above).
  void CalcImagePlacement(int32_t ClientW, int32_t ClientH, const TRect& Rulers = TRect{});
  int32_t OffX() const { return fOffX; }
  int32_t OffY() const { return fOffY; }
  int32_t ExtX() const { return fExtX; }
  int32_t ExtY() const { return fExtY; }
  int32_t ZZWW() const { return fZZWW; }
  int32_t ZZHH() const { return fZZHH; }
  // What placement decides, taken out and put back around a paint at another zoom.
  struct TFrame {
    TIERectangle LayersRect;
    int32_t OffX, OffY, ExtX, ExtY, ZZWW, ZZHH, ViewX, ViewY;
    double ZoomX, ZoomY;
  };
  TFrame Frame() const;
  void SetFrame(const TFrame& Value);

  // ---- The part shown and its lookup tables ----
  // The bitmap area shown (ScX, ScY, ScW x ScH) and its client size (RW x RH); the tables are
  // rebuilt only when the zoom, that size or the layers' size changed.
  void UpdateVisibleRect();
  int32_t ScX() const { return fScX; }
  int32_t ScY() const { return fScY; }
  int32_t ScW() const { return fScW; }
  int32_t ScH() const { return fScH; }
  int32_t RW() const { return fRW; }
  int32_t RH() const { return fRH; }
  int64_t LookupTableBuilds() const { return fLutBuilds; }
  // Client column (row) from OffX (OffY) to bitmap column (row); null without tables.
  int32_t* XScr2BmpTable();
  int32_t* YScr2BmpTable();

  // ---- Conversions (layer 0's pixels) ----
  int32_t XScr2Bmp(int32_t x) const;
  int32_t YScr2Bmp(int32_t y) const;
  int32_t XBmp2Scr(int32_t x) const;
  int32_t YBmp2Scr(int32_t y) const;

private:
  // The view position moved to the nearest column (row) the zoom draws exactly.
  static int32_t snapView(const std::vector<int32_t>& s2b, const std::vector<int32_t>& b2s, int32_t view);
  static void buildAxisTables(std::vector<int32_t>& s2b, std::vector<int32_t>& b2s, int32_t zz, int32_t rw,
                              double zoom, int32_t layersSize);

  double fZoomX = 100, fZoomY = 100;
  double fZoomD100X = 1, fZoomD100Y = 1, f100DZoomX = 1, f100DZoomY = 1;
  int32_t fViewX = 0, fViewY = 0;
  int32_t fOffX = 0, fOffY = 0, fExtX = 0, fExtY = 0, fZZWW = 0, fZZHH = 0;
  int32_t fScX = 0, fScY = 0, fScW = 0, fScH = 0, fRW = 0, fRH = 0;
  TIERectangle fLayersRect;
  double fRXScroll = 1, fRYScroll = 1;
  TIEHAlign fHAlign = iehLeft;
  TIEVAlign fVAlign = ievTop;

  // Lookup tables: global per axis, with the window's offset into them.
  std::vector<int32_t> fGXScr2Bmp, fGXBmp2Scr, fGYScr2Bmp, fGYBmp2Scr;
  int32_t fXScr2BmpStart = 0, fYScr2BmpStart = 0;
  int32_t fXScr2BmpSize = 0, fXBmp2ScrSize = 0, fYScr2BmpSize = 0, fYBmp2ScrSize = 0;
  double fLutLastZoomX = -1, fLutLastZoomY = -1;
  int32_t fLutLastRW = -1, fLutLastRH = -1, fLutLastW = -1, fLutLastH = -1;
  int64_t fLutBuilds = 0;
};
