// The folder view's mouse and keys: double clicks and Enter open entries, the folder and file
// shortcuts, the desktop's file menu on a right click, dragging files out of the view and
// dropping files into it.
#include <cstdlib>
#include <string>
#include <vector>

#include "browser/folder_mview.h"
#include "core/settings.h"
#include "platform/gui/file_drag.h"
#include "platform/gui/input_state.h"
#include "platform/gui/shortcut_word.h"
#include "platform/gui/timer.h"
#include "platform/rtl/string_list.h"

namespace {

// A file drag starts only after the button has been held this long (milliseconds)...
constexpr uint32_t DragStartDelay = 333;
// ... and the pointer has moved three times this far horizontally or twice vertically.
constexpr int32_t SystemDragThreshold = 4;
// A drop back on the thumbnail the drag began on, this soon after the last movement, is a
// click that wobbled, not a drop.
constexpr uint32_t SameThumbDropWindow = 2000;

uint32_t TickNow() { return uint32_t(IETickCount()); }

constexpr TShortCut ShiftBit = 0x2000;

}  // namespace

// ---- Mouse ----

void TVevozAdFolderMView::MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdMView::MouseDown(Button, Shift, X, Y);
  fDragging = false;
  fMouseClickPos = TPoint{X, Y};
  fMouseClickTime = TickNow();
}

void TVevozAdFolderMView::MouseMove(TShiftState Shift, int32_t X, int32_t Y) {
  // A double click has just opened a folder: the rest of that gesture belongs to the old one.
  if (fOpeningFolder) return;
  TVevozAdMView::MouseMove(Shift, X, Y);
  const uint32_t now = TickNow();
  if (!fAutoDragFiles.Empty() && Shift.Contains(ssLeft) && now - fMouseClickTime > DragStartDelay &&
      !InDeviceFolder() && ImageAtPosEx(fMouseClickPos.X, fMouseClickPos.Y, true, true) >= 0) {
    if (std::abs(X - fMouseClickPos.X) >= 3 * SystemDragThreshold ||
        std::abs(Y - fMouseClickPos.Y) >= 2 * SystemDragThreshold) {
      fLastDragTime = now;
      fDragging = true;
      // The press ends here as a release; the drag loop owns the mouse from now on.
      TShiftState released = Shift;
      released.Exclude(ssLeft);
      MouseUp(mbLeft, released, X, Y);
      std::vector<std::string> names;
      SelectedFilenames(names);
      FilterDragFiles(names);
      if (!names.empty()) {
        InitFileDragDrop();
        TStringList list;
        for (const std::string& n : names) list.Add(n);
        fDragDrop->InitiateDragging(&list, fAutoDragFiles);
      }
    }
  }
  if (MouseCapture()) fLastDragTime = now;
}

void TVevozAdFolderMView::MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) {
  TVevozAdMView::MouseUp(Button, Shift, X, Y);
  fOpeningFolder = false;
  fClickedFrameIndex = ImageAtPosEx(X, Y, true, true);
  if (Button == mbRight && UsesSystemMenu()) PopupSystemMenu(X, Y, 0);
}

void TVevozAdFolderMView::DblClick() {
  TVevozAdMView::DblClick();
  OpenItem(fClickedFrameIndex);
}

// ---- Keys ----

void TVevozAdFolderMView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TVevozAdMView::KeyDown(Key, Shift);
  if (Key == 0) return;
  const TShortCut sc = IEShortCutOf(Key, Shift);
  const TIEGlobalSettings* settings = IEGlobalSettings();
  auto is = [&](TIEKeyboardShortcut Action) { return sc == settings->KeyboardShortcuts(Action); };
  if (fFolderInteract.Contains(ieboEnableFolderShortcuts)) {
    if (Key == VK_RETURN && !is(iesProperties)) {
      OpenItem(ResolveIndex(-999));
      Key = 0;
      return;
    }
    if (Key == VK_BACK || is(iesOpenParent)) {
      OpenParentFolder();
      Key = 0;
      return;
    }
    if (is(iesRefresh)) {
      RefreshFileList();
      Key = 0;
      return;
    }
  }
  if (!fFolderInteract.Contains(ieboEnableFileShortcuts)) return;
  const TShortCut del = settings->KeyboardShortcuts(iesDelete);
  if (sc == del || TShortCut(sc & ~ShiftBit) == del) {
    // Shift+Delete deletes for good, as in file managers.
    StartDeleteFiles(Shift.Contains(ssShift));
    Key = 0;
  } else if (is(iesCopy)) {
    CopySelectedFilesToClipboard();
    Key = 0;
  } else if (is(iesCut)) {
    CutSelectedFilesToClipboard();
    Key = 0;
  } else if (is(iesPaste)) {
    StartPasteFilesFromClipboard();
    Key = 0;
  } else if (is(iesSystemMenu) && UsesSystemMenu()) {
    // The menu opens at the pointer; its last known place over the view stands for it.
    PopupSystemMenu(fLastMouseMoveX, fLastMouseMoveY, 0);
    Key = 0;
  } else if (is(iesProperties)) {
    Key = 0;
    ExecuteFile(-999, sevProperties);
  }
}

