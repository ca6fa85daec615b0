// Alpha feathering: ramp passes that limit how fast alpha rises, then an optional smoothing.
#include "processing/feather_alpha.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/thread_pool.h"

namespace {

using TBandFn = std::function<void(int32_t First, int32_t Last)>;

class TBand : public TIEExecutor {
public:
  TBand(bool InThread, const TBandFn& Fn, int32_t First, int32_t Last)
      : TIEExecutor(InThread), fFn(Fn), fFirst(First), fLast(Last) {}
  void Execute() override { fFn(fFirst, fLast); }

private:
  const TBandFn& fFn;
  int32_t fFirst, fLast;
};

// Fn over [First, Last) split into bands of the pool, or at once on this thread when the
// channel's rows cannot be shared between threads (file storage, virtual pixels) or the work is
// small. Each index belongs to one band, so the result does not depend on the split.
void RunBands(TIEBitmap* Alpha, const TRect& r, int32_t First, int32_t Last, const TBandFn& Fn) {
  const bool shared = !Alpha->IsVirtual() && Alpha->Location() != ieFile;
  const int32_t count = Last - First;
  const int32_t n =
      shared ? std::clamp(ProcessingThreadCount(r.Right - r.Left + 1, r.Bottom - r.Top + 1), 1, count) : 1;
  if (n == 1) {
    Fn(First, Last);
    return;
  }
  TIEThreadPool pool;
  // The first band runs here, after the others went to the workers.
  for (int32_t i = n - 1; i >= 0; --i)
    pool.Add(std::make_unique<TBand>(i > 0, Fn, First + int32_t(int64_t(count) * i / n),
                                     First + int32_t(int64_t(count) * (i + 1) / n)));
  pool.Join();
}

// One pixel of a ramp pass: an alpha not above the limit becomes the limit; a higher one raises
// the limit by Step (at most 255) and is lowered to it.
inline void Ramp(uint8_t& a, int32_t& limit, int32_t Step) {
  if (a <= limit) {
    limit = a;
    return;
  }
  limit = std::min(limit + Step, 255);
  if (a > limit) a = uint8_t(limit);
}

uint8_t* RowAt(TIEBitmap* Alpha, int32_t y, int32_t x) {
  return static_cast<uint8_t*>(Alpha->GetScanLine(y)) + x;
}

void RampRows(TIEBitmap* Alpha, const TRect& r, int32_t Step) {
  const int32_t n = r.Right - r.Left + 1;
  RunBands(Alpha, r, r.Top, r.Bottom + 1, [&](int32_t y0, int32_t y1) {
    for (int32_t y = y0; y < y1; ++y) {
      uint8_t* p = RowAt(Alpha, y, r.Left);
      int32_t limit = 255;
      for (int32_t i = 0; i < n; ++i)
        Ramp(p[i], limit, Step);
      limit = 255;
      for (int32_t i = n - 1; i >= 0; --i)
        Ramp(p[i], limit, Step);
    }
  });
}

// The column passes run row by row, one limit per column, so each row is visited once a pass;
// bands of columns go to the threads.
void RampColumns(TIEBitmap* Alpha, const TRect& r, int32_t Step) {
  RunBands(Alpha, r, r.Left, r.Right + 1, [&](int32_t x0, int32_t x1) {
    const int32_t n = x1 - x0;
    std::vector<int32_t> limit(size_t(n), 255);
    for (int32_t y = r.Top; y <= r.Bottom; ++y) {
      uint8_t* p = RowAt(Alpha, y, x0);
      for (int32_t i = 0; i < n; ++i)
        Ramp(p[i], limit[size_t(i)], Step);
    }
    std::fill(limit.begin(), limit.end(), 255);
    for (int32_t y = r.Bottom; y >= r.Top; --y) {
      uint8_t* p = RowAt(Alpha, y, x0);
      for (int32_t i = 0; i < n; ++i)
        Ramp(p[i], limit[size_t(i)], Step);
    }
  });
}

// Each non-zero alpha becomes the mean of its four neighbours in a copy of the rectangle.
void SmoothRect(TIEBitmap* Alpha, const TRect& r) {
  const int32_t w = r.Right - r.Left + 1, h = r.Bottom - r.Top + 1;
  std::vector<uint8_t> copy(size_t(w) * size_t(h));
  for (int32_t j = 0; j < h; ++j)
    std::copy_n(RowAt(Alpha, r.Top + j, r.Left), w, copy.data() + size_t(j) * size_t(w));
  auto at = [&](int32_t i, int32_t j) { return int32_t(copy[size_t(j) * size_t(w) + size_t(i)]); };
  RunBands(Alpha, r, 0, h, [&](int32_t j0, int32_t j1) {
    for (int32_t j = j0; j < j1; ++j) {
      uint8_t* p = RowAt(Alpha, r.Top + j, r.Left);
      const int32_t up = std::max(j - 1, 0), down = std::min(j + 1, h - 1);
      for (int32_t i = 0; i < w; ++i)
        if (p[i] != 0)
          p[i] = uint8_t(
              (at(std::max(i - 1, 0), j) + at(std::min(i + 1, w - 1), j) + at(i, up) + at(i, down)) / 4);
    }
  });
}

} // namespace

void IEFeatherAlpha(TIEBitmap* Alpha, const TRect& Rect, int32_t Depth, bool Smooth) {
  if (!Alpha || Alpha->PixelFormat() != ie8g) return;
  const auto r =
      IEClipRect(Alpha->Width(), Alpha->Height(), Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, ircInclusive);
  if (!r) return;
  if (Depth > 0) {
    // Past 256 pixels the step would be 0 and every alpha after a transparent pixel would drop to
    // 0; the ramp rises by 1 a pixel instead.
    const int32_t step = std::max(256 / Depth, 1);
    RampRows(Alpha, *r, step);
    RampColumns(Alpha, *r, step);
  }
  if (Smooth || Depth == 0) SmoothRect(Alpha, *r);
}
