// TVevozAdIO: icon saving, images from program resources, replacing a TIFF page, and the log
// file of the printing code.
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/ico.h"
#include "codecs/tiff_write.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/resource_extractor.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

const TIEPixelFormatSet kIcoKeep{ie1g, ie24RGB};

// The entries of ICO_Sizes up to the first one narrower than 1 pixel; none means one icon of the
// bitmap's own size and bit count, which the parameters then hold.
void writeIcon(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params, TProgressRec& Progress) {
  TIOICOSizes sizes = Params->ICO_Sizes();
  TIOICOBitCount bits = Params->ICO_BitCount();
  size_t n = 0;
  while (n < sizes.size() && sizes[n].cx >= 1) ++n;
  if (n == 0) {
    bits[0] = Bitmap->BitCount();
    sizes[0] = TSize{Bitmap->Width(), Bitmap->Height()};
    Params->SetICO_BitCount(bits);
    Params->SetICO_Sizes(sizes);
    n = 1;
  }
  WriteICOStream(Stream, Bitmap, Params, Progress, std::vector<TSize>(sizes.begin(), sizes.begin() + n),
                 std::vector<int32_t>(bits.begin(), bits.begin() + n));
}

struct TPrintLog {
  std::mutex Lock;
  std::string Name;
  std::ofstream File;
};

TPrintLog& printLog() {
  static TPrintLog log;
  return log;
}

} // namespace

void TVevozAdIO::SaveToFileICO(const std::string& FileName) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, iofICO, [&](TIESafeSaveFile* f) {
      RunSaver({iofICO, "WriteICOStream", kIcoKeep, true}, f,
               [&](TIEBitmap* b, TProgressRec& p) { writeIcon(f->Stream(), b, Params(), p); });
    });
  });
}

void TVevozAdIO::SaveToStreamICO(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    RunSaver({iofICO, "WriteICOStream", kIcoKeep, true}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { writeIcon(Stream, b, Params(), p); });
  });
}

bool TVevozAdIO::LoadFromResource(const std::string& ModulePath, const std::string& ResourceType,
                                  const std::string& ResourceName, int32_t Format) {
  TIEResourceExtractor reader(ModulePath);
  int64_t length = 0;
  const uint8_t* data = reader.IsValid() ? reader.GetBuffer(ResourceType, ResourceName, length) : nullptr;
  if (!data || length <= 0) {
    fLastError.Clear();
    FailAborted("\"" + ModulePath + "\" holds no resource " + ResourceType + "/" + ResourceName);
    return false;
  }
  // An asynchronous load reads a copy of the data (LoadFromBuffer), so the reader may go.
  Params()->SetIsResource(true);
  bool loaded = false;
  try {
    loaded = LoadFromBuffer(data, length, Format);
  } catch (...) {
    Params()->SetIsResource(false);
    throw;
  }
  Params()->SetIsResource(false);
  return loaded;
}

int32_t TVevozAdIO::ReplaceStreamTIFF(TStream* Stream) {
  const int64_t at = Stream->Position();
  DeleteTIFFStreamPage(Stream, Params()->TIFF_ImageIndex());
  Stream->SetPosition(at);
  return InsertToStreamTIFF(Stream);
}

std::string TVevozAdIO::PrintLogFile() {
  TPrintLog& log = printLog();
  std::lock_guard<std::mutex> hold(log.Lock);
  return log.Name;
}

void TVevozAdIO::SetPrintLogFile(const std::string& FileName) {
  TPrintLog& log = printLog();
  std::lock_guard<std::mutex> hold(log.Lock);
  if (log.File.is_open()) log.File.close();
  log.Name = FileName;
  if (FileName.empty()) return;
  log.File.open(std::filesystem::u8path(FileName), std::ios::out | std::ios::trunc);
  if (log.File.is_open()) return;
  // Reported here, once: logging goes off, so later prints run without a log instead of failing.
  log.Name.clear();
  throw EIEException("The print log \"" + FileName + "\" cannot be created");
}

void TVevozAdIO::WritePrintLog(const std::string& Line) {
  TPrintLog& log = printLog();
  std::lock_guard<std::mutex> hold(log.Lock);
  if (!log.File.is_open()) return;
  log.File << Line << '\n';
  log.File.flush();
}
