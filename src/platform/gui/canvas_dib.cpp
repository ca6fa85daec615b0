// Device-independent bitmaps onto a canvas: the header is checked against the sizes given before
// anything is read, then the source rectangle is decoded and drawn by the canvas.
#include <QImage>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/canvas_device.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

// Turns a caller's header, colour table or masks and pixel rows into an RGB32 image and hands it
// to the canvas blit. Parse fills a TDib whose row pointer borrows the caller's memory, so it is
// good only during the call. StretchDIBits then cuts the source rectangle to the bitmap, has
// Decode convert just that part through Pixel, and works out the matching destination corners.
// Pixel and Decode check no bounds themselves: they rely on the row block checked by Parse and on
// that cut.
constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;

[[noreturn]] void Bad(const std::string& what) {
  throw EIEException("StretchDIBits: " + what);
}

// One bit field: its shift and width, and the 8-bit value of a sample.
struct TField {
  uint32_t Mask = 0;
  int Shift = 0, Bits = 0;
  explicit TField(uint32_t m) : Mask(m) {
    // A zero mask leaves the shift and width at 0, and Of then answers 0 for the channel.
    if (!m) return;
    Shift = std::countr_zero(m);
    Bits = std::popcount(m);
  }
  uint32_t Of(uint32_t v) const {
    if (!Mask || Bits == 0) return 0;
    const uint64_t c = (v & Mask) >> Shift;
    const uint64_t max = (Bits >= 32) ? 0xFFFFFFFFull : ((1ull << Bits) - 1);
    // Adding half the maximum rounds to nearest: the 5-bit sample 16 gives (16 * 255 + 15) / 31 =
    // 132, and 31 gives 255. The product needs 64 bits when the mask is wide.
    return uint32_t((c * 255 + max / 2) / max);
  }
};

struct TDib {
  int32_t Width = 0, Height = 0; // Height > 0
  bool BottomUp = true;
  int32_t BitCount = 0;
  int64_t RowLen = 0;
  std::vector<QRgb> Table;
  TField R{0}, G{0}, B{0};
  const uint8_t* Bits = nullptr;
};

TDib Parse(const void* Info, int64_t InfoSize, const void* Bits, int64_t BitsSize) {
  if (!Info || InfoSize < 40) Bad("the header needs 40 bytes");
  const uint8_t* h = static_cast<const uint8_t*>(Info);
  TDib d;
  const uint32_t size = IEGetLE32(h);
  if (size < 40 || int64_t(size) > InfoSize) Bad("header size " + std::to_string(size) + " does not fit");
  const int32_t w = int32_t(IEGetLE32(h + 4)), hh = int32_t(IEGetLE32(h + 8));
  // INT32_MIN is refused because its negation below would not fit in int32_t.
  if (w <= 0 || hh == 0 || hh == INT32_MIN)
    Bad("invalid size " + std::to_string(w) + " x " + std::to_string(hh));
  d.Width = w;
  d.Height = hh < 0 ? -hh : hh;
  d.BottomUp = hh > 0;
  d.BitCount = IEGetLE16(h + 14);
  const uint32_t compression = IEGetLE32(h + 16);
  const uint32_t used = IEGetLE32(h + 32);
  switch (d.BitCount) {
  case 1:
  case 4:
  case 8: {
    if (compression != BI_RGB) Bad("compressed bitmaps are not drawn");
    const uint32_t max = 1u << d.BitCount;
    // A count of 0 stands for the full table, 2, 16 or 256 entries.
    const uint32_t n = used ? used : max;
    if (n > max) Bad("colour count " + std::to_string(n) + " above " + std::to_string(max));
    if (int64_t(size) + 4 * int64_t(n) > InfoSize) Bad("the colour table is cut short");
    for (uint32_t i = 0; i < n; ++i) {
      // Entries are four bytes, blue first; the fourth is ignored.
      const uint8_t* e = h + size + 4 * i;
      d.Table.push_back(qRgb(e[2], e[1], e[0]));
    }
    break;
  }
  case 16:
  case 32:
    if (compression == BI_BITFIELDS) {
      // From 52 bytes on, the masks are header fields at offset 40; after a shorter header they
      // follow it directly.
      const int64_t at = size >= 52 ? 40 : size;
      if (at + 12 > InfoSize) Bad("the bit-field masks are missing");
      d.R = TField(IEGetLE32(h + at));
      d.G = TField(IEGetLE32(h + at + 4));
      d.B = TField(IEGetLE32(h + at + 8));
    } else if (compression == BI_RGB) {
      if (d.BitCount == 16) {
        d.R = TField(0x7C00), d.G = TField(0x03E0), d.B = TField(0x001F);
      } else {
        d.R = TField(0xFF0000), d.G = TField(0xFF00), d.B = TField(0xFF);
      }
    } else {
      Bad("compressed bitmaps are not drawn");
    }
    break;
  case 24:
    if (compression != BI_RGB) Bad("compressed bitmaps are not drawn");
    break;
  default:
    Bad("bit count " + std::to_string(d.BitCount) + " is not drawn");
  }
  // Rounds the row up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // units, so 12 bytes of which 9 hold pixels.
  d.RowLen = ((int64_t(w) * d.BitCount + 31) / 32) * 4;
  // Dividing instead of multiplying keeps the test exact where row length times height would
  // overflow 64 bits.
  if (!Bits || BitsSize < 0 || d.RowLen > BitsSize / d.Height)
    Bad("the rows need " + std::to_string(d.RowLen) + " x " + std::to_string(d.Height) + " bytes");
  d.Bits = static_cast<const uint8_t*>(Bits);
  return d;
}

