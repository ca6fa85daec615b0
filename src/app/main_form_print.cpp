// The printer entries of the File menu.
#include <QApplication>

#include "app/main_form.h"
#include "app/print_preview_form.h"
#include "components/vevozad_io.h"
#include "view/vevozad_view.h"

// Shows the printer setup dialog, or the active view's print preview under a wait cursor.
void TMainForm::PrinterSetup1Click() { IEPrinterSetupDialog(this); }

void TMainForm::PrintPreview1Click() {
  TVevozAdView* V = ActiveVevozAdView();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The destructor pops the override cursor on every exit, even if the preview call throws.
  struct TRestore {
    ~TRestore() { QApplication::restoreOverrideCursor(); }
  } restore;
  V->IO()->DoPrintPreviewDialog(iedtDialog, std::string(), false, std::string(), false);
}
