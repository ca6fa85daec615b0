/*
 * Gathers an image's colours, fits a palette to them and finds the nearest entry for a colour.
 * IERefinePalette reduces the image to histogram cells once; each round then builds a
 * TIENearestColour over the current palette, assigns the cells to entries and moves the entries to
 * weighted means. The lookup copies the palette when constructed, so a changed palette needs a new
 * object. IEExactColours works apart from this: it hashes the pixels themselves and gives up at
 * the first colour beyond the limit.
 */
#include "bitmap/palette_refine.h"

#include <algorithm>
#include <climits>
#include <numeric>

#include "bitmap/bitmap.h"

namespace {

constexpr int32_t kCellBits = 6;
constexpr int32_t kCells = 1 << (3 * kCellBits);

int32_t Distance(TRGB A, TRGB B) {
  const int32_t dr = A.r - B.r, dg = A.g - B.g, db = A.b - B.b;
  return dr * dr + dg * dg + db * db;
}

// The occupied cells of the histogram: the mean colour of their pixels and how many there are.
struct TCell {
  TRGB Mean;
  int64_t Count;
};

std::vector<TCell> Histogram(TIEBitmap* Source) {
  struct TSum {
    uint64_t R = 0, G = 0, B = 0, N = 0;
  };
  std::vector<TSum> sums(static_cast<size_t>(kCells));
  constexpr int32_t shift = 8 - kCellBits;
  for (int32_t y = 0; y < Source->Height(); ++y) {
    const auto* row = static_cast<const TRGB*>(Source->GetScanLine(y));
    for (int32_t x = 0; x < Source->Width(); ++x) {
      const TRGB c = row[x];
      // The colour 200, 100, 50 falls in cell 50, 25, 12, which is index 50 * 4096 + 25 * 64 + 12
      // = 206412.
      TSum& s =
          sums[size_t(((c.r >> shift) << (2 * kCellBits)) | ((c.g >> shift) << kCellBits) | (c.b >> shift))];
      s.R += c.r, s.G += c.g, s.B += c.b, ++s.N;
    }
  }
  std::vector<TCell> cells;
  for (const TSum& s : sums)
    if (s.N > 0) {
      // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
      const auto mean = [&](uint64_t v) { return uint8_t((v + s.N / 2) / s.N); };
      cells.push_back({TRGB{mean(s.B), mean(s.G), mean(s.R)}, int64_t(s.N)});
    }
  return cells;
}

} // namespace

bool IEExactColours(TIEBitmap* Source, int32_t MaxColours, std::vector<TRGB>& Colours) {
  Colours.clear();
  if (!Source || Source->PixelFormat() != ie24RGB) return false;
  // Open addressing over colour + 1, a table four times the most colours kept.
  size_t size = 16;
  // A limit of 256 gives 1024 slots. At most a quarter of them fill, so the probe below always
  // meets an empty slot, and the power of two lets a mask do the wrapping.
  while (size < size_t(std::max(MaxColours, 1)) * 4)
    size *= 2;
  std::vector<uint32_t> seen(size, 0);
  uint32_t last = 0;
  for (int32_t y = 0; y < Source->Height(); ++y) {
    const auto* row = static_cast<const TRGB*>(Source->GetScanLine(y));
    for (int32_t x = 0; x < Source->Width(); ++x) {
      const uint32_t key = ((uint32_t(row[x].r) << 16) | (uint32_t(row[x].g) << 8) | row[x].b) + 1;
      if (key == last) continue;
      last = key;
      size_t i = (key * 2654435761u) & (size - 1);
      while (seen[i] != 0 && seen[i] != key)
        i = (i + 1) & (size - 1);
      if (seen[i] == key) continue;
      // Reached only by a colour not seen before, so an image with exactly MaxColours colours
      // still succeeds.
      if (int32_t(Colours.size()) >= MaxColours) {
        Colours.clear();
        return false;
      }
      seen[i] = key;
      Colours.push_back(row[x]);
    }
  }
  return true;
}

