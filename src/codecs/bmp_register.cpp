// The BMP codec's row of the format registry: what the I/O component's fixed procedure form
// needs around the reader and writer (alpha mask into the alpha channel, the transparency flag
// from the parameters).
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/bmp.h"
#include "codecs/codecs_register.h"
#include "io/file_formats.h"
#include "io/io_params.h"

namespace {

void readBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TIEMask> mask;
  // A parameter-only read never collects alpha; a full read only when the parameters ask for it.
  const bool ignoreAlpha = Preview || !IOParams || !IOParams->BMP_HandleTransparency();
  ReadBMPStream(
      Stream, Bitmap, IOParams,
      {.ParamsOnly = Preview, .Progress = &Progress, .AlphaMask = &mask, .IgnoreAlpha = ignoreAlpha});
  if (mask && Bitmap && !Preview) Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
}

void writeBMP(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  WriteBMPStream(Stream, Bitmap, IOParams, IOParams && IOParams->BMP_HandleTransparency(), Progress);
}

} // namespace

void IERegisterBmpCodec() {
  IESetFileFormatProcedures(iofBMP, readBMP, writeBMP,
                            [](TStream* Stream, int32_t) { return IETryBMPStream(Stream); });
}
