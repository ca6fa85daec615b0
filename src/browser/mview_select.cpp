// The thumbnail view's selection: one selected entry, or with EnableMultiSelect a list of them in
// selection order, and the operations that select, deselect and read it.
#include <algorithm>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/sysutils.h"

// ---- Reading the selection ----

bool TIECustomMView::IsSelected(int32_t idx) const { return fSel.Contains(idx); }
int32_t TIECustomMView::MultiSelectedImagesCount() const { return fSel.Count(); }
void TIECustomMView::MultiSelectSortList() { fSel.SortList(); }
// Reading can sort the list in place, so positions obtained before the first read may name other
// entries after it.
int32_t TIECustomMView::GetMultiSelectedImages(int32_t index) { return fSel.At(index); }

// Nothing is sorted here: the option takes effect at the next read by position, if the list is
// still marked as unsorted.
void TIECustomMView::SetMultiSelectedImagesAutoSort(bool Value) {
  if (Value)
    fSel.Options.Exclude(iemoDontSortMultiSelection);
  else
    fSel.Options.Include(iemoDontSortMultiSelection);
}

// Without a handler, or while the view is being destroyed, the change is allowed.
bool TIECustomMView::DoSelectionChanging(int32_t idx) {
  bool allow = true;
  if (OnSelectionChanging && !fDestroying) OnSelectionChanging(this, idx, allow);
  return allow;
}

// ---- The core ----

void TIECustomMView::ClearMultiSelection(bool Invalidate) {
  // Taken out first: a handler that reads the selection sees it already empty.
  std::vector<int32_t> list;
  // The loop runs over this local list, so a handler that changes the selection cannot disturb it.
  // SelectedImage is not touched; that is left to the callers.
  list.swap(fSel.MultiSelected);
  for (int32_t i : list) {
    DoImageDeselect(i);
    if (Invalidate) InvalidateImage(i);
  }
  fSel.NeedSorting = true;
}

// The common core of selecting: it changes the model and raises the entry's events, but leaves
// UpdateEx and DoSelectionChanged to the caller. An index that is out of range or filtered changes
// no selection, though the text editor is closed by then.
void TIECustomMView::SelectWithoutUpdate(int32_t idx, bool Invalidate) {
  fSel.ChangedSel = false;
  // Playback owns the view until it stops: nothing selects meanwhile.
  if (fPlaying) return;
  HideTextEditor(false);
  if (idx < 0 || idx >= ImageCount() || GetImageFiltered(idx)) return;
  if (!fSel.EnableMultiSelect && fSel.SelectedImage >= 0) InvalidateImage(fSel.SelectedImage);
  if (fSel.EnableMultiSelect) {
    const bool repaint = Invalidate && fLook.VisibleSelection;
    // A plain selection replaces the list. During a multiple selection, choosing a listed entry
    // again takes it out, unless a batch is running or iemoLeaveOneSelected protects the last one.
    if (!fSel.MultiSelecting) {
      ClearMultiSelection(repaint);
    } else if (!fSel.SelectImages && fSel.Listed(idx) &&
               (!fSel.Options.Contains(iemoLeaveOneSelected) || fSel.MultiSelected.size() >= 2)) {
      if (repaint) InvalidateImage(idx);
      DoImageDeselect(idx);
      std::erase(fSel.MultiSelected, idx);
      fSel.ChangedSel = true;
      // With 2, 5, 7 listed and 5 chosen again, the list becomes 2, 7 and no entry is selected.
      // With SelectInclusive the code goes on and adds 5 again at the end: 2, 7, 5.
      if (!fSel.SelectInclusive) {
        fSel.SelectedImage = -1;
        return;
      }
    }
    // The entry can still be listed here, in a batch or as the protected last one, and a duplicate
    // would make the count wrong.
    if (!fSel.Listed(idx)) fSel.MultiSelected.push_back(idx);
    fSel.NeedSorting = true;
    fSel.ChangedSel = true;
  }
  // A batch only collects entries in the list; SelectImage or EndSelectImages sets the selected
  // entry and the active image afterwards.
  if (fSel.SelectImages) {
    fSel.SelectedImage = -1;
    return;
  }
  if (Invalidate && fLook.VisibleSelection) InvalidateImage(idx);
  // Selecting another entry is a change the release need not repeat.
  if (fSel.SelectedImage != idx) fSel.ChangedSel = true;
  // Set before the calls below, so handlers they reach read the new selection.
  fSel.SelectedImage = idx;
  fIEMBitmap->IE_SetActiveImage(idx);
  CallBitmapChangeEvents(iectGeneral);
  DoImageSelect(idx);
}

// Does not check fPlaying, unlike SelectWithoutUpdate; SetPlaying clears the selection through it
// just before playback starts.
void TIECustomMView::DeselectWithoutUpdate(bool Invalidate) {
  HideTextEditor(false);
  if (fSel.EnableMultiSelect) {
    ClearMultiSelection(Invalidate);
  } else if (fSel.SelectedImage >= 0 && fSel.SelectedImage < ImageCount()) {
    DoImageDeselect(fSel.SelectedImage);
    if (Invalidate) InvalidateImage(fSel.SelectedImage);
  }
  // Reset last, because the single selection branch still needs the index for its event and
  // repaint.
  fSel.SelectedImage = -1;
}

// ---- Selecting and deselecting ----

