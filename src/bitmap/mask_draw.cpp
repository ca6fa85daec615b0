// TIEMask on screen: the marching-ants outline, the inverted area and the dimmed surround. The
// mask window is stretched to display size once per paint into a scratch copy that is kept
// between paints of the same size, so the outline can be redrawn on a timer without allocating.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/mask.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

// One source pixel is 1 << 14 = 16384 units, so showing 100 mask pixels on 200 display pixels
// gives a step of 8192, half a source pixel per display pixel.
constexpr int kShift = 14; // fixed-point steps of the display stretch

// Bytes per pixel of the TBitmaps we draw into (pfDevice stores pf24bit); 0 for others.
int32_t DrawableBytes(TBitmap* b) {
  switch (b->PixelFormat()) {
  case pfDevice:
  case pf24bit:
    return 3;
  case pf32bit:
    return 4;
  default:
    return 0;
  }
}

struct TBitmapTarget {
  TBitmap* Bitmap;
  int32_t Bytes;
};

void PlotIntoBitmap(void* Context, int32_t x, int32_t y, TColor Color) {
  auto* t = static_cast<TBitmapTarget*>(Context);
  // Outline does not know the size of the bitmap and may pass positions outside it, so the
  // clipping happens here, before ScanLine is asked for the row.
  if (x < 0 || y < 0 || x >= t->Bitmap->Width() || y >= t->Bitmap->Height()) return;
  const TRGB c = ColorToRGBRecord(Color);
  uint8_t* p = static_cast<uint8_t*>(t->Bitmap->ScanLine(y)) + int64_t(x) * t->Bytes;
  p[0] = c.b;
  p[1] = c.g;
  p[2] = c.r;
}

void PlotIntoCanvas(void* Context, int32_t x, int32_t y, TColor Color) {
  static_cast<TCanvas*>(Context)->SetPixels(x, y, Color);
}

// The fixed-point step of a stretch from n source pixels onto d display pixels (at least 1, so
// that enormous zooms never divide by zero).
int64_t StretchStep(int32_t n, int32_t d) {
  return std::max<int64_t>(IETrunc(double(n) / d * (1 << kShift)), 1);
}

} // namespace

void TIEMask::StretchMaskBits(int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t dxDst,
                              int32_t dyDst) {
  // The buffer is reused while the display size stays the same; the empty() test covers the first
  // call, when the stored size alone does not prove that a buffer exists.
  if (dxDst != fTmpBmpWidth || dyDst != fTmpBmpHeight || fTmpBmp.empty()) {
    fTmpBmpWidth = dxDst;
    fTmpBmpHeight = dyDst;
    fTmpRowlen = ((int64_t(dxDst) * fBitsperpixel + 31) / 32) * 4;
    fTmpBmp.assign(size_t(std::max<int64_t>(fTmpRowlen * dyDst, 1)), 0);
  } else {
    // Clearing is required because 1-bit pixels are only ORed in below, and display pixels outside
    // the copied range must read as unselected.
    std::fill(fTmpBmp.begin(), fTmpBmp.end(), 0);
  }
  if (IsEmpty() || dxMask < 1 || dyMask < 1) return;
  const int64_t stepX = StretchStep(dxMask, dxDst), stepY = StretchStep(dyMask, dyDst);
  // The copy is limited to the display area of fX1..fX2 and fY1..fY2. With a window of 100 mask
  // columns from 0 on 200 display columns and a selection from 10 to 19, c0 is 20 and c1 is 40;
  // the + 1 is there because fX2 is inclusive.
  const int64_t c0 = std::max<int64_t>((int64_t(fX1) - xMask) * dxDst / dxMask, 0);
  const int64_t c1 = std::min<int64_t>((int64_t(fX2) - xMask + 1) * dxDst / dxMask, dxDst - 1);
  const int64_t r0 = std::max<int64_t>((int64_t(fY1) - yMask) * dyDst / dyMask, 0);
  const int64_t r1 = std::min<int64_t>((int64_t(fY2) - yMask + 1) * dyDst / dyMask, dyDst - 1);
  for (int64_t r = r0; r <= r1; ++r) {
    const int64_t my = std::min<int64_t>(fHeight - 1, ((stepY * r) >> kShift) + yMask);
    if (my < 0) continue;
    const uint8_t* src = RowPtr(int32_t(my));
    uint8_t* dst = fTmpBmp.data() + r * fTmpRowlen;
    for (int64_t c = c0; c <= c1; ++c) {
      const int64_t mx = ((stepX * c) >> kShift) + xMask;
      if (mx < 0 || mx >= fWidth) continue;
      if (fBitsperpixel == 8)
        dst[c] = src[mx];
      else if (src[mx >> 3] & (0x80 >> (mx & 7)))
        dst[c >> 3] |= uint8_t(0x80 >> (c & 7));
    }
  }
}

