// Multi-scale retinex: see retinex.h.
#include "processing/retinex.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "bitmap/bitmap.h"
#include "core/color_helpers.h"
#include "core/defs.h"
#include "processing/rotate_internal.h" // IERunRowBands, IEBandable

namespace {

// Columns filtered side by side: contiguous loads across them, and a block still fits the cache.
constexpr int32_t kLanes = 32;

// Index i of a line of N values extended by mirroring on both sides (period 2N).
int32_t Reflect(int64_t i, int32_t N) {
  const int64_t p = 2 * int64_t(N);
  int64_t m = i % p;
  if (m < 0) m += p;
  return int32_t(m < N ? m : p - 1 - m);
}

// Filters Lanes interleaved lines of T values, value k of lane l at Ext[k * Lanes + l], in place:
// forward from a zero state, then backward from a zero state. Three rows of zeros lie before and
// after the T rows (the states before the start and after the end).
void FilterLanes(float* Ext, int64_t T, int32_t Lanes, const TIEYoungVanVliet& C) {
  const int64_t s1 = Lanes, s2 = 2 * int64_t(Lanes), s3 = 3 * int64_t(Lanes);
  for (int64_t k = 0; k < T; ++k) {
    float* e = Ext + k * Lanes;
    for (int32_t l = 0; l < Lanes; ++l)
      e[l] = C.B * e[l] + C.b1 * e[l - s1] + C.b2 * e[l - s2] + C.b3 * e[l - s3];
  }
  for (int64_t k = T - 1; k >= 0; --k) {
    float* e = Ext + k * Lanes;
    for (int32_t l = 0; l < Lanes; ++l)
      e[l] = C.B * e[l] + C.b1 * e[l + s1] + C.b2 * e[l + s2] + C.b3 * e[l + s3];
  }
}

// A work line of T rows of Lanes values with the three zero rows on each side.
struct TWorkLines {
  std::vector<float> Buf;
  float* Rows = nullptr;
  TWorkLines(int64_t T, int32_t Lanes) : Buf(size_t(T + 6) * size_t(Lanes), 0.0f), Rows(Buf.data() + 3 * Lanes) {}
};

// The extension on each side: the line's length, at least three values.
int32_t Margin(int32_t N) {
  return std::max(N, 3);
}

// Mirrored positions of a line of N values extended by Margin(N) on each side.
std::vector<int32_t> MirrorIndex(int32_t N) {
  const int32_t e = Margin(N);
  std::vector<int32_t> idx(size_t(N) + 2 * size_t(e));
  for (size_t k = 0; k < idx.size(); ++k)
    idx[k] = Reflect(int64_t(k) - e, N);
  return idx;
}

// Filters Lanes lines of N values side by side: Load(k, l) gives value k of line l's mirrored
// extension (N + 2 Margin values), Store(i, l, v) takes output i of line l.
template <typename TLoad, typename TStore>
void FilterLines(int32_t N, int32_t Lanes, const TIEYoungVanVliet& C, TLoad&& Load, TStore&& Store) {
  const int32_t e = Margin(N);
  const int64_t T = int64_t(N) + 2 * int64_t(e);
  TWorkLines ext(T, Lanes);
  for (int64_t k = 0; k < T; ++k)
    for (int32_t l = 0; l < Lanes; ++l)
      ext.Rows[k * Lanes + l] = Load(k, l);
  FilterLanes(ext.Rows, T, Lanes, C);
  for (int32_t i = 0; i < N; ++i)
    for (int32_t l = 0; l < Lanes; ++l)
      Store(i, l, ext.Rows[(int64_t(i) + e) * Lanes + l]);
}

// Src values are taken plus Add (bytes of a channel plus 1, floats as they are). Rows are
// filtered kRowLanes at a time, so that the recursion of one row does not wait on itself;
// columns kLanes at a time.
template <typename TSample>
void BlurPlane(const TSample* Src, float Add, float* Dst, int32_t W, int32_t H, const TIEYoungVanVliet& C) {
  constexpr int32_t kRowLanes = 8;
  const std::vector<int32_t> colIdx = MirrorIndex(W), rowIdx = MirrorIndex(H);
  IERunRowBands((H + kRowLanes - 1) / kRowLanes, W * kRowLanes, true, [&](int32_t a, int32_t b) {
    for (int32_t y0 = a * kRowLanes; y0 < std::min(H, b * kRowLanes); y0 += kRowLanes) {
      const TSample* s = Src + int64_t(y0) * W;
      float* d = Dst + int64_t(y0) * W;
      FilterLines(
          W, std::min(kRowLanes, H - y0), C, [&](int64_t k, int32_t l) { return float(s[int64_t(l) * W + colIdx[k]]) + Add; },
          [&](int32_t x, int32_t l, float v) { d[int64_t(l) * W + x] = v; });
    }
  }, {});
  IERunRowBands((W + kLanes - 1) / kLanes, H * kLanes, true, [&](int32_t a, int32_t b) {
    for (int32_t x0 = a * kLanes; x0 < std::min(W, b * kLanes); x0 += kLanes) {
      float* d = Dst + x0;
      FilterLines(
          H, std::min(kLanes, W - x0), C, [&](int64_t k, int32_t l) { return d[int64_t(rowIdx[k]) * W + l]; },
          [&](int32_t y, int32_t l, float v) { d[int64_t(y) * W + l] = v; });
    }
  }, {});
}

// The logarithm the retinex takes: a value at or below 0 counts as the smallest positive double.
double SafeLn(double v) {
  return std::log(v > 0 ? v : std::numeric_limits<double>::denorm_min());
}
// The same for a blurred value; the sums are single precision, and so is this logarithm.
double SafeLn(float v) {
  return v > 0 ? double(std::log(v)) : SafeLn(0.0);
}

uint8_t TruncByte(double v) {
  if (!(v > 0)) return 0; // NaN too
  return v >= 255 ? 255 : uint8_t(v);
}

// The planes of one call: the input bytes (a plane per channel worked on), the blurred plane and
// the accumulators.
struct TRetinexPlanes {
  int32_t W = 0, H = 0, Channels = 3;
  std::vector<uint8_t> In[3];
  std::vector<float> Blurred, Acc[3];
  int64_t Count() const { return int64_t(W) * H; }
};

void ReadInput(TIEBitmap* Bitmap, bool Luminance, TRetinexPlanes& P) {
  P.W = Bitmap->Width();
  P.H = Bitmap->Height();
  P.Channels = Luminance ? 1 : 3;
  for (int32_t c = 0; c < P.Channels; ++c) {
    P.In[c].resize(size_t(P.Count()));
    P.Acc[c].assign(size_t(P.Count()), 0.0f);
  }
  P.Blurred.resize(size_t(P.Count()));
  for (int32_t y = 0; y < P.H; ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    const int64_t o = int64_t(y) * P.W;
    for (int32_t x = 0; x < P.W; ++x) {
      if (Luminance) {
        int32_t Y, Cb, Cr;
        IERGBToYCbCr(row[x], Y, Cb, Cr);
        P.In[0][o + x] = uint8_t(Y);
      } else {
        P.In[0][o + x] = row[x].b;
        P.In[1][o + x] = row[x].g;
        P.In[2][o + x] = row[x].r;
      }
    }
  }
}

// Runs Body(first, last) over the pixels in row bands.
template <typename F> void ForPixels(const TRetinexPlanes& P, F&& Body) {
  IERunRowBands(P.H, P.W, true, [&](int32_t a, int32_t b) { Body(int64_t(a) * P.W, int64_t(b) * P.W); }, {});
}

void AddScale(TRetinexPlanes& P, const TIEYoungVanVliet& C, int32_t ScaleCount, const double (&Ln)[257]) {
  for (int32_t c = 0; c < P.Channels; ++c) {
    BlurPlane(P.In[c].data(), 1.0f, P.Blurred.data(), P.W, P.H, C);
    const uint8_t* in = P.In[c].data();
    float* acc = P.Acc[c].data();
    const float* bl = P.Blurred.data();
    ForPixels(P, [&](int64_t a, int64_t b) {
      for (int64_t i = a; i < b; ++i)
        acc[i] += float((Ln[in[i] + 1] - SafeLn(bl[i])) / ScaleCount);
    });
  }
}

void RestoreColour(TRetinexPlanes& P, const double (&Ln)[257]) {
  const double ln128 = std::log(128.0);
  ForPixels(P, [&](int64_t a, int64_t b) {
    for (int64_t i = a; i < b; ++i) {
      if (P.Channels == 1) { // ln(128 p) - ln(p)
        P.Acc[0][i] = float(P.Acc[0][i] * ln128);
        continue;
      }
      const double S = std::log(double(P.In[0][i]) + P.In[1][i] + P.In[2][i] + 3);
      for (int32_t c = 0; c < 3; ++c)
        P.Acc[c][i] = float(P.Acc[c][i] * (ln128 + Ln[P.In[c][i] + 1] - S));
    }
  });
}

// Mean and standard deviation over the accumulators (double sums: single-precision sums of
// millions of values lose the mean).
void Statistics(const TRetinexPlanes& P, double& Mean, double& Sd) {
  double sum = 0, sq = 0;
  for (int32_t c = 0; c < P.Channels; ++c)
    for (float v : P.Acc[c]) {
      sum += v;
      sq += double(v) * v;
    }
  const double n = double(P.Count()) * P.Channels;
  Mean = sum / n;
  Sd = std::sqrt(std::max(0.0, sq / n - Mean * Mean));
}

void WriteOutput(TIEBitmap* Bitmap, const TRetinexPlanes& P, double Lo, double Range) {
  IERunRowBands(P.H, P.W, IEBandable(Bitmap, nullptr), [&](int32_t a, int32_t b) {
    for (int32_t y = a; y < b; ++y) {
      auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
      const int64_t o = int64_t(y) * P.W;
      for (int32_t x = 0; x < P.W; ++x) {
        auto out = [&](int32_t c) { return TruncByte((P.Acc[c][o + x] - Lo) * 255 / Range); };
        if (P.Channels == 1) {
          int32_t Y, Cb, Cr;
          IERGBToYCbCr(row[x], Y, Cb, Cr);
          IEYCbCrToRGB(row[x], out(0), Cb, Cr);
        } else {
          row[x] = TRGB{out(0), out(1), out(2)};
        }
      }
    }
  }, {});
}

} // namespace

