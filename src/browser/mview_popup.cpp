// The thumbnail view's context menus (the view's, the selection's, the folder view's and the
// layers list's, from the settings' button lists) and the commands their entries carry out.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/folder_mview.h"
#include "browser/mview.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"

namespace {

// One menu entry before it is copied into the model. Caption points at a string literal, so
// nothing has to free it.
struct TMViewMenuItem {
  const char* Caption;
  int32_t Command;
};

// Maps a button to the entries it stands for, in menu order. A value outside the cases gives an
// empty list.
std::vector<TMViewMenuItem> MViewButtonItems(TVevozAdMViewButton b) {
  switch (b) {
  case imbViewStyle:
    return {{"View Style", iemcmdViewStyle}};
  case imbViewColumns:
    return {{"Columns", iemcmdColumns}};
  case imbSorting:
    return {{"Sort by Name", iemcmdSortByName}, {"Sort by Date", iemcmdSortByDate}};
  case imbSelect:
    return {{"Select All", iemcmdSelectAll}};
  case imbImagePrint:
    return {{"Print...", iemcmdPrint}};
  case imbImageRotate:
    return {{"Rotate Left", iemcmdRotateLeft}, {"Rotate Right", iemcmdRotateRight}};
  case imbFolderRefresh:
    return {{"Refresh", iemcmdRefresh}};
  case imbFolderEdit:
    return {{"New Folder", iemcmdNewFolder}, {"Paste", iemcmdPasteFiles}};
  case imbFolderProperties:
    return {{"Folder Properties", iemcmdFolderProperties}};
  case imbFileExecute:
    return {{"Open", iemcmdOpenFile}};
  case imbFileClipboard:
    return {{"Cut", iemcmdCutFiles}, {"Copy", iemcmdCopyFiles}, {"Paste", iemcmdPasteFiles}};
  case imbFileProperties:
    return {{"Properties", iemcmdFileProperties}};
  }
  return {};
}

// The layers list's entries: its own, and the attached image view's layer commands.
std::vector<TMViewMenuItem> LayerButtonItems(TVevozAdLayerMViewButton b) {
  // The image view's commands are shifted by this base so that they share one number range with
  // the list's own. MenuCommandEnabled and ExecuteMenuCommand subtract it again before passing
  // them on, so all three places must use the same base.
  const int32_t v = iemcmdViewCommand;
  switch (b) {
  case ilbViewStyle:
    return {{"View Style", iemcmdViewStyle}};
  case ilbViewColumns:
    return {{"Columns", iemcmdColumns}};
  case ilbLayersEdit:
    return {{"New Layer", v + iecmdNewLayer}, {"Delete Layer", v + iecmdDeleteLayer}, {"Merge Layers", v + iecmdMergeLayers}};
  case ilbLayersUndo:
    return {{"Undo", v + iecmdUndo}, {"Redo", v + iecmdRedo}};
  case ilbLayersEditCurrent:
    return {{"Bring to Front", v + iecmdBringToFront}, {"Send to Back", v + iecmdSendToBack}};
  case ilbLayersGroup:
    return {{"Group Layers", v + iecmdGroupLayers}};
  case ilbLayersRename:
    return {{"Rename", iemcmdRenameLayer}};
  case ilbLayersProps:
    return {{"Layer Properties...", v + iecmdLayerProperties}};
  }
  return {};
}

// The buttons' entries in button order, groups apart.
template <typename Button, typename Items>
TIEMenuModel BuildMViewMenu(int32_t Id, const TIESet<Button, 32>& Buttons, Button Last, Items ItemsOf) {
  TIEMenuModel m;
  m.Id = Id;
  // Walks the enumeration's values and not the order in which buttons were put in the set. Last
  // must be the highest value: a button added after it would never reach the menu.
  for (int32_t b = 0; b <= int32_t(Last); ++b) {
    if (!Buttons.Contains(Button(b))) continue;
    // Goes in before each group but the first, so one button with a single entry and one with two
    // give four items. ItemsOf must return at least one entry for a contained button, or
    // separators would stand side by side. A separator carries command 0 and is disabled.
    if (!m.Items.empty()) m.Items.push_back({IEMenuSeparator, 0, false});
    for (const TMViewMenuItem& i : ItemsOf(Button(b)))
      m.Items.push_back({i.Caption, i.Command, true});
  }
  return m;
}

// The styles View Style steps through.
TIEMStyle NextStyle(TIEMStyle s) {
  // A closed cycle: each style leads to the next and file names lead back to flat, so repeated use
  // of View Style passes through all five.
  switch (s) {
  case iemsFlat:
    return iemsLargeFlat;
  case iemsLargeFlat:
    return iemsFlatAndWide;
  case iemsFlatAndWide:
    return iemsColumns;
  case iemsColumns:
    return iemsFilenames;
  case iemsFilenames:
    return iemsFlat;
  }
  // A value outside the cases starts the cycle again at flat.
  return iemsFlat;
}

} // namespace

