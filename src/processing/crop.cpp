// Crop engines: rotated and perspective crops, automatic crop bounds, rotate-and-crop sizes and
// the colour match to a reference.
#include "processing/crop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/color_helpers.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "processing/rotate_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Cuts turned or skewed areas out of a bitmap, finds where its content begins and ends, and remaps
// its colours by histogram. The two crops build the whole result in bitmaps of their own and hand
// it to the caller's bitmap last, so input turned away early leaves that bitmap as it was. The
// bounds and size functions only compute numbers. The perspective crop sizes its result first,
// then samples the source row by row through one projective map. The colour match crops its
// reference in place, using the automatic bounds, before it counts levels.
constexpr double kPi = 3.14159265358979323846;

// A crop's result, or a clear error naming its size (the image is then left as it was).
void AllocateOrRaise(TIEBitmap* b, int64_t w, int64_t h, TIEPixelFormat pf) {
  // The range test comes first because the sizes arrive as 64-bit values and are narrowed for
  // Allocate. A null size or one beyond INT32_MAX raises without reaching the bitmap.
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX || !b->Allocate(int32_t(w), int32_t(h), pf))
    throw EIEException("Cannot allocate a cropped image of " + std::to_string(w) + " x " + std::to_string(h) +
                       " pixels");
  // First touches of small pages would cost more than the crop itself.
  if (b->Location() == ieMemory && b->FragmentsCount() == 0) IEAdviseHugePages(b->Memory(), b->RowLen() * h);
}

} // namespace

// ---- Rotated crop ----

void _IECropRotated(TIEBitmap* Bitmap, const TRect& Rect, double Rotation, TIEAntialiasMode AntialiasMode) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull) return;
  // Right and Bottom are inclusive, so a rectangle with Right equal to Left is one column wide and
  // still valid. A NaN or infinite angle would spoil every corner below, hence the early return.
  if (Rect.Right < Rect.Left || Rect.Bottom < Rect.Top || !std::isfinite(Rotation)) return;
  const double L = Rect.Left, T = Rect.Top, R = Rect.Right, B = Rect.Bottom;
  TDPoint c[4] = {{L, T}, {R, T}, {R, B}, {L, B}};
  // The corners turn about the rectangle's own centre, so the box around them has nearly the same
  // centre. The centring after the turn back relies on that.
  IERotateDPoints(c, 4, Rotation, (L + R) / 2, (T + B) / 2);
  int64_t bl = INT64_MAX, bt = INT64_MAX, br = INT64_MIN, bb = INT64_MIN;
  for (const TDPoint& p : c) {
    bl = std::min<int64_t>(bl, IETrunc(p.X));
    bt = std::min<int64_t>(bt, IETrunc(p.Y));
    br = std::max<int64_t>(br, IETrunc(p.X));
    bb = std::max<int64_t>(bb, IETrunc(p.Y));
  }
  // The turned rectangle's box, transparent where it lies outside the image.
  TIEBitmap box;
  // The corners are pixel positions, so both ends count: corners from column 3 to column 10 need 8
  // columns.
  AllocateOrRaise(&box, br - bl + 1, bb - bt + 1, Bitmap->PixelFormat());
  if (Bitmap->PixelFormat() == ie8p) Bitmap->CopyPaletteTo(&box);
  box.AlphaChannel()->Fill(0);
  Bitmap->AlphaChannel();
  // Splits a box that starts outside the image into a source start and a destination offset. With
  // bl = -5 the copy reads from column 0 and writes from column 5; with bl = 7 it reads from 7 and
  // writes from 0.
  const int64_t sx = std::max<int64_t>(0, bl), sy = std::max<int64_t>(0, bt);
  const int64_t dx = -std::min<int64_t>(0, bl), dy = -std::min<int64_t>(0, bt);
  if (sx < Bitmap->Width() && sy < Bitmap->Height())
    Bitmap->CopyRectTo(&box, int32_t(sx), int32_t(sy), int32_t(dx), int32_t(dy), box.Width(), box.Height(),
                       true);
  // Turning the box by the opposite angle makes the wanted rectangle upright again. The white
  // fills the corners this turn uncovers.
  box.Rotate(-Rotation, AntialiasMode, clWhite);
  // The rectangle's own size, centred in the straightened box.
  const int64_t w = int64_t(Rect.Right) - Rect.Left + 1, h = int64_t(Rect.Bottom) - Rect.Top + 1;
  // The offset is negative when the box came out smaller than the rectangle. Box 141 and w 100
  // give ox = 20: read from 20, write to 0. Box 96 and w 100 give ox = -2: read from 0, write to
  // 2, and the uncovered columns keep alpha 0.
  const int64_t ox = (box.Width() - w) / 2, oy = (box.Height() - h) / 2;
  TIEBitmap result;
  AllocateOrRaise(&result, w, h, box.PixelFormat());
  if (box.PixelFormat() == ie8p) box.CopyPaletteTo(&result);
  result.AlphaChannel()->Fill(0);
  const int64_t cx = std::max<int64_t>(0, ox), cy = std::max<int64_t>(0, oy);
  box.CopyRectTo(&result, int32_t(cx), int32_t(cy), int32_t(cx - ox), int32_t(cy - oy), int32_t(w),
                 int32_t(h), true);
  // The pixels go over first and the alpha channel is copied on its own afterwards, followed by
  // its full-opacity state and the flag that the bitmap has a channel.
  Bitmap->AssignImage(&result);
  // A bitmap that is itself an alpha channel has no channel of its own to carry.
  if (TIEBitmap* alpha = Bitmap->AlphaChannel()) {
    alpha->AssignImage(result.AlphaChannel());
    alpha->SyncFull();
    Bitmap->HasAlphaChannel(true);
  }
}

