/*
 * Draws a picture into a four-cornered shape by working backwards: for each destination pixel in
 * the shape's bounding box, an inverse projective map gives the source pixel to take. The corners
 * come from the caller or are computed by turning a flat card in space and projecting it from a
 * depth. Rows are processed in bands that share read-only copies of the source and the fixed
 * settings; only the flag for lowered alpha is written by more than one band. A reflection is a
 * second draw with the corners flipped vertically.
 */
#include "processing/perspective.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "processing/packed_rows.h"
#include "processing/rotate_internal.h" // IERunRowBands, IEBandable

namespace {

// The inverse of the unit square -> quadrilateral mapping, in coordinates normalised by Nx, Ny.
struct TInverseMap {
  // The entries of a 3 x 3 matrix, row by row. They are fixed only up to a common factor, which
  // cancels when the first two rows are divided by the third.
  double A, B, C, D, E, F, G, H, I;
};

// Builds the forward map from the unit square, then returns its adjugate as the inverse. Leaving
// out the division by the determinant is harmless because of that cancelling factor.
TInverseMap InverseMap(const double s[4], const double t[4]) {
  double a, b, c, d, e, f, g = 0, h = 0;
  const double Sx = s[0] - s[1] + s[2] - s[3], Sy = t[0] - t[1] + t[2] - t[3];
  // Both sums are 0 exactly for a parallelogram, where the map has no perspective part and g and h
  // stay 0.
  if (Sx == 0 && Sy == 0) {
    a = s[1] - s[0];
    b = s[2] - s[1];
    c = s[0];
    d = t[1] - t[0];
    e = t[2] - t[1];
    f = t[0];
  } else {
    const double dx1 = s[1] - s[2], dx2 = s[3] - s[2], dy1 = t[1] - t[2], dy2 = t[3] - t[2];
    const double den = dx1 * dy2 - dy1 * dx2;
    // When the two edges that meet at the third corner are parallel, den is 0; g and h then stay 0
    // instead of being divided by it.
    if (den != 0) {
      g = (Sx * dy2 - dx2 * Sy) / den;
      h = (dx1 * Sy - dy1 * Sx) / den;
    }
    a = s[1] - s[0] + g * s[1];
    b = s[3] - s[0] + h * s[3];
    c = s[0];
    d = t[1] - t[0] + g * t[1];
    e = t[3] - t[0] + h * t[3];
    f = t[0];
  }
  return TInverseMap{e - f * h,     c * h - b,     b * f - c * e, f * g - d,    a - c * g,
                     c * d - a * f, d * h - e * g, b * g - a * h, a * e - b * d};
}

// d moved toward s by alpha a as the renderer mixes: a = 255 gives s, a = 0 leaves d. An alpha
// range set beyond 0..255 draws as 0 or 255.
uint8_t Blend(int32_t s, int32_t d, int32_t a) {
  return IEComposeOnBackground(s, d, std::clamp(a, 0, 255));
}

struct TDrawSetup {
  int32_t Opacity;
  bool mergeAlpha, specular, growsDown;
  int32_t alphaMin, alphaMax, srcW, srcH;
};

// The alpha one source pixel is drawn with (s its alpha, iy its row).
int32_t PixelAlpha(const TDrawSetup& S, int32_t s, int32_t iy) {
  if (!S.specular) return std::min(s, S.Opacity);
  // The ramp depends on the source row. At row 25 of 100, merging gives 63 growing or 192 fading,
  // whatever s is; without merging, s = 200 gives 50 or 150.
  int32_t a;
  if (S.mergeAlpha)
    a = S.growsDown ? iy * 255 / S.srcH : -(iy * 255) / S.srcH + 255;
  else
    a = S.growsDown ? int32_t(IETrunc(double(s) * iy / S.srcH))
                    : int32_t(IETrunc((1 - double(iy) / S.srcH) * s));
  a = std::min({a, s, S.Opacity});
  // The limits come last, so alphaMin can lift a pixel above its own alpha and the opacity, and
  // alphaMax wins if the two are reversed.
  return std::min(std::max(a, S.alphaMin), S.alphaMax);
}

} // namespace

