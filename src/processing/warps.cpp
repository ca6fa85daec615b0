/*
 * Geometric effects that change a bitmap in place: lens, waves, radial stretch, rounded corners, a
 * brush warp and a mirrored reflection. The lens, wave and stretch work backwards: for each target
 * pixel they compute the source position and read it from a packed copy of the rows, so pixels
 * already written never feed later ones. Rounded corners touch only the alpha channel, and the
 * reflection doubles the bitmap's height. Unsupported pixel formats make the format-bound effects
 * return without a change.
 */
#include "processing/warps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mesh_warp.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/packed_rows.h"
#include "processing/rotate_internal.h" // IERunRowBands, IEBandable

namespace {

constexpr double kPi = std::numbers::pi;

// Takes 64-bit input so that callers can add offsets before clamping without overflow. An upper
// bound below lo is raised to lo, since std::clamp needs an ordered range.
int32_t Clamp32(int64_t v, int32_t lo, int32_t hi) {
  return int32_t(std::clamp<int64_t>(v, lo, std::max(lo, hi)));
}

// ---- Lens ----

// One column of the lens: the ray bent at each point inside the ellipse, the pixel as it is
// outside it.
struct TLensArea {
  // Top left corner and size of the lens box in the image; a and b are half its width and height,
  // the semi-axes of the ellipse.
  int32_t x1, y1, w, h;
  double a, b, Refraction;
};

void LensColumn(const TLensArea& L, int32_t i, const TIEPackedRows& src, const TIEPackedRows* srcAlpha,
                int32_t W, int32_t H, std::vector<TRGB>& out, std::vector<uint8_t>& outAlpha) {
  for (int32_t j = 0; j < L.h; ++j) {
    // Pixel centres relative to the middle of the box, with Y pointing up. For a box 10 wide, a is
    // 5 and X runs from -4.5 to 4.5.
    const double X = i - L.a + 0.5, Y = -(j - L.b) - 0.5;
    int32_t sx = L.x1 + i, sy = L.y1 + j;
    // The ellipse equation multiplied through by b squared; points on the rim count as outside and
    // keep their own pixel.
    if (L.b * L.b - L.b * L.b * X * X / (L.a * L.a) > Y * Y) {
      double Xo = 0, Yo = 0;
      _IELensRefraction(Xo, Yo, L.Refraction, L.a, L.b, X, Y);
      // Back from centred coordinates to image ones, flipping Y again. A ray that lands beyond the
      // image takes the nearest edge pixel.
      sx = Clamp32(L.x1 + IETrunc(Xo + L.a), 0, W - 1);
      sy = Clamp32(L.y1 + IETrunc(L.b - Yo), 0, H - 1);
    }
    out[size_t(j) * L.w + i] = reinterpret_cast<const TRGB*>(src.Row(sy))[sx];
    if (srcAlpha) outAlpha[size_t(j) * L.w + i] = srcAlpha->Row(sy)[sx];
  }
}

// ---- Wave ----

struct TWaveShape {
  // Centre, axis stretch and phase in radians; sx and sy turn the circular rings into ellipses
  // that follow the image's proportions.
  double cx, cy, sx, sy, phase;
  int32_t Amplitude, WaveLength;
  bool Reflective;
};

TWaveShape WaveShape(int32_t W, int32_t H, int32_t Amplitude, int32_t WaveLength, bool Reflective,
                     int32_t Phase) {
  // The stretch applies to the shorter side only: a 200 x 100 image gets sy = 2, so a row 50 from
  // the centre counts as 100 away, like the far columns.
  TWaveShape s{(W - 1) / 2.0, (H - 1) / 2.0, 1, 1, Phase * kPi / 180, Amplitude, WaveLength, Reflective};
  if (H / 2.0 > W / 2.0)
    s.sx = double(H) / W;
  else if (W / 2.0 > H / 2.0)
    s.sy = double(W) / H;
  return s;
}

void WaveSource(const TWaveShape& s, int32_t x, int32_t y, double& fx, double& fy) {
  const double dx = (x - s.cx) * s.sx, dy = (y - s.cy) * s.sy;
  const double d = std::sqrt(dx * dx + dy * dy);
  // A full sine period spans twice WaveLength: with WaveLength 10 and no phase, the first crest is
  // at distance 5 and the cycle closes at 20.
  const double angle = d / (2.0 * s.WaveLength) * 2 * kPi + s.phase;
  // The reflective form scales the offset from the centre by the wave, so where the sine is 0 it
  // reads the centre itself. The other form adds the same shift to both axes, which moves the
  // source along a diagonal. Both divide by the stretch to return to image units.
  if (s.Reflective) {
    const double m = std::fabs(std::sin(angle)) * s.Amplitude;
    fx = m * dx / s.sx + s.cx;
    fy = m * dy / s.sy + s.cy;
  } else {
    const double m = std::sin(angle) * s.Amplitude;
    fx = (m + dx) / s.sx + s.cx;
    fy = (m + dy) / s.sy + s.cy;
  }
}

void WaveRow(const TWaveShape& s, const TIEPackedRows& src, int32_t W, int32_t H, int32_t bpp, int32_t y,
             uint8_t* row) {
  // A bitmap one pixel wide or high has no second column or row: the pair starts at 0 and its
  // far member reads as outside.
  const int32_t maxX = std::max(0, W - 2), maxY = std::max(0, H - 2);
  auto at = [&](int32_t px, int32_t py, int32_t k) -> int32_t {
    if (px < 0 || py < 0 || px >= W || py >= H) return 0;
    return src.Row(py)[int64_t(px) * bpp + k];
  };
  for (int32_t x = 0; x < W; ++x) {
    double fx = 0, fy = 0;
    WaveSource(s, x, y, fx, fy);
    // Stops one short of the last column and row, so the neighbours at ix + 1 and iy + 1 still
    // exist.
    const int32_t ix = Clamp32(IETrunc(fx), 0, maxX), iy = Clamp32(IETrunc(fy), 0, maxY);
    for (int32_t k = 0; k < bpp; ++k)
      row[int64_t(x) * bpp + k] = uint8_t(ClampToByte(IEBilinearInterpolate(
          at(ix, iy, k), at(ix + 1, iy, k), at(ix, iy + 1, k), at(ix + 1, iy + 1, k), fx, fy)));
  }
}

// ---- Radial stretch ----

struct TCubic {
  // Scale factor as a cubic of the normalized radius, evaluated by Horner's scheme. With A, B and
  // C at 0 and D at 1 the image stays as it is; D = 2 reads twice as far out and so halves the
  // picture.
  double A, B, C, D;
  double At(double r) const { return ((A * r + B) * r + C) * r + D; }
};

// One channel (byte k of the pixel) of the whole image; with alpha also the new alpha.
void StretchChannel(const TIEPackedRows& src, const TIEPackedRows* srcAlpha, TIEPackedRows& dst,
                    TIEPackedRows* dstAlpha, int32_t W, int32_t H, int32_t k, const TCubic& f,
                    TObject* Sender, const TIEProgressEvent& OnProgress, int32_t& last) {
  const int32_t cx = W / 2, cy = H / 2;
  // Radius 1 is half the shorter side: in a 200 x 100 image it lies 50 pixels from the centre, and
  // the corners exceed 1.
  const double R = std::min(W, H) / 2.0;
  auto rows = [&](int32_t First, int32_t Last) {
    for (int32_t y = First; y < Last; ++y) {
      uint8_t* out = dst.Row(y);
      for (int32_t x = 0; x < W; ++x) {
        const int32_t dx = x - cx, dy = y - cy;
        const double g = f.At(std::sqrt(double(dx) * dx + double(dy) * dy) / R);
        const int64_t sx = IERound(dx * g) + cx, sy = IERound(dy * g) + cy;
        // Sources beyond the image give 0 for the channel and for the alpha, rather than repeating
        // the edge.
        const bool inside = sx >= 0 && sy >= 0 && sx < W && sy < H;
        out[int64_t(x) * 3 + k] = inside ? src.Row(int32_t(sy))[sx * 3 + k] : 0;
        if (dstAlpha) dstAlpha->Row(y)[x] = inside ? srcAlpha->Row(int32_t(sy))[sx] : 0;
      }
    }
  };
  // Every row is read from and written to blocks of memory of our own: bands are always safe.
  IERunRowBands(H, W, true, rows, [&](int32_t Done) {
    // Each channel is a third of the work: halfway through the second pass, k = 1, gives (0.5 + 1)
    // / 3, or 50 percent.
    if (OnProgress)
      ReportProgress(Sender, int32_t(IETrunc((double(Done) / H + k) / 3 * 100)), last, OnProgress);
  });
}

void WriteRows(TIEBitmap* Bitmap, const TIEPackedRows& rows, int64_t RowBytes) {
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    std::memcpy(Bitmap->GetScanLine(y), rows.Row(y), size_t(RowBytes));
}

// ---- Rounded corners ----

// For each row, the columns the top corners clear (0 .. reach[r], and the mirror), -1 none.
std::vector<int32_t> TopCornerReach(const std::vector<TPoint>& pts, int32_t W, int32_t H) {
  std::vector<int32_t> reach(size_t(H), -1);
  for (const TPoint& p : pts)
    if (p.Y >= 0 && p.X >= 0) {
      // Points below or right of the image are pulled onto its last row or column, so a corner
      // larger than the image still clears what it covers.
      int32_t& r = reach[size_t(std::min(p.Y, H - 1))];
      r = std::max(r, std::min(p.X, W - 1));
    }
  // The curve may skip rows, so each row takes at least the reach of the one below. Reaches of 5,
  // -1, 2, -1 become 5, 2, 2, -1.
  for (int32_t r = H - 2; r >= 0; --r)
    reach[size_t(r)] = std::max(reach[size_t(r)], reach[size_t(r) + 1]);
  return reach;
}

// For each row, the first column the bottom corners clear (from[r] .. W - 1, and the mirror);
// W for none.
std::vector<int32_t> BottomCornerFrom(const std::vector<TPoint>& pts, int32_t W, int32_t H) {
  std::vector<int32_t> from(size_t(H), W);
  for (const TPoint& p : pts) {
    // The lower curve is given in edge coordinates, where W and H lie just past the last pixel;
    // subtracting 1 turns them into pixel indexes, and values below 1 become 0.
    const int32_t a = std::max(p.X, 1) - 1, b = std::max(p.Y, 1) - 1;
    if (b <= H - 1 && a <= W - 1) {
      int32_t& f = from[size_t(std::max(b, 0))];
      f = std::min(f, std::max(a, 0));
    }
  }
  // Same filling as for the top corners, but downwards with the minimum. For W = 10, starts of 10,
  // 8, 10, 6 become 10, 8, 8, 6.
  for (int32_t r = 1; r < H; ++r)
    from[size_t(r)] = std::min(from[size_t(r)], from[size_t(r) - 1]);
  return from;
}

// Clears c1 to c2 and the mirrored columns. A span with c2 below c1 does nothing, which is how -1
// from the top table and W from the bottom one mean no clearing.
void ClearSpan(uint8_t* row, int32_t W, int32_t c1, int32_t c2) {
  for (int32_t c = c1; c <= c2; ++c) {
    row[c] = 0;
    row[W - 1 - c] = 0;
  }
}

} // namespace

