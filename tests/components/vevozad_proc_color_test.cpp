// The processing component's colour and tone members: their frame (captions, codes, the
// selection), the behaviours their callers rely on, the measurements and the conversion commands.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "core/settings.h"
#include "platform/gui/image_list.h"
#include "platform/gui/tbitmap.h"
#include "processing/hue.h"
#include "core/numeric.h"
#include "library/init.h"
#include "platform/rtl/errors.h"
#include "components/vevozad_proc.h"
#include "proc_color_fixture.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using pixtest::PixelBytes;

// The Contrast2 check takes its copy before the source is changed, so both settings start from the
// same pixels.
std::unique_ptr<TIEBitmap> Copy(const std::unique_ptr<TIEBitmap>& b) {
  return std::make_unique<TIEBitmap>(b.get());
}

class Color : public TProcColorFixture {};

// Each row of the table gets its own bitmap and component, so the one undo entry found afterwards
// must come from that row's call. The codes tell apart members that share a caption: Contrast
// covers 23, 24 and 25, White Balance 103 to 106.
TEST_F(Color, EachChangeSavesItsCaptionAndCode) {
  const TRGB white{255, 255, 255}, black{0, 0, 0};
  std::vector<TRGB> map(256);
  const struct {
    std::function<void(TVevozAdProc&)> run;
    std::string caption;
    int32_t code;
  } cases[] = {
      {[](TVevozAdProc& p) { p.Contrast(10); }, "Contrast", 23},
      {[](TVevozAdProc& p) { p.Contrast3(10, 0); }, "Contrast", 25},
      {[](TVevozAdProc& p) { p.Contrast2(0.5); }, "Contrast", 24},
      {[](TVevozAdProc& p) { p.IntensityRGBAll(1, 2, 3); }, "Adjust RGB", 57},
      {[](TVevozAdProc& p) { p.Intensity(10, 200, 30); }, "Intensity", 56},
      {[](TVevozAdProc& p) { p.GammaCorrect(1.5); }, "Gamma correction", 51},
      {[](TVevozAdProc& p) { p.AdjustBrightnessContrastSaturation(1, 2, 3); },
       "Adjust Brightness/Contrast/Saturation", 3},
      {[](TVevozAdProc& p) { p.AdjustTemperature(5000); }, "Adjust Temperature", 7},
      {[](TVevozAdProc& p) { p.HSLvar(1, 2, 3); }, "Adjust HSL", 54},
      {[](TVevozAdProc& p) { p.HSVvar(1, 2, 3); }, "Adjust HSV", 55},
      {[](TVevozAdProc& p) { p.AdjustSaturation(20); }, "Saturation", 6},
      {[](TVevozAdProc& p) { p.AdjustTint(20); }, "Adjust Tint", 8},
      {[&](TVevozAdProc& p) { p.AdjustTint(20, black, white); }, "Adjust Tint", 8},
      {[](TVevozAdProc& p) { p.AdjustTint(20, TPoint{1, 1}); }, "Adjust Tint", 8},
      {[](TVevozAdProc& p) { p.Colorize(30, 50, 1.0); }, "Colorize", 22},
      {[&](TVevozAdProc& p) { p.MapGrayToColor(map); }, "Map Gray to Color", 60},
      {[&](TVevozAdProc& p) { p.Threshold(black, white, black, white); }, "Threshold", 94},
      {[](TVevozAdProc& p) { p.Threshold(10, 200); }, "Threshold", 95},
      {[](TVevozAdProc& p) { p.Threshold2(10, 200); }, "Threshold", 95},
      {[&](TVevozAdProc& p) { p.HistEqualize(black, white); }, "Equalization", 53},
      {[](TVevozAdProc& p) { p.HistAutoEqualize(); }, "Auto-Equalization", 52},
      {[](TVevozAdProc& p) { p.AdjustLevels(0, 100, 255, 0, 255); }, "Levels", 135},
      {[](TVevozAdProc& p) { p.AdjustLumSatHistogram(0.5, 0.5); }, "Adjust Luminance/Saturation", 5},
      {[](TVevozAdProc& p) { p.AdjustGainOffset(); }, "Adjust Gain Offset", 4},
      {[](TVevozAdProc& p) { p.WhiteBalance_Coef(1, 1, 1); }, "White Balance", 104},
      {[](TVevozAdProc& p) { p.WhiteBalance_GrayWorld(); }, "White Balance", 105},
      {[](TVevozAdProc& p) { p.WhiteBalance_WhiteAt(1, 1); }, "White Balance", 106},
      {[](TVevozAdProc& p) { p.WhiteBalance_AutoWhite(); }, "White Balance", 103},
      {[](TVevozAdProc& p) { p.ConvertTo(16); }, "Convert to 16 colors", 26},
      {[](TVevozAdProc& p) { p.ConvertToPalette(8, nullptr); }, "Convert to Palette", 35},
      {[](TVevozAdProc& p) { p.ConvertToBWThreshold(128); }, "Monochrome", 33},
      {[](TVevozAdProc& p) { p.ConvertToBWOrdered(); }, "Monochrome", 32},
      {[](TVevozAdProc& p) { p.ConvertToBW_FloydSteinberg(); }, "Monochrome", 30},
      {[](TVevozAdProc& p) { p.ConvertToBWLocalThreshold(5, ietMean, 0); }, "Monochrome", 31},
      {[](TVevozAdProc& p) { p.ConvertToGray(); }, "Convert to Gray", 34},
      {[](TVevozAdProc& p) { p.ConvertToSepia(20); }, "Sepia", 36},
  };
  for (const auto& c : cases) {
    // Several rows share a caption, so the code goes into the trace as well to name the failing
    // row.
    SCOPED_TRACE(c.caption + " " + std::to_string(c.code));
    // The size has to contain the point (1, 1), which the tint and white point rows pass.
    auto b = Noise(12, 9);
    auto p = Proc(*b);
    c.run(*p);
    // This is an ASSERT because GetUndoInfo below reads entry 0 and needs it to exist.
    ASSERT_EQ(p->UndoCount(), 1);
    TIEUndoSource src = ieuUnknown;
    int32_t op = 0, idx = 0;
    std::string caption;
    p->GetUndoInfo(0, src, op, caption, idx);
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(op, c.code);
  }
}

