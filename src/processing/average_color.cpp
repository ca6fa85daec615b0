// Mean colour, standard deviation and dominant colour.
#include "processing/average_color.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "bitmap/color_convert.h"
#include "bitmap/mask.h"
#include "core/clip_rect.h"
#include "core/color_helpers.h"
#include "core/maps.h"
#include "core/numeric.h"
#include "core/rounding.h"

namespace {

// Whether pixel (x, y) of a copy of the mask's bounding box is selected; every pixel is when there
// is no mask or it is empty.
bool PassesMask(TIEMask* Mask, int32_t x, int32_t y) {
  // A null or empty mask is tested first, so passing no mask and passing an empty one both mean
  // the full rectangle. Otherwise bitmap coordinates are shifted by the mask's corner: with X1 =
  // 10, bitmap column 3 is tested as mask column 13. The addition is done in 64 bits before it is
  // narrowed.
  if (!Mask || Mask->IsEmpty()) return true;
  return Mask->IsPointInside(int32_t(int64_t(Mask->X1()) + x), int32_t(int64_t(Mask->Y1()) + y));
}

// Leaves through an exception, so the arithmetic helpers need no error result; _IEAverageRGB
// catches it and answers grey.
[[noreturn]] void Overflow() {
  throw std::overflow_error("average");
}

// The built-in stores the wrapped sum even when it reports overflow, but the throw follows at
// once, so a wrapped sum is not averaged.
void Add(int64_t& sum, int64_t v) {
  if (__builtin_add_overflow(sum, v, &sum)) Overflow();
}

// Sums the interleaved channels of Count pixels of Step bytes (3 or 4) into sums (red, green,
// blue; the bytes are b, g, r). Blocks of 16 pixels go to one 32-bit lane per byte position, which
// the compiler keeps in vector registers; a row of 2^24 blocks cannot carry a lane past 2^32.
template <int Step>
void SumInterleaved(const uint8_t* p, int64_t Count, int64_t sums[3]) {
  // A block is a whole number of pixels (48 or 64 bytes), so lane j holds the same channel in each
  // block and j % Step recovers it below.
  constexpr int kBlock = 16 * Step;
  uint64_t total[Step] = {};
  int64_t x = 0;
  while (Count - x >= 16) {
    // The cap keeps a lane within 32 bits: 2^24 blocks x 255 = 4278190080, just under 2^32 =
    // 4294967296. Longer rows take another turn of the outer loop with fresh lanes.
    const int64_t blocks = std::min<int64_t>((Count - x) / 16, int64_t(1) << 24);
    uint32_t lane[kBlock] = {};
    for (int64_t b = 0; b < blocks; ++b, p += kBlock)
      for (int j = 0; j < kBlock; ++j)
        lane[j] += p[j];
    for (int j = 0; j < kBlock; ++j)
      total[j % Step] += lane[j];
    x += blocks * 16;
  }
  // The last 0 to 15 pixels do not fill a block and are added one by one; p already stands just
  // after the last block.
  for (; x < Count; ++x, p += Step)
    for (int k = 0; k < Step; ++k)
      total[k] += p[k];
  // Index 2 is red because the bytes lie blue first. With Step 4 the fourth byte is summed too,
  // but its total is dropped.
  Add(sums[0], int64_t(total[2]));
  Add(sums[1], int64_t(total[1]));
  Add(sums[2], int64_t(total[0]));
}

// Sums one row's red, green and blue of any format.
void SumRow(TIEBitmap* b, int32_t y, int64_t sums[3]) {
  const uint8_t* row = static_cast<const uint8_t*>(b->GetScanLine(y));
  const int32_t w = b->Width();
  auto add3 = [&](int64_t r, int64_t g, int64_t bl) {
    Add(sums[0], r);
    Add(sums[1], g);
    Add(sums[2], bl);
  };
  switch (b->PixelFormat()) {
  case ie1g:
    for (int32_t x = 0; x < w; ++x) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x80 >> 2 = 0x20. A
      // set bit counts as white, 255.
      const int64_t v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      add3(v, v, v);
    }
    break;
  case ie8p:
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = b->GetPalette(row[x]);
      add3(c.r, c.g, c.b);
    }
    break;
  case ie8g:
    for (int32_t x = 0; x < w; ++x)
      add3(row[x], row[x], row[x]);
    break;
  case ie16g: {
    const uint16_t* p = reinterpret_cast<const uint16_t*>(row);
    for (int32_t x = 0; x < w; ++x)
      add3(p[x], p[x], p[x]);
    break;
  }
  case ie24RGB:
    SumInterleaved<3>(row, w, sums);
    break;
  case ie32f: {
    const float* p = reinterpret_cast<const float*>(row);
    for (int32_t x = 0; x < w; ++x) {
      // The value is scaled and truncated but not clamped, so samples outside 0..1 add more than
      // 255 or less than 0. This is why the sums are signed and checked for overflow.
      const int64_t v = IETrunc(double(p[x]) * 255);
      add3(v, v, v);
    }
    break;
  }
  case ieCMYK: {
    const TCMYK* p = reinterpret_cast<const TCMYK*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = IECMYKToRGB(p[x]);
      add3(c.r, c.g, c.b);
    }
    break;
  }
  case ie48RGB: {
    const TRGB48* p = reinterpret_cast<const TRGB48*>(row);
    // Trunc(w / 65535 * 255) is exactly w div 257.
    for (int32_t x = 0; x < w; ++x)
      add3(p[x].r / 257, p[x].g / 257, p[x].b / 257);
    break;
  }
  case ieCIELab: {
    const TCIELab* p = reinterpret_cast<const TCIELab*>(row);
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = IECIELabToRGB(p[x]);
      add3(c.r, c.g, c.b);
    }
    break;
  }
  case ie32RGB:
    SumInterleaved<4>(row, w, sums);
    break;
  default:
    // Reached for any format without a case; _IEAverageRGB turns the exception into its grey
    // answer.
    throw std::invalid_argument("format");
  }
}

} // namespace

