#include "bitmap/virtual_image_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "bitmap/bitmap_storage_limits.h"
#include "core/checked_math.h"
#include "core/dictionary.h"
#include "core/string_helpers.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// Images up to this size are mapped as copies of their bytes, not as the storage file's pages.
constexpr int64_t kCopyLimit = 1048576;
// Storage in memory kept present ahead of its end: some fifty thumbnails.
constexpr int64_t kWarmAhead = int64_t(2) << 20;

int64_t StoredRowLen(int32_t Width, int32_t Bits) {
  return (int64_t(Width) * Bits + 31) / 32 * 4;
}

// Offset of the alpha part (its Full byte) inside an image's data.
int64_t AlphaOffset(const TIEVirtualImageRecord& r) {
  return int64_t(r.Height) * StoredRowLen(r.Width, r.BitCount) + (r.PixelFormat == ie8p ? 768 : 0);
}

// Rows of a source are only read: a file-stored bitmap is then not written back row by row.
class TReadOnlyRows {
public:
  explicit TReadOnlyRows(TIEBaseBitmap* b) : fBitmap(b), fSaved(b->Access()) {
    b->SetAccess(TIEDataAccess{iedRead});
  }
  ~TReadOnlyRows() { fBitmap->SetAccess(fSaved); }
  TReadOnlyRows(const TReadOnlyRows&) = delete;
  TReadOnlyRows& operator=(const TReadOnlyRows&) = delete;

private:
  TIEBaseBitmap* fBitmap;
  TIEDataAccess fSaved;
};

// Writes the data block of r from src through Put(offset, bytes, count). src has r's geometry.
template <class TPut> void WriteImageData(const TIEVirtualImageRecord& r, TIEBaseBitmap* src, TPut&& Put) {
  TReadOnlyRows readOnly(src);
  const int64_t rowLen = StoredRowLen(r.Width, r.BitCount);
  const int64_t srcLen = std::min(rowLen, src->RowLen());
  std::vector<uint8_t> row; // made when a row needs padding or for the alpha rows
  int64_t off = 0;
  for (int32_t y = r.Height - 1; y >= 0; --y, off += rowLen) {
    // Rows as long as the stored ones go straight from the source; shorter ones get zero padding.
    if (srcLen == rowLen) {
      Put(off, src->GetScanLine(y), rowLen);
      continue;
    }
    if (row.empty()) row.assign(size_t(rowLen), 0);
    std::memcpy(row.data(), src->GetScanLine(y), size_t(srcLen));
    Put(off, row.data(), rowLen);
  }
  if (r.PixelFormat == ie8p) {
    uint8_t pal[768] = {};
    if (const TRGB* p = src->GetPaletteBuffer())
      std::memcpy(pal, p, size_t(std::clamp(src->GetPaletteLen(), 0, 256)) * 3);
    Put(off, pal, 768);
    off += 768;
  }
  if (!r.HasAlpha) return;
  auto* bmp = dynamic_cast<TIEBitmap*>(src);
  TIEBitmap* alpha = bmp ? bmp->AlphaChannelOpt() : nullptr;
  const uint8_t full = alpha ? uint8_t(alpha->Full() ? 1 : 0) : 1;
  Put(off, &full, 1);
  off += 1;
  const int64_t aLen = StoredRowLen(r.Width, 8);
  // An alpha row is longer than a pixel row of fewer than 8 bits.
  if (int64_t(row.size()) < aLen) row.resize(size_t(aLen));
  std::optional<TReadOnlyRows> alphaReadOnly;
  if (alpha) alphaReadOnly.emplace(alpha);
  for (int32_t y = r.Height - 1; y >= 0; --y, off += aLen) {
    // A channel of another size (it is adopted unchecked) is cut, or its missing part is opaque.
    std::fill(row.begin(), row.begin() + aLen, uint8_t(255));
    if (alpha && y < alpha->Height() && alpha->PixelFormat() == ie8g)
      std::memcpy(row.data(), alpha->GetScanLine(y),
                  size_t(std::min<int64_t>(aLen, std::min(alpha->RowLen(), int64_t(alpha->Width())))));
    Put(off, row.data(), aLen);
  }
}

} // namespace

// ---- Construction ----

TIEVirtualImageList::TIEVirtualImageList(const std::string& Descriptor, bool UseDisk)
    : TIEVirtualImageList(Descriptor, UseDisk, nullptr) {}

TIEVirtualImageList::TIEVirtualImageList(const std::string& Descriptor, bool UseDisk, TIEVirtualImageList* LockOf)
    : fUseDisk(UseDisk), fDescriptor(Descriptor),
      fLockShared(LockOf ? LockOf->fLockShared : std::make_shared<std::recursive_mutex>()), fLock(*fLockShared) {
  fSize = fAllocationBlock;
  if (!ResizeFile(fSize))
    throw EIEException("Unable to allocate the image list storage (" + Descriptor + ")");
}

