// The layered format (file type 26, ".pxl"): the view's layer stack as a layered stream. Without a
// view the component's bitmap is stored as a one-layer stream, and loading flattens the layers.
#include <memory>

#include "bitmap/bitmap.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "core/service_record.h"
#include "io/layer_stream.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

namespace {

// Headers below version 7000 pass on only compression, version and layer count; the four size
// fields then keep the values the parameters already had.
void CopyHeaderToParams(TIOParams* p, const TIELayersStreamHeader& H) {
  p->SetIEN_Compression(H.CompressionFormat);
  p->IE_UpdateIENProps(H.Version, H.LayerCount);
  // Emptied first so that a header below 7000 does not leave an earlier file's description behind.
  p->SetIEN_Description("");
  p->SetImageCount(1);
  if (H.Version >= 7000) {
    p->SetIEN_Description(H.Description);
    p->SetWidth(H.MaxWidth);
    p->SetOriginalWidth(H.MaxWidth);
    p->SetHeight(H.MaxHeight);
    p->SetOriginalHeight(H.MaxHeight);
  }
  p->SetFileType(iofPXL);
}

} // namespace

// Reports its result through Aborting: the flag is raised at entry and lowered only after the
// parameters are filled, so the early return leaves it set for the caller to test.
void TVevozAdIO::ReadIENStreamHeader(TStream* Stream, bool GetThumbnail) {
  SetAborting(true);
  TIELayersStreamHeader H;
  if (!IEReadLayersStreamHeader(Stream, GetThumbnail, GetThumbnail ? fIEBitmap : nullptr, H)) {
    fLastError.Note("Pixmora Layers: the stream does not start with a layers header");
    return;
  }
  CopyHeaderToParams(Params(), H);
  SetAborting(false);
}

bool TVevozAdIO::LoadFromStreamIEN(TStream* Stream, bool Append) {
  return fLastError.Recorded([&] { return LoadIENFrom(Stream, Append); });
}

bool TVevozAdIO::LoadIENFrom(TStream* Stream, bool Append) {
  SetAborting(false);
  DoWorkStart(ieftBeforeLoad);
  // The destructor runs the finish work on every way out, an exception included, and after the
  // return value has been computed.
  struct TFinish {
    TVevozAdIO* io;
    ~TFinish() { io->DoFinishWork(ieftAfterLoad); }
  } finish{this};
  // Reading the header moves the stream, so both the fallback from a thumbnail and the flattened
  // load come back to this position.
  const int64_t P = Stream->Position();
  Params()->ResetInfo();
  TIELayeredView* view = LayeredView();
  bool done = false;
  if (Params()->IEN_GetThumbnail()) {
    ReadIENStreamHeader(Stream, true);
    // A thumbnail one pixel wide counts as none: with a width of 1 the stream is rewound and the
    // full picture is loaded.
    done = !Aborting() && fIEBitmap->Width() > 1;
    if (!done) Stream->SetPosition(P);
  }
  if (!done) {
    // When a thumbnail was asked for but not found, even a component with a view takes the
    // flattened branch, so its layer stack is not loaded.
    if (view && !Params()->IEN_GetThumbnail()) {
      if (!view->LayersLoadFromStream(Stream, Append, [this](TObject* s, int32_t per) { DoIntProgress(s, per); }))
        Fail("Pixmora Layers: the layers could not be read");
      else
        SetAborting(false);
    } else {
      ReadIENStreamHeader(Stream, false);
      Stream->SetPosition(P);
      // Without a view the layers arrive flattened.
      if (!Aborting() && !IERequireService(IELayerServices().LoadFlattened, "Layers.LoadFlattened")(Stream, fIEBitmap))
        Fail("Pixmora Layers: the layers could not be read");
    }
  }
  // Clears the name on every load, which is why LoadFromFileIEN sets its own only after this has
  // returned.
  Params()->SetFileName("");
  Params()->SetFileType(iofPXL);
  Update();
  const bool ok = !Aborting();
  if (ok) ClearModified(true);
  return ok;
}

bool TVevozAdIO::LoadFromFileIEN(const std::string& FileName, bool Append) {
  return fLastError.Recorded([&] {
    // If opening the file throws, the flag stays raised; LoadIENFrom lowers it once there is a
    // stream to read.
    SetAborting(true);
    TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
    const bool ok = LoadFromStreamIEN(&fs, Append);
    if (!Append || Params()->FileName().empty()) Params()->SetFileName(FileName);
    return ok;
  });
}

void TVevozAdIO::SaveToStreamIEN(TStream* Stream) {
  TIELayeredView* view = LayeredView();
  if (!view) {
    // A one-layer stream of the component's image.
    fLastError.Clear();
    if (IERequireService(IELayerServices().SaveOneLayer, "Layers.SaveOneLayer")(Stream, fIEBitmap, Params()))
      SetAborting(false);
    else
      Fail("Pixmora Layers: the image could not be written as a layer");
    return;
  }
  fLastError.Clear();
  DoWorkStart(ieftBeforeSave);
  try {
    view->LayersSaveToStream(Stream, Params()->IEN_Compression(), false, !Params()->IEN_StoreBackground(), false,
                             true, [this](TObject* s, int32_t per) { DoIntProgress(s, per); });
    SetAborting(false);
  } catch (const std::exception& e) {
    // The layered saver reports failure through Aborting, not by raising.
    SetAborting(true);
    fLastError.Note(e);
  }
  DoFinishWork(ieftAfterSave);
}

void TVevozAdIO::SaveToFileIEN(const std::string& FileName) {
  fLastError.Recorded([&] {
    // Raised before the file is opened, so only a completed SaveToStreamIEN, which lowers it, lets
    // the commit below happen.
    SetAborting(true);
    TIESafeSaveFile file(FileName);
    SaveToStreamIEN(file.Stream());
    if (Aborting()) return; // the old file stays
    file.Commit();
    Params()->SetFileName(FileName);
    Params()->SetFileType(iofPXL);
  });
}
