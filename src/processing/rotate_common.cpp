// Shared helpers of the rotation engines: row tables, result bitmaps and exact quarter turns.
#include <sys/mman.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "bitmap/bitmap.h"
#include "core/thread_pool.h"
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

bool IEBandable(TIEBitmap* A, TIEBitmap* B) {
  for (TIEBitmap* b : {A, B})
    if (b && (b->IsVirtual() || b->Location() != ieMemory)) return false;
  return true;
}

namespace {

// The rows the workers share: chunks are taken in order from one counter.
struct TBandWork {
  const std::function<void(int32_t, int32_t)>* Body;
  int32_t Rows = 0, Chunk = 1;
  std::atomic<int32_t> Next{0};
  std::atomic<int32_t> Done{0};
  std::atomic<bool> Failed{false};

  // Runs one chunk; false when none is left.
  bool RunOne() {
    if (Failed.load(std::memory_order_relaxed)) return false;
    const int32_t first = Next.fetch_add(Chunk, std::memory_order_relaxed);
    if (first >= Rows) return false;
    const int32_t last = std::min(Rows, first + Chunk);
    try {
      (*Body)(first, last);
    } catch (...) {
      Failed = true;
      throw;
    }
    Done.fetch_add(last - first, std::memory_order_relaxed);
    return true;
  }
};

class TBandWorker : public TIEExecutor {
public:
  explicit TBandWorker(TBandWork& work) : TIEExecutor(true), fWork(work) {}
  void Execute() override {
    while (fWork.RunOne()) {
    }
  }

private:
  TBandWork& fWork;
};

} // namespace

void IERunRowBands(int32_t Rows, int32_t Width, bool Parallel, const std::function<void(int32_t, int32_t)>& Body,
                   const std::function<void(int32_t)>& Progress) {
  if (Rows <= 0) return;
  const int32_t threads = Parallel ? std::max(1, std::min(ProcessingThreadCount(Width, Rows), Rows)) : 1;
  TBandWork work;
  work.Body = &Body;
  work.Rows = Rows;
  // Small chunks balance threads that the machine slows down unevenly; progress needs them too.
  work.Chunk = std::max(1, std::min(32, Rows / (threads * 8)));
  if (threads == 1 && !Progress) work.Chunk = Rows;
  TIEThreadPool pool;
  for (int32_t t = 1; t < threads; ++t)
    pool.Add(std::make_unique<TBandWorker>(work));
  while (work.RunOne())
    if (Progress) Progress(work.Done.load(std::memory_order_relaxed));
  pool.Join();
  if (Progress) Progress(Rows);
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

constexpr int32_t kTileCols = 64; // result columns per tile: source rows and result rows stay in L1

// One 4 x 4 block of N-byte pixels: D[j] pixel i = S[i] pixel j.
template <int N> inline void Block4Plain(const uint8_t* const s[4], uint8_t* const d[4]) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      std::memcpy(d[j] + i * N, s[i] + j * N, N);
}

#if defined(__x86_64__) && defined(__GNUC__)
#define IE_TURN_X86 1
inline void Transpose4x32(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// Four-byte pixels: a plain 4 x 4 transposition of 32-bit lanes (SSE2, always there).
inline void Block4x4(const uint8_t* const s[4], uint8_t* const d[4]) {
  __m128i r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s[i]));
  Transpose4x32(r[0], r[1], r[2], r[3]);
  for (int j = 0; j < 4; ++j)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d[j]), r[j]);
}

// Three-byte pixels: widened to 32-bit lanes by a shuffle, transposed, packed back (SSSE3).
__attribute__((target("ssse3"))) inline void Block4x3(const uint8_t* const s[4], uint8_t* const d[4]) {
  const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  __m128i r[4];
  for (int i = 0; i < 4; ++i) {
    // Exactly the 12 bytes of the four pixels: the last pixel of an image may end its block.
    int64_t lo;
    int32_t hi;
    std::memcpy(&lo, s[i], 8);
    std::memcpy(&hi, s[i] + 8, 4);
    r[i] = _mm_shuffle_epi8(_mm_set_epi64x(int64_t(uint32_t(hi)), lo), widen);
  }
  Transpose4x32(r[0], r[1], r[2], r[3]);
  for (int j = 0; j < 4; ++j) {
    const __m128i o = _mm_shuffle_epi8(r[j], narrow);
    const int64_t lo = _mm_cvtsi128_si64(o);
    const int32_t hi = _mm_cvtsi128_si32(_mm_srli_si128(o, 8));
    std::memcpy(d[j], &lo, 8);
    std::memcpy(d[j] + 8, &hi, 4);
  }
}

bool HasSSSE3Turn() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

