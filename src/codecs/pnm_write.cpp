// PBM/PGM/PPM writer: the binary variants "P4", "P5" (8 or 16 bits) and "P6".
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "bitmap/color_convert.h"
#include "codecs/pnm.h"
#include "codecs/sample_form.h"
#include "core/rounding.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace {

// Writes a bitmap as a binary PBM, PGM or PPM stream. One variant is picked first from the sample
// form and pixel format, and that value then steers the header text, the row size and the way each
// row is packed. The bitmap, or a converted copy when its format does not suit the variant, is
// walked scanline by scanline through a single reused row buffer. A failed write is recorded in
// the shared abort flag, which is looked at once after the last row.
enum TVariant { vNone, vP4, vP5, vP5Wide16, vP6Wide24, vP6Wide48, vP6 };

// The order of the tests decides. An ie24RGB bitmap gives vP5 at 8 bits x 1, vP6Wide24 at 16 x 3,
// and falls through to vP6 for other forms such as 16 x 1. The 16-bit variants are returned only
// for the pixel format their rows read, so they need no conversion later.
TVariant ChooseVariant(TIEBitmap* B, TIOParams* P) {
  // A form left by loading another file: a colour image stays colour ("P6"), a grey one keeps
  // its levels ("P5"); no palette, no alpha.
  const TIEWriteForm form = IEWriteForm(B, P, TIEFormatRoom{});
  const int32_t bps = form.BitsPerSample, spp = form.SamplesPerPixel;
  const TIEPixelFormat pf = B->PixelFormat();
  if ((bps == 1 && spp == 1) || pf == ie1g) return vP4;
  if (pf == ie16g && bps == 16) return vP5Wide16;
  if (bps == 8 && spp == 1) return vP5;
  if (bps == 16 && spp == 3 && pf == ie24RGB) return vP6Wide24;
  if (pf == ie48RGB) return vP6Wide48;
  if ((bps == 8 && spp == 3) || pf == ie24RGB) return vP6;
  return vNone;
}

// Writes Count bytes in pieces the stream helper takes.
void SafeWrite(TStream* S, bool& Aborting, const void* Buffer, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Buffer);
  while (Count > 0) {
    // The helper gets a 32-bit count, so a larger block is split: 2.5 GiB goes out as 1, 1 and 0.5
    // GiB.
    const int32_t n = int32_t(std::min<int64_t>(Count, 1 << 30));
    IESafeStreamWrite(S, Aborting, p, n);
    p += n;
    Count -= n;
  }
}

// Comments sit between the magic and the width, clear of the raster. One comment on a 3 x 2 bitmap
// gives "P4 ", a line break, "# text", then "3 2". The closing line break is the single separator
// byte a reader consumes before the pixel data.
std::string Header(TVariant V, TIEBitmap* B, TIOParams* P) {
  std::string comments;
  TStrings* lines = P->PXM_Comments();
  for (int32_t i = 0; i < lines->Count(); ++i)
    comments += "\n# " + lines->Strings(i) + "\n";
  const char* magic = V == vP4 ? "P4 " : (V == vP5 || V == vP5Wide16 ? "P5 " : "P6 ");
  std::string h = magic + comments + std::to_string(B->Width()) + " " + std::to_string(B->Height());
  if (V == vP5 || V == vP6) h += " 255";
  if (V == vP5Wide16 || V == vP6Wide24 || V == vP6Wide48) h += " 65535";
  return h + "\n";
}

