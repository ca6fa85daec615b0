// Shared helpers of the rotation engines: row tables, result bitmaps and exact quarter turns.
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "processing/rotate_internal.h"

TIERowTable::TIERowTable(TIEBitmap* Bitmap) : fBitmap(Bitmap) {
  const int32_t h = Bitmap->Height();
  fRows.reserve(size_t(h));
  try {
    for (int32_t y = 0; y < h; ++y)
      fRows.push_back(static_cast<uint8_t*>(Bitmap->GetRow(y)));
  } catch (...) {
    for (int32_t y = 0; y < int32_t(fRows.size()); ++y)
      Bitmap->FreeRow(y);
    throw;
  }
}

TIERowTable::~TIERowTable() {
  for (int32_t y = 0; y < int32_t(fRows.size()); ++y)
    fBitmap->FreeRow(y);
}

bool IERotatable(TIEBitmap* Bitmap) {
  return Bitmap && !Bitmap->IsEmpty() && !Bitmap->IsVirtual() && Bitmap->PixelFormat() != ieNull;
}

std::unique_ptr<TIEBitmap> IENewResultBitmap(TIEBitmap* Like) {
  auto r = std::make_unique<TIEBitmap>();
  if (Like) {
    r->SetMemoryAllocator(Like->MemoryAllocator());
    r->SetBitAlignment(Like->BitAlignment());
    r->SetMinFileSize(Like->MinFileSize());
    r->SetOrigin(Like->Origin());
  }
  return r;
}

namespace {
constexpr int64_t kHugePage = int64_t(2) << 20;
}

TIEWorkBuffer::TIEWorkBuffer(int64_t Size) {
  if (Size <= 0) return;
  fSize = size_t(Size) + size_t(kHugePage);
  void* p = ::mmap(nullptr, fSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    fSize = 0;
    throw EIEException("Not enough memory to rotate the image");
  }
  // Start on a huge-page boundary so that the whole block can use them.
  const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + uintptr_t(kHugePage) - 1) & ~uintptr_t(kHugePage - 1);
  fBase = p;
  fData = reinterpret_cast<uint8_t*>(a);
  IEAdviseHugePages(fData, Size);
}

TIEWorkBuffer::~TIEWorkBuffer() {
  if (fBase) ::munmap(fBase, fSize);
}

void IEAllocateOrRaise(TIEBitmap* Bitmap, int64_t Width, int64_t Height, TIEPixelFormat Format) {
  const bool sizeOk = Width >= 1 && Height >= 1 && Width <= INT32_MAX && Height <= INT32_MAX;
  if (!sizeOk || !Bitmap->Allocate(int32_t(Width), int32_t(Height), Format))
    throw EIEException("Cannot allocate a rotated image of " + std::to_string(Width) + " x " +
                       std::to_string(Height) + " pixels");
  if (Bitmap->Location() == ieMemory && Bitmap->FragmentsCount() == 0)
    IEAdviseHugePages(Bitmap->Memory(), Bitmap->RowLen() * Bitmap->Height());
}

namespace {

// Whether Result's storage can simply be exchanged with Bitmap's: both plain images laid out
// alike, and Bitmap's pixels not borrowed from the caller (a TBitmap or a memory block that the
// caller expects to hold the result).
bool CanExchange(TIEBitmap* Bitmap, TIEBitmap* Result) {
  return !Bitmap->IsVirtual() && !Result->IsVirtual() && Bitmap->Location() != ieTBitmap &&
         Result->Location() != ieTBitmap && !Bitmap->EncapsulatedFromMemory() &&
         !Bitmap->EncapsulatedFromTBitmap() && Bitmap->ROIOriginalBitmap() == nullptr &&
         Bitmap->MemoryAllocator() == Result->MemoryAllocator() &&
         Bitmap->BitAlignment() == Result->BitAlignment() && Bitmap->Origin() == Result->Origin();
}

} // namespace

void IETakeImage(TIEBitmap* Bitmap, TIEBitmap* Result) {
  if (!Bitmap || !Result || Bitmap == Result || Result->IsEmpty()) return;
  // The turned pixels keep the colours of the old ones: the profile goes with them.
  IEAssignColorProfile(Result, Bitmap);
  if (!CanExchange(Bitmap, Result)) {
    Bitmap->AssignImage(Result);
    if (Bitmap->IsEmpty()) throw EIEException("Cannot allocate the rotated image");
    return;
  }
  // Exchanging storage saves a copy of the whole image; everything Swap moves besides the pixels
  // goes back where it was, so the outcome is that of AssignImage.
  Bitmap->Swap(Result);
  std::swap(Bitmap->OnChanged, Result->OnChanged);
  std::swap(Bitmap->OnProgress, Result->OnProgress);
  const bool isAlpha = Result->IsAlpha();
  Result->SetIsAlpha(Bitmap->IsAlpha());
  Bitmap->SetIsAlpha(isAlpha);
  const TIEDitherMethod dither = Result->DefaultDitherMethod();
  Result->SetDefaultDitherMethod(Bitmap->DefaultDitherMethod());
  Bitmap->SetDefaultDitherMethod(dither);
  Bitmap->SetFull(false);
  std::unique_ptr<TIEBitmap> alpha = Result->DetachAlphaChannel(false);
  if (alpha) Bitmap->ReplaceAlphaChannel(std::move(alpha));
  Bitmap->Changed();
}

