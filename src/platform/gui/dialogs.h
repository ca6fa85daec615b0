#pragma once
// The standard dialogs behind one service. Execute shows the system's dialog on the GUI thread
// (a QApplication is needed); tests and headless runs script the answer instead: a script set
// with IESetDialogScript receives the dialog, may change it as a user would, and returns whether
// it was confirmed. Without a script and without a widget application, Execute answers
// "cancelled" and changes nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/rtl/object.h"

// The colour dialog. CustomColors holds the sixteen custom colours as "ColorA=RRGGBB" ..
// "ColorP=RRGGBB" lines (hex, blue first as the colour value is stored); lines it lacks leave a
// custom colour white. Tag is the caller's (a packed screen position); OnShow runs before the
// dialog appears.
class TColorDialog : public TObject {
public:
  TColor Color = 0;
  std::string CustomColors;
  int32_t Tag = 0;
  std::function<void(TObject* Sender)> OnShow;
  bool Execute();
};

using TIEDialogScript = std::function<bool(TObject* Dialog)>;
// Sets (or, with an empty function, clears) the script that answers every dialog.
void IESetDialogScript(TIEDialogScript Script);
