// The thumbnail view's background loading: requests, the load jobs on the processing thread pool
// and their completion, cancelling and stopping.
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
#include "browser/mview_icons.h"
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "core/dictionary.h"
#include "core/file_helpers.h"
#include "core/hash.h"
#include "core/string_helpers.h"
#include "core/thread_pool.h"
#include "io/io_params.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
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
  // A job that was handed to the pool is waited for before anything it uses goes.
  if (Pool) {
    try {
      Pool->Join();
    } catch (const std::exception&) {
      // The load catches its own failures; nothing else can be raised here.
    }
  }
  if (IO) IO->SetAttachedIEBitmap(nullptr);
}

void IEApplyLoadSettings(const TIEMLoadSettings& Settings, TIOParams* Params) {
  if (Settings.Reduced)
    Params->OptimizeLoadingParams(Settings.LoadW, Settings.LoadH, Settings.AllowThumbnails);
  else
    Params->OptimizeLoadingParams(0, 0, true);
  Params->SetGetThumbnail(Settings.Reduced && Settings.AllowThumbnails);
  Params->SetGetMetaData(Settings.GetMetaData);
  Params->SetEnableAdjustOrientation(Settings.AdjustOrientation);
}

// ---- Requests (GUI thread) ----

void TIECustomMView::SetThreadPoolSize(int32_t Value) {
  fThreadPoolSize = std::max(0, Value);
  WakeLoader();
}

void TIECustomMView::WakeLoader() {
  // Jobs that end make room through the queued call that collects them: a paint, which asks for
  // many entries, looks at the list of ended jobs only when it could start one anyway.
  if (!fThreadRequests.empty() && int32_t(fThreadPoolIO.size()) < fThreadPoolSize) StartJobs();
}

bool TIECustomMView::WantedInBackground(int32_t idx) {
  return idx >= 0 && idx < ImageCount() && (IsVisible(idx) || IsLookAheadRequest(idx));
}

void TIECustomMView::DropInvisibleRequests() {
  if (fMaintainInvisibleImages == -1 || fThreadRequests.empty()) return;
  // Every request asks this, and a long look-ahead makes both lists long: the look-ahead entries
  // are sorted once rather than searched per request.
  // The painter lists them in order already.
  std::vector<int32_t> sorted;
  const std::vector<int32_t>* ahead = &fLookAheadList;
  if (!std::is_sorted(fLookAheadList.begin(), fLookAheadList.end())) {
    sorted = fLookAheadList;
    std::sort(sorted.begin(), sorted.end());
    ahead = &sorted;
  }
  const int32_t count = ImageCount();
  std::erase_if(fThreadRequests, [&](const TIEMRequest& r) {
    const int32_t idx = RequestIndex(r.Entry);
    if (idx < 0 || idx >= count) return true;
    return !std::binary_search(ahead->begin(), ahead->end(), idx) && !IsVisible(idx);
  });
}

int32_t TIECustomMView::FindRequest(int32_t idx) {
  for (size_t i = 0; i < fThreadRequests.size(); ++i)
    if (RequestIndex(fThreadRequests[i].Entry) == idx) return int32_t(i);
  return -1;
}

std::vector<int32_t> TIECustomMView::ThreadRequests() {
  std::vector<int32_t> r;
  for (const TIEMRequest& q : fThreadRequests) r.push_back(q.Entry);
  return r;
}

int32_t TIECustomMView::LoaderJobCount() { return int32_t(fThreadPoolIO.size()); }

int32_t TIECustomMView::LoadResultCount() {
  int32_t n = int32_t(fLoadResults.size());
  TIELock hold(fEndedLock);
  for (const TIEMLoadJob* j : fEndedJobs)
    if (j->Tag >= 0 && j->Result) ++n;
  return n;
}

