// The three-shear rotation engine (ie24RGB and 8-bit images).
//
// The angle is cut to thousandths of a degree and brought into -45..45 by exact quarter turns;
// what remains is done by a horizontal, a vertical and a second horizontal shear, each moving
// whole rows or columns by a fixed-point offset and blending neighbours with one 12-bit weight
// pair per row or column. The geometry is computed in extended precision. Each line writes the
// span it moves and the background around it once; the lines of a pass are split over the
// thread pool (each line depends only on its own index, so any split gives the same bytes).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/rotate.h"
#include "processing/rotate_internal.h"

namespace {

using ld = long double;
constexpr ld kPiL = 3.14159265358979323846264338327950288L;

// Sizes of the three passes for a W x H image and a reduced angle A (-45..45, not 0).
struct TShearGeometry {
  ld t = 0, s = 0;       // |tan(A/2)|, |sin A|
  int64_t W = 0, H = 0;  // the image entering pass 1
  int64_t W1 = 0;        // width after pass 1
  int64_t e = 0, f = 0;  // trims of passes 2 and 3
  int64_t H2p = 0;       // height after pass 2, and of the result
  int64_t W3 = 0;        // width of the result
  bool positive = false; // A > 0
};

TShearGeometry ComputeGeometry(int64_t W, int64_t H, ld A) {
  TShearGeometry g;
  const ld r = A * kPiL / 180;
  g.t = std::fabs(std::tan(r / 2));
  g.s = std::fabs(std::sin(r));
  g.W = W;
  g.H = H;
  g.positive = A > 0;
  g.W1 = IERound(ld(H) * g.t + ld(W) + 1);
  g.e = IERound(ld(g.W1 - W) * g.s);
  const int64_t H2 = IERound(ld(g.W1) * g.s + ld(H) + 1);
  g.f = IERound(ld(H2 - H - g.e) * g.t);
  g.H2p = H2 - 2 * g.e;
  g.W3 = IERound(ld(g.H2p) * g.t + ld(g.W1) + 1 - 2 * ld(g.f));
  return g;
}

// Offset and 12-bit weight of a pass's skew: off = Trunc(skew), w = Trunc(frac x 4096).
struct TSkew {
  int64_t off;
  uint32_t w;
};
TSkew Skew(ld base, ld factor) {
  const ld skew = base * factor;
  const int64_t off = IETrunc(skew);
  return {off, uint32_t(IETrunc((skew - ld(off)) * 4096))};
}

inline uint8_t Blend(uint32_t prev, uint32_t cur, uint32_t w) {
  const uint32_t v = (prev * w + cur * (4096 - w) + 2048) >> 12;
  return uint8_t(v > 255 ? 255 : v);
}

// Moves Count pixels of Src to Dst at offset Off (Dst has DstCount pixels): pixels that land
// outside are dropped, and every other pixel of Dst takes the background. With antialiasing each
// written pixel is the blend of itself with the pixel written before it (the background for the
// first), and after the last one the next position takes the blend of that pixel with the
// background.
void ShearLine(const uint8_t* src, int64_t count, uint8_t* dst, int64_t dstCount, int64_t off, uint32_t w,
               bool aa, const uint8_t* bg, int32_t bpp) {
  const int64_t x0 = std::max<int64_t>(0, -off);
  const int64_t x1 = std::min<int64_t>(count, dstCount - off);
  const int64_t tail = off + count;
  const bool hasTail = aa && w > 0 && tail >= 0 && tail < dstCount;
  // The pixels written: [first, end) of Dst; the background around them, written once.
  int64_t first = hasTail ? tail : dstCount, end = hasTail ? tail + 1 : dstCount;
  if (x0 < x1) {
    first = off + x0;
    end = hasTail ? tail + 1 : off + x1;
  }
  if (first >= end) first = end = 0;
  IEFillPixels(dst, first, bg, bpp);
  IEFillPixels(dst + end * bpp, dstCount - end, bg, bpp);
  if (x0 < x1) {
    uint8_t* d = dst + (off + x0) * bpp;
    const uint8_t* s = src + x0 * bpp;
    const int64_t n = (x1 - x0) * bpp;
    if (!aa || w == 0) {
      std::memcpy(d, s, size_t(n));
    } else {
      const uint32_t iw = 4096 - w;
      for (int32_t c = 0; c < bpp; ++c)
        d[c] = Blend(bg[c], s[c], w);
      for (int64_t i = bpp; i < n; ++i)
        d[i] = uint8_t((uint32_t(s[i - bpp]) * w + uint32_t(s[i]) * iw + 2048) >> 12);
    }
  }
  if (hasTail) {
    // The blend after the last pixel uses the last pixel written (the background when none was).
    const uint8_t* prev = x0 < x1 ? src + (x1 - 1) * bpp : bg;
    for (int32_t c = 0; c < bpp; ++c)
      dst[tail * bpp + c] = Blend(prev[c], bg[c], w);
  }
}

// Progress over the three passes: Trunc(step x 100 / P), reported on the calling thread as the
// bands of each pass finish.
struct TShearProgress {
  TObject* Sender;
  const TIEProgressEvent* OnProgress;
  int64_t total;
  int64_t base = 0;
  int32_t last = -1;
  // A pass of Steps steps whose bands report Done units of Scale steps each.
  std::function<void(int32_t)> Pass(int64_t steps, int64_t scale) {
    if (!OnProgress || !*OnProgress) return {};
    return [this, steps, scale](int32_t done) {
      const int64_t step = base + std::min(steps, int64_t(done) * scale);
      ReportProgress(Sender, int32_t(step * 100 / total), last, *OnProgress);
    };
  }
  void EndPass(int64_t steps) { base += steps; }
};

// Pass 1: horizontal shear of the source rows into a W1 x H buffer.
void Pass1(uint8_t* const* src, const TShearGeometry& g, bool aa, const uint8_t* bg, int32_t bpp, uint8_t* out,
           bool parallel, TShearProgress& p) {
  const int64_t lineBytes = g.W1 * bpp;
  IERunRowBands(int32_t(g.H), int32_t(g.W1), parallel, [&](int32_t y0, int32_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const TSkew k = Skew(ld(g.positive ? y : g.H - y), g.t);
      ShearLine(src[y], g.W, out + y * lineBytes, g.W1, k.off, k.w, aa, bg, bpp);
    }
  }, p.Pass(g.H, 1));
  p.EndPass(g.H);
}

