// pixmora-hdp: decodes HD Photo files in a process of its own. The JPEG XR library checks little of
// the entropy-coded data it decodes; a damaged file can make it read memory it never mapped, or
// assert. Here that ends this process only, which the reader notices and reports as a damaged
// file.
//
// The reader talks to it over the socket on standard input (hdp_helper_wire.h): it sends the file
// once, then asks for frames; the pixels go back as the rows the library's converter writes. The
// end of the socket ends the process.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/extra/hdp_helper_wire.h"

// The library's headers define macros that break the standard headers included after them.
extern "C" {
#include <JXRGlue.h>
}
#undef min
#undef max

// Under the address sanitizer: a fault inside the library (which is not instrumented) ends this
// process as it would without the sanitizer, by its signal, and what the library leaves allocated
// at the end is the system's to take back. Faults of our own code are still reported.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_abort=0:detect_leaks=0";
}

namespace {

constexpr uint64_t kMaxFile = uint64_t(1) << 31;

using TFail = std::runtime_error;

void Check(ERR E, const char* Step) {
  if (Failed(E)) throw TFail(std::string("WIC Failure: ") + Step);
}

uint32_t LE32(const uint8_t* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
uint16_t LE16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }

// Whether the code stream's own output format (colour format and bit depth, the low byte of its
// image header after "WMPHOTO") is the one the container's pixel format Info names. The library
// takes the container's word when it decodes and aborts, or divides by zero, on a code stream of
// another format or of a reserved bit depth. The stream: at the offset of the first directory's
// image-offset entry (0xBCC0). A one-bit stream may say either foreground; one of CMYK stored
// directly (5) is held to a CMYK container. A stream that cannot be found is left to the library.
bool OutputFormatAgrees(const std::vector<uint8_t>& Data, const PKPixelInfo& Info) {
  if (Data.size() < 8) return true;
  const uint64_t at = LE32(Data.data() + 4);
  if (at + 2 > Data.size()) return true;
  const uint64_t count = LE16(Data.data() + at);
  for (uint64_t i = 0; i < count && at + 2 + i * 12 + 12 <= Data.size(); ++i) {
    const uint8_t* entry = Data.data() + at + 2 + i * 12;
    if (LE16(entry) != 0xBCC0) continue;
    const uint64_t stream = LE16(entry + 2) == 3 ? LE16(entry + 8) : LE32(entry + 8);
    if (stream + 12 > Data.size() || std::memcmp(Data.data() + stream, "WMPHOTO", 8) != 0) return true;
    const uint8_t format = Data[stream + 11];
    uint32_t colour = format >> 4, depth = format & 15;
    if (depth == BD_1alt) depth = BD_1;
    if (colour == 5) colour = CMYK;
    return colour == uint32_t(Info.cfColorFormat) && depth == uint32_t(Info.bdBitDepth);
  }
  return true;
}

class TDecoder {
public:
  TDecoder(std::vector<uint8_t> Data, int64_t MaxPixels) : fData(std::move(Data)), fMaxPixels(MaxPixels) {
    Check(CreateWS_Memory(&fWS, fData.data(), fData.size()), "Error getting frame");
    if (Failed(PKImageDecode_Create_WMP(&fDecoder))) throw TFail("HD Photo: the library cannot start");
    // The stream stays ours: a decoder made this way does not close it.
    Check(fDecoder->Initialize(fDecoder, fWS), "Error getting frame");
    U32 frames = 1;
    if (!Failed(fDecoder->GetFrameCount(fDecoder, &frames))) fFrames = int32_t(std::clamp<U32>(frames, 1, 1u << 30));
  }
  ~TDecoder() {
    if (fDecoder) fDecoder->Release(&fDecoder);
    if (fWS) CloseWS_Memory(&fWS);
  }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  int32_t Frames() const { return fFrames; }

