/*
 * Maps each control to the function that makes its line editor, so that the code showing a control
 * decides which editor it gets.
 */
#include "platform/gui/line_editor.h"

#include <map>

namespace {
// One maker per control; only the GUI thread makes editors.
std::map<const TCustomControl*, TIELineEditorMaker>& LineEditorMakers() {
  static std::map<const TCustomControl*, TIELineEditorMaker> m;
  return m;
}
} // namespace

void IESetLineEditorMaker(const TCustomControl* Control, TIELineEditorMaker Maker) {
  // The key is the control's address and is not owned. Remove the entry before the control dies,
  // or a later control at the same address would find it.
  if (Maker) LineEditorMakers()[Control] = std::move(Maker);
  else LineEditorMakers().erase(Control);
}

std::unique_ptr<TIEInPlaceLineEditor> IEMakeLineEditor(const TCustomControl* Control) {
  const auto it = LineEditorMakers().find(Control);
  if (it == LineEditorMakers().end()) return nullptr;
  return it->second();
}