bool TIEMask::TmpSelected(int32_t Col, int32_t Row) const {
  // There is no range check here: callers must keep Col and Row inside the size last passed to
  // StretchMaskBits. In an 8-bit mask a value other than 0 counts as selected.
  const uint8_t* r = fTmpBmp.data() + int64_t(Row) * fTmpRowlen;
  if (fBitsperpixel == 8) return r[Col] != 0;
  return (r[Col >> 3] & (0x80 >> (Col & 7))) != 0;
}

void TIEMask::Outline(int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask, int32_t yMask,
                      int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1, TColor Color2,
                      TRect* actualRect, TPlotFn Plot, void* Context) {
  // This test has to precede the divisions in StretchStep; when it returns, actualRect is left as
  // the caller set it.
  if (dxDst < 1 || dyDst < 1 || IsEmpty() || dxMask < 1 || dyMask < 1 || fWidth < 1 || fHeight < 1) return;
  StretchMaskBits(xMask, yMask, dxMask, dyMask, dxDst, dyDst);
  const int64_t stepX = StretchStep(dxMask, dxDst), stepY = StretchStep(dyMask, dyDst);
  // The scan is limited to the selection's display area, computed with the same steps as the
  // scratch copy. With yMask = 0, step 8192 and fY1..fY2 = 10..19, row0 is 20 and lastRow is 41;
  // the extra row allows for the truncating division.
  const int64_t row0 = std::max<int64_t>(((int64_t(fY1) - yMask) << kShift) / stepY, 0);
  const int64_t lastRow = std::min<int64_t>(((int64_t(fY2) - yMask + 1) << kShift) / stepY + 1, dyDst - 1);
  const int64_t col0 = std::max<int64_t>(((int64_t(fX1) - xMask) << kShift) / stepX, 0);
  const int64_t lastCol = std::min<int64_t>(((int64_t(fX2) - xMask + 1) << kShift) / stepX + 1, dxDst - 1);
  if (actualRect)
    *actualRect = TRect{int32_t(xDst + col0 + 1), int32_t(yDst + row0 + 1), int32_t(xDst + lastCol - 1),
                        int32_t(yDst + lastRow - 1)};
  // If the selection continues beyond the window, its cut side must not look like an edge. The
  // right side counts as one when the last column reaches fX2 or the window is as wide as the
  // mask.
  const bool rightEdge = ((lastCol * stepX) >> kShift) + xMask >= fX2 || dxMask == fWidth;
  const bool bottomEdge = ((lastRow * stepY) >> kShift) + yMask >= fY2 || dyMask == fHeight;
  for (int64_t row = row0; row <= lastRow; ++row) {
    for (int64_t col = col0; col <= lastCol; ++col) {
      if (!TmpSelected(int32_t(col), int32_t(row))) continue;
      bool border;
      // The outer columns are decided first, without looking at neighbours: this keeps col - 1 and
      // col + 1 in the last branch inside the scratch row, which TmpSelected does not check.
      if (col == 0) {
        border = xMask <= fX1;
      } else if (col == lastCol) {
        border = rightEdge;
      } else if (row == 0) {
        border = yMask <= fY1;
      } else if (row == lastRow) {
        border = bottomEdge;
      } else {
        border = false;
        const int64_t ra = std::max<int64_t>(row - 1, 0), rb = std::min<int64_t>(row + 1, dyDst - 1);
        // A selected pixel is on the outline when one of its eight neighbours, diagonals included,
        // is unselected; the search stops at the first one found.
        for (int64_t r = ra; r <= rb && !border; ++r)
          for (int64_t c = col - 1; c <= col + 1 && !border; ++c)
            border = !TmpSelected(int32_t(c), int32_t(r));
      }
      if (!border) continue;
      const int32_t x = int32_t(xDst + col), y = int32_t(yDst + row);
      // Pixels on the same x + y diagonal share a phase, which gives stripes four pixels wide in
      // each colour. At x = 3, y = 2 a counter of 0 gives phase 5 and Color1, a counter of 3 gives
      // phase 0 and Color2. Unsigned sums wrap, so negative positions keep the pattern.
      const uint32_t phase = (uint32_t(x) + uint32_t(y) + uint32_t(AniCounter)) & 7;
      Plot(Context, x, y, phase < 4 ? Color2 : Color1);
    }
  }
}

