// The thumbnail view's background loading (TIEMLoader): requests, the load jobs on the executor's
// background workers and their completion, cancelling and stopping; and the view's members that
// forward to it.
#include "browser/mview_loader.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_disk_cache.h"
#include "browser/mview_icons.h"
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "core/dictionary.h"
#include "core/file_helpers.h"
#include "core/hash.h"
#include "core/string_helpers.h"
#include "core/utility.h"
#include "io/io_params.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/unicode.h"
#include "processing/shadows.h"

namespace {

constexpr int32_t kLow = kIELowPriorityRequest;
constexpr const char* kJpegExtensions = "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF";

int32_t RequestIndex(int32_t Entry) { return Entry >= kLow ? Entry - kLow : Entry; }

bool IsFolderSource(TIESourceType s) { return s == iestFolderIcon || s == iestDeviceIcon; }

// Moves the index an entry of a list stands for after an insertion or deletion at At. False when
// the entry itself was deleted.
bool MoveIndex(int32_t& Index, int32_t At, int32_t Delta) {
  if (Delta < 0 && Index == At) return false;
  if (Index >= At) Index += Delta;
  return true;
}

}  // namespace

TIEMLoadJob::TIEMLoadJob() = default;
TIEMLoadResult::TIEMLoadResult() = default;

TIEMLoadResult::~TIEMLoadResult() {
  if (IO) IO->SetAttachedIEBitmap(nullptr);
}

TIEMLoadJob::~TIEMLoadJob() {
  // The loader frees a job only when no lane has it (never taken, ended, or the lanes joined).
  if (IO) IO->SetAttachedIEBitmap(nullptr);
}

void IEApplyLoadSettings(const TIEMLoadSettings& Settings, TIOParams* Params) {
  if (Settings.Reduced)
    Params->OptimizeLoadingParams(Settings.LoadW, Settings.LoadH, Settings.AllowThumbnails);
  else
    Params->OptimizeLoadingParams(0, 0, true);
  Params->SetGetThumbnail(Settings.Reduced && Settings.AllowThumbnails);
  // A large file read only through its embedded thumbnail takes it whatever its size; otherwise
  // the readers take an embedded thumbnail only when it fills the cell without enlarging.
  if (Settings.ThumbOnly) {
    Params->SetThumbnailMinWidth(0);
    Params->SetThumbnailMinHeight(0);
  }
  Params->SetGetMetaData(Settings.GetMetaData);
  Params->SetEnableAdjustOrientation(Settings.AdjustOrientation);
}

// ---- The loader (GUI thread) ----

TIEMLoader::TIEMLoader(TIECustomMView& View) : fView(View), fStarter(&View) {}

TIEMLoader::~TIEMLoader() = default;

int32_t TIEMLoader::Window() const { return fPoolSize + std::min(fPoolSize, kReadyAhead); }

void TIEMLoader::SetPoolSize(int32_t Value) {
  fPoolSize = std::max(0, Value);
  Wake();
}

void TIEMLoader::Wake() {
  // Jobs that end make room through the queued call that collects them: a paint, which asks for
  // many entries, looks at the list of ended jobs only when it could start one anyway.
  if (!fRequests.empty() && int32_t(fJobs.size()) < Window()) StartJobs();
}

bool TIEMLoader::WantedInBackground(int32_t idx) {
  return idx >= 0 && idx < fView.ImageCount() && (fView.IsVisible(idx) || fView.IsLookAheadRequest(idx));
}

void TIEMLoader::DropInvisibleRequests() {
  if (fView.fMaintainInvisibleImages == -1 || fRequests.empty()) return;
  // Every request asks this, and a long look-ahead makes both lists long: the look-ahead entries
  // are sorted once rather than searched per request.
  // The painter lists them in order already.
  const std::vector<int32_t>& list = fView.fLookAheadList;
  std::vector<int32_t> sorted;
  const std::vector<int32_t>* ahead = &list;
  if (!std::is_sorted(list.begin(), list.end())) {
    sorted = list;
    std::sort(sorted.begin(), sorted.end());
    ahead = &sorted;
  }
  const int32_t count = fView.ImageCount();
  std::erase_if(fRequests, [&](const TRequest& r) {
    const int32_t idx = RequestIndex(r.Entry);
    if (idx < 0 || idx >= count) return true;
    return !std::binary_search(ahead->begin(), ahead->end(), idx) && !fView.IsVisible(idx);
  });
}

int32_t TIEMLoader::FindRequest(int32_t idx) const {
  for (size_t i = 0; i < fRequests.size(); ++i)
    if (RequestIndex(fRequests[i].Entry) == idx) return int32_t(i);
  return -1;
}

std::vector<int32_t> TIEMLoader::Requests() const {
  std::vector<int32_t> r;
  for (const TRequest& q : fRequests) r.push_back(q.Entry);
  return r;
}

