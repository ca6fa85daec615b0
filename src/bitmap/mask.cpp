// TIEMask: storage, pixels, rectangles, ellipses, polygons and whole-mask operations.
#include "bitmap/mask.h"

#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "platform/rtl/errors.h"

// Holds a selection mask of 1 or 8 bits per pixel, stored bottom row first in a buffer that Bits()
// allocates on first use. Beside the pixels it keeps a bounding rectangle with inclusive corners
// and the fFull flag. Shapes write through FillSpan, which can lower fFull but leaves the
// rectangle to its callers. Where an operation cannot tell the outcome in advance, SyncRect and
// SyncFull recompute both from the pixels.
TIEMask::TIEMask() = default;
TIEMask::~TIEMask() = default;

// ---- Storage ----

void TIEMask::AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel, bool resetSelRect) {
  // Checked before FreeBits, so a refused format leaves the present mask untouched.
  if (bitsperpixel != 1 && bitsperpixel != 8) IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
  FreeBits();
  fWidth = std::max(width, 0);
  fHeight = std::max(height, 0);
  fBitsperpixel = bitsperpixel;
  // Rows are padded to 4 bytes: width 10 takes 4 bytes at 1 bit and 12 at 8 bits. The 64-bit
  // product avoids overflow for very wide masks.
  fRowlen = ((int64_t(fWidth) * bitsperpixel + 31) / 32) * 4;
  // Without the reset the old rectangle and fFull stay, and the caller has to set them to suit the
  // new pixels, as Assign does.
  if (resetSelRect) {
    ResetRect();
    fFull = false;
  }
}

// Drops the pixels, the size and the format, but not the rectangle or fFull. With the format at 0
// the mask needs AllocateBits or SetBitsPerPixel before use.
void TIEMask::FreeBits() {
  fTmpBmp.clear();
  fTmpBmp.shrink_to_fit();
  fTmpBmpWidth = fTmpBmpHeight = 0;
  fTmpRowlen = 0;
  fBits.reset();
  fWidth = fHeight = fBitsperpixel = 0;
  fRowlen = 0;
}

uint8_t* TIEMask::Bits() {
  // The trailing () zeroes the buffer, so a new mask selects nothing. At least one byte is
  // allocated, which keeps the pointer non-null for an empty size.
  if (!fBits) fBits.reset(new uint8_t[size_t(std::max<int64_t>(fRowlen * fHeight, 1))]());
  return fBits.get();
}

void* TIEMask::GetScanLine(int32_t Row) {
  return RowPtr(Row);
}

uint8_t* TIEMask::RowPtr(int32_t Row) {
  // Row 0 is the last one in memory: with height 3 it starts at 2 * fRowlen. Row is not checked
  // here, so callers must keep it within 0 to fHeight - 1.
  return Bits() + (int64_t(fHeight) - 1 - Row) * fRowlen;
}

void TIEMask::Resize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth == fWidth && NewHeight == fHeight) return;
  const int64_t newRowlen = ((int64_t(NewWidth) * fBitsperpixel + 31) / 32) * 4;
  // A mask that was never written has no buffer to convert; only its dimensions change and Bits()
  // allocates later.
  if (fBits) {
    std::unique_ptr<uint8_t[]> nb(new uint8_t[size_t(std::max<int64_t>(newRowlen * NewHeight, 1))]());
    const int32_t rows = std::min(fHeight, NewHeight);
    const int64_t bytes = std::min(fRowlen, newRowlen);
    // Rows are matched from the top, so the picture stays anchored at its top left corner, and
    // added rows or bytes keep the zeroes of the new buffer.
    for (int32_t y = 0; y < rows; ++y)
      std::memcpy(nb.get() + (int64_t(NewHeight) - 1 - y) * newRowlen, RowPtr(y), size_t(bytes));
    fBits = std::move(nb);
  }
  fWidth = NewWidth;
  fHeight = NewHeight;
  fRowlen = newRowlen;
  if (fX1 < fX2) {
    fX1 = std::min(fX1, NewWidth - 1);
    fX2 = std::min(fX2, NewWidth - 1);
    fY1 = std::min(fY1, NewHeight - 1);
    fY2 = std::min(fY2, NewHeight - 1);
  }
}