TIECustomMView::TIEMLoadBase TIECustomMView::MakeLoadBase() {
  TIEMLoadBase b;
  TIEMLoadSettings& s = b.Settings;
  FillLoadParamsSettings(s, false, false);
  // A large file under ieliThumbnail is read through its embedded thumbnail.
  if (fDeproritizeLargeImageMethod == ieliThumbnail && WantsThumbnail(false) && fDeproritizeLargeImages > 0)
    b.ThumbOnlyAbove = fDeproritizeLargeImages;
  s.WicFastLoading = fWicFastLoading && !fEnableLoadEXIFThumbnails && !fEnableLoadExplorerThumbnails;
  s.ByExtension = fIOOptionsEx.Contains(ieixLoadOnlyByFileExt);
  s.WantParams = fIOOptionsEx.Contains(ieixWantParams);
  s.OnlyIcons = fThumbnailOptionsEx.Contains(ietxOnlyShowIcons);
  const TPoint image = ThumbSizeInfo(itsImage, false);
  s.AreaW = image.X;
  s.AreaH = image.Y;
  s.ExplorerFirst = fEnableLoadExplorerThumbnails && s.Reduced && !s.OnlyIcons;
  s.ExplorerByExt = !fEnableLoadExplorerThumbnails && s.Reduced;
  b.DiskCache = fDiskCache.Enabled() && s.Reduced && fEnableImageCaching;
  if (b.DiskCache) {
    const TPoint area = ThumbSizeInfo(itsImage, true);
    s.CacheName = DiskCacheName(nullptr, area.X, area.Y);
  }
  s.Shape = StoreShape();
  return b;
}

TIEMLoadSettings TIECustomMView::OwnLoadSettings(const TIEImageInfo* info) {
  TIEMLoadSettings s;
  s.FileName = info->Filename;
  s.Source = info->SourceType;
  s.Background = info->Background;
  s.CacheName.FileSize = info->FileSize;
  s.CacheName.CreateDate = info->CreateDate;
  s.CacheName.EditDate = info->EditDate;
  return s;
}

TIEMLoadSettings TIECustomMView::CompleteLoadSettings(TIEMLoadSettings Own, const TIEMLoadBase& Base) const {
  TIEMLoadSettings s = Base.Settings;
  s.FileName = std::move(Own.FileName);
  s.Source = Own.Source;
  s.Background = Own.Background;
  s.ThumbOnly = Base.ThumbOnlyAbove > 0 && Own.CacheName.FileSize > Base.ThumbOnlyAbove;
  if (s.ThumbOnly && s.Reduced) s.AllowThumbnails = true;
  s.DiskCache = Base.DiskCache && s.Source == iestDefault && fDiskCache.CanCache(s.FileName, -1, -1);
  if (s.DiskCache) {
    s.CacheName.FileSize = Own.CacheName.FileSize;
    s.CacheName.CreateDate = Own.CacheName.CreateDate;
    s.CacheName.EditDate = Own.CacheName.EditDate;
  } else {
    s.CacheName = {};
  }
  return s;
}

TIEMLoadSettings TIECustomMView::MakeLoadSettings(int32_t idx) {
  return CompleteLoadSettings(OwnLoadSettings(Info(idx)), MakeLoadBase());
}

bool TIECustomMView::LoadableInBackground(const TIEImageInfo* info) const {
  const std::string& f = info->Filename;
  // Frame references and metafiles load at once; folders show their icon.
  if (f.find("::") != std::string::npos || IsFolderSource(info->SourceType) || IEFileExtInList(f, "*.emf;*.wmf"))
    return false;
  // Pictures named by ID come through the events, on the painting thread.
  if (info->ID > -1 && (OnImageIDRequest || OnImageIDRequestEx)) return false;
  return !f.empty() && !IEIsDevicePath(f);
}

bool TIECustomMView::RequestLookAhead(int32_t idx, const std::shared_ptr<const TIEMLoadBase>& Base,
                                      const std::vector<int32_t>& Busy) {
  TIEImageInfo* info = Info(idx);
  if (!info || info->image || info->cacheImage || !LoadableInBackground(info)) return false;
  if (std::binary_search(Busy.begin(), Busy.end(), idx)) return true;
  // Large files are told apart by their size.
  if (fDeproritizeLargeImages > 0 && info->FileSize == 0) FillFileDetails(info);
  fThreadRequests.push_back(TIEMRequest{idx + kLow, OwnLoadSettings(info), Base});
  return true;
}