TEST_F(Color, ToneKeepsToTheSelectionAndTheWholeImagesAverage) {
  // Contrast -100 flattens to the average of the whole image, also under a selection.
  auto b = pixtest::RgbBitmap(10, 4, [](int32_t x, int32_t) { return x < 5 ? TRGB{0, 0, 0} : TRGB{200, 100, 50}; });
  auto p = Proc(*b);
  p->SetSelected(true);
  p->SetSelectedRect(TRect{0, 0, 4, 4});
  // Half the columns are black and half {200, 100, 50}, so the image averages {100, 50, 25}. The
  // selection is black throughout: an average taken from it alone would leave black.
  p->Contrast(-100);
  EXPECT_EQ(At(*b, 0, 0), (TRGB{100, 50, 25}));
  // The selection's right edge is exclusive, so column 4 is the first one outside it and keeps its
  // black.
  EXPECT_EQ(At(*b, 4, 0), (TRGB{0, 0, 0}));
  // -400 inverts around the average.
  auto c = Flat(4, 2, TRGB{10, 200, 90});
  // Row 0 now has a blue mean of (30 + 3 x 10) / 4 = 15 and row 1 has 10; their mean 12.5 is cut
  // to 12. Green gives 195 and 200, so 197.5 is cut to 197.
  c->SetPixels_ie24RGB(0, 0, TRGB{30, 180, 90});
  Proc(*c)->Contrast(-400); // averages of integer row means: b 12, g 197, r 90
  // Each value ends at twice the average less itself. Blue gives 24 - 30 = -6 and stops at 0,
  // green 394 - 180 = 214, and red sits on its average and stays. At (1, 1) the same sum gives 24
  // - 10 = 14 and 394 - 200 = 194.
  EXPECT_EQ(At(*c, 0, 0), (TRGB{0, 214, 90}));
  EXPECT_EQ(At(*c, 1, 1), (TRGB{14, 194, 90}));
  // The integer threshold under a selection off column 0 changes only its columns.
  auto t = Flat(8, 3, TRGB{0, 0, 0});
  auto q = Proc(*t);
  q->SetSelected(true);
  q->SetSelectedRect(TRect{3, 1, 6, 3});
  // On a black image each pixel this threshold reaches turns from 0 to 1, so the ones mark exactly
  // where it wrote: columns 3 to 5 of rows 1 and 2.
  q->Threshold(0, 255);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(At(*t, x, y).g, (x >= 3 && x < 6 && y >= 1) ? 1 : 0) << x << "," << y;
  // IntensityRGBAll saturates each way.
  auto s = Noise(6, 3);
  // The arguments run red, green, blue, while TRGB lists blue first. An offset of 300 is wider
  // than a byte, so the ends are reached whatever the noise holds, and a result that wrapped round
  // would fail.
  Proc(*s)->IntensityRGBAll(300, 0, -300);
  EXPECT_EQ(At(*s, 2, 2).r, 255);
  EXPECT_EQ(At(*s, 2, 2).b, 0);
}

