// Heckbert's scanline seed fill over a bit set, for the magic-wand routines.
#include "processing/region_fill.h"

#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"

// A row has a spare byte when Width is a multiple of 8: widths 16 and 17 both take 3 bytes.
TIEFilledSet::TIEFilledSet(int32_t Width, int32_t Height)
    : fWidth(Width), fHeight(Height), fRowlen(int64_t(Width) / 8 + 1),
      fBits(size_t(fRowlen * std::max(Height, 0)), 0) {}

// Callers pass x1 <= x2: a reversed run would set no bit but still move the box.
void TIEFilledSet::SetRun(int32_t y, int32_t x1, int32_t x2) {
  IESetBitRun(Row(y), x1, x2, true);
  MinX = std::min(MinX, x1);
  MaxX = std::max(MaxX, x2);
  MinY = std::min(MinY, y);
  MaxY = std::max(MaxY, y);
}

void IESetBitRun(uint8_t* Row, int32_t x1, int32_t x2, bool Value) {
  if (x1 > x2) return;
  const int32_t b1 = x1 >> 3, b2 = x2 >> 3;
  // Bits run from the high end of each byte. For x1 = 3 and x2 = 12, head is 0x1F (pixels 3..7)
  // and tail is 0xF8 (pixels 8..12).
  const uint8_t head = uint8_t(0xFF >> (x1 & 7)), tail = uint8_t(0xFF << (7 - (x2 & 7)));
  auto apply = [&](uint8_t& byte, uint8_t bits) {
    byte = Value ? uint8_t(byte | bits) : uint8_t(byte & ~bits);
  };
  // A run inside one byte needs both masks at once: 2..5 gives 0x3F & 0xFC = 0x3C.
  if (b1 == b2) {
    apply(Row[b1], uint8_t(head & tail));
    return;
  }
  apply(Row[b1], head);
  if (b2 > b1 + 1) std::memset(Row + b1 + 1, Value ? 0xFF : 0, size_t(b2 - b1 - 1));
  apply(Row[b2], tail);
}

// fSpan lets one unsigned comparison test both limits. With a tolerance of 10, a difference of -11
// becomes -1, which wraps to a huge value above 20. Differences never exceed 255, so the cap at
// 255 loses nothing and keeps the sums small.
TIESimilarRow::TIESimilarRow(TIEBitmap* Bitmap, TRGB Reference, int32_t Tolerance, int32_t ReferenceAlpha)
    : fBitmap(Bitmap), fRef(Reference), fTol(std::min(Tolerance, 255)),
      fSpan(unsigned(std::max(fTol, 0)) * 2), fNever(Tolerance < 0),
      fDirect(Bitmap->PixelFormat() == ie24RGB) {
  if (ReferenceAlpha == kNoAlpha || !Bitmap->HasAlphaChannel()) return;
  TIEBitmap* a = Bitmap->AlphaChannel();
  // operator() indexes the alpha row with the bitmap's own x and y, so a smaller alpha channel is
  // left out and colour alone decides.
  if (a->PixelFormat() != ie8g || a->Width() < Bitmap->Width() || a->Height() < Bitmap->Height()) return;
  fAlpha = a;
  fRefAlpha = std::clamp(ReferenceAlpha, 0, 255);
}

void TIESimilarRow::Select(int32_t y) {
  fY = y;
  if (fDirect) fRow = static_cast<const TRGB*>(fBitmap->GetScanLine(y));
  if (fAlpha) fAlphaRow = static_cast<const uint8_t*>(fAlpha->GetScanLine(y));
}

TRGB TIESimilarRow::ReadPixel(int32_t x) const {
  return fBitmap->GetPixels(x, fY);
}

namespace {

// A pending span: row Y's pixels XL..XR were filled, and row Y + DY is to be explored below them.
struct TSegment {
  int32_t Y, XL, XR, DY;
};

// Explores one row under a parent span, filling its fillable runs and pushing the spans the fill
// goes on from (steps 3 to 5 of the classic algorithm, with the leaks on either side).
class TSeedFill {
public:
  TSeedFill(TIESimilarRow& Similar, TIEFilledSet& Set) : fSimilar(Similar), fSet(Set), fW(Set.Width()) {
    fStack.reserve(size_t(2) * size_t(std::max(fW, 1)));
  }

