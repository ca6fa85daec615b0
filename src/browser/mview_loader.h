#pragma once
// Loading thumbnails in the background: the requests the painter makes, the load jobs the GUI
// thread readies and hands to the executor's background workers, and what a job hands back.
//
// The requests, the jobs' records and the results waiting to be stored belong to the GUI thread.
// A request carries what its load needs, taken on the GUI thread when it is made; the GUI thread
// readies a job from it (firing the loading events) and puts it on the ready list. A few jobs more
// than the pool's size are kept readied (a small window), so that a worker that ends a load goes
// straight on to the next one while the GUI thread is still busy painting or storing: the workers
// ("lanes", at most the pool's size at once) take the readied jobs in order until none is left.
// A job works on what it holds alone: it never reads the view. It ends by putting itself on the
// loader's list of ended jobs and queues a call that makes the GUI thread collect it, store its
// picture and ready the next jobs. The ready list, the ended list and the lane counts are the only
// state the workers share with the GUI thread (under the loader's lock).
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "io/multi_bitmap.h"
#include "platform/gui/colors.h"
#include "browser/mview_types.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/object.h"
#include "platform/rtl/thread_annotations.h"

class TIEBitmap;
class TIOParams;
class TIECustomMView;
class TIEMDiskCache;
class TIEJob;
class TVevozAdIO;

// Offset of a low-priority request (look-ahead entries, files above DeproritizeLargeImages).
inline constexpr int32_t kIELowPriorityRequest = 1000000000;

// What reducing a picture for the store depends on, as it stood when the entry was requested, so
// that a job reduces its picture without reading the view.
struct TIEMStoreShape {
  bool Thumb = false, Stretch = false;
  int32_t AreaW = 0, AreaH = 0, Clipping = 0;
  TResampleFilter Filter = rfNone;
  bool operator==(const TIEMStoreShape&) const = default;
};

// What the disk cache's name of an entry's thumbnail is made of, besides the file name. The file's
// size and dates are 0 when not known yet: whoever makes the name looks them up then.
struct TIEMDiskCacheName {
  int64_t FileSize = 0;
  TDateTime CreateDate = 0, EditDate = 0;
  int32_t Margin = 0, Clipping = 0, W = 0, H = 0, SaveFormat = 0;
};

// The disk cache's name for FileName's thumbnail. Looks up the file's size and dates when Parts
// does not know them (a file that cannot be looked up counts with size -1).
std::string IEMDiskCacheKey(const std::string& FileName, TIEMDiskCacheName Parts);

// What loading one entry takes, as it stood when the entry was requested.
struct TIEMLoadSettings {
  std::string FileName;
  TIESourceType Source = iestDefault;
  TColor Background = clNone;
  // A reduced store: the decoder is asked for no more than LoadW x LoadH.
  bool Reduced = false;
  int32_t LoadW = 0, LoadH = 0;
  // The reader may give the file's embedded thumbnail (the image itself when it has none).
  bool AllowThumbnails = false;
  // Only the embedded thumbnail is wanted: a large file under ieliThumbnail. Such a picture is
  // not written to the disk cache, where it would stand for the file's own.
  bool ThumbOnly = false;
  bool GetMetaData = true, AdjustOrientation = false, WicFastLoading = false;
  bool ByExtension = false, WantParams = false, OnlyIcons = false;
  // The desktop's thumbnail is taken when there is one (ExplorerFirst), or is the only source
  // (ExplorerOnly: ExplorerByExt and a file type the desktop is asked for), at AreaW x AreaH.
  bool ExplorerFirst = false, ExplorerOnly = false, ExplorerByExt = false;
  int32_t AreaW = 0, AreaH = 0;
  // The entry's stored thumbnail may come from (and go to) the disk cache. Its name
  // (DiskCacheKey) is made by the job from CacheName: looking up the file and hashing are kept
  // off the thread that paints.
  bool DiskCache = false;
  TIEMDiskCacheName CacheName;
  std::string DiskCacheKey;
  // The store's shape: the job reduces its picture for it.
  TIEMStoreShape Shape;
};

// Sets the reading options of Settings on Params (the loader's part of PrepareLoadParams).
void IEApplyLoadSettings(const TIEMLoadSettings& Settings, TIOParams* Params);

// What a finished job hands to the GUI thread, which stores it in the entry: the loader (its
// parameters describe the file), the picture as loaded and, unless it is an icon, the picture
// reduced for Shape (null: stored as loaded). GUI thread only once the job is collected.
struct TIEMLoadResult {
  TIEMLoadResult();
  ~TIEMLoadResult();
  TIEMLoadResult(const TIEMLoadResult&) = delete;
  TIEMLoadResult& operator=(const TIEMLoadResult&) = delete;
  int32_t Entry = -1;
  std::unique_ptr<TVevozAdIO> IO;
  std::unique_ptr<TIEBitmap> Bitmap, Reduced;
  TIEMStoreShape Shape;
  // Reduced was made for Shape (when False the GUI thread reduces the picture itself).
  bool Shaped = false;
  // The entry shows its icon: the load failed or only icons are wanted.
  bool Icon = false;
  bool ParamsLoaded = true;
};

