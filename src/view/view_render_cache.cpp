// What the image view keeps between paints: back buffer, live background, soft crop, settling.
#include "view/view_render_cache.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/geometry.h"
#include "platform/gui/tbitmap.h"
#include "processing/gaussian_blur.h"
#include "view/vevozad_view.h"

// Keeps the pictures and countdowns the view reuses between paints, and forwards the view's
// rendering properties to them. FitBackBuffer reallocates the back buffer when its size, format or
// row storage no longer fits, and then raises UpdateBackBuffer so that the picture is composed
// again. Several setters raise the same flag before calling Update, because a plain repaint could
// show the old composition. Unsettle starts the countdowns after a movement and Settle ends them;
// while ViewStable is above zero, CurrentZoomFilter gives no filter.
TIEViewRenderCache::TIEViewRenderCache() = default;
TIEViewRenderCache::~TIEViewRenderCache() = default;

TIEBitmap* TIEViewRenderCache::MakeBackBuffer() {
  if (!BackBuffer) {
    BackBuffer = std::make_unique<TIEBitmap>();
    BackBuffer->SetLocation(ieTBitmap);
  }
  return BackBuffer.get();
}

namespace {
// The back buffer's rows are still those of its TBitmap: nothing wrote the TBitmap while the
// surface shared its pixels (that would have given it new ones).
bool rowsAreOwn(TIEBitmap* B) {
  // Other storage kinds and empty bitmaps have no TBitmap rows to compare, so they count as
  // fitting and cause no reallocation.
  if (B->Location() != ieTBitmap || B->Width() < 1 || B->Height() < 1) return true;
  const TBitmap* t = B->VclBitmap();
  return t->ScanLine(0) == B->GetScanLine(0);
}
}  // namespace

void TIEViewRenderCache::FitBackBuffer(int32_t ClientW, int32_t ClientH) {
  TIEBitmap* b = MakeBackBuffer();
  if (b->Width() == ClientW && b->Height() == ClientH && b->PixelFormat() == ie24RGB && rowsAreOwn(b)) return;
  // The image is freed first even when the size is unchanged, since the reason may be rows that no
  // longer belong to the TBitmap.
  b->FreeImage(true);
  b->Allocate(ClientW, ClientH, ie24RGB);
  UpdateBackBuffer = true;
}

bool TIEViewRenderCache::LiveBackgroundStale(int32_t W, int32_t H) const {
  return NeedUpdateLiveBackground || !LiveBackground || LiveBackground->Width() != W || LiveBackground->Height() != H;
}

void TIEViewRenderCache::BuildLiveBackground(TIEBitmap* Source, int32_t W, int32_t H, TColor Background) {
  // Cleared before the early return below, so with an empty source or size the bitmap stays freed
  // and the flag does not ask again.
  NeedUpdateLiveBackground = false;
  if (!LiveBackground) LiveBackground = std::make_unique<TIEBitmap>();
  LiveBackground->FreeImage(true);
  if (!Source || Source->Width() < 1 || Source->Height() < 1 || W < 1 || H < 1) return;
  LiveBackground->Allocate(W, H, ie24RGB);
  // The fill shows around the fitted picture and through it, as the picture is drawn at 0.75
  // opacity; it must come before the render.
  LiveBackground->Fill(double(ColorToRGB(Background)));
  const TRect r = IEFitImageRect(Source->Width(), Source->Height(), W, H, 0, 0, true, true, true, true, 0, false);
  Source->RenderToTIEBitmapEx(LiveBackground.get(), r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top, 0, 0,
                              Source->Width(), Source->Height(), true, 255, rfNone, ielNormal, 0.75);
  // Blurred last, so that the border between picture and fill is softened too.
  _IEGaussianBlur(LiveBackground.get(), nullptr, nullptr, 8.0);
}

