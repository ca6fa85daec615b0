// The rendered layer, its cache or the shared bitmap of the drawing thread, and the drawing
// step that composes it into the view.
#include <algorithm>
#include <cstdlib>

#include "bitmap/bitmap.h"
#include "bitmap/processing_seams.h"
#include "bitmap/render_canvas.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "platform/rtl/rounding.h"
#include "processing/shadows.h"
#include "layers/layer.h"
#include "view/layer_owner.h"

namespace {
// One shared bitmap per thread: layered saves and exports render layers on I/O threads while the
// view paints on the GUI thread.
std::unique_ptr<TIEBitmap>& sharedLayerBitmap() {
  // Starts out null on each thread and is filled on first use. Callers get the slot itself by
  // reference, so a renderer can replace the bitmap as well as redraw it.
  thread_local std::unique_ptr<TIEBitmap> shared;
  return shared;
}

// Turns the finished rendering of a mask layer into 8-bit grey, inverting it first when asked;
// other layers and empty bitmaps pass through unchanged.
void finishMask(TIELayer* l, TIEBitmap* b) {
  if (!l->IsMask() || !b || b->IsEmpty()) return;
  if (l->MaskInverted()) b->Negative();
  b->SetPixelFormat(ie8g);
}
}  // namespace

TIEBitmap* IESharedLayerBitmap() {
  auto& shared = sharedLayerBitmap();
  if (!shared) shared = std::make_unique<TIEBitmap>();
  return shared.get();
}

// Frees the calling thread's bitmap only; pointers that thread got from IESharedLayerBitmap or an
// uncached GetBitmap dangle afterwards.
void IEFreeSharedLayerBitmap() { sharedLayerBitmap().reset(); }

// The result is borrowed: either the layer's cache or the thread's shared bitmap. The next
// uncached layer rendered on the same thread overwrites the shared one, so a caller that needs two
// pictures at once must copy the first.
TIEBitmap* TIELayer::GetBitmap() {
  const int32_t w = Width(), h = Height();
  const bool fast = fOwner ? fOwner->LayersFastDrawingActive() : false;
  const bool alpha = fOwner ? fOwner->EnableAlphaChannel() : true;
  if (UsesCache(LayerIndex())) {
    // A cache drawn in fast mode is too coarse once normal drawing resumes, so it is rendered
    // again, unless the layer is forced to cache.
    if (!fast && !fForceLayerCaching && fCachedLayerBitmap && fLayerCacheFastDrawn) fLayerCacheValid = false;
    const bool fits = fCachedLayerBitmap && fLayerCacheValid && fCachedLayerBitmap->Width() == w &&
                      fCachedLayerBitmap->Height() == h;
    if (!fits) {
      RenderLayerBitmap(fCachedLayerBitmap, w, h, fast, alpha, false, 0, false);
      finishMask(this, fCachedLayerBitmap.get());
      fLayerCacheFastDrawn = fast;
    }
    fLayerCacheValid = true;
    return fCachedLayerBitmap.get();
  }
  auto& shared = sharedLayerBitmap();
  CopyToBitmap(shared, w, h, alpha, false);
  finishMask(this, shared.get());
  return shared.get();
}

// ---- Drawing ----

