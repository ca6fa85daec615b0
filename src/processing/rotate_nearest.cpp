// Nearest-neighbour rotations: the 1-bit engine and its 8-bit twin (truncated four-digit sines and
// cosines, as the three-shear engine hands 1-bit images over), and the engine for every pixel
// format that maps each result pixel back to the source.
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/rotate.h"
#include "processing/rotate_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

inline bool GetBit(const uint8_t* row, int64_t x) {
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}
inline void SetBit(uint8_t* row, int64_t x) {
  row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
}

// Quarter turns of an exact whole multiple of 90 degrees (reduced below one turn), or -1.
int32_t ExactTurns(double Angle) {
  if (Angle != std::trunc(Angle) || std::fabs(Angle) > 1e15) return -1;
  const int64_t a = int64_t(Angle);
  if (a % 90 != 0) return -1;
  return int32_t((((a / 90) % 4) + 4) % 4);
}

// _IERotate1Bit (OneBit) and _IERotateNearest8: the result is built in memory and then taken over.
void RotateTruncated(TIEBitmap* Bitmap, bool OneBit, bool BgBit, uint8_t Bg8, TProgressRec* Progress,
                     double Angle) {
  if (!std::isfinite(Angle)) return;
  std::unique_ptr<TIEBitmap> result = IENewResultBitmap(Bitmap);
  result->SetLocation(ieMemory);
  // Whole multiples of 90 are exact turns. Besides 90, -90, 270 and +-180 this takes -270, 0 and
  // +-360 as well: the truncated mapping below would otherwise double one column and drop another.
  if (const int32_t turns = ExactTurns(Angle); turns >= 0) {
    IEQuarterTurn(Bitmap, result.get(), turns);
    IETakeImage(Bitmap, result.get());
    return;
  }
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const double a = -Angle * kPi / 180;
  const double c = double(IETrunc(std::cos(a) * 10000)) / 10000;
  const double s = double(IETrunc(std::sin(a) * 10000)) / 10000;
  // A sliver can truncate to nothing; keep at least one pixel.
  const int64_t W2 = std::max<int64_t>(1, IETrunc(std::fabs(W * c) + std::fabs(H * s)));
  const int64_t H2 = std::max<int64_t>(1, IETrunc(std::fabs(W * s) + std::fabs(H * c)));
  IEAllocateOrRaise(result.get(), W2, H2, Bitmap->PixelFormat());
  Bitmap->CopyPaletteTo(result.get());
  const double xc2 = double(W2) / 2 - 0.5, yc2 = double(H2) / 2 - 0.5;
  const double xc = double(W) / 2 - 0.5, yc = double(H) / 2 - 0.5;
  std::vector<int64_t> cx(static_cast<size_t>(W2)), sy(static_cast<size_t>(W2));
  for (int64_t x = 0; x < W2; ++x) {
    cx[size_t(x)] = IETrunc((double(x) - xc2) * c);
    sy[size_t(x)] = IETrunc(-(double(x) - xc2) * s);
  }
  TIERowTable src(Bitmap);
  const int64_t rowLen = result->RowLen();
  int32_t last = -1;
  for (int64_t y = 0; y < H2; ++y) {
    uint8_t* d = static_cast<uint8_t*>(result->GetScanLine(int32_t(y)));
    const double dy = double(y) - yc2;
    const int64_t bx = IETrunc(dy * s + xc);
    const int64_t by = IETrunc(dy * c + yc);
    if (OneBit) std::memset(d, 0, size_t(rowLen));
    for (int64_t x = 0; x < W2; ++x) {
      const int64_t sx = cx[size_t(x)] + bx, syy = sy[size_t(x)] + by;
      const bool inside = sx >= 0 && sx < W && syy >= 0 && syy < H;
      if (OneBit) {
        if (inside ? GetBit(src[int32_t(syy)], sx) : BgBit) SetBit(d, x);
      } else {
        d[x] = inside ? src[int32_t(syy)][sx] : Bg8;
      }
    }
    if (Progress) IEDoProgressIfChanged(*Progress, int32_t(y * 100 / H2), last);
  }
  IETakeImage(Bitmap, result.get());
}

