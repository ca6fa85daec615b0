// TIEBitmap storage: where the pixels live (memory block, fragments, temporary file, TBitmap),
// allocation and release, adoption of the caller's memory or TBitmap, and row addressing.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/bitmap_storage_limits.h"
#include "bitmap/icc.h"
#include "core/assert.h"
#include "core/file_buffer.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

constexpr int64_t kBlockSlack = 128;           // over-allocation of a memory block
constexpr uintptr_t kBlockAlign = 64;          // alignment of the first pixel
constexpr int64_t kMinFragmentSize = 10485760; // fragments below 10 MB only on the first try
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

std::atomic<int64_t> gMaxBlockSize{0};

// Whether a single request of Size bytes may be tried at all: never more than the machine's
// memory (an over-committing allocator would hand it out and fail later, at first touch).
bool BlockSizeAllowed(int64_t Size) {
  const int64_t cap = gMaxBlockSize.load(std::memory_order_relaxed);
  if (cap > 0 && Size > cap) return false;
  const int64_t phys = IEGetPhysicalMemory();
  return phys <= 0 || Size <= phys;
}

// a * b, or -1 when it does not fit 64 bits (both non-negative).
int64_t CheckedMul(int64_t a, int64_t b) {
  if (a < 0 || b < 0) return -1;
  if (a != 0 && b > kInt64Max / a) return -1;
  return a * b;
}

} // namespace

void IESetBitmapMaxBlockSize(int64_t Size) {
  gMaxBlockSize.store(std::max<int64_t>(Size, 0));
}
int64_t IEBitmapMaxBlockSize() {
  return gMaxBlockSize.load();
}

// ---- Layout ----

void TIEBitmap::RecomputeLayout() {
  fBitCount = IEBitsPerPixel(fPixelFormat);
  fChannelCount = IEChannelsPerPixel(fPixelFormat);
  // TBitmap rows are always padded to 32 bits: a wider alignment would address past them.
  const int32_t align = fLocation == ieTBitmap ? 32 : fBitAlignment;
  fRowLen = BitmapRowLength(fWidth, fBitCount, align);
}

void TIEBitmap::UpdateRowAccess() {
  fDirectRows = false;
  fRow0 = nullptr;
  fRowStep = 0;
  if (fIsVirtual || fLocation != ieMemory || fFragmentsCount != 0 || !fMemory || fHeight < 1) return;
  if (fOrigin == ieboBOTTOMLEFT) {
    fRow0 = fMemory + int64_t(fHeight - 1) * fRowLen;
    fRowStep = -fRowLen;
  } else {
    fRow0 = fMemory;
    fRowStep = fRowLen;
  }
  fDirectRows = true;
}

uint8_t* TIEBitmap::MemoryRowAddress(int32_t r) const {
  if (fFragmentsCount > 0) {
    const int32_t frag = r / fRowsPerFragment;
    return static_cast<uint8_t*>(fFragments[size_t(frag)]) + int64_t(r % fRowsPerFragment) * fRowLen;
  }
  return fMemory + int64_t(fHeight - 1 - r) * fRowLen;
}

// ---- Memory blocks and fragments ----

bool TIEBitmap::AllocateMemoryBlock(int64_t Size) {
  if (Size > kInt64Max - kBlockSlack) return false;
  const int64_t request = Size + kBlockSlack;
  if (!BlockSizeAllowed(request)) return false;
  const bool clear = !fLeaveUncleared;
  void* block = nullptr;
  switch (fMemoryAllocator) {
  case iemaVCL:
    block = clear ? std::calloc(size_t(request), 1) : std::malloc(size_t(request));
    break;
  case iemaSystem:
    block = IEAutoAlloc(true, request, clear);
    break;
  default:
    block = IEAutoAlloc(false, request, clear);
    break;
  }
  if (!block) return false;
  // Before the first touch: faulting a large image in 4 KB pages costs more than filling it.
  IEAdviseHugePages(block, request);
  // Heap blocks come uninitialised; an image never shows old memory.
  if (clear && fMemoryAllocator != iemaVCL && fMemoryAllocator != iemaSystem && IEAutoAllocKind(block) == 0)
    std::memset(block, 0, size_t(request));
  fRealMemory = block;
  fRealMemoryAllocator = fMemoryAllocator;
  const uintptr_t addr = reinterpret_cast<uintptr_t>(block);
  fMemory = static_cast<uint8_t*>(block) + ((kBlockAlign - addr % kBlockAlign) % kBlockAlign);
  if (!clear) ClearOutsideRows(Size);
  return true;
}

