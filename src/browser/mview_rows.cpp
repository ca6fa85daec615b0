// Row routines of the thumbnail view's back buffer.
#include "browser/mview_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/render_internal.h"
#include "platform/gui/canvas.h"
#include "platform/gui/graphics.h"
#include "platform/gui/tbitmap.h"

namespace {

// [X1, X2) x [Y1, Y2) cut to the clip rectangle; false when nothing is left.
bool Cut(const TIEMRows& R, int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  // The bounds are references, so the caller's own values come back cut: with a clip of 0 to 100,
  // a span from -5 to 20 returns as 0 to 20.
  X1 = std::max(X1, R.Clip.Left);
  Y1 = std::max(Y1, R.Clip.Top);
  X2 = std::min(X2, R.Clip.Right);
  Y2 = std::min(Y2, R.Clip.Bottom);
  // A null Row0 counts as nothing left, so callers need no check of their own before they use the
  // rows.
  return R.Row0 && X1 < X2 && Y1 < Y2;
}

// Writes N bytes (whole pixels) of Color at To: one pixel, then copies of the part written.
void FillPixels(uint8_t* To, size_t N, TRGB Color) {
  // Less than one pixel leaves nothing to write, which also covers a width of zero.
  if (N < 3) return;
  const uint8_t px[3] = {Color.b, Color.g, Color.r};
  std::memcpy(To, px, 3);
  // The written part doubles on each pass, and k never exceeds it, so source and target do not
  // overlap. For 7 pixels (21 bytes) the copies are 3, 6 and then the remaining 9 bytes.
  for (size_t done = 3; done < N;) {
    const size_t k = std::min(done, N - done);
    std::memcpy(To + done, To, k);
    done += k;
  }
}

}  // namespace

// Each early return hands back rows with a null Row0, which the drawing routines take as nothing
// to draw on.
TIEMRows IEMRowsOf(TBitmap* Dest, const TRect& Clip) {
  TIEMRows r;
  if (!Dest || Dest->PixelFormat() != pf24bit || Dest->Width() <= 0 || Dest->Height() <= 0) return r;
  r.Clip = Rect(std::max(Clip.Left, 0), std::max(Clip.Top, 0), std::min(Clip.Right, Dest->Width()),
                std::min(Clip.Bottom, Dest->Height()));
  if (r.Clip.Left >= r.Clip.Right || r.Clip.Top >= r.Clip.Bottom) return r;
  r.Row0 = static_cast<uint8_t*>(Dest->ScanLine(0));
  // Taking the distance between two real rows keeps Row(y) right whichever way the bitmap lies in
  // memory; the stride is negative when row 1 comes before row 0. With a single row only Row(0) is
  // reached, so the value then has no effect.
  r.Stride = Dest->Height() > 1 ? static_cast<uint8_t*>(Dest->ScanLine(1)) - r.Row0 : Dest->RowLength();
  return r;
}

// Both rectangles are cut to the device before they are compared, so a clip that reaches past the
// device's edge equals one that ends there.
bool IEMCanvasClippedTo(TCanvas* Canvas, const TRect& Clip) {
  if (!Canvas || Canvas->Pen()->Mode() != pmCopy || !(Canvas->WorldTransform() == TXForm{})) return false;
  const int32_t w = Canvas->DeviceWidth(), h = Canvas->DeviceHeight();
  const auto cut = [w, h](const TRect& r) {
    return Rect(std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, w), std::min(r.Bottom, h));
  };
  return cut(Canvas->ClipRect()) == cut(Clip);
}

bool IEMPlainCanvas(TCanvas* Canvas) {
  return Canvas && IEMCanvasClippedTo(Canvas, Rect(0, 0, Canvas->DeviceWidth(), Canvas->DeviceHeight()));
}

// ColorToRGB turns system colours into real ones first. Red sits in the low byte: 0xFF8000 gives r
// 0, g 128, b 255.
TRGB IEMCanvasColor(TColor Color) {
  const TColor c = ColorToRGB(Color);
  TRGB r;
  r.r = uint8_t(c);
  r.g = uint8_t(c >> 8);
  r.b = uint8_t(c >> 16);
  return r;
}