// ---- Perspective crop ----

namespace {

// The projective map of the unit square onto the quadrilateral: (0, 0) to P0, (1, 0) to P1,
// (1, 1) to P2, (0, 1) to P3.
struct TQuadMap {
  // A point (u, v) goes to x = (a u + b v + c) / (g u + h v + 1) and y = (d u + e v + f) / (g u +
  // h v + 1). With g and h both 0 the map is affine and needs no division.
  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
};

// Solves the eight coefficients from the four corners, which must be finite and given in order
// around the quadrilateral. For (0, 0), (4, 0), (3, 2), (1, 2): sx = -2, sy = 0, den = -4, so g =
// 0, h = 1, a = 4, b = 2, d = 0, e = 4. The point (1, 1) then gives x = 6 / 2 = 3 and y = 4 / 2 =
// 2, which is P2.
bool QuadMapOf(std::span<const TDPoint> p, TQuadMap& m) {
  const double x0 = p[0].X, y0 = p[0].Y, x1 = p[1].X, y1 = p[1].Y, x2 = p[2].X, y2 = p[2].Y, x3 = p[3].X,
               y3 = p[3].Y;
  const double sx = x0 - x1 + x2 - x3, sy = y0 - y1 + y2 - y3;
  // The sums vanish exactly when the corners form a parallelogram. Setting g and h to a true 0
  // here is what lets the row code choose its version without division.
  if (sx == 0 && sy == 0) {
    m = TQuadMap{x1 - x0, x2 - x1, x0, y1 - y0, y2 - y1, y0, 0, 0};
    return true;
  }
  const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
  const double den = dx1 * dy2 - dy1 * dx2;
  // den is 0 when P1, P2 and P3 lie on one line, and then no projective map exists.
  if (den == 0) return false;
  m.g = (sx * dy2 - dx2 * sy) / den;
  m.h = (dx1 * sy - dy1 * sx) / den;
  m.a = x1 - x0 + m.g * x1;
  m.b = x3 - x0 + m.h * x3;
  m.c = x0;
  m.d = y1 - y0 + m.g * y1;
  m.e = y3 - y0 + m.h * y3;
  m.f = y0;
  return std::isfinite(m.g) && std::isfinite(m.h);
}

// The formats whose pixels can be blended byte by byte. ie8p is left out because a blend of two
// palette indices is not a blend of their colours.
bool OneBytePerChannel(TIEPixelFormat pf) {
  return pf == ie8g || pf == ie24RGB || pf == ieCMYK || pf == ieCIELab || pf == ie32RGB;
}

// The bilinear blend of IEBilinearInterpolate, as written there (the order of the operations
// decides the last bit, and Trunc then the byte): a top-left, b top-right, c bottom-left,
// d bottom-right.
inline uint8_t Blend(double a, double b, double c, double d, double fx, double fy) {
  // The weights add up to 1, so the value stays within a byte without clamping. With a, b, c, d =
  // 10, 20, 30, 40 and both fractions 0.5 the rows give 15 and 35, and the result is 25.
  return uint8_t(int32_t((1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * c + fx * d)));
}

// Result rows of N-byte pixels (and their alpha when both alpha tables are given).
struct TPerspectiveRows {
  const TQuadMap& m;
  uint8_t* const* src;
  uint8_t* const* dst;
  uint8_t* const* srcA;
  uint8_t* const* dstA;
  int32_t W, H, RW, RH, N;
  const double* u; // q / RW for every result column

