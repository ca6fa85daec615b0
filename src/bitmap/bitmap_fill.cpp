// TIEBitmap fills: the whole image, a rectangle, and linear gradients.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "core/clip_rect.h"
#include "core/color_helpers.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/rtl/sysutils.h"

namespace {

// The integer part of a fill value as a TColor (low 32 bits).
TColor ValueToColor(int64_t v) {
  return static_cast<TColor>(static_cast<uint32_t>(v));
}

// One pixel of the format for a colour; Bytes receives its size.
std::vector<uint8_t> ColorPixel(TIEPixelFormat pf, TRGB c, uint8_t fourth) {
  // Pixels are stored blue first, so ie24RGB comes out as b, g, r. A format outside the colour
  // group gives an empty vector, and callers have to allow for that.
  switch (pf) {
  case ie24RGB:
    return {c.b, c.g, c.r};
  case ie32RGB:
    return {c.b, c.g, c.r, fourth};
  case ieCMYK: {
    const TCMYK k = IERGBToCMYK(c);
    return {k.c, k.m, k.y, k.k};
  }
  case ie48RGB: {
    const TRGB48 w = IERGBToRGB48(c);
    std::vector<uint8_t> p(6);
    std::memcpy(p.data(), &w, 6);
    return p;
  }
  case ieCIELab: {
    const TCIELab l = IERGBToCIELab(c);
    return {l.l, uint8_t(l.a), uint8_t(l.b)};
  }
  default:
    return {};
  }
}

// Must list the same formats as the switch in ColorPixel. A format added only here would hand Fill
// an empty pixel, and its repeat loop would never advance.
bool IsColorFormat(TIEPixelFormat pf) {
  return pf == ie24RGB || pf == ie32RGB || pf == ieCMYK || pf == ie48RGB || pf == ieCIELab;
}

} // namespace

// Builds one complete row in memory and copies it over each row of the image. An empty bitmap has
// no rows to write but still reports Changed.
void TIEBitmap::Fill(double Value) {
  if (IsEmpty()) {
    Changed();
    return;
  }
  const TIEDataAccess saved = fAccess;
  // Whole rows are replaced, padding included, so nothing of the old content is needed.
  fAccess = TIEDataAccess{iedWrite};
  const int64_t v = IETrunc(Value);
  std::vector<uint8_t> row(size_t(fRowLen), 0);
  // Bytes of a row that hold pixels. What follows is padding, which stays zero except for ie1g.
  const int64_t used = IEUsedRowBytes(fWidth, fBitCount);
  auto repeat = [&](const void* px, size_t n) {
    // Stops before a pixel that would not fit whole: with used = 10 and n = 3, copies go to
    // offsets 0, 3 and 6. n must be above zero.
    for (int64_t o = 0; o + int64_t(n) <= used; o += int64_t(n))
      std::memcpy(row.data() + o, px, n);
  };
  switch (fPixelFormat) {
  case ie1g:
    std::fill(row.begin(), row.end(), uint8_t(v != 0 ? 255 : 0));
    fFull = v != 0;
    break;
  case ie8p:
  case ie8g:
    // Only the low 8 bits count, and fFull is judged after that cut: 256 fills with 0, while 511
    // fills with 255 and sets fFull.
    std::fill(row.begin(), row.begin() + used, uint8_t(v));
    fFull = uint8_t(v) == 255;
    break;
  case ie16g: {
    const uint16_t w = uint16_t(v);
    repeat(&w, 2);
    fFull = w == 65535;
    break;
  }
  case ie32f: {
    // The float format takes Value itself, fraction included, not the truncated v.
    const float f = float(Value);
    repeat(&f, 4);
    fFull = Value == 1.0;
    break;
  }
  default:
    if (IsColorFormat(fPixelFormat)) {
      const TColor color = ValueToColor(v);
      const TRGB c = ColorToRGBRecord(color);
      const uint8_t fourth = uint8_t(uint32_t(IEResolveColor(color)) >> 24);
      const std::vector<uint8_t> px = ColorPixel(fPixelFormat, c, fourth);
      repeat(px.data(), px.size());
      fFull = c.r == 255 && c.g == 255 && c.b == 255;
    }
    break;
  }
  // GetScanLine is asked again for each row because, in a file-stored bitmap, the next call sends
  // the previous row back to the file.
  for (int32_t y = 0; y < fHeight; ++y)
    std::memcpy(GetScanLine(y), row.data(), size_t(fRowLen));
  // The last row may still be pending here. It reaches the file all the same, since
  // WriteBackPendingRow goes by fBand.Pending and not by fAccess.
  fAccess = saved;
  Changed();
}

