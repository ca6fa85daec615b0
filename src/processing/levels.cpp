// Threshold, levels and equalisation engines.
#include "processing/levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/channel_tables.h"
#include "processing/histogram.h"
#include "processing/white_balance.h"

namespace {

bool Is24(TIEBitmap* Bitmap) {
  return Bitmap && !Bitmap->IsEmpty() && Bitmap->PixelFormat() == ie24RGB;
}

// Weights of a value histogram raised to Exponent (limited to -0.999 and above), cumulated.
// An empty bin weighs 1 for the exponent 0 and 0 otherwise (a negative power of 0 has no value).
std::array<float, 256> Cumulated(const std::array<int64_t, 256>& Hist, float Exponent, float& Total) {
  // The limit stops negative exponents short of -1, where a bin's weight would be the plain
  // reciprocal of its count. Sparse bins then weigh more than crowded ones.
  const float a = std::max(Exponent, -0.999f);
  std::array<float, 256> c{};
  float acc = 0;
  for (size_t i = 0; i < 256; ++i) {
    // With exponent 0 the weight is 1 for empty and occupied bins alike, so c[v] is v + 1 and
    // Total is 256. Equalised then truncates 255 / 256 * (v + 1), which gives v back: 100 becomes
    // 100.6 and then 100.
    const float w = Hist[i] == 0 ? (a == 0 ? 1.0f : 0.0f) : std::pow(float(Hist[i]), a);
    acc += w;
    c[i] = acc;
  }
  Total = acc;
  return c;
}

// Scales the cumulated weight up to and including v to 0..255. With exponent 1 and ten pixels,
// four at 50 and six at 200, 50 becomes 102 and 200 becomes 255. C has 256 entries, so v must not
// exceed 255. A table without weight leaves v as it is.
uint16_t Equalised(const std::array<float, 256>& C, float Total, uint16_t v) {
  if (!(Total > 0)) return v;
  return uint16_t(std::clamp<int64_t>(IETrunc(255.0 / Total * C[v]), 0, 255));
}

// Every pixel of an ie24RGB bitmap through HSV255: Count sees each (s, v) first, then Map turns
// (s, v) into new ones; a pixel whose s and v stay is not rewritten.
template <typename CountF, typename MapF>
void HSVPasses(TIEBitmap* Bitmap, CountF&& Count, MapF&& Map, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // This pass only reads. It must cover the whole bitmap before the second pass starts, because
  // the callers build their tables from the finished counts at the first call of Map.
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      uint16_t H = 0, S = 0, V = 0;
      IERGBToHSV255(p[x].r, p[x].g, p[x].b, H, S, V);
      Count(S, V);
    }
  }
  // Progress covers only the rewriting pass; the counting pass reports nothing.
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      uint16_t H = 0, S = 0, V = 0;
      IERGBToHSV255(p[x].r, p[x].g, p[x].b, H, S, V);
      // Map takes S and V by reference, so the old values are kept here for the comparison after
      // it.
      const uint16_t s0 = S, v0 = V;
      Map(S, V);
      // The way back through HSV is not exact: a pixel whose values stay is left as it was.
      if (S != s0 || V != v0) IEHSV255ToRGB(H, S, V, p[x].r, p[x].g, p[x].b);
    }
    progress.Row(y);
  }
}

} // namespace

void _IEThreshold(TIEBitmap* Bitmap, TRGB DownLimit, TRGB UpLimit, TRGB DownVal, TRGB UpVal, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  // Without this return the neutral limits would still act on one level: 0 satisfies i <= down and
  // would become DownVal.
  if (DownLimit == TRGB{0, 0, 0} && UpLimit == TRGB{255, 255, 255}) return;
  auto table = [](uint8_t down, uint8_t up, uint8_t downVal, uint8_t upVal) {
    std::array<uint8_t, 256> t{};
    for (int32_t i = 0; i < 256; ++i) {
      // The second test sees the result of the first. With limits 100 and 200 and DownVal 220, an
      // input of 50 becomes 220 and then UpVal, while 150 passes through unchanged.
      int32_t v = i <= down ? downVal : i;
      if (v > up) v = upVal;
      t[size_t(i)] = uint8_t(v);
    }
    return t;
  };
  TIEChannelTables T;
  T.R = table(DownLimit.r, UpLimit.r, DownVal.r, UpVal.r);
  T.G = table(DownLimit.g, UpLimit.g, DownVal.g, UpVal.g);
  T.B = table(DownLimit.b, UpLimit.b, DownVal.b, UpVal.b);
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}

