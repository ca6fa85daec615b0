#pragma once
// The print-preview dialogs as the I/O components see them. The forms belong to the program, a
// floor above; it provides the runner that shows them (a component service). The components hand over what
// each form works on (themselves, the task name, the settings); the forms draw their pages with
// the components' printing members and store the user's choices back into the settings.
#include <cstdint>
#include <functional>
#include <string>

class TFont;
class TIOPrintPreviewParams;
class TObject;
class TVevozAdIO;
class TVevozAdMIO;

enum TIEDialogType : int { iedtDialog = 0, iedtMaxi = 1 };

// Which form: the standard or the full-screen preview of one image, the preview of a collection,
// the contact-sheet saver.
enum TIEPrintPreviewForm : int { ieppfDialog = 0, ieppfMaxi = 1, ieppfMulti = 2, ieppfSaveSheets = 3 };

struct TIEPrintPreviewCall {
  TIEPrintPreviewForm Form = ieppfDialog;
  // The single-image forms print IO's IE_PrintBitmap (prepared by the call); the others MIO.
  TVevozAdIO* IO = nullptr;
  TVevozAdMIO* MIO = nullptr;
  TIOPrintPreviewParams* Params = nullptr; // starting values; the choices go back into them
  std::string TaskName;                    // the print job's name (never empty)
  std::string Caption;                     // never empty
  std::string Heading;                     // the contact-sheet saver's heading field
  bool PrintAnnotations = false;
  bool PrintingMaintainAR = true;
  bool Maximized = false;                  // open maximised
  const TFont* Font = nullptr;             // null: the default dialog font
  // Called with the form just before it is shown (OnIOPreview and the view's OnShowDialog).
  std::function<void(TObject* Form)> BeforeShow;
};

// Shows the form modally; True when it closed with OK.
using TIEPrintPreviewRunner = std::function<bool(TIEPrintPreviewCall& Call)>;
// Through the component services' runner.
bool IERunPrintPreview(TIEPrintPreviewCall& Call);
