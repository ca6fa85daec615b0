// The PBM/PGM/PPM codec's row of the format registry and its content test for detection.
#include "codecs/codecs_register.h"
#include "codecs/pnm.h"
#include "io/detect.h"
#include "io/file_formats.h"

namespace {

void readPXM(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  ReadPXMStream(Stream, Bitmap, IOParams, Progress, Preview);
}

} // namespace

void IERegisterPnmCodec() {
  IESetFileFormatProcedures(iofPXM, readPXM, WritePXMStream,
                            [](TStream* Stream, int32_t) { return TryPXMStream(Stream, true); });
  IEDetectionHooks().TryPXMStream = [](TStream* Stream, bool RequireMagic) {
    return TryPXMStream(Stream, RequireMagic);
  };
}
