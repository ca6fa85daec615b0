// The outline of a magic-wand region. The region is drawn four times enlarged on a grid of cells
// with an empty margin; the cells just outside it form its border, which is followed as a chain of
// 8-connected steps from its top-left cell and turned back into pixel corners. Only the border
// reached from the top-left is followed, so the borders of holes stay out.
#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "processing/region_fill.h"
#include "processing/region_grow.h"

namespace {

constexpr uint8_t kOutside = 0, kRegion = 1, kVisited = 2, kBorder = 3;
// Step directions in the order they are tried, and their Freeman codes (0 east, counting
// anticlockwise, y downwards).
constexpr int32_t kDX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int32_t kDY[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr uint8_t kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr int32_t kCodeDX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kCodeDY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

class TOutlineGrid {
public:
  TOutlineGrid(const TIEFilledSet& Set, bool MaxFilter)
      : fLeft(Set.MinX), fTop(Set.MinY), fBoxW(Set.MaxX - Set.MinX + 1), fBoxH(Set.MaxY - Set.MinY + 1),
        fW(4 * int64_t(fBoxW) + 4), fH(4 * int64_t(fBoxH) + 4), fCells(size_t(fW * fH), kOutside) {
    DrawRegion(Set, MaxFilter);
    MarkBorder();
  }

  std::vector<TPoint> Trace() {
    int64_t sx = 0, sy = 0;
    if (!FindStart(sx, sy)) return {};
    const std::vector<uint8_t> codes = Follow(sx, sy);
    return Points(sx, sy, codes);
  }

private:
  uint8_t& At(int64_t x, int64_t y) { return fCells[size_t(y * fW + x)]; }

  // Each region pixel (i, j) of the box fills the 4 x 4 cells from (4i + 2, 4j + 2). With
  // MaxFilter each filled pixel brings its 3 x 3 block, cut to the box.
  void DrawRegion(const TIEFilledSet& Set, bool MaxFilter) {
    std::vector<uint8_t> grown;
    for (int32_t j = 0; j < fBoxH; ++j) {
      const int32_t y = fTop + j;
      const uint8_t* row = Set.Row(y);
      if (MaxFilter) {
        IEGrownRow(Set, y, Set.MinY, Set.MaxY, grown);
        row = grown.data();
      }
      IEForEachBitRun(row, Set.MinX, Set.MaxX, [&](int32_t a, int32_t b) {
        if (MaxFilter) a = std::max(a - 1, Set.MinX), b = std::min(b + 1, Set.MaxX);
        for (int64_t cy = 4 * int64_t(j) + 2; cy < 4 * int64_t(j) + 6; ++cy)
          std::memset(&At(4 * int64_t(a - fLeft) + 2, cy), kRegion, size_t(4) * size_t(b - a + 1));
      });
    }
  }

  // Every cell outside the region with a region cell to its left, right, above or below.
  void MarkBorder() {
    for (int64_t y = 1; y < fH - 1; ++y)
      for (int64_t x = 1; x < fW - 1; ++x) {
        uint8_t& c = At(x, y);
        if (c != kRegion && (At(x - 1, y) == kRegion || At(x + 1, y) == kRegion || At(x, y - 1) == kRegion ||
                             At(x, y + 1) == kRegion))
          c = kBorder;
      }
  }

  // The border cell nearest to (leftmost border column, topmost border row); the first in reading
  // order among equally near ones.
  bool FindStart(int64_t& sx, int64_t& sy) {
    int64_t minX = fW, minY = fH;
    for (int64_t y = 0; y < fH; ++y)
      for (int64_t x = 1; x < fW; ++x)
        if (At(x, y) == kBorder) minX = std::min(minX, x), minY = std::min(minY, y);
    if (minX == fW) return false;
    int64_t best = INT64_MAX;
    for (int64_t y = minY; y < fH; ++y)
      for (int64_t x = 1; x < fW; ++x) {
        const int64_t d = (x - minX) * (x - minX) + (y - minY) * (y - minY);
        if (At(x, y) == kBorder && d < best) best = d, sx = x, sy = y;
      }
    At(sx, sy) = kVisited;
    return true;
  }

  // Walks the border: a step straight on when it can, then the first border neighbour in the
  // directions' order, until none is left; the step back to the start closes the chain.
  std::vector<uint8_t> Follow(int64_t sx, int64_t sy) {
    std::vector<uint8_t> codes;
    codes.reserve(8192);
    int64_t x = sx, y = sy;
    int cur = 4;
    auto step = [&](int d) {
      if (At(x + kDX[d], y + kDY[d]) != kBorder) return false;
      x += kDX[d], y += kDY[d];
      At(x, y) = kVisited;
      codes.push_back(kCode[d]);
      return true;
    };
    for (;;) {
      step(cur);
      int d = 0;
      while (d < 8 && !step(d))
        ++d;
      if (d == 8) break;
      cur = d;
    }
    for (int d = 0; d < 8; ++d)
      if (x + kDX[d] == sx && y + kDY[d] == sy) {
        codes.push_back(kCode[d]);
        break;
      }
    return codes;
  }

  // A point at the start and wherever the code changes, on the enlarged grid, then scaled back.
  std::vector<TPoint> Points(int64_t sx, int64_t sy, const std::vector<uint8_t>& codes) const {
    std::vector<std::pair<int64_t, int64_t>> raw;
    int64_t x = sx - 1 + 4 * int64_t(fLeft), y = sy - 1 + 4 * int64_t(fTop);
    raw.emplace_back(x, y);
    uint8_t prev = codes.empty() ? 0 : codes.front();
    for (const uint8_t c : codes) {
      if (c != prev) raw.emplace_back(x, y);
      x += kCodeDX[c], y += kCodeDY[c];
      prev = c;
    }
    std::vector<TPoint> out;
    out.reserve(raw.size());
    for (const auto& [px, py] : raw)
      out.push_back({int32_t(px >> 2), int32_t(py >> 2)});
    return out;
  }

  const int32_t fLeft, fTop, fBoxW, fBoxH;
  const int64_t fW, fH;
  std::vector<uint8_t> fCells;
};

} // namespace

std::vector<TPoint> _IETraceRegionOutline(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Size,
                                          int32_t Tolerance, bool MaxFilter) {
  if (!IESeedInside(Bitmap, x, y)) return {};
  TIEFilledSet set(Bitmap->Width(), Bitmap->Height());
  IESeedFill(Bitmap, x, y, IERegionReferenceColor(Bitmap, x, y, Size), Tolerance, set);
  if (set.IsEmpty()) return {};
  return TOutlineGrid(set, MaxFilter).Trace();
}