void _IEPerspectiveDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t Opacity, bool mergeAlpha,
                        int32_t alphaMin, int32_t alphaMax) {
  if (!Source || !Dest || Source->IsEmpty() || Dest->IsEmpty()) return;
  if (Source->PixelFormat() != ie24RGB || Dest->PixelFormat() != ie24RGB) return;
  const int32_t minX = std::min({x0, x1, x2, x3}), maxX = std::max({x0, x1, x2, x3});
  const int32_t minY = std::min({y0, y1, y2, y3}), maxY = std::max({y0, y1, y2, y3});
  const double Nx = double(maxX) + 1, Ny = double(maxY) + 1;
  // Nx or Ny is 0 when the largest coordinate is -1; this test must come before the divisions
  // below.
  if (Nx == 0 || Ny == 0 || x0 == x1 || y0 == y2 || Opacity <= 0) return;
  const double s[4] = {x0 / Nx, x1 / Nx, x2 / Nx, x3 / Nx}, t[4] = {y0 / Ny, y1 / Ny, y2 / Ny, y3 / Ny};
  const TInverseMap M = InverseMap(s, t);
  const int32_t sw = Source->Width(), sh = Source->Height();
  const TDrawSetup S{std::min(Opacity, 255),
                     mergeAlpha,
                     alphaMin >= 0 && alphaMax >= 0,
                     y0 >= y3,
                     alphaMin,
                     alphaMax,
                     sw,
                     sh};
  // Colour and alpha are copied before Dest is touched, so the pixels read stay the original ones
  // even when both arguments are the same bitmap.
  const TIEPackedRows src(Source, int64_t(sw) * 3);
  std::unique_ptr<TIEPackedRows> srcAlpha;
  if (TIEBitmap* a = Source->AlphaChannelOpt()) srcAlpha = std::make_unique<TIEPackedRows>(a, sw);
  TIEBitmap* dstAlpha = mergeAlpha ? nullptr : Dest->AlphaChannel();
  // Atomic because bands may run at the same time; each gathers its result in a local flag and
  // stores it once at its end.
  std::atomic<bool> below{false};
  const int32_t cx1 = std::max(minX, 0), cx2 = std::min(maxX, Dest->Width() - 1);
  const int32_t cy1 = std::max(minY, 0), cy2 = std::min(maxY, Dest->Height() - 1);
  if (cx1 > cx2 || cy1 > cy2) return;
  auto rows = [&](int32_t First, int32_t Last) {
    bool lower = false;
    for (int32_t y = cy1 + First; y < cy1 + Last; ++y) {
      TRGB* row = static_cast<TRGB*>(Dest->GetRow(y));
      uint8_t* arow = dstAlpha ? static_cast<uint8_t*>(dstAlpha->GetRow(y)) : nullptr;
      const double v = y / Ny;
      for (int32_t x = cx1; x <= cx2; ++x) {
        const double u = x / Nx;
        double q = M.G * u + M.H * v + M.I;
        if (q == 0) q = 1;
        // Adding 0.5 makes the later truncation round to the nearest source pixel: with sw = 4,
        // position 0.4 gives 1.6 + 0.5 = 2.1, so column 2.
        const double fx = (M.A * u + M.B * v + M.C) / q * sw + 0.5,
                     fy = (M.D * u + M.E * v + M.F) / q * sh + 0.5;
        // Written as a negated test so that NaN is skipped too, and placed before the casts, which
        // need values in range.
        if (!(fx >= 0 && fx < sw && fy >= 0 && fy < sh)) continue;
        const int32_t ix = int32_t(fx), iy = int32_t(fy);
        const TRGB sp = reinterpret_cast<const TRGB*>(src.Row(iy))[ix];
        const int32_t a = PixelAlpha(S, srcAlpha ? srcAlpha->Row(iy)[ix] : 255, iy);
        if (mergeAlpha) {
          row[x] = TRGB{Blend(sp.b, row[x].b, a), Blend(sp.g, row[x].g, a), Blend(sp.r, row[x].r, a)};
        } else {
          // Without merging the colour is replaced even where the alpha is 0; transparency is
          // recorded only in Dest's alpha.
          row[x] = sp;
          arow[x] = uint8_t(std::clamp(a, 0, 255));
          lower = lower || a < 255;
        }
      }
      Dest->FreeRow(y);
      if (dstAlpha) dstAlpha->FreeRow(y);
    }
    if (lower) below = true;
  };
  IERunRowBands(cy2 - cy1 + 1, cx2 - cx1 + 1, IEBandable(Dest, dstAlpha), rows, nullptr);
  // Done once after the bands have finished: an alpha channel that received a value below 255 must
  // no longer count as fully opaque.
  if (dstAlpha && below) dstAlpha->SetFull(false);
}

