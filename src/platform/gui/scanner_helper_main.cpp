// pixmora-scan: one scanner session in a process of its own. SANE backends read the device in a
// thread that asks for asynchronous cancellation and cancel it when a page ends, often while it
// holds the allocator's lock; in the program that would leave every thread waiting on it. Here the
// worst it can do is stop this process, which the program notices and reports.
//
// The program talks to it over the socket on standard input (scanner_helper_wire.h): it lists the
// devices, opens one with its options, and reads pages frame by frame, a chunk for each request.
// The end of the socket ends the session and the process.
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gui/scanner.h"
#include "platform/gui/scanner_helper_wire.h"

namespace {

using TFail = std::runtime_error;

// The TFail thrown here is caught in main, which sends its text back as an iesmError answer, so a
// SANE failure ends the request and not the process.
[[noreturn]] void Raise(const std::string& What, SANE_Status S) {
  throw TFail("Scanner: " + What + ": " + sane_strstatus(S));
}

std::string Text(SANE_String_Const S) { return S ? std::string(S) : std::string(); }

// The match is exact and case-sensitive: "Yes" or "on" raises instead of counting as no.
bool ParseSwitch(const std::string& V) {
  if (V == "yes" || V == "1" || V == "true") return true;
  if (V == "no" || V == "0" || V == "false") return false;
  throw TFail("Scanner: \"" + V + "\" is not yes or no");
}

double ParseNumber(const std::string& V) {
  size_t used = 0;
  double d = 0;
  try {
    // stod stops at the first character it cannot use, so the count it consumed is compared with
    // the whole length below: "300dpi" consumes 3 of 6 and is refused. A number out of range
    // throws and ends up as used = 0, and "inf" or "nan", which stod accepts, fail the isfinite
    // test.
    d = std::stod(V, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != V.size() || !std::isfinite(d)) throw TFail("Scanner: \"" + V + "\" is not a number");
  return d;
}

// Writes the count first and then four texts per device, the order in which IEScannerDevices reads
// them. Names, when given, also collects the device names, for opening the first one.
void ListDevices(TIEScanWriter& Out, std::vector<std::string>* Names) {
  const SANE_Device** list = nullptr;
  // SANE_FALSE asks for network devices as well as local ones. The list belongs to SANE and ends
  // with a null pointer, so its texts are copied out at once.
  const SANE_Status s = sane_get_devices(&list, SANE_FALSE);
  if (s != SANE_STATUS_GOOD) Raise("listing the devices", s);
  int64_t n = 0;
  while (list && list[n]) ++n;
  Out.Int(n);
  for (int64_t i = 0; i < n; ++i) {
    Out.Text(Text(list[i]->name)).Text(Text(list[i]->vendor)).Text(Text(list[i]->model)).Text(Text(list[i]->type));
    if (Names) Names->push_back(Text(list[i]->name));
  }
}

TIEScanFrameFormat FrameFormat(SANE_Frame F) {
  switch (F) {
    case SANE_FRAME_GRAY: return iescfGrey;
    case SANE_FRAME_RGB: return iescfRGB;
    case SANE_FRAME_RED: return iescfRed;
    case SANE_FRAME_GREEN: return iescfGreen;
    case SANE_FRAME_BLUE: return iescfBlue;
    // A format outside the known ones travels as -1, which CheckFrame in the program refuses with
    // a reason.
    default: return TIEScanFrameFormat(-1);
  }
}

// Owns one open SANE handle. Options are set before the first Start; each Start begins one frame,
// which Read then delivers until the end of the frame.
class TDevice {
public:
  explicit TDevice(const std::string& Name) {
    const SANE_Status s = sane_open(Name.c_str(), &fHandle);
    // A constructor that throws runs no destructor, so sane_close is not called on a handle that
    // never opened.
    if (s != SANE_STATUS_GOOD) {
      fHandle = nullptr;
      Raise("opening \"" + Name + "\"", s);
    }
  }
  ~TDevice() {
    if (fStarted) sane_cancel(fHandle);
    sane_close(fHandle);
  }
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  void Set(const std::string& Name, const std::string& Value) {
    const SANE_Option_Descriptor* d = nullptr;
    const int32_t i = Find(Name, d);
    if (i < 0) throw TFail("Scanner: the device has no option \"" + Name + "\"");
    if (!SANE_OPTION_IS_SETTABLE(d->cap) || !SANE_OPTION_IS_ACTIVE(d->cap))
      throw TFail("Scanner: the option \"" + Name + "\" cannot be set now");
    // An option's size is in bytes and may cover an array: 12 bytes make three words, and a number
    // is written to each of them. At least one word is kept so that words[0] exists even for a
    // size of 0.
    std::vector<SANE_Word> words(std::max<size_t>(1, size_t(std::max<SANE_Int>(d->size, 0)) / sizeof(SANE_Word)));
    std::vector<char> text;
    void* value = words.data();
    switch (d->type) {
      case SANE_TYPE_BOOL: words[0] = ParseSwitch(Value) ? SANE_TRUE : SANE_FALSE; break;
      // Fractions are rounded to the nearest whole number: "299.6" sets 300.
      case SANE_TYPE_INT: std::fill(words.begin(), words.end(), SANE_Word(std::lround(ParseNumber(Value)))); break;
      case SANE_TYPE_FIXED: std::fill(words.begin(), words.end(), SANE_FIX(ParseNumber(Value))); break;
      case SANE_TYPE_STRING:
        text.assign(size_t(std::max<SANE_Int>(d->size, 1)), '\0');
        // The option's size counts the terminating zero, so a size of 8 takes at most 7
        // characters; the buffer's zero fill supplies the terminator.
        if (Value.size() >= text.size()) throw TFail("Scanner: the value of \"" + Name + "\" is too long");
        std::memcpy(text.data(), Value.data(), Value.size());
        value = text.data();
        break;
      case SANE_TYPE_BUTTON: value = nullptr; break;
      default: throw TFail("Scanner: the option \"" + Name + "\" takes no value");
    }
    const SANE_Status s = sane_control_option(fHandle, i, SANE_ACTION_SET_VALUE, value, nullptr);
    if (s != SANE_STATUS_GOOD) Raise("setting \"" + Name + "\" to \"" + Value + "\"", s);
  }

  // Whether pages come from a document feeder: the "source" option names one.
  bool FeedsDocuments() const {
    // A device without a readable source option gives an empty text and so counts as not feeding.
    // Lower case makes "ADF Front" match "adf".
    std::string source = StringValue(SANE_NAME_SCAN_SOURCE);
    std::transform(source.begin(), source.end(), source.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return source.find("feeder") != std::string::npos || source.find("adf") != std::string::npos;
  }

  void Start(TIEScanWriter& Out) {
    SANE_Status s = sane_start(fHandle);
    // Set before the status is looked at, so that a failed start is also followed by sane_cancel,
    // in Cancel or the destructor.
    fStarted = true;
    if (s == SANE_STATUS_NO_DOCS) {
      // Replaces the iesmParams answer begun by the caller. ScanPage takes this as the end of the
      // pages if it comes before a page's first frame, and raises the text if it comes between
      // frames.
      Out = TIEScanWriter(iesmNoDocs);
      Out.Text(std::string("Scanner: starting the scan: ") + sane_strstatus(s));
      return;
    }
    if (s != SANE_STATUS_GOOD) Raise("starting the scan", s);
    SANE_Parameters p{};
    s = sane_get_parameters(fHandle, &p);
    if (s != SANE_STATUS_GOOD) Raise("reading the page size", s);
    // ScanPage reads these six numbers in exactly this order: format, last frame, depth, pixels,
    // bytes per row, rows.
    Out.Int(FrameFormat(p.format)).Int(p.last_frame != SANE_FALSE).Int(p.depth).Int(p.pixels_per_line);
    Out.Int(p.bytes_per_line).Int(p.lines);
  }

  void Read(TIEScanWriter& Out, std::vector<uint8_t>& Buffer) {
    SANE_Int len = 0;
    const SANE_Status s = sane_read(fHandle, Buffer.data(), SANE_Int(Buffer.size()), &len);
    if (s == SANE_STATUS_EOF) {
      // The end is a message of the kind byte alone, as ScanPage requires. A good read of no bytes
      // stays an empty iesmData, after which ScanPage simply asks again.
      Out = TIEScanWriter(iesmEnd);
      return;
    }
    if (s != SANE_STATUS_GOOD) Raise("reading the page", s);
    Out.Raw(Buffer.data(), size_t(std::clamp<SANE_Int>(len, 0, SANE_Int(Buffer.size()))));
  }

  void Cancel() {
    if (fStarted) sane_cancel(fHandle);
    fStarted = false;
  }

  // The option's whole dots per inch, 0 when the device has no such option.
  int32_t Resolution(const std::string& Name) const {
    const SANE_Option_Descriptor* d = nullptr;
    const int32_t i = Find(Name, d);
    // A size below one word would leave the vector empty and w[0] out of bounds.
    if (i < 0 || !SANE_OPTION_IS_ACTIVE(d->cap) || d->size < SANE_Int(sizeof(SANE_Word))) return 0;
    std::vector<SANE_Word> w(size_t(d->size) / sizeof(SANE_Word));
    if (sane_control_option(fHandle, i, SANE_ACTION_GET_VALUE, w.data(), nullptr) != SANE_STATUS_GOOD) return 0;
    if (d->type == SANE_TYPE_INT) return std::max<int32_t>(0, w[0]);
    // Fixed-point values carry 16 fractional bits: 19660800 is 300.
    if (d->type == SANE_TYPE_FIXED) return std::max<int32_t>(0, int32_t(std::lround(SANE_UNFIX(w[0]))));
    return 0;
  }

private:
  // The option named Name: its number and description, or -1.
  int32_t Find(const std::string& Name, const SANE_Option_Descriptor*& D) const {
    // Option 0 holds the number of options, itself included, so the search starts at 1. When
    // nothing matches, D may still point to the last option looked at; callers must test the
    // returned number first.
    SANE_Int count = 0;
    if (sane_control_option(fHandle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
    for (SANE_Int i = 1; i < count; ++i) {
      D = sane_get_option_descriptor(fHandle, i);
      if (D && D->name && Name == D->name) return i;
    }
    return -1;
  }

  std::string StringValue(const std::string& Name) const {
    const SANE_Option_Descriptor* d = nullptr;
    const int32_t i = Find(Name, d);
    if (i < 0 || d->type != SANE_TYPE_STRING || d->size <= 0 || !SANE_OPTION_IS_ACTIVE(d->cap)) return {};
    // The extra zero byte ends the text even if the backend fills the whole size.
    std::vector<char> text(size_t(d->size) + 1, '\0');
    if (sane_control_option(fHandle, i, SANE_ACTION_GET_VALUE, text.data(), nullptr) != SANE_STATUS_GOOD) return {};
    return std::string(text.data());
  }

  SANE_Handle fHandle = nullptr;
  bool fStarted = false;
};

// The answer to one request.
TIEScanWriter Answer(TIEScanReader& In, std::unique_ptr<TDevice>& Device, std::vector<uint8_t>& Buffer) {
  const uint8_t kind = In.Kind();
  if (kind == iesmList) {
    if (!In.Whole()) throw TFail("Scanner: the scanner's helper got a malformed request");
    TIEScanWriter out(iesmDevices);
    ListDevices(out, nullptr);
    return out;
  }
  if (kind == iesmOpen) {
    std::string name = In.Text();
    const int64_t count = In.Int();
    std::vector<std::pair<std::string, std::string>> options;
    // In.Ok() stops the loop when the request holds fewer options than its count claims; Whole()
    // then refuses it.
    for (int64_t i = 0; In.Ok() && i < count; ++i) {
      std::string n = In.Text(), v = In.Text();
      options.emplace_back(std::move(n), std::move(v));
    }
    if (!In.Whole()) throw TFail("Scanner: the scanner's helper got a malformed request");
    if (Device) throw TFail("Scanner: a device is already open");
    if (name.empty()) {
      TIEScanWriter unused(iesmDevices);
      std::vector<std::string> names;
      ListDevices(unused, &names);
      if (names.empty()) throw TFail("Scanner: no scanner was found");
      name = names.front();
    }
    // Kept local until every option is set: if one is refused, the device closes again and Device
    // stays empty, so another open can follow.
    auto device = std::make_unique<TDevice>(name);
    for (const auto& [n, v] : options) device->Set(n, v);
    TIEScanWriter out(iesmOpened);
    // Sends the name really opened, which matters when the request left it empty, and asks about
    // the feeder only after the options may have changed the source.
    out.Text(name).Int(device->FeedsDocuments() ? 1 : 0);
    Device = std::move(device);
    return out;
  }
  if (!In.Whole()) throw TFail("Scanner: the scanner's helper got a malformed request");
  if (!Device || (kind != iesmStart && kind != iesmRead && kind != iesmCancel && kind != iesmDpi))
    throw TFail("Scanner: the scanner's helper got a request it cannot answer now");
  if (kind == iesmStart) {
    TIEScanWriter out(iesmParams);
    Device->Start(out);
    return out;
  }
  if (kind == iesmRead) {
    TIEScanWriter out(iesmData);
    Device->Read(out, Buffer);
    return out;
  }
  if (kind == iesmCancel) {
    Device->Cancel();
    return TIEScanWriter(iesmDone);
  }
  // One common resolution serves both directions; only when it is 0 are the separate ones asked,
  // giving for example 600 by 1200.
  int32_t x = Device->Resolution(SANE_NAME_SCAN_RESOLUTION), y = x;
  if (x == 0) {
    x = Device->Resolution(SANE_NAME_SCAN_X_RESOLUTION);
    y = Device->Resolution(SANE_NAME_SCAN_Y_RESOLUTION);
  }
  TIEScanWriter out(iesmDpiIs);
  out.Int(x).Int(y);
  return out;
}

}  // namespace

int main() {
  // Otherwise writing to a socket the program has closed could kill the process before the device
  // is closed below.
  signal(SIGPIPE, SIG_IGN);
  const int socket = STDIN_FILENO;
  SANE_Int version = 0;
  // A failure is remembered, not fatal here: each request is then answered with its reason.
  const SANE_Status init = sane_init(&version, nullptr);
  std::unique_ptr<TDevice> device;
  std::vector<uint8_t> buffer(kIEScanChunk);
  std::string request;
  // Waits for a request without a time limit; anything but a whole message, such as the closed
  // socket, ends the loop.
  while (IEScanReceive(socket, request, std::chrono::steady_clock::time_point::max()) == iesrMessage) {
    TIEScanReader in(request);
    TIEScanWriter out(iesmError);
    try {
      if (init != SANE_STATUS_GOOD) throw TFail(std::string("Scanner: ") + sane_strstatus(init));
      out = Answer(in, device, buffer);
    } catch (const std::exception& e) {
      out = TIEScanWriter(iesmError);
      out.Text(e.what());
    }
    if (!IEScanSend(socket, out.Body())) break;
  }
  // The device must be cancelled and closed before sane_exit. The program waits three seconds for
  // this after closing the socket, then kills the process.
  device.reset();
  if (init == SANE_STATUS_GOOD) sane_exit();
  // What the backends leave behind is the system's to take back; no exit handlers to run.
  _exit(0);
}
