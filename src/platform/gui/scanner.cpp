// Scanners through SANE, which runs in a helper process (pixmora-scan, scanner_helper_main.cpp)
// for each listing and each session: its backends cancel their reader threads asynchronously,
// which this process could not survive. The sizes the helper reports are checked here before
// anything is kept; a helper that ends or answers nonsense fails the session with a reason, and
// every wait for it is bounded.
#include "platform/gui/scanner.h"

#include <limits.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/gui/scanner_helper_wire.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/run_program.h"

namespace {

// How long the helper may take to answer: what touches the device (listing, which may search the
// network, opening, starting a page, which may wait for the lamp, and reading) gets minutes; the
// rest seconds.
constexpr int kDeviceWaitMs = 180000;
constexpr int kQuickWaitMs = 30000;
// How long a helper may take to close its device when a session ends before it is killed.
constexpr int kCloseWaitMs = 3000;
constexpr const char* kHelperName = "pixmora-scan";

// The helper beside the running program, else the one of the build tree.
std::string HelperPath() {
#ifdef PIXMORA_SCAN_HELPER
  const char* built = PIXMORA_SCAN_HELPER;
#else
  const char* built = nullptr;
#endif
  std::string path = IEHelperProgramPath(kHelperName, built);
  if (path.empty())
    throw EIEException(std::string("Scanner: the scanner's helper (") + kHelperName + ") is not beside the program");
  return path;
}

// One helper process and the socket to it. A failure to reach it kills it and leaves the reason
// for every later request.
class TScanHelper {
public:
  TScanHelper() {
    const std::string path = HelperPath();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      throw EIEException("Scanner: cannot start the scanner's helper: " + std::string(std::strerror(errno)));
    // The socket becomes the helper's standard input.
    TIESpawnOptions options;
    options.StdinFd = fds[1];
    int error = 0;
    fPid = IESpawnProgram({path}, options, error);
    close(fds[1]);
    if (fPid < 0) {
      close(fds[0]);
      throw EIEException("Scanner: cannot start " + path + ": " + std::strerror(error));
    }
    fFd = fds[0];
  }

  // Closing the socket ends the helper's session; one that does not end soon is killed.
  ~TScanHelper() { Stop(kCloseWaitMs); }
  TScanHelper(const TScanHelper&) = delete;
  TScanHelper& operator=(const TScanHelper&) = delete;

  // Sends Request and returns the answer; an iesmError answer raises its reason.
  std::string Ask(const TIEScanWriter& Request, int WaitMs) {
    if (!fFailed.empty()) throw EIEException(fFailed);
    if (!IEScanSend(fFd, Request.Body())) Fail(iesrClosed, WaitMs);
    std::string answer;
    const TIEScanReceived r =
        IEScanReceive(fFd, answer, std::chrono::steady_clock::now() + std::chrono::milliseconds(WaitMs));
    if (r != iesrMessage) Fail(r, WaitMs);
    if (uint8_t(answer[0]) == iesmError) {
      TIEScanReader in(answer);
      in.Kind();
      const std::string reason = in.Text();
      if (!in.Whole()) Malformed();
      throw EIEException(reason);
    }
    return answer;
  }

  // Reads an answer of kind Kind (or Other, when given); anything else is malformed.
  uint8_t Expect(TIEScanReader& In, TIEScanMessage Kind, int Other = -1) {
    const uint8_t k = In.Kind();
    if (k != Kind && k != Other) Malformed();
    return k;
  }
  // The answer was read to its end, with nothing missing.
  void Check(const TIEScanReader& In) {
    if (!In.Whole()) Malformed();
  }

  [[noreturn]] void Malformed() { Fail(iesrMalformed, 0); }

private:
  [[noreturn]] void Fail(TIEScanReceived Why, int WaitMs) {
    const int status = Stop(Why == iesrClosed ? kCloseWaitMs : 0);
    switch (Why) {
      case iesrTimeOut:
        fFailed = "Scanner: the scanner did not answer within " + std::to_string(WaitMs / 1000) + " seconds";
        break;
      case iesrMalformed: fFailed = "Scanner: the scanner's helper sent a malformed answer"; break;
      default:
        fFailed = "Scanner: the scanner's helper ended unexpectedly";
        if (WIFSIGNALED(status)) fFailed += " (signal " + std::to_string(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status)) fFailed += " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
        break;
    }
    throw EIEException(fFailed);
  }

  // Closes the socket, gives the helper WaitMs to end, kills it if it has not, and reaps it.
  // Returns its wait status.
  int Stop(int WaitMs) {
    if (fFd >= 0) close(fFd);
    fFd = -1;
    if (fPid <= 0) return 0;
    const int status = IEWaitOrKill(fPid, WaitMs, false);
    fPid = -1;
    return status;
  }

  pid_t fPid = -1;
  int fFd = -1;
  std::string fFailed;
};

// The bytes a row of Width samples of Channels x Depth bits needs.
int64_t PackedRow(int64_t Width, int32_t Channels, int32_t Depth) { return (Width * Channels * Depth + 7) / 8; }

}  // namespace

