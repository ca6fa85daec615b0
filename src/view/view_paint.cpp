// Composition of the layers into the back buffer, and the window's paint.
#include <algorithm>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "platform/gui/canvas.h"
#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"
#include "platform/gui/input_state.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/rounding.h"
#include "view/background.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "view/view_navigator.h"
#include "view/view_overlay.h"
#include "view/view_render_cache.h"
#include "view/view_text_editing.h"

namespace {
// Rows y1 .. y2 - 1, columns x1 .. x2 - 1 of the back buffer onto the window surface.
void copyRows(TIEBitmap* From, TBitmap* To, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  for (int32_t y = y1; y < y2; ++y) {
    const uint8_t* src = static_cast<const uint8_t*>(From->GetScanLine(y));
    uint8_t* dst = static_cast<uint8_t*>(To->ScanLine(y));
    // Three bytes a pixel on both sides, so both bitmaps must hold 24-bit rows: columns 10 to 19
    // are bytes 30 to 59. Nothing is clipped here; the caller keeps the ranges inside both
    // bitmaps.
    std::copy(src + 3 * x1, src + 3 * x2, dst + 3 * x1);
  }
}

// Tells whether something beneath the layer may show through. Layers other than images always
// count as transparent; an image does only with an alpha channel that is not marked full.
bool layerIsTransparent(TIELayer* l) {
  if (l->Kind() != ielkImage) return true;
  TIEBitmap* b = l->GetBitmap();
  return b && b->HasAlphaChannel() && !b->AlphaChannel()->Full();
}
}  // namespace

void TVevozAdView::SetBackground(TColor Value) {
  if (Value == fBackground) return;
  TIEView::SetBackground(Value);
  // The blurred backdrop is built with the background colour, so a new colour makes the kept one
  // out of date.
  fRender->NeedUpdateLiveBackground = true;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
  fUpdateReason = ieurComponentStuffChanged;
}

void TVevozAdView::UpdateLiveBackground(TIEBitmap* Source) {
  fRender->BuildLiveBackground(Source, Width(), Height(), fBackground);
}

