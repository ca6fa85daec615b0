// TIEBitmap: construction, destruction, properties and change notification.
#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/bitmap_storage_limits.h"

#include <algorithm>
#include <utility>

#include "bitmap/icc.h"
#include "core/file_buffer.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

// Builds and empties TIEBitmap objects, keeps their size fields in step with an attached TBitmap,
// and copies palette, profile and display attributes between them. The constructors that take
// arguments run InitDefaults, then allocate, read or copy, and finally clear fModified so that a
// new bitmap counts as unchanged. Releasing goes through ReleaseStorage, which FreeImage extends
// by emptying the colour profile. Code here that changes the row length, the storage or the source
// of virtual rows ends with UpdateRowAccess, because GetScanLine takes its short path from the row
// fields.
int64_t IEDefaultMinFileSize() {
  const int64_t def = IEGlobalSettings()->DefMinFileSize();
  // Zero is a valid setting; only a negative one makes the limit follow from physical memory.
  if (def >= 0) return def;
  const int64_t phys = IEGetPhysicalMemory();
  if (phys <= 0) return 33554432;
  // About 91% of physical memory: 11 GiB gives a limit of 10 GiB.
  return static_cast<int64_t>(static_cast<long double>(phys) / 1.1L);
}

// ReleaseStorage calls fMemMap without a null test, so a storage in use must have one. Moving a
// storage away takes its fMemMap along; the source needs a fresh TIEBitmapStorage before it is
// used again.
TIEBitmapStorage::TIEBitmapStorage() : fMemMap(std::make_unique<TIEFileBuffer>()) {}
TIEBitmapStorage::~TIEBitmapStorage() = default;
TIEBitmapStorage::TIEBitmapStorage(TIEBitmapStorage&&) noexcept = default;
TIEBitmapStorage& TIEBitmapStorage::operator=(TIEBitmapStorage&&) noexcept = default;

void TIEBitmap::InitDefaults() {
  fMinFileSize = IEDefaultMinFileSize();
}

TIEBitmap::TIEBitmap() {
  InitDefaults();
}

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  InitDefaults();
  Allocate(ImageWidth, ImageHeight, ImagePixelFormat);
  fModified = false;
}

TIEBitmap::TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha) {
  InitDefaults();
  Allocate(ImageWidth, ImageHeight, FillColor, Alpha);
  fModified = false;
}

TIEBitmap::TIEBitmap(const std::string& FileName, TIOParams* IOParams) {
  InitDefaults();
  Read(FileName, IOParams, true);
  fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* image) {
  InitDefaults();
  Assign(image);
  fModified = false;
}

TIEBitmap::TIEBitmap(TIEBitmap* image, const TRect& Rect) {
  InitDefaults();
  // Both edges are inclusive, hence the + 1: Left 10 and Right 19 give 10 columns. The 64-bit
  // arithmetic keeps extreme coordinates from overflowing before the range test; an inverted or
  // oversized rectangle leaves the bitmap empty.
  const int64_t w = int64_t(Rect.Right) - Rect.Left + 1, h = int64_t(Rect.Bottom) - Rect.Top + 1;
  if (image && w >= 1 && h >= 1 && w <= INT32_MAX && h <= INT32_MAX) {
    Allocate(int32_t(w), int32_t(h), image->PixelFormat());
    image->CopyRectTo(this, Rect.Left, Rect.Top, 0, 0, fWidth, fHeight, true);
  }
  fModified = false;
}

TIEBitmap::TIEBitmap(TBitmap* image, const TRect& Rect) {
  InitDefaults();
  if (image) AssignRect(image, Rect, false);
  fModified = false;
}

TIEBitmap::TIEBitmap(TBitmap* image) {
  InitDefaults();
  if (image) Assign(image);
  fModified = false;
}

TIEBitmap::TIEBitmap(const void* Buffer, int64_t BufferSize, int32_t Format) {
  InitDefaults();
  Read(Buffer, BufferSize, Format, nullptr);
  fModified = false;
}