// Pass 2: vertical shear of the W1 x H buffer into a W1 x H2' buffer. Columns are handled in
// bands that walk the rows together, so reads and writes stay on a few cache lines; the bands
// are split over the thread pool (each writes only its own columns).
constexpr int32_t kBand = 64;
void Pass2Band(const uint8_t* in, const TShearGeometry& g, bool aa, const uint8_t* bg, int32_t bpp, uint8_t* out,
               int64_t x0) {
  const int64_t line = g.W1 * bpp;
  int64_t off[kBand], end[kBand];
  uint32_t wt[kBand];
  const uint8_t* prev[kBand];
  const int32_t n = int32_t(std::min<int64_t>(kBand, g.W1 - x0));
  for (int32_t k = 0; k < n; ++k) {
    const int64_t x = x0 + k;
    const TSkew sk = Skew(ld(g.positive ? g.W1 - x : x), g.s);
    off[k] = sk.off - g.e;
    wt[k] = sk.w;
    prev[k] = bg;
    // Rows off .. off + H - 1 come from the buffer, and one more blended with the background.
    end[k] = off[k] + g.H + (aa && wt[k] > 0 ? 1 : 0);
  }
  // The background everywhere else in the band, row by row.
  for (int64_t ty = 0; ty < g.H2p; ++ty) {
    uint8_t* d = out + ty * line + x0 * bpp;
    for (int32_t k = 0; k < n; ++k)
      if (ty < off[k] || ty >= end[k]) std::memcpy(d + k * bpp, bg, size_t(bpp));
  }
  for (int64_t y = 0; y < g.H; ++y) {
    const uint8_t* s = in + y * line + x0 * bpp;
    for (int32_t k = 0; k < n; ++k, s += bpp) {
      const int64_t ty = off[k] + y;
      if (ty < 0 || ty >= g.H2p) continue;
      uint8_t* d = out + ty * line + (x0 + k) * bpp;
      if (aa) {
        for (int32_t c = 0; c < bpp; ++c)
          d[c] = Blend(prev[k][c], s[c], wt[k]);
        prev[k] = s;
      } else {
        std::memcpy(d, s, size_t(bpp));
      }
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    const int64_t ty = off[k] + g.H;
    if (aa && wt[k] > 0 && ty >= 0 && ty < g.H2p) {
      uint8_t* d = out + ty * line + (x0 + k) * bpp;
      for (int32_t c = 0; c < bpp; ++c)
        d[c] = Blend(prev[k][c], bg[c], wt[k]);
    }
  }
}

void Pass2(const uint8_t* in, const TShearGeometry& g, bool aa, const uint8_t* bg, int32_t bpp, uint8_t* out,
           bool parallel, TShearProgress& p) {
  const int64_t bands = (g.W1 + kBand - 1) / kBand;
  IERunRowBands(int32_t(bands), int32_t(g.H2p * kBand), parallel, [&](int32_t b0, int32_t b1) {
    for (int64_t b = b0; b < b1; ++b)
      Pass2Band(in, g, aa, bg, bpp, out, b * kBand);
  }, p.Pass(g.W1, kBand));
  p.EndPass(g.W1);
}

// Pass 3: horizontal shear of the W1 x H2' buffer into the W3 x H2' result.
void Pass3(const uint8_t* in, const TShearGeometry& g, bool aa, const uint8_t* bg, int32_t bpp,
           uint8_t* const* result, bool parallel, TShearProgress& p) {
  IERunRowBands(int32_t(g.H2p), int32_t(g.W3), parallel, [&](int32_t y0, int32_t y1) {
    for (int64_t y = y0; y < y1; ++y) {
      const TSkew k = Skew(ld(g.positive ? y : g.H2p - y), g.t);
      ShearLine(in + y * g.W1 * bpp, g.W1, result[y], g.W3, k.off - g.f, k.w, aa, bg, bpp);
    }
  }, p.Pass(g.H2p, 1));
  p.EndPass(g.H2p);
}

// Shears Source (the image after the quarter turns) by A degrees into Bitmap.
void ShearRotate(TIEBitmap* Bitmap, TIEBitmap* Source, ld A, bool aa, const uint8_t* bg, int32_t bpp,
                 TObject* Sender, const TIEProgressEvent& OnProgress) {
  const TShearGeometry g = ComputeGeometry(Source->Width(), Source->Height(), A);
  if (g.W1 < 1 || g.H2p < 1 || g.W3 < 1 || g.W3 > INT32_MAX || g.H2p > INT32_MAX)
    throw EIEException("Cannot rotate an image of this size");
  TShearProgress progress{Sender, &OnProgress, g.H + g.W1 + g.H2p};
  std::unique_ptr<TIEBitmap> result = IENewResultBitmap(Bitmap);
  IEAllocateOrRaise(result.get(), g.W3, g.H2p, Bitmap->PixelFormat());
  Bitmap->CopyPaletteTo(result.get());
  const bool parallel = IEBandable(Source, result.get());
  TIEWorkBuffer buf2(g.W1 * g.H2p * bpp);
  {
    TIEWorkBuffer buf1(g.W1 * g.H * bpp);
    TIERowTable src(Source);
    Pass1(src.data(), g, aa, bg, bpp, buf1.data(), parallel, progress);
    Pass2(buf1.data(), g, aa, bg, bpp, buf2.data(), true, progress);
  }
  TIERowTable out(result.get());
  Pass3(buf2.data(), g, aa, bg, bpp, out.data(), parallel, progress);
  IETakeImage(Bitmap, result.get());
}

// The engine proper for 1- and 3-byte pixels.
void ShearEngine(TIEBitmap* Bitmap, bool AntiAlias, const uint8_t* bg, int32_t bpp, TObject* Sender,
                 const TIEProgressEvent& OnProgress, double Angle) {
  if (Angle == 0 || !std::isfinite(Angle)) return;
  // Thousandths of a degree, reduced below one turn with the sign kept.
  const int64_t a = IETrunc(ld(Angle) * 1000) % 360000;
  ld A = ld(a) / 1000;
  int32_t turns = 0; // quarter turns counter-clockwise
  while (A > 45) {
    A -= 90;
    ++turns;
  }
  while (A < -45) {
    A += 90;
    --turns;
  }
  std::unique_ptr<TIEBitmap> turned;
  TIEBitmap* source = Bitmap;
  if (turns != 0) {
    turned = IENewResultBitmap(Bitmap);
    IEQuarterTurn(Bitmap, turned.get(), turns);
    source = turned.get();
  }
  if (A == 0) {
    if (turned) IETakeImage(Bitmap, turned.get());
    return;
  }
  ShearRotate(Bitmap, source, A, AntiAlias, bg, bpp, Sender, OnProgress);
}

} // namespace