int32_t TIEMLoader::RunningCount() {
  TIELock hold(fLock);
  return fRunning;
}

int32_t TIEMLoader::ResultCount() {
  int32_t n = int32_t(fResults.size());
  TIELock hold(fLock);
  for (const TIEMLoadJob* j : fEnded)
    if (j->Tag >= 0 && j->Result) ++n;
  return n;
}

TIEMLoader::TLoadBase TIEMLoader::MakeBase() {
  TIECustomMView& v = fView;
  TLoadBase b;
  TIEMLoadSettings& s = b.Settings;
  v.FillLoadParamsSettings(s, false, false);
  // A large file under ieliThumbnail is read through its embedded thumbnail.
  if (LargeMethod == ieliThumbnail && v.WantsThumbnail(false) && DeprioritizeLarge > 0)
    b.ThumbOnlyAbove = DeprioritizeLarge;
  s.WicFastLoading = WicFastLoading && !EXIFThumbnails && !ExplorerThumbnails;
  s.ByExtension = v.fIOOptionsEx.Contains(ieixLoadOnlyByFileExt);
  s.WantParams = v.fIOOptionsEx.Contains(ieixWantParams);
  s.OnlyIcons = v.fThumbnailOptionsEx.Contains(ietxOnlyShowIcons);
  const TPoint image = v.ThumbSizeInfo(itsImage, false);
  s.AreaW = image.X;
  s.AreaH = image.Y;
  s.ExplorerFirst = ExplorerThumbnails && s.Reduced && !s.OnlyIcons;
  s.ExplorerByExt = !ExplorerThumbnails && s.Reduced;
  b.DiskCache = v.DiskCache()->Enabled() && s.Reduced && v.fEnableImageCaching;
  if (b.DiskCache) {
    const TPoint area = v.ThumbSizeInfo(itsImage, true);
    s.CacheName = v.DiskCacheName(nullptr, area.X, area.Y);
  }
  s.Shape = v.StoreShape();
  return b;
}

TIEMLoadSettings TIEMLoader::OwnSettings(const TIEImageInfo* info) {
  TIEMLoadSettings s;
  s.FileName = info->Filename;
  s.Source = info->SourceType;
  s.Background = info->Background;
  s.CacheName.FileSize = info->FileSize;
  s.CacheName.CreateDate = info->CreateDate;
  s.CacheName.EditDate = info->EditDate;
  return s;
}

TIEMLoadSettings TIEMLoader::CompleteSettings(TIEMLoadSettings Own, const TLoadBase& Base) const {
  TIEMLoadSettings s = Base.Settings;
  s.FileName = std::move(Own.FileName);
  s.Source = Own.Source;
  s.Background = Own.Background;
  s.ThumbOnly = Base.ThumbOnlyAbove > 0 && Own.CacheName.FileSize > Base.ThumbOnlyAbove;
  if (s.ThumbOnly && s.Reduced) s.AllowThumbnails = true;
  s.DiskCache = Base.DiskCache && s.Source == iestDefault && fView.DiskCache()->CanCache(s.FileName, -1, -1);
  if (s.DiskCache) {
    s.CacheName.FileSize = Own.CacheName.FileSize;
    s.CacheName.CreateDate = Own.CacheName.CreateDate;
    s.CacheName.EditDate = Own.CacheName.EditDate;
  } else {
    s.CacheName = {};
  }
  return s;
}

TIEMLoadSettings TIEMLoader::MakeSettings(int32_t idx) { return CompleteSettings(OwnSettings(fView.Info(idx)), MakeBase()); }

bool TIEMLoader::LoadableInBackground(const TIEImageInfo* info) const {
  const std::string& f = info->Filename;
  // Frame references and metafiles load at once; folders show their icon.
  if (f.find("::") != std::string::npos || IsFolderSource(info->SourceType) || IEFileExtInList(f, "*.emf;*.wmf"))
    return false;
  // Pictures named by ID come through the events, on the painting thread.
  if (info->ID > -1 && (fView.OnImageIDRequest || fView.OnImageIDRequestEx)) return false;
  return !f.empty() && !IEIsDevicePath(f);
}

bool TIEMLoader::RequestLookAhead(int32_t idx, const std::shared_ptr<const TLoadBase>& Base,
                                  const std::vector<int32_t>& Busy) {
  TIEImageInfo* info = fView.Info(idx);
  if (!info || info->image || info->cacheImage || !LoadableInBackground(info)) return false;
  if (std::binary_search(Busy.begin(), Busy.end(), idx)) return true;
  // Large files are told apart by their size.
  if (DeprioritizeLarge > 0 && info->FileSize == 0) fView.FillFileDetails(info);
  fRequests.push_back(TRequest{idx + kLow, OwnSettings(info), Base});
  return true;
}

