// Scanners through SANE: listing, opening with options, and page-by-page reading with the
// sizes SANE reports checked before anything is kept.
#include "platform/gui/scanner.h"

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/rtl/errors.h"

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
  std::vector<uint8_t> Data; // whole rows of P.bytes_per_line
  int64_t Rows = 0;
};

void CheckFrame(const SANE_Parameters& P) {
  const bool separate = P.format == SANE_FRAME_RED || P.format == SANE_FRAME_GREEN || P.format == SANE_FRAME_BLUE;
  if (P.format != SANE_FRAME_GRAY && P.format != SANE_FRAME_RGB && !separate)
    throw EIEException("Scanner: frame format " + std::to_string(int(P.format)) + " is not supported");
  if (P.depth != 1 && P.depth != 8 && P.depth != 16)
    throw EIEException("Scanner: " + std::to_string(P.depth) + " bits per sample are not supported");
  if (P.depth == 1 && P.format != SANE_FRAME_GRAY)
    throw EIEException("Scanner: colour line art is not supported");
  const int32_t channels = P.format == SANE_FRAME_RGB ? 3 : 1;
  if (P.pixels_per_line <= 0 || P.bytes_per_line < PackedRow(P.pixels_per_line, channels, P.depth) ||
      P.lines < -1)
    throw EIEException("Scanner: the device reports a page of " + std::to_string(P.pixels_per_line) + " pixels in " +
                       std::to_string(P.bytes_per_line) + " bytes a row, " + std::to_string(P.lines) + " rows");
}

}  // namespace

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
    CheckFrame(f.P);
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
    f.Rows = int64_t(f.Data.size()) / bpl;
    last = f.P.last_frame != SANE_FALSE;
    frames.push_back(std::move(f));
    if (frames.size() > 3) throw EIEException("Scanner: the device sends more than three frames a page");
  }

  const SANE_Parameters& p0 = frames.front().P;
  const bool separate = p0.format != SANE_FRAME_GRAY && p0.format != SANE_FRAME_RGB;
  if (separate && frames.size() != 3) throw EIEException("Scanner: a colour page came in " + std::to_string(frames.size()) + " frames");
  int64_t rows = frames.front().Rows;
  for (const TFrame& f : frames) {
    if (f.P.pixels_per_line != p0.pixels_per_line || f.P.depth != p0.depth)
      throw EIEException("Scanner: the frames of a page differ in size");
    rows = std::min(rows, f.Rows);
  }
  if (rows <= 0) throw EIEException("Scanner: the device sent an empty page");

  Page = TIEScannedPage();
  Page.Width = p0.pixels_per_line;
  Page.Height = int32_t(rows);
  Page.Depth = p0.depth;
  Page.Channels = p0.format == SANE_FRAME_GRAY ? 1 : 3;
  Page.BytesPerLine = PackedRow(Page.Width, Page.Channels, Page.Depth);
  Page.Pixels.assign(size_t(Page.BytesPerLine * rows), 0);
  if (!separate) {
    for (int64_t y = 0; y < rows; ++y)
      std::memcpy(&Page.Pixels[size_t(y * Page.BytesPerLine)], &frames[0].Data[size_t(y * p0.bytes_per_line)],
                  size_t(Page.BytesPerLine));
  } else {
    const int32_t bytes = p0.depth / 8;
    for (const TFrame& f : frames) {
      const int32_t c = f.P.format == SANE_FRAME_RED ? 0 : f.P.format == SANE_FRAME_GREEN ? 1 : 2;
      for (int64_t y = 0; y < rows; ++y) {
        const uint8_t* src = &f.Data[size_t(y * f.P.bytes_per_line)];
        uint8_t* dst = &Page.Pixels[size_t(y * Page.BytesPerLine)];
        for (int32_t x = 0; x < Page.Width; ++x)
          std::memcpy(dst + (int64_t(x) * 3 + c) * bytes, src + int64_t(x) * bytes, size_t(bytes));
      }
    }
  }
  Page.DpiX = fImpl->Resolution(SANE_NAME_SCAN_RESOLUTION);
  Page.DpiY = Page.DpiX;
  if (Page.DpiX == 0) {
    Page.DpiX = fImpl->Resolution(SANE_NAME_SCAN_X_RESOLUTION);
    Page.DpiY = fImpl->Resolution(SANE_NAME_SCAN_Y_RESOLUTION);
  }
  if (Progress) Progress(100);
  return true;
}
