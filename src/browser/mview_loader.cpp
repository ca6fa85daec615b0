// The thumbnail view's background loading: requests, the loader thread, the load jobs and their
// completion, cancelling and stopping.
#include "browser/mview_loader.h"

#include <algorithm>
#include <chrono>
#include <mutex>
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
  if (Worker.joinable()) Worker.join();
  if (IO) IO->SetAttachedIEBitmap(nullptr);
}

TIEStarter::~TIEStarter() {
  Terminate();
  Resume();
  WaitFor();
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

void TIEStarter::Execute() {
  // Every request and every finished job sets the event, and a pass does all there is to do
  // until then: the thread never polls. It is background work: the painter that resumes it keeps
  // its processor.
  IEMarkBackgroundThread();
  while (!Terminated()) {
    resumeEvent.WaitFor(INFINITE);
    if (Terminated()) break;
    mview->LoaderPass();
  }
}

// ---- Requests (GUI thread) ----

void TIECustomMView::SetThreadPoolSize(int32_t Value) {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  fThreadPoolSize = std::max(0, Value);
  if (fThreadStarter) fThreadStarter->Resume();
}

void TIECustomMView::WakeLoader() {
  if (!fThreadStarter && !fLoaderClosing) fThreadStarter = TThread::CreateStarted<TIEStarter>(this);
  // Running jobs take the waiting requests themselves: the loader thread is needed only while
  // the pool has room. Each wake-up costs the painting thread a system call and the lock a
  // contender, and a paint asks for many entries.
  if (fThreadStarter && int32_t(fThreadPoolIO.size()) < fThreadPoolSize)
    fThreadStarter->Resume();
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
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  for (size_t i = 0; i < fThreadRequests.size(); ++i)
    if (RequestIndex(fThreadRequests[i].Entry) == idx) return int32_t(i);
  return -1;
}

std::vector<int32_t> TIECustomMView::ThreadRequests() {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  std::vector<int32_t> r;
  for (const TIEMRequest& q : fThreadRequests) r.push_back(q.Entry);
  return r;
}

int32_t TIECustomMView::LoaderJobCount() {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  return int32_t(fThreadPoolIO.size());
}

int32_t TIECustomMView::LoadResultCount() {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  return int32_t(fLoadResults.size());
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
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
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
  PurgeJobs(false);
  if (!LoadableInBackground(info)) return false;
  TIEMRequest r{Priority == -1 || deferred ? idx + kLow : idx, MakeLoadSettings(idx), nullptr};
  size_t at = Priority == -1 ? fThreadRequests.size() : std::min<size_t>(size_t(Priority), fThreadRequests.size());
  if (Priority > -1 && !deferred) at = normalAt(at, fThreadRequests.size());
  fThreadRequests.insert(fThreadRequests.begin() + at, std::move(r));
  return true;
}

void TIECustomMView::CancelRequest(int32_t idx) {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  if (fLoaderClosing) return;
  for (int32_t entry : {idx, idx + kLow}) {
    auto it = std::find_if(fThreadRequests.begin(), fThreadRequests.end(),
                           [&](const TIEMRequest& r) { return r.Entry == entry; });
    if (it != fThreadRequests.end()) fThreadRequests.erase(it);
  }
  auto la = std::find(fLookAheadList.begin(), fLookAheadList.end(), idx);
  if (la != fLookAheadList.end()) fLookAheadList.erase(la);
  // A picture loaded but not stored yet would replace what the caller loads now.
  for (auto it = fLoadResults.begin(); it != fLoadResults.end(); ++it)
    if ((*it)->Entry == idx) {
      fSpentResults.push_back(std::move(*it));
      fLoadResults.erase(it);
      break;
    }
  for (const auto& job : fThreadPoolIO)
    if (job->Tag == idx) {
      job->Tag = -2;
      job->IO->SetAborting(true);
      break;
    }
}

void TIECustomMView::StopLoading() {
  std::unique_lock<TIESpinningLock> lock(fThreadCS);
  fLookAheadList.clear();
  fThreadRequests.clear();
  for (const auto& job : fThreadPoolIO)
    if (job->Tag > -1) {
      job->Tag = -2;
      job->IO->SetAborting(true);
    }
  auto idle = [&] {
    return std::all_of(fThreadPoolIO.begin(), fThreadPoolIO.end(), [](const auto& j) { return j->Tag == -1; });
  };
  fJobsChanged.wait_for(lock, std::chrono::seconds(1), idle);
  // Results not stored yet name entries by index: they go too.
  for (auto& r : fLoadResults) fSpentResults.push_back(std::move(r));
  fLoadResults.clear();
}

void TIECustomMView::PurgeJobs(bool Invisible) {
  for (auto it = fThreadPoolIO.begin(); it != fThreadPoolIO.end();) {
    TIEMLoadJob* job = it->get();
    if (job->Tag == -1) {
      // Its thread has left the lock for good; it is joined and freed by the loader thread
      // outside the lock.
      fFinishedJobs.push_back(std::move(*it));
      it = fThreadPoolIO.erase(it);
      continue;
    }
    if (Invisible && job->Tag >= 0 && !WantedInBackground(job->Tag)) {
      job->Tag = -2;
      job->IO->SetAborting(true);
    }
    ++it;
  }
}

void TIECustomMView::PurgeInvisibleLoads() {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  if (!fThreadStarter) return;
  PurgeJobs(true);
  DropInvisibleRequests();
}

void TIECustomMView::LoaderEntriesMoved(int32_t At, int32_t Delta) {
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  std::erase_if(fThreadRequests, [&](TIEMRequest& r) {
    int32_t i = RequestIndex(r.Entry);
    const int32_t low = r.Entry - i;
    if (!MoveIndex(i, At, Delta)) return true;
    r.Entry = i + low;
    return false;
  });
  std::erase_if(fLookAheadList, [&](int32_t& i) { return !MoveIndex(i, At, Delta); });
  for (auto& r : fLoadResults)
    if (!MoveIndex(r->Entry, At, Delta)) r->Entry = -1;
  std::erase_if(fLoadResults, [&](std::unique_ptr<TIEMLoadResult>& r) {
    if (r->Entry >= 0) return false;
    fSpentResults.push_back(std::move(r));
    return true;
  });
  for (const auto& job : fThreadPoolIO) {
    if (job->Tag < 0) continue;
    if (!MoveIndex(job->Tag, At, Delta)) {
      job->Tag = -2;
      job->IO->SetAborting(true);
    }
  }
}

void TIECustomMView::ShutdownLoader() {
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    fLoaderClosing = true;
    fThreadRequests.clear();
    for (const auto& job : fThreadPoolIO)
      if (job->Tag > -1) {
        job->Tag = -2;
        job->IO->SetAborting(true);
      }
  }
  // Without the lock: the loader's pass and the jobs' completions take it.
  if (fThreadStarter) {
    fThreadStarter->Terminate();
    fThreadStarter->Resume();
    fThreadStarter->WaitFor();
  }
  std::vector<std::unique_ptr<TIEMLoadJob>> jobs;
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    jobs.swap(fThreadPoolIO);
    for (auto& job : fFinishedJobs) jobs.push_back(std::move(job));
    fFinishedJobs.clear();
  }
  std::vector<std::unique_ptr<TIEMLoadResult>> results;
  for (auto& job : jobs)
    if (job->Worker.joinable()) job->Worker.join();
  jobs.clear();
  fJobKits.clear();
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    fThreadStarter.reset();
    results.swap(fLoadResults);
    for (auto& r : fSpentResults) results.push_back(std::move(r));
    fSpentResults.clear();
  }
  results.clear();
  // Repaints the jobs queued for cells of this view.
  IECancelQueuedCalls(this);
}