void _IEThreshold2(TIEBitmap* Bitmap, int32_t LoThreshold, int32_t HiThreshold, bool Red, bool Green, bool Blue,
                   int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress,
                   TObject* Sender) {
  if (!Is24(Bitmap)) return;
  // Each divisor is replaced by 255 for a threshold of 0, which avoids a division by zero.
  const double a = LoThreshold == 0 ? 255 : 255.0 / LoThreshold, b = HiThreshold == 0 ? 255 : 255.0 / HiThreshold;
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i) {
    // The first step lifts the dark end towards LoThreshold, the second scales what lies above it
    // by HiThreshold / 255. With 51 and 204, a is 5 and b is 1.25: 0 becomes 51 and stays, 100
    // becomes 131 and then 104, 255 ends at 204.
    int64_t v = ClampToByte(IETrunc(i + (255 - i) / a));
    if (v > LoThreshold) v = ClampToByte(IETrunc(v / b));
    t[size_t(i)] = uint8_t(v);
  }
  // Starting from the identity lets a channel whose flag is not set pass through unchanged.
  TIEChannelTables T = TIEChannelTables::Identity();
  if (Red) T.R = t;
  if (Green) T.G = t;
  if (Blue) T.B = t;
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}

void _IEHistEqualize(TIEBitmap* Bitmap, TRGB LoThresh, TRGB HiThresh, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, TObject* Sender) {
  // TRGB is initialised in the order blue, green, red. The minimum of 1 is needed because the
  // table divides by hi, and it is applied before the comparison, so LoThresh (1,1,1) with
  // HiThresh (0,0,0) also returns.
  HiThresh = TRGB{std::max<uint8_t>(HiThresh.b, 1), std::max<uint8_t>(HiThresh.g, 1), std::max<uint8_t>(HiThresh.r, 1)};
  if (LoThresh == HiThresh) return;
  auto table = [](int32_t lo, int32_t hi) {
    // A lower limit of 255 would make the divisor 0; with 1 instead, every entry of t1 becomes 0.
    const double d = 255 - lo == 0 ? 1 : 255 - lo;
    std::array<uint8_t, 256> t1{}, t2{}, t{};
    // t1 stretches lo..255 and t2 stretches 0..hi, each to 0..255, and the final table reads t2
    // through t1. The upper limit thus acts on the already stretched value: with lo 51 and hi 204,
    // 51 gives 0, and 204 gives 191 and then 239.
    for (int32_t i = 0; i < 256; ++i) {
      t1[size_t(i)] = ClampToByte(IERound((i - lo) / d * 255));
      t2[size_t(i)] = ClampToByte(IERound(double(i) / hi * 255));
    }
    for (size_t i = 0; i < 256; ++i)
      t[i] = t2[t1[i]];
    return t;
  };
  TIEChannelTables T;
  T.R = table(LoThresh.r, HiThresh.r);
  T.G = table(LoThresh.g, HiThresh.g);
  T.B = table(LoThresh.b, HiThresh.b);
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}

