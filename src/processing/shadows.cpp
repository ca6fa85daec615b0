/*
 * Shadows come from two versions of one alpha plane: the original values, and the same plane after
 * a Gaussian blur and an optional shift by the offset. The soft shadows blur the bitmap's own
 * alpha channel in place, so they save the original first; ComposeRow then compares both, row by
 * row, and writes colour and final alpha. The inner shadow blurs a separate, larger plane instead
 * and leaves the channel's values as they were. The margin function sizes the canvas growth, that
 * plane and the working rectangles, so all of them follow the same radius and offset.
 */
#include "processing/shadows.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/convolve.h"
#include "processing/filter_presets.h"
#include "processing/gaussian_blur.h"

namespace {

// The divisor of pure shadow alpha.
double ShadowDivisor(int32_t Intensity) {
  // Intensity 0 gives 3, 50 gives 2 and 100 gives exactly 1, so the result stays in 1..3.
  return 3 - double(std::clamp(Intensity, 0, 100)) / 100 * 2;
}

// With q at least 1 the quotient can't exceed a byte: 200 at q = 3 becomes 66.
uint8_t DivideAlpha(uint8_t ab, double q) {
  return q != 1 ? uint8_t(IETrunc(ab / q)) : ab;
}

// The whole plane of an ie8g bitmap, rows packed.
std::vector<uint8_t> CopyPlane(TIEBitmap* b) {
  const int32_t W = b->Width(), H = b->Height();
  std::vector<uint8_t> out(size_t(int64_t(W) * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* r = static_cast<const uint8_t*>(b->GetScanLine(y));
    std::copy(r, r + W, out.data() + int64_t(y) * W);
  }
  return out;
}

// Step 6 of the soft shadow for columns xa..xb of row y: a0 from A0, ab from the alpha row.
void ComposeRow(TIEBitmap* Bitmap, TIEBitmap* Alpha, const uint8_t* a0Row, int32_t y, int32_t xa, int32_t xb,
                TRGB Shadow, double q, bool DivideBits) {
  // Three cases by original alpha: empty pixels under the blur become pure shadow, partly
  // transparent ones are mixed with it, and the rest get their original alpha back.
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  auto* al = static_cast<uint8_t*>(Alpha->GetScanLine(y));
  if (pf == ie24RGB) {
    auto* px = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = xa; x <= xb; ++x) {
      const uint8_t a0 = a0Row[x], ab = al[x];
      if (a0 == 0 && ab != 0) {
        px[x] = Shadow;
        al[x] = DivideAlpha(ab, q);
      } else if (a0 > 0 && a0 < 255) {
        const double f1 = a0 / 255.0, f2 = ab / 255.0;
        auto mix = [&](uint8_t& p, uint8_t c) {
          // Shadow over pixel first, then the pixel over that. With a0 = 128, ab = 100, p = 200
          // and a shadow byte of 0, s is 121 and p becomes 160.
          const int64_t s = IETrunc((1 - f2) * p + f2 * c);
          p = uint8_t(IETrunc((1 - f1) * double(s) + f1 * p));
        };
        mix(px[x].r, Shadow.r);
        mix(px[x].g, Shadow.g);
        mix(px[x].b, Shadow.b);
        // Coverage of object and shadow together; for a0 = 128 and ab = 100 this is 177. The
        // divisor q plays no part here.
        al[x] = uint8_t(IETrunc(((1 - f1) * f2 + f1) * 255));
      } else {
        // Restoring a0 undoes the blur, which would otherwise leave opaque objects with softened
        // edges.
        al[x] = a0;
      }
    }
  } else if (pf == ie1g) {
    auto* bits = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = xa; x <= xb; ++x) {
      const uint8_t a0 = a0Row[x], ab = al[x];
      if (a0 == 0 && ab != 0) {
        // A shadow pixel is a cleared bit whatever the Shadow colour; x = 10 clears mask 0x20 of
        // byte 1.
        bits[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        al[x] = DivideBits ? DivideAlpha(ab, q) : ab;
      } else {
        al[x] = a0;
      }
    }
  }
}

} // namespace

int32_t _IECalcSoftShadowMargin(int32_t OffsetX, int32_t OffsetY, double Radius) {
  // Widening before llabs keeps an offset of INT32_MIN representable when negated.
  const int64_t off = std::max(std::llabs(int64_t(OffsetX)), std::llabs(int64_t(OffsetY)));
  // Radius 3 with offsets 3 and -4 gives 15 + 8 = 23.
  const int64_t m = IETrunc(Radius * 5) + 2 * off;
  return int32_t(std::clamp<int64_t>(m, 1, INT32_MAX / 4));
}

