// The view's two layer dialogs: the properties of a layer, and a new layer made interactively.
// The form itself is the program's (layer_dialogs.h).
#include <algorithm>

#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/service_record.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "view/layer_dialogs.h"
#include "view/view_services.h"
#include "view/vevozad_view.h"

namespace {
// Asked before anything changes.
const TIELayerPropertiesDialog& requiredDialog() {
  return IERequireService(IEViewServices().LayerPropertiesDialog, "LayerPropertiesDialog");
}

TMsgLanguageWords newLayerCaption(TIELayerKind Kind) {
  switch (Kind) {
    case ielkShape: return IEMsg_NewShapeLayer;
    case ielkLine: return IEMsg_NewLineLayer;
    case ielkPolyline: return IEMsg_NewPolylineLayer;
    case ielkText: return IEMsg_NewTextLayer;
    case ielkAngle: return IEMsg_NewAngleLayer;
    default: return IEMsg_NewImageLayer;
  }
}
}  // namespace

bool TVevozAdView::LayersShowPropertiesDialog(int32_t LayerIndex) {
  const TIELayerPropertiesDialog& dialog = requiredDialog();
  const bool undo = Proc()->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByUser);
  const int32_t undoCount = Proc()->UndoCount();
  if (undo) saveLayersUndo(IEMsg_SetLayerProperties, 125);
  if (LayerIndex < 0 || LayerIndex >= LayersCount()) LayerIndex = fStack.Current;
  const bool ok = dialog(this, LayerIndex, true, std::string());
  if (!ok) {
    // Cancel put everything back: its undo entry would restore nothing.
    if (undo && Proc()->UndoCount() > undoCount) Proc()->ClearUndo();
    return false;
  }
  Update();
  DoLayerNotify(LayerIndex, ielEditedProps);
  return true;
}

bool TVevozAdView::LayersNewLayerDialog(TIELayerKind LayerKind, bool, int32_t InsertPos) {
  const TIELayerPropertiesDialog& dialog = requiredDialog();
  // Whether an image is asked for is the option's business alone.
  std::string file;
  if (LayerKind == ielkImage && fStack.Options.Contains(loAutoPromptForImage)) {
    file = IO()->ExecuteOpenDialog();
    if (file.empty()) return false;
  }
  const bool doSaveUndo = Proc()->AutoUndo() && fStack.Options.Contains(loAutoUndoChangesByUser);
  const int32_t undoCount = Proc()->UndoCount();
  if (InsertPos < 0) InsertPos = std::min(fStack.Current + 1, LayersCount());
  Deselect();
  const int32_t idx = LayersInsertEx(InsertPos, LayerKind, -1, -1, 0, 0, nullptr, false, doSaveUndo, true, true);
  DoNewLayer(idx, LayerKind);
  if (!file.empty()) {
    IO()->LoadFromFile(file, true);
    GetLayer(idx)->RestoreAspectRatio(true);
  }
  const bool ok = dialog(this, idx, false, LookupMessageWord(newLayerCaption(LayerKind)));
  if (!ok) {
    LayersRemoveEx(idx, false, false, false, true);
    if (doSaveUndo && Proc()->UndoCount() > undoCount) Proc()->ClearUndo();
  }
  ImageChange(3);
  Update();
  return ok;
}