bool TIECustomMView::RequestImage(int32_t idx, int32_t Priority) {
  if (IsVirtualList()) return false;
  TIEImageInfo* info = Info(idx);
  if (!info) throw EIEException("Index out of bounds (" + std::to_string(idx) + ")");
  const std::string f = info->Filename;
  // Frame references and metafiles load at once; folders show their icon.
  if (f.find("::") != std::string::npos || IsFolderSource(info->SourceType) || IEFileExtInList(f, "*.emf;*.wmf"))
    return false;
  if (fDeproritizeLargeImages > 0 && info->FileSize == 0 && !f.empty()) FillFileDetails(info);
  const bool deferred = fDeproritizeLargeImages > 0 && info->FileSize > fDeproritizeLargeImages;
  struct TWake {
    TIECustomMView* v;
    ~TWake() { v->WakeLoader(); }
  } wake{this};
  if (info->image || info->cacheImage) return true;
  // A look-ahead entry asked again where it waits: nothing moves. Each paint asks for all of
  // them, and the requests of entries out of sight are dropped after it.
  if (Priority == -1 && FindRequest(idx) >= 0) return true;
  // A paint asks for its cells in order from 0, and nothing goes out of sight while it does: the
  // requests out of sight are dropped at its first one, not at every cell. Any request that does
  // not follow the one before in such a run drops them too.
  if (Priority <= 0 || Priority != fLastRequestPriority + 1) DropInvisibleRequests();
  fLastRequestPriority = Priority;
  // Held to the list's length, so that the paint order is kept: held to its last position, each
  // new request would go before the one asked just before it.
  if (Priority > -1) Priority = std::min<int32_t>(Priority, int32_t(fThreadRequests.size()));
  // A normal request never waits behind a low-priority one: as jobs take requests off the
  // front, a paint's order would otherwise put the cells still missing behind the look-ahead.
  // Skip: a request of the list left out of the count (it is being moved).
  auto normalAt = [&](size_t At, size_t Skip) {
    size_t low = 0;
    for (size_t i = 0; i < fThreadRequests.size(); ++i) {
      if (i == Skip) continue;
      if (fThreadRequests[i].Entry >= kLow) break;
      ++low;
    }
    return std::min(At, low);
  };
  const int32_t pos = FindRequest(idx);
  if (pos >= 0) {
    if (Priority > -1) {
      const size_t from = size_t(pos);
      if (!deferred) fThreadRequests[from].Entry = RequestIndex(fThreadRequests[from].Entry);
      // Its place among the others (the list without it); a paint mostly finds its cells in
      // place already, and only the requests between the two places move.
      size_t at = std::min<size_t>(size_t(Priority), fThreadRequests.size() - 1);
      if (!deferred) at = normalAt(at, from);
      const auto b = fThreadRequests.begin();
      if (at < from)
        std::rotate(b + std::ptrdiff_t(at), b + std::ptrdiff_t(from), b + std::ptrdiff_t(from) + 1);
      else if (at > from)
        std::rotate(b + std::ptrdiff_t(from), b + std::ptrdiff_t(from) + 1, b + std::ptrdiff_t(at) + 1);
    }
    return true;
  }
  for (const auto& job : fThreadPoolIO)
    if (job->Tag == idx) return true;
  for (const auto& r : fLoadResults)
    if (r->Entry == idx) return true;
  if (!LoadableInBackground(info)) return false;
  TIEMRequest r{Priority == -1 || deferred ? idx + kLow : idx, MakeLoadSettings(idx), nullptr};
  size_t at = Priority == -1 ? fThreadRequests.size() : std::min<size_t>(size_t(Priority), fThreadRequests.size());
  if (Priority > -1 && !deferred) at = normalAt(at, fThreadRequests.size());
  fThreadRequests.insert(fThreadRequests.begin() + at, std::move(r));
  return true;
}

