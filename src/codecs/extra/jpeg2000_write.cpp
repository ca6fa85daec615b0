// JPEG 2000 writing on OpenJPEG.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_convert_copy.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/jpeg2000_format.h"
#include "codecs/sample_form.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

using namespace j2kfmt;

namespace {

using TImagePtr = std::unique_ptr<opj_image_t, TImageDeleter>;

// V of the range 0..From in the range 0..To, rounded to nearest. Narrowing so undoes the reader's
// widening (V x 65535 / (2^bits - 1), rounded): a sample read from a file comes back as it was.
inline uint32_t Rescale(uint64_t V, uint64_t From, uint64_t To) { return uint32_t((V * To * 2 + From) / (From * 2)); }

// The depth 16-bit grey is written in: the parameters' depth of 9 to 15 bits when the caller set
// it, or when a load left it and every sample is one of that depth widened (the samples read, or
// none finer); else 16 bits, which keep every sample.
int32_t GreyDepthOf16(TIEBitmap* Bitmap, const TIOParams* IOParams) {
  const int32_t bits = IOParams->BitsPerSample();
  if (bits < 9 || bits > 15) return 16;
  if (!IEMayWidenSampleForm(IOParams)) return bits;
  const uint32_t max = (1u << bits) - 1;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    const auto* row = static_cast<const uint16_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < Bitmap->Width(); ++x)
      if (Rescale(Rescale(row[x], 65535, max), max, 65535) != row[x]) return 16;
  }
  return bits;
}

// The sample size and colour space stated in the parameters, for the formats written as they are
// (a form a load left stays marked so); others keep the parameters' form unless a load left it.
void SetSampleParams(TIOParams* IOParams, TIEBitmap* Bitmap) {
  switch (Bitmap->PixelFormat()) {
  case ie1g:
    IEAdjustSampleForm(IOParams, 1, IOParams->SamplesPerPixel());
    IOParams->SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    break;
  case ie8g:
    IEAdjustSampleForm(IOParams, 8, IOParams->SamplesPerPixel());
    IOParams->SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    break;
  case ie16g:
    IEAdjustSampleForm(IOParams, GreyDepthOf16(Bitmap, IOParams), IOParams->SamplesPerPixel());
    IOParams->SetJ2000_ColorSpace(ioJ2000_GRAYLEV);
    break;
  case ie48RGB:
    // Colour of 16 bits a sample is written as such, not through an 8-bit view of it.
    IEAdjustSampleForm(IOParams, 16, IOParams->SamplesPerPixel());
    if (IOParams->J2000_ColorSpace() == ioJ2000_GRAYLEV) IOParams->SetJ2000_ColorSpace(ioJ2000_RGB);
    break;
  default: {
    // A form left by loading another file: samples of the bits the image holds, colour kept.
    const TIEWriteForm form = IEWriteForm(Bitmap, IOParams, TIEFormatRoom{});
    if (!form.Widened) break;
    IEAdjustSampleForm(IOParams, form.BitsPerSample, form.SamplesPerPixel);
    if (form.SamplesPerPixel > 1 && IOParams->J2000_ColorSpace() == ioJ2000_GRAYLEV)
      IOParams->SetJ2000_ColorSpace(ioJ2000_RGB);
    break;
  }
  }
}

// The bitmap the samples are taken from: formats other than these are written from an ie24RGB
// copy; alpha is merged onto white in a copy too, so the caller's bitmap stays as it is.
TIEBitmap* WritableBitmap(TIEBitmap* Bitmap, std::unique_ptr<TIEBitmap>& Copy) {
  TIEBitmap* src = IEBitmapInFormat(Bitmap, {ie1g, ie8g, ie16g, ie24RGB, ie48RGB}, ie24RGB, Copy);
  if (src->HasAlphaChannel()) {
    if (!Copy) Copy = std::make_unique<TIEBitmap>(Bitmap);
    Copy->RemoveAlphaChannel(true, TColor(0xFFFFFF));
    src = Copy.get();
  }
  return src;
}

