#include "processing/edges.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "core/settings.h"

namespace {

void GreyCoefs(int32_t& r, int32_t& g, int32_t& b) {
  const TIEGlobalSettings* s = IEGlobalSettings();
  r = s->RedToGrayCoef();
  g = s->GreenToGrayCoef();
  b = s->BlueToGrayCoef();
}

} // namespace

void _IESobel(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap converted;
  TIEBitmap* grey = Bitmap;
  if (Bitmap->PixelFormat() != ie8g) { // the converter copies nothing between equal formats
    converted.Allocate(W, H, ie8g);
    converted.CopyAndConvertFormat(Bitmap);
    grey = &converted;
  }
  std::vector<uint8_t> g(size_t(int64_t(W) * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const uint8_t*>(grey->GetScanLine(y));
    std::copy(r, r + W, g.data() + int64_t(y) * W);
  }
  const TIEPixelFormat target = Bitmap->Location() == ieTBitmap ? ie24RGB : ie8g;
  if (Bitmap->PixelFormat() != target) Bitmap->RemoveAlphaChannel();
  Bitmap->Allocate(W, H, target);
  Bitmap->Fill(0.0);
  const bool rgb = target == ie24RGB;
  int32_t last = -1;
  for (int32_t y = 1; y < H - 1; ++y) {
    const uint8_t* a = g.data() + int64_t(y - 1) * W;
    const uint8_t* c = a + W;
    const uint8_t* b = c + W;
    auto* out = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 1; x < W - 1; ++x) {
      const int32_t gx = (a[x + 1] + 2 * c[x + 1] + b[x + 1]) - (a[x - 1] + 2 * c[x - 1] + b[x - 1]);
      const int32_t gy = (b[x - 1] + 2 * b[x] + b[x + 1]) - (a[x - 1] + 2 * a[x] + a[x + 1]);
      const uint8_t v = uint8_t(std::min<int64_t>(IETrunc(std::sqrt(double(gx * gx + gy * gy)) / 4), 255));
      if (rgb)
        out[int64_t(x) * 3] = out[int64_t(x) * 3 + 1] = out[int64_t(x) * 3 + 2] = v;
      else
        out[x] = v;
    }
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(y) * 100 / H), last, OnProgress);
  }
}

