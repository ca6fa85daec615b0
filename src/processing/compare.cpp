// Comparison engines: grey similarity, image quality figures and histogram similarity.
#include "processing/compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"

namespace {

// The grey weights as per-channel tables, read once per comparison.
class TGrayTables {
public:
  // The settings are read here once, so both images of a comparison are weighted alike. Entries
  // stay undivided products, which leaves a single truncation to Gray.
  TGrayTables() {
    TIEGlobalSettings* s = IEGlobalSettings();
    for (int32_t v = 0; v < 256; ++v) {
      fR[size_t(v)] = v * s->RedToGrayCoef();
      fG[size_t(v)] = v * s->GreenToGrayCoef();
      fB[size_t(v)] = v * s->BlueToGrayCoef();
    }
  }
  int32_t Gray(uint8_t r, uint8_t g, uint8_t b) const {
    // The three products are added before the division, so rounding happens once: with weights 30,
    // 59 and 11, the colour (10, 20, 30) gives (300 + 1180 + 330) / 100 = 18. The clamp covers
    // weights that do not add up to 100 and keeps greys usable as bytes.
    return std::clamp((fR[r] + fG[g] + fB[b]) / 100, 0, 255);
  }

private:
  std::array<int32_t, 256> fR{}, fG{}, fB{};
};

// An area of a bitmap: origin and size, already inside it.
struct TArea {
  // All zeros stands for an empty area, which callers detect by its size.
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// Takes 64-bit values so that origin plus size cannot overflow for 32-bit input. The far edge is
// measured from the uncut origin: x = -5 with w = 20 leaves columns 0 to 14, a width of 15.
// Negative sizes count as zero.
TArea CutToBitmap(TIEBitmap* b, int64_t x, int64_t y, int64_t w, int64_t h) {
  const int64_t l = std::max<int64_t>(x, 0), t = std::max<int64_t>(y, 0);
  const int64_t r = std::min<int64_t>(x + std::max<int64_t>(w, 0), b->Width());
  const int64_t bt = std::min<int64_t>(y + std::max<int64_t>(h, 0), b->Height());
  if (r <= l || bt <= t) return {};
  return {int32_t(l), int32_t(t), int32_t(r - l), int32_t(bt - t)};
}

// The greys of Count pixels of row y, from column x0, Step apart; composed over white when
// Alpha is set and the bitmap has an alpha channel.
void GrayRow(TIEBitmap* b, const TGrayTables& t, int32_t x0, int32_t y, int32_t Count, int32_t Step, bool Alpha,
             std::vector<int32_t>& Out) {
  // The caller passes the same vector for every row, so its storage is reused.
  Out.resize(size_t(Count));
  if (b->PixelFormat() == ie24RGB) {
    // Pixels are three bytes in the order blue, green, red, hence p[2] for red below.
    const auto* row = static_cast<const uint8_t*>(b->GetScanLine(y)) + int64_t(x0) * 3;
    for (int32_t i = 0; i < Count; ++i) {
      const uint8_t* p = row + int64_t(i) * Step * 3;
      Out[size_t(i)] = t.Gray(p[2], p[1], p[0]);
    }
  } else {
    for (int32_t i = 0; i < Count; ++i) {
      const TRGB c = b->GetPixels(x0 + i * Step, y);
      Out[size_t(i)] = t.Gray(c.r, c.g, c.b);
    }
  }
  TIEBitmap* alpha = Alpha ? b->AlphaChannelOpt() : nullptr;
  // A channel of another size than its image is not trusted with the image's columns.
  if (!alpha || alpha->Width() != b->Width() || alpha->Height() != b->Height()) return;
  const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y)) + x0;
  for (int32_t i = 0; i < Count; ++i) {
    // Alpha 255 keeps the grey and alpha 0 gives 255. For grey 55 at alpha 128, (127 x 200 + 127)
    // / 255 = 100 is added, giving 155.
    int32_t& g = Out[size_t(i)];
    // (255 - a)(255 - g) / 255 is never halfway between integers: 255 is odd.
    g += ((255 - a[int64_t(i) * Step]) * (255 - g) + 127) / 255;
  }
}

} // namespace

