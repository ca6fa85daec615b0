// Rows of file-stored TIEBitmaps.
//
// GetScanLine reads a band of rows from the temporary file into memory and hands out rows of
// it; a row handed out writable goes back to the file at the next row call, so the file always
// holds every row but the one in use. A sweep over the image thus costs a few large reads and
// one small write per row, instead of mapping and unmapping the file once per row.
//
// While rows obtained with GetRow are mapped, GetScanLine maps bands of the file instead (file
// pages shared with those rows), so that both kinds of pointer see the same bytes.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "bitmap/bitmap.h"
#include "core/file_buffer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int64_t kSweepBandBytes = 8 << 20;  // rows read at once while sweeping
constexpr int64_t kSpotBandBytes = 256 << 10; // rows read at once for any other access

// A stream that writes into a fixed block: the target of the file store's copies.
class TBlockStream : public TStream {
public:
  TBlockStream(uint8_t* block, int64_t size) : fBlock(block), fSize(size) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::clamp<int64_t>(count, 0, fSize - fPos);
    if (n > 0) std::memcpy(fBlock + fPos, buffer, size_t(n));
    fPos += n;
    return n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? fPos : fSize;
    fPos = std::clamp<int64_t>(base + offset, 0, fSize);
    return fPos;
  }
  int64_t Size() override { return fSize; }

private:
  uint8_t* fBlock;
  int64_t fSize;
  int64_t fPos = 0;
};

// The stored rows a band for row r covers: a large band when the access continues the last
// band (or starts at either end of the image), else a small one around r.
void ChooseBand(int32_t r, int32_t height, int64_t rowLen, int32_t lastFirst, int32_t lastRows,
                int32_t& first, int32_t& rows) {
  const int64_t len = std::max<int64_t>(rowLen, 1);
  const int32_t sweep = int32_t(std::clamp<int64_t>(kSweepBandBytes / len, 1, height));
  const bool up = (lastRows > 0 && r == lastFirst + lastRows) || r == 0;
  const bool down = (lastRows > 0 && r == lastFirst - 1) || r == height - 1;
  if (up) {
    first = r;
    rows = std::min(sweep, height - r);
  } else if (down) {
    first = std::max(0, r - sweep + 1);
    rows = r - first + 1;
  } else {
    const int32_t spot = int32_t(std::clamp<int64_t>(kSpotBandBytes / len, 1, height));
    first = r / spot * spot;
    rows = std::min(spot, height - first);
  }
}

} // namespace

void TIEBitmap::WriteBackPendingRow() {
  if (fBand.Pending < 0) return;
  const int32_t r = fBand.Pending;
  fBand.Pending = -1;
  fMemMap->CopyFrom(int64_t(r) * fRowLen, fBand.Buffer.data() + int64_t(r - fBand.First) * fRowLen, fRowLen);
}

void TIEBitmap::UnMapWorkingRow() {
  if (fBand.Rows > 0 || fBand.Pending >= 0) {
    fBand.LastFirst = fBand.First;
    fBand.LastRows = fBand.Rows;
    fBand.Rows = 0;
    WriteBackPendingRow();
  }
  if (!fWorkingMap) return;
  void* p = fWorkingMap;
  fWorkingMap = nullptr;
  fWindowFirst = fWindowRows = 0;
  fMemMap->UnMap(p);
}

uint8_t* TIEBitmap::FileRow(int32_t r) {
  if (!fScanlinesToUnMapPtr.empty()) return MappedFileRow(r);
  return BandFileRow(r);
}

uint8_t* TIEBitmap::BandFileRow(int32_t r) {
  WriteBackPendingRow();
  if (fWorkingMap) UnMapWorkingRow();
  const bool writable = fAccess.Contains(iedWrite);
  if (fBand.Rows > 0 && r >= fBand.First && r - fBand.First < fBand.Rows && fBand.Access == fAccess) {
    if (writable) fBand.Pending = r;
    return fBand.Buffer.data() + int64_t(r - fBand.First) * fRowLen;
  }
  // A band handed out under another Access may hold changes that were never meant to reach the
  // file: it is read again.
  if (fBand.Rows > 0) {
    fBand.LastFirst = fBand.First;
    fBand.LastRows = fBand.Rows;
    fBand.Rows = 0;
  }
  int32_t first = r, rows = 1;
  ChooseBand(r, fHeight, fRowLen, fBand.LastFirst, fBand.LastRows, first, rows);
  const int64_t bytes = int64_t(rows) * fRowLen;
  try {
    if (int64_t(fBand.Buffer.size()) < bytes) fBand.Buffer.resize(size_t(bytes));
  } catch (const std::bad_alloc&) {
    return MappedFileRow(r); // no room for a band: map the file instead
  }
  TBlockStream block(fBand.Buffer.data(), bytes);
  fMemMap->CopyTo(&block, int64_t(first) * fRowLen, bytes);
  fBand.First = first;
  fBand.Rows = rows;
  fBand.Access = fAccess;
  if (writable) fBand.Pending = r;
  return fBand.Buffer.data() + int64_t(r - first) * fRowLen;
}

uint8_t* TIEBitmap::MappedFileRow(int32_t r) {
  if (fWorkingMap && r >= fWindowFirst && r - fWindowFirst < fWindowRows && fWindowAccess == fAccess)
    return fWorkingMap + int64_t(r - fWindowFirst) * fRowLen;
  const int32_t lastFirst = fWindowRows > 0 ? fWindowFirst : fBand.LastFirst;
  const int32_t lastRows = fWindowRows > 0 ? fWindowRows : fBand.LastRows;
  UnMapWorkingRow();
  int32_t first = r, rows = 1;
  ChooseBand(r, fHeight, fRowLen, lastFirst, lastRows, first, rows);
  // Always read: should the store hand out a copy instead of file pages, rows the caller does
  // not write must go back unchanged.
  TIEDataAccess access = fAccess;
  access.Include(iedRead);
  void* p = fMemMap->Map(int64_t(first) * fRowLen, int64_t(rows) * fRowLen, access);
  if (!p) {
    first = r;
    rows = 1;
    p = fMemMap->Map(int64_t(r) * fRowLen, fRowLen, access);
  }
  if (!p) throw EIEException("Unable to map row " + std::to_string(r) + " of the image file");
  // Faulted in with one call rather than a fault a page; writable when the rows will be written.
  IEPopulatePages(p, int64_t(rows) * fRowLen, fAccess.Contains(iedWrite));
  fWorkingMap = static_cast<uint8_t*>(p);
  fWindowFirst = first;
  fWindowRows = rows;
  fWindowAccess = fAccess;
  return fWorkingMap + int64_t(r - first) * fRowLen;
}
