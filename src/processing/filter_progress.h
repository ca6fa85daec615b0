#pragma once
// Progress of the filters' row loops: Trunc(rows done x 100 / rows), never above 100, reported
// only when it changes. A one-row job reports 100 after its row.
#include <algorithm>
#include <cstdint>

#include "core/progress.h"

class TIEFilterProgress {
public:
  TIEFilterProgress(TObject* Sender, const TIEProgressEvent& OnProgress, int64_t Rows)
      : fSender(Sender), fOnProgress(OnProgress), fRows(std::max<int64_t>(Rows, 1)) {}
  void Done(int64_t RowsDone) {
    if (!fOnProgress) return;
    ReportProgress(fSender, Percent(RowsDone), fLast, fOnProgress);
  }
  // The same through a progress record (its abort flag is not looked at).
  void Done(TProgressRec& Rec, int64_t RowsDone) { IEDoProgressIfChanged(Rec, Percent(RowsDone), fLast); }

private:
  int32_t Percent(int64_t RowsDone) const {
    return int32_t(std::clamp<int64_t>(RowsDone * 100 / fRows, 0, 100));
  }
  TObject* fSender;
  TIEProgressEvent fOnProgress;
  int64_t fRows;
  int32_t fLast = -1;
};
