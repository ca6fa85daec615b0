/*
 * Reduces the colours of a bitmap to a limited palette or to black and white. The two convert
 * functions at the end choose the route for 24-bit images: fewer than 3 colours go to the bi-level
 * converters, 3 to 1024 to a palette built by the quantiser, and larger counts change nothing.
 * Plain reduction overwrites each pixel with its palette colour, while the dithered route fills an
 * ie8p image and carries each pixel's error to its neighbours. A separate routine packs an image
 * of exactly two colours into one bit per pixel.
 */
#include "bitmap/color_reduce.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "bitmap/codec_pixels.h"
#include "bitmap/quantizer.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "core/utility.h"
#include "platform/rtl/errors.h"

namespace {

// Row y of any pixel format as colours.
void LoadRow(TIEBitmap* b, int32_t y, TRGB* row) {
  const int32_t w = b->Width();
  if (b->PixelFormat() == ie24RGB) {
    std::memcpy(row, b->GetScanLine(y), size_t(w) * sizeof(TRGB));
    return;
  }
  for (int32_t x = 0; x < w; ++x)
    row[x] = b->GetPixels(x, y);
}

// Nearest palette entry by squared distance (first of equals), remembered per colour: error
// diffusion keeps meeting the same colours, and a full search walks the whole palette.
class TNearestCache {
public:
  // The palette is kept by pointer, so it must outlive the cache and stay unchanged, or remembered
  // indexes would go stale.
  TNearestCache(const TRGB* Palette, int32_t Count)
      : fPalette(Palette), fCount(Count), fKeys(kSize, 0), fIdx(kSize) {}
  int32_t Find(TRGB c) {
    const uint32_t key = (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b) + 1;
    // The slot is the top 16 bits of the wrapped product: key 1 lands in slot 40503. Colours that
    // share a slot replace each other, which costs only a new search because the whole key is
    // compared.
    const uint32_t slot = (key * 2654435761u) >> (32 - kBits);
    if (fKeys[slot] == key) return fIdx[slot];
    const int32_t idx = IntMax(0, IENearestPaletteIndex(fPalette, fCount, c));
    fKeys[slot] = key;
    // One byte per index limits the palette to 256 entries; _IEQuantizeDithered checks this.
    fIdx[slot] = uint8_t(idx);
    return idx;
  }

private:
  static constexpr int kBits = 16;
  static constexpr size_t kSize = size_t(1) << kBits;
  const TRGB* fPalette;
  int32_t fCount;
  std::vector<uint32_t> fKeys; // colour + 1; 0 = empty
  std::vector<uint8_t> fIdx;
};

// Spreads error e of one channel: Floyd-Steinberg shares, each truncated toward zero.
inline void Spread(uint8_t TRGB::*ch, int32_t e, TRGB* cur, TRGB* next, int32_t x, int32_t w, bool hasNext) {
  // An error of 10 gives 4 to the right and 1, 3 and 0 below; the remaining 2 is dropped.
  // Neighbours outside the image are skipped.
  if (x + 1 < w) _IEAddClampByte(cur[x + 1].*ch, 7 * e / 16);
  if (!hasNext) return;
  if (x >= 1) _IEAddClampByte(next[x - 1].*ch, 3 * e / 16);
  _IEAddClampByte(next[x].*ch, 5 * e / 16);
  if (x + 1 < w) _IEAddClampByte(next[x + 1].*ch, e / 16);
}

// Error diffusion from Source's rows into Dest's indexes; Dest is ie8p of Source's size.
void DiffuseInto(TIEBitmap* Source, TIEBitmap* Dest, const TRGB* Map, int32_t NumColors) {
  const int32_t w = Source->Width(), h = Source->Height();
  // Errors are added to these two row buffers, so Source itself keeps its pixels. At least one row
  // must exist, as row 0 is loaded at once.
  std::vector<TRGB> rowA(static_cast<size_t>(w)), rowB(static_cast<size_t>(w));
  TRGB* cur = rowA.data();
  TRGB* next = rowB.data();
  TNearestCache nearest(Map, NumColors);
  {
    TIEReadAccess ro(Source);
    LoadRow(Source, 0, cur);
    if (h > 1) LoadRow(Source, 1, next);
  }
  for (int32_t y = 0; y < h; ++y) {
    const bool hasNext = y + 1 < h;
    auto* out = static_cast<uint8_t*>(Dest->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = cur[x];
      const int32_t idx = nearest.Find(c);
      out[x] = uint8_t(idx);
      const TRGB m = Map[idx];
      Spread(&TRGB::r, int32_t(c.r) - m.r, cur, next, x, w, hasNext);
      Spread(&TRGB::g, int32_t(c.g) - m.g, cur, next, x, w, hasNext);
      Spread(&TRGB::b, int32_t(c.b) - m.b, cur, next, x, w, hasNext);
    }
    // The row holding the spread errors becomes current, and the finished buffer is reused for row
    // y + 2; loading before the swap would wipe those errors. On the last row next holds an old
    // row, but hasNext keeps it from being touched.
    std::swap(cur, next);
    if (y + 2 < h) {
      TIEReadAccess ro(Source);
      LoadRow(Source, y + 2, next);
    }
  }
}

// The grey by the settings' weights, rounded halves to even (the division of an exact integer by
// 100 lands exactly on .5 when the true quotient does).
int64_t RoundedGrey(TRGB c) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const int64_t sum = int64_t(s->RedToGrayCoef()) * c.r + int64_t(s->GreenToGrayCoef()) * c.g +
                      int64_t(s->BlueToGrayCoef()) * c.b;
  return IERound(double(sum) / 100.0);
}

