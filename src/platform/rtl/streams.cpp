#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/rtl/safe_save.h"
#include "platform/rtl/threads.h"

namespace {

// One system call never moves more than this, so byte counts stay within ssize_t everywhere.
constexpr int64_t kMaxChunk = int64_t(1) << 30;
constexpr int64_t kCopyBlock = 1 << 20;

} // namespace

int64_t RtlMemoryStreamLimit() {
  static const int64_t limit = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return int64_t(1) << 40;
    return int64_t(pages) * int64_t(pageSize);
  }();
  return limit;
}

// ---- TStream ----

int64_t TStream::Size() {
  const int64_t pos = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::SetSize(int64_t) {}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count <= 0) return;
  if (Read(buffer, count) != count) throw EIEException("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count <= 0) return;
  if (Write(buffer, count) != count) throw EIEException("Stream write error");
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) {
  if (!source) throw EIEException("Stream read error");
  if (count <= 0) {
    source->SetPosition(0);
    count = source->Size();
  }
  std::vector<uint8_t> block(size_t(std::min(count, kCopyBlock)));
  int64_t left = count;
  while (left > 0) {
    const int64_t n = std::min<int64_t>(left, int64_t(block.size()));
    source->ReadBuffer(block.data(), n);
    WriteBuffer(block.data(), n);
    left -= n;
  }
  return count;
}

// ---- TCustomMemoryStream ----

void TCustomMemoryStream::SetPointer(void* ptr, int64_t size) {
  fMemory = static_cast<uint8_t*>(ptr);
  fSize = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || fPosition < 0 || fPosition >= fSize) return 0;
  const int64_t n = std::min(count, fSize - fPosition);
  std::memcpy(buffer, fMemory + fPosition, size_t(n));
  fPosition += n;
  return n;
}

int64_t TCustomMemoryStream::Write(const void*, int64_t) {
  return 0;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  switch (origin) {
  case soBeginning:
    base = 0;
    break;
  case soCurrent:
    base = fPosition;
    break;
  case soEnd:
    base = fSize;
    break;
  default:
    return fPosition;
  }
  // Saturate instead of overflowing on absurd offsets.
  if (offset > 0 && base > INT64_MAX - offset)
    fPosition = INT64_MAX;
  else if (offset < 0 && base < INT64_MIN - offset)
    fPosition = INT64_MIN;
  else
    fPosition = base + offset;
  return fPosition;
}