// Bends the ray separately along X and Y and returns the point it hits. For v = 3, z = 4 and
// Refraction 2, the sine of incidence 0.6 becomes 0.3, the ray turns by about 19.4 degrees and v
// drops to about 1.59: reading nearer the centre magnifies.
void _IELensRefraction(double& XOut, double& YOut, double Refraction, double a, double b, double X,
                       double Y) {
  const double R = std::min(a, b);
  // Height of the lens surface over the point: R in the middle, 0 at the rim. The max absorbs a
  // slightly negative value from rounding.
  double z = std::sqrt(std::max(0.0, (1 - X * X / (a * a) - Y * Y / (b * b)) * R * R));
  // A negative index puts the surface below the plane, so the same turn pushes the source outwards
  // and the picture shrinks.
  if (Refraction < 0) z = -z;
  auto bend = [&](double v) {
    const double len = std::sqrt(v * v + z * z);
    // Both the offset and the height are 0 here, and the division below would have no meaning.
    if (len == 0) return v;
    const double alpha = std::acos(std::clamp(v / len, -1.0, 1.0));
    // Snell's law, with the sine of incidence divided by the index; an index of 1 makes beta equal
    // the incidence, so delta is 0 and the point stays put.
    const double beta = std::asin(std::clamp(std::sin(kPi / 2 - alpha) / std::fabs(Refraction), -1.0, 1.0));
    const double delta = kPi / 2 - alpha - beta;
    return v - std::tan(delta) * z;
  };
  XOut = bend(X);
  YOut = bend(Y);
}

