// TVevozAdIO: the desktop's thumbnail of a file in place of its picture.
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "core/file_helpers.h"
#include "io/detect.h"

bool TVevozAdIO::LoadThumbnailFromExplorer(const std::string& FileName, int32_t DesiredWidth, int32_t DesiredHeight) {
  CheckBitmap(false);
  SetAborting(false);
  if (!FileName.empty() && IEGetShellThumbnail(FileName, IEBitmap(), DesiredWidth, DesiredHeight)) {
    DoWorkStart(ieftBeforeLoad);
    Params()->ResetInfo();
    Params()->SetFileName(FileName);
    int32_t format = FindFileFormat(FileName, 0);
    // Video formats the content test does not know, by name.
    if (format == iofUnknown && IEFileExtInList(FileName, "*.WMV")) format = 22;
    if (format == iofUnknown && IEFileExtInList(FileName, "*.MPEG;*.MPG;*.MP4")) format = 23;
    Params()->SetFileType(format);
    Update();
    ClearModified(false);
  } else {
    SetAborting(true);
  }
  DoFinishWork(ieftAfterLoad);
  return !Aborting();
}
