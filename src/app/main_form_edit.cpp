// The Edit menu, the toolbar's undo and clipboard buttons and the Paint menu's empty layer: calls
// on the active view's processing component, selection and layer stack, and the states they need.
#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include <cstdint>
#include <iterator>
#include <string>

#include "app/main_form.h"
#include "app/translation.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "layers/layer.h"
#include "view/vevozad_view.h"

QMenu* TMainForm::BuildEditMenu() {
  QMenu* edit = MakeMenu("Edit1", "Edit");
  auto add = [&](const char* Name, const char* Caption, const char* Keys, std::function<void()> Fn) {
    QAction* a = MakeAction(Name, Caption, std::move(Fn));
    if (*Keys) a->setShortcut(QKeySequence(QString::fromLatin1(Keys)));
    edit->addAction(a);
    return a;
  };
  add("miUndo", "Undo", "Ctrl+Z", [this] { UndoClick(); });
  // Ctrl+Shift+Z redoes too, as it does in most desktop programs.
  add("miRedo", "Redo", "Ctrl+Y", [this] { RedoClick(); })
      ->setShortcuts({QKeySequence(QStringLiteral("Ctrl+Y")), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))});
  edit->addSeparator();
  add("miCut", "Cut", "Ctrl+X", [this] { CutClick(); });
  add("miCopy", "Copy", "Ctrl+C", [this] { CopyClick(); });
  add("miPasteAsLayer", "Paste", "Ctrl+V", [this] { PasteClick(); });
  edit->addSeparator();
  add("miCutToNewLayer", "Cut to New Layer", "Ctrl+Shift+X", [this] { ToNewLayer(true); });
  add("miCopyToNewLayer", "Copy to New Layer", "Ctrl+Shift+C", [this] { ToNewLayer(false); });
  add("miPasteAndReplace", "Paste Instead Layer", "Ctrl+Shift+V", [this] { PasteInsteadClick(); });
  edit->addSeparator();
  add("miClear", "Clear", "", [this] { ActiveProc().Clear(); });
  // Select All needs no image: without one it does nothing.
  QAction* all = MakeAction("SelectAll1", "Select All");
  all->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
  connect(all, &QAction::triggered, this, [this] { Run([this] { SelectAllClick(); }); });
  edit->addAction(all);
  // No entry of the menu shows it: the selection's context menu runs it (Crop). It stays visible
  // to Qt, which would keep a hidden action disabled and grey that entry out whatever its state.
  MakeAction("miCropToSel", "Crop to Selection", [this] { CropToSelClick(); });
  return edit;
}

void TMainForm::UndoClick() {
  ActiveProc().Undo(true);
  UpdateButtonStatus(false);
}

void TMainForm::RedoClick() {
  ActiveProc().Redo(true);
  UpdateButtonStatus(false);
}

void TMainForm::CutClick() { ActiveProc().CutToClipboard(iecpSelection, true, false); }

void TMainForm::CopyClick() {
  ActiveProc().CopyToClipboard(iecpAuto);
  // What was copied can be pasted now.
  UpdateButtonStatus(false);
}

void TMainForm::PasteClick() {
  TVevozAdView* V = ActiveVevozAdView();
  V->Deselect();
  V->Proc()->PasteFromClipboard(iecpLayer, true, true, true);
  SelectLastLayer(V);
}

void TMainForm::PasteInsteadClick() {
  TVevozAdView* V = ActiveVevozAdView();
  V->Deselect();
  V->Proc()->PasteFromClipboard(iecpFullImage, true, true, true);
  V->Fit(false, 0);
  fZoomToFit = true;
}

void TMainForm::ToNewLayer(bool Cut) {
  TVevozAdView* V = ActiveVevozAdView();
  V->LayersCreateFromSelection(-1, Cut);
  SelectLastLayer(V);
}

void TMainForm::CropToSelClick() {
  TVevozAdView* V = ActiveVevozAdView();
  V->Proc()->CropSel(false);
  V->Deselect();
}

void TMainForm::SelectAllClick() {
  TCloseTabSheet* p = ActivePage();
  if (!p) return;
  // The selection mode itself comes with the selection tools of the toolbar.
  if (QAction* select = Action("btnSelect"); select && select->isEnabled()) select->trigger();
  // The whole bitmap, also when only a part of it is on screen.
  TVevozAdView* V = p->View();
  const TIESelectionBase base = V->SelectionBase();
  V->SetSelectionBase(iesbBitmap);
  V->Select(0, 0, V->IEBitmap()->Width(), V->IEBitmap()->Height(), iespReplace);
  V->SetSelectionBase(base);
  UpdateButtonStatus(false);
}

