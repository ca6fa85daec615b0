// The raster target of a canvas over a TBitmap: reads and writes the bitmap's rows in each of its
// pixel formats, so drawing never goes through a converted copy of the whole image.
#include <unordered_map>
#include <vector>

#include "platform/gui/bgr_rows.h"
#include "platform/gui/canvas_device.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"

namespace {

// Converts between the packed rows of a TBitmap and 32-bit RGB, by region or by single pixel.
// TBitmapTarget asks the bitmap for its format, rows and colour table on each call, so a change of
// size or format between calls is picked up. Reads go through ReadRow; writes go through
// WritePixel, or through a whole-row conversion for 24-bit pixels. For indexed formats the table
// gives the colour on reading, and TNearestIndex finds the index on writing. The row helpers do
// not clip, so columns and rows must already lie inside the bitmap.
std::vector<QRgb> ColorTable(const TBitmap* b) {
  std::vector<QRgb> t;
  const int32_t n = b->ColorTableSize();
  if (n <= 0) return t;
  std::vector<TRGBQuad> q(static_cast<size_t>(n));
  b->GetDIBColorTable(0, n, q.data());
  t.reserve(q.size());
  for (const TRGBQuad& e : q)
    t.push_back(qRgb(e.rgbRed, e.rgbGreen, e.rgbBlue));
  return t;
}

// Colours from 5 or 6 bits as the toolkit reads them (low bits zero: 0x1F gives 248).
QRgb From555(uint16_t w) {
  return qRgb(((w >> 10) & 31) << 3, ((w >> 5) & 31) << 3, (w & 31) << 3);
}
QRgb From565(uint16_t w) {
  // Green has 6 bits, so it shifts by 2 and its maximum 63 gives 252, while red and blue stop at
  // 248.
  return qRgb(((w >> 11) & 31) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3);
}
// Drops the low three bits of each channel: 255 becomes 31 and reads back as 248. Colours that
// came from From555 convert back to the same 15 bits, so rewriting untouched pixels does not shift
// their colour; the top bit is written as 0.
uint16_t To555(QRgb c) {
  return uint16_t(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3));
}
uint16_t To565(QRgb c) {
  // For example red 255, green 128, blue 8 gives 31, 32 and 1, packed as 0xFC01.
  return uint16_t(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) | (qBlue(c) >> 3));
}

// The table entry closest to a colour (an exact match first, so duplicate entries keep the first
// index), remembered per colour for the run of one region.
class TNearestIndex {
public:
  explicit TNearestIndex(std::vector<QRgb> table) : fTable(std::move(table)) {}
  uint8_t operator()(QRgb c) {
    // Forcing the top byte makes colours that differ only there share one cache entry.
    c |= 0xFF000000u;
    auto it = fCache.find(c);
    if (it != fCache.end()) return it->second;
    int best = 0;
    int64_t bestD = INT64_MAX;
    for (size_t i = 0; i < fTable.size(); ++i) {
      const int64_t dr = qRed(c) - qRed(fTable[i]), dg = qGreen(c) - qGreen(fTable[i]),
                    db = qBlue(c) - qBlue(fTable[i]);
      const int64_t d = dr * dr + dg * dg + db * db;
      // The strict comparison keeps the lowest index on a tie. With black and white in the table,
      // grey 128 is 49152 from black and 48387 from white, so it takes white. An empty table
      // yields index 0.
      if (d < bestD) {
        bestD = d;
        best = int(i);
        if (d == 0) break;
      }
    }
    fCache.emplace(c, uint8_t(best));
    return uint8_t(best);
  }

private:
  std::vector<QRgb> fTable;
  // Holds good only for the table given at construction, so a matcher must not outlive a change of
  // the bitmap's colour table.
  std::unordered_map<QRgb, uint8_t> fCache;
};

