#pragma once
// Pieces the TVevozAdIO sources share: the per-operation progress record, the finish guard, a
// bounded view of a stream, the saver (from the runtime layer) and the stream header. The dispatch
// to workers is in components/io_dispatch.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/io_gif_cache.h"
#include "components/vevozad_io.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

// The progress record of one operation. The codec's abort flag is the operation's own, so that a
// codec never writes a flag another thread reads; an abort request of the component (WaitThreads
// with AbortAll) reaches it at the codec's next progress report, and Commit hands the codec's
// failure and its reason back to the component's Aborting and LastError.
struct TVevozAdIO::TIEOpProgress {
  explicit TIEOpProgress(TVevozAdIO* IO);
  TIEOpProgress(const TIEOpProgress&) = delete;
  TIEOpProgress& operator=(const TIEOpProgress&) = delete;
  // True when the codec failed or an abort was requested.
  bool Failed() const { return Flag || fIO->Aborting(); }
  void Commit() {
    if (!Flag) return;
    fIO->SetAborting(true);
    fIO->fLastError.Note(Reason.empty() ? std::string("The reader or writer stopped without a reason") : Reason);
  }

  bool Flag = false;
  std::string Reason;
  TProgressRec Rec;

private:
  TVevozAdIO* fIO;
};

// Sends the finish notification of an operation exactly once: Finish() on the normal path; when an
// exception leaves the frame, the destructor sets Aborting and sends it (a failure of the
// notification itself cannot be reported from there).
class TVevozAdIO::TIEFinishGuard {
public:
  TIEFinishGuard(TVevozAdIO* IO, TIEIOWorkType Kind) : fIO(IO), fKind(Kind) {}
  TIEFinishGuard(const TIEFinishGuard&) = delete;
  TIEFinishGuard& operator=(const TIEFinishGuard&) = delete;
  ~TIEFinishGuard();
  void Finish();
  void SetKind(TIEIOWorkType Kind) { fKind = Kind; }

private:
  // A load's parameters hold the form of the file read, not a choice of the caller.
  void MarkLoadedForm();
  TVevozAdIO* fIO;
  TIEIOWorkType fKind;
  bool fArmed = true;
};

// A read-only view of Length bytes of Source from Start; position 0 of the view is Start.
// Reading stops at the view's end; the source is positioned on every read.
class TIEStreamWindow : public TStream {
public:
  TIEStreamWindow(TStream* Source, int64_t Start, int64_t Length)
      : fSource(Source), fStart(Start), fLength(Length < 0 ? 0 : Length) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return fLength; }

private:
  TStream* fSource;
  int64_t fStart;
  int64_t fLength;
  int64_t fPosition = 0;
};

// Why a file cannot be read at all: the system's reason when it cannot be opened, or that it is
// empty. Empty when it opens and holds bytes.
std::string IEUnreadableFileReason(const std::string& FileName);

// Why detection found no format in a file: IEUnreadableFileReason, else that its format is unknown.
std::string IEUnknownFormatReason(const std::string& FileName);

// The optional 12-byte header before JPEG, TIFF and PCX data in streams: a 5-byte magic (the
// text and a zero byte), 3 padding bytes, the little-endian 32-bit size of the data that follow.
struct TIEStreamHeader {
  std::string Magic; // the first 5 bytes up to their first zero byte
  int64_t Start = 0; // position of the header
  int64_t Size = 0;  // the data size, clamped to the bytes that follow the header
};
// Reads a header at the stream's position; false (position restored) when fewer than 12 bytes remain.
bool IEReadStreamHeader(TStream* Stream, TIEStreamHeader& Header);
// Writes 12 placeholder bytes; returns their position.
int64_t IEBeginStreamHeader(TStream* Stream);
// Fills the header at Start with Magic and the size of everything written after it, and leaves
// the stream at the end of the data. Raises EIEException when the data do not fit 32 bits.
void IEEndStreamHeader(TStream* Stream, int64_t Start, const char* Magic);

// Archive items for both I/O components. An item is held in memory, so none may be larger than
// the largest image accepted, as RGBA (-1: no limit).
int64_t IEZipItemLimit();
// The item's format from its bytes, else from its path (Item left at position 0).
int32_t IEZipItemFormat(TStream* Item, const std::string& Path);
// The items of an extraction: one item, or all (std::nullopt) for -1; the first Count of a list
// (all for a Count below 0, none for 0; an index beyond Integer becomes -1, which fails).
TIEZipItems IEZipOneOrAll(int32_t FileIndex);
TIEZipItems IEZipListed(const std::vector<uint32_t>& FileIndexes, int32_t Count);
