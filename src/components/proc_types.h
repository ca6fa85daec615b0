#pragma once
// The enumerations and event types of the processing component (TVevozAdProc), which the views
// name too.
#include <cstdint>
#include <functional>

#include "platform/rtl/iset.h"

class TObject;

enum TIEUndoSource : int {
  ieuUnknown = 0,
  ieuImage = 1,
  ieuSelection = 2,
  ieuObject = 3,
  ieuLayer = 4,
  ieuFullLayer = 5,
  ieuObjectsAndLayers = 6
};
enum TIECopyPasteType : int { iecpAuto = 0, iecpFullImage = 1, iecpSelection = 2, iecpLayer = 3 };
enum TPRPreviewsParamsItem : int {
  prppDefaultLockPreview = 0,
  prppShowResetButton = 1,
  prppHardReset = 2,
  prppResetSelectedTab = 3,
  prppSingleEffectOnly = 4
};
using TPRPreviewsParams = TIESet<TPRPreviewsParamsItem, 8>;

using TIESaveUndoEvent = std::function<void(TObject* Sender, TIEUndoSource Source)>;
// Raised before an entry is restored; Handled True skips the built-in restore.
using TIEOnUndoRedoEvent = std::function<void(TObject* Sender, bool bIsUndo, TIEUndoSource Source,
                                              TObject* UndoObj, int32_t iIndex, bool& Handled)>;
// Before the effects dialog is shown; PreviewForm is the form, a TIEPreviewsForm (previews_dialog.h).
using TIEPreviewEvent = std::function<void(TObject* Sender, TObject* PreviewForm)>;
using TNotifyEvent = std::function<void(TObject* Sender)>;