namespace {

constexpr int32_t kDetectorBorder = 27;    // added on every side
constexpr int32_t kInterior = 25;  // the detector's own border inside the extended image

// One line of the infinite symmetric exponential filter, in place; Stride between samples.
void IsefLine(float* x, int64_t n, int64_t stride, double b, std::vector<float>& A, std::vector<float>& B) {
  const double b1 = (1 - b) / (1 + b), b2 = b * b1;
  A[0] = float(b1 * x[0]);
  for (int64_t r = 1; r < n; ++r)
    A[size_t(r)] = float(b1 * x[r * stride] + b * A[size_t(r - 1)]);
  B[size_t(n - 1)] = float(b2 * x[(n - 1) * stride]);
  for (int64_t r = n - 2; r >= 0; --r)
    B[size_t(r)] = float(b2 * x[r * stride] + b * B[size_t(r + 1)]);
  x[(n - 1) * stride] = A[size_t(n - 1)];
  for (int64_t r = 0; r < n - 1; ++r)
    x[r * stride] = A[size_t(r)] + B[size_t(r + 1)];
}

// The extended image of the detector: the source with kDetectorBorder added on every side, row-major.
struct TShenGrid {
  int32_t W, H;
  int64_t At(int32_t r, int32_t c) const { return int64_t(r) * W + c; }
  size_t Size() const { return size_t(int64_t(W) * H); }
  // The interior the detector works on, inclusive.
  int32_t R0() const { return kInterior; }
  int32_t R1() const { return H - kInterior - 1; }
  int32_t C0() const { return kInterior; }
  int32_t C1() const { return W - kInterior - 1; }
};

template <typename TFunc> void ForInterior(const TShenGrid& G, TFunc&& F) {
  for (int32_t r = G.R0(); r <= G.R1(); ++r)
    for (int32_t c = G.C0(); c <= G.C1(); ++c)
      F(r, c);
}

// The source's grey levels, row-major (colour through the settings' coefficients).
std::vector<uint8_t> GreyLevels(TIEBitmap* Source) {
  const int32_t width = Source->Width(), height = Source->Height();
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* src = Source;
  if (Source->PixelFormat() != ie24RGB) {
    converted = std::make_unique<TIEBitmap>();
    converted->Allocate(width, height, ie24RGB);
    converted->CopyAndConvertFormat(Source);
    src = converted.get();
  }
  int32_t cr, cg, cb;
  GreyCoefs(cr, cg, cb);
  std::vector<uint8_t> grey(size_t(int64_t(width) * height));
  for (int32_t y = 0; y < height; ++y) {
    const auto* p = static_cast<const uint8_t*>(src->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x, p += 3)
      grey[size_t(int64_t(y) * width + x)] = uint8_t(std::min((p[2] * cr + p[1] * cg + p[0] * cb) / 100, 255));
  }
  return grey;
}

// The grey image over the grid, repeated periodically past its edges.
std::vector<float> PeriodicExtension(const std::vector<uint8_t>& Grey, int32_t Width, int32_t Height,
                                     const TShenGrid& G) {
  auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  std::vector<float> F(G.Size());
  for (int32_t r = 0; r < G.H; ++r) {
    const uint8_t* g = Grey.data() + int64_t(wrap(r - kDetectorBorder, Height)) * Width;
    for (int32_t c = 0; c < G.W; ++c)
      F[size_t(G.At(r, c))] = g[wrap(c - kDetectorBorder, Width)];
  }
  return F;
}

// The image smoothed by the filter down every column, then along every row.
std::vector<float> Smoothed(const std::vector<float>& F, const TShenGrid& G, double Smooth) {
  std::vector<float> S(F);
  std::vector<float> A(size_t(std::max(G.W, G.H))), B(size_t(std::max(G.W, G.H)));
  for (int32_t c = 0; c < G.W; ++c)
    IsefLine(S.data() + c, G.H, G.W, Smooth, A, B);
  for (int32_t r = 0; r < G.H; ++r)
    IsefLine(S.data() + G.At(r, 0), G.W, 1, Smooth, A, B);
  return S;
}

// The band-limited Laplacian's sign: 1 where the smoothed image lies above the image.
std::vector<uint8_t> LaplacianSign(const std::vector<float>& S, const std::vector<float>& F,
                                   const TShenGrid& G) {
  std::vector<uint8_t> L(G.Size(), 0);
  ForInterior(G, [&](int32_t r, int32_t c) {
    L[size_t(G.At(r, c))] = S[size_t(G.At(r, c))] - F[size_t(G.At(r, c))] > 0 ? 1 : 0;
  });
  return L;
}

// The zero crossings of the Laplacian, each weighted by the adaptive gradient: the mean of the
// smoothed image where the Laplacian is off, less where it is on, over the window around it.
void WeightedCrossings(const std::vector<float>& S, const std::vector<uint8_t>& L, const TShenGrid& G,
                       int32_t Half, std::vector<float>& Out) {
  std::fill(Out.begin(), Out.end(), 0.0f);
  auto s = [&](int32_t r, int32_t c) { return double(S[size_t(G.At(r, c))]); };
  auto l = [&](int32_t r, int32_t c) { return L[size_t(G.At(r, c))]; };
  ForInterior(G, [&](int32_t r, int32_t c) {
    if (l(r, c) != 1) return;
    bool cand;
    if (l(r + 1, c) == 0)
      cand = s(r + 1, c) - s(r - 1, c) > 0;
    else if (l(r, c + 1) == 0)
      cand = s(r, c + 1) - s(r, c - 1) > 0;
    else if (l(r - 1, c) == 0)
      cand = s(r + 1, c) - s(r - 1, c) < 0;
    else if (l(r, c - 1) == 0)
      cand = s(r, c + 1) - s(r, c - 1) < 0;
    else
      cand = false;
    if (!cand) return;
    double on = 0, off = 0;
    int64_t non = 0, noff = 0;
    for (int32_t i = r - Half; i <= r + Half; ++i)
      for (int32_t j = c - Half; j <= c + Half; ++j) {
        if (l(i, j) != 0) {
          on += s(i, j);
          ++non;
        } else {
          off += s(i, j);
          ++noff;
        }
      }
    const double mon = on != 0 ? on / double(non) : 0, moff = off != 0 ? off / double(noff) : 0;
    Out[size_t(G.At(r, c))] = float(moff - mon);
  });
}

// The high threshold from the histogram of the interior: the level above which Ratio of the
// grid's pixels lie.
double HighThreshold(const std::vector<float>& F, const TShenGrid& G, double Ratio) {
  const int32_t W = G.W, H = G.H;
  double vmin = std::fabs(F[size_t(G.At(20 < H ? 20 : 0, 20 < W ? 20 : 0))]), vmax = vmin;
  ForInterior(G, [&](int32_t r, int32_t c) {
    const double v = F[size_t(G.At(r, c))];
    vmin = std::min(vmin, v);
    vmax = std::max(vmax, v);
  });
  const double scale = 256 / (vmax - vmin + 1);
  int64_t hist[256] = {};
  ForInterior(G, [&](int32_t r, int32_t c) {
    ++hist[std::clamp<int64_t>(IETrunc((F[size_t(G.At(r, c))] - vmin) * scale), 0, 255)];
  });
  int32_t k = 255;
  int64_t count = hist[255];
  const int64_t wanted = IETrunc(Ratio * double(H) * double(W));
  while (count < wanted) {
    --k;
    if (k < 0) break;
    count += hist[k];
  }
  return k / scale + vmin;
}

// The edge image: each strong pixel starts a chain that goes on through the first neighbour that
// can still be entered; when the chain ends, every pixel before the last is thinned. Edges come
// out 0, the rest 255.
std::vector<uint8_t> TraceEdges(const std::vector<float>& F, const TShenGrid& G, double High, double Low,
                                int32_t ThinFactor) {
  std::vector<uint8_t> E(G.Size(), 0);
  static const int32_t kNext[8][2] = {{0, 1}, {0, -1}, {1, 1}, {1, 0}, {1, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  auto enter = [&](int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= G.H || j >= G.W) return false;
    uint8_t& e = E[size_t(G.At(i, j))];
    const float f = F[size_t(G.At(i, j))];
    if (e != 0 || f == 0) return false;
    e = f > Low ? 1 : 255;
    return true;
  };
  std::vector<std::pair<int32_t, int32_t>> chain;
  ForInterior(G, [&](int32_t r, int32_t c) {
    if (!(F[size_t(G.At(r, c))] > High) || !enter(r, c)) return;
    chain.clear();
    int32_t i = r, j = c;
    for (;;) {
      bool moved = false;
      for (const auto& d : kNext)
        if (enter(i + d[0], j + d[1])) {
          chain.emplace_back(i, j);
          i += d[0];
          j += d[1];
          moved = true;
          break;
        }
      if (!moved) break;
    }
    if (ThinFactor > 0)
      for (size_t level = 1; level < chain.size(); ++level)
        if (level % size_t(ThinFactor) != 0) E[size_t(G.At(chain[level].first, chain[level].second))] = 255;
  });
  for (uint8_t& e : E)
    e = (e == 0 || e == 255) ? 255 : 0; // 255s are dropped, then edges black and the rest white
  return E;
}

// The 1-bit result from the edge image's interior; the first column and the last row are set.
void WriteEdges(TIEBitmap* Dest, const std::vector<uint8_t>& E, const TShenGrid& G, int32_t Width,
                int32_t Height) {
  Dest->RemoveAlphaChannel();
  Dest->Allocate(Width, Height, ie1g);
  for (int32_t y = 0; y < Height; ++y) {
    auto* row = static_cast<uint8_t*>(Dest->GetScanLine(y));
    for (int32_t x = 0; x < Width; ++x) {
      const bool set =
          x == 0 || y == Height - 1 || E[size_t(G.At(y + kDetectorBorder, x + kDetectorBorder))] != 0;
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = set ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
    }
  }
}

template <typename T> void Release(std::vector<T>& V) {
  V.clear();
  V.shrink_to_fit();
}

} // namespace

void _IEShenCastan(TIEBitmap* Source, TIEBitmap* Dest, int32_t WindowSize, double Ratio, double Smooth,
                   int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  const int32_t width = Source->Width(), height = Source->Height();
  const int32_t window = std::min(WindowSize, 50), half = std::max(window, 0) / 2;
  auto progress = [&](int32_t n) { IEDoProgress(Progress, int32_t(n * 100 / 6)); };
  const TShenGrid grid{width + 2 * kDetectorBorder, height + 2 * kDetectorBorder};

  std::vector<float> F;
  {
    const std::vector<uint8_t> grey = GreyLevels(Source);
    F = PeriodicExtension(grey, width, height, grid);
  }
  progress(1);
  std::vector<float> S = Smoothed(F, grid, Smooth);
  progress(2);
  std::vector<uint8_t> L = LaplacianSign(S, F, grid);
  progress(3);
  WeightedCrossings(S, L, grid, half, F);
  Release(S);
  Release(L);
  progress(4);

  const double high = HighThreshold(F, grid, Ratio);
  const double low = DoHysteresis ? high / 2 : high;
  const std::vector<uint8_t> E = TraceEdges(F, grid, high, low, ThinFactor);
  progress(5);
  Release(F);
  progress(6);
  WriteEdges(Dest, E, grid, width, height);
}
