/*
 * Rewrites ie24RGB bitmaps in place with two filters that derive each pixel from a window around
 * it. The first slides a luminance histogram, channel sums and three rank trackers along each row,
 * then replaces, sharpens or thresholds the centre pixel. The second keeps running column sums of
 * lightness over an image padded by repeated edges and pulls each pixel's lightness towards a
 * wanted mean and spread. Both take their window data from a copy made beforehand, so rows already
 * written do not affect later ones.
 */
#include "processing/median_wallis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "core/rounding.h"

namespace {

// The weights add up to 256, so the shift gives 0..255 and the result can index a 256-entry
// histogram.
inline int32_t Luma(const TRGB& p) {
  return (54 * p.r + 182 * p.g + 20 * p.b) >> 8;
}

// A luminance value kept at a fixed rank of a changing multiset: Value has
// Below <= Rank < Below + Hist[Value].
struct TRankTracker {
  // Rank counts from 0, so the median of nine values has rank 4. Below is the number of values
  // smaller than Value.
  int32_t Rank = 0, Value = 0;
  int64_t Below = 0;
  // Add and Remove correct only Below, for the present Value. The invariant may be broken until
  // Settle runs.
  void Add(int32_t L) {
    if (L < Value) ++Below;
  }
  void Remove(int32_t L) {
    if (L < Value) --Below;
  }
  // Moves Value down or up until the invariant holds again; Hist must already describe the new
  // window. With three values at 10, four at 20 and two at 30, rank 4 passes 10, where Below
  // becomes 3, and stops at 20 because 3 + 4 exceeds 4.
  void Settle(const int32_t* Hist) {
    while (Below > Rank && Value > 0) Below -= Hist[--Value];
    while (Value < 255 && Below + Hist[Value] <= Rank) Below += Hist[Value++];
  }
};

// Stores the rows without gaps, so pixel (x, y) lies at y * W + x.
std::vector<TRGB> CopyPixels(TIEBitmap* b) {
  const int32_t W = b->Width(), H = b->Height();
  std::vector<TRGB> px(size_t(int64_t(W) * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const TRGB*>(b->GetScanLine(y));
    std::copy(r, r + W, px.data() + int64_t(y) * W);
  }
  return px;
}

} // namespace

void _IEMedianFilter(TIEBitmap* Bitmap, int32_t WindowX, int32_t WindowY, TObject* Sender,
                     const TIEProgressEvent& OnProgress, TIEMedFilType MedianOp, int32_t Threshold,
                     int32_t Multiplier, int32_t Contrast, int32_t Brightness) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  if (WindowX < 1 || WindowY < 1) return;
  const int64_t n = int64_t(WindowX) * WindowY;
  // Later steps divide by n - 1, the number of pixels other than the centre.
  if (n < 2) return;
  Threshold = std::clamp(Threshold, 0, 100);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t hx = WindowX / 2, hy = WindowY / 2;
  // Brightness 50 adds nothing; 0 and 100 shift by -255 and 255.
  const double bright = (Brightness - 50) * 5.1;
  const int32_t thr = int32_t(IETrunc(Threshold * 2.56));
  // Ranks of the lower and upper quartile: a 3 by 3 window has n = 9, which gives 2 and 6.
  int64_t q1 = n / 4, q3 = 3 * (n / 4);
  if (MedianOp == mfMedianFilter) {
    // Threshold 50 keeps the quartile ranks; higher values lower q1. The second line uses the q1
    // just set, so the order matters: with n = 25 and Threshold 75, q1 is 6 - 3 = 3 and q3 is 18 +
    // 1 = 19.
    q1 = n / 4 - IETrunc((Threshold - 50) * 0.02 * double(n / 4));
    q3 = 3 * (n / 4) + IETrunc((Threshold - 50) * 0.02 * double(q1));
  }
  double b = 0, c = 0;
  if (MedianOp == mfSharpen) {
    // b - n equals (n - 1) * (4.36 - 0.04 * Multiplier), which vanishes at Multiplier 109.
    b = double(n - 1) * (6.36 - (1 + 0.04 * Multiplier)) + 1;
    if (std::fabs(b - double(n)) < 1e-6) return; // its divisor would be 0
    c = 1 / (b - double(n));
  } else if (MedianOp == mfEdgeExtract) {
    c = Contrast * 0.5 / double(n - 1);
  }
  const std::vector<TRGB> src = CopyPixels(Bitmap);
  auto px = [&](int32_t x, int32_t y) -> const TRGB& { return src[size_t(int64_t(y) * W + x)]; };
  const TRGB white{255, 255, 255}, black{0, 0, 0};
  // Edge extraction needs only the median and the centre's green, so it skips the costly window
  // search.
  const bool needsNearest = MedianOp != mfEdgeExtract;
  int32_t last = -1;
  auto progressAt = [&](int32_t y) {
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(y) * 100 / H) + 1, last, OnProgress);
  };
  std::vector<TRGB> out(static_cast<size_t>(W));
  for (int32_t y = 0; y < H; ++y) {
    // Rows where the window would reach outside the bitmap, and all rows of a bitmap narrower than
    // the window, are not filtered. They stay as they are, or turn white for edge extraction.
    const bool borderRow = y < hy || y >= H - hy || W < 2 * hx + 1;
    if (borderRow) {
      if (MedianOp == mfEdgeExtract) {
        auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
        std::fill(row, row + W, white);
      }
      progressAt(y);
      continue;
    }
    int32_t hist[256] = {};
    int64_t sum[3] = {0, 0, 0};
    auto addColumn = [&](int32_t x, int32_t sign) {
      for (int32_t yy = y - hy; yy <= y + hy; ++yy) {
        const TRGB& p = px(x, yy);
        hist[Luma(p)] += sign;
        sum[0] += sign * p.r;
        sum[1] += sign * p.g;
        sum[2] += sign * p.b;
      }
    };
    for (int32_t x = 0; x <= 2 * hx; ++x)
      addColumn(x, 1);
    TRankTracker ranks[3];
    ranks[0].Rank = int32_t(q1);
    ranks[1].Rank = int32_t(n / 2);
    ranks[2].Rank = int32_t(q3);
    for (TRankTracker& t : ranks)
      t.Settle(hist);
    // The output row starts as the source row, so the hx columns at either end, which the loop
    // below never visits, keep their pixels or become white.
    for (int32_t x = 0; x < W; ++x)
      out[size_t(x)] = MedianOp == mfEdgeExtract && (x < hx || x >= W - hx) ? white : px(x, y);
    for (int32_t x = hx; x < W - hx; ++x) {
      if (x > hx) {
        // The column leaving on the left goes, the one entering on the right comes.
        for (int32_t yy = y - hy; yy <= y + hy; ++yy) {
          const int32_t lo = Luma(px(x - hx - 1, yy)), li = Luma(px(x + hx, yy));
          // The trackers compare with their old Value, so they are corrected before anything moves
          // it. The histogram is updated next, and Settle comes last because it walks the new
          // counts.
          for (TRankTracker& t : ranks) {
            t.Remove(lo);
            t.Add(li);
          }
        }
        addColumn(x - hx - 1, -1);
        addColumn(x + hx, 1);
        for (TRankTracker& t : ranks)
          t.Settle(hist);
      }
      const int32_t Q1 = ranks[0].Value, M = ranks[1].Value, Q3 = ranks[2].Value;
      const TRGB& P = px(x, y);
      TRGB C = P;
      if (needsNearest) {
        // The window's pixel nearest the mean of the others (first one wins).
        const double inv = 1.0 / double(n - 1);
        const int32_t mr = ClampToByte(int32_t(IETrunc(double(sum[0] - P.r) * inv)));
        const int32_t mg = ClampToByte(int32_t(IETrunc(double(sum[1] - P.g) * inv)));
        const int32_t mb = ClampToByte(int32_t(IETrunc(double(sum[2] - P.b) * inv)));
        int32_t best = INT32_MAX;
        // A distance of 0 cannot be beaten: the break leaves the row and the test of best ends the
        // outer loop.
        for (int32_t yy = y - hy; yy <= y + hy && best != 0; ++yy)
          for (int32_t xx = x - hx; xx <= x + hx; ++xx) {
            if (xx == x && yy == y) continue;
            const TRGB& t = px(xx, yy);
            const int32_t d = std::abs(t.r - mr) + std::abs(t.g - mg) + std::abs(t.b - mb);
            if (d < best) {
              best = d;
              C = t;
              if (d == 0) break;
            }
          }
      }
      TRGB& o = out[size_t(x)];
      switch (MedianOp) {
      case mfMedianFilter: {
        // The centre stays when all three channels lie within Q3 - Q1 of the median luminance.
        // With Q1 90, M 100 and Q3 120, a red of 110 passes and 140 does not. Threshold 0 makes
        // thr 0 and always takes C.
        const int32_t range = Q3 - Q1;
        const bool keep = thr != 0 && std::abs(P.g - M) < range && std::abs(P.r - M) < range &&
                          std::abs(P.b - M) < range;
        o = keep ? P : C;
        break;
      }
      case mfSharpen: {
        // Moves p away from q; equal values come out unchanged apart from bright, since c is 1 /
        // (b - n). With n = 9 and Multiplier 9, b is 41, and p = 120 with q = 100 gives 125.
        auto ch = [&](uint8_t p, uint8_t q) {
          return uint8_t(std::clamp<int64_t>(IETrunc((p * b - q * double(n)) * c + bright), 0, 255));
        };
        o = TRGB{ch(P.b, C.b), ch(P.g, C.g), ch(P.r, C.r)};
        break;
      }
      case mfEdgeExtract: {
        // Only green is compared with the median. With n = 9, Contrast 50, Brightness 50 and
        // Threshold 50, each level of difference counts 28.125: a green 5 above M gives 140 and
        // black, 4 above gives 112 and white.
        const int64_t v =
            std::clamp<int64_t>(IETrunc((double(P.g) * double(n) - double(M) * double(n)) * c + bright), 0, 255);
        o = 255 - v < thr ? black : white;
        break;
      }
      }
    }
    auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    std::copy(out.begin(), out.end(), row);
    if (y % 10 == 0) progressAt(y);
  }
}