// Builds the menu for the place clicked and leaves it in fPopupMenu. Handled stays false when the
// view has its own menu, no built-in menu is switched on, or the chosen one has no entries.
void TIECustomMView::DoContextPopup(TPoint MousePos, bool& Handled) {
  Handled = false;
  if (fOwnPopupMenu || fPopupMenus.Empty()) return;
  // The image test counts only while the selection menu is switched on. Without it a click on an
  // image gets the default menu, if that one is allowed.
  const bool onImage = fPopupMenus.Contains(impSelection) && ImageAtPos(MousePos.X, MousePos.Y, true) >= 0;
  if (!onImage && !fPopupMenus.Contains(impDefault)) return;
  const TIEGlobalSettings* s = IEGlobalSettings();
  if (IsLayerList()) {
    // Each kind of view has a pair of ids, the default menu's and, one higher, the selection's:
    // 12000 and 12001 for a plain view, 12002 and 12003 for a folder view, 12004 and 12005 for the
    // layers list.
    fPopupMenu = BuildMViewMenu(onImage ? 12005 : 12004,
                                onImage ? s->LayerMViewSelectionPopupMenu() : s->LayerMViewDefaultPopupMenu(),
                                ilbLayersProps, LayerButtonItems);
  } else {
    const int32_t id = IsFolderView() ? 12002 : 12000;
    TVevozAdMViewButtons buttons;
    if (IsFolderView())
      buttons = onImage ? s->FolderMViewSelectionPopupMenu() : s->FolderMViewDefaultPopupMenu();
    else
      buttons = onImage ? s->MViewSelectionPopupMenu() : s->MViewDefaultPopupMenu();
    fPopupMenu = BuildMViewMenu(onImage ? id + 1 : id, buttons, imbFileProperties, MViewButtonItems);
  }
  // The states are those at the moment of opening. Separators are left out, so OnMenuCommandState
  // is not asked about their command 0.
  for (TIEMenuItem& i : fPopupMenu.Items)
    if (i.Caption != IEMenuSeparator) i.Enabled = MenuCommandEnabled(i.Command);
  Handled = !fPopupMenu.Items.empty();
}

