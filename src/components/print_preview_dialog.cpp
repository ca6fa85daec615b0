// The installed print-preview dialogs and the components' calls that open them.
#include "components/print_preview_dialog.h"

#include <utility>

#include "bitmap/bitmap.h"
#include "bitmap/dialog_helpers.h"
#include "components/attached_view.h"
#include "components/component_services.h"
#include "components/io_dialog_state.h"
#include "components/io_print_state.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "core/message_words.h"
#include "io/print_preview_params.h"
#include "platform/rtl/errors.h"

namespace {

// A printer that cannot be reset keeps its current settings.
void ResetPrinterQuietly() {
  // Any exception type ends here, so a failed reset never stops the preview from opening.
  try {
    IEResetPrinter();
  } catch (...) {
  }
}

std::string CaptionOr(const std::string& Caption, TMsgLanguageWords Word) {
  return Caption.empty() ? LookupMessageWord(Word) : Caption;
}

std::string TaskNameOr(const std::string& TaskName) {
  return TaskName.empty() ? IEPrintJobTitle() : TaskName;
}

// Hands back a reference to the installed runner, so callers can use it as a check alone or call
// it at once.
const TIEPrintPreviewRunner& PrintPreviewRunner() {
  return IERequireProgramDialog(IEComponentServices().PrintPreviewDialog, "The print preview", "PrintPreviewDialog");
}

}  // namespace

bool IERunPrintPreview(TIEPrintPreviewCall& Call) {
  return PrintPreviewRunner()(Call);
}

// Each call asks for the program's dialogs first: nothing is prepared when there are none.
bool TVevozAdIO::DoPrintPreviewDialog(TIEDialogType DialogType, const std::string& TaskName,
                                      bool PrintAnnotations, const std::string& Caption, bool PrintLayers) {
  // The runner returned is dropped, as this call is only the check; IERunPrintPreview fetches it
  // again at the end.
  PrintPreviewRunner();
  if (fPrint->ResetPrinter) ResetPrinterQuietly();
  // A PDF document shown by a viewer would be printed by the viewer; there is no such viewer.
  bool prepared = false;
  // Only an EIEException counts as a picture that cannot be prepared and gives False; other
  // exceptions go on to the caller.
  try {
    prepared = PrepareBitmap(TIEPixelFormatSet());
  } catch (const EIEException&) {
    prepared = false;
  }
  if (!prepared) return false;
  PreparePrintBitmap(PrintAnnotations, PrintLayers);
  // Frees the print bitmap on each way out from here: the size check below, the dialog's normal
  // return or an exception. The form is modal, so the bitmap lasts as long as the form that prints
  // it.
  struct TRelease {
    TVevozAdIO* IO;
    ~TRelease() { IO->FreePrintBitmap(); }
  } release{this};
  // Both sides must be at most one pixel to be refused: 1 x 1 returns False, while a 1 x 500 line
  // is still previewed.
  if (!fPrint->Bitmap || (fPrint->Bitmap->Width() <= 1 && fPrint->Bitmap->Height() <= 1)) return false;

  TIEPrintPreviewCall call;
  const bool maxi = DialogType == iedtMaxi;
  call.Form = maxi ? ieppfMaxi : ieppfDialog;
  call.IO = this;
  call.Params = fPrint->PreviewParams.get();
  call.TaskName = TaskNameOr(TaskName);
  call.Caption = CaptionOr(Caption, IEMsg_Print);
  call.PrintAnnotations = PrintAnnotations;
  call.PrintingMaintainAR = fPrint->MaintainAR;
  // The full-screen and the standard form each have their own maximised setting.
  call.Maximized = maxi ? fPrint->PreviewParams->MaxiDlgMaximized() : fPrint->PreviewParams->DlgMaximized();
  call.Font = fDialogs->DialogFont();
  // The component's event runs before the view's, and both get the same form.
  call.BeforeShow = [this, maxi](TObject* Form) {
    if (OnIOPreview) OnIOPreview(this, Form);
    if (fVevozAdView) fVevozAdView->DoShowDialog(maxi ? iefMaxiPrintPreview : iefPrintPreview, Form);
  };
  return IERunPrintPreview(call);
}

// Unlike the single-image call, no print bitmap is prepared or freed here; the form works through
// MIO.
bool TVevozAdMIO::DoPrintPreviewDialog(const std::string& TaskName, bool PrintAnnotations,
                                       const std::string& Caption, bool ThumbnailPrinting) {
  PrintPreviewRunner();
  if (fResetPrinter) ResetPrinterQuietly();
  TIEPrintPreviewCall call;
  call.Form = ieppfMulti;
  call.MIO = this;
  call.Params = fPrintPreviewParams.get();
  call.TaskName = TaskNameOr(TaskName);
  call.Caption = CaptionOr(Caption, IEMsg_Print);
  call.PrintAnnotations = PrintAnnotations;
  call.PrintingMaintainAR = fPrintingMaintainAR;
  call.Maximized = fPrintPreviewParams->DlgMaximized();
  call.Font = fPreviewFontEnabled ? fPreviewFont.get() : nullptr;
  // Thumbnail printing is only ever switched on: False leaves the stored choice as it was, and
  // True changes the component's own settings, not just this call.
  if (ThumbnailPrinting) fPrintPreviewParams->SetPrintThumbnails(true);
  call.BeforeShow = [this](TObject* Form) {
    if (TIEAttachedView* view = AttachedMView()) view->DoShowDialog(iefMultiPrintPreview, Form);
  };
  return IERunPrintPreview(call);
}

// Shares its settings, the maximised state included, with the collection's print preview. Nothing
// is printed, so the printer is not reset, and the runner is first asked for in IERunPrintPreview.
// PrintAnnotations and PrintingMaintainAR keep the call's defaults, False and True.
bool TVevozAdMIO::DoSavePreviewDialog(const std::string& Caption, const std::string& Heading) {
  TIEPrintPreviewCall call;
  call.Form = ieppfSaveSheets;
  call.MIO = this;
  call.Params = fPrintPreviewParams.get();
  call.TaskName = IEPrintJobTitle();
  call.Caption = CaptionOr(Caption, IEMsg_SaveContactSheets);
  call.Heading = Heading;
  call.Maximized = fPrintPreviewParams->DlgMaximized();
  call.Font = fPreviewFontEnabled ? fPreviewFont.get() : nullptr;
  call.BeforeShow = [this](TObject* Form) {
    if (TIEAttachedView* view = AttachedMView()) view->DoShowDialog(iefMultiSavePreview, Form);
  };
  return IERunPrintPreview(call);
}
