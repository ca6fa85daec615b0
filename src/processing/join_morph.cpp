// Joins of two pictures and the line-field morph.
#include "processing/join_morph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "processing/compare.h"

// ---- Join ----

namespace {

// A working ie24RGB copy of a source (alpha included), which the join may pad and cut.
std::unique_ptr<TIEBitmap> WorkCopy(TIEBitmap* Source) {
  auto b = std::make_unique<TIEBitmap>(Source);
  if (b->PixelFormat() != ie24RGB) b->SetPixelFormat(ie24RGB);
  return b;
}

// The smallest strip (lo + 1 .. hi wide, across the join) in which the end of S1 equals the
// start of S2; 0 when none does.
int32_t FindOverlap(TIEBitmap* S1, TIEBitmap* S2, bool Vertical, double MinEquality, double MinRate,
                    double MaxRate, double Coverage, const TIEProgressEvent& OnProgress, TObject* Sender) {
  // n1 and n2 run along the join. The size across is taken from S1 alone, so both pictures must
  // already have equal size across, which the engine's padding ensures.
  const int32_t n1 = Vertical ? S1->Height() : S1->Width(), n2 = Vertical ? S2->Height() : S2->Width();
  const int32_t across = Vertical ? S1->Width() : S1->Height();
  // The rates are fractions of the shorter picture. With lengths 400 and 300 and rates 0.1 and
  // 0.5, lo is 30 and hi is 150, so strips of 31 to 150 are tried.
  const auto lo = int32_t(std::trunc(std::min(n1 * MinRate, n2 * MinRate)));
  const auto hi = int32_t(std::trunc(std::min(n1 * MaxRate, n2 * MaxRate)));
  int32_t last = -1;
  for (int32_t ov = std::max(lo, 0) + 1; ov <= hi; ++ov) {
    // The product is formed in 64 bits because ov * 100 can exceed 32 bits. hi is at least 1
    // whenever the loop body runs.
    if (OnProgress) ReportProgress(Sender, int32_t(int64_t(ov) * 100 / hi), last, OnProgress);
    // Right and bottom are exclusive: with n1 = 400 and ov = 16 the strip of S1 covers 384 to 399,
    // compared with 0 to 15 of S2.
    const TRect r1 = Vertical ? TRect{0, n1 - ov, across, n1} : TRect{n1 - ov, 0, n1, across};
    const TRect r2 = Vertical ? TRect{0, 0, across, ov} : TRect{0, 0, ov, across};
    const double eq = _IECompareRectWith(S1, r1, S2, r2, nullptr, Coverage);
    // The search stops at the first strip that is equal enough, so a wider strip with a better
    // match is not looked at.
    if (eq >= MinEquality) return ov;
  }
  return 0;
}

// A picture with an alpha channel is merged with what Dest holds, one without replaces it. Dest
// must therefore have its background before the first call.
void Place(TIEBitmap* Source, TIEBitmap* Dest, int32_t X, int32_t Y) {
  if (Source->AlphaChannelOpt())
    Dest->MergeWithAlpha(Source, X, Y, -1, -1, 255, rfNone, ielNormal, false, 0, 0, 1.0);
  else
    Source->CopyRectTo(Dest, 0, 0, X, Y, Source->Width(), Source->Height(), false);
}

} // namespace

