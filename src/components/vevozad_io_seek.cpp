// Stepping through the frames of a multi-frame file, and telling the attached view about work.
#include <algorithm>

#include "components/vevozad_io.h"

namespace {
// Works from ImageIndex and ImageCount in the params and clamps to a valid frame. With 5 frames
// and index 4, ieioSeekNext gives min(4, 5) = 4 and stays put; with no frames, the -1 is raised to
// 0.
int32_t seekIndex(TIOParams* p, TIEIOSeekDestination Destination) {
  switch (Destination) {
    case ieioSeekFirst: return 0;
    case ieioSeekPrior: return std::max(0, p->ImageIndex() - 1);
    case ieioSeekNext: return std::max(0, std::min(p->ImageCount() - 1, p->ImageIndex() + 1));
    case ieioSeekLast: return std::max(0, p->ImageCount() - 1);
  }
  return 0;
}
}  // namespace

int32_t TVevozAdIO::Seek(TIEIOSeekDestination Destination, const std::string& FileName) {
  // The destructor clears fSeeking on every way out, including a throw from the load.
  struct TSeeking {
    bool& f;
    ~TSeeking() { f = false; }
  } seeking{fSeeking};
  fSeeking = true;
  TIOParams* p = Params();
  int32_t index = seekIndex(p, Destination);
  const std::string name = FileName.empty() ? p->FileName() : FileName;
  if (TIELayeredView* view = LayeredView()) view->DoImageSeek(Destination, name, index);
  // With no name given, a seek that lands on the current frame needs no reload. A named file is
  // loaded even at the same index.
  if (FileName.empty() && p->ImageIndex() == index) return index;
  p->SetImageIndex(index);
  if (!LoadFromFile(name, true)) return -1;
  return index;
}

// Sets no fSeeking and has no same-frame shortcut: the stream is read again on each call.
int32_t TVevozAdIO::Seek(TIEIOSeekDestination Destination, TStream* Stream, int32_t FileFormat) {
  TIOParams* p = Params();
  int32_t index = seekIndex(p, Destination);
  if (TIELayeredView* view = LayeredView()) view->DoImageSeek(Destination, std::string(), index);
  p->SetImageIndex(index);
  if (!LoadFromStream(Stream, FileFormat)) return -1;
  return index;
}

void TVevozAdIO::NotifyAttachedView(TIEIOWorkType WorkType) {
  TIELayeredView* view = LayeredView();
  if (!view || !fVevozAdView->HasParentWindow()) return;
  // Off the main path, inside an async thread, the notice is queued instead of being run at once.
  if (IsInsideAsyncThreads()) view->QueueIONotify(WorkType);
  else view->DoIONotify(WorkType);
}
