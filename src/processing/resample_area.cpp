/*
 * Scales a bitmap by weighting source samples with the area they share with each destination
 * pixel, interpolating along enlarged axes. The entry points check the bitmaps and pick a
 * TAreaResizer for the sample type and channel count; its Run then walks the source once, top to
 * bottom. Source rows sit in four rotating buffers, and horizontal strips add up in one
 * accumulator row that is scaled, rounded and written when a destination row ends.
 */
#include "processing/resample_area.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"

// w1 weighs the two samples within distance 1 of t, w2 the two outer ones, whose weights are never
// positive. At t = 0 only p0 counts; at t = 0.5 the inner weights are 0.625 and the outer ones
// -0.125.
double _IECubicInterpolate(int32_t pm1, int32_t p0, int32_t p1, int32_t p2, double t, double Lo, double Hi) {
  auto w1 = [](double d) { return d * d * d - 2 * d * d + 1; };
  auto w2 = [](double d) { return -d * d * d + 5 * d * d - 8 * d + 4; };
  double r = p0 * w1(std::fabs(t)) + p1 * w1(std::fabs(t - 1)) + p2 * w2(std::fabs(t - 2)) + pm1 * w2(std::fabs(t + 1));
  // The negative outer weights can overshoot: 0, 255, 255, 0 at t = 0.5 gives 318.75, which is cut
  // to Hi.
  if (r < Lo) r = Lo;
  if (r > Hi) r = Hi;
  return r;
}

namespace {

// A destination border within this distance after a source border counts as coming first.
constexpr double kTolerance = 0.0001;

// The lengths of the x segments: srcW + dstW borders, in order.
std::vector<double> SegmentLengths(int32_t srcW, int32_t dstW, double sx) {
  std::vector<double> len(size_t(srcW) + size_t(dstW));
  double pos = 0, prev = 0;
  int64_t ipos = 0;
  for (double& l : len) {
    double next;
    // Each step moves to the nearer of the next destination and source borders. For srcW = 3, dstW
    // = 2 (sx = 1.5) the lengths are 1, 0.5, 0.5, 1 and 0, the last because both borders meet at
    // 3.
    if (pos + sx <= double(ipos) + 1 + kTolerance) {
      pos += sx;
      next = pos;
    } else {
      ++ipos;
      next = double(ipos);
    }
    l = next - prev;
    prev = next;
  }
  return len;
}

template <typename T, int C>
class TAreaResizer {
public:
  TAreaResizer(TIEBitmap* src, TIEBitmap* dst, TIEBitmap* alpha, bool bicubic, double hi)
      : fSrc(src), fDst(dst), fAlpha(alpha), fBicubic(bicubic), fHi(hi), fSrcW(src->Width()), fSrcH(src->Height()),
        fDstW(dst->Width()), fDstH(dst->Height()) {
    fSx = double(fSrcW) / fDstW;
    fSy = double(fSrcH) / fDstH;
    // 0 enlarges both axes, 1 only x, 2 only y, 3 neither. A ratio of exactly 1 counts as not
    // enlarged, so that axis is not interpolated.
    fMode = fSx < 1 ? (fSy < 1 ? 0 : 1) : (fSy < 1 ? 2 : 3);
    fAlphaRule = C == 3 && sizeof(T) == 1 && !bicubic && fMode == 0 && fAlpha;
  }