// Used both to grey entries and to guard execution, so the two follow the same rules.
bool TIECustomMView::MenuCommandEnabled(int32_t Command) {
  // The cast is unchecked: IsFolderView may return true only for a TVevozAdFolderMView.
  auto* folder = IsFolderView() ? static_cast<TVevozAdFolderMView*>(this) : nullptr;
  // Both ends are tested, since the index may be negative for no selection or lie past the end of
  // the list.
  const bool selected = fSel.SelectedImage >= 0 && fSel.SelectedImage < ImageCount();
  // Commands without a case of their own, such as View Style and Columns, stay enabled.
  bool enabled = true;
  switch (Command) {
  case iemcmdSortByName:
  case iemcmdSortByDate:
    // Sorting needs at least two images, and the layers list is not sorted from here.
    enabled = !IsLayerList() && ImageCount() > 1;
    break;
  case iemcmdSelectAll:
  case iemcmdPrint:
    enabled = ImageCount() > 0;
    break;
  case iemcmdRotateLeft:
  case iemcmdRotateRight:
    enabled = selected;
    break;
  case iemcmdRefresh:
  case iemcmdNewFolder:
    enabled = folder != nullptr;
    break;
  case iemcmdPasteFiles:
    // The clipboard is asked only in a folder view, as the null test comes first.
    enabled = folder && folder->CanPasteFilesFromClipboard();
    break;
  case iemcmdOpenFile:
  case iemcmdCutFiles:
  case iemcmdCopyFiles:
  case iemcmdFileProperties:
    enabled = folder && selected;
    break;
  case iemcmdFolderProperties:
    enabled = folder != nullptr;
    break;
  case iemcmdRenameLayer:
    enabled = IsLayerList() && selected && fVevozAdView != nullptr;
    break;
  default:
    // A forwarded command is disabled while no image view is attached; otherwise that view
    // decides, under its own number.
    if (Command > iemcmdViewCommand) enabled = fVevozAdView && fVevozAdView->MenuCommandEnabled(Command - iemcmdViewCommand);
    break;
  }
  // The handler comes last and can turn the result either way.
  if (OnMenuCommandState) OnMenuCommandState(this, Command, enabled);
  return enabled;
}

// The state is tested again because it may have changed since the menu was built. A disabled
// command does not reach OnMenuCommand, and a handler that sets handled replaces the built-in
// action.
void TIECustomMView::ExecuteMenuCommand(int32_t Command) {
  if (!MenuCommandEnabled(Command)) return;
  bool handled = false;
  if (OnMenuCommand) OnMenuCommand(this, Command, handled);
  if (handled) return;
  auto* folder = IsFolderView() ? static_cast<TVevozAdFolderMView*>(this) : nullptr;
  switch (Command) {
  case iemcmdViewStyle:
    SetStyle(NextStyle(Style()));
    break;
  case iemcmdColumns:
    // One column, or as many as fit.
    SetGridWidth(GridWidth() == 1 ? -1 : 1);
    break;
  case iemcmdSortByName:
  case iemcmdSortByDate: {
    // Both sort commands share one path and differ only in the key. A folder view goes through its
    // own SetSortOrderEx instead of Sort.
    const TIEVevozAdMViewSortBy by = Command == iemcmdSortByName ? iesbFilenameWithoutPath : iesbEditDate;
    if (folder)
      folder->SetSortOrderEx(by, true, false);
    else
      Sort(by, true, false);
    break;
  }
  case iemcmdSelectAll:
    SelectAll();
    break;
  case iemcmdPrint:
    MIO()->DoPrintPreviewDialog();
    break;
  case iemcmdRotateLeft:
    // Positive degrees turn left. Proc() first copies the selected image from the list, so the
    // turn starts from the picture stored there.
    Proc()->Rotate(90);
    break;
  case iemcmdRotateRight:
    Proc()->Rotate(-90);
    break;
  case iemcmdRefresh:
    folder->RefreshFileList();
    break;
  case iemcmdNewFolder:
    folder->CreateNewFolder(std::string(), true);
    break;
  case iemcmdPasteFiles:
    folder->StartPasteFilesFromClipboard();
    break;
  case iemcmdOpenFile:
    folder->ExecuteFile(-999, sevDefault);
    break;
  // The file manager's properties window; without one the call says it is not available here.
  case iemcmdFileProperties:
    folder->ExecuteFile(-999, sevProperties);
    break;
  case iemcmdFolderProperties:
    folder->ExecuteFolder(sevProperties);
    break;
  case iemcmdCutFiles:
    folder->CutSelectedFilesToClipboard();
    break;
  case iemcmdCopyFiles:
    folder->CopySelectedFilesToClipboard();
    break;
  case iemcmdRenameLayer:
    ShowTextEditor(false);
    break;
  default:
    // Only numbers above the base are forwarded; any other command without a case does nothing.
    if (Command > iemcmdViewCommand) fVevozAdView->ExecuteMenuCommand(Command - iemcmdViewCommand);
    break;
  }
}
