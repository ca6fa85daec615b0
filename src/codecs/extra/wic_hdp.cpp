// HD Photo (JPEG XR) for the codec bridge through libjxr. Reading runs in a helper process
// (pixmora-hdp, hdp_helper_main.cpp), which hands back frames as 24-bit BGR, or 32-bit BGRA when
// the file has alpha. Writing encodes one frame from 24-bit BGR or 32-bit BGRA rows in this
// process (the rows are our own), through libjxr in the module pixmora-jxr.so
// (codecs/extra/jxr_module.h), loaded with the first HD Photo file written.
#include <limits.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/extra/hdp_helper_wire.h"
#include "codecs/extra/wic_source.h"
#include "core/file_types.h"
#include "core/image_size_limit.h"
#include "core/settings.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/run_program.h"
#include "platform/rtl/streams.h"

// The library's headers come last (see jxr_module.h).
#include "codecs/extra/jxr_module.h"

namespace {

constexpr int64_t kMaxFile = int64_t(1) << 31;
constexpr const char* kHelperName = "pixmora-hdp";
constexpr const char* kDamaged = "HD Photo: the file is damaged";

TIEModuleBackEnd<TIEJXRModule> gJxr("HD Photo", "HD Photo: the JPEG XR library is not available");

// The module's table, loaded on the first call.
const TIEJXRModule& jxr() {
  return gJxr.Table();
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
// helper (refused here, before a helper is started, with the bridge's own reason). It asserts
// (and so aborts) on an orientation beyond the eight it knows, on a descriptive entry (document
// name, caption, rating, ...) of a type or count other than the one it expects or whose text
// lacks its closing zero, and it runs past the data on a directory or a descriptive value that
// does not fit in the file. The directory: its offset at byte 4, a 16-bit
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

// The decoding helper beside the running program, else the one of the build tree.
std::string HelperPath() {
#ifdef PIXMORA_HDP_HELPER
  const char* built = PIXMORA_HDP_HELPER;
#else
  const char* built = nullptr;
#endif
  std::string path = IEHelperProgramPath(kHelperName, built);
  if (path.empty())
    throw EIEException(std::string("HD Photo: the decoder's helper (") + kHelperName + ") is not beside the program");
  return path;
}

// The library decodes in a helper process (pixmora-hdp, hdp_helper_main.cpp), one for each
// decoder: it checks little of the entropy-coded data, and a damaged file can make it read
// unmapped memory or assert, which would end this process. Every size the helper reports is
// checked here before anything is allocated for it; a helper that ends, answers nonsense or takes
// too long is killed and the file reported damaged.
class TIEHDPDecoder : public TIEWICDecoder {
public:
  explicit TIEHDPDecoder(const std::vector<uint8_t>& Data) {
    const std::string path = HelperPath();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw EIEException("HD Photo: cannot start the decoder's helper: " + std::string(std::strerror(errno)));
    TIESpawnOptions options;
    options.StdinFd = fds[1];
    int error = 0;
    fPid = IESpawnProgram({path}, options, error);
    close(fds[1]);
    if (fPid < 0) {
      close(fds[0]);
      throw EIEException("HD Photo: cannot start " + path + ": " + std::strerror(error));
    }
    fFd = fds[0];
    // A helper that stops taking the file is waited for no longer than for its answer.
    const timeval sendWait{kOpenWaitMs / 1000, 0};
    setsockopt(fFd, SOL_SOCKET, SO_SNDTIMEO, &sendWait, sizeof sendWait);
    // A file the library refuses ends the helper as well: it is reaped before the failure goes on.
    try {
      TIEHDPRequest open;
      open.Kind = hdprOpen;
      open.Size = Data.size();
      open.MaxPixels = std::max<int64_t>(GetGlobalSettings()->MaxImagePixels(), 0);
      if (!IEHelperWriteAll(fFd, &open, sizeof open) || !IEHelperWriteAll(fFd, Data.data(), Data.size())) Damaged();
      const TIEHDPAnswer a = Answer(kOpenWaitMs);
      if (a.Frames < 1) Damaged();
      fFrames = a.Frames;
      if (a.Width > 0 && a.Height > 0 && (a.Alpha == 0 || a.Alpha == 1)) {
        fLayoutKnown = true;
        fWidth = a.Width;
        fHeight = a.Height;
        fAlpha = a.Alpha == 1;
      }
    } catch (...) {
      Stop(kCloseWaitMs);
      throw;
    }
  }
  ~TIEHDPDecoder() override { Stop(kCloseWaitMs); }
  TIEHDPDecoder(const TIEHDPDecoder&) = delete;
  TIEHDPDecoder& operator=(const TIEHDPDecoder&) = delete;

  int32_t FileType() const override { return iofHDP; }
  std::string FriendlyName() const override { return IEWICDecoderName(iofHDP); }
  int32_t FrameCount() override { return fFrames; }
  bool FrameLayout(int32_t Index, int32_t& Width, int32_t& Height, TIEWICPixelFormat& Format) override {
    if (Index != 0 || fFrames != 1 || !fLayoutKnown) return false;
    IECheckImageSizeLimit(fWidth, fHeight, "HD Photo");
    Width = fWidth;
    Height = fHeight;
    Format = fAlpha ? wicpf32bppBGRA : wicpf24bppBGR;
    return true;
  }
  void Frame(int32_t Index, TIEWICImage& Out) override {
    if (Index < 0 || Index >= fFrames) throw EIEException("WIC Failure: Error getting frame");
    if (fFd < 0) Damaged();
    TIEHDPRequest request;
    request.Kind = hdprDecode;
    request.Frame = Index;
    if (!IEHelperWriteAll(fFd, &request, sizeof request)) Damaged();
    const TIEHDPAnswer a = Answer(kDecodeWaitMs);
    // The rows that follow are as many as these sizes say, and no more than the limit allows.
    if (a.Width <= 0 || a.Height <= 0 || (a.Alpha != 0 && a.Alpha != 1)) Damaged();
    IECheckImageSizeLimit(a.Width, a.Height, "HD Photo");
    const bool alpha = a.Alpha == 1;
    if (a.Stride != IEHDPStride(a.Width, alpha)) Damaged();
    Out.Width = a.Width;
    Out.Height = a.Height;
    Out.Format = alpha ? wicpf32bppBGRA : wicpf24bppBGR;
    Out.Stride = a.Stride;
    Out.Pixels.resize(static_cast<size_t>(a.Stride * IEHDPRows(a.Height)));
    if (Receive(Out.Pixels.data(), Out.Pixels.size(), kDecodeWaitMs) != iehrReceived) Damaged();
    if (std::isfinite(a.DpiX) && std::isfinite(a.DpiY) && a.DpiX > 0 && a.DpiY > 0) {
      Out.DpiX = a.DpiX;
      Out.DpiY = a.DpiY;
    }
  }

private:
  // How long the helper may take to read the file's headers, to decode a frame, and to end once
  // its socket is closed.
  static constexpr int kOpenWaitMs = 30000;
  static constexpr int kDecodeWaitMs = 120000;
  static constexpr int kCloseWaitMs = 3000;

  TIEHelperReceived Receive(void* Data, size_t N, int WaitMs) {
    return IEHelperReadAll(fFd, Data, N, std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs));
  }

  // The helper's answer to the last request; its reason raised when it failed.
  TIEHDPAnswer Answer(int WaitMs) {
    TIEHDPAnswer a;
    if (Receive(&a, sizeof a, WaitMs) != iehrReceived || a.Magic != kIEHDPMagic) Damaged();
    if (a.Status != hdpsOk) {
      a.Reason[sizeof a.Reason - 1] = 0;
      throw EIEException(a.Reason[0] ? std::string(a.Reason) : std::string(kDamaged));
    }
    return a;
  }

  // The helper ended, timed out or answered out of turn: it is stopped, and so is this decoder.
  [[noreturn]] void Damaged() {
    Stop(0);
    throw EIEException(kDamaged);
  }

  void Stop(int WaitMs) {
    if (fFd >= 0) close(fFd);
    fFd = -1;
    if (fPid > 0) IEWaitOrKill(fPid, WaitMs, false);
    fPid = -1;
  }

  pid_t fPid = -1;
  int fFd = -1;
  int32_t fFrames = 1;
  bool fLayoutKnown = false, fAlpha = false;
  int32_t fWidth = 0, fHeight = 0;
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
  return std::make_unique<TIEHDPDecoder>(data);
}

std::unique_ptr<TIEWICEncoder> IECreateHDPEncoder(TStream* Stream, const TIEWICEncoderOptions& Options) {
  return std::make_unique<TIEHDPEncoder>(Stream, Options);
}