void TMainForm::SaveLayersUndo(TVevozAdView* V, TMsgLanguageWords Caption, int32_t Operation) {
  if (!V->LayersUndoByCode()) V->Proc()->SaveUndo(LookupMessageWord(Caption), ieuObjectsAndLayers, true, Operation);
}

void TMainForm::EmptyLayerClick() {
  TVevozAdView* V = ActiveVevozAdView();
  TIELayer* background = V->GetLayer(0);
  // The new layer is undone like any other edit.
  SaveLayersUndo(V, IEMsg_NewImageLayer, 114);
  V->LayersAdd(ielkImage, 0, 0, background->Width(), background->Height());
  SelectLastLayer(V);
  V->CurrentLayer()->GetBitmap()->AlphaFill(0, false);
  V->Update();
}

void TMainForm::LayerRemoveClick() {
  TVevozAdView* V = ActiveVevozAdView();
  // The selected layers go (the current one where the view keeps a single selection); without
  // any there is nothing to undo.
  const TIELayerOptions options = V->LayerOptions();
  bool removes = !options.Contains(loAllowMultiSelect) && V->LayersCurrent() >= 0;
  for (int32_t i = 0; i < V->LayersCount() && !removes; ++i)
    removes = V->GetLayer(i)->Selected() && !(i == 0 && options.Contains(loProtectBackground));
  if (removes) SaveLayersUndo(V, IEMsg_RemoveLayer, 122);
  V->LayersRemove(-2, false);
}

void TMainForm::LayerDuplicateClick() {
  TVevozAdView* V = ActiveVevozAdView();
  TIELayer* current = V->CurrentLayer();
  if (!current) return;
  // The copy is a new layer of the current one's kind, undone as one.
  struct TNew {
    TMsgLanguageWords Caption;
    int32_t Operation;
  };
  static const TNew kinds[] = {{IEMsg_NewImageLayer, 114}, {IEMsg_NewShapeLayer, 115}, {IEMsg_NewLineLayer, 116},
                               {IEMsg_NewPolylineLayer, 117}, {IEMsg_NewTextLayer, 118}, {IEMsg_NewAngleLayer, 132}};
  const size_t kind = size_t(current->Kind());
  const TNew made = kind < std::size(kinds) ? kinds[kind] : kinds[0];
  SaveLayersUndo(V, made.Caption, made.Operation);
  V->LayersAdd(current, -1, -1, 0, 0);
  SelectLastLayer(V);
}

void TMainForm::SelectLastLayer(TVevozAdView* V) {
  V->Deselect();
  V->LayersDeselectAll(false);
  V->Update();
  V->LayersSelectEx(V->LayersCount() - 1, false);
}

void TMainForm::UpdateEditStates(TVevozAdView* V, bool Image) {
  TVevozAdProc* P = Image ? V->Proc() : nullptr;
  for (const char* n : {"btnCut", "btnCopy", "miCopy", "miCopyToNewLayer", "miClear", "SelectAll1"}) SetEnabled(n, Image);
  const bool paste = P && P->CanPasteFromClipboard(iecpAuto, true);
  for (const char* n : {"btnPaste", "miPasteAsLayer", "miPasteAndReplace"}) SetEnabled(n, paste);
  const bool sel = Image && V->Selected();
  for (const char* n : {"miCut", "miCutToNewLayer", "miCropToSel"}) SetEnabled(n, sel);
  const bool undo = P && P->CanUndo(), redo = P && P->CanRedo();
  const std::string undoText = undo ? Translate("Undo") + " " + P->GetUndoCaptions(0) : Translate("Undo last change [Ctrl+Z]");
  const std::string redoText = redo ? Translate("Redo") + " " + P->GetRedoCaptions(0) : Translate("Redo");
  SetEnabled("btnUndo", undo);
  SetEnabled("miUndo", undo);
  SetEnabled("miRedo", redo);
  Action("btnUndo")->setToolTip(QString::fromStdString(undoText));
  Action("miUndo")->setText(QString::fromStdString(undoText));
  Action("miRedo")->setText(QString::fromStdString(redoText));
}
