// Automatic colour equalisation: see auto_enhance.h.
#include "processing/auto_enhance.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/defs.h"
#include "core/rounding.h"
#include "processing/resample_bitmap.h"
#include "processing/rotate_internal.h" // IERunRowBands, IEBandable

namespace {

// The distance a pixel has to itself: its own (zero) response weighs next to nothing.
constexpr float kSelfDistance = 1000000.0f;

uint8_t NearestByte(double v) {
  return uint8_t(std::clamp<int64_t>(IERound(v), 0, 255));
}

uint8_t Channel(const TRGB& p, int32_t c) {
  return c == 0 ? p.b : c == 1 ? p.g : p.r;
}

// The reduced image: O, its equalised twin Q, and per channel the responses' range.
struct TSmall {
  int32_t w = 0, h = 0;
  std::vector<TRGB> O, Q;
  std::vector<float> R; // three responses per pixel: blue, green, red
  double lo[3] = {100000, 100000, 100000}, hi[3] = {-100000, -100000, -100000};
  bool flat[3] = {false, false, false};
};

TSmall Reduce(TIEBitmap* Bitmap, int32_t SubsampledSize) {
  int32_t f = Bitmap->Width() / SubsampledSize;
  if (f == 0) f = 1;
  TSmall s;
  s.w = Bitmap->Width() / f;
  // A picture lower than the factor still keeps one row.
  s.h = std::max(1, Bitmap->Height() / f);
  TIEBitmap small(s.w, s.h, ie24RGB);
  _IEResampleBitmapTo(Bitmap, &small, rfNone, nullptr, nullptr);
  s.O.resize(size_t(s.w) * s.h);
  for (int32_t y = 0; y < s.h; ++y) {
    const auto* row = static_cast<const TRGB*>(small.GetScanLine(y));
    std::copy(row, row + s.w, s.O.begin() + int64_t(y) * s.w);
  }
  return s;
}

// The responses of one row of small pixels. D holds the distances by (dx, dy).
void RespondRow(TSmall& s, const std::vector<float>& D, double k, double L, int32_t y0, std::vector<double>& dl) {
  const int32_t w = s.w, n = w * s.h;
  for (int32_t x0 = 0; x0 < w; ++x0) {
    for (int32_t y = 0; y < s.h; ++y)
      for (int32_t x = 0; x < w; ++x)
        dl[size_t(y) * w + x] = D[size_t(std::abs(y0 - y)) * w + size_t(std::abs(x0 - x))];
    const TRGB& p = s.O[size_t(y0) * w + x0];
    for (int32_t c = 0; c < 3; ++c) {
      const double v = Channel(p, c);
      auto response = [&](int32_t j) { return std::fmin(std::fmax(k * (v - Channel(s.O[j], c)), -L), L); };
      double M = 0;
      for (int32_t j = 0; j < n; ++j)
        M = std::max(M, std::fabs(response(j)));
      double S = 0, N = 0;
      for (int32_t j = 0; j < n; ++j) {
        S += response(j) / dl[j];
        N += M / dl[j];
      }
      if (N == 0) N = 1;
      s.R[(size_t(y0) * w + x0) * 3 + c] = float(S / N);
    }
  }
}

void Equalise(TSmall& s, double k, double L, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t w = s.w, h = s.h;
  std::vector<float> D(size_t(w) * h);
  for (int32_t dy = 0; dy < h; ++dy)
    for (int32_t dx = 0; dx < w; ++dx)
      D[size_t(dy) * w + dx] = float(std::sqrt(double(dx) * dx + double(dy) * dy));
  D[0] = kSelfDistance;
  s.R.assign(size_t(w) * h * 3, 0.0f);
  int32_t last = -1;
  // The work grows with the square of the pixel count: that count decides the bands.
  const int32_t work = int32_t(std::min<int64_t>(int64_t(w) * h * w, INT_MAX));
  IERunRowBands(
      h, work, true,
      [&](int32_t a, int32_t b) {
        std::vector<double> dl(D.size());
        for (int32_t y = a; y < b; ++y)
          RespondRow(s, D, k, L, y, dl);
      },
      [&](int32_t done) {
        if (OnProgress) ReportProgress(Sender, int32_t(double(done) / h * 50), last, OnProgress);
      });
  for (size_t i = 0; i < s.R.size(); ++i) {
    const int32_t c = int32_t(i % 3);
    s.lo[c] = std::min(s.lo[c], double(s.R[i]));
    s.hi[c] = std::max(s.hi[c], double(s.R[i]));
  }
  s.Q.resize(s.O.size());
  for (int32_t c = 0; c < 3; ++c) {
    // Equal responses carry no contrast to stretch: the channel keeps its values.
    s.flat[c] = s.hi[c] == s.lo[c];
    const double scale = s.flat[c] ? 255 : 255 / (s.hi[c] - s.lo[c]);
    for (size_t i = 0; i < s.Q.size(); ++i) {
      auto* q = reinterpret_cast<uint8_t*>(&s.Q[i]);
      q[c] = NearestByte((double(s.R[i * 3 + c]) - s.lo[c]) * scale);
    }
  }
}

// The new value of v between the window's nearest reduced values above and below it.
uint8_t MapBack(const TSmall& s, int32_t c, int32_t v, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
  int32_t aO = 255, aQ = 255, bO = 0, bQ = 0, da = INT_MAX, db = INT_MAX;
  for (int32_t yy = r0; yy <= r1; ++yy)
    for (int32_t xx = c0; xx <= c1; ++xx) {
      const size_t j = size_t(yy) * s.w + xx;
      const int32_t o = Channel(s.O[j], c);
      if (o >= v && o - v < da) {
        da = o - v;
        aO = o;
        aQ = Channel(s.Q[j], c);
      }
      if (o <= v && v - o < db) {
        db = v - o;
        bO = o;
        bQ = Channel(s.Q[j], c);
      }
    }
  return NearestByte(double(v - bO) * (aQ - bQ) / std::max(1, aO - bO) + bQ);
}

// Every value's new value (v = 0..255) for one window and channel, into Lut: the same search as
// MapBack, done once for a window that many pixels share.
void MapTable(const TSmall& s, int32_t c, int32_t r0, int32_t r1, int32_t c0, int32_t c1, uint8_t* Lut) {
  int32_t firstQ[256];
  std::fill(std::begin(firstQ), std::end(firstQ), -1);
  for (int32_t yy = r0; yy <= r1; ++yy)
    for (int32_t xx = c0; xx <= c1; ++xx) {
      const size_t j = size_t(yy) * s.w + xx;
      int32_t& q = firstQ[Channel(s.O[j], c)];
      if (q < 0) q = Channel(s.Q[j], c); // on equal distance the first found wins
    }
  int32_t aO[256], aQ[256];
  for (int32_t v = 255, o = 255, q = 255; v >= 0; --v) {
    if (firstQ[v] >= 0) o = v, q = firstQ[v];
    aO[v] = o;
    aQ[v] = q;
  }
  for (int32_t v = 0, bO = 0, bQ = 0; v < 256; ++v) {
    if (firstQ[v] >= 0) bO = v, bQ = firstQ[v];
    Lut[v] = NearestByte(double(v - bO) * (aQ[v] - bQ) / std::max(1, aO[v] - bO) + bQ);
  }
}

// Above this many full-size pixels per reduced pixel across, a window's pixels share one table.
constexpr double kTableRatio = 8;

void MapRows(TIEBitmap* F, const TSmall& s, int32_t Neighbour, int32_t y0, int32_t y1) {
  const double ratio = double(F->Width()) / s.w;
  const bool tables = ratio >= kTableRatio;
  std::vector<uint8_t> lut(tables ? size_t(s.w) * 3 * 256 : 0);
  int32_t lutRow = -1;
  auto columns = [&](int32_t sx, int32_t& c0, int32_t& c1) {
    c0 = int32_t(std::max<int64_t>(0, int64_t(sx) - Neighbour));
    c1 = int32_t(std::min<int64_t>(s.w - 1, int64_t(sx) + Neighbour));
  };
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t sy = int32_t(y / ratio);
    const int32_t r0 = std::max(0, sy - 1), r1 = std::min(s.h - 1, sy + 1);
    if (tables && sy != lutRow) {
      for (int32_t sx = 0, c0 = 0, c1 = -1; sx < s.w; ++sx) {
        columns(sx, c0, c1);
        for (int32_t c = 0; c < 3; ++c)
          if (!s.flat[c]) MapTable(s, c, r0, r1, c0, c1, lut.data() + (size_t(sx) * 3 + c) * 256);
      }
      lutRow = sy;
    }
    auto* row = static_cast<uint8_t*>(F->GetScanLine(y));
    for (int32_t x = 0, c0 = 0, c1 = -1; x < F->Width(); ++x) {
      const int32_t sx = int32_t(x / ratio);
      if (!tables) columns(sx, c0, c1);
      for (int32_t c = 0; c < 3; ++c) {
        if (s.flat[c]) continue;
        uint8_t& v = row[x * 3 + c];
        v = tables ? lut[(size_t(sx) * 3 + c) * 256 + v] : MapBack(s, c, v, r0, r1, c0, c1);
      }
    }
  }
}

} // namespace

void _IEAutoVevozAdhance1(TIEBitmap* Bitmap, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neighbour,
                          const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || SubsampledSize < 1) return;
  const double k = std::tan(Slope * std::numbers::pi / 180);
  const double L = k * 255 * Cut / 100;
  TSmall s = Reduce(Bitmap, SubsampledSize);
  Equalise(s, k, L, OnProgress, Sender);
  if (s.flat[0] && s.flat[1] && s.flat[2]) return;
  const int32_t H = Bitmap->Height();
  int32_t last = -1;
  const int64_t window = std::max<int64_t>(1, 2 * int64_t(Neighbour) + 1);
  const int32_t work = int32_t(std::min<int64_t>(int64_t(Bitmap->Width()) * 3 * window, INT_MAX));
  IERunRowBands(
      H, work, IEBandable(Bitmap, nullptr),
      [&](int32_t a, int32_t b) { MapRows(Bitmap, s, Neighbour, a, b); },
      [&](int32_t done) {
        if (OnProgress) ReportProgress(Sender, int32_t(double(done - 1) / H * 50 + 50), last, OnProgress);
      });
}
