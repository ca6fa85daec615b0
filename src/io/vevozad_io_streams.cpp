// The stream pieces of TVevozAdIO: a bounded view of a stream, the temporary-file save, and the
// 12-byte stream header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/endian.h"
#include "io/vevozad_io_internal.h"
#include "platform/rtl/errors.h"

// ---- TIEStreamWindow ----

int64_t TIEStreamWindow::Read(void* Buffer, int64_t Count) {
  // A spent or empty window reads as 0 bytes. This also covers a position that Seek left beyond
  // fLength.
  if (Count <= 0 || fPosition >= fLength) return 0;
  Count = std::min(Count, fLength - fPosition);
  // The source is repositioned before every read, since its own position may have moved between
  // calls; fPosition alone says where the window stands.
  fSource->Seek(fStart + fPosition, soBeginning);
  const int64_t n = fSource->Read(Buffer, Count);
  if (n > 0) fPosition += n;
  return n < 0 ? 0 : n;
}

int64_t TIEStreamWindow::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  if (Origin == soCurrent) base = fPosition;
  else if (Origin == soEnd) base = fLength;
  int64_t p = base + Offset;
  // Only the lower end is clamped: with fLength 100, Seek(-150, soEnd) gives 0, while Seek(20,
  // soEnd) gives 120, where Read returns 0.
  if (p < 0) p = 0;
  fPosition = p;
  return fPosition;
}

// ---- TIESafeSaveFile ----

namespace {

std::string SystemText(int err) {
  return RtlSysErrorMessage(err);
}

// Writing through a link replaces the file it points to, not the link.
std::string ResolveTarget(const std::string& FileName) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Paths are UTF-8 bytes, which is the native narrow form here.
  const fs::path p(FileName);
  if (fs::is_symlink(fs::symlink_status(p, ec))) {
    const fs::path t = fs::weakly_canonical(p, ec);
    if (!ec) return t.string();
  }
  return FileName;
}

} // namespace

// The temporary file is made beside the resolved target, so Commit's rename stays within one
// directory and replaces the target in a single step.
TIESafeSaveFile::TIESafeSaveFile(const std::string& FileName, bool CopyExisting) : fTarget(ResolveTarget(FileName)) {
  // Shared by all saves of the process, so two saves of one target get different names.
  static std::atomic<unsigned> counter{0};
  int err = 0;
  for (int attempt = 0; attempt < 100 && fHandle < 0; ++attempt) {
    fTemp = fTarget + ".~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fHandle = ::open(fTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    err = errno;
    // O_EXCL makes a taken name fail with EEXIST, which is worth another number; other errors
    // would only repeat.
    if (fHandle < 0 && err != EEXIST) break;
  }
  if (fHandle < 0)
    throw EIEException("Cannot create file \"" + RtlExpandFileName(FileName) + "\". " + SystemText(err));
  struct stat old {};
  const bool exists = ::stat(fTarget.c_str(), &old) == 0;
  // The new file takes over the old one's permission bits, as the rename would otherwise replace
  // them with the defaults. Failure here does not stop the save.
  if (exists) (void)::fchmod(fHandle, old.st_mode & 07777);
  fStream = std::make_unique<THandleStream>(fHandle);
  if (CopyExisting && exists) {
    try {
      TFileStream src(fTarget, fmOpenRead | fmShareDenyWrite);
      fStream->CopyFrom(&src, 0);
      fStream->SetPosition(0);
    } catch (...) {
      // A constructor that throws gets no destructor call, so the descriptor and the temporary
      // file are released here.
      Discard();
      throw;
    }
  }
}

TIESafeSaveFile::~TIESafeSaveFile() {
  Discard();
}

// Does nothing once fHandle is -1, so the destructor leaves a committed file alone.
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
  // Flushed before the rename, so the target's name does not pass to data still unwritten. The
  // first error is kept, and the close runs regardless.
  if (::fsync(fHandle) != 0) err = errno;
  if (::close(fHandle) != 0 && err == 0) err = errno;
  fHandle = -1;
  if (err == 0 && ::rename(fTemp.c_str(), fTarget.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(fTemp.c_str());
    throw EIEException("Cannot write file \"" + RtlExpandFileName(fTarget) + "\". " + SystemText(err));
  }
}

// ---- Stream header ----

bool IEReadStreamHeader(TStream* Stream, TIEStreamHeader& Header) {
  Header = TIEStreamHeader();
  Header.Start = Stream->Position();
  uint8_t b[12] = {};
  if (Stream->Read(b, 12) != 12) {
    // On a short read the caller finds the stream where it was.
    Stream->SetPosition(Header.Start);
    return false;
  }
  for (int i = 0; i < 5 && b[i] != 0; ++i)
    Header.Magic.push_back(char(b[i]));
  const int32_t size = int32_t(IEGetLE32(b + 8));
  // A size from the stream is never trusted beyond the bytes that are really there.
  const int64_t remaining = std::max<int64_t>(0, Stream->Size() - (Header.Start + 12));
  // With Start 100 in a stream of 150 bytes, 38 remain after the header: a stored 60 becomes 38,
  // and a negative size 0.
  Header.Size = std::clamp<int64_t>(size, 0, remaining);
  return true;
}

// Reserves the header with zeros; the returned position must go to IEEndStreamHeader once the data
// is written.
int64_t IEBeginStreamHeader(TStream* Stream) {
  const int64_t start = Stream->Position();
  const uint8_t zero[12] = {};
  Stream->WriteBuffer(zero, 12);
  return start;
}

void IEEndStreamHeader(TStream* Stream, int64_t Start, const char* Magic) {
  const int64_t end = Stream->Position();
  // Start 100 and end 612 give 500, the header itself not counted.
  const int64_t size = end - Start - 12;
  if (size < 0 || size > INT32_MAX) throw EIEException("Image data too large for a stream header");
  uint8_t b[12] = {};
  std::memcpy(b, Magic, std::min<size_t>(std::strlen(Magic), 4));
  IEPutLE32(b + 8, uint32_t(size));
  Stream->SetPosition(Start);
  Stream->WriteBuffer(b, 12);
  // Back to the end of the data, so later writes do not overwrite it.
  Stream->SetPosition(end);
}