void TIEMask::Assign(TIEMask* Source) {
  if (!Source || Source == this) return;
  if (Source->fBitsperpixel == 1 || Source->fBitsperpixel == 8)
    AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsperpixel, false);
  else
    FreeBits();
  // Both buffers have the same layout, as the size and format were just taken from the source. If
  // the source has no buffer, none is made here either.
  if (Source->fBits) std::memcpy(Bits(), Source->fBits.get(), size_t(fRowlen * fHeight));
  fX1 = Source->fX1;
  fY1 = Source->fY1;
  fX2 = Source->fX2;
  fY2 = Source->fY2;
  fFull = Source->fFull;
}

std::unique_ptr<TIEMask> TIEMask::CreateResampledMask(int32_t NewWidth, int32_t NewHeight) {
  auto m = std::make_unique<TIEMask>();
  m->AllocateBits(NewWidth, NewHeight, fBitsperpixel == 1 ? 1 : 8, true);
  m->fFull = fFull;
  if (m->fWidth < 1 || m->fHeight < 1 || fWidth < 1 || fHeight < 1) return m;
  // Source pixels per target pixel, for nearest-neighbour sampling. Going from width 4 to 8 gives
  // 0.5, so the columns read are 0, 0, 1, 1, 2, 2, 3, 3; the min below guards the last index.
  const double xr = double(fWidth) / m->fWidth, yr = double(fHeight) / m->fHeight;
  std::vector<int32_t> cols(size_t(m->fWidth));
  for (int32_t i = 0; i < m->fWidth; ++i)
    cols[size_t(i)] = std::min(int32_t(i * xr), fWidth - 1);
  for (int32_t r = 0; r < m->fHeight; ++r) {
    const int32_t sy = std::min(int32_t(r * yr), fHeight - 1);
    const uint8_t* s = RowPtr(sy);
    uint8_t* d = m->RowPtr(r);
    if (fBitsperpixel == 8) {
      for (int32_t i = 0; i < m->fWidth; ++i)
        d[i] = s[cols[size_t(i)]];
    } else {
      for (int32_t i = 0; i < m->fWidth; ++i) {
        const int32_t c = cols[size_t(i)];
        // The leftmost pixel of a byte is its highest bit. Only set bits are written, which is
        // enough because the new buffer starts zeroed.
        if (s[c >> 3] & (0x80 >> (c & 7))) d[i >> 3] |= uint8_t(0x80 >> (i & 7));
      }
    }
  }
  if (!IsEmpty()) {
    m->fX1 = int32_t(fX1 / xr);
    m->fY1 = int32_t(fY1 / yr);
    m->fX2 = int32_t(fX2 / xr);
    m->fY2 = int32_t(fY2 / yr);
  }
  return m;
}

void TIEMask::SetBitsPerPixel(int32_t Value) {
  // Other depths are ignored silently, where AllocateBits would raise.
  if ((Value != 1 && Value != 8) || Value == fBitsperpixel) return;
  if (fBitsperpixel != 1 && fBitsperpixel != 8) {
    fBitsperpixel = Value;
    fRowlen = ((int64_t(fWidth) * Value + 31) / 32) * 4;
    return;
  }
  const int32_t oldBpp = fBitsperpixel;
  const int64_t oldRowlen = fRowlen;
  // The buffer is taken out first because AllocateBits frees what the mask holds, and the old
  // pixels are still needed for the conversion.
  std::unique_ptr<uint8_t[]> old = std::move(fBits);
  const int32_t w = fWidth, h = fHeight;
  const int32_t x1 = fX1, y1 = fY1, x2 = fX2, y2 = fY2;
  const bool full = fFull;
  AllocateBits(w, h, Value, false);
  fX1 = x1, fY1 = y1, fX2 = x2, fY2 = y2;
  fFull = full;
  if (!old) return;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = old.get() + (int64_t(h) - 1 - y) * oldRowlen;
    uint8_t* d = RowPtr(y);
    for (int32_t x = 0; x < w; ++x) {
      if (oldBpp == 8) {
        // Going down to 1 bit selects any value other than 0, so 1 and 255 end up alike; going up,
        // a set bit becomes 255.
        if (s[x]) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
      } else if (s[x >> 3] & (0x80 >> (x & 7))) {
        d[x] = 255;
      }
    }
  }
}

// ---- Rectangle ----

void TIEMask::ResetRect() {
  // The start corner has to lie beyond any pixel, because the shape methods lower it by comparing
  // with their own coordinates.
  fX1 = fY1 = EmptyRectValue;
  fX2 = fY2 = 0;
}

