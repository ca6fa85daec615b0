// The separable Gaussian blur: a row pass into a plane of its own, then a column pass that works
// on whole rows at a time (every column at once), so both passes are long unit-stride loops. The
// kernel is symmetric, so each weight multiplies the sum of its two mirrored samples.
#include "processing/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/rounding.h"
#include "processing/filter_simd.h"

namespace {

// One line of Count samples whose sample t is c[t]; c[t +- j x Step] exist for j <= k (the edge
// repeated). Half[j] is the weight at distance j.
IE_VECTOR_KERNEL
void BlurLine(const uint8_t* c, int64_t Count, int64_t Step, const int32_t* Half, int32_t k, int32_t* Acc,
              uint8_t* Out) {
  const int32_t w0 = Half[0];
  for (int64_t t = 0; t < Count; ++t)
    Acc[t] = 32768 + w0 * int32_t(c[t]);
  for (int32_t j = 1; j <= k; ++j) {
    const int32_t wj = Half[j];
    const uint8_t* a = c + j * Step;
    const uint8_t* b = c - j * Step;
    for (int64_t t = 0; t < Count; ++t)
      Acc[t] += wj * (int32_t(a[t]) + int32_t(b[t]));
  }
  for (int64_t t = 0; t < Count; ++t)
    Out[t] = uint8_t(std::min(Acc[t] >> 16, 255));
}

// Output row of the column pass: Rows[k + j] is the input row at distance j (j = -k..k).
IE_VECTOR_KERNEL
void BlurAcross(const uint8_t* const* Rows, int64_t Count, const int32_t* Half, int32_t k, int32_t* Acc,
                uint8_t* Out) {
  const int32_t w0 = Half[0];
  const uint8_t* c = Rows[k];
  for (int64_t t = 0; t < Count; ++t)
    Acc[t] = 32768 + w0 * int32_t(c[t]);
  for (int32_t j = 1; j <= k; ++j) {
    const int32_t wj = Half[j];
    const uint8_t* a = Rows[k + j];
    const uint8_t* b = Rows[k - j];
    for (int64_t t = 0; t < Count; ++t)
      Acc[t] += wj * (int32_t(a[t]) + int32_t(b[t]));
  }
  for (int64_t t = 0; t < Count; ++t)
    Out[t] = uint8_t(std::min(Acc[t] >> 16, 255));
}

using TRowIn = std::function<const uint8_t*(int32_t)>;
using TRowOut = std::function<uint8_t*(int32_t)>;

// Blurs a W x H plane of Ch interleaved channels: In(y) gives the first sample of row y for the
// row pass, Out(y) where row y's result goes. Line(done, total) follows every line of both passes.
void BlurPlane(int32_t W, int32_t H, int32_t Ch, const TIEGaussianKernel& K, const TRowIn& In, const TRowOut& Out,
               const std::function<void(int64_t)>& Line) {
  const int32_t k = K.k;
  const int32_t* half = K.w + 100;
  const int64_t n = int64_t(W) * Ch;
  std::vector<uint8_t> plane(size_t(n * H));
  std::vector<uint8_t> pad(size_t((int64_t(W) + 2 * k) * Ch));
  std::vector<int32_t> acc(static_cast<size_t>(n));
  for (int32_t y = 0; y < H; ++y) {
    if (Line) Line(y);
    const uint8_t* src = In(y);
    uint8_t* p = pad.data();
    for (int32_t i = 0; i < k; ++i, p += Ch)
      std::copy(src, src + Ch, p);
    std::copy(src, src + n, p);
    p += n;
    for (int32_t i = 0; i < k; ++i, p += Ch)
      std::copy(src + n - Ch, src + n, p);
    BlurLine(pad.data() + int64_t(k) * Ch, n, Ch, half, k, acc.data(), plane.data() + int64_t(y) * n);
  }
  std::vector<const uint8_t*> rows(size_t(2 * k + 1));
  std::vector<uint8_t> out(static_cast<size_t>(n));
  for (int32_t y = 0; y < H; ++y) {
    if (Line) Line(int64_t(H) + y);
    for (int32_t j = -k; j <= k; ++j)
      rows[size_t(j + k)] = plane.data() + int64_t(std::clamp(y + j, 0, H - 1)) * n;
    BlurAcross(rows.data(), n, half, k, acc.data(), out.data());
    std::copy(out.begin(), out.end(), Out(y));
  }
}

} // namespace

TIEGaussianKernel IEGaussianKernel(double Radius) {
  TIEGaussianKernel K;
  double g[201];
  double s = 0;
  for (int32_t x = -100; x <= 100; ++x) {
    const double q = double(x) / Radius;
    g[x + 100] = std::exp(-(q * q) / 2);
    s += g[x + 100];
  }
  for (int32_t i = 0; i < 201; ++i)
    K.w[i] = int32_t(IERound(g[i] * 65536 / s));
  K.k = 100;
  while (K.k >= 2 && K.w[100 + K.k] == 0 && K.w[100 - K.k] == 0)
    --K.k;
  return K;
}

void _IEGaussianBlur(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress, double Radius) {
  if (!Bitmap || !(Radius > 0) || Bitmap->Width() <= 0 || Bitmap->Height() <= 0) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie8g) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height(), ch = pf == ie24RGB ? 3 : 1;
  const TIEGaussianKernel K = IEGaussianKernel(Radius);
  int32_t last = -1;
  // Rows count H lines and columns W lines of the whole; the column pass runs row by row, so
  // its lines advance W / H per output row.
  const double total = double(W) + double(H);
  auto line = [&](int64_t i) {
    if (!OnProgress) return;
    const double done = i < H ? double(i) : double(H) + double(i - H) * W / H;
    ReportProgress(Sender, int32_t(IETrunc(done * 100 / total)), last, OnProgress);
  };
  BlurPlane(
      W, H, ch, K, [&](int32_t y) { return static_cast<const uint8_t*>(Bitmap->GetScanLine(y)); },
      [&](int32_t y) { return static_cast<uint8_t*>(Bitmap->GetScanLine(y)); }, line);
}

void _IEGaussianBlur8Rect(const TIERowAccess8& Row, int32_t Width, int32_t Height, int32_t x1, int32_t y1,
                          int32_t x2, int32_t y2, double Radius) {
  if (!Row || !(Radius >= 1) || Width <= 0 || Height <= 0) return;
  if (!IEClipRectInPlace(Width, Height, x1, y1, x2, y2, ircClamped)) return;
  const TIEGaussianKernel K = IEGaussianKernel(Radius);
  BlurPlane(
      x2 - x1 + 1, y2 - y1 + 1, 1, K, [&](int32_t y) { return static_cast<const uint8_t*>(Row(y1 + y) + x1); },
      [&](int32_t y) { return Row(y1 + y) + x1; }, nullptr);
}

void _IEGaussianBlur8Rect(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Radius) {
  if (!Bitmap || Bitmap->PixelFormat() != ie8g) return;
  _IEGaussianBlur8Rect([Bitmap](int32_t y) { return static_cast<uint8_t*>(Bitmap->GetScanLine(y)); },
                       Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, Radius);
}
