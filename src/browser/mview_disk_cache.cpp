#include "browser/mview_disk_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "core/file_helpers.h"
#include "core/file_types.h"
#include "platform/rtl/errors.h"

namespace fs = std::filesystem;

namespace {

// $XDG_CACHE_HOME (else ~/.cache) + "/Pixmora/thumbnails"; a per-user folder of the temporary
// folder when neither is known. Never the shared temporary folder itself: others could read it.
std::string DefaultCacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && *xdg == '/') return std::string(xdg) + "/Pixmora/thumbnails";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.cache/Pixmora/thumbnails";
  std::error_code ec;
  return (fs::temp_directory_path(ec) / ("Pixmora-" + std::to_string(getuid())) / "thumbnails").string();
}

bool StartsWithIe(const std::string& Name) {
  return Name.size() >= 3 && Name[0] == '~' && (Name[1] | 0x20) == 'i' && (Name[2] | 0x20) == 'e';
}

// A cache file name stays inside the folder.
bool IsPlainName(const std::string& Name) {
  return !Name.empty() && Name.find('/') == std::string::npos && Name != "." && Name != "..";
}

double NowUnixSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

bool SideInRange(int32_t Side) {
  return Side >= 1 && Side <= TIEMDiskCache::MaxThumbnailSide;
}

// The whole file when it is a regular file of a size a cache file can have.
bool ReadBounded(const std::string& Path, std::vector<uint8_t>& Bytes) {
  std::error_code ec;
  const fs::path p = fs::u8path(Path);
  if (!fs::is_regular_file(p, ec)) return false;
  const uintmax_t size = fs::file_size(p, ec);
  if (ec || size == 0 || size > uintmax_t(TIEMDiskCache::MaxFileSize)) return false;
  Bytes.resize(size_t(size));
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(Bytes.data()), std::streamsize(size));
  return in.gcount() == std::streamsize(size);
}

// Decodes a cache file's bytes; nullptr for anything that is not a thumbnail of the format.
std::unique_ptr<TIEBitmap> DecodeThumbnail(const std::vector<uint8_t>& Bytes, int32_t Format) {
  try {
    TVevozAdIO io;
    if (!io.ParamsFromBuffer(Bytes.data(), int64_t(Bytes.size()), Format)) return nullptr;
    if (!SideInRange(io.Params()->Width()) || !SideInRange(io.Params()->Height())) return nullptr;
    auto b = std::make_unique<TIEBitmap>();
    io.SetAttachedIEBitmap(b.get());
    const bool ok = io.LoadFromBuffer(Bytes.data(), int64_t(Bytes.size()), Format);
    io.SetAttachedIEBitmap(nullptr);
    if (!ok || !SideInRange(b->Width()) || !SideInRange(b->Height())) return nullptr;
    return b;
  } catch (const EIEException&) {
    return nullptr;
  }
}

}  // namespace

TIEMDiskCache::TIEMDiskCache() : fSaveFormat(iofJPEG) {}

TIEMDiskCache::~TIEMDiskCache() {
  {
    TIELock l(fLock);
    fStop = true;
    fPending.clear(); // thumbnails not yet written are dropped
  }
  fWriter.RequestStop();
  fWriter.Wait();
}

std::string TIEMDiskCache::Folder() const {
  TIELock l(fFolderLock);
  return fFolder;
}

void TIEMDiskCache::SetFolder(const std::string& Value) {
  TIELock l(fFolderLock);
  if (Value == fFolder) return;
  fFolder = Value;
  fCurrentFolder.clear();
}

std::string TIEMDiskCache::GetCacheFolder(bool Create) {
  std::string folder;
  bool isDefault = false;
  {
    TIELock l(fFolderLock);
    if (fCurrentFolder.empty()) fCurrentFolder = fFolder.empty() ? DefaultCacheFolder() : fFolder;
    folder = fCurrentFolder;
    isDefault = fFolder.empty();
  }
  if (Create && !IEDirectoryExists(folder)) {
    std::error_code ec;
    fs::create_directories(fs::u8path(folder), ec);
    if (ec || !IEDirectoryExists(folder)) throw EIEException("Cannot create disk cache folder: " + folder);
    if (isDefault) fs::permissions(fs::u8path(folder), fs::perms::owner_all, ec);
  }
  return IEAddBackSlash(folder);
}

bool TIEMDiskCache::CanCache(const std::string& FileName, int32_t Width, int32_t Height) const {
  if (FileName.empty() || IEIsZipPath(FileName, true)) return false;
  if (!fExcludedTypes.empty() && IEFileExtInList(FileName, fExcludedTypes)) return false;
  if (Width == -1) return true;
  return Width >= fMinWidth && Height > fMinHeight;
}