std::vector<double> IERetinexScales(int32_t ScaleCount, int32_t ScaleCurve, int32_t ScaleHigh) {
  if (ScaleCount < 1) return {};
  std::vector<double> s(size_t(ScaleCount) + 1, 0.0);
  s[0] = ScaleHigh / 2.0;
  s[1] = ScaleHigh;
  if (ScaleCount > 2 && ScaleCurve >= 0 && ScaleCurve <= 2)
    for (int32_t i = 0; i < ScaleCount; ++i) {
      const double t = double(i) / ScaleCount;
      if (ScaleCurve == 0)
        s[i] = 2 + std::pow(ScaleHigh - 2.0, t);
      else if (ScaleCurve == 1)
        s[i] = ScaleHigh - std::pow(ScaleHigh - 2.0, t);
      else
        s[i] = double(ScaleHigh) / ScaleCount * i + 2;
    }
  return s;
}

TIEYoungVanVliet IEYoungVanVlietCoefs(double Sigma) {
  double q;
  if (Sigma >= 2.5)
    q = 0.98711 * Sigma - 0.96330;
  else if (Sigma >= 0.5)
    q = 3.97156 - 4.14554 * std::sqrt(1 - 0.26891 * Sigma);
  else
    q = 0.1147705;
  const double q2 = q * q, q3 = q2 * q;
  const double b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
  TIEYoungVanVliet c;
  c.b1 = float((2.44413 * q + 2.85619 * q2 + 1.26661 * q3) / b0);
  c.b2 = float(-(1.4281 * q2 + 1.26661 * q3) / b0);
  c.b3 = float(0.422205 * q3 / b0);
  c.B = 1 - (c.b1 + c.b2 + c.b3);
  return c;
}

