// Composition of the layers into the back buffer, and the window's paint.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "platform/rtl/rounding.h"
#include "view/background.h"
#include "view/vevozad_view.h"

namespace {
bool layerIsTransparent(TIELayer* l) {
  if (l->Kind() != ielkImage) return true;
  TIEBitmap* b = l->GetBitmap();
  return b && b->HasAlphaChannel() && !b->AlphaChannel()->Full();
}
}  // namespace

void TVevozAdView::DrawBackBufferBackground(TIEBitmap* ABitmap, const TRect*, TIELayer* Layer, bool CoverTest,
                                            bool ImageAreaOnly, TColor Color, bool Transparent) {
  if (CoverTest && Layer) {
    TIELayer* l0 = fLayers[0].get();
    const bool covered = Layer->PosX() == 0 && Layer->PosY() == 0 && Layer->Rotate() == 0 && fOffX <= 0 &&
                         fOffY <= 0 && ABitmap->Width() <= fRW && ABitmap->Height() <= fRH &&
                         !(fEnableAlphaChannel && Transparent) && Layer->Operation() == ielNormal &&
                         Layer->Transparency() == 255 && Layer->Opacity() >= 1.0 &&
                         l0->OriginalWidth() == fLayersRect.width && l0->OriginalHeight() == fLayersRect.height;
    if (covered) return;
  }
  int32_t x = 0, y = 0, w = ABitmap->Width(), h = ABitmap->Height();
  if (ImageAreaOnly) {
    x = fOffX;
    y = fOffY;
    w = fRW;
    h = fRH;
  }
  const TIEBackgroundStyle style = Color != clNone ? iebsSolid : fBackgroundStyle;
  const TColor color = Color != clNone ? Color : fBackground;
  IEDrawBackground(ABitmap, style, color, fBackgroundColor2, x, y, w, h, fOffX, fOffY, fOffX + fRW, fOffY + fRH,
                   fChessboardSize, fChessboardBrushStyle, nullptr, true, false);
}

void TVevozAdView::PaintToEx(TIEBitmap* ABitmap, const TRect* UpdRect, bool drawBackground, bool) {
  RefreshLayersRect();
  UpdateVisibleRect();
  if (LayersCount() <= 1 && (!fIEBitmap || fIEBitmap->Width() == 0 || fIEBitmap->Height() == 0)) return;
  if (fIEBitmapValid && fIEBitmap && fIEBitmap->AlphaChannelOpt() &&
      (fIEBitmap->AlphaChannelOpt()->Width() != fIEBitmap->Width() ||
       fIEBitmap->AlphaChannelOpt()->Height() != fIEBitmap->Height()))
    return;
  bool first = true;
  int32_t* xt = fXScr2BmpSize > 0 ? fGXScr2Bmp.data() + fXScr2BmpStart : nullptr;
  int32_t* yt = fYScr2BmpSize > 0 ? fGYScr2Bmp.data() + fYScr2BmpStart : nullptr;
  for (int32_t i = 0; i < LayersCount(); ++i) {
    TIELayer* l = fLayers[size_t(i)].get();
    if (!l->Visible() || i == fEditingLayer) continue;
    if (l->Kind() == ielkImage) {
      TIEBitmap* b = l->GetBitmap();
      if (b->Width() < fMinBitmapSize && b->Height() < fMinBitmapSize) continue;
    }
    TIELayer* mask = nullptr;
    if (i + 1 < LayersCount() && fLayers[size_t(i + 1)]->IsMask() && !l->IsMask() && l->Rotate() == 0)
      mask = fLayers[size_t(i + 1)].get();
    if (l->IsMask() && i > 0) continue;  // drawn as the alpha of the layer below
    std::unique_ptr<TIEBitmap> savedAlpha;
    TIEBitmap* lb = l->Kind() == ielkImage ? l->GetBitmap() : nullptr;
    if (mask && lb) {
      // The mask's grey levels limit the layer's own alpha for this paint.
      TIEBitmap* mb = mask->GetBitmap();
      auto alpha = std::make_unique<TIEBitmap>(lb->Width(), lb->Height(), ie8g);
      const bool own = lb->HasAlphaChannel();
      for (int32_t y = 0; y < lb->Height(); ++y) {
        uint8_t* row = static_cast<uint8_t*>(alpha->GetScanLine(y));
        const double by = l->PosYD() + double(y) * l->Height() / lb->Height();
        const int32_t my = int32_t(IETrunc((by - mask->PosYD()) * mb->Height() / mask->Height()));
        for (int32_t x = 0; x < lb->Width(); ++x) {
          const double bx = l->PosXD() + double(x) * l->Width() / lb->Width();
          const int32_t mx = int32_t(IETrunc((bx - mask->PosXD()) * mb->Width() / mask->Width()));
          uint8_t m = 0;
          if (mx >= 0 && my >= 0 && mx < mb->Width() && my < mb->Height()) {
            if (mb->PixelFormat() == ie8g) m = mb->GetPixels_ie8(mx, my);
            else {
              const TRGB c = mb->GetPixels_ie24RGB(mx, my);
              m = uint8_t((c.r * 21 + c.g * 72 + c.b * 7) / 100);
            }
          }
          row[x] = own ? std::min(m, lb->GetAlpha(x, y)) : m;
        }
      }
      alpha->SetFull(false);
      savedAlpha = lb->DetachAlphaChannel(false);
      lb->ReplaceAlphaChannel(std::move(alpha));
    }
    const bool transparent = layerIsTransparent(l) || mask;
    if (first && drawBackground) DrawBackBufferBackground(ABitmap, UpdRect, l, true, false, fBackgroundOuter, transparent);
    TResampleFilter filter = fZoomFilter;
    if (fViewStable > 0) filter = rfNone;
    if (l->IsOriginalSize() && fZoomX == 100 && fZoomY == 100) filter = rfNone;
    else if (l->Kind() == ielkImage && l->UseResampleFilter()) filter = l->ResampleFilter();
    if (i == 0 && fBackgroundOuter != clNone && transparent)
      DrawBackBufferBackground(ABitmap, UpdRect, l, false, true, clNone, transparent);
    l->PaintTo(ABitmap, i, xt, yt, UpdRect, fOffX, fOffY, fRW, fRH, fScX, fScY, fScW, fScH, fEnableAlphaChannel,
               first && fBackgroundStyle == iebsSolid, filter, ierFast, false);
    if (mask && lb) {
      lb->ReplaceAlphaChannel(std::move(savedAlpha));
      if (!lb->AlphaChannelOpt()) lb->RemoveAlphaChannel(false);
    }
    first = false;
  }
  // Soft crop of what lies outside the background layer.
  if ((fSoftCrop == iesfGrid || fSoftCrop == iesfAdd) && !fLayers.empty()) {
    const TRect r0 = fLayers[0]->IE_ClientAreaBoxEx();
    const int32_t x0 = r0.Left, y0 = r0.Top, x1 = r0.Right, y1 = r0.Bottom;
    for (int32_t y = 0; y < ABitmap->Height(); ++y) {
      TRGB* px = static_cast<TRGB*>(ABitmap->GetScanLine(y));
      for (int32_t x = 0; x < ABitmap->Width(); ++x) {
        if (fSoftCrop == iesfGrid) {
          if ((x < x0 || x > x1 || y < y0 || y > y1) && ((x + y) & 1) == 0) px[x] = TRGB{0x80, 0x80, 0x80};
        } else if (x < x0 || x >= x1 || y < y0 || y >= y1) {
          auto add = [&](uint8_t v) { return uint8_t(std::clamp(int32_t(v) + fSoftCropValue, 0, 255)); };
          px[x] = TRGB{add(px[x].b), add(px[x].g), add(px[x].r)};
        }
      }
    }
  }
  if (first && drawBackground) DrawBackBufferBackground(ABitmap, UpdRect, nullptr, false, false, fBackgroundOuter, true);
}

