/*
 * Reads JPEG datastreams with the IJG decoders of a separately loaded module, covering 12-bit
 * lossy, 2- to 16-bit lossless and plain 8-bit images. The three public readers differ just in the
 * options they hand to ReadStream, which loads the rest of the stream into memory, parses the
 * frame header, fills the parameters, decodes and then lays the samples out in the bitmap.
 * IEDecodeJpegSamples can also be called alone: it delivers interleaved 16-bit samples whatever
 * the precision, and gives most refusals as a text in Why. The module back end is shared by all
 * calls and is loaded on the first decode, so reading parameters alone doesn't need it.
 */
#include "codecs/jpeg_high_precision.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "bitmap/bitmap.h"
#include "codecs/jpeg_format.h"
#include "codecs/jpeg_ijg_module.h"
#include "codecs/jpeg_tools.h"
#include "core/image_size_limit.h"
#include "core/resolution.h"
#include "io/io_params.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// ---- Markers ----

bool ParseMarkers(const uint8_t* d, size_t n, TIEJpegFrameHeader& h) {
  // Walks the segments from SOI to the first frame header. A JFIF density is picked up on the way,
  // so h may be partly filled even when the result is false.
  if (n < 4 || d[0] != 0xFF || d[1] != kJpegSOI) return false;
  size_t i = 2;
  while (i + 4 <= n) {
    if (d[i] != 0xFF) return false;
    uint8_t m = d[++i];
    // A marker may be preceded by extra 0xFF fill bytes: FF FF C0 is read as marker C0.
    while (m == 0xFF && i + 1 < n)
      m = d[++i];
    ++i;
    // Scan data or the end of the image before any frame header means there are no dimensions to
    // report.
    if (m == kJpegEOI || m == kJpegSOS) return false;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue; // no segment
    if (i + 2 > n) return false;
    const size_t len = IEGetBE16(d + i);
    if (len < 2 || i + len > n) return false;
    const uint8_t* s = d + i + 2;
    const size_t sn = len - 2;
    if (IsJpegFrameHeader(m)) {
      if (sn < 6) return false;
      h.Marker = m;
      h.Precision = s[0];
      h.Height = IEGetBE16(s + 1);
      h.Width = IEGetBE16(s + 3);
      h.Components = s[5];
      // Each component has a 3-byte entry after the six fixed bytes, so three components need at
      // least 15 bytes.
      return sn >= size_t(6 + 3 * h.Components);
    }
    // The five bytes compared include the zero after "JFIF". The version takes the next two, which
    // puts the unit at 7 and the densities at 8 and 10.
    if (m == kJpegAPP0 && sn >= 12 && std::memcmp(s, "JFIF", 5) == 0) {
      h.DensityUnit = s[7];
      h.XDensity = IEGetBE16(s + 8);
      h.YDensity = IEGetBE16(s + 10);
    }
    // The length counts its own two bytes and i stands on them, so this lands on the next marker's
    // 0xFF.
    i += len;
  }
  return false;
}

// ---- The IJG decoders ----

// dcmtk's decoders live in the module pixmora-jpeg-ijg.so (codecs/jpeg_ijg_module.h), loaded with
// the first datastream decoded.
TIEModuleBackEnd<TIEJpegIJGModule> gIJG("JPEG IJG",
                                        "JPEG: the 12-bit and lossless decoders are not available");

// ---- Into a bitmap ----

enum class TRange { Delivered, Full16 };

// The samples' value scaled from Bits bits to 16 (Full16) or kept (Delivered).
inline uint16_t To16(uint32_t v, int32_t Bits, TRange Range) {
  // Delivered keeps a 12-bit 4095 as 4095 in the 16-bit word; Full16 stretches it to 65535.
  if (Range == TRange::Delivered || Bits >= 16) return uint16_t(v);
  const uint32_t top = (1u << Bits) - 1;
  // Rounded to nearest, with values above the range clamped: at 12 bits 2048 gives (2048 * 65535 +
  // 2047) / 4095 = 32776. At most 15 bits reach this line, so the product fits in 32 bits.
  return uint16_t((std::min(v, top) * 65535u + top / 2) / top);
}
// Scales whatever the TRange, since a byte cannot hold a deeper sample as delivered: at 12 bits
// 4095 becomes 255 and 2048 becomes 128.
inline uint8_t To8(uint32_t v, int32_t Bits) {
  if (Bits == 8) return uint8_t(v);
  const uint32_t top = (1u << Bits) - 1;
  return uint8_t((std::min(v, top) * 255u + top / 2) / top);
}

