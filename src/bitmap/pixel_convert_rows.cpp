// Shared row machinery of the conversion matrix: grey weights, display windows, the vector
// kernels of the hot paths and the row runner that spreads bands over the thread pool.
#include "bitmap/pixel_convert_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "core/thread_pool.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the vector kernels and their dispatch; without it the scalar loops do all the work.
#define PIXMORA_X86 1
#endif

// Without a settings object the defaults 21, 71 and 8 declared with the fields stay in force. The
// copy keeps one set of weights for a whole conversion even if the settings change meanwhile.
TIEGreyCoefs TIEGreyCoefs::FromSettings() {
  TIEGreyCoefs c;
  if (const TIEGlobalSettings* s = IEGlobalSettings()) {
    c.r = s->RedToGrayCoef();
    c.g = s->GreenToGrayCoef();
    c.b = s->BlueToGrayCoef();
  }
  return c;
}

// Range is the full width of the window, half on each side of Centre. With Centre 100 and Range 50
// a value of 75 gives 0, 100 gives floor(127.5 + 0.5) = 128 and anything above 125 gives 255.
uint8_t IEWindowGrey(double v, double Centre, double Range) {
  if (v <= Centre - Range / 2) return 0;
  if (v > Centre + Range / 2) return 255;
  // Inside the window the value lies in 0 .. 255; the clamp only guards against NaN windows.
  const int64_t g = IETrunc(std::floor(((v - Centre) / Range + 0.5) * 255 + 0.5));
  return uint8_t(std::clamp<int64_t>(g, 0, 255));
}

// Clamps to the window first and then truncates, where IEWindowGrey rounds: 500 in a window of 0
// to 1000 gives 127.5 and so 127. With b0 above w0 it turns into a threshold, 0 below b0 and 255
// from b0 on. Equal ends would divide zero by zero, so callers must rule them out.
uint8_t IEOwnWindowGrey(int64_t v, int64_t b0, int64_t w0) {
  if (v < b0)
    v = b0;
  else if (v > w0)
    v = w0;
  // In doubles: the window ends come from user doubles and their difference may not fit.
  const double f = (double(v) - double(b0)) / (double(w0) - double(b0));
  return uint8_t(std::clamp<int64_t>(IETrunc(f * 255), 0, 255));
}

// Fills all 256 entries whatever the palette's length, so any byte can index Palette without a
// range check. The caller provides room for 256 entries.
void IEReadPalette256(TIEBitmap* Bitmap, TRGB* Palette) {
  const int32_t n = std::min(Bitmap->GetPaletteLen(), 256);
  const TRGB* p = Bitmap->GetPaletteBuffer();
  for (int32_t i = 0; i < 256; ++i)
    Palette[i] = (p && i < n) ? p[i] : TRGB{0, 0, 0};
}

// ---- Vector kernels ----

namespace {

// The vector kernel hands its last pixels to this loop, so both must agree bit for bit or the
// right edge of a row would differ in shade.
void Row24ToGray8Scalar(const TRGB* s, uint8_t* d, int32_t n, const TIEGreyCoefs& c) {
  for (int32_t x = 0; x < n; ++x)
    d[x] = IEGrey8(c, s[x].r, s[x].g, s[x].b);
}
void RowGray8To24Scalar(const uint8_t* s, TRGB* d, int32_t n) {
  for (int32_t x = 0; x < n; ++x)
    d[x] = TRGB{s[x], s[x], s[x]};
}
void RowGray16To24Scalar(const uint16_t* s, TRGB* d, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    const uint8_t g = uint8_t(s[x] >> 8);
    d[x] = TRGB{g, g, g};
  }
}

#ifdef PIXMORA_X86
bool HasSSSE3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// Byte -1 of a shuffle mask clears the byte.
#define M16(...) _mm_setr_epi8(__VA_ARGS__)