void _IEWallisFilter(TIEBitmap* Bitmap, int32_t WinWidth, int32_t WinHeight, TObject* Sender,
                     const TIEProgressEvent& OnProgress, bool Thresholding, int32_t Limit, int32_t Edge,
                     int32_t InGain, int32_t StDev, int32_t Mean) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  constexpr int32_t kPad = 15;
  const int32_t PW = W + 2 * kPad, PH = H + 2 * kPad;
  const double base = std::min(PW, PH) - 1;
  // The window is a percentage of the smaller padded side, at least 21 pixels. A 471 by 471 image
  // has base 500, so 10 percent gives 50. Up to 30 pixels the padding lets the window fit around
  // every image pixel; wider windows leave an unfiltered margin.
  const int32_t wx = int32_t(std::clamp<int64_t>(IETrunc(WinWidth / 100.0 * base), 21, INT32_MAX / 4));
  const int32_t wy = int32_t(std::clamp<int64_t>(IETrunc(WinHeight / 100.0 * base), 21, INT32_MAX / 4));
  const int32_t hx = (wx + 1) / 2, hy = (wy + 1) / 2;
  const double md = Mean / 100.0, sd = StDev * 3 / 100.0, A = InGain, alpha = Edge / 100.0,
               smax = Limit * 6 / 100.0;
  // The lightness of every image pixel; the padded image repeats the edge pixels.
  std::vector<double> L(size_t(int64_t(W) * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      double h, s, l;
      IERGBToHSL(r[x], h, s, l);
      L[size_t(int64_t(y) * W + x)] = l;
    }
  }
  // Takes coordinates of the padded image.
  auto lp = [&](int32_t px, int32_t py) {
    return L[size_t(int64_t(std::clamp(py - kPad, 0, H - 1)) * W + std::clamp(px - kPad, 0, W - 1))];
  };
  const double area = double(wx) * double(wy);
  std::vector<long double> colSum(size_t(PW), 0), colSq(size_t(PW), 0);
  // Centres for which the whole window lies inside the padded image; when there are none, no pixel
  // is filtered.
  const int32_t fy0 = hy, fy1 = PH - 1 - hy, fx0 = hx, fx1 = PW - 1 - hx;
  const bool anyFiltered = fy0 <= fy1 && fx0 <= fx1;
  if (anyFiltered)
    for (int32_t py = fy0 - hy; py < fy0 - hy + wy; ++py)
      for (int32_t px = 0; px < PW; ++px) {
        const double v = lp(px, py);
        colSum[size_t(px)] += v;
        colSq[size_t(px)] += v * v;
      }
  int32_t last = -1;
  for (int32_t py = 0; py < PH; ++py) {
    const bool rowFiltered = anyFiltered && py >= fy0 && py <= fy1;
    // The column sums must move down one row for each filtered row, including those in the padding
    // that produce no output; otherwise the first image row would start with stale sums.
    if (rowFiltered && py > fy0) {
      const int32_t out = py - 1 - hy, in = py - hy + wy - 1;
      for (int32_t px = 0; px < PW; ++px) {
        const double vo = lp(px, out), vi = lp(px, in);
        colSum[size_t(px)] += vi - vo;
        colSq[size_t(px)] += vi * vi - vo * vo;
      }
    }
    if (py >= kPad && py < H + kPad) {
      const int32_t y = py - kPad;
      auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
      double sum = 0, sq = 0;
      bool started = false;
      for (int32_t px = kPad; px < W + kPad; ++px) {
        const int32_t x = px - kPad;
        const bool filtered = rowFiltered && px >= fx0 && px <= fx1;
        if (!filtered) {
          if (Thresholding) row[x] = TRGB{255, 255, 255};
          continue;
        }
        // Filtered pixels in a row are contiguous, so after one full sum each step needs only the
        // entering and the leaving column.
        if (!started) {
          for (int32_t c = px - hx; c < px - hx + wx; ++c) {
            sum += double(colSum[size_t(c)]);
            sq += double(colSq[size_t(c)]);
          }
          started = true;
        } else {
          // The row window moves one column right.
          const size_t in = size_t(px - hx + wx - 1), out = size_t(px - hx - 1);
          sum += double(colSum[in]) - double(colSum[out]);
          sq += double(colSq[in]) - double(colSq[out]);
        }
        const double s2 = sum, q2 = sq;
        const double m = s2 / area;
        // The 1 under the root also keeps a tiny negative variance from rounding from giving NaN.
        double s = std::sqrt(1 + q2 / area - m * m);
        s = std::min(s, smax);
        double h, sat, l;
        IERGBToHSL(row[x], h, sat, l);
        // The deviation from the local mean m is scaled by a gain, then added to a blend of m and
        // the wanted mean: Edge 0 keeps m, Edge 100 uses md. The small constant keeps the divisor
        // above 0 when InGain and StDev are both 0.
        double nl = (l - m) * (A * sd) / (A * s + sd + 0.00001) + (1 - alpha) * m + alpha * md;
        // std::clamp would let NaN through, so it is replaced first.
        if (std::isnan(nl)) nl = 1;
        nl = std::clamp(nl, 0.0, 1.0);
        if (Thresholding)
          row[x] = nl > 0.5 ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        else
          row[x] = IEHSLToRGB(h, sat, nl);
      }
    }
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(py) * 100 / PH) + 1, last, OnProgress);
  }
}
