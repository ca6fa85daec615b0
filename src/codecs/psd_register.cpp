// The Photoshop row of the format registry, its detection hook, and the composition of a
// document that has no merged image.
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/psd.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "layers/image_layer.h"
#include "layers/layer_merge.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kPSDFileType = 24;

void readPSD(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  if (Preview) {
    ReadPSDStream(Stream, nullptr, IOParams, nullptr, false, Progress);
    return;
  }
  TPSDLayerList layers;
  ReadPSDStream(Stream, Bitmap, IOParams, &layers, IOParams ? IOParams->PSD_LoadLayers() : false, Progress);
  if (Bitmap && IOParams && !layers.empty() && (!IOParams->PSD_HasMergedImage() || Bitmap->IsEmpty()))
    PSDComposeLayers(layers, IOParams->Width(), IOParams->Height(), Bitmap);
}

} // namespace

void PSDComposeLayers(TPSDLayerList& Layers, int32_t Width, int32_t Height, TIEBitmap* Dest) {
  if (Width < 1 || Height < 1) return;
  // The canvas comes from the header alone: a few small layers may claim any document size.
  IECheckImageSizeLimit(Width, Height, "PSD");
  auto base = std::make_unique<TIEImageLayer>(nullptr, Width, Height);
  base->Bitmap()->Allocate(Width, Height, clNone, 0);
  TIEBitmap merged;
  for (size_t i = 0; i < Layers.size(); ++i) {
    TIEImageLayer* l = Layers[i].get();
    if (l->IsMask()) continue;
    TIEImageLayer* mask = i + 1 < Layers.size() && Layers[i + 1]->IsMask() ? Layers[i + 1].get() : nullptr;
    if (!l->Visible()) continue;
    IEMergeLayers(base.get(), l, mask, &merged, rfNone, clWhite, true, true);
    base->Bitmap()->Assign(&merged);
  }
  Dest->Assign(base->Bitmap());
}

void IERegisterPsdCodec() {
  IESetFileFormatProcedures(kPSDFileType, readPSD, PSDRegistryWrite,
                            [](TStream* S, int32_t) { return TryPSDStream(S); });
  IEDetectionHooks().TryPSDStream = [](TStream* S) { return TryPSDStream(S); };
}
