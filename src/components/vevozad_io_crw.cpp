// TVevozAdIO: camera RAW files, and the largest JPEG stored in a Canon CRW file.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/extra/crw_heap.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "io/io_params.h"

// Loads camera RAW images through the shared simple loaders, and separately extracts the JPEG
// embedded in a CRW file, which runs directly in the calling thread without Dispatch.
bool TVevozAdIO::LoadJpegFromFileCRW(const std::string& FileName) {
  if (FileName.empty()) return false;
  CheckBitmap(false);
  return fLastError.Recorded([&] {
    std::unique_ptr<TIEWideFileStream> file = OpenLoadFile(FileName);
    Params()->ResetInfo();
    fIEBitmap->RemoveAlphaChannel(false, TColor(0xFFFFFF));
    // A false result means no JPEG was found; by then the image information and alpha channel of
    // the previous image are already cleared.
    if (!ReadCRWJpegStream(fIEBitmap, file.get())) {
      Fail("\"" + FileName + "\" holds no embedded JPEG image");
      return false;
    }
    // Clears a stop left over from an earlier operation.
    SetAborting(false);
    Params()->SetFileName(FileName);
    Params()->SetFileType(iofRAW);
    Update();
    ClearModified(false);
    return true;
  });
}

bool TVevozAdIO::LoadFromFileRAW(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofRAW, "ReadRAWStream", true});
}

bool TVevozAdIO::LoadFromStreamRAW(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofRAW, "ReadRAWStream", true});
}