void _IELens(TIEBitmap* Bitmap, int32_t cx, int32_t cy, TProgressRec& Progress, int32_t Width, int32_t Height,
             double Refraction) {
  // Written as a negated comparison so that a NaN Refraction is turned away too.
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || !(std::fabs(Refraction) >= 1))
    return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // The box is cut to the image before its axes are derived, so a lens near the border gets
  // narrower and its centre moves. With cx = 5 and Width = 20 in a wide image, it spans 0 to 15
  // and a is 7.5.
  const int32_t x1 = Clamp32(int64_t(cx) - Width / 2, 0, W - 1),
                x2 = Clamp32(int64_t(cx) + Width / 2, 0, W - 1);
  const int32_t y1 = Clamp32(int64_t(cy) - Height / 2, 0, H - 1),
                y2 = Clamp32(int64_t(cy) + Height / 2, 0, H - 1);
  const TLensArea L{x1, y1, x2 - x1, y2 - y1, (x2 - x1) / 2.0, (y2 - y1) / 2.0, Refraction};
  if (L.w < 1 || L.h < 1) return;
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  const TIEPackedRows src(Bitmap, int64_t(W) * 3);
  std::unique_ptr<TIEPackedRows> srcAlpha;
  if (alpha) srcAlpha = std::make_unique<TIEPackedRows>(alpha, W);
  // Holds the whole box row by row, though it is filled by columns; the bitmap is written only
  // after the last column.
  std::vector<TRGB> out(size_t(L.w) * L.h);
  std::vector<uint8_t> outAlpha(alpha ? out.size() : 0);
  int32_t last = -1;
  for (int32_t i = 0; i < L.w; ++i) {
    LensColumn(L, i, src, srcAlpha.get(), W, H, out, outAlpha);
    IEDoProgressIfChanged(Progress, int32_t(int64_t(i) * 100 / L.w), last);
  }
  for (int32_t j = 0; j < L.h; ++j) {
    std::memcpy(static_cast<TRGB*>(Bitmap->GetScanLine(y1 + j)) + x1, &out[size_t(j) * L.w], size_t(L.w) * 3);
    if (alpha)
      std::memcpy(static_cast<uint8_t*>(alpha->GetScanLine(y1 + j)) + x1, &outAlpha[size_t(j) * L.w],
                  size_t(L.w));
  }
  if (alpha) alpha->SyncFull();
}