// 16 BGR pixels in three 16-byte blocks a0, a1, a2. The masks gather one channel of pixels 0..7
// (lo) or 8..15 (hi) into zero-extended 16-bit lanes: byte 3i + k of the block it lives in.
__attribute__((target("ssse3"))) void Row24ToGray8SSSE3(const TRGB* src, uint8_t* dst, int32_t n,
                                                        const TIEGreyCoefs& c) {
  // Blue of pixel i is byte 3i of the 48: pixels 0 to 5 lie at bytes 0, 3 .. 15 of a0, pixels 6
  // and 7 at bytes 18 and 21, which are 2 and 5 of a1. The two shuffles fill different lanes, so
  // an OR joins them.
  const __m128i bLo0 = M16(0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1, -1, -1, -1, -1);
  const __m128i bLo1 = M16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 5, -1);
  const __m128i bHi1 = M16(8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bHi2 = M16(-1, -1, -1, -1, -1, -1, 1, -1, 4, -1, 7, -1, 10, -1, 13, -1);
  const __m128i gLo0 = M16(1, -1, 4, -1, 7, -1, 10, -1, 13, -1, -1, -1, -1, -1, -1, -1);
  const __m128i gLo1 = M16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 3, -1, 6, -1);
  const __m128i gHi1 = M16(9, -1, 12, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i gHi2 = M16(-1, -1, -1, -1, -1, -1, 2, -1, 5, -1, 8, -1, 11, -1, 14, -1);
  const __m128i rLo0 = M16(2, -1, 5, -1, 8, -1, 11, -1, 14, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rLo1 = M16(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, -1, 4, -1, 7, -1);
  const __m128i rHi1 = M16(10, -1, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rHi2 = M16(-1, -1, -1, -1, 0, -1, 3, -1, 6, -1, 9, -1, 12, -1, 15, -1);
  const __m128i cr = _mm_set1_epi16(int16_t(c.r)), cg = _mm_set1_epi16(int16_t(c.g)),
                cb = _mm_set1_epi16(int16_t(c.b));
  // x div 100 = ((x >> 2) * 5243) >> 17 for every x below 65536 (no 16-bit factor divides the
  // whole range by 100 exactly; a quarter of it by 25 works).
  const __m128i magic = _mm_set1_epi16(int16_t(5243));
  const __m128i low = _mm_set1_epi16(0x00FF);
  const auto* s = reinterpret_cast<const uint8_t*>(src);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16, s += 48) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    const __m128i bl = _mm_or_si128(_mm_shuffle_epi8(a0, bLo0), _mm_shuffle_epi8(a1, bLo1));
    const __m128i bh = _mm_or_si128(_mm_shuffle_epi8(a1, bHi1), _mm_shuffle_epi8(a2, bHi2));
    const __m128i gl = _mm_or_si128(_mm_shuffle_epi8(a0, gLo0), _mm_shuffle_epi8(a1, gLo1));
    const __m128i gh = _mm_or_si128(_mm_shuffle_epi8(a1, gHi1), _mm_shuffle_epi8(a2, gHi2));
    const __m128i rl = _mm_or_si128(_mm_shuffle_epi8(a0, rLo0), _mm_shuffle_epi8(a1, rLo1));
    const __m128i rh = _mm_or_si128(_mm_shuffle_epi8(a1, rHi1), _mm_shuffle_epi8(a2, rHi2));
    // No lane can wrap: FitsWord limits the sum of the weights to 257, and 257 x 255 = 65535 is
    // the largest unsigned 16-bit value.
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rl, cr), _mm_mullo_epi16(gl, cg)),
                               _mm_mullo_epi16(bl, cb));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(rh, cr), _mm_mullo_epi16(gh, cg)),
                               _mm_mullo_epi16(bh, cb));
    // mulhi yields the product's upper half, a shift by 16, and one more shift makes 17. The mask
    // repeats the scalar cast to a byte: a sum of 65535 gives 655, kept as 143 by both, where the
    // pack alone would saturate it to 255.
    lo = _mm_and_si128(_mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(lo, 2), magic), 1), low);
    hi = _mm_and_si128(_mm_srli_epi16(_mm_mulhi_epu16(_mm_srli_epi16(hi, 2), magic), 1), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(lo, hi));
  }
  Row24ToGray8Scalar(src + x, dst + x, n - x, c);
}

// Sixteen grey bytes to 48 bytes of BGR.
__attribute__((target("ssse3"))) inline void StoreGrey16As24(__m128i g, uint8_t* d) {
  // Output byte j takes grey byte j div 3. Pixels 5 and 10 straddle the 16-byte stores, so pixel 5
  // gives one byte to the first block and two to the second.
  const __m128i m0 = M16(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i m1 = M16(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i m2 = M16(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_shuffle_epi8(g, m0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_shuffle_epi8(g, m1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32), _mm_shuffle_epi8(g, m2));
}

__attribute__((target("ssse3"))) void RowGray8To24SSSE3(const uint8_t* s, TRGB* dst, int32_t n) {
  auto* d = reinterpret_cast<uint8_t*>(dst);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16, d += 48)
    StoreGrey16As24(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), d);
  RowGray8To24Scalar(s + x, dst + x, n - x);
}

__attribute__((target("ssse3"))) void RowGray16To24SSSE3(const uint16_t* s, TRGB* dst, int32_t n) {
  // x86 stores words low byte first, so the odd bytes are the high ones. They land in the lower
  // eight bytes, which lets the unpack below join two loads into sixteen greys in pixel order.
  const __m128i high = M16(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  auto* d = reinterpret_cast<uint8_t*>(dst);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16, d += 48) {
    const __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x)), high);
    const __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + x + 8)), high);
    StoreGrey16As24(_mm_unpacklo_epi64(w0, w1), d);
  }
  RowGray16To24Scalar(s + x, dst + x, n - x);
}
#undef M16
#endif

} // namespace

