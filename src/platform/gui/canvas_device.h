#pragma once
// Inside the platform layer only (Qt types): what a TCanvas draws on. A raster target holds
// pixels that the canvas reads and writes itself, a region at a time, as 32-bit RGB images; a
// device target (a printer page, later a window) is drawn on through its painter.
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QRect>

#include <cstdint>
#include <memory>

#include "platform/gui/colors.h"

class TBitmap;

struct TCanvasTarget {
  virtual ~TCanvasTarget() = default;

  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual int32_t DpiX() const { return 96; }
  virtual int32_t DpiY() const { return 96; }
  virtual int32_t BitsPerPixel() const { return 24; }

  virtual bool IsRaster() const = 0;
  // Raster targets: the pixels of R (which lies inside the device) as Format_RGB32.
  virtual QImage ReadRegion(const QRect& R) const = 0;
  // Raster targets: stores Image (RGB32, R's size) into R. Before is what ReadRegion gave for R;
  // targets with a colour table store only the pixels that differ from it.
  virtual void WriteRegion(const QRect& R, const QImage& Image, const QImage& Before) = 0;
  // Raster targets: one pixel (inside the device), as an RGB colour.
  virtual TColor GetPixel(int32_t X, int32_t Y) const = 0;
  virtual void SetPixel(int32_t X, int32_t Y, TColor RGB) = 0;

  // Device targets: the painter of the page being drawn, nullptr when none is open (drawing then
  // raises EIEException with NotDrawingMessage).
  virtual QPainter* Painter() { return nullptr; }
  virtual const char* NotDrawingMessage() const { return "The canvas has no device to draw on"; }
  // The device fonts are measured on (nullptr: the screen's measures).
  virtual QPaintDevice* MetricsDevice() const { return nullptr; }
};

// A raster target over a TBitmap's own pixels (every format a TBitmap has).
std::unique_ptr<TCanvasTarget> IEMakeBitmapTarget(TBitmap* Bitmap);
// The pixels of R (inside Bitmap) as Format_RGB32; an empty bitmap or rectangle gives a null image.
QImage IEBitmapRegionToImage(const TBitmap* Bitmap, const QRect& R);

// Colour conversions between TColor (0x00BBGGRR) and QRgb (0xAARRGGBB).
inline QRgb IETColorToQRgb(TColor c) {
  return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline TColor IEQRgbToTColor(QRgb c) {
  return RGBToTColor(uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c)));
}

class TCanvas;
// Draws the rectangle Src of the 32-bit image Image into the logical rectangle with corners
// (X1, Y1) and (X2, Y2) of Canvas (reversed corners mirror), by nearest pixels, combined by Rop.
void IECanvasBlit(TCanvas* Canvas, const QImage& Image, const QRect& Src, int64_t X1, int64_t Y1, int64_t X2,
                  int64_t Y2, uint32_t Rop);