double _IECompareBitmaps(TIEBitmap* Bitmap1, int32_t x1, int32_t y1, double Coverage, bool CheckAlpha,
                         TIEBitmap* DiffBitmap, int32_t H2, int32_t W2, int32_t y2, int32_t x2, TIEBitmap* Bitmap2,
                         int32_t H1, int32_t W1) {
  // Written as a negated test so that a NaN Coverage is refused too.
  if (!Bitmap1 || !Bitmap2 || !(Coverage > 0) || !std::isfinite(Coverage)) return 0;
  // Each area is cut on its own, and pixels are then paired from the two cut corners. An origin of
  // -5 in one image therefore does not shift the other.
  const TArea a1 = CutToBitmap(Bitmap1, x1, y1, W1, H1), a2 = CutToBitmap(Bitmap2, x2, y2, W2, H2);
  const int32_t W = std::min(a1.w, a2.w), H = std::min(a1.h, a2.h);
  if (W <= 0 || H <= 0) return 0;
  TIEBitmap* diff = nullptr;
  // A difference bitmap that is one of the compared images would be overwritten while read.
  if (DiffBitmap && DiffBitmap != Bitmap1 && DiffBitmap != Bitmap2 &&
      (DiffBitmap->PixelFormat() == ie8g || DiffBitmap->PixelFormat() == ie8p)) {
    diff = DiffBitmap;
    // The old contents and size are lost here, but the pixel format is kept. The fill below
    // matters because skipped rows and columns are never written and stay 255.
    diff->Allocate(W, H, diff->PixelFormat());
    for (int32_t y = 0; y < H; ++y)
      std::fill_n(static_cast<uint8_t*>(diff->GetScanLine(y)), W, uint8_t(255));
  }
  // Only the longer side is subsampled.
  const double inv = 1.0 / Coverage;
  // An area 100 wide and 400 tall at Coverage 0.25 gets ystep 4, so 100 of its rows are read in
  // full. A square area thins its columns instead.
  int32_t xstep = 1, ystep = 1;
  if (H > W && inv < H)
    ystep = int32_t(std::ceil(inv));
  else if (H <= W && inv < W)
    xstep = int32_t(std::ceil(inv));
  // Rounded up so the last partial step still counts: W = 10 with xstep 4 reads columns 0, 4 and
  // 8, and the last index stays below W.
  const int32_t count = (W + xstep - 1) / xstep;
  const TGrayTables tables;
  std::vector<int32_t> g1, g2;
  // 64 bits are needed: 32 would overflow from about 16.8 million pixels that differ by 255.
  uint64_t sum = 0;
  for (int32_t y = 0; y < H; y += ystep) {
    GrayRow(Bitmap1, tables, a1.x, a1.y + y, count, xstep, CheckAlpha, g1);
    GrayRow(Bitmap2, tables, a2.x, a2.y + y, count, xstep, CheckAlpha, g2);
    uint8_t* d = diff ? static_cast<uint8_t*>(diff->GetScanLine(y)) : nullptr;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t v = std::abs(g1[size_t(i)] - g2[size_t(i)]);
      sum += uint64_t(v);
      // The difference is stored at its true column within the area, not packed. It fits a byte
      // because both greys lie in 0..255.
      if (d) d[int64_t(i) * xstep] = uint8_t(v);
    }
  }
  // At Coverage 1, 100 pixels that each differ by 51 sum to 5100, or 20 full differences, so the
  // result is 1 - 20 / 100 = 0.8.
  return 1.0 - (double(sum) / 255.0) / (double(W) * double(H) * Coverage);
}

double _IECompareWith(TIEBitmap* Bitmap1, TIEBitmap* Bitmap2, TIEBitmap* DiffBitmap, bool CheckAlpha,
                      double Coverage) {
  if (!Bitmap1 || !Bitmap2) return 0;
  // The second area's arguments run height, width, y, x, and its bitmap follows them. Most are
  // plain int32_t, so a swapped pair would compile unnoticed.
  return _IECompareBitmaps(Bitmap1, 0, 0, Coverage, CheckAlpha, DiffBitmap, Bitmap2->Height(), Bitmap2->Width(), 0,
                           0, Bitmap2, Bitmap1->Height(), Bitmap1->Width());
}

