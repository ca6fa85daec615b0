#include "layers/psd_layers.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "layers/image_layer.h"
#include "layers/layer_merge.h"

namespace {

// An image layer over Bitmap (freed with the layer when Owns) with the record's properties.
std::unique_ptr<TIEImageLayer> MakeLayer(const TPSDLayer& R, TIEBitmap* Bitmap, bool Owns) {
  auto l = std::make_unique<TIEImageLayer>(nullptr, Bitmap, true);
  if (Bitmap && !Owns) l->SetIE_FreeBitmapOnDestroy(false);
  l->SetPosX(R.PosX);
  l->SetPosY(R.PosY);
  l->SetOperation(R.Operation);
  l->SetOpacity(R.Opacity);
  l->SetName(R.Name);
  l->SetVisible(R.Visible);
  l->SetCropped(R.Cropped);
  l->SetIsMask(R.IsMask);
  return l;
}

// The mask's grey levels over the layer's rectangle: its default colour where its own rectangle
// does not reach.
std::unique_ptr<TIEBitmap> MaskOverLayer(const TPSDLayer& Layer, const TPSDLayer& Mask) {
  const int32_t w = Layer.Bitmap->Width(), h = Layer.Bitmap->Height();
  auto over = std::make_unique<TIEBitmap>(w, h, ie8g);
  over->Fill(double(Mask.MaskDefaultColor));
  TIEBitmap grey;
  TIEBitmap* stored = Mask.Bitmap;
  if (stored->PixelFormat() != ie8g) {
    grey.Assign(stored);
    grey.SetPixelFormat(ie8g);
    stored = &grey;
  }
  // Where the stored rectangle overlaps the layer's, in the layer's pixels.
  const int64_t dx = int64_t(Mask.PosX) - Layer.PosX, dy = int64_t(Mask.PosY) - Layer.PosY;
  const int64_t x0 = std::max<int64_t>(dx, 0), x1 = std::min<int64_t>(dx + stored->Width(), w);
  const int64_t y0 = std::max<int64_t>(dy, 0), y1 = std::min<int64_t>(dy + stored->Height(), h);
  if (x0 < x1 && y0 < y1)
    stored->CopyRectTo(over.get(), int32_t(x0 - dx), int32_t(y0 - dy), int32_t(x0), int32_t(y0), int32_t(x1 - x0),
                       int32_t(y1 - y0));
  return over;
}

// Photoshop multiplies a layer's alpha by its mask, where the view's masks take the smaller of the
// two: a mask already multiplied by the alpha gives the product either way.
void MultiplyByAlpha(TIEBitmap* Mask, TIEBitmap* Alpha) {
  for (int32_t y = 0; y < Mask->Height(); ++y) {
    uint8_t* m = static_cast<uint8_t*>(Mask->GetScanLine(y));
    const uint8_t* a = static_cast<const uint8_t*>(Alpha->GetScanLine(y));
    for (int32_t x = 0; x < Mask->Width(); ++x)
      m[x] = uint8_t((m[x] * a[x] + 127) / 255);
  }
}

} // namespace

TPSDLayer PSDViewMask(const TPSDLayer& Layer, const TPSDLayer& Mask) {
  TPSDLayer v;
  v.Name = Mask.Name;
  v.PosX = Mask.PosX;
  v.PosY = Mask.PosY;
  v.Width = Mask.Width;
  v.Height = Mask.Height;
  v.Opacity = Mask.Opacity;
  v.Operation = Mask.Operation;
  v.Visible = Mask.Visible;
  v.Cropped = Mask.Cropped;
  v.IsMask = Mask.IsMask;
  v.MaskDefaultColor = Mask.MaskDefaultColor;
  v.MaskDisabled = Mask.MaskDisabled;
  v.Bitmap = Mask.Bitmap;
  TIEBitmap* layer = Layer.Bitmap;
  if (!Mask.Bitmap || Mask.Bitmap->IsEmpty() || !layer || layer->IsEmpty()) return v;
  const bool alpha = layer->HasAlphaChannel();
  // As stored, the mask already shows what the view would: nothing outside it, and an opaque layer.
  if (Mask.MaskDefaultColor == 0 && !alpha) return v;
  v.Owned = MaskOverLayer(Layer, Mask);
  v.Bitmap = v.Owned.get();
  if (alpha) MultiplyByAlpha(v.Bitmap, layer->AlphaChannel());
  v.PosX = Layer.PosX;
  v.PosY = Layer.PosY;
  v.Width = layer->Width();
  v.Height = layer->Height();
  v.MaskDefaultColor = 0;
  return v;
}

