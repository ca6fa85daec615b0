// Rotation by inverse mapping with bilinear or bicubic sampling (ie24RGB and 8-bit images).
//
// Each result pixel takes the source point that the rotation about the two centres maps it back
// to; the point comes from two tables per result column and two products per result row.
// Neighbours outside the source count as the background, which gives rotated edges a soft rim.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/rotate.h"
#include "processing/rotate_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The source of one rotation: rows, size and the background pixel of N bytes.
template <int N> struct TSampler {
  uint8_t* const* rows;
  int32_t W, H;
  const uint8_t* bg;

  const uint8_t* At(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= W || y >= H) return bg;
    return rows[y] + x * N;
  }

  // top = p00 + (p10 - p00) fx, bottom = p01 + (p11 - p01) fx, value = Trunc((bottom - top) fy + top).
  void Bilinear(double x, double y, uint8_t* out) const {
    const double flx = IEFloorD(x), fly = IEFloorD(y);
    const double fx = x - flx, fy = y - fly;
    if (flx < -2 || fly < -2 || flx > W || fly > H) { // all four neighbours outside
      std::memcpy(out, bg, N);
      return;
    }
    const int64_t x0 = int64_t(flx), y0 = int64_t(fly);
    const uint8_t *p00, *p10, *p01, *p11;
    if (x0 >= 0 && y0 >= 0 && x0 + 1 < W && y0 + 1 < H) {
      p00 = rows[y0] + x0 * N;
      p10 = p00 + N;
      p01 = rows[y0 + 1] + x0 * N;
      p11 = p01 + N;
    } else {
      p00 = At(x0, y0);
      p10 = At(x0 + 1, y0);
      p01 = At(x0, y0 + 1);
      p11 = At(x0 + 1, y0 + 1);
    }
    for (int c = 0; c < N; ++c) {
      const double top = p00[c] + (double(p10[c]) - p00[c]) * fx;
      const double bottom = p01[c] + (double(p11[c]) - p01[c]) * fx;
      out[c] = uint8_t(int32_t((bottom - top) * fy + top)); // in 0..255: the cast truncates
    }
  }

  // Cubic convolution with a = -1 over the 4 x 4 neighbours; rows first, then the row sums.
  void Bicubic(double x, double y, uint8_t* out) const {
    const double flx = IEFloorD(x), fly = IEFloorD(y);
    if (flx < -3 || fly < -3 || flx > W + 1 || fly > H + 1) {
      std::memcpy(out, bg, N);
      return;
    }
    const int64_t x0 = int64_t(flx), y0 = int64_t(fly);
    double wx[4], wy[4];
    Weights(x - flx, wx);
    Weights(y - fly, wy);
    const bool inside = x0 >= 1 && y0 >= 1 && x0 + 2 < W && y0 + 2 < H;
    const uint8_t* p[4][4];
    for (int j = 0; j < 4; ++j) {
      if (inside) {
        const uint8_t* r = rows[y0 - 1 + j] + (x0 - 1) * N;
        for (int i = 0; i < 4; ++i)
          p[j][i] = r + i * N;
      } else {
        for (int i = 0; i < 4; ++i)
          p[j][i] = At(x0 - 1 + i, y0 - 1 + j);
      }
    }
    for (int c = 0; c < N; ++c) {
      double acc = 0;
      for (int j = 0; j < 4; ++j)
        acc += wy[j] * (wx[0] * p[j][0][c] + wx[1] * p[j][1][c] + wx[2] * p[j][2][c] + wx[3] * p[j][3][c]);
      const double v = IERoundHalfEvenD(acc);
      out[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }

  static void Weights(double f, double w[4]) {
    w[0] = -f * (1 - f) * (1 - f);
    w[1] = 1 - 2 * f * f + f * f * f;
    w[2] = f * (1 + f - f * f);
    w[3] = -f * f * (1 - f);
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
  const TSampler<N> sm{rows.data(), W, H, bg};
  int32_t last = -1;
  for (int32_t y = 0; y < H2; ++y) {
    uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(y));
    const double dys = (y - yd) * s, dyc = (y - yd) * c;
    if (Mode == ierBilinear) {
      for (int32_t x = 0; x < W2; ++x, d += N)
        sm.Bilinear(ax[size_t(x)] - dys, ay[size_t(x)] + dyc, d);
    } else {
      for (int32_t x = 0; x < W2; ++x, d += N)
        sm.Bicubic(ax[size_t(x)] - dys, ay[size_t(x)] + dyc, d);
    }
    if (OnProgress && *OnProgress) ReportProgress(Sender, int32_t(int64_t(y) * 100 / H2), last, *OnProgress);
  }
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