TIEVirtualImageList::~TIEVirtualImageList() {
  try {
    FreeAll();
  } catch (...) {
    // A failed write-back cannot be reported from here; the storage goes away regardless.
  }
}

void TIEVirtualImageList::FreeAll() {
  TLock lock(fLock);
  EndAllLoans();
  fBmpToRelease.clear();
  fToDiscardList.clear();
  fImagesInMemory = 0;
  fImageInfo.clear();
  fKnown.clear();
  fFreeBlocks.clear();
  if (fmemmap) fmemmap->DeAllocate();
}

int32_t TIEVirtualImageList::ImageCount() {
  TLock lock(fLock);
  return int32_t(fImageInfo.size());
}

int32_t TIEVirtualImageList::MaxImagesInMemory() {
  TLock lock(fLock);
  return fMaxImagesInMemory;
}

void TIEVirtualImageList::SetMaxImagesInMemory(int32_t Value) {
  TLock lock(fLock);
  fMaxImagesInMemory = Value;
}

int64_t TIEVirtualImageList::StorageSize() {
  TLock lock(fLock);
  return fSize;
}
bool TIEVirtualImageList::StorageOnDisk() {
  TLock lock(fLock);
  return fmemmap && fmemmap->IsOnDisk();
}
int64_t TIEVirtualImageList::InsertPosition() {
  TLock lock(fLock);
  return fInsPos;
}
int64_t TIEVirtualImageList::AllocationBlock() {
  TLock lock(fLock);
  return fAllocationBlock;
}
int32_t TIEVirtualImageList::ImagesInMemory() {
  TLock lock(fLock);
  return fImagesInMemory;
}
bool TIEVirtualImageList::IsImageMapped(void* image) {
  TLock lock(fLock);
  const auto* r = Find(image);
  return r && r->Mapping;
}
int32_t TIEVirtualImageList::FreeBlockCount() {
  TLock lock(fLock);
  return int32_t(fFreeBlocks.size());
}
TIEVirtualFreeBlock TIEVirtualImageList::FreeBlock(int32_t index) {
  TLock lock(fLock);
  return index >= 0 && index < int32_t(fFreeBlocks.size()) ? fFreeBlocks[size_t(index)]
                                                           : TIEVirtualFreeBlock{};
}

int64_t TIEVirtualImageList::ImageDataSize(int32_t Width, int32_t Height, int32_t Bitcount,
                                           TIEPixelFormat PixelFormat, bool HasAlpha) {
  if (Width < 1 || Height < 1 || Bitcount < 1 || Bitcount > 64 || PixelFormat <= ieNull ||
      PixelFormat >= IEPixelFormatCount)
    return -1;
  // A row is below 2^35 bytes and an alpha row below 2^32: only the products can overflow.
  int64_t size = 0, alpha = 0;
  if (!IETryMul(int64_t(Height), StoredRowLen(Width, Bitcount), size)) return -1;
  if (PixelFormat == ie8p) size += 768;
  if (HasAlpha &&
      (!IETryMul(int64_t(Height), StoredRowLen(Width, 8), alpha) || !IETryAdd(size, alpha + 1, size)))
    return -1;
  return size;
}

// ---- Handles ----

TIEVirtualImageRecord* TIEVirtualImageList::Find(void* image) const {
  auto* r = static_cast<TIEVirtualImageRecord*>(image);
  return r && fKnown.count(r) ? r : nullptr;
}

TIEVirtualImageList::TCheckedOut* TIEVirtualImageList::CheckedOutOf(TIEVirtualImageRecord* r) {
  if (!r || !r->CheckedOut) return nullptr;
  for (auto& e : fBmpToRelease)
    if (e.Image == r) return &e;
  return nullptr;
}

int32_t TIEVirtualImageList::FindImageIndex(void* image) {
  TLock lock(fLock);
  for (size_t i = 0; i < fImageInfo.size(); ++i)
    if (fImageInfo[i].get() == image) return int32_t(i);
  return -1;
}

void* TIEVirtualImageList::GetImageFromIndex(int32_t index) {
  TLock lock(fLock);
  return index >= 0 && index < int32_t(fImageInfo.size()) ? fImageInfo[size_t(index)].get() : nullptr;
}

int64_t TIEVirtualImageList::GetImageFilePos(void* image) {
  TLock lock(fLock);
  const auto* r = Find(image);
  return r ? r->Position : 0;
}

void TIEVirtualImageList::SetImageIdentifier(void* image, const std::string& Value) {
  TLock lock(fLock);
  if (auto* r = Find(image)) r->Identifier = Value.empty() ? 0 : IEMurmurHash2(Value, IdentifierSeed);
}

void* TIEVirtualImageList::GetImageByIdentifier(const std::string& value) {
  if (value.empty()) return nullptr;
  const uint32_t hash = IEMurmurHash2(value, IdentifierSeed);
  TLock lock(fLock);
  for (auto& r : fImageInfo)
    if (r->Identifier == hash) return r.get();
  return nullptr;
}