void TVevozAdView::PaintRect(const TRect& rc) {
  if (!HasParent() && !fDisplayOptions.Contains(iedoPaintWhenOffScreen)) return;
  if (!fBackBuffer) fBackBuffer = std::make_unique<TIEBitmap>();
  if (fBackBuffer->Width() != ClientWidth() || fBackBuffer->Height() != ClientHeight() ||
      fBackBuffer->PixelFormat() != ie24RGB) {
    fBackBuffer->Allocate(ClientWidth(), ClientHeight(), ie24RGB);
    fUpdateBackBuffer = true;
  }
  if (fUpdateBackBuffer) {
    PaintToEx(fBackBuffer.get(), &rc, true, true);
    fUpdateBackBuffer = false;
  }
  // The window shows the back buffer.
  TBitmap* surface = Surface();
  if (surface->Width() != ClientWidth() || surface->Height() != ClientHeight())
    surface->SetSize(ClientWidth(), ClientHeight());
  surface->SetPixelFormat(pf24bit);
  const int32_t x1 = std::max(rc.Left, 0), x2 = std::min(rc.Right, ClientWidth());
  for (int32_t y = std::max(rc.Top, 0); y < std::min(rc.Bottom, ClientHeight()); ++y) {
    const uint8_t* src = static_cast<const uint8_t*>(fBackBuffer->GetScanLine(y));
    uint8_t* dst = static_cast<uint8_t*>(surface->ScanLine(y));
    if (x2 > x1) std::copy(src + 3 * x1, src + 3 * x2, dst + 3 * x1);
  }
}

void TVevozAdView::Paint() {
  if (!HandleAllocated()) return;
  if ((!HasParent() || ClientWidth() == 0 || ClientHeight() == 0) && !fDisplayOptions.Contains(iedoPaintWhenOffScreen))
    return;
  if (fLockPaint == 0) {
    TRect area = InvalidRect();
    if (fFullUpdateRequest || area.Right == 0 || area.Bottom == 0) area = Rect(0, 0, ClientWidth(), ClientHeight());
    PaintRect(area);
  }
  fFullUpdateRequest = false;
  if (fLockPaint == 0) PaintOverlays(Surface()->Canvas());
  PaintSelection(false);
  PaintSelectionOutline();
}

TRect TVevozAdView::VisibleBitmapRect() const {
  return Rect(XScr2Bmp(fOffX), YScr2Bmp(fOffY), XScr2Bmp(fExtX - fOffX) - 1, YScr2Bmp(fExtY - fOffY) - 1);
}

void TVevozAdView::SetVisibleBitmapRect(const TRect& R) {
  // A rectangle without width or height has no zoom that shows it.
  if (R.Right == R.Left || R.Bottom == R.Top) return;
  LockPaint();
  const int32_t x1 = std::min(R.Left, R.Right), x2 = std::max(R.Left, R.Right);
  const int32_t y1 = std::min(R.Top, R.Bottom), y2 = std::max(R.Top, R.Bottom);
  const double z = 100.0 * std::min(double(ClientWidth()) / (x2 - x1), double(ClientHeight()) / (y2 - y1));
  SetZoom(z);
  SetViewX(int32_t(IERound(x1 * fZoomX / 100)));
  SetViewY(int32_t(IERound(y1 * fZoomY / 100)));
  UnlockPaint();
}