void _IEAverageRGBRect(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                       TRGB& Result) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  double sr = 0, sg = 0, sb = 0;
  int64_t count = 0;
  // After clipping, x2 and y2 are the last column and row inside, which is why the loops here and
  // in the functions below run with <=.
  if (IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) {
    TIEReadAccess access(Bitmap);
    for (int32_t y = y1; y <= y2; ++y) {
      const TRGB* row = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
      for (int32_t x = x1; x <= x2; ++x) {
        if (!PassesMask(Mask, x, y)) continue;
        sr += row[x].r;
        sg += row[x].g;
        sb += row[x].b;
        ++count;
      }
    }
  }
  if (count == 0) {
    Result = TRGB{0, 0, 0};
    return;
  }
  // TRGB is filled blue, green, red, so the sums go in reverse order. The division is safe from
  // zero because of the return above.
  Result = TRGB{uint8_t(IETrunc(sb / double(count))), uint8_t(IETrunc(sg / double(count))),
                uint8_t(IETrunc(sr / double(count)))};
}

void _IESampleAverageRGB(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t& HueRange, int32_t SampleCount, bool Ellipse, TRGB& Result) {
  if (!Bitmap) return;
  // The ellipse is that of the rectangle as given, before it is cut to the bitmap.
  const double cx = (double(x1) + x2 - 1) / 2, cy = (double(y1) + y2 - 1) / 2;
  const double rx = (double(x2) - x1) / 2, ry = (double(y2) - y1) / 2;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  // A SampleCount of 100 gives 10 points a side, while 9 would give 3 and is raised to 5. The next
  // line then limits this to the pixels available.
  const int64_t side = std::max<int64_t>(IETrunc(std::sqrt(double(SampleCount))), 5);
  const int64_t nx = std::min(side, w), ny = std::min(side, h);
  // The steps below divide by nx - 1 and ny - 1, so a side of one point has to leave here.
  if (nx < 2 || ny < 2) {
    Result = Bitmap->GetPixels(x1, y1);
    return;
  }
  // Integer steps from the first column: width 100 with 10 points gives 100 / 9 = 11 and columns
  // 0, 11, ... 99. With 5 points the step is 25 and the last one is column 100, one past the end,
  // so the read below is held to the bitmap.
  const int64_t stepX = w / (nx - 1), stepY = h / (ny - 1);
  const int32_t lastX = Bitmap->Width() - 1, lastY = Bitmap->Height() - 1;
  int64_t sr = 0, sg = 0, sb = 0, count = 0;
  // Starting from the opposite ends of the hue scale lets the first sample set both limits.
  int32_t minHue = 359, maxHue = 0;
  TIEReadAccess access(Bitmap);
  for (int64_t j = 0; j < ny; ++j) {
    const int64_t y = y1 + j * stepY;
    for (int64_t i = 0; i < nx; ++i) {
      const int64_t x = x1 + i * stepX;
      bool take = true;
      // A mask takes precedence: when one is given, even an empty one, Ellipse has no effect.
      if (Mask)
        take = Mask->IsEmpty() || Mask->IsPointInside(int32_t(Mask->X1() + x), int32_t(Mask->Y1() + y));
      else if (Ellipse)
        take = ((x - cx) / rx) * ((x - cx) / rx) + ((y - cy) / ry) * ((y - cy) / ry) <= 1;
      if (!take) continue;
      const TRGB c =
          Bitmap->GetPixels(int32_t(std::min<int64_t>(x, lastX)), int32_t(std::min<int64_t>(y, lastY)));
      sr += c.r;
      sg += c.g;
      sb += c.b;
      ++count;
      int32_t hue, s, v;
      IERGBToHSV(c, hue, s, v);
      minHue = std::min(minHue, hue);
      maxHue = std::max(maxHue, hue);
    }
  }
  if (count > 0) {
    Result = TRGB{uint8_t(sb / count), uint8_t(sg / count), uint8_t(sr / count)};
    // The plain difference of the extremes is returned, so one sample, or samples of equal hue,
    // give 0.
    HueRange = maxHue - minHue;
  } else {
    // Clipping made x2 and y2 inclusive while the callee expects them exclusive, so 1 is added
    // back; without it the last column and row would be lost.
    _IEAverageRGBRect(Bitmap, Mask, x1, y1, x2 + 1, y2 + 1, Result);
    HueRange = 0;
  }
}