// Changes the pixels of ABitmap in place, so iesfAdd run twice over the same picture adds
// SoftCropValue twice. Other modes leave it untouched.
void TIEViewRenderCache::SoftCropOutside(TIEBitmap* ABitmap, const TRect& Inside) const {
  if (SoftCrop != iesfGrid && SoftCrop != iesfAdd) return;
  const int32_t x0 = Inside.Left, y0 = Inside.Top, x1 = Inside.Right, y1 = Inside.Bottom;
  for (int32_t y = 0; y < ABitmap->Height(); ++y) {
    TRGB* px = static_cast<TRGB*>(ABitmap->GetScanLine(y));
    for (int32_t x = 0; x < ABitmap->Width(); ++x) {
      if (SoftCrop == iesfGrid) {
        // Every second pixel becomes grey in a checkerboard: (0,0) and (1,1) are painted, (1,0)
        // keeps its colour.
        if ((x < x0 || x > x1 || y < y0 || y > y1) && ((x + y) & 1) == 0) px[x] = TRGB{0x80, 0x80, 0x80};
      } else if (x < x0 || x >= x1 || y < y0 || y >= y1) {
        // Summed in 32 bits and clamped before narrowing, so bytes cannot wrap: 250 + 20 gives
        // 255, and a negative value darkens, 10 - 40 giving 0.
        auto add = [&](uint8_t v) { return uint8_t(std::clamp(int32_t(v) + SoftCropValue, 0, 255)); };
        px[x] = TRGB{add(px[x].b), add(px[x].g), add(px[x].r)};
      }
    }
  }
}

// The selection settles in either case, but only a waiting view gives true, so a caller does not
// repaint for nothing.
bool TIEViewRenderCache::Settle() {
  SelStable = 0;
  if (ViewStable <= 0) return false;
  ViewStable = 0;
  return true;
}

void TIEViewRenderCache::Unsettle(bool ActualSize) {
  // When the condition fails, a ViewStable countdown already running is left as it is; only the
  // selection's restarts each time.
  if (DelayZoomFilter && ZoomFilter != rfNone && !ActualSize) ViewStable = DelayZoomTicks;
  SelStable = DelayAniSelTicks;
}

// ---- The view's rendering members ----

TIEBitmap* TVevozAdView::BackBuffer() const { return fRender->BackBuffer.get(); }
TColor TVevozAdView::BackgroundOuter() const { return fRender->BackgroundOuter; }
void TVevozAdView::SetBackgroundOuter(TColor v) {
  fRender->BackgroundOuter = v;
  fRender->UpdateBackBuffer = true;
  Update();
}
TIEBitmap* TVevozAdView::LiveBackground() const { return fRender->LiveBackground.get(); }
TIESoftCropMode TVevozAdView::SoftCrop() const { return fRender->SoftCrop; }
void TVevozAdView::SetSoftCrop(TIESoftCropMode v) {
  fRender->SoftCrop = v;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}
int32_t TVevozAdView::SoftCropValue() const { return fRender->SoftCropValue; }
void TVevozAdView::SetSoftCropValue(int32_t v) {
  fRender->SoftCropValue = v;
  fUpdateReason = ieurComponentStuffChanged;
  Update();
}
TResampleFilter TVevozAdView::ZoomFilter() const { return fRender->ZoomFilter; }
void TVevozAdView::SetZoomFilter(TResampleFilter v) {
  fRender->ZoomFilter = v;
  fRender->UpdateBackBuffer = true;
  Update();
}
bool TVevozAdView::DelayZoomFilter() const { return fRender->DelayZoomFilter; }
void TVevozAdView::SetDelayZoomFilter(bool Value) { fRender->DelayZoomFilter = Value; }
int32_t TVevozAdView::DelayZoomTime() const { return fRender->DelayZoomTicks; }
// Takes effect at the next Unsettle; a countdown already running keeps its length.
void TVevozAdView::SetDelayZoomTime(int32_t Value) { fRender->DelayZoomTicks = Value; }
int32_t TVevozAdView::ViewStableCount() const { return fRender->ViewStable; }
bool TVevozAdView::IE_SelIsStable() const { return fRender->SelStable == 0; }
void TVevozAdView::IE_SetSelIsStable(bool Value) {
  // At least 1, because IE_SelIsStable tests for zero and a delay of 0 ticks would otherwise
  // report stable at once.
  fRender->SelStable = Value ? 0 : std::max(1, fRender->DelayAniSelTicks);
}
void TVevozAdView::SetLayersDrawBox(bool v) {
  fStack.DrawBox = v;
  fRender->UpdateBackBuffer = true;
  Update();
}