void TIEMLoader::RequestLookAheads(const std::vector<int32_t>& Entries) {
  // Each paint asks for every look-ahead entry again; most of them wait in the queue already,
  // and asking for those changes nothing. Only the others are requested, and the requests out
  // of sight are dropped once for all of them. A new request takes only the entry's own part of
  // its settings here; the rest, the same for all of them, is made once and completed by the
  // job that takes it, so that a long look-ahead costs the painting thread little per entry.
  if (fClosing) return;
  std::vector<int32_t> queued, busy;
  queued.reserve(fRequests.size());
  for (const TRequest& r : fRequests) queued.push_back(RequestIndex(r.Entry));
  std::sort(queued.begin(), queued.end());
  for (const auto& job : fJobs)
    if (job->Tag >= 0) busy.push_back(job->Tag);
  for (const auto& r : fResults) busy.push_back(r->Entry);
  std::sort(busy.begin(), busy.end());
  DropInvisibleRequests();
  std::shared_ptr<const TLoadBase> base;
  for (int32_t idx : Entries) {
    if (std::binary_search(queued.begin(), queued.end(), idx)) continue;
    if (!base) base = std::make_shared<const TLoadBase>(MakeBase());
    RequestLookAhead(idx, base, busy);
  }
  Wake();
}

bool TIEMLoader::Request(int32_t idx, int32_t Priority) {
  if (fView.IsVirtualList()) return false;
  TIEImageInfo* info = fView.Info(idx);
  if (!info) throw EIEException("Index out of bounds (" + std::to_string(idx) + ")");
  const std::string f = info->Filename;
  // Frame references and metafiles load at once; folders show their icon.
  if (f.find("::") != std::string::npos || IsFolderSource(info->SourceType) || IEFileExtInList(f, "*.emf;*.wmf"))
    return false;
  if (DeprioritizeLarge > 0 && info->FileSize == 0 && !f.empty()) fView.FillFileDetails(info);
  const bool deferred = DeprioritizeLarge > 0 && info->FileSize > DeprioritizeLarge;
  struct TWake {
    TIEMLoader* l;
    ~TWake() { l->Wake(); }
  } wake{this};
  if (info->image || info->cacheImage) return true;
  // A look-ahead entry asked again where it waits: nothing moves. Each paint asks for all of
  // them, and the requests of entries out of sight are dropped after it.
  if (Priority == -1 && FindRequest(idx) >= 0) return true;
  // A paint asks for its cells in order from 0, and nothing goes out of sight while it does: the
  // requests out of sight are dropped at its first one, not at every cell. Any request that does
  // not follow the one before in such a run drops them too.
  if (Priority <= 0 || Priority != fLastPriority + 1) DropInvisibleRequests();
  fLastPriority = Priority;
  // Held to the list's length, so that the paint order is kept: held to its last position, each
  // new request would go before the one asked just before it.
  if (Priority > -1) Priority = std::min<int32_t>(Priority, int32_t(fRequests.size()));
  // A normal request never waits behind a low-priority one: as jobs take requests off the
  // front, a paint's order would otherwise put the cells still missing behind the look-ahead.
  // Skip: a request of the list left out of the count (it is being moved).
  auto normalAt = [&](size_t At, size_t Skip) {
    size_t low = 0;
    for (size_t i = 0; i < fRequests.size(); ++i) {
      if (i == Skip) continue;
      if (fRequests[i].Entry >= kLow) break;
      ++low;
    }
    return std::min(At, low);
  };
  const int32_t pos = FindRequest(idx);
  if (pos >= 0) {
    if (Priority > -1) {
      const size_t from = size_t(pos);
      if (!deferred) fRequests[from].Entry = RequestIndex(fRequests[from].Entry);
      // Its place among the others (the list without it); a paint mostly finds its cells in
      // place already, and only the requests between the two places move.
      size_t at = std::min<size_t>(size_t(Priority), fRequests.size() - 1);
      if (!deferred) at = normalAt(at, from);
      const auto b = fRequests.begin();
      if (at < from)
        std::rotate(b + std::ptrdiff_t(at), b + std::ptrdiff_t(from), b + std::ptrdiff_t(from) + 1);
      else if (at > from)
        std::rotate(b + std::ptrdiff_t(from), b + std::ptrdiff_t(from) + 1, b + std::ptrdiff_t(at) + 1);
    }
    return true;
  }
  for (const auto& job : fJobs)
    if (job->Tag == idx) return true;
  for (const auto& r : fResults)
    if (r->Entry == idx) return true;
  if (!LoadableInBackground(info)) return false;
  TRequest r{Priority == -1 || deferred ? idx + kLow : idx, MakeSettings(idx), nullptr};
  size_t at = Priority == -1 ? fRequests.size() : std::min<size_t>(size_t(Priority), fRequests.size());
  if (Priority > -1 && !deferred) at = normalAt(at, fRequests.size());
  fRequests.insert(fRequests.begin() + std::ptrdiff_t(at), std::move(r));
  return true;
}