std::vector<TIEScannerDevice> IEScannerDevices() {
  TScanHelper helper;
  const std::string answer = helper.Ask(TIEScanWriter(iesmList), kDeviceWaitMs);
  TIEScanReader in(answer);
  helper.Expect(in, iesmDevices);
  const int64_t count = in.Int();
  std::vector<TIEScannerDevice> out;
  for (int64_t i = 0; in.Ok() && i < count; ++i) {
    TIEScannerDevice d;
    d.Name = in.Text();
    d.Vendor = in.Text();
    d.Model = in.Text();
    d.Type = in.Text();
    out.push_back(std::move(d));
  }
  helper.Check(in);
  return out;
}

struct TIEScannerSession::TImpl {
  TScanHelper Helper;
  bool Feeds = false;
};

TIEScannerSession::TIEScannerSession(const std::string& Device, const TIEScannerOptions& Options)
    : fImpl(std::make_unique<TImpl>()), fDevice(Device) {
  TIEScanWriter request(iesmOpen);
  request.Text(Device).Int(int64_t(Options.size()));
  for (const auto& [name, value] : Options) request.Text(name).Text(value);
  const std::string answer = fImpl->Helper.Ask(request, kDeviceWaitMs);
  TIEScanReader in(answer);
  fImpl->Helper.Expect(in, iesmOpened);
  fDevice = in.Text();
  fImpl->Feeds = in.Int() != 0;
  fImpl->Helper.Check(in);
}

TIEScannerSession::~TIEScannerSession() = default;

void TIEScannerSession::Cancel() { fCancelled.store(true); }

bool TIEScannerSession::FeedsDocuments() const { return fImpl->Feeds; }

namespace {

// A frame as the helper describes it, and its bytes.
struct TFrame {
  TIEScanFrame D;
  std::vector<uint8_t> Data;
};

std::string FrameText(const TIEScanFrame& F) {
  return std::to_string(F.PixelsPerLine) + " pixels in " + std::to_string(F.BytesPerLine) + " bytes a row, " +
         std::to_string(F.Lines) + " rows";
}

// Refuses what no page can be made of, before the page's sizes are computed from it.
void CheckFrame(const TIEScanFrame& F) {
  if (F.Format < iescfGrey || F.Format > iescfBlue)
    throw EIEException("Scanner: frame format " + std::to_string(F.Format) + " is not supported");
  if (F.Depth != 1 && F.Depth != 8 && F.Depth != 16)
    throw EIEException("Scanner: " + std::to_string(F.Depth) + " bits per sample are not supported");
  if (F.Depth == 1 && F.Format != iescfGrey) throw EIEException("Scanner: colour line art is not supported");
  const int32_t channels = F.Format == iescfRGB ? 3 : 1;
  if (F.PixelsPerLine <= 0 || F.BytesPerLine < PackedRow(F.PixelsPerLine, channels, F.Depth) || F.Lines < -1 ||
      (F.Size > 0 && !F.Data))
    throw EIEException("Scanner: the device reports a page of " + FrameText(F));
}

}  // namespace

void IEAssembleScannedPage(const std::vector<TIEScanFrame>& Frames, TIEScannedPage& Page) {
  if (Frames.empty()) throw EIEException("Scanner: the device sent no frame");
  for (const TIEScanFrame& f : Frames) CheckFrame(f);
  const TIEScanFrame& f0 = Frames.front();
  const bool separate = f0.Format != iescfGrey && f0.Format != iescfRGB;
  if (!separate && Frames.size() != 1)
    throw EIEException("Scanner: a page came in " + std::to_string(Frames.size()) + " frames");
  if (separate) {
    bool seen[3] = {false, false, false};
    for (const TIEScanFrame& f : Frames) {
      if (f.Format == iescfGrey || f.Format == iescfRGB)
        throw EIEException("Scanner: a colour page mixes whole and separate frames");
      bool& s = seen[f.Format - iescfRed];
      if (s) throw EIEException("Scanner: a colour page came with one colour twice");
      s = true;
    }
    if (Frames.size() != 3)
      throw EIEException("Scanner: a colour page came in " + std::to_string(Frames.size()) + " frames");
  }
  int64_t rows = INT64_MAX;
  for (const TIEScanFrame& f : Frames) {
    if (f.PixelsPerLine != f0.PixelsPerLine || f.Depth != f0.Depth)
      throw EIEException("Scanner: the frames of a page differ in size");
    int64_t held = int64_t(f.Size / uint64_t(f.BytesPerLine));
    if (f.Lines >= 0) held = std::min(held, f.Lines);
    rows = std::min(rows, held);
  }
  if (rows <= 0) throw EIEException("Scanner: the device sent an empty page");
  if (rows > INT32_MAX) throw EIEException("Scanner: the page has too many rows");

  TIEScannedPage page;
  page.Width = f0.PixelsPerLine;
  page.Height = int32_t(rows);
  page.Depth = f0.Depth;
  page.Channels = f0.Format == iescfGrey ? 1 : 3;
  page.BytesPerLine = PackedRow(page.Width, page.Channels, page.Depth);
  page.Pixels.resize(size_t(page.BytesPerLine * rows));
  if (!separate) {
    for (int64_t y = 0; y < rows; ++y)
      std::memcpy(&page.Pixels[size_t(y * page.BytesPerLine)], f0.Data + y * f0.BytesPerLine,
                  size_t(page.BytesPerLine));
  } else {
    const size_t bytes = size_t(page.Depth / 8);
    for (const TIEScanFrame& f : Frames) {
      const size_t c = size_t(f.Format - iescfRed);
      for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* src = f.Data + y * f.BytesPerLine;
        uint8_t* dst = &page.Pixels[size_t(y * page.BytesPerLine)];
        for (size_t x = 0; x < size_t(page.Width); ++x) std::memcpy(dst + (x * 3 + c) * bytes, src + x * bytes, bytes);
      }
    }
  }
  Page = std::move(page);
}

