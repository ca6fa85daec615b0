// What one dab of each brush fill puts into a stroke, the dab pictures of the brush cursor, and
// the brush tool itself.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/draw_engines.h"
#include "bitmap/ie_canvas.h"
#include "core/color_helpers.h"
#include "core/geometry.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/chroma_key.h"
#include "processing/smart_erase.h"
#include "processing/warps.h"
#include "view/tool_brush.h"
#include "view/vevozad_view.h"

// Builds the pixels of a single brush dab for each fill and, for a stroke, puts them where the
// tool keeps its result. Plain, spray and texture dabs write colour and alpha straight into the
// stroke overlay, which the first of them allocates. Gradient-capable shapes and image dabs are
// built once as a separate bitmap, kept in fBrushTempSrc and stamped through AddDabToOverlay. The
// smart eraser bypasses the overlay and changes the view's image itself, using the key colour that
// sampleEraserKey stored before. The preview functions reuse the same painters on a bitmap of
// their own, and the random painters share one generator.
TIEBrushToolInteraction::TIEBrushToolInteraction(TVevozAdView* Parent) : TIECursorToolInteraction(Parent) {
  // Starts as an empty bitmap, not null; GetBrushPreview sees the zero width and draws its grey
  // shape instead of an image.
  fBrushImage = std::make_unique<TIEBitmap>();
}

// ---- Random numbers ----

void TIECursorToolInteraction::reseed() {
  // A nonzero fRandomSeed makes the sequence repeatable: every call restarts it, so textured dabs
  // of equal size and starting alpha get the same pattern. Zero takes the clock, so each dab
  // differs.
  const uint32_t seed = fRandomSeed != 0
                            ? fRandomSeed
                            : uint32_t(std::chrono::steady_clock::now().time_since_epoch().count());
  fRandom.seed(seed);
}

int32_t TIECursorToolInteraction::random(int32_t N) {
  // The distribution needs a range that is not reversed, and N - 1 would be negative for N = 0.
  // Callers may therefore pass an empty range and get 0.
  if (N <= 1) return 0;
  return std::uniform_int_distribution<int32_t>(0, N - 1)(fRandom);
}

// An upper bound at or below the lower one (preview arguments are not clamped) gives the lower
// bound or the pixel's own alpha: no negative range is drawn from.
int32_t TIECursorToolInteraction::RandomTextureAlpha(int32_t A, int32_t Lower, int32_t Upper, uint8_t Kind) {
  // Starting from the larger of the lower bound and the pixel's own alpha means that painting over
  // a pixel never makes it more transparent.
  const int32_t base = std::max(Lower, A);
  int32_t v;
  if (Upper <= Lower) {
    v = base;
  } else if (Kind == 1) {
    // The random gain shrinks with the square of the transparency left. With Upper - Lower = 100,
    // a pixel at alpha 0 can gain up to 101, one at alpha 200 only up to 5 (56 * 56 * 100 / 65025,
    // rounded).
    const int32_t r = random(int32_t(IERound(double(256 - A) * (256 - A) * (Upper - Lower) / 65025)) + 1);
    v = base + r;
    // A pixel already touched gains at least 1 even when the draw is 0, so repeated passes keep
    // building up until the clamp stops them at 255.
    if (A >= 1 && Upper >= 1 && v == A) v = A + 1;
  } else if (Kind == 2) {
    // Here the gain is divided by the present alpha as a percentage, at least 1 to avoid dividing
    // by zero. With a range of 100, alpha 0 gains up to 99, while alpha 128 gives k = 50 and gains
    // at most 2.
    const int32_t k = std::max<int32_t>(1, int32_t(IERound(A * 100.0 / 255)));
    v = base + int32_t(IERound(double(random(Upper - Lower)) / k));
  } else {
    v = base + random(Upper - Lower);
  }
  return std::clamp(v, 0, 255);
}

// ---- Plain shapes ----