// Returns how many rows or columns were cut from the first picture, 0 when nothing was. A null
// bitmap also gives 0 and leaves Dest untouched.
int32_t _IEJoinBitmapsEngine(TIEBitmap* Dest, TIEBitmap* S1, TIEBitmap* S2, bool JoinVertically,
                             TColor BGColor, bool StripOverlap, double MinEquality, double MinOverlapRate,
                             double MaxOverlapRate, double Coverage, const TIEProgressEvent& OnProgress,
                             TObject* Sender) {
  if (!Dest || !S1 || !S2) return 0;
  // From here on only the copies are read, so padding and cutting do not touch the caller's
  // pictures.
  auto a = WorkCopy(S1), b = WorkCopy(S2);
  int32_t removed = 0;
  if (StripOverlap && !a->IsEmpty() && !b->IsEmpty() && Coverage > 0) {
    // Both padded across to the larger size, centred, so that the strips line up.
    if (JoinVertically) {
      const int32_t w = std::max(a->Width(), b->Width());
      for (TIEBitmap* s : {a.get(), b.get()})
        s->Resize(w, s->Height(), double(BGColor), 255, iehCenter, ievCenter);
    } else {
      const int32_t h = std::max(a->Height(), b->Height());
      for (TIEBitmap* s : {a.get(), b.get()})
        s->Resize(s->Width(), h, double(BGColor), 255, iehCenter, ievCenter);
    }
    removed = FindOverlap(a.get(), b.get(), JoinVertically, MinEquality, MinOverlapRate, MaxOverlapRate,
                          Coverage, OnProgress, Sender);
    // The cut takes the end of the first picture, and the matching start of the second stays.
    // Anchoring left and top puts the loss on the joined edge: heights 400 and 300 with 40 removed
    // give 360 + 300 = 660, with the second picture at y = 360.
    if (removed > 0) {
      if (JoinVertically)
        a->Resize(a->Width(), a->Height() - removed, double(BGColor), 255, iehLeft, ievTop);
      else
        a->Resize(a->Width() - removed, a->Height(), double(BGColor), 255, iehLeft, ievTop);
    }
  }
  // Added in 64 bits, as two valid 32-bit sizes can have a sum beyond INT32_MAX. The check below
  // refuses that before the casts to int32_t.
  const int64_t w = JoinVertically ? std::max(a->Width(), b->Width()) : int64_t(a->Width()) + b->Width();
  const int64_t h = JoinVertically ? int64_t(a->Height()) + b->Height() : std::max(a->Height(), b->Height());
  if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) throw EIEException("Invalid size");
  if (!Dest->Allocate(int32_t(w), int32_t(h), BGColor, 255)) throw EIEException("Bitmap is unavailable");
  // Storage of the same size is reused, and with it an alpha channel of the old picture.
  if (TIEBitmap* alpha = Dest->AlphaChannelOpt(); alpha && BGColor != clNone) alpha->Fill(255);
  if (JoinVertically) {
    // The smaller picture is centred across the join. An odd difference of 5 leaves 2 pixels
    // before it and 3 after.
    Place(a.get(), Dest, (Dest->Width() - a->Width()) / 2, 0);
    Place(b.get(), Dest, (Dest->Width() - b->Width()) / 2, a->Height());
  } else {
    Place(a.get(), Dest, 0, (Dest->Height() - a->Height()) / 2);
    Place(b.get(), Dest, a->Width(), (Dest->Height() - b->Height()) / 2);
  }
  Dest->Changed();
  return removed;
}

// ---- Morph ----

