// Morphology runs separably: a sliding-window extreme along each row keeps the first (leftmost)
// position of the extreme, then one down each column keeps the first (topmost) row; together that
// is the first position in row-then-column order, as a scan of the whole window would choose.
#include "processing/morphology.h"

#include <algorithm>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/settings.h"
#include "processing/filter_progress.h"
#include "processing/negative.h"

namespace {

// Extremes of the windows [i - r, i + r] (clamped to 0..n-1) of v[0..n-1] (v(i) = V[i x Stride]):
// Pos[i] gets the first index of the window's maximum (IsMax) or minimum.
class TSlidingExtreme {
public:
  // Keeps a queue of candidates whose values never improve from front to back, so the front is the
  // window's extreme. Each position is pushed once and dropped at most once, which makes the cost
  // grow with n + 2r and not with n x r. For the values 5, 9, 9, 2 with r = 1 and IsMax, Pos
  // becomes 1, 1, 1, 2: the second 9 takes over only when the first has left the window.
  void Run(const uint8_t* V, int64_t Stride, int32_t n, int32_t r, bool IsMax, int32_t* Pos) {
    // One slot for each position pushed, so tail can run forward without wrapping.
    fQ.resize(size_t(n) + 2 * size_t(r) + 1);
    size_t head = 0, tail = 0;
    auto better = [IsMax](uint8_t a, uint8_t b) { return IsMax ? a > b : a < b; };
    auto val = [&](int32_t i) { return V[int64_t(i) * Stride]; };
    // Positions p = -r .. n - 1 + r stand for index clamp(p); a later equal value never
    // replaces an earlier one, so the front is the first extreme.
    for (int32_t p = -r; p < n + r; ++p) {
      // Positions outside the line repeat its end value, which adds nothing to a window that
      // already holds that end.
      const int32_t idx = std::clamp(p, 0, n - 1);
      const uint8_t v = val(idx);
      while (tail > head && better(v, val(fQ[tail - 1].Idx))) --tail;
      fQ[tail++] = {p, idx};
      const int32_t i = p - r; // the window [i - r, i + r] is complete
      if (i < 0) continue;
      while (fQ[head].P < i - r) ++head;
      Pos[i] = fQ[head].Idx;
    }
  }

private:
  // P is the unclamped position and decides when an item leaves the window; Idx is the real index
  // its value is read from.
  struct TItem {
    int32_t P, Idx;
  };
  // Kept between runs so that the rows and columns of a pass reuse one buffer.
  std::vector<TItem> fQ;
};

// One pass over a w x h grey plane: Src[i] is the plane index whose colour pixel i takes, or -1
// when it keeps its own.
void MorphPass(const std::vector<uint8_t>& G, int32_t w, int32_t h, int32_t r, bool IsMax,
               std::vector<int64_t>& Src) {
  // For each pixel, the column of the extreme in its row window; rowVal holds the grey found
  // there. The column pass needs both: the value to compare, the column to trace the winner back.
  std::vector<int32_t> rowPos(size_t(int64_t(w) * h));
  std::vector<uint8_t> rowVal(size_t(int64_t(w) * h));
  TSlidingExtreme ext;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* g = G.data() + int64_t(y) * w;
    int32_t* pos = rowPos.data() + int64_t(y) * w;
    ext.Run(g, 1, w, r, IsMax, pos);
    for (int32_t x = 0; x < w; ++x)
      rowVal[size_t(int64_t(y) * w + x)] = g[pos[x]];
  }
  std::vector<int32_t> colPos(static_cast<size_t>(h));
  Src.assign(size_t(int64_t(w) * h), -1);
  const uint8_t start = IsMax ? 0 : 255;
  for (int32_t x = 0; x < w; ++x) {
    // A stride of w walks down column x of the row results, so colPos receives row numbers.
    ext.Run(rowVal.data() + x, w, h, r, IsMax, colPos.data());
    for (int32_t y = 0; y < h; ++y) {
      // The winning row still has to be turned into a pixel. With w = 5, x = 2 and a winning row
      // 2, from is 12; if rowPos[12] is 3, the source pixel is 2 x 5 + 3 = 13.
      const int64_t from = int64_t(colPos[size_t(y)]) * w + x;
      if (rowVal[size_t(from)] == start) continue; // nothing beat the start value
      Src[size_t(int64_t(y) * w + x)] = int64_t(colPos[size_t(y)]) * w + rowPos[size_t(from)];
    }
  }
}

} // namespace