namespace {
// Calls Span(y, xa, xb) (xb exclusive) for the rows of the rectangle or inscribed ellipse of
// [x1, x2) x [y1, y2), cut to Width x Height.
template <class F>
void forShapeSpans(int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Ellipse, int32_t Width, int32_t Height,
                   F Span) {
  // A pixel belongs to the ellipse when its centre does, hence the 0.5 offsets below. For a 10 x
  // 10 box at 0, row 0 has t = -0.9 and half = 2.18, so xa = 3 and xb = 7: pixels 3 to 6. An empty
  // box has no rows, so ry is never zero in the division.
  const double cx = (x1 + x2) / 2.0, cy = (y1 + y2) / 2.0, rx = (x2 - x1) / 2.0, ry = (y2 - y1) / 2.0;
  for (int32_t y = std::max(y1, 0); y < std::min(y2, Height); ++y) {
    int32_t xa = x1, xb = x2;
    if (Ellipse) {
      const double t = (y + 0.5 - cy) / ry;
      if (t * t > 1) continue;
      const double half = rx * std::sqrt(1 - t * t);
      xa = int32_t(std::ceil(cx - half - 0.5));
      xb = int32_t(std::floor(cx + half - 0.5)) + 1;
    }
    // The cut to the bitmap comes after the ellipse is worked out, so a shape that hangs over the
    // edge keeps its true outline.
    xa = std::max(xa, 0);
    xb = std::min(xb, Width);
    if (xa < xb) Span(y, xa, xb);
  }
}

// The shape in Colour on the bitmap (when Colour is given) and in Alpha on its alpha channel.
void fillShape(TIEBitmap* B, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool Ellipse, const TRGB* Colour,
               uint8_t Alpha) {
  TIEBitmap* a = B->AlphaChannel();
  forShapeSpans(x1, y1, x2, y2, Ellipse, B->Width(), B->Height(), [&](int32_t y, int32_t xa, int32_t xb) {
    // A null Colour changes only the alpha and leaves the pixels as they are, which the retouch
    // dab relies on. When it is given, the bitmap must have 24-bit rows, as they are written as
    // TRGB.
    if (Colour) {
      TRGB* row = static_cast<TRGB*>(B->GetScanLine(y));
      std::fill(row + xa, row + xb, *Colour);
    }
    uint8_t* arow = static_cast<uint8_t*>(a->GetScanLine(y));
    std::fill(arow + xa, arow + xb, Alpha);
  });
  // An alpha of 255 leaves the flag as it was, so a caller that needs it cleared must do that
  // itself.
  if (Alpha != 255) a->SetFull(false);
}
} // namespace

void TIECursorToolInteraction::paintPlainDab(int32_t X, int32_t Y, int32_t W, int32_t H) {
  TIEBitmap* o = fCurrentOverlay.get();
  // Zero width marks an overlay that no dab has allocated yet. Its alpha starts at 0 so that only
  // the pixels a dab covers count as painted.
  if (o->Width() == 0) {
    o->Allocate(W, H, ie24RGB);
    o->AlphaChannel()->Fill(0.0);
    o->AlphaChannel()->SetFull(false);
  }
  const TIEBrushFill f = CurrentBrushFill();
  TColor paint = fBrushColor;
  uint8_t alpha = 255;
  // Both special eraser colours stand for the view's background. Only the eraser carries the
  // opacity into a plain shape's alpha, for example 0.4 gives 102; other plain fills write 255.
  if (f == iebfEraser) {
    paint = fEraserColor == IEEraserDefaultColor || fEraserColor == IEEraserNoColor ? fParent->Background()
                                                                                    : fEraserColor;
    alpha = uint8_t(IERound(CurrentOpacity() * 255));
  }
  const TRGB colour = ColorToRGBRecord(paint);
  const bool ellipse = CurrentBrushShape() != iecsRectangle;
  if (isRetouch()) {
    // The overlay is a copy of the image; its alpha shows where the brush went.
    fParent->IEBitmap()->CopyToEx(o, fCurrentOverlayPos.X, fCurrentOverlayPos.Y, 0, 0, o->Width(), o->Height(), false,
                                  iemmReplaceWithSrc, false);
    // The colours just copied from the image stay, as no colour is passed. The far corner is
    // exclusive, so the extra 1 makes the shape W + 1 by H + 1 pixels.
    fillShape(o, X, Y, X + W + 1, Y + H + 1, ellipse, nullptr, 255);
    o->AlphaChannel()->SetFull(false);
    return;
  }
  // A brush one pixel wide or high skips the spray and texture painters and falls through to the
  // plain shape at the end.
  if (isBrush() && W > 1 && H > 1) {
    if (f == iebfSpray || f == iebfTexturedSpray) {
      PaintSpray(o, X, Y, W, H, paint, CurrentBrushShape(), fBrushSprayDensity, f == iebfTexturedSpray,
                 uint8_t(fBrushTextureAlphaMin), uint8_t(fBrushTextureAlphaMax), CurrentOpacity());
      return;
    }
    if (f == iebfTextured || f == iebfCenteredTexture) {
      // PaintTexture takes no opacity, so both alpha limits are scaled here: limits 40 and 200 at
      // opacity 0.5 become 20 and 100. PaintSpray is given the opacity and scales them itself.
      const double op = CurrentOpacity();
      PaintTexture(o, X, Y, X + W, Y + H, paint, uint8_t(IERound(op * fBrushTextureAlphaMin)),
                   uint8_t(IERound(op * fBrushTextureAlphaMax)), f == iebfCenteredTexture,
                   CurrentBrushShape() == iecsCircle);
      return;
    }
  }
  fillShape(o, X, Y, X + W, Y + H, ellipse, &colour, alpha);
}

