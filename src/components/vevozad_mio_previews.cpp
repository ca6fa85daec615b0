// TVevozAdMIO: the save-options dialog on the parameters of the images about to be saved.
#include <algorithm>

#include "bitmap/bitmap.h"
#include "components/attached_view.h"
#include "components/io_previews_dialog.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/errors.h"

bool TVevozAdMIO::DoPreviews(int32_t idx, TPreviewParams pp) {
  if (OnDoPreviews) {
    bool handled = false;
    OnDoPreviews(this, handled);
    if (handled) return false;
  }
  if (!fIEMBitmap || fIEMBitmap->Count() == 0) return false;
  if (fMViewList && idx != -7 && fMViewList->MViewSelectedImage() < 0) fMViewList->MViewSetSelectedImage(0);
  // -9 names the view's current image: the shown frame, or the selected image in the grid.
  if (idx == -9) {
    if (!fMViewList) return false;
    idx = fMViewList->MViewCurrentImage();
    if (idx < 0) return false;
  }
  const bool all = idx == -7;
  if (all) idx = -1;
  const int32_t at = std::max(0, idx);
  if (at >= fIEMBitmap->Count()) return false;
  TIEBitmap* source = GetImageBitmap(at, false);
  if (!source) return false;
  try {
    IEIOPreviewsRunner();  // nothing is changed before there is a dialog to show
  } catch (...) {
    ReleaseImageBitmap(at);
    throw;
  }
  TIEIOPreviewsCall call;
  IEPrepareIOPreviewsCall(call, this, pp, GetParams(at), source, fPreviewsParams, fSimplifiedParamsDialogs,
                          fDefaultDitherMethod, fPreviewFontEnabled ? fPreviewFont.get() : nullptr);
  bool ok = false;
  try {
    ok = IERunIOPreviews(call) == iepOK;
  } catch (...) {
    ReleaseImageBitmap(at);
    throw;
  }
  ReleaseImageBitmap(at);
  if (ok && all) DuplicateCompressionInfo(false);
  Update();
  return ok;
}