  // Picks the pixel size once per band, so that the loops below have it as a compile-time
  // constant. The range is first inclusive, last exclusive.
  void Rows(int32_t first, int32_t last) const {
    switch (N) {
    case 1:
      return RowsOf<1>(first, last);
    case 3:
      return RowsOf<3>(first, last);
    default:
      return RowsOf<4>(first, last);
    }
  }

  template <int NC> void RowsOf(int32_t first, int32_t last) const {
    // The four spare doubles take the overrun of the vector path, which stores two positions at a
    // time. With RW = 5 the last store starts at index 8 and ends at 11, past the 10 values in
    // use. Each call has its own buffer, so bands don't share it.
    std::vector<double> xy(size_t(RW) * 2 + 4); // a row's source positions, x and y in turn
    for (int32_t r = first; r < last; ++r) {
      const double v = double(r) / RH;
      // The parts of the two numerators and of the divisor that depend only on the row. What
      // remains for each column is one multiplication and one addition apiece.
      const double bx = m.b * v + m.c, by = m.e * v + m.f, bd = m.h * v + 1;
      uint8_t* out = dst[r];
      uint8_t* outA = dstA ? dstA[r] : nullptr;
      if (m.g == 0 && m.h == 0) // the divisor is 1, and x / 1 is x
        Row<NC, false>(bx, by, bd, out, outA, xy.data());
      else
        Row<NC, true>(bx, by, bd, out, outA, xy.data());
    }
  }

  // The source position of result column q: x and y in the two lanes, one division for both,
  // each lane the IEEE operations of its scalar form.
  template <bool Divide>
  void Position(int32_t q, double bx, double by, double bd, double& x, double& y) const {
#if defined(__SSE2__)
    const __m128d uq = _mm_set1_pd(u[q]);
    // _mm_set_pd takes the high lane first, so x sits in the low lane and y in the high one.
    __m128d xy = _mm_add_pd(_mm_mul_pd(_mm_set_pd(m.d, m.a), uq), _mm_set_pd(by, bx));
    if (Divide) xy = _mm_div_pd(xy, _mm_set1_pd(m.g * u[q] + bd));
    x = _mm_cvtsd_f64(xy);
    y = _mm_cvtsd_f64(_mm_unpackhi_pd(xy, xy));
#else
    x = m.a * u[q] + bx;
    y = m.d * u[q] + by;
    if (Divide) {
      const double den = m.g * u[q] + bd;
      x /= den;
      y /= den;
    }
#endif
  }

  // Whether the blend of (x, y) may read 8 bytes at each neighbour row: ix + 2 < W for 3-byte
  // pixels, ix + 1 < W otherwise, and iy + 1 < H.
  template <int NC> bool Interior(double x, double y) const {
    // Eight bytes from a 3-byte pixel reach into the second pixel after it, so that pixel must
    // exist too; two 4-byte pixels fill the eight exactly. NaN fails the comparisons and goes to
    // Edge, which writes 0.
    return x >= 0 && y >= 0 && x < W - (NC == 3 ? 2 : 1) && y < H - 1;
  }