// ---- Mapping ----

bool TIEVirtualImageList::MapImage(TIEVirtualImageRecord* r, TIEDataAccess Access) {
  TLock lock(fLock);
  if (r->Lender && !TakeOwnCopy(r)) return false;
  // A writable mapping holds the image's current bytes, so it serves reads as well.
  const bool serves = r->Access == Access || (!Access.Contains(iedWrite) && r->Access.Contains(iedWrite));
  if (r->Mapping && !serves) UnMapImage(r);
  if (r->Mapping) {
    auto it = std::find(fToDiscardList.begin(), fToDiscardList.end(), r);
    if (it != fToDiscardList.end()) std::rotate(it, it + 1, fToDiscardList.end());
    return true;
  }
  while (fImagesInMemory > fMaxImagesInMemory && !fToDiscardList.empty())
    UnMapImage(fToDiscardList.front());
  // Small images (thumbnails) are copied in and out rather than mapped: mapping the file's pages
  // costs a fault per page and a flush at unmapping, many times the copy, and pages written
  // through a mapping make the file slower to read back than pages written whole.
  void* p = r->Size <= kCopyLimit ? fmemmap->MapAsCopy(r->Position, r->Size, Access)
                                  : fmemmap->Map(r->Position, r->Size, Access);
  if (!p) return false;
  r->Mapping = p;
  r->Access = Access;
  ++fImagesInMemory;
  fToDiscardList.push_back(r);
  return true;
}

void TIEVirtualImageList::UnMapImage(TIEVirtualImageRecord* r, bool WriteBack) {
  TLock lock(fLock);
  if (!r->Mapping) return;
  void* p = r->Mapping;
  r->Mapping = nullptr;
  --fImagesInMemory;
  fToDiscardList.erase(std::remove(fToDiscardList.begin(), fToDiscardList.end(), r), fToDiscardList.end());
  if (WriteBack) fmemmap->UnMap(p);
  else fmemmap->Discard(p);
}

void TIEVirtualImageList::UnMapAllImages() {
  while (!fToDiscardList.empty())
    UnMapImage(fToDiscardList.back());
}

// ---- Space ----

// A store that fits where a bitmap of its size would stay in memory is kept there: a temporary
// file costs a write and a page fault per page of every image for nothing.
bool TIEVirtualImageList::ResizeFile(int64_t NewSize) {
  TLock lock(fLock);
  const bool onDisk = fUseDisk && NewSize > IEDefaultMinFileSize();
  if (!fmemmap) {
    fmemmap = std::make_unique<TIEFileBuffer>();
    // Pictures are added at the end of the storage, often by the painting thread: the pages
    // they will need are made present ahead of them.
    fmemmap->SetWarmAhead(kWarmAhead);
  }
  // Resizing in place keeps every mapping valid (copies live apart from the storage, file pages
  // stay mapped past a longer end, and a shorter one ends past every image): the mapped images
  // need not be written back and read again. The content stays, and with it the free room. Only
  // a move from memory into a file writes them back first (a file never goes back to memory).
  const bool inPlace = fmemmap->IsAllocated() && !(onDisk && !fmemmap->IsOnDisk());
  if (!inPlace) UnMapAllImages();
  if (!fmemmap->IsAllocated()) {
    fFreeBlocks.clear();
    return fmemmap->AllocateFile(NewSize, fDescriptor, onDisk);
  }
  if (onDisk && !fmemmap->IsOnDisk()) return MoveStorageToDisk(NewSize);
  try {
    fmemmap->ReAllocateFile(NewSize);
  } catch (const EIEException&) {
    return false;
  }
  return true;
}

// The storage grown to NewSize in a temporary file, its bytes copied over; false, the storage
// unchanged, when the file cannot be made.
bool TIEVirtualImageList::MoveStorageToDisk(int64_t NewSize) {
  auto file = std::make_unique<TIEFileBuffer>();
  if (!file->AllocateFile(NewSize, fDescriptor, true)) return false;
  try {
    fmemmap->CopyTo(file.get(), 0, std::min(fmemmap->Size(), NewSize));
  } catch (const EIEException&) {
    return false;
  }
  fmemmap = std::move(file);
  return true;
}

void TIEVirtualImageList::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount,
                                          int32_t ImageCount) {
  if (Width < 1 || Height < 1 || Bitcount < 1 || ImageCount < 1) return;
  int64_t more = 0;
  if (!IETryMul({StoredRowLen(Width, Bitcount), int64_t(Height), int64_t(ImageCount)}, more)) return;
  TLock lock(fLock);
  int64_t grown = 0;
  if (!IETryAdd(fSize, more, grown)) return;
  if (ResizeFile(grown))
    fSize = grown;
  else
    ResizeFile(fSize); // the storage stays as it was
}

