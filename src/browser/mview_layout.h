#pragma once
// The thumbnail view's layout (TIECustomMView keeps one, fLay; browser/mview_layout.cpp,
// mview_rows.cpp and mview_columns.cpp do the work): the geometry the properties set, what the
// last layout pass made of it (the grid, the virtual plane, the filtered count) and the view's
// origin on that plane with the scroll bars' scale.
#include <cstdint>

#include "browser/mview_types.h"

// The grid of the last layout pass when it is plain (grid mode, nothing filtered): row r starts at
// Top + r * PitchY and holds Cols entries; Count entries in all.
struct TIEMGridLayout {
  bool Plain = false;
  int32_t Cols = 0, Top = 0, PitchY = 0, Count = 0;
};

struct TIEMLayout {
  // ---- Set by the properties ----
  int32_t ThumbWidth = 100, ThumbHeight = 100;
  double Zoom = 100.0;
  int32_t HorzBorder = 4, VertBorder = 4;
  // Negative gaps stand for another one (ResolveGap).
  int32_t BottomGap = 0, UpperGap = 0, LeftGap = 0, RightGap = -1;
  int32_t TextMargin = 0, TextBlockWidth = -1;
  TIEMDisplayMode DisplayMode = mdGrid;
  // -1 as many columns as fit, 0 one row, n exactly n.
  int32_t GridWidth = -1;
  // ---- Made by the layout pass ----
  int32_t CurrentGridWidth = -1;
  double CurrScaling = 0;
  // The virtual plane's size.
  int32_t VWidth = 0, VHeight = 0;
  // Entries that pass the filter.
  int32_t FilteredCount = 0;
  TIEMGridLayout Grid;
  // ---- The origin on the plane, and plane pixels per scroll bar unit ----
  int32_t ViewX = 0, ViewY = 0;
  double RXScroll = 1.0, RYScroll = 1.0;
};
