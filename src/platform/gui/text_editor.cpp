/*
 * Maps each control to the function that builds its in-place editors, so callers need not know the
 * editor's class. Keys are plain addresses: an entry stays until an empty Maker removes it.
 */
#include "platform/gui/text_editor.h"

#include <map>

namespace {
// One maker per control; only the GUI thread makes editors.
std::map<const TCustomControl*, TIETextEditorMaker>& TextEditorMakers() {
  static std::map<const TCustomControl*, TIETextEditorMaker> m;
  return m;
}
} // namespace

void IESetTextEditorMaker(const TCustomControl* Control, TIETextEditorMaker Maker) {
  // A second Maker for the same control replaces the first.
  if (Maker) TextEditorMakers()[Control] = std::move(Maker);
  else TextEditorMakers().erase(Control);
}

bool IEHasTextEditorMaker(const TCustomControl* Control) { return TextEditorMakers().count(Control) > 0; }

std::unique_ptr<TIEInPlaceTextEditor> IEMakeTextEditor(const TCustomControl* Control, TIETextEditorKind Kind) {
  const auto it = TextEditorMakers().find(Control);
  if (it == TextEditorMakers().end()) return nullptr;
  return it->second(Kind);
}