  template <int NC, bool Divide>
  void Row(double bx, double by, double bd, uint8_t* out, uint8_t* outA, [[maybe_unused]] double* xy) const {
#if defined(__x86_64__) && defined(__GNUC__)
    // Asked once and kept for later rows. One-byte pixels stay on the scalar loop, as they have no
    // channels to work on in parallel.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if constexpr (NC == 3 || NC == 4)
      if (avx2) return RowAVX2<NC, Divide>(bx, by, bd, out, outA, xy);
#endif
    for (int32_t q = 0; q < RW; ++q) {
      double x, y;
      Position<Divide>(q, bx, by, bd, x, y);
      if (Interior<NC>(x, y))
        Inner<NC>(x, y, out + int64_t(q) * NC, outA ? outA + q : nullptr);
      else
        Edge(x, y, NC, out + int64_t(q) * NC, outA ? outA + q : nullptr);
    }
  }

#if defined(__x86_64__) && defined(__GNUC__)
  // The same row with the four channels of a pixel in one register of four doubles. The source
  // positions of the whole row come first (XY, 2 x RW + 4 doubles), so that the divisions do not
  // stand in the chain of each pixel's blend.
  template <int NC, bool Divide>
  __attribute__((target("avx2"))) void RowAVX2(double bx, double by, double bd, uint8_t* out, uint8_t* outA,
                                               double* XY) const {
    // Two pixels a register, lanes x, y, x, y: each lane the IEEE operations of its scalar form.
    const __m256d ad = _mm256_setr_pd(m.a, m.d, m.a, m.d), bxy = _mm256_setr_pd(bx, by, bx, by);
    for (int32_t q = 0; q < RW; q += 2) {
      // With an odd RW the last register has no second column, so the first is repeated and its
      // copy lands in the spare doubles.
      const double u0 = u[q], u1 = q + 1 < RW ? u[q + 1] : u[q];
      __m256d v = _mm256_add_pd(_mm256_mul_pd(ad, _mm256_setr_pd(u0, u0, u1, u1)), bxy);
      if (Divide) {
        const double d0 = m.g * u0 + bd, d1 = m.g * u1 + bd;
        v = _mm256_div_pd(v, _mm256_setr_pd(d0, d0, d1, d1));
      }
      _mm256_storeu_pd(XY + 2 * int64_t(q), v);
    }
    const __m256d one = _mm256_set1_pd(1.0);
    for (int32_t q = 0; q < RW; ++q) {
      const double x = XY[2 * int64_t(q)], y = XY[2 * int64_t(q) + 1];
      uint8_t* o = out + int64_t(q) * NC;
      uint8_t* oa = outA ? outA + q : nullptr;
      if (!Interior<NC>(x, y)) {
        Edge(x, y, NC, o, oa);
        continue;
      }
      // Interior has ruled out negative positions, so the truncation is a floor and both fractions
      // lie in 0 up to 1.
      const int32_t ix = int32_t(x), iy = int32_t(y);
      const double fx = x - ix, fy = y - iy;
      // One load brings a pixel and its right neighbour; shifting by NC bytes moves the neighbour
      // to the front. For 3-byte pixels the fourth lane holds a byte of the next pixel, which is
      // computed along but not stored.
      const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src[iy] + int64_t(ix) * NC));
      const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src[iy + 1] + int64_t(ix) * NC));
      const __m256d a = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(r0));
      const __m256d b = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(r0, NC)));
      const __m256d c = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(r1));
      const __m256d d = _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_srli_si128(r1, NC)));
      const __m256d vfx = _mm256_set1_pd(fx), vfy = _mm256_set1_pd(fy);
      const __m256d gx = _mm256_sub_pd(one, vfx), gy = _mm256_sub_pd(one, vfy);
      const __m256d top = _mm256_add_pd(_mm256_mul_pd(gx, a), _mm256_mul_pd(vfx, b));
      const __m256d bottom = _mm256_add_pd(_mm256_mul_pd(gx, c), _mm256_mul_pd(vfx, d));
      // The conversion truncates, as the cast in Blend does, so both paths give the same bytes.
      // The order of additions and multiplications must also stay that of Blend.
      const __m128i v =
          _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(gy, top), _mm256_mul_pd(vfy, bottom)));
      // The two packs narrow 32-bit lanes to bytes with saturation, which changes nothing because
      // the values already lie in 0 to 255.
      const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(v, v), v));
      // Copies just NC bytes: a fourth byte would spill into the next pixel, or past the row at
      // its last one.
      std::memcpy(o, &bytes, NC);
      if (oa) {
        const uint8_t* a0 = srcA[iy] + ix;
        const uint8_t* a1 = srcA[iy + 1] + ix;
        *oa = Blend(a0[0], a0[1], a1[0], a1[1], fx, fy);
      }
    }
  }
#endif

  // Four neighbours inside the image.
  template <int NC> void Inner(double x, double y, uint8_t* out, uint8_t* outA) const {
    const int32_t ix = int32_t(x), iy = int32_t(y);
    const double fx = x - ix, fy = y - iy;
    const uint8_t* p0 = src[iy] + int64_t(ix) * NC;
    const uint8_t* p1 = src[iy + 1] + int64_t(ix) * NC;
    for (int32_t k = 0; k < NC; ++k)
      out[k] = Blend(p0[k], p0[NC + k], p1[k], p1[NC + k], fx, fy);
    if (outA) {
      const uint8_t* a0 = srcA[iy] + ix;
      const uint8_t* a1 = srcA[iy + 1] + ix;
      *outA = Blend(a0[0], a0[1], a1[0], a1[1], fx, fy);
    }
  }

  // Along and beyond the edges: neighbours past the right or bottom edge read 0; positions
  // outside the image give 0 and alpha 0.
  void Edge(double x, double y, int32_t n, uint8_t* out, uint8_t* outA) const {
    // Trunc, not floor: positions just left of or above the image still sample its first pixel.
    if (!(x > -1 && x < W && y > -1 && y < H)) {
      // Written as a negated condition above so that NaN positions land here as well.
      std::memset(out, 0, size_t(n));
      if (outA) *outA = 0;
      return;
    }
    const int32_t ix = int32_t(x), iy = int32_t(y);
    double fx = x - ix, fy = y - iy;
    // Positions between -1 and 0 truncate to pixel 0 with a negative fraction: x = -0.25 gives ix
    // = 0 and fx = -0.25, raised to 0.75. Without this a weight would be negative and the blend
    // could leave the byte range.
    if (fx < 0) fx += 1;
    if (fy < 0) fy += 1;
    // Both can be true here: for 3-byte pixels Interior refuses the last full pair of columns
    // because of its wide load, and Edge then blends four real neighbours.
    const bool right = ix + 1 < W, below = iy + 1 < H;
    auto sample = [&](uint8_t* const* rows, int32_t nc, int32_t k) {
      const uint8_t* p0 = rows[iy] + int64_t(ix) * nc;
      const uint8_t* p1 = below ? rows[iy + 1] + int64_t(ix) * nc : nullptr;
      return Blend(p0[k], right ? p0[nc + k] : 0, p1 ? p1[k] : 0, p1 && right ? p1[nc + k] : 0, fx, fy);
    };
    for (int32_t k = 0; k < n; ++k)
      out[k] = sample(src, n, k);
    if (outA) *outA = sample(srcA, 1, 0);
  }
};

} // namespace

