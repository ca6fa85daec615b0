// The Targa row of the format registry and its detection hook.
#include "codecs/codecs_register.h"
#include "codecs/tga.h"
#include "io/detect.h"
#include "io/file_formats.h"

namespace {

void readTGA(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  ReadTGAStream(Stream, Bitmap, IOParams, Progress, Preview, false);
}

} // namespace

void IERegisterTgaCodec() {
  IESetFileFormatProcedures(iofTGA, readTGA, WriteTGAStream, [](TStream* S, int32_t) { return TryTGAStream(S); });
  IEDetectionHooks().TryTGAStream = [](TStream* S) { return TryTGAStream(S); };
}
