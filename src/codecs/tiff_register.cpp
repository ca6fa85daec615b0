// The TIFF codec's row of the format registry, its content tests and page counter for detection,
// and the metadata block reader of the parameter stream.
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/codecs_register.h"
#include "codecs/tiff.h"
#include "codecs/tiff_write.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/io_routines.h"

namespace {

// The parameter stream's metadata block is a one-directory TIFF structure: its page 0 is read,
// whatever page the parameters name.
void ReadMetadataBlock(TStream* Stream, TIOParams* Params) {
  const int32_t index = Params->TIFF_ImageIndex();
  Params->SetTIFF_ImageIndex(0);
  try {
    ReadTIFFStream(Stream, nullptr, Params, {.Preview = true, .IgnoreAlpha = true});
  } catch (...) {
    Params->SetTIFF_ImageIndex(index);
    throw;
  }
  Params->SetTIFF_ImageIndex(index);
}

} // namespace

void IETiffRegistryRead(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                        bool Preview) {
  TAbortFlagScope flag(Progress);
  // The page is turned upright here, after its alpha has joined it.
  const bool adjust = Params->TIFF_EnableAdjustOrientation();
  Params->SetTIFF_EnableAdjustOrientation(false);
  std::unique_ptr<TIEMask> mask;
  try {
    ReadTIFFStream(Stream, Bitmap, Params,
                   {.Preview = Preview,
                    .Progress = &Progress,
                    .AlphaChannel = &mask,
                    .TranslateBase = true,
                    .IgnoreAlpha = Preview});
  } catch (...) {
    Params->SetTIFF_EnableAdjustOrientation(adjust);
    throw;
  }
  Params->SetTIFF_EnableAdjustOrientation(adjust);
  if (Preview || !Bitmap) return;
  if (mask && !mask->Full() && mask->Width() == Bitmap->Width() && mask->Height() == Bitmap->Height())
    Bitmap->AlphaChannel()->CopyFromTIEMask(mask.get());
  if (adjust && !*Progress.Aborting) {
    IEAdjustEXIFOrientation(Bitmap, Params->TIFF_Orientation());
    Params->SetTIFF_Orientation(1);
  }
}

void IERegisterTiffCodec() {
  IESetFileFormatProcedures(iofTIFF, IETiffRegistryRead, IETiffRegistryWrite,
                            [](TStream* Stream, int32_t) { return TryTIFFStream(Stream); });
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryTIFFStream = [](TStream* Stream) { return TryTIFFStream(Stream); };
  h.TryTIFFRawStream = [](TStream* Stream) { return TryTIFFRawStream(Stream); };
  h.TryHDPStream = [](TStream* Stream) { return TryHDPStream(Stream); };
  h.GetTIFFImageCount = [](TStream* Stream) { return GetTIFFImageCount(Stream); };
  h.CopyTIFFPages = [](TStream* In, TStream* Out, const std::vector<int32_t>& Drop) {
    return IECopyTIFFPages(In, Out, Drop);
  };
}

TIOParamsMetadataCodec IETiffMetadataCodec() {
  return TIOParamsMetadataCodec{IETiffWriteMetadataBlock, ReadMetadataBlock};
}
