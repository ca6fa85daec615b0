#pragma once
// Loading thumbnails in the background: the requests the painter makes, the load jobs the GUI
// thread hands to the processing thread pool, and what a job hands back.
//
// The requests, the jobs' records and the results waiting to be stored belong to the GUI thread.
// A request carries what its load needs, taken on the GUI thread when it is made; the GUI thread
// readies a job from it (firing the loading events) and hands it to the pool. The job then works
// on what it holds alone: it never reads the view. It ends by putting itself on the view's list
// of ended jobs, the only state it shares with the GUI thread, and queues a call that makes the
// GUI thread collect it, store its picture and start the next jobs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/defs.h"
#include "io/multi_bitmap.h"
#include "platform/gui/colors.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TIOParams;
class TIECustomMView;
class TIEMDiskCache;
class TIEThreadPool;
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

// One load, run by a worker of the processing thread pool. The GUI thread readies it (Settings,
// IO, Bitmap) before handing it to the pool and reads Result only after the job has ended; in
// between they are the job's alone, and the GUI thread only cancels it.
struct TIEMLoadJob {
  TIEMLoadJob();
  ~TIEMLoadJob();
  TIEMLoadJob(const TIEMLoadJob&) = delete;
  TIEMLoadJob& operator=(const TIEMLoadJob&) = delete;
  // GUI thread: the entry (>= 0), or -2 once cancelled (nothing is stored for it).
  int32_t Tag = -1;
  // Set with Tag -2, read by the job: a cancelled load writes nothing to the disk cache.
  std::atomic<bool> Cancelled{false};
  // Set by the job as it puts itself on the view's ended list: Result is made.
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
  // What the job made of its load; set before the job puts itself on the view's ended list.
  std::unique_ptr<TIEMLoadResult> Result;
  // GUI thread: the pool the job was added to (null while it is being readied); joined when the
  // job is collected.
  std::unique_ptr<TIEThreadPool> Pool;
};

// The sender of the background loads' OnGetLoadFilename: it tells them from the synchronous
// loads, whose sender is the view.
class TIEStarter : public TObject {
public:
  explicit TIEStarter(TIECustomMView* View) : mview(View) {}
  TIECustomMView* const mview;
};