TEST_F(Color, ContrastPivotsAndTemperatureScale) {
  // Contrast3 pivots at Midpoint + 100: that value stays, its neighbours move away.
  for (const auto& [mid, pivot] : std::vector<std::pair<int32_t, uint8_t>>{{0, 100}, {-100, 0}, {55, 155}}) {
    // A structured binding cannot be captured by name in every C++ standard, so the lambda copies
    // it into a capture of its own.
    auto b = pixtest::RgbBitmap(3, 1, [pivot = pivot](int32_t x, int32_t) {
      // The clamp matters for pivot 0, where the left neighbour would be -10 and wrap to 246 in a
      // byte.
      const uint8_t v = uint8_t(std::clamp(pivot + (x - 1) * 10, 0, 255));
      return TRGB{v, v, v};
    });
    Proc(*b)->Contrast3(50, mid);
    EXPECT_EQ(At(*b, 1, 0).g, pivot) << mid;
    // The right neighbour starts 10 above the pivot and doubles that distance: 110 becomes 120 for
    // pivot 100, 10 becomes 20 for pivot 0, and 165 becomes 175 for pivot 155.
    EXPECT_EQ(At(*b, 2, 0).g, std::min(pivot + 20, 255)) << mid; // f = 2
  }
  // 500 K acts as 1000 K: (255, 56, 0).
  auto t = Flat(2, 2, TRGB{255, 255, 255});
  // White shows the scale of each channel directly. The result is stored blue first, so red 255,
  // green 56, blue 0 reads {0, 56, 255}.
  Proc(*t)->AdjustTemperature(500);
  EXPECT_EQ(At(*t, 1, 1), (TRGB{0, 56, 255}));
  // Gamma below or at 0 changes nothing but is still an operation.
  auto g = Noise(5, 5);
  const auto before = PixelBytes(*g);
  auto p = Proc(*g);
  p->GammaCorrect(0);
  EXPECT_EQ(PixelBytes(*g), before);
  EXPECT_EQ(p->UndoCount(), 1);
}

