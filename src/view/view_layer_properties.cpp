// Layer properties by name through the view: one key or a list applied to the named layers, and
// the defaults every new layer takes.
#include "bitmap/bitmap.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "layers/layer.h"
#include "layers/layer_properties.h"
#include "platform/rtl/string_list.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"

// Applies named properties to one layer, the selected layers or the whole stack. The typed
// overloads turn their value into text and pass it to the text overload, which like the list form
// ends in LayersSetPropertiesEx, where undo, the choice of layers and the repaint are handled
// once.
void TVevozAdView::LayersSetPropertiesEx(int32_t LayerIndex, TStrings* Props, const std::string& PropName,
                                         const std::string& Value, bool SaveUndo, const std::string& UndoMsg) {
  if ((LayerIndex < 0 && LayerIndex != -2 && LayerIndex != -3) || LayerIndex >= LayersCount()) return;
  // Without multiple selection, -2 means the current layer, so the index is tested again below.
  if (LayerIndex == -2 && !fStack.Options.Contains(loAllowMultiSelect)) LayerIndex = fStack.Current;
  if (LayerIndex == -1 || LayerIndex >= LayersCount()) return;
  // One undo entry, saved before the first change, covers all the layers of the call.
  if (SaveUndo && fProc && fProc->AutoUndo())
    Proc()->SaveUndo(UndoMsg.empty() ? LookupMessageWord(IEMsg_SetLayerProperties) : UndoMsg, ieuLayer, true, 125);
  for (int32_t i = LayersCount() - 1; i >= 0; --i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    // -3 takes every layer, -2 the selected ones, and an index only itself.
    const bool named = LayerIndex == -3 || (LayerIndex == -2 ? l->fSelected : i == LayerIndex);
    if (!named) continue;
    // A given list wins, and the single name and value are then ignored.
    if (Props) l->SetProperties(Props);
    else l->SetProperties(PropName, Value);
    if (LayerIndex >= 0) break;
  }
  Update();
}

void TVevozAdView::LayersSetProperties(int32_t LayerIndex, const std::string& PropName, const std::string& Value) {
  LayersSetPropertiesEx(LayerIndex, nullptr, PropName, Value, undoByCode(), std::string());
}

void TVevozAdView::LayersSetProperties(int32_t LayerIndex, const std::string& PropName, int32_t Value) {
  LayersSetProperties(LayerIndex, PropName, IEPropIntStr(Value));
}

void TVevozAdView::LayersSetProperties(int32_t LayerIndex, const std::string& PropName, double Value) {
  LayersSetProperties(LayerIndex, PropName, IEPropFloatStr(Value));
}

void TVevozAdView::LayersSetProperties(int32_t LayerIndex, const std::string& PropName, bool Value) {
  LayersSetProperties(LayerIndex, PropName, IEPropBoolStr(Value));
}

void TVevozAdView::LayersSetProperties(int32_t LayerIndex, TStrings* Props) {
  LayersSetPropertiesEx(LayerIndex, Props, std::string(), std::string(), undoByCode(), std::string());
}

TStrings* TVevozAdView::LayerDefaults() {
  // Made on first use, so callers never get null; the stack owns the list and callers must not
  // delete it.
  if (!fStack.Defaults) fStack.Defaults = std::make_unique<TStringList>();
  return fStack.Defaults.get();
}
