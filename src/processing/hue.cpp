// Hue, saturation and tint engines.
#include "processing/hue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "platform/rtl/errors.h"
#include "processing/channel_tables.h"
#include "processing/row_progress.h"

namespace {

// Recolours bitmaps in place, one pixel at a time. The engines for 24 and 32-bit pixels pass this
// check before they touch a pixel, so a null, empty or differently stored bitmap stays as it is;
// colourising has its own checks because it also accepts a palette. Engines with a rectangle clip
// it next, then walk the scan lines in steps of 3 or 4 bytes and write the first three. Results
// come from a conversion per colour, a table filled on the way or plain arithmetic, and no state
// outlives a call.
bool Is24or32(TIEBitmap* Bitmap) {
  return Bitmap && !Bitmap->IsEmpty() && (Bitmap->PixelFormat() == ie24RGB || Bitmap->PixelFormat() == ie32RGB);
}

int32_t Step(TIEBitmap* Bitmap) {
  return Bitmap->PixelFormat() == ie32RGB ? 4 : 3;
}

// Runs Pixel(TRGB&) over the clipped rectangle of a 24/32-bit bitmap with the frame's row
// progress. The conversions are costly and photos repeat colours, so each row remembers the
// colour it last converted.
template <typename F>
void ForEachPixel(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                  const TIEProgressEvent& OnProgress, TObject* Sender, F&& Pixel) {
  if (!Is24or32(Bitmap)) return;
  // The corners go in with x2, y2 exclusive and come out inclusive, which is why the loops below
  // run to <= and the row count adds 1.
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const int32_t step = Step(Bitmap);
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * step;
    TRGB lastIn{0, 0, 0}, lastOut{0, 0, 0};
    // Without this flag a row that starts with black would match the initial lastIn and be written
    // back as black unconverted, even when the lightness shift should brighten it.
    bool have = false;
    for (int32_t x = x1; x <= x2; ++x, p += step) {
      const TRGB in{p[0], p[1], p[2]};
      if (!have || !(in == lastIn)) {
        lastIn = in;
        lastOut = in;
        // Runs once per run of equal colours, so Pixel must depend on the colour alone, not on
        // position or on how often it is called.
        Pixel(lastOut);
        have = true;
      }
      p[0] = lastOut.b;
      p[1] = lastOut.g;
      p[2] = lastOut.r;
    }
    progress.Row(int64_t(y) - y1 + 1);
  }
}

bool IsGrey(TRGB c) {
  return c.r == c.g && c.g == c.b;
}

uint8_t NearestByte(double v) {
  return uint8_t(std::clamp<int64_t>(IERound(v), 0, 255));
}

} // namespace

void _IEHSLvar(TIEBitmap* Bitmap, int32_t Hue, int32_t Sat, int32_t Lum, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  const double dh = Hue / 360.0, ds = Sat / 100.0, dl = Lum / 100.0;
  ForEachPixel(Bitmap, x1, y1, x2, y2, OnProgress, Sender, [&](TRGB& c) {
    double h = 0, s = 0, l = 0;
    IERGBToHSL(c, h, s, l);
    // A grey has no hue of its own, so added saturation would tint it with whatever hue the
    // conversion reports. A non-zero Hue lifts the exception, and greys then take the saturation
    // shift too.
    const double shift = IsGrey(c) && Hue == 0 ? 0 : ds;
    c = IEHSLToRGB(h + dh, s + shift, l + dl);
  });
}

void _IEHSVvar(TIEBitmap* Bitmap, int32_t Hue, int32_t Sat, int32_t Val, int32_t x1, int32_t y1, int32_t x2,
               int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  // Shifts far past the scales give the same result as their limits; keep the sums in range.
  const int32_t dh = Hue % 360, ds = std::clamp(Sat, -1000, 1000), dv = std::clamp(Val, -1000, 1000);
  // The hue sum is not wrapped here: % keeps the sign, so with h in 0..359 it lies between -359
  // and 718.
  auto shifted = [&](TRGB c, bool grey) {
    int32_t h = 0, s = 0, v = 0;
    IERGBToHSV(c, h, s, v);
    return IEHSVToRGB(h + dh, s + (grey && Hue == 0 ? 0 : ds), v + dv);
  };
  // IERGBToHSV sees each channel on its 0..99 scale, so the result depends on those three levels
  // only (and on greyness while Hue is 0): one entry per level triple, filled when first met.
  std::array<int32_t, 256> level{};
  for (int32_t i = 0; i < 256; ++i)
    level[size_t(i)] = int32_t(IERound(i / 255.0 * 99));
  // Greys need their own table because a level triple can be shared with a near-grey colour: 0 and
  // 1 both round to level 0, so (0, 0, 1) lands on the triple of black, yet with Hue 0 only black
  // skips the saturation shift.
  std::array<TRGB, 256> greyOut{};
  for (int32_t i = 0; i < 256; ++i)
    greyOut[size_t(i)] = shifted(TRGB{uint8_t(i), uint8_t(i), uint8_t(i)}, true);
  std::vector<TRGB> out(100 * 100 * 100);
  std::vector<uint8_t> known(out.size());
  const int32_t step = Step(Bitmap);
  TIERowProgress progress(Sender, OnProgress, int64_t(y2) - y1 + 1);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * step;
    for (int32_t x = x1; x <= x2; ++x, p += step) {
      const TRGB in{p[0], p[1], p[2]};
      TRGB o;
      if (IsGrey(in)) {
        o = greyOut[in.r];
      } else {
        // The levels act as base-100 digits: levels 99, 50 and 0 give (99 * 100 + 50) * 100 + 0 =
        // 995000, and the largest index is 999999.
        const size_t k = size_t((level[in.r] * 100 + level[in.g]) * 100 + level[in.b]);
        if (!known[k]) {
          out[k] = shifted(in, false);
          known[k] = 1;
        }
        o = out[k];
      }
      p[0] = o.b;
      p[1] = o.g;
      p[2] = o.r;
    }
    progress.Row(int64_t(y) - y1 + 1);
  }
}