void _IEMorphFilter(TIEBitmap* Bitmap, int32_t WindowSize, int32_t Mode, TObject* Sender,
                    const TIEProgressEvent& OnProgress, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Mode < 0 || Mode > 3) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie1g) return;
  // From here on x2 and y2 are the last column and row inside the rectangle, hence the + 1 in w
  // and h.
  if (WindowSize <= 0 || !IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive))
    return;
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  // Indexed by Mode, then by pass; true means maximum. Modes 0 and 1 run only their first entry.
  const bool passes[4][2] = {{true, true}, {false, false}, {false, true}, {true, false}};
  const int32_t count = Mode >= 2 ? 2 : 1;
  const TIEGlobalSettings* s = IEGlobalSettings();
  const int32_t cr = s->RedToGrayCoef(), cg = s->GreenToGrayCoef(), cb = s->BlueToGrayCoef();
  TIEFilterProgress progress(Sender, OnProgress, int64_t(h) * count);
  std::vector<uint8_t> grey(size_t(int64_t(w) * h));
  std::vector<TRGB> colour(pf == ie24RGB ? size_t(int64_t(w) * h) : 0);
  std::vector<int64_t> src;
  // The bitmap is read again for each pass, so a second pass works on the result of the first.
  // Within a pass everything is copied before anything is written, so written pixels cannot feed
  // back into it.
  for (int32_t pass = 0; pass < count; ++pass) {
    const bool isMax = passes[Mode][pass];
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y1 + y));
      for (int32_t x = 0; x < w; ++x) {
        const size_t i = size_t(int64_t(y) * w + x);
        if (pf == ie24RGB) {
          const TRGB c = reinterpret_cast<const TRGB*>(row)[x1 + x];
          colour[i] = c;
          // The coefficients act as percentages; the cap keeps a sum above 100 from overflowing
          // the byte.
          grey[i] = uint8_t(std::min((c.r * cr + c.g * cg + c.b * cb) / 100, 255));
        } else {
          const int32_t bx = x1 + x;
          // The leftmost pixel is the highest bit: bx = 10 is byte 1, mask 0x20.
          grey[i] = (row[bx >> 3] & (0x80 >> (bx & 7))) ? 255 : 0;
        }
      }
    }
    MorphPass(grey, w, h, WindowSize, isMax, src);
    for (int32_t y = 0; y < h; ++y) {
      auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y1 + y));
      for (int32_t x = 0; x < w; ++x) {
        const int64_t from = src[size_t(int64_t(y) * w + x)];
        if (from < 0) continue;
        if (pf == ie24RGB) {
          reinterpret_cast<TRGB*>(row)[x1 + x] = colour[size_t(from)];
        } else {
          const int32_t bx = x1 + x;
          const uint8_t bit = uint8_t(0x80 >> (bx & 7));
          row[bx >> 3] = grey[size_t(from)] ? uint8_t(row[bx >> 3] | bit) : uint8_t(row[bx >> 3] & ~bit);
        }
      }
      progress.Done(int64_t(pass) * h + y + 1);
    }
  }
}