// An image of Count unsigned components of Bits bits, grey (one) or sRGB (three).
TImagePtr CreateImage(int32_t Width, int32_t Height, int32_t Count, int32_t Bits) {
  opj_image_cmptparm_t parms[3];
  std::memset(parms, 0, sizeof parms);
  for (int32_t c = 0; c < Count; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = uint32_t(Width);
    parms[c].h = uint32_t(Height);
    parms[c].prec = uint32_t(Bits);
    parms[c].sgnd = 0;
  }
  TImagePtr image(
      OpenJPEG().opj_image_create(uint32_t(Count), parms, Count == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (image) {
    image->x0 = image->y0 = 0;
    image->x1 = uint32_t(Width);
    image->y1 = uint32_t(Height);
  }
  return image;
}

// How the samples of one row are scaled into the image's components.
struct TSampleScale {
  TIEPixelFormat Format;
  int32_t Bits;
  uint32_t MaxVal;          // the largest sample of Bits bits
  int32_t Red, Green, Blue; // the settings' grey coefficients (per cent)
};

// One row as grey samples: colour through the grey coefficients, every value scaled to the
// sample size.
void FillGreyRow(const uint8_t* Row, int32_t Width, const TSampleScale& S, OPJ_INT32* D) {
  const int32_t bps = S.Bits;
  const uint32_t maxval = S.MaxVal;
  for (int32_t x = 0; x < Width; ++x) {
    uint32_t v;
    switch (S.Format) {
    case ie8g:
      v = Rescale(Row[x], 255, maxval);
      break;
    case ie16g:
      v = Rescale(reinterpret_cast<const uint16_t*>(Row)[x], 65535, maxval);
      break;
    case ie24RGB: {
      const uint8_t* p = Row + 3 * x;
      const int32_t g = (p[2] * S.Red + p[1] * S.Green + p[0] * S.Blue) / 100;
      v = Rescale(uint32_t(std::clamp(g, 0, 255)), 255, maxval);
      break;
    }
    case ie48RGB: {
      const auto* p = reinterpret_cast<const uint16_t*>(Row) + 3 * x;
      // ie48RGB words run red, green, blue.
      const int64_t g = (int64_t(p[0]) * S.Red + int64_t(p[1]) * S.Green + int64_t(p[2]) * S.Blue) / 100;
      v = Rescale(uint64_t(std::clamp<int64_t>(g, 0, 65535)), 65535, maxval);
      break;
    }
    default:
      v = (Row[x >> 3] & (0x80 >> (x & 7))) ? 1u : 0u;
      if (bps != 1 && v) v = maxval;
      break;
    }
    D[x] = OPJ_INT32(std::min(v, maxval));
  }
}

// One row as red, green and blue samples scaled to the sample size (grey formats give three equal
// ones).
void FillColourRow(const uint8_t* Row, int32_t Width, const TSampleScale& S, OPJ_INT32* D0, OPJ_INT32* D1,
                   OPJ_INT32* D2) {
  const TIEPixelFormat pf = S.Format;
  const uint32_t maxval = S.MaxVal;
  for (int32_t x = 0; x < Width; ++x) {
    uint32_t r, g, b;
    if (pf == ie48RGB) {
      const auto* p = reinterpret_cast<const uint16_t*>(Row) + 3 * x;
      r = Rescale(p[0], 65535, maxval);
      g = Rescale(p[1], 65535, maxval);
      b = Rescale(p[2], 65535, maxval);
    } else if (pf == ie24RGB) {
      const uint8_t* p = Row + 3 * x;
      r = Rescale(p[2], 255, maxval);
      g = Rescale(p[1], 255, maxval);
      b = Rescale(p[0], 255, maxval);
    } else {
      // Grey formats written as colour.
      uint32_t v = pf == ie16g  ? Rescale(reinterpret_cast<const uint16_t*>(Row)[x], 65535, maxval)
                   : pf == ie8g ? Rescale(Row[x], 255, maxval)
                                : ((Row[x >> 3] & (0x80 >> (x & 7))) ? maxval : 0u);
      r = g = b = v;
    }
    D0[x] = OPJ_INT32(r);
    D1[x] = OPJ_INT32(g);
    D2[x] = OPJ_INT32(b);
  }
}

// The image's components filled from the bitmap's rows, with progress; false once aborted.
bool FillImage(opj_image_t* Image, TIEBitmap* Src, const TSampleScale& S, TProgressRec& Progress) {
  const int32_t w = Src->Width(), h = Src->Height();
  const bool grey = Image->numcomps == 1;
  Progress.per1 = h > 0 ? 100.0 / h : 0;
  Progress.val = 0;
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(Src->GetScanLine(y));
    const size_t at = size_t(y) * size_t(w);
    if (grey)
      FillGreyRow(row, w, S, Image->comps[0].data + at);
    else
      FillColourRow(row, w, S, Image->comps[0].data + at, Image->comps[1].data + at,
                    Image->comps[2].data + at);
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(y * Progress.per1)), last)) return false;
  }
  return true;
}

