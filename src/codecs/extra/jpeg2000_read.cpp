// JPEG 2000 reading on OpenJPEG, the format tests and the stream glue.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/jpeg2000_format.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

using namespace j2kfmt;

namespace {

struct TGlue {
  TStream* Stream;
  int64_t Start;
  int64_t Size;
};

OPJ_SIZE_T GlueRead(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* g = static_cast<TGlue*>(User);
  const int64_t n = g->Stream->Read(Buffer, int64_t(Count));
  return n <= 0 ? OPJ_SIZE_T(-1) : OPJ_SIZE_T(n);
}
OPJ_SIZE_T GlueWrite(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* g = static_cast<TGlue*>(User);
  try {
    g->Stream->WriteBuffer(Buffer, int64_t(Count));
  } catch (const EIEException&) {
    return OPJ_SIZE_T(-1);
  }
  return Count;
}
OPJ_OFF_T GlueSkip(OPJ_OFF_T Count, void* User) {
  auto* g = static_cast<TGlue*>(User);
  const int64_t at = g->Stream->Position();
  int64_t to = at + Count;
  if (to < g->Start) to = g->Start;
  return g->Stream->Seek(to, soBeginning) - at;
}
OPJ_BOOL GlueSeek(OPJ_OFF_T Pos, void* User) {
  auto* g = static_cast<TGlue*>(User);
  if (Pos < 0) return OPJ_FALSE;
  return g->Stream->Seek(g->Start + Pos, soBeginning) == g->Start + Pos ? OPJ_TRUE : OPJ_FALSE;
}
void GlueFree(void* User) {
  delete static_cast<TGlue*>(User);
}

opj_stream_t* CreateStream(TStream* Stream, bool Input) {
  opj_stream_t* s = opj_stream_create(kBufferSize, Input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  auto* g = new TGlue{Stream, Stream->Position(), 0};
  if (Input) {
    g->Size = std::max<int64_t>(Stream->Size() - g->Start, 0);
    opj_stream_set_read_function(s, GlueRead);
    opj_stream_set_user_data_length(s, OPJ_UINT64(g->Size));
  } else {
    opj_stream_set_write_function(s, GlueWrite);
  }
  opj_stream_set_skip_function(s, GlueSkip);
  opj_stream_set_seek_function(s, GlueSeek);
  opj_stream_set_user_data(s, g, GlueFree);
  return s;
}

void OnError(const char* Msg, void* User) {
  std::string m = Msg ? Msg : "";
  while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
    m.pop_back();
  static_cast<TMessages*>(User)->LastError = m;
}
void OnQuiet(const char*, void*) {}

bool PeekBytes(TStream* Stream, uint8_t* Dest, int32_t Count) {
  try {
    const int64_t at = Stream->Position();
    const bool ok = Stream->Read(Dest, Count) == Count;
    Stream->SetPosition(at);
    return ok;
  } catch (const EIEException&) {
    return false;
  }
}

// The decoder sets up every tile the size marker announces while it reads the header, before any
// tile data, so a few bytes can have it allocate gigabytes. Each tile needs at least one tile-part
// (a 12-byte SOT segment and the 2-byte SOD), so a count the bytes left cannot hold is damage.
// Answers true when the count fits or the marker cannot be found (the decoder then says why).
bool TileCountFits(TStream* Stream, bool IsJP2, std::string& Why) {
  try {
    const int64_t at = Stream->Position(), size = Stream->Size();
    auto readAt = [&](int64_t pos, uint8_t* d, int32_t n) {
      if (pos < 0 || pos > size - n) return false;
      Stream->SetPosition(pos);
      return Stream->Read(d, n) == n;
    };
    int64_t code = at;
    if (IsJP2) {
      // The code stream is the content of the "jp2c" box.
      int64_t pos = at;
      bool found = false;
      for (int32_t boxes = 0; boxes < 100000 && !found; ++boxes) {
        uint8_t h[16];
        if (!readAt(pos, h, 8)) break;
        uint64_t len = IEGetBE32(h);
        int64_t header = 8;
        if (len == 1) {
          if (!readAt(pos + 8, h + 8, 8)) break;
          len = IEGetBE64(h + 8);
          header = 16;
        }
        if (IEGetBE32(h + 4) == 0x6A703263) {
          code = pos + header;
          found = true;
        } else if (len == 0 || len < uint64_t(header) || len > uint64_t(size - pos)) {
          break;
        } else {
          pos += int64_t(len);
        }
      }
      if (!found) {
        Stream->SetPosition(at);
        return true;
      }
    }
    uint8_t m[42];
    const bool ok = readAt(code, m, 42);
    Stream->SetPosition(at);
    if (!ok || IEGetBE16(m) != kSOC || IEGetBE16(m + 2) != kSIZ) return true;
    const uint32_t xsiz = IEGetBE32(m + 8), ysiz = IEGetBE32(m + 12), xtsiz = IEGetBE32(m + 24),
                   ytsiz = IEGetBE32(m + 28), xtosiz = IEGetBE32(m + 32), ytosiz = IEGetBE32(m + 36);
    if (xtsiz == 0 || ytsiz == 0 || xtosiz >= xsiz || ytosiz >= ysiz) return true;
    const uint64_t tiles = ((uint64_t(xsiz - xtosiz) + xtsiz - 1) / xtsiz) * ((uint64_t(ysiz - ytosiz) + ytsiz - 1) / ytsiz);
    const int64_t left = std::max<int64_t>(0, size - (code + 42));
    if (tiles <= uint64_t(left / 14)) return true;
    Why = "JPEG 2000: " + std::to_string(tiles) + " tiles cannot be held by the " + std::to_string(left) +
          " bytes left in the stream";
    return false;
  } catch (const EIEException&) {
    return true;
  }
}

struct TCodecDeleter {
  void operator()(opj_codec_t* c) const { opj_destroy_codec(c); }
};
struct TStreamDeleter {
  void operator()(opj_stream_t* s) const { opj_stream_destroy(s); }
};
struct TImageDeleter {
  void operator()(opj_image_t* i) const { opj_image_destroy(i); }
};

// The low p bits of v, unsigned, with only their highest 8 or 16 bits kept.
inline uint32_t Top8(int32_t v, uint32_t p) {
  return ((uint32_t(v) << (32 - p)) & 0xFFFFFFFFu) >> 24;
}
inline uint32_t Top16(int32_t v, uint32_t p) {
  return ((uint32_t(v) << (32 - p)) & 0xFFFFFFFFu) >> 16;
}

inline uint8_t Clamp8(int32_t v) {
  return uint8_t(std::clamp(v, 0, 255));
}

void Fail(TProgressRec& Progress, std::string* ErrorMessage, const std::string& Why) {
  IEFail(Progress, Why);
  if (ErrorMessage && ErrorMessage->empty()) *ErrorMessage = Why;
}

uint32_t CeilDivPow2(uint32_t a, uint32_t b) {
  return uint32_t((uint64_t(a) + (uint64_t(1) << b) - 1) >> b);
}

// The colour spaces a bitmap is filled from.
enum TJ2KSpace : int32_t { j2sGrey, j2sRGB, j2sYCbCr };

// The image's colour space; an unstated one is grey below three components, YCbCr where the
// second or third component is subsampled, else RGB. False for a space that is not supported.
bool ColourSpaceOf(const opj_image_t& Image, TJ2KSpace& Space) {
  switch (Image.color_space) {
  case OPJ_CLRSPC_GRAY:
    Space = j2sGrey;
    return true;
  case OPJ_CLRSPC_SRGB:
    Space = j2sRGB;
    return true;
  case OPJ_CLRSPC_SYCC:
    Space = j2sYCbCr;
    return true;
  case OPJ_CLRSPC_UNKNOWN:
  case OPJ_CLRSPC_UNSPECIFIED: {
    const opj_image_comp_t* k = Image.comps;
    if (Image.numcomps < 3)
      Space = j2sGrey;
    else if (k[1].dx > k[0].dx || k[1].dy > k[0].dy || k[2].dx > k[0].dx || k[2].dy > k[0].dy)
      Space = j2sYCbCr;
    else
      Space = j2sRGB;
    return true;
  }
  default:
    return false;
  }
}

void SetImageParams(TIOParams* IOParams, int64_t Width, int64_t Height, int32_t SamplesPerPixel,
                    uint32_t Bits) {
  TIEGlobalSettings* gs = GetGlobalSettings();
  IOParams->SetImageCount(1);
  IOParams->SetBitsPerSample(int32_t(Bits));
  IOParams->SetSamplesPerPixel(SamplesPerPixel);
  IOParams->SetDpiX(gs->DefaultDpiX());
  IOParams->SetDpiY(gs->DefaultDpiY());
  IOParams->FreeColorMap();
  IOParams->SetWidth(int32_t(Width));
  IOParams->SetHeight(int32_t(Height));
  IOParams->SetOriginalWidth(int32_t(Width));
  IOParams->SetOriginalHeight(int32_t(Height));
}

// The bitmap's pixel format: a TBitmap takes only bi-level and RGB; grey of 8 or 16 bits is kept
// as grey, narrower grey goes to RGB.
TIEPixelFormat TargetFormat(const TIEBitmap* Bitmap, uint32_t Prec, int32_t SamplesPerPixel,
                            TJ2KSpace Space) {
  if (Bitmap->Location() == ieTBitmap) return Prec == 1 && SamplesPerPixel == 1 ? ie1g : ie24RGB;
  if (Space == j2sGrey) return Prec == 1 ? ie1g : Prec == 8 ? ie8g : Prec < 8 ? ie24RGB : ie16g;
  return ie24RGB;
}

// The colour components of a decoded image (alpha ones left out) and, for each, which of its
// samples every pixel of the bitmap takes (components may be subsampled or offset).
class TColourSamples {
public:
  // The first Count colour components, in the order the cdef box gave them (OpenJPEG applied
  // it). False with the reason when there are too few or one cannot be read.
  bool Pick(const opj_image_t& Image, int32_t Count, std::string& Why) {
    fCount = Count;
    int32_t found = 0;
    for (uint32_t i = 0; i < Image.numcomps && found < Count; ++i)
      if (!Image.comps[i].alpha) fComp[found++] = &Image.comps[i];
    if (found < Count) {
      Why = "JPEG 2000: too few colour components";
      return false;
    }
    for (int32_t c = 0; c < Count; ++c) {
      const opj_image_comp_t* k = fComp[c];
      if (!k->data || k->w < 1 || k->h < 1 || k->dx < 1 || k->dy < 1) {
        Why = "JPEG 2000: a component has no samples";
        return false;
      }
      if (k->prec < 1 || k->prec > 32) {
        Why = "JPEG 2000: a precision of " + std::to_string(k->prec) + " bits is not supported";
        return false;
      }
    }
    return true;
  }

  // Column and row maps from the bitmap's W x H pixels (the image's origin reduced by the decode
  // factor, (X0, Y0)) to each component's samples.
  void Map(uint32_t X0, uint32_t Y0, int32_t W, int32_t H) {
    for (int32_t c = 0; c < fCount; ++c) {
      const opj_image_comp_t* k = fComp[c];
      fCols[c].resize(size_t(W));
      fRows[c].resize(size_t(H));
      for (int32_t x = 0; x < W; ++x) {
        const int64_t v = int64_t((uint64_t(X0) + x) / k->dx) - int64_t(k->x0);
        fCols[c][size_t(x)] = int32_t(std::clamp<int64_t>(v, 0, int64_t(k->w) - 1));
      }
      for (int32_t y = 0; y < H; ++y) {
        const int64_t v = int64_t((uint64_t(Y0) + y) / k->dy) - int64_t(k->y0);
        fRows[c][size_t(y)] = int32_t(std::clamp<int64_t>(v, 0, int64_t(k->h) - 1));
      }
    }
  }

  const opj_image_comp_t& Comp(int32_t C) const { return *fComp[C]; }
  // The sample of component C for the pixel (X, Y).
  int32_t At(int32_t C, int32_t X, int32_t Y) const {
    const opj_image_comp_t* k = fComp[C];
    return k->data[size_t(fRows[C][size_t(Y)]) * k->w + size_t(fCols[C][size_t(X)])];
  }

private:
  int32_t fCount = 0;
  const opj_image_comp_t* fComp[3] = {nullptr, nullptr, nullptr};
  std::vector<int32_t> fCols[3], fRows[3];
};

// One ie24RGB row from three components, RGB or YCbCr.
void ColourRow(const TColourSamples& S, TJ2KSpace Space, int32_t Y, int32_t W, uint8_t* Row) {
  const TIEJ2KYCbCrTables& yt = IEJ2KYCbCrTables();
  const uint32_t p0 = S.Comp(0).prec, p1 = S.Comp(1).prec, p2 = S.Comp(2).prec;
  for (int32_t x = 0; x < W; ++x) {
    const int32_t a = int32_t(Top8(S.At(0, x, Y), p0)), b = int32_t(Top8(S.At(1, x, Y), p1)),
                  c = int32_t(Top8(S.At(2, x, Y), p2));
    uint8_t* d = Row + 3 * x;
    if (Space == j2sRGB) {
      d[0] = uint8_t(c);
      d[1] = uint8_t(b);
      d[2] = uint8_t(a);
    } else {
      d[0] = Clamp8(a + yt.CbToB[b]);
      d[1] = Clamp8(a + yt.CbToG[b] + yt.CrToG[c]);
      d[2] = Clamp8(a + yt.CrToR[c]);
    }
  }
}

// One row of the bitmap's format from one grey component.
void GreyRow(const TColourSamples& S, TIEPixelFormat Format, int32_t Y, int32_t W, uint8_t* Row) {
  const uint32_t p = S.Comp(0).prec;
  switch (Format) {
  case ie1g:
    std::memset(Row, 0, size_t((W + 7) / 8));
    for (int32_t x = 0; x < W; ++x)
      if (Top8(S.At(0, x, Y), p)) Row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    break;
  case ie8g:
    for (int32_t x = 0; x < W; ++x)
      Row[x] = uint8_t(Top8(S.At(0, x, Y), p));
    break;
  case ie16g: {
    auto* r16 = reinterpret_cast<uint16_t*>(Row);
    for (int32_t x = 0; x < W; ++x)
      r16[x] = uint16_t(Top16(S.At(0, x, Y), p));
    break;
  }
  default:
    for (int32_t x = 0; x < W; ++x)
      Row[3 * x] = Row[3 * x + 1] = Row[3 * x + 2] = uint8_t(Top8(S.At(0, x, Y), p));
    break;
  }
}

// The decoded components into the bitmap, allocated W x H in Format, row by row with progress.
void FillBitmap(TIEBitmap* Bitmap, int32_t W, int32_t H, TIEPixelFormat Format, const TColourSamples& S,
                int32_t SamplesPerPixel, TJ2KSpace Space, TProgressRec& Progress) {
  Progress.per1 = 100.0 / H;
  int32_t last = -1;
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    if (SamplesPerPixel == 3)
      ColourRow(S, Space, y, W, row);
    else
      GreyRow(S, Format, y, W, row);
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(y * Progress.per1)), last)) break;
  }
}

} // namespace

