// Local tone mapping: see tone_mapping.h.
#include "processing/tone_mapping.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/color_helpers.h"
#include "core/defs.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/hue.h"
#include "processing/rotate_internal.h" // IERunRowBands, IEBandable

namespace {

// Columns filtered side by side in the vertical pass.
constexpr int32_t kLanes = 32;
// The margin added on the left and at the bottom while the surround is blurred.
constexpr int32_t kPad = 8;
// Each of the eight stages' share of the progress, in percent.
constexpr int32_t kStage = 9;

// One line (or Lanes interleaved lines) of N values through the forward and the backward pass.
// X: the input rows (stride Lanes); W: N + 3 rows of forward state, the first three the state
// before the start; Y: N + 2 rows of output, the last two the state after the end.
void FilterLine(const TIEYoungVanVlietGinkel& C, const float* X, int64_t N, int32_t Lanes, double* W, double* Y) {
  const double S = 1 - C.a1 - C.a2 - C.a3, B2 = C.B * C.B;
  for (int32_t l = 0; l < Lanes; ++l)
    W[l] = W[Lanes + l] = W[2 * Lanes + l] = X[l] / S;
  double* w = W + 3 * Lanes;
  for (int64_t k = 0; k < N; ++k)
    for (int32_t l = 0; l < Lanes; ++l) {
      const int64_t i = k * Lanes + l;
      w[i] = X[i] + C.a1 * w[i - Lanes] + C.a2 * w[i - 2 * Lanes] + C.a3 * w[i - 3 * Lanes];
    }
  for (int32_t l = 0; l < Lanes; ++l) {
    const double u = X[(N - 1) * Lanes + l] / S, v = u / S;
    const double e0 = w[(N - 1) * Lanes + l] - u, e1 = w[(N - 2) * Lanes + l] - u, e2 = w[(N - 3) * Lanes + l] - u;
    for (int32_t r = 0; r < 3; ++r)
      Y[(N - 1 + r) * Lanes + l] = (C.M[3 * r] * e0 + C.M[3 * r + 1] * e1 + C.M[3 * r + 2] * e2 + v) * B2;
  }
  for (int64_t k = N - 2; k >= 0; --k)
    for (int32_t l = 0; l < Lanes; ++l) {
      const int64_t i = k * Lanes + l;
      Y[i] = B2 * w[i] + C.a1 * Y[i + Lanes] + C.a2 * Y[i + 2 * Lanes] + C.a3 * Y[i + 3 * Lanes];
    }
}

// Reports after a stage's rows through the record, from the stage's base Rec.tot.
struct TStageProgress {
  TProgressRec& Rec;
  int32_t Rows;
  void operator()(int32_t Done) const {
    if (Rec.OnProgress) IEDoProgress(Rec, int32_t(double(Done - 1) / std::max(1, Rows - 1) * Rec.per1 * 100) + Rec.tot);
  }
};

void Blur(const float* Src, float* Dst, int32_t W, int32_t H, const TIEYoungVanVlietGinkel& C, double Off,
          TProgressRec* Rec) {
  std::vector<float> mid(size_t(W) * H);
  IERunRowBands(H, W, true, [&](int32_t a, int32_t b) {
    std::vector<double> w(size_t(W) + 3), y(size_t(W) + 2);
    for (int32_t r = a; r < b; ++r) {
      FilterLine(C, Src + int64_t(r) * W, W, 1, w.data(), y.data());
      std::transform(y.begin(), y.begin() + W, mid.begin() + int64_t(r) * W, [](double v) { return float(v); });
    }
  }, Rec ? std::function<void(int32_t)>(TStageProgress{*Rec, H}) : nullptr);
  if (Rec) Rec->tot += kStage;
  const int32_t blocks = (W + kLanes - 1) / kLanes;
  IERunRowBands(blocks, H * kLanes, true, [&](int32_t a, int32_t b) {
    std::vector<float> x(size_t(H) * kLanes);
    std::vector<double> w((size_t(H) + 3) * kLanes), y((size_t(H) + 2) * kLanes);
    for (int32_t blk = a; blk < b; ++blk) {
      const int32_t x0 = blk * kLanes, lanes = std::min(kLanes, W - x0);
      for (int32_t r = 0; r < H; ++r)
        std::copy_n(mid.data() + int64_t(r) * W + x0, lanes, x.data() + int64_t(r) * lanes);
      FilterLine(C, x.data(), H, lanes, w.data(), y.data());
      for (int32_t r = 0; r < H; ++r)
        for (int32_t l = 0; l < lanes; ++l)
          Dst[int64_t(r) * W + x0 + l] = float(y[int64_t(r) * lanes + l] + (r < H - 1 ? Off : 0));
    }
  }, Rec ? std::function<void(int32_t)>(TStageProgress{*Rec, blocks}) : nullptr);
  if (Rec) Rec->tot += kStage;
}

// Half the plane's mean, with the sum over (W - 1) x (H - 1) values.
double HalfMean(const std::vector<float>& P, int32_t W, int32_t H) {
  double sum = 0;
  for (float v : P)
    sum += v;
  return 0.5 * sum / (double(W - 1) * double(H - 1));
}

// (1 + V) x L / (L + V), the adaptation of L to its surround V (0 where both are 0).
void Adapt(const std::vector<float>& L, const std::vector<float>& V, std::vector<float>& R, int32_t W, int32_t H,
           TProgressRec& Rec) {
  R.resize(L.size());
  IERunRowBands(H, W, true, [&](int32_t a, int32_t b) {
    for (int64_t i = int64_t(a) * W; i < int64_t(b) * W; ++i) {
      const double l = L[i], v = V[i];
      R[i] = l + v > 0 ? float((1 + v) * l / (l + v)) : 0.0f;
    }
  }, TStageProgress{Rec, H});
  Rec.tot += kStage;
}

// Gamma table: Nearest((i / 255)^(1 / Gamma) x 255), limited to 0..255.
void GammaTable(double Gamma, uint8_t (&T)[256]) {
  for (int32_t i = 0; i < 256; ++i)
    T[i] = uint8_t(std::clamp<int64_t>(IERound(std::pow(i / 255.0, 1 / Gamma) * 255), 0, 255));
}

uint8_t TruncByte(double v) {
  if (!(v > 0)) return 0; // NaN too
  return v >= 255 ? 255 : uint8_t(v);
}

// The image's pixels sit at columns kPad.. of the padded planes' first Bitmap->Height() rows.
void Compose(TIEBitmap* Bitmap, const std::vector<float>& L, const std::vector<float>& R2, int32_t Wp, double Gamma,
             TProgressRec& Rec) {
  uint8_t A[256], G[256];
  GammaTable(2.2, A);
  A[0] = 1; // a divisor below
  GammaTable(Gamma, G);
  const int32_t H = Bitmap->Height();
  IERunRowBands(H, Bitmap->Width(), IEBandable(Bitmap, nullptr), [&](int32_t a, int32_t b) {
    for (int32_t y = a; y < b; ++y) {
      auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < Bitmap->Width(); ++x) {
        const int64_t i = int64_t(y) * Wp + x + kPad;
        const double k = double(R2[i]) * 255 / A[int32_t(double(L[i]) * 255)];
        for (int32_t c = 0; c < 3; ++c)
          row[x * 3 + c] = G[TruncByte(A[row[x * 3 + c]] * k)];
      }
    }
  }, TStageProgress{Rec, H});
  Rec.tot += kStage;
}

} // namespace

