/*
 * Turns a chain of pixel steps into polygon corners, taking the longest segment it finds each
 * time. For each possible start point TScanner follows the chain and keeps a stack of windows, the
 * ranges of directions from that point that still fit the steps so far; when a step no longer
 * fits, it walks back to an end point within the window. TBest collects the winner over the
 * starts. The end points of one segment are the starts tried for the next, so a corner is settled
 * only when the following segment has been scanned.
 */
#include "layers/jagged_edges.h"

#include <algorithm>
#include <array>
#include <climits>

namespace {

// Work in 1/32 pixel; cross products are only compared with 0 and are taken in 128 bits: 32-bit
// products overflow on outlines of about 1448 pixels, 64-bit ones on points far out (stored
// coordinates reach the whole 32-bit range, times 32).
struct TVec {
  int64_t x = 0, y = 0;
};
TVec operator+(TVec a, TVec b) { return {a.x + b.x, a.y + b.y}; }
TVec operator-(TVec a, TVec b) { return {a.x - b.x, a.y - b.y}; }
__int128 Cross(TVec u, TVec v) { return __int128(u.x) * v.y - __int128(u.y) * v.x; }

// A cone of directions seen from the anchor, valid while Cross(a, b) > 0. With a = (32, -16) and b
// = (32, 16) the cross product is 1024 and (32, 0) is inside; (32, 16) lies on the edge and is
// not.
struct TWindow {
  TVec a, b;
};
bool Inside(const TWindow& w, TVec p) { return Cross(w.a, p) > 0 && Cross(p, w.b) > 0; }
bool Empty(const TWindow& w) { return Cross(w.a, w.b) <= 0; }
TWindow Ordered(TVec a, TVec b) { return Cross(a, b) > 0 ? TWindow{a, b} : TWindow{b, a}; }

bool Horizontal(int32_t code) { return code == 1 || code == -1; }
bool Opposite(int32_t c1, int32_t c2) { return c1 + c2 == 0; }

// The middle of a step's segment.
TVec Mid(const TIEJaggedStep& s) {
  if (Horizontal(s.Code)) return {32 * int64_t(s.X), 32 * int64_t(s.Y) + 16};
  return {32 * int64_t(s.X) + 16, 32 * int64_t(s.Y)};
}

constexpr size_t kMaxSegmentSteps = 2000;
constexpr size_t kMaxCandidates = 16;

// Run starts at -1 so that a run of 0 steps still counts as a result.
struct TBest {
  int64_t Run = -1;
  size_t Anchor = 0;
  size_t End = 0;
  std::vector<TVec> Candidates;
};

class TScanner {
public:
  explicit TScanner(const std::vector<TIEJaggedStep>& Chain) : fChain(Chain), fCount(Chain.size()) {}