double _IECompareRectWith(TIEBitmap* Bitmap1, const TRect& Rect1, TIEBitmap* Bitmap2, const TRect& Rect2,
                          TIEBitmap* DiffBitmap, double Coverage) {
  // Sides are subtracted in 64 bits, so extreme coordinates cannot overflow. A reversed rectangle
  // gets size 0 and so a result of 0. Null bitmaps are left to the callee, as nothing here
  // dereferences them.
  return _IECompareBitmaps(Bitmap1, Rect1.Left, Rect1.Top, Coverage, false, DiffBitmap,
                           int32_t(std::clamp<int64_t>(int64_t(Rect2.Bottom) - Rect2.Top, 0, INT32_MAX)),
                           int32_t(std::clamp<int64_t>(int64_t(Rect2.Right) - Rect2.Left, 0, INT32_MAX)), Rect2.Top,
                           Rect2.Left, Bitmap2,
                           int32_t(std::clamp<int64_t>(int64_t(Rect1.Bottom) - Rect1.Top, 0, INT32_MAX)),
                           int32_t(std::clamp<int64_t>(int64_t(Rect1.Right) - Rect1.Left, 0, INT32_MAX)));
}

bool _IEComputeImageEquality(TIEBitmap* Bitmap1, TIEBitmap* Bitmap2, double& psnr_min, double& psnr_max,
                             double& mse_min, double& mse_max, double& rmse_min, double& rmse_max, double& pae_min,
                             double& pae_max, double& mae_min, double& mae_max) {
  // These checks come before any output is assigned, which keeps the caller's values intact on
  // failure.
  if (!Bitmap1 || !Bitmap2 || Bitmap1->PixelFormat() != ie24RGB || Bitmap2->PixelFormat() != ie24RGB) return false;
  const int32_t w = Bitmap1->Width(), h = Bitmap1->Height();
  if (w != Bitmap2->Width() || h != Bitmap2->Height() || w <= 0 || h <= 0) return false;
  // Blue, green, red: exact integer sums (24-bit pixels cannot overflow 64 bits here).
  uint64_t sumAbs[3] = {0, 0, 0}, sumSq[3] = {0, 0, 0};
  int32_t peak[3] = {0, 0, 0};
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const uint8_t*>(Bitmap1->GetScanLine(y));
    const auto* q = static_cast<const uint8_t*>(Bitmap2->GetScanLine(y));
    uint64_t ra[3] = {0, 0, 0}, rs[3] = {0, 0, 0};
    int32_t rp[3] = {0, 0, 0};
    // x counts bytes, not pixels, and is 64-bit because three times the width may exceed 32 bits.
    for (int64_t x = 0; x < int64_t(w) * 3; x += 3)
      for (int c = 0; c < 3; ++c) {
        const int32_t d = int32_t(q[x + c]) - int32_t(p[x + c]);
        const int32_t m = d < 0 ? -d : d;
        ra[c] += uint32_t(m);
        rs[c] += uint32_t(d * d);
        rp[c] = std::max(rp[c], m);
      }
    for (int c = 0; c < 3; ++c) {
      sumAbs[c] += ra[c];
      sumSq[c] += rs[c];
      peak[c] = std::max(peak[c], rp[c]);
    }
  }
  // Starting values for fold: 1e9 lies above any figure 8-bit channels can give, and no figure is
  // negative, so 0 suits the maxima.
  psnr_min = mse_min = rmse_min = pae_min = mae_min = 1e9;
  psnr_max = mse_max = rmse_max = pae_max = mae_max = 0;
  const auto fold = [](double v, double& lo, double& hi) {
    if (v > hi) hi = v;
    if (!(v > lo)) lo = v;
  };
  const double n = double(w) * double(h);
  bool same = true;
  for (int c = 0; c < 3; ++c) {
    const double mse = double(sumSq[c]) / n;
    // The zero case avoids dividing by zero. It also means that one identical channel pulls
    // psnr_min down to 0, so a low minimum need not mean a poor match.
    fold(mse == 0 ? 0.0 : 20.0 * std::log10(255.0 / std::sqrt(mse)), psnr_min, psnr_max);
    fold(mse, mse_min, mse_max);
    fold(std::sqrt(mse), rmse_min, rmse_max);
    fold(double(peak[c]), pae_min, pae_max);
    fold(double(sumAbs[c]) / n, mae_min, mae_max);
    // Equality rests on the integer peak, not on the floating-point figures, so it is exact.
    if (peak[c] != 0) same = false;
  }
  return same;
}