void _IEAdjustSaturation(TIEBitmap* Bitmap, int32_t Amount, TProgressRec& Progress) {
  if (!Is24or32(Bitmap)) return;
  const double f = Amount / 100.0;
  const int32_t step = Step(Bitmap), w = Bitmap->Width(), h = Bitmap->Height();
  int32_t last = -1;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += step) {
      // The three weights add up to 1, so the factors below are just channel minus L: 0.7 * r -
      // 0.59 * g - 0.11 * b is r - L. With r, g, b = 200, 100, 50 and Amount 50, L is 124.5 and
      // red becomes 75.5 * 0.5 + 124.5 = 162.25, stored as 162.
      const double b = p[0], g = p[1], r = p[2], L = 0.3 * r + 0.59 * g + 0.11 * b;
      p[2] = NearestByte((0.7 * r - 0.59 * g - 0.11 * b) * f + L);
      p[1] = NearestByte((-0.3 * r + 0.41 * g - 0.11 * b) * f + L);
      p[0] = NearestByte((-0.3 * r - 0.59 * g + 0.89 * b) * f + L);
    }
    IEDoProgressIfChanged(Progress, int32_t(IETrunc(double(y) / h * Progress.per1 * 100)) + Progress.tot, last);
  }
}

void _IEAdjustTint(TIEBitmap* Bitmap, int32_t Amount, bool UseFixed, TRGB FixedColorStart, TRGB FixedColorEnd,
                   const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  // Both factors are scaled by 256, which the divisions by 256 in the pixel loop take out again.
  const double angle = Amount * 3.14159 / 180, C = std::cos(angle) * 256, S = std::sin(angle) * 256;
  // Both ends count as inside. If start exceeds end on one channel, no colour matches and nothing
  // is kept.
  auto kept = [&](TRGB c) {
    return UseFixed && FixedColorStart.r <= c.r && c.r <= FixedColorEnd.r && FixedColorStart.g <= c.g &&
           c.g <= FixedColorEnd.g && FixedColorStart.b <= c.b && c.b <= FixedColorEnd.b;
  };
  auto n = [](double v) { return IERound(v); };
  const int32_t step = Step(Bitmap), w = Bitmap->Width(), h = Bitmap->Height();
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += step) {
      const TRGB c{p[0], p[1], p[2]};
      if (kept(c)) continue;
      const int64_t r = c.r, g = c.g, b = c.b;
      const int64_t I = n((70 * r - 59 * g - 11 * b) / 100.0), Q = n((-30 * r - 59 * g + 89 * b) / 100.0),
                    Y = n((30 * r + 59 * g + 11 * b) / 100.0);
      const int64_t Q2 = n((Q * C - I * S) / 256), I2 = n((Q * S + I * C) / 256), G2 = n((-51 * I2 - 19 * Q2) / 100.0);
      p[2] = uint8_t(std::clamp<int64_t>(I2 + Y, 0, 255));
      p[1] = uint8_t(std::clamp<int64_t>(G2 + Y, 0, 255));
      p[0] = uint8_t(std::clamp<int64_t>(Q2 + Y, 0, 255));
    }
    progress.Row(y);
  }
}

void _IEColorize(TIEBitmap* Bitmap, int32_t Hue, int32_t Saturation, double Luminosity,
                 const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TIEGrayWeights gw = TIEGrayWeights::FromSettings();
  auto recolour = [&](TRGB c) {
    // When the weights add up to 100, white gives 25500 >> 8 = 99, the top of the HSV value scale.
    const uint32_t lum = uint32_t(c.r * gw.R + c.g * gw.G + c.b * gw.B) >> 8;
    return IEHSVToRGB(Hue, Saturation, int32_t(std::clamp<int64_t>(IETrunc(lum * Luminosity), -1000, 1000)));
  };
  if (Bitmap->PixelFormat() == ie8p) {
    for (int32_t i = 0; i < 256; ++i)
      Bitmap->SetPalette(i, recolour(Bitmap->GetPalette(i)));
    return;
  }
  // The loop below steps through the row as 3-byte TRGB items, so 4-byte pixels would be read out
  // of step.
  if (Bitmap->PixelFormat() != ie24RGB) return;
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TRGB*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      p[x] = recolour(p[x]);
    progress.Row(y);
  }
}

void _IEMapGrayToColor(TIEBitmap* Bitmap, std::span<const TRGB> Map, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Checked ahead of the bitmap, so a short map throws even when there is nothing to recolour.
  if (Map.size() < 256) throw EIEException("The colour map needs 256 entries");
  if (!Is24or32(Bitmap)) return;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return;
  const TIEGrayWeights gw = TIEGrayWeights::FromSettings();
  const int32_t step = Step(Bitmap);
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * step;
    for (int32_t x = x1; x <= x2; ++x, p += step) {
      const TRGB m = Map[size_t(gw.Of(p[2], p[1], p[0]))];
      p[0] = m.b;
      p[1] = m.g;
      p[2] = m.r;
    }
  }
}
