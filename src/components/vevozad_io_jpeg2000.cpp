// TVevozAdIO: the JPEG 2000 members (file types 13 and 14).
#include "bitmap/bitmap.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "platform/rtl/safe_save.h"

namespace {
// The formats the JPEG 2000 writer takes as they are; the bit depth is recorded as for a code
// stream in both variants.
const TIEPixelFormatSet kJ2KKeep{ie1g, ie8g, ie16g, ie24RGB, ie48RGB};
} // namespace

// JP2 and J2K loads name the same reader; only the format id tells them apart.
bool TVevozAdIO::LoadFromFileJP2(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofJP2, "ReadJ2KStream"});
}
bool TVevozAdIO::LoadFromStreamJP2(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofJP2, "ReadJ2KStream"});
}
bool TVevozAdIO::LoadFromFileJ2K(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofJ2K, "ReadJ2KStream"});
}
bool TVevozAdIO::LoadFromStreamJ2K(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofJ2K, "ReadJ2KStream"});
}

// Does not use SimpleFileSave, because two ids are needed: RunSaver gets the iofJ2K description,
// while the codec is called with iofJP2 and so writes the other variant.
void TVevozAdIO::SaveToFileJP2(const std::string& FileName) {
  CheckBitmap(true);
  // FileName is captured by value, since a dispatched save may still run after this method has
  // returned.
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, 13, [&](TIESafeSaveFile* f) {
      RunSaver({iofJ2K, "WriteJ2KStream", kJ2KKeep, true},
               f, [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(iofJP2, "WriteJ2KStream", f->Stream(), b, p); });
    });
  });
}
// Uses the same pair of ids as the file form, with a null save file because the data go to the
// caller's stream. Only the pointer is captured, so the stream must outlive a save running on a
// worker.
void TVevozAdIO::SaveToStreamJP2(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    RunSaver({iofJ2K, "WriteJ2KStream", kJ2KKeep, true}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(iofJP2, "WriteJ2KStream", Stream, b, p); });
  });
}
void TVevozAdIO::SaveToFileJ2K(const std::string& FileName) {
  SimpleFileSave(FileName, {iofJ2K, "WriteJ2KStream", kJ2KKeep, true});
}
void TVevozAdIO::SaveToStreamJ2K(TStream* Stream) {
  SimpleStreamSave(Stream, {iofJ2K, "WriteJ2KStream", kJ2KKeep, true});
}