void TIECustomMView::CancelJob(TIEMLoadJob& Job) {
  Job.Tag = -2;
  Job.Cancelled = true;
  if (Job.IO) Job.IO->SetAborting(true);
}

void TIECustomMView::CancelRequest(int32_t idx) {
  if (fLoaderClosing) return;
  for (int32_t entry : {idx, idx + kLow}) {
    auto it = std::find_if(fThreadRequests.begin(), fThreadRequests.end(),
                           [&](const TIEMRequest& r) { return r.Entry == entry; });
    if (it != fThreadRequests.end()) fThreadRequests.erase(it);
  }
  auto la = std::find(fLookAheadList.begin(), fLookAheadList.end(), idx);
  if (la != fLookAheadList.end()) fLookAheadList.erase(la);
  // A picture loaded but not stored yet would replace what the caller loads now.
  auto waiting = std::find_if(fLoadResults.begin(), fLoadResults.end(), [&](const auto& r) { return r->Entry == idx; });
  if (waiting != fLoadResults.end()) fLoadResults.erase(waiting);
  for (const auto& job : fThreadPoolIO)
    if (job->Tag == idx) {
      CancelJob(*job);
      break;
    }
}

void TIECustomMView::StopLoading() {
  fLookAheadList.clear();
  fThreadRequests.clear();
  size_t handed = 0;
  for (const auto& job : fThreadPoolIO) {
    if (job->Tag > -1) CancelJob(*job);
    if (job->Pool) ++handed;
  }
  {
    // The cancelled loads end soon; one that does not within a second is collected when it ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    TIELock hold(fEndedLock);
    while (fEndedJobs.size() < handed) {
      const auto left = until - std::chrono::steady_clock::now();
      if (left <= left.zero()) break;
      fJobEnded.WaitFor(fEndedLock, left);
    }
  }
  CollectEndedJobs();
  // Results not stored yet name entries by index: they go too.
  fLoadResults.clear();
}

void TIECustomMView::PurgeJobs() {
  // A job that has ended keeps its result: the picture is there already.
  for (const auto& job : fThreadPoolIO)
    if (job->Tag >= 0 && !job->Ended && !WantedInBackground(job->Tag)) CancelJob(*job);
}

void TIECustomMView::PurgeInvisibleLoads() {
  PurgeJobs();
  DropInvisibleRequests();
}

void TIECustomMView::LoaderEntriesMoved(int32_t At, int32_t Delta) {
  std::erase_if(fThreadRequests, [&](TIEMRequest& r) {
    int32_t i = RequestIndex(r.Entry);
    const int32_t low = r.Entry - i;
    if (!MoveIndex(i, At, Delta)) return true;
    r.Entry = i + low;
    return false;
  });
  std::erase_if(fLookAheadList, [&](int32_t& i) { return !MoveIndex(i, At, Delta); });
  std::erase_if(fLoadResults, [&](std::unique_ptr<TIEMLoadResult>& r) { return !MoveIndex(r->Entry, At, Delta); });
  for (const auto& job : fThreadPoolIO)
    if (job->Tag >= 0 && !MoveIndex(job->Tag, At, Delta)) CancelJob(*job);
}

void TIECustomMView::ShutdownLoader() {
  fLoaderClosing = true;
  fThreadRequests.clear();
  for (const auto& job : fThreadPoolIO) CancelJob(*job);
  // Each job is waited for as it is freed: it uses the view until it has put itself on the ended
  // list and queued its call.
  fThreadPoolIO.clear();
  {
    TIELock hold(fEndedLock);
    fEndedJobs.clear();
  }
  fLoadResults.clear();
  // The calls the jobs queued, and the repaints queued for cells of this view.
  IECancelQueuedCalls(this);
}

// ---- Starting jobs and collecting them (GUI thread) ----

