// The thumbnail view's selection: one selected entry, or with EnableMultiSelect a list of them in
// selection order, and the operations that select, deselect and read it.
#include <algorithm>
#include <string>
#include <vector>

#include "browser/mview.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/sysutils.h"

// ---- Reading the selection ----

bool TIECustomMView::IsSelected(int32_t idx) const {
  if (idx < 0) return false;
  return idx == fSelectedImage || std::find(fMultiSelected.begin(), fMultiSelected.end(), idx) != fMultiSelected.end();
}

int32_t TIECustomMView::MultiSelectedImagesCount() const {
  if (fEnableMultiSelect) return int32_t(fMultiSelected.size());
  return fSelectedImage >= 0 ? 1 : 0;
}

void TIECustomMView::MultiSelectSortList() {
  std::sort(fMultiSelected.begin(), fMultiSelected.end());
  fMultiSelectedNeedSorting = false;
}

int32_t TIECustomMView::GetMultiSelectedImages(int32_t index) {
  if (fMultiSelectedNeedSorting && MultiSelectedImagesAutoSort()) MultiSelectSortList();
  if (fEnableMultiSelect) return index >= 0 && index < int32_t(fMultiSelected.size()) ? fMultiSelected[size_t(index)] : -1;
  return index == 0 ? fSelectedImage : -1;
}

void TIECustomMView::SetMultiSelectedImagesAutoSort(bool Value) {
  if (Value)
    fMultiSelectionOptions.Exclude(iemoDontSortMultiSelection);
  else
    fMultiSelectionOptions.Include(iemoDontSortMultiSelection);
}

bool TIECustomMView::DoSelectionChanging(int32_t idx) {
  bool allow = true;
  if (OnSelectionChanging && !fDestroying) OnSelectionChanging(this, idx, allow);
  return allow;
}

// ---- The core ----

void TIECustomMView::ClearMultiSelection(bool Invalidate) {
  // Taken out first: a handler that reads the selection sees it already empty.
  std::vector<int32_t> list;
  list.swap(fMultiSelected);
  for (int32_t i : list) {
    DoImageDeselect(i);
    if (Invalidate) InvalidateImage(i);
  }
  fMultiSelectedNeedSorting = true;
}

void TIECustomMView::SelectWithoutUpdate(int32_t idx, bool Invalidate) {
  fChangedSel = false;
  HideTextEditor(false);
  if (idx < 0 || idx >= ImageCount() || GetImageFiltered(idx)) return;
  if (!fEnableMultiSelect && fSelectedImage >= 0) InvalidateImage(fSelectedImage);
  if (fEnableMultiSelect) {
    const bool repaint = Invalidate && fVisibleSelection;
    if (!fMultiSelecting) {
      ClearMultiSelection(repaint);
    } else if (!fSelectImages && std::find(fMultiSelected.begin(), fMultiSelected.end(), idx) != fMultiSelected.end() &&
               (!fMultiSelectionOptions.Contains(iemoLeaveOneSelected) || fMultiSelected.size() >= 2)) {
      if (repaint) InvalidateImage(idx);
      DoImageDeselect(idx);
      std::erase(fMultiSelected, idx);
      fChangedSel = true;
      if (!fSelectInclusive) {
        fSelectedImage = -1;
        return;
      }
    }
    if (std::find(fMultiSelected.begin(), fMultiSelected.end(), idx) == fMultiSelected.end()) fMultiSelected.push_back(idx);
    fMultiSelectedNeedSorting = true;
    fChangedSel = true;
  }
  if (fSelectImages) {
    fSelectedImage = -1;
    return;
  }
  if (Invalidate && fVisibleSelection) InvalidateImage(idx);
  // Selecting another entry is a change the release need not repeat.
  if (fSelectedImage != idx) fChangedSel = true;
  fSelectedImage = idx;
  fIEMBitmap->IE_SetActiveImage(idx);
  CallBitmapChangeEvents(iectGeneral);
  DoImageSelect(idx);
}

