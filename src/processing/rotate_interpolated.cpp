// Rotation by inverse mapping with bilinear or bicubic sampling (ie24RGB and 8-bit images).
//
// Each result pixel takes the source point that the rotation about the two centres maps it back
// to; the point comes from two tables per result column and two products per result row, and is
// then held in fixed point (rotate_kernels.h). Neighbours outside the source count as the
// background, which gives rotated edges a soft rim. Per result row, the columns that can see the
// source are found once (positions move monotonically along a row): the rest is filled with the
// background in one go, the pixels by the border take a per-pixel path, the inside a row kernel.
// Rows are split over the thread pool; each row is computed the same way whatever the split.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/rotate.h"
#include "processing/rotate_internal.h"
#include "processing/rotate_kernels.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Sampling of one rotation: Bits of fixed-point fraction, the interior a row kernel may take
// (see rotate_kernels.h) and the reach of the neighbours, as margins around the source.
struct TSampling {
  bool bicubic;
  int32_t bits;
  int32_t lo;      // interior: lo <= x0 (and y0)
  int32_t hiX;     // interior: x0 <= W - hiX
  int32_t hiY;     // interior: y0 <= H - hiY
  int32_t reachLo; // a neighbour can be inside only when x0 >= -reachLo
  int32_t reachHi; // ... and x0 <= W - 1 + reachHi
};

TSampling SamplingOf(TIEAntialiasMode Mode, int N) {
  if (Mode == ierBicubic) return {true, kIEBicubicBits, 1, N == 3 ? 5 : 3, 3, 2, 1};
  return {false, kIEBilinearBits, 0, N == 3 ? 3 : 2, 2, 1, 0};
}

// The source point of a result pixel times 2^Bits, rounded with halves to even: the only place
// positions are made, for the kernels and the per-pixel edge path alike.
inline int64_t FixedPos(double v, int32_t bits) {
  return int64_t(IERoundHalfEvenD(v * double(int64_t(1) << bits)));
}

inline void Intersect(int32_t& a0, int32_t& a1, int32_t b0, int32_t b1) {
  a0 = std::max(a0, b0);
  a1 = std::max(a0, std::min(a1, b1));
}

