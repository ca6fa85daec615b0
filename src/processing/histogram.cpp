// Histograms, density profiles, colour counts, palettes and transparency counts.
#include "processing/histogram.h"

#include <algorithm>
#include <span>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "bitmap/quantizer.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/rtl/endian.h"

namespace {

// The grey weights of the settings, read once per call.
struct TGrayWeights {
  // Weights in hundredths: Gray divides the weighted sum by 100, so three weights that add up to
  // 100 keep white at 255.
  int32_t r, g, b;
  TGrayWeights() {
    TIEGlobalSettings* s = IEGlobalSettings();
    r = s->RedToGrayCoef();
    g = s->GreenToGrayCoef();
    b = s->BlueToGrayCoef();
  }
  // Kept within a byte whatever the weights, so a grey level is always a valid index.
  int32_t Gray(int32_t red, int32_t green, int32_t blue) const {
    // Integer division drops the fraction. With weights 30, 60 and 10, the colour red 200, green
    // 100, blue 50 gives 12500 / 100 = 125.
    return std::clamp((red * r + green * g + blue * b) / 100, 0, 255);
  }
};

// Picks the number of items from the requested content first and the pixel format second. The 360
// items, one per degree, apply only when hue is the sole content; hue asked for together with
// other channels shares the format's length and is scaled to it.
size_t HistogramLength(TIEBitmap* b, THistogramKind Content) {
  if (Content == THistogramKind{hkHue}) return 360;
  switch (b->PixelFormat()) {
  case ie16g:
  case ie48RGB:
    return 65536;
  case ie1g:
    return 2;
  default:
    // ie32f would claim 2^32 levels; it is not counted, so it gets the common 256.
    return 256;
  }
}

} // namespace

// Sizes and clears Hist, then walks the clipped rectangle once and raises the requested fields of
// each pixel's level. A null or zero-width bitmap leaves Hist as it was, while an uncounted format
// or a rectangle that fails the clip leaves it zeroed at full length.
void _IEComputeHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* Mask,
                         THistogramKind Content, TIEHistogram& Hist) {
  if (!Bitmap || Bitmap->Width() == 0) return;
  const size_t len = HistogramLength(Bitmap, Content);
  Hist.assign(len, THistogramItem{});
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie8g && pf != ie16g && pf != ie24RGB && pf != ie32RGB) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  // An empty mask is treated like no mask, so the whole rectangle is counted rather than nothing.
  TIEMask* mask = Mask && !Mask->IsEmpty() ? Mask : nullptr;
  const bool wantR = Content.Contains(hkRed), wantG = Content.Contains(hkGreen),
             wantB = Content.Contains(hkBlue), wantGray = Content.Contains(hkGray),
             wantHue = Content.Contains(hkHue);
  const TGrayWeights weights;
  TIEReadAccess access(Bitmap);
  // The member pointer selects which counter of the item to raise, so one bounds check covers
  // every channel.
  auto count = [&](size_t level, uint32_t THistogramItem::*field) {
    if (level < len) ++(Hist[level].*field);
  };
  for (int32_t y = y1; y <= y2; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      if (mask && !mask->IsPointInside(x, y)) continue;
      // A grey sample serves as red, green, blue and grey alike, at its full 8 or 16-bit level.
      // Hue is not counted for these formats.
      if (pf == ie8g || pf == ie16g) {
        const size_t v = pf == ie8g ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
        if (wantR) count(v, &THistogramItem::R);
        if (wantG) count(v, &THistogramItem::G);
        if (wantB) count(v, &THistogramItem::B);
        if (wantGray) count(v, &THistogramItem::Gray);
        continue;
      }
      // Pixels are stored blue, green, red; the fourth byte of ie32RGB is stepped over and never
      // counted.
      const uint8_t* p = row + int64_t(x) * (pf == ie24RGB ? 3 : 4);
      const uint8_t b = p[0], g = p[1], r = p[2];
      if (wantR) count(r, &THistogramItem::R);
      if (wantG) count(g, &THistogramItem::G);
      if (wantB) count(b, &THistogramItem::B);
      if (wantGray) count(size_t(weights.Gray(r, g, b)), &THistogramItem::Gray);
      if (wantHue) {
        int32_t h, s, v;
        IERGBToHSV(TRGB{b, g, r}, h, s, v);
        // Trunc(h / 360 * length), exactly: h = 359 of 256 levels is item 255.
        count(size_t(std::clamp(h, 0, 359)) * len / 360, &THistogramItem::Hue);
      }
    }
  }
}

