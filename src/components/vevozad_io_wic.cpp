// TVevozAdIO: the members of the system codec bridge (HD Photo, DDS, HEIF, WebP, other images).
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/extra/wic.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

// The formats the bridge's encoders take; others are written from a 24-bit copy.
const TIEPixelFormatSet kWICKeep{ie1g, ie8g, ie16g, ie24RGB, ie32RGB, ieCMYK, ie48RGB};

// The id the bridge reads the stream as: FileFormat, or for 0 what the content is.
int32_t contentId(TStream* Stream, int32_t FileFormat) {
  if (FileFormat != iofUnknown) return FileFormat;
  const int32_t id = FindFileFormatFromContent(Stream);
  return id == iofUnknown ? iofWIC : id;
}

// The id an "other images" save writes: the name's extension without the system list.
int32_t concreteSaveId(const std::string& FileName, int32_t FileFormat) {
  if (FileFormat != iofWIC) return FileFormat;
  TIEGlobalSettings* s = GetGlobalSettings();
  const std::string kept = s->WICFileTypes();
  s->SetWICFileTypes("-");
  int32_t id = iofUnknown;
  try {
    id = ExtensionToFileType(FileName, false, true);
  } catch (...) {
    s->SetWICFileTypes(kept);
    throw;
  }
  s->SetWICFileTypes(kept);
  return id;
}

} // namespace

bool TVevozAdIO::LoadWICStream(const std::string& FileName, TStream* Stream, int32_t FileFormat) {
  const int32_t id = contentId(Stream, FileFormat);
  return RunLoader(FileName, {id, "ReadWICStream"}, [&](TIEBitmap* b, TProgressRec& p) {
    // The bridge's own formats take their decoder; the rest let the content choose.
    const bool own = id == iofHDP || id == iofDDS || id == iofHEIF || id == iofWEBP;
    // A failed read has given its reason already; "Read Error" is for a read without a picture.
    if (ReadWICStream(Stream, own ? id : iofUnknown, b, Params(), p, false) && (!b || b->IsEmpty())) IERaise(0, 0);
  });
}

bool TVevozAdIO::LoadFromFileWIC(const std::string& FileName, int32_t FileFormat) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileFTRetBool, true, [=, this] {
    return LoadFileWith(FileName, 0, false, [&](TStream* s) { return LoadWICStream(FileName, s, FileFormat); });
  });
}

bool TVevozAdIO::LoadFromStreamWIC(TStream* Stream, int32_t FileFormat) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamFTRetBool, true, [=, this] {
    return LoadWICStream(std::string(), Stream, FileFormat);
  });
}

void TVevozAdIO::SaveToFileWIC(const std::string& FileName, int32_t FileFormat) {
  FileFormat = concreteSaveId(FileName, FileFormat);
  CheckBitmap(true);
  Dispatch(ieLoadSaveFileFT, [=, this] {
    SaveFileWith(FileName, FileFormat, [&](TIESafeSaveFile* f) {
      RunSaver({FileFormat, "WriteWICStream", kWICKeep, true}, f,
               [&](TIEBitmap* b, TProgressRec& p) { WriteWICStream(f->Stream(), FileFormat, b, Params(), p); });
    });
  });
}

void TVevozAdIO::SaveToStreamWIC(TStream* Stream, int32_t FileFormat) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStreamFT, [=, this] {
    RunSaver({FileFormat, "WriteWICStream", kWICKeep, true}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { WriteWICStream(Stream, FileFormat, b, Params(), p); });
  });
}

bool TVevozAdIO::LoadFromFileHDP(const std::string& FileName) {
  return LoadFromFileWIC(FileName, iofHDP);
}

bool TVevozAdIO::LoadFromStreamHDP(TStream* Stream) {
  return LoadFromStreamWIC(Stream, iofHDP);
}

void TVevozAdIO::SaveToFileHDP(const std::string& FileName) {
  SaveToFileWIC(FileName, iofHDP);
}

void TVevozAdIO::SaveToStreamHDP(TStream* Stream) {
  SaveToStreamWIC(Stream, iofHDP);
}
