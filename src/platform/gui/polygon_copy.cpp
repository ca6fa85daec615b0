#include "platform/gui/polygon_copy.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

struct TBox {
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Valid = false;
};

TBox PolygonBox(const TPoint* Polygon, int32_t Len) {
  TBox b;
  for (int32_t i = 0; i < Len; ++i) {
    const TPoint p = Polygon[i];
    if (p.X == IEPolygonBreak) continue;
    if (!b.Valid) {
      b = TBox{p.X, p.Y, p.X, p.Y, true};
      continue;
    }
    b.Left = std::min<int64_t>(b.Left, p.X);
    b.Top = std::min<int64_t>(b.Top, p.Y);
    b.Right = std::max<int64_t>(b.Right, p.X);
    b.Bottom = std::max<int64_t>(b.Bottom, p.Y);
  }
  return b;
}

// The pixels of a W x H area at (OriginX, OriginY) whose centres lie inside a part of the
// polygon moved by (dx, dy): 255 inside, 0 outside. Parts are filled one by one.
QImage PolygonMask(const TPoint* Polygon, int32_t Len, int64_t dx, int64_t dy, int64_t OriginX,
                   int64_t OriginY, int32_t W, int32_t H) {
  QImage mask(W, H, QImage::Format_Grayscale8);
  if (mask.isNull()) throw EIEException("Not enough memory for the polygon's area");
  mask.fill(0);
  QPainter p(&mask);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A part is gathered as points: a path given a fill rule before its first point already starts
  // at (0, 0).
  QPolygonF part;
  auto flush = [&] {
    if (part.size() >= 3) {
      QPainterPath path;
      path.addPolygon(part);
      path.closeSubpath();
      path.setFillRule(Qt::OddEvenFill);
      p.fillPath(path, Qt::white);
    }
    part.clear();
  };
  for (int32_t i = 0; i < Len; ++i) {
    if (Polygon[i].X == IEPolygonBreak)
      flush();
    else
      part << QPointF(double(Polygon[i].X + dx - OriginX), double(Polygon[i].Y + dy - OriginY));
  }
  flush();
  return mask;
}

void CopyPixel(const uint8_t* s, int64_t sx, uint8_t* d, int64_t dx, int32_t bits) {
  if (bits == 1) {
    const uint8_t bit = uint8_t(0x80 >> (dx & 7));
    if (s[sx >> 3] & (0x80 >> (sx & 7)))
      d[dx >> 3] |= bit;
    else
      d[dx >> 3] &= uint8_t(~bit);
    return;
  }
  const int64_t n = bits / 8;
  std::memcpy(d + dx * n, s + sx * n, size_t(n));
}

// Dest at least W x H (keeping its pixels).
void GrowTo(TBitmap* Dest, int64_t W, int64_t H) {
  if (W > INT32_MAX || H > INT32_MAX) throw EIEException("The polygon's area is too large");
  if (W > Dest->Width() || H > Dest->Height())
    Dest->SetSize(int32_t(std::max<int64_t>(W, Dest->Width())),
                  int32_t(std::max<int64_t>(H, Dest->Height())));
}

// Copies the W x H area of Source at (sx0, sy0) to Dest at (dx0, dy0) where the mask (over the
// destination area) is set.
void MaskedCopy(TBitmap* Source, int64_t sx0, int64_t sy0, TBitmap* Dest, int64_t dx0, int64_t dy0,
                const QImage& mask) {
  std::unique_ptr<TBitmap> converted;
  auto stored = [](TPixelFormat pf) { return pf == pfDevice ? pf24bit : pf; };
  if (stored(Source->PixelFormat()) != stored(Dest->PixelFormat())) {
    converted = std::make_unique<TBitmap>();
    converted->Assign(Source);
    converted->SetPixelFormat(Dest->PixelFormat());
    Source = converted.get();
  }
  const int32_t bits = IERasterBitsPerPixel(Dest->PixelFormat());
  for (int32_t j = 0; j < mask.height(); ++j) {
    const int64_t sy = sy0 + j, dy = dy0 + j;
    if (sy < 0 || dy < 0 || sy >= Source->Height() || dy >= Dest->Height()) continue;
    const uint8_t* m = mask.constScanLine(j);
    const uint8_t* s = static_cast<const uint8_t*>(std::as_const(*Source).ScanLine(int32_t(sy)));
    uint8_t* d = nullptr;
    for (int32_t i = 0; i < mask.width(); ++i) {
      const int64_t sx = sx0 + i, dx = dx0 + i;
      if (!m[i] || sx < 0 || dx < 0 || sx >= Source->Width() || dx >= Dest->Width()) continue;
      if (!d) d = static_cast<uint8_t*>(Dest->ScanLine(int32_t(dy)));
      CopyPixel(s, sx, d, dx, bits);
    }
  }
}

// One copy of a box-sized area from Source to Dest, limited to the pixels the polygon (moved
// with the area) covers; Dest grows to hold the area.
void CopyThroughPolygon(TBitmap* Source, const TPoint* Polygon, int32_t Len, TBitmap* Dest, bool IntoPolygon,
                        TPoint Position) {
  if (!Source || !Dest || !Polygon || Len < 3 || Source == Dest) return;
  const TBox b = PolygonBox(Polygon, Len);
  if (!b.Valid) return;
  const int64_t w = b.Right - b.Left, h = b.Bottom - b.Top;
  // Out of the polygon: the box's content lands at Position. Into it: what lies at Position
  // fills the box.
  const int64_t srcX = IntoPolygon ? Position.X : b.Left, srcY = IntoPolygon ? Position.Y : b.Top;
  const int64_t dstX = IntoPolygon ? b.Left : Position.X, dstY = IntoPolygon ? b.Top : Position.Y;
  GrowTo(Dest, dstX + w, dstY + h);
  // Only the part of the area inside Dest can change: the mask covers that part alone.
  const int64_t x1 = std::max<int64_t>(dstX, 0), y1 = std::max<int64_t>(dstY, 0);
  const int64_t x2 = std::min<int64_t>(dstX + w, Dest->Width()),
                y2 = std::min<int64_t>(dstY + h, Dest->Height());
  if (x1 >= x2 || y1 >= y2) return;
  const QImage mask =
      PolygonMask(Polygon, Len, dstX - b.Left, dstY - b.Top, x1, y1, int32_t(x2 - x1), int32_t(y2 - y1));
  MaskedCopy(Source, srcX + (x1 - dstX), srcY + (y1 - dstY), Dest, x1, y1, mask);
  Dest->SetModified(true);
}

} // namespace

void IECopyFromPolygon(TBitmap* Source, const TPoint* Polygon, int32_t PolygonLen, TPoint Position,
                       TBitmap* Dest) {
  CopyThroughPolygon(Source, Polygon, PolygonLen, Dest, false, Position);
}

void IECopyToPolygon(TBitmap* Source, const TPoint* Polygon, int32_t PolygonLen, TPoint Position,
                     TBitmap* Dest) {
  CopyThroughPolygon(Source, Polygon, PolygonLen, Dest, true, Position);
}
