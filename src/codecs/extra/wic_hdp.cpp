// HD Photo (JPEG XR) for the codec bridge through libjxr. Reading runs in a helper process
// (pixmora-hdp, hdp_helper_main.cpp), which hands back frames as 24-bit BGR, or 32-bit BGRA when
// the file has alpha. Writing encodes one frame from 24-bit BGR or 32-bit BGRA rows in this
// process (the rows are our own), through libjxr in the module pixmora-jxr.so
// (codecs/extra/jxr_module.h), loaded with the first HD Photo file written.
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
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

std::mutex gHelperLock;
std::string gHelperOverride; // IESetHDPHelperProgram's, when not empty

// The decoding helper: the one a test put in its place, else the one beside the running program,
// else the one of the build tree. Empty when none is there to run.
std::string FindHelper() {
  {
    std::lock_guard<std::mutex> guard(gHelperLock);
    if (!gHelperOverride.empty())
      return access(gHelperOverride.c_str(), X_OK) == 0 ? gHelperOverride : std::string();
  }
#ifdef PIXMORA_HDP_HELPER
  const char* built = PIXMORA_HDP_HELPER;
#else
  const char* built = nullptr;
#endif
  return IEHelperProgramPath(kHelperName, built);
}

std::string HelperPath() {
  std::string path = FindHelper();
  if (path.empty())
    throw EIEException(std::string("HD Photo: the decoder's helper (") + kHelperName + ") is not beside the program");
  return path;
}

// What the helper has done so far, as the system counts it: the processor time it has used (in
// clock ticks), and whether it runs or waits for the disk now, or waits for something else
// (stopped, asleep, blocked). Unknown when the process cannot be looked at.
struct THelperState {
  bool Known = false;
  bool Working = false;
  uint64_t Ticks = 0;
};

