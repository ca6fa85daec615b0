// Brightness, contrast and gamma engines (table builders; the mapping is channel_tables).
#include "processing/tone.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "processing/channel_tables.h"
#include "processing/row_progress.h"

// Planck's law integrated with the CIE 1964 10-degree colour matching functions, taken to linear
// sRGB (D65), scaled so that the largest channel is 1 and encoded with the sRGB curve; the
// residual against the common published 100 K table is interpolated in linear light between its
// well-known entries (1000, 1100, 1200, 2000, 4000, 5500, 6000, 6500, 6600, 7000, 10000, 20000,
// 30000, 39900 and 40000 K), which therefore hold exactly.
const std::array<TRGB, 391> IEBlackBodyColors = [] {
  // The rows below list red first, while TRGB starts with blue, so the entries are swapped when
  // copied into the result.
  struct C { uint8_t r, g, b; };
  static const C t[391] = {
  {255, 56, 0}, {255, 71, 0}, {255, 83, 0}, {255, 91, 0}, {255, 98, 0}, {255, 106, 0},
  {255, 113, 0}, {255, 119, 0}, {255, 125, 0}, {255, 131, 0}, {255, 137, 18}, {255, 142, 37},
  {255, 147, 50}, {255, 152, 61}, {255, 157, 70}, {255, 161, 78}, {255, 166, 86}, {255, 170, 93},
  {255, 173, 100}, {255, 177, 107}, {255, 181, 113}, {255, 184, 119}, {255, 187, 125}, {255, 190, 130},
  {255, 193, 135}, {255, 196, 140}, {255, 199, 145}, {255, 202, 150}, {255, 204, 154}, {255, 207, 159},
  {255, 209, 163}, {255, 211, 168}, {255, 213, 173}, {255, 216, 177}, {255, 218, 182}, {255, 220, 186},
  {255, 221, 190}, {255, 223, 194}, {255, 225, 198}, {255, 227, 202}, {255, 228, 206}, {255, 230, 210},
  {255, 232, 214}, {255, 233, 217}, {255, 235, 221}, {255, 236, 224}, {255, 237, 227}, {255, 239, 230},
  {255, 240, 233}, {255, 242, 236}, {255, 243, 239}, {255, 244, 242}, {255, 246, 245}, {255, 247, 248},
  {255, 248, 250}, {255, 249, 253}, {254, 249, 255}, {253, 249, 255}, {250, 247, 255}, {248, 245, 255},
  {245, 243, 255}, {243, 242, 255}, {241, 241, 255}, {239, 239, 255}, {237, 238, 255}, {235, 237, 255},
  {233, 236, 255}, {231, 235, 255}, {230, 234, 255}, {228, 233, 255}, {227, 232, 255}, {225, 232, 255},
  {224, 231, 255}, {222, 230, 255}, {221, 229, 255}, {220, 228, 255}, {218, 228, 255}, {217, 227, 255},
  {216, 226, 255}, {215, 225, 255}, {214, 225, 255}, {213, 224, 255}, {211, 224, 255}, {210, 223, 255},
  {209, 222, 255}, {208, 222, 255}, {208, 221, 255}, {207, 221, 255}, {206, 220, 255}, {205, 220, 255},
  {204, 219, 255}, {203, 219, 255}, {202, 218, 255}, {202, 218, 255}, {201, 217, 255}, {200, 217, 255},
  {199, 216, 255}, {199, 216, 255}, {198, 215, 255}, {197, 215, 255}, {196, 215, 255}, {196, 214, 255},
  {195, 214, 255}, {195, 213, 255}, {194, 213, 255}, {193, 213, 255}, {193, 212, 255}, {192, 212, 255},
  {192, 212, 255}, {191, 211, 255}, {191, 211, 255}, {190, 211, 255}, {189, 210, 255}, {189, 210, 255},
  {189, 210, 255}, {188, 209, 255}, {188, 209, 255}, {187, 209, 255}, {187, 209, 255}, {186, 208, 255},
  {186, 208, 255}, {185, 208, 255}, {185, 208, 255}, {184, 207, 255}, {184, 207, 255}, {184, 207, 255},
  {183, 207, 255}, {183, 206, 255}, {183, 206, 255}, {182, 206, 255}, {182, 206, 255}, {181, 205, 255},
  {181, 205, 255}, {181, 205, 255}, {180, 205, 255}, {180, 205, 255}, {180, 204, 255}, {179, 204, 255},
  {179, 204, 255}, {179, 204, 255}, {179, 204, 255}, {178, 203, 255}, {178, 203, 255}, {178, 203, 255},
  {177, 203, 255}, {177, 203, 255}, {177, 203, 255}, {177, 202, 255}, {176, 202, 255}, {176, 202, 255},
  {176, 202, 255}, {176, 202, 255}, {175, 202, 255}, {175, 201, 255}, {175, 201, 255}, {175, 201, 255},
  {174, 201, 255}, {174, 201, 255}, {174, 201, 255}, {174, 201, 255}, {173, 200, 255}, {173, 200, 255},
  {173, 200, 255}, {173, 200, 255}, {173, 200, 255}, {172, 200, 255}, {172, 200, 255}, {172, 199, 255},
  {172, 199, 255}, {172, 199, 255}, {171, 199, 255}, {171, 199, 255}, {171, 199, 255}, {171, 199, 255},
  {171, 199, 255}, {170, 199, 255}, {170, 198, 255}, {170, 198, 255}, {170, 198, 255}, {170, 198, 255},
  {170, 198, 255}, {169, 198, 255}, {169, 198, 255}, {169, 198, 255}, {169, 198, 255}, {169, 197, 255},
  {169, 197, 255}, {168, 197, 255}, {168, 197, 255}, {168, 197, 255}, {168, 197, 255}, {168, 197, 255},
  {168, 197, 255}, {168, 197, 255}, {167, 197, 255}, {167, 197, 255}, {167, 196, 255}, {167, 196, 255},
  {167, 196, 255}, {167, 196, 255}, {167, 196, 255}, {167, 196, 255}, {166, 196, 255}, {166, 196, 255},
  {166, 196, 255}, {166, 196, 255}, {166, 196, 255}, {166, 196, 255}, {166, 195, 255}, {166, 195, 255},
  {165, 195, 255}, {165, 195, 255}, {165, 195, 255}, {165, 195, 255}, {165, 195, 255}, {165, 195, 255},
  {165, 195, 255}, {165, 195, 255}, {165, 195, 255}, {164, 195, 255}, {164, 195, 255}, {164, 194, 255},
  {164, 194, 255}, {164, 194, 255}, {164, 194, 255}, {164, 194, 255}, {164, 194, 255}, {164, 194, 255},
  {164, 194, 255}, {163, 194, 255}, {163, 194, 255}, {163, 194, 255}, {163, 194, 255}, {163, 194, 255},
  {163, 194, 255}, {163, 194, 255}, {163, 194, 255}, {163, 193, 255}, {163, 193, 255}, {163, 193, 255},
  {162, 193, 255}, {162, 193, 255}, {162, 193, 255}, {162, 193, 255}, {162, 193, 255}, {162, 193, 255},
  {162, 193, 255}, {162, 193, 255}, {162, 193, 255}, {162, 193, 255}, {162, 193, 255}, {162, 193, 255},
  {161, 193, 255}, {161, 193, 255}, {161, 193, 255}, {161, 193, 255}, {161, 192, 255}, {161, 192, 255},
  {161, 192, 255}, {161, 192, 255}, {161, 192, 255}, {161, 192, 255}, {161, 192, 255}, {161, 192, 255},
  {161, 192, 255}, {161, 192, 255}, {160, 192, 255}, {160, 192, 255}, {160, 192, 255}, {160, 192, 255},
  {160, 192, 255}, {160, 192, 255}, {160, 192, 255}, {160, 192, 255}, {160, 192, 255}, {160, 192, 255},
  {160, 192, 255}, {160, 192, 255}, {160, 191, 255}, {160, 191, 255}, {160, 191, 255}, {160, 191, 255},
  {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255},
  {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255},
  {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255}, {159, 191, 255},
  {158, 191, 255}, {158, 191, 255}, {158, 191, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255},
  {158, 190, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255},
  {158, 190, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255}, {158, 190, 255},
  {158, 190, 255}, {158, 190, 255}, {157, 190, 255}, {157, 190, 255}, {157, 190, 255}, {157, 190, 255},
  {157, 190, 255}, {157, 190, 255}, {157, 190, 255}, {157, 190, 255}, {157, 190, 255}, {157, 190, 255},
  {157, 190, 255}, {157, 190, 255}, {157, 189, 255}, {157, 189, 255}, {157, 189, 255}, {157, 189, 255},
  {157, 189, 255}, {157, 189, 255}, {157, 189, 255}, {157, 189, 255}, {157, 189, 255}, {157, 189, 255},
  {157, 189, 255}, {157, 189, 255}, {157, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255},
  {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255},
  {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255},
  {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255}, {156, 189, 255},
  {156, 189, 255}, {156, 189, 255}, {156, 188, 255}, {156, 188, 255}, {156, 188, 255}, {156, 188, 255},
  {156, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255},
  {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255},
  {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255}, {155, 188, 255},
  {155, 188, 255},
  };
  std::array<TRGB, 391> a{};
  for (size_t i = 0; i < a.size(); ++i)
    a[i] = TRGB{t[i].b, t[i].g, t[i].r};
  return a;
}();

