// The GIF row of the format registry, the frame reader the single-image component composes
// animations with, and the frame counter of detection.
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/codecs_register.h"
#include "codecs/gif.h"
#include "codecs/gif_internal.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/gif_frame_reader.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/streams.h"

namespace {

void readGIF(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TIEMask> mask;
  ReadGIFStream(Stream, Bitmap, IOParams,
                {.ParamsOnly = Preview, .Progress = &Progress, .AlphaMask = &mask, .SkipMask = Preview});
  if (Preview || !Bitmap) return;
  // The transparent pixels become the bitmap's alpha channel.
  if (mask) Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
  else Bitmap->RemoveAlphaChannel();
}

bool tryGIF(TStream* Stream) {
  if (!Stream) return false;
  try {
    TIEStreamPositionGuard keep(Stream);
    uint8_t b[3] = {0, 0, 0};
    return Stream->Read(b, 3) == 3 && b[0] == 'G' && b[1] == 'I' && b[2] == 'F';
  } catch (...) {
    return false;
  }
}

} // namespace

void IERegisterGifCodec() {
  IESetFileFormatProcedures(iofGIF, readGIF, WriteGIFStream, [](TStream* S, int32_t) { return tryGIF(S); });
  IEGIFFrameReaderFactory() = [](TStream* S) { return GIFMakeFrameReader(S); };
  IEDetectionHooks().DeleteGIFFileFrame = [](const std::string& FileName, int32_t Index, bool Save) {
    return DeleteGIFFileFrame(FileName, Index, Save);
  };
}