THelperState HelperState(pid_t Pid) {
  THelperState s;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", int(Pid));
  FILE* f = std::fopen(path, "re");
  if (!f) return s;
  char line[1024];
  const size_t n = std::fread(line, 1, sizeof line - 1, f);
  std::fclose(f);
  line[n] = 0;
  // "pid (name) state ppid ...": the fields after the name's closing parenthesis; user and system
  // time are the 12th and 13th of them.
  const char* p = std::strrchr(line, ')');
  if (!p) return s;
  char state = 0;
  unsigned long long user = 0, system = 0;
  if (std::sscanf(p + 1, " %c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &user, &system) !=
      3)
    return s;
  s.Known = true;
  s.Working = state == 'R' || state == 'D';
  s.Ticks = user + system;
  return s;
}

// Keeps watch over the helper while the reader waits for it during one step (the file's headers,
// a frame). The helper is given up when it stops making progress for kStallMs (it neither runs,
// nor uses processor time, nor moves bytes), or when the processor time it spends on the step
// passes the step's budget, which follows what the step has to do (the file's bytes, the frame's
// pixels). Processor time, not the clock: a busy machine makes the helper slower, not more wrong.
class THelperWatch {
public:
  THelperWatch(pid_t Pid, int64_t BudgetMs) : fPid(Pid), fBudgetMs(BudgetMs) {
    const THelperState now = HelperState(fPid);
    fKnown = now.Known;
    fStartTicks = fLastTicks = now.Ticks;
    fStart = fLastProgress = std::chrono::steady_clock::now();
  }

  void Moved() { fLastProgress = std::chrono::steady_clock::now(); }

  // False once the helper is to be given up.
  bool GoesOn() {
    const auto now = std::chrono::steady_clock::now();
    const THelperState s = HelperState(fPid);
    if (!fKnown || !s.Known) // nothing to look at: the step's budget on the clock
      return now - fStart < std::chrono::milliseconds(fBudgetMs);
    static const int64_t ticksPerSecond = std::max<long>(1, sysconf(_SC_CLK_TCK));
    if (int64_t(s.Ticks - fStartTicks) * 1000 / ticksPerSecond > fBudgetMs) return false;
    if (s.Working || s.Ticks != fLastTicks) fLastProgress = now;
    fLastTicks = s.Ticks;
    return now - fLastProgress < std::chrono::milliseconds(kStallMs);
  }

  // How long the helper may neither run nor answer.
  static constexpr int kStallMs = 5000;

private:
  pid_t fPid;
  int64_t fBudgetMs;
  bool fKnown = false;
  uint64_t fStartTicks = 0, fLastTicks = 0;
  std::chrono::steady_clock::time_point fStart, fLastProgress;
};

// The processor time a step may take: a few seconds for the helper to start and answer at all,
// and on top what its bytes or pixels take at a pace far below the library's (it decodes tens of
// millions of pixels a second).
constexpr int64_t kBaseBudgetMs = 4000;
int64_t BudgetForBytes(uint64_t Bytes) {
  return kBaseBudgetMs + int64_t(Bytes / 10000); // 10 MB a second
}
int64_t BudgetForPixels(int64_t Pixels) {
  return kBaseBudgetMs + Pixels / 1000; // a million pixels a second
}

// The library decodes in a helper process (pixmora-hdp, hdp_helper_main.cpp), one for each
// decoder: it checks little of the entropy-coded data, and a damaged file can make it read
// unmapped memory, assert or loop, which would end or hold this process. Every size the helper
// reports is checked here before anything is allocated for it; a helper that ends, answers
// nonsense, stops making progress or works past what its file or frame may take
// (THelperWatch) is killed at once and the file reported damaged, so it holds the thread that
// reads for seconds, not minutes.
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
    // A file the library refuses ends the helper as well: it is reaped before the failure goes on.
    try {
      THelperWatch watch(fPid, BudgetForBytes(Data.size()));
      TIEHDPRequest open;
      open.Kind = hdprOpen;
      open.Size = Data.size();
      open.MaxPixels = std::max<int64_t>(GetGlobalSettings()->MaxImagePixels(), 0);
      if (!Transfer(true, &open, sizeof open, watch) ||
          !Transfer(true, const_cast<uint8_t*>(Data.data()), Data.size(), watch))
        Damaged();
      const TIEHDPAnswer a = Answer(watch);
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
    // First the frame's layout, which the helper tells before it decodes.
    THelperWatch asking(fPid, kBaseBudgetMs);
    if (!Transfer(true, &request, sizeof request, asking)) Damaged();
    const TIEHDPAnswer layout = Answer(asking);
    // The rows that follow are as many as these sizes say, and no more than the limit allows.
    if (layout.Width <= 0 || layout.Height <= 0 || (layout.Alpha != 0 && layout.Alpha != 1) ||
        layout.Stride != IEHDPStride(layout.Width, layout.Alpha == 1))
      Damaged();
    try {
      IECheckImageSizeLimit(layout.Width, layout.Height, "HD Photo");
    } catch (...) {
      Stop(0); // it decodes the frame now: no answer of it is wanted
      throw;
    }
    // Then the frame, in the time its pixels may take.
    THelperWatch decoding(fPid, BudgetForPixels(int64_t(layout.Width) * layout.Height));
    const TIEHDPAnswer a = Answer(decoding);
    if (a.Width != layout.Width || a.Height != layout.Height || a.Alpha != layout.Alpha ||
        a.Stride != layout.Stride)
      Damaged();
    const bool alpha = a.Alpha == 1;
    Out.Width = a.Width;
    Out.Height = a.Height;
    Out.Format = alpha ? wicpf32bppBGRA : wicpf24bppBGR;
    Out.Stride = a.Stride;
    Out.Pixels.resize(static_cast<size_t>(a.Stride * IEHDPRows(a.Height)));
    if (!Transfer(false, Out.Pixels.data(), Out.Pixels.size(), decoding)) Damaged();
    if (std::isfinite(a.DpiX) && std::isfinite(a.DpiY) && a.DpiX > 0 && a.DpiY > 0) {
      Out.DpiX = a.DpiX;
      Out.DpiY = a.DpiY;
    }
  }

private:
  // How long the helper may take to end once its socket is closed.
  static constexpr int kCloseWaitMs = 3000;
  // How often the helper is looked at while nothing comes.
  static constexpr int kLookMs = 250;

  // Sends (Out) or receives N bytes while Watch lets the helper go on; false when the helper
  // ended, closed its end or was given up.
  bool Transfer(bool Out, void* Data, size_t N, THelperWatch& Watch) {
    auto* p = static_cast<uint8_t*>(Data);
    while (N > 0) {
      pollfd pfd{fFd, short(Out ? POLLOUT : POLLIN), 0};
      const int r = poll(&pfd, 1, kLookMs);
      if (r < 0 && errno != EINTR) return false;
      if (r > 0) {
        const ssize_t k = Out ? send(fFd, p, N, MSG_NOSIGNAL | MSG_DONTWAIT) : recv(fFd, p, N, MSG_DONTWAIT);
        if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (k <= 0) return false;
        p += k;
        N -= size_t(k);
        Watch.Moved();
        continue;
      }
      if (!Watch.GoesOn()) return false;
    }
    return true;
  }

  // The helper's answer to the last request; its reason raised when it failed.
  TIEHDPAnswer Answer(THelperWatch& Watch) {
    TIEHDPAnswer a;
    if (!Transfer(false, &a, sizeof a, Watch) || a.Magic != kIEHDPMagic) Damaged();
    if (a.Status != hdpsOk) {
      a.Reason[sizeof a.Reason - 1] = 0;
      throw EIEException(a.Reason[0] ? std::string(a.Reason) : std::string(kDamaged));
    }
    return a;
  }

  // The helper ended, was given up or answered out of turn: it is stopped, and so is this decoder.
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

void IESetHDPHelperProgram(const std::string& Path) {
  std::lock_guard<std::mutex> guard(gHelperLock);
  gHelperOverride = Path;
}

bool IEHDPDecoderAvailable() {
  return !FindHelper().empty();
}
