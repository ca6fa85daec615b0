#pragma once
// The imaging layer's own streams: files by UTF-8 name, self-deleting temporary files, a
// read-only view of a memory block, a stream that only counts, and a stream that hashes what is
// written to it. Also temporary file naming and a byte-sequence search.
#include <cstdint>
#include <memory>
#include <string>

#include "core/hash.h"
#include "platform/rtl/streams.h"

// A file opened or created by name. `Mode` is the 16-bit file-mode word: fmCreate (0xFF00, share
// bits may be added) creates or truncates (read and write); otherwise the low two bits choose the access (0
// read, 1 write, 2 both) and bits 4-7 the sharing (0-4, accepted and not enforced on this system). Raises
// EIEException "Cannot create file \"<full name>\". <reason>" or "Cannot open file \"<full name>\".
// <reason>"; nothing stays open after a failure.
class TIEWideFileStream : public THandleStream {
public:
  TIEWideFileStream(const std::string& FileName, uint16_t Mode);
  ~TIEWideFileStream() override;
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
};

// A scratch file created by name for reading and writing, mode 0600; the file is deleted when the
// stream is destroyed. The name must not exist yet (exclusive creation, links not followed).
// Raises EIEException "Unable to create <name>" on failure.
class TIETemporaryFileStream : public THandleStream {
public:
  explicit TIETemporaryFileStream(const std::string& FileName);
  // A new file under a random name from MakeTempFileName(prefix, path, extension), drawing again
  // when the name is taken meanwhile.
  static std::unique_ptr<TIETemporaryFileStream> CreateUnique(const std::string& prefix, const std::string& path,
                                                              const std::string& extension);
  ~TIETemporaryFileStream() override;
  const std::string& FileName() const { return FFileName; }

private:
  std::string FFileName;
};

// A read-only stream over a caller's memory block (not owned, must outlive the stream).
// Write writes nothing and returns 0; SetSize does nothing.
class TIEMemStream : public TCustomMemoryStream {
public:
  TIEMemStream(void* Ptr, int64_t Size) { SetPointer(Ptr, Size); }
  int64_t Write(const void*, int64_t) override { return 0; }
  void SetSize(int64_t) override {}
};

// Discards data and only tracks position and size, to measure what a serialisation produces.
// Read leaves the buffer untouched. Seek from the end goes back by |Offset| and never grows.
class TNulStream : public TStream {
public:
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fsize; }

private:
  void Advance(int64_t Count);
  int64_t fposition = 0;
  int64_t fsize = 0;
};

// Hashes what is written with an algorithm id (CALG_MD5, CALG_SHA1, CALG_SHA_256; only the low
// 16 bits count). A buffered stream also keeps a copy of everything written, which can be read,
// sought, saved and loaded; an unbuffered one hashes at once and raises EIEException on those.
// GetHash finishes the hash: afterwards adding data raises "Unable to add hash data" (so a
// buffered stream, which feeds its copy on each GetHash, answers only once; an unbuffered one
// repeats its answer).
class TIEHashStream : public TStream {
public:
  // Raises "Unable to create Crypto Hash" for an algorithm this program does not know.
  TIEHashStream(uint32_t algorithm, bool buffered);
  ~TIEHashStream() override;

  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  // The hash as lower-case hex, two digits per byte.
  std::string GetHash();
  void SaveToFile(const std::string& filename);
  void SaveToStream(TStream* Stream);
  // Replace the buffered copy by the content of the file / the whole stream.
  void LoadFromFile(const std::string& filename);
  void LoadFromStream(TStream* Stream);
  bool Buffered() const { return m_MemStream != nullptr; }

private:
  void AddHashData(const void* Buffer, int64_t Count);
  std::unique_ptr<TMemoryStream> m_MemStream;
  std::unique_ptr<TIEDigest> m_CryptHash;
  bool fFinished = false;
  std::string fDigest;
};

// An unused file name: path + prefix + "-" + 8 upper-case hex digits of a random value +
// extension, the prefix cut (at a UTF-8 character boundary) where the name would pass 255 bytes.
// Empty prefix: "~ietemp"; empty path: the setting TempPath, else the system's
// temporary folder (TMPDIR or /tmp, with a trailing "/"); empty extension: ".tmp". A given path
// is used as it is, so it must end with "/".
std::string MakeTempFileName(const std::string& prefix, const std::string& path,
                             const std::string& extension);

// From the stream's position, finds the first place below `limit` where `bytes` start and
// returns it, leaving the stream just after the match; -1 when there is none before `limit` or
// the end of the stream (the stream is then left at min(limit, end)). `bytes` must not be empty
// (EIEException).
int64_t IESearchInStream(TStream* Stream, const std::string& bytes, int64_t limit);

// File descriptor helpers: create/truncate a file for reading and writing, or open one with the
// file-mode word above. They return -1 on failure (errno set).
int IEFileCreateWide(const std::string& name);
int IEFileOpenWide(const std::string& name, uint16_t Mode);