void _IEHistAutoEqualize(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24(Bitmap)) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // The corners come in exclusive at x2, y2; after this call they are inclusive, as the + 1 in the
  // sizes and the <= in the loops below rely on.
  if (!IEClipRectInPlace(w, h, x1, y1, x2, y2, ircExclusive)) return;
  TIEHistogram hist;
  _IEComputeHistogram(Bitmap, 0, 0, w, h, nullptr, THistogramKind{hkGray}, hist);
  // The number of pixels each of the 256 output levels would hold in an even distribution.
  const double avg = double(w) * h / 256;
  std::array<uint8_t, 256> low{}, high{};
  int64_t r = 0;
  double acc = 0;
  // Each grey level gets the output range low..high that its pixels fill, and the remainder in acc
  // carries over to the next level. With avg 4, ten pixels at level 0 give the range 0..2 and
  // leave 2; two pixels at level 1 bring acc to 4, which is not above avg, so its range is 2..2.
  for (size_t i = 0; i < 256; ++i) {
    low[i] = ClampToByte(r);
    acc += hist[i].Gray;
    while (acc > avg) {
      acc -= avg;
      ++r;
    }
    high[i] = ClampToByte(r);
  }
  const TIEGrayWeights gw = TIEGrayWeights::FromSettings();
  // The result goes to rows of its own: the neighbourhood always sees the pixels as they were.
  const int32_t cols = x2 - x1 + 1;
  std::vector<TRGB> out(size_t(cols) * size_t(y2 - y1 + 1));
  TIEHeightProgress progress(Sender, OnProgress, y2 - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    // Row and column indices are limited to the bitmap, not to the rectangle. Border pixels are
    // repeated, so the sum has nine terms everywhere and the division by 9 holds.
    const TRGB* rows[3] = {static_cast<const TRGB*>(Bitmap->GetScanLine(std::max(y - 1, 0))),
                           static_cast<const TRGB*>(Bitmap->GetScanLine(y)),
                           static_cast<const TRGB*>(Bitmap->GetScanLine(std::min(y + 1, h - 1)))};
    TRGB* o = out.data() + size_t(y - y1) * size_t(cols);
    for (int32_t x = x1; x <= x2; ++x) {
      const int32_t xs[3] = {std::max(x - 1, 0), x, std::min(x + 1, w - 1)};
      int32_t sr = 0, sg = 0, sb = 0;
      for (const TRGB* row : rows)
        for (int32_t xx : xs) {
          sr += row[xx].r;
          sg += row[xx].g;
          sb += row[xx].b;
        }
      const TRGB mean{uint8_t(sb / 9), uint8_t(sg / 9), uint8_t(sr / 9)};
      const TRGB c = rows[1][x];
      const int32_t nl = gw.Of(mean.r, mean.g, mean.b), pl = gw.Of(c.r, c.g, c.b);
      TRGB res = mean;
      // The grey of the mean is tested against the range of the centre pixel's grey. For a range
      // of 10..14, a mean of 8 takes the low table, 16 the high table, and 12 keeps the mean
      // colour itself. The tables are built from grey but read with each channel's own value.
      if (low[size_t(pl)] == high[size_t(pl)] || nl < low[size_t(pl)])
        res = TRGB{low[c.b], low[c.g], low[c.r]};
      else if (nl > high[size_t(pl)])
        res = TRGB{high[c.b], high[c.g], high[c.r]};
      o[x - x1] = res;
    }
    progress.Row(y - y1);
  }
  // Rows are copied back only after the last one is computed, since a row written earlier would be
  // read as a neighbour by the next.
  for (int32_t y = y1; y <= y2; ++y)
    std::copy_n(out.data() + size_t(y - y1) * size_t(cols), cols, static_cast<TRGB*>(Bitmap->GetScanLine(y)) + x1);
}

void _IEAdjustLevels(TIEBitmap* Bitmap, int32_t Shadow, int32_t MidTone, int32_t Highlight, int32_t OutShadow,
                     int32_t OutHighlight, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     const TIEProgressEvent& OnProgress, TObject* Sender) {
  // Equal input limits would divide by zero in the table below.
  if (Highlight == Shadow) return;
  double m = MidTone / 255.0, g = 1;
  // Below 128 the curve brightens and above it darkens. MidTone 64 gives g of about 5.48 and an
  // exponent e of about 0.18; 192 gives about 0.49 and 2.02. The limits 9.99 and 0.01 bound g, the
  // latter keeping 1 / g finite at MidTone 255.
  if (MidTone < 128) {
    m = 2 * m;
    g = std::min((1 - m) * 9 + 1, 9.99);
  } else if (MidTone > 128) {
    m = 2 * m - 1;
    g = std::max(1 - m, 0.01);
  }
  const double e = 1 / g;
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i) {
    double v = double(i - Shadow) / (Highlight - Shadow) * 255;
    // Inputs below Shadow are negative here, and a negative base with a fractional exponent would
    // give NaN, so they are raised to 0 first.
    if (MidTone != 128) v = std::pow(std::max(v, 0.0) / 255, e) * 255;
    // Above Highlight the curve can grow very large. Limiting the result to -1..256 bounds it
    // while keeping the side on which it left the byte range, so ClampToByte still ends at 0 or
    // 255.
    t[size_t(i)] = ClampToByte(std::clamp<int64_t>(IERound(v / 255 * (OutHighlight - OutShadow) + OutShadow), -1, 256));
  }
  TIEChannelTables T;
  T.R = T.G = T.B = t;
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}

