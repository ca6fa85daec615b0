/*
 * Smooths an image while keeping its edges, and fills a rectangle with blocks of mean colour. The
 * smoothing first copies the image into a larger buffer with a black border, then bands of rows
 * read that copy and write their results to the bitmap, so no band sees another's output. The
 * block fill works on one thread in two passes: it sums every block first and paints afterwards.
 */
#include "processing/snn_pixelize.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/clip_rect.h"
#include "processing/filter_progress.h"

namespace {

// Squared colour distance with weights that follow the mean red: the redder the pair, the more red
// counts and the less blue. No root is taken since results are only compared. Black against white
// gives 584970, well within 32 bits.
inline int32_t Distance(const TRGB& c, const TRGB& t) {
  const int32_t rm = (c.r + t.r) >> 1;
  const int32_t dr = c.r - t.r, dg = c.g - t.g, db = c.b - t.b;
  return (((512 + rm) * dr * dr) >> 8) + 4 * dg * dg + (((767 - rm) * db * db) >> 8);
}

} // namespace

TSNNThread::TSNNThread(bool useThread, int32_t Radius_, const TRGB* oldbmp_, TIEBitmap* Bitmap_, int32_t y1_,
                       int32_t y2_, const TIEProgressEvent& OnProgress_, TObject* Sender_, int32_t threadIndex_)
    : TIEExecutor(useThread), Radius(Radius_), oldbmp(oldbmp_), Bitmap(Bitmap_), y1(y1_), y2(y2_),
      threadIndex(threadIndex_), OnProgress(OnProgress_), Sender(Sender_), fInCallingThread(!useThread) {}

void TSNNThread::Execute() {
  if (y1 > y2) return;
  const int32_t r = Radius, W = Bitmap->Width();
  const int64_t EW = int64_t(W) + 2 * r;
  // The number of pairs visited, including the pixel paired with itself. Radius 1 gives 4: the
  // upper-left diagonal, the vertical, the horizontal and the centre.
  const int32_t div = (r + 1) * (r + 1);
  // Progress comes only from the band run by the calling thread, so the handler is not called from
  // workers, and its percentage covers that band's rows.
  const bool report = fInCallingThread && threadIndex == 0 && OnProgress;
  TIEFilterProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  std::vector<TRGB> out(static_cast<size_t>(W));
  for (int32_t y = y1; y <= y2; ++y) {
    // Row y of the image is row y + r of the extended copy.
    const TRGB* centreRow = oldbmp + (int64_t(y) + r) * EW + r;
    for (int32_t x = 0; x < W; ++x) {
      const TRGB c = centreRow[x];
      int32_t sr = 0, sg = 0, sb = 0;
      for (int32_t dy = -r; dy <= 0; ++dy) {
        // p and q mirror each other through the centre pixel. The black border of r pixels keeps
        // both inside the copy, so no bounds test is needed.
        const TRGB* pRow = centreRow + int64_t(dy) * EW + x;
        const TRGB* qRow = centreRow - int64_t(dy) * EW + x;
        for (int32_t dx = -r; dx <= 0; ++dx) {
          const TRGB& p = pRow[dx];
          const TRGB& q = qRow[-dx];
          const TRGB& k = Distance(c, q) > Distance(c, p) ? p : q;
          sr += k.r;
          sg += k.g;
          sb += k.b;
        }
      }
      // The mean is truncated, and TRGB is listed blue first.
      out[size_t(x)] = TRGB{uint8_t(sb / div), uint8_t(sg / div), uint8_t(sr / div)};
    }
    auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    std::copy(out.begin(), out.end(), row);
    if (report) progress.Done(int64_t(y) - y1 + 1);
  }
}