void IERow24ToGray8(const TRGB* Src, uint8_t* Dst, int32_t Width, const TIEGreyCoefs& Coefs) {
#ifdef PIXMORA_X86
  // Weights that are negative or add up to more than 257 take the scalar loop, whose 64-bit sums
  // hold them.
  if (Coefs.FitsWord() && HasSSSE3()) return Row24ToGray8SSSE3(Src, Dst, Width, Coefs);
#endif
  Row24ToGray8Scalar(Src, Dst, Width, Coefs);
}

void IERowGray8To24(const uint8_t* Src, TRGB* Dst, int32_t Width) {
#ifdef PIXMORA_X86
  if (HasSSSE3()) return RowGray8To24SSSE3(Src, Dst, Width);
#endif
  RowGray8To24Scalar(Src, Dst, Width);
}

void IERowGray16To24(const uint16_t* Src, TRGB* Dst, int32_t Width) {
#ifdef PIXMORA_X86
  if (HasSSSE3()) return RowGray16To24SSSE3(Src, Dst, Width);
#endif
  RowGray16To24Scalar(Src, Dst, Width);
}

// ---- Row runner ----

namespace {

// Restores a bitmap's row access when the conversion ends, however it ends.
class TAccessScope {
public:
  TAccessScope(TIEBitmap* b, TIEDataAccess a) : fB(b), fOld(b->Access()) { b->SetAccess(a); }
  ~TAccessScope() { fB->SetAccess(fOld); }
  TAccessScope(const TAccessScope&) = delete;
  TAccessScope& operator=(const TAccessScope&) = delete;

private:
  TIEBitmap* fB;
  TIEDataAccess fOld;
};

void RunBand(TIEBitmap* dst, TIEBitmap* src, const TIERowKernel& k, int32_t y0, int32_t y1) {
  for (int32_t y = y0; y < y1; ++y) {
    const auto* s = static_cast<const uint8_t*>(src->GetScanLine(y));
    auto* d = static_cast<uint8_t*>(dst->GetScanLine(y));
    // A row that either bitmap cannot supply is passed over, and its destination pixels stay as
    // they were.
    if (s && d) k(s, d, y);
  }
}

class TRowBand : public TIEExecutor {
public:
  TRowBand(bool inThread, TIEBitmap* dst, TIEBitmap* src, const TIERowKernel& k, int32_t y0, int32_t y1)
      : TIEExecutor(inThread), fDst(dst), fSrc(src), fK(k), fY0(y0), fY1(y1) {}
  void Execute() override { RunBand(fDst, fSrc, fK, fY0, fY1); }

private:
  TIEBitmap* fDst;
  TIEBitmap* fSrc;
  // Held by reference, so the caller's function object must outlive the band. The bands share it
  // and may run it on several rows at once, so a kernel must not write shared state unguarded.
  const TIERowKernel& fK;
  int32_t fY0, fY1;
};

// Rows of these bitmaps may be used from several threads at once.
bool SharedRows(const TIEBitmap* b) {
  return !b->IsVirtual() && b->Location() != ieFile;
}

} // namespace

void IEConvertRows(TIEBitmap* Dst, TIEBitmap* Src, const TIERowKernel& Kernel, bool MayThread,
                   bool KeepDestination) {
  const int32_t h = std::min(Dst->Height(), Src->Height());
  if (h <= 0) return;
  int32_t bands = 1;
  if (MayThread && SharedRows(Dst) && SharedRows(Src))
    bands = std::clamp(ProcessingThreadCount(Dst->Width(), h), 1, h);
  // Bitmaps with file or virtual rows always end up in this single band, so the access modes are
  // changed and restored only here.
  if (bands == 1) {
    TAccessScope sa(Src, TIEDataAccess{iedRead});
    TAccessScope da(Dst, KeepDestination ? TIEDataAccess{iedRead, iedWrite} : TIEDataAccess{iedWrite});
    RunBand(Dst, Src, Kernel, 0, h);
    return;
  }
  TIEThreadPool pool;
  for (int32_t i = 0; i < bands; ++i) {
    // Each band starts where the one before ends, so the rows are covered once: 10 rows in 3 bands
    // give 0..3, 3..6 and 6..10, ends excluded. The 64-bit product keeps h x i from overflowing.
    const int32_t y0 = int32_t(int64_t(h) * i / bands), y1 = int32_t(int64_t(h) * (i + 1) / bands);
    pool.Add(std::make_unique<TRowBand>(true, Dst, Src, Kernel, y0, y1));
  }
  pool.Join();
}