// The free list stays in the order of the storage, neighbours that touch joined: room at the
// end of the used part is found at its end.
void TIEVirtualImageList::FreeRoom(int64_t Position, int64_t Size) {
  if (Size <= 0) return;
  auto it = std::lower_bound(fFreeBlocks.begin(), fFreeBlocks.end(), Position,
                             [](const TIEVirtualFreeBlock& b, int64_t p) { return b.Position < p; });
  it = fFreeBlocks.insert(it, TIEVirtualFreeBlock{Position, Size});
  auto next = it + 1;
  if (next != fFreeBlocks.end() && it->Position + it->Size == next->Position) {
    it->Size += next->Size;
    fFreeBlocks.erase(next);
  }
  if (it != fFreeBlocks.begin()) {
    auto prev = it - 1;
    if (prev->Position + prev->Size == it->Position) {
      prev->Size += it->Size;
      fFreeBlocks.erase(it);
    }
  }
}

void TIEVirtualImageList::ReleaseUnusedRoom() {
  // Free room at the end of the used part is no longer used.
  if (!fFreeBlocks.empty() && fFreeBlocks.back().Position + fFreeBlocks.back().Size == fInsPos) {
    fInsPos = fFreeBlocks.back().Position;
    fFreeBlocks.pop_back();
  }
  // The storage follows once it has more than two growth steps to spare, and keeps one: images
  // added and deleted by turns do not make it grow and shrink each time.
  int64_t keep = 0;
  if (!IETryAdd(fInsPos, fAllocationBlock, keep) || fSize - keep <= fAllocationBlock) return;
  if (ResizeFile(keep)) fSize = keep;
}

// Finds room for Size bytes: the first free block that fits, else the end of the used part
// (growing the file). False, nothing changed, when the file cannot grow.
bool TIEVirtualImageList::ReserveSpace(int64_t Size, int64_t& Position) {
  for (size_t i = 0; i < fFreeBlocks.size(); ++i) {
    auto& fb = fFreeBlocks[i];
    if (fb.Size < Size) continue;
    Position = fb.Position;
    if (fb.Size == Size) {
      fFreeBlocks.erase(fFreeBlocks.begin() + std::ptrdiff_t(i));
    } else {
      fb.Position += Size;
      fb.Size -= Size;
    }
    return true;
  }
  const int64_t oldBlock = fAllocationBlock, oldLast = fLastVImageSize;
  if (Size > fAllocationBlock && !IETryAdd(fLastVImageSize, Size, fAllocationBlock)) {
    fAllocationBlock = oldBlock;
    return false;
  }
  fLastVImageSize = Size;
  int64_t end = 0, grown = 0;
  const bool fits = IETryAdd(fInsPos, Size, end) && IETryAdd(fSize, fAllocationBlock, grown);
  if (!fits || end > fSize) {
    if (!fits || !ResizeFile(grown)) {
      fAllocationBlock = oldBlock;
      fLastVImageSize = oldLast;
      ResizeFile(fSize);
      return false;
    }
    fSize = grown;
  }
  Position = fInsPos;
  fInsPos += Size;
  return true;
}

TIEVirtualImageRecord* TIEVirtualImageList::AllocImage(int32_t Width, int32_t Height, int32_t Bitcount,
                                                       TIEPixelFormat PixelFormat, bool HasAlpha,
                                                       bool MapNow) {
  TLock lock(fLock);
  const int64_t size = ImageDataSize(Width, Height, Bitcount, PixelFormat, HasAlpha);
  if (size < 0) return nullptr;
  auto rec = std::make_unique<TIEVirtualImageRecord>();
  int64_t pos = 0;
  if (!ReserveSpace(size, pos)) return nullptr;
  rec->Position = pos;
  rec->Size = size;
  rec->HasAlpha = HasAlpha;
  rec->Width = Width;
  rec->Height = Height;
  rec->BitCount = Bitcount;
  rec->PixelFormat = PixelFormat;
  TIEVirtualImageRecord* r = rec.get();
  fImageInfo.push_back(std::move(rec));
  fKnown.insert(r);
  if (MapNow) MapImage(r, TIEDataAccess{iedWrite});
  return r;
}

// ---- Adding ----

void* TIEVirtualImageList::AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount,
                                         TIEPixelFormat PixelFormat, bool HasAlpha, bool MapNow) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = AllocImage(Width, Height, Bitcount, PixelFormat, HasAlpha, MapNow);
  // A writable copy starts as whatever the heap held: it must not reach the file or the caller.
  if (r && r->Mapping && (!fmemmap->IsOnDisk() || r->Size <= kCopyLimit)) std::memset(r->Mapping, 0, size_t(r->Size));
  return r;
}