// Flood-fills from each noise pixel of the rectangle with an explicit stack and gives up as soon
// as the group is known to be too large. Small groups are flipped in the bitmap and in px
// together.
void _IERemoveIsolatedPixels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool NoiseColor,
                             int32_t PixelsCount, bool CheckDiagonals, const TIEProgressEvent& OnProgress,
                             TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || PixelsCount <= 0 || Bitmap->PixelFormat() != ie1g) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (!IEClipRectInPlace(W, H, x1, y1, x2, y2, ircExclusive)) return;
  // The whole bitmap as bytes (groups may reach past the rectangle); 2 marks a visited pixel.
  std::vector<uint8_t> px(size_t(int64_t(W) * H));
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < W; ++x)
      px[size_t(int64_t(y) * W + x)] = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
  }
  const uint8_t noise = NoiseColor ? 1 : 0;
  // Column step, row step, and 1 for the diagonals, which are skipped unless CheckDiagonals is
  // set.
  static const int32_t kAll[8][3] = {{-1, -1, 1}, {0, -1, 0}, {1, -1, 1}, {1, 0, 0},
                                     {1, 1, 1},   {0, 1, 0},  {-1, 1, 1}, {-1, 0, 0}};
  std::vector<int64_t> found, stack;
  // Has to be all zero before each fill. Only the entries listed in found are reset afterwards,
  // which costs far less than clearing the plane for every group.
  std::vector<uint8_t> visited(size_t(int64_t(W) * H), 0);
  TIEFilterProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  // One pixel more than allowed proves a group too large: with PixelsCount 3 the fill stops at the
  // fourth pixel.
  const int64_t limit = int64_t(PixelsCount) + 1;
  for (int32_t y = y1; y <= y2; ++y) {
    for (int32_t x = x1; x <= x2; ++x) {
      const int64_t i0 = int64_t(y) * W + x;
      if (px[size_t(i0)] != noise) continue;
      found.clear();
      stack.assign(1, i0);
      // Pixels are marked when pushed, not when popped, so none enters found twice and its size is
      // the true count.
      visited[size_t(i0)] = 1;
      found.push_back(i0);
      while (!stack.empty() && int64_t(found.size()) < limit) {
        const int64_t i = stack.back();
        stack.pop_back();
        const int32_t cx = int32_t(i % W), cy = int32_t(i / W);
        for (const auto& d : kAll) {
          if (d[2] && !CheckDiagonals) continue;
          const int32_t nx = cx + d[0], ny = cy + d[1];
          // Checked on coordinates, because an index step left from column 0 would land at the end
          // of the row above.
          if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
          const int64_t j = int64_t(ny) * W + nx;
          if (visited[size_t(j)] || px[size_t(j)] != noise) continue;
          visited[size_t(j)] = 1;
          found.push_back(j);
          stack.push_back(j);
          if (int64_t(found.size()) >= limit) break;
        }
      }
      // Below the limit the loop can only have ended on an empty stack, so found holds the
      // complete group.
      const bool whole = int64_t(found.size()) <= PixelsCount;
      for (int64_t i : found) {
        // Reset for oversized groups too, since another pixel of the same group may start a new
        // fill later.
        visited[size_t(i)] = 0;
        if (!whole) continue;
        // Keeps px in step with the bitmap, so the scan does not start again from a removed pixel.
        px[size_t(i)] = uint8_t(1 - noise);
        const int32_t fx = int32_t(i % W), fy = int32_t(i / W);
        auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(fy));
        const uint8_t bit = uint8_t(0x80 >> (fx & 7));
        row[fx >> 3] = noise ? uint8_t(row[fx >> 3] & ~bit) : uint8_t(row[fx >> 3] | bit);
      }
    }
    progress.Done(int64_t(y) - y1 + 1);
  }
}

namespace {

// The kFill filter over a byte image (ON 255, OFF 0, filled values in between).
class TKFill {
public:
  // Works out every border pattern once per window size, so that a pass needs only a lookup. A
  // table has 2^(4(k - 1)) entries: 256 for k = 3, 1048576 for k = 6. MaxWindow must not exceed 6,
  // the last slot of the table arrays.
  TKFill(int32_t W, int32_t H, std::vector<uint8_t>& Img, bool RequireSingleGroup, bool StrictOffFill,
         int32_t MaxWindow)
      : fW(W), fH(H), fImg(Img), fMaxWindow(MaxWindow) {
    for (int32_t k = 3; k <= MaxWindow; ++k) {
      BuildTable(k, true, RequireSingleGroup, StrictOffFill, fOnTable[k]);
      BuildTable(k, false, RequireSingleGroup, StrictOffFill, fOffTable[k]);
    }
  }