namespace {

// A load on a background worker of the pool.
class TIEMLoadTask : public TIEExecutor {
public:
  explicit TIEMLoadTask(std::function<void()> Work) : TIEExecutor(true, iewcBackground), fWork(std::move(Work)) {}
  void Execute() override { fWork(); }

private:
  std::function<void()> fWork;
};

}  // namespace

void TIECustomMView::StartJobs() {
  if (fStartingJobs || fLoaderClosing || fDestroying) return;
  fStartingJobs = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{fStartingJobs};
  CollectEndedJobs();
  while (!fLoaderClosing && !fThreadRequests.empty() && int32_t(fThreadPoolIO.size()) < fThreadPoolSize)
    StartJob();
}

void TIECustomMView::StartJob() {
  auto owned = std::make_unique<TIEMLoadJob>();
  TIEMLoadJob* j = owned.get();
  TakeRequest(j);
  // In the pool while it is readied: the events see it among the jobs, and follow its entry.
  fThreadPoolIO.push_back(std::move(owned));
  try {
    j->IO = std::make_unique<TVevozAdIO>();
    j->Bitmap = std::make_unique<TIEBitmap>();
    PrepareJob(j);
    // An event may have cancelled it, or the view's loading may be ending.
    if (j->Tag >= 0 && !fLoaderClosing) {
      j->Pool = std::make_unique<TIEThreadPool>();
      j->Pool->Add(std::make_unique<TIEMLoadTask>([this, j] {
        RunJob(*j, fDiskCache);
        JobEnded(j);
      }));
      return;
    }
  } catch (const std::exception&) {
    // Not started: the entry is asked for again when it is painted.
  }
  auto it = std::find_if(fThreadPoolIO.begin(), fThreadPoolIO.end(), [&](const auto& p) { return p.get() == j; });
  if (it != fThreadPoolIO.end()) fThreadPoolIO.erase(it);
}

void TIECustomMView::TakeRequest(TIEMLoadJob* Job) {
  size_t pick = 0;
  if (fDeproritizeLargeImages > 0) {
    auto normal = std::find_if(fThreadRequests.begin(), fThreadRequests.end(),
                               [](const TIEMRequest& r) { return r.Entry < kLow; });
    if (normal != fThreadRequests.end()) pick = size_t(normal - fThreadRequests.begin());
  }
  TIEMRequest& r = fThreadRequests[pick];
  Job->Tag = RequestIndex(r.Entry);
  Job->Settings = r.Base ? CompleteLoadSettings(std::move(r.Settings), *r.Base) : std::move(r.Settings);
  fThreadRequests.erase(fThreadRequests.begin() + std::ptrdiff_t(pick));
}

void TIECustomMView::PrepareJob(TIEMLoadJob* j) {
  j->IO->SetAttachedIEBitmap(j->Bitmap.get());
  j->IO->SetBackground(j->Settings.Background);
  // The reading options, then the events. The job follows its entry through its Tag, should an
  // event move entries or cancel it.
  TIEMLoadSettings& s = j->Settings;
  TIOParams* p = j->IO->Params();
  IEApplyLoadSettings(s, p);
  p->SetFileName(s.FileName);
  if (OnCreateParams) OnCreateParams(this, j->Tag, p);
  if (OnGetLoadFilename && j->Tag >= 0) {
    const std::string named = s.FileName;
    OnGetLoadFilename(&fThreadStarter, j->Tag, s.FileName);
    // The cache's name describes the entry's own file, not another one loaded in its place.
    if (s.FileName != named) s.DiskCache = false;
  }
  s.ExplorerOnly = s.ExplorerByExt && IEUseExplorerThumbnail(s.FileName);
  // JPEG thumbnails are reduced by the reader itself.
  j->IO->SetWicFastLoading(s.WicFastLoading && (!s.Reduced || !IEFileExtInList(s.FileName, kJpegExtensions)));
}

void TIECustomMView::JobEnded(TIEMLoadJob* Job) {
  bool first = false;
  {
    TIELock hold(fEndedLock);
    Job->Ended = true;
    first = fEndedJobs.empty();
    fEndedJobs.push_back(Job);
  }
  fJobEnded.NotifyAll();
  // One queued call collects every job ended when it runs.
  if (first) IEQueueCall(this, [this] { StoreLoadResults(); });
}