TRGB IEBlackBodyColor(int32_t Kelvin) {
  const int32_t k = std::clamp(Kelvin, 1000, 40000);
  // One entry per 100 K starting at 1000 K, without interpolation: 1000 gives entry 0, 6599 gives
  // entry 55, the same as 6500, and 40000 gives entry 390, the last.
  return IEBlackBodyColors[size_t(std::min(k / 100 - 10, 390))];
}

namespace {

// Rounds to the nearest byte. The 64-bit clamp to -1..256 comes first so that a huge value cannot
// wrap when narrowed to 32 bits; the byte clamp then finishes: 300.2 becomes 300, 256 and at last
// 255.
uint8_t Nearest8(double v) {
  return uint8_t(ClampToByte(int32_t(std::clamp<int64_t>(IERound(v), -1, 256))));
}

// Like Nearest8 but cuts the fraction toward zero: 254.9 gives 254 and -0.7 gives 0.
uint8_t Trunc8(double v) {
  return uint8_t(ClampToByte(int32_t(std::clamp<int64_t>(IETrunc(v), -1, 256))));
}

// Gate shared by the 8-bit engines, which return without touching the bitmap or reporting progress
// when it fails. It also covers a null bitmap, so callers may use the pointer afterwards.
bool Is24or32(TIEBitmap* Bitmap) {
  return Bitmap && !Bitmap->IsEmpty() && (Bitmap->PixelFormat() == ie24RGB || Bitmap->PixelFormat() == ie32RGB);
}

// Tables whose unset channels stay the identity.
void SetChosen(TIEChannelTables& T, const std::array<uint8_t, 256>& Table, bool R, bool G, bool B) {
  if (R) T.R = Table;
  if (G) T.G = Table;
  if (B) T.B = Table;
}

// Progress is counted over the full height here, whereas the engines that take a rectangle pass
// iertRectangle.
void MapWhole(TIEBitmap* Bitmap, const TIEChannelTables& T, const TIEProgressEvent& OnProgress, TObject* Sender) {
  IEMapChannels(Bitmap, 0, 0, Bitmap->Width(), Bitmap->Height(), T, iertHeight, OnProgress, Sender);
}

} // namespace