void TIEBitmap::Fill(TRGBA Value) {
  const TIEDataAccess saved = fAccess;
  fAccess = TIEDataAccess{iedWrite};
  // Here the fourth byte of the pixel takes Value.a too. Other formats go through the double
  // overload, which does its own Changed call.
  if (fPixelFormat == ie32RGB) {
    for (int32_t y = 0; y < fHeight; ++y) {
      uint8_t* p = static_cast<uint8_t*>(GetScanLine(y));
      for (int32_t x = 0; x < fWidth; ++x)
        std::memcpy(p + int64_t(x) * 4, &Value, 4);
    }
    fFull = Value.r == 255 && Value.g == 255 && Value.b == 255;
    Changed();
  } else {
    Fill(double(RGBToTColor(Value.r, Value.g, Value.b)));
  }
  if (TIEBitmap* a = AlphaChannel()) a->Fill(double(Value.a));
  fAccess = saved;
}

// Both corners are inclusive and are clipped to the image; a rectangle wholly outside changes
// nothing. Rows are taken under the caller's fAccess, so for a file-stored bitmap it must include
// iedWrite, or BandFileRow will not mark them for writing back.
void TIEBitmap::FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  if (IsEmpty() || !IEClipRectInPlace(fWidth, fHeight, x1, y1, x2, y2, ircInclusive)) return;
  const int64_t v = IETrunc(Value);
  const int32_t n = x2 - x1 + 1;
  std::vector<uint8_t> px;
  switch (fPixelFormat) {
  case ie1g:
    // px stays empty: pixels smaller than a byte are set bit by bit in the row loop.
    break;
  case ie8p:
  case ie8g:
    px = {uint8_t(v)};
    break;
  case ie16g: {
    const uint16_t w = uint16_t(v);
    px.resize(2);
    std::memcpy(px.data(), &w, 2);
    break;
  }
  case ie32f: {
    const float f = float(v);
    px.resize(4);
    std::memcpy(px.data(), &f, 4);
    break;
  }
  default:
    if (IsColorFormat(fPixelFormat)) px = ColorPixel(fPixelFormat, ColorToRGBRecord(ValueToColor(v)), 0);
    break;
  }
  const size_t bpp = size_t(fBitCount / 8);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = static_cast<uint8_t*>(GetScanLine(y));
    if (fPixelFormat == ie1g) {
      // The leftmost pixel is the high bit of its byte: x = 10 is byte 1, mask 0x20. The other
      // bits are kept, as they may belong to pixels outside the rectangle.
      for (int32_t x = x1; x <= x2; ++x)
        row[x >> 3] =
            v != 0 ? uint8_t(row[x >> 3] | (0x80 >> (x & 7))) : uint8_t(row[x >> 3] & ~(0x80 >> (x & 7)));
    } else if (!px.empty()) {
      // ie32RGB keeps its fourth byte: only b, g, r are written.
      const size_t write = fPixelFormat == ie32RGB ? 3 : px.size();
      for (int32_t i = 0; i < n; ++i)
        std::memcpy(row + (size_t(x1) + size_t(i)) * bpp, px.data(), write);
    }
  }
  // Filling a part does not tell whether the whole channel is now opaque, so fFull is left to
  // SyncFull.
  if (fIsAlpha && (fPixelFormat == ie8g || fPixelFormat == ie8p)) SyncFull();
  Changed();
}

void TIEBitmap::GradientFill(double StartValue, double EndValue, TIEGradientDir Direction) {
  // The oversized corner is cut back to the last column and row by the clipping in
  // GradientFillRect.
  GradientFillRect(0, 0, INT32_MAX, INT32_MAX, StartValue, EndValue, Direction);
}

// One pixel of a gradient value in the bitmap's format: levels for grey, palette and float
// formats, colours (by channel) for the colour formats. ie1g is handled by the caller.
namespace {

// Holds up to 8 bytes, enough for the largest pixel here, the six bytes of ie48RGB. size is the
// number of bytes to write, which can be less than the pixel's width in the row.
struct TGradientPixel {
  uint8_t bytes[8] = {};
  size_t size = 0;
};

TGradientPixel GradientPixel(TIEPixelFormat pf, int32_t value, TRGB colour) {
  TGradientPixel p;
  switch (pf) {
  case ie8p:
  case ie8g:
    p.bytes[0] = uint8_t(value);
    p.size = 1;
    break;
  case ie16g: {
    const uint16_t w = uint16_t(value);
    std::memcpy(p.bytes, &w, 2);
    p.size = 2;
    break;
  }
  case ie32f: {
    const float f = float(value);
    std::memcpy(p.bytes, &f, 4);
    p.size = 4;
    break;
  }
  default: {
    const std::vector<uint8_t> px = ColorPixel(pf, colour, 0);
    std::memcpy(p.bytes, px.data(), std::min(px.size(), sizeof(p.bytes)));
    // ie32RGB keeps its fourth byte: only b, g, r are written.
    p.size = pf == ie32RGB ? 3 : px.size();
    break;
  }
  }
  return p;
}

} // namespace