// One row of the file from one scanline of Work (already in the format the variant reads).
void BuildRow(TVariant V, TIEBitmap* Work, TIOParams* P, int32_t y, std::vector<uint8_t>& Row) {
  const int32_t w = Work->Width();
  const void* src = Work->GetScanLine(y);
  uint8_t* d = Row.data();
  switch (V) {
  case vP4: {
    const auto* s = static_cast<const uint8_t*>(src);
    // A set bit is white in ie1g but black in the file, so 0xF0 becomes 0x0F; the unused bits of
    // the last byte are flipped too.
    for (size_t i = 0; i < Row.size(); ++i)
      d[i] = uint8_t(~s[i]);
    break;
  }
  case vP5:
    if (Work->PixelFormat() == ie8g)
      std::copy_n(static_cast<const uint8_t*>(src), w, d);
    else
      DefaultConvertColor(src, iecmsBGR, d, iecmsGray8, w, P);
    break;
  case vP5Wide16: {
    const auto* s = static_cast<const uint16_t*>(src);
    for (int32_t x = 0; x < w; ++x)
      IEPutBE16(d + 2 * x, s[x]);
    break;
  }
  case vP6Wide24: {
    const auto* s = static_cast<const TRGB*>(src);
    for (int32_t x = 0; x < w; ++x, d += 6) {
      // 257 spreads 0..255 exactly over 0..65535: 255 gives 65535 and 128 gives 0x8080.
      IEPutBE16(d, uint16_t(s[x].r * 257));
      IEPutBE16(d + 2, uint16_t(s[x].g * 257));
      IEPutBE16(d + 4, uint16_t(s[x].b * 257));
    }
    break;
  }
  case vP6Wide48: {
    const auto* s = static_cast<const uint16_t*>(src);
    // The words are already in red, green, blue order; only the byte order may change.
    for (int64_t i = 0; i < int64_t(w) * 3; ++i)
      IEPutBE16(d + 2 * i, s[i]);
    break;
  }
  default: {
    const auto* s = static_cast<const TRGB*>(src);
    for (int32_t x = 0; x < w; ++x, d += 3) {
      d[0] = s[x].r;
      d[1] = s[x].g;
      d[2] = s[x].b;
    }
    break;
  }
  }
}

// Must agree with what BuildRow stores, since it sizes that buffer. Ten pixels take 2 bytes as vP4
// and 60 in the default case, 16-bit colour.
int64_t RowBytes(TVariant V, int64_t Width) {
  switch (V) {
  case vP4:
    return (Width + 7) / 8;
  case vP5:
    return Width;
  case vP5Wide16:
    return Width * 2;
  case vP6:
    return Width * 3;
  default:
    return Width * 6;
  }
}

} // namespace

void WritePXMStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  bool ownFlag = false;
  bool& aborting = Progress.Aborting ? *Progress.Aborting : ownFlag;
  if (!Stream || !Bitmap || !IOParams || Bitmap->IsEmpty()) {
    aborting = true;
    throw EIEException("PXM: there is no image to write");
  }
  const TVariant v = ChooseVariant(Bitmap, IOParams);
  if (v == vNone) {
    aborting = true;
    throw EIEException("PXM: no variant for " + std::to_string(IOParams->BitsPerSample()) + " bits and " +
                       std::to_string(IOParams->SamplesPerPixel()) + " samples of this pixel format");
  }
  // The rows read ie1g (P4), ie8g or ie24RGB (P5) and ie24RGB (P6); other formats go through a copy.
  TIEBitmap* work = Bitmap;
  // Owns the converted bitmap that work may point to, so it has to outlive the row loop.
  std::unique_ptr<TIEBitmap> copy;
  if (v == vP4)
    work = IEBitmapInFormat(Bitmap, {ie1g}, ie1g, copy);
  else if (v == vP5)
    work = IEBitmapInFormat(Bitmap, {ie8g, ie24RGB}, ie24RGB, copy);
  else if (v == vP6)
    work = IEBitmapInFormat(Bitmap, {ie24RGB}, ie24RGB, copy);

  Progress.per1 = 100.0 / double(work->Height());
  Progress.val = 0;
  const std::string header = Header(v, work, IOParams);
  SafeWrite(Stream, aborting, header.data(), int64_t(header.size()));
  std::vector<uint8_t> row(size_t(RowBytes(v, work->Width())));
  for (int32_t y = 0; y < work->Height(); ++y) {
    BuildRow(v, work, IOParams, y, row);
    SafeWrite(Stream, aborting, row.data(), int64_t(row.size()));
    ++Progress.val;
    IEDoProgress(Progress, int32_t(IETrunc(double(Progress.val) * Progress.per1)));
  }
  if (aborting) IEFailReason(Progress, "PXM: the stream did not take all the data written");
}
