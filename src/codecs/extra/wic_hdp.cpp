// HD Photo (JPEG XR) for the codec bridge through libjxr: frames decode to 24-bit BGR, or 32-bit
// BGRA when the file has alpha, through its format converter; one frame encodes from 24-bit BGR
// or 32-bit BGRA rows. libjxr lives in the module pixmora-jxr.so (codecs/extra/jxr_module.h),
// loaded with the first HD Photo file read or written.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/streams.h"

// The library's headers come last (see jxr_module.h).
#include "codecs/extra/jxr_module.h"

namespace {

constexpr int64_t kMaxFile = int64_t(1) << 31;

TIEModuleBackEnd<TIEJXRModule> gJxr("HD Photo", "HD Photo: the JPEG XR library is not available");

// The module's table, loaded on the first call.
const TIEJXRModule& jxr() {
  return gJxr.Table();
}

void check(ERR e, const char* Step) {
  if (Failed(e)) throw EIEException(std::string("WIC Failure: ") + Step);
}

// The descriptive entries the library reads, by the value each must hold.
enum TDescriptiveKind { kText, kPageNumber, kRating, kCaption };
struct TDescriptive {
  uint16_t Tag;
  TDescriptiveKind Kind;
};
constexpr TDescriptive kDescriptive[] = {
    {0x010D, kText},       {0x010E, kText},   {0x010F, kText},   {0x0110, kText},    {0x011D, kText},
    {0x0131, kText},       {0x0132, kText},   {0x013B, kText},   {0x013C, kText},    {0x8298, kText},
    {0x0129, kPageNumber}, {0x4746, kRating}, {0x4749, kRating}, {0x9C9B, kCaption},
};

// Whether the container's first directory is one the library can read without ending the
// process. It asserts (and so aborts) on an orientation beyond the eight it knows, on a
// descriptive entry (document name, caption, rating, ...) of a type or count other than the one
// it expects or whose text lacks its closing zero, and it runs past the data on a directory or a
// descriptive value that does not fit in the file. The directory: its offset at byte 4, a 16-bit
// entry count, 12-byte entries of tag, type, count and value (or the offset of a value longer than
// four bytes), then the offset of the next directory.
bool DirectoryReadable(const std::vector<uint8_t>& Data) {
  if (Data.size() < 8) return true;
  const uint64_t at = IEGetLE32(Data.data() + 4);
  if (at + 2 > Data.size()) return true;
  const uint64_t count = IEGetLE16(Data.data() + at);
  if (at + 2 + count * 12 + 4 > Data.size()) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* entry = Data.data() + at + 2 + i * 12;
    const uint16_t tag = IEGetLE16(entry), type = IEGetLE16(entry + 2);
    const uint64_t n = IEGetLE32(entry + 4);
    if (tag == 0xBC02 && IEGetLE32(entry + 8) >= 8) return false; // orientation
    const auto known = std::find_if(std::begin(kDescriptive), std::end(kDescriptive),
                                    [tag](const TDescriptive& d) { return d.Tag == tag; });
    if (known == std::end(kDescriptive)) continue;
    const TDescriptiveKind kind = known->Kind;
    // The value: in the entry up to four bytes, else at its offset, all within the file.
    const uint8_t* value = entry + 8;
    const uint64_t bytes = n * (type == 3 ? 2 : 1);
    if (bytes > 4) {
      const uint64_t offset = IEGetLE32(entry + 8);
      if (offset + bytes > Data.size()) return false;
      value = Data.data() + offset;
    }
    switch (kind) {
    case kText:
      if (type != 2 || n < 1 || value[n - 1] != 0) return false;
      break;
    case kPageNumber:
      if (type != 3 || n != 2) return false;
      break;
    case kRating:
      if (type != 3 || n != 1) return false;
      break;
    case kCaption: // bytes of UTF-16 text whose last whole character is a zero
      if ((type != 1 && type != 7) || n < 1 || (n >= 2 && (value[n / 2 * 2 - 1] != 0 || value[n / 2 * 2 - 2] != 0)))
        return false;
      break;
    }
  }
  return true;
}

