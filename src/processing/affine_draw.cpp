#include "processing/affine_draw.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "core/defs.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/rotate_internal.h"

namespace {

bool rowsInMemory(TIEBitmap* b) {
  return b && !b->IsVirtual() && (b->Location() == ieMemory || b->Location() == ieTBitmap);
}

// d moves toward v by alpha a, as the renderer mixes.
inline uint8_t mix(int32_t d, int32_t v, int32_t a) { return IEComposeOnBackground(v, d, a); }

struct TSource {
  std::vector<const uint8_t*> Rgb, Alpha;  // Alpha empty: every pixel opaque
  int32_t W = 0, H = 0;
  int32_t Factor[256];                      // min(Transparency, alpha) x Opacity, truncated
  // Smooth reductions: offsets of a grid of samples over a destination pixel's footprint in the
  // source (empty: bilinear).
  std::vector<std::pair<double, double>> Grid;
};

// Bilinear sampling of a reduction reads a few pixels out of many and shimmers: past 1.5 source
// pixels a destination pixel averages a k x k grid spread over its footprint instead (k up to
// 8, beyond which the grid thins out again).
std::vector<std::pair<double, double>> footprintGrid(const TIEAffineMap& m) {
  const double reach = std::max(std::hypot(m.Ux, m.Vx), std::hypot(m.Uy, m.Vy));
  if (!(reach > 1.5)) return {};
  const int32_t k = int32_t(std::min(8.0, std::ceil(reach)));
  std::vector<std::pair<double, double>> g;
  for (int32_t j = 0; j < k; ++j)
    for (int32_t i = 0; i < k; ++i) {
      const double a = (i + 0.5) / k - 0.5, b = (j + 0.5) / k - 0.5;
      g.emplace_back(a * m.Ux + b * m.Uy, a * m.Vx + b * m.Vy);
    }
  return g;
}

class TAffineRows {
public:
  TAffineRows(const TSource& S, TIEBitmap* Dest, const TIEAffineDrawParams& P) : fS(S), fDest(Dest), fP(P) {}

  // Destination rows First .. Last - 1 of the clip.
  void Run(int32_t First, int32_t Last) {
    const int32_t n = fP.Clip.Right - fP.Clip.Left;
    fDrawn.resize(size_t(n));
    fA.resize(size_t(n));
    for (int32_t y = fP.Clip.Top + First; y < fP.Clip.Top + Last; ++y) row(y);
  }

private:
  const TSource& fS;
  TIEBitmap* fDest;
  const TIEAffineDrawParams& fP;
  std::vector<TRGB> fDrawn;
  std::vector<uint8_t> fA;
  double fYu = 0, fYv = 0;  // the row's part of the map

  // Summed in the order the map is written, so that a position on a pixel's edge falls on the
  // same side wherever it is computed.
  double u(int32_t x) const { return fP.Map.U0 + double(x) * fP.Map.Ux + fYu; }
  double v(int32_t x) const { return fP.Map.V0 + double(x) * fP.Map.Vx + fYv; }
  bool inside(int32_t x) const {
    const double a = u(x), b = v(x);
    return a >= 0 && a < fS.W && b >= 0 && b < fS.H;
  }

  // Narrows [Lo, Hi) to the columns where Origin + x Step lies in [0, Size).
  static void limit(double Origin, double Step, int32_t Size, double& Lo, double& Hi) {
    if (Step == 0) {
      if (!(Origin >= 0 && Origin < Size)) Hi = Lo;
      return;
    }
    const double a = -Origin / Step, b = (Size - Origin) / Step;
    Lo = std::max(Lo, std::ceil(std::min(a, b)));
    Hi = std::min(Hi, std::floor(std::max(a, b)) + 1);
  }

