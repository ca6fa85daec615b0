// The scanner entries of the File menu: choosing the device of the active view's I/O component
// and scanning a page into the view.
#include "app/main_form.h"
#include "app/message_dlg.h"
#include "app/translation.h"
#include "components/vevozad_io.h"
#include "view/vevozad_view.h"

void TMainForm::SelectScanner1Click() {
  // TWAIN and WIA do not exist here: the device choice lists SANE's scanners.
  ActiveVevozAdView()->IO()->SelectAcquireSource(TIEAcquireApis{ieaTwain, ieaWIA, ieaSANE}, -999);
}

void TMainForm::Acquire1Click() {
  TVevozAdView* V = ActiveVevozAdView();
  TVevozAdIO* io = V->IO();
  io->Params()->SetDefaultParams();
  if (!io->Acquire(false)) {
    ShowMessageDlg(Translate("Acquisition failed:") + " " + io->LastError(), mtError, mbOK);
    return;
  }
  // The page is no file's picture: its own size is what the status line shows.
  TCloseTabSheet* p = ActivePage();
  p->FileWidth = p->FileHeight = 0;
  p->Incomplete.clear();
  if (fZoomToFit) FitActive();
  MarkModified(V);
  UpdateStatusText(false);
}