// ---- Shape, image and preview dabs ----

std::unique_ptr<TIEBitmap> TIECursorToolInteraction::CreateShapeDab(int32_t W, int32_t H, TIECursorShape Shape,
                                                                    TColor Fill1, TColor Fill2,
                                                                    TIEGDIPlusGradient Gradient, double Angle,
                                                                    bool AntiAlias, double Opacity) {
  auto dab = std::make_unique<TIEBitmap>(std::max(1, W), std::max(1, H), ie32RGB);
  // The transparent ground has the fill's own colour, so partly covered edge pixels do not mix
  // with a foreign colour and show a fringe.
  TRGBA fill = ColorToRGBARecord(Fill1, 0);
  dab->Fill(fill);
  TIECanvas* canvas = dab->IECanvas();
  canvas->SetCompositingMode(ieCompositingModeSourceOver, ieCompositingQualityDefault);
  const TIEShape shape = Shape == iecsRectangle ? iesRectangle : Shape == iecsRoundRect ? iesRoundRect : iesEllipse;
  IEDrawEllipseOrRect(canvas, shape, {.Width = W, .Height = H}, std::min(W, H) / 3,
                      {.Color = IEEraserNoColor, .Width = 0, .AntiAlias = AntiAlias},
                      {.Color = Fill1,
                       .Color2 = Fill2,
                       .Gradient = Gradient,
                       .Transparency = IEFloatToByte255(Opacity)});
  dab->SynchronizeRGBA(true, true);
  if (Angle != 0) dab->Rotate(Angle, ierNone, TColor(0xFFFFFF));
  return dab;
}

void TIECursorToolInteraction::paintShapeDab(int32_t W, int32_t H) {
  // The dab is built once and stamped again for later positions. While fBrushTempSrc is set, W, H
  // and changed colour, rotation or opacity have no effect; it must be cleared for them to show.
  if (!fBrushTempSrc) {
    const TColor second = CurrentBrushFill() == iebfGradient ? fBrushColor2 : IEEraserNoColor;
    fBrushTempSrc = CreateShapeDab(W, H, CurrentBrushShape(), fBrushColor, second, fBrushGradient, fBrushRotate,
                                   antiAliasOn(), CurrentOpacity());
  }
  AddDabToOverlay(fBrushTempSrc.get());
}

std::unique_ptr<TIEBitmap> TIECursorToolInteraction::imageDab(TIEBitmap* Image, int32_t W, int32_t H, double Rotate,
                                                              bool Round, bool Resize, double Opacity) {
  // The order matters: rotation comes before the resize, so the dab ends at W x H, and the
  // rounding comes last because it takes its centre from the final size. The changes are made on
  // the new bitmap, not on Image.
  auto dab = std::make_unique<TIEBitmap>(Image);
  if (Rotate != 0) dab->Rotate(Rotate, ierBicubic, TColor(0xFFFFFF));
  if (Resize) dab->Resize(W, H, 0, 0, iehCenter, ievCenter);
  if (Opacity < 1) dab->AlphaFill(int32_t(IERound(Opacity * 255)), true);
  if (Round) _IERoundImage(dab.get(), dab->Width() / 2, dab->Height() / 2, nullptr, TIEProgressEvent());
  // Called for its effect, with the result dropped: the dab is to have an alpha channel even when
  // no step above touched one.
  dab->AlphaChannel();
  return dab;
}

void TIECursorToolInteraction::paintImageDab() {
  // As with the shape dab, the rotated and resized image is kept for the following dabs, so this
  // costly work is not repeated at each step of the stroke.
  if (!fBrushTempSrc)
    fBrushTempSrc = imageDab(fBrushImage.get(), CurrentBrushSizeX(), CurrentBrushSizeY(), fBrushRotate,
                             CurrentBrushShape() == iecsCircle, true, CurrentOpacity());
  AddDabToOverlay(fBrushTempSrc.get());
}