// Decodes n pixels starting at column x0 of the row at p; out must have room for n.
void ReadRow(const uint8_t* p, TPixelFormat pf, const std::vector<QRgb>& table, int32_t x0, int32_t n,
             QRgb* out) {
  if (pf == pf24bit || pf == pfDevice) {
    // The common case in a loop of its own (b, g, r bytes).
    IEBgrRowToRgb32(p + 3 * int64_t(x0), out, n);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + i;
    QRgb c = 0;
    switch (pf) {
    case pf1bit: {
      const size_t bit = (p[x >> 3] >> (7 - (x & 7))) & 1;
      // Without a table entry for the bit, 1 reads as white and 0 as black.
      c = bit < table.size() ? table[bit] : (bit ? 0xFFFFFFFFu : 0xFF000000u);
      break;
    }
    case pf8bit:
      // An index past the end of the table reads as black.
      c = p[x] < table.size() ? table[p[x]] : 0xFF000000u;
      break;
    case pf15bit:
      c = From555(IEGetLE16(p + 2 * x));
      break;
    case pf16bit:
      c = From565(IEGetLE16(p + 2 * x));
      break;
    case pf32bit:
      c = qRgb(p[4 * x + 2], p[4 * x + 1], p[4 * x]);
      break;
    default: // pf24bit and pfDevice
      c = qRgb(p[3 * x + 2], p[3 * x + 1], p[3 * x]);
      break;
    }
    // Format_RGB32 expects 0xFF in the top byte.
    out[i] = c | 0xFF000000u;
  }
}