  // Each turn of the loop adds one strip, down to the nearer of the next source and destination
  // row borders. It then either finishes the destination row or moves on one source row, so one
  // source row can feed several destination rows.
  void Run(const TIEProgressEvent& OnProgress, TObject* Sender) {
    const std::vector<double> len = SegmentLengths(fSrcW, fDstW, fSx);
    for (int k = 0; k < 4; ++k) {
      fRows[k].assign(size_t(fSrcW) * C, T(0));
      fAlphaRows[k].assign(size_t(fSrcW), 1.0);
      fSlot[k] = k;
    }
    // Slots: 0 previous, 1 current, 2 next, 3 next-but-one.
    Load(1, 0);
    if (fSrcH > 1) Load(2, 1);
    if (fSrcH > 2) Load(3, 2);
    std::vector<double> acc(size_t(fDstW) * C, 0.0);
    std::vector<T> out(size_t(fDstW) * C);
    // A destination pixel covers fSx x fSy source pixels, so this turns its area-weighted sum into
    // a mean.
    const double factor = 1 / (fSx * fSy);
    double ypos = 0, yprev = 0;
    int32_t iy = 0, rowsDone = 0, last = -1;
    while (rowsDone < fDstH) {
      double fy, h;
      // At the last source row the destination row always ends (whatever rounding drift says),
      // so the loop cannot run past the source.
      const bool rowEnds = ypos + fSy <= double(iy) + 1 + kTolerance || iy >= fSrcH - 1;
      if (rowEnds) {
        ypos += fSy;
        // fy is the strip's lower border within source row iy, used as the vertical interpolation
        // fraction; h is the strip's height, its vertical weight.
        fy = ypos - iy;
        h = ypos - yprev;
      } else {
        h = double(iy) + 1 - yprev;
        fy = 1.0;
      }
      yprev += h;
      AddRow(iy, fy, h, len, acc);
      if (rowEnds) {
        for (size_t k = 0; k < acc.size(); ++k) {
          const int64_t v = IERound(acc[k] * factor);
          out[k] = T(std::clamp<int64_t>(v, 0, int64_t(fHi)));
          acc[k] = 0;
        }
        std::copy(out.begin(), out.end(), static_cast<T*>(fDst->GetScanLine(rowsDone)));
        ++rowsDone;
        ReportProgress(Sender, int32_t(IETrunc(double(rowsDone) / fDstH * 100)), last, OnProgress);
      } else {
        // Only slot numbers rotate, no pixels move; the buffer of the row that drops out is reused
        // for the next load.
        const int freed = fSlot[0];
        fSlot[0] = fSlot[1];
        fSlot[1] = fSlot[2];
        fSlot[2] = fSlot[3];
        fSlot[3] = freed;
        ++iy;
        // Row iy + 2 exists only under this test. Near the bottom slot 3 keeps an outdated row,
        // which AddRow avoids by taking next for next2.
        if (iy + 1 < fSrcH - 1) Load(3, iy + 2);
      }
    }
  }

private:
  void Load(int slot, int32_t y) {
    const T* s = static_cast<const T*>(fSrc->GetScanLine(y));
    std::copy(s, s + int64_t(fSrcW) * C, fRows[fSlot[slot]].begin());
    std::vector<double>& a = fAlphaRows[fSlot[slot]];
    if (fAlpha) {
      const auto* ar = static_cast<const uint8_t*>(fAlpha->GetScanLine(y));
      for (int32_t x = 0; x < fSrcW; ++x) a[size_t(x)] = ar[x] / 255.0;
    }
  }

  // Adds one horizontal strip of height h (source row iy) to the accumulators.
  void AddRow(int32_t iy, double fy, double h, const std::vector<double>& len, std::vector<double>& acc) {
    const T* cur = fRows[fSlot[1]].data();
    const T* prev = iy > 0 ? fRows[fSlot[0]].data() : cur;
    const T* next = iy < fSrcH - 1 ? fRows[fSlot[2]].data() : cur;
    const T* next2 = iy + 1 < fSrcH - 1 ? fRows[fSlot[3]].data() : next;
    const double* aCur = fAlphaRows[fSlot[1]].data();
    const double* aNext = iy < fSrcH - 1 ? fAlphaRows[fSlot[2]].data() : aCur;
    const TRowSet rows{prev, cur, next, next2, aCur, aNext};
    double xpos = 0;
    int32_t ix = 0, d = 0;
    size_t s = 0;
    while (d < fDstW) {
      double fx;
      // Must stay the same test as in SegmentLengths, or s would pick the length of another
      // segment.
      const bool colEnds = xpos + fSx <= double(ix) + 1 + kTolerance;
      if (colEnds) {
        xpos += fSx;
        fx = xpos - ix;
      } else {
        fx = 1.0;
      }
      const double a = (s < len.size() ? len[s] : 0.0) * h;
      ++s;
      if (a != 0) {
        // Rounding drift can put the last destination border past the source, leaving ix at fSrcW.
        const int32_t X = std::min(ix, fSrcW - 1);
        double* dst = acc.data() + int64_t(d) * C;
        for (int ch = 0; ch < C; ++ch) dst[ch] += Sample(rows, X, ch, fx, fy) * a;
      }
      if (colEnds)
        ++d;
      else
        ++ix;
    }
  }

  struct TRowSet {
    const T *prev, *cur, *next, *next2;
    const double *aCur, *aNext;
  };

