#pragma once
// What the processing component keeps for its effects dialog: the dialog's settings and font, the
// folder its filter files are looked for in, the effect description it starts from and its log.
#include <memory>
#include <string>

#include "components/proc_types.h"

class TFont;
class TIEImageEffect;
class TStringList;

struct TIEProcPreviewState {
  TIEProcPreviewState();
  ~TIEProcPreviewState();
  TIEProcPreviewState(const TIEProcPreviewState&) = delete;
  TIEProcPreviewState& operator=(const TIEProcPreviewState&) = delete;

  TPRPreviewsParams PreviewsParams{prppShowResetButton, prppHardReset};
  std::unique_ptr<TFont> PreviewFont; // never null
  bool PreviewFontEnabled = false;
  std::string FiltersInitialDir;
  std::unique_ptr<TIEImageEffect> IPDialogParams; // made on first use
  std::unique_ptr<TStringList> PreviewsLog;       // never null
};