// Whether the code stream's own output format (colour format and bit depth, the low byte of its
// image header after "WMPHOTO") is the one the container's pixel format Info names. The library
// takes the container's word when it decodes and aborts, or divides by zero, on a code stream of
// another format or of a reserved bit depth. The stream: at the offset of the first directory's
// image-offset entry (0xBCC0). A one-bit stream may say either foreground; one of CMYK stored
// directly (5) is held to a CMYK container. A stream that cannot be found is left to the library.
bool OutputFormatAgrees(const std::vector<uint8_t>& Data, const PKPixelInfo& Info) {
  if (Data.size() < 8) return true;
  const uint64_t at = IEGetLE32(Data.data() + 4);
  if (at + 2 > Data.size()) return true;
  const uint64_t count = IEGetLE16(Data.data() + at);
  for (uint64_t i = 0; i < count && at + 2 + i * 12 + 12 <= Data.size(); ++i) {
    const uint8_t* entry = Data.data() + at + 2 + i * 12;
    if (IEGetLE16(entry) != 0xBCC0) continue;
    const uint64_t stream = IEGetLE16(entry + 2) == 3 ? IEGetLE16(entry + 8) : IEGetLE32(entry + 8);
    if (stream + 12 > Data.size() || std::memcmp(Data.data() + stream, "WMPHOTO", 8) != 0) return true;
    const uint8_t format = Data[stream + 11];
    uint32_t colour = format >> 4, depth = format & 15;
    if (depth == BD_1alt) depth = BD_1;
    if (colour == 5) colour = CMYK;
    return colour == uint32_t(Info.cfColorFormat) && depth == uint32_t(Info.bdBitDepth);
  }
  return true;
}

struct TJxrFactories {
  PKCodecFactory* Codecs = nullptr;
  explicit TJxrFactories(const TIEJXRModule& Jxr) {
    check(Jxr.PKCreateCodecFactory(&Codecs, WMP_SDK_VERSION), "Error creating converter");
  }
  ~TJxrFactories() {
    if (Codecs) Codecs->Release(&Codecs);
  }
};

class TIEHDPDecoder : public TIEWICDecoder {
public:
  explicit TIEHDPDecoder(std::vector<uint8_t> Data) : fJxr(jxr()), fData(std::move(Data)) {
    check(fJxr.CreateWS_Memory(&fWS, fData.data(), fData.size()), "Error getting frame");
    if (Failed(fJxr.PKImageDecode_Create_WMP(&fDecoder))) {
      fJxr.CloseWS_Memory(&fWS);
      throw EIEException("HD Photo: the library cannot start");
    }
    // The stream stays ours: a decoder made this way does not close it.
    if (Failed(fDecoder->Initialize(fDecoder, fWS))) {
      release();
      throw EIEException("WIC Failure: Error getting frame");
    }
    U32 frames = 1;
    if (!Failed(fDecoder->GetFrameCount(fDecoder, &frames))) fFrames = static_cast<int32_t>(std::max<U32>(frames, 1));
  }
  ~TIEHDPDecoder() override { release(); }
  int32_t FileType() const override { return iofHDP; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofHDP); }
  int32_t FrameCount() override { return fFrames; }
  bool FrameLayout(int32_t Index, int32_t& Width, int32_t& Height, TIEWICPixelFormat& Format) override {
    if (Index != 0 || fFrames != 1) return false;
    I32 w = 0, h = 0;
    PKPixelFormatGUID source;
    if (Failed(fDecoder->GetSize(fDecoder, &w, &h)) || Failed(fDecoder->GetPixelFormat(fDecoder, &source)))
      return false;
    IECheckImageSizeLimit(w, h, "HD Photo");
    PKPixelInfo info{};
    info.pGUIDPixFmt = &source;
    const bool alpha =
        !Failed(fJxr.PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha);
    Width = w;
    Height = h;
    Format = alpha ? wicpf32bppBGRA : wicpf24bppBGR;
    return true;
  }
  void Frame(int32_t Index, TIEWICImage& Out) override {
    if (Index < 0 || Index >= fFrames) throw EIEException("WIC Failure: Error getting frame");
    if (fFrames > 1) check(fDecoder->SelectFrame(fDecoder, U32(Index)), "Error getting frame");
    I32 w = 0, h = 0;
    check(fDecoder->GetSize(fDecoder, &w, &h), "Error getting size");
    IECheckImageSizeLimit(w, h, "HD Photo");
    PKPixelInfo info{};
    PKPixelFormatGUID source;
    check(fDecoder->GetPixelFormat(fDecoder, &source), "Error getting frame");
    info.pGUIDPixFmt = &source;
    const bool known = !Failed(fJxr.PixelFormatLookup(&info, LOOKUP_FORWARD));
    const bool alpha = known && (info.grBit & PK_pixfmtHasAlpha);
    if (known && Index == 0 && !OutputFormatAgrees(fData, info))
      throw EIEException("WIC Failure: Error reading rows");
    TJxrFactories f(fJxr);
    PKFormatConverter* conv = nullptr;
    check(f.Codecs->CreateFormatConverter(&conv), "Error creating converter");
    std::unique_ptr<PKFormatConverter, void (*)(PKFormatConverter*)> hold(conv, [](PKFormatConverter* c) {
      c->Release(&c);
    });
    const PKPixelFormatGUID target =
        alpha ? *fJxr.GUID_PKPixelFormat32bppBGRA : *fJxr.GUID_PKPixelFormat24bppBGR;
    check(conv->Initialize(conv, fDecoder, nullptr, target), "Error initializing converter");
    // The converter works on whole macroblock rows: it writes straight into the frame, whose
    // rows are padded to a multiple of 16 bytes and whose height to a multiple of 16 rows.
    if (w <= 0 || h <= 0) throw EIEException("WIC Failure: Error getting size");
    Out.Width = w;
    Out.Height = h;
    Out.Format = alpha ? wicpf32bppBGRA : wicpf24bppBGR;
    Out.Stride = (int64_t(w) * (alpha ? 4 : 3) + 15) / 16 * 16;
    Out.Pixels.assign(static_cast<size_t>(Out.Stride * ((int64_t(h) + 15) / 16 * 16)), 0);
    const PKRect rect = {0, 0, w, h};
    check(conv->Copy(conv, &rect, Out.Pixels.data(), U32(Out.Stride)), "Error reading rows");
    Float rx = 0, ry = 0;
    if (!Failed(fDecoder->GetResolution(fDecoder, &rx, &ry))) {
      Out.DpiX = rx;
      Out.DpiY = ry;
    }
  }

