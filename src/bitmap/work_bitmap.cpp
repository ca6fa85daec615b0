/*
 * Keeps a bitmap's rows in one block or, when that cannot be had, in equal fragments of whole
 * rows. AllocateBits drops the old pixels, records the geometry, then tries the block and after it
 * the fragments. FreeBits returns to the zero geometry of an empty bitmap.
 */
#include "bitmap/work_bitmap.h"

#include <limits>
#include <string>

#include "platform/rtl/errors.h"
#include "core/settings.h"
#include "core/string_helpers.h"

namespace {
// Fragments smaller than this are not worth the split: the address space is not that fragmented.
constexpr int64_t kMinFragmentSize = 10485760;
} // namespace

TIEWorkBitmap::TIEWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  // A width or height below 1 leaves the bitmap empty, where AllocateBits would raise for a
  // negative one.
  if (BmpWidth >= 1 && BmpHeight >= 1) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

TIEWorkBitmap::~TIEWorkBitmap() {
  FreeBits();
}

void* TIEWorkBitmap::AllocateBlock(int64_t Size) {
  return IEAutoAlloc(true, Size);
}

void* TIEWorkBitmap::AllocateFragment(int64_t Size) {
  return IEGlobalAlloc(Size);
}

void TIEWorkBitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  // The same geometry keeps the current memory, pixels included; nothing is cleared.
  if (BmpWidth == fWidth && BmpHeight == fHeight && BmpBitCount == fBitCount) return;
  if (BmpWidth < 0 || BmpHeight < 0 || BmpBitCount < 0)
    throw EIEException("TIEWorkBitmap: invalid size " + std::to_string(BmpWidth) + " x " +
                       std::to_string(BmpHeight) + " x " + std::to_string(BmpBitCount) + " bits");
  // Freed before the new request, so the old pixels are lost even when a later step raises.
  FreeBits();
  const int64_t rowLen = BitmapRowLength(BmpWidth, BmpBitCount, 32);
  // Checked before multiplying: a row length times a height may not fit in 64 bits.
  if (BmpHeight > 0 && rowLen > std::numeric_limits<int64_t>::max() / BmpHeight)
    throw EIEException("TIEWorkBitmap: size too large (" + std::to_string(BmpWidth) + " x " +
                       std::to_string(BmpHeight) + " x " + std::to_string(BmpBitCount) + " bits)");
  const int64_t size = rowLen * BmpHeight;
  // Set before allocating because AllocateFragments reads fHeight and fRowLen.
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  fRowLen = rowLen;
  fBits = AllocateBlock(size);
  if (fBits) return;
  AllocateFragments();
  if (!fFragments.empty()) return;
  // Without this reset, a retry with the same size would return early as if it had memory.
  FreeBits();
  throw EIEException("Out of memory: cannot allocate a work bitmap of " + std::to_string(size) + " bytes");
}

void TIEWorkBitmap::AllocateFragments() {
  FreeFragments();
  if (!IEGlobalSettings()->AutoFragmentBitmap() || fHeight < 1) return;
  int64_t n = 4;
  for (;;) {
    const int64_t rowsPerFragment = (fHeight + n - 1) / n;
    const int64_t fragmentSize = fRowLen * rowsPerFragment;
    // The minimum applies only to further splits; the first try, n = 4, is made at any size.
    if (fragmentSize < kMinFragmentSize && n > 4) return;
    // Only as many fragments as the rows fill.
    const int64_t count = (fHeight + rowsPerFragment - 1) / rowsPerFragment;
    // With 10 rows, n = 4 gives 3 rows each and 4 fragments; n = 8 gives 2 rows and 5 fragments,
    // not 8.
    fFragments.reserve(static_cast<size_t>(count));
    while (static_cast<int64_t>(fFragments.size()) < count) {
      void* p = AllocateFragment(fragmentSize);
      if (!p) break;
      fFragments.push_back(p);
    }
    if (static_cast<int64_t>(fFragments.size()) == count) {
      fRowsPerFragment = static_cast<int32_t>(rowsPerFragment);
      return;
    }
    // A partial set is given back before trying smaller pieces.
    FreeFragments();
    n *= 2;
    if (n >= fHeight) return;
  }
}

void TIEWorkBitmap::FreeFragments() {
  for (void*& p : fFragments)
    IEGlobalFree(p);
  fFragments.clear();
  fRowsPerFragment = 0;
}

void TIEWorkBitmap::FreeBits() {
  IEAutoFree(fBits);
  FreeFragments();
  fWidth = 0;
  fHeight = 0;
  fBitCount = 0;
  fRowLen = 0;
}