void TIEMLoader::CancelJob(TIEMLoadJob& Job) {
  Job.Tag = -2;
  Job.Cancelled = true;
  if (Job.IO) Job.IO->SetAborting(true);
}

void TIEMLoader::Cancel(int32_t idx) {
  if (fClosing) return;
  for (int32_t entry : {idx, idx + kLow}) {
    auto it = std::find_if(fRequests.begin(), fRequests.end(), [&](const TRequest& r) { return r.Entry == entry; });
    if (it != fRequests.end()) fRequests.erase(it);
  }
  std::vector<int32_t>& ahead = fView.fLookAheadList;
  auto la = std::find(ahead.begin(), ahead.end(), idx);
  if (la != ahead.end()) ahead.erase(la);
  // A picture loaded but not stored yet would replace what the caller loads now.
  auto waiting = std::find_if(fResults.begin(), fResults.end(), [&](const auto& r) { return r->Entry == idx; });
  if (waiting != fResults.end()) fResults.erase(waiting);
  for (const auto& job : fJobs)
    if (job->Tag == idx) {
      CancelJob(*job);
      break;
    }
}

void TIEMLoader::Stop() {
  fView.fLookAheadList.clear();
  fRequests.clear();
  // Readied jobs no lane has taken yet never run: they go at once.
  std::deque<TIEMLoadJob*> unstarted;
  {
    TIELock hold(fLock);
    unstarted.swap(fReady);
  }
  std::erase_if(fJobs, [&](const std::unique_ptr<TIEMLoadJob>& j) {
    return std::find(unstarted.begin(), unstarted.end(), j.get()) != unstarted.end();
  });
  for (const auto& job : fJobs)
    if (job->Tag > -1) CancelJob(*job);
  {
    // The cancelled loads end soon; one that does not within a second is collected when it ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    TIELock hold(fLock);
    while (fRunning > 0) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= left.zero()) break;
      fJobEnded.WaitFor(fLock, left);
    }
  }
  CollectEnded();
  // Results not stored yet name entries by index: they go too.
  fResults.clear();
}

void TIEMLoader::PurgeJobs() {
  // A job that has ended keeps its result: the picture is there already.
  for (const auto& job : fJobs)
    if (job->Tag >= 0 && !job->Ended && !WantedInBackground(job->Tag)) CancelJob(*job);
}

void TIEMLoader::PurgeInvisible() {
  PurgeJobs();
  DropInvisibleRequests();
}

void TIEMLoader::EntriesMoved(int32_t At, int32_t Delta) {
  std::erase_if(fRequests, [&](TRequest& r) {
    int32_t i = RequestIndex(r.Entry);
    const int32_t low = r.Entry - i;
    if (!MoveIndex(i, At, Delta)) return true;
    r.Entry = i + low;
    return false;
  });
  std::erase_if(fView.fLookAheadList, [&](int32_t& i) { return !MoveIndex(i, At, Delta); });
  std::erase_if(fResults, [&](std::unique_ptr<TIEMLoadResult>& r) { return !MoveIndex(r->Entry, At, Delta); });
  for (const auto& job : fJobs)
    if (job->Tag >= 0 && !MoveIndex(job->Tag, At, Delta)) CancelJob(*job);
}

void TIEMLoader::Shutdown() {
  fClosing = true;
  fRequests.clear();
  for (const auto& job : fJobs) CancelJob(*job);
  {
    // What no lane has taken never runs; the lanes end with the job they load.
    TIELock hold(fLock);
    fReady.clear();
  }
  // Each lane is waited for as it is freed: it uses the jobs and the view until it has put its
  // last job on the ended list and queued its call.
  fLaneJobs.clear();
  fJobs.clear();
  {
    TIELock hold(fLock);
    fEnded.clear();
  }
  fResults.clear();
  // The calls the jobs queued, and the repaints queued for cells of this view.
  IECancelQueuedCalls(&fView);
}

// ---- Readying jobs, the lanes and collecting the ended jobs ----

void TIEMLoader::StartJobs() {
  if (fStarting || fClosing || fView.fDestroying) return;
  fStarting = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fStarting};
  CollectEnded();
  while (!fClosing && !fRequests.empty() && int32_t(fJobs.size()) < Window()) StartJob();
}