void _IEContrast(TIEBitmap* Bitmap, int32_t AvgR, int32_t AvgG, int32_t AvgB, double vv, int32_t x1, int32_t y1,
                 int32_t x2, int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  // The slope around each channel's average. vv = 10 gives 2, so with an average of 100 the value
  // 120 becomes 140. vv = -25 gives 0.5, -100 gives 0 and turns everything into the average, and
  // anything lower makes the slope negative, which inverts the tones.
  const double f = vv >= 0 ? 1 + vv / 10 : 1 - std::sqrt(-vv) / 10;
  TIEChannelTables T;
  for (int32_t i = 0; i < 256; ++i) {
    T.R[size_t(i)] = Nearest8(AvgR + (i - AvgR) * f);
    T.G[size_t(i)] = Nearest8(AvgG + (i - AvgG) * f);
    T.B[size_t(i)] = Nearest8(AvgB + (i - AvgB) * f);
  }
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}

void _IEIntensityRGBAll(TIEBitmap* Bitmap, int32_t R, int32_t G, int32_t B, int32_t x1, int32_t y1, int32_t x2,
                        int32_t y2, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  TIEChannelTables T;
  // The sum is taken in 64 bits, so even an offset at the int32 limits saturates to 0 or 255
  // rather than overflowing.
  auto add = [](int32_t i, int32_t d) { return uint8_t(std::clamp<int64_t>(int64_t(i) + d, 0, 255)); };
  for (int32_t i = 0; i < 256; ++i) {
    T.R[size_t(i)] = add(i, R);
    T.G[size_t(i)] = add(i, G);
    T.B[size_t(i)] = add(i, B);
  }
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}

