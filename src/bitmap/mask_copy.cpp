// TIEMask: copying pixels and alpha from one bitmap into another through the mask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "platform/gui/tbitmap.h"

// The mask pixels a copy visits and where they land: mask pixel (x, y) reads source pixel
// (x - sX, y - sY) and writes destination pixel (x - dX, y - dY).
struct TIEMask::TBlendArea {
  // Inclusive bounds in mask coordinates. The defaults put the end before the start, so an area
  // that was never filled in makes the loops run zero times.
  int32_t xa = 0, xb = -1, ya = 0, yb = -1;
  // Offsets are zero for a bitmap that shares the mask's coordinates. With X1 = 10 and a
  // destination holding just the rectangle, dX is 10 and mask column 12 lands in destination
  // column 2.
  int32_t dX = 0, dY = 0, sX = 0, sY = 0;
};

namespace {

// d moves toward s by m / 255 to the nearest: a mask value of 255 copies s, 0 keeps d.
inline uint8_t BlendByte(uint8_t d, uint8_t s, int32_t m) {
  // The source is passed as the foreground and the old destination value as the background;
  // swapping them would reverse the effect of the mask.
  return IEComposeOnBackground(s, d, m);
}

// The same blend for a sample of a word or a float.
inline uint16_t BlendWord(uint16_t d, uint16_t s, int32_t m) {
  // Adding 127 before the division rounds to the nearest: d = 100, s = 200, m = 128 gives 38427 /
  // 255 = 150. The weights sum to 255, so the result still fits in 16 bits.
  return uint16_t((int64_t(s) * m + int64_t(d) * (255 - m) + 127) / 255);
}
inline float BlendFloat(float d, float s, int32_t m) {
  const float t = float(m) / 255.0f;
  return s * t + d * (1.0f - t);
}

inline bool BitOf(const uint8_t* row, int64_t x) {
  // The leftmost pixel is the highest bit: x = 10 is tested with 0x20 in byte 1.
  return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
}

inline void PutBit(uint8_t* row, int64_t x, bool v) {
  if (v)
    row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  else
    row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
}

// Read access on the source, write access on the destination, restored on the way out.
class TMaskCopyAccess {
public:
  TMaskCopyAccess(TIEBitmap* src, TIEBitmap* dst)
      : fSrc(src), fDst(dst), fS(src->Access()), fD(dst->Access()) {
    // Both access modes were saved in the initialiser list before this change. When source and
    // destination are one bitmap, it only gets the read and write mode below, and the destructor
    // restores the same saved value twice.
    if (src != dst) src->SetAccess(TIEDataAccess{iedRead});
    dst->SetAccess(TIEDataAccess{iedRead, iedWrite});
  }
  ~TMaskCopyAccess() {
    fSrc->SetAccess(fS);
    fDst->SetAccess(fD);
  }

private:
  TIEBitmap* fSrc;
  TIEBitmap* fDst;
  TIEDataAccess fS, fD;
};

} // namespace

// Works out the part of the selection rectangle that lies inside the mask and both bitmaps, so
// that the callers' loops need no bounds checks per pixel. The bounds in Area are set only when
// the result is true.
bool TIEMask::CopyArea(int32_t dstW, int32_t dstH, int32_t srcW, int32_t srcH, bool dstonlymask,
                       bool srconlymask, bool limitToSource, TBlendArea& Area) {
  if (IsEmpty() || fX1 > fX2 || fY1 > fY2 || fWidth < 1 || fHeight < 1) return false;
  Area.dX = dstonlymask ? fX1 : 0;
  Area.dY = dstonlymask ? fY1 : 0;
  Area.sX = srconlymask ? fX1 : 0;
  Area.sY = srconlymask ? fY1 : 0;
  int64_t xb = fX2, yb = fY2;
  if (limitToSource && srconlymask) {
    xb = std::min<int64_t>(int64_t(fX1) + std::min<int64_t>(int64_t(fX2) - fX1, srcW - 1), dstW - 1);
    yb = std::min<int64_t>(int64_t(fY1) + std::min<int64_t>(int64_t(fY2) - fY1, srcH - 1), dstH - 1);
  }
  // Never past either bitmap or the mask, whatever the caller's sizes.
  const int64_t xa = std::max<int64_t>({fX1, 0, Area.dX, Area.sX});
  const int64_t ya = std::max<int64_t>({fY1, 0, Area.dY, Area.sY});
  // Each bitmap's last column is expressed in mask coordinates: with an offset of 10 and a width
  // of 5 it is column 14. The 64-bit sums keep an offset plus a size from overflowing.
  xb = std::min<int64_t>({xb, int64_t(fWidth) - 1, int64_t(Area.dX) + dstW - 1, int64_t(Area.sX) + srcW - 1});
  yb =
      std::min<int64_t>({yb, int64_t(fHeight) - 1, int64_t(Area.dY) + dstH - 1, int64_t(Area.sY) + srcH - 1});
  if (xa > xb || ya > yb) return false;
  Area.xa = int32_t(xa), Area.xb = int32_t(xb), Area.ya = int32_t(ya), Area.yb = int32_t(yb);
  return true;
}