void _IEProjectDraw(TIEBitmap* Source, TIEBitmap* Dest, int32_t centerDestX, int32_t centerDestY,
                    int32_t Opacity, bool mergeAlpha, int32_t Mode, TIEQuadCoords& Coords,
                    int32_t specularAlphaMin, int32_t specularAlphaMax, double rotateX, double rotateY,
                    double depth, int32_t translateX, int32_t translateY, int32_t Width, int32_t Height) {
  if (Mode == 0 || Mode == 2) {
    const double rX = rotateX * std::numbers::pi / 180, rY = rotateY * std::numbers::pi / 180;
    // The translation moves the point the card turns about and is taken off again after
    // projection, so an unturned card stays put: width 200 and translateX 30 put the right corner
    // at 130, then at centerDestX + 100.
    const double cx = Width / 2.0 - translateX, cy = Height / 2.0 - translateY;
    const double px[4] = {0, double(Width), double(Width), 0}, py[4] = {0, 0, double(Height), double(Height)};
    int32_t out[8];
    for (int32_t i = 0; i < 4; ++i) {
      const double X = px[i] - cx, Y = py[i] - cy, Z = 0;
      // The turn about the vertical axis comes first and its depth feeds the turn about the
      // horizontal one; swapping them would give other corners.
      const double X1 = X * std::cos(rY) + Z * std::sin(rY), Z1 = Z * std::cos(rY) - X * std::sin(rY);
      const double Y2 = Y * std::cos(rX) - Z1 * std::sin(rX), Z2 = Y * std::sin(rX) + Z1 * std::cos(rX);
      // A corner at or behind the eye has no image: the card cannot be drawn.
      if (!(Z2 + depth > 0)) {
        Coords = TIEQuadCoords{};
        return;
      }
      // Scales by distance: with depth 500, a corner at Z2 = 500 shrinks to half and one at -250
      // doubles.
      const double X3 = X1 * depth / (Z2 + depth), Y3 = Y2 * depth / (Z2 + depth);
      const int64_t ox = IETrunc(centerDestX + X3 - translateX), oy = IETrunc(centerDestY + Y3 - translateY);
      // A corner close to the eye projects very far out, so the value is limited before it is
      // narrowed to 32 bits.
      out[2 * i] = int32_t(std::clamp<int64_t>(ox, INT32_MIN / 2, INT32_MAX / 2));
      out[2 * i + 1] = int32_t(std::clamp<int64_t>(oy, INT32_MIN / 2, INT32_MAX / 2));
    }
    Coords = TIEQuadCoords{out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7]};
  }
  if (Mode != 1 && Mode != 2) return;
  const TIEQuadCoords& c = Coords;
  // The limits of -1 switch off the row ramp, so the card itself is drawn with plain alpha.
  _IEPerspectiveDraw(Source, Dest, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, c.x3, c.y3, Opacity, mergeAlpha, -1,
                     -1);
  if (specularAlphaMin < 0 || specularAlphaMax < 0) return;
  // The mirror image under the card: the source's top lands at the far bottom.
  const int64_t dl = std::llabs(int64_t(c.y3) - c.y0), dr = std::llabs(int64_t(c.y2) - c.y1);
  auto at = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  _IEPerspectiveDraw(Source, Dest, c.x0, at(c.y3 + dl), c.x1, at(c.y2 + dr), c.x2, at(c.y1 + dr), c.x3,
                     at(c.y0 + dl), Opacity, mergeAlpha, specularAlphaMin, specularAlphaMax);
}
