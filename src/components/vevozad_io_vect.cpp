// Vector object files (25 IEV, 27 ALL) through the vector view's services.
#include "bitmap/bitmap.h"
#include "components/component_services.h"
#include "components/vector_services.h"
#include "core/service_record.h"
#include "components/vevozad_io.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

const TIEVectorServices& IEVectorServices() { return IEComponentServices().Vector; }

// The vector service does the reading and fills fIEBitmap; this method adds the events, the abort
// state and the params around it.
bool TVevozAdIO::LoadFromStreamVect(TStream* Stream, int32_t FileType) {
  return fLastError.Recorded([&] {
    const auto& load = IERequireService(IEVectorServices().Load, "Vector.Load");
    SetAborting(false);
    DoWorkStart(ieftBeforeLoad);
    // Declared after DoWorkStart, so ieftAfterLoad is sent only for work that began, and then on
    // every exit, a throw included.
    struct TFinish {
      TVevozAdIO* io;
      ~TFinish() { io->DoFinishWork(ieftAfterLoad); }
    } finish{this};
    Params()->ResetInfo();
    bool ok = false;
    try {
      ok = load(AttachedVevozAd(), Stream, FileType, fIEBitmap);
    } catch (...) {
      // The flag is set before the exception travels on, so a caller that catches it still sees an
      // aborted load.
      SetAborting(true);
      throw;
    }
    Params()->SetFileType(FileType);
    if (!ok) {
      Fail(FileType == iofALL ? "Vector Advanced File: the layers or objects could not be read"
                              : "Vector Objects File: the stream holds no objects");
      return false;
    }
    Update();
    ClearModified(false);
    return true;
  });
}

bool TVevozAdIO::LoadFromFileVect(const std::string& FileName, int32_t FileType) {
  return fLastError.Recorded([&] {
    // Holds if the open throws; LoadFromStreamVect clears it once there is a stream to read.
    SetAborting(true);
    TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    const bool ok = LoadFromStreamVect(&fs, FileType);
    // Set after the load because LoadFromStreamVect resets the params' info on its way. Both
    // values are set even when the load failed.
    Params()->SetFileName(FileName);
    Params()->SetFileType(FileType);
    return ok;
  });
}

bool TVevozAdIO::SaveToFileVect(const std::string& FileName, int32_t FileType) {
  const auto& save = IERequireService(IEVectorServices().Save, "Vector.Save");
  try {
    // A plain image holds no objects: writing one as an object file would drop the picture.
    if (!save(AttachedVevozAd(), FileName, FileType)) {
      FailAborted(IEFindFileFormatInfo(FileType)->FullName + " files are written from a vector view");
      return true;
    }
  } catch (...) {
    SetAborting(true);
    throw;
  }
  // Cleared only once the service has written the file.
  SetAborting(false);
  return true;
}