void TIEMask::ClampRect() {
  // Clamping an empty rectangle would turn its marker values into real coordinates and make it
  // look like a selection.
  if (IsEmpty()) return;
  fX1 = std::clamp(fX1, 0, std::max(fWidth - 1, 0));
  fX2 = std::clamp(fX2, 0, std::max(fWidth - 1, 0));
  fY1 = std::clamp(fY1, 0, std::max(fHeight - 1, 0));
  fY2 = std::clamp(fY2, 0, std::max(fHeight - 1, 0));
}

void TIEMask::GrowRect(int32_t x, int32_t y) {
  // The first point replaces both corners, giving a rectangle of one pixel; later points only
  // widen it.
  if (IsEmpty()) {
    fX1 = fX2 = x;
    fY1 = fY2 = y;
    return;
  }
  fX1 = std::min(fX1, x);
  fY1 = std::min(fY1, y);
  fX2 = std::max(fX2, x);
  fY2 = std::max(fY2, y);
}

// ---- Pixels ----

void TIEMask::SetPixel(int32_t x, int32_t y, int32_t Alpha) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return;
  // Clearing a pixel does not shrink the rectangle, which may then be larger than the selection
  // until SyncRect runs.
  if (Alpha != 0) {
    GrowRect(x, y);
    ClampRect();
  }
  uint8_t* r = RowPtr(y);
  if (fBitsperpixel == 8) {
    r[x] = uint8_t(Alpha);
    // The flag is only lowered here. Setting the last missing pixel does not raise it; that takes
    // a SyncFull.
    if (uint8_t(Alpha) != 255) fFull = false;
  } else if (Alpha != 0) {
    r[x >> 3] |= uint8_t(0x80 >> (x & 7));
  } else {
    r[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
    fFull = false;
  }
}

int32_t TIEMask::GetPixel(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= fWidth || y >= fHeight) return 0;
  const uint8_t* r = RowPtr(y);
  if (fBitsperpixel == 8) return r[x];
  // Returns the bit in place rather than 1: a selected pixel gives 128 at x = 0 and 1 at x = 7.
  // Compare with 0 only.
  return r[x >> 3] & (0x80 >> (x & 7));
}

bool TIEMask::IsPointInside(int32_t x, int32_t y) {
  // Without a buffer nothing is selected, and testing this first keeps a mere query from
  // allocating one.
  if (!fBits) return false;
  return GetPixel(x, y) != 0;
}

// ---- Spans and shapes ----

int32_t TIEMask::FillSpan(int32_t Value, int32_t x1, int32_t Row, int32_t x2) {
  if (fWidth < 1 || fHeight < 1) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, fWidth - 1);
  // A row outside the mask is moved to the nearest edge row, not dropped, whereas columns are cut.
  // The return value counts the pixels written.
  Row = std::clamp(Row, 0, fHeight - 1);
  // At 8 bits 255 is the fully selected value. At 1 bit it is exactly 1, and any other value, 255
  // included, clears the bits; SetPixel in contrast takes any nonzero value as set.
  const bool selects = fBitsperpixel == 8 ? uint8_t(Value) == 255 : Value == 1;
  if (!selects) fFull = false;
  if (x2 < x1) return 0;
  uint8_t* r = RowPtr(Row);
  if (fBitsperpixel == 8) {
    std::memset(r + x1, uint8_t(Value), size_t(x2 - x1 + 1));
  } else {
    // Partial bytes at both ends, whole bytes between.
    int32_t x = x1;
    for (; x <= x2 && (x & 7); ++x)
      r[x >> 3] = selects ? uint8_t(r[x >> 3] | (0x80 >> (x & 7))) : uint8_t(r[x >> 3] & ~(0x80 >> (x & 7)));
    // For pixels 3 to 20 the first loop does 3 to 7, wholeEnd is 21 / 8 * 8 = 16 so one byte
    // covers 8 to 15, and the last loop does 16 to 20.
    const int32_t wholeEnd = ((x2 + 1) / 8) * 8;
    if (x < wholeEnd) {
      std::memset(r + (x >> 3), selects ? 0xFF : 0, size_t((wholeEnd - x) / 8));
      x = wholeEnd;
    }
    for (; x <= x2; ++x)
      r[x >> 3] = selects ? uint8_t(r[x >> 3] | (0x80 >> (x & 7))) : uint8_t(r[x >> 3] & ~(0x80 >> (x & 7)));
  }
  return x2 - x1 + 1;
}