  // The columns of the current row whose centre maps inside the source: the solved interval,
  // then settled by the same test the pixels use (rounding may move an end by one).
  void span(int32_t& Lo, int32_t& Hi) const {
    const int32_t L = fP.Clip.Left, R = fP.Clip.Right;
    double lo = L, hi = R;
    limit(fP.Map.U0 + fYu, fP.Map.Ux, fS.W, lo, hi);
    limit(fP.Map.V0 + fYv, fP.Map.Vx, fS.H, lo, hi);
    if (!(lo < hi)) {
      Lo = Hi = L;
      return;
    }
    Lo = int32_t(std::clamp<double>(lo, L, R));
    Hi = int32_t(std::clamp<double>(hi, Lo, R));
    while (Lo < Hi && !inside(Lo)) ++Lo;
    while (Hi > Lo && !inside(Hi - 1)) --Hi;
    if (Lo == Hi) return;
    while (Lo > L && inside(Lo - 1)) --Lo;
    while (Hi < R && inside(Hi)) ++Hi;
  }

  void sampleNearest(int32_t Lo, int32_t Hi) {
    for (int32_t x = Lo; x < Hi; ++x) {
      const auto sx = int32_t(u(x)), sy = int32_t(v(x));
      const uint8_t* p = fS.Rgb[size_t(sy)] + int64_t(sx) * 3;
      const size_t i = size_t(x - fP.Clip.Left);
      fDrawn[i] = TRGB{p[0], p[1], p[2]};
      fA[i] = uint8_t(fS.Factor[fS.Alpha.empty() ? 255 : fS.Alpha[size_t(sy)][sx]]);
    }
  }

  // Colour from the four pixels around the position, their coordinates held inside the source;
  // alpha counting those outside as transparent.
  void sampleBilinear(int32_t Lo, int32_t Hi) {
    const int32_t mx = fS.W - 1, my = fS.H - 1;
    for (int32_t x = Lo; x < Hi; ++x) {
      const double fx = u(x) - 0.5, fy = v(x) - 0.5;
      const double flx = std::floor(fx), fly = std::floor(fy);
      const auto x0 = int32_t(flx), y0 = int32_t(fly);
      const auto wx = int32_t((fx - flx) * 256), wy = int32_t((fy - fly) * 256);
      const int32_t w[4] = {(256 - wx) * (256 - wy), wx * (256 - wy), (256 - wx) * wy, wx * wy};
      int32_t c[3] = {0, 0, 0}, alpha = 0;
      for (int k = 0; k < 4; ++k) {
        const int32_t px = x0 + (k & 1), py = y0 + (k >> 1);
        const int32_t cx = std::clamp(px, 0, mx), cy = std::clamp(py, 0, my);
        const uint8_t* p = fS.Rgb[size_t(cy)] + int64_t(cx) * 3;
        for (int ch = 0; ch < 3; ++ch) c[ch] += w[k] * p[ch];
        if (px == cx && py == cy) alpha += w[k] * (fS.Alpha.empty() ? 255 : fS.Alpha[size_t(cy)][cx]);
      }
      const size_t i = size_t(x - fP.Clip.Left);
      fDrawn[i] = TRGB{uint8_t((c[0] + 32768) >> 16), uint8_t((c[1] + 32768) >> 16), uint8_t((c[2] + 32768) >> 16)};
      fA[i] = uint8_t(fS.Factor[(alpha + 32768) >> 16]);
    }
  }

  // The grid's samples averaged: colour from the pixel under each (held inside the source),
  // alpha counting those outside as transparent.
  void sampleGrid(int32_t Lo, int32_t Hi) {
    const int32_t n = int32_t(fS.Grid.size());
    for (int32_t x = Lo; x < Hi; ++x) {
      const double u0 = u(x), v0 = v(x);
      int32_t c[3] = {0, 0, 0}, alpha = 0;
      for (const auto& [du, dv] : fS.Grid) {
        const double su = u0 + du, sv = v0 + dv;
        const bool in = su >= 0 && su < fS.W && sv >= 0 && sv < fS.H;
        const int32_t sx = std::clamp(int32_t(std::floor(su)), 0, fS.W - 1);
        const int32_t sy = std::clamp(int32_t(std::floor(sv)), 0, fS.H - 1);
        const uint8_t* p = fS.Rgb[size_t(sy)] + int64_t(sx) * 3;
        for (int ch = 0; ch < 3; ++ch) c[ch] += p[ch];
        if (in) alpha += fS.Alpha.empty() ? 255 : fS.Alpha[size_t(sy)][sx];
      }
      const size_t i = size_t(x - fP.Clip.Left);
      fDrawn[i] = TRGB{uint8_t((c[0] + n / 2) / n), uint8_t((c[1] + n / 2) / n), uint8_t((c[2] + n / 2) / n)};
      fA[i] = uint8_t(fS.Factor[(alpha + n / 2) / n]);
    }
  }