namespace j2kfmt {
opj_stream_t* CreateReadStream(TStream* Stream) {
  return CreateStream(Stream, true);
}
opj_stream_t* CreateWriteStream(TStream* Stream) {
  return CreateStream(Stream, false);
}
void AttachMessages(opj_codec_t* Codec, TMessages& Messages) {
  opj_set_error_handler(Codec, OnError, &Messages);
  opj_set_warning_handler(Codec, OnQuiet, nullptr);
  opj_set_info_handler(Codec, OnQuiet, nullptr);
}
} // namespace j2kfmt

const TIEJ2KYCbCrTables& IEJ2KYCbCrTables() {
  static TIEJ2KYCbCrTables t;
  static std::once_flag once;
  std::call_once(once, [] {
    const float kr = 0.299f, kg = 0.587f, kb = 0.114f;
    const float crToR = 2 - 2 * kr, cbToB = 2 - 2 * kb;
    const float crToG = kr * (2 - 2 * kr) / kg, cbToG = kb * (2 - 2 * kb) / kg;
    for (int32_t c = 0; c < 256; ++c) {
      t.CrToR[c] = int32_t(IERound(double(float(c - 128) * crToR)));
      t.CbToB[c] = int32_t(IERound(double(float(c - 128) * cbToB)));
      t.CrToG[c] = -int32_t(IERound(double(float(c - 128) * crToG)));
      t.CbToG[c] = -int32_t(IERound(double(float(c - 128) * cbToG)));
    }
  });
  return t;
}