namespace {
TRGB colorToRGB(TColor c) {
  const TColor v = ColorToRGB(c);
  // ColorToRGB keeps red in the low byte, while TRGB starts with blue: 0x0000FF becomes b 0, g 0,
  // r 255.
  return TRGB{uint8_t((v >> 16) & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t(v & 0xFF)};  // b, g, r
}
}  // namespace

TIELayer::TDrawingEffects TIELayer::DrawingEffects(int32_t LyrIdx) const {
  TDrawingEffects e;
  e.Feather = fAlphaEdgeFeathering > 0;
  e.Shadow = SoftShadow->Enabled && LyrIdx > 0;  // the background never casts a shadow
  e.Glow = InnerGlow->Enabled;
  // Smoothing is drawn with the same inner shadow routine as the glow, so an enabled glow takes
  // its place.
  e.Smoothing = !e.Glow && EdgeSmoothingColor() != clNone;
  if (fOwner && fOwner->LayersFastDrawingActive()) {
    const TIELayerFastDrawingEffects fx = IEGlobalSettings()->LayerFastDrawingEffects();
    if (fx.Contains(ieleNoFeathering)) e.Feather = false;
    // This one setting drops all three shadow-based effects, the glow and the smoothing included.
    if (fx.Contains(ieleNoSoftShadows)) e.Shadow = e.Glow = e.Smoothing = false;
  }
  return e;
}

// Applies flip, feathering, glow and then shadow or smoothing to the bitmap itself, and composes
// the result into the view. The shadow enlarges the bitmap, so both rectangles in d, a by-value
// copy, are widened to match.
void TIELayer::DrawLayerBitmap(TIEBitmap* DstBitmap, int32_t LyrIdx, TIEBitmap* Bitmap, bool CanModify,
                               int32_t* XLUT, int32_t* YLUT, const TRect* UpdRect, TIEDrawingInfo d,
                               bool EnableAlpha, bool SolidBackground, TResampleFilter Filter) {
  const TDrawingEffects fx = DrawingEffects(LyrIdx);
  const bool feather = fx.Feather, shadow = fx.Shadow, glow = fx.Glow, smoothing = fx.Smoothing;
  const TColor smoothColor = EdgeSmoothingColor();
  const bool effects = feather || shadow || glow || smoothing || fFlip != fdNone;
  std::unique_ptr<TIEBitmap> copy;
  // The effects write into the pixels. Without a copy, a cached bitmap would be flipped back or
  // feathered again on each repaint.
  if (effects && !CanModify) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    Bitmap = copy.get();
  }
  if (fFlip != fdNone) Bitmap->Flip(fFlip);
  if (feather) _IEFeatherAlphaEdges(Bitmap, Rect(0, 0, Bitmap->Width(), Bitmap->Height()), fAlphaEdgeFeathering, false);
  // The mean of both zoom percentages as a factor: 200 and 200 give 2. Layers locked in size keep
  // their effects unscaled.
  const double scale =
      (fOwner && !fScaleLocking.Contains(ieslSize)) ? (fOwner->ZoomX() + fOwner->ZoomY()) / 200 : 1.0;
  if (glow) {
    _IEAddInnerShadow(Bitmap, int32_t(IETrunc(InnerGlow->OffsetX() * scale)),
                      int32_t(IETrunc(InnerGlow->OffsetY() * scale)), nullptr, nullptr, InnerGlow->ShadowColor,
                      double(IETrunc(InnerGlow->Radius * scale)));
  }
  if (shadow) {
    const int32_t w0 = Bitmap->Width(), h0 = Bitmap->Height();
    _IEAddSoftShadow(Bitmap, int32_t(IETrunc(SoftShadow->OffsetX() * scale)),
                     int32_t(IETrunc(SoftShadow->OffsetY() * scale)), nullptr, nullptr,
                     IEGlobalSettings()->LayerShadowAlphaThreshold(), SoftShadow->ShadowColor, true,
                     SoftShadow->Intensity, double(IETrunc(SoftShadow->Radius * scale)));
    const int32_t dw = Bitmap->Width() - w0, dh = Bitmap->Height() - h0;
    // The growth is converted from bitmap pixels to view pixels. With Width() 100, w0 200, dw 20
    // and scale 1, XDst moves left by 5 and WidthDst grows by 10. An empty bitmap would divide by
    // zero here.
    if (w0 > 0 && h0 > 0) {
      d.XDst -= int32_t(IERound(Width() * (dw / 2.0) / w0 * scale));
      d.YDst -= int32_t(IERound(Height() * (dh / 2.0) / h0 * scale));
      d.WidthDst += int32_t(IERound(double(Width()) * dw / w0 * scale));
      d.HeightDst += int32_t(IERound(double(Height()) * dh / h0 * scale));
    }
    d.XSrc = std::max(0, d.XSrc - dw / 2);
    d.YSrc = std::max(0, d.YSrc - dh / 2);
    d.WidthSrc += dw;
    d.HeightSrc += dh;
  } else if (smoothing) {
    // The radius is the truncated scale, so 2.5 gives 2 and a zoom below 100% gives 0.
    _IEAddInnerShadow(Bitmap, 0, 0, nullptr, nullptr, colorToRGB(smoothColor), double(IETrunc(scale)));
  }
  int32_t* xt = XLUT;
  int32_t* yt = YLUT;
  Bitmap->RenderToTIEBitmap(DstBitmap, xt ? &xt : nullptr, yt ? &yt : nullptr, UpdRect, d.XDst, d.YDst, d.WidthDst,
                            d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc, EnableAlpha, SolidBackground,
                            fTransparency, Filter, true, fOperation, fOpacity);
}

