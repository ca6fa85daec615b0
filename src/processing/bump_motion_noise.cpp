/*
 * Applies three effects in place to a bitmap: relief lighting, a directional smear and Gaussian
 * noise. The lighting and the smear read neighbouring pixels, so each first copies what it needs
 * (grey levels or the whole plane) and then overwrites the rows. The smear uses one routine for
 * the picture and again for a matching alpha channel. The noise ignores the old pixels and draws
 * its values one by one from the shared polar-method generator. Unsupported formats and empty
 * bitmaps return unchanged.
 */
#include "processing/bump_motion_noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "processing/filter_progress.h"
#include "processing/process_random.h"

void _IEBumpMap(TIEBitmap* Bitmap, int32_t LightX, int32_t LightY, int32_t LampX, int32_t LampY, int32_t pcf,
                TRGB Color, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TProgressRec& Progress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || LampX == 0 || LampY == 0) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  // The light map: 256 at the centre falling to 0 at a distance of 128 steps.
  std::vector<uint8_t> light(256 * 256);
  for (int32_t i = 0; i < 256; ++i)
    for (int32_t j = 0; j < 256; ++j) {
      const double di = (i - 128) / 128.0, dj = (j - 128) / 128.0;
      light[size_t(i * 256 + j)] = uint8_t(IETrunc(std::max(0.0, 1 - std::sqrt(di * di + dj * dj)) * 256));
    }
  // The formula gives 256 at the exact centre, which wraps to 0 in a byte and would leave a black
  // dot in the brightest place. Two diagonal neighbours, both 253, supply the value instead.
  light[128 * 256 + 128] = uint8_t((light[129 * 256 + 129] + light[127 * 256 + 127]) / 2);
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  const TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  // Grey levels are taken before any pixel is lit; otherwise the slope at a row would be measured
  // against the already lit row above it.
  std::vector<int32_t> G(size_t(int64_t(w) * h));
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const TRGB*>(Bitmap->GetScanLine(y1 + y)) + x1;
    for (int32_t x = 0; x < w; ++x)
      G[size_t(int64_t(y) * w + x)] = (p[x].r * cr + p[x].g * cg + p[x].b * cb) / 100;
  }
  // Takes bitmap coordinates and shifts them to the rectangle's own origin.
  auto g = [&](int32_t x, int32_t y) { return G[size_t(int64_t(y - y1) * w + (x - x1))]; };
  const double cf = pcf / 100.0, cl = (100 - pcf) / 100.0;
  const double fr = Color.r / 255.0, fg = Color.g / 255.0, fb = Color.b / 255.0;
  TIEFilterProgress progress(nullptr, nullptr, h);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* p = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    // Neighbours are held inside the rectangle, so at its border the slope spans one pixel instead
    // of two, and a rectangle of one row has no vertical slope.
    const int32_t ny0 = std::min(y + 1, y2), ny1 = std::max(y - 1, y1);
    const int64_t vy = IETrunc(double(y - LightY) / LampY * 128);
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t nx = g(std::min(x + 1, x2), y) - g(std::max(x - 1, x1), y);
      const int32_t ny = g(x, ny0) - g(x, ny1);
      // On flat ground a pixel at LightX gives 128, the centre of the light map. With LampX 100, a
      // pixel 50 to the right gives 128 - 64 = 64, and a grey slope of +64 moves it back to 128,
      // as if it faced the lamp. Anything beyond the map is held to its edge.
      const int64_t u = std::clamp<int64_t>(nx + 128 - IETrunc(double(x - LightX) / LampX * 128), 0, 255);
      const int64_t v = std::clamp<int64_t>(ny + 128 - vy, 0, 255);
      const double L = light[size_t(u * 256 + v)];
      // With pcf 60, a channel of 200 under light 253 and a full colour factor gives 120 + 101.2,
      // rounded to 221. The clamp covers sums above 255 and a pcf outside 0..100.
      auto mix = [&](uint8_t c, double f) {
        return uint8_t(std::clamp<int64_t>(IERound(c * cf + L * cl * f), 0, 255));
      };
      p[x] = TRGB{mix(p[x].b, fb), mix(p[x].g, fg), mix(p[x].r, fr)};
    }
    progress.Done(Progress, int64_t(y) - y1 + 1);
  }
}