void TIECustomMView::CollectEndedJobs() {
  std::vector<TIEMLoadJob*> ended;
  {
    TIELock hold(fEndedLock);
    ended.swap(fEndedJobs);
  }
  for (TIEMLoadJob* j : ended) {
    auto it = std::find_if(fThreadPoolIO.begin(), fThreadPoolIO.end(), [&](const auto& p) { return p.get() == j; });
    if (it == fThreadPoolIO.end()) continue;
    std::unique_ptr<TIEMLoadJob> job = std::move(*it);
    fThreadPoolIO.erase(it);
    if (job->Result && job->Tag >= 0 && !fLoaderClosing) {
      job->Result->Entry = job->Tag;
      job->Result->IO = std::move(job->IO);
      fLoadResults.push_back(std::move(job->Result));
    }
  }
}

void TIECustomMView::StoreLoadResults() {
  if (fLoaderClosing || fDestroying) return;
  // The ended jobs' places go to the waiting requests first: those load while this thread stores.
  CollectEndedJobs();
  StartJobs();
  // Storing costs the GUI thread time a scroll would paint in: a call stores for a short while
  // and leaves the rest to a call queued behind the repaints it asked for.
  constexpr auto kBudget = std::chrono::milliseconds(2);
  const auto start = std::chrono::steady_clock::now();
  for (bool first = true; !fLoadResults.empty() && !fLoaderClosing; first = false) {
    if (!first && std::chrono::steady_clock::now() - start >= kBudget) {
      IEQueueCall(this, [this] { StoreLoadResults(); });
      return;
    }
    std::unique_ptr<TIEMLoadResult> r = std::move(fLoadResults.front());
    fLoadResults.pop_front();
    const int32_t idx = r->Entry;
    if (!Info(idx)) continue;
    StoreLoadResult(*r, idx);
    if (idx < ImageCount()) InvalidateImage(idx);
  }
}

// ---- A job (a worker of the pool) ----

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

void TIECustomMView::RunJob(TIEMLoadJob& Job, TIEMDiskCache& Cache) {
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

std::unique_ptr<TIEMLoadResult> TIECustomMView::MakeJobResult(TIEMLoadJob& Job, TIEMDiskCache& Cache) {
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
      result->Reduced = MakeStoredThumbnailAs(b, s.Shape);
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

void TIECustomMView::StoreLoadResult(TIEMLoadResult& Result, int32_t idx) {
  TVevozAdIO* L = Result.IO.get();
  TIEBitmap* b = Result.Bitmap.get();
  TIESourceType source = iestDefault;
  const bool icon = Result.Icon;
  if (icon) {
    try {
      GetItemIcon(b, idx, source);
    } catch (const std::exception&) {
      // An icon the platform cannot give: the drawn placeholder, so that the entry is not
      // requested again and again.
      const TPoint area = ThumbSizeInfo(itsImage, true);
      IEDrawQuestionMark(b, area.X, area.Y);
    }
  }
  // A picture reduced for another shape (the view changed meanwhile) is reduced again, from the
  // picture as loaded; where that is gone already the entry is left empty, to be asked for again.
  if (icon || !Result.Shaped || !(Result.Shape == StoreShape())) {
    if (!b) return;
    Result.Reduced = MakeStoredThumbnail(b);
  }
  TIEBitmap* t = Result.Reduced ? Result.Reduced.get() : b;
  TIEImageInfo* info = Info(idx);
  if (!IsFolderSource(info->SourceType)) info->SourceType = source;
  SetIEBitmapEx(idx, t, icon || !Result.ParamsLoaded ? nullptr : L->Params(), false, true);
  fAllDisplayed = false;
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
  n.Clipping = fThumbnailClipping;
  n.W = W;
  n.H = H;
  n.SaveFormat = fDiskCache.SaveFormat();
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
