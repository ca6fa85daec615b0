// The codec bridge's rows of the format registry and its detection hooks.
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/extra/wic.h"
#include "core/file_types.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"

bool IEWICBridgeReads(int32_t FileType) {
  return FileType == iofDDS || FileType == iofHEIF || FileType == iofWEBP;
}

namespace {

void readBridge(int32_t Id, TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                bool Preview) {
  // The parameters-only form may come without a bitmap: the frame is decoded into a scratch one.
  TIEBitmap scratch;
  ReadWICStream(Stream, Id, Bitmap ? Bitmap : &scratch, Params, Progress, Preview);
}

} // namespace

void IERegisterWICCodec() {
  IESetWICFormatQuery(IEWICBridgeReads);
  IEAppendWICFormats();
  for (int32_t id : {iofDDS, iofHEIF, iofWEBP}) {
    TIEWriteImageStream write;
    if (id == iofDDS)
      write = [](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
        WriteWICStream(Stream, iofDDS, Bitmap, Params, Progress);
      };
    IESetFileFormatProcedures(
        id,
        [id](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress, bool Preview) {
          readBridge(id, Stream, Bitmap, Params, Progress, Preview);
        },
        write, [](TStream* Stream, int32_t FileType) { return TryWICStream(Stream, FileType); });
  }
  TIEDetectionHooks& h = IEDetectionHooks();
  // Detection asks for the bridge's own rows only: an id without a row must not be answered.
  h.TryWICStream = [](TStream* Stream, int32_t FileType) {
    return IEWICBridgeReads(FileType) && TryWICStream(Stream, FileType);
  };
  h.GetWICFileImageCount = [](const std::string& FileName) { return GetWICFileImageCount(FileName, 0); };
}