void TIEMask::DrawOutline(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                          int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter, TColor Color1,
                          TColor Color2, TRect* actualRect) {
  if (!Dest) return;
  Dest->Pen()->SetStyle(psSolid);
  Dest->Pen()->SetMode(pmCopy);
  Outline(xDst, yDst, dxDst, dyDst, xMask, yMask, dxMask, dyMask, AniCounter, Color1, Color2, actualRect,
          PlotIntoCanvas, Dest);
}

void TIEMask::DrawOutline(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                          int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AniCounter,
                          TColor Color1, TColor Color2, TRect* actualRect) {
  if (!Dest) return;
  TBitmapTarget target{Dest, DrawableBytes(Dest)};
  if (target.Bytes == 0) return;
  Outline(xDst, yDst, dxDst, dyDst, xMask, yMask, dxMask, dyMask, AniCounter, Color1, Color2, actualRect,
          PlotIntoBitmap, &target);
}

void TIEMask::InvertCanvas(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xMask,
                           int32_t yMask, int32_t dxMask, int32_t dyMask) {
  if (!Dest || fBitsperpixel != 1 || IsEmpty() || fWidth < 1 || fHeight < 1) return;
  // The mask as a top-down 1-bit DIB: white (selected) inverts the canvas, black leaves it.
  uint8_t info[48] = {};
  IEPutLE32(info, 40);
  IEPutLE32(info + 4, uint32_t(fWidth));
  IEPutLE32(info + 8, uint32_t(-fHeight));
  info[12] = 1; // planes
  info[14] = 1; // bits
  IEPutLE32(info + 32, 2);               // colours used
  info[44] = info[45] = info[46] = 0xFF; // entry 1: white
  // DIB rows are padded to 32 bits; the mask's own rows may not be.
  const int64_t stride = (int64_t(fWidth) + 31) / 32 * 4;
  std::vector<uint8_t> bits(size_t(stride * fHeight), 0);
  // A mask 33 pixels wide has 5 bytes of data in an 8-byte DIB row; the copy takes just those 5
  // and leaves the padding zero.
  const int64_t rowBytes = (int64_t(fWidth) + 7) / 8;
  for (int32_t y = 0; y < fHeight; ++y)
    std::memcpy(bits.data() + y * stride, RowPtr(y), size_t(rowBytes));
  StretchDIBits(Dest, xDst, yDst, dxDst, dyDst, xMask, yMask, dxMask, dyMask, bits.data(), int64_t(bits.size()),
                info, sizeof info, cmSrcInvert);
}

void TIEMask::InvertCanvas(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                           int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask) {
  if (!Dest || fBitsperpixel != 1 || IsEmpty() || dxDst < 1 || dyDst < 1 || dxMask < 1 || dyMask < 1) return;
  const int32_t bytes = DrawableBytes(Dest);
  if (bytes == 0) return;
  // Selected pixels are white in the mask and invert the destination (an XOR); the others are
  // black and leave it.
  for (int64_t r = 0; r < dyDst; ++r) {
    const int64_t y = yDst + r;
    if (y < 0 || y >= Dest->Height()) continue;
    const int64_t my = yMask + r * dyMask / dyDst;
    if (my < 0 || my >= fHeight) continue;
    const uint8_t* m = RowPtr(int32_t(my));
    uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(int32_t(y)));
    for (int64_t c = 0; c < dxDst; ++c) {
      const int64_t x = xDst + c;
      const int64_t mx = xMask + c * dxMask / dxDst;
      if (x < 0 || x >= Dest->Width() || mx < 0 || mx >= fWidth) continue;
      if (!(m[mx >> 3] & (0x80 >> (mx & 7)))) continue;
      // XOR with 0xFF on the three colour bytes means that a second call with the same arguments
      // and mask restores the bitmap; a fourth byte is not touched.
      for (int32_t k = 0; k < 3; ++k)
        d[x * bytes + k] ^= 0xFF;
    }
  }
}