QRgb Pixel(const TDib& d, const uint8_t* row, int32_t x) {
  switch (d.BitCount) {
  case 1:
  case 4:
  case 8: {
    // The leftmost pixel sits in the high bits: at 4 bits, x = 5 is the low half of byte 2; at 1
    // bit, x = 10 is bit 5 of byte 1.
    const uint32_t i = d.BitCount == 8   ? row[x]
                       : d.BitCount == 4 ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F
                                         : (row[x >> 3] >> (7 - (x & 7))) & 1;
    if (d.Table.empty()) return 0xFF000000u;
    return d.Table[std::min<size_t>(i, d.Table.size() - 1)]; // past the table: its last entry
  }
  case 16: {
    const uint32_t v = IEGetLE16(row + 2 * x);
    return qRgb(int(d.R.Of(v)), int(d.G.Of(v)), int(d.B.Of(v)));
  }
  case 24:
    return qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
  default: {
    const uint32_t v = IEGetLE32(row + 4 * x);
    return qRgb(int(d.R.Of(v)), int(d.G.Of(v)), int(d.B.Of(v)));
  }
  }
}

// Columns x0 .. x0 + w - 1 of the top-down rows t0 .. t0 + h - 1 (inside the bitmap).
QImage Decode(const TDib& d, int32_t x0, int32_t t0, int32_t w, int32_t h) {
  QImage img(w, h, QImage::Format_RGB32);
  if (img.isNull())
    throw EIEException("Out of memory: StretchDIBits of " + std::to_string(w) + " x " + std::to_string(h));
  for (int32_t y = 0; y < h; ++y) {
    const int32_t t = t0 + y;
    // In a bottom-up bitmap of height 10, top-down row 2 is stored row 7.
    const uint8_t* row = d.Bits + int64_t(d.BottomUp ? d.Height - 1 - t : t) * d.RowLen;
    QRgb* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int32_t x = 0; x < w; ++x)
      out[x] = Pixel(d, row, x0 + x);
  }
  return img;
}

} // namespace

int32_t StretchDIBits(TCanvas* Canvas, int32_t XDest, int32_t YDest, int32_t DestWidth, int32_t DestHeight,
                      int32_t XSrc, int32_t YSrc, int32_t SrcWidth, int32_t SrcHeight, const void* Bits,
                      int64_t BitsSize, const void* BitmapInfo, int64_t InfoSize, TCopyMode Rop) {
  if (!Canvas) throw EIEException("StretchDIBits: no canvas");
  // Parsing comes before the empty-rectangle test, so a bad header raises even when nothing would
  // be drawn.
  const TDib d = Parse(BitmapInfo, InfoSize, Bits, BitsSize);
  if (DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0) return 0;
  // The source rectangle, left to right and top to bottom; a reversed one mirrors.
  const int64_t sx0 = SrcWidth < 0 ? int64_t(XSrc) + SrcWidth : XSrc;
  // A height of -4 at YSrc 10 covers rows 6 to 9: start 6, size 4. The 64-bit sums cannot
  // overflow.
  const int64_t sy0 = SrcHeight < 0 ? int64_t(YSrc) + SrcHeight : YSrc;
  const int64_t sw = std::llabs(int64_t(SrcWidth)), sh = std::llabs(int64_t(SrcHeight));
  // With height 100, YSrc 10 and 20 rows, a bottom-up source starts at top-down row 100 - 30 = 70.
  const int64_t top = d.BottomUp ? d.Height - (sy0 + sh) : sy0; // first top-down row
  // Only the part inside the bitmap is drawn, into the matching part of the destination.
  const int64_t ix0 = std::max<int64_t>(sx0, 0), ix1 = std::min<int64_t>(sx0 + sw, d.Width);
  const int64_t it0 = std::max<int64_t>(top, 0), it1 = std::min<int64_t>(top + sh, d.Height);
  if (ix1 <= ix0 || it1 <= it0) return 0;
  QImage img = Decode(d, int32_t(ix0), int32_t(it0), int32_t(ix1 - ix0), int32_t(it1 - it0));
  if (SrcWidth < 0 || SrcHeight < 0) img = img.mirrored(SrcWidth < 0, SrcHeight < 0);
  // Destination of the inside part: the same fractions of the destination rectangle.
  const auto at = [](int64_t base, int64_t size, int64_t part, int64_t whole) {
    // Edges are rounded rather than sizes; a negative size puts the second corner before the
    // first, which the blit takes as mirroring.
    return base + std::llround(double(size) * double(part) / double(whole));
  };
  // Mirroring moves the cut-off columns to the other side. For source columns -10 to 89 of a
  // bitmap 50 wide, the inside part spans fractions 10 to 60 of 100 unmirrored, but 40 to 90
  // mirrored.
  const int64_t fx0 = SrcWidth < 0 ? (sx0 + sw - ix1) : (ix0 - sx0), fx1 = fx0 + (ix1 - ix0);
  const int64_t fy0 = it0 - top, fy1 = it1 - top;
  const int64_t x1 = at(XDest, DestWidth, fx0, sw), x2 = at(XDest, DestWidth, fx1, sw);
  const int64_t y1 = at(YDest, DestHeight, SrcHeight < 0 ? sh - fy1 : fy0, sh);
  const int64_t y2 = at(YDest, DestHeight, SrcHeight < 0 ? sh - fy0 : fy1, sh);
  IECanvasBlit(Canvas, img, QRect(0, 0, img.width(), img.height()), x1, y1, x2, y2, Rop);
  // Counts source rows left after the cut, not destination rows.
  return int32_t(it1 - it0);
}
