// Loading Photoshop documents: the merged image, or the layers handed to the attached view.
#include "bitmap/bitmap.h"
#include "codecs/psd.h"
#include "io/io_params.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "core/service_record.h"
#include "core/image_size_limit.h"
#include "platform/rtl/streams.h"

bool TVevozAdIO::LoadFromFilePSD(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
    return LoadFileWith(FileName, 0, false, [&](TStream* s) { return LoadPSDFrom(s, FileName); });
  });
}

bool TVevozAdIO::LoadFromStreamPSD(TStream* Stream) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamRetBool, true, [=, this] {
    return LoadPSDFrom(Stream, std::string());
  });
}

bool TVevozAdIO::LoadPSDFrom(TStream* Stream, const std::string& FileName) {
  TPSDLayerList layers;
  TLoadOptions o{iofPSD, "ReadPSDStream"};
  o.ImageLater = true;
  const bool ok = RunLoader(FileName, o, [&](TIEBitmap* B, TProgressRec& P) {
    ReadPSDStream(Stream, B, Params(), &layers, Params()->PSD_LoadLayers(), P);
  });
  // A document without a merged image gets its picture from the layers below.
  if (layers.empty()) {
    RequireImage(iofPSD);
    return !Aborting();
  }
  TIOParams* p = Params();
  TIELayeredView* view = LayeredView();
  if (view && p->PSD_LoadLayers()) {
    if (p->PSD_ReplaceLayers()) IECheckImageSizeLimit(p->Width(), p->Height(), "PSD");
    view->LayersAddPSD(layers, p->PSD_ReplaceLayers(), p->Width(), p->Height());
  } else if (!p->PSD_HasMergedImage() || fIEBitmap->IsEmpty()) {
    IERequireService(IELayerServices().ComposePSD, "Layers.ComposePSD")(layers, p->Width(), p->Height(), fIEBitmap);
    Update();
    // The picture made from the layers is still the file as loaded.
    ClearModified(false);
  }
  return ok;
}