struct TReadSetup {
  bool Twelve;          // the 12-bit twin: 16-bit native formats
  // When false, every image ends as ie24RGB: grey is expanded and CMYK is converted after the
  // fill.
  bool NativePixelFormat;
  TRange Range;
  bool ParamsOnly;
  bool ByPrecision = false; // the file reader: the 12-bit twin above 8 bits, else the 8-bit one
};

// Works from the header alone and runs before decoding, so the parameters are set even if the
// decoder then fails. The bits per sample follow the chosen twin, not always the file.
void WriteParams(TIOParams* P, const TIEJpegFrameHeader& H, bool Twelve) {
  P->SetImageCount(1);
  P->SetBitsPerSample(Twelve ? H.Precision : 8);
  P->SetSamplesPerPixel(H.Components);
  P->SetJPEG_ColorSpace(H.Components == 1   ? ioJPEG_GRAYLEV
                        : H.Components == 4 ? ioJPEG_CMYK
                        : H.Lossless()      ? ioJPEG_RGB
                                            : ioJPEG_YCbCr);
  P->SetJPEG_Progressive(H.Progressive());
  P->FreeColorMap();
  P->SetOriginalWidth(H.Width);
  P->SetOriginalHeight(H.Height);
  P->SetWidth(H.Width);
  P->SetHeight(H.Height);
  // Units 0 and 1 store the densities unchanged and unit 2 converts from dots per centimetre; any
  // other value leaves the DPI as it was.
  if (H.DensityUnit == 0 || H.DensityUnit == 1) {
    P->SetDpiX(H.XDensity);
    P->SetDpiY(H.YDensity);
  } else if (H.DensityUnit == 2) {
    P->SetDpiX(IEDotsPerCentimetreToDpi(H.XDensity));
    P->SetDpiY(IEDotsPerCentimetreToDpi(H.YDensity));
  }
}

// Puts the decoded samples into Bitmap by the readers' table.
void FillBitmap(const TIEJpegSamples& S, TIEBitmap* Bitmap, const TReadSetup& O) {
  // Expects 1, 3 or 4 components, which ReadStream checks first: the RGB branch reads three
  // samples per pixel for anything but grey.
  const TIEJpegFrameHeader& h = S.Header;
  const int32_t w = h.Width, hh = h.Height, n = h.Components, bits = h.Precision;
  const bool native = O.NativePixelFormat;
  TIEPixelFormat pf = ie24RGB;
  if (native && n == 1) pf = O.Twelve ? ie16g : ie8g;
  if (native && n == 3) pf = O.Twelve ? ie48RGB : ie24RGB;
  if (n == 4) pf = ieCMYK;
  if (!Bitmap->Allocate(w, hh, pf)) throw EIEException("JPEG: no memory for " + std::to_string(w) + " x " +
                                                      std::to_string(hh) + " pixels");
  const uint16_t* src = S.Samples.data();
  for (int32_t y = 0; y < hh; ++y) {
    void* row = Bitmap->GetScanLine(y);
    const uint16_t* s = src + size_t(y) * size_t(w) * size_t(n);
    switch (pf) {
    case ie16g: {
      auto* d = static_cast<uint16_t*>(row);
      for (int32_t x = 0; x < w; ++x) d[x] = To16(s[x], bits, O.Range);
      break;
    }
    case ie8g: {
      auto* d = static_cast<uint8_t*>(row);
      for (int32_t x = 0; x < w; ++x) d[x] = To8(s[x], bits);
      break;
    }
    case ie48RGB: {
      auto* d = static_cast<TRGB48*>(row);
      for (int32_t x = 0; x < w; ++x) {
        d[x].r = To16(s[3 * x], bits, O.Range);
        d[x].g = To16(s[3 * x + 1], bits, O.Range);
        d[x].b = To16(s[3 * x + 2], bits, O.Range);
      }
      break;
    }
    case ieCMYK: {
      auto* d = static_cast<uint8_t*>(row);
      for (int32_t x = 0; x < 4 * w; ++x) d[x] = To8(s[x], bits);
      break;
    }
    default: { // ie24RGB: grey expanded, colour in the bitmap's B, G, R order
      auto* d = static_cast<TRGB*>(row);
      for (int32_t x = 0; x < w; ++x) {
        if (n == 1) {
          const uint8_t v = To8(s[x], bits);
          d[x] = TRGB{v, v, v};
        } else {
          d[x].r = To8(s[n * x], bits);
          d[x].g = To8(s[n * x + 1], bits);
          d[x].b = To8(s[n * x + 2], bits);
        }
      }
      break;
    }
    }
  }
  // CMYK becomes RGB unless the native format was asked for.
  if (pf == ieCMYK && !native) Bitmap->SetPixelFormat(ie24RGB);
}