// The size of the straightened quadrilateral. Width and Height are written only when the result is
// true.
bool _IEPerspectiveCropSize(TIEBitmap* Bitmap, std::span<const TDPoint> Corners, int32_t& Width,
                            int32_t& Height) {
  if (!Bitmap || Bitmap->IsEmpty() || Corners.size() < 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if (!std::isfinite(Corners[i].X) || !std::isfinite(Corners[i].Y)) return false;
  TQuadMap m;
  // The map itself is not used here. Building it rejects corners that _IECropPerspective could not
  // map, which lets that function skip the check.
  if (!QuadMapOf(Corners, m)) return false;
  const TDPoint* p = Corners.data();
  const double top = IEDistanceTDPoint(p[0], p[1]), right = IEDistanceTDPoint(p[1], p[2]),
               bottom = IEDistanceTDPoint(p[2], p[3]), left = IEDistanceTDPoint(p[3], p[0]);
  const double w0 = std::max(top, bottom), h0 = std::max(left, right);
  if (!(h0 > 0)) return false;
  const double ar = IEPerspectiveAspectRatio(Bitmap->Width() / 2.0, Bitmap->Height() / 2.0, p[0].X, p[0].Y,
                                             p[1].X, p[1].Y, p[2].X, p[2].Y, p[3].X, p[3].Y);
  if (!(ar > 0) || !std::isfinite(ar)) return false;
  // Keeps the longer of each pair of opposite sides as a minimum and enlarges one of them to reach
  // the ratio. With w0 = 200 and h0 = 100, a ratio of 3 gives 300 x 100, and a ratio of 1.5 gives
  // 200 x 133.
  const double rw = ar > w0 / h0 ? ar * h0 : w0, rh = ar > w0 / h0 ? h0 : w0 / ar;
  // Limits the doubles before they are converted, since a value outside int32_t has no defined
  // conversion. The negated form rejects NaN too.
  if (!(rw >= 1 && rh >= 1 && rw <= INT32_MAX && rh <= INT32_MAX)) return false;
  Width = int32_t(rw);
  Height = int32_t(rh);
  return true;
}

bool _IECropPerspective(TIEBitmap* Bitmap, std::span<const TDPoint> Corners) {
  int32_t rw = 0, rh = 0;
  if (!Bitmap || !OneBytePerChannel(Bitmap->PixelFormat()) ||
      !_IEPerspectiveCropSize(Bitmap, Corners, rw, rh))
    return false;
  TQuadMap m;
  // The result can be ignored: the size function has already accepted the same corners.
  QuadMapOf(Corners, m);
  const bool hasAlpha = Bitmap->AlphaChannelOpt() != nullptr;
  auto result = IENewResultBitmap(Bitmap);
  AllocateOrRaise(result.get(), rw, rh, Bitmap->PixelFormat());
  std::vector<double> u(static_cast<size_t>(rw));
  // The fractions start at 0 and stop short of 1: for rw = 4 they are 0, 0.25, 0.5 and 0.75. Rows
  // get theirs the same way from r / RH.
  for (int32_t q = 0; q < rw; ++q)
    u[size_t(q)] = double(q) / rw;
  {
    // The row tables live only in this block, so they are gone before the result gives up its
    // channel and its image.
    TIERowTable src(Bitmap), dst(result.get());
    std::unique_ptr<TIERowTable> srcA, dstA;
    if (hasAlpha) {
      srcA = std::make_unique<TIERowTable>(Bitmap->AlphaChannel());
      dstA = std::make_unique<TIERowTable>(result->AlphaChannel());
    }
    const TPerspectiveRows rows{m,
                                src.data(),
                                dst.data(),
                                srcA ? srcA->data() : nullptr,
                                dstA ? dstA->data() : nullptr,
                                Bitmap->Width(),
                                Bitmap->Height(),
                                rw,
                                rh,
                                Bitmap->BitCount() / 8,
                                u.data()};
    // Every image involved, the alpha channels included, must allow access by bands; otherwise the
    // rows run without them. A result row depends only on its own number and the source, so the
    // split does not change the pixels.
    const bool parallel = IEBandable(Bitmap, result.get()) &&
                          (!hasAlpha || IEBandable(Bitmap->AlphaChannel(), result->AlphaChannel()));
    IERunRowBands(rh, rw, parallel, [&](int32_t first, int32_t last) { rows.Rows(first, last); }, {});
  }
  std::unique_ptr<TIEBitmap> alpha = hasAlpha ? result->DetachAlphaChannel(false) : nullptr;
  IETakeImage(Bitmap, result.get());
  if (alpha) {
    Bitmap->AlphaChannel()->AssignImage(alpha.get());
    Bitmap->AlphaChannel()->SyncFull();
  }
  return true;
}

// ---- Automatic crop bounds ----

namespace {

// Reads one row as colours, any format (ie24RGB straight from the row).
void RowColours(TIEBitmap* b, int32_t y, std::vector<TRGB>& out) {
  const int32_t w = b->Width();
  out.resize(size_t(w));
  if (b->PixelFormat() == ie24RGB) {
    // Needs TRGB to have the byte layout of an ie24RGB pixel, with no padding.
    std::memcpy(out.data(), b->GetScanLine(y), size_t(w) * sizeof(TRGB));
    return;
  }
  for (int32_t x = 0; x < w; ++x)
    out[size_t(x)] = b->GetPixels(x, y);
}

} // namespace

void _IEAutoCropBounds(TIEBitmap* Bitmap, int32_t Tolerance, TRGB Background, int32_t& Left, int32_t& Top,
                       int32_t& Right, int32_t& Bottom) {
  const int32_t w = Bitmap ? Bitmap->Width() : 0, h = Bitmap ? Bitmap->Height() : 0;
  // The outputs start as the whole image, inclusive, which is also the answer when only background
  // is found. A null or empty bitmap gives right and bottom -1.
  Left = 0;
  Top = 0;
  Right = w - 1;
  Bottom = h - 1;
  if (w < 1 || h < 1) return;
  // Start values that any foreground pixel replaces; t stays negative until the first row with
  // foreground.
  int32_t l = w, r = -1, t = -1, b = -1;
  std::vector<TRGB> row;
  for (int32_t y = 0; y < h; ++y) {
    RowColours(Bitmap, y, row);
    auto fg = [&](int32_t x) { return !IEIsSimilarRGB(Tolerance, Background, row[size_t(x)]); };
    int32_t x = 0;
    while (x < w && !fg(x))
      ++x;
    if (x == w) continue;
    if (t < 0) t = y;
    b = y;
    l = std::min(l, x);
    int32_t xr = w - 1;
    // Only columns right of the best r so far can widen the box, so the scan from the right stops
    // there.
    while (xr > r && !fg(xr))
      --xr;
    r = std::max(r, xr);
  }
  // Nothing but background: the whole image, so that nothing is cut away.
  if (t < 0) return;
  Left = l;
  Top = t;
  Right = r;
  Bottom = b;
}

// Sums the brightness of each row and column, calls those near the mean typical, and takes the
// outermost typical pairs as inclusive bounds. Column sums 0, 100, 100, 100, 0 with BorderRate 1
// have mean 60 and limit 60: the zeros miss it by exactly 60, the others pass, and the bounds are
// columns 1 and 3.
TRect _IEAutoCrop2Bounds(TIEBitmap* Bitmap, double BorderRate) {
  const int32_t w = Bitmap ? Bitmap->Width() : 0, h = Bitmap ? Bitmap->Height() : 0;
  if (w < 1 || h < 1 || !(BorderRate > 0)) return TRect{0, 0, w - 1, h - 1};
  std::vector<int64_t> rowSum(size_t(h), 0), colSum(size_t(w), 0);
  std::vector<TRGB> row;
  for (int32_t y = 0; y < h; ++y) {
    RowColours(Bitmap, y, row);
    for (int32_t x = 0; x < w; ++x) {
      const TRGB& c = row[size_t(x)];
      const int32_t v = (int32_t(c.r) + c.g + c.b) / 3;
      rowSum[size_t(y)] += v;
      colSum[size_t(x)] += v;
    }
  }
  // A larger BorderRate narrows the band around the mean. The comparison is strict, so with a mean
  // of 0 nothing is typical.
  auto typical = [BorderRate](const std::vector<int64_t>& sums) {
    double mean = 0;
    for (int64_t s : sums)
      mean += double(s);
    mean /= double(sums.size());
    std::vector<char> t(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
      t[i] = std::abs(double(sums[i]) - mean) < mean / BorderRate;
    return t;
  };
  // Two neighbours must both be typical, so a single line inside a border does not end it. Without
  // such a pair the last index is returned, and the counterpart below returns 0.
  auto first = [](const std::vector<char>& t) {
    const int32_t n = int32_t(t.size());
    for (int32_t i = 0; i + 1 < n; ++i)
      if (t[size_t(i)] && t[size_t(i) + 1]) return i;
    return n - 1;
  };
  auto last = [](const std::vector<char>& t) {
    for (int32_t i = int32_t(t.size()) - 1; i >= 1; --i)
      if (t[size_t(i)] && t[size_t(i) - 1]) return i;
    return 0;
  };
  const std::vector<char> cols = typical(colSum), rows = typical(rowSum);
  return TRect{first(cols), first(rows), last(cols), last(rows)};
}

// ---- Rotate-and-crop sizes ----

namespace {

// Finds the w x h document whose bounding box, once turned by Angle, is W x H. This solves W = w
// cos + h sin and H = w sin + h cos. For 112 x 93 at 30 degrees, w = (96.99 - 46.5) / 0.5, cut to
// 100, and h is cut to 49.
void SkewedDocumentSize(int32_t W, int32_t H, double Angle, double Rate, double& w, double& h) {
  const double a = std::abs(Angle);
  if (Angle == 0 || a == 180) {
    w = W;
    h = H;
  } else if (a == 45 || a == 135) {
    // At 45 degrees the two equations become one, w + h = sqrt(2) W, so Rate supplies the missing
    // width to height ratio. W = 200 with Rate 1 gives 141 x 141.
    w = std::trunc(std::sqrt(2.0) * Rate * W / (1 + Rate));
    h = std::trunc(std::sqrt(2.0) * W / (1 + Rate));
  } else {
    // The sines and cosines are written through t, the tangent of half the angle. k and q carry
    // the signs for negative angles and for those beyond 90 degrees; D is proportional to the
    // cosine of twice the angle and is 0 at 45 and 135, hence the branch above.
    const double t = std::tan(Angle * kPi / 360), k = Angle > 0 ? -1 : 1, q = a <= 90 ? -1 : 1;
    const double t2 = t * t, t3 = t2 * t, t4 = t2 * t2, D = t4 - 6 * t2 + 1;
    w = std::trunc((t4 * q * W + t3 * 2 * k * H + t * 2 * k * H - q * W) / D);
    h = std::trunc((t4 * q * H + t3 * 2 * k * W + t * 2 * k * W - q * H) / D);
  }
}

// Finds the largest rectangle with the proportions of W x H that still fits inside the image after
// the turn. A 100 x 100 image at 45 degrees has scale 1.414 and gives 70 x 70.
void AngledPhotoSize(int32_t W, int32_t H, double Angle, double& w, double& h) {
  double r = Angle * kPi / 180;
  // A rectangle turned by 180 degrees covers the same area, so the angle can be folded into -90 to
  // 90.
  if (r > kPi / 2) r -= kPi;
  if (r < -kPi / 2) r += kPi;
  double scale = 1;
  for (double f : {1.0, -1.0}) {
    // For one corner above and one below the axis, d is its distance from the centre. Each
    // quotient compares d with the distance to a side along the turned direction. Sides that face
    // away give negative quotients, which the maximum ignores.
    const double a = std::atan2(f * H, double(W)), b = a + r;
    const double d = f * H / std::sin(a);
    scale = std::max({scale, d / (f * H / std::sin(b)), d / (W / std::cos(b))});
  }
  w = std::trunc(W / scale);
  h = std::trunc(H / scale);
}

} // namespace

void _IERotateAndCropSize(int32_t W, int32_t H, double Angle, double Rate, TIECropAlgorithm Algorithm,
                          int32_t RotatedW, int32_t RotatedH, int32_t& NewW, int32_t& NewH) {
  Angle = IEWrapAngle180(Angle);
  double w = W, h = H;
  if (W > 0 && H > 0) {
    if (Algorithm == iecaAngledPhoto)
      AngledPhotoSize(W, H, Angle, w, h);
    else
      SkewedDocumentSize(W, H, Angle, Rate, w, h);
  }
  // Clamps before converting, so infinite or huge values near 45 degrees become the rotated size.
  // NaN gives that size as well, and the result is at least 1.
  auto limit = [](double v, int32_t most) {
    most = std::max(most, 1);
    return std::isnan(v) ? most : int32_t(std::clamp(v, 1.0, double(most)));
  };
  NewW = limit(w, RotatedW);
  NewH = limit(h, RotatedH);
}

// ---- Colour match to a reference ----

void _IEMatchChannelHistogram(TIEBitmap* Bitmap, int32_t Channel, std::span<const uint32_t> RefHist,
                              int64_t RefCount) {
  if (!Bitmap || Bitmap->IsEmpty() || Channel < 0 || Channel > 2 || RefHist.size() < 256 || RefCount <= 0)
    return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie48RGB) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // ie48RGB holds red, green, blue: the same colour sits in word 2 - Channel.
  auto level = [&](uint8_t* row, int32_t x) -> int32_t {
    if (pf == ie24RGB) return row[int64_t(x) * 3 + Channel];
    // Only the high byte of a 16-bit sample counts as its level. Storing v * 257 repeats v in both
    // bytes, so 255 becomes the full 65535 and the level reads back as v.
    return reinterpret_cast<uint16_t*>(row)[int64_t(x) * 3 + 2 - Channel] >> 8;
  };
  auto store = [&](uint8_t* row, int32_t x, int32_t v) {
    if (pf == ie24RGB)
      row[int64_t(x) * 3 + Channel] = uint8_t(v);
    else
      reinterpret_cast<uint16_t*>(row)[int64_t(x) * 3 + 2 - Channel] = uint16_t(v * 257);
  };
  std::array<int64_t, 256> hist{};
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      ++hist[size_t(level(row, x))];
  }
  const double n = double(w) * h;
  std::array<int32_t, 256> eq{};
  std::array<double, 256> ref{};
  int64_t acc = 0, refAcc = 0;
  for (size_t i = 0; i < 256; ++i) {
    acc += hist[i];
    // The share of pixels at or below level i, scaled to 0 to 255 and truncated: half the pixels
    // give 127. The reference keeps its fractions, and RefCount must be the total of RefHist for
    // it to end at 255.
    eq[i] = int32_t(double(acc) * 255 / n);
    refAcc += RefHist[i];
    ref[i] = double(refAcc) * 255 / double(RefCount);
  }
  std::array<int32_t, 256> map{};
  // Finds the reference level whose cumulative share is nearest, the lowest on a tie. If all
  // reference pixels have level 200, ref is 0 below 200 and 255 from there on, so shares up to 127
  // map to 0 and higher ones to 200.
  for (int32_t v = 0; v < 256; ++v) {
    int32_t best = 0;
    for (int32_t j = 1; j < 256; ++j)
      if (std::abs(v - ref[size_t(j)]) < std::abs(v - ref[size_t(best)])) best = j;
    map[size_t(v)] = best;
  }
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      store(row, x, map[size_t(eq[size_t(level(row, x))])]);
  }
  Bitmap->Changed();
}

