/*
 * Estimates how far a scanned page is turned, in two independent ways. The coarse path brings the
 * page to a 1-bit work bitmap, resizing it or extracting edges as asked, and lets its black pixels
 * vote for lines in a Hough accumulator. The fine path takes a starting angle, turns a work copy
 * by small offsets around it and scores each turn by how sharply the row densities alternate. The
 * caller's bitmap is only read: whatever is resized, edge-filtered or rotated is a local copy.
 */
#include "processing/skew.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "processing/edges.h"
#include "processing/histogram.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"
#include "processing/rotate.h"

namespace {

// Divides by 2^17, halves away from zero.
inline int64_t FixRound(int64_t v) {
  // Negative values are negated before the shift, so mirrored points round alike: 65536 gives 1
  // and -65536 gives -1, where a plain shift would give 0 for the second.
  return v >= 0 ? (v + 65536) >> 17 : -((-v + 65536) >> 17);
}

void EdgesInPlace(TIEBitmap* b) {
  // The edge pass reports to an empty record, so the caller's progress comes from the Hough pass
  // alone.
  TProgressRec silent;
  _IEShenCastan(b, b, 7, 0.99, 0.9, 0, true, silent);
}

} // namespace

double _IEHoughSkew(TIEBitmap* Bitmap, TProgressRec& Progress, int32_t AngleRange, double Precision) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie1g) return 0;
  // Precision is cut to tenths and then turned into whole steps per degree: 0.25 becomes 0.2 and n
  // = 5, while 0.3 gives n = 3, so the real step is 1/3 degree.
  const double p = double(IETrunc(Precision * 10)) / 10;
  if (!(p >= 0.1 && p <= 1) || AngleRange < 0 || AngleRange > 180) return 0;
  const int32_t n = int32_t(IERound(1 / p));
  const double step = (1.0 / n) * 0.017453292519444445;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const int32_t cx = W / 2, cy = H / 2;
  // Distances are measured from the bitmap's centre, so half the diagonal bounds them. A 300 x 400
  // page gives rhoMax 250, 503 columns and shift 251, which maps -251..251 to 0..502.
  const int64_t rhoMax = IETrunc(std::sqrt(double(W) * W + double(H) * H) / 2);
  // Rounding can put a vote one step past rhoMax on either side: those columns exist too.
  const int64_t cols = 2 * rhoMax + 3, shift = rhoMax + 1;
  // Angles are those of a line's normal, so 90 degrees means a horizontal line. With n = 10 and a
  // range of 10, a0..a1 is 850..949, that is 85.0 to 94.9 degrees.
  const int32_t half = (n * AngleRange) / 2, centre = n * 90;
  const int32_t a0 = centre - half, a1 = centre + half - 1;
  if (a0 > a1) return 0;
  // 1800 entries cover the largest case, n = 10 over 180 degrees; a coarser step uses only the
  // first n x 180. Values are fixed point with 17 fraction bits, which FixRound removes.
  std::vector<int64_t> sinT(1800), cosT(1800);
  double theta = 0;
  for (int32_t k = 0; k < 1800; ++k) {
    sinT[size_t(k)] = IETrunc(std::sin(theta) * 131072);
    cosT[size_t(k)] = IETrunc(std::cos(theta) * 131072);
    theta += step;
  }
  std::vector<uint32_t> acc(size_t(int64_t(a1 - a0 + 1) * cols), 0);
  int32_t last = -1;
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t xb = 0; xb < (W + 7) / 8; ++xb) {
      // A set bit is white, so a byte of 0xFF holds no votes. The test of x against W below keeps
      // the padding bits of the last byte from voting.
      if (row[xb] == 0xFF) continue;
      for (int32_t bit = 0; bit < 8; ++bit) {
        const int32_t x = xb * 8 + bit;
        if (x >= W || (row[xb] & (0x80 >> bit))) continue;
        for (int32_t a = a0; a <= a1; ++a) {
          const int64_t rho = FixRound(sinT[size_t(a)] * (y - cy)) + FixRound(cosT[size_t(a)] * (x - cx));
          ++acc[size_t(int64_t(a - a0) * cols + rho + shift)];
        }
      }
    }
    IEDoProgressIfChanged(Progress, int32_t(int64_t(y) * 100 / H), last);
  }
  uint32_t best = 0;
  int32_t win = -1;
  for (int32_t a = a0; a <= a1; ++a)
    for (int64_t c = 0; c < cols; ++c)
      if (acc[size_t(int64_t(a - a0) * cols + c)] > best) {
        best = acc[size_t(int64_t(a - a0) * cols + c)];
        win = a;
      }
  if (win < 0) return 0; // nothing voted: no skew found
  // Index back to degrees, less the 90 of a horizontal line: win 915 at n = 10 gives 1.5.
  return double(win) / n - 90;
}