// Returns the image height on success. Zero means either a failure, reported through Progress, or
// a parameters-only call that went well. O is taken by value because ByPrecision rewrites Twelve
// below.
int32_t ReadStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                   TReadSetup O) {
  TAbortFlagScope abortScope(Progress);
  Params->SetJPEG_WarningTot(0);
  Params->SetJPEG_WarningCode(0);
  const int64_t start = FindJpegStart(Stream, true);
  if (start < 0) {
    IEFail(Progress, "JPEG: no start of image marker");
    return 0;
  }
  const int64_t size = Stream->Size() - start;
  // The decoder takes its sizes as 32-bit numbers, so a longer datastream could not be described
  // to it.
  if (size > int64_t(std::numeric_limits<uint32_t>::max())) {
    IEFail(Progress, "JPEG: the datastream is larger than 4 GiB");
    return 0;
  }
  std::vector<uint8_t> data(size_t(std::max<int64_t>(size, 0)));
  Stream->SetPosition(start);
  // Shrinks the buffer to what was really read, so a short read is treated as a datastream cut
  // short.
  data.resize(size_t(std::max<int64_t>(Stream->Read(data.data(), int64_t(data.size())), 0)));

  TIEJpegSamples s;
  if (!IEParseJpegFrameHeader(data.data(), data.size(), s.Header)) {
    IEFail(Progress, "JPEG: no frame header");
    return 0;
  }
  if (O.ByPrecision) O.Twelve = s.Header.Precision > 8;
  WriteParams(Params, s.Header, O.Twelve);
  if (O.ParamsOnly) return 0;
  std::string why;
  int32_t last = -1;
  IEDoProgressIfChanged(Progress, 0, last);
  if (!IEDecodeJpegSamples(data.data(), data.size(), s, why)) {
    IEFail(Progress, why);
    return 0;
  }
  // Two components pass IEDecodeJpegSamples but have no pixel format here.
  if (s.Header.Components != 1 && s.Header.Components != 3 && s.Header.Components != 4) {
    IEFail(Progress, "JPEG: " + std::to_string(s.Header.Components) + " components are not read");
    return 0;
  }
  if (s.Warnings > 0) {
    Params->SetJPEG_WarningTot(s.Warnings);
    Params->SetJPEG_WarningCode(1);
  }
  FillBitmap(s, Bitmap, O);
  IEDoProgressIfChanged(Progress, 100, last);
  return s.Header.Height;
}

} // namespace

// Clears Header first, so nothing from an earlier parse survives a failure.
bool IEParseJpegFrameHeader(const uint8_t* Data, size_t Size, TIEJpegFrameHeader& Header) {
  Header = {};
  return Data && ParseMarkers(Data, Size, Header);
}

// Lossy data counts at exactly 12 bits, lossless from 2 to 16; arithmetic and hierarchical coding
// rule a file out at any precision.
bool IEIsHighPrecisionJpeg(const TIEJpegFrameHeader& H) {
  if (H.Arithmetic() || H.Hierarchical()) return false;
  if (H.Lossless()) return H.Precision >= 2 && H.Precision <= 16;
  return H.Precision == 12;
}

