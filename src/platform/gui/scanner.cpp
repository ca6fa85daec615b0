// Scanners through SANE: listing, opening with options, and page-by-page reading with the
// sizes SANE reports checked before anything is kept.
#include "platform/gui/scanner.h"

#include <pthread.h>
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/rtl/errors.h"

// SANE backends read the device in a thread of their own that asks for asynchronous cancellation,
// and cancel it when a page ends, often while it is still freeing its buffers or leaving. A thread
// killed inside the allocator leaves the allocator's lock held: the next page's reader, and then
// every thread of the program, waits on it forever. So no thread of this program is ever cancelled
// asynchronously: the request is taken and the cancellation stays deferred, acting at the reader's
// next write to its pipe (where it blocks when nobody reads) or at its end. The program exports
// this definition, so the backends SANE loads find it before the C library's.
extern "C" int pthread_setcanceltype(int Type, int* OldType) {
  if (Type != PTHREAD_CANCEL_DEFERRED && Type != PTHREAD_CANCEL_ASYNCHRONOUS) return EINVAL;
  if (OldType) *OldType = PTHREAD_CANCEL_DEFERRED;
  return 0;
}

namespace {

// SANE is one library-wide state: started by the first user, stopped by the last.
class TSaneUse {
public:
  TSaneUse() {
    std::lock_guard<std::mutex> lock(Lock());
    if (Users() == 0) {
      SANE_Int version = 0;
      const SANE_Status s = sane_init(&version, nullptr);
      if (s != SANE_STATUS_GOOD) throw EIEException(std::string("Scanner: ") + sane_strstatus(s));
    }
    ++Users();
  }
  ~TSaneUse() {
    std::lock_guard<std::mutex> lock(Lock());
    if (--Users() == 0) sane_exit();
  }
  TSaneUse(const TSaneUse&) = delete;
  TSaneUse& operator=(const TSaneUse&) = delete;

private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static int& Users() {
    static int n = 0;
    return n;
  }
};

[[noreturn]] void Raise(const std::string& What, SANE_Status S) {
  throw EIEException("Scanner: " + What + ": " + sane_strstatus(S));
}

std::string Text(SANE_String_Const S) { return S ? std::string(S) : std::string(); }

std::vector<TIEScannerDevice> ListDevices() {
  const SANE_Device** list = nullptr;
  const SANE_Status s = sane_get_devices(&list, SANE_FALSE);
  if (s != SANE_STATUS_GOOD) Raise("listing the devices", s);
  std::vector<TIEScannerDevice> out;
  for (int i = 0; list && list[i]; ++i)
    out.push_back({Text(list[i]->name), Text(list[i]->vendor), Text(list[i]->model), Text(list[i]->type)});
  return out;
}

bool ParseSwitch(const std::string& V) {
  if (V == "yes" || V == "1" || V == "true") return true;
  if (V == "no" || V == "0" || V == "false") return false;
  throw EIEException("Scanner: \"" + V + "\" is not yes or no");
}

double ParseNumber(const std::string& V) {
  size_t used = 0;
  double d = 0;
  try {
    d = std::stod(V, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != V.size() || !std::isfinite(d)) throw EIEException("Scanner: \"" + V + "\" is not a number");
  return d;
}

// The bytes a row of Width samples of Channels x Depth bits needs.
int64_t PackedRow(int64_t Width, int32_t Channels, int32_t Depth) { return (Width * Channels * Depth + 7) / 8; }

}  // namespace

std::vector<TIEScannerDevice> IEScannerDevices() {
  TSaneUse use;
  return ListDevices();
}

struct TIEScannerSession::TImpl {
  TSaneUse Use;
  SANE_Handle Handle = nullptr;
  bool Started = false;

  ~TImpl() {
    if (!Handle) return;
    if (Started) sane_cancel(Handle);
    sane_close(Handle);
  }

