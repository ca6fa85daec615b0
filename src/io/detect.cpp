// Content detection: the fixed sequence of tests that finds a stream's format, and the
// reconciliation of content and file-name extension.
#include "io/detect.h"
#include "io/detect_internal.h"

#include <array>
#include <cstring>

#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "io/layer_stream.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/streams.h"

TIEDetectionHooks& IEDetectionHooks() {
  // The layered stream belongs to the library itself, not to a codec that registers later.
  static TIEDetectionHooks hooks = [] {
    TIEDetectionHooks h;
    h.IEIsLayersStream = [](TStream* Stream) { return IEIsLayersStream(Stream); };
    return h;
  }();
  return hooks;
}

namespace {

template <size_t N> std::array<uint8_t, N> peek(TStream* S, int64_t P) {
  return IEDetectPeek<N>(S, P);
}

// The leading bytes up to the first zero, at most Max of them.
template <size_t N> std::string leadingText(const std::array<uint8_t, N>& b, size_t Max) {
  std::string t;
  for (size_t i = 0; i < Max && i < N && b[i] != 0; ++i)
    t += char(b[i]);
  return t;
}

// Runs a codec's test from P when it is installed; an absent test does not match.
template <typename F, typename... A> bool ask(TStream* S, int64_t P, const F& Test, A... Args) {
  if (!Test) return false;
  S->Seek(P, soBeginning);
  TIEStreamPositionGuard keep(S);
  return Test(S, Args...);
}

bool pdfLibraryTest(TStream* S, int64_t P) {
  if (!GetGlobalSettings()->ActivePlugIns().Contains(iepiPDFium)) return false;
  const auto b = peek<10>(S, P);
  return std::memcmp(b.data(), "%PDF-", 5) == 0;
}

bool zipTest(TStream* S, int64_t P) {
  if (!IESevenZipAvailable()) return false;
  const auto b = peek<2>(S, P);
  return b[0] == 'P' && b[1] == 'K';
}

// The inline header tests (steps that need no codec).
int32_t inlineHeaders(TStream* S, int64_t P, int64_t Size) {
  if (Size > 12 && leadingText(peek<12>(S, P), 5) == "JFIF") return iofJPEG; // our own JPEG stream header
  if (Size > 13) {
    const auto b = peek<13>(S, P);
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F') return iofGIF;
  }
  if (Size > 12 && leadingText(peek<12>(S, P), 5) == "PCX2") return iofPCX;
  if (Size > 4 && leadingText(peek<4>(S, P), 4) == "PCX") return iofPCX;
  if (Size > 128) {
    const auto b = peek<128>(S, P);
    if (b[0] == 10 && b[1] <= 5) return iofPCX;
  }
  if (Size > 12 && leadingText(peek<12>(S, P), 5) == "TIFF") return iofTIFF;
  return iofUnknown;
}

int32_t detect(TStream* S, int64_t P) {
  const TIEDetectionHooks& h = IEDetectionHooks();
  // Bytes from the starting position: a test cannot see more than these.
  const int64_t Size = S->Size() - P;
  if (int32_t id = inlineHeaders(S, P, Size)) return id;
  if (ask(S, P, h.TryHDPStream)) return iofHDP;
  // A TIFF file holding a camera raw directory is left to the raw tests.
  bool tiffRaw = false;
  if (ask(S, P, h.TryTIFFStream)) {
    tiffRaw = ask(S, P, h.TryTIFFRawStream);
    if (!tiffRaw && !ask(S, P, h.TryDICOMStream)) return TryCameraRAWHeader(S) ? iofRAW : iofTIFF;
  }
  if (Size > 8 && ask(S, P, h.TryPNGStream)) return iofPNG;
  if (ask(S, P, h.TryDICOMStream)) return iofDICOM;
  if (ask(S, P, h.TryICOStream)) return iofICO;
  if (ask(S, P, h.TryCURStream)) return iofCUR;
  if (ask(S, P, h.TryTGAStream)) return iofTGA;
  if (ask(S, P, h.TryPXMStream, true)) return iofPXM;
  if (ask(S, P, h.TryJP2Stream)) return iofJP2;
  if (ask(S, P, h.TryJ2KStream)) return iofJ2K;
  if (TryAVIStream(S)) return iofAVI;
  if (ask(S, P, h.TryDCXStream)) return iofDCX;
  if (ask(S, P, h.TryWMFStream)) return iofWMF;
  if (ask(S, P, h.TryEMFStream)) return iofEMF;
  if (ask(S, P, h.TryPSDStream)) return iofPSD;
  if (ask(S, P, h.TryIEVStream)) return iofIEV;
  if (ask(S, P, h.IEIsLayersStream)) return iofPXL;
  if (ask(S, P, h.TryALLStream)) return iofALL;
  // A file that carries a known signature belongs to that format even when its codec is not
  // there or refuses the file: it must not reach the search for an embedded JPEG below.
  if (int32_t id = IEDetectBySignature(S, P, tiffRaw)) return id;
  if (!TryCameraRAWHeader(S) && h.FindJpegStart) {
    S->Seek(P, soBeginning);
    const int64_t start = h.FindJpegStart(S, true);
    S->Seek(P, soBeginning);
    if (start >= 0) return iofJPEG;
  }
  // Plug-in tests, in registry order. The built-in rows' tests have had their turn above (or
  // stand for codecs whose answer the steps above already give): asking them again here would
  // let the JPEG row find a preview inside a file the steps above refused.
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || e->InternalFormat || !e->TryFunction) continue;
    if (ask(S, P, e->TryFunction, e->FileType)) return e->FileType;
  }
  if (ask(S, P, h.TryRAWStream)) return iofRAW;
  if (pdfLibraryTest(S, P)) return iofPDF;
  if (GetGlobalSettings()->WICFileTypes() != "-")
    for (int32_t id : {iofDDS, iofHEIF, iofWEBP, iofWIC})
      if (ask(S, P, h.TryWICStream, id)) return id;
  if (zipTest(S, P)) return iofZIP;
  return iofUnknown;
}

} // namespace