void* TIEVirtualImageList::AddIEBitmapEx(TIEBaseBitmap* bitmap, bool Map) {
  if (!bitmap) return nullptr;
  auto* ie = dynamic_cast<TIEBitmap*>(bitmap);
  const bool alpha = ie && ie->HasAlphaChannel();
  TLock lock(fLock);
  TIEVirtualImageRecord* r =
      AllocImage(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha, Map);
  if (!r) return nullptr;
  if (Map) {
    if (!r->Mapping) return r;
    auto* dst = static_cast<uint8_t*>(r->Mapping);
    WriteImageData(*r, bitmap, [dst](int64_t off, const void* src, int64_t n) {
      std::memcpy(dst + off, src, size_t(n));
    });
  } else if (void* at = const_cast<void*>(fmemmap->MemoryAt(r->Position, r->Size))) {
    // Storage in memory: the rows go straight into it.
    auto* dst = static_cast<uint8_t*>(at);
    WriteImageData(*r, bitmap, [dst](int64_t off, const void* src, int64_t n) {
      std::memcpy(dst + off, src, size_t(n));
    });
  } else {
    TIEFileBuffer* file = fmemmap.get();
    const int64_t pos = r->Position;
    WriteImageData(*r, bitmap, [file, pos](int64_t off, const void* src, int64_t n) {
      file->CopyFrom(pos + off, src, n);
    });
  }
  return r;
}

void* TIEVirtualImageList::AddIEBitmap(TIEBaseBitmap* bitmap) {
  return AddIEBitmapEx(bitmap, true);
}

void* TIEVirtualImageList::AddIEBitmapNoMap(TIEBaseBitmap* bitmap) {
  return AddIEBitmapEx(bitmap, false);
}

void* TIEVirtualImageList::AddBitmap(TBitmap* bitmap) {
  if (!bitmap) return nullptr;
  TIEBitmap copy(bitmap);
  return AddIEBitmap(&copy);
}

void* TIEVirtualImageList::AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc,
                                         int32_t dysrc) {
  if (!bitmap) return nullptr;
  // Only what lies inside the bitmap can be copied.
  const int64_t x1 = std::max<int64_t>(xsrc, 0), y1 = std::max<int64_t>(ysrc, 0);
  const int64_t x2 = std::min<int64_t>(int64_t(xsrc) + dxsrc, bitmap->Width());
  const int64_t y2 = std::min<int64_t>(int64_t(ysrc) + dysrc, bitmap->Height());
  if (x2 <= x1 || y2 <= y1) return nullptr;
  const int32_t x = int32_t(x1), y = int32_t(y1), w = int32_t(x2 - x1), h = int32_t(y2 - y1);
  const TPixelFormat pf = bitmap->PixelFormat();
  if (pf != pf1bit && pf != pf8bit && pf != pf24bit) {
    // Other layouts go through a copy in a format the list stores.
    TIEBitmap copy(bitmap, TRect{x, y, x + w - 1, y + h - 1});
    return AddIEBitmap(&copy);
  }
  const int32_t bits = pf == pf1bit ? 1 : pf == pf8bit ? 8 : 24;
  const TIEPixelFormat iepf = pf == pf1bit ? ie1g : pf == pf8bit ? ie8p : ie24RGB;
  TLock lock(fLock);
  TIEVirtualImageRecord* r = AllocImage(w, h, bits, iepf, false, true);
  if (!r || !r->Mapping) return r;
  auto* dst = static_cast<uint8_t*>(r->Mapping);
  const int64_t rowLen = StoredRowLen(w, bits);
  std::memset(dst, 0, size_t(r->Size));
  for (int32_t row = y + h - 1, i = 0; row >= y; --row, ++i) {
    const auto* src = static_cast<const uint8_t*>(bitmap->ScanLine(row));
    uint8_t* out = dst + int64_t(i) * rowLen;
    if (bits == 1)
      _IECopyBits(out, src, 0, int32_t(bitmap->RowLength()), w, x);
    else
      std::memcpy(out, src + int64_t(x) * (bits / 8), size_t(int64_t(w) * (bits / 8)));
  }
  if (iepf == ie8p) {
    // The palette area holds the bitmap's colour table.
    TRGBQuad quads[256] = {};
    const int32_t n = bitmap->GetDIBColorTable(0, 256, quads);
    uint8_t* pal = dst + int64_t(h) * rowLen;
    for (int32_t i = 0; i < n; ++i) {
      pal[i * 3] = quads[i].rgbBlue;
      pal[i * 3 + 1] = quads[i].rgbGreen;
      pal[i * 3 + 2] = quads[i].rgbRed;
    }
  }
  return r;
}

// ---- Reading and writing back ----