void _IEContrast3(TIEBitmap* Bitmap, int32_t Change, int32_t Midpoint, bool DoRed, bool DoGreen, bool DoBlue,
                  const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap) || Change == 0) return;
  const int32_t c = std::clamp(Change, -255, 255);
  // Both branches approach 1 as c nears 0, so there is no jump between them. c = 50 gives 2 and c
  // = -100 gives 1 / 5. The divisor ranges from 1.04 at c = -1 to 11.2 at c = -255, so it is never
  // 0.
  const double f = c > 0 ? c / 50.0 + 1 : 1 / (5 - (c + 100) / 25.0);
  // Midpoint -100..100 becomes the pivot 0..200, the level that contrast leaves alone. The
  // default-looking 0 therefore pivots at 100, and with f = 2 the value 120 becomes 140.
  const int32_t m = std::clamp(Midpoint, -100, 100) + 100;
  std::array<uint8_t, 256> t{};
  for (int32_t i = 0; i < 256; ++i)
    t[size_t(i)] = Trunc8((i - m) * f + m);
  TIEChannelTables T = TIEChannelTables::Identity();
  SetChosen(T, t, DoRed, DoGreen, DoBlue);
  MapWhole(Bitmap, T, OnProgress, Sender);
}

void _IEIntensity(TIEBitmap* Bitmap, int32_t LoLimit, int32_t HiLimit, int32_t Change, bool UseAverageRGB,
                  bool DoRed, bool DoGreen, bool DoBlue, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  // Limits past 0..255 would index past the tables.
  const int32_t lo = std::clamp(LoLimit, 0, 255), hi = std::clamp(HiLimit, 0, 255);
  // A span below 2 would put mid on lo, and the division for step would then be by zero.
  if (lo >= hi || Change == 0 || hi - lo < 2) return;
  const int32_t mid = lo + (hi - lo) / 2;
  // The change is a triangle over the levels: it climbs from lo to mid and falls back to hi. Lo 0,
  // hi 200 and Change 50 give mid 100 and step 0.5.
  const double step = double(Change) / (mid - lo);
  // Two views of the same curve: a holds the finished level for a direct lookup, b the offset
  // alone for the average mode. Outside lo..hi a stays the identity and b stays 0.
  std::array<uint8_t, 256> a{};
  std::array<int32_t, 256> b{};
  for (int32_t i = 0; i < 256; ++i)
    a[size_t(i)] = uint8_t(i);
  double acc = 0;
  auto put = [&](int32_t i) {
    int64_t v = IETrunc(i + acc);
    v = Change < 0 ? std::max<int64_t>(v, 0) : std::min<int64_t>(v, 255);
    a[size_t(i)] = uint8_t(std::clamp<int64_t>(v, 0, 255));
    b[size_t(i)] = int32_t(IETrunc(acc));
  };
  // The step is added before the level is stored, so lo already moves by one step and mid by one
  // more than Change: 0.5 and 50.5 in the example above. The fall then ends at hi with 0.5 again.
  for (int32_t i = lo; i <= mid; ++i) {
    acc += step;
    put(i);
  }
  for (int32_t i = mid + 1; i <= hi; ++i) {
    acc -= step;
    put(i);
  }
  // Here each channel is looked up by its own value, so the channels of one pixel may shift by
  // different amounts and its hue can change.
  if (!UseAverageRGB) {
    TIEChannelTables T = TIEChannelTables::Identity();
    SetChosen(T, a, DoRed, DoGreen, DoBlue);
    MapWhole(Bitmap, T, OnProgress, Sender);
    return;
  }
  // The average mode cannot use tables per channel because the offset depends on all three, so it
  // walks the rows itself. Pixels are 3 or 4 bytes wide and the fourth byte is skipped.
  const int32_t step8 = Bitmap->PixelFormat() == ie24RGB ? 3 : 4, w = Bitmap->Width(), h = Bitmap->Height();
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += step8) {
      // One offset for the whole pixel, chosen by its mean level, keeps the differences between
      // channels until one is clamped. With the example above, 30, 60, 90 has mean 60 and offset
      // 30, giving 60, 90, 120.
      const int32_t d = b[size_t((p[0] + p[1] + p[2]) / 3)];
      if (DoBlue) p[0] = uint8_t(ClampToByte(p[0] + d));
      if (DoGreen) p[1] = uint8_t(ClampToByte(p[1] + d));
      if (DoRed) p[2] = uint8_t(ClampToByte(p[2] + d));
    }
    progress.Row(y);
  }
}

