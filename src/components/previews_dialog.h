#pragma once
// The effects dialog as the processing component sees it. The dialog is a form of the program,
// a floor above; the program provides the runner that shows it (a component service). The component
// prepares the selection's copy and writes the result back (TVevozAdProc::DoPreviews); the form
// shows the copy, lets the user choose, and hands the processed copy back.
#include <cstdint>
#include <functional>
#include <string>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TIEAttachedView;
class TIEBitmap;
class TIEImageEffect;
class TVevozAdProc;

// The dialog's form as the component's OnPreview event receives it (its PreviewForm): a neutral
// handle the program's form derives from, so a handler can reach the form without this floor
// knowing its toolkit.
class TIEPreviewsForm : public TObject {
public:
  // The pages the run shows and the one it opens with.
  virtual TPreviewEffects PreviewPages() const = 0;
  virtual TPreviewEffect OpeningPage() const = 0;
  // The form's window in the program's toolkit (a QWidget* in the program).
  virtual void* NativeWindow() = 0;
};

struct TIEPreviewsDialogCall {
  // ---- given to the form ----
  TVevozAdProc* Proc = nullptr; // the form's owner: options, log, background, font, events
  TPreviewEffects Effects;      // the pages to show; never empty
  bool IsResizeable = true;
  // Given size and place in pixels: width and height below 1, left and top below 0 are not given.
  int32_t FormWidth = -1, FormHeight = -1, FormLeft = -1, FormTop = -1;
  // The description the pages start from; Operation names the active page. In every case the
  // form stores its final size and place into it (IEStorePreviewsFormPlacement).
  TIEImageEffect* Params = nullptr;
  // The selection's copy: in ie24RGB, or in the picture's own format when that has more than a
  // byte a sample (IEEffectKeepsDepth), which the form then shows and previews through a 24-bit
  // copy; after OK it holds the whole processed selection, in that same format.
  TIEBitmap* Source = nullptr;
  TIEAttachedView* View = nullptr; // the component's view, or null
  // ---- given back after OK ----
  bool DefaultLockPreview = false;
  TPreviewEffect ActiveEffect = peAll;
  std::string UndoCaption;
};

// Shows the dialog modally; True when it closed with OK.
using TIEPreviewsDialogRunner = std::function<bool(TIEPreviewsDialogCall& Call)>;
// Through the component services' runner.
bool IERunPreviewsDialog(TIEPreviewsDialogCall& Call);

// Where the form opens, for a form of ScaleFactor (pixels per inch / 96). A given size or place
// wins; else the size and place Params kept (96-dpi units, -1 when none); else the client area
// is trunc(S * 619) x trunc(S * 462) and the form is centred on its monitor.
struct TIEPreviewsPlacement {
  int32_t Width = 0, Height = 0;
  bool ClientWidth = false, ClientHeight = false; // the size is of the client area
  int32_t Left = 0, Top = 0;
  bool Centre = false;
};
TIEPreviewsPlacement IEPreviewsFormPlacement(double ScaleFactor, const TIEPreviewsDialogCall& Call);
// Keeps the form's size and place in Params in 96-dpi units (halves to even). KeepPlace: the form
// was centred and not moved since, so the place Params had stays.
void IEStorePreviewsFormPlacement(double ScaleFactor, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                                  bool KeepPlace, TIEImageEffect* Params);
