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

constexpr int32_t kBorder = 27;    // added on every side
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

} // namespace

void _IEShenCastan(TIEBitmap* Source, TIEBitmap* Dest, int32_t WindowSize, double Ratio, double Smooth,
                   int32_t ThinFactor, bool DoHysteresis, TProgressRec& Progress) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  const int32_t width = Source->Width(), height = Source->Height();
  std::unique_ptr<TIEBitmap> converted;
  TIEBitmap* src = Source;
  if (Source->PixelFormat() != ie24RGB) {
    converted = std::make_unique<TIEBitmap>();
    converted->Allocate(width, height, ie24RGB);
    converted->CopyAndConvertFormat(Source);
    src = converted.get();
  }
  const int32_t window = std::min(WindowSize, 50), half = std::max(window, 0) / 2;
  auto progress = [&](int32_t n) { IEDoProgress(Progress, int32_t(n * 100 / 6)); };

  // 1-2. Grey, repeated periodically past the edges.
  int32_t cr, cg, cb;
  GreyCoefs(cr, cg, cb);
  std::vector<uint8_t> grey(size_t(int64_t(width) * height));
  for (int32_t y = 0; y < height; ++y) {
    const auto* p = static_cast<const uint8_t*>(src->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x, p += 3)
      grey[size_t(int64_t(y) * width + x)] = uint8_t(std::min((p[2] * cr + p[1] * cg + p[0] * cb) / 100, 255));
  }
  converted.reset();
  const int32_t W = width + 2 * kBorder, H = height + 2 * kBorder;
  auto at = [W](int32_t r, int32_t c) { return int64_t(r) * W + c; };
  auto wrap = [](int32_t v, int32_t n) { return ((v % n) + n) % n; };
  std::vector<float> F(size_t(int64_t(W) * H));
  for (int32_t r = 0; r < H; ++r) {
    const uint8_t* g = grey.data() + int64_t(wrap(r - kBorder, height)) * width;
    for (int32_t c = 0; c < W; ++c)
      F[size_t(at(r, c))] = g[wrap(c - kBorder, width)];
  }
  grey.clear();
  grey.shrink_to_fit();
  progress(1);

  // 4. Smoothed image: down every column, then along every row.
  std::vector<float> S(F);
  {
    std::vector<float> A(size_t(std::max(W, H))), B(size_t(std::max(W, H)));
    for (int32_t c = 0; c < W; ++c)
      IsefLine(S.data() + c, H, W, Smooth, A, B);
    for (int32_t r = 0; r < H; ++r)
      IsefLine(S.data() + at(r, 0), W, 1, Smooth, A, B);
  }
  progress(2);

  // 5. Band-limited Laplacian.
  const int32_t r0 = kInterior, r1 = H - kInterior - 1, c0 = kInterior, c1 = W - kInterior - 1;
  std::vector<uint8_t> L(size_t(int64_t(W) * H), 0);
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      L[size_t(at(r, c))] = S[size_t(at(r, c))] - F[size_t(at(r, c))] > 0 ? 1 : 0;
  progress(3);

  // 6. Zero crossings weighted by the adaptive gradient (into F).
  std::fill(F.begin(), F.end(), 0.0f);
  auto s = [&](int32_t r, int32_t c) { return double(S[size_t(at(r, c))]); };
  auto l = [&](int32_t r, int32_t c) { return L[size_t(at(r, c))]; };
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      if (l(r, c) != 1) continue;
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
      if (!cand) continue;
      double on = 0, off = 0;
      int64_t non = 0, noff = 0;
      for (int32_t i = r - half; i <= r + half; ++i)
        for (int32_t j = c - half; j <= c + half; ++j) {
          if (l(i, j) != 0) {
            on += s(i, j);
            ++non;
          } else {
            off += s(i, j);
            ++noff;
          }
        }
      const double mon = on != 0 ? on / double(non) : 0, moff = off != 0 ? off / double(noff) : 0;
      F[size_t(at(r, c))] = float(moff - mon);
    }
  S.clear();
  S.shrink_to_fit();
  L.clear();
  L.shrink_to_fit();
  progress(4);

  // 7. Thresholds from the histogram of the interior.
  double vmin = std::fabs(F[size_t(at(20 < H ? 20 : 0, 20 < W ? 20 : 0))]), vmax = vmin;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      const double v = F[size_t(at(r, c))];
      vmin = std::min(vmin, v);
      vmax = std::max(vmax, v);
    }
  const double scale = 256 / (vmax - vmin + 1);
  int64_t hist[256] = {};
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c)
      ++hist[std::clamp<int64_t>(IETrunc((F[size_t(at(r, c))] - vmin) * scale), 0, 255)];
  int32_t k = 255;
  int64_t count = hist[255];
  const int64_t wanted = IETrunc(Ratio * double(H) * double(W));
  while (count < wanted) {
    --k;
    if (k < 0) break;
    count += hist[k];
  }
  const double high = k / scale + vmin;
  const double low = DoHysteresis ? high / 2 : high;

  // 8. Edge image: each strong pixel starts a chain that goes on through the first neighbour
  // that can still be entered; when the chain ends, every pixel before the last is thinned.
  std::vector<uint8_t> E(size_t(int64_t(W) * H), 0);
  static const int32_t kNext[8][2] = {{0, 1}, {0, -1}, {1, 1}, {1, 0}, {1, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  auto enter = [&](int32_t i, int32_t j) {
    if (i < 0 || j < 0 || i >= H || j >= W) return false;
    uint8_t& e = E[size_t(at(i, j))];
    const float f = F[size_t(at(i, j))];
    if (e != 0 || f == 0) return false;
    e = f > low ? 1 : 255;
    return true;
  };
  std::vector<std::pair<int32_t, int32_t>> chain;
  for (int32_t r = r0; r <= r1; ++r)
    for (int32_t c = c0; c <= c1; ++c) {
      if (!(F[size_t(at(r, c))] > high) || !enter(r, c)) continue;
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
          if (level % size_t(ThinFactor) != 0) E[size_t(at(chain[level].first, chain[level].second))] = 255;
    }
  for (uint8_t& e : E)
    e = (e == 0 || e == 255) ? 255 : 0; // 255s are dropped, then edges black and the rest white
  progress(5);
  F.clear();
  F.shrink_to_fit();
  progress(6);

  // 10. The 1-bit result.
  Dest->RemoveAlphaChannel();
  Dest->Allocate(width, height, ie1g);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = static_cast<uint8_t*>(Dest->GetScanLine(y));
    for (int32_t x = 0; x < width; ++x) {
      const bool set = x == 0 || y == height - 1 || E[size_t(at(y + kBorder, x + kBorder))] != 0;
      const uint8_t bit = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = set ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
    }
  }
}