// The corners are passed by value, so Cut changes only the local copies; an empty or wholly
// clipped rectangle draws nothing.
void IEMFillRows(const TIEMRows& R, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRGB Color) {
  if (!Cut(R, X1, Y1, X2, Y2)) return;
  // The first row is built by doubling what is already written, the others are copies of it.
  uint8_t* first = R.Row(Y1) + int64_t(X1) * 3;
  // Measured after the cut, so n is the visible width and no copy runs past the clip.
  const size_t n = size_t(X2 - X1) * 3;
  FillPixels(first, n, Color);
  for (int32_t y = Y1 + 1; y < Y2; ++y) std::memcpy(R.Row(y) + int64_t(X1) * 3, first, n);
}

// The top and bottom rows take the corners and the sides fill only the rows between. An outline 4
// wide and 3 high at (0, 0) has full rows at y 0 and 2, and single pixels at x 0 and 3 on y 1.
void IEMFrameRows(const TIEMRows& R, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TRGB Color) {
  if (X2 <= X1 || Y2 <= Y1) return;
  // As the canvas draws it: an outline whose left edge lies two pixels or more left of the
  // bitmap lacks its bottom-right pixel.
  const int32_t open = X1 <= -2 ? 1 : 0;
  IEMFillRows(R, X1, Y1, X2, Y1 + 1, Color);
  // Skipped for an outline one row high, where the top row is also the bottom one. The side
  // columns stop above this row, so they do not fill the pixel that open leaves out.
  if (Y2 - 1 > Y1) IEMFillRows(R, X1, Y2 - 1, X2 - open, Y2, Color);
  IEMFillRows(R, X1, Y1 + 1, X1 + 1, Y2 - 1, Color);
  if (X2 - 1 > X1) IEMFillRows(R, X2 - 1, Y1 + 1, X2, Y2 - 1, Color);
}

// Each test rules out something a byte copy of the rows would miss. An alpha channel that is full
// changes no pixel, so it counts as none.
bool IEMPlainCopySource(TIEBitmap* Src) {
  if (!Src || Src->PixelFormat() != ie24RGB || Src->IsVirtual() || Src->EnableChannelOffset() ||
      Src->Contrast() != 0 || Src->BlackValue() != 0 || Src->WhiteValue() != 0 || !Src->ColorMap().empty())
    return false;
  const TIEBitmap* alpha = Src->AlphaChannelOpt();
  return !alpha || alpha->Full();
}

// Its alpha test is the reverse of the one in IEMPlainCopySource, so no bitmap passes both.
bool IEMPlainBlendSource(TIEBitmap* Src) {
  if (!Src || Src->PixelFormat() != ie24RGB || Src->IsVirtual() || Src->EnableChannelOffset() ||
      Src->Contrast() != 0 || Src->BlackValue() != 0 || Src->WhiteValue() != 0 || !Src->ColorMap().empty())
    return false;
  const TIEBitmap* alpha = Src->AlphaChannelOpt();
  // IEMBlendRows reads the channel with the same row and column offsets as the image, so the sizes
  // must match.
  return alpha && !alpha->Full() && alpha->PixelFormat() == ie8g && alpha->Width() == Src->Width() &&
         alpha->Height() == Src->Height();
}