void _IEWave(TIEBitmap* Bitmap, int32_t Amplitude, int32_t WaveLength, TProgressRec& Progress,
             bool Reflective, int32_t Phase) {
  if (!Bitmap || Bitmap->IsEmpty() || Amplitude == 0 || WaveLength == 0) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie8g && pf != ie24RGB && pf != ieCMYK && pf != ie32RGB) return;
  if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt()) {
    // The alpha goes through the same wave as an image of its own, so transparency moves together
    // with the pixels.
    _IEWave(alpha, Amplitude, WaveLength, Progress, Reflective, Phase);
    alpha->SyncFull();
  }
  // The formats accepted above use whole bytes per pixel, so the rows can be treated as bpp
  // interleaved channels.
  const int32_t W = Bitmap->Width(), H = Bitmap->Height(), bpp = Bitmap->BitCount() / 8;
  const TIEPackedRows src(Bitmap, int64_t(W) * bpp);
  const TWaveShape shape = WaveShape(W, H, Amplitude, WaveLength, Reflective, Phase);
  int32_t last = -1;
  IERunRowBands(
      H, W, IEBandable(Bitmap, nullptr),
      [&](int32_t First, int32_t Last) {
        for (int32_t y = First; y < Last; ++y)
          WaveRow(shape, src, W, H, bpp, y, static_cast<uint8_t*>(Bitmap->GetScanLine(y)));
      },
      [&](int32_t Done) { IEDoProgressIfChanged(Progress, int32_t(int64_t(Done) * 100 / H), last); });
}