void _IEContrast2(TIEBitmap* Bitmap, float Amount, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24(Bitmap)) return;
  std::array<int64_t, 256> hist{};
  std::array<float, 256> c{};
  float total = 0;
  bool built = false;
  HSVPasses(
      Bitmap, [&](uint16_t, uint16_t V) { ++hist[V]; },
      [&](uint16_t&, uint16_t& V) {
        // Map runs once per pixel, but the table is built only at the first call, when the
        // histogram is complete.
        if (!built) {
          c = Cumulated(hist, Amount, total);
          built = true;
        }
        V = Equalised(c, total, V);
      },
      OnProgress, Sender);
}

void _IEAdjustLumSatHistogram(TIEBitmap* Bitmap, float Saturation, float Luminance,
                              const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24(Bitmap)) return;
  std::array<int64_t, 256> histS{}, histV{};
  std::array<float, 256> cs{}, cv{};
  float totS = 0, totV = 0;
  bool built = false;
  HSVPasses(
      Bitmap,
      [&](uint16_t S, uint16_t V) {
        ++histS[S];
        ++histV[V];
      },
      [&](uint16_t& S, uint16_t& V) {
        // Saturation and value have separate histograms and exponents, yet share one flag because
        // both are complete at the same moment.
        if (!built) {
          cs = Cumulated(histS, Saturation, totS);
          cv = Cumulated(histV, Luminance, totV);
          built = true;
        }
        S = Equalised(cs, totS, S);
        V = Equalised(cv, totV, V);
      },
      OnProgress, Sender);
}

void _IEAdjustGainOffset(TIEBitmap* Bitmap, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie48RGB) return;
  // Minima and maxima in memory order: b, g, r for ie24RGB, r, g, b for ie48RGB.
  std::array<int32_t, 3> mn{}, mx{};
  _IEChannelMinMax(Bitmap, mn, mx);
  const double maxV = pf == ie24RGB ? 255 : 65535;
  // A scale of 0 marks a channel with a single value, for which no stretch exists; map tests for
  // it and returns the value as it is.
  std::array<double, 3> scale{};
  for (size_t c = 0; c < 3; ++c)
    scale[c] = mx[c] > mn[c] ? maxV / (mx[c] - mn[c]) : 0; // one value: the channel stays
  // Index c follows the memory order of the format, so 0 is blue for ie24RGB and red for ie48RGB.
  // With a minimum of 50 and a maximum of 200 in a byte channel the scale is 1.7, and 125 becomes
  // 127.5, truncated to 127.
  auto map = [&](size_t c, int32_t v) {
    if (scale[c] == 0) return int64_t(v);
    return std::clamp<int64_t>(IETrunc((v - mn[c]) * scale[c]), 0, int64_t(maxV));
  };
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    if (pf == ie24RGB) {
      auto* p = static_cast<TRGB*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        p[x] = TRGB{uint8_t(map(0, p[x].b)), uint8_t(map(1, p[x].g)), uint8_t(map(2, p[x].r))};
    } else {
      auto* p = static_cast<TRGB48*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        p[x] = TRGB48{uint16_t(map(0, p[x].r)), uint16_t(map(1, p[x].g)), uint16_t(map(2, p[x].b))};
    }
    progress.Row(y);
  }
}
