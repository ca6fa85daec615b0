// SVG export through the I/O component: the frame around the layers' document writer.
#include "io/io_params.h"
#include "io/vevozad_io.h"
#include "io/vevozad_io_internal.h"
#include "layers/svg_export.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"

namespace {
void saveSvg(TVevozAdIO* IO, const std::string& FileName, TStream* Stream, TIEView* Attached, TIEBitmap* Bitmap,
             TProgressRec& Progress) {
  // The cast yields null when no view is attached or it is of another class.
  LayersToSvg(FileName, Stream, dynamic_cast<TVevozAdView*>(Attached), Bitmap, IO->Params()->SVG_ImageCompression(),
              Progress);
}
}  // namespace

void TVevozAdIO::SaveToStreamSVG(TStream* Stream) {
  if (!Stream) throw EIEException("Invalid Destination");
  SetAborting(false);
  TIEOpProgress op(this);
  // Declared before fin, so when an exception unwinds, fin is destroyed first, while op still
  // exists.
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
    // The destination is the name here, with a null stream; SaveToStreamSVG passes the reverse, an
    // empty name and its stream.
    saveSvg(this, FileName, nullptr, fVevozAdView, fIEBitmap, op.Rec);
    op.Commit();
    fin.Finish();
  }
  // Reached only after the block has ended without an exception, so a failed save keeps the
  // previous file name and type.
  Params()->SetFileName(FileName);
  Params()->SetFileType(31);
}
