// White balance engines and the channel statistics they share.
#include "processing/white_balance.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/channel_tables.h"

namespace {

bool Is24(TIEBitmap* Bitmap) {
  return Bitmap && !Bitmap->IsEmpty() && Bitmap->PixelFormat() == ie24RGB;
}

} // namespace

// Builds one 256-entry table per channel up front, so the result for a byte depends only on its
// value and its channel. The three balance methods below find their factors and end here, which
// makes this the one place where pixels change.
void _IEWhiteBalanceApply(TIEBitmap* Bitmap, const TIEChannelCoefs& Coef, TObject* Sender,
                          const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  auto table = [](double c) {
    std::array<uint8_t, 256> t{};
    // The product is cut to its integer part and then limited to a byte. With a factor of 1.5, 100
    // becomes 150, while 200 gives 300 and is stored as 255. The limit must come before the cast,
    // which would otherwise wrap 300 to 44.
    for (int32_t i = 0; i < 256; ++i)
      t[size_t(i)] = uint8_t(std::clamp<int64_t>(IETrunc(i * c), 0, 255));
    return t;
  };
  TIEChannelTables T;
  // Index 0 is blue, so the tables are filled in memory order and not in the order red, green,
  // blue.
  T.B = table(Coef[0]);
  T.G = table(Coef[1]);
  T.R = table(Coef[2]);
  IEMapChannels(Bitmap, 0, 0, Bitmap->Width(), Bitmap->Height(), T, iertHeight, OnProgress, Sender);
}

// The channel with the largest mean is the target, so its factor is 1 and no channel is darkened.
// Means of 100, 150 and 120 give the factors 1.5, 1 and 1.25. A channel that is 0 everywhere keeps
// factor 1, which avoids a division by zero.
void _IEWhiteBalanceGrayWorld(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  std::array<double, 3> means{};
  _IEChannelMeans(Bitmap, means);
  double m = 0;
  for (double v : means)
    if (v > m) m = v;
  TIEChannelCoefs coef{};
  for (size_t c = 0; c < 3; ++c)
    coef[c] = means[c] == 0 ? 1 : m / means[c];
  _IEWhiteBalanceApply(Bitmap, coef, Sender, OnProgress);
}

void _IEWhiteBalanceWhiteAt(TIEBitmap* Bitmap, int32_t WhiteX, int32_t WhiteY, TObject* Sender,
                            const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  // A reference outside the image has no colour to balance on.
  if (WhiteX < 0 || WhiteY < 0 || WhiteX >= Bitmap->Width() || WhiteY >= Bitmap->Height()) return;
  std::array<int32_t, 3> mn{}, mx{};
  _IEChannelMinMax(Bitmap, mn, mx);
  const TRGB p = static_cast<const TRGB*>(Bitmap->GetScanLine(WhiteY))[WhiteX];
  // Raising a 0 to 1 keeps the division below defined. With a channel maximum of 250 and a
  // reference value of 200 the factor is 1.25, which takes the reference to the maximum; brighter
  // values go past it and may reach 255.
  const int32_t ref[3] = {std::max<int32_t>(p.b, 1), std::max<int32_t>(p.g, 1), std::max<int32_t>(p.r, 1)};
  TIEChannelCoefs coef{};
  for (size_t c = 0; c < 3; ++c)
    coef[c] = double(mx[c]) / ref[c];
  _IEWhiteBalanceApply(Bitmap, coef, Sender, OnProgress);
}

void _IEWhiteBalanceAutoWhite(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Is24(Bitmap)) return;
  std::array<double, 3> sum{};
  std::array<int64_t, 3> count{};
  auto inBand = [](double h) {
    return (h >= 0.01 && h <= 0.04) || (h >= 0.35 && h <= 0.5) || (h >= 0.57 && h <= 0.59);
  };
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      double H = 0, S = 0, L = 0;
      IERGBToHSL(p[x], H, S, L);
      // One failed test drops the whole pixel, so the three channels are averaged over the same
      // pixels and their counts stay equal.
      if (inBand(H) || S >= 0.3 || L <= 0.7) continue;
      sum[0] += p[x].b;
      sum[1] += p[x].g;
      sum[2] += p[x].r;
      for (int64_t& c : count)
        ++c;
    }
  }
  TIEChannelCoefs coef{};
  for (size_t c = 0; c < 3; ++c) {
    // Without a matching pixel the estimate is 255 and the factor 1, which gives a table that maps
    // each value to itself. A mean of 204 gives 1.25.
    const double est = count[c] == 0 ? 255 : sum[c] / double(count[c]);
    coef[c] = 255 / est;
  }
  _IEWhiteBalanceApply(Bitmap, coef, Sender, OnProgress);
}

void _IEChannelMeans(TIEBitmap* Bitmap, std::array<double, 3>& Means) {
  Means = {0, 0, 0};
  if (!Is24(Bitmap)) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  std::array<double, 3> s{};
  for (int32_t y = 0; y < h; ++y) {
    const auto* p = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
    // Each row is summed in 64-bit integers and only the row totals are added as doubles, so the
    // inner loop has no rounding.
    int64_t rb = 0, rg = 0, rr = 0;
    for (int32_t x = 0; x < w; ++x) {
      rb += p[x].b;
      rg += p[x].g;
      rr += p[x].r;
    }
    s[0] += double(rb);
    s[1] += double(rg);
    s[2] += double(rr);
  }
  // The conversion comes before the multiplication because w * h in 32 bits would overflow for
  // large bitmaps, such as 50000 x 50000.
  const double n = double(w) * h;
  for (size_t c = 0; c < 3; ++c)
    Means[c] = s[c] / n;
}

void _IEChannelMinMax(TIEBitmap* Bitmap, std::array<int32_t, 3>& Min, std::array<int32_t, 3>& Max) {
  // The start values are the far ends of the 16-bit range, so the first sample replaces them. A
  // minimum still above its maximum afterwards means that no pixel was read.
  Min = {65535, 65535, 65535};
  Max = {0, 0, 0};
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  auto see = [&](size_t c, int32_t v) {
    Min[c] = std::min(Min[c], v);
    Max[c] = std::max(Max[c], v);
  };
  for (int32_t y = 0; y < h; ++y) {
    if (pf == ie24RGB) {
      const auto* p = static_cast<const TRGB*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        see(0, p[x].b);
        see(1, p[x].g);
        see(2, p[x].r);
      }
    } else if (pf == ie48RGB) {
      const auto* p = static_cast<const TRGB48*>(Bitmap->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        see(0, p[x].r);
        see(1, p[x].g);
        see(2, p[x].b);
      }
    }
  }
}