void _IERotateEngine(TIEBitmap* Bitmap, bool AntiAlias, TObject* Sender, const TIEProgressEvent& OnProgress,
                     TRGB Background, double Angle) {
  if (!IERotatable(Bitmap) || Angle == 0) return;
  if (Bitmap->PixelFormat() != ie24RGB) {
    // Only 1-bit images come here; black unless the background is white in all three bytes.
    bool aborting = false;
    TProgressRec rec = IEInitProgressRec(Sender, OnProgress, aborting);
    _IERotate1Bit(Bitmap, Background.r != 0 && Background.g != 0 && Background.b != 0, rec, Angle);
    return;
  }
  const uint8_t bg[3] = {Background.b, Background.g, Background.r};
  ShearEngine(Bitmap, AntiAlias, bg, 3, Sender, OnProgress, Angle);
}

void _IERotateEngine8(TIEBitmap* Bitmap, bool AntiAlias, uint8_t Background, TObject* Sender,
                      const TIEProgressEvent& OnProgress, double Angle) {
  if (!IERotatable(Bitmap)) return;
  if (Bitmap->PixelFormat() != ie8g && Bitmap->PixelFormat() != ie8p) return;
  ShearEngine(Bitmap, AntiAlias, &Background, 1, Sender, OnProgress, Angle);
}
