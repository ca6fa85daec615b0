#include "core/file_buffer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <regex>
#include <set>

#include "platform/rtl/errors.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int64_t kCopyBlock = 1048576;

int64_t PageSize() {
  static const int64_t size = [] {
    const long s = ::sysconf(_SC_PAGESIZE);
    return s > 0 ? int64_t(s) : int64_t(4096);
  }();
  return size;
}

std::filesystem::path NamePath(const std::string& name) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// The temporary files of this process, deleted when it ends without having deleted them itself
// (a buffer that is never freed, std::exit, an exception nobody catches). Made on first use and
// never destroyed, so a buffer freed during static destruction still finds it.
struct TLiveFiles {
  std::mutex Lock;
  std::set<std::string> Names;
};

std::terminate_handler gPreviousTerminate = nullptr;

TLiveFiles& LiveFiles();

void RemoveLiveFiles(bool Wait) {
  TLiveFiles& live = LiveFiles();
  // At a terminate the lock may be held by the thread that ends the program: the names are
  // read all the same.
  std::unique_lock<std::mutex> hold(live.Lock, std::defer_lock);
  if (Wait) hold.lock();
  else (void)hold.try_lock();
  for (const std::string& name : live.Names) ::unlink(NamePath(name).c_str());
  live.Names.clear();
}

[[noreturn]] void TerminateRemovingLiveFiles() {
  RemoveLiveFiles(false);
  if (gPreviousTerminate) gPreviousTerminate();
  std::abort();
}

TLiveFiles& LiveFiles() {
  static TLiveFiles* live = [] {
    auto* l = new TLiveFiles;
    std::atexit([] { RemoveLiveFiles(true); });
    gPreviousTerminate = std::set_terminate(TerminateRemovingLiveFiles);
    return l;
  }();
  return *live;
}

void KeepLiveFile(const std::string& name) {
  TLiveFiles& live = LiveFiles();
  std::lock_guard<std::mutex> hold(live.Lock);
  live.Names.insert(name);
}

void RemoveFile(const std::string& name) {
  if (name.empty()) return;
  {
    TLiveFiles& live = LiveFiles();
    std::lock_guard<std::mutex> hold(live.Lock);
    live.Names.erase(name);
  }
  std::error_code ec;
  std::filesystem::remove(NamePath(name), ec);
}

// The end of a temporary file's name: the process that made it, for IERemoveStaleFileBuffers.
std::string LiveFileExtension() { return ".pixmora-" + std::to_string(::getpid()) + ".tmp"; }

// Folder, or when empty the folder of MakeTempFileName's names.
std::string BufferFolder(const std::string& Folder) { return Folder.empty() ? IEFileBufferFolder() : Folder; }

// Whether Grow more bytes on the disk of the file fd still leave the reserve free. A disk that
// cannot tell is left to the allocation itself.
bool LeavesDiskReserve(int fd, int64_t Grow) {
  struct statvfs v{};
  if (Grow <= 0 || ::fstatvfs(fd, &v) != 0) return true;
  const int64_t unit = int64_t(v.f_frsize ? v.f_frsize : v.f_bsize);
  const int64_t total = int64_t(v.f_blocks) * unit, available = int64_t(v.f_bavail) * unit;
  return Grow <= available - IEFileBufferDiskReserve(total);
}

} // namespace

int64_t IEFileBufferDiskReserve(int64_t DiskSize) {
  return std::min<int64_t>(int64_t(1) << 30, std::max<int64_t>(DiskSize, 0) / 20);
}

std::string IEFileBufferFolder() {
  const std::string dir = IEGlobalSettings()->TempPath();
  return dir.empty() ? GetTempDir() : dir;
}

int64_t IEFileBufferRoom(const std::string& Folder) {
  struct statvfs v{};
  if (::statvfs(NamePath(BufferFolder(Folder)).c_str(), &v) != 0) return -1;
  const int64_t unit = int64_t(v.f_frsize ? v.f_frsize : v.f_bsize);
  const int64_t total = int64_t(v.f_blocks) * unit, available = int64_t(v.f_bavail) * unit;
  return std::max<int64_t>(available - IEFileBufferDiskReserve(total), 0);
}