// Copies whole pixels of N bytes from the mapped source position of every result pixel.
template <int N>
void NearestRows(uint8_t* const* src, int32_t W, int32_t H, TIEBitmap* dest, const std::vector<double>& ax,
                 const std::vector<double>& ay, double s, double c, double yd, TObject* Sender,
                 const TIEProgressEvent& OnProgress) {
  const int32_t W2 = dest->Width(), H2 = dest->Height();
  int32_t last = -1;
  for (int32_t y = 0; y < H2; ++y) {
    uint8_t* d = static_cast<uint8_t*>(dest->GetScanLine(y));
    const double dys = (y - yd) * s, dyc = (y - yd) * c;
    for (int32_t x = 0; x < W2; ++x) {
      const double fx = IERoundHalfEvenD(ax[size_t(x)] - dys);
      const double fy = IERoundHalfEvenD(ay[size_t(x)] + dyc);
      if (fx < 0 || fy < 0 || fx >= W || fy >= H) continue;
      if constexpr (N == 0) {
        if (GetBit(src[int32_t(fy)], int64_t(fx))) SetBit(d, x);
      } else {
        std::memcpy(d + int64_t(x) * N, src[int32_t(fy)] + int64_t(fx) * N, N);
      }
    }
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(y) * 100 / H2), last, OnProgress);
  }
}

} // namespace

void _IERotate1Bit(TIEBitmap* Bitmap, bool Background, TProgressRec& Progress, double Angle) {
  if (!IERotatable(Bitmap) || Bitmap->PixelFormat() != ie1g) return;
  RotateTruncated(Bitmap, true, Background, 0, &Progress, Angle);
}

void _IERotateNearest8(TIEBitmap* Bitmap, uint8_t Background, double Angle) {
  if (!IERotatable(Bitmap)) return;
  if (Bitmap->PixelFormat() != ie8g && Bitmap->PixelFormat() != ie8p) return;
  RotateTruncated(Bitmap, false, false, Background, nullptr, Angle);
}

void _IERotateNearestTo(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                        const TIEProgressEvent& OnProgress, double Angle) {
  if (!IERotatable(Source) || !Dest || Dest == Source || !std::isfinite(Angle)) return;
  const TIEPixelFormat pf = Source->PixelFormat();
  const int32_t bpp = IEPixelBytes(pf);
  if (pf != ie1g && bpp == 0) return;
  if (const int32_t turns = ExactTurns(Angle); turns >= 0) {
    IEQuarterTurn(Source, Dest, turns);
    return;
  }
  const int32_t W = Source->Width(), H = Source->Height();
  int32_t W2 = 0, H2 = 0;
  IEGetRotatedSize(W, H, Angle, W2, H2);
  IEAllocateOrRaise(Dest, W2, H2, pf);
  Source->CopyPaletteTo(Dest);
  Dest->Fill(pf == ie1g ? 0.0 : double(Background));
  const double A = Angle * kPi / 180, c = std::cos(A), s = std::sin(A);
  const double xs = (W - 1) / 2.0, ys = (H - 1) / 2.0, xd = (W2 - 1) / 2.0, yd = (H2 - 1) / 2.0;
  std::vector<double> ax(static_cast<size_t>(W2)), ay(static_cast<size_t>(W2));
  for (int32_t x = 0; x < W2; ++x) {
    ax[size_t(x)] = (x - xd) * c + xs;
    ay[size_t(x)] = (x - xd) * s + ys;
  }
  TIERowTable src(Source);
  switch (pf == ie1g ? 0 : bpp) {
  case 0:
    NearestRows<0>(src.data(), W, H, Dest, ax, ay, s, c, yd, Sender, OnProgress);
    break;
  case 1:
    NearestRows<1>(src.data(), W, H, Dest, ax, ay, s, c, yd, Sender, OnProgress);
    break;
  case 2:
    NearestRows<2>(src.data(), W, H, Dest, ax, ay, s, c, yd, Sender, OnProgress);
    break;
  case 3:
    NearestRows<3>(src.data(), W, H, Dest, ax, ay, s, c, yd, Sender, OnProgress);
    break;
  case 4:
    NearestRows<4>(src.data(), W, H, Dest, ax, ay, s, c, yd, Sender, OnProgress);
    break;
  case 6:
    NearestRows<6>(src.data(), W, H, Dest, ax, ay, s, c, yd, Sender, OnProgress);
    break;
  default:
    break;
  }
}

void _IERotateNearestAny(TIEBitmap* Bitmap, TColor Background, TObject* Sender,
                         const TIEProgressEvent& OnProgress, double Angle) {
  if (!IERotatable(Bitmap) || Angle == 0) return;
  std::unique_ptr<TIEBitmap> result = IENewResultBitmap(Bitmap);
  _IERotateNearestTo(Bitmap, result.get(), Background, Sender, OnProgress, Angle);
  IETakeImage(Bitmap, result.get());
}
