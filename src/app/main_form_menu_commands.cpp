// The context menus of the image views, the thumbnail strip and the layers list carry out the
// window's own commands where it has one: the entry runs the window's menu item and is enabled as
// that item is. Entries without one run the view's own command.
#include <QAction>

#include <cstdint>
#include <iterator>

#include "app/main_form.h"
#include "browser/mview.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"

namespace {

struct TCommandAction {
  int32_t Command;
  const char* Action;
};

constexpr TCommandAction kViewActions[] = {
    {iecmdZoomIn, "btnZoomIn"},
    {iecmdZoomOut, "btnZoomOut"},
    {iecmdFit, "ZoomtoFit1"},
    {iecmdActualSize, "btnZoom100"},
    {iecmdSeekPrior, "btnPrevious"},
    {iecmdSeekNext, "btnNext"},
    {iecmdScrollTool, "btnDefault"},
    {iecmdSelectTool, "btnSelect"},
    {iecmdPrint, "PrintPreview1"},
    {iecmdOpen, "Open1"},
    {iecmdSave, "miFileSaveToOriginalFolder"},
    {iecmdSaveAs, "miFileSaveToRecentFolder"},
    {iecmdCut, "miCut"},
    {iecmdCopy, "miCopy"},
    {iecmdPaste, "miPasteAsLayer"},
    {iecmdRotateLeft, "RotateLeft1"},
    {iecmdRotateRight, "RotateRights1"},
    {iecmdFlipHorizontal, "miHorizontalflip"},
    {iecmdFlipVertical, "miVerticalflip"},
    {iecmdCrop, "miCropToSel"},
    {iecmdResize, "miResample"},
    {iecmdColors, "miColorAdjust"},
    {iecmdNegative, "miNegative"},
    {iecmdGrayscale, "miGrayscale"},
    {iecmdUndo, "miUndo"},
    {iecmdRedo, "miRedo"},
    {iecmdBrush, "miBrushTool0"},
    {iecmdClone, "miClone"},
    {iecmdRetouch, "miRetouchTool0"},
    {iecmdMeasure, "miMesLength"},
    {iecmdNewLayer, "EmptyLayer1"},
};

constexpr TCommandAction kStripActions[] = {
    {iemcmdSortByName, "FileName1"},
    {iemcmdSortByDate, "DateandTime1"},
};

// The window's item for Command in Table, null when it has none.
template <size_t N>
QAction* ActionOf(const TMainForm* Form, const TCommandAction (&Table)[N], int32_t Command) {
  for (const TCommandAction& c : Table)
    if (c.Command == Command) return Form->Action(c.Action);
  return nullptr;
}

// Hooks Control's menu commands to the window's items of Table.
template <typename Control, size_t N>
void HookCommands(const TMainForm* Form, Control* C, const TCommandAction (&Table)[N]) {
  C->OnMenuCommand = [Form, &Table](TObject*, int32_t Command, bool& Handled) {
    if (QAction* a = ActionOf(Form, Table, Command)) {
      a->trigger();
      Handled = true;
    }
  };
  C->OnMenuCommandState = [Form, &Table](TObject*, int32_t Command, bool& Enabled) {
    if (QAction* a = ActionOf(Form, Table, Command)) Enabled = a->isEnabled();
  };
}

}  // namespace

void TMainForm::AttachMenuCommands(TVevozAdView* V) { HookCommands(this, V, kViewActions); }

void TMainForm::AttachMenuCommands(TVevozAdMView* Strip) {
  Strip->SetPopupMenus(TIEMPopupModes{impDefault, impSelection});
  HookCommands(this, Strip, kStripActions);
}