// One load, run by a background worker (a lane of the loader). The GUI thread readies it (Settings,
// IO, Bitmap) before putting it on the ready list and reads Result only after the job has ended;
// in between they are the job's alone, and the GUI thread only cancels it.
struct TIEMLoadJob {
  TIEMLoadJob();
  ~TIEMLoadJob();
  TIEMLoadJob(const TIEMLoadJob&) = delete;
  TIEMLoadJob& operator=(const TIEMLoadJob&) = delete;
  // GUI thread: the entry (>= 0), or -2 once cancelled (nothing is stored for it).
  int32_t Tag = -1;
  // Set with Tag -2, read by the job: a cancelled load writes nothing to the disk cache.
  std::atomic<bool> Cancelled{false};
  // Set by the job as it puts itself on the loader's ended list: Result is made.
  std::atomic<bool> Ended{false};
  TIEMLoadSettings Settings;
  // The loader (set before the job starts, released by the GUI thread when it collects the job;
  // the GUI thread only sets its Aborting meanwhile) and the bitmap it loads into (the job's).
  std::unique_ptr<TVevozAdIO> IO;
  std::unique_ptr<TIEBitmap> Bitmap;
  // The picture came from the disk cache (it is not written back).
  bool FromDiskCache = false;
  // The parameters describe the file (they are stored with the picture).
  bool ParamsLoaded = true;
  // What the job made of its load; set before the job puts itself on the loader's ended list.
  std::unique_ptr<TIEMLoadResult> Result;
};

// The sender of the background loads' OnGetLoadFilename: it tells them from the synchronous
// loads, whose sender is the view.
class TIEStarter : public TObject {
public:
  explicit TIEStarter(TIECustomMView* View) : mview(View) {}
  TIECustomMView* const mview;
};

// The thumbnail view's background loading, a member object of the view (TIECustomMView forwards
// its loading members here). Everything but RunLane runs on the GUI thread.
class TIEMLoader {
public:
  explicit TIEMLoader(TIECustomMView& View);
  // Shutdown must have run (the view's destructor runs it first: the jobs use the view's cache).
  ~TIEMLoader();
  TIEMLoader(const TIEMLoader&) = delete;
  TIEMLoader& operator=(const TIEMLoader&) = delete;

  // Readied jobs kept beyond the pool's size (at most as many as the pool's size): what a lane
  // that ends a load goes on with while the GUI thread is busy.
  static constexpr int32_t kReadyAhead = 4;

  // ---- Settings of the loads (the view's properties) ----
  int32_t PoolSize() const { return fPoolSize; }
  void SetPoolSize(int32_t Value);
  int64_t DeprioritizeLarge = 0;
  TIEMLargeImageMethod LargeMethod = ieliDelayed;
  bool ExplorerThumbnails = false, EXIFThumbnails = false, AdjustOrientation = false, WicFastLoading = false;

  // ---- Requests ----
  // TIECustomMView::RequestImage.
  bool Request(int32_t idx, int32_t Priority);
  // Position of the first waiting request for idx (either priority), -1 when none.
  int32_t FindRequest(int32_t idx) const;
  // The waiting requests in order: an entry, or an entry + kIELowPriorityRequest.
  std::vector<int32_t> Requests() const;
  // The look-ahead entries of a paint not queued yet, at the lowest priority.
  void RequestLookAheads(const std::vector<int32_t>& Entries);
  // Drops every waiting request and cancels every job; waits (at most a second) for those running.
  void Stop();
  // Drops the requests of idx and cancels its job.
  void Cancel(int32_t idx);
  // After a paint: what scrolled out of sight is no longer loaded.
  void PurgeInvisible();
  // The requests, the jobs and the waiting results follow an insertion (Delta 1) or a deletion
  // (Delta -1) at At.
  void EntriesMoved(int32_t At, int32_t Delta);
  // Cancels every job and waits for them all (the view's destruction).
  void Shutdown();
  bool Closing() const { return fClosing; }
  // What loading entry idx takes as the view stands now.
  TIEMLoadSettings MakeSettings(int32_t idx);