TIEYoungVanVlietGinkel IEYoungVanVlietGinkelCoefs(double Sigma) {
  const double q = Sigma < 3.556 ? 0.0561 * Sigma * Sigma + 0.5784 * Sigma - 0.2568 : 0.9804 * (Sigma - 3.556) + 2.5091;
  const double q2 = q * q, q3 = q2 * q;
  const double scale = (1.1668 + q) * (3.2037296485 + 2.21566 * q + q2);
  TIEYoungVanVlietGinkel c;
  c.a1 = q * (5.7889617365 + 6.76492 * q + 3 * q2) / scale;
  c.a2 = -q2 * (3.38246 + 3 * q) / scale;
  c.a3 = q3 / scale;
  c.B = 3.7381117538698 / scale;
  const double a1 = c.a1, a2 = c.a2, a3 = c.a3;
  const double d = 1 / ((1 + a1 - a2 + a3) * (1 - a1 - a2 - a3) * (1 + a2 + (a1 - a3) * a3));
  const double m[9] = {(1 - a3 * a1 - a3 * a3 - a2),
                       (a3 + a1) * (a3 * a1 + a2),
                       a3 * (a3 * a2 + a1),
                       (a3 * a2 + a1),
                       -(a2 - 1) * (a3 * a1 + a2),
                       -a3 * (a3 * a1 + a3 * a3 + a2 - 1),
                       (a3 * a1 + a2 + a1 * a1 - a2 * a2),
                       (a1 * a2 + a3 * a2 * a2 - a1 * a3 * a3 - a3 * a3 * a3 - a3 * a2 + a3),
                       a3 * (a3 * a2 + a1)};
  for (int32_t i = 0; i < 9; ++i)
    c.M[i] = m[i] * d;
  return c;
}

void IETriggsSdikaBlur(const float* Src, float* Dst, int32_t Width, int32_t Height, const TIEYoungVanVlietGinkel& C,
                       double Off) {
  if (Width <= 0 || Height <= 0) return;
  Blur(Src, Dst, Width, Height, C, Off, nullptr);
}

void _IEAutoVevozAdhance3(TIEBitmap* Bitmap, int32_t Saturation, TObject* Sender, const TIEProgressEvent& OnProgress,
                          double Gamma) {
  if (!(Gamma > 0)) throw EIEException("Invalid Gamma value");
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  TProgressRec rec;
  IEInitProgressRecP(Sender, nullptr, rec, OnProgress);
  rec.tot = 0;
  rec.per1 = kStage / 100.0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height(), Wp = W + kPad, Hp = H + kPad;
  const size_t n = size_t(Wp) * Hp;
  // The luminance over the padded canvas; the margin is black.
  std::vector<float> L(n, 0.0f);
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      int32_t Y, Cb, Cr;
      IERGBToYCbCr(row[x], Y, Cb, Cr);
      L[size_t(y) * Wp + x + kPad] = float(0.00392156862745098 * Y);
    }
    TStageProgress{rec, Hp}(y + 1);
  }
  rec.tot += kStage;
  std::vector<float> V(n), R1, R2;
  Blur(L.data(), V.data(), Wp, Hp, IEYoungVanVlietGinkelCoefs(3.0), HalfMean(L, Wp, Hp), &rec);
  Adapt(L, V, R1, Wp, Hp, rec);
  Blur(R1.data(), V.data(), Wp, Hp, IEYoungVanVlietGinkelCoefs(1.5), HalfMean(R1, Wp, Hp), &rec);
  Adapt(R1, V, R2, Wp, Hp, rec);
  R1 = {};
  V = {};
  Compose(Bitmap, L, R2, Wp, Gamma, rec);
  _IEAdjustSaturation(Bitmap, Saturation, rec);
}
