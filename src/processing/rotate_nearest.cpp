// Nearest-neighbour rotations: the 1-bit engine and its 8-bit twin (truncated four-digit sines and
// cosines, as the three-shear engine hands 1-bit images over), and the engine for every pixel
// format that maps each result pixel back to the source.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/rotate.h"
#include "processing/rotate_internal.h"

namespace {

inline bool BitAt(const uint8_t* row, int64_t x) {
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}
inline void SetBitAt(uint8_t* row, int64_t x) {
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
  const double a = -Angle * std::numbers::pi / 180;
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
        if (inside ? BitAt(src[int32_t(syy)], sx) : BgBit) SetBitAt(d, x);
      } else {
        d[x] = inside ? src[int32_t(syy)][sx] : Bg8;
      }
    }
    if (Progress) IEDoProgressIfChanged(*Progress, int32_t(y * 100 / H2), last);
  }
  IETakeImage(Bitmap, result.get());
}

// Result rows [First, Last): whole pixels of N bytes (N = 0: bits) from the rounded source
// position of every result pixel whose position is inside; the rest of the row takes Bg (bits:
// stay clear). The inside of a row is one span, found once.
template <int N>
void NearestRows(uint8_t* const* src, int32_t W, int32_t H, uint8_t* const* dst, int32_t W2, const double* ax,
                 const double* ay, double s, double c, double yd, const uint8_t* bg, int32_t First, int32_t Last) {
  for (int32_t y = First; y < Last; ++y) {
    uint8_t* d = dst[y];
    const double dys = (y - yd) * s, dyc = (y - yd) * c;
    auto qx = [&](int32_t x) { return int64_t(IERoundHalfEvenD(ax[x] - dys)); };
    auto qy = [&](int32_t x) { return int64_t(IERoundHalfEvenD(ay[x] + dyc)); };
    int32_t x0, x1, v0, v1;
    MonotoneRange(qx, W2, 0, W, x0, x1);
    MonotoneRange(qy, W2, 0, H, v0, v1);
    x0 = std::max(x0, v0);
    x1 = std::max(x0, std::min(x1, v1));
    if constexpr (N == 0) {
      for (int32_t x = x0; x < x1; ++x)
        if (BitAt(src[qy(x)], qx(x))) SetBitAt(d, x);
    } else {
      IEFillPixels(d, x0, bg, N);
      IEFillPixels(d + int64_t(x1) * N, W2 - x1, bg, N);
      uint8_t* o = d + int64_t(x0) * N;
      for (int32_t x = x0; x < x1; ++x, o += N)
        std::memcpy(o, src[qy(x)] + qx(x) * N, N);
    }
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
  // The background pixel as Fill writes it; rows are filled around the span, never twice.
  uint8_t bg[8] = {};
  if (pf != ie1g) {
    TIEBitmap one(1, 1, pf);
    one.Fill(double(Background));
    std::memcpy(bg, one.GetScanLine(0), size_t(bpp));
  }
  const double A = Angle * std::numbers::pi / 180, c = std::cos(A), s = std::sin(A);
  const double xs = (W - 1) / 2.0, ys = (H - 1) / 2.0, xd = (W2 - 1) / 2.0, yd = (H2 - 1) / 2.0;
  std::vector<double> ax(static_cast<size_t>(W2)), ay(static_cast<size_t>(W2));
  for (int32_t x = 0; x < W2; ++x) {
    ax[size_t(x)] = (x - xd) * c + xs;
    ay[size_t(x)] = (x - xd) * s + ys;
  }
  TIERowTable src(Source);
  TIERowTable dst(Dest);
  using TRowsFn = void (*)(uint8_t* const*, int32_t, int32_t, uint8_t* const*, int32_t, const double*,
                           const double*, double, double, double, const uint8_t*, int32_t, int32_t);
  TRowsFn rows = nullptr;
  switch (pf == ie1g ? 0 : bpp) {
  case 0:
    rows = NearestRows<0>;
    break;
  case 1:
    rows = NearestRows<1>;
    break;
  case 2:
    rows = NearestRows<2>;
    break;
  case 3:
    rows = NearestRows<3>;
    break;
  case 4:
    rows = NearestRows<4>;
    break;
  case 6:
    rows = NearestRows<6>;
    break;
  default:
    Dest->Fill(double(Background)); // no pixel size to copy by: the background alone, as ever
    return;
  }
  int32_t last = -1;
  std::function<void(int32_t)> progress;
  if (OnProgress)
    progress = [&](int32_t done) {
      ReportProgress(Sender, int32_t(int64_t(std::max(0, done - 1)) * 100 / H2), last, OnProgress);
    };
  IERunRowBands(
      H2, W2, IEBandable(Source, Dest),
      [&](int32_t first, int32_t lastRow) {
        rows(src.data(), W, H, dst.data(), W2, ax.data(), ay.data(), s, c, yd, bg, first, lastRow);
      },
      progress);
}

void _IERotateNearestAny(TIEBitmap* Bitmap, TColor Background, TObject* Sender,
                         const TIEProgressEvent& OnProgress, double Angle) {
  if (!IERotatable(Bitmap) || Angle == 0) return;
  std::unique_ptr<TIEBitmap> result = IENewResultBitmap(Bitmap);
  _IERotateNearestTo(Bitmap, result.get(), Background, Sender, OnProgress, Angle);
  IETakeImage(Bitmap, result.get());
}