  // The option named Name: its number and description, or -1.
  int32_t Find(const std::string& Name, const SANE_Option_Descriptor*& D) const {
    SANE_Int count = 0;
    if (sane_control_option(Handle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (SANE_Int i = 1; i < count; ++i) {
      D = sane_get_option_descriptor(Handle, i);
      if (D && D->name && Name == D->name) return i;
    }
    return -1;
  }

  void Set(const std::string& Name, const std::string& Value) {
    const SANE_Option_Descriptor* d = nullptr;
    const int32_t i = Find(Name, d);
    if (i < 0) throw EIEException("Scanner: the device has no option \"" + Name + "\"");
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
      throw EIEException("Scanner: the option \"" + Name + "\" cannot be set now");
    std::vector<SANE_Word> words(std::max<size_t>(1, size_t(std::max<SANE_Int>(d->size, 0)) / sizeof(SANE_Word)));
    std::vector<char> text;
    void* value = words.data();
    switch (d->type) {
      case SANE_TYPE_BOOL: words[0] = ParseSwitch(Value) ? SANE_TRUE : SANE_FALSE; break;
      case SANE_TYPE_INT: std::fill(words.begin(), words.end(), SANE_Word(std::lround(ParseNumber(Value)))); break;
      case SANE_TYPE_FIXED: std::fill(words.begin(), words.end(), SANE_FIX(ParseNumber(Value))); break;
      case SANE_TYPE_STRING:
        text.assign(size_t(std::max<SANE_Int>(d->size, 1)), '\0');
        if (Value.size() >= text.size()) throw EIEException("Scanner: the value of \"" + Name + "\" is too long");
        std::memcpy(text.data(), Value.data(), Value.size());
        value = text.data();
        break;
      case SANE_TYPE_BUTTON: value = nullptr; break;
      default: throw EIEException("Scanner: the option \"" + Name + "\" takes no value");
    }
    const SANE_Status s = sane_control_option(Handle, i, SANE_ACTION_SET_VALUE, value, nullptr);
    if (s != SANE_STATUS_GOOD) Raise("setting \"" + Name + "\" to \"" + Value + "\"", s);
  }

  std::string StringValue(const std::string& Name) const {
    const SANE_Option_Descriptor* d = nullptr;
    const int32_t i = Find(Name, d);
    if (i < 0 || d->type != SANE_TYPE_STRING || d->size <= 0 || !SANE_OPTION_IS_ACTIVE(d->cap)) return {};
    std::vector<char> text(size_t(d->size) + 1, '\0');
    if (sane_control_option(Handle, i, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD) return {};
    return std::string(text.data());
  }

  // The option's whole dots per inch, 0 when the device has no such option.
  int32_t Resolution(const std::string& Name) const {
    const SANE_Option_Descriptor* d = nullptr;
    const int32_t i = Find(Name, d);
    if (i < 0 || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < SANE_Int(sizeof(SANE_Word))) return 0;
    std::vector<SANE_Word> w(size_t(d->size) / sizeof(SANE_Word));
    if (sane_control_option(Handle, i, SANE_ACTION_GET_VALUE, w.data(), nullptr) != SANE_STATUS_GOOD) return 0;
    if (d->type == SANE_TYPE_INT) return std::max<int32_t>(0, w[0]);
    if (d->type == SANE_TYPE_FIXED) return std::max<int32_t>(0, int32_t(std::lround(SANE_UNFIX(w[0]))));
    return 0;
  }
};

TIEScannerSession::TIEScannerSession(const std::string& Device, const TIEScannerOptions& Options)
    : fImpl(std::make_unique<TImpl>()), fDevice(Device) {
  if (fDevice.empty()) {
    const std::vector<TIEScannerDevice> all = ListDevices();
    if (all.empty()) throw EIEException("Scanner: no scanner was found");
    fDevice = all.front().Name;
  }
  const SANE_Status s = sane_open(fDevice.c_str(), &fImpl->Handle);
  if (s != SANE_STATUS_GOOD) {
    fImpl->Handle = nullptr;
    Raise("opening \"" + fDevice + "\"", s);
  }
  for (const auto& [name, value] : Options) fImpl->Set(name, value);
}

TIEScannerSession::~TIEScannerSession() = default;

void TIEScannerSession::Cancel() { fCancelled.store(true); }

bool TIEScannerSession::FeedsDocuments() const {
  std::string source = fImpl->StringValue(SANE_NAME_SCAN_SOURCE);
  std::transform(source.begin(), source.end(), source.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return source.find("feeder") != std::string::npos || source.find("adf") != std::string::npos;
}

namespace {

struct TFrame {
  SANE_Parameters P{};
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

TIEScanFrameFormat FrameFormat(SANE_Frame F) {
  switch (F) {
    case SANE_FRAME_GRAY: return iescfGrey;
    case SANE_FRAME_RGB: return iescfRGB;
    case SANE_FRAME_RED: return iescfRed;
    case SANE_FRAME_GREEN: return iescfGreen;
    case SANE_FRAME_BLUE: return iescfBlue;
    default: return TIEScanFrameFormat(-1);
  }
}

TIEScanFrame Describe(const SANE_Parameters& P) {
  TIEScanFrame d;
  d.Format = FrameFormat(P.format);
  d.Depth = P.depth;
  d.PixelsPerLine = P.pixels_per_line;
  d.BytesPerLine = P.bytes_per_line;
  d.Lines = P.lines;
  return d;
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
  SANE_Handle h = fImpl->Handle;
  std::vector<TFrame> frames;
  bool last = false;
  while (!last) {
    SANE_Status s = sane_start(h);
    fImpl->Started = true;
    if (s == SANE_STATUS_NO_DOCS && frames.empty()) return false;
    if (s != SANE_STATUS_GOOD) Raise("starting the scan", s);
    TFrame f;
    s = sane_get_parameters(h, &f.P);
    if (s != SANE_STATUS_GOOD) Raise("reading the page size", s);
    CheckFrame(Describe(f.P));
    const int64_t bpl = f.P.bytes_per_line;
    const int64_t expected = f.P.lines >= 0 ? bpl * f.P.lines : -1;
    if (expected > MaxBytes) throw EIEException("Scanner: a page of " + std::to_string(expected) + " bytes is too large");
    if (expected >= 0) f.Data.reserve(size_t(expected));
    std::vector<uint8_t> buf(65536);
    for (;;) {
      if (fCancelled.exchange(false)) {
        sane_cancel(h);
        fImpl->Started = false;
        throw EIEException("Scanning cancelled");
      }
      SANE_Int len = 0;
      s = sane_read(h, buf.data(), SANE_Int(buf.size()), &len);
      if (s == SANE_STATUS_EOF) break;
      if (s != SANE_STATUS_GOOD) Raise("reading the page", s);
      const int64_t room = (expected >= 0 ? expected : MaxBytes) - int64_t(f.Data.size());
      if (expected < 0 && len > room) throw EIEException("Scanner: the page is larger than " + std::to_string(MaxBytes) + " bytes");
      f.Data.insert(f.Data.end(), buf.begin(), buf.begin() + std::min<int64_t>(len, std::max<int64_t>(room, 0)));
      if (Progress && expected > 0) {
        const int64_t done = int64_t(frames.size()) * expected + int64_t(f.Data.size());
        const int64_t all = expected * (f.P.format == SANE_FRAME_GRAY || f.P.format == SANE_FRAME_RGB ? 1 : 3);
        if (!Progress(int32_t(done * 100 / all))) Cancel();
      }
    }
    last = f.P.last_frame != SANE_FALSE;
    frames.push_back(std::move(f));
    if (frames.size() > 3) throw EIEException("Scanner: the device sends more than three frames a page");
  }

  std::vector<TIEScanFrame> parts;
  for (const TFrame& f : frames) {
    TIEScanFrame d = Describe(f.P);
    d.Data = f.Data.data();
    d.Size = f.Data.size();
    parts.push_back(d);
  }
  IEAssembleScannedPage(parts, Page);
  Page.DpiX = fImpl->Resolution(SANE_NAME_SCAN_RESOLUTION);
  Page.DpiY = Page.DpiX;
  if (Page.DpiX == 0) {
    Page.DpiX = fImpl->Resolution(SANE_NAME_SCAN_X_RESOLUTION);
    Page.DpiY = fImpl->Resolution(SANE_NAME_SCAN_Y_RESOLUTION);
  }
  if (Progress) Progress(100);
  return true;
}
