/*
 * Provides streams over files, self-deleting temporary files, a data-discarding sink and a message
 * digest, with helpers for temporary names and byte searches. The file streams own their
 * descriptor from constructor to destructor and report a failed open as an exception. The hash
 * stream works in one of two modes fixed at construction: unbuffered data goes straight into the
 * digest, while buffered data stays in memory, can be read, moved through, saved or loaded, and is
 * digested when the hash is requested. Temporary files are made by drawing a name that looks free
 * and then creating it exclusively, with a new draw on collision.
 */
#include "core/ie_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "core/settings.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"

namespace {

// Going through u8string makes the path treat the bytes as UTF-8, whatever the current locale.
std::filesystem::path U8Path(const std::string& name) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
}

// The error code is passed by value, so building the message cannot change which error is
// reported.
[[noreturn]] void RaiseFileError(const char* what, const std::string& name, int err) {
  throw EIEException(std::string(what) + " \"" + RtlExpandFileName(name) + "\". " + RtlSysErrorMessage(err));
}

} // namespace

// ---- file handles ----

int IEFileCreateWide(const std::string& name) {
  return RtlFileOpen(name, fmCreate);
}

int IEFileOpenWide(const std::string& name, uint16_t Mode) {
  // fmCreate is not an open mode: its access bits are 0 but it must not create here.
  if ((Mode & 0xFF00) == fmCreate) Mode = uint16_t(Mode & 0x00FF);
  return RtlFileOpen(name, Mode);
}

// ---- TIEWideFileStream ----

TIEWideFileStream::TIEWideFileStream(const std::string& FileName, uint16_t Mode)
    : THandleStream(-1), FFileName(FileName) {
  // Only the high byte decides between creating and opening; on creation the low bits of Mode are
  // not passed on.
  if ((Mode & 0xFF00) == fmCreate) {
    fHandle = IEFileCreateWide(FileName);
    if (fHandle < 0) RaiseFileError("Cannot create file", FileName, errno);
  } else {
    fHandle = IEFileOpenWide(FileName, Mode);
    if (fHandle < 0) RaiseFileError("Cannot open file", FileName, errno);
  }
}

TIEWideFileStream::~TIEWideFileStream() {
  if (fHandle >= 0) ::close(fHandle);
}

// ---- TIETemporaryFileStream ----

TIETemporaryFileStream::TIETemporaryFileStream(const std::string& FileName)
    : THandleStream(-1), FFileName(FileName) {
  // Exclusive creation and no link following: a name prepared by someone else in a shared
  // folder is refused instead of being truncated or followed.
  fHandle = ::open(U8Path(FileName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fHandle < 0) throw EIEException("Unable to create " + FileName);
}

std::unique_ptr<TIETemporaryFileStream> TIETemporaryFileStream::CreateUnique(const std::string& prefix,
                                                                             const std::string& path,
                                                                             const std::string& extension) {
  // Only a name collision (EEXIST) leads to another draw; other failures are rethrown at once.
  // Attempts count from 0, so the 101st collision in a row is rethrown too.
  for (int attempt = 0;; ++attempt) {
    const std::string name = MakeTempFileName(prefix, path, extension);
    try {
      return std::make_unique<TIETemporaryFileStream>(name);
    } catch (const EIEException&) {
      // Another process took the name between the check and the creation: draw again.
      if (errno != EEXIST || attempt >= 100) throw;
    }
  }
}

TIETemporaryFileStream::~TIETemporaryFileStream() {
  if (fHandle >= 0) {
    ::close(fHandle);
    // The error_code form keeps a failed removal, such as a file already deleted, from throwing
    // out of the destructor.
    std::error_code ec;
    std::filesystem::remove(U8Path(FFileName), ec);
  }
}

// ---- TNulStream ----

void TNulStream::Advance(int64_t Count) {
  // Count must not be negative, which the callers ensure. The comparison is arranged so that the
  // addition cannot overflow; the position stops at INT64_MAX instead. Moving past the end raises
  // the size.
  fposition = fposition > INT64_MAX - Count ? INT64_MAX : fposition + Count;
  if (fposition > fsize) fsize = fposition;
}

// Claims the full Count but leaves the buffer untouched, so callers must not use its contents.
// Reading also extends the size, just as writing does.
int64_t TNulStream::Read(void*, int64_t Count) {
  if (Count <= 0) return 0;
  Advance(Count);
  return Count;
}

int64_t TNulStream::Write(const void*, int64_t Count) {
  if (Count <= 0) return 0;
  Advance(Count);
  return Count;
}

// No data stands behind the position, so it may go past the end, which grows the size, or below
// zero, which leaves the size alone. An unknown origin just returns the current position.
int64_t TNulStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
  case soBeginning:
    fposition = Offset;
    if (fposition > fsize) fsize = fposition;
    break;
  case soCurrent:
    // Backward moves stop at INT64_MIN rather than overflowing.
    if (Offset >= 0)
      Advance(Offset);
    else
      fposition = fposition < INT64_MIN - Offset ? INT64_MIN : fposition + Offset;
    break;
  // Either sign of Offset moves back from the end: with size 100, both 10 and -10 give 90.
  case soEnd: {
    // |Offset| without overflow for the most negative value.
    const uint64_t back = Offset < 0 ? 0 - uint64_t(Offset) : uint64_t(Offset);
    fposition = int64_t(uint64_t(fsize) - back);
    break;
  }
  default:
    break;
  }
  return fposition;
}