std::unique_ptr<TIEBitmap> TIEBitmap::CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                           TIELocation ImageLocation) {
  auto a = std::make_unique<TIEBitmap>();
  a->fIsAlpha = true;
  // The location must be set before Allocate, which chooses the kind of storage by it.
  a->fLocation = ImageLocation == ieTBitmap ? ieMemory : ImageLocation;
  a->Allocate(ImageWidth, ImageHeight, ie8g);
  a->Fill(255);
  a->fModified = false;
  return a;
}

TIEBitmap::~TIEBitmap() {
  try {
    // This comes before FreeImage because it needs the pixels. Each step has its own try block, so
    // a failed write-back still lets the storage be released.
    WriteBackROI();
  } catch (...) {
    // A failed write-back cannot be reported from a destructor; the original stays as it was.
  }
  try {
    FreeImage(true);
  } catch (...) {
  }
}

void TIEBitmap::FreeImage(bool freeAlpha) {
  ReleaseStorage(freeAlpha);
  if (fColorProfile) fColorProfile->Clear();
}

void TIEBitmap::ReleaseStorage(bool freeAlpha) {
  if (freeAlpha) fAlphaChannel.reset();
  fRGBPalette.clear();
  // Mapped rows are let go before the file store behind them is deallocated. The encapsulation
  // flags are reset only after the releases, since fEncapsulatedFromMemory decides whether the
  // block is freed or, being the caller's, merely forgotten. Pixel format, location and origin are
  // kept.
  UnMapAll();
  fBand = TIEFileRowBand();
  fMemMap->DeAllocate();
  if (!fEncapsulatedFromMemory) FreeMemoryBlock();
  ReleaseTBitmap();
  fBitmapScanlines.clear();
  FreeFragments();
  fMemory = nullptr;
  fRealMemory = nullptr;
  fWidth = fHeight = fBitCount = fChannelCount = 0;
  fRowLen = 0;
  fFull = false;
  fEncapsulatedFromMemory = false;
  fEncapsulatedFromTBitmap = false;
  fVirtualBitmapRowBuffer.clear();
  fVirtualBitmapRowBuffer.shrink_to_fit();
  // Comes last, when the memory pointers are already null: GetScanLine would otherwise go on using
  // fRow0 of the released block.
  UpdateRowAccess();
}

// ---- Property reads: TBitmap storage first follows its TBitmap ----

int32_t TIEBitmap::Width() const {
  // The TBitmap can change behind this object, so even a const read may rewrite the cached fields.
  // Code that reads fWidth and its fellows directly skips this update.
  if (fLocation == ieTBitmap) const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
  return fWidth;
}

int32_t TIEBitmap::Height() const {
  if (fLocation == ieTBitmap) const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
  return fHeight;
}

int32_t TIEBitmap::BitCount() const {
  if (fLocation == ieTBitmap) const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
  return fBitCount;
}

int32_t TIEBitmap::ChannelCount() const {
  if (fLocation == ieTBitmap) const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
  return fChannelCount;
}

TIEPixelFormat TIEBitmap::PixelFormat() const {
  if (fLocation == ieTBitmap) const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
  return fPixelFormat;
}

int64_t TIEBitmap::RowLen() const {
  if (fLocation == ieTBitmap) const_cast<TIEBitmap*>(this)->UpdateFromTBitmap();
  return fRowLen;
}

void TIEBitmap::SetRowLen(int64_t Value) {
  fRowLen = Value;
  UpdateRowAccess();
}

void TIEBitmap::SetMemoryAllocator(TIEMemoryAllocator Value) {
  // The image is discarded even when Value equals the current allocator.
  FreeImage(true);
  fMemoryAllocator = Value;
}

void* TIEBitmap::Memory() const {
  if (fLocation == ieTBitmap) {
    if (!fBitmap || fBitmapScanlines.empty()) return nullptr;
    // Rows of a TBitmap may run up or down in memory, so either the first or the last one has the
    // lowest address.
    return std::min(fBitmapScanlines.front(), fBitmapScanlines.back());
  }
  return fMemory;
}

// ---- Change notification ----

void TIEBitmap::Changed() {
  // Set before the handler runs, so the handler already sees Modified as true.
  fModified = true;
  if (OnChanged) OnChanged(this);
}