TEST_F(Color, HueMembers) {
  // HSLvar(0, 50, 0) keeps greys grey; (10, 50, 0) turns grey into hue 10, saturation 0.5.
  auto g = Flat(3, 2, TRGB{128, 128, 128});
  Proc(*g)->HSLvar(0, 50, 0);
  EXPECT_EQ(At(*g, 0, 0), (TRGB{128, 128, 128}));
  // The call before left the grey at 128, so this one starts from the same colour.
  Proc(*g)->HSLvar(10, 50, 0);
  double h = 0, s = 0, l = 0;
  IERGBToHSL(At(*g, 1, 1), h, s, l);
  // The hue comes back as a fraction of a turn. At this saturation and lightness the channels span
  // about 127 levels, so one level of rounding moves the hue by roughly half a degree, which the
  // margin allows for.
  EXPECT_NEAR(h * 360, 10, 1.5);
  EXPECT_NEAR(s, 0.5, 0.01);
  for (const auto& [lum, want] : std::vector<std::pair<int32_t, uint8_t>>{{100, 255}, {-100, 0}}) {
    auto n = Noise(4, 4);
    // At either end of the lightness no hue or saturation can show, so the 33 and 20 must not
    // affect the result.
    Proc(*n)->HSLvar(33, 20, lum);
    EXPECT_EQ(At(*n, 3, 3), (TRGB{want, want, want})) << lum;
  }
  // HSVvar(0, 0, 20) raises the value by 20 points and stops at 99.
  auto v = pixtest::RgbBitmap(2, 1, [](int32_t x, int32_t) { return x ? TRGB{40, 40, 230} : TRGB{20, 60, 100}; });
  int32_t h0 = 0, s0 = 0, v0 = 0, h1 = 0, s1 = 0, v1 = 0;
  // The value is read before the change, because HSVvar overwrites the pixel.
  IERGBToHSV(At(*v, 0, 0), h0, s0, v0);
  Proc(*v)->HSVvar(0, 0, 20);
  IERGBToHSV(At(*v, 0, 0), h1, s1, v1);
  EXPECT_NEAR(v1, v0 + 20, 1);
  IERGBToHSV(At(*v, 1, 0), h1, s1, v1);
  // The largest channel, 230, is about 90 on the 0 to 99 scale, so 20 more points run past the
  // top.
  EXPECT_EQ(v1, 99);
  // AdjustSaturation -100 gives the 0.3/0.59/0.11 grey.
  auto a = Flat(2, 2, TRGB{10, 200, 100}); // b, g, r
  Proc(*a)->AdjustSaturation(-100);
  // Red 100, green 200 and blue 10 give 30 + 118 + 1.1 = 149.1, rounded to 149.
  const uint8_t L = uint8_t(std::lround(0.3 * 100 + 0.59 * 200 + 0.11 * 10));
  EXPECT_EQ(At(*a, 0, 0), (TRGB{L, L, L}));
}

TEST_F(Color, TintKeepsFixedColours) {
  // AdjustTint edits in place, so each check builds a fresh image. Both rows are equal, which lets
  // a check look at another row than the one a point names.
  auto make = [] {
    return pixtest::RgbBitmap(4, 2, [](int32_t x, int32_t) {
      return x == 0 ? TRGB{255, 255, 255} : x == 1 ? TRGB{20, 150, 90} : TRGB{200, 30, 60};
    });
  };
  auto a = make();
  Proc(*a)->AdjustTint(90, TRGB{255, 255, 255}, TRGB{255, 255, 255});
  EXPECT_EQ(At(*a, 0, 0), (TRGB{255, 255, 255}));
  EXPECT_NE(At(*a, 1, 0), (TRGB{20, 150, 90}));
  auto b = make();
  Proc(*b)->AdjustTint(90, TPoint{1, 1});
  // The point names row 1 but row 0 is checked: the colour is kept wherever it occurs, not just at
  // the point.
  EXPECT_EQ(At(*b, 1, 0), (TRGB{20, 150, 90}));
  EXPECT_NE(At(*b, 3, 1), (TRGB{200, 30, 60}));
  // A point outside the image names no colour: nothing changes.
  for (TPoint out : {TPoint{4, 0}, TPoint{0, -1}, TPoint{100, 100}}) {
    auto c = make();
    const auto before = PixelBytes(*c);
    // (4, 0) is one past the last column and (0, -1) one above the first row, the nearest misses
    // at those edges.
    Proc(*c)->AdjustTint(90, out);
    EXPECT_EQ(PixelBytes(*c), before) << out.X << "," << out.Y;
  }
}

