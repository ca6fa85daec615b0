// DCX documents: a table of page offsets and the PCX pages.
#include <algorithm>
#include <vector>

#include "codecs/pcx.h"
#include "codecs/pcx_format.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// The pages' positions in the stream of the DCX at the stream's position, or false when it is
// none: the magic, a table ended by 0 (or full at 1024 entries) and every page inside the stream,
// past the magic. The table counts from the document's own start, which need not be the stream's.
bool ReadTable(TStream* S, std::vector<int64_t>& Offsets) {
  Offsets.clear();
  const int64_t start = S->Position();
  const int64_t size = S->Size();
  uint8_t b[4];
  if (S->Read(b, 4) != 4 || IEGetLE32(b) != kDCXMagic) return false;
  for (int32_t i = 0; i < kDCXMaxPages; ++i) {
    if (S->Read(b, 4) != 4) return false;
    const int64_t off = IEGetLE32(b);
    if (off == 0) return true;
    if (off < 4 || start + off >= size) return false;
    Offsets.push_back(start + off);
  }
  return true;
}

// A page runs from its offset to the next larger offset, or to the end of the stream.
int64_t PageSize(const std::vector<int64_t>& Offsets, size_t Page, int64_t StreamSize) {
  int64_t end = StreamSize;
  for (int64_t o : Offsets)
    if (o > Offsets[Page] && o < end) end = o;
  return end - Offsets[Page];
}

bool TableAt(TStream* S, std::vector<int64_t>& Offsets) {
  TIEStreamPositionGuard keep(S);
  try {
    return ReadTable(S, Offsets);
  } catch (const std::exception&) {
    return false;
  }
}

} // namespace

bool TryDCXStream(TStream* Stream) {
  if (!Stream) return false;
  std::vector<int64_t> offsets;
  try {
    return TableAt(Stream, offsets);
  } catch (const std::exception&) {
    return false;
  }
}

int32_t GetDCXImageCount(TStream* Stream) {
  if (!Stream) return 0;
  std::vector<int64_t> offsets;
  try {
    return TableAt(Stream, offsets) ? int32_t(offsets.size()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void ReadDCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool Preview, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  std::vector<int64_t> offsets;
  if (!Stream || !IOParams) {
    IEFail(Progress, "DCX: no stream or parameters");
    return;
  }
  if (!TryDCXStream(Stream)) {
    IEFail(Progress, "DCX: no DCX signature and page table");
    return;
  }
  try {
    TableAt(Stream, offsets);
    if (offsets.empty()) {
      IEFail(Progress, "DCX: the page table lists no page");
      return;
    }
    const int32_t n = int32_t(offsets.size());
    const int32_t index = std::clamp(IOParams->DCX_ImageIndex(), 0, n - 1);
    IOParams->SetDCX_ImageIndex(index);
    const int64_t size = Stream->Size();
    Stream->SetPosition(offsets[size_t(index)]);
    // The page's own reason, told as the document's.
    std::string page;
    TProgressRec sub = Progress;
    sub.Reason = &page;
    ReadPCXStream(Stream, Bitmap, IOParams,
                  {.Preview = Preview, .Progress = &sub, .Size = PageSize(offsets, size_t(index), size)});
    if (!page.empty()) IEFailReason(Progress, "DCX: page " + std::to_string(index) + ": " + page);
    IOParams->SetImageCount(n);
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("DCX", e.what()));
  }
}

void WriteDCXStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  bool& aborting = *Progress.Aborting;
  aborting = false;
  if (!Stream || !Bitmap || !IOParams) {
    IEFail(Progress, "DCX: there is no image to write");
    return;
  }
  try {
    std::vector<int64_t> offsets;
    const int64_t size = Stream->Size();
    if (size > 0) {
      // Page offsets are absolute: the document starts the stream.
      Stream->SetPosition(0);
      if (!TableAt(Stream, offsets)) {
        IEFail(Progress, "DCX: the stream to add a page to holds no DCX page table");
        return;
      }
    }
    const int64_t n = int64_t(offsets.size());
    const int64_t index = IOParams->DCX_ImageIndex();
    // A page that would not be inserted, or could not be found again in the table, is a failure.
    if (index < 0 || index > n || n >= kDCXMaxPages) {
      IEFail(Progress, "DCX: page " + std::to_string(index) + " cannot be inserted among " + std::to_string(n) +
                           " pages");
      return;
    }
    TMemoryStream doc;
    std::vector<uint8_t> table(size_t(4 * (n + 2)), 0);
    uint8_t magic[4];
    IEPutLE32(magic, kDCXMagic);
    doc.WriteBuffer(magic, 4);
    doc.WriteBuffer(table.data(), int64_t(table.size()));
    size_t entry = 0;
    for (int64_t i = 0;; ++i) {
      if (i == index) {
        IEPutLE32(&table[4 * entry++], uint32_t(doc.Position()));
        WritePCXStream(&doc, Bitmap, IOParams, Progress);
        if (aborting) return;
      }
      if (i == n) break;
      IEPutLE32(&table[4 * entry++], uint32_t(doc.Position()));
      Stream->SetPosition(offsets[size_t(i)]);
      doc.CopyFrom(Stream, PageSize(offsets, size_t(i), size));
    }
    if (doc.Size() > int64_t(UINT32_MAX)) {
      IEFail(Progress, "DCX: the document would exceed 4 GB");
      return;
    }
    doc.SetPosition(4);
    doc.WriteBuffer(table.data(), int64_t(table.size()));
    Stream->SetSize(0);
    Stream->SetPosition(0);
    doc.SetPosition(0);
    Stream->CopyFrom(&doc, doc.Size());
  } catch (const std::exception& e) {
    IEFail(Progress, IEFormatReason("DCX", e.what()));
  }
}