void TIECustomMView::SelectImage(int32_t idx) {
  if (idx >= 0 && idx < ImageCount() && !GetImageFiltered(idx) && !IsSelected(idx)) {
    const bool images = fSel.SelectImages, multi = fSel.MultiSelecting;
    // Borrows the batch mode to add idx without clearing the others. The flags are put back to
    // their former values, since the call may come between BeginSelectImages and EndSelectImages.
    fSel.SelectImages = fSel.MultiSelecting = true;
    SetSelectedImageEx(idx, false);
    fSel.SelectImages = images;
    fSel.MultiSelecting = multi;
    // The batch path leaves SelectedImage at -1, so the new entry is made the selected one here.
    fSel.SelectedImage = idx;
    fIEMBitmap->IE_SetActiveImage(idx);
    CallBitmapChangeEvents(iectGeneral);
  }
  UpdateEx(false, false);
  DoSelectionChanged();
}

// An Index of -1 clears the whole selection. The update and the change event follow even when
// Index was not selected.
void TIECustomMView::Deselect(int32_t Index) {
  if (Index == -1) {
    DeselectWithoutUpdate(false);
  } else if (IsSelected(Index)) {
    if (Index == fSel.SelectedImage) {
      ClearImageCache(Index);
      fSel.SelectedImage = -1;
    }
    std::erase(fSel.MultiSelected, Index);
    DoImageDeselect(Index);
  }
  UpdateEx(false, false);
  DoSelectionChanged();
}

void TIECustomMView::ToggleSelectImage(int32_t idx) {
  if (idx < 0 || idx >= ImageCount()) return;
  if (IsSelected(idx))
    Deselect(idx);
  else
    SelectImage(idx);
}

// The old selection is cleared before the flags go up. From here until EndSelectImages, selected
// entries add up in the list.
void TIECustomMView::BeginSelectImages() {
  DeselectWithoutUpdate(false);
  fSel.SelectImages = fSel.MultiSelecting = true;
}

void TIECustomMView::EndSelectImages() {
  // The flags are cleared, not restored, so batches do not nest.
  fSel.SelectImages = fSel.MultiSelecting = false;
  if (!fSel.MultiSelected.empty()) {
    // The last of the list becomes the selected entry: after 4, 9, 2 that is 2, or 9 if a read has
    // sorted the list meanwhile.
    fSel.SelectedImage = fSel.MultiSelected.back();
    fIEMBitmap->IE_SetActiveImage(fSel.SelectedImage);
  }
  CallBitmapChangeEvents(iectGeneral);
  UpdateEx(false, false);
  DoSelectionChanged();
}

void TIECustomMView::SelectAll() {
  if (!fSel.EnableMultiSelect) return;
  const int32_t n = ImageCount();
  if (n == 0) return;
  const bool multi = fSel.MultiSelecting, user = fUserAction;
  // Cleared without events: nobody is told of entries that are selected again at once.
  fUserAction = false;
  DeselectWithoutUpdate(false);
  fUserAction = user;
  // Without this, SelectWithoutUpdate below would clear the list just built.
  fSel.MultiSelecting = true;
  for (int32_t i = 0; i + 1 < n; ++i)
    if (!GetImageFiltered(i)) fSel.MultiSelected.push_back(i);
  fSel.NeedSorting = true;
  const int32_t last = FindUnfilteredImage(INT32_MAX, 1, 0);
  // The loop may already have listed this entry when the final ones are filtered. Of 5 entries
  // with entry 4 filtered it lists 0 to 3; if last is 3 and stayed listed, selecting it would
  // toggle it off.
  std::erase(fSel.MultiSelected, last);
  SelectWithoutUpdate(last, false);
  fSel.MultiSelecting = multi;
  UpdateEx(false, false);
  DoSelectionChanged();
}

// ---- File names ----

std::string TIECustomMView::SelectedFilename() {
  // In single display mode the frame on show counts, whatever is selected.
  const int32_t idx = fLay.DisplayMode == mdSingle ? fFrame : fSel.SelectedImage;
  if (idx < 0 || idx >= ImageCount()) return {};
  std::string name = GetImageFileName(idx);
  // "name::0" is the file itself.
  if (name.size() > 3 && name.ends_with("::0")) name.resize(name.size() - 3);
  return name;
}

// The first entry with the name wins, and entry 0 is selected when none matches.
void TIECustomMView::SetSelectedFilename(const std::string& Value) {
  if (ImageCount() == 0) return;
  int32_t found = 0;
  // Each stored name compared where it is, not copied: a reread looks through every entry.
  for (int32_t i = 0; i < ImageCount(); ++i) {
    const TIEImageInfo* info = Info(i);
    if (info ? info->Filename == Value : Value.empty()) {
      found = i;
      break;
    }
  }
  SetSelectedImage(found);
}

// Entries without a name are left out, so the result can be smaller than the number of selected
// entries. In single display mode at most one name is returned, even with several entries
// selected.
int32_t TIECustomMView::SelectedFilenames(std::vector<std::string>& Dest) {
  Dest.clear();
  if (fSel.EnableMultiSelect && fLay.DisplayMode != mdSingle) {
    for (int32_t i = 0; i < MultiSelectedImagesCount(); ++i) {
      const std::string name = GetImageFileName(GetMultiSelectedImages(i));
      if (!name.empty()) Dest.push_back(name);
    }
  } else if (std::string name = SelectedFilename(); !name.empty()) {
    Dest.push_back(name);
  }
  return int32_t(Dest.size());
}