TEST_F(Color, ColorizeAndGreyMap) {
  auto w = Flat(2, 2, TRGB{255, 255, 255});
  Proc(*w)->Colorize(120, 50, 1.0);
  int32_t h = 0, s = 0, v = 0;
  IERGBToHSV(At(*w, 0, 0), h, s, v);
  EXPECT_EQ(v, 99); // 255 x 100 shr 8
  // ie8p: only the palette changes.
  TIEBitmap pal(4, 2, ie8p);
  // Entry i is the grey i, so a changed entry shows as a colour that differs from its index.
  for (int32_t i = 0; i < 256; ++i)
    pal.SetPalette(i, TRGB{uint8_t(i), uint8_t(i), uint8_t(i)});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      static_cast<uint8_t*>(pal.GetScanLine(y))[x] = uint8_t(x * 60 + y);
  const auto indices = PixelBytes(pal);
  Proc(pal)->Colorize(200, 60, 1.0);
  EXPECT_EQ(pal.PixelFormat(), ie8p);
  EXPECT_EQ(PixelBytes(pal), indices);
  // The pixel indices go no higher than 181, so entry 200 is used by no pixel; it has to change
  // all the same.
  EXPECT_NE(pal.GetPalette(200), (TRGB{200, 200, 200}));
  // The identity map gives the grey of the global weights, as ConvertToGray does.
  std::vector<TRGB> map(256);
  for (int32_t i = 0; i < 256; ++i)
    map[size_t(i)] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
  // The comparison needs both Noise calls to give the same pixels for the same size, as do the
  // other tests that build a pair this way.
  auto m = Noise(9, 7), grey = Noise(9, 7);
  Proc(*m)->MapGrayToColor(map);
  Proc(*grey)->ConvertToGray();
  EXPECT_EQ(PixelBytes(*m), PixelBytes(*grey));
  // A short map is refused before the frame: no undo entry, no change.
  auto sm = Noise(3, 3);
  const auto before = PixelBytes(*sm);
  auto p = Proc(*sm);
  // One entry short of the 256 grey levels, the closest size that must be refused.
  std::vector<TRGB> shortMap(255);
  EXPECT_THROW(p->MapGrayToColor(shortMap), EIEException);
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_EQ(PixelBytes(*sm), before);
}