void TIEMask::SetRectangle(const TRect& Rect, int32_t Alpha) {
  // Every row above the mask writes the same span on row 0 (and below on the last row): once is
  // enough, so a rectangle far outside costs no more than one inside.
  if (fWidth >= 1 && fHeight >= 1 && Rect.Top <= Rect.Bottom) {
    // One row beyond either side stands for the rest out there: Top -1000 with Bottom 5 loops from
    // -1 to 5.
    const int32_t first = std::clamp(Rect.Top, -1, fHeight), last = std::clamp(Rect.Bottom, -1, fHeight);
    for (int32_t y = first; y <= last; ++y)
      FillSpan(Alpha, Rect.Left, y, Rect.Right);
  }
  // The bounds widen for any Alpha, 0 included; SyncRect is what fits them to the selected pixels.
  if (fX1 > Rect.Left) fX1 = std::max(0, Rect.Left);
  if (fX2 < Rect.Right) fX2 = std::min(fWidth - 1, Rect.Right);
  if (fY1 > Rect.Top) fY1 = std::max(0, Rect.Top);
  if (fY2 < Rect.Bottom) fY2 = std::min(fHeight - 1, Rect.Bottom);
  ClampRect();
}

void TIEMask::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Alpha) {
  SetRectangle(TRect{x1, y1, x2, y2}, Alpha);
}

void TIEMask::SetEllipse(int32_t CenterX, int32_t CenterY, int32_t Width, int32_t Height, int32_t Alpha) {
  // Halving drops the odd pixel and the centre column is added, so widths 6 and 7 both give a
  // radius of 3 and a span of 7 columns. 64 bits keep centre plus radius from overflowing.
  const int64_t rx = Width / 2, ry = Height / 2;
  fX1 = int32_t(std::max<int64_t>(0, std::min<int64_t>(CenterX - rx, fX1)));
  fX2 = int32_t(std::min<int64_t>(fWidth - 1, std::max<int64_t>(CenterX + rx, fX2)));
  fY1 = int32_t(std::max<int64_t>(0, std::min<int64_t>(CenterY - ry, fY1)));
  fY2 = int32_t(std::min<int64_t>(fHeight - 1, std::max<int64_t>(CenterY + ry, fY2)));
  // One computed point fills two rows, mirrored above and below the centre, from its left to its
  // right counterpart.
  auto spans = [&](int64_t x, int64_t y) {
    const auto clampI = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    FillSpan(Alpha, clampI(CenterX - x), clampI(CenterY + y), clampI(CenterX + x));
    FillSpan(Alpha, clampI(CenterX - x), clampI(CenterY - y), clampI(CenterX + x));
  };
  // A single point: the stepping below would never leave its first region.
  if (rx == 0 && ry == 0) {
    spans(0, 0);
    return;
  }
  // Midpoint ellipse in exact integers; 128 bits because the error terms grow with rx * ry^2.
  using I = __int128;
  const I twoA = 2 * I(rx) * rx, twoB = 2 * I(ry) * ry;
  {
    // The steep part starts at the side and goes up a row at a time, moving x in when the error
    // says so; it ends once stopX falls below stopY, where the slope passes 45 degrees. With both
    // radii 2 it fills x from -2 to 2 on rows 0 and 1 either side of the centre.
    int64_t x = rx, y = 0;
    I xChange = I(ry) * ry * (1 - 2 * I(rx)), yChange = I(rx) * rx, err = 0;
    I stopX = twoB * rx, stopY = 0;
    while (stopX >= stopY) {
      spans(x, y);
      ++y;
      stopY += twoA;
      err += yChange;
      yChange += twoA;
      if (2 * err + xChange > 0) {
        --x;
        stopX -= twoB;
        err += xChange;
        xChange += twoB;
      }
    }
  }
  {
    // The flat part starts at the top and steps x outwards, so a row can be filled repeatedly with
    // wider spans. With both radii 2 it ends with x from -1 to 1 on row 2, giving widths 3, 5, 5,
    // 5, 3.
    int64_t x = 0, y = ry;
    I xChange = I(ry) * ry, yChange = I(rx) * rx * (1 - 2 * I(ry)), err = 0;
    I stopX = 0, stopY = twoA * ry;
    while (stopX <= stopY) {
      spans(x, y);
      ++x;
      stopX += twoB;
      err += xChange;
      xChange += twoB;
      if (2 * err + yChange > 0) {
        --y;
        stopY -= twoA;
        err += yChange;
        yChange += twoA;
      }
    }
  }
}