int32_t IERemoveStaleFileBuffers(const std::string& Folder) {
  const std::string dir = BufferFolder(Folder);
  static const std::regex stale(R"(.*-[0-9A-F]{8}\.pixmora-([0-9]{1,10})\.tmp)");
  int32_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(NamePath(dir), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::smatch m;
    if (!std::regex_match(name, m, stale)) continue;
    const long long pid = std::stoll(m[1].str());
    if (pid <= 0 || pid > INT_MAX || pid == ::getpid()) continue;
    // Only plain files of this user whose process is gone (another user's process answers
    // EPERM, a running one 0).
    struct stat st{};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

TIEFileBuffer::TIEFileBuffer() = default;

TIEFileBuffer::~TIEFileBuffer() {
  try {
    DeAllocate();
  } catch (...) {
    // A failed write-back cannot be reported from here; the storage goes away regardless.
  }
}

int TIEFileBuffer::FileHandle() const {
  auto* file = dynamic_cast<TIETemporaryFileStream*>(fSimFile.get());
  return file ? file->Handle() : -1;
}

int64_t TIEFileBuffer::Size() const {
  return fSimFile ? fSimFile->Size() : 0;
}

void TIEFileBuffer::SetWarmAhead(int64_t Bytes) {
  fWarmAhead = Bytes;
  if (auto* mem = dynamic_cast<TMemoryStream*>(fSimFile.get())) mem->SetWarmAhead(Bytes);
}

bool TIEFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  try {
    if (IsAllocated()) DeAllocate();
    if (InSize < 0) return false;
    if (UseDisk) {
      auto file = TIETemporaryFileStream::CreateUnique(Descriptor, "", LiveFileExtension());
      fFileName = file->FileName();
      KeepLiveFile(fFileName);
      struct TForget {
        std::string& Name;
        bool Armed = true;
        ~TForget() {
          if (Armed) RemoveFile(Name);
        }
      } forget{fFileName};
      if (!LeavesDiskReserve(file->Handle(), InSize)) return false;
      file->SetSize(InSize);
      // Reserve the blocks now: a full disk must show here, not as a fault while writing pages.
      if (InSize > 0 && ::posix_fallocate(file->Handle(), 0, off_t(InSize)) != 0) return false;
      fSimFile = std::move(file);
      forget.Armed = false;
    } else {
      fFileName = MakeTempFileName(Descriptor, "", "");
      auto mem = std::make_unique<TMemoryStream>();
      mem->SetWarmAhead(fWarmAhead);
      mem->SetSize(InSize);
      fSimFile = std::move(mem);
    }
    return true;
  } catch (...) {
    fSimFile.reset();
    return false;
  }
}

void TIEFileBuffer::ReAllocateFile(int64_t NewSize) {
  if (!fSimFile) throw EIEException("File buffer not allocated");
  if (NewSize < 0) throw EIEException("Invalid file buffer size");
  const int64_t old = fSimFile->Size();
  const int fd = FileHandle();
  if (fd >= 0 && !LeavesDiskReserve(fd, NewSize - old))
    throw EIEException("Unable to extend the temporary file " + fFileName);
  DetachPastEnd(NewSize);
  fSimFile->SetSize(NewSize);
  // Cut short, memory storage gives back what it held past the new end (a file is cut already).
  if (auto* mem = dynamic_cast<TMemoryStream*>(fSimFile.get()); mem && NewSize < old) mem->ReleasePastEnd();
  if (fd >= 0 && NewSize > old && ::posix_fallocate(fd, off_t(old), off_t(NewSize - old)) != 0)
    throw EIEException("Unable to extend the temporary file " + fFileName);
}

void TIEFileBuffer::DeAllocate() {
  if (!fSimFile) return;
  try {
    UnMapAll();
  } catch (...) {
    fSimFile.reset();
    RemoveFile(fFileName);
    throw;
  }
  fSimFile.reset();
  RemoveFile(fFileName);
}

// Pages of the file itself: shared when written, private (changes dropped) when only read.
void* TIEFileBuffer::MapFilePages(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, TMapRecord& rec) {
  const int64_t start = InPos / PageSize() * PageSize();
  const size_t length = size_t(InPos - start + InSize);
  const bool writable = DataAccess.Contains(iedWrite);
  void* base = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, writable ? MAP_SHARED : MAP_PRIVATE,
                      FileHandle(), off_t(start));
  if (base == MAP_FAILED) return nullptr;
  rec.MapBase = base;
  rec.MapLength = length;
  rec.Block = static_cast<uint8_t*>(base) + (InPos - start);
  return rec.Block;
}

void* TIEFileBuffer::MapCopy(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, TMapRecord& rec) {
  void* block = IEAutoAlloc(false, InSize);
  if (!block) return nullptr;
  rec.Block = static_cast<uint8_t*>(block);
  if (fSimFile && DataAccess.Contains(iedRead) && InSize > 0) {
    int64_t got = 0;
    if (fSimFile->Seek(InPos, soBeginning) == InPos)
      got = std::max<int64_t>(fSimFile->Read(block, InSize), 0);
    std::memset(rec.Block + got, 0, size_t(InSize - got));
  }
  return block;
}

void* TIEFileBuffer::Map(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  return MapRegion(InPos, InSize, DataAccess, true);
}

void* TIEFileBuffer::MapAsCopy(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess) {
  return MapRegion(InPos, InSize, DataAccess, false);
}

