// Page and frame counts, the PDF page-count scan, the GIF/TIFF file helpers and the JPEG quality
// estimate of a file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/ie_streams.h"
#include "core/service_record.h"
#include "io/buffered_streams.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_services.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

template <typename F> int32_t countFile(const std::string& FileName, const F& Counter, const char* Name) {
  IERequireService(Counter, Name);
  TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return Counter(&fs);
}

// Where Needle starts inside [From, End) of S, wholly inside; -1 when it does not. Reads only
// that range, so the scan stays linear in the document's size.
int64_t findWithin(TStream* S, const std::string& Needle, int64_t From, int64_t End) {
  const int64_t n = int64_t(Needle.size());
  if (n == 0 || End - From < n) return -1;
  constexpr int64_t kChunk = 4096;
  std::string window;
  int64_t base = From; // stream position of window[0]
  S->Seek(From, soBeginning);
  while (base + int64_t(window.size()) < End) {
    const int64_t want = std::min(kChunk, End - base - int64_t(window.size()));
    const size_t old = window.size();
    window.resize(old + size_t(want));
    const int64_t got = S->Read(window.data() + old, want);
    window.resize(old + size_t(std::max<int64_t>(got, 0)));
    const size_t at = window.find(Needle);
    if (at != std::string::npos) return base + int64_t(at);
    if (got <= 0) break;
    // Keep the tail a match could still start in.
    const size_t drop = window.size() - std::min(window.size(), size_t(n - 1));
    base += int64_t(drop);
    window.erase(0, drop);
  }
  return -1;
}

// The integer after "/Count " up to the next blank inside the dictionary; 0 when there is no
// blank or the text is not a number.
int32_t countValue(TStream* S, int64_t From, int64_t End) {
  const int64_t blank = findWithin(S, " ", From, End);
  if (blank < 0) return 0;
  const int64_t len = blank - From;
  if (len <= 0 || len > 11) return 0; // longer than any 32-bit number
  std::string text(size_t(len), '\0');
  S->Seek(From, soBeginning);
  if (S->Read(text.data(), len) != len) return 0;
  char* endp = nullptr;
  const long v = std::strtol(text.c_str(), &endp, 10);
  const bool signedDigits =
      std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-' || text[0] == '+';
  if (!signedDigits || endp != text.c_str() + text.size() || v < INT32_MIN || v > INT32_MAX) return 0;
  return int32_t(v);
}

// The text scan for documents no PDF reader is present for.
int32_t scanPDFPageCount(TStream* Stream) {
  TIEBufferedReadStream S(Stream, 8192, false);
  const int64_t size = S.Size();
  int64_t from = S.Position();
  for (;;) {
    const int64_t open = findWithin(&S, "<<", from, size);
    if (open < 0) return 0;
    const int64_t close = findWithin(&S, ">>", open + 2, size);
    if (close < 0) return 0; // an unterminated dictionary ends the scan
    const int64_t end = close + 2;
    const int64_t count = findWithin(&S, "/Count ", open, end);
    if (count >= 0 && findWithin(&S, "/Parent", open, end) < 0 &&
        findWithin(&S, "/Type /Pages", open, end) >= 0)
      return countValue(&S, count + 7, end);
    from = end;
  }
}

} // namespace

int32_t IEGetTIFFFileImageCount(const std::string& FileName) {
  return countFile(FileName, IEDetectionHooks().GetTIFFImageCount, "GetTIFFImageCount");
}
int32_t IEGetDCXFileImageCount(const std::string& FileName) {
  return countFile(FileName, IEDetectionHooks().GetDCXImageCount, "GetDCXImageCount");
}
int32_t IEGetICOFileImageCount(const std::string& FileName) {
  return countFile(FileName, IEDetectionHooks().GetICOImageCount, "GetICOImageCount");
}
int32_t IEGetCURFileImageCount(const std::string& FileName) {
  return countFile(FileName, IEDetectionHooks().GetCURImageCount, "GetCURImageCount");
}

int32_t IEGetGIFFileImageCount(const std::string& FileName) {
  const auto& del = IERequireService(IEDetectionHooks().DeleteGIFFileFrame, "DeleteGIFFileFrame");
  try {
    return del(FileName, -1, false);
  } catch (...) {
    return 0;
  }
}

