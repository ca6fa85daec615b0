/*
 * Paints into a 24-bit bitmap in place: another picture blended by percentage or through a mask, a
 * grid of dots, or a round pen spot. The two blends and the grid cut their rectangle to the bitmap
 * and then walk it row by row; the pen spot starts from a centre point and clamps its coordinates
 * instead. Arguments that fail the opening checks end a call before a pixel is touched. No state
 * is kept between calls.
 */
#include "processing/merge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/resample_fast.h"
#include "processing/row_progress.h"

namespace {

// The rectangle cut to the bitmap; false when nothing is left.
bool ClipTo(TIEBitmap* Bitmap, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  return x1 < x2 && y1 < y2;
}

bool Usable24(TIEBitmap* Bitmap) {
  return Bitmap && !Bitmap->IsEmpty() && Bitmap->PixelFormat() == ie24RGB;
}

// pcf is the share of the old value: old 200, src 100 and pcf 25 give 50 + 75 = 125. Nothing here
// limits pcf to 0..100, so the clamp is needed: old 200 at pcf 150 over src 0 gives 300, stored as
// 255.
uint8_t Mix(int32_t old, int32_t src, int32_t pcf) {
  return uint8_t(ClampToByte(int32_t(IERound(old * pcf / 100.0 + src * (100 - pcf) / 100.0))));
}

bool NearBackground(const TRGB& p, const TRGB& bg, int32_t Tolerance) {
  // The channel that differs most decides, so a negative Tolerance matches no pixel.
  const int32_t d = std::max({std::abs(p.b - bg.b), std::abs(p.g - bg.g), std::abs(p.r - bg.r)});
  return d <= Tolerance;
}

} // namespace

void _IEMerge(TIEBitmap* Bitmap, TIEBitmap* Src, int32_t pcf, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
              const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Usable24(Bitmap) || !Src || Src->IsEmpty() || !ClipTo(Bitmap, x1, y1, x2, y2)) return;
  std::unique_ptr<TIEBitmap> src24;
  if (Src->PixelFormat() != ie24RGB) {
    // The conversion is done on a bitmap of its own, so the caller's Src keeps its format. src24
    // owns it and must outlive the stretch below.
    src24 = std::make_unique<TIEBitmap>(Src);
    src24->SetPixelFormat(ie24RGB);
    Src = src24.get();
  }
  // Sized to the cut rectangle, so the source is fitted to the visible part rather than cropped by
  // it.
  TIEBitmap work(x2 - x1, y2 - y1, ie24RGB);
  _IENearestStretch(Src, &work, nullptr, nullptr);
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1);
  for (int32_t y = y1; y < y2; ++y) {
    uint8_t* row = static_cast<uint8_t*>(Bitmap->GetRow(y)) + int64_t(x1) * 3;
    const uint8_t* s = static_cast<const uint8_t*>(work.GetRow(y - y1));
    for (int64_t i = 0; i < int64_t(x2 - x1) * 3; ++i)
      row[i] = Mix(row[i], s[i], pcf);
    work.FreeRow(y - y1);
    Bitmap->FreeRow(y);
    progress.Row(int64_t(y) - y1 + 1);
  }
}

void _IEMergeWithMask(TIEBitmap* Bitmap, TIEBitmap* Src, TIEBitmap* Mask, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2) {
  if (!Usable24(Bitmap) || !Usable24(Src) || !Mask || Mask->PixelFormat() != ie8g) return;
  if (Src->Width() != Bitmap->Width() || Src->Height() != Bitmap->Height() ||
      Mask->Width() != Bitmap->Width() || Mask->Height() != Bitmap->Height())
    return;
  if (!ClipTo(Bitmap, x1, y1, x2, y2)) return;
  for (int32_t y = y1; y < y2; ++y) {
    TRGB* row = static_cast<TRGB*>(Bitmap->GetRow(y));
    const TRGB* s = static_cast<const TRGB*>(Src->GetRow(y));
    const uint8_t* m = static_cast<const uint8_t*>(Mask->GetRow(y));
    for (int32_t x = x1; x < x2; ++x) {
      // The weights add up to 1, so the result stays within a byte without a clamp. Old 10, source
      // 20 and mask 128 give about 15.02, cut to 15.
      const double a = m[x] / 255.0;
      auto mix = [a](uint8_t o, uint8_t n) { return uint8_t(IETrunc(o * (1 - a) + n * a)); };
      row[x] = TRGB{mix(row[x].b, s[x].b), mix(row[x].g, s[x].g), mix(row[x].r, s[x].r)};
    }
    Mask->FreeRow(y);
    Src->FreeRow(y);
    Bitmap->FreeRow(y);
  }
}

void _IEPaintMark(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TRGB Color,
                  int32_t Frequency, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Usable24(Bitmap) || !ClipTo(Bitmap, x1, y1, x2, y2)) return;
  // Counters that go back to 0 once past Frequency: one pixel in every Frequency + 1.
  const int64_t step = std::max<int64_t>(int64_t(Frequency) + 1, 1);
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1);
  for (int32_t y = y1; y < y2; ++y) {
    // Rows count from the cut y1; skipped rows still report progress.
    if ((y - y1) % step == 0) {
      TRGB* row = static_cast<TRGB*>(Bitmap->GetScanLine(y));
      // x is 64-bit because adding a large step could pass the int32_t range. Frequency 3 from x1
      // = 10 paints columns 10, 14, 18.
      for (int64_t x = x1; x < x2; x += step)
        row[x] = Color;
    }
    progress.Row(int64_t(y) - y1 + 1);
  }
}

int32_t _IEPaintPenSpot(TIEBitmap* Bitmap, int32_t x, int32_t y, int32_t Width, TColor Color,
                        TColor BackgroundColor, int32_t Tolerance) {
  // Computed before the checks because it is returned even when nothing is painted.
  const int32_t r = Width / 2;
  if (!Usable24(Bitmap) || x < 0 || y < 0 || x >= Bitmap->Width() || y >= Bitmap->Height()) return r;
  const TRGB bg = ColorToRGBRecord(BackgroundColor), pen = ColorToRGBRecord(Color);
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  const int32_t W = Bitmap->Width(), H = Bitmap->Height();
  auto paint = [&](int64_t px, int64_t py) {
    const int32_t cx = int32_t(std::clamp<int64_t>(px, 0, W - 1)),
                  cy = int32_t(std::clamp<int64_t>(py, 0, H - 1));
    TRGB& p = static_cast<TRGB*>(Bitmap->GetScanLine(cy))[cx];
    // Tests the pixel as it is now, so a point reached twice does no harm: it either fails the
    // test or gets the same colour again.
    if (!NearBackground(p, bg, Tolerance)) return;
    p = pen;
    if (alpha) static_cast<uint8_t*>(alpha->GetScanLine(cy))[cx] = 255;
  };
  paint(x, y);
  // Rings past the image only reach its border again, clamped.
  for (int32_t i = 1; i <= std::min<int64_t>(r, int64_t(W) + H); ++i) {
    // About two samples per pixel of circumference: radius 1 rounds 6.28 to 6 and takes 12
    // samples, 30 degrees apart.
    const int64_t n = 2 * IERound(2 * std::numbers::pi * i);
    for (int64_t k = 0; k < n; ++k) {
      const double t = double(k) * 2 * std::numbers::pi / double(n);
      paint(IERound(std::cos(t) * i + x), IERound(std::sin(t) * i + y));
    }
  }
  return r;
}
