// The icon and cursor rows of the format registry and their detection hooks: what the I/O
// component's fixed procedure form needs around the readers and the icon writer.
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/mask.h"
#include "codecs/codecs_register.h"
#include "codecs/ico.h"
#include "codecs/sample_form.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"

namespace {

// A mask the reader returns goes into the bitmap's alpha channel.
void takeMask(TIEBitmap* Bitmap, std::unique_ptr<TIEMask>& Mask, bool Preview) {
  if (Mask && Bitmap && !Preview) Bitmap->AlphaChannel()->CopyFromTIEMask(Mask.get());
}

void readICO(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TIEMask> mask;
  ReadICOStream(Stream, Bitmap, IOParams,
                {.ParamsOnly = Preview, .Progress = &Progress, .AlphaMask = &mask, .IgnoreAlpha = Preview});
  takeMask(Bitmap, mask, Preview);
}

void readCUR(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview) {
  std::unique_ptr<TIEMask> mask;
  ReadCURStream(Stream, Bitmap, IOParams,
                {.ParamsOnly = Preview, .Progress = &Progress, .AlphaMask = &mask, .IgnoreAlpha = Preview});
  takeMask(Bitmap, mask, Preview);
}

// The icon writer as the I/O component calls it: the leading ICO_Sizes entries with a width
// (up to 32) and as many ICO_BitCount entries, from a 1-bit or 24-bit image. Without any size
// it writes one icon of the image's own size and bit count (32 with transparency), as the
// component's icon save does.
void writeICO(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  if (!Bitmap || !IOParams) throw EIEException("ICO: nothing to write");
  std::vector<TSize> sizes;
  std::vector<int32_t> bits;
  const TIOICOSizes& all = IOParams->ICO_Sizes();
  for (size_t i = 0; i < all.size() && all[i].cx >= 1; ++i) {
    sizes.push_back(all[i]);
    bits.push_back(IOParams->ICO_BitCount()[i]);
  }
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = IEBitmapInFormat(Bitmap, {ie1g, ie24RGB}, ie24RGB, copy);
  if (GetGlobalSettings()->AutoSetBitDepth()) IOParams->UpdateBPSAndSPP(src->PixelFormat());
  if (sizes.empty()) {
    sizes.push_back(TSize{src->Width(), src->Height()});
    // Colour with transparency takes 32 bits: an AND mask holds none of its levels.
    bits.push_back(src->PixelFormat() == ie24RGB && IEAlphaInUse(src) ? 32 : src->BitCount());
  }
  WriteICOStream(Stream, src, IOParams, Progress, sizes, bits);
}

} // namespace

void IERegisterIcoCodec() {
  IESetFileFormatProcedures(iofICO, readICO, writeICO, [](TStream* s, int32_t) { return TryICOStream(s); });
  IESetFileFormatProcedures(iofCUR, readCUR, nullptr, [](TStream* s, int32_t) { return TryCURStream(s); });
  TIEDetectionHooks& h = IEDetectionHooks();
  h.TryICOStream = TryICOStream;
  h.TryCURStream = TryCURStream;
  h.GetICOImageCount = GetICOImageCount;
  h.GetCURImageCount = GetCURImageCount;
}