void IEFinalize_iej2000() {}

bool TryJP2Stream(TStream* Stream) {
  uint8_t b[12];
  if (!PeekBytes(Stream, b, 12)) return false;
  return IEGetBE32(b) == kJP2BoxLength && IEGetBE32(b + 4) == kJP2BoxType &&
         IEGetBE32(b + 8) == kJP2BoxContent;
}

bool TryJ2KStream(TStream* Stream) {
  uint8_t b[4];
  if (!PeekBytes(Stream, b, 4)) return false;
  return IEGetBE16(b) == kSOC && IEGetBE16(b + 2) == kSIZ;
}

void ReadJ2KStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview,
                   std::string* ErrorMessage) {
  TAbortFlagScope scope(Progress);
  if (GetGlobalSettings()->ActiveJPEG2000Engine() == ieenDLL)
    throw EIEJPEG2000Exception("A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) "
                               "was not found, or is outdated (Version expected: 7.1.0.0)");
  *Progress.Aborting = false;
  OPJ_CODEC_FORMAT format;
  if (TryJP2Stream(Stream))
    format = OPJ_CODEC_JP2;
  else if (TryJ2KStream(Stream))
    format = OPJ_CODEC_J2K;
  else
    return Fail(Progress, ErrorMessage, "JPEG 2000: no JP2 signature and no code stream");

  std::string why;
  if (!TileCountFits(Stream, format == OPJ_CODEC_JP2, why)) return Fail(Progress, ErrorMessage, why);
  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(opj_create_decompress(format));
  std::unique_ptr<opj_stream_t, TStreamDeleter> stream(CreateReadStream(Stream));
  if (!codec || !stream) return Fail(Progress, ErrorMessage, "JPEG 2000: the decoder cannot be created");
  TMessages msgs;
  AttachMessages(codec.get(), msgs);
  opj_dparameters_t dp;
  opj_set_default_decoder_parameters(&dp);
  opj_image_t* raw = nullptr;
  if (!opj_setup_decoder(codec.get(), &dp) || !opj_read_header(stream.get(), codec.get(), &raw) || !raw) {
    if (raw) opj_image_destroy(raw);
    return Fail(Progress, ErrorMessage, "JPEG 2000: the header cannot be read (" + msgs.LastError + ")");
  }
  std::unique_ptr<opj_image_t, TImageDeleter> image(raw);
  if (image->numcomps < 1 || !image->comps)
    return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no component");
  const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
    return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no area");
  TJ2KSpace space;
  if (!ColourSpaceOf(*image, space))
    return Fail(Progress, ErrorMessage, "JPEG 2000: colour space " + std::to_string(int(image->color_space)) +
                                            " is not supported");
  const int32_t spp = space == j2sGrey ? 1 : 3;
  SetImageParams(IOParams, width, height, spp, image->comps[0].prec);
  if (Preview || !Bitmap) return;

  try {
    IECheckImageSizeLimit(width, height, "JPEG 2000");
  } catch (const EIEException& e) {
    return Fail(Progress, ErrorMessage, e.what());
  }
  if (image->numcomps < uint32_t(spp)) return Fail(Progress, ErrorMessage, "JPEG 2000: too few components");
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return Fail(Progress, ErrorMessage, "JPEG 2000: the image cannot be decoded (" + msgs.LastError + ")");
  TColourSamples samples;
  if (!samples.Pick(*image, spp, why)) return Fail(Progress, ErrorMessage, why);
  const uint32_t factor = samples.Comp(0).factor;
  const uint32_t ix0 = CeilDivPow2(image->x0, factor), iy0 = CeilDivPow2(image->y0, factor);
  const int32_t w = int32_t(CeilDivPow2(image->x1, factor) - ix0);
  const int32_t h = int32_t(CeilDivPow2(image->y1, factor) - iy0);
  if (w < 1 || h < 1) return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no area");
  const TIEPixelFormat pf = TargetFormat(Bitmap, samples.Comp(0).prec, spp, space);
  if (!Bitmap->Allocate(w, h, pf) || Bitmap->IsEmpty())
    return Fail(Progress, ErrorMessage, "JPEG 2000: the bitmap cannot be allocated");
  samples.Map(ix0, iy0, w, h);
  FillBitmap(Bitmap, w, h, pf, samples, spp, space, Progress);
}
