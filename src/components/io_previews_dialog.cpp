// The installed save-options dialog.
#include "components/io_previews_dialog.h"

#include "components/component_services.h"

// Fetches the runner the program installed and passes a call record through it.
// IEPrepareIOPreviewsCall fills that record beforehand but leaves View and BeforeShow untouched,
// so a caller sets those itself.
const TIEIOPreviewsRunner& IEIOPreviewsRunner() {
  return IERequireProgramDialog(IEComponentServices().IOPreviewsDialog, "The save options dialog", "IOPreviewsDialog");
}

TIEIOPreviewsResult IERunIOPreviews(TIEIOPreviewsCall& Call) { return IEIOPreviewsRunner()(Call); }

void IEPrepareIOPreviewsCall(TIEIOPreviewsCall& Call, TObject* Owner, TPreviewParams Pages, TIOParams* Params,
                             TIEBitmap* Source, TIOPreviewsParams Options, bool Simplified,
                             TIEDitherMethod DitherMethod, const TFont* Font) {
  // The record stores bare pointers, so Owner, Params, Source and Font must stay alive until the
  // runner returns.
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