// For a block left as it came: what the rows' writer does not reach (the alignment before the
// first row, the padding after each row's last pixel and the slack after the last row) is zero,
// as in a cleared block.
void TIEBitmap::ClearOutsideRows(int64_t Size) {
  auto* block = static_cast<uint8_t*>(fRealMemory);
  std::memset(block, 0, size_t(fMemory - block));
  std::memset(fMemory + Size, 0, size_t(block + Size + kBlockSlack - (fMemory + Size)));
  const int64_t used = (int64_t(fWidth) * fBitCount + 7) / 8;
  if (used >= fRowLen) return;
  for (int64_t r = 0; r < Size / fRowLen; ++r)
    std::memset(fMemory + r * fRowLen + used, 0, size_t(fRowLen - used));
}

void TIEBitmap::FreeMemoryBlock() {
  if (!fRealMemory) return;
  if (fRealMemoryAllocator == iemaVCL)
    std::free(fRealMemory);
  else
    IEAutoFree(fRealMemory);
  fRealMemory = nullptr;
  fMemory = nullptr;
}

void TIEBitmap::FreeFragments() {
  for (void*& f : fFragments)
    IEGlobalFree(f);
  fFragments.clear();
  fFragmentsCount = 0;
  fRowsPerFragment = 0;
}

// Splits the image into 4, 8, 16 ... blocks when one block cannot be had; fragments of less
// than 10 MB are tried only in the first round, and never more fragments than rows.
bool TIEBitmap::AllocateFragments() {
  FreeFragments();
  if (!IEGlobalSettings()->AutoFragmentBitmap()) return false;
  const int64_t phys = IEGetPhysicalMemory();
  const int64_t total = CheckedMul(fRowLen, fHeight);
  if (total < 0 || (phys > 0 && total > phys)) return false;
  for (int64_t n = 4;;) {
    const int64_t rows = (int64_t(fHeight) + n - 1) / n;
    const int64_t fragSize = CheckedMul(fRowLen, rows);
    if (fragSize < 0) return false;
    if (fragSize < kMinFragmentSize && n > 4) return false;
    std::vector<void*> frags(size_t(n), nullptr);
    bool ok = BlockSizeAllowed(fragSize);
    for (size_t i = 0; ok && i < frags.size(); ++i) {
      frags[i] = IEGlobalAlloc(fragSize);
      ok = frags[i] != nullptr;
    }
    if (ok) {
      fFragments = std::move(frags);
      fFragmentsCount = int32_t(n);
      fRowsPerFragment = int32_t(rows);
      return true;
    }
    for (void*& f : frags)
      IEGlobalFree(f);
    n *= 2;
    if (int64_t(fHeight) <= n) return false;
  }
}

// ---- The other stores ----

bool TIEBitmap::AllocateFileStore(int64_t Size) {
  return fMemMap->AllocateFile(Size, "IMG", true);
}

// Frees the TBitmap when it is ours; an encapsulated one is only forgotten.
void TIEBitmap::ReleaseTBitmap() {
  fIECanvas.reset();
  fBitmap = nullptr;
  fOwnedBitmap.reset();
}

void TIEBitmap::EnsureTBitmap() {
  if (fBitmap) return;
  fOwnedBitmap = std::make_unique<TBitmap>();
  fBitmap = fOwnedBitmap.get();
}

// The TBitmap's own format for an image format; ie16g is kept as ie8g. Raises for formats a
// TBitmap cannot hold.
void TIEBitmap::SetTBitmapFormatFor(TIEPixelFormat pf) {
  switch (pf) {
  case ie1g:
    fBitmap->SetPixelFormat(pf1bit);
    break;
  case ie8p:
  case ie8g:
    fBitmap->SetPixelFormat(pf8bit);
    break;
  case ie16g:
    fBitmap->SetPixelFormat(pf8bit);
    fPixelFormat = ie8g;
    RecomputeLayout();
    break;
  case ie24RGB:
    fBitmap->SetPixelFormat(pf24bit);
    break;
  case ie32RGB:
    fBitmap->SetPixelFormat(pf32bit);
    break;
  case ie32f:
    throw EIEException("ie32f pixel format not allowed when IEBitmap.Location=ieTBitmap");
  case ieCMYK:
    throw EIEException("ieCMYK pixel format not allowed when IEBitmap.Location=ieTBitmap");
  case ie48RGB:
    throw EIEException("ieRGB48 pixel format not allowed when IEBitmap.Location=ieTBitmap");
  case ieCIELab:
    throw EIEException("ieCIELab pixel format not allowed when IEBitmap.Location=ieTBitmap");
  default:
    break;
  }
}

