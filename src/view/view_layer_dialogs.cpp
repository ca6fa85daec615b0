// The view's two layer dialogs: the properties of a layer, and a new layer made interactively.
// The form itself is the program's (layer_dialogs.h).
#include <algorithm>

#include "components/component_services.h"
#include "components/vevozad_io.h"
#include "components/undo_store.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "view/layer_dialogs.h"
#include "view/view_services.h"
#include "view/vevozad_view.h"

namespace {
// Asked before anything changes. The dialog is the program's: a program without one is told so.
const TIELayerPropertiesDialog& requiredDialog() {
  return IERequireProgramDialog(IEViewServices().LayerPropertiesDialog, "The layer properties dialog",
                                "LayerPropertiesDialog", "the view services");
}

// The newest entry of Proc's undo store (null when there is none): a new entry is another object,
// made while this one still lives.
const TObject* newestUndo(TVevozAdProc* Proc) {
  const TIEUndoStore* store = Proc->UndoStore();
  return store->Count() > 0 ? store->GetUndoObjects(store->Count() - 1) : nullptr;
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
  // Saved before the dialog, which changes the layer as the user applies the fields.
  const TObject* newest = newestUndo(Proc());
  if (undo) saveLayersUndo(IEMsg_SetLayerProperties, 125);
  const bool saved = undo && newestUndo(Proc()) != newest;
  if (LayerIndex < 0 || LayerIndex >= LayersCount()) LayerIndex = fStack.Current;
  if (!dialog(this, LayerIndex, true, std::string())) {
    // Cancel leaves the layers as they were: the entry is stepped back to, with nothing to redo,
    // and goes. Whoever follows the undo list sees the step back to the state before the dialog,
    // the list without the entry.
    if (saved) Proc()->RevertNewestUndo();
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
  const TObject* newest = newestUndo(Proc());
  const int32_t current = fStack.Current;
  if (InsertPos < 0) InsertPos = std::min(fStack.Current + 1, LayersCount());
  Deselect();
  const int32_t idx = LayersInsertEx(InsertPos, LayerKind, -1, -1, 0, 0, nullptr, false, doSaveUndo, true, true);
  const bool saved = doSaveUndo && newestUndo(Proc()) != newest;
  DoNewLayer(idx, LayerKind);
  if (!file.empty()) {
    IO()->LoadFromFile(file, true);
    GetLayer(idx)->RestoreAspectRatio(true);
  }
  const bool ok = dialog(this, idx, false, LookupMessageWord(newLayerCaption(LayerKind)));
  if (!ok && saved) {
    // Cancel takes the layer back with the entry it saved: the stack, and the picture's state
    // (the saved one, say), are those before the dialog, with nothing to redo. The step tells of
    // the change; the layer that was current is again.
    Proc()->RevertNewestUndo();
    if (current >= 0 && current < LayersCount()) SetLayersCurrent(current);
    Update();
    return false;
  }
  if (!ok) LayersRemoveEx(idx, false, false, false, true);
  ImageChange(iechgLayers);
  Update();
  return ok;
}
