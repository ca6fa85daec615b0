// The stream form of the virtual image list: "VIRTUALIMAGELIST", version, count, 48-byte records
// and the data blocks back to back.
#include <algorithm>
#include <cstring>

#include "bitmap/virtual_image_list.h"
#include "bitmap/bitmap_storage_limits.h"
#include "core/checked_math.h"
#include "core/stream_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr char kMagic[] = "VIRTUALIMAGELIST";
constexpr int32_t kMagicLength = 16;
constexpr int64_t kCopyChunk = 1 << 20;

void PutRecord(uint8_t* p, const TIEVirtualImageRecord& r) {
  std::memset(p, 0, TIEVirtualImageList::RecordStreamSize);
  IEPutLE64(p, uint64_t(r.Position));
  IEPutLE64(p + 8, uint64_t(r.Size));
  // 16: the mapping address, 0 in a stream.
  p[20] = r.CheckedOut ? 1 : 0;
  p[21] = r.HasAlpha ? 1 : 0;
  p[22] = uint8_t((r.Access.Contains(iedRead) ? 1 : 0) | (r.Access.Contains(iedWrite) ? 2 : 0));
  IEPutLE32(p + 24, uint32_t(r.Width));
  IEPutLE32(p + 28, uint32_t(r.Height));
  IEPutLE32(p + 32, uint32_t(r.BitCount));
  p[36] = uint8_t(r.PixelFormat);
  IEPutLE32(p + 40, r.Identifier);
}

[[noreturn]] void Corrupt(int32_t Index, const std::string& What) {
  throw EIEException("Virtual image list stream is corrupt: image " + std::to_string(Index) + " " + What);
}

// A stored record, checked against what its own geometry needs. Loaded images are neither mapped
// nor checked out, whatever the stream says.
TIEVirtualImageRecord GetRecord(const uint8_t* p, int32_t Index) {
  TIEVirtualImageRecord r;
  r.Size = int64_t(IEGetLE64(p + 8));
  r.HasAlpha = p[21] != 0;
  r.Width = int32_t(IEGetLE32(p + 24));
  r.Height = int32_t(IEGetLE32(p + 28));
  r.BitCount = int32_t(IEGetLE32(p + 32));
  r.PixelFormat = TIEPixelFormat(p[36]);
  r.Identifier = IEGetLE32(p + 40);
  if (p[36] == 0 || p[36] >= IEPixelFormatCount)
    Corrupt(Index, "has an unknown pixel format " + std::to_string(p[36]));
  if (r.BitCount != IEBitsPerPixel(r.PixelFormat))
    Corrupt(Index, "has " + std::to_string(r.BitCount) + " bits for its pixel format");
  const int64_t need =
      TIEVirtualImageList::ImageDataSize(r.Width, r.Height, r.BitCount, r.PixelFormat, r.HasAlpha);
  if (need < 0)
    Corrupt(Index, "has an invalid size " + std::to_string(r.Width) + " x " + std::to_string(r.Height));
  if (need != r.Size)
    Corrupt(Index,
            "claims " + std::to_string(r.Size) + " bytes where its geometry needs " + std::to_string(need));
  return r;
}

// Percentage i of n, rounded to the nearest (halves away from zero).
int32_t Percent(int64_t i, int64_t n) {
  return n > 0 ? int32_t((i * 200 + n) / (2 * n)) : 0;
}

} // namespace

void TIEVirtualImageList::SaveToStream(TStream* Stream, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Stream) return;
  TLock lock(fLock);
  TakeOwnCopies(); // the stream holds every image's bytes
  UnMapAllImages(); // writable mappings reach the file first
  IESaveAnsiStringToStream(Stream, kMagic);
  const uint8_t version = 1;
  Stream->WriteBuffer(&version, 1);
  uint8_t count[4];
  IEPutLE32(count, uint32_t(fImageInfo.size()));
  Stream->WriteBuffer(count, 4);
  uint8_t rec[RecordStreamSize];
  for (const auto& r : fImageInfo) {
    PutRecord(rec, *r);
    Stream->WriteBuffer(rec, RecordStreamSize);
  }
  const int64_t n = int64_t(fImageInfo.size());
  int32_t last = -1;
  for (int64_t i = 0; i < n; ++i) {
    const int32_t per = Percent(i, n);
    if (OnProgress && per != last) OnProgress(Sender, per);
    last = per;
    const auto& r = *fImageInfo[size_t(i)];
    fmemmap->CopyTo(Stream, r.Position, r.Size);
  }
}