void IEFillPixels(uint8_t* Dst, int64_t Count, const uint8_t* Px, int32_t Bpp) {
  if (Count <= 0) return;
  if (Bpp == 1) {
    std::memset(Dst, Px[0], size_t(Count));
    return;
  }
  if (Bpp == 3 && Px[0] == Px[1] && Px[1] == Px[2]) {
    std::memset(Dst, Px[0], size_t(Count) * 3);
    return;
  }
  std::memcpy(Dst, Px, size_t(Bpp));
  // Doubling copies: log2(Count) calls instead of Count.
  int64_t done = 1;
  while (done < Count) {
    const int64_t n = std::min(done, Count - done);
    std::memcpy(Dst + done * Bpp, Dst, size_t(n * Bpp));
    done += n;
  }
}

namespace {

constexpr int32_t kTile = 32; // pixels per side of a transposition tile: fits the L1 cache

// D(x, y) = S(W-1-y, x) (Ccw) or S(y, H-1-x) (clockwise), whole pixels of N bytes, in tiles so that
// both the reads and the writes stay in cache.
template <int N> void TurnTiles(uint8_t* const* src, int32_t w, int32_t h, uint8_t* const* dst, bool ccw) {
  const int32_t dw = h, dh = w;
  for (int32_t y0 = 0; y0 < dh; y0 += kTile) {
    const int32_t y1 = std::min(dh, y0 + kTile);
    for (int32_t x0 = 0; x0 < dw; x0 += kTile) {
      const int32_t x1 = std::min(dw, x0 + kTile);
      for (int32_t x = x0; x < x1; ++x) {
        // Destination column x is source row x (ccw) or source row h-1-x (clockwise).
        const uint8_t* s = src[ccw ? x : h - 1 - x];
        const int64_t dx = int64_t(x) * N;
        if (ccw) {
          for (int32_t y = y0; y < y1; ++y)
            std::memcpy(dst[y] + dx, s + int64_t(w - 1 - y) * N, N);
        } else {
          for (int32_t y = y0; y < y1; ++y)
            std::memcpy(dst[y] + dx, s + int64_t(y) * N, N);
        }
      }
    }
  }
}

void TurnPixels(uint8_t* const* src, int32_t w, int32_t h, uint8_t* const* dst, bool ccw, int32_t bpp) {
  switch (bpp) {
  case 1:
    TurnTiles<1>(src, w, h, dst, ccw);
    break;
  case 2:
    TurnTiles<2>(src, w, h, dst, ccw);
    break;
  case 3:
    TurnTiles<3>(src, w, h, dst, ccw);
    break;
  case 4:
    TurnTiles<4>(src, w, h, dst, ccw);
    break;
  case 6:
    TurnTiles<6>(src, w, h, dst, ccw);
    break;
  default:
    break;
  }
}

inline bool Bit(const uint8_t* row, int64_t x) {
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}
inline void SetBit(uint8_t* row, int64_t x) {
  row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7)));
}

void TurnBits(uint8_t* const* src, int32_t w, int32_t h, uint8_t* const* dst, int32_t turns,
              int64_t dstRowLen) {
  const int32_t dw = turns == 2 ? w : h, dh = turns == 2 ? h : w;
  for (int32_t y = 0; y < dh; ++y) {
    uint8_t* d = dst[y];
    std::memset(d, 0, size_t(dstRowLen)); // the result starts cleared; only set bits are copied
    for (int32_t x = 0; x < dw; ++x) {
      bool on;
      if (turns == 1)
        on = Bit(src[x], w - 1 - y);
      else if (turns == 3)
        on = Bit(src[h - 1 - x], y);
      else
        on = Bit(src[h - 1 - y], w - 1 - x);
      if (on) SetBit(d, x);
    }
  }
}

template <int N> void ReverseRow(const uint8_t* s, uint8_t* d, int32_t w) {
  const uint8_t* p = s + int64_t(w - 1) * N;
  for (int32_t x = 0; x < w; ++x, p -= N, d += N)
    std::memcpy(d, p, N);
}

void HalfTurnPixels(uint8_t* const* src, int32_t w, int32_t h, uint8_t* const* dst, int32_t bpp) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src[h - 1 - y];
    switch (bpp) {
    case 1:
      std::reverse_copy(s, s + w, dst[y]);
      break;
    case 2:
      ReverseRow<2>(s, dst[y], w);
      break;
    case 3:
      ReverseRow<3>(s, dst[y], w);
      break;
    case 4:
      ReverseRow<4>(s, dst[y], w);
      break;
    case 6:
      ReverseRow<6>(s, dst[y], w);
      break;
    default:
      break;
    }
  }
}

} // namespace

void IEQuarterTurn(TIEBitmap* Source, TIEBitmap* Dest, int32_t Turns) {
  Turns = ((Turns % 4) + 4) % 4;
  const int32_t w = Source->Width(), h = Source->Height();
  const TIEPixelFormat pf = Source->PixelFormat();
  const bool swapSides = Turns == 1 || Turns == 3;
  IEAllocateOrRaise(Dest, swapSides ? h : w, swapSides ? w : h, pf);
  Source->CopyPaletteTo(Dest);
  TIERowTable src(Source);
  TIERowTable dst(Dest);
  const int64_t len = std::min(Source->RowLen(), Dest->RowLen());
  if (Turns == 0) {
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(dst[y], src[y], size_t(len));
    return;
  }
  if (pf == ie1g) {
    TurnBits(src.data(), w, h, dst.data(), Turns, Dest->RowLen());
    return;
  }
  const int32_t bpp = IEPixelBytes(pf);
  if (Turns == 2)
    HalfTurnPixels(src.data(), w, h, dst.data(), bpp);
  else
    TurnPixels(src.data(), w, h, dst.data(), Turns == 1, bpp);
}
