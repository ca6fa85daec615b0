// JPEG 2000 reading on OpenJPEG, the format tests and the stream glue.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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
  TIEGlobalSettings* gs = GetGlobalSettings();
  if (gs->ActiveJPEG2000Engine() == ieenDLL)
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

  std::string tooMany;
  if (!TileCountFits(Stream, format == OPJ_CODEC_JP2, tooMany)) return Fail(Progress, ErrorMessage, tooMany);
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
  const uint32_t numcomps = image->numcomps;
  if (numcomps < 1 || !image->comps) return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no component");
  const int64_t width = int64_t(image->x1) - image->x0, height = int64_t(image->y1) - image->y0;
  if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
    return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no area");
  // The colour space and the components that carry colour (alpha ones are left out).
  enum { kGrey, kRGB, kYCbCr } space;
  const uint32_t firstPrec = image->comps[0].prec;
  switch (image->color_space) {
  case OPJ_CLRSPC_GRAY:
    space = kGrey;
    break;
  case OPJ_CLRSPC_SRGB:
    space = kRGB;
    break;
  case OPJ_CLRSPC_SYCC:
    space = kYCbCr;
    break;
  case OPJ_CLRSPC_UNKNOWN:
  case OPJ_CLRSPC_UNSPECIFIED:
    if (numcomps < 3)
      space = kGrey;
    else if (image->comps[1].dx > image->comps[0].dx || image->comps[1].dy > image->comps[0].dy ||
             image->comps[2].dx > image->comps[0].dx || image->comps[2].dy > image->comps[0].dy)
      space = kYCbCr;
    else
      space = kRGB;
    break;
  default:
    return Fail(Progress, ErrorMessage, "JPEG 2000: colour space " + std::to_string(int(image->color_space)) +
                                            " is not supported");
  }
  const int32_t spp = space == kGrey ? 1 : 3;
  IOParams->SetImageCount(1);
  IOParams->SetBitsPerSample(int32_t(firstPrec));
  IOParams->SetSamplesPerPixel(spp);
  IOParams->SetDpiX(gs->DefaultDpiX());
  IOParams->SetDpiY(gs->DefaultDpiY());
  IOParams->FreeColorMap();
  IOParams->SetWidth(int32_t(width));
  IOParams->SetHeight(int32_t(height));
  IOParams->SetOriginalWidth(int32_t(width));
  IOParams->SetOriginalHeight(int32_t(height));
  if (Preview || !Bitmap) return;

  try {
    IECheckImageSizeLimit(width, height, "JPEG 2000");
  } catch (const EIEException& e) {
    return Fail(Progress, ErrorMessage, e.what());
  }
  if (numcomps < uint32_t(spp)) return Fail(Progress, ErrorMessage, "JPEG 2000: too few components");
  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return Fail(Progress, ErrorMessage, "JPEG 2000: the image cannot be decoded (" + msgs.LastError + ")");
  // The colour components, in the order the cdef box gave them (OpenJPEG applied it).
  const opj_image_comp_t* comp[3] = {nullptr, nullptr, nullptr};
  int32_t found = 0;
  for (uint32_t i = 0; i < image->numcomps && found < spp; ++i)
    if (!image->comps[i].alpha) comp[found++] = &image->comps[i];
  if (found < spp) return Fail(Progress, ErrorMessage, "JPEG 2000: too few colour components");
  for (int32_t c = 0; c < spp; ++c) {
    if (!comp[c]->data || comp[c]->w < 1 || comp[c]->h < 1 || comp[c]->dx < 1 || comp[c]->dy < 1)
      return Fail(Progress, ErrorMessage, "JPEG 2000: a component has no samples");
    if (comp[c]->prec < 1 || comp[c]->prec > 32)
      return Fail(Progress, ErrorMessage, "JPEG 2000: a precision of " + std::to_string(comp[c]->prec) +
                                              " bits is not supported");
  }
  const uint32_t factor = comp[0]->factor;
  const int32_t w = int32_t(CeilDivPow2(image->x1, factor) - CeilDivPow2(image->x0, factor));
  const int32_t h = int32_t(CeilDivPow2(image->y1, factor) - CeilDivPow2(image->y0, factor));
  if (w < 1 || h < 1) return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no area");
  const uint32_t prec = comp[0]->prec;
  TIEPixelFormat pf;
  if (Bitmap->Location() == ieTBitmap)
    pf = prec == 1 && spp == 1 ? ie1g : ie24RGB;
  else if (space == kGrey)
    pf = prec == 1 ? ie1g : prec == 8 ? ie8g : prec < 8 ? ie24RGB : ie16g;
  else
    pf = ie24RGB;
  if (!Bitmap->Allocate(w, h, pf) || Bitmap->IsEmpty())
    return Fail(Progress, ErrorMessage, "JPEG 2000: the bitmap cannot be allocated");

  // Column and row maps from image coordinates to each component's samples.
  const uint32_t ix0 = CeilDivPow2(image->x0, factor), iy0 = CeilDivPow2(image->y0, factor);
  std::vector<int32_t> colMap[3], rowMap[3];
  for (int32_t c = 0; c < spp; ++c) {
    const opj_image_comp_t* k = comp[c];
    colMap[c].resize(size_t(w));
    rowMap[c].resize(size_t(h));
    for (int32_t x = 0; x < w; ++x) {
      const int64_t v = int64_t((uint64_t(ix0) + x) / k->dx) - int64_t(k->x0);
      colMap[c][size_t(x)] = int32_t(std::clamp<int64_t>(v, 0, int64_t(k->w) - 1));
    }
    for (int32_t y = 0; y < h; ++y) {
      const int64_t v = int64_t((uint64_t(iy0) + y) / k->dy) - int64_t(k->y0);
      rowMap[c][size_t(y)] = int32_t(std::clamp<int64_t>(v, 0, int64_t(k->h) - 1));
    }
  }
  const TIEJ2KYCbCrTables& yt = IEJ2KYCbCrTables();
  Progress.per1 = 100.0 / h;
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    auto at = [&](int32_t c, int32_t x) {
      const opj_image_comp_t* k = comp[c];
      return k->data[size_t(rowMap[c][size_t(y)]) * k->w + size_t(colMap[c][size_t(x)])];
    };
    if (spp == 3) {
      const uint32_t p0 = comp[0]->prec, p1 = comp[1]->prec, p2 = comp[2]->prec;
      for (int32_t x = 0; x < w; ++x) {
        const int32_t a = int32_t(Top8(at(0, x), p0)), b = int32_t(Top8(at(1, x), p1)), c = int32_t(Top8(at(2, x), p2));
        uint8_t* d = row + 3 * x;
        if (space == kRGB) {
          d[0] = uint8_t(c);
          d[1] = uint8_t(b);
          d[2] = uint8_t(a);
        } else {
          d[0] = Clamp8(a + yt.CbToB[b]);
          d[1] = Clamp8(a + yt.CbToG[b] + yt.CrToG[c]);
          d[2] = Clamp8(a + yt.CrToR[c]);
        }
      }
    } else {
      const uint32_t p = comp[0]->prec;
      switch (pf) {
      case ie1g:
        std::memset(row, 0, size_t((w + 7) / 8));
        for (int32_t x = 0; x < w; ++x)
          if (Top8(at(0, x), p)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        break;
      case ie8g:
        for (int32_t x = 0; x < w; ++x)
          row[x] = uint8_t(Top8(at(0, x), p));
        break;
      case ie16g: {
        auto* r16 = reinterpret_cast<uint16_t*>(row);
        for (int32_t x = 0; x < w; ++x)
          r16[x] = uint16_t(Top16(at(0, x), p));
        break;
      }
      default:
        for (int32_t x = 0; x < w; ++x)
          row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = uint8_t(Top8(at(0, x), p));
        break;
      }
    }
    if (!IEDoProgressIfChanged(Progress, int32_t(IETrunc(y * Progress.per1)), last)) break;
  }
}