// ---- The loader thread ----

void TIECustomMView::LoaderPass() {
  // The lock is held as briefly as can be: the painter waits for it. Loaders for the jobs this
  // pass may start are made before it, finished jobs are freed after it.
  int32_t wanted = 0;
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    if (!fLoaderClosing) wanted = std::min<int32_t>(fThreadPoolSize, int32_t(fThreadRequests.size()));
  }
  try {
    while (int32_t(fJobKits.size()) < wanted) {
      TIEMJobKit kit{std::make_unique<TVevozAdIO>(), std::make_unique<TIEBitmap>()};
      fJobKits.push_back(std::move(kit));
    }
  } catch (const std::exception&) {
    // StartJob makes what is missing, and handles a failure there.
  }
  std::vector<std::unique_ptr<TIEMLoadJob>> finished;
  std::vector<std::unique_ptr<TIEMLoadResult>> spent;
  std::vector<TIEMLoadJob*> started;
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    PurgeJobs(false);
    while (!fLoaderClosing && !fThreadRequests.empty() && int32_t(fThreadPoolIO.size()) < fThreadPoolSize)
      if (TIEMLoadJob* j = StartJob()) started.push_back(j);
    finished.swap(fFinishedJobs);
    spent.swap(fSpentResults);
  }
  // Threads are made outside the lock: making one takes a while, and the new thread can take the
  // processor of this one while the painter waits for the lock. The jobs stay in the pool
  // meanwhile; only this thread frees them, and the view's shutdown waits for it first.
  for (TIEMLoadJob* j : started)
    RunJobThread(j);
  finished.clear();
  spent.clear();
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
  Job->FromDiskCache = false;
  Job->ParamsLoaded = true;
  fThreadRequests.erase(fThreadRequests.begin() + std::ptrdiff_t(pick));
}