void _IERadialStretch(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress, double ARed,
                      double BRed, double CRed, double DRed, double AGreen, double BGreen, double CGreen,
                      double DGreen, double ABlue, double BBlue, double CBlue, double DBlue) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  const TIEPackedRows src(Bitmap, int64_t(W) * 3);
  // The passes each fill one byte of every pixel in dst, and the bitmap is overwritten only when
  // all three are done, so every channel samples the unchanged source.
  TIEPackedRows dst(Bitmap, int64_t(W) * 3);
  std::unique_ptr<TIEPackedRows> srcAlpha, dstAlpha;
  if (alpha) {
    srcAlpha = std::make_unique<TIEPackedRows>(alpha, W);
    dstAlpha = std::make_unique<TIEPackedRows>(alpha, W);
  }
  // Ordered blue, green, red to match the byte order within a pixel, so the index k serves both.
  const TCubic curves[3] = {
      {ABlue, BBlue, CBlue, DBlue}, {AGreen, BGreen, CGreen, DGreen}, {ARed, BRed, CRed, DRed}};
  int32_t last = -1;
  // Blue first (it also moves the alpha), then green, then red; progress counts the passes.
  for (int32_t k = 0; k < 3; ++k)
    StretchChannel(src, srcAlpha.get(), dst, k == 0 ? dstAlpha.get() : nullptr, W, H, k, curves[k], Sender,
                   OnProgress, last);
  WriteRows(Bitmap, dst, int64_t(W) * 3);
  if (alpha) {
    WriteRows(alpha, *dstAlpha, W);
    alpha->SyncFull();
  }
}

void _IERoundImage(TIEBitmap* Bitmap, int32_t RoundWidth, int32_t RoundHeight, TObject* Sender,
                   const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->Width() == 0 || Bitmap->Height() == 0 || RoundWidth == 0 || RoundHeight == 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // One curve point per pixel of the corner's size; corners far larger than the image need no
  // finer curve than the image can show.
  const int64_t n64 = std::min<int64_t>(int64_t(RoundWidth) + RoundHeight, 4 * (int64_t(W) + H));
  // Negative sizes can bring the sum below 1, leaving no points to compute.
  if (n64 < 1) return;
  const int32_t n = int32_t(n64);
  std::vector<TPoint> pts(static_cast<size_t>(n));
  // From the left edge at RoundHeight to the top edge at RoundWidth, pulled towards the corner.
  // Only the left half is traced, as ClearSpan mirrors it.
  IEBezierPoints(TPoint{0, RoundHeight}, TPoint{0, 0}, TPoint{RoundWidth, 0}, TPoint{RoundWidth, 0},
                 pts.data(), n);
  const std::vector<int32_t> top = TopCornerReach(pts, W, H);
  // The same curve turned by half a circle for the bottom right corner; it reuses pts, so the top
  // table has to be built first.
  IEBezierPoints(TPoint{W, H - RoundHeight}, TPoint{W, H}, TPoint{W - RoundWidth, H},
                 TPoint{W - RoundWidth, H}, pts.data(), n);
  const std::vector<int32_t> bottom = BottomCornerFrom(pts, W, H);
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  if (!alpha) return;
  int32_t last = -1;
  for (int32_t r = 0; r < H; ++r) {
    uint8_t* row = static_cast<uint8_t*>(alpha->GetScanLine(r));
    ClearSpan(row, W, 0, top[size_t(r)]);
    ClearSpan(row, W, bottom[size_t(r)], W - 1);
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(r) * 100 / H), last, OnProgress);
  }
  alpha->SyncFull();
}

