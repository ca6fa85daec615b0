#include "platform/rtl/safe_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

namespace fs = std::filesystem;

// Writing through a link replaces the file it points to, not the link.
std::string ResolveTarget(const std::string& FileName) {
  std::error_code ec;
  const fs::path p(FileName); // paths are UTF-8 bytes, the native narrow form here
  if (fs::is_symlink(fs::symlink_status(p, ec))) {
    const fs::path t = fs::weakly_canonical(p, ec);
    if (!ec) return t.string();
  }
  return FileName;
}

std::string FolderOf(const std::string& FileName) {
  const std::size_t slash = FileName.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : FileName.substr(0, slash);
}

// The longest file name the folder takes; NAME_MAX where the system does not say.
std::size_t NameMaxOf(const std::string& Folder) {
  const long n = ::pathconf(Folder.c_str(), _PC_NAME_MAX);
  return n > 0 && n <= NAME_MAX ? std::size_t(n) : std::size_t(NAME_MAX);
}

// A rename is only durable once the folder that holds the names is on the disk. File systems
// that cannot flush a folder are no reason to fail a save that has already happened.
void SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

} // namespace

std::string IEUtf8Prefix(const std::string& Text, std::size_t MaxBytes) {
  if (Text.size() <= MaxBytes) return Text;
  std::size_t n = MaxBytes;
  // Back off continuation bytes (10xxxxxx) so the cut falls before a character's lead byte.
  while (n > 0 && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80)
    --n;
  return Text.substr(0, n);
}

std::string IETempNameBeside(const std::string& Target, const std::string& Tag, std::size_t NameMax) {
  const std::size_t slash = Target.rfind('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = Target.substr(nameStart);
  const std::size_t room = NameMax > Tag.size() ? NameMax - Tag.size() : 0;
  return Target.substr(0, nameStart) + IEUtf8Prefix(name, room) + Tag;
}

TIESafeSaveFile::TIESafeSaveFile(const std::string& FileName, bool CopyExisting)
    : fTarget(ResolveTarget(FileName)) {
  if (FileName.empty()) throw EIEException("Cannot create a file without a name");
  static std::atomic<unsigned> counter{0};
  const std::size_t nameMax = NameMaxOf(FolderOf(fTarget));
  struct stat old {};
  const bool exists = ::stat(fTarget.c_str(), &old) == 0;
  int err = 0;
  for (int attempt = 0; attempt < 100 && fHandle < 0; ++attempt) {
    const std::string tag = ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fTemp = IETempNameBeside(fTarget, tag, nameMax);
    // Exclusive creation without following links: a name someone prepared is never written through.
    // A replacement starts private and only then gets the old file's bits, so the new contents
    // are never open to more users than the old file was.
    fHandle = ::open(fTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0666);
    err = errno;
    if (fHandle < 0 && err != EEXIST) break;
  }
  if (fHandle < 0) {
    fTemp.clear();
    throw EIEException("Cannot create file \"" + RtlExpandFileName(FileName) + "\". " +
                       RtlSysErrorMessage(err));
  }
  if (exists) (void)::fchmod(fHandle, old.st_mode & 07777);
  fStream = std::make_unique<THandleStream>(fHandle);
  if (CopyExisting && exists) {
    try {
      TFileStream src(fTarget, fmOpenRead | fmShareDenyWrite);
      fStream->CopyFrom(&src, 0);
      fStream->SetPosition(0);
    } catch (...) {
      Discard();
      throw;
    }
  }
}

TIESafeSaveFile::~TIESafeSaveFile() {
  Discard();
}

TStream* TIESafeSaveFile::Stream() {
  return fStream.get();
}

void TIESafeSaveFile::RaiseWriteError(int err) {
  Discard();
  throw EIEException("Cannot write file \"" + RtlExpandFileName(fTarget) + "\". " + RtlSysErrorMessage(err));
}

void TIESafeSaveFile::WriteAll(const void* Buffer, int64_t Count) {
  if (!fStream) throw EIEException("Cannot write file \"" + fTarget + "\": already closed");
  if (Count <= 0) return;
  errno = 0;
  if (fStream->Write(Buffer, Count) != Count) RaiseWriteError(errno != 0 ? errno : EIO);
}

void TIESafeSaveFile::Discard() {
  fStream.reset();
  if (fHandle >= 0) {
    ::close(fHandle);
    fHandle = -1;
    ::unlink(fTemp.c_str());
  }
}

void TIESafeSaveFile::Commit() {
  if (fHandle < 0) throw EIEException("Cannot write file \"" + fTarget + "\": already closed");
  fStream.reset();
  int err = 0;
  if (::fsync(fHandle) != 0) err = errno;
  if (::close(fHandle) != 0 && err == 0) err = errno;
  fHandle = -1;
  if (err == 0 && ::rename(fTemp.c_str(), fTarget.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(fTemp.c_str());
    throw EIEException("Cannot write file \"" + RtlExpandFileName(fTarget) + "\". " +
                       RtlSysErrorMessage(err));
  }
  SyncFolder(FolderOf(fTarget));
}