double _IESkewDetection(TIEBitmap* Bitmap, int32_t ResampleWidth, int32_t AngleRange, TObject* Sender,
                        const TIEProgressEvent& OnProgress, bool EdgeDetect, double Precision) {
  if (!Bitmap || Bitmap->IsEmpty()) return 0;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie1g && pf != ie24RGB) return 0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  const TResampleFilter filter = IEGlobalSettings()->DefaultResampleFilter();
  std::unique_ptr<TIEBitmap> own;
  TIEBitmap* work = Bitmap;
  if (ResampleWidth > 0 && ResampleWidth != W) {
    // Keeps the proportions in 64 bits and never drops to 0 rows: 2000 x 3000 at width 500 gives
    // 750.
    const int32_t nh = int32_t(std::max<int64_t>(int64_t(H) * ResampleWidth / W, 1));
    own = std::make_unique<TIEBitmap>();
    // Nearest-neighbour keeps the page in 1 bit, ready for voting. The other cases need 24-bit
    // pixels for the edge detector.
    if (pf == ie1g && !EdgeDetect) {
      own->Allocate(ResampleWidth, nh, ie1g);
      _IENearestStretch(Bitmap, own.get(), nullptr, nullptr);
    } else {
      own->Allocate(ResampleWidth, nh, ie24RGB);
      if (pf == ie1g)
        _IEResample1bit(Bitmap, own.get(), filter);
      else
        _IEResampleEngine(Bitmap, own.get(), nullptr, filter, nullptr, nullptr, nullptr);
      EdgesInPlace(own.get());
    }
    // A 1-bit page that needs neither resizing nor edges skips both branches and is measured
    // directly.
    work = own.get();
  } else if (pf == ie24RGB || EdgeDetect) {
    own = std::make_unique<TIEBitmap>();
    if (pf == ie24RGB) {
      own->Allocate(W, H, ie24RGB);
      Bitmap->CopyRectTo(own.get(), 0, 0, 0, 0, W, H, false);
    } else {
      own->Allocate(W, H, ie24RGB);
      own->CopyAndConvertFormat(Bitmap);
    }
    EdgesInPlace(own.get());
    work = own.get();
  }
  TProgressRec rec;
  rec.OnProgress = OnProgress;
  rec.Sender = Sender;
  return _IEHoughSkew(work, rec, AngleRange, Precision);
}

// Level text lines make dense and empty rows alternate sharply, so the score peaks when the page
// is straight. Densities 0, 1000, 0 give 2000000. The column densities are filled by the same call
// but not used.
int64_t _IERowVariation(TIEBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return 0;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  std::vector<int32_t> v(size_t(H), 0), h(size_t(W), 0);
  _IEDensityHistogram(Bitmap, 0, 0, W, H, nullptr, nullptr, v.data(), h.data(), 1000, 1000);
  int64_t sum = 0;
  for (int32_t j = 0; j + 1 < H; ++j) {
    const int64_t d = int64_t(v[size_t(j + 1)]) - v[size_t(j)];
    sum += d * d;
  }
  return sum;
}

double _IESkewDetectionFine(TIEBitmap* Bitmap, int32_t range, bool maxQuality, TObject* Sender,
                            const TIEProgressEvent& OnProgress, double resolution, double StartingAngle) {
  if (!Bitmap || Bitmap->Width() < 2 || Bitmap->Height() < 2) return 0;
  // A step of 0 would never leave the first sweep.
  if (range <= 0 || !(resolution != 0) || !std::isfinite(resolution)) return StartingAngle;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap work;
  if (maxQuality) {
    work.Assign(Bitmap);
    work.RemoveAlphaChannel();
  } else {
    const int32_t nw = std::max(256, W / 8);
    // A 1600 x 2000 page gives nw = 256, since 1600 / 8 is only 200, and nh = 320.
    const int32_t nh = int32_t(std::max<int64_t>(IETrunc(double(H) / W * nw), 1));
    work.Allocate(nw, nh, ie24RGB);
    const TResampleFilter filter = IEGlobalSettings()->DefaultResampleFilter();
    if (Bitmap->PixelFormat() == ie1g)
      _IEResample1bit(Bitmap, &work, filter);
    else
      _IEResampleEngine(Bitmap, &work, nullptr, filter, nullptr, nullptr, nullptr);
  }
  const double half = range / 2.0, res = std::fabs(resolution);
  double bestOffset = 0;
  int64_t best = 0;
  int32_t last = -1;
  // The second sweep starts at 1 so that offset 0 is not scored twice. Range 10 with resolution
  // 0.5 tries 0 to -4.5, then 0.5 to 4.5: 19 rotations.
  for (int32_t sweep = 0; sweep < 2; ++sweep)
    for (int64_t i = sweep; ; ++i) {
      const double offset = (sweep == 0 ? -1 : 1) * double(i) * res;
      if (!(std::fabs(offset) < half)) break;
      TIEBitmap turned;
      // Each turn starts from the unrotated copy, so resampling losses do not add up from one
      // offset to the next.
      turned.Assign(&work);
      _IERotateEngine(&turned, false, nullptr, nullptr, TRGB{0, 0, 0}, StartingAngle + offset);
      const int64_t score = _IERowVariation(&turned);
      // A blank page scores 0 throughout and so keeps offset 0.
      if (score > best) {
        best = score;
        bestOffset = offset;
      }
      if (OnProgress) {
        const double done = sweep == 0 ? std::fabs(offset) : std::fabs(offset) + half;
        ReportProgress(Sender, int32_t(std::min<int64_t>(IETrunc(done / range * 100), 100)), last, OnProgress);
      }
    }
  return StartingAngle + bestOffset;
}
