#pragma once
// What a thumbnail view lists and shows, read back for comparison.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"

namespace pixtest {

// The file names (without folders) of the view's entries, in the view's order.
inline std::vector<std::string> EntryFileNames(const TIECustomMView& View) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < View.ImageCount(); ++i)
    r.push_back(std::filesystem::path(View.GetImageFileName(i)).filename().string());
  return r;
}

inline std::vector<std::string> SortedNames(std::vector<std::string> Names) {
  std::sort(Names.begin(), Names.end());
  return Names;
}

// The colour of the top left pixel of entry Idx's picture.
inline TColor TopLeftColor(TIECustomMView& View, int32_t Idx) {
  TIEBitmap b;
  View.CopyToIEBitmap(Idx, &b, false);
  const TRGB p = b.GetPixels_ie24RGB(0, 0);
  return TColor(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16);
}

} // namespace pixtest
