#include "platform/gui/line_editor.h"

#include <map>

namespace {
// One maker per control; only the GUI thread makes editors.
std::map<const TCustomControl*, TIELineEditorMaker>& makers() {
  static std::map<const TCustomControl*, TIELineEditorMaker> m;
  return m;
}
} // namespace

void IESetLineEditorMaker(const TCustomControl* Control, TIELineEditorMaker Maker) {
  if (Maker) makers()[Control] = std::move(Maker);
  else makers().erase(Control);
}

std::unique_ptr<TIEInPlaceLineEditor> IEMakeLineEditor(const TCustomControl* Control) {
  const auto it = makers().find(Control);
  if (it == makers().end()) return nullptr;
  return it->second();
}
