#include "platform/gui/text_editor.h"

#include <map>

namespace {
// One maker per control; only the GUI thread makes editors.
std::map<const TCustomControl*, TIETextEditorMaker>& makers() {
  static std::map<const TCustomControl*, TIETextEditorMaker> m;
  return m;
}
} // namespace

void IESetTextEditorMaker(const TCustomControl* Control, TIETextEditorMaker Maker) {
  if (Maker) makers()[Control] = std::move(Maker);
  else makers().erase(Control);
}

bool IEHasTextEditorMaker(const TCustomControl* Control) { return makers().count(Control) > 0; }

std::unique_ptr<TIEInPlaceTextEditor> IEMakeTextEditor(const TCustomControl* Control, TIETextEditorKind Kind) {
  const auto it = makers().find(Control);
  if (it == makers().end()) return nullptr;
  return it->second(Kind);
}