void TIEMask::DrawPolygon(int32_t Alpha, const int32_t* Alphas, const TPoint* SelPoly, int32_t SelPolyCount) {
  Bits();
  if (SelPolyCount < 1 || !SelPoly) {
    SyncFull();
    return;
  }
  int32_t start = 0, index = 0;
  // The loop runs one past the last point, so the final polygon is filled without needing a
  // separator after it. With a separator at index 3 of 7 points, the polygons are 0 to 2 and 4 to
  // 6.
  for (int32_t i = 0; i <= SelPolyCount; ++i) {
    if (i < SelPolyCount && SelPoly[i].X != PolygonSeparator) continue;
    // A separator first, two in a row or one at the end enclose no points: no polygon, and no
    // value of Alphas is used up (nor read past its end).
    if (i > start) {
      FillPolygon(Alphas ? Alphas[index] : Alpha, SelPoly + start, i - start);
      ++index;
    }
    start = i + 1;
  }
  // FillSpan can only lower fFull, so a polygon that completes the selection is noticed here.
  SyncFull();
}

void TIEMask::DrawPolygon(int32_t Alpha, const TPoint* SelPoly, int32_t SelPolyCount) {
  DrawPolygon(Alpha, nullptr, SelPoly, SelPolyCount);
}

namespace {

// One side of the polygon as the scan moves down: x is its column on the current row, ymax the row
// where it ends, dx and dy its whole run and height, with dy above 0, and err the remainder in
// units of 1 / (2 * dy).
struct TPolyEdge {
  int64_t x, ymax, dx, dy, err;
};

// Steps an edge to the next row: the integer part of the slope, then one more step when the
// accumulated error passes a whole row.
void StepEdge(TPolyEdge& e) {
  if (e.dx == 0) return;
  const int64_t q = e.dx / e.dy;
  e.x += q;
  // With dx 3 and dy 2, q is 1: the first step gives x + 1 and err 2, the second err 4, which
  // passes dy and adds one more, so x has moved 3 after two rows and err is back to 0.
  e.err += 2 * e.dx - 2 * q * e.dy;
  if (e.err > e.dy || e.err < -e.dy) {
    if (e.dx > 0) {
      e.x += 1;
      e.err -= 2 * e.dy;
    } else {
      e.x -= 1;
      e.err += 2 * e.dy;
    }
  }
}

// True when edge a goes before edge b in the active list: smaller x, and at equal x the smaller
// slope dx / dy.
bool EdgeBefore(const TPolyEdge& a, const TPolyEdge& b) {
  if (a.x != b.x) return a.x < b.x;
  // Compares the slopes by cross multiplication, which avoids division and is valid because both
  // dy are positive. Equal slopes count as before, so a new edge goes ahead of an equal one.
  return b.dx * a.dy >= b.dy * a.dx;
}

} // namespace