void TIEMLoader::StartJob() {
  auto owned = std::make_unique<TIEMLoadJob>();
  TIEMLoadJob* j = owned.get();
  TakeRequest(j);
  // Among the jobs while it is readied: the events see it, and follow its entry.
  fJobs.push_back(std::move(owned));
  try {
    j->IO = std::make_unique<TVevozAdIO>();
    j->Bitmap = std::make_unique<TIEBitmap>();
    PrepareJob(j);
    // An event may have cancelled it, or the view's loading may be ending.
    if (j->Tag >= 0 && !fClosing) {
      {
        TIELock hold(fLock);
        fReady.push_back(j);
      }
      StartLanes();
      return;
    }
  } catch (const std::exception&) {
    // Not started: the entry is asked for again when it is painted.
  }
  auto it = std::find_if(fJobs.begin(), fJobs.end(), [&](const auto& p) { return p.get() == j; });
  if (it != fJobs.end()) fJobs.erase(it);
}

void TIEMLoader::TakeRequest(TIEMLoadJob* Job) {
  size_t pick = 0;
  if (DeprioritizeLarge > 0) {
    auto normal =
        std::find_if(fRequests.begin(), fRequests.end(), [](const TRequest& r) { return r.Entry < kLow; });
    if (normal != fRequests.end()) pick = size_t(normal - fRequests.begin());
  }
  TRequest& r = fRequests[pick];
  Job->Tag = RequestIndex(r.Entry);
  Job->Settings = r.Base ? CompleteSettings(std::move(r.Settings), *r.Base) : std::move(r.Settings);
  fRequests.erase(fRequests.begin() + std::ptrdiff_t(pick));
}

void TIEMLoader::PrepareJob(TIEMLoadJob* j) {
  j->IO->SetAttachedIEBitmap(j->Bitmap.get());
  j->IO->SetBackground(j->Settings.Background);
  // The reading options, then the events. The job follows its entry through its Tag, should an
  // event move entries or cancel it.
  TIEMLoadSettings& s = j->Settings;
  TIOParams* p = j->IO->Params();
  IEApplyLoadSettings(s, p);
  p->SetFileName(s.FileName);
  if (fView.OnCreateParams) fView.OnCreateParams(&fView, j->Tag, p);
  if (fView.OnGetLoadFilename && j->Tag >= 0) {
    const std::string named = s.FileName;
    fView.OnGetLoadFilename(&fStarter, j->Tag, s.FileName);
    // The cache's name describes the entry's own file, not another one loaded in its place.
    if (s.FileName != named) s.DiskCache = false;
  }
  s.ExplorerOnly = s.ExplorerByExt && IEUseExplorerThumbnail(s.FileName);
  // JPEG thumbnails are reduced by the reader itself.
  j->IO->SetWicFastLoading(s.WicFastLoading && (!s.Reduced || !IEFileExtInList(s.FileName, kJpegExtensions)));
}

void TIEMLoader::StartLanes() {
  for (;;) {
    {
      // A lane that finds the ready list empty ends under the same lock: a job put there after
      // it looked is taken by a lane started here.
      TIELock hold(fLock);
      if (fReady.empty() || fLanes >= std::max(1, fPoolSize)) return;
      ++fLanes;
    }
    TIEJob* lane = nullptr;
    for (const auto& l : fLaneJobs)
      if (!l->Running()) {
        lane = l.get();
        break;
      }
    if (!lane) lane = fLaneJobs.emplace_back(std::make_unique<TIEJob>()).get();
    bool started = false;
    try {
      lane->Wait();  // a body that returned is collected before the job runs another
      started = lane->Start(iewcBackground, [this] { RunLane(); });
    } catch (const std::exception&) {
      started = false;
    }
    // No worker to be had (the workers are stopping): the lane runs here.
    if (!started) RunLane();
  }
}

void TIEMLoader::RunLane() {
  for (;;) {
    TIEMLoadJob* j = nullptr;
    {
      TIELock hold(fLock);
      if (fReady.empty()) {
        --fLanes;
        return;
      }
      j = fReady.front();
      fReady.pop_front();
      ++fRunning;
    }
    RunJob(*j, *fView.DiskCache());
    JobEnded(j);
  }
}

void TIEMLoader::JobEnded(TIEMLoadJob* Job) {
  bool first = false;
  {
    TIELock hold(fLock);
    Job->Ended = true;
    --fRunning;
    first = fEnded.empty();
    fEnded.push_back(Job);
  }
  fJobEnded.NotifyAll();
  // One queued call collects every job ended when it runs.
  if (first) IEQueueCall(&fView, [this] { StoreResults(); });
}

void TIEMLoader::CollectEnded() {
  std::vector<TIEMLoadJob*> ended;
  {
    TIELock hold(fLock);
    ended.swap(fEnded);
  }
  for (TIEMLoadJob* j : ended) {
    auto it = std::find_if(fJobs.begin(), fJobs.end(), [&](const auto& p) { return p.get() == j; });
    if (it == fJobs.end()) continue;
    std::unique_ptr<TIEMLoadJob> job = std::move(*it);
    fJobs.erase(it);
    if (job->Result && job->Tag >= 0 && !fClosing) {
      job->Result->Entry = job->Tag;
      job->Result->IO = std::move(job->IO);
      fResults.push_back(std::move(job->Result));
    }
  }
}