private:
  void release() {
    if (fDecoder) fDecoder->Release(&fDecoder);
    if (fWS) fJxr.CloseWS_Memory(&fWS);
  }

  const TIEJXRModule& fJxr;
  std::vector<uint8_t> fData;
  struct WMPStream* fWS = nullptr;
  PKImageDecode* fDecoder = nullptr;
  int32_t fFrames = 1;
};

// A growable stream over a vector for the encoder, which writes, seeks back and rewrites.
struct TVectorWS {
  struct WMPStream WS{};
  std::vector<uint8_t> Bytes;
  size_t Pos = 0;

  TVectorWS() {
    WS.state.pvObj = this;
    WS.fMem = FALSE;
    WS.Close = [](struct WMPStream** me) -> ERR {
      *me = nullptr; // the encoder owns no part of it
      return WMP_errSuccess;
    };
    WS.EOS = [](struct WMPStream* me) -> Bool { return self(me)->Pos >= self(me)->Bytes.size(); };
    WS.Read = [](struct WMPStream* me, void* pv, size_t cb) -> ERR {
      TVectorWS* s = self(me);
      if (s->Pos + cb > s->Bytes.size()) return WMP_errFileIO;
      std::memcpy(pv, s->Bytes.data() + s->Pos, cb);
      s->Pos += cb;
      return WMP_errSuccess;
    };
    WS.Write = [](struct WMPStream* me, const void* pv, size_t cb) -> ERR {
      TVectorWS* s = self(me);
      if (s->Pos + cb > s->Bytes.size()) s->Bytes.resize(s->Pos + cb);
      if (cb) std::memcpy(s->Bytes.data() + s->Pos, pv, cb);
      s->Pos += cb;
      return WMP_errSuccess;
    };
    WS.SetPos = [](struct WMPStream* me, size_t off) -> ERR {
      self(me)->Pos = off;
      return WMP_errSuccess;
    };
    WS.GetPos = [](struct WMPStream* me, size_t* off) -> ERR {
      *off = self(me)->Pos;
      return WMP_errSuccess;
    };
  }
  static TVectorWS* self(struct WMPStream* me) { return static_cast<TVectorWS*>(me->state.pvObj); }
};