void IERefinePalette(TIEBitmap* Source, std::span<TRGB> Palette, int32_t Rounds) {
  if (!Source || Source->PixelFormat() != ie24RGB || Source->IsEmpty() || Palette.empty()) return;
  const std::vector<TCell> cells = Histogram(Source);
  struct TSum {
    int64_t R = 0, G = 0, B = 0, N = 0;
  };
  std::vector<TSum> sums(Palette.size());
  for (int32_t round = 0; round < Rounds; ++round) {
    std::fill(sums.begin(), sums.end(), TSum{});
    TIENearestColour nearest(Palette);
    for (const TCell& c : cells) {
      // The whole cell goes to one entry, chosen by its mean, and weighs as much as its pixel
      // count.
      TSum& s = sums[size_t(nearest.Find(c.Mean))];
      s.R += int64_t(c.Mean.r) * c.Count, s.G += int64_t(c.Mean.g) * c.Count,
          s.B += int64_t(c.Mean.b) * c.Count;
      s.N += c.Count;
    }
    bool moved = false;
    for (size_t i = 0; i < Palette.size(); ++i) {
      const TSum& s = sums[i];
      // An entry without cells has no mean; skipping it also avoids a division by zero.
      if (s.N == 0) continue;
      const auto mean = [&](int64_t v) { return uint8_t((v + s.N / 2) / s.N); };
      const TRGB m{mean(s.B), mean(s.G), mean(s.R)};
      moved = moved || !(m == Palette[i]);
      Palette[i] = m;
    }
    // With no entry changed, another round would repeat the same assignment and the same means.
    if (!moved) break;
  }
}

TIENearestColour::TIENearestColour(std::span<const TRGB> Palette) : fGreenStart(257, 0) {
  fIndex.resize(Palette.size());
  std::iota(fIndex.begin(), fIndex.end(), 0);
  // Greens 10, 200, 10 give fIndex 0, 2, 1, and fGreenStart is 0 at 10, 2 at 11 and 3 at 201.
  std::stable_sort(fIndex.begin(), fIndex.end(),
                   [&](int32_t a, int32_t b) { return Palette[size_t(a)].g < Palette[size_t(b)].g; });
  for (int32_t i : fIndex)
    fPalette.push_back(Palette[size_t(i)]);
  // fGreenStart[g]: the first sorted position whose green is g or more.
  size_t p = 0;
  for (int32_t g = 0; g <= 256; ++g) {
    while (p < fPalette.size() && fPalette[p].g < g)
      ++p;
    fGreenStart[size_t(g)] = int32_t(p);
  }
}

int32_t TIENearestColour::Find(TRGB C) {
  const uint32_t key = ((uint32_t(C.r) << 16) | (uint32_t(C.g) << 8) | C.b) + 1;
  if (key == fLastKey || fPalette.empty()) return fLast;
  const int32_t n = int32_t(fPalette.size());
  int32_t best = 0, bestD = INT32_MAX, bestIndex = INT32_MAX;
  const auto consider = [&](int32_t p) {
    const int32_t d = Distance(fPalette[size_t(p)], C);
    // Equal distances go to the lower original index, so the answer does not depend on the order
    // of the search.
    if (d < bestD || (d == bestD && fIndex[size_t(p)] < bestIndex))
      best = p, bestD = d, bestIndex = fIndex[size_t(p)];
  };
  // Outward from the closest green; a side stops once its green alone is farther than the best.
  int32_t up = fGreenStart[C.g], down = up - 1;
  while (up < n || down >= 0) {
    if (up < n) {
      const int32_t dg = fPalette[size_t(up)].g - C.g;
      // The comparison is strict because an entry whose green alone equals the best distance may
      // still tie and have the lower index.
      if (dg * dg > bestD)
        up = n;
      else
        consider(up++);
    }
    if (down >= 0) {
      const int32_t dg = C.g - fPalette[size_t(down)].g;
      if (dg * dg > bestD)
        down = -1;
      else
        consider(down--);
    }
  }
  fLastKey = key;
  fLast = fIndex[size_t(best)];
  return fLast;
}

void TIENearestColour::MapRow(const TRGB* Src, uint8_t* Dst, int64_t Count) {
  for (int64_t x = 0; x < Count; ++x)
    Dst[x] = uint8_t(Find(Src[x]));
}