void _IEMatchColorsToReference(TIEBitmap* Reference, TIEBitmap* Bitmap) {
  if (!Reference || !Bitmap || Reference->PixelFormat() != ie24RGB || Reference->IsEmpty() ||
      Bitmap->IsEmpty())
    return;
  const double ar = double(Bitmap->Width()) / Bitmap->Height();
  // Trims the reference to the proportions of Bitmap, equally above and below. A 400 x 400
  // reference for a 200 x 100 bitmap has excess 200 and keeps rows 100 to 299. A reference that is
  // too wide is not trimmed.
  const int64_t excess = Reference->Height() - IETrunc(Reference->Width() / ar);
  if (excess > 0)
    Reference->Crop(0, int32_t(excess / 2), Reference->Width() - 1,
                    int32_t(Reference->Height() - excess / 2 - 1), clWhite);
  int32_t l = 0, t = 0, r = 0, b = 0;
  // Cuts off a near-black frame so that its pixels don't weigh in the histograms. Bounds only one
  // column or row across end the match with Bitmap unchanged.
  _IEAutoCropBounds(Reference, 16, TRGB{0, 0, 0}, l, t, r, b);
  if (l == r || t == b) return;
  Reference->Crop(l, t, r, b, clWhite);
  std::array<std::array<uint32_t, 256>, 3> hist{};
  const int32_t w = Reference->Width(), h = Reference->Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(Reference->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      for (size_t c = 0; c < 3; ++c)
        ++hist[c][row[int64_t(x) * 3 + int64_t(c)]];
  }
  // Each pixel was counted once per channel, so w x h is the total of every histogram. The
  // channels are matched independently, in the row's byte order.
  for (int32_t c = 0; c < 3; ++c)
    _IEMatchChannelHistogram(Bitmap, c, hist[size_t(c)], int64_t(w) * h);
}