void* TIEFileBuffer::MapRegion(int64_t InPos, int64_t InSize, TIEDataAccess DataAccess, bool FilePages) {
  if (InPos < 0 || InSize < 0 || InPos > INT64_MAX - InSize) return nullptr;
  TMapRecord rec;
  rec.Pos = InPos;
  rec.Size = InSize;
  rec.Access = DataAccess;
  void* block = nullptr;
  const bool inFile = FilePages && FileHandle() >= 0 && InSize > 0 && InPos + InSize <= fSimFile->Size();
  if (inFile) block = MapFilePages(InPos, InSize, DataAccess, rec);
  if (!block) block = MapCopy(InPos, InSize, DataAccess, rec);
  if (!block) return nullptr;
  fMapped.push_back(rec);
  return block;
}

void TIEFileBuffer::Release(TMapRecord& rec) {
  if (rec.MapBase) {
    ::munmap(rec.MapBase, rec.MapLength);
  } else {
    void* p = rec.Block;
    IEAutoFree(p);
  }
  rec.Block = nullptr;
  rec.MapBase = nullptr;
}

TIEFileBuffer::TMapRecord TIEFileBuffer::TakeRecord(void* ptr) {
  const auto it =
      std::find_if(fMapped.begin(), fMapped.end(), [ptr](const TMapRecord& r) { return r.Block == ptr; });
  if (it == fMapped.end()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, -1);
  TMapRecord rec = *it;
  fMapped.erase(it);
  return rec;
}

void TIEFileBuffer::Discard(void* ptr) {
  if (!ptr) return;
  TMapRecord rec = TakeRecord(ptr);
  Release(rec);
}

const void* TIEFileBuffer::MemoryAt(int64_t InPos, int64_t InSize) const {
  auto* mem = dynamic_cast<TCustomMemoryStream*>(fSimFile.get());
  if (!mem || !mem->Memory() || InPos < 0 || InSize < 0 || InPos > mem->Size() - InSize) return nullptr;
  return static_cast<const uint8_t*>(mem->Memory()) + InPos;
}

void TIEFileBuffer::UnMap(void* ptr) {
  if (!ptr) return;
  TMapRecord rec = TakeRecord(ptr);
  bool shortWrite = false;
  const bool isCopy = !rec.MapBase || rec.Detached;
  if (isCopy && fSimFile && rec.Access.Contains(iedWrite) && rec.Size > 0) {
    shortWrite =
        fSimFile->Seek(rec.Pos, soBeginning) != rec.Pos || fSimFile->Write(rec.Block, rec.Size) != rec.Size;
  }
  Release(rec);
  if (shortWrite) throw EIEException("Unable to write a mapped region back to " + fFileName);
}

void TIEFileBuffer::UnMapAll() {
  if (!fSimFile) return;
  while (!fMapped.empty())
    UnMap(fMapped.back().Block);
}

// File pages past a new, smaller end would fault when touched. Such regions keep their address
// and bytes but trade the file pages for private memory, so they behave like copies: written
// back on unmap when writable.
void TIEFileBuffer::DetachPastEnd(int64_t NewSize) {
  for (auto& rec : fMapped) {
    if (!rec.MapBase || rec.Detached || rec.Pos + rec.Size <= NewSize) continue;
    std::vector<uint8_t> keep(rec.MapLength);
    std::memcpy(keep.data(), rec.MapBase, rec.MapLength);
    void* again = ::mmap(rec.MapBase, rec.MapLength, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (again == MAP_FAILED) throw EIEException("Out of memory while resizing the file buffer");
    std::memcpy(rec.MapBase, keep.data(), rec.MapLength);
    rec.Detached = true;
  }
}

void TIEFileBuffer::CopyTo(TIEFileBuffer* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !IsAllocated() || !Dest->IsAllocated()) return;
  UnMapAll();
  Dest->UnMapAll();
  if (InSize <= 0) return;
  fSimFile->SetPosition(InPos);
  Dest->fSimFile->SetPosition(InPos);
  std::vector<uint8_t> block(size_t(std::min(InSize, kCopyBlock)));
  for (int64_t left = InSize; left > 0;) {
    const int64_t n = std::min<int64_t>(left, int64_t(block.size()));
    fSimFile->ReadBuffer(block.data(), n);
    Dest->fSimFile->WriteBuffer(block.data(), n);
    left -= n;
  }
}

void TIEFileBuffer::CopyTo(TStream* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !IsAllocated()) return;
  UnMapAll();
  if (InSize <= 0) return; // the stream copy would take 0 as "everything"
  fSimFile->SetPosition(InPos);
  CopyStreamWithProgress(Dest, fSimFile.get(), nullptr, {}, InSize);
}

void TIEFileBuffer::CopyFrom(int64_t DestPos, const void* Source, int64_t Size) {
  if (!fSimFile || Size <= 0) return;
  fSimFile->SetPosition(DestPos);
  fSimFile->WriteBuffer(Source, Size);
}