bool TIEVirtualImageList::FillBitmap(TIEVirtualImageRecord* r, TIEBitmap* bitmap, bool KeepMatching) {
  if (!MapImage(r, TIEDataAccess{iedRead})) return false;
  const bool matches =
      bitmap->Width() == r->Width && bitmap->Height() == r->Height && bitmap->PixelFormat() == r->PixelFormat;
  if (!(KeepMatching && matches) && !bitmap->Allocate(r->Width, r->Height, r->PixelFormat)) return false;
  const auto* src = static_cast<const uint8_t*>(r->Mapping);
  const int64_t rowLen = StoredRowLen(r->Width, r->BitCount);
  const int64_t n = std::min(rowLen, bitmap->RowLen());
  for (int32_t y = r->Height - 1; y >= 0; --y, src += rowLen)
    std::memcpy(bitmap->GetScanLine(y), src, size_t(n));
  if (r->PixelFormat == ie8p) {
    if (TRGB* pal = bitmap->GetPaletteBuffer())
      std::memcpy(pal, src, size_t(std::clamp(bitmap->GetPaletteLen(), 0, 256)) * 3);
    src += 768;
  }
  if (!r->HasAlpha) {
    bitmap->RemoveAlphaChannel();
  } else {
    TIEBitmap* alpha = bitmap->AlphaChannel();
    const bool full = *src++ != 0;
    const int64_t aLen = StoredRowLen(r->Width, 8);
    const int64_t an = std::min(aLen, alpha->RowLen());
    for (int32_t y = r->Height - 1; y >= 0; --y, src += aLen)
      std::memcpy(alpha->GetScanLine(y), src, size_t(an));
    alpha->SetFull(full);
  }
  bitmap->Changed();
  return true;
}

void TIEVirtualImageList::CopyToIEBitmap(void* image, TIEBitmap* bitmap) {
  if (!bitmap) return;
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return;
  if (TCheckedOut* e = CheckedOutOf(r)) {
    bitmap->AssignEx(e->Bitmap.get(), false);
    return;
  }
  FillBitmap(r, bitmap, false);
}

void TIEVirtualImageList::CopyFromIEBitmap(void* image, TIEBitmap* bitmap) {
  if (!bitmap) return;
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return;
  const bool alpha = bitmap->HasAlphaChannel();
  const int64_t size =
      ImageDataSize(bitmap->Width(), bitmap->Height(), bitmap->BitCount(), bitmap->PixelFormat(), alpha);
  if (size < 0) return; // an empty bitmap cannot replace an image
  CallInLoans(r);
  ForgetLoan(r); // replaced here: the lent pixels are not needed (its Size of 0 asks for room)
  if (size != r->Size) {
    // New room; the old one is free for others (a borrowed image had none: its Size is 0).
    UnMapImage(r);
    int64_t pos = 0;
    if (!ReserveSpace(size, pos)) return;
    FreeRoom(r->Position, r->Size);
    r->Position = pos;
    r->Size = size;
  }
  // A changed pixel format of the same size (ie8g over ie24RGB's room...) is simply recorded.
  r->Width = bitmap->Width();
  r->Height = bitmap->Height();
  r->BitCount = bitmap->BitCount();
  r->PixelFormat = bitmap->PixelFormat();
  r->HasAlpha = alpha;
  if (!MapImage(r, TIEDataAccess{iedRead, iedWrite})) return;
  auto* dst = static_cast<uint8_t*>(r->Mapping);
  WriteImageData(*r, bitmap,
                 [dst](int64_t off, const void* src, int64_t n) { std::memcpy(dst + off, src, size_t(n)); });
}

TIEBitmap* TIEVirtualImageList::GetBitmap(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return nullptr;
  if (TCheckedOut* e = CheckedOutOf(r)) {
    ++e->Count;
    return e->Bitmap.get();
  }
  auto bmp = std::make_unique<TIEBitmap>();
  if (!FillBitmap(r, bmp.get(), true)) return nullptr;
  bmp->SetModified(false);
  TIEBitmap* result = bmp.get();
  fBmpToRelease.push_back(TCheckedOut{r, std::move(bmp), 1});
  r->CheckedOut = true;
  return result;
}

bool TIEVirtualImageList::ReadBitmap(void* image, const std::function<void(TIEBitmap*)>& Use) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return false;
  // Rows can be wrapped, the pixels' and the alpha channel's (each a block of rows of its own);
  // a palette lives apart in a bitmap. Lent pixels are the lender's stored ones (never a bitmap
  // checked out of it: its changes reach the lender's store only after the loan is called in).
  if (!CheckedOutOf(r) && r->PixelFormat != ie8p) {
    const void* bytes = r->Lender ? r->Lender->StoredBytes(r->Lent) : StoredBytes(r);
    TIEBitmap wrap;
    if (bytes) {
      wrap.EncapsulateMemory(const_cast<void*>(bytes), r->Width, r->Height, r->PixelFormat, false, ieboBOTTOMLEFT);
      bool whole = wrap.RowLen() == StoredRowLen(r->Width, r->BitCount);
      if (whole && r->HasAlpha) {
        // The alpha part: its Full byte, then its rows.
        auto* a = static_cast<uint8_t*>(const_cast<void*>(bytes)) + AlphaOffset(*r);
        auto alpha = std::make_unique<TIEBitmap>();
        alpha->EncapsulateMemory(a + 1, r->Width, r->Height, ie8g, false, ieboBOTTOMLEFT);
        whole = alpha->RowLen() == StoredRowLen(r->Width, 8);
        alpha->SetFull(*a != 0);
        wrap.ReplaceAlphaChannel(std::move(alpha));
        wrap.SetModified(false);
      }
      if (whole) {
        Use(&wrap);
        return true;
      }
    }
  }
  TIEBitmap* bmp = GetBitmap(image);
  if (!bmp) return false;
  struct TGiveBack {
    TIEVirtualImageList* List;
    TIEBitmap* Bitmap;
    ~TGiveBack() { List->ReleaseBitmap(Bitmap, false); }
  } giveBack{this, bmp};
  Use(bmp);
  return true;
}