bool TIEMDiskCache::LoadFromCache(std::unique_ptr<TIEBitmap>& Bitmap, const std::string& Name) {
  if (!IsPlainName(Name)) return false;
  const std::string path = GetCacheFolder(false) + Name;
  std::vector<uint8_t> bytes;
  if (!ReadBounded(path, bytes)) return false;
  std::unique_ptr<TIEBitmap> b = DecodeThumbnail(bytes, fSaveFormat);
  if (!b) {
    // A damaged file would be read again for every showing; the next write replaces it.
    std::error_code ec;
    fs::remove(fs::u8path(path), ec);
    return false;
  }
  IEUpdateFileAccessTime(path);
  Bitmap = std::move(b);
  return true;
}

bool TIEMDiskCache::WriteOne(TPending& Item) const {
  // Written under a temporary name and renamed, so a reader never sees half a file.
  static std::atomic<uint64_t> counter{0};
  const std::string tmp = Item.Path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  bool ok = false;
  try {
    TVevozAdIO io;
    io.SetAttachedIEBitmap(Item.Bitmap.get());
    io.SaveToFile(tmp, fSaveFormat);
    ok = !io.Aborting();
    io.SetAttachedIEBitmap(nullptr);
  } catch (...) {
    ok = false; // a thumbnail that cannot be written is simply not cached
  }
  std::error_code ec;
  if (ok) fs::rename(fs::u8path(tmp), fs::u8path(Item.Path), ec);
  if (!ok || ec) fs::remove(fs::u8path(tmp), ec);
  return ok && !ec;
}

void TIEMDiskCache::AddToCache(TIEBitmap* Bitmap, const std::string& Name) {
  if (!Bitmap || Bitmap->Width() < 1 || Bitmap->Height() < 1) return;
  if (!IsPlainName(Name)) throw EIEException("Invalid disk cache file name: " + Name);
  TPending item{std::make_unique<TIEBitmap>(), GetCacheFolder(true) + Name};
  item.Bitmap->Assign(Bitmap);
  bool start = false;
  {
    TIELock l(fLock);
    if (fStop) return;
    if (fPending.size() < MaxPendingAsync) {
      fPending.push_back(std::move(item));
      if (fWriterActive) return;
      fWriterActive = start = true;
    }
  }
  if (start) {
    // Only this call starts a writer now; the one before has left the queue and only returns.
    fWriter.Wait();
    // The job's own flag: a stop meant for it does not reach the writer after it.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    if (fWriter.Start(iewcBackground, [this, stop] { WriterLoop(*stop); }, [stop] { *stop = true; })) return;
    // No worker: what waits is written here.
    WriterLoop(*stop);
    return;
  }
  WriteOne(item); // a growing backlog is written in the calling thread
}

void TIEMDiskCache::WriterLoop(const std::atomic<bool>& Stop) {
  TIEUniqueLock l(fLock);
  for (;;) {
    if (fPending.empty() || Stop || fStop) break;
    TPending item = std::move(fPending.front());
    fPending.pop_front();
    l.unlock();
    WriteOne(item);
    l.lock();
  }
  if (Stop) fPending.clear(); // stopped by the executor: the thumbnails are dropped
  fWriterActive = false;
  fIdle.NotifyAll();
}

void TIEMDiskCache::WaitWrites() {
  TIELock l(fLock);
  while (fWriterActive)
    fIdle.Wait(fLock);
}

int32_t TIEMDiskCache::ParseCacheFolder(const std::string& Folder, bool DeleteFiles, int32_t MaxDays,
                                        bool DeleteFolder, int32_t& Count, int64_t& Size) {
  Count = 0;
  Size = 0;
  if (!IEDirectoryExists(Folder)) return 0;
  const double cutoff = NowUnixSeconds() - double(MaxDays) * 86400.0;
  int32_t deleted = 0;
  bool emptied = true;
  std::error_code ec;
  // Stepped with error codes: a folder changing under the listing ends it instead of raising.
  for (fs::directory_iterator it(fs::u8path(Folder), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    const std::string name = e.path().filename().string();
    std::error_code fe;
    if (name.empty() || name[0] == '.' || !e.is_regular_file(fe)) continue;
    ++Count;
    const uintmax_t bytes = e.file_size(fe);
    if (!fe) Size += int64_t(bytes);
    double atime = 0;
    const std::string path = e.path().string();
    if (DeleteFiles && StartsWithIe(name) && IEGetFileAccessTime(path, atime) && atime < cutoff &&
        fs::remove(e.path(), fe)) {
      ++deleted;
    } else {
      emptied = false;
    }
  }
  if (DeleteFolder && emptied) fs::remove(fs::u8path(Folder), ec); // fails harmlessly when not empty
  return deleted;
}

int32_t TIEMDiskCache::CleanUp(int32_t MaxDays, bool DeleteFolder) {
  int32_t count = 0;
  int64_t size = 0;
  return ParseCacheFolder(GetCacheFolder(false), true, MaxDays, DeleteFolder, count, size);
}

void TIEMDiskCache::CacheInfo(std::string& Path, int32_t& Count, int64_t& Size) {
  Path = GetCacheFolder(true);
  ParseCacheFolder(Path, false, 0, false, Count, Size);
}
