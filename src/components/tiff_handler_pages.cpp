// The TIFF editor's members that insert pages of any image: declared with the editor, they load
// and write through the I/O component, so they are defined on the components' floor.
#include <filesystem>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/tiff_handler.h"
#include "codecs/tiff_write.h"
#include "components/attached_view.h"
#include "components/vevozad_io.h"
#include "core/ie_streams.h"
#include "core/progress.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// Loads the stream with a temporary I/O component, saves the picture as a TIFF in memory and hands
// that to InsertTIFFStream. A failed or aborted load returns False before anything is inserted.
bool TIETIFFHandler::InsertPageAsStream(TStream* Stream, int32_t pageIndex) {
  TVevozAdIO io;
  if (!io.LoadFromStream(Stream) || io.Aborting()) return false;
  // A JPEG keeps its kind of compression.
  if (io.Params()->FileType() == iofJPEG) io.Params()->SetTIFF_Compression(ioTIFF_JPEG);
  io.Params()->SetTIFF_ImageIndex(0);
  TMemoryStream m;
  io.SaveToStreamTIFF(&m);
  // Saving leaves the position behind the written data, so it goes back to the start for reading.
  m.SetPosition(0);
  return InsertTIFFStream(&m, pageIndex);
}

bool TIETIFFHandler::InsertPageAsFile(const std::string& FileName, int32_t pageIndex) {
  std::error_code ec;
  // With ec the check reports errors as False instead of throwing, so a missing file or a folder
  // ends here.
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec)) return false;
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertPageAsStream(&f, pageIndex);
}

// Takes a view, an I/O component or a bitmap; only the I/O component brings its own parameters,
// the others are written with defaults. A null bmp matches no cast and throws. Failures are
// exceptions here, not a False result.
void TIETIFFHandler::InsertPageAsImage(TObject* bmp, int32_t pageIndex) {
  TIEBitmap* bitmap = nullptr;
  TIOParams defaults;
  TIOParams* params = &defaults;
  if (auto* view = dynamic_cast<TIEAttachedView*>(bmp)) {
    bitmap = view->GetIEBitmap();
  } else if (auto* io = dynamic_cast<TVevozAdIO*>(bmp)) {
    bitmap = io->IEBitmap();
    params = io->Params();
  } else if (auto* b = dynamic_cast<TIEBitmap*>(bmp)) {
    bitmap = b;
  }
  if (!bitmap) throw EIEException("Unknown image type");
  // A copy, so that setting the image index leaves the I/O component's parameters alone.
  TIOParams p;
  p.Assign(params);
  p.SetTIFF_ImageIndex(0);
  TMemoryStream m;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteTIFFStream(&m, false, bitmap, &p, progress);
  if (aborting) throw EIEException("TIFF: the page could not be written");
  m.SetPosition(0);
  if (!InsertTIFFStream(&m, pageIndex)) throw EIEException("TIFF: the page could not be inserted");
}