void TIECustomMView::PrepareJob(TIEMLoadJob* j) {
  j->IO->SetAttachedIEBitmap(j->Bitmap.get());
  j->IO->SetBackground(j->Settings.Background);
  // The reading options, then the events (under the view's lock).
  TIEMLoadSettings& s = j->Settings;
  TIOParams* p = j->IO->Params();
  IEApplyLoadSettings(s, p);
  p->SetFileName(s.FileName);
  if (OnCreateParams) OnCreateParams(this, j->Tag, p);
  if (OnGetLoadFilename) {
    const std::string named = s.FileName;
    OnGetLoadFilename(fThreadStarter.get(), j->Tag, s.FileName);
    // The cache's name describes the entry's own file, not another one loaded in its place.
    if (s.FileName != named) s.DiskCache = false;
  }
  s.ExplorerOnly = s.ExplorerByExt && IEUseExplorerThumbnail(s.FileName);
  // JPEG thumbnails are reduced by the reader itself.
  j->IO->SetWicFastLoading(s.WicFastLoading && (!s.Reduced || !IEFileExtInList(s.FileName, kJpegExtensions)));
}

TIEMLoadJob* TIECustomMView::StartJob() {
  auto job = std::make_unique<TIEMLoadJob>();
  TIEMLoadJob* j = job.get();
  TakeRequest(j);
  fThreadPoolIO.push_back(std::move(job));
  try {
    if (!fJobKits.empty()) {
      j->IO = std::move(fJobKits.back().IO);
      j->Bitmap = std::move(fJobKits.back().Bitmap);
      fJobKits.pop_back();
    } else {
      j->IO = std::make_unique<TVevozAdIO>();
      j->Bitmap = std::make_unique<TIEBitmap>();
    }
    PrepareJob(j);
    return j;
  } catch (const std::exception&) {
    // Freed by the next pass.
    j->Tag = -1;
    return nullptr;
  }
}

void TIECustomMView::RunJobThread(TIEMLoadJob* j) {
  try {
    // The thread loads this entry, then whatever is waiting when it finishes (JobFinished).
    j->Worker = std::thread([this, j] {
      // The jobs keep the painting thread's share of the processors (they hold the view's lock
      // while they hand over results and take requests, and a job below it could keep the
      // painting thread waiting on that lock behind the other jobs' time slices), but waking
      // one does not put the painter behind it mid-frame.
      IEMarkBackgroundThread();
      while (RunJob(j)) {
      }
    });
  } catch (const std::exception&) {
    // Freed by the next pass, as a job that could not start.
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    j->Tag = -1;
    if (fThreadStarter) fThreadStarter->Resume();
    fJobsChanged.notify_all();
  }
}

// ---- A job (its own thread) ----