void TIEMLoader::StoreResults() {
  if (fClosing || fView.fDestroying) return;
  // The ended jobs' places go to the waiting requests first: those load while this thread stores.
  CollectEnded();
  StartJobs();
  // Storing costs the GUI thread time a scroll would paint in: a call stores for a short while
  // and leaves the rest to a call queued behind the repaints it asked for.
  constexpr auto kBudget = std::chrono::milliseconds(2);
  const auto start = std::chrono::steady_clock::now();
  for (bool first = true; !fResults.empty() && !fClosing; first = false) {
    if (!first && std::chrono::steady_clock::now() - start >= kBudget) {
      IEQueueCall(&fView, [this] { StoreResults(); });
      return;
    }
    std::unique_ptr<TIEMLoadResult> r = std::move(fResults.front());
    fResults.pop_front();
    const int32_t idx = r->Entry;
    if (!fView.Info(idx)) continue;
    StoreResult(*r, idx);
    if (idx < fView.ImageCount()) fView.InvalidateImage(idx);
  }
}

// ---- A job (a lane) ----

namespace {

// The picture of the job from the disk cache; False when it holds none.
bool ReadDiskCache(TIEMLoadJob& Job, TIEMDiskCache& Cache) {
  if (Job.Settings.DiskCacheKey.empty() || Job.Cancelled) return false;
  // The cache is read by many jobs at once, while the view paints.
  std::unique_ptr<TIEBitmap> cached;
  if (!Cache.LoadFromCache(cached, Job.Settings.DiskCacheKey)) return false;
  Job.IO->SetAttachedIEBitmap(nullptr);
  Job.Bitmap = std::move(cached);
  Job.IO->SetAttachedIEBitmap(Job.Bitmap.get());
  Job.FromDiskCache = true;
  Job.ParamsLoaded = false;
  return true;
}

void LoadEntry(TIEMLoadJob& Job, TIEMDiskCache& Cache) {
  TVevozAdIO* L = Job.IO.get();
  const TIEMLoadSettings& s = Job.Settings;
  Job.Settings.DiskCacheKey.clear();
  try {
    if (s.DiskCache) Job.Settings.DiskCacheKey = IEMDiskCacheKey(s.FileName, s.CacheName);
  } catch (const std::exception&) {
    Job.Settings.DiskCacheKey.clear();  // loaded without the cache
  }
  try {
    if (s.FileName.empty()) {
      L->Params()->SetDefaultParams();
    } else if (s.ExplorerFirst && IEGetShellThumbnail(s.FileName, Job.Bitmap.get(), s.AreaW, s.AreaH)) {
      Job.ParamsLoaded = s.WantParams && L->ParamsFromFile(s.FileName, true);
      L->SetAborting(false);
    } else if (s.OnlyIcons) {
      if (s.WantParams) L->ParamsFromFile(s.FileName, true);
      else L->Params()->SetDefaultParams();
    } else if (s.ExplorerOnly) {
      Job.ParamsLoaded = false;
      L->SetAborting(!IEGetShellThumbnail(s.FileName, Job.Bitmap.get(), s.AreaW, s.AreaH));
    } else if (IEGetURLType(s.FileName) != 0) {
      // Downloaded on the job's worker, not in the paint.
      L->LoadFromURL(s.FileName);
    } else if (IEFileExtInList(s.FileName, "*.zip")) {
      L->SetAborting(true);
    } else if (!ReadDiskCache(Job, Cache)) {
      if (s.ByExtension)
        L->LoadFromFile(s.FileName, false);
      else
        L->LoadFromFileAuto(s.FileName);
      if (!L->Aborting() && Job.Bitmap->Width() <= 1 && Job.Bitmap->Height() <= 1) L->SetAborting(true);
    }
  } catch (const std::exception&) {
    L->SetAborting(true);
  }
}

}  // namespace

void TIEMLoader::RunJob(TIEMLoadJob& Job, TIEMDiskCache& Cache) {
  // Cancelled before it began: nothing to load.
  if (!Job.Cancelled) {
    LoadEntry(Job, Cache);
    try {
      Job.Result = MakeJobResult(Job, Cache);
    } catch (const std::exception&) {
      Job.Result.reset();  // the entry is asked for again when it is painted
    }
  }
  // The loader's parameters go with the result; the picture is the result's own.
  if (Job.IO) Job.IO->SetAttachedIEBitmap(nullptr);
}

