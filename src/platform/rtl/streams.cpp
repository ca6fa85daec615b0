#include "platform/rtl/streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>

#include "platform/rtl/safe_save.h"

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

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) throw EIEException("Invalid stream size");
  if (uint64_t(newSize) > fData.max_size() || newSize > RtlMemoryStreamLimit())
    throw EIEException("Out of memory while expanding memory stream");
  try {
    fData.resize(size_t(newSize));
  } catch (const std::bad_alloc&) {
    throw EIEException("Out of memory while expanding memory stream");
  } catch (const std::length_error&) {
    throw EIEException("Out of memory while expanding memory stream");
  }
  SetPointer(fData.empty() ? nullptr : fData.data(), newSize);
  if (fPosition > newSize) fPosition = newSize;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0 || fPosition < 0) return 0;
  if (fPosition > INT64_MAX - count) return 0;
  const int64_t end = fPosition + count;
  if (end > Size()) {
    const int64_t pos = fPosition;
    SetSize(end);
    fPosition = pos;
  }
  std::memcpy(static_cast<uint8_t*>(Memory()) + fPosition, buffer, size_t(count));
  fPosition = end;
  return count;
}

void TMemoryStream::Clear() {
  std::vector<uint8_t>().swap(fData);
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
