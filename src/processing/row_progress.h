#pragma once
// Progress of a row loop: after each row the integer part of rows done x 100 / (rows - 0.5),
// reported only when it changes and never above 100.
#include <algorithm>
#include <cstdint>

#include "core/progress.h"

class TIERowProgress {
public:
  TIERowProgress(TObject* Sender, const TIEProgressEvent& OnProgress, int64_t Rows)
      : fSender(Sender), fOnProgress(OnProgress), fFactor(Rows > 0 ? 100.0 / (double(Rows) - 0.5) : 0) {}
  void Row(int64_t Done) {
    if (!fOnProgress) return;
    ReportProgress(fSender, int32_t(std::min(100.0, double(Done) * fFactor)), fLast, fOnProgress);
  }

private:
  TObject* fSender;
  const TIEProgressEvent& fOnProgress;
  double fFactor;
  int32_t fLast = -1;
};