  // Runs passes that turn pixels OFF or ON. A filled pixel gets the current level instead of 0 or
  // 255, so later tests can tell a fill of this pass from older pixels.
  void Run(int32_t Iterations) {
    std::vector<bool> filled;
    filled.push_back(Pass(false, true));
    fOn = true;
    --fOnLevel;
    int32_t passes = 1;
    // Looks back over at most two passes and stops once neither filled anything.
    while (passes < Iterations && (filled.back() || (filled.size() >= 2 && filled[filled.size() - 2]))) {
      const bool before = filled.back();
      const bool onPass = fOn;
      filled.push_back(Pass(onPass, false));
      ++passes;
      if (onPass) {
        ++fOffLevel;
        if (before) fOn = false;
      } else {
        --fOnLevel;
        if (before) fOn = true;
      }
    }
    // Folds the levels back to two colours. After one OFF and one ON pass the levels are 2 and
    // 253, so a pixel filled with 1 becomes 0 and one filled with 253 becomes 255.
    for (int32_t y = 1; y < fH - 1; ++y)
      for (int32_t x = 1; x < fW - 1; ++x) {
        uint8_t& v = At(x, y);
        if (v <= fOffLevel)
          v = 0;
        else if (v >= fOnLevel)
          v = 255;
      }
  }

private:
  uint8_t& At(int32_t x, int32_t y) { return fImg[size_t(int64_t(y) * fW + x)]; }

  // Bit i of a pattern is border pixel i, clockwise from the top-left corner, set when ON. Corners
  // are the multiples of k - 1. TryWindow must number the border in the same way.
  static void BuildTable(int32_t k, bool On, bool Single, bool Strict, std::vector<uint8_t>& T) {
    const int32_t P = 4 * (k - 1);
    T.assign(size_t(1) << P, 0);
    auto isCorner = [k](int32_t i) { return i % (k - 1) == 0; };
    // For k = 3 the border has 8 pixels and Tn is 5: an ON fill needs 6 ON neighbours, or exactly
    // 5 with two of them corners.
    const int32_t Tn = 3 * (k - 1) - 1;
    for (uint32_t pat = 0; pat < (uint32_t(1) << P); ++pat) {
      auto bit = [&](int32_t i) { return (pat >> i) & 1u; };
      const int32_t set = __builtin_popcount(pat);
      const int32_t n = On ? set : P - set;
      int32_t r = 0;
      // Counts ON corners for both tables; with four corners, two ON also means two OFF.
      for (int32_t cI = 0; cI < 4; ++cI)
        r += int32_t(bit(cI * (k - 1)));
      // Number of separate ON groups along the border, counted by where each begins.
      int32_t c = 0;
      for (int32_t i = 2; i < P; ++i) {
        if (isCorner(i)) continue;
        // The pixels on either side of a corner touch diagonally, so they belong together even
        // when the corner is OFF. For k = 3, bits 1 and 3 form one group, bits 1 and 5 form two.
        const int32_t prev = isCorner(i - 1) ? i - 2 : i - 1;
        if (bit(i) && !bit(prev)) ++c;
      }
      if (bit(1) && !bit(P - 1)) ++c;
      for (int32_t cI = 0; cI < 4; ++cI) {
        const int32_t i = cI * (k - 1);
        // A corner is a group of its own only when both its neighbours are OFF; otherwise it
        // belongs to theirs.
        if (bit(i) && !bit((i + 1) % P) && !bit((i + P - 1) % P)) ++c;
      }
      bool fill;
      // With several ON groups, an ON fill would join them inside the window and an OFF fill would
      // part them.
      if (Single && c > 1)
        fill = false;
      else if (On || !Strict)
        fill = n > Tn || (n == Tn && r == 2);
      else
        fill = n == P || (n == Tn && r == 2);
      T[pat] = fill ? 1 : 0;
    }
  }