  // The size and layout of frame 0 of a single-frame file; false when the library does not say.
  bool SingleFrameLayout(TIEHDPAnswer& A) {
    if (fFrames != 1) return false;
    I32 w = 0, h = 0;
    PKPixelFormatGUID source;
    if (Failed(fDecoder->GetSize(fDecoder, &w, &h)) || Failed(fDecoder->GetPixelFormat(fDecoder, &source)) || w <= 0 ||
        h <= 0)
      return false;
    PKPixelInfo info{};
    info.pGUIDPixFmt = &source;
    A.Width = w;
    A.Height = h;
    A.Alpha = !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD)) && (info.grBit & PK_pixfmtHasAlpha) ? 1 : 0;
    return true;
  }

  // Selects frame Index and fills A's layout fields (size, alpha, stride, resolution): what the
  // reader hears before the frame decodes.
  void Layout(int32_t Index, TIEHDPAnswer& A) {
    if (Index < 0 || Index >= fFrames) throw TFail("WIC Failure: Error getting frame");
    if (fFrames > 1) Check(fDecoder->SelectFrame(fDecoder, U32(Index)), "Error getting frame");
    I32 w = 0, h = 0;
    Check(fDecoder->GetSize(fDecoder, &w, &h), "Error getting size");
    if (w <= 0 || h <= 0) throw TFail("WIC Failure: Error getting size");
    if (fMaxPixels > 0 && int64_t(w) * h > fMaxPixels)
      throw TFail("HD Photo: an image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large");
    PKPixelInfo info{};
    PKPixelFormatGUID source;
    Check(fDecoder->GetPixelFormat(fDecoder, &source), "Error getting frame");
    info.pGUIDPixFmt = &source;
    const bool known = !Failed(PixelFormatLookup(&info, LOOKUP_FORWARD));
    const bool alpha = known && (info.grBit & PK_pixfmtHasAlpha);
    if (known && Index == 0 && !OutputFormatAgrees(fData, info)) throw TFail("WIC Failure: Error reading rows");
    A.Width = w;
    A.Height = h;
    A.Alpha = alpha ? 1 : 0;
    A.Stride = IEHDPStride(w, alpha);
    Float rx = 0, ry = 0;
    if (!Failed(fDecoder->GetResolution(fDecoder, &rx, &ry))) {
      A.DpiX = rx;
      A.DpiY = ry;
    }
  }

  // Decodes the frame Layout selected (its layout in Frame) into Pixels (IEHDPStride x IEHDPRows bytes).
  void Decode(const TIEHDPAnswer& Frame, std::vector<uint8_t>& Pixels) {
    const bool alpha = Frame.Alpha == 1;
    PKCodecFactory* codecs = nullptr;
    Check(PKCreateCodecFactory(&codecs, WMP_SDK_VERSION), "Error creating converter");
    PKFormatConverter* conv = nullptr;
    const ERR made = codecs->CreateFormatConverter(&conv);
    codecs->Release(&codecs);
    Check(made, "Error creating converter");
    struct THold {
      PKFormatConverter* C;
      ~THold() { C->Release(&C); }
    } hold{conv};
    Check(conv->Initialize(conv, fDecoder, nullptr, alpha ? GUID_PKPixelFormat32bppBGRA : GUID_PKPixelFormat24bppBGR),
          "Error initializing converter");
    Pixels.assign(size_t(Frame.Stride * IEHDPRows(Frame.Height)), 0);
    const PKRect rect = {0, 0, Frame.Width, Frame.Height};
    Check(conv->Copy(conv, &rect, Pixels.data(), U32(Frame.Stride)), "Error reading rows");
  }

private:
  std::vector<uint8_t> fData;
  int64_t fMaxPixels;
  struct WMPStream* fWS = nullptr;
  PKImageDecode* fDecoder = nullptr;
  int32_t fFrames = 1;
};

void SetReason(TIEHDPAnswer& A, const std::string& Why) {
  A.Status = hdpsFailed;
  const size_t n = std::min(Why.size(), sizeof A.Reason - 1);
  std::memcpy(A.Reason, Why.data(), n);
  A.Reason[n] = 0;
}

} // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  const int socket = STDIN_FILENO;
  const auto never = std::chrono::steady_clock::time_point::max();
  TIEHDPRequest open;
  if (IEHelperReadAll(socket, &open, sizeof open, never) != iehrReceived || open.Magic != kIEHDPMagic ||
      open.Kind != hdprOpen || open.Size == 0 || open.Size > kMaxFile)
    _exit(2);
  std::vector<uint8_t> data(size_t(open.Size));
  if (IEHelperReadAll(socket, data.data(), data.size(), never) != iehrReceived) _exit(2);
  std::unique_ptr<TDecoder> decoder;
  TIEHDPAnswer opened;
  try {
    decoder = std::make_unique<TDecoder>(std::move(data), open.MaxPixels);
    opened.Frames = decoder->Frames();
    decoder->SingleFrameLayout(opened);
  } catch (const std::exception& e) {
    SetReason(opened, e.what());
  }
  if (!IEHelperWriteAll(socket, &opened, sizeof opened) || !decoder) _exit(0);
  std::vector<uint8_t> pixels;
  TIEHDPRequest request;
  while (IEHelperReadAll(socket, &request, sizeof request, never) == iehrReceived) {
    if (request.Magic != kIEHDPMagic || request.Kind != hdprDecode) break;
    TIEHDPAnswer layout;
    try {
      decoder->Layout(request.Frame, layout);
    } catch (const std::exception& e) {
      SetReason(layout, e.what());
    }
    if (!IEHelperWriteAll(socket, &layout, sizeof layout)) break;
    if (layout.Status != hdpsOk) continue;
    TIEHDPAnswer answer = layout;
    try {
      decoder->Decode(layout, pixels);
    } catch (const std::exception& e) {
      SetReason(answer, e.what());
    }
    if (!IEHelperWriteAll(socket, &answer, sizeof answer)) break;
    if (answer.Status == hdpsOk && !IEHelperWriteAll(socket, pixels.data(), pixels.size())) break;
    pixels = std::vector<uint8_t>();
  }
  // What the library holds is the system's to take back; no exit handlers to run.
  _exit(0);
}
