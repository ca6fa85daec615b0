// TVevozAdIO: PostScript saving, as one-page documents or page by page.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/ps.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/io_documents.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "platform/rtl/safe_save.h"

// Writes images as PostScript, either as a complete document in one call or page by page. The
// paged way needs its calls in order: CreatePSFile opens the document, each SaveToPS adds the
// current image, and ClosePSFile finishes it. The open document is held in fDocs as a context and
// its file, which are set and released together.
void TVevozAdIO::SaveToFilePS(const std::string& FileName) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, iofPS, [&](TIESafeSaveFile* f) {
      RunSaver({iofPS, "WritePSStream", {ie1g, ie24RGB}, true}, f,
               [&](TIEBitmap* b, TProgressRec& p) { WritePSStream(f->Stream(), b, Params(), p); });
    });
  });
}

void TVevozAdIO::SaveToStreamPS(TStream* Stream) {
  if (!Stream) FailCheck("Invalid Destination");
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    RunSaver({iofPS, "WritePSStream", {ie1g, ie24RGB}, true}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { WritePSStream(Stream, b, Params(), p); });
  });
}

// A document still open is finished and committed first, so its pages are not lost.
void TVevozAdIO::CreatePSFile(const std::string& FileName) {
  ClosePSFile();
  SetAborting(false);
  fDocs->PSFile = std::make_unique<TIESafeSaveFile>(FileName);
  fDocs->PS = BeginPSStream(fDocs->PSFile->Stream(), Params());
}

void TVevozAdIO::SaveToPS() {
  if (!fDocs->PS) {
    FailAborted("No PostScript document is open (CreatePSFile)");
    return;
  }
  RunSaver({iofPS, "AddPSPage", {ie1g, ie24RGB}, true}, nullptr,
           [&](TIEBitmap* b, TProgressRec& p) { AddPSPage(fDocs->PS.get(), fDocs->PSFile->Stream(), b, Params(), p); });
}

void TVevozAdIO::ClosePSFile() {
  if (!fDocs->PS) return;
  // Both are moved out first, so the component holds no open document even if finishing throws.
  // Commit comes last, once the ending is written.
  std::unique_ptr<TIEPSContext> ctx = std::move(fDocs->PS);
  std::unique_ptr<TIESafeSaveFile> file = std::move(fDocs->PSFile);
  EndPSStream(ctx.get(), file->Stream());
  file->Commit();
}
