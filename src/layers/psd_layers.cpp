#include "layers/psd_layers.h"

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

} // namespace

std::unique_ptr<TIEImageLayer> PSDLayerFromRecord(TPSDLayer& Record) {
  if (Record.Owned) {
    Record.Bitmap = nullptr;
    return MakeLayer(Record, Record.Owned.release(), true);
  }
  auto copy = std::make_unique<TIEBitmap>();
  if (Record.Bitmap) copy->Assign(Record.Bitmap);
  return MakeLayer(Record, copy.release(), true);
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
    const bool masked = i + 1 < Layers.size() && Layers[i + 1].IsMask;
    auto upper = MakeLayer(l, l.Bitmap, false);
    auto mask = masked ? MakeLayer(Layers[i + 1], Layers[i + 1].Bitmap, false) : nullptr;
    IEMergeLayers(base.get(), upper.get(), mask.get(), &merged, rfNone, clWhite, true, true);
    base->Bitmap()->Assign(&merged);
  }
  Dest->Assign(base->Bitmap());
}

void PSDReadComposed(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  if (Preview) {
    ReadPSDStream(Stream, nullptr, IOParams, nullptr, false, Progress);
    return;
  }
  TPSDLayerList layers;
  ReadPSDStream(Stream, Bitmap, IOParams, &layers, IOParams ? IOParams->PSD_LoadLayers() : false, Progress);
  if (Bitmap && IOParams && !layers.empty() && (!IOParams->PSD_HasMergedImage() || Bitmap->IsEmpty()))
    PSDComposeLayers(layers, IOParams->Width(), IOParams->Height(), Bitmap);
}

void IERegisterLayeredPSDReader() {
  IESetFileFormatProcedures(iofPSD, PSDReadComposed, nullptr, nullptr);
}