void ToBlackAndWhite(TIEBitmap* Bitmap, TIEDitherMethod DitherMethod, TObject* Sender,
                     const TIEProgressEvent& OnProgress) {
  bool aborting = false;
  TProgressRec progress = IEInitProgressRec(Sender, OnProgress, aborting);
  // Every method other than ieOrdered, ieDithering included, ends up in the average threshold.
  if (DitherMethod == ieOrdered)
    _IEBitmapToBWOrdered(Bitmap, progress);
  else
    _IEBitmapToBWThreshold(Bitmap, IEThresholdAverage, progress);
}

} // namespace

void _IEAddClampByte(uint8_t& Value, int32_t Delta) {
  const int64_t v = int64_t(Value) + Delta;
  Value = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

int32_t _IENearestColorIndex(const TRGB* Palette, int32_t Count, TRGB Color) {
  if (!Palette || Count <= 0) return 0;
  // Three channels differ by at most 765 in total, so 1000 lets entry 0 win at first; the strict
  // comparison below keeps the lowest index among equals.
  int32_t best = 1000, result = 0;
  for (int32_t i = 0; i < Count; ++i) {
    const TRGB p = Palette[i];
    const int32_t dist = std::abs(int32_t(p.r) - Color.r) + std::abs(int32_t(p.g) - Color.g) +
                         std::abs(int32_t(p.b) - Color.b);
    if (dist < best) {
      best = dist;
      result = i;
    }
  }
  return result;
}

void _IEReduceColors24(TIEBitmap* Bitmap, int32_t NumColors, TRGB* Palette, TObject* Sender,
                       const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->IsEmpty()) return;
  if (NumColors < 1)
    throw EIEException("Colour reduction: the number of colours must be at least 1, not " +
                       std::to_string(NumColors));
  std::vector<TRGB> own;
  // A caller's palette must have NumColors entries and receives the colours chosen; without one a
  // local array serves.
  if (!Palette) {
    own.assign(size_t(NumColors), TRGB{0, 0, 0});
    Palette = own.data();
  }
  const std::span<TRGB> map(Palette, size_t(NumColors));
  TIEQuantizer quantizer(Bitmap, map, NumColors);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Indexes are bytes here, so whole rows are mapped only up to 256 colours; larger palettes look
  // up each pixel by itself.
  std::vector<uint8_t> indexes(NumColors <= 256 ? size_t(w) : 0);
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    // The nearest-entry lookup equals the quantiser's own index wherever that is valid, and never
    // reads past the palette where it is not.
    if (NumColors <= 256) {
      quantizer.MapRow(row, indexes.data(), w);
      for (int32_t x = 0; x < w; ++x)
        row[x] = map[indexes[size_t(x)]];
    } else {
      for (int32_t x = 0; x < w; ++x)
        row[x] = map[size_t(quantizer.GetNearestRGBIndex(row[x]))];
    }
    // The 0.5 keeps the figure under 100: the last of 100 rows reports 99.
    ReportProgress(Sender, int32_t(IETrunc((y + 1) * 100.0 / (h + 0.5))), last, OnProgress);
  }
  Bitmap->Changed();
}

