// Grey and sepia toning of 24-bit regions, and 1-bit to 24-bit widening of TIEBitmap and
// TBitmap images.
#include "bitmap/gray_sepia.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/pixel_convert.h"
#include "bitmap/pixel_convert_rows.h"
#include "core/clip_rect.h"
#include "core/rounding.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

namespace {

// The region (inclusive corners) of a 24-bit bitmap a toning routine works on; none when there is
// nothing to do.
std::optional<TRect> RegionOf(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A missing, empty or non-24-bit bitmap yields no region, and both toning routines then return
  // quietly: no exception and no progress call.
  if (!b || b->PixelFormat() != ie24RGB || b->IsEmpty()) return std::nullopt;
  return IEClipRect(b->Width(), b->Height(), x1, y1, x2, y2, ircExclusive);
}

// Calls Tone(row pixels from the region's left, count) for every row of the region, reporting progress.
template <class F>
void ToneRows(TIEBitmap* b, const TRect& r, TObject* Sender, const TIEProgressEvent& OnProgress, F tone) {
  // Bottom is inclusive, hence the + 1. The 64-bit type also keeps the row count times 100 below
  // from overflowing.
  const int64_t rows = int64_t(r.Bottom) - r.Top + 1;
  int32_t last = 0; // nothing to tell before the first row is done
  for (int32_t y = r.Top; y <= r.Bottom; ++y) {
    // The cast comes before adding Left, so the offset counts whole pixels and not bytes. With
    // Left 10 and Right 19, tone gets 10 pixels.
    tone(static_cast<TRGB*>(b->GetScanLine(y)) + r.Left, r.Right - r.Left + 1);
    // Counts finished rows, so a region of rows 5 to 8 gives 25, 50, 75 and 100. Nothing here can
    // stop the loop early.
    ReportProgress(Sender, int32_t((int64_t(y) - r.Top + 1) * 100 / rows), last, OnProgress);
  }
}

} // namespace

// The far corner comes last and as y2, x2, the reverse of x1, y1. All are int32_t, so swapped
// arguments compile silently.
void _IEConvertToGray24(TIEBitmap* Bitmap, int32_t x1, int32_t y1, TObject* Sender,
                        const TIEProgressEvent& OnProgress, int32_t y2, int32_t x2) {
  const std::optional<TRect> r = RegionOf(Bitmap, x1, y1, x2, y2);
  if (!r) return;
  // Read once before the loop, so one call uses the same weights for every row.
  const TIEGreyCoefs c = TIEGreyCoefs::FromSettings();
  // One row of scratch space as wide as the region, which is the count ToneRows passes each time.
  std::vector<uint8_t> grey(size_t(r->Right - r->Left + 1));
  ToneRows(Bitmap, *r, Sender, OnProgress, [&](TRGB* p, int32_t n) {
    IERow24ToGray8(p, grey.data(), n, c);
    for (int32_t x = 0; x < n; ++x)
      p[x] = TRGB{grey[size_t(x)], grey[size_t(x)], grey[size_t(x)]};
  });
}

void _IEConvertToSepia24(TIEBitmap* Bitmap, int32_t x1, int32_t y1, TObject* Sender,
                         const TIEProgressEvent& OnProgress, int32_t Depth, int32_t y2, int32_t x2) {
  const std::optional<TRect> r = RegionOf(Bitmap, x1, y1, x2, y2);
  if (!r) return;
  // Only the low 8 bits of Depth count: 256 acts as 0 and -1 as 255.
  const int32_t d = uint8_t(Depth);
  ToneRows(Bitmap, *r, Sender, OnProgress, [d](TRGB* p, int32_t n) {
    for (int32_t x = 0; x < n; ++x) {
      // A plain average, not the weighted grey of _IEConvertToGray24.
      const int32_t a = (p[x].b + p[x].g + p[x].r) / 3;
      // The cap must come before the narrowing, or bright pixels would wrap to dark. With d = 20,
      // an average of 100 gives 100, 120, 140, and 240 gives 240, 255, 255.
      p[x] = TRGB{uint8_t(a), uint8_t(std::min(a + d, 255)), uint8_t(std::min(a + 2 * d, 255))};
    }
  });
}

void _IEBitmap1To24(TIEBitmap* Source, TIEBitmap* Dest, TProgressRec& Progress) {
  if (!Source || !Dest) throw EIEException("_IEBitmap1To24: no bitmap");
  if (Source->PixelFormat() != ie1g) throw EIEException("_IEBitmap1To24: the source is not a 1-bit image");
  std::unique_ptr<TIEBitmap> copy;
  if (Source == Dest) {
    copy = std::make_unique<TIEBitmap>(Source); // allocating Dest would free the source rows
    Source = copy.get();
  }
  const int32_t w = Source->Width(), h = Source->Height();
  if (!Dest->Allocate(w, h, ie24RGB))
    throw EIEException("_IEBitmap1To24: unable to allocate the 24-bit image");
  // The extra 0.5 avoids dividing by zero for a height of 0 and keeps the last row below 100: with
  // 100 rows it reports 99.
  const double factor = 100 / (h + 0.5);
  for (int32_t y = 0; y < h; ++y) {
    IEExpand1BitRowTo24(static_cast<const uint8_t*>(Source->GetScanLine(y)),
                        static_cast<TRGB*>(Dest->GetScanLine(y)), w);
    // A false result ends the conversion without an exception. Dest keeps its full new size, but
    // only the rows so far are converted.
    if (!IEDoProgress(Progress, int32_t(IETrunc((y + 1) * factor)))) break;
  }
  Dest->Changed();
}

void _IETBitmap1To24(TBitmap* Source, TBitmap* Dest, TProgressRec& Progress) {
  if (!Source || !Dest) throw EIEException("_IETBitmap1To24: no bitmap");
  if (Source->PixelFormat() != pf1bit) throw EIEException("_IETBitmap1To24: the source is not a 1-bit image");
  std::unique_ptr<TBitmap> copy;
  if (Source == Dest) {
    copy = std::make_unique<TBitmap>(); // resizing Dest would free the source rows
    copy->Assign(Source);
    Source = copy.get();
  }
  const int32_t w = Source->Width(), h = Source->Height();
  // Shrunk first, so the format change has a single pixel to carry over. The full size is then set
  // in the new format, before any row pointer is taken.
  Dest->SetSize(1, 1);
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(w, h);
  const double factor = 100 / (h + 0.5);
  for (int32_t y = 0; y < h; ++y) {
    IEExpand1BitRowTo24(static_cast<const uint8_t*>(Source->ScanLine(y)),
                        static_cast<TRGB*>(Dest->ScanLine(y)), w);
    if (!IEDoProgress(Progress, int32_t(IETrunc((y + 1) * factor)))) break;
  }
}
