// The Photoshop row of the format registry and its detection hook. The registry read takes the
// layers as PSD_LoadLayers says and, when layers were read and the document has no merged image
// or none was read, has the layers floor compose them into the bitmap. A preview reads the
// parameters alone.
#include "bitmap/bitmap.h"
#include "codecs/codec_services.h"
#include "codecs/codecs_register.h"
#include "codecs/psd.h"
#include "core/service_record.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"

namespace {

TIEServiceSlot<TIECodecServices> gServices;

void readPSD(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  if (Preview) {
    ReadPSDStream(Stream, nullptr, IOParams, nullptr, false, Progress);
    return;
  }
  TPSDLayerList layers;
  ReadPSDStream(Stream, Bitmap, IOParams, &layers, IOParams ? IOParams->PSD_LoadLayers() : false, Progress);
  if (Bitmap && IOParams && !layers.empty() && (!IOParams->PSD_HasMergedImage() || Bitmap->IsEmpty()))
    IERequireService(IECodecServices().ComposePSDLayers, "ComposePSDLayers")(layers, IOParams->Width(),
                                                                             IOParams->Height(), Bitmap);
}

} // namespace

const TIECodecServices& IECodecServices() { return gServices.Get(); }
void IEHandOverCodecServices(const TIECodecServices* Services) { gServices.HandOver(Services); }

void IERegisterPsdCodec() {
  IESetFileFormatProcedures(iofPSD, readPSD, PSDRegistryWrite,
                            [](TStream* S, int32_t) { return TryPSDStream(S); });
  IEDetectionHooks().TryPSDStream = [](TStream* S) { return TryPSDStream(S); };
}
