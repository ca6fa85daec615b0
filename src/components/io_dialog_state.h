#pragma once
// What an I/O component keeps for its dialogs: the save-options dialog's settings and font, and
// the filter the last file dialog ended on.
#include <cstdint>
#include <memory>

#include "core/defs.h"

class TFont;

struct TIEIODialogState {
  TIEIODialogState();
  ~TIEIODialogState();
  TIEIODialogState(const TIEIODialogState&) = delete;
  TIEIODialogState& operator=(const TIEIODialogState&) = delete;
  // The font a dialog shows its texts in: PreviewFont when it is enabled, else the dialog's own (null).
  TFont* DialogFont() const { return PreviewFontEnabled ? PreviewFont.get() : nullptr; }

  TIOPreviewsParams PreviewsParams;
  std::unique_ptr<TFont> PreviewFont; // never null
  bool PreviewFontEnabled = false;
  bool SimplifiedParamsDialogs = true;
  int32_t LastDialogFilterIndex = 0;
};