void TIEMask::DrawOuter(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                        int32_t xMask, int32_t yMask, int32_t dxMask, int32_t dyMask, int32_t AlphaBlend,
                        TColor Color) {
  if (!Dest || dxDst < 1 || dyDst < 1 || IsEmpty() || fWidth < 1 || fHeight < 1) return;
  const int32_t bytes = DrawableBytes(Dest);
  if (bytes == 0) return;
  // A window starting above or left of the destination: cut the part that would fall outside.
  if (yDst < 0) {
    // The cut is measured at the old scale, so it must be computed before the sizes change. With
    // yDst = -50, dyDst = 200 and dyMask = 100 it is 25 mask rows: the window then starts 25 rows
    // lower, with dyMask = 75 and dyDst = 150.
    const int64_t cut = IERound(-double(yDst) * (double(dyMask) / dyDst));
    yMask = int32_t(yMask + cut);
    dyMask = int32_t(dyMask - cut);
    dyDst += yDst;
    yDst = 0;
  }
  if (xDst < 0) {
    const int64_t cut = IERound(-double(xDst) * (double(dxMask) / dxDst));
    xMask = int32_t(xMask + cut);
    dxMask = int32_t(dxMask - cut);
    dxDst += xDst;
    xDst = 0;
  }
  if (dxDst < 1 || dyDst < 1 || dxMask < 1 || dyMask < 1) return;
  StretchMaskBits(xMask, yMask, dxMask, dyMask, dxDst, dyDst);
  const int64_t stepX = StretchStep(dxMask, dxDst), stepY = StretchStep(dyMask, dyDst);
  const int32_t dw = Dest->Width(), dh = Dest->Height();
  // The range covers the whole mask rather than the selection's box, since the unselected pixels
  // are the ones painted. A window that starts above the mask, with yMask negative, skips the
  // display rows before mask row 0.
  const int64_t r0 = std::max<int64_t>((int64_t(-yMask) << kShift) / stepY, 0);
  const int64_t r1 =
      std::min<int64_t>({((int64_t(fHeight) - yMask) << kShift) / stepY + 1, dyDst - 1, dh - 1});
  const int64_t c0 = std::max<int64_t>((int64_t(-xMask) << kShift) / stepX, 0);
  const int64_t c1 =
      std::min<int64_t>({((int64_t(fWidth) - xMask) << kShift) / stepX + 1, dxDst - 1, dw - 1});
  const TRGB color = ColorToRGBRecord(Color);
  const double a = AlphaBlend / 255.0;
  const uint8_t target[3] = {color.b, color.g, color.r};
  for (int64_t r = r0; r <= r1; ++r) {
    const int64_t y = yDst + r;
    if (y >= dh) break;
    uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(int32_t(y)));
    for (int64_t c = c0; c <= c1; ++c) {
      const int64_t x = xDst + c;
      if (x >= dw) break;
      if (TmpSelected(int32_t(c), int32_t(r))) continue;
      uint8_t* p = d + x * bytes;
      // -1 is a mode, not a weight: pixels whose row and column have the same parity turn grey, in
      // a checkerboard counted from the window's corner.
      if (AlphaBlend == -1) {
        if (((r ^ c) & 1) == 0) p[0] = p[1] = p[2] = 97;
      } else {
        // AlphaBlend 0 keeps the pixel and 255 replaces it with Color. At 128 a byte of 200
        // blended towards 0 gives 99.6, truncated to 99.
        for (int32_t k = 0; k < 3; ++k)
          p[k] = uint8_t(std::clamp<int64_t>(IETrunc(p[k] * (1 - a) + target[k] * a), 0, 255));
      }
    }
  }
}