std::unique_ptr<TIEImageLayer> PSDLayerFromRecord(TPSDLayer& Record) {
  if (Record.Owned) {
    Record.Bitmap = nullptr;
    return MakeLayer(Record, Record.Owned.release(), true);
  }
  auto copy = std::make_unique<TIEBitmap>();
  if (Record.Bitmap) copy->Assign(Record.Bitmap);
  return MakeLayer(Record, copy.release(), true);
}

std::vector<std::unique_ptr<TIEImageLayer>> PSDLayersFromRecords(TPSDLayerList& Records) {
  // The masks first: each needs its layer's pixels, which the layer takes over.
  for (size_t i = 1; i < Records.size(); ++i) {
    if (!Records[i].IsMask || Records[i].MaskDisabled || Records[i - 1].IsMask) continue;
    TPSDLayer v = PSDViewMask(Records[i - 1], Records[i]);
    if (v.Owned) Records[i] = std::move(v);
  }
  std::vector<std::unique_ptr<TIEImageLayer>> layers;
  for (TPSDLayer& r : Records)
    if (!r.IsMask || !r.MaskDisabled) layers.push_back(PSDLayerFromRecord(r));
  return layers;
}

TPSDLayer PSDRecordFromLayer(TIELayer* Layer) {
  std::unique_ptr<TIEImageLayer> drawn;
  TIELayer* l = Layer;
  if (!dynamic_cast<TIEImageLayer*>(Layer)) {
    drawn = std::make_unique<TIEImageLayer>(Layer->Owner(), Layer, 2.0, true);
    l = drawn.get();
  }
  TPSDLayer r;
  r.Name = l->Name();
  r.PosX = l->PosX();
  r.PosY = l->PosY();
  r.Width = l->Width();
  r.Height = l->Height();
  r.Filter = l->UseResampleFilter() ? l->ResampleFilter() : rfNone;
  r.Opacity = l->Opacity();
  r.Operation = l->Operation();
  r.Visible = l->Visible();
  r.Cropped = l->Cropped();
  r.IsMask = l->IsMask();
  r.Bitmap = l->GetBitmap();
  if (drawn) {
    drawn->SetIE_FreeBitmapOnDestroy(false);
    r.Owned.reset(r.Bitmap);
  }
  return r;
}

void PSDComposeLayers(const TPSDLayerList& Layers, int32_t Width, int32_t Height, TIEBitmap* Dest) {
  if (Width < 1 || Height < 1) return;
  // The canvas comes from the header alone: a few small layers may claim any document size.
  IECheckImageSizeLimit(Width, Height, "PSD");
  auto base = std::make_unique<TIEImageLayer>(nullptr, Width, Height);
  base->Bitmap()->Allocate(Width, Height, clNone, 0);
  TIEBitmap merged;
  for (size_t i = 0; i < Layers.size(); ++i) {
    const TPSDLayer& l = Layers[i];
    if (l.IsMask || !l.Visible) continue;
    const bool masked = i + 1 < Layers.size() && Layers[i + 1].IsMask && !Layers[i + 1].MaskDisabled;
    auto upper = MakeLayer(l, l.Bitmap, false);
    const TPSDLayer viewMask = masked ? PSDViewMask(l, Layers[i + 1]) : TPSDLayer();
    auto mask = masked ? MakeLayer(viewMask, viewMask.Bitmap, false) : nullptr;
    IEMergeLayers(base.get(), upper.get(), mask.get(), &merged, rfNone, clWhite, true, true);
    base->Bitmap()->Assign(&merged);
  }
  Dest->Assign(base->Bitmap());
}
