/*
 * Stores an image as one block of bottom-up rows and hands it out as scan lines, as a canvas or as
 * a copy in a TBitmap. AllocateBits is the one place that creates storage: both the format-based
 * Allocate and Assign go through it, and it sets the size fields and the header together. The
 * canvas is built lazily over the same memory, so it must go whenever the pixels do. Pointers and
 * handles obtained earlier are therefore stale after a new allocation or FreeBits.
 */
#include "bitmap/dib_bitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "platform/rtl/errors.h"
#include "core/string_helpers.h"
#include "platform/gui/canvas.h"
#include "platform/gui/rows_canvas.h"
#include "platform/gui/tbitmap.h"

namespace {

bool IsDIBBitCount(uint32_t Bits) {
  return Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32;
}

std::string SizeText(uint32_t w, uint32_t h, uint32_t bits) {
  return std::to_string(w) + " x " + std::to_string(h) + " x " + std::to_string(bits) + " bits";
}

} // namespace

TIEDibbitmap::TIEDibbitmap() {
  fBitmapInfoHeader1.biSize = 40;
  fBitmapInfoHeader1.biPlanes = 1;
  fBitmapInfoHeader1.biCompression = 0;
  fBitmapInfoHeader1.Palette[0] = TIERGBQuad{0, 0, 0, 0};
  fBitmapInfoHeader1.Palette[1] = TIERGBQuad{255, 255, 255, 0};
}

TIEDibbitmap::~TIEDibbitmap() {
  FreeBits();
}

TCanvas* TIEDibbitmap::Canvas() const {
  if (!fBits) return nullptr;
  // The canvas is cached in a mutable member, so this const method can create it on the first call
  // and return the same one afterwards.
  if (!fCanvas)
    fCanvas = IEMakeRowsCanvas(fBits, int32_t(fWidth), int32_t(fHeight), int32_t(fBitCount), fRowLen, true);
  return fCanvas.get();
}

uintptr_t TIEDibbitmap::HDC() const {
  return reinterpret_cast<uintptr_t>(Canvas());
}

uintptr_t TIEDibbitmap::DIB() const {
  return reinterpret_cast<uintptr_t>(fBits);
}

bool TIEDibbitmap::AllocateBits(uint32_t BmpWidth, uint32_t BmpHeight, uint32_t BmpBitCount) {
  // This test stands before FreeBits so that a zero size keeps the old image; the checks after it
  // fail with the old image already released.
  if (BmpWidth == 0 || BmpHeight == 0) return false;
  FreeBits();
  if (!IsDIBBitCount(BmpBitCount)) return false;
  // The header holds width and height as positive 32-bit integers.
  constexpr uint32_t maxSide = uint32_t(std::numeric_limits<int32_t>::max());
  if (BmpWidth > maxSide || BmpHeight > maxSide)
    throw EIEException("TIEDibbitmap: a DIB cannot be " + SizeText(BmpWidth, BmpHeight, BmpBitCount));
  // Both factors are below 2^37 and 2^31, so the product fits in 64 bits.
  const int64_t rowLen = BitmapRowLength(BmpWidth, static_cast<int32_t>(BmpBitCount), 32);
  const int64_t size = rowLen * int64_t(BmpHeight);
  void* bits = IEGlobalAlloc(size);
  if (!bits)
    throw EIEException("Out of memory: cannot allocate a DIB of " +
                       SizeText(BmpWidth, BmpHeight, BmpBitCount));
  // Fields and header are filled in only once the memory exists, so a failed allocation leaves the
  // sizes at 0.
  fBits = bits;
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  fRowLen = rowLen;
  fBitmapInfoHeader1.biWidth = static_cast<int32_t>(BmpWidth);
  fBitmapInfoHeader1.biHeight = static_cast<int32_t>(BmpHeight); // positive: bottom-up rows
  fBitmapInfoHeader1.biBitCount = static_cast<uint16_t>(BmpBitCount);
  fBitmapInfoHeader1.biSizeImage =
      size <= int64_t(std::numeric_limits<uint32_t>::max()) ? static_cast<uint32_t>(size) : 0;
  return true;
}

void TIEDibbitmap::FreeBits() {
  // The canvas draws into the pixel memory, so it is destroyed before that memory is released.
  fCanvas.reset();
  IEGlobalFree(fBits);
  fWidth = 0;
  fHeight = 0;
  fBitCount = 0;
  fRowLen = 0;
}

void TIEDibbitmap::SetWidth(int32_t /*Value*/) {
  throw EIEException("Cannot resize TIEDibBitmap");
}

void TIEDibbitmap::SetHeight(int32_t /*Value*/) {
  throw EIEException("Cannot resize TIEDibBitmap");
}

TIEPixelFormat TIEDibbitmap::PixelFormat() const {
  switch (fBitCount) {
  case 1:
    return ie1g;
  case 24:
    return ie24RGB;
  default:
    return ieNull;
  }
}

bool TIEDibbitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) {
  // Negative sizes must be caught before the casts below, where -1 would turn into 4294967295.
  if (ImageWidth < 0 || ImageHeight < 0) return false;
  switch (ImagePixelFormat) {
  case ie1g:
    return AllocateBits(uint32_t(ImageWidth), uint32_t(ImageHeight), 1);
  case ie24RGB:
    return AllocateBits(uint32_t(ImageWidth), uint32_t(ImageHeight), 24);
  default:
    return false;
  }
}

bool TIEDibbitmap::Allocate(int32_t /*ImageWidth*/, int32_t /*ImageHeight*/, TColor /*FillColor*/,
                            int32_t /*Alpha*/) {
  throw EIEException("TIEDibbitmap.Allocate with a fill colour is not supported");
}

void TIEDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(Source);
  // Assigning to itself has to stop here, because AllocateBits would release the pixels about to
  // be copied.
  if (!src || src == this) return;
  if (!src->fBits) {
    // An empty source leaves nothing to copy from: this bitmap becomes empty as well.
    FreeBits();
    return;
  }
  AllocateBits(src->fWidth, src->fHeight, src->fBitCount);
  // Equal width, height and depth give equal row lengths, so one copy of the whole block is
  // enough.
  std::memcpy(fBits, src->fBits, static_cast<size_t>(fRowLen * int64_t(fHeight)));
}

void TIEDibbitmap::CopyToTBitmap(TBitmap* Dest) {
  if (!Dest) return;
  // Dest is cut down to one pixel first, so the format change below does not have to work on its
  // old image.
  Dest->SetSize(1, 1);
  switch (fBitCount) {
  case 1:
    Dest->SetPixelFormat(pf1bit);
    break;
  case 24:
    Dest->SetPixelFormat(pf24bit);
    break;
  case 32:
    Dest->SetPixelFormat(pf32bit);
    break;
  default:
    break;
  }
  Dest->SetSize(static_cast<int32_t>(fWidth), static_cast<int32_t>(fHeight));
  if (!fBits) return;
  // Rows of both are padded to 32 bits; take the shorter in case the formats differ.
  const size_t n = static_cast<size_t>(std::min(fRowLen, Dest->RowLength()));
  // Copying row by row through both scan line accessors keeps the image upright, whichever order
  // Dest stores its rows in.
  for (int32_t r = 0; r < Height(); ++r)
    std::memcpy(Dest->ScanLine(r), GetScanLine(r), n);
}