  // ---- Jobs and results ----
  // Jobs that exist: readied, running, cancelled or ended but not collected yet.
  int32_t JobCount() const { return int32_t(fJobs.size()); }
  // Jobs a lane is loading now.
  int32_t RunningCount();
  // Results of ended jobs not stored yet.
  int32_t ResultCount();
  // Takes the ended jobs off the list; the results of those not cancelled wait to be stored.
  void CollectEnded();
  const std::vector<std::unique_ptr<TIEMLoadJob>>& Jobs() const { return fJobs; }
  const std::deque<std::unique_ptr<TIEMLoadResult>>& Results() const { return fResults; }

private:
  // What loading any entry takes as the view stands now, and what one entry adds to it: an
  // entry's own part is a few fields, copied when it is requested; the whole is made from both
  // when a job takes the request (CompleteSettings).
  struct TLoadBase {
    TIEMLoadSettings Settings;
    // Files larger than this load through their embedded thumbnail (0: none does).
    int64_t ThumbOnlyAbove = 0;
    // The disk cache serves entries of the default source whose file type it takes.
    bool DiskCache = false;
  };
  struct TRequest {
    int32_t Entry;
    TIEMLoadSettings Settings;
    // Set: Settings holds the entry's own part only, completed from this when taken.
    std::shared_ptr<const TLoadBase> Base;
  };
  TLoadBase MakeBase();
  static TIEMLoadSettings OwnSettings(const TIEImageInfo* info);
  TIEMLoadSettings CompleteSettings(TIEMLoadSettings Own, const TLoadBase& Base) const;
  // Requests the look-ahead entry idx at the lowest priority (Busy: the entries being loaded or
  // stored, sorted). False when it is not loaded in the background.
  bool RequestLookAhead(int32_t idx, const std::shared_ptr<const TLoadBase>& Base, const std::vector<int32_t>& Busy);
  // Not a frame reference, a metafile, a folder, a device, a picture named by ID or an entry
  // without a file name.
  bool LoadableInBackground(const TIEImageInfo* info) const;
  bool WantedInBackground(int32_t idx);
  void DropInvisibleRequests();
  // Cancels the jobs still loading an entry that is neither shown nor looked ahead.
  void PurgeJobs();
  // Starts jobs when requests wait and the window has room.
  void Wake();
  // Readies jobs for the waiting requests while the window has room (nothing while it runs
  // already, as from an event it fires).
  void StartJobs();
  // Takes the next request into a new job, readies it and puts it on the ready list.
  void StartJob();
  void TakeRequest(TIEMLoadJob* Job);
  // Readies Job's loader for its request and fires the events.
  void PrepareJob(TIEMLoadJob* Job);
  // Starts lanes while readied jobs wait and fewer than the pool's size run.
  void StartLanes();
  // A lane: loads the readied jobs in order until none is left (a background worker).
  void RunLane();
  // The load of a job: it touches the job and the disk cache (which serves many threads) only.
  static void RunJob(TIEMLoadJob& Job, TIEMDiskCache& Cache);
  // What the job hands over: its picture reduced for the store, and its disk cache copy queued.
  static std::unique_ptr<TIEMLoadResult> MakeJobResult(TIEMLoadJob& Job, TIEMDiskCache& Cache);
  // The end of a job, on its lane: puts it on the ended list, and queues the call that collects
  // it when the list was empty.
  void JobEnded(TIEMLoadJob* Job);
  static void CancelJob(TIEMLoadJob& Job);
  // Collects the ended jobs, readies the next ones and stores the results, one at a time (a
  // queued call).
  void StoreResults();
  // Stores what a job loaded (or the entry's icon) in entry idx.
  void StoreResult(TIEMLoadResult& Result, int32_t idx);
  // Readied, running and ended jobs together stay under this.
  int32_t Window() const;

  TIECustomMView& fView;
  TIEStarter fStarter;
  int32_t fPoolSize = 10;
  // The waiting requests, the jobs (readied, running, or ended and not collected yet) and the
  // results of collected jobs waiting to be stored, in the order they ended.
  std::vector<TRequest> fRequests;
  std::vector<std::unique_ptr<TIEMLoadJob>> fJobs;
  std::deque<std::unique_ptr<TIEMLoadResult>> fResults;
  // The lanes' executor jobs: a lane whose body has returned is started again for new work.
  std::vector<std::unique_ptr<TIEJob>> fLaneJobs;
  bool fClosing = false;
  // StartJobs is running (an event it fires may ask for jobs again).
  bool fStarting = false;
  // The priority of the last request made (Request), -1 for none or a look-ahead one.
  int32_t fLastPriority = -1;
  // Shared with the lanes: the readied jobs not taken yet, the jobs ended since the GUI thread
  // last collected them, the lanes started and not ended, and the jobs being loaded.
  TIEMutex fLock;
  TIECondition fJobEnded;
  std::deque<TIEMLoadJob*> fReady GUARDED_BY(fLock);
  std::vector<TIEMLoadJob*> fEnded GUARDED_BY(fLock);
  int32_t fLanes GUARDED_BY(fLock) = 0;
  int32_t fRunning GUARDED_BY(fLock) = 0;
};
