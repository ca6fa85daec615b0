// Flip and deinterlace engines.
//
// Both work in place, row by row, through GetRow/FreeRow so that file-stored images keep both rows
// of a pair mapped while they are exchanged. Working in place needs no second image, so a flip
// cannot fail for want of memory half-way and never loses the picture.
#include "processing/flip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "processing/rotate_internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define IE_FLIP_X86 1
#endif

namespace {

// Keeps a row mapped for the lifetime of the object (file-stored images map rows separately).
class TMappedRow {
public:
  TMappedRow(TIEBitmap* b, int32_t row)
      : fBitmap(b), fRow(row), fPtr(static_cast<uint8_t*>(b->GetRow(row))) {}
  ~TMappedRow() { fBitmap->FreeRow(fRow); }
  TMappedRow(const TMappedRow&) = delete;
  TMappedRow& operator=(const TMappedRow&) = delete;
  uint8_t* get() const { return fPtr; }

private:
  TIEBitmap* fBitmap;
  int32_t fRow;
  uint8_t* fPtr;
};

bool Usable(TIEBitmap* b) {
  return b && !b->IsEmpty() && !b->IsVirtual() && b->PixelFormat() != ieNull;
}

// Mirrors the first Width bits of a row: bit x takes bit Width-1-x. Bits after Width (the row's
// padding) keep their values. Rev is a work buffer of at least ceil(Width / 8) bytes.
void MirrorBits(uint8_t* row, int32_t width, std::vector<uint8_t>& rev) {
  const int32_t bytes = (width + 7) / 8;
  rev.resize(size_t(bytes) + 1);
  for (int32_t i = 0; i < bytes; ++i) {
    uint8_t b = row[bytes - 1 - i];
    IEReverseBitsInByte(b);
    rev[size_t(i)] = b;
  }
  rev[size_t(bytes)] = 0;
  // The reversed row starts with the padding bits of the last byte: shift them out.
  const int32_t pad = bytes * 8 - width;
  const uint8_t keepMask = width % 8 ? uint8_t(0xFF >> (width % 8)) : 0; // padding of the last byte
  const uint8_t lastOld = row[bytes - 1];
  for (int32_t i = 0; i < bytes; ++i)
    row[i] = pad ? uint8_t((rev[size_t(i)] << pad) | (rev[size_t(i) + 1] >> (8 - pad))) : rev[size_t(i)];
  row[bytes - 1] = uint8_t((row[bytes - 1] & ~keepMask) | (lastOld & keepMask));
}

template <int N> void MirrorPixelsN(uint8_t* row, int32_t width) {
  uint8_t* a = row;
  uint8_t* b = row + int64_t(width - 1) * N;
  uint8_t t[N];
  for (; a < b; a += N, b -= N) {
    std::memcpy(t, a, N);
    std::memcpy(a, b, N);
    std::memcpy(b, t, N);
  }
}

#ifdef IE_FLIP_X86
// Four pixels from each end at a time, each group reversed by one shuffle and the two exchanged;
// the middle (fewer than eight pixels) pixel by pixel. Loads and stores cover exactly the pixels.
__attribute__((target("ssse3"))) void Mirror3SSSE3(uint8_t* row, int32_t width) {
  const __m128i rev = _mm_setr_epi8(9, 10, 11, 6, 7, 8, 3, 4, 5, 0, 1, 2, -1, -1, -1, -1);
  auto load12 = [](const uint8_t* p) {
    int64_t lo;
    int32_t hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 8, 4);
    return _mm_set_epi64x(int64_t(uint32_t(hi)), lo);
  };
  auto store12 = [](uint8_t* p, __m128i v) {
    const int64_t lo = _mm_cvtsi128_si64(v);
    const int32_t hi = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p, &lo, 8);
    std::memcpy(p + 8, &hi, 4);
  };
  int64_t a = 0, b = int64_t(width) - 4; // pixel indexes of the two groups
  for (; a + 4 <= b; a += 4, b -= 4) {
    const __m128i l = _mm_shuffle_epi8(load12(row + a * 3), rev);
    const __m128i r = _mm_shuffle_epi8(load12(row + b * 3), rev);
    store12(row + a * 3, r);
    store12(row + b * 3, l);
  }
  MirrorPixelsN<3>(row + a * 3, int32_t(b + 4 - a));
}

void Mirror4SSE2(uint8_t* row, int32_t width) {
  int64_t a = 0, b = int64_t(width) - 4;
  for (; a + 4 <= b; a += 4, b -= 4) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + a * 4));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + a * 4), _mm_shuffle_epi32(r, 0x1B));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + b * 4), _mm_shuffle_epi32(l, 0x1B));
  }
  MirrorPixelsN<4>(row + a * 4, int32_t(b + 4 - a));
}

bool HasSSSE3Flip() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}
#endif

