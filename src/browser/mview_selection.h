#pragma once
// The thumbnail view's selection model (TIECustomMView keeps one, fSel): the selected entry, the
// list of selected entries in selection order, the anchor of a range and the state of a
// selection the user is making. It holds indexes only: selecting, the events and the repaints
// stay with the view, which reads and changes this through its own members.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "browser/mview_types.h"

class TIEMSelection {
public:
  // The selected entry, -1 for none.
  int32_t SelectedImage = -1;
  // With EnableMultiSelect: the selected entries, in the order they were selected until sorted.
  std::vector<int32_t> MultiSelected;
  bool EnableMultiSelect = false;
  TIEMultiSelectionOptions Options;
  // The list is to be sorted before it is read by position (when the options sort it).
  bool NeedSorting = true;
  // The anchor of a Shift range.
  int32_t ShiftStartIdx = 0;
  // A selection made with Ctrl or Shift is running (its entries are added to the others);
  // SelectInclusive: a listed entry selected again stays; SelectImages: a batch of selections.
  bool MultiSelecting = false, SelectInclusive = false, SelectImages = false;
  // The last selection changed the list; a press selected more than one entry.
  bool ChangedSel = false, HaveMultiselected = false;
  int32_t PrevSelectedImage = -1;
  // Selecting, inserting and deleting scroll the selected entry into view.
  bool AlwaysVisible = true;

  bool AutoSort() const { return !Options.Contains(iemoDontSortMultiSelection); }
  bool Contains(int32_t idx) const {
    return idx >= 0 &&
           (idx == SelectedImage || std::find(MultiSelected.begin(), MultiSelected.end(), idx) != MultiSelected.end());
  }
  bool Listed(int32_t idx) const {
    return std::find(MultiSelected.begin(), MultiSelected.end(), idx) != MultiSelected.end();
  }
  // The list's count with EnableMultiSelect; otherwise 1 when an entry is selected, else 0.
  int32_t Count() const {
    if (EnableMultiSelect) return int32_t(MultiSelected.size());
    return SelectedImage >= 0 ? 1 : 0;
  }
  void SortList() {
    std::sort(MultiSelected.begin(), MultiSelected.end());
    NeedSorting = false;
  }
  // The index-th selected entry (sorted first when the options ask for it); -1 for none.
  int32_t At(int32_t index) {
    if (NeedSorting && AutoSort()) SortList();
    if (EnableMultiSelect) return index >= 0 && index < int32_t(MultiSelected.size()) ? MultiSelected[size_t(index)] : -1;
    return index == 0 ? SelectedImage : -1;
  }
};
