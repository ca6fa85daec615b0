#pragma once
// Shared helpers of the rotation engines (not a public header).
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/sysutils.h"

class TIEBitmap;

// Every row of a bitmap, mapped once (GetRow) and released on destruction (FreeRow), so that a
// loop can address any source row while it writes elsewhere, whatever the storage.
class TIERowTable {
public:
  explicit TIERowTable(TIEBitmap* Bitmap);
  ~TIERowTable();
  TIERowTable(const TIERowTable&) = delete;
  TIERowTable& operator=(const TIERowTable&) = delete;
  uint8_t* operator[](int32_t Row) const { return fRows[size_t(Row)]; }
  uint8_t* const* data() const { return fRows.data(); }

private:
  TIEBitmap* fBitmap;
  std::vector<uint8_t*> fRows;
};

// True for a bitmap an engine can work on: present, not empty, not virtual, a known format.
bool IERotatable(TIEBitmap* Bitmap);

// A blank bitmap for a result, with Like's allocator, row alignment and file threshold, so that
// it can take Like's place without re-laying the rows.
std::unique_ptr<TIEBitmap> IENewResultBitmap(TIEBitmap* Like);

// A zero-filled work block of its own pages, given back on destruction. Large blocks ask the
// system for huge pages: first touches of small pages dominate a rotation's time otherwise.
class TIEWorkBuffer {
public:
  // Raises EIEException when the memory cannot be had.
  explicit TIEWorkBuffer(int64_t Size);
  ~TIEWorkBuffer();
  TIEWorkBuffer(const TIEWorkBuffer&) = delete;
  TIEWorkBuffer& operator=(const TIEWorkBuffer&) = delete;
  uint8_t* data() const { return fData; }

private:
  void* fBase = nullptr;
  uint8_t* fData = nullptr;
  size_t fSize = 0;
};

// Allocates Bitmap; raises EIEException naming the size when storage cannot be had. A memory
// image is advised to use huge pages (see TIEWorkBuffer).
void IEAllocateOrRaise(TIEBitmap* Bitmap, int64_t Width, int64_t Height, TIEPixelFormat Format);

// Bitmap takes Result's pixels, size, format and palette; its own alpha channel and attributes
// stay (as AssignImage). Result is left empty or unspecified.
void IETakeImage(TIEBitmap* Bitmap, TIEBitmap* Result);

// Dest (allocated here, Source's format and palette) receives Source turned Turns quarter turns
// counter-clockwise: 1 gives D(x, y) = S(W-1-y, x), 2 the half turn, 3 D(x, y) = S(y, H-1-x),
// 0 a copy. Every pixel format, 1-bit rows bit by bit.
void IEQuarterTurn(TIEBitmap* Source, TIEBitmap* Dest, int32_t Turns);

// Round to nearest with halves to even, as IERound, for the hot loops: adding and taking away 1.5 x
// 2^52 leaves the value rounded by the default floating-point mode, which is exactly that, without
// a library call. Exact for |v| < 2^51.
inline double IERoundHalfEvenD(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift; // IEEE arithmetic: the compiler may not fold the pair
}

// Floor for |v| < 2^62, without a library call.
inline double IEFloorD(double v) {
  const int64_t i = static_cast<int64_t>(v);
  return static_cast<double>(i - (v < static_cast<double>(i) ? 1 : 0));
}

// The columns [First, Last) of a row of N result pixels where Lo <= Q(x) < Hi, for Q monotonic in
// x (source positions along a result row move in one direction).
template <typename F>
inline void MonotoneRange(F Q, int32_t N, int64_t Lo, int64_t Hi, int32_t& First, int32_t& Last) {
  First = Last = 0;
  if (N <= 0 || Lo >= Hi) return;
  const bool up = Q(N - 1) >= Q(0);
  // The number of leading columns for which Q is below V (rising) or at least V (falling).
  auto leading = [&](int64_t v) {
    int32_t a = 0, b = N;
    while (a < b) {
      const int32_t m = a + (b - a) / 2;
      if (up ? Q(m) < v : Q(m) >= v)
        a = m + 1;
      else
        b = m;
    }
    return a;
  };
  First = up ? leading(Lo) : leading(Hi);
  Last = up ? leading(Hi) : leading(Lo);
  if (Last < First) Last = First;
}

// Writes Count copies of the Bpp-byte pixel Px from Dst.
void IEFillPixels(uint8_t* Dst, int64_t Count, const uint8_t* Px, int32_t Bpp);

// Whether rows of these bitmaps may be written and read from several threads at once: both held
// in memory (rows of file-stored images are mapped one at a time).
bool IEBandable(TIEBitmap* A, TIEBitmap* B);

// Runs Body(First, Last) over the rows [0, Rows) in chunks: with Parallel, up to
// ProcessingThreadCount(Width, Rows) - 1 pool workers and the calling thread take chunks from a
// shared counter. Each output row is computed by one Body call whatever the split, so the result
// does not depend on the thread count. Progress(rowsDone) runs on the calling thread only, after
// each chunk it finished and once at the end; the call returns when every row is done. An
// exception of a chunk stops the others from starting new chunks and is raised here.
void IERunRowBands(int32_t Rows, int32_t Width, bool Parallel, const std::function<void(int32_t, int32_t)>& Body,
                   const std::function<void(int32_t)>& Progress);
