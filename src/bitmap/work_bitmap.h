#pragma once
// TIEWorkBitmap: a plain typed buffer of rows for the intermediate results of the resampler,
// convolution and Fourier code. Elements are bytes, words, RGB triples, doubles, singles or
// integers; the accessor used decides the type (nothing checks it against BitCount).
//
// The rows live in one block, or, when no block of that size can be had, in row fragments of at
// least 10 MB each (if the global setting AutoFragmentBitmap allows). In the single block row r
// lies at memory row Height - 1 - r (bottom-up); in fragments row r lies in fragment
// r div RowsPerFragment, top-down within it. Only GetScanline and the typed accessors hide the
// difference; Bits is null for a fragmented image.
//
// Memory is zero-filled. Row access does no bounds checks: 0 <= row < Height, 0 <= col < Width.
// One work bitmap belongs to one thread at a time; distinct rows may be written from several.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TIEWorkBitmap : public TObject {
public:
  // An empty work bitmap; with width >= 1 and height >= 1, AllocateBits runs.
  TIEWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  ~TIEWorkBitmap() override;

  // Storage for BmpWidth x BmpHeight pixels of BmpBitCount bits, rows padded to 32 bits. The same
  // geometry as now keeps the buffer and its content. A zero width or height (or bit count)
  // leaves an empty image of that geometry. Raises EIEException for negative sizes, for a size
  // that does not fit in 64 bits, and when neither a block nor fragments can be had (the image
  // is then empty).
  void AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  // Releases every block; all sizes become 0.
  void FreeBits();

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitCount() const { return fBitCount; }
  // Bytes per row, a multiple of 4.
  int64_t Rowlen() const { return fRowLen; }
  // The single block (null when empty or fragmented).
  void* Bits() const { return fBits; }
  // Rows in each fragment, 0 without fragments.
  int32_t RowsPerFragment() const { return fRowsPerFragment; }
  int32_t FragmentsCount() const { return static_cast<int32_t>(fFragments.size()); }
  void* Fragment(int32_t Index) const { return fFragments[static_cast<size_t>(Index)]; }

  // Address of row `row` (0 = top).
  void* GetScanline(int32_t row) const {
    if (fBits) return static_cast<uint8_t*>(fBits) + (int64_t(fHeight) - row - 1) * fRowLen;
    return static_cast<uint8_t*>(fFragments[static_cast<size_t>(row / fRowsPerFragment)]) +
           int64_t(row % fRowsPerFragment) * fRowLen;
  }
  uint8_t* GetPByte(int32_t row, int32_t col) const { return Element<uint8_t>(row, col, 1); }
  uint16_t* GetPWord(int32_t row, int32_t col) const { return Element<uint16_t>(row, col, 2); }
  TRGB* GetPRGB(int32_t row, int32_t col) const { return Element<TRGB>(row, col, 3); }
  double* GetPDouble(int32_t row, int32_t col) const { return Element<double>(row, col, 8); }
  float* GetPSingle(int32_t row, int32_t col) const { return Element<float>(row, col, 4); }
  int32_t* GetPInteger(int32_t row, int32_t col) const { return Element<int32_t>(row, col, 4); }
  // Sets (value != 0) or clears bit col of a 1-bit row, most significant bit first.
  void SetBit(int32_t row, int32_t col, int32_t value) {
    uint8_t* b = static_cast<uint8_t*>(GetScanline(row)) + (col >> 3);
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (col & 7));
    *b = value != 0 ? static_cast<uint8_t>(*b | mask) : static_cast<uint8_t>(*b & ~mask);
  }

protected:
  // Splits the image into fragments after a single block could not be had; leaves no fragments
  // when AutoFragmentBitmap is off or no split of at least 10 MB per fragment succeeds.
  void AllocateFragments();
  // Where the memory comes from: null when a block cannot be had. Overridable so that a failing
  // allocator can be simulated; an override hands out null or what the base version gives
  // (blocks are released with IEAutoFree, fragments with IEGlobalFree).
  virtual void* AllocateBlock(int64_t Size);
  virtual void* AllocateFragment(int64_t Size);

private:
  template <typename T> T* Element(int32_t row, int32_t col, int64_t size) const {
    return reinterpret_cast<T*>(static_cast<uint8_t*>(GetScanline(row)) + col * size);
  }
  void FreeFragments();

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int64_t fRowLen = 0;
  void* fBits = nullptr;
  int32_t fRowsPerFragment = 0;
  std::vector<void*> fFragments;
};