int32_t FindFileFormatFromContent(TStream* Stream) {
  if (!Stream) return iofUnknown;
  int64_t P = 0;
  try {
    P = Stream->Position();
  } catch (...) {
    return iofUnknown;
  }
  int32_t result = iofUnknown;
  try {
    result = detect(Stream, P);
  } catch (...) {
    // a test that fails ends the search; nothing had matched before it
  }
  try {
    Stream->Seek(P, soBeginning);
  } catch (...) {
  }
  return result;
}

bool TryAVIStream(TStream* Stream) {
  if (!Stream) return false;
  const int64_t P = Stream->Position();
  const auto b = peek<12>(Stream, P);
  return std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "AVI ", 4) == 0;
}

bool TryCameraRAWHeader(TStream* Stream) {
  if (!Stream) return false;
  const int64_t P = Stream->Position();
  if (Stream->Size() - P < 17) return false;
  const auto B = peek<16>(Stream, P);
  const std::string T = leadingText(B, 16);
  const bool motorolaOrIntel = T.rfind("MM", 0) == 0 || T.rfind("II", 0) == 0;
  if (motorolaOrIntel && T.size() >= 4) {
    const std::string c = T.substr(2, 2);
    if (c == "RO" || c == "OR" || c == "RS") return true;
  }
  // Minolta's header starts with a zero byte, so its "MRM" is looked for in the bytes, not the text.
  if (T.rfind("FUJIFILM", 0) == 0 || std::memcmp(B.data() + 1, "MRM", 3) == 0) return true;
  if (motorolaOrIntel && B[8] == 'C' && B[9] == 'R') return true;
  if (!motorolaOrIntel) return false;
  return B[6] == 'H' && B[11] == 'C' && B[12] == 'D' && B[13] == 'R';
}

int32_t FindFileFormat(const std::string& FileName, int32_t Mode) {
  if (FileName.empty() || !IEFileExistsW(FileName)) return iofUnknown;
  int32_t C = iofUnknown;
  try {
    TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    C = FindFileFormatFromContent(&fs);
  } catch (...) {
    C = iofUnknown;
  }
  const std::string ext = IEExtractFileExtW(FileName, true);
  const TIEFileFormatInfo* E = IEFindFileFormatInfoByExt(ext);
  if (E && E->FileType == iofRAW && (C == iofTIFF || (C == iofWIC && Mode != 0))) return iofRAW;
  if (E && !E->InternalFormat) return E->FileType;
  if (Mode == 1 && C != iofUnknown) {
    if (E) {
      if (C == iofICO || C == iofCUR) return E->FileType; // icons and cursors share their layout
      return E->FileType == C ? C : iofUnknown;
    }
    return (C == iofAVI && ext == ".avi") ? C : iofUnknown;
  }
  if (Mode == 2 && C == iofUnknown && E) return E->FileType;
  return C;
}
