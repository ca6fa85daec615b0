#pragma once
// Thumbnails of large images kept as small files in a cache folder, so that showing the same image
// again reads its thumbnail instead of the image. The thumbnail view owns one, disabled by default;
// the view names the cache files (names beginning with "~ie").
//
// Cache files are outside input: a read bounds the file and image sizes and treats any file it
// cannot read as absent. Writes go to a temporary name that is renamed when complete, one at a
// time on a background job of the executor while fewer than 30 wait, in the calling thread from
// 30 on. The job runs while thumbnails wait; when the executor stops it (the library's shut-down)
// the thumbnails not yet written are dropped.
//
// Reads and writes may come from any thread (the load jobs read it while the view paints); the
// folder and format are set on the GUI thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/rtl/executor.h"
#include "platform/rtl/thread_annotations.h"

class TIEBitmap;

class TIEMDiskCache {
public:
  // Cache files above this size are not ours and are not read.
  static constexpr int64_t MaxFileSize = 32 * 1024 * 1024;
  // The longest side a cached thumbnail may have.
  static constexpr int32_t MaxThumbnailSide = 4096;
  // From this many waiting thumbnails on, writes run in the calling thread.
  static constexpr size_t MaxPendingAsync = 30;

  TIEMDiskCache();
  ~TIEMDiskCache();
  TIEMDiskCache(const TIEMDiskCache&) = delete;
  TIEMDiskCache& operator=(const TIEMDiskCache&) = delete;

  bool Enabled() const { return fEnabled; }
  void SetEnabled(bool Value) { fEnabled = Value; }
  // Empty: the default folder, $XDG_CACHE_HOME/Pixmora/thumbnails (owner-only).
  std::string Folder() const;
  void SetFolder(const std::string& Value);
  int32_t MinWidth() const { return fMinWidth; }
  void SetMinWidth(int32_t Value) { fMinWidth = Value; }
  int32_t MinHeight() const { return fMinHeight; }
  void SetMinHeight(int32_t Value) { fMinHeight = Value; }
  const std::string& ExcludedTypes() const { return fExcludedTypes; }
  void SetExcludedTypes(const std::string& Value) { fExcludedTypes = Value; }
  int32_t SaveFormat() const { return fSaveFormat; }
  void SetSaveFormat(int32_t Value) { fSaveFormat = Value; }

  // Whether the thumbnail of FileName (Width x Height; Width -1 before loading) is kept.
  bool CanCache(const std::string& FileName, int32_t Width, int32_t Height) const;
  // The cached thumbnail Name into Bitmap (replaced only on success); refreshes its access time.
  bool LoadFromCache(std::unique_ptr<TIEBitmap>& Bitmap, const std::string& Name);
  // Queues a copy of Bitmap for the cache file Name. Raises EIEException when the folder cannot
  // be created.
  void AddToCache(TIEBitmap* Bitmap, const std::string& Name);
  // Returns when every queued thumbnail is written (or dropped).
  void WaitWrites();
  // Deletes our files not accessed in MaxDays days, and the folder when nothing else is left in it.
  int32_t CleanUp(int32_t MaxDays, bool DeleteFolder);
  // The folder (created when missing), its number of files and their total size.
  void CacheInfo(std::string& Path, int32_t& Count, int64_t& Size);
  static int32_t ParseCacheFolder(const std::string& Folder, bool DeleteFiles, int32_t MaxDays, bool DeleteFolder,
                                  int32_t& Count, int64_t& Size);
  // The resolved folder with a trailing '/'; Create makes it when missing.
  std::string GetCacheFolder(bool Create);

private:
  struct TPending {
    std::unique_ptr<TIEBitmap> Bitmap;
    std::string Path;
  };
  bool WriteOne(TPending& Item) const;
  // Writes the waiting thumbnails until none waits, or until Stop is set.
  void WriterLoop(const std::atomic<bool>& Stop) EXCLUDES(fLock);

  std::atomic<bool> fEnabled{false};
  mutable TIEMutex fFolderLock;
  std::string fFolder GUARDED_BY(fFolderLock);
  int32_t fMinWidth = 800;
  int32_t fMinHeight = 800;
  std::string fExcludedTypes = "*.bmp";
  std::atomic<int32_t> fSaveFormat;
  std::string fCurrentFolder GUARDED_BY(fFolderLock);

  TIEMutex fLock;
  TIECondition fIdle;                           // the writer ended
  std::deque<TPending> fPending GUARDED_BY(fLock);
  bool fWriterActive GUARDED_BY(fLock) = false; // a writer job works the queue
  bool fStop GUARDED_BY(fLock) = false;         // the cache is going away
  TIEJob fWriter; // started by the one AddToCache that finds no writer active
};