std::unique_ptr<TIEMLoadResult> TIEMLoader::MakeJobResult(TIEMLoadJob& Job, TIEMDiskCache& Cache) {
  TVevozAdIO* L = Job.IO.get();
  TIEBitmap* b = Job.Bitmap.get();
  if (!b || b->Width() == 0) L->SetAborting(true);
  const TIEMLoadSettings& s = Job.Settings;
  auto result = std::make_unique<TIEMLoadResult>();
  result->Icon = s.OnlyIcons || L->Aborting();
  result->ParamsLoaded = Job.ParamsLoaded;
  result->Shape = s.Shape;
  // The picture is reduced here, for the shape the view had when it asked; the GUI thread only
  // stores it (and reduces it again only if the view changed meanwhile).
  if (b && !result->Icon) {
    try {
      result->Reduced = TIECustomMView::MakeStoredThumbnailAs(b, s.Shape);
      result->Shaped = true;
    } catch (const std::exception&) {
      result->Reduced.reset();  // reduced by the GUI thread, where a failure is handled as before
    }
  }
  // The disk cache's copy is queued from here: its name and the picture both describe the entry
  // as it was requested.
  TIEBitmap* t = result->Reduced ? result->Reduced.get() : b;
  if (!Job.Cancelled && b && result->Shaped && !Job.FromDiskCache && !s.ThumbOnly && !s.DiskCacheKey.empty()) {
    const bool params = Job.ParamsLoaded;
    const int32_t w = params ? L->Params()->OriginalWidth() : t->Width();
    const int32_t h = params ? L->Params()->OriginalHeight() : t->Height();
    if (Cache.CanCache(s.FileName, w, h)) {
      try {
        Cache.AddToCache(t, s.DiskCacheKey);
      } catch (const EIEException&) {
        // A cache folder that cannot be made costs only the cache.
      }
    }
  }
  // The picture as loaded is no longer needed once its reduced copy exists: it goes here, on the
  // worker, rather than waiting with the result for the GUI thread (a full decode each).
  if (result->Reduced && result->Shaped) {
    L->SetAttachedIEBitmap(nullptr);
    Job.Bitmap.reset();
  } else if (!b) {
    return nullptr;
  }
  result->Bitmap = std::move(Job.Bitmap);
  return result;
}

void TIEMLoader::StoreResult(TIEMLoadResult& Result, int32_t idx) {
  TIECustomMView& v = fView;
  TVevozAdIO* L = Result.IO.get();
  TIEBitmap* b = Result.Bitmap.get();
  TIESourceType source = iestDefault;
  const bool icon = Result.Icon;
  if (icon) {
    try {
      v.GetItemIcon(b, idx, source);
    } catch (const std::exception&) {
      // An icon the platform cannot give: the drawn placeholder, so that the entry is not
      // requested again and again.
      const TPoint area = v.ThumbSizeInfo(itsImage, true);
      IEDrawQuestionMark(b, area.X, area.Y);
    }
  }
  // A picture reduced for another shape (the view changed meanwhile) is reduced again, from the
  // picture as loaded; where that is gone already the entry is left empty, to be asked for again.
  if (icon || !Result.Shaped || !(Result.Shape == v.StoreShape())) {
    if (!b) return;
    Result.Reduced = v.MakeStoredThumbnail(b);
  }
  TIEBitmap* t = Result.Reduced ? Result.Reduced.get() : b;
  TIEImageInfo* info = v.Info(idx);
  if (!IsFolderSource(info->SourceType)) info->SourceType = source;
  v.SetIEBitmapEx(idx, t, icon || !Result.ParamsLoaded ? nullptr : L->Params(), false, true);
  v.fAllDisplayed = false;
}

// ---- The disk cache's names ----

TIEMDiskCacheName TIECustomMView::DiskCacheName(const TIEImageInfo* info, int32_t W, int32_t H) {
  TIEMDiskCacheName n;
  if (info) {
    n.FileSize = info->FileSize;
    n.CreateDate = info->CreateDate;
    n.EditDate = info->EditDate;
  }
  n.Margin = fSoftShadow->Enabled
                 ? _IECalcSoftShadowMargin(fSoftShadow->OffsetX(), fSoftShadow->OffsetY(), fSoftShadow->Radius)
                 : 0;
  n.Clipping = fLook.ThumbnailClipping;
  n.W = W;
  n.H = H;
  n.SaveFormat = fDiskCache->SaveFormat();
  return n;
}

std::string TIECustomMView::GetDiskCacheKey(int32_t idx, TIEImageInfo* info, int32_t W, int32_t H) {
  if (!info) info = Info(idx);
  if (!info) return {};
  if (info->FileSize == 0) FillFileDetails(info);
  return IEMDiskCacheKey(info->Filename, DiskCacheName(info, W, H));
}