// Tries the cheapest way first: nothing when the picture hides the whole bitmap, then the
// OnDrawBackground handler, then plain strips around an opaque picture, and last the full
// background. A Color other than clNone overrides the view's style with a solid fill.
void TVevozAdView::DrawBackBufferBackground(TIEBitmap* ABitmap, const TRect* UpdRect, TIELayer* Layer, bool CoverTest,
                                            bool ImageAreaOnly, TColor Color, bool Transparent) {
  const TIEBackgroundStyle style = Color != clNone ? iebsSolid : fBackgroundStyle;
  const TColor color = Color != clNone ? Color : fBackground;
  bool opaque = false;
  if (CoverTest && Layer) {
    TIELayer* l0 = fStack.Layers[0].get();
    // The picture hides all it is drawn over (OffX, OffY, RW, RH).
    opaque = Layer->PosX() == 0 && Layer->PosY() == 0 && Layer->Rotate() == 0 &&
             !(fEnableAlphaChannel && Transparent) && Layer->Operation() == ielNormal &&
             Layer->Transparency() == 255 && Layer->Opacity() >= 1.0 &&
             l0->OriginalWidth() == fMapping.LayersRect().width &&
             l0->OriginalHeight() == fMapping.LayersRect().height;
    // This return comes before the handler, so OnDrawBackground is not called while an opaque
    // picture covers the whole bitmap.
    if (opaque && OffX() <= 0 && OffY() <= 0 && ABitmap->Width() <= RW() && ABitmap->Height() <= RH()) return;
  }
  if (OnDrawBackground) {
    TCanvas* c = ABitmap->Canvas();
    c->SaveDC();
    // The clip reaches one pixel past Right and Bottom, so the column and row at those coordinates
    // can be drawn too.
    if (UpdRect) c->IntersectClipRect(Rect(UpdRect->Left, UpdRect->Top, UpdRect->Right + 1, UpdRect->Bottom + 1));
    bool handled = false;
    OnDrawBackground(this, c, Rect(0, 0, ABitmap->Width(), ABitmap->Height()), handled);
    // The clip is undone before the result is looked at, so that the drawing below is not cut to
    // UpdRect when the handler declines.
    c->RestoreDC(-1);
    if (handled) return;
  }
  if (CoverTest && Layer) {
    // A plain colour goes only around it (patterns keep their origin: they are drawn whole).
    const bool wallpaper = fWallpaper && !fWallpaper->Bitmap()->Empty();
    if (opaque && style == iebsSolid && !wallpaper && fBackgroundStyle != iebsBlurredImage) {
      const int32_t w = ABitmap->Width(), h = ABitmap->Height();
      // The far edges are clamped from x1 and y1 upwards, so a picture scrolled out of the bitmap
      // gives empty strips, not inverted ones. With OffX -300 and RW 200 both x1 and x2 are 0, and
      // the right strip spans the full width.
      const int32_t x1 = std::clamp(OffX(), 0, w), y1 = std::clamp(OffY(), 0, h);
      const int32_t x2 = std::clamp(OffX() + RW(), x1, w), y2 = std::clamp(OffY() + RH(), y1, h);
      // Top and bottom strips take the full width, left and right ones only the rows between, so
      // no pixel is filled twice. For an 800 x 600 bitmap and a 600 x 500 picture at (100, 50)
      // they are rows 0-49, rows 550-599, columns 0-99 and columns 700-799.
      const TRect around[] = {Rect(0, 0, w, y1), Rect(0, y2, w, h), Rect(0, y1, x1, y2), Rect(x2, y1, w, y2)};
      for (const TRect& r : around)
        if (r.Right > r.Left && r.Bottom > r.Top)
          IEDrawBackground(ABitmap, style, color, fBackgroundColor2, r.Left, r.Top, r.Right - r.Left,
                           r.Bottom - r.Top, OffX(), OffY(), OffX() + RW(), OffY() + RH(), fChessboardSize,
                           fChessboardBrushStyle, fGradientEndColor, fGradientDir, nullptr, fWallpaperStyle,
                           nullptr, true, false);
      return;
    }
  }
  int32_t x = 0, y = 0, w = ABitmap->Width(), h = ABitmap->Height();
  // Only the picture's rectangle is filled. PaintToEx uses this to put the view's own background
  // back under a transparent layer 0 after the outer colour has filled everything.
  if (ImageAreaOnly) {
    x = OffX();
    y = OffY();
    w = RW();
    h = RH();
  }
  // The blurred copy is rebuilt only here, when it is needed and no longer fits the view.
  if (fBackgroundStyle == iebsBlurredImage && fRender->LiveBackgroundStale(Width(), Height()))
    UpdateLiveBackground(fStack.Layers[0]->GetBitmap());
  IEDrawBackground(ABitmap, style, color, fBackgroundColor2, x, y, w, h, OffX(), OffY(), OffX() + RW(), OffY() + RH(),
                   fChessboardSize, fChessboardBrushStyle, fGradientEndColor, fGradientDir, fWallpaper.get(),
                   fWallpaperStyle, fRender->LiveBackground.get(), true, false);
}

void TVevozAdView::DrawBackgroundToCanvas(TCanvas* ACanvas, int32_t iWidth, int32_t iHeight) {
  if (!ACanvas) return;
  // Only -1 for both sizes means the size of the view. A single -1 ends at the check below, as
  // does any other size that is not positive.
  if (iWidth == -1 && iHeight == -1) {
    iWidth = Width();
    iHeight = Height();
  }
  if (iWidth <= 0 || iHeight <= 0) return;
  if (fBackgroundStyle == iebsBlurredImage && fRender->LiveBackgroundStale(Width(), Height()))
    UpdateLiveBackground(fStack.Layers[0]->GetBitmap());
  // Drawn on a bitmap of its own: the canvas may belong to anything. No image rectangle: the frame
  // styles draw their fill only.
  TIEBitmap b(iWidth, iHeight, ie24RGB);
  IEDrawBackground(&b, fBackgroundStyle, fBackground, fBackgroundColor2, 0, 0, iWidth, iHeight, 0, 0, 0, 0,
                   fChessboardSize, fChessboardBrushStyle, fGradientEndColor, fGradientDir, fWallpaper.get(),
                   fWallpaperStyle, fRender->LiveBackground.get(), true, false);
  ACanvas->Draw(0, 0, b.VclBitmap());
}

void TVevozAdView::GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst, int32_t& xSrc,
                                       int32_t& ySrc, int32_t& dxSrc, int32_t& dySrc) {
  // Both refreshes must come before the reads: the offsets, sizes and source rectangle are taken
  // from the mapping as it stands.
  RefreshLayersRect();
  UpdateVisibleRect();
  xDst = OffX();
  yDst = OffY();
  dxDst = RW();
  dyDst = RH();
  xSrc = ScX();
  ySrc = ScY();
  dxSrc = fMapping.ScW();
  dySrc = fMapping.ScH();
}