void TIECustomMView::DeselectWithoutUpdate(bool Invalidate) {
  HideTextEditor(false);
  if (fEnableMultiSelect) {
    ClearMultiSelection(Invalidate);
  } else if (fSelectedImage >= 0 && fSelectedImage < ImageCount()) {
    DoImageDeselect(fSelectedImage);
    if (Invalidate) InvalidateImage(fSelectedImage);
  }
  fSelectedImage = -1;
}

// ---- Selecting and deselecting ----

void TIECustomMView::SelectImage(int32_t idx) {
  if (idx >= 0 && idx < ImageCount() && !GetImageFiltered(idx) && !IsSelected(idx)) {
    const bool images = fSelectImages, multi = fMultiSelecting;
    fSelectImages = fMultiSelecting = true;
    SetSelectedImageEx(idx, false);
    fSelectImages = images;
    fMultiSelecting = multi;
    fSelectedImage = idx;
    fIEMBitmap->IE_SetActiveImage(idx);
    CallBitmapChangeEvents(iectGeneral);
  }
  UpdateEx(false, false);
  DoSelectionChanged();
}

void TIECustomMView::Deselect(int32_t Index) {
  if (Index == -1) {
    DeselectWithoutUpdate(false);
  } else if (IsSelected(Index)) {
    if (Index == fSelectedImage) {
      ClearImageCache(Index);
      fSelectedImage = -1;
    }
    std::erase(fMultiSelected, Index);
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

void TIECustomMView::BeginSelectImages() {
  DeselectWithoutUpdate(false);
  fSelectImages = fMultiSelecting = true;
}

void TIECustomMView::EndSelectImages() {
  fSelectImages = fMultiSelecting = false;
  if (!fMultiSelected.empty()) {
    fSelectedImage = fMultiSelected.back();
    fIEMBitmap->IE_SetActiveImage(fSelectedImage);
  }
  CallBitmapChangeEvents(iectGeneral);
  UpdateEx(false, false);
  DoSelectionChanged();
}

void TIECustomMView::SelectAll() {
  if (!fEnableMultiSelect) return;
  const int32_t n = ImageCount();
  if (n == 0) return;
  const bool multi = fMultiSelecting, user = fUserAction;
  // Cleared without events: nobody is told of entries that are selected again at once.
  fUserAction = false;
  DeselectWithoutUpdate(false);
  fUserAction = user;
  fMultiSelecting = true;
  for (int32_t i = 0; i + 1 < n; ++i)
    if (!GetImageFiltered(i)) fMultiSelected.push_back(i);
  fMultiSelectedNeedSorting = true;
  const int32_t last = FindUnfilteredImage(INT32_MAX, 1, 0);
  std::erase(fMultiSelected, last);
  SelectWithoutUpdate(last, false);
  fMultiSelecting = multi;
  UpdateEx(false, false);
  DoSelectionChanged();
}

// ---- File names ----

std::string TIECustomMView::SelectedFilename() {
  const int32_t idx = fDisplayMode == mdSingle ? fFrame : fSelectedImage;
  if (idx < 0 || idx >= ImageCount()) return {};
  std::string name = GetImageFileName(idx);
  // "name::0" is the file itself.
  if (name.size() > 3 && name.ends_with("::0")) name.resize(name.size() - 3);
  return name;
}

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

int32_t TIECustomMView::SelectedFilenames(std::vector<std::string>& Dest) {
  Dest.clear();
  if (fEnableMultiSelect && fDisplayMode != mdSingle) {
    for (int32_t i = 0; i < MultiSelectedImagesCount(); ++i) {
      const std::string name = GetImageFileName(GetMultiSelectedImages(i));
      if (!name.empty()) Dest.push_back(name);
    }
  } else if (std::string name = SelectedFilename(); !name.empty()) {
    Dest.push_back(name);
  }
  return int32_t(Dest.size());
}