class TIEHDPEncoder : public TIEWICEncoder {
public:
  TIEHDPEncoder(TStream* Stream, const TIEWICEncoderOptions& Options) : fStream(Stream), fOptions(Options) {}
  std::string FriendlyName() const override { return "WMP Encoder"; }
  bool Accepts(TIEWICPixelFormat Format) const override {
    return Format == wicpf24bppBGR || Format == wicpf32bppBGRA;
  }
  void Begin(int32_t Width, int32_t Height, TIEWICPixelFormat Format, double DpiX, double DpiY) override {
    fW = Width, fH = Height, fFormat = Format, fDpiX = DpiX, fDpiY = DpiY;
    fRowBytes = IEWICRowBytes(Format, Width);
    fPixels.reserve(static_cast<size_t>(fRowBytes * Height));
  }
  void WriteRow(const uint8_t* Row) override { fPixels.insert(fPixels.end(), Row, Row + fRowBytes); }
  bool Commit() override {
    const TIEJXRModule& lib = jxr();
    PKImageEncode* enc = nullptr;
    if (Failed(lib.PKImageEncode_Create_WMP(&enc))) return false;
    TVectorWS out;
    CWMIStrCodecParam p{};
    p.cfColorFormat = YUV_444;
    p.bdBitDepth = BD_LONG;
    p.bfBitstreamFormat = fOptions.FrequencyOrder ? FREQUENCY : SPATIAL;
    p.bProgressiveMode = TRUE;
    p.olOverlap = fOptions.UseCodecOptions ? OVERLAP(std::clamp(fOptions.Overlap, 0, 2)) : OL_ONE;
    p.cNumOfSliceMinus1H = U32(std::max(0, fOptions.HorizontalTileSlices));
    p.cNumOfSliceMinus1V = U32(std::max(0, fOptions.VerticalTileSlices));
    p.sbSubband = SB_ALL;
    p.uAlphaMode = fFormat == wicpf32bppBGRA ? 2 : 0;
    p.uiDefaultQPIndex = quantiser();
    p.uiDefaultQPIndexAlpha = p.uiDefaultQPIndex;
    bool ok = !Failed(enc->Initialize(enc, &out.WS, &p, sizeof p));
    if (ok && p.uAlphaMode == 2) enc->WMP.wmiSCP_Alpha.uiDefaultQPIndex = p.uiDefaultQPIndex;
    ok = ok && !Failed(enc->SetPixelFormat(enc, fFormat == wicpf32bppBGRA ? *lib.GUID_PKPixelFormat32bppBGRA
                                                                          : *lib.GUID_PKPixelFormat24bppBGR));
    ok = ok && !Failed(enc->SetSize(enc, fW, fH));
    ok = ok && !Failed(enc->SetResolution(enc, Float(fDpiX), Float(fDpiY)));
    ok = ok && !Failed(enc->WritePixels(enc, U32(fH), fPixels.data(), U32(fRowBytes)));
    enc->Release(&enc);
    if (ok) fStream->WriteBuffer(out.Bytes.data(), int64_t(out.Bytes.size()));
    return ok;
  }

private:
  // 1 is lossless; lower qualities take coarser steps, up to 255.
  U8 quantiser() const {
    if (fOptions.Lossless || fOptions.ImageQuality < 0 || fOptions.ImageQuality >= 1.0) return 1;
    return U8(std::clamp<int64_t>(IERound((1.0 - fOptions.ImageQuality) * 100.0) + 1, 2, 255));
  }

  TStream* fStream;
  TIEWICEncoderOptions fOptions;
  int32_t fW = 0, fH = 0;
  TIEWICPixelFormat fFormat = wicpf24bppBGR;
  double fDpiX = 0, fDpiY = 0;
  int64_t fRowBytes = 0;
  std::vector<uint8_t> fPixels;
};

} // namespace

std::unique_ptr<TIEWICDecoder> IEOpenHDPDecoder(TStream* Stream) {
  uint8_t sig[4];
  const int64_t base = Stream->Position();
  // "II", 0xBC and a version byte: the container every HD Photo file starts with.
  if (Stream->Read(sig, 4) != 4 || sig[0] != 'I' || sig[1] != 'I' || sig[2] != 0xBC) return nullptr;
  Stream->SetPosition(base);
  std::vector<uint8_t> data = IEWICReadRest(Stream, kMaxFile);
  if (data.empty()) return nullptr;
  if (!DirectoryReadable(data)) throw EIEException("WIC Failure: Error getting frame");
  return std::make_unique<TIEHDPDecoder>(std::move(data));
}

std::unique_ptr<TIEWICEncoder> IECreateHDPEncoder(TStream* Stream, const TIEWICEncoderOptions& Options) {
  return std::make_unique<TIEHDPEncoder>(Stream, Options);
}
