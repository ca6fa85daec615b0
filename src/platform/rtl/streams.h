#pragma once
// Byte streams: the abstract stream, memory streams and file streams the imaging layer reads
// and writes through. Sizes and positions are 64-bit. Errors raise EIEException.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/object.h"

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// File open modes: fmCreate alone, or one access value combined with one share value.
// Share values are accepted and ignored (POSIX has no mandatory sharing).
enum : uint16_t {
  fmCreate = 0xFF00,
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareCompat = 0x0000,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyRead = 0x0030,
  fmShareDenyNone = 0x0040
};

// The abstract stream. A stream may be positioned past its end; reading there returns 0 bytes.
class TStream : public TObject {
public:
  // Reads up to `count` bytes into `buffer`; returns the bytes read (0 at the end, for count <= 0).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to `count` bytes; returns the bytes written (0 for count <= 0 or a read-only stream).
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position (-1 when the underlying file refuses).
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  // The size; the default measures by seeking to the end and back.
  virtual int64_t Size();
  // Changes the size; the base stream cannot and ignores it. Raises EIEException on failure.
  virtual void SetSize(int64_t newSize);

  // Exact transfers: raise EIEException "Stream read error" / "Stream write error" when fewer
  // than `count` bytes move.
  void ReadBuffer(void* buffer, int64_t count);
  void WriteBuffer(const void* buffer, int64_t count);

  // Copies `count` bytes from `source`'s position to this stream's position. A count of 0 or
  // less copies the whole source from its start. Returns the bytes copied; a short source
  // raises "Stream read error".
  int64_t CopyFrom(TStream* source, int64_t count);
};

// A stream over a block of memory it does not own; reads and seeks only.
class TCustomMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  // Writes nothing: a plain memory view is read-only.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return fSize; }

  // The first byte of the block (nullptr when empty); valid until the size changes.
  void* Memory() const { return fMemory; }
  // Writes the whole block to `stream` at its position.
  void SaveToStream(TStream* stream);
  // Writes the whole block to a new file named `fileName` (UTF-8).
  void SaveToFile(const std::string& fileName);

protected:
  void SetPointer(void* ptr, int64_t size);
  int64_t fPosition = 0;

private:
  uint8_t* fMemory = nullptr;
  int64_t fSize = 0;
};

// A growable in-memory stream that owns its bytes. The block grows by doubling; large blocks are
// mapped from the system, so they grow in place and their new bytes come zeroed for free.
class TIEPageWarmer;

class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream();
  ~TMemoryStream() override;

  int64_t Write(const void* buffer, int64_t count) override;
  // Keeps the first min(old, new) bytes; new bytes are zero. A position past the new end moves
  // to the end. Negative sizes and sizes above physical memory raise EIEException.
  void SetSize(int64_t newSize) override;
  // Frees the bytes: size and position 0.
  void Clear();
  // Replaces the content by the whole of `stream` (read from its start); position 0.
  void LoadFromStream(TStream* stream);
  // Replaces the content by the file's bytes; raises EIEException when it cannot be opened.
  void LoadFromFile(const std::string& fileName);
  // Keeps up to `bytes` past the end of a large block present, made so on a thread of the
  // stream's own: for a stream that grows at its end (0, the default: none).
  void SetWarmAhead(int64_t bytes);
  // Gives the whole pages of a large (mapped) block that lie past the end back to the system: a
  // stream cut short keeps holding what it once held otherwise. They read as zero when the stream
  // grows over them again. A small block is kept as it is.
  void ReleasePastEnd();

private:
  // Makes the block hold at least `size` bytes; the bytes it adds are zero. Raises EIEException
  // (the data kept) when the memory cannot be had.
  void Reserve(int64_t size);
  // Sets the size; bytes between the old end and `newSize` read as zero.
  void Resize(int64_t newSize);

  uint8_t* fBlock = nullptr;
  int64_t fCapacity = 0;
  // The block from here on has never held data, so it is still zero: growing over it needs no fill.
  int64_t fUsed = 0;
  bool fMapped = false;
  // Pages made present ahead of the end (TIEPageWarmer): how far ahead, and how far they have been
  // asked for.
  void WarmAhead();
  int64_t fWarmAhead = 0, fWarmedTo = 0;
  std::unique_ptr<TIEPageWarmer> fWarmer;
};

// A stream over an open POSIX file descriptor it does not own.
class THandleStream : public TStream {
public:
  explicit THandleStream(int handle) : fHandle(handle) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  // Truncates or extends the file; a position past the new end moves to the end.
  void SetSize(int64_t newSize) override;
  int Handle() const { return fHandle; }

protected:
  int fHandle = -1;
};

// A file opened by UTF-8 name. Owns its descriptor and closes it when destroyed.
class TFileStream : public THandleStream {
public:
  // `mode` is fmCreate (create or truncate, read and write) or fmOpenRead / fmOpenWrite /
  // fmOpenReadWrite combined with a share flag. Raises EIEException
  // "Cannot create file \"<full name>\". <system text>" or "Cannot open file ...".
  TFileStream(const std::string& fileName, uint16_t mode);
  ~TFileStream() override;
  const std::string& FileName() const { return fFileName; }

private:
  std::string fFileName;
};

// Opens `fileName` with the file-mode word above; returns -1 (errno set) on failure, also for an
// access value above 2 or a share value above 4. fmCreate creates or truncates the file.
int RtlFileOpen(const std::string& fileName, uint16_t mode);

// The largest block an in-memory buffer may grow to: the machine's physical memory. A size
// beyond it is a damaged count, and asking the allocator for it would only fail later and harder.
int64_t RtlMemoryStreamLimit();

// The system's text for an errno value.
std::string RtlSysErrorMessage(int err);

// The absolute form of a path, as shown in error messages.
std::string RtlExpandFileName(const std::string& fileName);