  void row(int32_t y) {
    fYu = double(y) * fP.Map.Uy;
    fYv = double(y) * fP.Map.Vy;
    int32_t lo = 0, hi = 0;
    span(lo, hi);
    if (lo >= hi) return;
    if (fP.Sampling == ieasBilinear && !fS.Grid.empty())
      sampleGrid(lo, hi);
    else if (fP.Sampling == ieasBilinear)
      sampleBilinear(lo, hi);
    else
      sampleNearest(lo, hi);
    auto* d = static_cast<uint8_t*>(fDest->GetScanLine(y)) + int64_t(lo) * 3;
    TRGB* drawn = fDrawn.data() + (lo - fP.Clip.Left);
    const uint8_t* a = fA.data() + (lo - fP.Clip.Left);
    const int32_t n = hi - lo;
    if (fP.Operation != ielNormal)
      IEBlendRGBRowTo(drawn, reinterpret_cast<const TRGB*>(d), drawn, n, fP.Operation, y);
    for (int32_t i = 0; i < n; ++i, d += 3) {
      const int32_t f = a[i];
      if (f == 0) continue;
      if (f == 255) {
        d[0] = drawn[i].b;
        d[1] = drawn[i].g;
        d[2] = drawn[i].r;
        continue;
      }
      d[0] = mix(d[0], drawn[i].b, f);
      d[1] = mix(d[1], drawn[i].g, f);
      d[2] = mix(d[2], drawn[i].r, f);
    }
  }
};

}  // namespace

void IEAffineDraw(TIEBitmap* Source, TIEBitmap* Dest, const TIEAffineDrawParams& Params) {
  if (!Source || !Dest || Source->PixelFormat() != ie24RGB || Dest->PixelFormat() != ie24RGB)
    throw EIEException("Affine drawing needs ie24RGB bitmaps");
  if (!rowsInMemory(Source)) throw EIEException("Affine drawing needs a source held in memory");
  TIEBitmap* alpha = Params.UseAlpha ? Source->AlphaChannelOpt() : nullptr;
  if (alpha && (alpha->PixelFormat() != ie8g || alpha->Width() != Source->Width() ||
                alpha->Height() != Source->Height() || !rowsInMemory(alpha)))
    throw EIEException("Affine drawing needs an ie8g alpha channel of the source's size");
  TIEAffineDrawParams p = Params;
  p.Clip.Left = std::max(p.Clip.Left, 0);
  p.Clip.Top = std::max(p.Clip.Top, 0);
  p.Clip.Right = std::min(p.Clip.Right, Dest->Width());
  p.Clip.Bottom = std::min(p.Clip.Bottom, Dest->Height());
  if (p.Clip.Right <= p.Clip.Left || p.Clip.Bottom <= p.Clip.Top || Source->IsEmpty()) return;
  TSource s;
  s.W = Source->Width();
  s.H = Source->Height();
  s.Rgb.resize(size_t(s.H));
  for (int32_t y = 0; y < s.H; ++y) s.Rgb[size_t(y)] = static_cast<const uint8_t*>(Source->GetScanLine(y));
  if (alpha && !alpha->Full()) {
    s.Alpha.resize(size_t(s.H));
    for (int32_t y = 0; y < s.H; ++y) s.Alpha[size_t(y)] = static_cast<const uint8_t*>(alpha->GetScanLine(y));
  }
  if (p.Sampling == ieasBilinear) s.Grid = footprintGrid(p.Map);
  for (int32_t a = 0; a < 256; ++a)
    s.Factor[a] = int32_t(std::clamp<int64_t>(IETrunc(double(std::min(p.Transparency, a)) * p.Opacity), 0, 255));
  const int32_t rows = p.Clip.Bottom - p.Clip.Top, cols = p.Clip.Right - p.Clip.Left;
  IERunRowBands(rows, cols, rowsInMemory(Dest), [&](int32_t First, int32_t Last) {
    TAffineRows band(s, Dest, p);
    band.Run(First, Last);
  }, {});
}