bool TIECustomMView::RunJob(TIEMLoadJob* Job) {
  TVevozAdIO* L = Job->IO.get();
  const TIEMLoadSettings& s = Job->Settings;
  Job->Settings.DiskCacheKey.clear();
  try {
    if (s.DiskCache) Job->Settings.DiskCacheKey = IEMDiskCacheKey(s.FileName, s.CacheName);
  } catch (const std::exception&) {
    Job->Settings.DiskCacheKey.clear();  // loaded without the cache
  }
  try {
    if (s.FileName.empty()) {
      L->Params()->SetDefaultParams();
    } else if (s.ExplorerFirst && IEGetShellThumbnail(s.FileName, Job->Bitmap.get(), s.AreaW, s.AreaH)) {
      Job->ParamsLoaded = s.WantParams && L->ParamsFromFile(s.FileName, true);
      L->SetAborting(false);
    } else if (s.OnlyIcons) {
      if (s.WantParams) L->ParamsFromFile(s.FileName, true);
      else L->Params()->SetDefaultParams();
    } else if (s.ExplorerOnly) {
      Job->ParamsLoaded = false;
      L->SetAborting(!IEGetShellThumbnail(s.FileName, Job->Bitmap.get(), s.AreaW, s.AreaH));
    } else if (IEGetURLType(s.FileName) != 0) {
      // Downloaded on the job's thread, not in the paint.
      L->LoadFromURL(s.FileName);
    } else if (IEFileExtInList(s.FileName, "*.zip")) {
      L->SetAborting(true);
    } else if (!ReadDiskCache(Job)) {
      if (s.ByExtension)
        L->LoadFromFile(s.FileName, false);
      else
        L->LoadFromFileAuto(s.FileName);
      if (!L->Aborting() && Job->Bitmap->Width() <= 1 && Job->Bitmap->Height() <= 1) L->SetAborting(true);
    }
  } catch (const std::exception&) {
    L->SetAborting(true);
  }
  return JobFinished(Job);
}

bool TIECustomMView::ReadDiskCache(TIEMLoadJob* Job) {
  if (Job->Settings.DiskCacheKey.empty()) return false;
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    if (fLoaderClosing) return false;
  }
  // The cache is read by many jobs at once, outside the view's lock: the view paints meanwhile.
  std::unique_ptr<TIEBitmap> cached;
  if (!fDiskCache.LoadFromCache(cached, Job->Settings.DiskCacheKey)) return false;
  Job->IO->SetAttachedIEBitmap(nullptr);
  Job->Bitmap = std::move(cached);
  Job->IO->SetAttachedIEBitmap(Job->Bitmap.get());
  Job->FromDiskCache = true;
  Job->ParamsLoaded = false;
  return true;
}