void _IEAverageRGB(TIEBitmap* Bitmap, int32_t& r, int32_t& g, int32_t& b) {
  r = g = b = 0;
  try {
    if (!Bitmap) throw std::invalid_argument("bitmap");
    const int32_t w = Bitmap->Width(), h = Bitmap->Height();
    if (w < 1 || h < 1 || Bitmap->IsEmpty()) throw std::domain_error("empty bitmap");
    int64_t out[3] = {0, 0, 0};
    TIEReadAccess access(Bitmap);
    for (int32_t y = 0; y < h; ++y) {
      // Each row starts from zero and is reduced to its truncated mean before it is added. Values
      // 1, 1, 2 in a row of three give 4 / 3 = 1, so the result can be lower than one division
      // over the whole image would give.
      int64_t sums[3] = {0, 0, 0};
      SumRow(Bitmap, y, sums);
      for (int k = 0; k < 3; ++k)
        Add(out[k], sums[k] / w);
    }
    int64_t res[3];
    for (int k = 0; k < 3; ++k) {
      res[k] = out[k] / h;
      // The outputs are 32-bit, and unclamped float samples can produce means beyond that range;
      // such a mean counts as a failure.
      if (res[k] > INT32_MAX || res[k] < INT32_MIN) Overflow();
    }
    r = int32_t(res[0]);
    g = int32_t(res[1]);
    b = int32_t(res[2]);
  } catch (...) {
    // The callers want a usable colour whatever happened: middle grey.
    r = g = b = 128;
  }
}