// The unnamed parameters are ignored: the rectangles come from CalcDrawingRects, based on the size
// worked out here.
void TIELayer::PaintTo(TIEBitmap* DstBitmap, int32_t LyrIdx, int32_t*, int32_t*, const TRect* UpdRect, int32_t,
                       int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, bool EnableAlpha,
                       bool SolidBackground, TResampleFilter Filter, TIEAntialiasMode, bool) {
  if (fOriginalAspectRatio == 0) RecordAspectRatio();
  CalcClientAreaBox(true);
  const bool fast = IEGlobalSettings()->LayerFastDrawingEffects().Contains(ieleNoAntiAlias) &&
                    ((fOwner && fOwner->LayersFastDrawingActive()) || fForceLayerCaching);
  const bool useCache = UsesCache(LyrIdx);
  int32_t w = Width(), h = Height();
  if (fOwner && !fForceLayerCaching &&
      (fKind == ielkLine || fKind == ielkPolyline || fKind == ielkAngle || useCache || !fast)) {
    if (!fScaleLocking.Contains(ieslSize)) {
      w = int32_t(IERound(w * fOwner->ZoomX() / 100));
      h = int32_t(IERound(h * fOwner->ZoomY() / 100));
    }
    // Rounding can miss the client box by one pixel; taking the box's size avoids a needless
    // resampling, for example from 50 to 51.
    if (std::abs(w - fClientAreaBox.Width()) == 1) w = fClientAreaBox.Width();
    if (std::abs(h - fClientAreaBox.Height()) == 1) h = fClientAreaBox.Height();
  }
  TIEDrawingInfo d = CalcDrawingRects(w, h);
  auto cacheFits = [&](int32_t cw, int32_t ch) {
    return useCache && fCachedLayerBitmap && fLayerCacheValid && fCachedLayerBitmap->Width() == cw &&
           fCachedLayerBitmap->Height() == ch;
  };
  // Shapes are drawn without antialiasing: below a million pixels they are rendered at twice the
  // size and reduced by the composition's filter, as their copies are (CopyToBitmap). While
  // dragging that costs too much, unless a smooth rendering is cached already.
  if (fKind == ielkShape && fAntiAlias && int64_t(w) * h < 1000000 &&
      (!fast || (cacheFits(2 * w, 2 * h) && !fLayerCacheFastDrawn))) {
    // Only the source side doubles. A 300 x 200 shape is rendered at 600 x 400 and still composed
    // into the same destination, which halves it.
    w *= 2;
    h *= 2;
    d.XSrc *= 2;
    d.YSrc *= 2;
    d.WidthSrc *= 2;
    d.HeightSrc *= 2;
    // Without a filter the reduction would not average neighbouring pixels, and the doubled size
    // would smooth nothing.
    if (Filter == rfNone) Filter = rfFastLinear;
  }
  if (useCache) {
    if (!fast && fCachedLayerBitmap && fLayerCacheFastDrawn) fLayerCacheValid = false;
    const bool fits = cacheFits(w, h);
    if (!fits) {
      RenderLayerBitmap(fCachedLayerBitmap, w, h, fast, EnableAlpha, false, 0, false);
      fLayerCacheFastDrawn = fast;
    }
    // CanModify is false so that effects go to a copy and the cache stays reusable.
    DrawLayerBitmap(DstBitmap, LyrIdx, fCachedLayerBitmap.get(), false, nullptr, nullptr, UpdRect, d, EnableAlpha,
                    SolidBackground, Filter);
    fLayerCacheValid = true;
  } else {
    auto& shared = sharedLayerBitmap();
    // The shared bitmap is rendered anew for each paint, so the effects may change it in place and
    // no copy is needed.
    RenderLayerBitmap(shared, w, h, fast, EnableAlpha, false, 0, false);
    DrawLayerBitmap(DstBitmap, LyrIdx, shared.get(), true, nullptr, nullptr, UpdRect, d, EnableAlpha,
                    SolidBackground, Filter);
  }
}

