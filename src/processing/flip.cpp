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

void MirrorPixels(uint8_t* row, int32_t width, int32_t bpp) {
  switch (bpp) {
  case 1:
    std::reverse(row, row + width);
    return;
  case 2:
    MirrorPixelsN<2>(row, width);
    return;
  case 3:
    MirrorPixelsN<3>(row, width);
    return;
  case 4:
    MirrorPixelsN<4>(row, width);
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

void FlipHorizontal(TIEBitmap* b) {
  const int32_t w = b->Width(), h = b->Height();
  std::vector<uint8_t> rev;
  const bool bits = b->PixelFormat() == ie1g;
  const int32_t bpp = b->BitCount() / 8;
  if (!bits && bpp < 1) return;
  for (int32_t y = 0; y < h; ++y) {
    TMappedRow row(b, y);
    if (bits)
      MirrorBits(row.get(), w, rev);
    else
      MirrorPixels(row.get(), w, bpp);
  }
}

void FlipVertical(TIEBitmap* b) {
  const int32_t h = b->Height();
  const size_t len = size_t(b->RowLen());
  for (int32_t y = 0, z = h - 1; y < z; ++y, --z) {
    TMappedRow a(b, y), c(b, z);
    std::swap_ranges(a.get(), a.get() + len, c.get());
  }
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
