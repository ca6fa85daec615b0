// SVG export through the I/O component: the frame around the layers' document writer.
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "core/service_record.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"

namespace {
// The file save passes a name and a null stream, the stream save an empty name and the stream. A
// layered view writes all its layers; without one, the bitmap alone goes through the layer
// service.
void saveSvg(TVevozAdIO* IO, const std::string& FileName, TStream* Stream, TIEAttachedView* Attached,
             TIEBitmap* Bitmap, TProgressRec& Progress) {
  const int32_t compression = IO->Params()->SVG_ImageCompression();
  if (TIELayeredView* view = Attached ? Attached->LayeredView() : nullptr)
    view->LayersToSVG(FileName, Stream, Bitmap, compression, Progress);
  else
    IERequireService(IELayerServices().BitmapToSVG, "Layers.BitmapToSVG")(FileName, Stream, Bitmap, compression, Progress);
}
} // namespace

void TVevozAdIO::SaveToStreamSVG(TStream* Stream) {
  if (!Stream) throw EIEException("Invalid Destination");
  SetAborting(false);
  TIEOpProgress op(this);
  // Locals are destroyed in reverse order, so on a throw the finish guard goes before the progress
  // record.
  TIEFinishGuard fin(this, ieftAfterSave);
  DoWorkStart(ieftBeforeSave);
  saveSvg(this, std::string(), Stream, fVevozAdView, fIEBitmap, op.Rec);
  op.Commit();
  fin.Finish();
}

void TVevozAdIO::SaveToFileSVG(const std::string& FileName) {
  SetAborting(false);
  {
    TIEOpProgress op(this);
    TIEFinishGuard fin(this, ieftAfterSave);
    DoWorkStart(ieftBeforeSave);
    saveSvg(this, FileName, nullptr, fVevozAdView, fIEBitmap, op.Rec);
    op.Commit();
    fin.Finish();
  }
  // Reached only after a completed save, so a throw above leaves the old name and type in the
  // params.
  Params()->SetFileName(FileName);
  Params()->SetFileType(iofSVG);
}
