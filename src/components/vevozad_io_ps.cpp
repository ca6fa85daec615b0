// TVevozAdIO: PostScript saving, as one-page documents or page by page.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "codecs/ps.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/safe_save.h"

void TVevozAdIO::SaveToFilePS(const std::string& FileName) {
  CheckBitmap(true);
  if (WouldHandOff()) {
    HandOff(ieLoadSaveFile, [this, FileName] { SaveToFilePS(FileName); });
    return;
  }
  SaveFileWith(FileName, iofPS, [&](TIESafeSaveFile* f) {
    RunSaver({iofPS, "WritePSStream", {ie1g, ie24RGB}, true}, f,
             [&](TIEBitmap* b, TProgressRec& p) { WritePSStream(f->Stream(), b, Params(), p); });
  });
}

void TVevozAdIO::SaveToStreamPS(TStream* Stream) {
  if (!Stream) FailCheck("Invalid Destination");
  CheckBitmap(true);
  if (WouldHandOff()) {
    HandOff(ieLoadSaveStream, [this, Stream] { SaveToStreamPS(Stream); });
    return;
  }
  RunSaver({iofPS, "WritePSStream", {ie1g, ie24RGB}, true}, nullptr,
           [&](TIEBitmap* b, TProgressRec& p) { WritePSStream(Stream, b, Params(), p); });
}

void TVevozAdIO::CreatePSFile(const std::string& FileName) {
  ClosePSFile();
  SetAborting(false);
  fPS_stream = std::make_unique<TIESafeSaveFile>(FileName);
  fPS_handle = BeginPSStream(fPS_stream->Stream(), Params());
}

void TVevozAdIO::SaveToPS() {
  if (!fPS_handle) {
    FailAborted("No PostScript document is open (CreatePSFile)");
    return;
  }
  RunSaver({iofPS, "AddPSPage", {ie1g, ie24RGB}, true}, nullptr,
           [&](TIEBitmap* b, TProgressRec& p) { AddPSPage(fPS_handle.get(), fPS_stream->Stream(), b, Params(), p); });
}

void TVevozAdIO::ClosePSFile() {
  if (!fPS_handle) return;
  std::unique_ptr<TIEPSContext> ctx = std::move(fPS_handle);
  std::unique_ptr<TIESafeSaveFile> file = std::move(fPS_stream);
  EndPSStream(ctx.get(), file->Stream());
  file->Commit();
}