void _IEStdDevRGB(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double& b,
                  double& g, double& r) {
  // Zeroed before any check, so each early return leaves defined results; _IEStdDev relies on
  // this.
  b = g = r = 0;
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || Bitmap->IsEmpty()) return;
  TIEReadAccess access(Bitmap);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  double mean[3] = {0, 0, 0};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int64_t i = 0; i < int64_t(w) * 3; i += 3)
      for (int k = 0; k < 3; ++k)
        mean[k] += row[i + k];
  }
  // The product is formed in double, as w * h could exceed 32 bits.
  for (double& m : mean)
    m /= double(w) * h;
  // The clipping comes after the means on purpose of the contract: the means cover the whole
  // bitmap. A rectangle filled evenly with 200 in a bitmap of mean 150 therefore gives 50, not 0.
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  double sq[3] = {0, 0, 0};
  int64_t count = 0;
  for (int32_t y = y1; y <= y2; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = x1; x <= x2; ++x) {
      if (!PassesMask(Mask, x, y)) continue;
      for (int k = 0; k < 3; ++k) {
        const double d = row[int64_t(x) * 3 + k] - mean[k];
        sq[k] += d * d;
      }
      ++count;
    }
  }
  if (count == 0) return;
  // Divides by the number of pixels, not by one less, so a single pixel is valid input. Index 0 is
  // blue, following the byte order.
  b = std::sqrt(sq[0] / double(count));
  g = std::sqrt(sq[1] / double(count));
  r = std::sqrt(sq[2] / double(count));
}

double _IEStdDev(TIEBitmap* Bitmap, TIEMask* Mask, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double b, g, r;
  _IEStdDevRGB(Bitmap, Mask, x1, y1, x2, y2, b, g, r);
  return (b + g + r) / 3;
}

double _IEGetDominantColor(TIEBitmap* Bitmap, TColor& Color, const std::vector<TColor>& ExcludeColors) {
  if (!Bitmap) return -1;
  const int64_t n = int64_t(Bitmap->Width()) * Bitmap->Height();
  if (n == 0 || Bitmap->IsEmpty()) return -1;
  if (Bitmap->PixelFormat() == ie1g) {
    TIEGrayHistogram hist;
    _IEGrayHistogram(Bitmap, hist);
    // Bits are counted through the histogram: entry 1 holds the set pixels and entry 0 the clear
    // ones. ExcludeColors is not consulted on this path.
    const int64_t ones = hist[1], zeros = hist[0];
    if (ones >= zeros) {
      Color = TColor(0xFFFFFF);
      return double(ones) / double(n) * 100;
    }
    Color = 0;
    return double(zeros) / double(n) * 100;
  }
  if (Bitmap->PixelFormat() != ie24RGB) return -1;
  // The map's walk order decides ties, so the colours go through the same map every caller of
  // this measure has seen.
  TIEIntegerMap map(262144);
  std::vector<int64_t> counts;
  std::vector<TColor> colors;
  {
    TIEReadAccess access(Bitmap);
    const int32_t w = Bitmap->Width();
    for (int32_t y = 0; y < Bitmap->Height(); ++y) {
      const TRGB* row = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = row[x];
        // Packs the colour into 24 bits, red highest: (1, 2, 3) becomes 0x010203 = 66051. Distinct
        // colours get distinct, non-negative keys.
        const int32_t key = (int32_t(c.r) << 16) | (int32_t(c.g) << 8) | c.b;
        TIEIntegerMapItem* item = nullptr;
        if (map.Insert(key, item)) {
          // The map holds only an index into counts and colors, which grow together; the index
          // fits 32 bits since there are at most 2^24 colours, while the counts themselves are
          // 64-bit.
          item->value = int32_t(counts.size());
          counts.push_back(1);
          colors.push_back(RGBToTColor(c.r, c.g, c.b));
        } else {
          ++counts[size_t(item->value)];
        }
      }
    }
  }
  int64_t best = 0;
  bool found = false;
  for (bool more = map.IterateBegin(); more; more = map.IterateNext()) {
    const size_t idx = size_t(map.IterateGetValue());
    // The strict comparison keeps the first colour met among equals. It also comes before the
    // linear search of ExcludeColors, which then runs only for colours that could win.
    if (counts[idx] <= best) continue;
    if (std::find(ExcludeColors.begin(), ExcludeColors.end(), colors[idx]) != ExcludeColors.end()) continue;
    best = counts[idx];
    Color = colors[idx];
    found = true;
  }
  // When all colours are excluded the share is 0 and Color stays untouched. Otherwise 3 pixels of
  // 12 give 25.
  return found ? double(best) / double(n) * 100 : 0;
}