  double Sample(const TRowSet& r, int32_t X, int ch, double fx, double fy) const {
    const int32_t L = X > 0 ? X - 1 : X;
    const int32_t R = X < fSrcW - 1 ? X + 1 : X;
    const int32_t R2 = X + 1 < fSrcW - 1 ? X + 2 : R;
    auto at = [&](const T* row, int32_t col) { return int32_t(row[int64_t(col) * C + ch]); };
    auto cubicX = [&](const T* row) { return _IECubicInterpolate(at(row, L), at(row, X), at(row, R), at(row, R2), fx, 0, fHi); };
    switch (fMode) {
    case 0:
      if (fBicubic) {
        // Four rows are interpolated across, then their results down. The values in between are
        // rounded because _IECubicInterpolate takes integers.
        return _IECubicInterpolate(int32_t(IERound(cubicX(r.prev))), int32_t(IERound(cubicX(r.cur))),
                                   int32_t(IERound(cubicX(r.next))), int32_t(IERound(cubicX(r.next2))), fy, 0, fHi);
      } else {
        double p[4] = {double(at(r.cur, X)), double(at(r.cur, R)), double(at(r.next, X)), double(at(r.next, R))};
        if (fAlphaRule) AlphaRule(r, X, R, p);
        return (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[2] + fx * p[3]);
      }
    case 1:
      if (fBicubic) return cubicX(r.cur);
      return (1 - fx) * at(r.cur, X) + fx * at(r.cur, R);
    case 2:
      if (fBicubic) return _IECubicInterpolate(at(r.prev, X), at(r.cur, X), at(r.next, X), at(r.next2, X), fy, 0, fHi);
      return (1 - fy) * at(r.cur, X) + fy * at(r.next, X);
    default:
      return at(r.cur, X);
    }
  }

  // When the four neighbours differ in alpha, the colour of the last one (in the order current X,
  // current R, next X, next R) that is more opaque than some other one stands for all four.
  static void AlphaRule(const TRowSet& r, int32_t X, int32_t R, double p[4]) {
    const double a[4] = {r.aCur[X], r.aCur[R], r.aNext[X], r.aNext[R]};
    if (a[0] == a[1] && a[1] == a[2] && a[2] == a[3]) return;
    int k = -1;
    // k ends as the highest such index: alphas 0, 1, 1, 0 give k = 2, so the colour of next X is
    // used for all four.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (j != i && a[i] > a[j]) {
          k = i;
          break;
        }
    if (k < 0) return;
    const double v = p[k];
    p[0] = p[1] = p[2] = p[3] = v;
  }

  TIEBitmap* fSrc;
  TIEBitmap* fDst;
  TIEBitmap* fAlpha;
  bool fBicubic;
  double fHi;
  int32_t fSrcW, fSrcH, fDstW, fDstH;
  double fSx = 1, fSy = 1;
  int fMode = 3;
  bool fAlphaRule = false;
  std::array<std::vector<T>, 4> fRows;
  std::array<std::vector<double>, 4> fAlphaRows;
  // fSlot[role] is the index in fRows and fAlphaRows of the row in that role, so readers must go
  // through it.
  int fSlot[4] = {0, 1, 2, 3};
};

// Equal formats matter because rows are read and written with the same T and C; sizes above 0 keep
// the ratios finite and row 0 loadable.
bool Usable(TIEBitmap* Src, TIEBitmap* Dst) {
  return Src && Dst && Src->Width() > 0 && Src->Height() > 0 && Dst->Width() > 0 && Dst->Height() > 0 &&
         Src->PixelFormat() == Dst->PixelFormat();
}

} // namespace

void _IEBilinearBicubic8(TIEBitmap* Src, TIEBitmap* Dst, TIEBitmap* SrcAlpha, bool Bicubic,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Usable(Src, Dst)) return;
  // An alpha channel of another size or format cannot be read row by row alongside.
  if (SrcAlpha && (SrcAlpha->PixelFormat() != ie8g || SrcAlpha->Width() != Src->Width() ||
                   SrcAlpha->Height() != Src->Height()))
    SrcAlpha = nullptr;
  switch (Src->PixelFormat()) {
  case ie8g:
    TAreaResizer<uint8_t, 1>(Src, Dst, SrcAlpha, Bicubic, 255).Run(OnProgress, Sender);
    break;
  case ie24RGB:
    TAreaResizer<uint8_t, 3>(Src, Dst, SrcAlpha, Bicubic, 255).Run(OnProgress, Sender);
    break;
  case ie32RGB:
    TAreaResizer<uint8_t, 4>(Src, Dst, SrcAlpha, Bicubic, 255).Run(OnProgress, Sender);
    break;
  default:
    break;
  }
}

void _IEBilinearBicubic16(TIEBitmap* Src, TIEBitmap* Dst, bool Bicubic, const TIEProgressEvent& OnProgress,
                          TObject* Sender) {
  if (!Usable(Src, Dst)) return;
  switch (Src->PixelFormat()) {
  case ie16g:
    // Without an alpha bitmap the alpha rows keep their initial 1.0 and the alpha rule stays off.
    TAreaResizer<uint16_t, 1>(Src, Dst, nullptr, Bicubic, 65535).Run(OnProgress, Sender);
    break;
  case ie48RGB:
    TAreaResizer<uint16_t, 3>(Src, Dst, nullptr, Bicubic, 65535).Run(OnProgress, Sender);
    break;
  default:
    break;
  }
}