void _IESymmetricNearestNeighbour(TIEBitmap* Bitmap, int32_t Radius, TObject* Sender,
                                  const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || Radius <= 0) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height(), r = Radius;
  const int64_t EW = int64_t(W) + 2 * r, EH = int64_t(H) + 2 * r;
  std::vector<TRGB> ext(size_t(EW * EH), TRGB{0, 0, 0});
  for (int32_t y = 0; y < H; ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    std::copy(row, row + W, ext.data() + (int64_t(y) + r) * EW + r);
  }
  // A file-stored bitmap hands out one row at a time: one band.
  const int32_t n =
      (Bitmap->Location() == ieFile || Bitmap->IsVirtual()) ? 1 : std::max(1, ProcessingThreadCount(W, H));
  // The last band takes the remainder: 10 rows in 4 bands give 0-1, 2-3, 4-5 and 6-9. With more
  // bands than rows the step is 0, the other bands are skipped and the last takes every row.
  const int32_t step = H / n;
  TIEThreadPool pool;
  // Bands 1 .. n - 1 on threads; band 0 runs on this thread, added last, and reports progress.
  for (int32_t k = n - 1; k >= 0; --k) {
    const int32_t a = k * step, b = k == n - 1 ? H - 1 : (k + 1) * step - 1;
    if (a > b) continue;
    pool.Add(std::make_unique<TSNNThread>(k != 0, r, ext.data(), Bitmap, a, b, OnProgress, Sender, k));
  }
  // The workers read ext, a local of this function, so they must finish before it returns.
  pool.Join();
}

void _IEPixelize(TIEBitmap* Bitmap, TIEMask* Mask, int32_t BlockSize, TObject* Sender,
                 const TIEProgressEvent& OnProgress, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie24RGB || BlockSize < 2) return;
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  // From here on x2 and y2 are the last column and row inside, as the loops below use them.
  if (!IEClipRectInPlace(W, H, x1, y1, x2, y2, ircExclusive)) return;
  const int64_t bs = BlockSize;
  // Rounds up: with blocks of 10, a width of 10 gives 1 column and a width of 11 gives 2.
  const int64_t cols = (int64_t(x2) - x1 + bs) / bs, rows = (int64_t(y2) - y1 + bs) / bs;
  // 64-bit sums: a block may hold far more pixels than 32 bits could sum.
  std::vector<int64_t> sum(size_t(cols * rows * 4), 0);
  // Blocks average past the rectangle's edge, though only the rectangle is painted. With x1 = 0,
  // x2 = 14, blocks of 10 and a wide image, columns 15 to 19 count too.
  const int64_t ax2 = std::min<int64_t>(x1 + cols * bs - 1, W - 1), ay2 = std::min<int64_t>(y1 + rows * bs - 1, H - 1);
  for (int64_t y = y1; y <= ay2; ++y) {
    const auto* row = static_cast<const TRGB*>(Bitmap->GetScanLine(int32_t(y)));
    int64_t* line = sum.data() + ((y - y1) / bs) * cols * 4;
    for (int64_t x = x1; x <= ax2; ++x) {
      int64_t* s = line + ((x - x1) / bs) * 4;
      s[0] += row[x].r;
      s[1] += row[x].g;
      s[2] += row[x].b;
      ++s[3];
    }
  }
  // The means are complete before the first pixel is painted; painting earlier would feed changed
  // pixels into later blocks.
  std::vector<TRGB> colour(size_t(cols * rows));
  for (size_t i = 0; i < colour.size(); ++i) {
    const int64_t* s = sum.data() + i * 4;
    colour[i] = s[3] ? TRGB{uint8_t(s[2] / s[3]), uint8_t(s[1] / s[3]), uint8_t(s[0] / s[3])} : TRGB{0, 0, 0};
  }
  const bool masked = Mask && !Mask->IsEmpty();
  TIEFilterProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    auto* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    const TRGB* line = colour.data() + ((int64_t(y) - y1) / bs) * cols;
    for (int32_t x = x1; x <= x2; ++x) {
      if (masked && !Mask->IsPointInside(x, y)) continue;
      row[x] = line[(int64_t(x) - x1) / bs];
    }
    progress.Done(int64_t(y) - y1 + 1);
  }
}