void TIEVirtualImageList::ReleaseBitmap(TIEBitmap* bitmap, bool changed) {
  if (!bitmap) return;
  TLock lock(fLock);
  auto it = std::find_if(fBmpToRelease.begin(), fBmpToRelease.end(),
                         [bitmap](const TCheckedOut& e) { return e.Bitmap.get() == bitmap; });
  if (it == fBmpToRelease.end()) return;
  if (bitmap->Location() == ieTBitmap) bitmap->UpdateFromTBitmap();
  --it->Count;
  if (changed && it->Image) CopyFromIEBitmap(it->Image, bitmap);
  if (it->Count > 0) return;
  if (it->Image) it->Image->CheckedOut = false;
  fBmpToRelease.erase(it);
}

void TIEVirtualImageList::ReleaseBitmapByImage(void* image, bool changed) {
  TLock lock(fLock);
  if (TCheckedOut* e = CheckedOutOf(Find(image))) ReleaseBitmap(e->Bitmap.get(), changed);
}

void TIEVirtualImageList::Delete(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return;
  CallInLoans(r);
  if (r->Lender) ForgetLoan(r);
  else FreeRoom(r->Position, r->Size);
  RemoveRecord(r);
  if (!fImageInfo.empty()) ReleaseUnusedRoom();
}

void TIEVirtualImageList::RemoveRecord(TIEVirtualImageRecord* r) {
  // A bitmap a caller still holds lives on until its last release.
  if (TCheckedOut* e = CheckedOutOf(r)) e->Image = nullptr;
  UnMapImage(r, false);
  fKnown.erase(r);
  fImageInfo.erase(
      std::find_if(fImageInfo.begin(), fImageInfo.end(),
                   [r](const std::unique_ptr<TIEVirtualImageRecord>& p) { return p.get() == r; }));
  if (fImageInfo.empty()) {
    // An empty list starts over: its storage and growth step as when it was made, whatever
    // sizes it held.
    fFreeBlocks.clear();
    fAllocationBlock = DefaultAllocationBlock;
    fLastVImageSize = 0;
    fSize = fAllocationBlock;
    fInsPos = 0;
    ResizeFile(fSize);
  }
}

// ---- Queries ----

int32_t TIEVirtualImageList::GetImageWidth(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return 0;
  if (TCheckedOut* e = CheckedOutOf(r)) return e->Bitmap->Width();
  return r->Width;
}

int32_t TIEVirtualImageList::GetImageHeight(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return 0;
  if (TCheckedOut* e = CheckedOutOf(r)) return e->Bitmap->Height();
  return r->Height;
}

int32_t TIEVirtualImageList::GetImageBitCount(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return 0;
  if (TCheckedOut* e = CheckedOutOf(r)) return e->Bitmap->BitCount();
  return r->BitCount;
}

TIEPixelFormat TIEVirtualImageList::GetImagePixelFormat(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return ieNull;
  if (TCheckedOut* e = CheckedOutOf(r)) return e->Bitmap->PixelFormat();
  return r->PixelFormat;
}

void* TIEVirtualImageList::GetImageBits(void* image, TIEBitmapOrigin& origin) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return nullptr;
  if (TCheckedOut* e = CheckedOutOf(r)) {
    origin = e->Bitmap->Origin();
    return e->Bitmap->Memory();
  }
  CallInLoans(r); // the caller may write through the pointer
  if (!MapImage(r, TIEDataAccess{iedRead})) return nullptr;
  origin = ieboBOTTOMLEFT;
  return r->Mapping;
}

void* TIEVirtualImageList::GetImagePalette(void* image) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return nullptr;
  if (TCheckedOut* e = CheckedOutOf(r)) return e->Bitmap->GetPaletteBuffer();
  if (r->PixelFormat != ie8p) return nullptr; // no palette room in the data
  if (!MapImage(r, TIEDataAccess{iedRead})) return nullptr;
  return static_cast<uint8_t*>(r->Mapping) + int64_t(r->Height) * StoredRowLen(r->Width, r->BitCount);
}