// The gradient spans the clipped rectangle, not the requested one: columns -10 to 89 on an image
// 50 wide become 0 to 49, and StartValue lands on column 0.
void TIEBitmap::GradientFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double StartValue,
                                 double EndValue, TIEGradientDir Direction) {
  if (IsEmpty() || !IEClipRectInPlace(fWidth, fHeight, x1, y1, x2, y2, ircInclusive)) return;
  const bool colour = IsColorFormat(fPixelFormat);
  if (!colour && fPixelFormat != ie1g && fPixelFormat != ie8p && fPixelFormat != ie8g &&
      fPixelFormat != ie16g && fPixelFormat != ie32f)
    return;
  const int32_t s = int32_t(IETrunc(StartValue));
  const int32_t d = int32_t(IETrunc(EndValue - StartValue));
  const TRGB c0 = ColorToRGBRecord(ValueToColor(IETrunc(StartValue)));
  const TRGB c1 = ColorToRGBRecord(ValueToColor(IETrunc(EndValue)));
  const bool vertical = Direction == gdVertical;
  const int32_t span = vertical ? y2 - y1 : x2 - x1;
  // A gradient one pixel long has nothing to interpolate: it is its start value (MulDiv would
  // answer -1 for the zero divisor).
  auto step = [span](int32_t pos, int32_t delta) { return span == 0 ? 0 : MulDiv(pos, delta, span); };
  // MulDiv rounds to nearest: from 0 to 255 with span 4, position 1 gives 64 and position 4 gives
  // exactly 255.
  auto valueAt = [&](int32_t pos) { return step(pos, d) + s; };
  auto colourAt = [&](int32_t pos) {
    // The channel differences are signed ints, so a channel may fall: from 200 to 100 with span 4,
    // position 1 gives 175.
    return TRGB{uint8_t(step(pos, c1.b - c0.b) + c0.b), uint8_t(step(pos, c1.g - c0.g) + c0.g),
                uint8_t(step(pos, c1.r - c0.r) + c0.r)};
  };
  auto pixelAt = [&](int32_t pos) {
    return GradientPixel(fPixelFormat, colour ? 0 : valueAt(pos), colourAt(pos));
  };
  const size_t bpp = size_t(std::max(fBitCount / 8, 1));
  const TIEDataAccess saved = fAccess;
  // Read access is needed because rows are only partly overwritten: pixels beside the rectangle,
  // neighbouring bits of ie1g and the fourth byte of ie32RGB must survive.
  fAccess = TIEDataAccess{iedRead, iedWrite};
  // A horizontal gradient is the same on every row: its pixels are worked out once.
  std::vector<TGradientPixel> line;
  // ie1g keeps plain values here, since its pixels have no bytes of their own to prepare; the
  // other formats use line.
  std::vector<int32_t> lineValues;
  if (!vertical) {
    for (int32_t x = x1; x <= x2; ++x) {
      if (fPixelFormat == ie1g)
        lineValues.push_back(valueAt(x - x1));
      else
        line.push_back(pixelAt(x - x1));
    }
  }
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = static_cast<uint8_t*>(GetScanLine(y));
    // A vertical gradient has one value per row, so it is worked out once here and repeated across
    // the columns.
    const int32_t rowValue = vertical ? valueAt(y - y1) : 0;
    const TGradientPixel rowPixel = vertical && fPixelFormat != ie1g ? pixelAt(y - y1) : TGradientPixel{};
    for (int32_t x = x1; x <= x2; ++x) {
      if (fPixelFormat == ie1g) {
        const int32_t v = vertical ? rowValue : lineValues[size_t(x - x1)];
        row[x >> 3] =
            v != 0 ? uint8_t(row[x >> 3] | (0x80 >> (x & 7))) : uint8_t(row[x >> 3] & ~(0x80 >> (x & 7)));
        continue;
      }
      const TGradientPixel& px = vertical ? rowPixel : line[size_t(x - x1)];
      std::memcpy(row + size_t(x) * bpp, px.bytes, px.size);
    }
  }
  fAccess = saved;
  if (fIsAlpha && (fPixelFormat == ie8g || fPixelFormat == ie8p)) SyncFull();
  Changed();
}