// Result rows [y0, y1) of a quarter turn, whole pixels of N bytes: D(x, y) = S(W-1-y, x) (ccw)
// or S(y, H-1-x) (clockwise). Columns go in tiles, and each tile in 4 x 4 blocks where it can;
// the edges of the tile grid pixel by pixel.
template <int N>
void TurnRows(uint8_t* const* src, int32_t w, int32_t h, uint8_t* const* dst, bool ccw, int32_t y0, int32_t y1,
              bool vector) {
  const int32_t dw = h;
  auto srcPixel = [&](int32_t x, int32_t y) { // the source of result pixel (x, y)
    return ccw ? src[x] + int64_t(w - 1 - y) * N : src[h - 1 - x] + int64_t(y) * N;
  };
  const int32_t blockRows = y0 + (y1 - y0) / 4 * 4;
  for (int32_t tx = 0; tx < dw; tx += kTileCols) {
    const int32_t tx1 = std::min(dw, tx + kTileCols);
    const int32_t blockCols = tx + (tx1 - tx) / 4 * 4;
    for (int32_t ty = y0; ty < blockRows; ty += kTileCols) {
      const int32_t ty1 = std::min(blockRows, ty + kTileCols);
      // The source of the next tile down: its lines are asked for while this tile is turned (the
      // tile's source rows are too many streams for the hardware to follow).
      if (ty1 < blockRows) {
        const int32_t ny1 = std::min(blockRows, ty1 + kTileCols);
        for (int32_t x = tx; x < tx1; ++x) {
          const uint8_t* a = ccw ? src[x] + int64_t(w - ny1) * N : src[h - 1 - x] + int64_t(ty1) * N;
          for (int64_t b = 0; b < int64_t(ny1 - ty1) * N; b += 64)
            __builtin_prefetch(a + b);
        }
      }
      for (int32_t y = ty; y < ty1; y += 4) {
        int32_t x = tx;
        for (; x < blockCols; x += 4) {
          const uint8_t* s[4];
          uint8_t* d[4];
          for (int i = 0; i < 4; ++i) {
            // Row i of the block is the source run of result column x + i, in result-row order.
            s[i] = ccw ? src[x + i] + int64_t(w - 4 - y) * N : src[h - 1 - x - i] + int64_t(y) * N;
            d[i] = dst[ccw ? y + 3 - i : y + i] + int64_t(x) * N;
          }
#ifdef IE_TURN_X86
          if constexpr (N == 4) {
            Block4x4(s, d);
            continue;
          } else if constexpr (N == 3) {
            if (vector) {
              Block4x3(s, d);
              continue;
            }
          }
#endif
          Block4Plain<N>(s, d);
        }
        for (int32_t r = y; r < y + 4; ++r)
          for (int32_t xx = x; xx < tx1; ++xx)
            std::memcpy(dst[r] + int64_t(xx) * N, srcPixel(xx, r), N);
      }
    }
    for (int32_t r = blockRows; r < y1; ++r)
      for (int32_t xx = tx; xx < tx1; ++xx)
        std::memcpy(dst[r] + int64_t(xx) * N, srcPixel(xx, r), N);
  }
  (void)vector;
}

using TTurnRowsFn = void (*)(uint8_t* const*, int32_t, int32_t, uint8_t* const*, bool, int32_t, int32_t, bool);

TTurnRowsFn TurnRowsOf(int32_t bpp) {
  switch (bpp) {
  case 1:
    return TurnRows<1>;
  case 2:
    return TurnRows<2>;
  case 3:
    return TurnRows<3>;
  case 4:
    return TurnRows<4>;
  case 6:
    return TurnRows<6>;
  default:
    return nullptr;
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

void HalfTurnRows(uint8_t* const* src, int32_t w, int32_t h, uint8_t* const* dst, int32_t bpp, int32_t y0,
                  int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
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
  const int32_t dh = Dest->Height(), dw = Dest->Width();
  const bool parallel = IEBandable(Source, Dest);
  if (Turns == 0) {
    IERunRowBands(dh, dw, parallel, [&](int32_t y0, int32_t y1) {
      for (int32_t y = y0; y < y1; ++y)
        std::memcpy(dst[y], src[y], size_t(len));
    }, {});
    return;
  }
  if (pf == ie1g) {
    TurnBits(src.data(), w, h, dst.data(), Turns, Dest->RowLen());
    return;
  }
  const int32_t bpp = IEPixelBytes(pf);
  if (Turns == 2) {
    IERunRowBands(dh, dw, parallel, [&](int32_t y0, int32_t y1) { HalfTurnRows(src.data(), w, h, dst.data(), bpp, y0, y1); }, {});
    return;
  }
  const TTurnRowsFn rows = TurnRowsOf(bpp);
  if (!rows) return;
#ifdef IE_TURN_X86
  const bool vector = HasSSSE3Turn();
#else
  const bool vector = false;
#endif
  IERunRowBands(dh, dw, parallel, [&](int32_t y0, int32_t y1) { rows(src.data(), w, h, dst.data(), Turns == 1, y0, y1, vector); }, {});
}