void _IEGammaCorrect8(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TIEProgressEvent& OnProgress,
                      TObject* Sender) {
  // Writing the test as a negation also turns away a NaN gamma, which a comparison with <= 0 would
  // let through.
  if (!Is24or32(Bitmap) || !(Gamma > 0) || Channel.Empty()) return;
  std::array<uint8_t, 256> t{};
  // 0 and 255 stay fixed and a gamma above 1 lightens what lies between: at gamma 2, level 64
  // becomes 128.
  for (int32_t i = 0; i < 256; ++i)
    t[size_t(i)] = Nearest8(std::pow(i / 255.0, 1 / Gamma) * 255);
  TIEChannelTables T = TIEChannelTables::Identity();
  SetChosen(T, t, Channel.Contains(iecRed), Channel.Contains(iecGreen), Channel.Contains(iecBlue));
  MapWhole(Bitmap, T, OnProgress, Sender);
}

void _IEGammaCorrect16(TIEBitmap* Bitmap, double Gamma, TIEChannels Channel, const TIEProgressEvent& OnProgress,
                       TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() != ie48RGB || !(Gamma > 0) || Channel.Empty()) return;
  // One entry for every 16-bit value, so the power is computed 65536 times at most instead of for
  // each channel of each pixel, and a sample can index the table without a range check.
  std::vector<uint16_t> t(65536);
  for (int32_t i = 0; i < 65536; ++i)
    t[size_t(i)] = uint16_t(std::clamp<int64_t>(IERound(std::pow(i / 65535.0, 1 / Gamma) * 65535), 0, 65535));
  const bool R = Channel.Contains(iecRed), G = Channel.Contains(iecGreen), B = Channel.Contains(iecBlue);
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* p = static_cast<TRGB48*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      // Channels that were not chosen are skipped here, where the 8-bit version gives them an
      // identity table.
      if (R) p[x].r = t[p[x].r];
      if (G) p[x].g = t[p[x].g];
      if (B) p[x].b = t[p[x].b];
    }
    progress.Row(y);
  }
}

