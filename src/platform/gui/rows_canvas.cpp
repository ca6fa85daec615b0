/*
 * Lets a canvas draw straight into a caller's pixel memory. The factory checks the bit count, size
 * and row length, then wraps the memory in a target handed to the canvas. Region and single-pixel
 * access share three helpers, one finding a row's address and two converting between a pixel's
 * bytes and a 32-bit colour, so the memory layout is known in one place.
 */
#include "platform/gui/rows_canvas.h"

#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/rtl/errors.h"

namespace {

class TRowsTarget final : public TCanvasTarget {
public:
  TRowsTarget(uint8_t* Bits, int32_t Width, int32_t Height, int32_t BitCount, int64_t RowLen, bool BottomUp)
      : fBits(Bits), fWidth(Width), fHeight(Height), fBitCount(BitCount), fRowLen(RowLen),
        fBottomUp(BottomUp) {}

  int32_t Width() const override { return fWidth; }
  int32_t Height() const override { return fHeight; }
  int32_t BitsPerPixel() const override { return fBitCount; }
  bool IsRaster() const override { return true; }

  QImage ReadRegion(const QRect& R) const override {
    // A rectangle that is empty or reaches outside the rows gives a null image; reading does not
    // clip as writing does.
    if (R.isEmpty() || R != (R & QRect(0, 0, fWidth, fHeight))) return QImage();
    QImage img(R.size(), QImage::Format_RGB32);
    for (int32_t y = 0; y < R.height(); ++y) {
      QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int32_t x = 0; x < R.width(); ++x)
        out[x] = Read(Row(R.top() + y), R.left() + x);
    }
    return img;
  }

  void WriteRegion(const QRect& R, const QImage& Image, const QImage&) override {
    const QRect r = R & QRect(0, 0, fWidth, fHeight);
    if (r.isEmpty()) return;
    for (int32_t y = r.top(); y <= r.bottom(); ++y) {
      // Image is addressed from R's own corner, not the clipped one: with R.left() at -2, column 0
      // takes s[2].
      const QRgb* s = reinterpret_cast<const QRgb*>(Image.constScanLine(y - R.top()));
      uint8_t* p = Row(y);
      for (int32_t x = r.left(); x <= r.right(); ++x)
        Write(p, x, s[x - R.left()]);
    }
  }

  TColor GetPixel(int32_t X, int32_t Y) const override { return IEQRgbToTColor(Read(Row(Y), X)); }
  void SetPixel(int32_t X, int32_t Y, TColor RGB) override { Write(Row(Y), X, IETColorToQRgb(RGB)); }

private:
  // Bottom-up, the top row of ten is at 9 * fRowLen. The product is 64-bit, so large bitmaps do
  // not overflow it.
  uint8_t* Row(int32_t y) const { return fBits + int64_t(fBottomUp ? fHeight - 1 - y : y) * fRowLen; }

  QRgb Read(const uint8_t* p, int32_t x) const {
    switch (fBitCount) {
    case 1:
      // Pixel 10 is bit 5 of byte 1 (10 >> 3 = 1, 7 - 2 = 5).
      return (p[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
    case 32:
      return qRgb(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
    default:
      return qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    }
  }

  void Write(uint8_t* p, int32_t x, QRgb c) const {
    switch (fBitCount) {
    case 1: {
      // The nearer of black and white.
      const uint8_t mask = uint8_t(0x80 >> (x & 7));
      // The weights add up to 100, hence 128 * 100: pure green (59 * 255 = 15045) turns white,
      // pure red (7650) black.
      if (qRed(c) * 30 + qGreen(c) * 59 + qBlue(c) * 11 >= 128 * 100)
        p[x >> 3] |= mask;
      else
        p[x >> 3] &= uint8_t(~mask);
      break;
    }
    case 32:
      p[4 * x] = uint8_t(qBlue(c));
      p[4 * x + 1] = uint8_t(qGreen(c));
      p[4 * x + 2] = uint8_t(qRed(c));
      break;
    default:
      p[3 * x] = uint8_t(qBlue(c));
      p[3 * x + 1] = uint8_t(qGreen(c));
      p[3 * x + 2] = uint8_t(qRed(c));
      break;
    }
  }

  uint8_t* fBits;
  int32_t fWidth, fHeight, fBitCount;
  int64_t fRowLen;
  bool fBottomUp;
};

} // namespace

std::unique_ptr<TCanvas> IEMakeRowsCanvas(void* Bits, int32_t Width, int32_t Height, int32_t BitCount,
                                          int64_t RowLen, bool BottomUp) {
  if (BitCount != 1 && BitCount != 24 && BitCount != 32)
    throw EIEException("A canvas over pixel rows takes 1, 24 or 32 bits, not " + std::to_string(BitCount));
  // Bits are rounded up to whole bytes: ten 1-bit pixels need two. A negative RowLen fails here
  // too, so bottom-up rows are asked for with BottomUp.
  if (!Bits || Width < 1 || Height < 1 || RowLen < (int64_t(Width) * BitCount + 7) / 8)
    throw EIEException("A canvas over pixel rows needs rows of at least one pixel");
  return std::make_unique<TCanvas>(
      std::make_unique<TRowsTarget>(static_cast<uint8_t*>(Bits), Width, Height, BitCount, RowLen, BottomUp));
}