namespace {

void MotionBlurPlane(TIEBitmap* Bitmap, int32_t Radius, int32_t Sigma, TObject* Sender,
                     const TIEProgressEvent& OnProgress, double Angle) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const int32_t ch = pf == ie24RGB ? 3 : 1;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t n = int32_t(std::max<int64_t>(2 * int64_t(Radius) + 1, 3));
  std::vector<double> K(size_t(n), 0.0);
  const double norm = Sigma * std::sqrt(2 * std::numbers::pi);
  // Each tap adds up three samples of the Gaussian, at k, k + 1/3 and k + 2/3 pixels. As i counts
  // thirds, the usual 2 x Sigma^2 becomes 18 x Sigma^2.
  for (int64_t i = 0; i < 3 * int64_t(n); ++i)
    K[size_t(i / 3)] += std::exp(-double(i * i) / (18.0 * Sigma * Sigma)) / norm;
  double sumK = 0;
  for (double k : K)
    sumK += k;
  // Scales the taps to a sum of 1, so brightness is kept although only one side of the curve is
  // used.
  for (double& k : K)
    k /= sumK;
  const double a = std::numbers::pi * Angle / 180;
  // The direction is rounded to whole steps over n taps and then brought to length 1. Short
  // kernels thus snap the angle: n = 3 and 10 degrees give (3, 1), about 18 degrees. The length
  // cannot be 0, since the larger component rounds to at least 2.
  double s = double(IERound(std::sin(a) * n)), c = double(IERound(std::cos(a) * n));
  const double len = std::sqrt(s * s + c * c);
  s /= len;
  c /= len;
  double weight = 0;
  for (double k : K)
    weight += k;
  // Tap k of pixel (x, y) reads (clamp(Round(x + k c)), clamp(Round(y + k s))).
  std::vector<uint8_t> src(size_t(int64_t(W) * H * ch));
  // The taps read this copy because the rows are overwritten as the loop goes, and an upward or
  // leftward smear would otherwise read finished pixels.
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    std::copy(r, r + int64_t(W) * ch, src.data() + int64_t(y) * W * ch);
  }
  std::vector<double> sum(static_cast<size_t>(ch));
  int32_t last = -1;
  for (int32_t y = 0; y < H; ++y) {
    auto* out = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x) {
      std::fill(sum.begin(), sum.end(), 0.0);
      for (int32_t k = 0; k < n; ++k) {
        const int64_t xx = std::clamp<int64_t>(IERound(x + k * c), 0, W - 1);
        const int64_t yy = std::clamp<int64_t>(IERound(y + k * s), 0, H - 1);
        const uint8_t* p = src.data() + (yy * W + xx) * ch;
        for (int32_t i = 0; i < ch; ++i)
          sum[size_t(i)] += K[size_t(k)] * p[i];
      }
      for (int32_t i = 0; i < ch; ++i) {
        const double v = std::fabs(weight) > 1e-6 ? sum[size_t(i)] / weight : sum[size_t(i)];
        out[int64_t(x) * ch + i] = uint8_t(std::clamp<int64_t>(IETrunc(v), 0, 255));
      }
    }
    // A bitmap of one row reports 0, which avoids dividing by H - 1 = 0.
    if (OnProgress) ReportProgress(Sender, H > 1 ? int32_t(int64_t(y) * 100 / (H - 1)) : 0, last, OnProgress);
  }
}

} // namespace

void _IEMotionBlur(TIEBitmap* Bitmap, int32_t Radius, int32_t Sigma, TObject* Sender,
                   const TIEProgressEvent& OnProgress, double Angle) {
  // Sigma is a divisor in the kernel, and an angle that is not finite would give no usable
  // direction.
  if (!Bitmap || Bitmap->IsEmpty() || Sigma < 1 || !std::isfinite(Angle)) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie8g) return;
  MotionBlurPlane(Bitmap, Radius, Sigma, Sender, OnProgress, Angle);
  // The alpha plane is smeared with the same settings so that it stays aligned with the picture.
  // It gets no progress event, so the caller sees a single run from 0 to 100.
  if (TIEBitmap* alpha = Bitmap->AlphaChannelOpt(); alpha && alpha->PixelFormat() == ie8g &&
                                                   alpha->Width() == Bitmap->Width() &&
                                                   alpha->Height() == Bitmap->Height())
    MotionBlurPlane(alpha, Radius, Sigma, nullptr, nullptr, Angle);
}

double _IEGaussRandom(double stdDev, double mean) {
  double u, v, q;
  do {
    u = 2 * IERandom() - 1;
    v = 2 * IERandom() - 1;
    // Points outside the unit circle are drawn again, as is q = 0, where the logarithm and the
    // division fail. Below 1 the logarithm is negative, so the root is taken of a positive number.
    q = u * u + v * v;
  } while (q >= 1 || q == 0);
  // For u = v = 0.5, q is 0.5 and the result is 0.83 before scaling; stdDev 0.1 and mean 0.5 make
  // it about 0.583. Only u is turned into a result, so each call uses at least two random draws.
  return std::sqrt(-2 * std::log(q) / q) * u * stdDev + mean;
}

void _IERandom(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TObject*, const TIEProgressEvent&,
               double stdDev, double mean) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie8g && pf != ie24RGB) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  // Scales a fraction to a byte: 0.583 becomes 149. Values in the tails are held at 0 or 255.
  auto level = [&]() { return uint8_t(std::clamp<int64_t>(IERound(_IEGaussRandom(stdDev, mean) * 255), 0, 255)); };
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      if (pf == ie1g) {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        // Only this pixel's bit changes, so pixels outside the rectangle that share the byte are
        // kept.
        row[x >> 3] = _IEGaussRandom(stdDev, mean) <= 0.5 ? uint8_t(row[x >> 3] & ~bit) : uint8_t(row[x >> 3] | bit);
      } else if (pf == ie8g) {
        row[x] = level();
      } else {
        TRGB& p = reinterpret_cast<TRGB*>(row)[x];
        // Each channel has its own draw, so the noise is coloured. The order red, green, blue
        // decides which draw goes where for a given generator state.
        p.r = level();
        p.g = level();
        p.b = level();
      }
    }
  }
}