void IEYoungVanVlietBlur(const float* Src, float* Dst, int32_t Width, int32_t Height, const TIEYoungVanVliet& C) {
  if (Width <= 0 || Height <= 0) return;
  BlurPlane(Src, 0.0f, Dst, Width, Height, C);
}

void _IEAutoVevozAdhance2(TIEBitmap* Bitmap, int32_t ScaleCount, int32_t ScaleCurve, TObject* Sender,
                          const TIEProgressEvent& OnProgress, bool Luminance, int32_t ScaleHigh, float Variance) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || ScaleCount < 1) return;
  if ((ScaleCurve == 0 || ScaleCurve == 1) && ScaleHigh <= 2) return;
  auto report = [&](int32_t p) {
    if (OnProgress) ReportProgressAlways(Sender, p, OnProgress);
  };
  report(0);
  TRetinexPlanes P;
  ReadInput(Bitmap, Luminance, P);
  report(10);
  double Ln[257] = {};
  for (int32_t v = 1; v <= 256; ++v)
    Ln[v] = std::log(double(v));
  const std::vector<double> sigma = IERetinexScales(ScaleCount, ScaleCurve, ScaleHigh);
  int32_t last = -1;
  for (int32_t i = 0; i < ScaleCount; ++i) {
    if (OnProgress) ReportProgress(Sender, int32_t(double(i) / ScaleCount * 50 + 20), last, OnProgress);
    AddScale(P, IEYoungVanVlietCoefs(sigma[i]), ScaleCount, Ln);
  }
  report(80);
  RestoreColour(P, Ln);
  double mean, sd;
  Statistics(P, mean, sd);
  const double lo = mean - double(Variance) * sd, hi = mean + double(Variance) * sd;
  const double range = hi - lo == 0 ? 1 : hi - lo;
  report(90);
  WriteOutput(Bitmap, P, lo, range);
  report(100);
}