  // Scans one segment from anchor A whose first step is at P0; a run longer than the best so far
  // becomes the best.
  void Scan(TVec A, size_t P0, size_t AnchorIndex, TBest& Best) {
    fA = A;
    fP0 = P0;
    fWindows.clear();
    std::array<int32_t, 3> codes{fChain[P0].Code, 0, 0};
    size_t ncodes = 1;
    int32_t m = 0, n = 0;
    size_t pos = P0;
    std::vector<TVec> cands;
    size_t refused = 0;
    for (;;) {
      const size_t p = pos;
      ++pos;
      const bool hasS = pos < fCount;
      // Full tables end the segment as if the next step did not fit.
      if (hasS && pos - P0 + 1 > kMaxSegmentSteps) {
        // With P0 = 0 step 2000 is refused, so the segment covers steps 0 to 1999.
        refused = pos;
        break;
      }
      if (fWindows.empty()) {
        if (!hasS) {
          refused = pos;
          break;
        }
        const int32_t c = fChain[pos].Code;
        bool reversal = false;
        for (size_t i = 0; i < ncodes; ++i) reversal = reversal || Opposite(c, codes[i]);
        if (reversal) {
          cands.assign(1, Mid(fChain[p]));
          Finish(p, AnchorIndex, cands, Best);
          return;
        }
        // Collects three codes, skipping repeats of a straight start: 1, 1, 1, 2 gives 1, 1, 2.
        // Opposite codes were turned away above, so the three hold two directions; m is the one
        // that occurs twice, n the other.
        if (!(ncodes == 2 && codes[0] == codes[1] && c == codes[0])) codes[ncodes++] = c;
        if (ncodes == 3) {
          const TVec M = Mid(fChain[pos]);
          TVec e1, e2;
          if (codes[0] != codes[1]) {
            m = codes[2];
            n = codes[2] == codes[1] ? codes[0] : codes[1];
            if (Horizontal(m)) {
              e1 = {M.x, M.y - 16};
              e2 = {M.x, M.y + 16};
            } else {
              e1 = {M.x - 16, M.y};
              e2 = {M.x + 16, M.y};
            }
          } else {
            m = codes[0];
            n = codes[2];
            if (Horizontal(m)) {
              e1 = {M.x - 16, M.y};
              e2 = {M.x + 16, M.y};
            } else {
              e1 = {M.x, M.y - 16};
              e2 = {M.x, M.y + 16};
            }
          }
          fWindows.push_back(Ordered(e1 - A, e2 - A));
        }
        continue;
      }
      if (!hasS || !Accept(fChain[pos], fChain[p], m, n)) {
        refused = pos;
        break;
      }
    }
    // End search: the segment cannot take the step at `refused`.
    for (;;) {
      // refused and the stack move back together, so the top window belongs to step p.
      const size_t p = refused - 1;
      const TVec E = Mid(fChain[p]);
      if (fWindows.empty()) {
        cands.assign(1, E);
        Finish(p, AnchorIndex, cands, Best);
        return;
      }
      if (int64_t(refused - fP0) <= Best.Run) return;  // this anchor loses
      const TWindow& w = fWindows.back();
      const TVec e = Horizontal(m) ? TVec{0, 1} : TVec{1, 0};
      cands.clear();
      if (Inside(w, E - A)) cands.push_back(E);
      // Tries points nearest to the middle first, at most one per distance. E and 15 offsets give
      // no more than 16 candidates, and none reaches the half pixel of 16 units.
      for (int64_t j = 1; j <= 15; ++j) {
        const TVec up = E + TVec{j * e.x, j * e.y}, down = E - TVec{j * e.x, j * e.y};
        if (Inside(w, up - A))
          cands.push_back(up);
        else if (Inside(w, down - A))
          cands.push_back(down);
      }
      if (!cands.empty()) {
        if (cands.size() > kMaxCandidates) cands.resize(kMaxCandidates);
        Finish(p, AnchorIndex, cands, Best);
        return;
      }
      --refused;
      fWindows.pop_back();
    }
  }

private:
  // Whether step S (after P) keeps a line from the anchor through every gate; pushes the narrowed
  // window when it does.
  bool Accept(const TIEJaggedStep& S, const TIEJaggedStep& P, int32_t m, int32_t n) {
    const TVec M = Mid(S);
    TVec a, b;
    if (Horizontal(m)) {
      a = {M.x - fA.x, M.y - 16 - fA.y};
      b = {M.x - fA.x, M.y + 16 - fA.y};
    } else {
      a = {M.x - 16 - fA.x, M.y - fA.y};
      b = {M.x + 16 - fA.x, M.y - fA.y};
    }
    if (Cross(a, b) <= 0) std::swap(a, b);
    // The gate's inner points, one unit in from each end.
    auto toward = [](TVec from, TVec to) {
      return TVec{from.x + (to.x > from.x) - (to.x < from.x), from.y + (to.y > from.y) - (to.y < from.y)};
    };
    const TVec R = toward(a, b), Q = toward(b, a);
    const TWindow& w = fWindows.back();
    TWindow nw = w;
    // fBSide carries over from earlier steps and anchors, so the order of scans can affect the
    // result.
    bool aSide = !fBSide;
    if (Cross(b, w.b) > 0) {
      nw.b = b;
      fBSide = true;
    }
    if (Cross(w.a, a) > 0) {
      nw.a = a;
      aSide = true;
    }
    // Steps n may come only singly between steps m; two in a row, or a third direction, end the
    // segment.
    const bool ok = (S.Code == m || S.Code == n) && !(S.Code == n && P.Code == n) && !Empty(nw) &&
                    (!aSide || Inside(nw, Q)) && (!fBSide || Inside(nw, R));
    if (ok) fWindows.push_back(nw);
    return ok;
  }

  void Finish(size_t End, size_t AnchorIndex, const std::vector<TVec>& Cands, TBest& Best) {
    // Strictly longer, so on a tie the earlier anchor stays.
    if (int64_t(End - fP0) > Best.Run) {
      Best.Run = int64_t(End - fP0);
      Best.Anchor = AnchorIndex;
      Best.End = End;
      Best.Candidates = Cands;
    }
  }

  const std::vector<TIEJaggedStep>& fChain;
  size_t fCount;
  TVec fA;
  size_t fP0 = 0;
  std::vector<TWindow> fWindows;
  // Cleared only when the whole run starts.
  bool fBSide = false;
};

TPoint ToPoint(TVec v) {
  // Coordinates times 32 can leave the 32-bit range: X = 100000000 gives 3200000000 and is clamped
  // to INT32_MAX.
  return Point(int32_t(std::clamp<int64_t>(v.x, INT32_MIN, INT32_MAX)),
               int32_t(std::clamp<int64_t>(v.y, INT32_MIN, INT32_MAX)));
}

}  // namespace

// The x difference decides first, so (0, 0) to (3, 5) answers 1. Equal points answer -2.
int32_t IEPolylineStepCode(TPoint P, TPoint Q) {
  if (P.X != Q.X) return P.X < Q.X ? 1 : -1;
  return P.Y < Q.Y ? 2 : -2;
}

int32_t IERemoveJaggedEdges(const std::vector<TIEJaggedStep>& Chain, TPoint* Vertices, int32_t Capacity) {
  const size_t count = Chain.size();
  if (count == 0 || Capacity <= 0) return -1;
  TScanner scanner(Chain);
  int32_t written = 0;
  size_t p0 = 0;
  const TVec first = Mid(Chain[0]);
  std::vector<TVec> starts{first};
  for (int64_t k = 1; k <= 15; ++k)
    starts.push_back(Horizontal(Chain[0].Code) ? TVec{first.x - k, first.y} : TVec{first.x, first.y + k});
  for (;;) {
    TBest best;
    for (size_t i = 0; i < starts.size(); ++i) scanner.Scan(starts[i], p0, i, best);
    Vertices[written++] = ToPoint(starts[best.Anchor]);
    // Reaching Capacity counts as failure, so four vertices need room for five. This check also
    // ends the loop when a reversal right after p0 gives a run of 0 and p0 stays where it is.
    if (written >= Capacity) return -1;
    if (best.End + 1 >= count) {
      Vertices[written++] = ToPoint(best.Candidates.front());
      return written >= Capacity ? -1 : written;
    }
    starts = best.Candidates;
    p0 = best.End;
  }
}