// nearest is dereferenced for the indexed formats only; it must then hold the bitmap's own colour
// table.
void WritePixel(uint8_t* p, TPixelFormat pf, int32_t x, QRgb c, TNearestIndex* nearest) {
  switch (pf) {
  case pf1bit: {
    // Column 10 gives mask 0x20 in byte 1; setting or clearing through the mask leaves the other
    // seven pixels of the byte alone.
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    if ((*nearest)(c))
      p[x >> 3] |= mask;
    else
      p[x >> 3] &= uint8_t(~mask);
    break;
  }
  case pf8bit:
    p[x] = (*nearest)(c);
    break;
  case pf15bit:
  case pf16bit: {
    IEPutLE16(p + 2 * x, pf == pf15bit ? To555(c) : To565(c));
    break;
  }
  case pf32bit: // the fourth byte is the bitmap's own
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

bool Indexed(TPixelFormat pf) {
  return pf == pf1bit || pf == pf8bit;
}

class TBitmapTarget final : public TCanvasTarget {
public:
  explicit TBitmapTarget(TBitmap* b) : fBitmap(b) {}

  int32_t Width() const override { return fBitmap->Width(); }
  int32_t Height() const override { return fBitmap->Height(); }
  int32_t BitsPerPixel() const override { return IERasterBitsPerPixel(fBitmap->PixelFormat()); }
  bool IsRaster() const override { return true; }

  QImage ReadRegion(const QRect& R) const override { return IEBitmapRegionToImage(fBitmap, R); }

  bool ReadRegionInto(const QRect& R, QImage& Into) const override {
    // A rectangle reaching outside the bitmap is refused, not clipped, and Into stays untouched.
    if (fBitmap->Empty() || R.isEmpty() || R != (R & QRect(0, 0, fBitmap->Width(), fBitmap->Height())) ||
        Into.format() != QImage::Format_RGB32 || Into.width() < R.width() || Into.height() < R.height())
      return false;
    const TPixelFormat pf = fBitmap->PixelFormat();
    const std::vector<QRgb> table = Indexed(pf) ? ColorTable(fBitmap) : std::vector<QRgb>{};
    // The cast selects the const ScanLine, as the rows are only read.
    for (int32_t y = 0; y < R.height(); ++y)
      ReadRow(static_cast<const uint8_t*>(static_cast<const TBitmap*>(fBitmap)->ScanLine(R.top() + y)), pf, table,
              R.left(), R.width(), reinterpret_cast<QRgb*>(Into.scanLine(y)));
    return true;
  }

  // 24-, 16-, 15- and 32-bit pixels are painted in place (on 32-bit pixels the antialiased layer
  // writes the fourth byte as alpha, as it does on 32-bit device bitmaps); indexed pixels need the
  // colour matching of WriteRegion.
  QImage* DirectImage() override {
    switch (fBitmap->PixelFormat()) {
    case pfDevice:
    case pf24bit:
    case pf15bit:
    case pf16bit:
    case pf32bit:
      return IETBitmapImage(fBitmap);
    default:
      return nullptr;
    }
  }

  void WriteRegion(const QRect& R, const QImage& Image, const QImage& Before) override {
    if (R.isEmpty() || fBitmap->Empty()) return;
    const TPixelFormat pf = fBitmap->PixelFormat();
    const bool indexed = Indexed(pf);
    // Each pixel of the region is stored here and Before is not consulted: without a table, there
    // is no index to preserve.
    if (pf == pf24bit || pf == pfDevice) {
      for (int32_t y = 0; y < R.height(); ++y)
        IERgb32RowToBgr(reinterpret_cast<const QRgb*>(Image.constScanLine(y)),
                        static_cast<uint8_t*>(fBitmap->ScanLine(R.top() + y)) + 3 * int64_t(R.left()), R.width());
      return;
    }
    // One matcher serves the whole region, so the table is searched once per distinct colour.
    TNearestIndex nearest(indexed ? ColorTable(fBitmap) : std::vector<QRgb>{});
    for (int32_t y = 0; y < R.height(); ++y) {
      uint8_t* p = static_cast<uint8_t*>(fBitmap->ScanLine(R.top() + y));
      const QRgb* s = reinterpret_cast<const QRgb*>(Image.constScanLine(y));
      // A null Before turns the comparison off, and each pixel is then matched and stored.
      const QRgb* b =
          indexed && !Before.isNull() ? reinterpret_cast<const QRgb*>(Before.constScanLine(y)) : nullptr;
      for (int32_t x = 0; x < R.width(); ++x) {
        // Indexed pixels keep their index unless the drawing changed them.
        if (b && ((s[x] ^ b[x]) & 0x00FFFFFFu) == 0) continue;
        WritePixel(p, pf, R.left() + x, s[x], &nearest);
      }
    }
  }

  // Reads a run of one pixel; X and Y must be inside the bitmap.
  TColor GetPixel(int32_t X, int32_t Y) const override {
    QRgb c = 0;
    ReadRow(static_cast<const uint8_t*>(static_cast<const TBitmap*>(fBitmap)->ScanLine(Y)),
            fBitmap->PixelFormat(),
            Indexed(fBitmap->PixelFormat()) ? ColorTable(fBitmap) : std::vector<QRgb>{}, X, 1, &c);
    return IEQRgbToTColor(c);
  }

  // On indexed formats each call fetches the table and starts with an empty cache, so WriteRegion
  // is the cheaper way to store many pixels.
  void SetPixel(int32_t X, int32_t Y, TColor RGB) override {
    const TPixelFormat pf = fBitmap->PixelFormat();
    TNearestIndex nearest(Indexed(pf) ? ColorTable(fBitmap) : std::vector<QRgb>{});
    WritePixel(static_cast<uint8_t*>(fBitmap->ScanLine(Y)), pf, X, IETColorToQRgb(RGB), &nearest);
  }

private:
  // Borrowed, so the bitmap must outlive the target.
  TBitmap* fBitmap;
};

} // namespace

std::unique_ptr<TCanvasTarget> IEMakeBitmapTarget(TBitmap* Bitmap) {
  return std::make_unique<TBitmapTarget>(Bitmap);
}

QImage IEBitmapRegionToImage(const TBitmap* Bitmap, const QRect& R) {
  if (!Bitmap || Bitmap->Empty() || R.isEmpty()) return QImage();
  const QRect r = R.intersected(QRect(0, 0, Bitmap->Width(), Bitmap->Height()));
  // A region only partly inside gives a null image: on a 10 x 10 bitmap, a 10 x 10 region at (5,
  // 5) is not cut to 5 x 5. Callers wanting the overlap must intersect first.
  if (r != R) return QImage();
  QImage img(R.size(), QImage::Format_RGB32);
  // A failed allocation also comes back as a null image, so callers must test for it.
  if (img.isNull()) return img;
  const TPixelFormat pf = Bitmap->PixelFormat();
  const std::vector<QRgb> table = Indexed(pf) ? ColorTable(Bitmap) : std::vector<QRgb>{};
  for (int32_t y = 0; y < R.height(); ++y)
    ReadRow(static_cast<const uint8_t*>(Bitmap->ScanLine(R.top() + y)), pf, table, R.left(), R.width(),
            reinterpret_cast<QRgb*>(img.scanLine(y)));
  return img;
}