void _IEQuantizeDithered(TIEBitmap* Source, TIEBitmap* Dest, int32_t NumColors) {
  if (!Source || !Dest) throw EIEException("Colour reduction: no bitmap");
  if (NumColors < 1 || NumColors > 256)
    throw EIEException("Colour reduction: a palette image holds 1 to 256 colours, not " +
                       std::to_string(NumColors));
  if (Source->IsEmpty() || Source->PixelFormat() == ieNull) return;
  // Dest is rebuilt before Source's rows are read: when they are one image, work from a copy.
  std::unique_ptr<TIEBitmap> copy;
  if (Source == Dest) {
    copy = std::make_unique<TIEBitmap>(Source);
    Source = copy.get();
  }
  std::vector<TRGB> map(size_t(NumColors), TRGB{0, 0, 0});
  const int32_t w = Source->Width(), h = Source->Height();
  {
    TIEQuantizer quantizer(Source, std::span<TRGB>(map), NumColors);
    if (!Dest->Allocate(w, h, ie8p))
      throw EIEException("Colour reduction: cannot allocate a " + std::to_string(w) + " x " +
                         std::to_string(h) + " palette image");
  }
  Dest->SetPaletteUsed(NumColors);
  for (int32_t i = 0; i < NumColors; ++i)
    Dest->SetPalette(i, map[size_t(i)]);
  DiffuseInto(Source, Dest, map.data(), NumColors);
  Dest->Changed();
}

// One pass gives bit 0 to the first colour met and bit 1 to the other. The result is null unless
// there are exactly two colours, and Dark and Light are written only on success.
std::unique_ptr<TIEBitmap> _IEConvertTwoColorsTo1Bit(TIEBitmap* Bitmap, TRGB& Dark, TRGB& Light) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNull) return nullptr;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  auto result = std::make_unique<TIEBitmap>();
  if (!result->Allocate(w, h, ie1g))
    throw EIEException("Colour reduction: cannot allocate a " + std::to_string(w) + " x " +
                       std::to_string(h) + " 1-bit image");
  TRGB first{}, second{};
  int32_t found = 0;
  std::vector<TRGB> row(static_cast<size_t>(w));
  {
    TIEReadAccess ro(Bitmap);
    for (int32_t y = 0; y < h && found <= 2; ++y) {
      LoadRow(Bitmap, y, row.data());
      auto* bits = static_cast<uint8_t*>(result->GetScanLine(y));
      // Bits are only ever set below, so the row starts cleared; 10 pixels take (10 + 7) / 8 = 2
      // bytes.
      std::memset(bits, 0, size_t((w + 7) / 8));
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = row[size_t(x)];
        if (found == 0) {
          first = c;
          found = 1;
        } else if (c != first) {
          if (found == 1) {
            second = c;
            found = 2;
          } else if (c != second) {
            found = 3; // the row still ends; the result is dropped below
          }
          // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
          bits[x >> 3] = uint8_t(bits[x >> 3] | (0x80 >> (x & 7)));
        }
      }
    }
  }
  if (found != 2) return nullptr;
  // A set bit must mean the lighter colour. If white came first, both the bits and the two colours
  // are exchanged, so the picture stays the same; with equal greys the first colour met counts as
  // dark.
  if (RoundedGrey(second) < RoundedGrey(first)) {
    _IEInvertRows(result.get());
    std::swap(first, second);
  }
  Dark = first;
  Light = second;
  result->Changed();
  return result;
}

void _IEConvertToColors(TIEBitmap* Bitmap, int32_t NumColors, TIEDitherMethod DitherMethod, TObject* Sender,
                        const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  if (NumColors < 3) {
    ToBlackAndWhite(Bitmap, DitherMethod, Sender, OnProgress);
  } else if (NumColors <= 1024) {
    // Dithering needs a palette of at most 256 colours; 257 to 1024 fall back to plain reduction.
    // The reduced image is ie8p when assigned, except for a bitmap at location ieTBitmap, which
    // gets 24 bits again.
    if (DitherMethod == ieDithering && NumColors <= 256) {
      TIEBitmap reduced;
      _IEQuantizeDithered(Bitmap, &reduced, NumColors);
      if (Bitmap->Location() == ieTBitmap) reduced.SetPixelFormat(ie24RGB);
      Bitmap->AssignImage(&reduced);
    } else {
      _IEReduceColors24(Bitmap, NumColors, nullptr, Sender, OnProgress);
    }
  }
}

void _IEConvertToPaletteColors(TIEBitmap* Bitmap, int32_t NumColors, TRGB* OutPalette,
                               TIEDitherMethod DitherMethod, TObject* Sender,
                               const TIEProgressEvent& OnProgress) {
  if (!Bitmap || NumColors == 0 || Bitmap->PixelFormat() != ie24RGB) return;
  // OutPalette needs at least two entries even for one colour, since both are written here.
  // DitherMethod counts only in this branch; from 3 colours on, pixels are replaced without
  // dithering. Above 1024, neither the image nor OutPalette changes.
  if (NumColors < 3) {
    ToBlackAndWhite(Bitmap, DitherMethod, Sender, OnProgress);
    if (OutPalette) {
      OutPalette[0] = TRGB{0, 0, 0};
      OutPalette[1] = TRGB{255, 255, 255};
    }
  } else if (NumColors <= 1024) {
    _IEReduceColors24(Bitmap, NumColors, OutPalette, Sender, OnProgress);
  }
}
