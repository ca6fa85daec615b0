#pragma once
// The thumbnail view's in-place caption editor (TIECustomMView keeps one, browser/mview_editor.cpp
// does the work): the line editor shown over a caption, the entry and text line it edits, and the
// editor retired by the last edit (freed with the next one, so that an edit that ends from the
// editor's own key handler does not free the editor under it).
#include <cstdint>
#include <memory>

#include "browser/mview_types.h"
#include "platform/gui/line_editor.h"

struct TIEMCaptionEditor {
  std::unique_ptr<TIEInPlaceLineEditor> Editor;
  std::unique_ptr<TIEInPlaceLineEditor> Retired;
  int32_t Index = -1;
  TIEMTextPos Field = iemtpBottom;
};