void _IEWarp(TIEBitmap* Bitmap, const TPoint& Origin, const TPoint& Dest, int32_t BrushSize) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  if (Bitmap->PixelFormat() != ie24RGB && Bitmap->PixelFormat() != ie32RGB) return;
  TIEWarper warper(Bitmap);
  // One brush stroke: it begins at Origin and is then dragged to Dest in a single update. The
  // warper yields only the changed patch, which is copied back at its own position.
  warper.BeginWarp(Origin, TPoint{BrushSize, BrushSize});
  warper.UpdateWarp(Dest);
  TIEBitmap* part = warper.warpedImage();
  if (!part || part->IsEmpty()) return;
  const TPoint at = warper.warpedImagePosition();
  part->CopyRectTo(Bitmap, 0, 0, at.X, at.Y, part->Width(), part->Height(), false);
}

void _IEReflection(TIEBitmap* Bitmap, int32_t minAlpha, int32_t maxAlpha, TObject* Sender,
                   const TIEProgressEvent& OnProgress, int32_t percentage) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // Checked before anything is changed, because the doubled height must fit in 32 bits.
  if (int64_t(H) * 2 > INT32_MAX) return;
  // Anchored at the top, so the original keeps rows 0 to H - 1 and the mirror fills the new lower
  // half.
  Bitmap->Resize(W, 2 * H, 0.0, 255, iehLeft, ievTop);
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  int32_t last = -1;
  for (int32_t y = 0; y < H; ++y) {
    // Mirrors around the seam: with H = 100, row 99 goes to 100 and row 0 to 199.
    const int32_t m = 2 * H - 1 - y;
    std::memcpy(Bitmap->GetRow(m), Bitmap->GetRow(y), size_t(W) * 3);
    Bitmap->FreeRow(y);
    Bitmap->FreeRow(m);
    const uint8_t* a = static_cast<const uint8_t*>(alpha->GetRow(y));
    uint8_t* am = static_cast<uint8_t*>(alpha->GetRow(m));
    // Strength of the reflection, greatest at the seam and falling with distance. With percentage
    // 50 and H = 100, row 75 gives 0.25, so an alpha of 255 becomes 63; rows above 50 go negative
    // and end at the lower limit.
    const double t = double(y) / H - (100 - percentage) / 100.0;
    for (int32_t x = 0; x < W; ++x) {
      const int64_t v = std::min<int64_t>(a[x], IETrunc(a[x] * t));
      // The lower limit is applied after the upper one, so minAlpha wins if the two cross, and it
      // also lifts pixels that were fully transparent.
      am[x] =
          uint8_t(std::clamp<int64_t>(std::max<int64_t>(minAlpha, std::min<int64_t>(maxAlpha, v)), 0, 255));
    }
    alpha->FreeRow(y);
    alpha->FreeRow(m);
    if (OnProgress) ReportProgress(Sender, int32_t(IETrunc(double(y) / H * 100)), last, OnProgress);
  }
  // The faded half means the alpha can no longer be taken as opaque throughout.
  alpha->SetFull(false);
}