// Fills by scan line with the even-odd rule: the columns between the first and second active edge
// are inside, those between the second and third are not. Right and bottom sides are left out, so
// a square with corners 0, 0 and 10, 10 writes 100 pixels. Returns the number written, capped at
// INT32_MAX.
int32_t TIEMask::FillPolygon(int32_t Value, const TPoint* Points, int32_t Count) {
  if (Count < 1) return 0;
  int64_t ymin = Points[0].Y, ymax = Points[0].Y;
  for (int32_t i = 0; i < Count; ++i) {
    ymin = std::min<int64_t>(ymin, Points[i].Y);
    ymax = std::max<int64_t>(ymax, Points[i].Y);
  }
  ymax = std::max<int64_t>(ymax, 0);
  // Erasing with 0 adds nothing to the selection, so the bounds do not widen. The - 1 on the far
  // corner matches the excluded right and bottom sides.
  if (Value != 0) {
    for (int32_t i = 0; i < Count; ++i) {
      const TPoint p = Points[i];
      if (p.X < fX1) fX1 = p.X;
      if (p.X > fX2) fX2 = p.X - 1;
      if (p.Y < fY1) fY1 = p.Y;
      if (p.Y > fY2) fY2 = p.Y - 1;
    }
  }
  fX1 = std::max(fX1, 0);
  fY1 = std::max(fY1, 0);
  fX2 = std::min(fX2, fWidth - 1);
  fY2 = std::min(fY2, fHeight - 1);

  // Edge table as one list ordered by top row; within a row the newest edge comes first.
  struct TPending {
    int64_t top;
    int32_t order;
    TPolyEdge edge;
  };
  std::vector<TPending> pending;
  pending.reserve(size_t(Count));
  for (int32_t i = 0; i < Count; ++i) {
    TPoint a = Points[i], b = Points[(i + 1) % Count];
    // Horizontal sides are dropped: the edges next to them already bound the span, and a dy of 0
    // would make StepEdge divide by zero.
    if (a.Y == b.Y) continue;
    if (a.Y > b.Y) std::swap(a, b);
    pending.push_back({a.Y, -i, TPolyEdge{a.X, b.Y, int64_t(b.X) - a.X, int64_t(b.Y) - a.Y, 0}});
  }
  std::stable_sort(pending.begin(), pending.end(), [](const TPending& l, const TPending& r) {
    return l.top != r.top ? l.top < r.top : l.order < r.order;
  });

  std::vector<TPolyEdge> active;
  size_t next = 0;
  int64_t written = 0;
  for (int64_t y = ymin; y <= ymax; ++y) {
    // Edges leave before the others step and before new ones enter, so where one side ends and the
    // next begins only one of them counts, and the pairing below stays even.
    std::erase_if(active, [y](const TPolyEdge& e) { return e.ymax == y; });
    for (TPolyEdge& e : active)
      StepEdge(e);
    // Stepped edges of a self-crossing outline may pass each other: keep the list in x order.
    std::stable_sort(active.begin(), active.end(),
                     [](const TPolyEdge& a, const TPolyEdge& b) { return a.x < b.x; });
    for (; next < pending.size() && pending[next].top == y; ++next) {
      const TPolyEdge& e = pending[next].edge;
      auto pos =
          std::find_if(active.begin(), active.end(), [&](const TPolyEdge& p) { return EdgeBefore(e, p); });
      active.insert(pos, e);
    }
    const int32_t row = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    for (size_t k = 0; k + 1 < active.size(); k += 2) {
      const int64_t xa = active[k].x, xb = active[k + 1].x - 1;
      // Edges that meet in one column enclose nothing, as the right one is excluded.
      if (xb < xa) continue;
      written += FillSpan(Value, int32_t(std::clamp<int64_t>(xa, INT32_MIN, INT32_MAX)), row,
                          int32_t(std::clamp<int64_t>(xb, INT32_MIN, INT32_MAX)));
    }
    if (active.empty() && next >= pending.size()) break;
  }
  if (written == 0) ResetRect();
  return int32_t(std::min<int64_t>(written, INT32_MAX));
}

// ---- Whole mask ----

void TIEMask::Fill(int32_t Alpha) {
  const uint8_t v = uint8_t(Alpha);
  // The byte is stored as it is, so at 1 bit 255, not 1, selects the whole mask. The rectangle is
  // left to the caller.
  std::memset(Bits(), v, size_t(fRowlen * fHeight));
  fFull = v == 255;
}

void TIEMask::Empty() {
  if (fBits) Fill(0);
  ResetRect();
}

void TIEMask::SyncRect() {
  ResetRect();
  if (fWidth < 1 || fHeight < 1) return;
  for (int32_t y = 0; y < fHeight; ++y) {
    const uint8_t* r = RowPtr(y);
    int32_t first = -1, last = -1;
    if (fBitsperpixel == 8) {
      for (int32_t x = 0; x < fWidth; ++x)
        if (r[x]) {
          first = x;
          break;
        }
      if (first < 0) continue;
      for (int32_t x = fWidth - 1; x >= first; --x)
        if (r[x]) {
          last = x;
          break;
        }
    } else {
      for (int32_t x = 0; x < fWidth; ++x) {
        // At a byte boundary a zero byte skips eight pixels: seven here and one by the loop.
        if (!(x & 7) && r[x >> 3] == 0) {
          x += 7;
          continue;
        }
        if (r[x >> 3] & (0x80 >> (x & 7))) {
          first = x;
          break;
        }
      }
      if (first < 0) continue;
      // Scanning back stops at first at the latest, which is known to be selected, so last is
      // always found.
      for (int32_t x = fWidth - 1; x >= first; --x)
        if (r[x >> 3] & (0x80 >> (x & 7))) {
          last = x;
          break;
        }
    }
    GrowRect(first, y);
    GrowRect(last, y);
  }
  ClampRect();
}

