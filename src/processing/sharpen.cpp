// Sharpening. The neighbourhood mean leaves out the centre row and column, so it is the window's
// sum minus the centre row's and column's sums plus the centre pixel: integral images (64-bit)
// give it in constant time per pixel.
#include "processing/sharpen.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/edges.h"
#include "processing/filter_progress.h"
#include "processing/gaussian_blur.h"

namespace {

// Channel sums of an image of Bpp bytes a pixel (b, g, r first): the whole table over the
// window, the row segment and the column segment through the centre.
class TWindowSums {
public:
  // Pixels are copied as well as summed, so callers can overwrite the bitmap while Mean and Px
  // keep answering from the original. A fourth byte per pixel is left out.
  TWindowSums(TIEBitmap* b, int32_t Bpp) : fW(b->Width()), fH(b->Height()) {
    fPix.resize(size_t(int64_t(fW) * fH * 3));
    for (int32_t y = 0; y < fH; ++y) {
      const auto* p = static_cast<const uint8_t*>(b->GetScanLine(y));
      uint8_t* d = fPix.data() + int64_t(y) * fW * 3;
      for (int32_t x = 0; x < fW; ++x, p += Bpp, d += 3)
        d[0] = p[0], d[1] = p[1], d[2] = p[2];
    }
    // fI[(y) * (W + 1) + x] = sum over rows < y, columns < x.
    fI.assign(size_t(int64_t(fW + 1) * (fH + 1) * 3), 0);
    // Row sums have one extra column and column sums one extra row, both zero, so a segment
    // starting at the image edge needs no special case.
    fRow.assign(size_t(int64_t(fW + 1) * fH * 3), 0);
    fCol.assign(size_t(int64_t(fH + 1) * fW * 3), 0);
    for (int32_t y = 0; y < fH; ++y)
      for (int32_t x = 0; x < fW; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          const int64_t v = Px(x, y)[c];
          // The areas above and to the left both contain the diagonal block, so it is subtracted
          // once.
          I(x + 1, y + 1, c) = v + I(x, y + 1, c) + I(x + 1, y, c) - I(x, y, c);
          fRow[size_t((int64_t(y) * (fW + 1) + x + 1) * 3 + c)] = fRow[size_t((int64_t(y) * (fW + 1) + x) * 3 + c)] + v;
          fCol[size_t((int64_t(y + 1) * fW + x) * 3 + c)] = fCol[size_t((int64_t(y) * fW + x) * 3 + c)] + v;
        }
  }
  const uint8_t* Px(int32_t x, int32_t y) const { return fPix.data() + (int64_t(y) * fW + x) * 3; }
  // The mean of (x, y) at radius r, per channel.
  void Mean(int32_t x, int32_t y, int32_t r, int32_t out[3]) const {
    // The window is cut at the image edges, and the pixel count shrinks with it.
    const int32_t xa = std::max(0, x - r), xb = std::min(fW - 1, x + r);
    const int32_t ya = std::max(0, y - r), yb = std::min(fH - 1, y + r);
    // Columns less one times rows less one, which is the number of pixels off the centre row and
    // column: 4 for an interior pixel at r = 1, 1 in an image corner.
    const int64_t count = int64_t(xb - xa) * (yb - ya);
    for (int32_t c = 0; c < 3; ++c) {
      // Radius 0 or an image one pixel wide or high leaves nothing to average; this avoids
      // dividing by zero.
      if (count == 0) {
        out[c] = 0;
        continue;
      }
      const int64_t all = I(xb + 1, yb + 1, c) - I(xa, yb + 1, c) - I(xb + 1, ya, c) + I(xa, ya, c);
      const int64_t row = fRow[size_t((int64_t(y) * (fW + 1) + xb + 1) * 3 + c)] - fRow[size_t((int64_t(y) * (fW + 1) + xa) * 3 + c)];
      const int64_t col = fCol[size_t((int64_t(yb + 1) * fW + x) * 3 + c)] - fCol[size_t((int64_t(ya) * fW + x) * 3 + c)];
      // The centre is in both the row and the column, so it was subtracted twice and is added back
      // once. For a 3 x 3 window of 10s around a 50: 130 - 70 - 70 + 50 = 40, and 40 / 4 = 10.
      out[c] = int32_t((all - row - col + Px(x, y)[c]) / count);
    }
  }

private:
  int64_t& I(int32_t x, int32_t y, int32_t c) { return fI[size_t((int64_t(y) * (fW + 1) + x) * 3 + c)]; }
  int64_t I(int32_t x, int32_t y, int32_t c) const { return fI[size_t((int64_t(y) * (fW + 1) + x) * 3 + c)]; }
  int32_t fW, fH;
  std::vector<uint8_t> fPix;
  std::vector<int64_t> fI, fRow, fCol;
};

// Moves a value away from the mean by k times their difference: 100 against a mean of 90 at k =
// 0.5 gives 105. Clamping to -1..256 first lets huge results survive the narrowing to int32_t and
// still saturate at 0 or 255.
inline uint8_t Push(int32_t p, int32_t mean, double k) {
  return uint8_t(ClampToByte(int32_t(std::clamp<int64_t>(IETrunc(p + (p - mean) * k), -1, 256))));
}

} // namespace