std::unique_ptr<TIEBitmap> TIECursorToolInteraction::GetBrushPreview(
    int32_t Width, int32_t Height, TIEBrushFill aFill, TIECursorShape aShape, TColor aColor1, TColor aColor2,
    TIEGDIPlusGradient aGradient, double aRotate, TIEBitmap* aImage, int32_t aFeathering, double aSprayDensity,
    int32_t aTextureAlphaMin, int32_t aTextureAlphaMax) {
  // An argument of -1 means the tool's own setting. The colours, shape, fill and rotation have no
  // such default and are used as given.
  if (aFeathering == -1) aFeathering = fFeathering;
  if (aTextureAlphaMin == -1) aTextureAlphaMin = fBrushTextureAlphaMin;
  if (aTextureAlphaMax == -1) aTextureAlphaMax = fBrushTextureAlphaMax;
  if (aSprayDensity == -1.0) aSprayDensity = fBrushSprayDensity;
  Width = std::max(1, Width);
  Height = std::max(1, Height);
  // Round rectangles are antialiased whatever the tool's setting says.
  const bool aa = aShape == iecsRoundRect || fBrushAntiAlias;
  const double op = CurrentOpacity();
  std::unique_ptr<TIEBitmap> dab;
  const auto blank = [&] {
    auto b = std::make_unique<TIEBitmap>(Width, Height, ie24RGB);
    b->Fill(double(0xFFFFFF));
    b->AlphaChannel()->Fill(0.0);
    b->AlphaChannel()->SetFull(false);
    return b;
  };
  // An image fill without a usable image matches none of the other fills either and ends in the
  // last branch as a grey shape.
  if (isBrush() && aFill == iebfImage && aImage && aImage->Width() > 0 && aImage->Height() > 0) {
    const bool resize = !fBrushImageSizeLocked;
    // The preview is no larger than the image: a width of 200 for a 64-pixel image becomes 64.
    // With the size locked no resize takes place and these two values do not matter.
    dab = imageDab(aImage, std::clamp(Width, 1, aImage->Width()), std::clamp(Height, 1, aImage->Height()), aRotate,
                   aShape == iecsCircle, resize, 1.0);
  } else if (isBrush() && (aFill == iebfSolid || aFill == iebfGradient)) {
    dab = CreateShapeDab(Width, Height, aShape, aColor1, aFill == iebfSolid ? aColor1 : aColor2, aGradient, aRotate,
                         aa, op);
  } else if (isBrush() && (aFill == iebfSpray || aFill == iebfTexturedSpray)) {
    dab = blank();
    // PaintSpray multiplies the density by the shorter side again, so the dots grow with the
    // square of the size. For 30 x 30 and density 1 this passes 10, which gives n = 300. The
    // integer division makes it 0 below 3 pixels, leaving a single dot.
    PaintSpray(dab.get(), 0, 0, Width, Height, aColor1, aShape, (std::min(Width, Height) / 3) * aSprayDensity,
               aFill == iebfTexturedSpray, uint8_t(std::clamp(aTextureAlphaMin, 0, 255)),
               uint8_t(std::clamp(aTextureAlphaMax, 0, 255)), op);
  } else if (isBrush() && (aFill == iebfTextured || aFill == iebfCenteredTexture)) {
    dab = blank();
    PaintTexture(dab.get(), 0, 0, Width, Height, aColor1, uint8_t(std::clamp<int64_t>(IERound(op * aTextureAlphaMin), 0, 255)),
                 uint8_t(std::clamp<int64_t>(IERound(op * aTextureAlphaMax), 0, 255)), aFill == iebfCenteredTexture,
                 aShape == iecsCircle);
  } else {
    // Erasers preview in white, everything else that gets here in mid grey, both without rotation
    // and at full opacity.
    const bool eraser = isBrush() && (aFill == iebfEraser || aFill == iebfSmartEraser);
    const TColor c = eraser ? TColor(0xFFFFFF) : TColor(0x6E6E6E);
    dab = CreateShapeDab(Width, Height, aShape, c, c, aGradient, 0, aa, 1.0);
  }
  // Feathering comes last so that it softens the finished outline, whichever branch made the dab.
  if (aFeathering > 0) dab->FeatherAlphaEdges(aFeathering, false);
  return dab;
}