bool TIEBitmap::AllocateTBitmapStore() {
  // Callers that resize in place come with the new sides only: the row length follows them.
  RecomputeLayout();
  const int64_t size = CheckedMul(fRowLen, fHeight);
  const int64_t phys = IEGetPhysicalMemory();
  if (size < 0 || (phys > 0 && size > phys)) return false;
  if (!fEncapsulatedFromTBitmap) EnsureTBitmap();
  try {
    fBitmap->SetSize(1, 1);
    fBitmap->SetPixelFormat(pfDevice);
    SetTBitmapFormatFor(fPixelFormat);
    fBitmap->SetSize(fWidth, fHeight);
    if (fPixelFormat == ie8g) _IESetGrayPalette(fBitmap);
    RebuildScanlineCache();
  } catch (...) {
    // Nothing half-made stays behind: the image reads 0 x 0.
    fBitmapScanlines.clear();
    if (fEncapsulatedFromTBitmap) {
      try {
        fBitmap->SetSize(0, 0);
      } catch (...) {
      }
    } else {
      ReleaseTBitmap();
    }
    return false;
  }
  return true;
}

void TIEBitmap::RebuildScanlineCache() {
  fBitmapScanlines.clear();
  if (!fBitmap) return;
  const int32_t h = fBitmap->Height();
  if (fBitmap->Width() < 1) return;
  if (h < 1) return;
  // A TBitmap's rows lie one row length apart, top row first: the first row's address (asking
  // for it also makes the pixels this bitmap's own) gives the others without a call per row.
  auto* first = static_cast<uint8_t*>(fBitmap->ScanLine(0));
  const int64_t stride = fBitmap->RowLength();
  fBitmapScanlines.resize(size_t(h));
  for (int32_t r = 0; r < h; ++r) fBitmapScanlines[size_t(r)] = first + int64_t(r) * stride;
}

// ---- Allocation ----

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  if (!fFullReallocate && ImageWidth == fWidth && ImageHeight == fHeight &&
      ImagePixelFormat == fPixelFormat) {
    // The storage is reused, but what is allocated is a new image: the old one's profile would
    // recolour it.
    if (fColorProfile) fColorProfile->Clear();
    Changed();
    return true;
  }
  fIECanvas.reset(); // a new image: its canvas starts afresh
  if (fLocation == ieTBitmap && fEncapsulatedFromTBitmap) {
    fAlphaChannel.reset(); // the caller's TBitmap stays and is resized
  } else {
    FreeImage(true);
  }
  return AllocateReleased(ImageWidth, ImageHeight, ImagePixelFormat);
}

// Storage for a bitmap whose old storage is gone (released, or moved out by a re-layout): the
// image's attributes, its colour profile among them, are left as they are.
bool TIEBitmap::AllocateReleased(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  fWidth = ImageWidth;
  fHeight = ImageHeight;
  fPixelFormat = ImagePixelFormat;
  const bool ok = AllocateBitmapStorage();
  if (!ok) {
    fWidth = fHeight = 0;
    fRowLen = 0;
  }
  UpdateRowAccess();
  fFullReallocate = false;
  Changed();
  return ok;
}

bool TIEBitmap::AllocateToWrite(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{fLeaveUncleared};
  fLeaveUncleared = true;
  return Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
}

void TIEBitmap::ClearRows(int32_t From) {
  for (int32_t y = std::max(From, 0); y < fHeight; ++y)
    std::memset(GetScanLine(y), 0, size_t(fRowLen));
}

bool TIEBitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha) {
  const bool ok = Allocate(ImageWidth, ImageHeight, ie24RGB);
  Fill(double(FillColor));
  if (FillColor == clNone)
    AlphaChannel()->Fill(0);
  else if (Alpha < 255)
    AlphaChannel()->Fill(double(Alpha));
  return ok;
}

