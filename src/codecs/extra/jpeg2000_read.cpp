// JPEG 2000 reading on OpenJPEG, the format tests and the stream glue. OpenJPEG lives in the module
// pixmora-jpeg2000.so (codecs/extra/jpeg2000_module.h), loaded with the first JPEG 2000 file read
// or written; the format tests are signature checks of our own.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/jpeg2000.h"
#include "codecs/extra/jpeg2000_format.h"
#include "codecs/extra/jpeg2000_read_internal.h"
#include "core/geometry.h"
#include "core/image_size_limit.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/thread_pool.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

using namespace j2kfmt;
using namespace j2kread;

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
  const TIEJPEG2000Module& opj = OpenJPEG();
  opj_stream_t* s = opj.opj_stream_create(kBufferSize, Input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  auto* g = new TGlue{Stream, Stream->Position(), 0};
  if (Input) {
    g->Size = std::max<int64_t>(Stream->Size() - g->Start, 0);
    opj.opj_stream_set_read_function(s, GlueRead);
    opj.opj_stream_set_user_data_length(s, OPJ_UINT64(g->Size));
  } else {
    opj.opj_stream_set_write_function(s, GlueWrite);
  }
  opj.opj_stream_set_skip_function(s, GlueSkip);
  opj.opj_stream_set_seek_function(s, GlueSeek);
  opj.opj_stream_set_user_data(s, g, GlueFree);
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
    TIEStreamPositionGuard keep(Stream);
    return Stream->Read(Dest, Count) == Count;
  } catch (const EIEException&) {
    return false;
  }
}

// The image and tile sizes of the size marker, and the bytes the stream has after it.
struct TSizeMarker {
  uint32_t XSiz = 0, YSiz = 0, XOSiz = 0, YOSiz = 0, XTSiz = 0, YTSiz = 0, XTOSiz = 0, YTOSiz = 0;
  int64_t BytesLeft = 0;
};

// Where the code stream starts: the position itself, or the content of the JP2 "jp2c" box.
// -1 when there is no such box.
int64_t CodeStreamStart(TStream* Stream, bool IsJP2, int64_t At, int64_t Size) {
  if (!IsJP2) return At;
  int64_t pos = At;
  for (int32_t boxes = 0; boxes < 100000; ++boxes) {
    uint8_t h[16];
    if (pos < 0 || pos > Size - 8 || (Stream->SetPosition(pos), Stream->Read(h, 8)) != 8) return -1;
    uint64_t len = IEGetBE32(h);
    int64_t header = 8;
    if (len == 1) {
      if (pos > Size - 16 || Stream->Read(h + 8, 8) != 8) return -1;
      len = IEGetBE64(h + 8);
      header = 16;
    }
    if (IEGetBE32(h + 4) == 0x6A703263) return pos + header;
    if (len == 0 || len < uint64_t(header) || len > uint64_t(Size - pos)) return -1;
    pos += int64_t(len);
  }
  return -1;
}

// The size marker at the start of the code stream, read without the decoder; position restored.
// False when it cannot be found (the decoder then says why).
bool ReadSizeMarker(TStream* Stream, bool IsJP2, TSizeMarker& M) {
  try {
    const int64_t at = Stream->Position(), size = Stream->Size();
    const int64_t code = CodeStreamStart(Stream, IsJP2, at, size);
    uint8_t m[42];
    const bool ok = code >= 0 && code <= size - 42 && (Stream->SetPosition(code), Stream->Read(m, 42)) == 42;
    Stream->SetPosition(at);
    if (!ok || IEGetBE16(m) != kSOC || IEGetBE16(m + 2) != kSIZ) return false;
    M = TSizeMarker{IEGetBE32(m + 8),  IEGetBE32(m + 12), IEGetBE32(m + 16),
                    IEGetBE32(m + 20), IEGetBE32(m + 24), IEGetBE32(m + 28),
                    IEGetBE32(m + 32), IEGetBE32(m + 36), std::max<int64_t>(0, size - (code + 42))};
    return true;
  } catch (const EIEException&) {
    return false;
  }
}