// The rotation of one source into one result: geometry, rows and background.
template <int N> struct TRotation {
  uint8_t* const* src;
  uint8_t* const* dst;
  int32_t W, H, W2;
  const double* ax;
  const double* ay;
  double s, c, yd;
  const uint8_t* bg;
  TSampling sm;
  bool useKernels; // false when positions do not fit the kernels' 32-bit form
  TIERotateRowKernel kernel;

  const uint8_t* At(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) return bg;
    return src[y] + x * N;
  }

  // One pixel from its fixed-point position, neighbours outside the source taking the background.
  void EdgePixel(int64_t qx, int64_t qy, uint8_t* out) const {
    const int64_t mask = (int64_t(1) << sm.bits) - 1;
    const int64_t x0 = qx >> sm.bits, y0 = qy >> sm.bits;
    const int32_t fx = int32_t(qx & mask), fy = int32_t(qy & mask);
    if (!sm.bicubic) {
      constexpr int32_t q = 1 << kIEBilinearBits;
      const uint8_t *p00 = At(x0, y0), *p10 = At(x0 + 1, y0), *p01 = At(x0, y0 + 1), *p11 = At(x0 + 1, y0 + 1);
      for (int k = 0; k < N; ++k) {
        const int32_t top = p00[k] * (q - fx) + p10[k] * fx;
        const int32_t bottom = p01[k] * (q - fx) + p11[k] * fx;
        out[k] = uint8_t((top * (q - fy) + bottom * fy) >> 16);
      }
      return;
    }
    const int16_t* wx = IEBicubicWeights() + 4 * fx;
    const int16_t* wy = IEBicubicWeights() + 4 * fy;
    int32_t acc[N] = {};
    for (int j = 0; j < 4; ++j) {
      const uint8_t* p[4];
      for (int i = 0; i < 4; ++i)
        p[i] = At(x0 - 1 + i, y0 - 1 + j);
      for (int k = 0; k < N; ++k) {
        const int32_t r = wx[0] * p[0][k] + wx[1] * p[1][k] + wx[2] * p[2][k] + wx[3] * p[3][k];
        acc[k] += wy[j] * ((r + 64) >> 7);
      }
    }
    for (int k = 0; k < N; ++k) {
      const int32_t v = (acc[k] + (1 << 20)) >> 21;
      out[k] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }

  // Result rows [First, Last): the background outside the span that can see the source, the edge
  // path next to the border, the row kernel inside.
  void Rows(int32_t First, int32_t Last) const {
    std::vector<int32_t> qxs(size_t(W2) + 1), qys(size_t(W2) + 1);
    const int32_t bits = sm.bits;
    const int64_t one = int64_t(1) << bits;
    for (int32_t y = First; y < Last; ++y) {
      uint8_t* d = dst[y];
      const double dys = (y - yd) * s, dyc = (y - yd) * c;
      auto qx = [&](int32_t x) { return FixedPos(ax[x] - dys, bits); };
      auto qy = [&](int32_t x) { return FixedPos(ay[x] + dyc, bits); };
      // Pixels that can see the source at all.
      int32_t t0, t1, u0, u1;
      MonotoneRange(qx, W2, -sm.reachLo * one, (int64_t(W) + sm.reachHi) * one, t0, t1);
      MonotoneRange(qy, W2, -sm.reachLo * one, (int64_t(H) + sm.reachHi) * one, u0, u1);
      Intersect(t0, t1, u0, u1);
      // Pixels whose neighbours are all inside: the kernel's.
      int32_t i0 = t0, i1 = t0;
      if (useKernels) {
        MonotoneRange(qx, W2, sm.lo * one, (int64_t(W) - sm.hiX + 1) * one, i0, i1);
        MonotoneRange(qy, W2, sm.lo * one, (int64_t(H) - sm.hiY + 1) * one, u0, u1);
        Intersect(i0, i1, u0, u1);
        Intersect(i0, i1, t0, t1);
        if (i0 == i1) i0 = i1 = t0;
      }
      IEFillPixels(d, t0, bg, N);
      IEFillPixels(d + int64_t(t1) * N, W2 - t1, bg, N);
      for (int32_t x = t0; x < i0; ++x)
        EdgePixel(qx(x), qy(x), d + int64_t(x) * N);
      if (i1 > i0) {
        for (int32_t x = i0; x < i1; ++x) {
          qxs[size_t(x - i0)] = int32_t(qx(x));
          qys[size_t(x - i0)] = int32_t(qy(x));
        }
        kernel(src, qxs.data(), qys.data(), i1 - i0, d + int64_t(i0) * N);
      }
      for (int32_t x = i1; x < t1; ++x)
        EdgePixel(qx(x), qy(x), d + int64_t(x) * N);
    }
  }
};

// Fills Dest (already allocated) from Source by the mapping of the interpolating rotation.
template <int N>
void RotateRows(TIEBitmap* Source, TIEBitmap* Dest, const uint8_t* bg, TIEAntialiasMode Mode, double Angle,
                TObject* Sender, const TIEProgressEvent* OnProgress) {
  const int32_t W = Source->Width(), H = Source->Height();
  const int32_t W2 = Dest->Width(), H2 = Dest->Height();
  const double xs = (W - 1) / 2.0, ys = (H - 1) / 2.0, xd = (W2 - 1) / 2.0, yd = (H2 - 1) / 2.0;
  const double A = Angle * kPi / 180, c = std::cos(A), s = std::sin(A);
  std::vector<double> ax(static_cast<size_t>(W2)), ay(static_cast<size_t>(W2));
  for (int32_t x = 0; x < W2; ++x) {
    ax[size_t(x)] = (x - xd) * c + xs;
    ay[size_t(x)] = (x - xd) * s + ys;
  }
  TIERowTable rows(Source);
  TIERowTable out(Dest);
  const TSampling sm = SamplingOf(Mode, N);
  const TIERotateKernels& k = IERotateKernels();
  TRotation<N> r{rows.data(), out.data(), W, H, W2, ax.data(), ay.data(), s, c, yd, bg, sm,
                 // Interior positions are below (W + 1) x 2^Bits: they must fit 32 bits.
                 std::max(W, H) < (int32_t(1) << (30 - sm.bits)),
                 N == 3 ? (sm.bicubic ? k.Bicubic3 : k.Bilinear3) : (sm.bicubic ? k.Bicubic1 : k.Bilinear1)};
  int32_t last = -1;
  std::function<void(int32_t)> progress;
  if (OnProgress && *OnProgress)
    progress = [&](int32_t done) {
      ReportProgress(Sender, int32_t(int64_t(std::max(0, done - 1)) * 100 / H2), last, *OnProgress);
    };
  IERunRowBands(
      H2, W2, IEBandable(Source, Dest), [&](int32_t first, int32_t lastRow) { r.Rows(first, lastRow); }, progress);
}

