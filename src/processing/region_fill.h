#pragma once
// The seed fill the magic-wand routines share: a set of one bit per pixel filled from a seed over
// the 4-connected pixels similar to a reference colour, with the bounding box of what it took.
#include <cstdint>
#include <vector>

#include "core/defs.h"

class TIEBitmap;

// One bit per pixel (bit 0x80 shr (x mod 8) of byte x div 8 of the row), rows of Width div 8 + 1
// bytes, and the inclusive bounding box of the set bits (MinX > MaxX while nothing is set).
class TIEFilledSet {
public:
  TIEFilledSet(int32_t Width, int32_t Height);
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  uint8_t* Row(int32_t y) { return fBits.data() + int64_t(y) * fRowlen; }
  const uint8_t* Row(int32_t y) const { return fBits.data() + int64_t(y) * fRowlen; }
  int64_t Rowlen() const { return fRowlen; }
  bool IsEmpty() const { return MinX > MaxX; }
  // Sets the bits x1..x2 of row y and widens the box.
  void SetRun(int32_t y, int32_t x1, int32_t x2);

  int32_t MinX = 2147483647, MinY = 2147483647, MaxX = 0, MaxY = 0;

private:
  int32_t fWidth, fHeight;
  int64_t fRowlen;
  std::vector<uint8_t> fBits;
};

inline bool IETestBit(const uint8_t* Row, int32_t x) {
  return (Row[x >> 3] & (0x80 >> (x & 7))) != 0;
}
// Sets (Value true) or clears the bits x1..x2 of a row laid out like the filled set's.
void IESetBitRun(uint8_t* Row, int32_t x1, int32_t x2, bool Value);
// Calls Fn(a, b) for each run a..b of set bits of Row between x1 and x2 (inclusive), left to right.
// Whole bytes of 0 (outside a run) or 255 (inside one) are stepped over at once.
template <typename F> void IEForEachBitRun(const uint8_t* Row, int32_t x1, int32_t x2, F&& Fn) {
  int32_t x = x1;
  while (x <= x2) {
    if ((x & 7) == 0 && Row[x >> 3] == 0) {
      x += 8;
      continue;
    }
    if (!IETestBit(Row, x)) {
      ++x;
      continue;
    }
    const int32_t a = x;
    while (x <= x2) {
      if ((x & 7) == 0 && x + 7 <= x2 && Row[x >> 3] == 0xFF)
        x += 8;
      else if (IETestBit(Row, x))
        ++x;
      else
        break;
    }
    Fn(a, x - 1);
  }
}

// Row y of the set grown by one pixel up and down: the union of its rows y - 1 .. y + 1 that lie
// between Top and Bottom (the caller widens each run by one pixel for the sideways growth).
void IEGrownRow(const TIEFilledSet& Set, int32_t y, int32_t Top, int32_t Bottom, std::vector<uint8_t>& Out);

// Whether the pixels of one row at a time are similar to a reference colour: ie24RGB rows are read
// in place, other formats through GetPixels. A negative tolerance makes nothing similar (Never).
// With a reference alpha (0..255) and a bitmap that has an alpha channel, transparency counts too:
// two fully transparent pixels are alike whatever colour lies under them; when one of the two is
// fully transparent only the alphas are compared; otherwise colour and alpha each within Tolerance.
class TIESimilarRow {
public:
  static constexpr int32_t kNoAlpha = -1;
  TIESimilarRow(TIEBitmap* Bitmap, TRGB Reference, int32_t Tolerance, int32_t ReferenceAlpha = kNoAlpha);
  bool Never() const { return fNever; }
  // Makes row y (0 <= y < height) the one operator() reads; the previous row's address may end.
  void Select(int32_t y);
  bool operator()(int32_t x) const {
    const TRGB c = fRow ? fRow[x] : ReadPixel(x);
    const bool colour = unsigned(c.r - fRef.r + fTol) <= fSpan && unsigned(c.g - fRef.g + fTol) <= fSpan &&
                        unsigned(c.b - fRef.b + fTol) <= fSpan;
    if (!fAlphaRow) return colour;
    const int32_t a = fAlphaRow[x];
    const bool alpha = unsigned(a - fRefAlpha + fTol) <= fSpan;
    return a == 0 || fRefAlpha == 0 ? alpha : alpha && colour;
  }

private:
  TRGB ReadPixel(int32_t x) const;

  TIEBitmap* fBitmap;
  TRGB fRef;
  int32_t fTol;
  unsigned fSpan;
  bool fNever;
  bool fDirect;
  const TRGB* fRow = nullptr;
  int32_t fY = 0;
  TIEBitmap* fAlpha = nullptr; // the alpha channel compared, when the reference has an alpha
  int32_t fRefAlpha = 0;
  const uint8_t* fAlphaRow = nullptr;
};

// Whether (x, y) is a pixel of the bitmap (false without one).
bool IESeedInside(TIEBitmap* Bitmap, int32_t x, int32_t y);

// Fills Set from the seed (x, y), which the caller keeps inside the bitmap, with the pixels
// similar to Reference within Tolerance (a negative one fills nothing); ReferenceAlpha as for
// TIESimilarRow.
void IESeedFill(TIEBitmap* Bitmap, int32_t x, int32_t y, TRGB Reference, int32_t Tolerance, TIEFilledSet& Set,
                int32_t ReferenceAlpha = TIESimilarRow::kNoAlpha);