void TIEMask::CopyIEBitmap(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask,
                           bool UseAlphaChannel) {
  if (!Dest || !Source) return;
  TBlendArea area;
  if (CopyArea(Dest->Width(), Dest->Height(), Source->Width(), Source->Height(), dstonlymask, srconlymask,
               true, area))
    CopyIEBitmapPixels(Dest, Source, area);
  // The alpha pass does not depend on the pixel pass, so it also runs for format pairs whose
  // pixels are not copied. A destination that is itself an alpha channel is left out, as it must
  // not be given a channel of its own.
  if (UseAlphaChannel && !Dest->IsAlpha() && (Dest->HasAlphaChannel() || Source->HasAlphaChannel()))
    CopyIEBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
}

void TIEMask::CopyIEBitmapPixels(TIEBitmap* Dest, TIEBitmap* Source, const TBlendArea& A) {
  const TIEPixelFormat dpf = Dest->PixelFormat(), spf = Source->PixelFormat();
  const bool oneBit = fBitsperpixel == 1;
  int32_t sbpp = 0, dbpp = 0; // bytes per pixel; 0 for bit copies; -1 when the pair is not copied
  if (oneBit) {
    // A 1-bit mask moves raw pixels without converting them, which works only when both formats
    // are the same.
    if (dpf != spf || dpf == ieNull) return;
    sbpp = dbpp = dpf == ie1g ? 0 : Source->BitCount() / 8;
  } else if (spf == ie32RGB && dpf == ie32RGB) {
    sbpp = dbpp = 4;
  } else if (spf == ie24RGB && (dpf == ie24RGB || dpf == ie32RGB)) {
    sbpp = 3;
    dbpp = dpf == ie32RGB ? 4 : 3;
  } else if ((spf == ie8g || spf == ie8p) && dpf == spf) {
    sbpp = dbpp = 1;
  } else if (spf == ie1g && dpf == ie1g) {
    sbpp = dbpp = 0;
  } else if ((spf == ie16g || spf == ie48RGB || spf == ie32f) && dpf == spf) {
    sbpp = dbpp = Source->BitCount() / 8;
  } else {
    return;
  }
  // Taken only after the format checks, and released by the destructor at the end of the method.
  TMaskCopyAccess access(Source, Dest);
  std::vector<uint8_t> srcRow;
  for (int32_t y = A.ya; y <= A.yb; ++y) {
    const uint8_t* m = RowPtr(y);
    const uint8_t* s = static_cast<const uint8_t*>(Source->GetScanLine(y - A.sY));
    if (Source == Dest) { // one bitmap hands out one working row at a time
      srcRow.assign(s, s + Source->RowLen());
      s = srcRow.data();
    }
    uint8_t* d = static_cast<uint8_t*>(Dest->GetScanLine(y - A.dY));
    for (int32_t x = A.xa; x <= A.xb; ++x) {
      // For a 1-bit mask, 256 only means selected. It never reaches a blend, because the bit copy
      // and the memcpy branch come first.
      const int32_t mv = oneBit ? (BitOf(m, x) ? 256 : 0) : m[x];
      if (mv == 0) continue;
      const int64_t sx = int64_t(x) - A.sX, dx = int64_t(x) - A.dX;
      if (sbpp == 0) {
        // A single bit cannot be blended, so with an 8-bit mask even a value of 1 copies it in
        // full.
        PutBit(d, dx, BitOf(s, sx));
      } else if (oneBit) {
        std::memcpy(d + dx * dbpp, s + sx * sbpp, size_t(sbpp));
      } else if (spf == ie32f) {
        float dv = 0, sv = 0;
        // Going through memcpy avoids reading a float directly from a byte buffer, which the
        // language's aliasing rules do not allow.
        std::memcpy(&dv, d + dx * 4, 4);
        std::memcpy(&sv, s + sx * 4, 4);
        dv = BlendFloat(dv, sv, mv);
        std::memcpy(d + dx * 4, &dv, 4);
      } else if (spf == ie16g || spf == ie48RGB) {
        // Blends word by word, since blending the two bytes of a sample separately would lose the
        // carry between them.
        for (int32_t c = 0; c < sbpp / 2; ++c) {
          uint16_t dv = 0, sv = 0;
          std::memcpy(&dv, d + dx * dbpp + c * 2, 2);
          std::memcpy(&sv, s + sx * sbpp + c * 2, 2);
          dv = BlendWord(dv, sv, mv);
          std::memcpy(d + dx * dbpp + c * 2, &dv, 2);
        }
      } else {
        // Colour pixels blend three channels, so the fourth byte of an ie32RGB destination keeps
        // its value here; a 1-bit mask copies all four bytes instead.
        const int32_t channels = sbpp == 1 ? 1 : 3;
        for (int32_t c = 0; c < channels; ++c)
          d[dx * dbpp + c] = BlendByte(d[dx * dbpp + c], s[sx * sbpp + c], mv);
      }
    }
  }
  // The copied bytes are indexes, which mean the same colours only with the source's palette. The
  // destination's unselected pixels keep their indexes and are from then on looked up in that
  // palette too.
  if (spf == ie8p) Source->CopyPaletteTo(Dest);
}

