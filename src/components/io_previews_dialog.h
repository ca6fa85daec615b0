#pragma once
// The save-options dialog (TfIOPreviews) as the I/O components see it. The dialog is a form of the
// program, a floor above; the program provides the runner (a component service). The components hand over
// the parameters to edit and the picture to preview; the form changes the parameters only when
// it closes with OK.
#include <cstdint>
#include <functional>

#include "core/defs.h"

class TFont;
class TIEAttachedView;
class TIEBitmap;
class TIOParams;
class TObject;

struct TIEIOPreviewsCall {
  TObject* Owner = nullptr;   // the component
  TPreviewParams Pages;       // the pages asked for (never empty: ppALL for all)
  TIOParams* Params = nullptr;  // edited in place after OK
  TIEBitmap* Source = nullptr;  // the picture before compression
  bool DefaultLockPreview = false;
  bool ApplyButton = false;
  bool Simplified = true;
  TIEDitherMethod DitherMethod = ieThreshold;
  const TFont* Font = nullptr;  // null: the default dialog font
  TIEAttachedView* View = nullptr;
  // Called with the form once it accepted the pages, before it is shown (OnIOPreview and the
  // view's OnShowDialog).
  std::function<void(TObject* Form)> BeforeShow;
};

// Fills what both components hand over from their settings: the pages (ppALL for none), the
// parameters and picture, the preview options, the simplified mode, the dither method and the
// font (null: the default).
void IEPrepareIOPreviewsCall(TIEIOPreviewsCall& Call, TObject* Owner, TPreviewParams Pages, TIOParams* Params,
                             TIEBitmap* Source, TIOPreviewsParams Options, bool Simplified,
                             TIEDitherMethod DitherMethod, const TFont* Font);

// What the runner answers.
enum TIEIOPreviewsResult : int { iepNotShown = -1, iepCancelled = 0, iepOK = 1 };
using TIEIOPreviewsRunner = std::function<TIEIOPreviewsResult(TIEIOPreviewsCall& Call)>;
// The component services' runner (a missing one is a programming error), and a call through it.
const TIEIOPreviewsRunner& IEIOPreviewsRunner();
TIEIOPreviewsResult IERunIOPreviews(TIEIOPreviewsCall& Call);