double _IEHistogramDistance(const TIEHistogram& A, const TIEHistogram& B, TIECmpMode Mode, int32_t Channel) {
  const size_t n = std::min(A.size(), B.size());
  if (n == 0) return 1;
  // Counters are widened to signed 64 bits so that their differences can go negative. Any channel
  // number other than 0 to 2 reads grey.
  const auto at = [Channel](const TIEHistogram& h, size_t i) -> int64_t {
    const THistogramItem& it = h[i];
    switch (Channel) {
    case 0:
      return it.R;
    case 1:
      return it.G;
    case 2:
      return it.B;
    default:
      return it.Gray;
    }
  };
  switch (Mode) {
  case iecmpHamming: {
    size_t differ = 0;
    for (size_t i = 0; i < n; ++i)
      differ += at(A, i) != at(B, i);
    return double(differ) / double(n);
  }
  case iecmpCovariance: {
    // The means need a full pass of their own before the products can be taken.
    long double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) {
      ma += at(A, i);
      mb += at(B, i);
    }
    ma /= n;
    mb /= n;
    // A running mean of the products: after step i, c is the average of the first i + 1. Series 1,
    // 3 and 2, 6 have means 2 and 4 and products 2 and 2, giving 2.
    long double c = 0;
    for (size_t i = 0; i < n; ++i)
      c += ((at(A, i) - ma) * (at(B, i) - mb) - c) / (long double)(i + 1);
    return double(c);
  }
  default: {
    long double sum = 0;
    int64_t hi = 0, lo = INT64_MAX;
    for (size_t i = 0; i < n; ++i) {
      const int64_t a = at(A, i), b = at(B, i);
      sum += (long double)(a - b) * (long double)(a - b);
      hi = std::max({hi, a, b});
      lo = std::min({lo, a, b});
    }
    // Every counter equal in both: the histograms are the same.
    if (hi == lo) return 0;
    // Counters 0, 10 against 10, 0 give sqrt(200 / 2) / 10 = 1, the largest possible value. The
    // return above keeps the divisor from being zero.
    return double(std::sqrt(sum / n) / (long double)(hi - lo));
  }
  }
}

double _IECompareHistograms(TIEBitmap* Bitmap1, TIEBitmap* Bitmap2, TIECmpMode Mode, bool GrayScale) {
  if (!Bitmap1 || !Bitmap2) return 0;
  const int32_t w = std::min(Bitmap1->Width(), Bitmap2->Width()), h = std::min(Bitmap1->Height(), Bitmap2->Height());
  if (w <= 0 || h <= 0) return 0;
  const auto histogram = [w, h](TIEBitmap* b) {
    std::unique_ptr<TIEBitmap> copy;
    // Conversion works on a private copy, so the caller's bitmap keeps its format. The copy is
    // declared outside this block because b points into it until the histogram is done.
    if (b->PixelFormat() != ie24RGB) {
      copy = std::make_unique<TIEBitmap>(b);
      copy->SetPixelFormat(ie24RGB);
      b = copy.get();
    }
    TIEHistogram hist;
    _IEComputeHistogram(b, 0, 0, w, h, nullptr, THistogramKind{hkRed, hkGreen, hkBlue, hkGray}, hist);
    return hist;
  };
  // Both histograms cover the same w x h pixels, so their counters compare directly without
  // scaling.
  const TIEHistogram a = histogram(Bitmap1), b = histogram(Bitmap2);
  if (GrayScale) return 1 - _IEHistogramDistance(a, b, Mode, 3);
  return 1 - (_IEHistogramDistance(a, b, Mode, 0) + _IEHistogramDistance(a, b, Mode, 1) +
              _IEHistogramDistance(a, b, Mode, 2)) /
                 3;
}