void* TIEVirtualImageList::GetAlphaBits(void* image, TIEBitmapOrigin& origin) {
  TLock lock(fLock);
  TIEVirtualImageRecord* r = Find(image);
  if (!r) return nullptr;
  if (TCheckedOut* e = CheckedOutOf(r)) {
    TIEBitmap* alpha = e->Bitmap->AlphaChannelOpt();
    if (!alpha) return nullptr;
    origin = alpha->Origin();
    return alpha->Memory();
  }
  if (!r->HasAlpha) return nullptr;
  CallInLoans(r); // the caller may write through the pointer
  if (!MapImage(r, TIEDataAccess{iedRead})) return nullptr;
  auto* p = static_cast<uint8_t*>(r->Mapping) + AlphaOffset(*r);
  if (*p != 0) return nullptr; // fully opaque: nothing to blend
  origin = ieboBOTTOMLEFT;
  return p + 1;
}

// ---- Loans ----

const void* TIEVirtualImageList::StoredBytes(TIEVirtualImageRecord* r) {
  TLock lock(fLock);
  // A mapping holds the image's latest bytes; without one the storage's own are current.
  if (r->Mapping) return r->Mapping;
  if (const void* bytes = fmemmap->MemoryAt(r->Position, r->Size)) return bytes;
  return MapImage(r, TIEDataAccess{iedRead}) ? r->Mapping : nullptr;
}

void* TIEVirtualImageList::AddLoan(TIEVirtualImageList* Lender, void* image) {
  TLock lock(fLock);
  if (!Lender || Lender == this || &Lender->fLock != &fLock) return nullptr;
  TIEVirtualImageRecord* lent = Lender->Find(image);
  // A loan of a loan is one of the first lender's image.
  if (lent && lent->Lender) {
    Lender = lent->Lender;
    lent = lent->Lent;
  }
  if (!lent || Lender == this || lent->PixelFormat == ie8p || lent->CheckedOut) return nullptr;
  auto rec = std::make_unique<TIEVirtualImageRecord>();
  rec->HasAlpha = lent->HasAlpha;
  rec->Width = lent->Width;
  rec->Height = lent->Height;
  rec->BitCount = lent->BitCount;
  rec->PixelFormat = lent->PixelFormat;
  rec->Lender = Lender;
  rec->Lent = lent;
  TIEVirtualImageRecord* r = rec.get();
  fImageInfo.push_back(std::move(rec));
  fKnown.insert(r);
  ++lent->Loans;
  Lender->fLoansOut.push_back(TLoanOut{lent, this, r});
  return r;
}

bool TIEVirtualImageList::IsLoan(void* image) {
  TLock lock(fLock);
  const TIEVirtualImageRecord* r = Find(image);
  return r && r->Lender;
}

void TIEVirtualImageList::CallInLoans(TIEVirtualImageRecord* r) {
  if (r && r->Loans == 0) return;
  for (;;) {
    auto it = std::find_if(fLoansOut.begin(), fLoansOut.end(),
                           [r](const TLoanOut& l) { return !r || l.Image == r; });
    if (it == fLoansOut.end()) return;
    // The copy ends the loan: the entry goes.
    it->Borrower->TakeOwnCopy(it->Borrowed);
  }
}

void TIEVirtualImageList::ForgetLoan(TIEVirtualImageRecord* r) {
  if (!r->Lender) return;
  auto& out = r->Lender->fLoansOut;
  auto it = std::find_if(out.begin(), out.end(), [&](const TLoanOut& l) { return l.Borrowed == r && l.Borrower == this; });
  if (it != out.end()) out.erase(it);
  --r->Lent->Loans;
  r->Lender = nullptr;
  r->Lent = nullptr;
}

bool TIEVirtualImageList::TakeOwnCopy(TIEVirtualImageRecord* r) {
  TLock lock(fLock);
  TIEVirtualImageList* lender = r->Lender;
  TIEVirtualImageRecord* lent = r->Lent;
  const int64_t size = lent->Size;
  ForgetLoan(r);
  int64_t pos = 0;
  const void* bytes = nullptr;
  if (ReserveSpace(size, pos)) {
    r->Position = pos;
    r->Size = size;
    bytes = lender->StoredBytes(lent);
  }
  if (!bytes) {
    RemoveRecord(r);
    return false;
  }
  if (void* at = const_cast<void*>(fmemmap->MemoryAt(pos, size))) std::memcpy(at, bytes, size_t(size));
  else fmemmap->CopyFrom(pos, bytes, size);
  return true;
}

void TIEVirtualImageList::TakeOwnCopies() {
  std::vector<TIEVirtualImageRecord*> borrowed;
  for (auto& r : fImageInfo)
    if (r->Lender) borrowed.push_back(r.get());
  for (TIEVirtualImageRecord* r : borrowed) TakeOwnCopy(r);
}

void TIEVirtualImageList::EndAllLoans() {
  CallInLoans(nullptr);
  for (auto& r : fImageInfo) ForgetLoan(r.get());
}