void TCustomMemoryStream::SaveToStream(TStream* stream) {
  if (fSize > 0) stream->WriteBuffer(fMemory, fSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  TIESafeSaveFile file(fileName);
  file.WriteAll(fMemory, fSize);
  file.Commit();
}

// ---- TMemoryStream ----

namespace {

// Blocks from this size on are mapped pages: they grow with mremap (no copy) and the kernel hands
// out zeroed pages, so neither growing nor SetSize has to fill them.
constexpr int64_t kMapFrom = int64_t(1) << 20;
constexpr int64_t kMinBlock = 64;

constexpr int64_t kHugePage = int64_t(2) << 20;
constexpr int64_t kMapWarmedFrom = int64_t(64) << 20;

// A fresh mapping of `size` bytes (a multiple of the huge page) that starts on a huge-page
// boundary, so that the kernel can back it with huge pages: a stream that grows by a thumbnail at
// a time would otherwise fault every 4 KB. Pages are backed only as they are touched.
// MAP_FAILED when it cannot be had.
void* MapAligned(int64_t size) {
  const size_t whole = size_t(size + kHugePage);
  void* raw = ::mmap(nullptr, whole, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return MAP_FAILED;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + uintptr_t(kHugePage) - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t end = aligned + uintptr_t(size);
  if (aligned > start) ::munmap(raw, aligned - start);
  if (start + whole > end) ::munmap(reinterpret_cast<void*>(end), start + whole - end);
#ifdef MADV_HUGEPAGE
  // The whole block at once: advising parts would split it in mappings that cannot move as one.
  ::madvise(reinterpret_cast<void*>(aligned), size_t(size), MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

// The size of the mapping for a block that must hold `want` bytes: whole huge pages, and at least
// kMapWarmedFrom for a stream warmed ahead, which then grows for a long while without a system
// call (the pages ahead are warmed where they will stay).
int64_t MappingFor(int64_t want, bool WarmedAhead) {
  if (WarmedAhead) want = std::max(want, std::min(kMapWarmedFrom, RtlMemoryStreamLimit()));
  return (want + kHugePage - 1) / kHugePage * kHugePage;
}

[[noreturn]] void RaiseStreamOutOfMemory() {
  throw EIEException("Out of memory while expanding memory stream");
}

} // namespace

TMemoryStream::TMemoryStream() = default;

TMemoryStream::~TMemoryStream() {
  fWarmer.reset(); // the warmer is done with the block
  if (fMapped)
    ::munmap(fBlock, size_t(fCapacity));
  else
    std::free(fBlock);
}

void TMemoryStream::Reserve(int64_t size) {
  if (size <= fCapacity) return;
  if (size > RtlMemoryStreamLimit()) RaiseStreamOutOfMemory();
  // Doubling keeps a stream written in small pieces linear; the limit caps the doubling only.
  int64_t want = std::max(size, kMinBlock);
  if (fCapacity <= RtlMemoryStreamLimit() / 2) want = std::max(want, fCapacity * 2);
  // A stream warmed ahead is mapped from its first byte: it is written at its end, where copies
  // from a smaller block and fresh pages would cost whoever writes.
  if (want >= kMapFrom || fWarmAhead > 0) {
    want = MappingFor(want, fWarmAhead > 0);
    void* p = MapAligned(want);
    if (p == MAP_FAILED) RaiseStreamOutOfMemory();
    if (fMapped) {
      // The pages move (no copy) to the start of the larger mapping, which they grow over, so the
      // block stays one mapping.
      if (fWarmer) fWarmer->Stop();
      if (::mremap(fBlock, size_t(fCapacity), size_t(want), MREMAP_MAYMOVE | MREMAP_FIXED, p) == MAP_FAILED) {
        // The pages cannot be moved (the block is more than one mapping): they are copied.
        std::memcpy(p, fBlock, size_t(std::min(fUsed, fCapacity)));
        ::munmap(fBlock, size_t(fCapacity));
      }
    } else {
      if (fUsed > 0) std::memcpy(p, fBlock, size_t(fUsed));
      std::free(fBlock);
    }
    fBlock = static_cast<uint8_t*>(p);
    fMapped = true;
  } else {
    void* p = std::realloc(fBlock, size_t(want));
    if (!p) RaiseStreamOutOfMemory();
    fBlock = static_cast<uint8_t*>(p);
    std::memset(fBlock + fCapacity, 0, size_t(want - fCapacity));
  }
  fCapacity = want;
}

void TMemoryStream::Resize(int64_t newSize) {
  const int64_t oldSize = Size();
  Reserve(newSize);
  // Bytes once written and then cut off are cleared again; beyond fUsed the block is still zero.
  if (newSize > oldSize && oldSize < fUsed)
    std::memset(fBlock + oldSize, 0, size_t(std::min(newSize, fUsed) - oldSize));
  fUsed = std::max(fUsed, newSize);
  SetPointer(newSize > 0 ? fBlock : nullptr, newSize);
  if (newSize > oldSize) WarmAhead();
}

void TMemoryStream::SetWarmAhead(int64_t bytes) {
  fWarmAhead = std::max<int64_t>(bytes, 0);
  WarmAhead();
}

void TMemoryStream::WarmAhead() {
  if (fWarmAhead <= 0 || !fMapped) return;
  // Only bytes past what was ever written: those were made present by the writing.
  const int64_t from = std::max({fWarmedTo, fUsed, Size()});
  const int64_t to = std::min(fCapacity, Size() + fWarmAhead);
  // Asked for in steps of a quarter: a stream growing by small writes starts few warmings.
  if (to - from < std::max<int64_t>(fWarmAhead / 4, 1)) return;
  if (!fWarmer) fWarmer = std::make_unique<TIEPageWarmer>();
  if (!fWarmer->Warm(fBlock + from, to - from)) return;
  fWarmedTo = to;
}

void TMemoryStream::ReleasePastEnd() {
  if (!fMapped) return;
  const int64_t page = ::sysconf(_SC_PAGESIZE);
  const int64_t from = (Size() + page - 1) / page * page;
  const int64_t to = std::min(fCapacity, std::max(fUsed, fWarmedTo));
  if (to <= from) return;
  // The warmer may be touching those pages: it lets go of them first.
  if (fWarmer) fWarmer->Stop();
  if (::madvise(fBlock + from, size_t(to - from), MADV_DONTNEED) != 0) return;
  // Everything from there on is zero again, and no longer warmed.
  fUsed = std::min(fUsed, from);
  fWarmedTo = std::min(fWarmedTo, from);
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EIEException("Invalid stream size");
  Resize(newSize);
  if (fPosition > newSize) fPosition = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || fPosition < 0) return 0;
  if (fPosition > INT64_MAX - count) return 0;
  const int64_t end = fPosition + count;
  if (end > Size()) {
    Reserve(end);
    // Only a gap left by a seek past the end is cleared; the bytes written over are not.
    if (fPosition > Size()) Resize(fPosition);
    fUsed = std::max(fUsed, end);
    SetPointer(fBlock, end);
    WarmAhead();
  }
  std::memcpy(fBlock + fPosition, buffer, size_t(count));
  fPosition = end;
  return count;
}

void TMemoryStream::Clear() {
  fWarmer.reset();
  fWarmedTo = 0;
  if (fMapped)
    ::munmap(fBlock, size_t(fCapacity));
  else
    std::free(fBlock);
  fBlock = nullptr;
  fCapacity = fUsed = 0;
  fMapped = false;
  SetPointer(nullptr, 0);
  fPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream* stream) {
  stream->SetPosition(0);
  const int64_t count = stream->Size();
  SetSize(count);
  if (count > 0) stream->ReadBuffer(Memory(), count);
  fPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream fs(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

// ---- THandleStream ----

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || fHandle < 0) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t r = ::read(fHandle, p + done, size_t(std::min(count - done, kMaxChunk)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || fHandle < 0) return 0;
  const auto* p = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t r = ::write(fHandle, p + done, size_t(std::min(count - done, kMaxChunk)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += r;
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  switch (origin) {
  case soBeginning:
    whence = SEEK_SET;
    break;
  case soCurrent:
    whence = SEEK_CUR;
    break;
  case soEnd:
    whence = SEEK_END;
    break;
  default:
    return ::lseek(fHandle, 0, SEEK_CUR);
  }
  return ::lseek(fHandle, off_t(offset), whence);
}

void THandleStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EIEException("Invalid stream size");
  const int64_t pos = Position();
  if (::ftruncate(fHandle, off_t(newSize)) != 0)
    throw EIEException("Unable to set the stream size. " + RtlSysErrorMessage(errno));
  if (pos > newSize) Seek(newSize, soBeginning);
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& fileName, uint16_t mode)
    : THandleStream(-1), fFileName(fileName) {
  fHandle = RtlFileOpen(fileName, mode);
  if (fHandle < 0) {
    const int err = errno;
    const char* what = mode == fmCreate ? "Cannot create file" : "Cannot open file";
    throw EIEException(std::string(what) + " \"" + RtlExpandFileName(fileName) + "\". " +
                       RtlSysErrorMessage(err));
  }
}

TFileStream::~TFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

// ---- helpers ----

int RtlFileOpen(const std::string& fileName, uint16_t mode) {
  const auto path = std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(fileName.data()), fileName.size()));
  if ((mode & 0xFF00) == fmCreate) return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int access = mode & 3;
  const int share = (mode & 0xF0) >> 4;
  if (access > 2 || share > 4) {
    errno = EINVAL;
    return -1;
  }
  static constexpr int kAccess[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int fd = ::open(path.c_str(), kAccess[access] | O_CLOEXEC);
  if (fd >= 0) {
    // A folder opens fine on POSIX but is no file to stream.
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      errno = EISDIR;
      return -1;
    }
  }
  return fd;
}

std::string RtlSysErrorMessage(int err) {
  char buf[256] = {};
  // GNU strerror_r may return a static string instead of filling buf.
  const char* text = strerror_r(err, buf, sizeof buf);
  return text ? std::string(text) : std::string(buf);
}

std::string RtlExpandFileName(const std::string& fileName) {
  std::error_code ec;
  const auto path = std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(fileName.data()), fileName.size()));
  const auto abs = std::filesystem::absolute(path, ec);
  if (ec) return fileName;
  const auto u8 = abs.lexically_normal().u8string();
  return std::string(reinterpret_cast<const char*>(u8.data()), u8.size());
}