int32_t IEFileImageCount(const std::string& FileName) {
  const TIEDetectionHooks& h = IEDetectionHooks();
  const int32_t F = FindFileFormat(FileName, 2);
  switch (F) {
  case iofUnknown:
  case iofAVI:
    return IERequireService(IEIOServices().CountMediaFrames, "CountMediaFrames")(FileName);
  case iofTIFF:
    return IEGetTIFFFileImageCount(FileName);
  case iofGIF:
    return IEGetGIFFileImageCount(FileName);
  case iofICO:
    return IEGetICOFileImageCount(FileName);
  case iofCUR:
    return IEGetCURFileImageCount(FileName);
  case iofDCX:
    return IEGetDCXFileImageCount(FileName);
  case iofPDF:
  case iofMagickPDF:
  case iofPDFPlugIn:
    return IEGetPDFFilePageCount(FileName);
  case iofDICOM:
    return IERequireService(h.GetDICOMFileImageCount, "GetDICOMFileImageCount")(FileName);
  case iofZIP:
    return IERequireService(h.ZipEntryCount, "TIEZipArchive.EntryCount")(FileName);
  case iofHDP:
  case iofDDS:
  case iofHEIF:
  case iofWEBP:
  case iofWIC:
    return IERequireService(h.GetWICFileImageCount, "GetWICFileImageCount")(FileName);
  default:
    return 1;
  }
}

int32_t IEGetPDFPageCount(TStream* Stream, const std::string& Password) {
  const TIEDetectionHooks& h = IEDetectionHooks();
  switch (IEActivePDFPlugIn()) {
  case iofPDF:
    return IERequireService(h.PDFLibraryPageCount, "TPdfDocument.PageCount")(Stream, Password);
  case iofPDFPlugIn:
  case iofMagickPDF: {
    const int64_t P = Stream->Position();
    const int32_t n = IEActivePDFPlugIn() == iofPDFPlugIn
                          ? IERequireService(h.PDFPlugInPageCount, "TIOParams.Read")(Stream, Password)
                          : IERequireService(h.ImageMagickImageCount, "ImageMagickImageCount")(Stream);
    Stream->Seek(P, soBeginning);
    return n;
  }
  default: {
    const int64_t P = Stream->Position();
    int32_t n = 0;
    try {
      n = scanPDFPageCount(Stream);
    } catch (...) {
      Stream->Seek(P, soBeginning);
      throw;
    }
    Stream->Seek(P, soBeginning);
    return n;
  }
  }
}

int32_t IEGetPDFFilePageCount(const std::string& FileName, const std::string& Password) {
  TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return IEGetPDFPageCount(&fs, Password);
}

int32_t IEDeleteGIFFrame(const std::string& FileName, int32_t Index) {
  return IERequireService(IEDetectionHooks().DeleteGIFFileFrame, "DeleteGIFFileFrame")(FileName, Index, true);
}

int32_t IEDeleteTIFFPage(const std::string& FileName, int32_t Index) {
  const auto& copy = IERequireService(IEDetectionHooks().CopyTIFFPages, "DeleteTIFFStreamPage");
  // The kept pages go straight from the file into a new one beside it, which replaces it only when
  // all went well: one pass over the data, nothing held in memory.
  TIEWideFileStream in(FileName, fmOpenRead | fmShareDenyWrite);
  TIESafeSaveFile file(FileName);
  const int32_t kept = copy(&in, file.Stream(), {Index});
  if (kept < 0) return 0; // no TIFF: the file stays as it was
  file.Commit();
  return kept;
}

int32_t IEEstimateJpegQuality(TStream* Stream) {
  const auto& estimate = IERequireService(IEDetectionHooks().EstimateJpegQuality, "EstimateJpegQuality");
  std::vector<int32_t> q;
  const int32_t n = estimate(Stream, q);
  if (n <= 0 || size_t(n) > q.size()) return -1;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i)
    sum += q[size_t(i)];
  return int32_t(sum / n);
}

int32_t IEEstimateJpegFileQuality(const std::string& FileName) {
  TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return IEEstimateJpegQuality(&fs);
}