bool TIECustomMView::JobFinished(TIEMLoadJob* Job) {
  TVevozAdIO* L = Job->IO.get();
  TIEBitmap* b = Job->Bitmap.get();
  if (!b || b->Width() == 0) L->SetAborting(true);
  const TIEMLoadSettings& s = Job->Settings;
  auto result = std::make_unique<TIEMLoadResult>();
  result->Icon = s.OnlyIcons || L->Aborting();
  result->ParamsLoaded = Job->ParamsLoaded;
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
  bool wanted = false;
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    wanted = !fLoaderClosing && !fDestroying && Job->Tag >= 0;
  }
  // The disk cache's copy is queued from here: its name and the picture both describe the entry
  // as it was requested.
  TIEBitmap* t = result->Reduced ? result->Reduced.get() : b;
  if (wanted && b && result->Shaped && !Job->FromDiskCache && !s.ThumbOnly && !s.DiskCacheKey.empty()) {
    const bool params = Job->ParamsLoaded;
    const int32_t w = params ? L->Params()->OriginalWidth() : t->Width();
    const int32_t h = params ? L->Params()->OriginalHeight() : t->Height();
    if (fDiskCache.CanCache(s.FileName, w, h)) {
      try {
        fDiskCache.AddToCache(t, s.DiskCacheKey);
      } catch (const EIEException&) {
        // A cache folder that cannot be made costs only the cache.
      }
    }
  }
  // The picture as loaded is no longer needed once its reduced copy exists: it goes here, on the
  // job's thread, rather than waiting with the result for the GUI thread (a full decode each).
  if (result->Reduced && result->Shaped) {
    L->SetAttachedIEBitmap(nullptr);
    Job->Bitmap.reset();
    b = nullptr;
  }
  // The thread goes on with the next waiting request, if any, in this same job: handing each
  // entry to a new thread through the loader thread costs two wake-ups per entry, which a busy
  // machine makes long. Its loader and bitmap are made here, before the lock.
  std::unique_ptr<TVevozAdIO> nextIO, oldIO;
  std::unique_ptr<TIEBitmap> nextBitmap, oldBitmap;
  try {
    nextIO = std::make_unique<TVevozAdIO>();
    nextBitmap = std::make_unique<TIEBitmap>();
  } catch (const std::exception&) {
    nextIO.reset();  // this job ends; the loader thread starts the next one
  }
  bool queue = false, next = false;
  {
    std::lock_guard<TIESpinningLock> lock(fThreadCS);
    if (!fLoaderClosing && !fDestroying && (b || result->Reduced) && Job->Tag >= 0) {
      result->Entry = Job->Tag;
      result->IO = std::move(Job->IO);
      result->Bitmap = std::move(Job->Bitmap);
      fLoadResults.push_back(std::move(result));
      // One queued call stores every result waiting when it runs.
      queue = fLoadResults.size() == 1;
    }
    Job->Tag = -1;
    // The pool may have shrunk meanwhile: this job counts among its jobs until it ends.
    if (nextIO && !fLoaderClosing && !fDestroying && !fThreadRequests.empty() &&
        int32_t(fThreadPoolIO.size()) <= fThreadPoolSize) {
      if (Job->IO) Job->IO->SetAttachedIEBitmap(nullptr);
      oldIO = std::move(Job->IO);
      oldBitmap = std::move(Job->Bitmap);
      Job->IO = std::move(nextIO);
      Job->Bitmap = std::move(nextBitmap);
      TakeRequest(Job);
      try {
        PrepareJob(Job);
        next = true;
      } catch (const std::exception&) {
        Job->Tag = -1;  // freed by the next pass, as a job that could not start
      }
    }
    // A job going on leaves the pool as it was: the loader thread has nothing to do for it.
    if (fThreadStarter && !next) fThreadStarter->Resume();
    fJobsChanged.notify_all();
  }
  // A result not handed over (a cancelled job) is freed here, on the job's thread.
  result.reset();
  if (queue) IEQueueCall(this, [this] { StoreLoadResults(); });
  return next;
}

void TIECustomMView::StoreLoadResults() {
  // Storing costs the GUI thread time a scroll would paint in: a call stores for a short while
  // and leaves the rest to a call queued behind the repaints it asked for.
  constexpr auto kBudget = std::chrono::milliseconds(2);
  const auto start = std::chrono::steady_clock::now();
  bool more = false;
  for (bool first = true; !more; first = false) {
    std::unique_ptr<TIEMLoadResult> r;
    int32_t idx = -1;
    {
      std::lock_guard<TIESpinningLock> lock(fThreadCS);
      if (fLoadResults.empty()) {
        if (!first) WakeForSpentResults();
        return;
      }
      more = !first && std::chrono::steady_clock::now() - start >= kBudget && !fLoaderClosing && !fDestroying;
      if (more) break;
      r = std::move(fLoadResults.front());
      fLoadResults.erase(fLoadResults.begin());
      idx = r->Entry;
      if (!fLoaderClosing && !fDestroying && Info(idx)) StoreLoadResult(*r, idx);
      else idx = -1;
      // Freed by the loader thread: a loader costs something to free.
      fSpentResults.push_back(std::move(r));
    }
    if (idx >= 0 && idx < ImageCount()) InvalidateImage(idx);
  }
  WakeForSpentResults();
  IEQueueCall(this, [this] { StoreLoadResults(); });
}

void TIECustomMView::WakeForSpentResults() {
  // The loader thread frees what the stored results leave (their loaders), once for a batch.
  std::lock_guard<TIESpinningLock> lock(fThreadCS);
  if (fThreadStarter && !fSpentResults.empty()) fThreadStarter->Resume();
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