// Puts the mask in place of the layer's alpha channel for one paint and returns the alpha it
// replaced. The caller must hand that result to RestoreLayerAlpha once the layer is drawn, or the
// layer keeps the mask as its alpha. The layer must have a bitmap.
std::unique_ptr<TIEBitmap> TVevozAdView::ApplyLayerMask(TIELayer* l, TIELayer* mask) {
  TIEBitmap* lb = l->GetBitmap();
  const bool own = lb->HasAlphaChannel();
  std::unique_ptr<TIEBitmap> alpha;
  // A kept mask is used only while it has the layer bitmap's size. It is moved out, not copied;
  // RestoreLayerAlpha puts it back after the paint.
  if (l->IE_CachedLayerMask && l->IE_CachedLayerMask->Width() == lb->Width() &&
      l->IE_CachedLayerMask->Height() == lb->Height()) {
    alpha = std::move(l->IE_CachedLayerMask);
  } else {
    TIEBitmap* mb = mask->GetBitmap();
    // The lookup below reads one byte per mask pixel, so the mask's bitmap is turned into 8-bit
    // grey first. This changes the mask layer's own bitmap, and later paints find it converted
    // already.
    if (mb->PixelFormat() != ie8g) {
      if (mb->HasAlphaChannel()) mb->RemoveAlphaChannel(false);
      mb->SetPixelFormat(ie8g);
    }
    alpha = std::make_unique<TIEBitmap>(lb->Width(), lb->Height(), ie8g);
    // Mask column and row of each column and row of the layer; -1 outside the mask, -2 outside
    // the background when soft crop blends the edge.
    const bool soft = fRender->SoftCrop == iesfAlphaBlend;
    const int32_t w0 = fStack.Layers[0]->GetBitmap()->Width(), h0 = fStack.Layers[0]->GetBitmap()->Height();
    // Maps each of the n bitmap pixels along one axis to its place in the picture, then to a mask
    // pixel. With n 100, pos 50, size 200 and a mask at 0 of size 400 and 200 pixels, k = 10 gives
    // b = 70 and m = 70 * 200 / 400 = 35. Working per axis spares the division for every pixel.
    auto axis = [&](int32_t n, double pos, double size, double mpos, double msize, int32_t mn, int32_t limit) {
      std::vector<int32_t> t(size_t(std::max(n, 0)));
      for (int32_t k = 0; k < n; ++k) {
        const double b = pos + double(k) * size / n;
        const int32_t m = int32_t(IETrunc((b - mpos) * mn / msize));
        t[size_t(k)] = soft && (b < 0 || b >= limit) ? -2 : (m >= 0 && m < mn ? m : -1);
      }
      return t;
    };
    const std::vector<int32_t> cols =
        axis(lb->Width(), l->PosXD(), l->Width(), mask->PosXD(), mask->Width(), mb->Width(), w0);
    const std::vector<int32_t> rows =
        axis(lb->Height(), l->PosYD(), l->Height(), mask->PosYD(), mask->Height(), mb->Height(), h0);
    const uint8_t softValue = uint8_t(std::clamp(fRender->SoftCropValue, 0, 255));
    for (int32_t y = 0; y < lb->Height(); ++y) {
      uint8_t* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
      const int32_t my = rows[size_t(y)];
      const uint8_t* mrow = my >= 0 ? static_cast<const uint8_t*>(mb->GetScanLine(my)) : nullptr;
      for (int32_t x = 0; x < lb->Width(); ++x) {
        const int32_t mx = cols[size_t(x)];
        // Outside the background wins over the mask: if either index is -2 the pixel takes the
        // soft crop value. A pixel the mask does not reach gets 0 and vanishes.
        row[x] = my == -2 || mx == -2 ? softValue : (mrow && mx >= 0 ? mrow[mx] : 0);
      }
    }
  }
  if (own) {
    // The layer's own alpha limits the mask.
    TIEBitmap* a = lb->AlphaChannel();
    for (int32_t y = 0; y < lb->Height(); ++y) {
      uint8_t* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
      const uint8_t* ar = static_cast<const uint8_t*>(a->GetScanLine(y));
      // The smaller value wins, so the mask can hide but never reveal: 200 in the mask and 128 in
      // the layer give 128. Doing this again on a kept mask that already holds the minimum changes
      // nothing.
      for (int32_t x = 0; x < lb->Width(); ++x) row[x] = std::min(row[x], ar[x]);
    }
  }
  // A channel marked full is taken as having no transparency (see layerIsTransparent), so the mark
  // must be off for the mask to count.
  alpha->SetFull(false);
  // Detached before the replacement, so the layer's own alpha survives the paint and can be
  // returned.
  std::unique_ptr<TIEBitmap> saved = lb->DetachAlphaChannel(false);
  lb->ReplaceAlphaChannel(std::move(alpha));
  return saved;
}