namespace {

// A directed line from p to q with its difference and lengths worked out in advance. Build it with
// LineOf, since changing an end point alone would leave dx, dy, len2 and len stale.
struct TLine {
  double px = 0, py = 0, qx = 0, qy = 0, dx = 0, dy = 0, len2 = 0, len = 0;
};

TLine LineOf(double px, double py, double qx, double qy) {
  TLine l{px, py, qx, qy, qx - px, qy - py, 0, 0};
  l.len2 = l.dx * l.dx + l.dy * l.dy;
  l.len = std::sqrt(l.len2);
  return l;
}

// The rectangle only carries two points: Left, Top is the start and Right, Bottom the end. Right
// may be smaller than Left, and the line then runs the other way.
TLine LineOf(const TRect& r) {
  return LineOf(r.Left, r.Top, r.Right, r.Bottom);
}

// One frame: every pixel pulled by the lines from where they were to where they are at t.
void MorphFrame(TIEBitmap* Source, TIEBitmap* Frame, const std::vector<TLine>& From,
                const std::vector<TLine>& Now) {
  const int32_t w = Source->Width(), h = Source->Height();
  for (int32_t y = 0; y < h; ++y) {
    auto* out = static_cast<uint8_t*>(Frame->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      double sumX = 0, sumY = 0, sumW = 0;
      for (size_t i = 0; i < Now.size(); ++i) {
        const TLine& s = From[i];
        const TLine& d = Now[i];
        if (s.len == 0 || d.len == 0) continue; // no direction: the line pulls nothing
        // u is the position along the line as a fraction, 0 at p and 1 at q; v is the signed
        // distance from it in pixels. Both are then laid off from the source line. For d from
        // (0,0) to (10,0), s from (0,0) to (20,0) and pixel (5,3), u is 0.5 and v is 3, giving the
        // source point (10,3): stretched along the line, not across it.
        const double u = ((x - d.px) * d.dx + (y - d.py) * d.dy) / d.len2;
        const double v = ((y - d.py) * d.dx - (x - d.px) * d.dy) / d.len;
        const double sx = s.px + u * s.dx - v * s.dy / s.len, sy = s.py + u * s.dy + v * s.dx / s.len;
        // Beyond either end the distance to that end point counts, so a line does not act along
        // its endless extension.
        const double dist = u <= 0   ? std::hypot(x - d.px, y - d.py)
                            : u >= 1 ? std::hypot(x - d.qx, y - d.qy)
                                     : std::abs(v);
        // Long and near lines pull hardest. A line of length 16 gives 8 / (0.001 + dist), squared:
        // 16 at distance 1.999 and 4 at 3.999. The 0.001 avoids a division by zero for pixels on
        // the line.
        const double wt = std::pow(std::pow(d.len, 0.75) / (0.001 + dist), 2.0);
        sumX += (sx - x) * wt;
        sumY += (sy - y) * wt;
        sumW += wt;
      }
      double fx = x, fy = y;
      // Without any usable line the sum stays 0, and the pixel is copied from its own place.
      if (sumW > 0) {
        fx += sumX / sumW;
        fy += sumY / sumW;
      }
      // Clamped while still a double, so a point far outside cannot overflow the integer, and such
      // pixels repeat the picture's edge.
      const auto ix = int32_t(std::clamp(std::trunc(fx + 0.5), 0.0, double(w - 1)));
      const auto iy = int32_t(std::clamp(std::trunc(fy + 0.5), 0.0, double(h - 1)));
      std::memcpy(out + int64_t(x) * 3,
                  static_cast<const uint8_t*>(Source->GetScanLine(iy)) + int64_t(ix) * 3, 3);
    }
  }
}

} // namespace

void _IEMorphEngine(TIEBitmap* Bitmap, std::span<const TRect> SourceRects, std::span<const TRect> DestRects,
                    int32_t FramesCount, std::vector<std::unique_ptr<TIEBitmap>>& Frames) {
  // Other pixel formats, empty pictures and counts of 1 or less return without adding frames.
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->IsEmpty() || FramesCount <= 1) return;
  const size_t n = std::min(SourceRects.size(), DestRects.size());
  std::vector<TLine> from(n), to(n), now(n);
  for (size_t i = 0; i < n; ++i) {
    from[i] = LineOf(SourceRects[i]);
    to[i] = LineOf(DestRects[i]);
  }
  // Only frames between the two ends are made. FramesCount = 5 appends four, at t = 0.2, 0.4, 0.6
  // and 0.8, behind whatever Frames already holds.
  for (int32_t k = 1; k < FramesCount; ++k) {
    const double t = double(k) / FramesCount;
    // End points move in straight lines and the lengths are worked out anew. A line that swaps its
    // ends shrinks to a point at t = 0.5, and MorphFrame then skips it for that frame.
    for (size_t i = 0; i < n; ++i)
      now[i] = LineOf(from[i].px + (to[i].px - from[i].px) * t, from[i].py + (to[i].py - from[i].py) * t,
                      from[i].qx + (to[i].qx - from[i].qx) * t, from[i].qy + (to[i].qy - from[i].qy) * t);
    auto frame = std::make_unique<TIEBitmap>(Bitmap->Width(), Bitmap->Height(), ie24RGB);
    if (frame->IsEmpty()) throw EIEException("Bitmap is unavailable");
    MorphFrame(Bitmap, frame.get(), from, now);
    Frames.push_back(std::move(frame));
  }
}
