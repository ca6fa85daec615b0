// The installed save-options dialog.
#include "components/io_previews_dialog.h"

#include <utility>

#include "platform/rtl/errors.h"

namespace {

TIEIOPreviewsRunner& Runner() {
  static TIEIOPreviewsRunner r;
  return r;
}

}  // namespace

void IESetIOPreviewsRunner(TIEIOPreviewsRunner R) { Runner() = std::move(R); }

bool IEIOPreviewsInstalled() { return bool(Runner()); }

TIEIOPreviewsResult IERunIOPreviews(TIEIOPreviewsCall& Call) {
  if (!Runner()) IENotAvailableYet("TfIOPreviews");
  return Runner()(Call);
}

void IEPrepareIOPreviewsCall(TIEIOPreviewsCall& Call, TObject* Owner, TPreviewParams Pages, TIOParams* Params,
                             TIEBitmap* Source, TIOPreviewsParams Options, bool Simplified,
                             TIEDitherMethod DitherMethod, const TFont* Font) {
  Call.Owner = Owner;
  Call.Pages = Pages.Empty() ? TPreviewParams{ppALL} : Pages;
  Call.Params = Params;
  Call.Source = Source;
  Call.DefaultLockPreview = Options.Contains(ioppDefaultLockPreview);
  Call.ApplyButton = Options.Contains(ioppApplyButton);
  Call.Simplified = Simplified;
  Call.DitherMethod = DitherMethod;
  Call.Font = Font;
}