bool TIEMask::SyncFull() {
  fFull = true;
  for (int32_t y = 0; y < fHeight && fFull; ++y) {
    const uint8_t* r = RowPtr(y);
    if (fBitsperpixel == 8) {
      for (int32_t x = 0; x < fWidth; ++x)
        if (r[x] != 255) {
          fFull = false;
          break;
        }
    } else {
      // Whole bytes are compared at once and the rest bit by bit, because padding bits after the
      // last pixel may hold anything. Width 10 tests one byte, then pixels 8 and 9.
      const int32_t whole = fWidth / 8;
      for (int32_t i = 0; i < whole && fFull; ++i)
        if (r[i] != 255) fFull = false;
      for (int32_t x = whole * 8; x < fWidth && fFull; ++x)
        if (!(r[x >> 3] & (0x80 >> (x & 7)))) fFull = false;
    }
  }
  return fFull;
}

void TIEMask::Negative(int32_t MaxVal) {
  if (IsEmpty()) return;
  fFull = false;
  ResetRect();
  for (int32_t y = 0; y < fHeight; ++y) {
    uint8_t* r = RowPtr(y);
    for (int32_t x = 0; x < fWidth; ++x) {
      // Only 0 counts as unselected, so partial values are lost: 0, 128, 255 with MaxVal 255
      // become 255, 0, 0.
      const bool unselected = fBitsperpixel == 8 ? r[x] == 0 : !(r[x >> 3] & (0x80 >> (x & 7)));
      if (unselected) {
        if (fBitsperpixel == 8)
          r[x] = uint8_t(MaxVal);
        else if (MaxVal != 0)
          r[x >> 3] |= uint8_t(0x80 >> (x & 7));
        GrowRect(x, y);
      } else if (fBitsperpixel == 8) {
        r[x] = 0;
      } else {
        r[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      }
    }
  }
  ClampRect();
}

void TIEMask::Intersect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!IsEmpty() && fWidth >= 1 && fHeight >= 1) {
    // Pixels outside the bounding rectangle are taken as unselected, so only the part inside it is
    // visited. The given box includes its far corners.
    const int32_t ya = std::max(fY1, 0), yb = std::min(fY2, fHeight - 1);
    const int32_t xa = std::max(fX1, 0), xb = std::min(fX2, fWidth - 1);
    for (int32_t y = ya; y <= yb; ++y) {
      uint8_t* r = RowPtr(y);
      const bool rowOut = y < y1 || y > y2;
      for (int32_t x = xa; x <= xb; ++x) {
        if (!rowOut && x >= x1 && x <= x2) continue;
        if (fBitsperpixel == 8)
          r[x] = 0;
        else
          r[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
      }
    }
  }
  SyncRect();
  SyncFull();
}

