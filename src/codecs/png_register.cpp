// The PNG codec's row of the format registry and its content test for detection. The registry's
// writer form carries no mask: the bitmap's own alpha channel becomes it.
#include "codecs/codecs_register.h"
#include "codecs/png.h"
#include "io/detect.h"
#include "io/file_formats.h"

namespace {

void readPNG(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  // The reader writes transparency into the bitmap's alpha channel itself.
  ReadPNGStream(Stream, Bitmap, IOParams, Progress, Preview);
}

} // namespace

void IERegisterPngCodec() {
  IESetFileFormatProcedures(iofPNG, readPNG, WritePNGStreamWithAlpha,
                            [](TStream* Stream, int32_t) { return TryPNGStream(Stream); });
  IEDetectionHooks().TryPNGStream = [](TStream* Stream) { return TryPNGStream(Stream); };
}