bool TIEVirtualImageList::LoadFromStream(TStream* Stream, const TIEProgressEvent& OnProgress,
                                         TObject* Sender) {
  if (!Stream) return false;
  // Anything but our magic is another stream: answered False, not an error.
  uint8_t head[4 + kMagicLength];
  if (Stream->Read(head, 4) != 4 || IEGetLE32(head) != uint32_t(kMagicLength)) return false;
  if (Stream->Read(head + 4, kMagicLength) != kMagicLength ||
      std::memcmp(head + 4, kMagic, kMagicLength) != 0)
    return false;
  uint8_t version = 0; // not checked: every version so far has this layout
  Stream->ReadBuffer(&version, 1);
  uint8_t countBytes[4];
  Stream->ReadBuffer(countBytes, 4);
  const int32_t count = int32_t(IEGetLE32(countBytes));
  if (count <= 0) return true;

  // The records, each checked against its geometry and the data against the bytes left, before the
  // store is touched. A stream that cannot tell its length is trusted only as far as it delivers.
  const int64_t left = IEStreamBytesLeft(Stream);
  if (left >= 0 && int64_t(count) * RecordStreamSize > left)
    throw EIEException("Virtual image list stream is corrupt: " + std::to_string(count) +
                       " images need more bytes than the stream has");
  std::vector<std::unique_ptr<TIEVirtualImageRecord>> records;
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    uint8_t rec[RecordStreamSize];
    Stream->ReadBuffer(rec, RecordStreamSize);
    auto r = std::make_unique<TIEVirtualImageRecord>(GetRecord(rec, i));
    r->Position = total; // back to back from 0
    if (!IETryAdd(total, r->Size, total)) Corrupt(i, "makes the data larger than 64 bits");
    records.push_back(std::move(r));
  }
  if (left >= 0 && total > left - int64_t(count) * RecordStreamSize)
    throw EIEException("Virtual image list stream is truncated: the images need " + std::to_string(total) +
                       " bytes of data");

  std::string descriptor;
  bool useDisk = false;
  {
    TLock lock(fLock);
    descriptor = fDescriptor;
    useDisk = fUseDisk && total + 1 > IEDefaultMinFileSize(); // as ResizeFile decides
  }
  // Into a new store: the current images stay until everything has been read.
  const int64_t finalSize = total + 1;
  auto store = std::make_unique<TIEFileBuffer>();
  int64_t storeSize = left >= 0 ? finalSize : std::min(finalSize, kCopyChunk);
  if (!store->AllocateFile(storeSize, descriptor, useDisk))
    throw EIEException("Unable to allocate the image list storage (" + descriptor + ")");
  std::vector<uint8_t> chunk(size_t(std::min(total, kCopyChunk)));
  int32_t last = -1;
  for (int64_t done = 0; done < total;) {
    const int64_t n = std::min<int64_t>(total - done, int64_t(chunk.size()));
    Stream->ReadBuffer(chunk.data(), n);
    if (done + n > storeSize) {
      storeSize = std::min(finalSize, std::max(storeSize * 2, done + n));
      store->ReAllocateFile(storeSize);
    }
    store->CopyFrom(done, chunk.data(), n);
    done += n;
    const int32_t per = Percent(done, total);
    if (OnProgress && per != last) OnProgress(Sender, per);
    last = per;
  }
  if (storeSize != finalSize) store->ReAllocateFile(finalSize);

  TLock lock(fLock);
  EndAllLoans();
  // Bitmaps checked out of the old images stay with their holders until released.
  for (auto& e : fBmpToRelease)
    e.Image = nullptr;
  UnMapAllImages();
  fImageInfo = std::move(records);
  fKnown.clear();
  for (const auto& r : fImageInfo)
    fKnown.insert(r.get());
  fFreeBlocks.clear();
  fmemmap = std::move(store); // the old storage file goes
  fSize = finalSize;
  fInsPos = total;
  fLastVImageSize = 0;
  return true;
}