std::unique_ptr<TIEBitmap> TIECursorToolInteraction::GetBrushPreview() {
  int32_t w = BrushWidth(), h = BrushHeight();
  // A locked image ignores the brush size, so the image's own dimensions are passed on.
  if (fBrushFill == iebfImage && fBrushImageSizeLocked && fBrushImage) {
    w = fBrushImage->Width();
    h = fBrushImage->Height();
  }
  return GetBrushPreview(w, h, fBrushFill, CurrentBrushShape(), fBrushColor, fBrushColor2, fBrushGradient,
                         fBrushRotate, fBrushImage.get(), fFeathering, fBrushSprayDensity, fBrushTextureAlphaMin,
                         fBrushTextureAlphaMax);
}

// ---- Spray and texture ----

int32_t TIECursorToolInteraction::PaintSpray(TIEBitmap* Bitmap, int32_t X, int32_t Y, int32_t W, int32_t H,
                                             TColor Colour, TIECursorShape Shape, double Density, bool Textured,
                                             uint8_t AlphaMin, uint8_t AlphaMax, double Opacity) {
  // Only a textured spray restarts the generator; a plain one carries on with the sequence, so its
  // successive dabs differ even with a fixed seed.
  if (Textured) reseed();
  if (W < 1 || H < 1) return 0;
  // For a round rectangle the test ellipse is widened by 3% on each side, 3 pixels for a width of
  // 100, while the dots are still drawn from the original box. This lets more of the corners
  // through.
  const int32_t rx = Shape == iecsRoundRect ? int32_t(IERound(W * 0.03)) : 0;
  const int32_t ry = Shape == iecsRoundRect ? int32_t(IERound(H * 0.03)) : 0;
  const int64_t n = IERound(std::min(W, H) * Density);
  if (n < 0) return 0;
  const TRect ellipse{X - rx, Y - ry, X + W + rx, Y + H + ry};
  // With a side of one pixel the ellipse test is skipped, as it could reject the few points there
  // are.
  const bool anywhere = Shape == iecsRectangle || W == 1 || H == 1;
  const TRGB c = ColorToRGBRecord(Colour);
  TIEBitmap* a = Bitmap->AlphaChannel();
  const int32_t lo = int32_t(IERound(AlphaMin * Opacity)), hi = int32_t(IERound(AlphaMax * Opacity));
  const uint8_t plain = uint8_t(std::clamp<int64_t>(IERound(255 * Opacity), 0, 255));
  int32_t placed = 0;
  // The bound is inclusive, so n = 0 still tries one dot.
  for (int64_t i = 0; i <= n; ++i) {
    int32_t px = X + random(W), py = Y + random(H);
    // The ellipse holds most of its box; the bound only guards against a degenerate one.
    for (int32_t tries = 0; !anywhere && !IEPointInEllipse(px, py, ellipse) && tries < 1000; ++tries) {
      px = X + random(W);
      py = Y + random(H);
    }
    // A dot outside the bitmap uses up its turn and is not drawn again, so the part of a dab
    // inside the edge does not become denser.
    if (px < 0 || py < 0 || px >= Bitmap->Width() || py >= Bitmap->Height()) continue;
    static_cast<TRGB*>(Bitmap->GetScanLine(py))[px] = c;
    uint8_t& alpha = static_cast<uint8_t*>(a->GetScanLine(py))[px];
    // A textured dot builds on the alpha already there, so overlapping dots grow more opaque. A
    // plain dot writes the same value each time and does not build up.
    alpha = Textured ? uint8_t(RandomTextureAlpha(alpha, lo, hi, 1)) : plain;
    ++placed;
  }
  a->SetFull(false);
  return placed;
}