// The decoder sets up every tile the size marker announces while it reads the header, before any
// tile data, so a few bytes can have it allocate gigabytes. Each tile needs at least one tile-part
// (a 12-byte SOT segment and the 2-byte SOD), so a count the bytes left cannot hold is damage.
bool TileCountFits(const TSizeMarker& M, std::string& Why) {
  if (M.XTSiz == 0 || M.YTSiz == 0 || M.XTOSiz >= M.XSiz || M.YTOSiz >= M.YSiz) return true;
  const uint64_t tiles = ((uint64_t(M.XSiz - M.XTOSiz) + M.XTSiz - 1) / M.XTSiz) *
                         ((uint64_t(M.YSiz - M.YTOSiz) + M.YTSiz - 1) / M.YTSiz);
  if (tiles <= uint64_t(M.BytesLeft / 14)) return true;
  Why = "JPEG 2000: " + std::to_string(tiles) + " tiles cannot be held by the " +
        std::to_string(M.BytesLeft) + " bytes left in the stream";
  return false;
}

// The decoder works with as many threads as our engines would on an image of that size (it must
// be told before it reads the header).
bool SetThreads(opj_codec_t* Codec, const TSizeMarker* M) {
  int32_t n = 1;
  if (M && M->XSiz > M->XOSiz && M->YSiz > M->YOSiz)
    n = ProcessingThreadCount(int32_t(std::min<uint32_t>(M->XSiz - M->XOSiz, INT32_MAX)),
                              int32_t(std::min<uint32_t>(M->YSiz - M->YOSiz, INT32_MAX)));
  return n <= 1 || OpenJPEG().opj_codec_set_threads(Codec, n);
}

void Fail(TProgressRec& Progress, std::string* ErrorMessage, const std::string& Why) {
  IEFail(Progress, Why);
  if (ErrorMessage && ErrorMessage->empty()) *ErrorMessage = Why;
}

uint32_t CeilDivPow2(uint32_t a, uint32_t b) {
  return uint32_t((uint64_t(a) + (uint64_t(1) << b) - 1) >> b);
}

// The resolution levels left out of the decode: J2000_Reduce when it is set, or (-1) as many as
// keep the picture at least as large as LoadToWidth x LoadToHeight asks (the picture fitted into
// it), when the load is scaled.
uint32_t WantedReduction(const TIOParams* P, int64_t Width, int64_t Height) {
  const int32_t r = P->J2000_Reduce();
  if (r >= 0) return uint32_t(std::min(r, 31));
  if (!P->AutoScaleImport() || P->LoadToWidth() < 1 || P->LoadToHeight() < 1) return 0;
  int32_t fw = 0, fh = 0;
  IEFitSizeInBox(int32_t(Width), int32_t(Height), P->LoadToWidth(), P->LoadToHeight(), fw, fh);
  uint32_t f = 0;
  while (f < 31 && CeilDivPow2(uint32_t(Width), f + 1) >= uint32_t(std::max(fw, 1)) &&
         CeilDivPow2(uint32_t(Height), f + 1) >= uint32_t(std::max(fh, 1)))
    ++f;
  return f;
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
TIEPixelFormat TargetFormat(const TIEBitmap* Bitmap, const TJ2KLayout& Layout) {
  const uint32_t prec = Layout.Colour[0]->prec;
  if (Bitmap->Location() == ieTBitmap) return prec == 1 && Layout.Colours == 1 ? ie1g : ie24RGB;
  if (Layout.Colours == 1) return prec == 1 ? ie1g : prec == 8 ? ie8g : prec < 8 ? ie24RGB : ie16g;
  return ie24RGB;
}

// The decoded image into the bitmap. The colour space and the layout are taken now: OpenJPEG
// applies the palette, the channel definitions and the colour box while it decodes.
void Fill(const opj_image_t& Image, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
          std::string* ErrorMessage) {
  TJ2KSpace space;
  if (!ColourSpaceOf(Image, space))
    return Fail(Progress, ErrorMessage,
                "JPEG 2000: colour space " + std::to_string(int(Image.color_space)) + " is not supported");
  TJ2KLayout layout;
  std::string why;
  if (!LayoutOf(Image, space, layout, why)) return Fail(Progress, ErrorMessage, why);
  const uint32_t factor = layout.Colour[0]->factor;
  const uint32_t ix0 = CeilDivPow2(Image.x0, factor), iy0 = CeilDivPow2(Image.y0, factor);
  const int32_t w = int32_t(CeilDivPow2(Image.x1, factor) - ix0);
  const int32_t h = int32_t(CeilDivPow2(Image.y1, factor) - iy0);
  if (w < 1 || h < 1) return Fail(Progress, ErrorMessage, "JPEG 2000: the image has no area");
  const TIEPixelFormat pf = TargetFormat(Bitmap, layout);
  if (!Bitmap->Allocate(w, h, pf) || Bitmap->IsEmpty())
    return Fail(Progress, ErrorMessage, "JPEG 2000: the bitmap cannot be allocated");
  IOParams->SetSamplesPerPixel(layout.Colours);
  IOParams->SetBitsPerSample(int32_t(layout.Colour[0]->prec));
  TJ2KComponentRows rows;
  rows.Map(layout, ix0, iy0, w, h);
  FillBitmap(Bitmap, pf, layout, rows, Progress);
}

} // namespace