void _IEAdjustBrightnessContrastSaturation(TIEBitmap* Bitmap, int32_t Brightness, int32_t Contrast,
                                           int32_t Saturation, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  // Fixed-point factors in which 256 stands for 1. Each pixel gets saturation first, then
  // brightness, then contrast; the last two are folded into the single table t2.
  const int64_t b = IETrunc((Brightness / 100.0 + 1) * 256), s = IETrunc((Saturation / 100.0 + 1) * 256);
  // cos(pi / 2) would divide by zero: full contrast is taken as 99.
  const int32_t k = Contrast == 100 ? 99 : Contrast;
  // The slope of contrast around the pivot 170. Contrast 50 gives about 1.414, so 200 becomes 212;
  // 0 gives 1; -100 gives practically 0, which flattens everything to 170.
  const double f = k > 0 ? 1 / std::cos(k * M_PI / 200) : std::cos(k * 0.015708);
  std::array<uint8_t, 256> t1{}, t2{};
  for (int32_t i = 0; i < 256; ++i)
    t1[size_t(i)] = Nearest8((i - 170) * f + 170);
  // Brightness scales the level, and the result indexes the contrast table, which fixes their
  // order. Brightness 50 makes b 384, so level 100 reads t1 at 149; with b = 256 the index is i
  // itself.
  for (int32_t i = 0; i < 256; ++i)
    t2[size_t(i)] = t1[size_t(std::clamp<int64_t>((i * b + 256 - b) / 256, 0, 255))];
  // S is a channel's scaled share and X the grey level minus the share that grey would get, so X +
  // S moves a channel toward or away from grey. At saturation 0, S is t + 1 and X is -1, which
  // leaves the channel as it was; at -100, S is 0 and all three become the grey.
  std::array<int64_t, 256> S{};
  for (int32_t t = 0; t < 256; ++t)
    S[size_t(t)] = ((t + 1) * s) >> 8;
  // Indexed by the sum of the three channels, which is at most 765, so the division by 3 is done
  // here and not for each pixel.
  std::array<int64_t, 768> X{};
  for (int32_t sum = 0; sum < 768; ++sum)
    X[size_t(sum)] = sum / 3 - S[size_t(sum / 3)];
  const int32_t step = Bitmap->PixelFormat() == ie24RGB ? 3 : 4, w = Bitmap->Width(), h = Bitmap->Height();
  auto ch = [&](int64_t base, uint8_t c) { return t2[size_t(std::clamp<int64_t>(base + S[c], 0, 255))]; };
  TIEHeightProgress progress(Sender, OnProgress, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y));
    for (int32_t x = 0; x < w; ++x, p += step) {
      // The base must be taken before the channels are overwritten, since it needs all three old
      // values. At saturation 100, the values 100, 100, 130 have grey 110 and base -112, and
      // become 90, 90, 150 before t2 is applied.
      const int64_t base = X[size_t(p[0] + p[1] + p[2])];
      p[0] = ch(base, p[0]);
      p[1] = ch(base, p[1]);
      p[2] = ch(base, p[2]);
    }
    progress.Row(y);
  }
}

void _IEAdjustTemperature(TIEBitmap* Bitmap, int32_t Temperature, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Is24or32(Bitmap)) return;
  // The colour acts as a filter. Every entry of the table has one channel at 255, which passes
  // unchanged, while the others can only darken.
  const TRGB c = IEBlackBodyColor(Temperature);
  TIEChannelTables T;
  // The products stay within 255 x 255 and the division truncates. At 1000 K the colour is 255,
  // 56, 0: red is kept, a green of 200 becomes 43 and blue goes to 0.
  for (int32_t i = 0; i < 256; ++i) {
    T.R[size_t(i)] = uint8_t(i * c.r / 255);
    T.G[size_t(i)] = uint8_t(i * c.g / 255);
    T.B[size_t(i)] = uint8_t(i * c.b / 255);
  }
  IEMapChannels(Bitmap, x1, y1, x2, y2, T, iertRectangle, OnProgress, Sender);
}
