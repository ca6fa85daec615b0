#pragma once
// Inside the platform layer only (Qt types): what a TCanvas draws on. A raster target holds
// pixels that the canvas reads and writes itself, a region at a time, as 32-bit RGB images; a
// device target (a printer page, later a window) is drawn on through its painter.
#include <QFont>
#include <QImage>
#include <QPaintDevice>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRect>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/gui/colors.h"
#include "platform/gui/font_engine.h"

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
  // Raster targets: the same pixels written into the top left of Into (Format_RGB32, at least R's
  // size) without making an image; false when they cannot be read.
  virtual bool ReadRegionInto(const QRect& R, QImage& Into) const {
    const QImage r = ReadRegion(R);
    if (r.isNull() || Into.format() != QImage::Format_RGB32 || Into.width() < R.width() ||
        Into.height() < R.height())
      return false;
    for (int32_t y = 0; y < R.height(); ++y)
      std::copy_n(reinterpret_cast<const QRgb*>(r.constScanLine(y)), R.width(),
                  reinterpret_cast<QRgb*>(Into.scanLine(y)));
    return true;
  }
  // Raster targets: stores Image (RGB32, R's size or larger: its top left part) into R. Before is
  // what ReadRegion gave for R; targets with a colour table store only the pixels that differ from
  // it.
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
  // Raster targets whose pixels the antialiased layer paints on in place (nullptr: drawing goes
  // through ReadRegion and WriteRegion). Valid until the target's size or format changes.
  virtual QImage* DirectImage() { return nullptr; }
};

// The image holding a TBitmap's pixels (nullptr while it is empty); bitmaps sharing them take
// copies first, as the caller may write. The const form only reads.
QImage* IETBitmapImage(TBitmap* Bitmap);
const QImage* IETBitmapImage(const TBitmap* Bitmap);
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
class TFont;
// Runs Draw on the device of Canvas: the painter starts in device coordinates, clipped to the
// device and to the canvas's clip rectangle; Draw combines its own transform with the one it is
// given. DeviceBounds (device coordinates) is where the drawing may land; an empty rectangle means
// anywhere. The canvas's world transform is not applied.
void IECanvasPaintDevice(TCanvas* Canvas, const QRectF& DeviceBounds, const std::function<void(QPainter&)>& Draw);
// The painter font of a TFont on a device of Dpi pixels per inch.
QFont IEMakeQFont(const TFont& Font, int32_t Dpi);
// A toolkit font as a TFont: family, pixel height (else point size) and style.
void IEFontFromQFont(const QFont& Q, TFont& Font);
// The font metrics a canvas measures with.
QFontMetricsF IECanvasFontMetrics(const TCanvas* Canvas, const QFont& Font);
// True when the application's GUI object exists (the toolkit's fonts need it; without it text goes
// through the font engine).
bool IEGuiPresent();
// The font engine's glyph outlines of one line of Text in Face, its baseline starting at Origin,
// with the underline and strike-out lines Spec asks for; filled the non-zero way.
QPainterPath IEFontEnginePath(const TIEFontFace& Face, const TIEFontSpec& Spec, std::u32string_view Text,
                              const QPointF& Origin);
// Draws the rectangle Src of the 32-bit image Image into the logical rectangle with corners
// (X1, Y1) and (X2, Y2) of Canvas (reversed corners mirror), by nearest pixels, combined by Rop.
void IECanvasBlit(TCanvas* Canvas, const QImage& Image, const QRect& Src, int64_t X1, int64_t Y1, int64_t X2,
                  int64_t Y2, uint32_t Rop);