// One quality layer: lossless at rates of 1 and above (or none, or when Exact), else irreversible
// at that rate;
// as many resolution levels as the size holds, up to six.
opj_cparameters_t EncoderParameters(TIOParams* IOParams, int32_t Components, int32_t Width, int32_t Height,
                                    bool Exact = false) {
  opj_cparameters_t cp;
  OpenJPEG().opj_set_default_encoder_parameters(&cp);
  const double rate = IOParams->J2000_Rate();
  cp.tcp_numlayers = 1;
  cp.cp_disto_alloc = 1;
  if (rate >= 1.0 || rate <= 0 || Exact) {
    cp.irreversible = 0;
    cp.tcp_rates[0] = 0; // lossless
  } else {
    cp.irreversible = 1;
    cp.tcp_rates[0] = float(1.0 / rate);
  }
  cp.prog_order = IOParams->J2000_ScalableBy() == ioJ2000_Resolution ? OPJ_RLCP : OPJ_LRCP;
  cp.tcp_mct = Components == 3 ? 1 : 0;
  // Small images cannot hold the default six resolution levels.
  int32_t levels = 6;
  while (levels > 1 && ((Width >> (levels - 1)) < 1 || (Height >> (levels - 1)) < 1))
    --levels;
  cp.numresolution = levels;
  return cp;
}