// Sums every row and column of the clipped rectangle in one pass, then scales each set so that its
// largest sum becomes VertMax or HorzMax. VertHist needs room for one entry per clipped row and
// HorzHist for one per clipped column; entry 0 belongs to y1 or x1, not to the bitmap's edge.
void _IEDensityHistogram(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender, int32_t* VertHist,
                         int32_t* HorzHist, int32_t VertMax, int32_t HorzMax) {
  if (!Bitmap || !VertHist || !HorzHist) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const int32_t rows = y2 - y1 + 1, cols = x2 - x1 + 1;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const bool measured = pf == ie1g || pf == ie24RGB;
  // 64-bit sums: a row of 2^31 pixels times 255 does not fit 32 bits.
  std::vector<int64_t> vert(size_t(rows), 0), horz(size_t(cols), 0);
  std::fill(HorzHist, HorzHist + cols, 0);
  if (measured) {
    const TGrayWeights weights;
    TIEReadAccess access(Bitmap);
    int32_t last = -1;
    for (int32_t y = y1; y <= y2; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
      int64_t sum = 0;
      for (int32_t x = x1; x <= x2; ++x) {
        int32_t v;
        if (pf == ie1g) {
          // The leftmost pixel is the highest bit of its byte: x = 10 tests byte 1 with 0x80 >> 2
          // = 0x20. A set bit adds 1 to the sums.
          v = (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
        } else {
          const uint8_t* p = row + int64_t(x) * 3;
          v = weights.Gray(p[2], p[1], p[0]);
        }
        sum += v;
        horz[size_t(x - x1)] += v;
      }
      vert[size_t(y - y1)] = sum;
      // The last row would report past 100 (it divides by rows - 0.5): never more than 100.
      const int64_t per = IETrunc(double(y - y1 + 1) * 100 / (double(y2 - y1) + 0.5));
      ReportProgress(Sender, int32_t(std::min<int64_t>(per, 100)), last, OnProgress);
    }
  } else {
    // For other formats the values already in VertHist are taken as the row sums and rescaled, so
    // they must be initialised by the caller; the column results stay 0.
    for (int32_t i = 0; i < rows; ++i)
      vert[size_t(i)] = VertHist[i];
  }
  auto scale = [](const std::vector<int64_t>& sums, int32_t* out, int32_t maxValue) {
    // A zero maximum skips the division below. Otherwise sums of 50 and 200 with a maxValue of 100
    // become 25 and 100.
    const int64_t m = *std::max_element(sums.begin(), sums.end());
    for (size_t i = 0; i < sums.size(); ++i)
      out[i] = m == 0 ? int32_t(sums[i]) : int32_t(IETrunc(double(sums[i]) / double(m) * maxValue));
  };
  scale(vert, VertHist, VertMax);
  scale(horz, HorzHist, HorzMax);
}

// Returns 0 for a null bitmap, a failed clip or an unsupported format. For ie1g it counts the bit
// values in use, so the answer is at most 2.
int32_t _IECountColors(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!Bitmap || !IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive))
    return 0;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  TIEReadAccess access(Bitmap);
  if (pf == ie1g) {
    bool zero = false, one = false;
    // Once both values have been seen no further row can change the answer, so the scan ends after
    // that row.
    for (int32_t y = y1; y <= y2 && !(zero && one); ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
      for (int32_t x = x1; x <= x2; ++x) {
        if (row[x >> 3] & (0x80 >> (x & 7)))
          one = true;
        else
          zero = true;
      }
    }
    return int32_t(zero) + int32_t(one);
  }
  if (pf != ie24RGB && pf != ie32RGB) return 0;
  // One bit per 24-bit colour: the same answer as a hash map of the keys, without allocating per
  // colour.
  std::vector<uint64_t> seen(size_t(1) << 18, 0);
  int32_t distinct = 0;
  const int32_t bpp = pf == ie24RGB ? 3 : 4;
  for (int32_t y = y1; y <= y2; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      const uint8_t* p = row + int64_t(x) * bpp;
      // Only three bytes form the key, so ie32RGB pixels differing just in the fourth byte are one
      // colour. The upper 18 bits choose the word and the lower 6 the bit: key 131 is bit 3 of
      // word 2.
      const uint32_t key = IEGetLE24(p);
      uint64_t& word = seen[key >> 6];
      const uint64_t bit = uint64_t(1) << (key & 63);
      if (!(word & bit)) {
        word |= bit;
        ++distinct;
      }
    }
  }
  return distinct;
}

void _IECalcPalette(TIEBitmap* Bitmap, TRGB* Palette, int32_t MaxCol) {
  if (!Bitmap || !Palette || Bitmap->PixelFormat() != ie24RGB) return;
  // The quantizer is not used after construction; it works on the caller's array through the span,
  // so Palette must have room for MaxCol entries. A negative MaxCol gives an empty span instead of
  // a huge size.
  TIEQuantizer quantizer(Bitmap, std::span<TRGB>(Palette, size_t(std::max(MaxCol, 0))), MaxCol);
}

// Counts alpha samples up to and including MaxAlpha, so 0 finds only fully transparent pixels and
// 255 counts them all. A bitmap without an alpha channel gives 0.
int64_t _IECountTransparentPixels(TIEBitmap* Bitmap, uint8_t MaxAlpha) {
  if (!Bitmap || !Bitmap->HasAlphaChannel(false)) return 0;
  TIEBitmap* alpha = Bitmap->AlphaChannelOpt();
  if (!alpha || alpha->IsEmpty()) return 0;
  TIEReadAccess access(alpha);
  int64_t count = 0;
  // The loops follow the alpha bitmap's own size, not that of Bitmap.
  const int32_t w = alpha->Width();
  for (int32_t y = 0; y < alpha->Height(); ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(alpha->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      count += row[x] <= MaxAlpha;
  }
  return count;
}