// Src must have passed IEMPlainBlendSource: the alpha channel is used here without a null check.
void IEMBlendRows(const TIEMRows& R, TIEBitmap* Src, int32_t X, int32_t Y) {
  int32_t x1 = X, y1 = Y;
  // Added in 64 bits and limited to the clip before narrowing, so a large X plus the width cannot
  // overflow.
  int32_t x2 = int32_t(std::min<int64_t>(int64_t(X) + Src->Width(), R.Clip.Right));
  int32_t y2 = int32_t(std::min<int64_t>(int64_t(Y) + Src->Height(), R.Clip.Bottom));
  if (!Cut(R, x1, y1, x2, y2)) return;
  TIEBitmap* alpha = Src->AlphaChannelOpt();
  for (int32_t y = y1; y < y2; ++y) {
    // When the left side is cut, reading starts inside the source: X = -10 with a clip from 0
    // gives x1 = 0, so the row begins at source pixel 10, byte 30.
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(y - Y)) + int64_t(x1 - X) * 3;
    const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y - Y)) + (x1 - X);
    uint8_t* d = R.Row(y) + int64_t(x1) * 3;
    for (int32_t x = 0; x < x2 - x1; ++x, s += 3, d += 3) {
      // The channel has one byte per pixel, so the three colour bytes share a[x] while s and d
      // move on by three.
      d[0] = IEMix(d[0], s[0], a[x]);
      d[1] = IEMix(d[1], s[1], a[x]);
      d[2] = IEMix(d[2], s[2], a[x]);
    }
  }
}

// Src must have passed IEMPlainCopySource, since the bytes go over unchanged as b, g, r.
void IEMCopyRows(const TIEMRows& R, TIEBitmap* Src, int32_t X, int32_t Y) {
  int32_t x1 = X, y1 = Y;
  int32_t x2 = int32_t(std::min<int64_t>(int64_t(X) + Src->Width(), R.Clip.Right));
  int32_t y2 = int32_t(std::min<int64_t>(int64_t(Y) + Src->Height(), R.Clip.Bottom));
  if (!Cut(R, x1, y1, x2, y2)) return;
  const size_t n = size_t(x2 - x1) * 3;
  for (int32_t y = y1; y < y2; ++y) {
    const auto* s = static_cast<const uint8_t*>(Src->GetScanLine(y - Y)) + int64_t(x1 - X) * 3;
    std::memcpy(R.Row(y) + int64_t(x1) * 3, s, n);
  }
}

TIEMShape IEMRoundRectShape(int32_t W, int32_t H, int32_t Corner, int32_t PenWidth) {
  TIEMShape s;
  if (W <= 0 || H <= 0 || PenWidth < 0) return s;
  // Room on every side for the pen and the canvas's own margin around a shape.
  const int32_t m = PenWidth + 4;
  TBitmap scratch;
  scratch.SetPixelFormat(pf24bit);
  scratch.SetSize(W + 2 * m, H + 2 * m);
  // Black is the background and the shape is drawn in white, so a non-zero byte marks a covered
  // pixel.
  for (int32_t y = 0; y < scratch.Height(); ++y) std::memset(scratch.ScanLine(y), 0, size_t(scratch.Width()) * 3);
  TCanvas* c = scratch.Canvas();
  c->Pen()->SetStyle(PenWidth > 0 ? psSolid : psClear);
  c->Pen()->SetWidth(std::max(PenWidth, 1));
  c->Pen()->SetColor(clWhite);
  c->Brush()->SetStyle(PenWidth > 0 ? bsClear : bsSolid);
  c->Brush()->SetColor(clWhite);
  c->RoundRect(m, m, m + W, m + H, Corner, Corner);
  s.Solid = true;
  for (int32_t y = 0; y < scratch.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(scratch.ScanLine(y));
    for (int32_t x = 0; x < scratch.Width();) {
      const uint8_t* px = row + 3 * x;
      if (px[0] != px[1] || px[1] != px[2] || (px[0] != 0 && px[0] != 255)) s.Solid = false;
      if (px[0] == 0) {
        ++x;
        continue;
      }
      const int32_t x1 = x;
      while (x < scratch.Width() && row[3 * x] != 0) ++x;
      // Taking m off makes the span relative to the shape's origin. With a pen 1 wide m is 5, so
      // columns 5 to 24 on scratch row 8 become {3, 0, 20}; what the pen draws outside the box
      // gets negative coordinates.
      s.Spans.push_back(TIEMSpan{y - m, x1 - m, x - m});
    }
  }
  // Pixels along the scratch bitmap's edges would mean the shape reaches further than its box.
  for (const TIEMSpan& p : s.Spans)
    if (p.Y == -m || p.Y == H + m - 1 || p.X1 == -m || p.X2 == W + m) s.Solid = false;
  return s;
}