bool TIEBitmap::AllocateBitmapStorage() {
  if (fWidth < 1 || fHeight < 1 || fPixelFormat == ieNull) return false;
  if (fPixelFormat == ie8p) fRGBPalette.resize(256);
  RecomputeLayout();
  if (fIsVirtual) {
    UpdateRowAccess();
    return true;
  }
  const int64_t size = CheckedMul(fRowLen, fHeight);
  if (size <= 0) return false;
  // Between memory and file the size alone decides.
  if (fLocation == ieFile && size <= fMinFileSize)
    fLocation = ieMemory;
  else if (fLocation == ieMemory && size > fMinFileSize)
    fLocation = ieFile;

  if (fLocation == ieFile && !AllocateFileStore(size)) fLocation = ieMemory;
  if (fLocation == ieMemory) {
    if (!AllocateMemoryBlock(size) && !AllocateFragments()) {
      if (!IEGlobalSettings()->AutoLocateOnDisk()) return false;
      fLocation = ieFile;
      if (!AllocateFileStore(size)) return false;
    }
  } else if (fLocation == ieTBitmap) {
    if (!AllocateTBitmapStore()) return false;
  }
  fFull = false;
  UpdateRowAccess();
  return true;
}

// ---- Adoption of the caller's pixels ----

void TIEBitmap::EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage) {
  fIECanvas.reset();
  if (DoFreeImage) FreeImage(true);
  if (!obj) return;
  TIEPixelFormat pf = fPixelFormat;
  switch (obj->PixelFormat()) {
  case pf1bit:
    pf = ie1g;
    break;
  case pf8bit:
    pf = ie8p;
    break;
  case pf24bit:
    pf = ie24RGB;
    break;
  case pf32bit:
    pf = ie32RGB;
    break;
  default:
    break;
  }
  if (obj == fBitmap && obj->Width() == fWidth && obj->Height() == fHeight && pf == fPixelFormat) return;
  if (obj != fBitmap) {
    UnMapAll();
    fMemMap->DeAllocate();
    if (!fEncapsulatedFromMemory) FreeMemoryBlock();
    FreeFragments();
    ReleaseTBitmap();
    fMemory = nullptr;
    fRealMemory = nullptr;
    fEncapsulatedFromMemory = false;
  }
  fWidth = obj->Width();
  fHeight = obj->Height();
  fPixelFormat = pf;
  if (pf == ie8p && obj->PixelFormat() == pf8bit) CopyPaletteFromTBitmap(obj, 256);
  fLocation = ieTBitmap;
  RecomputeLayout();
  fEncapsulatedFromTBitmap = true;
  fBitmap = obj;
  RebuildScanlineCache();
  UpdateRowAccess();
}

void TIEBitmap::EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight,
                                  TIEPixelFormat bmpPixelFormat, bool DoFreeImage, TIEBitmapOrigin Origin) {
  if (DoFreeImage) FreeImage(true);
  if (!mem) return;
  if (!DoFreeImage) {
    // What this bitmap held itself is released; adopting over it would leak it.
    UnMapAll();
    fMemMap->DeAllocate();
    if (!fEncapsulatedFromMemory) FreeMemoryBlock();
    FreeFragments();
    ReleaseTBitmap();
  }
  fWidth = bmpWidth;
  fHeight = bmpHeight;
  fPixelFormat = bmpPixelFormat;
  fLocation = ieMemory;
  RecomputeLayout();
  fEncapsulatedFromMemory = true;
  fEncapsulatedFromTBitmap = false;
  fMemory = static_cast<uint8_t*>(mem);
  fRealMemory = mem;
  fOrigin = Origin;
  if (bmpPixelFormat == ie8p) fRGBPalette.resize(256);
  fBitmapScanlines.clear();
  UpdateRowAccess();
}

// ---- Moving between stores ----

void TIEBitmap::SetLocation(TIELocation Value) {
  if (Value == fLocation || fIsVirtual) return;
  fFullReallocate = true;
  TIEBitmap temp;
  SwitchTo(&temp);
  fLocation = Value;
  AllocateReleased(temp.fWidth, temp.fHeight, temp.fPixelFormat);
  if (fLocation == temp.fLocation) {
    temp.SwitchTo(this);
    return;
  }
  CopyRowsFrom(&temp);
  fRGBPalette = temp.fRGBPalette;
  fPaletteUsed = temp.fPaletteUsed;
  SyncPaletteToTBitmap();
  fIsAlpha = temp.fIsAlpha;
  fAlphaChannel = std::move(temp.fAlphaChannel);
}