bool TIEScannerSession::ScanPage(TIEScannedPage& Page, const std::function<bool(int32_t)>& Progress) {
  TScanHelper& helper = fImpl->Helper;
  std::vector<TFrame> frames;
  bool last = false;
  while (!last) {
    const std::string started = helper.Ask(TIEScanWriter(iesmStart), kDeviceWaitMs);
    TIEScanReader in(started);
    if (helper.Expect(in, iesmParams, iesmNoDocs) == iesmNoDocs) {
      const std::string reason = in.Text();
      helper.Check(in);
      if (frames.empty()) return false;
      throw EIEException(reason);
    }
    TFrame f;
    const int64_t format = in.Int();
    last = in.Int() != 0;
    const int64_t depth = in.Int(), ppl = in.Int();
    f.D.BytesPerLine = in.Int();
    f.D.Lines = in.Int();
    helper.Check(in);
    for (const int64_t v : {format, depth, ppl})
      if (v < INT32_MIN || v > INT32_MAX) helper.Malformed();
    f.D.Format = int32_t(format);
    f.D.Depth = int32_t(depth);
    f.D.PixelsPerLine = int32_t(ppl);
    CheckFrame(f.D);
    const int64_t bpl = f.D.BytesPerLine;
    if (f.D.Lines > MaxBytes / bpl)
      throw EIEException("Scanner: a page of " + std::to_string(f.D.Lines) + " rows of " + std::to_string(bpl) +
                         " bytes is too large");
    const int64_t expected = f.D.Lines >= 0 ? bpl * f.D.Lines : -1;
    if (expected >= 0) f.Data.reserve(size_t(expected));
    for (;;) {
      if (fCancelled.exchange(false)) {
        const std::string answer = helper.Ask(TIEScanWriter(iesmCancel), kQuickWaitMs);
        TIEScanReader cancelled(answer);
        helper.Expect(cancelled, iesmDone);
        throw EIEException("Scanning cancelled");
      }
      const std::string chunk = helper.Ask(TIEScanWriter(iesmRead), kDeviceWaitMs);
      const uint8_t kind = uint8_t(chunk[0]);
      if (kind == iesmEnd && chunk.size() == 1) break;
      if (kind != iesmData || chunk.size() - 1 > kIEScanChunk) helper.Malformed();
      const int64_t len = int64_t(chunk.size() - 1);
      const int64_t room = (expected >= 0 ? expected : MaxBytes) - int64_t(f.Data.size());
      if (expected < 0 && len > room) throw EIEException("Scanner: the page is larger than " + std::to_string(MaxBytes) + " bytes");
      f.Data.insert(f.Data.end(), chunk.begin() + 1, chunk.begin() + 1 + std::min<int64_t>(len, std::max<int64_t>(room, 0)));
      if (Progress && expected > 0) {
        const int64_t done = int64_t(frames.size()) * expected + int64_t(f.Data.size());
        const int64_t all = expected * (f.D.Format == iescfGrey || f.D.Format == iescfRGB ? 1 : 3);
        if (!Progress(int32_t(done * 100 / all))) Cancel();
      }
    }
    frames.push_back(std::move(f));
    if (frames.size() > 3) throw EIEException("Scanner: the device sends more than three frames a page");
  }

  std::vector<TIEScanFrame> parts;
  for (const TFrame& f : frames) {
    TIEScanFrame d = f.D;
    d.Data = f.Data.data();
    d.Size = f.Data.size();
    parts.push_back(d);
  }
  IEAssembleScannedPage(parts, Page);
  const std::string dpi = helper.Ask(TIEScanWriter(iesmDpi), kQuickWaitMs);
  TIEScanReader in(dpi);
  helper.Expect(in, iesmDpiIs);
  const int64_t x = in.Int(), y = in.Int();
  helper.Check(in);
  Page.DpiX = int32_t(std::clamp<int64_t>(x, 0, INT32_MAX));
  Page.DpiY = int32_t(std::clamp<int64_t>(y, 0, INT32_MAX));
  if (Progress) Progress(100);
  return true;
}