// ---- TIEHashStream ----

TIEHashStream::TIEHashStream(uint32_t algorithm, bool buffered) {
  m_CryptHash = IECreateDigest(algorithm & 0xFFFF);
  if (!m_CryptHash) throw EIEException("Unable to create Crypto Hash");
  // The presence of m_MemStream is what the other methods test to tell the two modes apart.
  if (buffered) m_MemStream = std::make_unique<TMemoryStream>();
}

TIEHashStream::~TIEHashStream() = default;

void TIEHashStream::AddHashData(const void* Buffer, int64_t Count) {
  // Checked before Count, so even an empty addition raises once the hash has been taken.
  if (fFinished) throw EIEException("Unable to add hash data");
  if (Count > 0) m_CryptHash->Update(Buffer, size_t(Count));
}

// In buffered mode nothing is digested yet, so bytes overwritten after a Seek count only in their
// final form. Unbuffered, the data is consumed at once and a negative Count reports 0.
int64_t TIEHashStream::Write(const void* Buffer, int64_t Count) {
  if (m_MemStream) return m_MemStream->Write(Buffer, Count);
  AddHashData(Buffer, Count);
  return Count < 0 ? 0 : Count;
}

int64_t TIEHashStream::Read(void* Buffer, int64_t Count) {
  if (!m_MemStream) throw EIEException("Read error - Hash stream not buffered. Create a buffered stream!");
  return m_MemStream->Read(Buffer, Count);
}

int64_t TIEHashStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (!m_MemStream) throw EIEException("Seek error - Hash stream not buffered. Create a buffered stream!");
  return m_MemStream->Seek(Offset, Origin);
}

// Buffered content is digested here as a whole, regardless of the stream position. An unbuffered
// stream may be asked again and returns the stored text; a buffered one raises on a second call,
// because AddHashData refuses data after finishing.
std::string TIEHashStream::GetHash() {
  if (m_MemStream) AddHashData(m_MemStream->Memory(), m_MemStream->Size());
  if (!fFinished) {
    fFinished = true;
    fDigest = IEHexDigest(m_CryptHash->Final());
  }
  return fDigest;
}

void TIEHashStream::SaveToFile(const std::string& filename) {
  if (!m_MemStream) throw EIEException("Save error - Hash stream not buffered. Create a buffered stream!");
  TIESafeSaveFile file(filename);
  file.WriteAll(m_MemStream->Memory(), m_MemStream->Size());
  file.Commit();
}

void TIEHashStream::SaveToStream(TStream* Stream) {
  if (!m_MemStream) throw EIEException("Save error - Hash stream not buffered. Create a buffered stream!");
  m_MemStream->SaveToStream(Stream);
}

void TIEHashStream::LoadFromFile(const std::string& filename) {
  // Tested before opening the file, so an unbuffered stream gives this error even when the file
  // does not exist.
  if (!m_MemStream) throw EIEException("Load error - Hash stream not buffered. Create a buffered stream!");
  TIEWideFileStream fs(filename, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&fs);
}

void TIEHashStream::LoadFromStream(TStream* Stream) {
  if (!m_MemStream) throw EIEException("Load error - Hash stream not buffered. Create a buffered stream!");
  m_MemStream->LoadFromStream(Stream);
}