void _IESharpen(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Intensity,
                int32_t Neighbourhood, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie32RGB) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const int32_t bpp = pf == ie24RGB ? 3 : 4;
  // Neighbourhood is a window width: 3 gives radius 1, while 4 and 5 both give 2.
  const int32_t r = Neighbourhood / 2;
  const double k = Intensity / 10.0;
  // Built from the whole bitmap, so pixels outside the rectangle still count in the means near its
  // border. It must come before the loop, which writes in place.
  const TWindowSums sums(Bitmap, bpp);
  TIEFilterProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      int32_t mean[3];
      sums.Mean(x, y, r, mean);
      const uint8_t* p = sums.Px(x, y);
      uint8_t* d = row + int64_t(x) * bpp;
      // Three channels only; the fourth byte of ie32RGB keeps its value.
      for (int32_t c = 0; c < 3; ++c)
        d[c] = Push(p[c], mean[c], k);
    }
    progress.Done(int64_t(y) - y1 + 1);
  }
}

void _IEUnsharpMask(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius, double Amount,
                    double Threshold, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  // Compared with twice the difference below, so a Threshold of 0.1 (25.5) needs a difference of
  // at least 13, and 0 lets everything through.
  const double thr = Threshold * 255;
  TIEBitmap blurred;
  blurred.Allocate(Bitmap->Width(), Bitmap->Height(), ie24RGB);
  // The full image is copied, not just the rectangle, so the blur near the rectangle's border
  // draws on real neighbours.
  Bitmap->CopyRectTo(&blurred, 0, 0, 0, 0, Bitmap->Width(), Bitmap->Height(), false);
  _IEGaussianBlur(&blurred, Sender, OnProgress, Radius);
  // Counts bytes, not pixels: channels are tested separately, and one may change while its
  // neighbours stay.
  const int64_t n = (int64_t(x2) - x1 + 1) * 3;
  for (int32_t y = y1; y <= y2; ++y) {
    const uint8_t* q = static_cast<const uint8_t*>(blurred.GetScanLine(y)) + int64_t(x1) * 3;
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * 3;
    for (int64_t t = 0; t < n; ++t) {
      const int32_t d = int32_t(p[t]) - int32_t(q[t]);
      // With p = 120, q = 100 and Amount 0.5 the difference of 20 adds 10, giving 130.
      if (std::fabs(2.0 * d) >= thr)
        p[t] = uint8_t(std::clamp<int64_t>(p[t] + IERound(d * Amount), 0, 255));
    }
  }
}

void _IEAutoSharp(TIEBitmap* Bitmap, int32_t Intensity, TObject* Sender, const TIEProgressEvent& OnProgress,
                  double Rate) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap edges;
  TProgressRec silent;
  // The edge map is taken from the untouched bitmap, before the loop below starts changing it.
  _IEShenCastan(Bitmap, &edges, 7, Rate, 0.9, 0, true, silent);
  // One byte per pixel is what the copy into edge relies on.
  edges.SetPixelFormat(ie8g);
  // Blurring spreads the map, so the strength changes gradually between neighbouring pixels.
  _IEGaussianBlur(&edges, nullptr, nullptr, 4.0);
  std::vector<uint8_t> edge(size_t(int64_t(W) * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const uint8_t*>(edges.GetScanLine(y));
    std::copy(r, r + W, edge.data() + int64_t(y) * W);
  }
  const TWindowSums sums(Bitmap, 3);
  int32_t last = -1;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      // Strength falls as the map value rises: 0 gives the full Intensity, 255 gives 0, and 55
      // with Intensity 50 gives 39.
      const int64_t i = IERound((255 - edge[size_t(int64_t(y) * W + x)]) / 255.0 * Intensity);
      int32_t mean[3];
      // Radius 2 is a 5 x 5 window, averaging 16 pixels away from the image edges.
      sums.Mean(x, y, 2, mean);
      const uint8_t* p = sums.Px(x, y);
      for (int32_t c = 0; c < 3; ++c)
        row[int64_t(x) * 3 + c] =
            uint8_t(std::clamp<int64_t>(IETrunc(p[c] + double((int64_t(p[c]) - mean[c]) * i) / 10), 0, 255));
    }
    // Uses the row index, not the rows done, so the last value reported stays below 100.
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(y) * 100 / H), last, OnProgress);
  }
}