// Row by row, the first min(RowLen, Source RowLen) bytes of each common row.
void TIEBitmap::CopyRowsFrom(TIEBitmap* Source) {
  if (IsEmpty() || Source->IsEmpty()) return;
  const int64_t bytes = std::min(fRowLen, Source->fRowLen);
  const int32_t rows = std::min(fHeight, Source->fHeight);
  const TIEDataAccess srcAccess = Source->fAccess, dstAccess = fAccess;
  Source->fAccess = TIEDataAccess{iedRead};
  fAccess = TIEDataAccess{iedWrite};
  for (int32_t y = 0; y < rows; ++y)
    std::memcpy(GetScanLine(y), Source->GetScanLine(y), size_t(bytes));
  Source->fAccess = srcAccess;
  fAccess = dstAccess;
}

// ---- Row access ----

void TIEBitmap::UnMapAll() {
  UnMapWorkingRow();
  while (!fScanlinesToUnMapPtr.empty()) {
    void* p = fScanlinesToUnMapPtr.back();
    fScanlinesToUnMapPtr.pop_back();
    fScanlinesToUnMapRow.pop_back();
    fMemMap->UnMap(p);
  }
  fScanlinesToUnMapRow.clear();
}

void* TIEBitmap::GetScanLineSlow(int32_t Row) {
  const int32_t r = StoredRow(Row);
  if (fIsVirtual) return VirtualRow(r, 0, fWidth, true);
  switch (fLocation) {
  case ieMemory:
    if (!fMemory && fFragmentsCount == 0) return nullptr;
    return MemoryRowAddress(r);
  case ieFile:
    return FileRow(r);
  case ieTBitmap:
    if (r < 0 || size_t(r) >= fBitmapScanlines.size()) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Row);
    return fBitmapScanlines[size_t(r)];
  }
  return nullptr;
}

void* TIEBitmap::GetRow(int32_t Row) {
  if (fIsVirtual || fLocation != ieFile) return GetScanLine(Row);
  IE_ASSERT(Row >= 0 && Row < fHeight);
  const int32_t r = StoredRow(Row);
  UnMapWorkingRow();
  void* p = fMemMap->Map(int64_t(r) * fRowLen, fRowLen, fAccess);
  if (!p) throw EIEException("Unable to map row " + std::to_string(Row) + " of the image file");
  fScanlinesToUnMapPtr.push_back(p);
  fScanlinesToUnMapRow.push_back(r);
  return p;
}

void TIEBitmap::FreeRow(int32_t Row) {
  if (fIsVirtual || fLocation != ieFile) return;
  const int32_t r = StoredRow(Row);
  const auto it = std::find(fScanlinesToUnMapRow.begin(), fScanlinesToUnMapRow.end(), r);
  if (it == fScanlinesToUnMapRow.end()) return;
  const size_t i = size_t(it - fScanlinesToUnMapRow.begin());
  void* p = fScanlinesToUnMapPtr[i];
  fScanlinesToUnMapPtr.erase(fScanlinesToUnMapPtr.begin() + std::ptrdiff_t(i));
  fScanlinesToUnMapRow.erase(it);
  fMemMap->UnMap(p);
}

void* TIEBitmap::GetSegment(int32_t Row, int32_t Col, int32_t Width) {
  IE_ASSERT(Row >= 0 && Row < fHeight && Col >= 0 && Col < fWidth);
  if (!fIsVirtual) return static_cast<uint8_t*>(GetScanLine(Row)) + int64_t(fBitCount / 8) * Col;
  return VirtualRow(Row, Col, Width, false);
}

// A row of a virtual bitmap: the provider's segment, or the row buffer filled pixel by pixel.
uint8_t* TIEBitmap::VirtualRow(int32_t Row, int32_t Col, int32_t Count, bool OriginRule) {
  (void)OriginRule; // the caller has already applied the origin rule where it applies
  if (fVirtualBitmapProvider)
    return static_cast<uint8_t*>(fVirtualBitmapProvider->GetSegment(this, Row, Col, Count));
  if (!fOnRenderVirtualPixel) return nullptr;
  if (fRowLen <= 0) return nullptr;
  if (fVirtualBitmapRowBuffer.size() != size_t(fRowLen)) fVirtualBitmapRowBuffer.assign(size_t(fRowLen), 0);
  const int32_t step = fBitCount / 8;
  // Never past the buffer: a segment longer than a row is cut.
  if (step > 0) Count = int32_t(std::min<int64_t>(Count, fRowLen / step));
  uint8_t* p = fVirtualBitmapRowBuffer.data();
  for (int32_t i = 0; i < Count; ++i, p += step)
    fOnRenderVirtualPixel(this, Col + i, p, Row);
  return fVirtualBitmapRowBuffer.data();
}