TEST_F(Color, ThresholdsLevelsAndHistograms) {
  // The second test sees the new value: 5 -> 200 -> above 100 -> 7.
  auto t = Flat(2, 1, TRGB{5, 50, 150});
  // The channels are tested one by one. 50 lies between the limits 10 and 100 and stays; 150 is
  // above 100 and becomes 7.
  Proc(*t)->Threshold(TRGB{10, 10, 10}, TRGB{100, 100, 100}, TRGB{200, 200, 200}, TRGB{7, 7, 7});
  EXPECT_EQ(At(*t, 0, 0), (TRGB{7, 50, 7}));
  // Integer (0, 255): only 0 becomes 1.
  auto z = pixtest::RgbBitmap(256, 1, [](int32_t x, int32_t) { return TRGB{uint8_t(x), uint8_t(x), uint8_t(x)}; });
  Proc(*z)->Threshold(0, 255);
  for (int32_t x = 0; x < 256; ++x)
    EXPECT_EQ(At(*z, x, 0).r, x == 0 ? 1 : x);
  // A HiThresh channel of 0 behaves as 1.
  auto e1 = Noise(5, 5), e2 = Noise(5, 5);
  // Blue comes first, so the two calls differ in the high limit of blue alone, 0 against 1.
  Proc(*e1)->HistEqualize(TRGB{0, 0, 0}, TRGB{0, 128, 200});
  Proc(*e2)->HistEqualize(TRGB{0, 0, 0}, TRGB{1, 128, 200});
  EXPECT_EQ(PixelBytes(*e1), PixelBytes(*e2));
  // Contrast2(0) keeps the value channel; (1) equalises it.
  auto c0 = Noise(16, 16);
  auto c1 = Copy(c0);
  Proc(*c0)->Contrast2(0);
  // The value of HSV is the largest of the three channels.
  auto value = [](TRGB c) { return std::max({c.r, c.g, c.b}); };
  // A second Noise of the same size stands for the untouched original, since c0 has been edited by
  // now.
  auto src = Noise(16, 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(value(At(*c0, x, y)), value(At(*src, x, y)));
  EXPECT_EQ(PixelBytes(*c0), PixelBytes(*src)) << "the value kept, the pixel too";
  Proc(*c1)->Contrast2(1);
  std::vector<int32_t> hist(256), cum(256);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      ++hist[value(At(*src, x, y))];
  // cum[v] becomes the number of pixels whose value is v or less.
  for (int32_t i = 0, acc = 0; i < 256; ++i)
    cum[size_t(i)] = acc += hist[size_t(i)];
  // The divisor 256 is the pixel count of the 16 x 16 image, not the number of levels. A value
  // with 64 pixels at or below it maps to 255 x 64 / 256 = 63, and the brightest value present
  // maps to 255.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x)
      EXPECT_EQ(value(At(*c1, x, y)), 255 * cum[value(At(*src, x, y))] / 256) << x << "," << y;
  // Gain and offset per channel of ie48RGB.
  TIEBitmap w(3, 1, ie48RGB);
  // This pointer is read again after the call, so the test relies on AdjustGainOffset writing into
  // the same row buffer.
  auto* p = static_cast<TRGB48*>(w.GetScanLine(0));
  p[0] = TRGB48{1000, 0, 500};
  p[1] = TRGB48{2000, 30000, 600};
  p[2] = TRGB48{3000, 60000, 700};
  Proc(w)->AdjustGainOffset();
  EXPECT_EQ(p[0], (TRGB48{0, 0, 0}));
  // Each channel's middle value lies halfway between its smallest and largest, such as 2000
  // between 1000 and 3000. Half of 65535 is 32767.5, cut to 32767.
  EXPECT_EQ(p[1], (TRGB48{32767, 32767, 32767}));
  EXPECT_EQ(p[2], (TRGB48{65535, 65535, 65535}));
}

TEST_F(Color, WhiteBalance) {
  auto c = Flat(2, 2, TRGB{10, 20, 200});
  Proc(*c)->WhiteBalance_Coef(2, 1, 1);
  // The coefficients run red, green, blue: red 200 doubles to 400 and stops at 255.
  EXPECT_EQ(At(*c, 0, 0), (TRGB{10, 20, 255}));
  // Grey world: a blue of 0 everywhere stays 0; the others go to the largest mean.
  auto g = pixtest::RgbBitmap(2, 1, [](int32_t x, int32_t) { return x ? TRGB{0, 100, 50} : TRGB{0, 60, 30}; });
  Proc(*g)->WhiteBalance_GrayWorld(); // means g 80, r 40: red doubles
  EXPECT_EQ(At(*g, 0, 0), (TRGB{0, 60, 60}));
  EXPECT_EQ(At(*g, 1, 0), (TRGB{0, 100, 100}));
  // WhiteAt: a zero channel counts as 1; the point is in the selection box's coordinates.
  auto w = pixtest::RgbBitmap(6, 2, [](int32_t x, int32_t) { return x < 3 ? TRGB{0, 100, 100} : TRGB{100, 50, 200}; });
  auto p = Proc(*w);
  p->SetSelected(true);
  p->SetSelectedRect(TRect{3, 0, 6, 2});
  p->WhiteBalance_WhiteAt(0, 0); // box pixel (0, 0) is image pixel (3, 0): the box's own maxima
  // The box has one colour, so its coefficients are all 1 and it stays. Had the point been read as
  // image pixel (0, 0), blue 0 would count as 1 and the coefficient 100 / 1 would drive the box's
  // blue to 255.
  EXPECT_EQ(At(*w, 4, 1), (TRGB{100, 50, 200}));
  EXPECT_EQ(At(*w, 0, 0), (TRGB{0, 100, 100}));
  auto z = pixtest::RgbBitmap(2, 1, [](int32_t x, int32_t) { return x ? TRGB{3, 100, 100} : TRGB{0, 50, 100}; });
  Proc(*z)->WhiteBalance_WhiteAt(0, 0); // blue coefficient 3 / 1
  // The maxima are blue 3, green 100, red 100 and the point holds 0, 50, 100, so the coefficients
  // are 3, 2 and 1: blue 3 becomes 9 and green 100 becomes 200.
  EXPECT_EQ(At(*z, 1, 0), (TRGB{9, 200, 100}));
  // AutoWhite with no bright, weakly saturated pixel changes nothing.
  auto a = pixtest::RgbBitmap(4, 4, [](int32_t x, int32_t) { return x % 2 ? TRGB{0, 0, 250} : TRGB{40, 40, 40}; });
  const auto before = PixelBytes(*a);
  // Neither colour qualifies as white: the red columns are bright but fully saturated, the grey
  // ones unsaturated but dark.
  Proc(*a)->WhiteBalance_AutoWhite();
  EXPECT_EQ(PixelBytes(*a), before);
}

// The 32-bit pixels of glyph i.
std::vector<uint8_t> Glyph(const TImageList& List, int32_t i) {
  const TBitmap* b = List.GetBitmap(i);
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < b->Height(); ++y) {
    // Each row is fetched through ScanLine, so the result does not depend on the order or padding
    // of the rows in memory. Four bytes per pixel are assumed.
    const auto* row = static_cast<const uint8_t*>(b->ScanLine(y));
    px.insert(px.end(), row, row + b->Width() * 4);
  }
  return px;
}

