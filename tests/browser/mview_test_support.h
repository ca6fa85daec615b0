#pragma once
// Thumbnail views filled with entries that are listed by name only (nothing is loaded).
#include <string>
#include <vector>

#include "browser/mview.h"
#include "io/multi_bitmap.h"

namespace pixtest {

// Appends an empty entry named Name and returns its index.
inline int32_t AddEntry(TIECustomMView& View, const std::string& Name) {
  const int32_t idx = View.IEMBitmap()->AppendImage();
  View.SetImageFileName(idx, Name);
  return idx;
}

inline void AddEntries(TIECustomMView& View, const std::vector<std::string>& Names) {
  for (const std::string& n : Names) AddEntry(View, n);
  View.Update();
}

// Which entries the last layout pass kept.
inline std::vector<bool> Kept(const TIECustomMView& View) {
  std::vector<bool> kept;
  for (int32_t i = 0; i < View.ImageCount(); ++i) kept.push_back(!View.GetImageFiltered(i));
  return kept;
}

}  // namespace pixtest
