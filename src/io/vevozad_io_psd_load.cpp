// Loading Photoshop documents: the merged image, or the layers handed to the attached view.
#include "bitmap/bitmap.h"
#include "codecs/psd.h"
#include "io/io_params.h"
#include "io/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/psd_layers.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"

bool TVevozAdIO::LoadFromFilePSD(const std::string& FileName) {
  CheckBitmap(false);
  // True here means only that the load was handed off; the lambda drops the result of the second
  // call.
  if (WouldHandOff()) {
    HandOff(ieLoadSaveFileRetBool, [this, FileName] { LoadFromFilePSD(FileName); });
    return true;
  }
  return LoadFileWith(FileName, 0, false, [&](TStream* s) { return LoadPSDFrom(s, FileName); });
}

bool TVevozAdIO::LoadFromStreamPSD(TStream* Stream) {
  CheckBitmap(false);
  if (WouldHandOff()) {
    // Only the pointer is captured, so the stream must stay alive until the handed-off call has
    // run.
    HandOff(ieLoadSaveStreamRetBool, [this, Stream] { LoadFromStreamPSD(Stream); });
    return true;
  }
  return LoadPSDFrom(Stream, std::string());
}

bool TVevozAdIO::LoadPSDFrom(TStream* Stream, const std::string& FileName) {
  TPSDLayerList layers;
  const bool ok = RunLoader(FileName, {24, "ReadPSDStream"}, [&](TIEBitmap* B, TProgressRec& P) {
    ReadPSDStream(Stream, B, Params(), &layers, Params()->PSD_LoadLayers(), P);
  });
  if (layers.empty()) return ok;
  TIOParams* p = Params();
  auto* view = dynamic_cast<TVevozAdView*>(fVevozAdView);
  if (view && p->PSD_LoadLayers()) {
    if (p->PSD_ReplaceLayers()) {
      // Checked before the clear, so if this raises, the view still has its layers.
      IECheckImageSizeLimit(p->Width(), p->Height(), "PSD");
      view->LayersClear(false);
      TIELayer* l0 = view->GetLayer(0);
      l0->SetPosX(0);
      l0->SetPosY(0);
      l0->GetBitmap()->Allocate(p->Width(), p->Height(), clNone, 0);
    }
    // Without PSD_ReplaceLayers these join the layers already in the view. Each converted layer
    // dies at the end of its statement, so LayersAdd must not keep the pointer.
    for (TPSDLayer& l : layers)
      view->LayersAdd(PSDLayerFromRecord(l).get(), -1, -1, 0, 0);
    view->Update();
  } else if (!p->PSD_HasMergedImage() || fIEBitmap->IsEmpty()) {
    // Flattens the layers when the document has no merged image or reading left the bitmap empty;
    // otherwise the merged pixels stay.
    PSDComposeLayers(layers, p->Width(), p->Height(), fIEBitmap);
    Update();
  }
  return ok;
}
