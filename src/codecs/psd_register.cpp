// The Photoshop row of the format registry and its detection hook. The codec's own registry read
// takes the merged image only; the layers install a read that composes a document without one
// (layers/psd_layers.h).
#include "codecs/codecs_register.h"
#include "codecs/psd.h"
#include "io/detect.h"
#include "io/file_formats.h"

namespace {

void readPSD(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  ReadPSDStream(Stream, Preview ? nullptr : Bitmap, IOParams, nullptr, false, Progress);
}

} // namespace

void IERegisterPsdCodec() {
  IESetFileFormatProcedures(iofPSD, readPSD, PSDRegistryWrite,
                            [](TStream* S, int32_t) { return TryPSDStream(S); });
  IEDetectionHooks().TryPSDStream = [](TStream* S) { return TryPSDStream(S); };
}