// Counterpart of ApplyLayerMask: takes the mask off the layer and gives back what was there
// before.
void TVevozAdView::RestoreLayerAlpha(TIELayer* l, std::unique_ptr<TIEBitmap> Saved) {
  TIEBitmap* lb = l->GetBitmap();
  // The mask computed for this paint is kept for the next one (an Update drops it).
  std::unique_ptr<TIEBitmap> computed = lb->DetachAlphaChannel(false);
  // Nothing saved means that the layer had no alpha of its own, so it must end up without a
  // channel again.
  if (!Saved) {
    l->IE_CachedLayerMask = std::move(computed);
    lb->RemoveAlphaChannel(false);
    return;
  }
  lb->ReplaceAlphaChannel(std::move(Saved));
  l->IE_CachedLayerMask = std::move(computed);
}

// Composes the visible layers from the bottom up into ABitmap, each over the last, then lays the
// selection's shading and the layer boxes on top. The background waits for the first layer that is
// really painted, because whether it can be skipped depends on that layer.
void TVevozAdView::PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool drawGadgets) {
  RefreshLayersRect();
  UpdateVisibleRect();
  if (LayersCount() <= 1 && (!fIEBitmap || fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0)) return;
  // An alpha channel of another size than its bitmap does not match it pixel for pixel, so nothing
  // is composed while the two differ.
  if (fIEBitmapValid && fIEBitmap && fIEBitmap->AlphaChannelOpt() &&
      (fIEBitmap->AlphaChannelOpt()->Width() != fIEBitmap->Width() ||
       fIEBitmap->AlphaChannelOpt()->Height() != fIEBitmap->Height()))
    return;
  // Stays true until a layer has been painted. Hidden and skipped layers do not clear it, so the
  // background still goes under the lowest one that shows.
  bool first = true;
  int32_t* xt = fMapping.XScr2BmpTable();
  int32_t* yt = fMapping.YScr2BmpTable();
  const TIEAntialiasMode rotationFilter =
      fStack.RotationUseFilterOnPreview || fStack.DrawingOutput ? fStack.RotationFilter : ierNone;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (!l->Visible() || i == fText->EditingLayer) continue;
    if (l->Kind() == ielkImage) {
      TIEBitmap* b = l->GetBitmap();
      // Both sides must be below the minimum: a long strip one pixel high is still painted.
      if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) continue;
    }
    TIELayer* mask = nullptr;
    std::unique_ptr<TIEImageLayer> softMask;
    TIEBitmap* lb = l->Kind() == ielkImage ? l->GetBitmap() : nullptr;
    // A mask works on the layer directly below it, and only if that layer is neither rotated nor a
    // mask itself.
    if (i + 1 < LayersCount() && fStack.Layers[size_t(i + 1)]->IsMask() && !l->IsMask() && l->Rotate() == 0) {
      mask = fStack.Layers[size_t(i + 1)].get();
    } else if (!first && fRender->SoftCrop == iesfAlphaBlend && lb) {
      // Soft crop of a layer over the background's edge: an opaque mask the size of the layer,
      // whose part outside the background takes the soft crop value.
      softMask = std::make_unique<TIEImageLayer>(this, lb->Width(), lb->Height());
      softMask->Bitmap()->Allocate(lb->Width(), lb->Height(), ie8g);
      softMask->Bitmap()->Fill(255.0);
      softMask->SetPosXD(l->PosXD());
      softMask->SetPosYD(l->PosYD());
      softMask->SetWidth(l->Width());
      softMask->SetHeight(l->Height());
      mask = softMask.get();
    }
    // A mask at index 0 has no layer below to act on and is painted like any other layer.
    if (l->IsMask() && i > 0) continue;  // drawn as the alpha of the layer below
    std::unique_ptr<TIEBitmap> savedAlpha;
    if (mask && lb) savedAlpha = ApplyLayerMask(l, mask);
    // A masked layer counts as transparent even if its picture is opaque, so the background
    // beneath it is not skipped.
    const bool transparent = layerIsTransparent(l) || mask;
    if (first && drawBackground) DrawBackBufferBackground(ABitmap, UpdRect, l, true, false, fRender->BackgroundOuter, transparent);
    TResampleFilter filter = fRender->CurrentZoomFilter();
    // A layer at its original size under 100% zoom maps pixel to pixel and needs no filter.
    // Otherwise an image layer's own filter goes before the view's.
    if (l->IsOriginalSize() && ZoomX() == 100 && ZoomY() == 100) filter = rfNone;
    else if (l->Kind() == ielkImage && l->UseResampleFilter()) filter = l->ResampleFilter();
    // With an outer colour set, the call above may have filled the picture's area with it too.
    // What shines through a transparent layer 0 should be the view's usual background, so that
    // area is drawn again.
    if (i == 0 && fRender->BackgroundOuter != clNone && transparent)
      DrawBackBufferBackground(ABitmap, UpdRect, l, false, true, clNone, transparent);
    l->PaintTo(ABitmap, i, xt, yt, UpdRect, OffX(), OffY(), RW(), RH(), ScX(), ScY(), fMapping.ScW(),
               fMapping.ScH(), fEnableAlphaChannel, first && fBackgroundStyle == iebsSolid, filter,
               rotationFilter, false);
    // The box on the screen, for hit tests; a picture drawn elsewhere (LayersDrawTo) leaves another.
    l->IE_BoxPainted = !fStack.DrawingOutput;
    if (!fStack.DrawingOutput) fStack.PaintedMapping = paintedMapping();
    if (drawGadgets && l->DrawOuter() && i == fStack.Current) DrawLayerOuterArea(ABitmap, i);
    // AfterDrawLayer and OnDrawLayer run before the alpha is restored, so during them a masked
    // layer still carries the mask as its alpha channel.
    AfterDrawLayer(i, ABitmap);
    if (OnDrawLayer) OnDrawLayer(this, ABitmap, i, l->ClientAreaBox());
    if (mask && lb) RestoreLayerAlpha(l, std::move(savedAlpha));
    first = false;
  }
  // Soft crop of what lies outside the background layer.
  if (!fStack.Layers.empty()) fRender->SoftCropOutside(ABitmap, fStack.Layers[0]->IE_ClientAreaBoxEx());
  // No layer was painted, so none has brought the background with it; it is drawn here without a
  // cover test.
  if (first && drawBackground) DrawBackBufferBackground(ABitmap, UpdRect, nullptr, false, false, fRender->BackgroundOuter, true);
  if (drawGadgets) PaintSelectionOverlay(ABitmap);
  if (drawGadgets) {
    // Grips follow the mouse interactions, which come with interactive editing; boxes do not.
    for (int32_t i = 0; i < LayersCount(); ++i) {
      // A loop of its own, after all layers are composed, so that no higher layer covers the box
      // of a lower one.
      TIELayer* l = fStack.Layers[size_t(i)].get();
      if (!l->Visible() || !l->VisibleBox()) continue;
      if (fStack.DrawBox || (l->Selected() && LayerEditingMode()) || toolsNeedLayerBox(i))
        DrawLayerBox(ABitmap, i);
    }
  }
  AfterPaintToEx(ABitmap, UpdRect, drawBackground, drawGadgets);
}