void _IEAddSoftShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, TObject* Sender,
                      const TIEProgressEvent& OnProgress, int32_t BGAlphaThreshold, TRGB ShadowColor, bool AdaptSize,
                      int32_t Intensity, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  Bitmap->AlphaChannel()->SetFull(false);
  if (AdaptSize) {
    const int32_t m = _IECalcSoftShadowMargin(OffsetX, OffsetY, Radius);
    // The margin is the total growth per dimension, so centring leaves about half of it on either
    // side.
    Bitmap->Resize(Bitmap->Width() + m, Bitmap->Height() + m, 0.0, 0, iehCenter, ievCenter);
  }
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->SetFull(false);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // Must precede the blur, which overwrites the channel.
  std::vector<uint8_t> a0 = CopyPlane(alpha);
  // The threshold acts on the saved copy, while the blur still sees the faint values. At threshold
  // 50 a pixel of alpha 30 counts as empty and takes the shadow colour wherever the blurred alpha
  // is not 0.
  if (BGAlphaThreshold > 0)
    for (uint8_t& v : a0)
      if (v < BGAlphaThreshold) v = 0;
  _IEGaussianBlur(alpha, Sender, OnProgress, Radius);
  if (OffsetX != 0 || OffsetY != 0) alpha->MoveRegion(0, 0, W - 1, H - 1, OffsetX, OffsetY, 0, true);
  const double q = ShadowDivisor(Intensity);
  for (int32_t y = 0; y < H; ++y)
    ComposeRow(Bitmap, alpha, a0.data() + int64_t(y) * W, y, 0, W - 1, ShadowColor, q, true);
}

void _IEAddInnerShadow(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, TObject* Sender,
                       const TIEProgressEvent& OnProgress, TRGB ShadowColor, double Radius) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->SetFull(false);
  if (Bitmap->PixelFormat() != ie24RGB) return; // nothing else would read the blurred copy
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // For m = 23 the picture sits 11 pixels in from the left and top, leaving 12 on the right and
  // bottom.
  const int32_t m = _IECalcSoftShadowMargin(OffsetX, OffsetY, Radius), h = m / 2;
  TIEBitmap A(W + m, H + m, ie8g);
  // The zero border lets the blur lower alpha near the picture's own edges, so even a fully opaque
  // image gets an inner shadow there.
  A.Fill(0.0);
  alpha->CopyRectTo(&A, 0, 0, h, h, W, H, false);
  _IEGaussianBlur(&A, Sender, OnProgress, Radius);
  if (OffsetX != 0 || OffsetY != 0) A.MoveRegion(0, 0, A.Width() - 1, A.Height() - 1, OffsetX, OffsetY, 0, true);
  for (int32_t y = 0; y < H; ++y) {
    // Skips the h border rows and columns, so ar[x] lines up with pixel x of the bitmap.
    const auto* ar = static_cast<const uint8_t*>(A.GetScanLine(y + h)) + h;
    auto* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    const uint8_t c[3] = {ShadowColor.b, ShadowColor.g, ShadowColor.r};
    for (int32_t x = 0; x < W; ++x) {
      // The shadow's colour drawn over the pixel by 255 - the blurred alpha, as the renderer mixes:
      // where the blur leaves no alpha the pixel takes the shadow's colour exactly.
      const int32_t k = 255 - ar[x];
      for (int32_t i = 0; i < 3; ++i) {
        uint8_t& v = p[int64_t(x) * 3 + i];
        v = IEComposeOnBackground(c[i], v, k);
      }
    }
  }
}

int32_t _IEAddSoftShadowRect(TIEBitmap* Bitmap, int32_t OffsetX, int32_t OffsetY, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2, TRGB ShadowColor, int32_t Intensity, double Radius) {
  // Remembered before Radius is replaced, since it still selects the 3 x 3 filter below.
  const bool simple = Radius == 0;
  if (simple) Radius = 2;
  const int32_t m = _IECalcSoftShadowMargin(OffsetX, OffsetY, Radius), h = m / 2;
  // The margin is returned even without a bitmap to draw on.
  if (!Bitmap || Bitmap->IsEmpty()) return m;
  TIEBitmap* alpha = Bitmap->AlphaChannel();
  alpha->SetFull(false);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const std::vector<uint8_t> a0 = CopyPlane(alpha);
  // The object rectangle grown by Grow on every side, each corner kept inside the image.
  auto grown = [&](int64_t Grow) {
    return IEClipRect(W, H, int64_t(x1) - Grow, int64_t(y1) - Grow, int64_t(x2) + Grow, int64_t(y2) + Grow,
                      ircClamped);
  };
  // Blurring covers the rectangle grown by h, composing the one grown by m, which still contains
  // the blurred area after its shift: radius 2 and offset 3 give m = 16 and h = 8, and 8 + 3 is
  // within 16.
  if (const std::optional<TRect> b = grown(h)) {
    // The filter takes exclusive right and bottom edges, hence the + 1; the Gaussian call gets the
    // inclusive ones.
    if (simple)
      _IEApplyFilterGray8(alpha, IEBuiltinFilterPreset(1), b->Left, b->Top, b->Right + 1, b->Bottom + 1);
    else
      _IEGaussianBlur8Rect(alpha, b->Left, b->Top, b->Right, b->Bottom, Radius);
    if (OffsetX != 0 || OffsetY != 0)
      alpha->MoveRegion(b->Left, b->Top, b->Right, b->Bottom, int32_t(int64_t(b->Left) + OffsetX),
                        int32_t(int64_t(b->Top) + OffsetY), 0, true);
  }
  const std::optional<TRect> c = grown(m);
  if (!c) return m;
  const double q = ShadowDivisor(Intensity);
  // Passing false keeps the blurred alpha undivided for ie1g shadows; ie24RGB is divided by q
  // regardless.
  for (int32_t y = c->Top; y <= c->Bottom; ++y)
    ComposeRow(Bitmap, alpha, a0.data() + int64_t(y) * W, y, c->Left, c->Right, ShadowColor, q, false);
  return m;
}
