// JPEG 2000 writing on OpenJPEG.
#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/jpeg2000_format.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

using namespace j2kfmt;

namespace {

struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};
struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};

} // namespace

void WriteJ2KStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, int32_t Format) {
  TAbortFlagScope scope(Progress);
  TIEGlobalSettings* gs = GetGlobalSettings();
  if (gs->ActiveJPEG2000Engine() == ieenDLL)
    throw EIEJPEG2000Exception("A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) "
                               "was not found, or is outdated (Version expected: 7.1.0.0)");
  *Progress.Aborting = false;
  if (!Bitmap || Bitmap->IsEmpty()) {
    IEFail(Progress, "JPEG 2000: there is no image to write");
    return;
  }
  switch (Bitmap->PixelFormat()) {
  case ie1g:
    IOParams->SetBitsPerSample(1);
    IOParams->SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    break;
  case ie8g:
    IOParams->SetBitsPerSample(8);
    IOParams->SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    break;
  case ie16g:
    IOParams->SetBitsPerSample(16);
    IOParams->SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    break;
  case ie48RGB:
    // Colour of 16 bits a sample is written as such, not through an 8-bit view of it.
    IOParams->SetBitsPerSample(16);
    if (IOParams->J2000_ColorSpace() == ioJ2000_GRAYLEV) IOParams->SetJ2000_ColorSpace(ioJ2000_RGB);
    break;
  default:
    break;
  }
  // Formats other than these are written from an ie24RGB copy; alpha is merged onto white in
  // a copy too, so the caller's bitmap stays as it is.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = IEBitmapInFormat(Bitmap, {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}, ie24RGB, copy);
  if (src->HasAlphaChannel()) {
    if (!copy) copy = std::make_unique<TIEBitmap>(Bitmap);
    copy->RemoveAlphaChannel(true, TColor(0xFFFFFF));
    src = copy.get();
  }
  const TIEPixelFormat pf = src->PixelFormat();
  const bool grey = IOParams->J2000_ColorSpace() == ioJ2000_GRAYLEV;
  const int32_t bps = std::clamp(IOParams->BitsPerSample(), 1, 16);
  const uint32_t maxval = (1u << bps) - 1;
  const int32_t w = src->Width(), h = src->Height();
  const int32_t ncomp = grey ? 1 : 3;
  opj_image_cmptparm_t parms[3];
  std::memset(parms, 0, sizeof parms);
  for (int32_t c = 0; c < ncomp; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = uint32_t(w);
    parms[c].h = uint32_t(h);
    parms[c].prec = uint32_t(bps);
    parms[c].sgnd = 0;
  }
  std::unique_ptr<opj_image_t, TImageDeleter> image(
      opj_image_create(uint32_t(ncomp), parms, grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) {
    IEFail(Progress, "JPEG 2000: the encoder's image cannot be created");
    return;
  }
  image->x0 = image->y0 = 0;
  image->x1 = uint32_t(w);
  image->y1 = uint32_t(h);
  const int32_t rc = gs->RedToGrayCoef(), gc = gs->GreenToGrayCoef(), bc = gs->BlueToGrayCoef();
  Progress.per1 = h > 0 ? 100.0 / h : 0;
  Progress.val = 0;
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(src->GetScanLine(y));
    OPJ_INT32* d0 = image->comps[0].data + size_t(y) * size_t(w);
    if (grey) {
      for (int32_t x = 0; x < w; ++x) {
        uint32_t v;
        switch (pf) {
        case ie8g:
          v = row[x];
          if (bps != 8) v = uint32_t(IETrunc(double(v) / 255 * maxval));
          break;
        case ie16g:
          v = reinterpret_cast<const uint16_t*>(row)[x];
          if (bps != 16) v = uint32_t(IETrunc(double(v) / 65535 * maxval));
          break;
        case ie24RGB: {
          const uint8_t* p = row + 3 * x;
          const int32_t g = (p[2] * rc + p[1] * gc + p[0] * bc) / 100;
          v = uint32_t(IETrunc(double(g) / 255 * maxval));
          break;
        }
        case ie48RGB: {
          const auto* p = reinterpret_cast<const uint16_t*>(row) + 3 * x;
          const int64_t g = (int64_t(p[2]) * rc + int64_t(p[1]) * gc + int64_t(p[0]) * bc) / 100;
          v = uint32_t(IETrunc(double(g) / 65535 * maxval));
          break;
        }
        default:
          v = (row[x >> 3] & (0x80 >> (x & 7))) ? 1u : 0u;
          if (bps != 1 && v) v = maxval;
          break;
        }
        d0[x] = OPJ_INT32(std::min(v, maxval));
      }
    } else {
      OPJ_INT32* d1 = image->comps[1].data + size_t(y) * size_t(w);
      OPJ_INT32* d2 = image->comps[2].data + size_t(y) * size_t(w);
      for (int32_t x = 0; x < w; ++x) {
        uint32_t r, g, b;
        if (pf == ie48RGB) {
          const auto* p = reinterpret_cast<const uint16_t*>(row) + 3 * x;
          r = uint32_t(IETrunc(double(p[2]) * maxval / 65535));
          g = uint32_t(IETrunc(double(p[1]) * maxval / 65535));
          b = uint32_t(IETrunc(double(p[0]) * maxval / 65535));
        } else if (pf == ie24RGB) {
          const uint8_t* p = row + 3 * x;
          r = uint32_t(p[2] * maxval / 255);
          g = uint32_t(p[1] * maxval / 255);
          b = uint32_t(p[0] * maxval / 255);
        } else {
          // Grey formats written as colour.
          uint32_t v = pf == ie16g ? uint32_t(reinterpret_cast<const uint16_t*>(row)[x]) * maxval / 65535
                       : pf == ie8g ? uint32_t(row[x]) * maxval / 255
                                    : ((row[x >> 3] & (0x80 >> (x & 7))) ? maxval : 0u);
          r = g = b = v;
        }
        d0[x] = OPJ_INT32(r);
        d1[x] = OPJ_INT32(g);
        d2[x] = OPJ_INT32(b);
      }
    }
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(y * Progress.per1)), last)) break;
  }
  // An abort still writes what was filled: the image is encoded.
  const bool aborted = *Progress.Aborting;
  *Progress.Aborting = false;

  opj_cparameters_t cp;
  opj_set_default_encoder_parameters(&cp);
  const double rate = IOParams->J2000_Rate();
  cp.tcp_numlayers = 1;
  cp.cp_disto_alloc = 1;
  if (rate >= 1.0 || rate <= 0) {
    cp.irreversible = 0;
    cp.tcp_rates[0] = 0; // lossless
  } else {
    cp.irreversible = 1;
    cp.tcp_rates[0] = float(1.0 / rate);
  }
  cp.prog_order = IOParams->J2000_ScalableBy() == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  cp.tcp_mct = ncomp == 3 ? 1 : 0;
  // Small images cannot hold the default six resolution levels.
  int32_t levels = 6;
  while (levels > 1 && ((w >> (levels - 1)) < 1 || (h >> (levels - 1)) < 1))
    --levels;
  cp.numresolution = levels;
  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(opj_create_compress(Format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  TMessages msgs;
  bool ok = codec != nullptr;
  if (ok) {
    AttachMessages(codec.get(), msgs);
    ok = opj_setup_encoder(codec.get(), &cp, image.get());
  }
  {
    TIEBufferedWriteStream out(Stream, kBufferSize);
    std::unique_ptr<opj_stream_t, TStreamDeleter> os(ok ? CreateWriteStream(&out) : nullptr);
    ok = ok && os && opj_start_compress(codec.get(), image.get(), os.get()) && opj_encode(codec.get(), os.get()) &&
         opj_end_compress(codec.get(), os.get());
    os.reset();
    out.Flush();
  }
  if (!ok) IEFail(Progress, "JPEG 2000: the image cannot be encoded (" + msgs.LastError + ")");
  if (aborted) *Progress.Aborting = true;
}