// The image encoded onto the stream as JP2 (Format 0) or a bare codestream. Whether it was; the
// encoder's last message goes to Error when it was not.
bool EncodeImage(TStream* Stream, opj_image_t* Image, opj_cparameters_t& Params, int32_t Format,
                 std::string& Error) {
  const TIEJPEG2000Module& opj = OpenJPEG();
  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(
      opj.opj_create_compress(Format == 0 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  TMessages msgs;
  bool ok = codec != nullptr;
  if (ok) {
    AttachMessages(codec.get(), msgs);
    ok = opj.opj_setup_encoder(codec.get(), &Params, Image);
  }
  TIEBufferedWriteStream out(Stream, kBufferSize);
  std::unique_ptr<opj_stream_t, TStreamDeleter> os(ok ? CreateWriteStream(&out) : nullptr);
  ok = ok && os && opj.opj_start_compress(codec.get(), Image, os.get()) &&
       opj.opj_encode(codec.get(), os.get()) && opj.opj_end_compress(codec.get(), os.get());
  os.reset();
  out.Flush();
  if (!ok) Error = msgs.LastError;
  return ok;
}

// The bytes a rate below 1 allows: OpenJPEG turns the ratio into a byte budget per tile, the raw
// size (components x precision x area / 8) divided by the ratio, less its estimate of the headers,
// and never under 30 bytes. Irreversible coding then keeps the coding passes that fit.
double ByteBudget(const opj_image_t& Image, double Rate) {
  const double area = double(Image.x1 - Image.x0) * double(Image.y1 - Image.y0);
  return double(Image.numcomps) * Image.comps[0].prec * area / 8 * Rate;
}

// OpenJPEG overshoots its budget by the part of the headers it does not foresee, a few dozen
// bytes; a stream beyond a quarter more is one whose headers and least data the budget could not
// hold (a tiny image), and what it kept of the samples is noise.
constexpr double kOverBudget = 1.25;
// A binding budget is filled to within a few per cent; a stream under 90 % of it kept every coding
// pass, and what is lost is lost to the irreversible transform itself, which cannot hold samples
// of one bit (or any image at full quality).
constexpr double kUnusedBudget = 0.9;

// The image encoded irreversibly at Rate, unless the byte budget cannot hold it that way: a
// stream far over the budget, or one that left it unused while the reversible stream fits in
// it, gives way to the reversible (exact) stream. The encoder takes the samples out of the image
// it codes, so Again makes the image anew for a second coding. Whether the encoding succeeded;
// the reason goes to Error when it did not.
bool EncodeWithinBudget(TStream* Stream, TImagePtr Image, const std::function<TImagePtr()>& Again,
                        opj_cparameters_t Params, opj_cparameters_t ExactParams, int32_t Format, double Rate,
                        std::string& Error) {
  const double budget = ByteBudget(*Image, Rate);
  TMemoryStream lossy;
  if (!EncodeImage(&lossy, Image.get(), Params, Format, Error)) return false;
  const double size = double(lossy.Size());
  TMemoryStream* chosen = &lossy;
  TMemoryStream exact;
  if (size > budget * kOverBudget || size < budget * kUnusedBudget) {
    const TImagePtr again = Again();
    if (!again) {
      Error = "the encoder's image cannot be created";
      return false;
    }
    if (!EncodeImage(&exact, again.get(), ExactParams, Format, Error)) return false;
    if (size > budget * kOverBudget || double(exact.Size()) <= budget) chosen = &exact;
  }
  try {
    Stream->WriteBuffer(chosen->Memory(), chosen->Size());
  } catch (const EIEException& e) {
    Error = e.what();
    return false;
  }
  return true;
}

} // namespace

void WriteJ2KStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                    int32_t Format) {
  TAbortFlagScope scope(Progress);
  TIEGlobalSettings* gs = GetGlobalSettings();
  if (gs->ActiveJPEG2000Engine() == ieenDLL)
    throw EIEJPEG2000Exception(
        "A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) "
        "was not found, or is outdated (Version expected: 7.1.0.0)");
  *Progress.Aborting = false;
  if (!Bitmap || Bitmap->IsEmpty()) {
    IEFail(Progress, "JPEG 2000: there is no image to write");
    return;
  }
  SetSampleParams(IOParams, Bitmap);
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = WritableBitmap(Bitmap, copy);
  const bool grey = IOParams->J2000_ColorSpace() == ioJ2000_GRAYLEV;
  const int32_t bps = std::clamp(IOParams->BitsPerSample(), 1, 16);
  const int32_t w = src->Width(), h = src->Height();
  const int32_t ncomp = grey ? 1 : 3;
  TImagePtr image = CreateImage(w, h, ncomp, bps);
  if (!image) {
    IEFail(Progress, "JPEG 2000: the encoder's image cannot be created");
    return;
  }
  const TSampleScale scale{.Format = src->PixelFormat(),
                           .Bits = bps,
                           .MaxVal = (1u << bps) - 1,
                           .Red = gs->RedToGrayCoef(),
                           .Green = gs->GreenToGrayCoef(),
                           .Blue = gs->BlueToGrayCoef()};
  FillImage(image.get(), src, scale, Progress);
  // An abort still writes what was filled: the image is encoded.
  const bool aborted = *Progress.Aborting;
  *Progress.Aborting = false;
  opj_cparameters_t cp = EncoderParameters(IOParams, ncomp, w, h);
  auto again = [&] {
    TImagePtr i = CreateImage(w, h, ncomp, bps);
    bool quietAbort = false;
    TProgressRec quiet;
    quiet.Aborting = &quietAbort;
    if (i) FillImage(i.get(), src, scale, quiet);
    return i;
  };
  std::string error;
  const bool ok = cp.irreversible ? EncodeWithinBudget(Stream, std::move(image), again, cp,
                                                       EncoderParameters(IOParams, ncomp, w, h, true), Format,
                                                       IOParams->J2000_Rate(), error)
                                  : EncodeImage(Stream, image.get(), cp, Format, error);
  if (!ok) IEFail(Progress, "JPEG 2000: the image cannot be encoded (" + error + ")");
  if (aborted) *Progress.Aborting = true;
}