// Brings the back buffer up to date if it is marked stale, then shows rc of it on the window's
// surface. Anything drawn on the surface itself, such as the polygon's last line, has to follow
// that step or it would be covered.
void TVevozAdView::PaintRect(const TRect& rc) {
  if (!HasParent() && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return;
  TIEBitmap* backBuffer = fRender->MakeBackBuffer();
  // The surface lets go of the back buffer's pixels before they are written.
  TBitmap* surface = Surface();
  TBitmap* back = backBuffer->Location() == ieTBitmap ? backBuffer->VclBitmap() : nullptr;
  const bool released = back && surface->SharesPixelsWith(*back);
  // Emptying the surface ends the sharing. The flag is kept because from here on the surface holds
  // no picture, and a partial copy would not be enough.
  if (released) surface->SetSize(0, 0);
  fRender->FitBackBuffer(ClientWidth(), ClientHeight());
  // A tool drawing into the back buffer needs it composed anew, or its last drawing would stay.
  if (toolsNeedBackBufferUpdate()) fRender->UpdateBackBuffer = true;
  // The shading of the selection shows the shape being drawn, moved or resized; the selection's
  // own mask takes the shape when the mouse lets go.
  std::unique_ptr<TIEMask> liveMask = liveSelectionMask();
  if (liveMask) {
    // PaintSelectionOverlay reads fSel.Mask, so the live mask is swapped in for the composition
    // and liveMask holds the real one meanwhile. No return may be put between this and the swap
    // back, or the selection would lose its own mask.
    std::swap(fSel.Mask, liveMask);
    fRender->UpdateBackBuffer = true;
  }
  // While a load on the worker fills the bitmap the old picture stays; the refresh after the
  // load composes again.
  if (fRender->UpdateBackBuffer && !AsyncLoadRunning()) {
    PaintToEx(backBuffer, &rc, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    if (fInteract.DragSelectingLayers) paintLayersDragRect(backBuffer);
    // Cleared only after a composition. While a load holds it back the mark stays set, and the
    // next paint after the load composes.
    fRender->UpdateBackBuffer = false;
  }
  if (liveMask) std::swap(fSel.Mask, liveMask);
  toolsPaintBackBuffer(backBuffer);
  if (toolsPaintRectExclusive(rc)) return;
  // A surface that let go of the back buffer shows nothing: a navigator's shaded copy is made whole.
  if (fNav->IsNavigator() && fNav->Options().Contains(ienoMarkOuter))
    PaintAsNavigator(released ? Rect(0, 0, ClientWidth(), ClientHeight()) : rc);
  else
    showOnSurface(backBuffer, rc, released);
  if (fSel.PolySelecting && !fSel.LassoSelecting) DrawPolySelectionLastLine(rc);
  toolsPaintRect(rc);
}

// Builds the mask the selection would have if the mouse let go now, and returns null when the
// ordinary mask will do. It takes live marking, a visible shading, an enabled vector outline and a
// shape being drawn, moved or resized.
std::unique_ptr<TIEMask> TVevozAdView::liveSelectionMask() {
  const bool shading = fSel.Options.Contains(iesoFilled) || fSel.Options.Contains(iesoMarkOuter);
  const bool moving = fSel.SelectMoving >= 0, resizing = fSel.Resizing != ieNone;
  const bool shapeUnderway = fSel.RectSelecting || fSel.CircSelecting || resizing || (moving && fSel.RectMoving);
  if (!fOutline.MarkOuterLive || !shading || !fSel.Visible || !fSel.Vectorized->Enabled || !shapeUnderway ||
      fNav->IsNavigator() || !fSel.Mask)
    return nullptr;
  TShiftState shift;
  if (IEIsKeyPressed(VK_SHIFT)) shift.Include(ssShift);
  if (IEIsKeyPressed(VK_CONTROL)) shift.Include(ssCtrl);
  // Adding or taking away keeps what was selected before the drag; anything else starts empty.
  const bool add = !moving && fStack.EnableShiftKey && IEAddingKey(shift, fInteract.ShiftKeyLock);
  const bool keep = !resizing && IESubtractingKey(shift, fInteract.ShiftKeyLock);
  auto mask = std::make_unique<TIEMask>();
  const int32_t w = fIEBitmap ? fIEBitmap->Width() : 0, h = fIEBitmap ? fIEBitmap->Height() : 0;
  if (add || keep) mask->Assign(fSel.Mask.get());
  // A new mask, or a copy made at another size, is fitted to the working image before the shape is
  // drawn into it. The depth follows the selection's mask but is at least one bit.
  if (mask->Width() != w || mask->Height() != h) mask->AllocateBits(w, h, std::max(fSel.Mask->BitsPerPixel(), 1));
  fSel.Vectorized->Rasterize(mask.get());
  return mask;
}

void TVevozAdView::paintLayersDragRect(TIEBitmap* BackBuffer) {
  // The corner where the drag began stays fixed to the picture while the view scrolls: pressed at
  // 100 with the view at 40, it is drawn at 80 once the view is at 60. The other corner simply
  // follows the pointer.
  const int32_t x1 = fInteract.MouseDownX + fInteract.MDViewX - ViewX();
  const int32_t y1 = fInteract.MouseDownY + fInteract.MDViewY - ViewY();
  const TColor c = TColor(0x85664F);
  BackBuffer->Rectangle(x1, y1, fInteract.LastMouseMoveX, fInteract.LastMouseMoveY, c, 1, 255, c, 128);
}

void TVevozAdView::DrawPolySelectionLastLine(const TRect& rc) {
  const int32_t n = PolySelCount();
  if (n == 0) return;
  const TPoint last = GetPolySel(n - 1);
  // After a break the next point starts a new polygon, so there is nothing to join the pointer to.
  if (TIEVectorizedSelection::IsBreak(last)) return;
  TCanvas* c = Surface()->Canvas();
  // Only over what this paint showed afresh: elsewhere the window still shows the line inverted.
  const int32_t state = c->SaveDC();
  c->IntersectClipRect(rc);
  TPen* pen = c->Pen();
  const TIEPenDesc saved = pen->Desc();
  // The pen inverts what lies beneath, so drawing the same line twice over the same pixels brings
  // them back. That is why it must be drawn exactly once over each fresh area.
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  c->MoveTo(fInteract.MMoveX, fInteract.MMoveY);
  c->LineTo(XBmp2Scr(last.X, true), YBmp2Scr(last.Y, true));
  pen->Assign(saved);
  c->RestoreDC(state);
}

void TVevozAdView::showOnSurface(TIEBitmap* From, const TRect& rc, bool Released) {
  TBitmap* surface = Surface();
  TBitmap* shared = From->Location() == ieTBitmap ? From->VclBitmap() : nullptr;
  // The area may reach beyond the client area, and copyRows does not clip, so it is cut here.
  const int32_t x1 = std::max(rc.Left, 0), x2 = std::min(rc.Right, ClientWidth());
  const int32_t y1 = std::max(rc.Top, 0), y2 = std::min(rc.Bottom, ClientHeight());
  const bool whole = x1 == 0 && y1 == 0 && x2 == ClientWidth() && y2 == ClientHeight();
  // The window shows the back buffer: the whole of it by sharing its pixels (what is drawn on the
  // surface afterwards copies them first); a part of it, over a surface that holds overlays of
  // its own, by a copy of that part.
  if (shared && (whole || Released || surface->Width() != ClientWidth() || surface->Height() != ClientHeight() ||
                 surface->PixelFormat() != pf24bit)) {
    surface->SharePixels(*shared);
    return;
  }
  // Reached when sharing is not wanted or not possible. The surface needs the client size and
  // 24-bit pixels before rows are copied into it.
  if (surface->Width() != ClientWidth() || surface->Height() != ClientHeight())
    surface->SetSize(ClientWidth(), ClientHeight());
  surface->SetPixelFormat(pf24bit);
  if (x2 <= x1 || y2 <= y1) return;
  copyRows(From, surface, x1, x2, y1, y2);
}

// Order decides what lies on top: the picture, the aids, the zone cursor and OnDrawCanvas, then
// the selection, OnPaint, the version text and the rulers, and last the hint box. With painting
// locked, the picture, its aids and the rulers are left out, while the rest is still drawn.
void TVevozAdView::Paint() {
  if (!HandleAllocated()) return;
  if ((!HasParent() || ClientWidth() == 0 || ClientHeight() == 0) && !fDisplayOptions.Contains(iedoPaintWhenOffScreen))
    return;
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  if (fLockPaint == 0) {
    TRect area = InvalidRect();
    // An invalid area that ends at 0 is empty, which is taken as a request for the whole client
    // area, as is a pending full update.
    if (fRender->FullUpdateRequest || area.Right == 0 || area.Bottom == 0) area = Rect(0, 0, cw, ch);
    // The rulers paint their own areas.
    area.Left = std::max(area.Left, RulerAreaLeft());
    area.Top = std::max(area.Top, RulerAreaTop());
    area.Right = std::min(area.Right, cw - RulerAreaRight());
    area.Bottom = std::min(area.Bottom, ch - RulerAreaBottom());
    if (area.Right > area.Left && area.Bottom > area.Top) PaintRect(area);
    TCanvas* canvas = Surface()->Canvas();
    PaintOverlays(canvas);
    paintCurrentZoneCursor(canvas);
    if (OnDrawCanvas) OnDrawCanvas(this, canvas, Rect(0, 0, cw, ch));
  }
  fRender->FullUpdateRequest = false;
  PaintSelection(false);
  PaintSelectionOutline();
  if (OnPaint) OnPaint(this);
  TCanvas* canvas = Surface()->Canvas();
  if (fDrawVersion) DrawVersionInfo(canvas, VersionText(), std::max(RulerAreaBottom(), RulerAreaRight()));
  if (fLockPaint == 0) RulerParams()->Paint(canvas);
  fOverlay->PaintHint(canvas);
}

TRect TVevozAdView::VisibleBitmapRect() const {
  return Rect(XScr2Bmp(OffX()), YScr2Bmp(OffY()), XScr2Bmp(ExtentX() - OffX()) - 1,
              YScr2Bmp(ExtentY() - OffY()) - 1);
}

// Shows the given picture area as large as it fits. The corners may come in any order; equal edges
// are refused because the zoom divides by the width and height.
void TVevozAdView::SetVisibleBitmapRect(const TRect& R) {
  // A rectangle without width or height has no zoom that shows it.
  if (R.Right == R.Left || R.Bottom == R.Top) return;
  LockPaint();
  const int32_t x1 = std::min(R.Left, R.Right), x2 = std::max(R.Left, R.Right);
  const int32_t y1 = std::min(R.Top, R.Bottom), y2 = std::max(R.Top, R.Bottom);
  // The smaller ratio keeps both sides in view. A 400 x 200 area in an 800 x 600 client gives
  // ratios 2 and 3, so the zoom is 200.
  const double z = 100.0 * std::min(double(ClientWidth()) / (x2 - x1), double(ClientHeight()) / (y2 - y1));
  SetZoom(z);
  // The position uses the zoom the view really has after SetZoom, so the zoom must be set first.
  // At 200% a left edge of 50 becomes view position 100.
  SetViewX(int32_t(IERound(x1 * ZoomX() / 100)));
  SetViewY(int32_t(IERound(y1 * ZoomY() / 100)));
  UnlockPaint();
}

// Shades the selection on the composed picture: iesoFilled inverts its inside, iesoMarkOuter tints
// what lies outside. Either needs a bitmap with a VCL bitmap behind it.
void TVevozAdView::PaintSelectionOverlay(TIEBitmap* ABitmap) {
  if (!fSel.Visible || !fSel.Selected || !fSel.Mask || fSel.Mask->IsEmpty()) return;
  const bool filled = fSel.Options.Contains(iesoFilled), outer = fSel.Options.Contains(iesoMarkOuter);
  TIELayer* l = CurrentLayer();
  TBitmap* dest = ABitmap->Location() == ieTBitmap ? ABitmap->VclBitmap() : nullptr;
  if ((!filled && !outer) || !l || !dest) return;
  // The mask is placed by the rectangles of the current layer's drawing, so this must run after
  // the layers are painted. Sizes below 1 leave nothing to map.
  const TIEDrawingInfo& d = l->DrawingInfo();
  if (d.WidthDst < 1 || d.HeightDst < 1 || d.WidthSrc < 1 || d.HeightSrc < 1) return;
  if (filled)
    fSel.Mask->InvertCanvas(dest, d.XDst, d.YDst, d.WidthDst, d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc);
  if (outer)
    fSel.Mask->DrawOuter(dest, d.XDst, d.YDst, d.WidthDst, d.HeightDst, d.XSrc, d.YSrc, d.WidthSrc, d.HeightSrc,
                         fOutline.MarkOuterAlpha, fOutline.MarkOuterColor);
}

void TVevozAdView::UpdateRect(const TRect& rclip, bool UpdateNow) {
  // Without this mark the paint would only show the old back buffer again. The whole buffer is due
  // for composition, though only rclip is invalidated.
  fRender->UpdateBackBuffer = true;
  InvalidateRect(rclip);
  if (UpdateNow) PaintInvalid();
}

// ---- The working image's alpha channel ----

TIEBitmap* TVevozAdView::AlphaChannel() {
  WaitForImageReady();
  if (!fIEBitmapValid || !fIEBitmap) return nullptr;
  return fIEBitmap->AlphaChannel();
}

bool TVevozAdView::HasAlphaChannel(bool Validate) {
  WaitForImageReady();
  return fIEBitmapValid && fIEBitmap && fIEBitmap->HasAlphaChannel(Validate);
}

void TVevozAdView::RemoveAlphaChannel(bool Merge) {
  // The image may still be loading, so the call waits before it looks at the bitmap.
  WaitForImageReady();
  if (!fIEBitmapValid || !fIEBitmap) return;
  // The view's background colour goes along for a merge, so the picture can take on the colour it
  // is shown against.
  fIEBitmap->RemoveAlphaChannel(Merge, fBackground);
  Update();
}