  bool InTarget(uint8_t v, bool On) const { return On ? v >= fOnLevel : v <= fOffLevel; }

  // The core of size s around (x, y): columns Left .. Left + s - 1, likewise rows.
  static int32_t CoreStart(int32_t c, int32_t s) { return c - (s - 1) / 2; }

  // The core must stay off the outermost rows and columns and hold no pixel that had the target
  // colour before this pass. Pixels filled during this pass equal the level and do not block it.
  bool CoreFree(int32_t x, int32_t y, int32_t s, bool On) {
    const int32_t l = CoreStart(x, s), t = CoreStart(y, s);
    if (l < 1 || t < 1 || l + s - 1 > fW - 2 || t + s - 1 > fH - 2) return false;
    for (int32_t yy = t; yy < t + s; ++yy)
      for (int32_t xx = l; xx < l + s; ++xx) {
        const uint8_t v = At(xx, yy);
        if (On ? v > fOnLevel : v < fOffLevel) return false;
      }
    return true;
  }

  // Tries window k around (x, y); fills its core when the table says so.
  bool TryWindow(int32_t x, int32_t y, int32_t k, bool On) {
    // l and t are the window's top-left corner, one pixel outside the core.
    const int32_t s = k - 2, l = CoreStart(x, s) - 1, t = CoreStart(y, s) - 1;
    if (l < 0 || t < 0 || l + k - 1 > fW - 1 || t + k - 1 > fH - 1) return false;
    const int32_t P = 4 * (k - 1);
    uint32_t pat = 0;
    for (int32_t i = 0; i < P; ++i) {
      int32_t px, py;
      if (i < k - 1) {
        px = l + i;
        py = t;
      } else if (i < 2 * (k - 1)) {
        px = l + k - 1;
        py = t + i - (k - 1);
      } else if (i < 3 * (k - 1)) {
        px = l + k - 1 - (i - 2 * (k - 1));
        py = t + k - 1;
      } else {
        px = l;
        py = t + k - 1 - (i - 3 * (k - 1));
      }
      const uint8_t v = At(px, py);
      // Strict for ON and inclusive for OFF, so a pixel filled in this pass still counts with its
      // old colour. The pattern therefore does not depend on the order in which pixels are
      // visited.
      if (On ? v > fOnLevel : v >= fOffLevel) pat |= uint32_t(1) << i;
    }
    if (!(On ? fOnTable[k] : fOffTable[k])[pat]) return false;
    for (int32_t yy = t + 1; yy <= t + s; ++yy)
      for (int32_t xx = l + 1; xx <= l + s; ++xx) {
        uint8_t& v = At(xx, yy);
        // Pixels already at or beyond the level keep their value, so older fills stay
        // distinguishable.
        if (On && v < fOnLevel) v = uint8_t(fOnLevel);
        if (!On && v > fOffLevel) v = uint8_t(fOffLevel);
      }
    return true;
  }

  bool Visit(int32_t x, int32_t y, bool On) {
    if (InTarget(At(x, y), On)) return false;
    int32_t kk = 3;
    // Size 3 needs no core test, as its core is the pixel checked above. Larger sizes are accepted
    // while their core is free.
    for (int32_t k = 4; k <= fMaxWindow && CoreFree(x, y, k - 2, On); ++k)
      kk = k;
    // Largest first, then one size smaller: if kk is 5, windows 5 and 4 are tried.
    for (int32_t k = kk; k >= std::max(3, kk - 1); --k)
      if (TryWindow(x, y, k, On)) return true;
    return false;
  }