void TIECursorToolInteraction::PaintTexture(TIEBitmap* Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                                            TColor Colour, uint8_t Lower, uint8_t Upper, bool Fade,
                                            bool Elliptic) {
  reseed();
  // The rows are written as three-byte TRGB below, so another pixel format would be corrupted; the
  // check comes before any pixel is touched.
  if (Bitmap->PixelFormat() != ie24RGB) throw EIEException("Unexpected Error (#11026)");
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  // X2 and Y2 are inclusive here, unlike the bounds of fillShape.
  X2 = std::min(X2, Bitmap->Width() - 1);
  Y2 = std::min(Y2, Bitmap->Height() - 1);
  if (X1 > X2 || Y1 > Y2) return;
  const TRGB c = ColorToRGBRecord(Colour);
  TIEBitmap* a = Bitmap->AlphaChannel();
  const int32_t bw = X2 - X1 + 1, bh = Y2 - Y1 + 1;
  for (int32_t y = Y1; y <= Y2; ++y) {
    int32_t s = X1, e = X2;
    if (Elliptic) {
      // The value is used as the full width of the row, centred in the box. With X1 = 0, X2 = 10
      // and hw = 5 the row runs from s = 3 to e = 7, five pixels.
      const int32_t hw = IEEllipseHalfWidth(bw, bh, y - Y1);
      s = X1 + (bw - hw) / 2;
      e = X1 + (hw + X2 - X1) / 2;
    }
    TRGB* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    uint8_t* arow = static_cast<uint8_t*>(a->GetScanLine(y));
    for (int32_t x = s; x <= e; ++x) {
      double f = 1.0;
      if (Fade) {
        // The fade falls with the horizontal plus vertical distance from the middle. In an 11 x 11
        // rectangle f is 1 at the centre, about 0.55 at the middle of a side and 0.09 in a corner.
        // The 2 in the divisor keeps f from going negative when the sides are even.
        const int32_t d = std::abs(x - s - (e - s) / 2) + std::abs(y - Y1 - (Y2 - Y1) / 2);
        f = 1 - 2.0 * d / ((e - s) + (Y2 - Y1) + 2);
      }
      row[x] = c;
      // Scaling both limits by f thins the texture outwards, yet the pixel's present alpha remains
      // the floor, so a faded rim does not weaken an earlier dab beneath it.
      arow[x] = uint8_t(RandomTextureAlpha(arow[x], int32_t(IERound(Lower * f)), int32_t(IERound(Upper * f)), 2));
    }
  }
  a->SetFull(false);
}

// ---- Smart eraser ----

void TIECursorToolInteraction::sampleEraserKey(int32_t X, int32_t Y) {
  TIEBitmap* b = fParent->IEBitmap();
  // The sampled box reaches 0.8 of the brush size each way from the centre, 1.6 brush sizes
  // across. A 10-pixel brush at 50 samples from 42 up to 58.
  const int32_t x1 = int32_t(IETrunc(X - 0.8 * BrushWidth())), y1 = int32_t(IETrunc(Y - 0.8 * BrushHeight()));
  const int32_t x2 = int32_t(std::ceil(X + 0.8 * BrushWidth())), y2 = int32_t(std::ceil(Y + 0.8 * BrushHeight()));
  const bool ellipse = CurrentBrushShape() == iecsCircle;
  int64_t r = 0, g = 0, bl = 0, n = 0;
  // About a hundred samples per side are plenty for a mean colour.
  const int32_t step = std::max(1, std::max(x2 - x1, y2 - y1) / 100);
  for (int32_t y = std::max(y1, 0); y < std::min(y2, b->Height()); y += step)
    for (int32_t x = std::max(x1, 0); x < std::min(x2, b->Width()); x += step) {
      if (ellipse && !IEPointInEllipse(x, y, TRect{x1, y1, x2, y2})) continue;
      const TRGB c = b->GetPixels(x, y);
      r += c.r;
      g += c.g;
      bl += c.b;
      ++n;
    }
  // When the brush lies wholly off the image nothing is sampled and the previous key colour stays,
  // which also avoids dividing by zero. The record is filled in the order blue, green, red.
  if (n > 0) fEraserKeyColor = TRGB{uint8_t(bl / n), uint8_t(g / n), uint8_t(r / n)};
}

// Pixels of the key colour under the dab lose their alpha at once (there is no overlay); the
// erased edges are softened by the tool's feathering.
void TIECursorToolInteraction::smartEraserDab(int32_t X, int32_t Y, int32_t W, int32_t H) {
  const TIEChromaKeyOptions* o = fParent->ChromaKeyOptions();
  // This is the alpha left after erasing, not the amount removed: full opacity with an eraser
  // opacity of 0.4 gives 255 - 102 = 153, and 1 for both gives 0.
  const uint8_t value = uint8_t(255 - std::clamp<int64_t>(IERound(CurrentOpacity() * 255 * fEraserOpacity), 0, 255));
  _IESmartErase(fParent->IEBitmap(), TRect{X, Y, X + W + 1, Y + H + 1}, CurrentBrushShape() == iecsCircle, value,
                fFeathering, o->Saturation, o->Tolerance * 2.0, fEraserKeyColor);
}