  // The stack is last in, first out, so the second push makes the seed's own row the first one
  // explored; the first push then leads to the row below. On the last row, y + 1 lies outside the
  // image, which is fine because Push checks the row to explore, not the parent's.
  void Run(int32_t x, int32_t y) {
    Push(y, x, x, 1);
    Push(y + 1, x, x, -1);
    while (!fStack.empty()) {
      const TSegment s = fStack.back();
      fStack.pop_back();
      Explore(s.Y + s.DY, s.XL, s.XR, s.DY);
    }
  }

private:
  // Rows outside the image are never pushed: they would fill nothing.
  void Push(int32_t y, int32_t l, int32_t r, int32_t dy) {
    const int64_t next = int64_t(y) + dy;
    if (next >= 0 && next < fSet.Height()) fStack.push_back({y, l, r, dy});
  }

  // A filled pixel is never fillable again, which is what ends the fill when spans lead back to
  // rows already done.
  bool Fillable(int32_t x) const { return !IETestBit(fBits, x) && fSimilar(x); }

  // Take a parent span 5..9 over a row fillable from 3 to 12. The leftward scan fills 3..5 and
  // pushes 3..4 back towards the parent's row, as those pixels lie beyond the parent. The
  // rightward scan fills 6..12, pushes 3..12 onward and 10..12 back.
  void Explore(int32_t y, int32_t x1, int32_t x2, int32_t dy) {
    fSimilar.Select(y);
    fBits = fSet.Row(y);
    int32_t x = x1;
    while (x >= 0 && Fillable(x))
      --x;
    // When x1 itself is not fillable there is no run to extend yet, so the first pass only
    // searches for the next one.
    bool skip = x >= x1;
    int32_t l = x + 1;
    if (!skip) {
      fSet.SetRun(y, l, x1);
      if (l < x1) Push(y, l, x1 - 1, -dy);
      x = x1 + 1;
    }
    do {
      if (!skip) {
        const int32_t start = x;
        while (x < fW && Fillable(x))
          ++x;
        if (x > start) fSet.SetRun(y, start, x - 1);
        Push(y, l, x - 1, dy);
        if (x > x2 + 1) Push(y, x2 + 1, x - 1, -dy);
      }
      skip = false;
      // Past what is not fillable; filled bytes go 8 pixels at a time.
      for (++x; x <= x2; ++x) {
        // The jump can land on x2 + 1, so the limit is tested again before Fillable reads the
        // pixel.
        while ((x & 7) == 0 && x + 7 <= x2 && fBits[x >> 3] == 0xFF)
          x += 8;
        if (x > x2 || Fillable(x)) break;
      }
      l = x;
    } while (x <= x2);
  }

  TIESimilarRow& fSimilar;
  TIEFilledSet& fSet;
  const int32_t fW;
  const uint8_t* fBits = nullptr;
  std::vector<TSegment> fStack;
};

} // namespace

bool IESeedInside(TIEBitmap* Bitmap, int32_t x, int32_t y) {
  return Bitmap && x >= 0 && y >= 0 && x < Bitmap->Width() && y < Bitmap->Height();
}

// The limits of the fill come from Set, so it must have the bitmap's size; bits already set in it
// act as walls.
void IESeedFill(TIEBitmap* Bitmap, int32_t x, int32_t y, TRGB Reference, int32_t Tolerance, TIEFilledSet& Set,
                int32_t ReferenceAlpha) {
  TIESimilarRow similar(Bitmap, Reference, Tolerance, ReferenceAlpha);
  if (similar.Never()) return;
  TSeedFill(similar, Set).Run(x, y);
}

// Out is cleared on each call, so callers can reuse one buffer for all rows. At y = Top - 1 only
// row Top contributes.
void IEGrownRow(const TIEFilledSet& Set, int32_t y, int32_t Top, int32_t Bottom, std::vector<uint8_t>& Out) {
  Out.assign(size_t(Set.Rowlen()), 0);
  for (int32_t r = std::max(y - 1, Top); r <= std::min(y + 1, Bottom); ++r) {
    const uint8_t* s = Set.Row(r);
    for (int64_t i = 0; i < Set.Rowlen(); ++i)
      Out[size_t(i)] |= s[i];
  }
}