TEST_F(Color, PopupMenuGlyphsFollowTheirHue) {
  // The glyphs tinted by hand through the HSL engine, as the menu's hue asks.
  auto tinted = [](int32_t Hue, int32_t Sat, int32_t Lum) {
    TImageList list;
    IEFillImageListFromResources(2000, 2004, 24, "IETB_", false,
                                 [&](TObject*, int32_t, TIEBitmap*& b) {
                                   // The glyph is tinted in place over its full area, before it
                                   // goes into the list.
                                   _IEHSLvar(b, Hue, Sat, Lum, 0, 0, b->Width(), b->Height(), TIEProgressEvent(),
                                             nullptr);
                                 },
                                 0, 24, &list);
    std::vector<std::vector<uint8_t>> g;
    for (int32_t i = 0; i < list.Count(); ++i)
      g.push_back(Glyph(list, i));
    return g;
  };
  TIEGlobalSettings* s = IEGlobalSettings();
  // The settings object is global, so the hue found here is put back at the end for whatever runs
  // later.
  const int32_t keep = s->PopupMenuImageHue();
  const auto plain = tinted(0, 0, 0), turned = tinted(120, 0, 0), greyed = tinted(0, -100, -5);
  s->SetPopupMenuImageHue(120);
  const TImageList* list = s->PopupMenuImageList();
  ASSERT_NE(list, nullptr);
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Glyph(*list, i), turned[size_t(i)]) << i;
    // A glyph without colour would look the same at any hue; this check makes sure that the turn
    // is visible.
    EXPECT_NE(Glyph(*list, i), plain[size_t(i)]) << i;
  }
  // -999 is no angle: it asks for grey glyphs, the same as saturation -100 and luminance -5.
  s->SetPopupMenuImageHue(-999);
  // The list is fetched again after the hue changes, so the check does not rest on the earlier
  // pointer.
  list = s->PopupMenuImageList();
  for (int32_t i = 0; i < 5; ++i) {
    const auto g = Glyph(*list, i);
    EXPECT_EQ(g, greyed[size_t(i)]) << i;
    // Steps over whole four-byte pixels and compares the three colour bytes, leaving the fourth
    // out. Adding 3 to p, rather than taking 3 from the unsigned size, keeps the test valid for an
    // empty glyph.
    for (size_t p = 0; p + 3 < g.size(); p += 4)
      EXPECT_TRUE(g[p] == g[p + 1] && g[p + 1] == g[p + 2]) << i << " byte " << p;
  }
  s->SetPopupMenuImageHue(keep);
}

} // namespace