void TIEMask::TranslateBitmap(int32_t& ox, int32_t& oy, bool CutSel) {
  if (IsEmpty()) SyncRect();
  if (IsEmpty() || fWidth < 1 || fHeight < 1) return;
  // CutSel keeps the offset and trims the rectangle to what will still be inside; otherwise the
  // offset is reduced, through the reference, so that nothing is lost. With width 100, fX2 90 and
  // ox 20, the first sets fX2 to 79 and the second sets ox to 9.
  if (CutSel) {
    if (int64_t(fX1) + ox < 0) fX1 = -ox;
    if (int64_t(fY1) + oy < 0) fY1 = -oy;
    if (int64_t(fX2) + ox >= fWidth) fX2 = int32_t(int64_t(fWidth) - 1 - ox);
    if (int64_t(fY2) + oy >= fHeight) fY2 = int32_t(int64_t(fHeight) - 1 - oy);
  } else {
    if (int64_t(fX1) + ox < 0) ox = -fX1;
    if (int64_t(fX2) + ox >= fWidth) ox = fWidth - 1 - fX2;
    if (int64_t(fY1) + oy < 0) oy = -fY1;
    if (int64_t(fY2) + oy >= fHeight) oy = fHeight - 1 - fY2;
  }
  if (ox == 0 && oy == 0) return;
  const int64_t size = fRowlen * fHeight;
  if (fBitsperpixel == 8) {
    // Source and target can overlap, so the pixels are read from a copy. Only those within the
    // rectangle are carried over; the rest of the mask ends up 0.
    std::vector<uint8_t> old(Bits(), Bits() + size);
    std::memset(Bits(), 0, size_t(size));
    for (int32_t y = std::max(fY1, 0); y <= std::min(fY2, fHeight - 1); ++y) {
      const int64_t ty = int64_t(y) + oy;
      if (ty < 0 || ty >= fHeight) continue;
      const uint8_t* s = old.data() + (int64_t(fHeight) - 1 - y) * fRowlen;
      uint8_t* d = RowPtr(int32_t(ty));
      for (int32_t x = std::max(fX1, 0); x <= std::min(fX2, fWidth - 1); ++x) {
        const int64_t tx = int64_t(x) + ox;
        if (tx >= 0 && tx < fWidth) d[tx] = s[x];
      }
    }
  } else {
    const int32_t xa = std::max(fX1, 0), xb = std::min(fX2, fWidth - 1);
    const int32_t ya = std::max(fY1, 0), yb = std::min(fY2, fHeight - 1);
    const int32_t bw = xb - xa + 1, bh = yb - ya + 1;
    if (bw < 1 || bh < 1) {
      std::memset(Bits(), 0, size_t(size));
    } else {
      // The selection is packed into a block of its own with its first column at bit 0, so the
      // mask can be cleared before the bits go back at the new place. Here 10 columns need 2 bytes
      // per row.
      const int64_t blockRow = (int64_t(bw) + 7) / 8;
      std::vector<uint8_t> block(size_t(blockRow * bh), 0);
      for (int32_t i = 0; i < bh; ++i)
        _IECopyBits(block.data() + i * blockRow, RowPtr(ya + i), 0, int32_t(fRowlen), bw, xa);
      std::memset(Bits(), 0, size_t(size));
      const int64_t tx = int64_t(xa) + ox;
      for (int32_t i = 0; i < bh; ++i) {
        const int64_t ty = int64_t(ya) + i + oy;
        if (ty < 0 || ty >= fHeight || tx < 0) continue;
        const int32_t n = int32_t(std::min<int64_t>(bw, fWidth - tx));
        if (n > 0)
          _IECopyBits(RowPtr(int32_t(ty)), block.data() + i * blockRow, int32_t(tx), int32_t(blockRow), n, 0);
      }
    }
  }
  auto move = [](int32_t v, int32_t d, int32_t hi) {
    // Added in 64 bits and clamped, so the moved corners stay on the mask even for a large offset.
    return int32_t(std::clamp<int64_t>(int64_t(v) + d, 0, hi));
  };
  fX1 = move(fX1, ox, fWidth - 1);
  fX2 = move(fX2, ox, fWidth - 1);
  fY1 = move(fY1, oy, fHeight - 1);
  fY2 = move(fY2, oy, fHeight - 1);
}

void TIEMask::CombineWithAlpha(TIEBitmap* SourceAlpha, int32_t ox, int32_t oy, bool SynchronizeBoundingRect) {
  if (SourceAlpha && (SourceAlpha->PixelFormat() == ie8g || SourceAlpha->PixelFormat() == ie8p) &&
      fWidth >= 1 && fHeight >= 1) {
    const TIEDataAccess saved = SourceAlpha->Access();
    // Opened for reading only, since the source is not changed; its former access mode is restored
    // below.
    SourceAlpha->SetAccess(TIEDataAccess{iedRead});
    const int32_t sw = SourceAlpha->Width(), sh = SourceAlpha->Height();
    // Source pixels left of or above the mask have no mask pixel to limit: skipped.
    for (int32_t y = std::max(0, -oy); y < sh && int64_t(y) + oy < fHeight; ++y) {
      const uint8_t* s = static_cast<const uint8_t*>(SourceAlpha->GetScanLine(y));
      uint8_t* d = RowPtr(y + oy);
      for (int32_t x = std::max(0, -ox); x < sw && int64_t(x) + ox < fWidth; ++x) {
        const int32_t mx = x + ox;
        if (fBitsperpixel == 8)
          d[mx] = std::min(d[mx], s[x]);
        else if (s[x] == 0)
          d[mx >> 3] &= uint8_t(~(0x80 >> (mx & 7)));
      }
    }
    SourceAlpha->SetAccess(saved);
  }
  // Without this the old rectangle stays and may be larger than what is left selected; fFull is
  // recomputed either way.
  if (SynchronizeBoundingRect) SyncRect();
  SyncFull();
}
