// The outline of a magic-wand region. The region is seen four times enlarged on a grid of cells
// with an empty margin of two cells; the cells just outside it form its border, which is followed
// as a chain of 8-connected steps from its top-left cell and turned back into pixel corners. Only
// the border reached from the top-left is followed, so the borders of holes stay out. The grid is
// never stored: a cell's kind comes from the region's bits, and only the visited cells take a bit
// each (2 bytes a pixel of the region's box instead of 16).
#include <algorithm>

#include "bitmap/bitmap.h"
#include "processing/region_fill.h"
#include "processing/region_grow.h"

namespace {

// Step directions in the order they are tried, and their Freeman codes (0 east, counting
// anticlockwise, y downwards).
constexpr int32_t kDX[8] = {1, 0, -1, 0, 1, -1, -1, 1};
constexpr int32_t kDY[8] = {0, -1, 0, 1, -1, -1, 1, 1};
constexpr uint8_t kCode[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr int32_t kCodeDX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int32_t kCodeDY[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// A border cell and its squared distance to the grid's corner cell (1, 1).
struct TCandidate {
  int64_t Distance = INT64_MAX, X = 0, Y = 0;
  // Nearer, or as near and earlier in reading order.
  bool Before(const TCandidate& o) const {
    if (Distance != o.Distance) return Distance < o.Distance;
    return Y != o.Y ? Y < o.Y : X < o.X;
  }
};

class TOutlineGrid {
public:
  TOutlineGrid(const TIEFilledSet& Set, bool MaxFilter)
      : fLeft(Set.MinX), fTop(Set.MinY), fBoxW(Set.MaxX - Set.MinX + 1), fBoxH(Set.MaxY - Set.MinY + 1),
        fRegion(fBoxW, fBoxH), fW(4 * int64_t(fBoxW) + 4), fH(4 * int64_t(fBoxH) + 4),
        fVisited(size_t((fW * fH + 7) / 8), 0) {
    CopyRegion(Set, MaxFilter);
  }

  std::vector<TPoint> Trace() {
    const TCandidate start = FindStart();
    if (start.Distance == INT64_MAX) return {};
    Visit(start.X, start.Y);
    const std::vector<uint8_t> codes = Follow(start.X, start.Y);
    return Points(start.X, start.Y, codes);
  }

private:
  // The region in box coordinates. With MaxFilter each filled pixel brings its 3 x 3 block, cut
  // to the box.
  void CopyRegion(const TIEFilledSet& Set, bool MaxFilter) {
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
        IESetBitRun(fRegion.Row(j), a - fLeft, b - fLeft, true);
      });
    }
  }

  bool Pixel(int64_t i, int64_t j) const {
    return i >= 0 && j >= 0 && i < fBoxW && j < fBoxH && IETestBit(fRegion.Row(int32_t(j)), int32_t(i));
  }
  // Pixel (i, j) covers the cells (4i + 2 .. 4i + 5, 4j + 2 .. 4j + 5).
  bool RegionCell(int64_t x, int64_t y) const {
    return x >= 2 && y >= 2 && Pixel((x - 2) >> 2, (y - 2) >> 2);
  }
  bool BorderCell(int64_t x, int64_t y) const {
    return !RegionCell(x, y) &&
           (RegionCell(x - 1, y) || RegionCell(x + 1, y) || RegionCell(x, y - 1) || RegionCell(x, y + 1));
  }
  bool Visited(int64_t x, int64_t y) const {
    const int64_t i = y * fW + x;
    return (fVisited[size_t(i >> 3)] & (1 << (i & 7))) != 0;
  }
  void Visit(int64_t x, int64_t y) {
    const int64_t i = y * fW + x;
    fVisited[size_t(i >> 3)] |= uint8_t(1 << (i & 7));
  }

  // The border cell nearest to (1, 1) - the leftmost border column and the topmost border row,
  // as the box's left column and top row hold region pixels. Border cells lie along the sides of
  // region pixels that face a pixel outside the region.
  TCandidate FindStart() const {
    TCandidate best;
    auto consider = [&](int64_t x, int64_t y) {
      const TCandidate c{(x - 1) * (x - 1) + (y - 1) * (y - 1), x, y};
      if (c.Before(best)) best = c;
    };
    for (int32_t j = 0; j < fBoxH; ++j)
      IEForEachBitRun(fRegion.Row(j), 0, fBoxW - 1, [&](int32_t a, int32_t b) {
        for (int64_t i = a; i <= b; ++i) {
          const bool up = !Pixel(i, j - 1), down = !Pixel(i, j + 1), left = !Pixel(i - 1, j),
                     right = !Pixel(i + 1, j);
          if (!(up || down || left || right)) continue;
          const int64_t cx = 4 * i + 2, cy = 4 * int64_t(j) + 2;
          for (int k = 0; k < 4; ++k) {
            if (up) consider(cx + k, cy - 1);
            if (down) consider(cx + k, cy + 4);
            if (left) consider(cx - 1, cy + k);
            if (right) consider(cx + 4, cy + k);
          }
        }
      });
    return best;
  }

  // Walks the border: a step straight on when it can, then the first unvisited border neighbour
  // in the directions' order, until none is left; the step back to the start closes the chain.
  std::vector<uint8_t> Follow(int64_t sx, int64_t sy) {
    std::vector<uint8_t> codes;
    codes.reserve(8192);
    int64_t x = sx, y = sy;
    int cur = 4;
    auto step = [&](int d) {
      const int64_t nx = x + kDX[d], ny = y + kDY[d];
      if (!BorderCell(nx, ny) || Visited(nx, ny)) return false;
      x = nx, y = ny;
      Visit(x, y);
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
    std::vector<TPoint> out;
    int64_t x = sx - 1 + 4 * int64_t(fLeft), y = sy - 1 + 4 * int64_t(fTop);
    auto add = [&] { out.push_back({int32_t(x >> 2), int32_t(y >> 2)}); };
    add();
    uint8_t prev = codes.empty() ? 0 : codes.front();
    for (const uint8_t c : codes) {
      if (c != prev) add();
      x += kCodeDX[c], y += kCodeDY[c];
      prev = c;
    }
    return out;
  }

  const int32_t fLeft, fTop, fBoxW, fBoxH;
  TIEFilledSet fRegion;
  const int64_t fW, fH;
  std::vector<uint8_t> fVisited;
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
