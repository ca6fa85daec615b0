// The codec bridge's rows of the format registry and its detection hooks.
#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "codecs/extra/wic.h"
#include "core/file_types.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"

bool IEWICBridgeReads(int32_t FileType) {
  if (FileType == iofHEIF) return IEHEIFDecoderAvailable();
  return FileType == iofHDP || FileType == iofDDS || FileType == iofWEBP ||
         (FileType == iofWIC && IEImageMagickAvailable());
}

namespace {

void readBridge(int32_t Id, TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                bool Preview) {
  // The parameters-only form may come without a bitmap: the frame is decoded into a scratch one.
  TIEBitmap scratch;
  ReadWICStream(Stream, Id, Bitmap ? Bitmap : &scratch, Params, Progress, Preview);
}

// The registry's writer takes any bitmap: formats the encoders have no layout for go through a
// 24-bit copy (WriteWICStream itself refuses them).
void writeBridge(int32_t Id, TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
  const TIEPixelFormat f = Bitmap ? Bitmap->PixelFormat() : ieNull;
  if (!Bitmap || f == ie1g || f == ie8g || f == ie16g || f == ie24RGB || f == ie32RGB || f == ieCMYK || f == ie48RGB) {
    WriteWICStream(Stream, Id, Bitmap, Params, Progress);
    return;
  }
  TIEBitmap copy(Bitmap);
  copy.SetPixelFormat(ie24RGB);
  WriteWICStream(Stream, Id, &copy, Params, Progress);
}

} // namespace

void IERegisterWICCodec() {
  IEAppendWICFormats(IEWICBridgeReads);
  for (int32_t id : {iofHDP, iofDDS, iofHEIF, iofWEBP, iofWIC}) {
    if (!IEFindFileFormatInfo(id)) continue;
    TIEWriteImageStream write;
    if (id == iofDDS || id == iofHDP)
      write = [id](TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
        writeBridge(id, Stream, Bitmap, Params, Progress);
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