namespace {

// OpenJPEG has no global set-up: the back end loads its module with the first JPEG 2000 file read
// or written, and keeps the table until the process ends.
TIEModuleBackEnd<TIEJPEG2000Module> gOpenJPEG("JPEG 2000",
                                              "JPEG 2000: the JPEG 2000 library is not available");

} // namespace

namespace j2kfmt {
const TIEJPEG2000Module& OpenJPEG() {
  return gOpenJPEG.Table();
}
opj_stream_t* CreateReadStream(TStream* Stream) {
  return CreateStream(Stream, true);
}
opj_stream_t* CreateWriteStream(TStream* Stream) {
  return CreateStream(Stream, false);
}
void AttachMessages(opj_codec_t* Codec, TMessages& Messages) {
  const TIEJPEG2000Module& opj = OpenJPEG();
  opj.opj_set_error_handler(Codec, OnError, &Messages);
  opj.opj_set_warning_handler(Codec, OnQuiet, nullptr);
  opj.opj_set_info_handler(Codec, OnQuiet, nullptr);
}
} // namespace j2kfmt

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

void ReadJ2KStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                   bool Preview, std::string* ErrorMessage) {
  TAbortFlagScope scope(Progress);
  if (GetGlobalSettings()->ActiveJPEG2000Engine() == ieenDLL)
    throw EIEJPEG2000Exception(
        "A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) "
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
  TSizeMarker siz;
  const bool haveSiz = ReadSizeMarker(Stream, format == OPJ_CODEC_JP2, siz);
  if (haveSiz && !TileCountFits(siz, why)) return Fail(Progress, ErrorMessage, why);
  const TIEJPEG2000Module& opj = OpenJPEG();
  std::unique_ptr<opj_codec_t, TCodecDeleter> codec(opj.opj_create_decompress(format));
  std::unique_ptr<opj_stream_t, TStreamDeleter> stream(CreateReadStream(Stream));
  if (!codec || !stream) return Fail(Progress, ErrorMessage, "JPEG 2000: the decoder cannot be created");
  TMessages msgs;
  AttachMessages(codec.get(), msgs);
  opj_dparameters_t dp;
  opj.opj_set_default_decoder_parameters(&dp);
  opj_image_t* raw = nullptr;
  if (!opj.opj_setup_decoder(codec.get(), &dp) || !SetThreads(codec.get(), haveSiz ? &siz : nullptr) ||
      !opj.opj_read_header(stream.get(), codec.get(), &raw) || !raw) {
    if (raw) opj.opj_image_destroy(raw);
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
    return Fail(Progress, ErrorMessage,
                "JPEG 2000: colour space " + std::to_string(int(image->color_space)) + " is not supported");
  // Asked before the size is noted: setting the size sets the size to load to as well.
  uint32_t reduce = WantedReduction(IOParams, width, height);
  SetImageParams(IOParams, width, height, space == j2sGrey ? 1 : 3, image->comps[0].prec);
  if (Preview || !Bitmap) return;

  try {
    IECheckImageSizeLimit(width, height, "JPEG 2000");
  } catch (const EIEException& e) {
    return Fail(Progress, ErrorMessage, e.what());
  }
  // A reduced decode: the code stream may hold fewer levels than wanted, the most it holds are left out.
  while (reduce > 0 && !opj.opj_set_decoded_resolution_factor(codec.get(), reduce))
    --reduce;
  msgs.LastError.clear();
  if (!opj.opj_decode(codec.get(), stream.get(), image.get()) ||
      !opj.opj_end_decompress(codec.get(), stream.get()))
    return Fail(Progress, ErrorMessage, "JPEG 2000: the image cannot be decoded (" + msgs.LastError + ")");
  Fill(*image, Bitmap, IOParams, Progress, ErrorMessage);
  if (reduce > 0 && !*Progress.Aborting) {
    // As the JPEG reader's scaled decode: the size read, and the file's own size as the original.
    IOParams->SetWidth(Bitmap->Width());
    IOParams->SetHeight(Bitmap->Height());
  }
}