void TIEMask::CopyIEBitmapAlpha(TIEBitmap* Dest, TIEBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (!Dest || !Source) return;
  TIEBitmap* da = Dest->AlphaChannel();
  if (!da) return;
  // May be null, in which case the source counts as fully opaque in the loop below.
  TIEBitmap* sa = Source->AlphaChannelOpt();
  TBlendArea A;
  if (CopyArea(Dest->Width(), Dest->Height(), Source->Width(), Source->Height(), dstonlymask, srconlymask,
               true, A)) {
    // Channels follow their images' sizes; stay inside the channels themselves too.
    A.xb = std::min<int32_t>(A.xb, int32_t(std::min<int64_t>(int64_t(A.dX) + da->Width() - 1, INT32_MAX)));
    // The sum is made in 64 bits and capped at INT32_MAX before it is narrowed, so a large offset
    // cannot wrap to a negative bound.
    A.yb = std::min<int32_t>(A.yb, int32_t(std::min<int64_t>(int64_t(A.dY) + da->Height() - 1, INT32_MAX)));
    if (sa) {
      A.xb = std::min<int32_t>(A.xb, int32_t(std::min<int64_t>(int64_t(A.sX) + sa->Width() - 1, INT32_MAX)));
      A.yb = std::min<int32_t>(A.yb, int32_t(std::min<int64_t>(int64_t(A.sY) + sa->Height() - 1, INT32_MAX)));
    }
    std::vector<uint8_t> srcRow;
    for (int32_t y = A.ya; y <= A.yb; ++y) {
      const uint8_t* m = RowPtr(y);
      const uint8_t* s = nullptr;
      if (sa) {
        s = static_cast<const uint8_t*>(sa->GetScanLine(y - A.sY));
        // With a shared channel the row is copied first, so that writing the destination does not
        // change source values still to be read.
        if (sa == da) {
          srcRow.assign(s, s + sa->RowLen());
          s = srcRow.data();
        }
      }
      uint8_t* d = static_cast<uint8_t*>(da->GetScanLine(y - A.dY));
      for (int32_t x = A.xa; x <= A.xb; ++x) {
        // A set bit counts as 255 here, because the value enters the minimum below and must leave
        // the source alpha as it is.
        const int32_t mv = fBitsperpixel == 1 ? (BitOf(m, x) ? 255 : 0) : m[x];
        const int32_t sv = s ? s[x - A.sX] : 255;
        // A source alpha of 200 under a mask value of 128 gives 128. Unselected pixels are written
        // as 0 rather than skipped, unlike in the colour copy.
        d[x - A.dX] = uint8_t(mv == 0 ? 0 : std::min(sv, mv));
      }
    }
  }
  // Runs even when no pixel was in range, so the channel is not taken for fully opaque after this
  // call.
  da->SetFull(false);
}

void TIEMask::CopyBitmap(TBitmap* Dest, TBitmap* Source, bool dstonlymask, bool srconlymask) {
  if (!Dest || !Source) return;
  const TPixelFormat dpf = Dest->PixelFormat(), spf = Source->PixelFormat();
  const bool bits = dpf == pf1bit && spf == pf1bit;
  // pfDevice is handled with the same three bytes per pixel as pf24bit.
  const bool rgb = (dpf == pf24bit || dpf == pfDevice) && (spf == pf24bit || spf == pfDevice);
  if (!bits && !rgb) return;
  TBlendArea A;
  if (!CopyArea(Dest->Width(), Dest->Height(), Source->Width(), Source->Height(), dstonlymask, srconlymask,
                false, A))
    return;
  for (int32_t y = A.ya; y <= A.yb; ++y) {
    const uint8_t* m = RowPtr(y);
    const uint8_t* s = static_cast<const uint8_t*>(Source->ScanLine(y - A.sY));
    uint8_t* d = static_cast<uint8_t*>(Dest->ScanLine(y - A.dY));
    for (int32_t x = A.xa; x <= A.xb; ++x) {
      // As in the bitmap copy, 256 only marks a selected pixel; the blend below sees nothing but
      // 8-bit mask values.
      const int32_t mv = fBitsperpixel == 1 ? (BitOf(m, x) ? 256 : 0) : m[x];
      if (mv == 0) continue;
      const int64_t sx = int64_t(x) - A.sX, dx = int64_t(x) - A.dX;
      if (bits) {
        PutBit(d, dx, BitOf(s, sx));
      } else if (fBitsperpixel == 1) {
        std::memcpy(d + dx * 3, s + sx * 3, 3);
      } else {
        for (int32_t c = 0; c < 3; ++c)
          d[dx * 3 + c] = BlendByte(d[dx * 3 + c], s[sx * 3 + c], mv);
      }
    }
  }
}
