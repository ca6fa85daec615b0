// The rendered layer: its cache, or the shared bitmap of the drawing thread.
#include "bitmap/bitmap.h"
#include "layers/layer.h"
#include "view/vevozad_view.h"

namespace {
// One shared bitmap per thread: layered saves and exports render layers on I/O threads while the
// view paints on the GUI thread.
std::unique_ptr<TIEBitmap>& sharedLayerBitmap() {
  thread_local std::unique_ptr<TIEBitmap> shared;
  return shared;
}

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

void IEFreeSharedLayerBitmap() { sharedLayerBitmap().reset(); }

TIEBitmap* TIELayer::GetBitmap() {
  const int32_t w = Width(), h = Height();
  const bool fast = fOwner ? fOwner->LayersFastDrawingActive() : false;
  const bool alpha = fOwner ? fOwner->EnableAlphaChannel() : true;
  if (UsesCache(LayerIndex())) {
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