std::string IEMDiskCacheKey(const std::string& FileName, TIEMDiskCacheName Parts) {
  if (Parts.FileSize == 0) {
    // As the view's own look-up does, without writing to the entry.
    std::string path;
    int32_t frame = 0;
    IEParseFilenameAndIndex(FileName, path, frame);
    if (!IEIsZipPath(path, true)) {
      int64_t size = 0;
      TDateTime created = 0, modified = 0;
      if (!path.empty() && IEGetFileDetails(path, size, created, modified)) {
        Parts.FileSize = size;
        Parts.CreateDate = created;
        Parts.EditDate = modified;
      } else {
        Parts.FileSize = -1;
        Parts.CreateDate = 0;
        Parts.EditDate = 0;
      }
    }
  }
  std::string text = FileName + "~ " + IEFloatToStr(Parts.CreateDate) + "~" + IEFloatToStr(Parts.EditDate);
  for (int64_t v : {Parts.FileSize, int64_t(Parts.Margin), int64_t(Parts.Clipping), int64_t(Parts.W),
                    int64_t(Parts.H), int64_t(Parts.SaveFormat)})
    text += "~" + std::to_string(v);
  // The digest covers the whole text as UTF-16 (little-endian), so that every part of it names
  // the file; the ELF value of the text follows.
  const std::u16string wide = IEUtf8ToUtf16(text);
  std::string bytes;
  for (char16_t c : wide) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  auto digest = IECreateDigest(CALG_SHA1);
  digest->Update(bytes.data(), bytes.size());
  return "~ie" + IEHexDigest(digest->Final()) + std::to_string(IEHashStringELF(text, 0));
}

// ---- The view's loading members ----

int32_t TIECustomMView::ThreadPoolSize() const { return fLoader->PoolSize(); }
void TIECustomMView::SetThreadPoolSize(int32_t Value) { fLoader->SetPoolSize(Value); }
bool TIECustomMView::LoadsInBackground() const { return fLoader->PoolSize() > 0 && !fIEMBitmap->IsVirtual(); }
bool TIECustomMView::RequestImage(int32_t idx, int32_t Priority) { return fLoader->Request(idx, Priority); }
int32_t TIECustomMView::FindRequest(int32_t idx) { return fLoader->FindRequest(idx); }
void TIECustomMView::StopLoading() { fLoader->Stop(); }
void TIECustomMView::CancelRequest(int32_t idx) { fLoader->Cancel(idx); }
std::vector<int32_t> TIECustomMView::ThreadRequests() { return fLoader->Requests(); }

int32_t TIECustomMView::GetRequestedIndex(int32_t i) {
  const std::vector<int32_t> r = fLoader->Requests();
  if (i < 0 || size_t(i) >= r.size()) return -1;
  return r[size_t(i)] >= kIELowPriorityRequest ? r[size_t(i)] - kIELowPriorityRequest : r[size_t(i)];
}

int32_t TIECustomMView::LoaderJobCount() { return fLoader->JobCount(); }
int32_t TIECustomMView::JobsRunning() { return fLoader->RunningCount(); }
int32_t TIECustomMView::JobsWaiting() { return int32_t(ThreadRequests().size()); }
int32_t TIECustomMView::LoadResultCount() { return fLoader->ResultCount(); }
void TIECustomMView::PurgeInvisibleLoads() { fLoader->PurgeInvisible(); }
TIEMLoadSettings TIECustomMView::MakeLoadSettings(int32_t idx) { return fLoader->MakeSettings(idx); }

int64_t TIECustomMView::DeproritizeLargeImages() const { return fLoader->DeprioritizeLarge; }
void TIECustomMView::SetDeproritizeLargeImages(int64_t Value) { fLoader->DeprioritizeLarge = std::max<int64_t>(0, Value); }
TIEMLargeImageMethod TIECustomMView::DeproritizeLargeImageMethod() const { return fLoader->LargeMethod; }
void TIECustomMView::SetDeproritizeLargeImageMethod(TIEMLargeImageMethod Value) { fLoader->LargeMethod = Value; }
bool TIECustomMView::EnableLoadExplorerThumbnails() const { return fLoader->ExplorerThumbnails; }
void TIECustomMView::SetEnableLoadExplorerThumbnails(bool Value) { fLoader->ExplorerThumbnails = Value; }
bool TIECustomMView::EnableLoadEXIFThumbnails() const { return fLoader->EXIFThumbnails; }
void TIECustomMView::SetEnableLoadEXIFThumbnails(bool Value) { fLoader->EXIFThumbnails = Value; }
bool TIECustomMView::EnableAdjustOrientation() const { return fLoader->AdjustOrientation; }
void TIECustomMView::SetEnableAdjustOrientation(bool Value) { fLoader->AdjustOrientation = Value; }
bool TIECustomMView::WicFastLoading() const { return fLoader->WicFastLoading; }
void TIECustomMView::SetWicFastLoading(bool Value) { fLoader->WicFastLoading = Value; }