bool IEDecodeJpegSamples(const uint8_t* Data, size_t Size, TIEJpegSamples& Out, std::string& Why) {
  Out.Samples.clear();
  Out.ConvertedToRGB = false;
  Out.Warnings = 0;
  TIEJpegFrameHeader& h = Out.Header;
  if (!IEParseJpegFrameHeader(Data, Size, h)) {
    Why = "JPEG: no frame header";
    return false;
  }
  // The second half lets ordinary 8-bit lossy files through as well, which VIZuzReadJPEG8Stream
  // relies on.
  if (!IEIsHighPrecisionJpeg(h) && !(h.Precision == 8 && !h.Arithmetic() && !h.Hierarchical())) {
    Why = "JPEG: " + std::to_string(h.Precision) + "-bit " + (h.Arithmetic() ? "arithmetic-coded " : "") +
          (h.Hierarchical() ? "hierarchical " : "") + "JPEG is not supported";
    return false;
  }
  if (h.Components < 1 || h.Components > 4 || h.Height == 0) {
    Why = h.Height == 0 ? "JPEG: the height is given after the first scan (DNL), which is not read"
                        : "JPEG: " + std::to_string(h.Components) + " components are not read";
    return false;
  }
  IECheckImageSizeLimit(h.Width, h.Height, "JPEG");
  const uint64_t count = uint64_t(h.Width) * uint64_t(h.Height) * uint64_t(h.Components);
  const uint64_t bytesPer = h.Precision <= 8 ? 1 : 2;
  // Both sizes go to the decoder as uint32_t, the input with room for the two marker bytes added
  // below. 30000 x 30000 x 3 samples of 2 bytes is 5.4e9 bytes and is refused.
  if (count * bytesPer > std::numeric_limits<uint32_t>::max() || Size + 2 > std::numeric_limits<uint32_t>::max()) {
    Why = "JPEG: the image is larger than 4 GiB";
    return false;
  }
  try {
    // Loaded before the large buffers are made. A missing module becomes a reason in Why; other
    // exceptions pass to the caller.
    gIJG.Ensure();
  } catch (const EIENotAvailable& e) {
    Why = e.what();
    return false;
  }
  // A datastream cut short ends at a marker of ours: the decoder then fills the rest of the rows
  // and warns, as the main reader does, instead of waiting for more data.
  std::vector<uint8_t> in(Data, Data + Size);
  // Just the last two bytes are looked at, so a datastream with other bytes after its end marker
  // gets a second one.
  if (Size < 2 || Data[Size - 2] != 0xFF || Data[Size - 1] != kJpegEOI) {
    in.push_back(0xFF);
    in.push_back(kJpegEOI);
  }
  // Samples above 8 bits land in Out.Samples as they are; 8-bit ones are widened after.
  Out.Samples.resize(size_t(count));
  std::vector<uint8_t> raw(bytesPer == 1 ? size_t(count) : 0);
  // Up to 8 bits the decoder writes one byte per sample, so it needs a buffer of its own; deeper
  // samples go straight into the 16-bit vector.
  uint8_t* dest = bytesPer == 1 ? raw.data() : reinterpret_cast<uint8_t*>(Out.Samples.data());
  bool rgb = false;
  std::string failed;
  if (!gIJG.Table().Decode(h.Precision, in.data(), uint32_t(in.size()), dest, uint32_t(count * bytesPer),
                           &Out.Warnings, &rgb, &failed)) {
    // No half-decoded pixels are left for the caller, though the header stays filled.
    Out.Samples.clear();
    Why = "JPEG: " + failed;
    return false;
  }
  if (bytesPer == 1) std::copy(raw.begin(), raw.end(), Out.Samples.begin());
  // Lossless data is never converted.
  Out.ConvertedToRGB = h.Components == 3 && !h.Lossless() && rgb;
  return true;
}

int32_t IEReadHighPrecisionJpeg(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress,
                                bool NativePixelFormat, bool ParamsOnly) {
  // The leading true is a placeholder: ByPrecision makes ReadStream choose the twin from the
  // file's precision, and 16-bit output is stretched to the full range.
  return ReadStream(Stream, Bitmap, Params, Progress, {true, NativePixelFormat, TRange::Full16, ParamsOnly, true});
}

// Native output has 16-bit samples at their original values, even for an 8-bit file, which then
// stays within 0 to 255. A null Progress is replaced by a local record.
int32_t VIZuzReadJPEG12Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec* Progress,
                              bool NativePixelFormat) {
  TProgressRec silent;
  return ReadStream(Stream, Bitmap, Params, Progress ? *Progress : silent,
                    {true, NativePixelFormat, TRange::Delivered, false});
}

// Formats are 8-bit throughout, so To8 scales deeper samples down and the Delivered setting has no
// effect.
int32_t VIZuzReadJPEG8Stream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec* Progress,
                             bool NativePixelFormat) {
  TProgressRec silent;
  return ReadStream(Stream, Bitmap, Params, Progress ? *Progress : silent,
                    {false, NativePixelFormat, TRange::Delivered, false});
}