void TIEBitmap::SetModified(bool Value) {
  // Setting true notifies on each call, even when already modified; setting false is silent.
  if (Value)
    Changed();
  else
    fModified = false;
}

// ---- Virtual bitmaps ----

void TIEBitmap::SetOnRenderVirtualPixel(TIERenderVirtualPixel Value) {
  fOnRenderVirtualPixel = std::move(Value);
  UpdateIsVirtual();
  UpdateRowAccess();
}

void TIEBitmap::SetVirtualBitmapProvider(std::unique_ptr<TIEVirtualBitmapProvider> Value) {
  if (Value.get() != fVirtualBitmapProvider.get()) fVirtualBitmapProvider = std::move(Value);
  // The bitmap stays virtual after its provider is removed if a pixel callback is still set.
  UpdateIsVirtual();
  UpdateRowAccess();
}

// ---- Whole-image tests and attribute copies ----

bool TIEBitmap::SyncFull() {
  fFull = true;
  // Row padding is left out: 10 pixels of 24 bits test 30 bytes of a 32-byte row. An image without
  // rows comes out as full.
  const int64_t bytes = (int64_t(fWidth) * fBitCount + 7) / 8;
  for (int32_t y = 0; y < fHeight && fFull; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(GetScanLine(y));
    for (int64_t i = 0; i < bytes; ++i)
      if (row[i] != 255) {
        fFull = false;
        break;
      }
  }
  return fFull;
}

void TIEBitmap::CopyPaletteTo(TIEBaseBitmap* Dest) {
  auto* d = dynamic_cast<TIEBitmap*>(Dest);
  // Copying onto itself must stop here, as the next step would clear the very palette to be
  // copied.
  if (!d || d == this) return;
  d->fRGBPalette.clear();
  d->fPaletteUsed = 256;
  if (!fRGBPalette.empty()) {
    d->fRGBPalette = fRGBPalette;
    d->fPaletteUsed = fPaletteUsed;
    d->SyncPaletteToTBitmap();
  }
}

void TIEICCDeleter::operator()(TIEICC* p) const noexcept {
  delete p;
}

TIEICC* TIEBitmap::ColorProfile() {
  if (!fColorProfile) fColorProfile.reset(new TIEICC(true));
  return fColorProfile.get();
}

TIEICC* TIEBitmap::RenderColorProfile() {
  if (!fRenderColorProfile) {
    fRenderColorProfile.reset(new TIEICC(true));
    fRenderColorProfile->Assign_sRGBProfile();
  }
  return fRenderColorProfile.get();
}

void IEAssignColorProfile(TIEBitmap* Dest, TIEBitmap* Source) {
  if (!Dest || !Source || Dest == Source) return;
  TIEICC* src = Source->ColorProfileOpt();
  // A source without profile data empties an existing profile in Dest but does not create one
  // there.
  if (src && src->Raw())
    Dest->ColorProfile()->Assign(src);
  else if (TIEICC* dst = Dest->ColorProfileOpt())
    dst->Clear();
}

void CopyBitmapAttributes(TIEBitmap* Dest, TIEBitmap* Source, bool AssignParams) {
  if (!Dest || !Source || Dest == Source) return;
  Source->CopyPaletteTo(Dest);
  Dest->fDefaultDitherMethod = Source->fDefaultDitherMethod;
  Dest->fBlackValue = Source->fBlackValue;
  Dest->fWhiteValue = Source->fWhiteValue;
  std::copy(std::begin(Source->fChannelOffset), std::end(Source->fChannelOffset),
            std::begin(Dest->fChannelOffset));
  // The flag is copied along with the offsets, so offsets that are set but switched off stay that
  // way; SetChannelOffset would derive the flag anew and notify.
  Dest->fEnableChannelOffset = Source->fEnableChannelOffset;
  Dest->fContrast = Source->fContrast;
  Dest->AssignColorMap(Source->fColorMap);
  IEAssignColorProfile(Dest, Source);
  if (AssignParams && Dest->ParamsEnabled() && Source->ParamsEnabled()) IEAssignBitmapParams(Dest->Params(), Source->Params());
}