void TIELayer::DrawToCanvas(TCanvas* Dest, int32_t DrawWidth, int32_t DrawHeight, bool UseDisplayAR) {
  std::unique_ptr<TIEBitmap> picture;
  CopyToBitmap(picture, DrawWidth, DrawHeight, true, UseDisplayAR);
  // The global qualifier is required: inside this method the plain name finds the member function.
  if (picture) ::DrawToCanvas(picture.get(), Dest, 0, 0);
}

// Fits the layers' rectangle into the page inside its margins. Without an owner the scale stays 1
// and the other values 0.
void TIELayer::GetPDFPlacement(double& Scale, int32_t& Margin, int32_t& OffsetX, int32_t& OffsetY) {
  Scale = 1;
  Margin = OffsetX = OffsetY = 0;
  if (!fOwner) return;
  const TIERectangle r = fOwner->LayersRect();
  const TIOParams* p = fOwner->IO()->Params();
  Margin = p->PDF_PageMargin();
  OffsetX = -r.x;
  OffsetY = -r.y;
  int32_t pageW = p->PDF_PaperWidth(), pageH = p->PDF_PaperHeight();
  // One missing dimension replaces both. A width of 1100 with margin 10 gives 720 + 20 = 740, and
  // the scale below becomes 720 / 1100, about 0.65.
  if (pageW < 1 || pageH < 1) {
    pageW = int32_t(IERound(r.width / 110.0 * 72)) + 2 * Margin;
    pageH = int32_t(IERound(r.height / 110.0 * 72)) + 2 * Margin;
  }
  // An empty rectangle would divide by zero; margin and offsets are already set by now.
  if (r.width < 1 || r.height < 1) return;
  // The smaller ratio makes both directions fit while keeping the proportions.
  Scale = std::min(double(pageW - 2 * Margin) / r.width, double(pageH - 2 * Margin) / r.height);
}

// ---- Drawing targets of the kinds ----

namespace {
// Reuses a bitmap of the same size and format and otherwise replaces the object, so older raw
// pointers to it become invalid. Its pixels are not cleared here; both callers fill them.
void ensureBitmap(std::unique_ptr<TIEBitmap>& Bmp, int32_t Width, int32_t Height, TIEPixelFormat Format) {
  if (Bmp && (Bmp->PixelFormat() != Format || Bmp->Width() != Width || Bmp->Height() != Height)) Bmp.reset();
  if (!Bmp) {
    Bmp = std::make_unique<TIEBitmap>();
    Bmp->Allocate(Width, Height, Format);
  }
  // A reused bitmap may still carry the alpha channel of an earlier rendering.
  Bmp->RemoveAlphaChannel();
}
} // namespace

void TIELayer::EnsureFilledRGBBitmap(std::unique_ptr<TIEBitmap>& Bmp, int32_t Width, int32_t Height, TColor Colour) {
  ensureBitmap(Bmp, Width, Height, ie24RGB);
  Bmp->Fill(double(Colour));
}

void TIELayer::EnsureTransparentRGBABitmap(std::unique_ptr<TIEBitmap>& Bmp, int32_t Width, int32_t Height) {
  ensureBitmap(Bmp, Width, Height, ie32RGB);
  // Transparency lies in the fourth byte of each pixel, not in a separate alpha channel; the
  // colour under it is white.
  Bmp->Fill(TRGBA{255, 255, 255, 0});
}
