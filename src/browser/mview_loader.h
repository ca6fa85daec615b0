#pragma once
// Loading thumbnails in the background: the requests the painter makes, the loader thread that
// turns them into load jobs, and the jobs, each loading one entry at a time on a thread of its
// own; a job that finishes while requests wait takes the next one itself.
//
// Everything here is guarded by the view's lock (fThreadCS). A request carries what its load
// needs, taken on the GUI thread when it is made, so that neither the loader thread nor a job
// reads the view's layout while the GUI thread changes it. Which requests and jobs are still
// wanted (visible or looked ahead) is decided on the GUI thread too, after each paint.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "core/defs.h"
#include "io/multi_bitmap.h"
#include "platform/gui/colors.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/threads.h"

class TIEBitmap;
class TIOParams;
class TIECustomMView;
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

// One load at a time. Tag: the entry while it runs (>= 0), -1 when finished (to be freed), -2
// when cancelled (its load is aborting and stores nothing). A finishing job may take the next
// request (a new entry, settings, loader and bitmap) and go on on the same thread.
struct TIEMLoadJob {
  TIEMLoadJob();
  ~TIEMLoadJob();
  TIEMLoadJob(const TIEMLoadJob&) = delete;
  TIEMLoadJob& operator=(const TIEMLoadJob&) = delete;
  int32_t Tag = -1;
  TIEMLoadSettings Settings;
  std::unique_ptr<TVevozAdIO> IO;
  std::unique_ptr<TIEBitmap> Bitmap;
  // The picture came from the disk cache (it is not written back).
  bool FromDiskCache = false;
  // The parameters describe the file (they are stored with the picture).
  bool ParamsLoaded = true;
  std::thread Worker;
};

// What a finished job hands to the GUI thread, which stores it in the entry: the loader (its
// parameters describe the file), the picture as loaded and, unless it is an icon, the picture
// reduced for Shape (null: stored as loaded). Waits in the view's list under the view's lock.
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

// The loader thread: it sleeps until a request or a finished job wakes it, then frees finished
// jobs and starts jobs for waiting requests while fewer than ThreadPoolSize exist.
class TIEStarter : public TThread {
public:
  explicit TIEStarter(TIECustomMView* View) : mview(View) {}
  // Ends the thread and waits for it.
  ~TIEStarter() override;
  // Wakes the thread (auto-reset: several calls before a pass wake it once).
  void Resume() { resumeEvent.SetEvent(); }
  TIECustomMView* const mview;

protected:
  void Execute() override;

private:
  TEvent resumeEvent{false, false};
};