void MirrorPixels(uint8_t* row, int32_t width, int32_t bpp) {
  switch (bpp) {
  case 1:
    std::reverse(row, row + width);
    return;
  case 2:
    MirrorPixelsN<2>(row, width);
    return;
  case 3:
#ifdef IE_FLIP_X86
    if (HasSSSE3Flip()) {
      Mirror3SSSE3(row, width);
      return;
    }
#endif
    MirrorPixelsN<3>(row, width);
    return;
  case 4:
#ifdef IE_FLIP_X86
    Mirror4SSE2(row, width);
#else
    MirrorPixelsN<4>(row, width);
#endif
    return;
  case 6:
    MirrorPixelsN<6>(row, width);
    return;
  case 8:
    MirrorPixelsN<8>(row, width);
    return;
  default: {
    std::vector<uint8_t> t(static_cast<size_t>(bpp));
    uint8_t* a = row;
    uint8_t* b = row + int64_t(width - 1) * bpp;
    for (; a < b; a += bpp, b -= bpp) {
      std::memcpy(t.data(), a, size_t(bpp));
      std::memcpy(a, b, size_t(bpp));
      std::memcpy(b, t.data(), size_t(bpp));
    }
  }
  }
}

// Rows of a memory image are mirrored (or exchanged) in bands over the thread pool; rows of a
// file-stored image are mapped one pair at a time on this thread.
void FlipHorizontal(TIEBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  const bool bits = b->PixelFormat() == ie1g;
  const int32_t bpp = b->BitCount() / 8;
  if (!bits && bpp < 1) return;
  IERunRowBands(h, w, IEBandable(b, nullptr), [&](int32_t y0, int32_t y1) {
    std::vector<uint8_t> rev;
    for (int32_t y = y0; y < y1; ++y) {
      TMappedRow row(b, y);
      if (bits)
        MirrorBits(row.get(), w, rev);
      else
        MirrorPixels(row.get(), w, bpp);
    }
  }, {});
}

void FlipVertical(TIEBitmap* b) {
  const int32_t h = b->Height();
  const size_t len = size_t(b->RowLen());
  IERunRowBands(h / 2, b->Width() * 2, IEBandable(b, nullptr), [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      TMappedRow a(b, y), c(b, h - 1 - y);
      std::swap_ranges(a.get(), a.get() + len, c.get());
    }
  }, {});
}

} // namespace

void _IEFlip(TIEBitmap* Bitmap, TFlipDir Dir) {
  if (Dir != fdHorizontal && Dir != fdVertical) return;
  if (!Usable(Bitmap)) return;
  if (Dir == fdHorizontal)
    FlipHorizontal(Bitmap);
  else
    FlipVertical(Bitmap);
  if (TIEBitmap* a = Bitmap->AlphaChannelOpt(); a && a != Bitmap) _IEFlip(a, Dir);
}

void _IEDeinterlaceDiscard(TIEBitmap* Bitmap) {
  if (!Usable(Bitmap)) return;
  const size_t len = size_t(Bitmap->RowLen());
  for (int32_t r = Bitmap->Height() - 1; r > 1; r -= 2) {
    TMappedRow src(Bitmap, r), dst(Bitmap, r - 1);
    std::memcpy(dst.get(), src.get(), len);
  }
}

double _IEDeinterlaceDifference(TIEBitmap* Bitmap) {
  if (!Usable(Bitmap) || Bitmap->PixelFormat() != ie24RGB) return 0;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  auto grey = [&](const TRGB& p) {
    return (int32_t(p.r) * cr + int32_t(p.g) * cg + int32_t(p.b) * cb) / 100;
  };
  double sum = 0;
  for (int32_t y = 0; y < h - 2; y += 2) {
    TMappedRow ra(Bitmap, y), rb(Bitmap, y + 1);
    const TRGB* a = reinterpret_cast<const TRGB*>(ra.get());
    const TRGB* b = reinterpret_cast<const TRGB*>(rb.get());
    int64_t rowSum = 0; // exact per row; a row of 2^31 pixels at 255 still fits
    for (int32_t x = 0; x < w; ++x)
      rowSum += std::abs(grey(a[x]) - grey(b[x]));
    sum += double(rowSum);
  }
  return sum / (double(w) * double(h));
}

bool _IEDeinterlaceNeedsRepair(TIEBitmap* Bitmap) {
  return _IEDeinterlaceDifference(Bitmap) > 5.0;
}

bool _IEDeinterlace(TIEBitmap* Bitmap, TIEDeinterlaceMode Mode) {
  if (!Usable(Bitmap) || Bitmap->PixelFormat() != ie24RGB) return false;
  if (Mode != iedDiscard && Mode != iedIntelliMerge) return false;
  if (Mode == iedIntelliMerge && !_IEDeinterlaceNeedsRepair(Bitmap)) return false;
  _IEDeinterlaceDiscard(Bitmap);
  return Bitmap->Height() > 2;
}