// ---- temporary names ----

namespace {

std::string SystemTempFolder() {
  std::string dir;
  if (const char* env = std::getenv("TMPDIR"); env && *env)
    dir = env;
  else
    dir = "/tmp";
  // MakeTempFileName appends the file name directly, so the folder must end in a slash.
  if (dir.back() != '/') dir += '/';
  return dir;
}

// One generator, seeded once, serves all threads; the lock is needed because drawing changes its
// state.
uint32_t RandomBelowMaxInt() {
  static std::mutex lock;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_int_distribution<uint32_t>(0, 2147483646u)(gen);
}

bool NameExists(const std::string& name) {
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a taken name. A failed
  // lookup counts as not existing.
  return std::filesystem::exists(std::filesystem::symlink_status(U8Path(name), ec));
}

} // namespace

// Builds names such as "/tmp/~ietemp-0012AB3F.tmp". A path given by the caller is used as it
// stands, so it needs its trailing slash. The name is only checked, not reserved; CreateUnique
// covers the gap by creating exclusively.
std::string MakeTempFileName(const std::string& prefix, const std::string& path,
                             const std::string& extension) {
  const std::string ext = extension.empty() ? ".tmp" : extension;
  // A prefix made from a long file name is cut so the name stays within the file system's limit.
  const size_t fixed = 1 + 8 + ext.size();
  // The dash, eight digits and extension are fixed: with NAME_MAX at 255 and ".tmp" they take 13
  // bytes, leaving 242 for the prefix.
  const std::string pre =
      IEUtf8Prefix(prefix.empty() ? "~ietemp" : prefix, NAME_MAX > fixed ? NAME_MAX - fixed : 0);
  std::string dir = path;
  if (dir.empty()) dir = IEGlobalSettings()->TempPath();
  if (dir.empty()) dir = SystemTempFolder();
  for (;;) {
    // Eight hex digits and the terminating zero; the largest draw prints as 7FFFFFFE.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%.8X", unsigned(RandomBelowMaxInt()));
    std::string name = dir + pre + "-" + hex + ext;
    if (!NameExists(name)) return name;
  }
}

// ---- search ----

int64_t IESearchInStream(TStream* Stream, const std::string& bytes, int64_t limit) {
  if (bytes.empty()) throw EIEException("IESearchInStream: nothing to search for");
  constexpr size_t kChunk = 65536;
  const size_t keep = bytes.size() - 1; // a match may straddle two chunks
  int64_t base = Stream->Position();    // stream position of window[0]
  // Returns without reading or moving the stream.
  if (base >= limit) return -1;
  std::vector<char> window;
  bool atEnd = false;
  // Each pass appends a chunk to the tail kept from the last one, with base staying the position
  // of window[0]. For a 4-byte pattern 3 bytes are kept: after a first full chunk base advances by
  // 65533.
  while (!atEnd) {
    const size_t old = window.size();
    window.resize(old + kChunk);
    const int64_t got = Stream->Read(window.data() + old, int64_t(kChunk));
    window.resize(old + size_t(std::max<int64_t>(got, 0)));
    // A short read is taken as the end of the stream; a negative result adds no bytes and ends the
    // loop as well.
    atEnd = got < int64_t(kChunk);
    const auto it = std::search(window.begin(), window.end(), bytes.begin(), bytes.end());
    if (it != window.end()) {
      const int64_t at = base + (it - window.begin());
      // The search finds the leftmost match, so if this one starts at or past limit, later ones do
      // too. A match starting before limit may extend beyond it.
      if (at >= limit) break;
      // Leaves the stream just behind the match, so a repeated call finds the next one that does
      // not overlap.
      Stream->SetPosition(at + int64_t(bytes.size()));
      return at;
    }
    // Every start left in the window beyond the kept tail is at or past limit: stop.
    if (window.size() > keep) {
      const size_t drop = window.size() - keep;
      base += int64_t(drop);
      window.erase(window.begin(), window.begin() + int64_t(drop));
    }
    if (base >= limit) break;
  }
  // Without a match the stream is left at limit or at the end of the data read, whichever comes
  // first, although whole chunks may have been read past limit.
  const int64_t readEnd = base + int64_t(window.size());
  Stream->SetPosition(std::min(limit, readEnd));
  return -1;
}
