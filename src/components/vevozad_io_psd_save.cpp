// TVevozAdIO: Photoshop saving. A layered view writes its layers, over their merged image.
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/psd.h"
#include "core/file_helpers.h"
#include "io/io_params.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "platform/rtl/safe_save.h"

// Writes Photoshop documents to a file or stream. Both entry points go through RunSaver to
// WritePSD, which decides what is written: with no view or at most one layer, the bitmap it was
// given; otherwise the view's layers with their merged image, in which case the given bitmap is
// not used.
void TVevozAdIO::WritePSD(TStream* Stream, TIEBitmap* Bitmap, TProgressRec& Progress) {
  TIELayeredView* view = LayeredView();
  if (!view || view->LayersCount() <= 1) {
    WritePSDStream(Stream, Params(), Progress, nullptr, Bitmap);
    return;
  }
  TIEBitmap merged;
  TPSDLayerList layers;
  view->LayersForPSD(layers, merged);
  WritePSDStream(Stream, Params(), Progress, &layers, &merged);
}

void TVevozAdIO::SaveToFilePSD(const std::string& FileName) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveFile, [=, this] {
    // Set on each file save, so a .psd name also clears a flag left by an earlier .psb. Stream
    // saving has no name and uses the parameter as it stands.
    Params()->SetPSD_LargeDocumentFormat(IEFileExtInList(FileName, "*.psb"));
    SaveFileWith(FileName, 24, [&](TIESafeSaveFile* f) {
      RunSaver({iofPSD, "WritePSDStream"}, f, [&](TIEBitmap* b, TProgressRec& p) { WritePSD(f->Stream(), b, p); });
    });
  });
}

void TVevozAdIO::SaveToStreamPSD(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    RunSaver({iofPSD, "WritePSDStream"}, nullptr, [&](TIEBitmap* b, TProgressRec& p) { WritePSD(Stream, b, p); });
  });
}