// S.Solid is not tested here: spans of a shape that is not solid would be filled with one flat
// colour all the same.
void IEMFillShape(const TIEMRows& R, const TIEMShape& S, int32_t X, int32_t Y, TRGB Color, const TRect* Hole) {
  if (!R.Row0 || S.Spans.empty()) return;
  // One row of the colour, as wide as the widest span, copied into every span.
  int32_t widest = 0;
  for (const TIEMSpan& p : S.Spans) widest = std::max(widest, p.X2 - p.X1);
  // Kept between calls and only ever enlarged, one buffer per thread, which spares an allocation
  // per shape. The colour is written anew on each call.
  thread_local std::vector<uint8_t> line;
  if (line.size() < size_t(widest) * 3) line.resize(size_t(widest) * 3);
  FillPixels(line.data(), size_t(widest) * 3, Color);
  // The line holds a single colour, so a span cut on its left can still copy from the line's
  // start.
  const auto put = [&](int32_t x1, int32_t y, int32_t x2) {
    int32_t y1 = y, y2 = y + 1;
    if (!Cut(R, x1, y1, x2, y2)) return;
    std::memcpy(R.Row(y1) + int64_t(x1) * 3, line.data(), size_t(x2 - x1) * 3);
  };
  for (const TIEMSpan& p : S.Spans) {
    // Summed in 64 bits, so a shape placed far outside cannot wrap round into the clip; narrowing
    // waits until the values are known to fit.
    const int64_t y = int64_t(Y) + p.Y, x1 = int64_t(X) + p.X1, x2 = int64_t(X) + p.X2;
    if (y < R.Clip.Top || y >= R.Clip.Bottom) continue;
    const int32_t yy = int32_t(y);
    // The clamp needs Left <= Right, which a non-null Row0 from IEMRowsOf guarantees. A span
    // wholly outside ends with a equal to b, and put drops it.
    const int32_t a = int32_t(std::clamp<int64_t>(x1, R.Clip.Left, R.Clip.Right));
    const int32_t b = int32_t(std::clamp<int64_t>(x2, R.Clip.Left, R.Clip.Right));
    if (Hole && yy >= Hole->Top && yy < Hole->Bottom && Hole->Left < b && Hole->Right > a) {
      // The parts of the span left and right of the hole.
      put(a, yy, std::min(b, Hole->Left));
      // A span from 10 to 50 with a hole from 20 to 30 is drawn as 10 to 20 and 30 to 50. Where
      // the hole reaches past an end of the span, that part comes out empty and Cut rejects it.
      put(std::max(a, Hole->Right), yy, b);
      continue;
    }
    put(a, yy, b);
  }
}

void IEMShiftRows(const TIEMRows& R, int32_t Dy) {
  if (!R.Row0 || Dy == 0) return;
  const int32_t top = R.Clip.Top, bottom = R.Clip.Bottom;
  // A shift by the full height or more leaves no row to reuse.
  if (std::abs(Dy) >= bottom - top) return;
  const size_t n = size_t(R.Clip.Right - R.Clip.Left) * 3;
  const int64_t x = int64_t(R.Clip.Left) * 3;
  if (Dy < 0) {
    // Moving up goes from the top down, so each row is read before it is overwritten. With rows 0
    // to 9 and Dy = -3, row 0 takes row 3 and row 6 takes row 9, while 7 to 9 stay.
    for (int32_t y = top; y < bottom + Dy; ++y) std::memcpy(R.Row(y) + x, R.Row(y - Dy) + x, n);
  } else {
    // Moving down needs the reverse order: with Dy = 3, row 9 takes row 6 first and row 3 takes
    // row 0 last.
    for (int32_t y = bottom - 1; y >= top + Dy; --y) std::memcpy(R.Row(y) + x, R.Row(y - Dy) + x, n);
  }
}
