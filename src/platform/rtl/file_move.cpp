#include "platform/rtl/file_move.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "platform/rtl/safe_save.h"

namespace fs = std::filesystem;

int IERenameNoReplace(const fs::path& From, const fs::path& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a hard link fails on an existing name just the same.
  if (::link(From.c_str(), To.c_str()) != 0) return -1;
  ::unlink(From.c_str());
  return 0;
}

namespace {

int RenameInto(const fs::path& From, const fs::path& To, bool Replace) {
  return Replace ? ::rename(From.c_str(), To.c_str()) : IERenameNoReplace(From, To);
}

// Flushes a file (or a folder's entries) to disk; 0 or the error number.
int SyncPath(const fs::path& Path, bool Folder) {
  const int fd = ::open(Path.c_str(), (Folder ? O_RDONLY | O_DIRECTORY : O_WRONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  const int r = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return r;
}

// Copies the bytes of Source into the open file To, a piece at a time, asking Progress after
// each; 0 or the error number (ECANCELED when Progress said stop). To gets Source's permission
// bits first.
int CopyInPieces(const fs::path& Source, int To, const TIECopyProgress& Progress, int64_t ChunkSize) {
  const int from = ::open(Source.c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return errno;
  struct stat st {};
  int err = ::fstat(from, &st) == 0 ? 0 : errno;
  if (err == 0 && ::fchmod(To, st.st_mode & 07777) != 0) err = errno;
  std::vector<char> piece(
      size_t(std::clamp<int64_t>(std::min<int64_t>(ChunkSize, st.st_size), 1, kIECopyPieceSize)));
  int64_t copied = 0;
  while (err == 0) {
    const ssize_t got = ::read(from, piece.data(), piece.size());
    if (got < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    if (got == 0) break;
    for (ssize_t done = 0; err == 0 && done < got;) {
      const ssize_t put = ::write(To, piece.data() + done, size_t(got - done));
      if (put >= 0)
        done += put;
      else if (errno != EINTR)
        err = errno;
    }
    copied += got;
    if (err == 0 && Progress && !Progress(copied)) err = ECANCELED;
  }
  ::close(from);
  return err;
}

} // namespace

// The copy goes to a temporary beside Target, which takes its place once it is complete and on
// disk.
int IECopyFileSafely(const fs::path& Source, const fs::path& Target, bool Replace, const TIECopyProgress& Progress,
                     int64_t ChunkSize) {
  // A long name is cut first, so the temporary's name still fits the file system.
  std::string temp = IETempNameBeside(Target.string(), ".pixmora-XXXXXX", NAME_MAX);
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno;
  const fs::path tempPath(temp);
  int err = CopyInPieces(Source, fd, Progress, ChunkSize);
  ::close(fd);
  if (!err) {
    std::error_code ec;
    const fs::file_time_type when = fs::last_write_time(Source, ec);
    if (!ec) fs::last_write_time(tempPath, when, ec);
    err = ec ? (ec.value() ? ec.value() : EIO) : SyncPath(tempPath, false);
  }
  if (err == 0 && RenameInto(tempPath, Target, Replace) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return err;
  }
  // The new name on disk too (a folder that cannot be opened for it is no error of the copy).
  SyncPath(Target.parent_path().empty() ? fs::path(".") : Target.parent_path(), true);
  return 0;
}

int IEMoveFile(const fs::path& Source, const fs::path& Target, bool Replace, const TIECopyProgress& Progress,
               int64_t ChunkSize) {
  if (RenameInto(Source, Target, Replace) == 0) return 0;
  if (errno != EXDEV) return errno;
  if (const int e = IECopyFileSafely(Source, Target, Replace, Progress, ChunkSize)) return e;
  return ::unlink(Source.c_str()) == 0 ? 0 : errno;
}