// Allocates Dest at the rounded extent of Source rotated about its centre.
void AllocateRotated(TIEBitmap* Source, TIEBitmap* Dest, TIEPixelFormat Format, double Angle) {
  const int32_t W = Source->Width(), H = Source->Height();
  int32_t W2 = 0, H2 = 0;
  IEGetRotatedExtent(W, H, TDPoint{(W - 1) / 2.0, (H - 1) / 2.0}, -Angle, W2, H2);
  IEAllocateOrRaise(Dest, W2, H2, Format);
}

bool Interpolating(TIEAntialiasMode Mode) {
  return Mode == ierBilinear || Mode == ierBicubic;
}

} // namespace

void _IERotateTo24(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                   const TIEProgressEvent& OnProgress, TIEAntialiasMode Mode, double Angle) {
  if (!IERotatable(Source) || !Dest || Dest == Source || Source->PixelFormat() != ie24RGB) return;
  if (!std::isfinite(Angle)) return;
  const TRGB rgb = ColorToRGBRecord(Background);
  const uint8_t bg[3] = {rgb.b, rgb.g, rgb.r};
  AllocateRotated(Source, Dest, ie24RGB, Angle);
  if (!Interpolating(Mode)) return;
  RotateRows<3>(Source, Dest, bg, Mode, Angle, Sender, &OnProgress);
}

void _IERotateTo8(TIEBitmap* Source, TIEBitmap* Dest, uint8_t Background, TIEAntialiasMode Mode,
                  double Angle) {
  if (!IERotatable(Source) || !Dest || Dest == Source || !std::isfinite(Angle)) return;
  const TIEPixelFormat pf = Source->PixelFormat();
  if (pf != ie8g && pf != ie8p) return;
  AllocateRotated(Source, Dest, pf, Angle);
  Source->CopyPaletteTo(Dest);
  if (!Interpolating(Mode)) return;
  RotateRows<1>(Source, Dest, &Background, Mode, Angle, nullptr, nullptr);
}

void _IERotateTo(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                 const TIEProgressEvent& OnProgress, TIEAntialiasMode Mode, double Angle) {
  if (!IERotatable(Source) || !Dest || Dest == Source) return;
  switch (Source->PixelFormat()) {
  case ie8p:
  case ie8g:
    _IERotateTo8(Source, Dest, uint8_t(uint32_t(Background) & 0xFF), Mode, Angle);
    return;
  case ie24RGB:
    _IERotateTo24(Source, Dest, Background, Sender, OnProgress, Mode, Angle);
    return;
  default: {
    TIEBitmap copy;
    IEAllocateOrRaise(&copy, Source->Width(), Source->Height(), ie24RGB);
    copy.CopyAndConvertFormat(Source);
    _IERotateTo24(&copy, Dest, Background, Sender, OnProgress, Mode, Angle);
    return;
  }
  }
}

void _IERotateInterpolated(TIEBitmap* Bitmap, TColor Background, TIEAntialiasMode Mode, TObject* Sender,
                           const TIEProgressEvent& OnProgress, double Angle) {
  // Any other mode would hand back an image that was allocated but never drawn: leave it alone.
  if (!IERotatable(Bitmap) || !Interpolating(Mode)) return;
  std::unique_ptr<TIEBitmap> result = IENewResultBitmap(Bitmap);
  _IERotateTo(Bitmap, result.get(), Background, Sender, OnProgress, Mode, Angle);
  IETakeImage(Bitmap, result.get());
}

void _IERotateInterpolated8(TIEBitmap* Bitmap, uint8_t Background, TIEAntialiasMode Mode, double Angle) {
  if (!IERotatable(Bitmap) || !Interpolating(Mode)) return;
  std::unique_ptr<TIEBitmap> result = IENewResultBitmap(Bitmap);
  _IERotateTo8(Bitmap, result.get(), Background, Mode, Angle);
  IETakeImage(Bitmap, result.get());
}