  bool Pass(bool On, bool First) {
    // Collected with |=, which does not short-circuit, so each pixel is visited even after a fill
    // has been found.
    bool any = false;
    if (First) fRanges.assign(size_t(fH), {});
    for (int32_t y = 1; y < fH - 1; ++y) {
      if (First) {
        for (int32_t x = 1; x < fW - 1; ++x)
          any |= Visit(x, y, On);
        // Ranges of pixels above the OFF level; close ranges merge.
        auto& rs = fRanges[size_t(y)];
        for (int32_t x = 1; x < fW - 1; ++x) {
          if (At(x, y) <= fOffLevel) continue;
          int32_t e = x;
          while (e + 1 < fW - 1 && At(e + 1, y) > fOffLevel)
            ++e;
          // A range ending at 10 absorbs one starting at 14, while one starting at 15 stays
          // separate.
          if (!rs.empty() && x - rs.back().second < 5)
            rs.back().second = e;
          else
            rs.emplace_back(x, e);
          x = e;
        }
        continue;
      }
      int32_t next = 1; // columns below this one are done in this row
      for (const auto& r : fRanges[size_t(y)]) {
        // Widened ranges can overlap, and next keeps a column from being visited twice. With
        // fMaxWindow 5, ranges 10..12 and 17..20 widen to 7..15 and 14..23; the second then starts
        // at 16.
        const int32_t a = std::max({r.first - (fMaxWindow - 2), 1, next});
        const int32_t b = std::min(r.second + (fMaxWindow - 2), fW - 2);
        for (int32_t x = a; x <= b; ++x)
          any |= Visit(x, y, On);
        next = std::max(next, b + 1);
      }
    }
    return any;
  }

  int32_t fW, fH;
  // Belongs to the caller, is changed in place and must outlive this object.
  std::vector<uint8_t>& fImg;
  int32_t fMaxWindow;
  // Indexed by window size; slots 0 to 2 stay empty.
  std::vector<uint8_t> fOnTable[7], fOffTable[7];
  std::vector<std::vector<std::pair<int32_t, int32_t>>> fRanges;
  // Values up to fOffLevel count as OFF and values from fOnLevel as ON. The two move toward each
  // other as passes run.
  int32_t fOffLevel = 1, fOnLevel = 254;
  bool fOn = false;
};

} // namespace

void _IERemoveNoise(TIEBitmap* Bitmap, bool RequireSingleGroup, bool StrictOffFill, bool InvertImage,
                    int32_t MaxWindow, int32_t Iterations) {
  if (!Bitmap || Bitmap->IsEmpty() || Iterations <= 0) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie8g) return;
  MaxWindow = std::clamp(MaxWindow, 3, 6);
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  if (W < 3 || H < 3) return;
  // Large enough to cover both dimensions; the negative cuts the rectangle to the bitmap.
  const int32_t big = std::max(W, H);
  if (InvertImage) _IENegative(Bitmap, 0, 0, big, big, nullptr, nullptr, TIEChannels{});
  // Only the inside is loaded, so the outermost pixels count as OFF whatever their colour in the
  // bitmap.
  std::vector<uint8_t> img(size_t(int64_t(W) * H), 0);
  for (int32_t y = 1; y < H - 1; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 1; x < W - 1; ++x) {
      // In grey images 128 is still OFF and 129 is ON.
      const bool on = pf == ie8g ? row[x] > 128 : (row[x >> 3] & (0x80 >> (x & 7))) != 0;
      img[size_t(int64_t(y) * W + x)] = on ? 255 : 0;
    }
  }
  TKFill(W, H, img, RequireSingleGroup, StrictOffFill, MaxWindow).Run(Iterations);
  for (int32_t y = 1; y < H - 1; ++y) {
    auto* row = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 1; x < W - 1; ++x) {
      const uint8_t v = img[size_t(int64_t(y) * W + x)];
      if (pf == ie8g) {
        // Grey levels are lost: every inner pixel ends as 0 or 255, even where nothing was filled.
        row[x] = v;
      } else {
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x >> 3] = v ? uint8_t(row[x >> 3] | bit) : uint8_t(row[x >> 3] & ~bit);
      }
    }
  }
  // Undoes the first inversion, which also brings the untouched outermost pixels back to their old
  // values.
  if (InvertImage) _IENegative(Bitmap, 0, 0, big, big, nullptr, nullptr, TIEChannels{});
}