// ---- Dragging files out ----

void TVevozAdFolderMView::FilterDragFiles(std::vector<std::string>& Files) {
  for (size_t i = Files.size(); i-- > 0;) {
    const std::string& f = Files[i];
    if (IEIsDevicePath(f) || IEIsZipPath(f, true) || f.size() < 4) Files.erase(Files.begin() + std::ptrdiff_t(i));
  }
}

bool TVevozAdFolderMView::DragPreviewWanted() const {
  return ThumbnailOptionsEx().Contains(ietxShowPreviewWhileDragging);
}

void TVevozAdFolderMView::InitFileDragDrop() {
  if (!fDragDrop) {
    fDragDrop = std::make_unique<TIEFileDragDrop>(nullptr);
    fDragDrop->SetDropControl(this);
    fDragDrop->OnFileDrop = [this](TObject* Sender, int32_t X, int32_t Y, TStrings* ssFiles, int32_t Effect) {
      FilesDropped(Sender, X, Y, ssFiles, Effect);
    };
    fDragDrop->OnBeginFileDrop = [this](TObject*) { UpdateDragPreview(); };
  }
  fDragDrop->SetShowPreview(DragPreviewWanted());
  int32_t w = ThumbWidth(), h = ThumbHeight();
  if (Style() == iemsFlatAndWide || Style() == iemsColumns || Style() == iemsFilenames) {
    w /= 2;
    h /= 2;
  }
  fDragDrop->PreviewWidth = w;
  fDragDrop->PreviewHeight = h;
}

void TVevozAdFolderMView::UpdateDragPreview() {
  if (fDragDrop) fDragDrop->SetShowPreview(DragPreviewWanted());
}

// ---- Dropping files in ----

void TVevozAdFolderMView::SetAutoDropFiles(TIEFileDragDropActions Value) {
  const bool was = !fAutoDropFiles.Empty(), now = !Value.Empty();
  fAutoDropFiles = Value;
  if (now) InitFileDragDrop();
  if (!fDragDrop) return;
  fDragDrop->DropActions = Value;
  if (HandleAllocated() && was != now) fDragDrop->SetEnableDropping(now);
}

void TVevozAdFolderMView::CreateWnd() {
  TVevozAdMView::CreateWnd();
  if (!fAutoDropFiles.Empty()) {
    InitFileDragDrop();
    fDragDrop->DropActions = fAutoDropFiles;
    fDragDrop->SetEnableDropping(true);
  }
  if (fDragDrop) fDragDrop->DoRegisterDragDrop();
}

void TVevozAdFolderMView::FilesDropped(TObject*, int32_t X, int32_t Y, TStrings* ssFiles, int32_t DropEffect) {
  const TPoint origin = IEControlScreenOrigin(this);
  const int32_t cx = X - origin.X, cy = Y - origin.Y;
  if (MouseDownThumbIndex() >= 0 && ImageAtPosEx(cx, cy, CheckThumbBoundsOnSelect(), true) == MouseDownThumbIndex() &&
      TickNow() - fLastDragTime < SameThumbDropWindow)
    return;
  int32_t effect = DropEffect;
  if (OnDropFiles) OnDropFiles(this, ssFiles, effect);
  // Dropped on a folder entry, the files go into that folder; elsewhere into the shown one.
  std::string target;
  const int32_t at = ImageAtPosEx(cx, cy, true, true);
  if (at >= 0 && GetImageType(at) == ieftFolder) target = GetImageFileNameEx(at, true);
  if (effect == 1 || effect == 2) TransferFiles(ssFiles, false, target, target.empty(), effect == 2, true, true);
}
