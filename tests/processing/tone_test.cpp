// The colour and tone engines: against numpy references of their formulas (colorsys for HSL),
// their neutral settings, the black-body table, pixel layouts and the inputs that used to write
// past tables or divide by zero.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <vector>

#include "filters_test_support.h"
#include "core/numeric.h"
#include "platform/rtl/errors.h"
#include "processing/channel_tables.h"
#include "processing/hue.h"
#include "processing/levels.h"
#include "processing/tone.h"
#include "processing/white_balance.h"

namespace {

// Runs the colour and tone engines on small generated bitmaps and compares the resulting samples.
// The engines work in place, so a case usually runs on its own copy of a shared source picture.
// For the formula checks, jobs are queued for a Python script, run together and then fetched by
// job number; the other tests carry their expected values or derive them from a second call or a
// single-pixel conversion. TRGB literals are written blue, green, red. kNoProgress is the empty
// event handed to engines that report progress.
const TIEProgressEvent kNoProgress;

// Noise with a band of greys (r = g = b) and the extremes, so tables see every kind of value.
std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, uint32_t seed = 5) {
  // A fixed seed gives the same picture in every run. The braces in TRGB{...} below also matter:
  // they fix the evaluation order of the three rng calls, which function arguments would not.
  std::mt19937 rng(seed);
  return pixtest::RgbBitmap(w, h, [&](int32_t x, int32_t y) {
    // Row 0 is a ramp from 0 to 255; the max keeps a picture one pixel wide from dividing by zero.
    if (y == 0) return filtertest::Grey(uint8_t(x * 255 / std::max(w - 1, 1)));
    if (x == 0) return y % 2 ? TRGB{0, 0, 0} : TRGB{255, 255, 255};
    return TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  });
}

filtertest::TRaw Bgr(TIEBitmap& b) {
  return filtertest::RawOf(b);
}

::testing::AssertionResult SameWithin(const filtertest::TRaw& got, const filtertest::TRaw& want,
                                      int32_t tol) {
  // Must come first, since the loop indexes want by the size of got.
  if (got.w != want.w || got.h != want.h || got.px.size() != want.px.size())
    return ::testing::AssertionFailure() << "size differs";
  for (size_t i = 0; i < got.px.size(); ++i)
    if (std::abs(int(got.px[i]) - int(want.px[i])) > tol)
      return ::testing::AssertionFailure() << "sample " << i << " (pixel " << i / 3 << ", byte " << i % 3
                                           << "): " << int(got.px[i]) << " against " << int(want.px[i]);
  return ::testing::AssertionSuccess();
}

using TEngine = std::function<void(TIEBitmap*)>;

TEST(ToneEngines, AgreeWithReferencesOfTheirFormulas) {
  // op and args are what the script receives, run is the matching engine call, and tol is the
  // difference allowed per sample: 1 for the two HSL cases, 0 for the rest.
  struct Case {
    const char* name;
    std::string op, args;
    TEngine run;
    int32_t tol;
  };
  // These stay const with constant values so that the lambdas below can use them without a
  // capture.
  const int32_t W = 41, H = 23;
  // Auto equalisation must remain the last entry, because the rectangle check further down takes
  // its reference from the last job. In "full contrast as 99" the engine gets 100 and the script
  // 99, which pins that the engine treats 100 as 99.
  const std::vector<Case> cases = {
      {"contrast +30", "contrast", "90 120 60 30",
       [](TIEBitmap* b) { _IEContrast(b, 90, 120, 60, 30, 0, 0, W, H, kNoProgress, nullptr); }, 0},
      {"contrast -250", "contrast", "90 120 60 -250",
       [](TIEBitmap* b) { _IEContrast(b, 90, 120, 60, -250, 0, 0, W, H, kNoProgress, nullptr); }, 0},
      {"gamma 2.2", "gamma", "2.2",
       [](TIEBitmap* b) { _IEGammaCorrect8(b, 2.2, TIEChannels{iecRed, iecGreen, iecBlue}, kNoProgress, nullptr); }, 0},
      {"gamma 0.45", "gamma", "0.45",
       [](TIEBitmap* b) { _IEGammaCorrect8(b, 0.45, TIEChannels{iecRed, iecGreen, iecBlue}, kNoProgress, nullptr); }, 0},
      {"levels", "levels", "10 60 240 5 250",
       [](TIEBitmap* b) { _IEAdjustLevels(b, 10, 60, 240, 5, 250, 0, 0, W, H, kNoProgress, nullptr); }, 0},
      {"levels midtone 0", "levels", "0 0 255 0 255",
       [](TIEBitmap* b) { _IEAdjustLevels(b, 0, 0, 255, 0, 255, 0, 0, W, H, kNoProgress, nullptr); }, 0},
      {"levels midtone 255", "levels", "0 255 255 0 255",
       [](TIEBitmap* b) { _IEAdjustLevels(b, 0, 255, 255, 0, 255, 0, 0, W, H, kNoProgress, nullptr); }, 0},
      {"levels reversed output", "levels", "30 200 220 255 0",
       [](TIEBitmap* b) { _IEAdjustLevels(b, 30, 200, 220, 255, 0, 0, 0, W, H, kNoProgress, nullptr); }, 0},
      {"brightness contrast saturation", "abcs", "20 40 30",
       [](TIEBitmap* b) { _IEAdjustBrightnessContrastSaturation(b, 20, 40, 30, kNoProgress, nullptr); }, 0},
      {"darker, less contrast, grey", "abcs", "-35 -60 -100",
       [](TIEBitmap* b) { _IEAdjustBrightnessContrastSaturation(b, -35, -60, -100, kNoProgress, nullptr); }, 0},
      {"full contrast as 99", "abcs", "0 99 0",
       [](TIEBitmap* b) { _IEAdjustBrightnessContrastSaturation(b, 0, 100, 0, kNoProgress, nullptr); }, 0},
      {"hsl hue and saturation", "hsl", "10 50 0",
       [](TIEBitmap* b) { _IEHSLvar(b, 10, 50, 0, 0, 0, W, H, kNoProgress, nullptr); }, 1},
      {"hsl all three", "hsl", "-40 -20 10",
       [](TIEBitmap* b) { _IEHSLvar(b, -40, -20, 10, 0, 0, W, H, kNoProgress, nullptr); }, 1},
      {"saturation 160 %", "sat", "1.6",
       [](TIEBitmap* b) {
         TProgressRec rec;
         _IEAdjustSaturation(b, 160, rec);
       },
       0},
      {"saturation 0 %", "sat", "0",
       [](TIEBitmap* b) {
         TProgressRec rec;
         _IEAdjustSaturation(b, 0, rec);
       },
       0},
      {"tint 35", "tint", "35",
       [](TIEBitmap* b) { _IEAdjustTint(b, 35, false, TRGB{}, TRGB{}, kNoProgress, nullptr); }, 0},
      {"tint -120", "tint", "-120",
       [](TIEBitmap* b) { _IEAdjustTint(b, -120, false, TRGB{}, TRGB{}, kNoProgress, nullptr); }, 0},
      {"auto equalisation", "autoeq", "21 71 8",
       [](TIEBitmap* b) { _IEHistAutoEqualize(b, 0, 0, W, H, kNoProgress, nullptr); }, 0},
  };
  filtertest::TReference ref("tone_ref.py");
  auto src = Picture(W, H);
  // Filled in the order of cases, so jobs[i] is the reference for cases[i].
  std::vector<size_t> jobs;
  for (const Case& c : cases)
    jobs.push_back(ref.Queue(c.op, Bgr(*src), c.args));
  // Gain and offset on a picture whose channels do not fill the range.
  auto narrow = pixtest::RgbBitmap(W, H, [](int32_t x, int32_t y) {
    // Blue stays within 40..129, green within 100..149 and red within 10..209, so each channel has
    // room to stretch and needs its own gain and offset.
    return TRGB{uint8_t(40 + (x * 7 + y) % 90), uint8_t(100 + (x + y * 3) % 50), uint8_t(10 + x * y % 200)};
  });
  const size_t gainJob = ref.Queue("gain", Bgr(*narrow));
  // Results exist only after Run, so a failure here ends the test before anything is fetched.
  ASSERT_TRUE(ref.Run());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    auto b = filtertest::Copy(*src);
    cases[i].run(b.get());
    EXPECT_TRUE(SameWithin(Bgr(*b), ref.Result(jobs[i]), cases[i].tol));
  }
  // On a rectangle off the left edge the neighbours are still those right around each pixel, and
  // nothing outside the rectangle changes.
  auto part = filtertest::Copy(*src);
  // The rectangle is x 5..29 and y 3..19, with the right and bottom limits left out. Inside it the
  // result must equal the whole-picture reference, outside it the source.
  _IEHistAutoEqualize(part.get(), 5, 3, 30, 20, kNoProgress, nullptr);
  const filtertest::TRaw whole = ref.Result(jobs[cases.size() - 1]), got = Bgr(*part), orig = Bgr(*src);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      for (int32_t c = 0; c < 3; ++c)
        ASSERT_EQ(got.At(x, y, c), (x >= 5 && x < 30 && y >= 3 && y < 20 ? whole : orig).At(x, y, c)) << x << "," << y;
  _IEAdjustGainOffset(narrow.get(), kNoProgress, nullptr);
  EXPECT_TRUE(SameWithin(Bgr(*narrow), ref.Result(gainJob), 0));
}

TEST(ToneEngines, NeutralSettingsLeaveThePictureAlone) {
  // The rectangles given as 99 by 99 are larger than the 30 by 17 picture, so these calls also
  // depend on the engines cutting them down to the bitmap.
  const std::vector<std::pair<const char*, TEngine>> cases = {
      {"contrast 0", [](TIEBitmap* b) { _IEContrast(b, 100, 30, 200, 0, 0, 0, 99, 99, kNoProgress, nullptr); }},
      {"rgb +0", [](TIEBitmap* b) { _IEIntensityRGBAll(b, 0, 0, 0, 0, 0, 99, 99, kNoProgress, nullptr); }},
      {"contrast3 0", [](TIEBitmap* b) { _IEContrast3(b, 0, 30, true, true, true, kNoProgress, nullptr); }},
      {"intensity 100..101",
       [](TIEBitmap* b) { _IEIntensity(b, 100, 101, 80, false, true, true, true, kNoProgress, nullptr); }},
      {"gamma 1", [](TIEBitmap* b) { _IEGammaCorrect8(b, 1.0, TIEChannels{iecRed, iecBlue}, kNoProgress, nullptr); }},
      {"bcs 0 0 0", [](TIEBitmap* b) { _IEAdjustBrightnessContrastSaturation(b, 0, 0, 0, kNoProgress, nullptr); }},
      {"saturation 100 %",
       [](TIEBitmap* b) {
         TProgressRec rec;
         _IEAdjustSaturation(b, 100, rec);
       }},
      {"threshold black white",
       [](TIEBitmap* b) {
         // No sample is below 0 or above 255, so neither replacement colour may appear. The
         // picture contains both 0 and 255, so the limits themselves must count as inside; 9 and 1
         // differ from black and white so that a wrong replacement shows.
         _IEThreshold(b, TRGB{0, 0, 0}, TRGB{255, 255, 255}, TRGB{9, 9, 9}, TRGB{1, 1, 1}, 0, 0, 99, 99, kNoProgress,
                      nullptr);
       }},
      {"equalise 0..255",
       [](TIEBitmap* b) {
         _IEHistEqualize(b, TRGB{0, 0, 0}, TRGB{255, 255, 255}, 0, 0, 99, 99, kNoProgress, nullptr);
       }},
      {"levels 0 128 255", [](TIEBitmap* b) { _IEAdjustLevels(b, 0, 128, 255, 0, 255, 0, 0, 99, 99, kNoProgress, nullptr); }},
      {"white balance 1 1 1", [](TIEBitmap* b) { _IEWhiteBalanceApply(b, {1, 1, 1}, nullptr, kNoProgress); }},
  };
  auto src = Picture(30, 17);
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    auto b = filtertest::Copy(*src);
    run(b.get());
    EXPECT_EQ(pixtest::PixelBytes(*b), pixtest::PixelBytes(*src));
  }
}

TEST(ToneEngines, BlackBodyTableHoldsTheKnownEntriesAndItsShape) {
  const struct {
    int32_t k;
    TRGB rgb; // b, g, r
  } known[] = {{1000, {0, 56, 255}},     {1100, {0, 71, 255}},     {1200, {0, 83, 255}},
               {2000, {18, 137, 255}},   {4000, {163, 209, 255}},  {5500, {224, 236, 255}},
               {6000, {239, 243, 255}},  {6500, {253, 249, 255}},  {6600, {255, 249, 254}},
               {7000, {255, 243, 245}},  {10000, {255, 219, 204}}, {20000, {255, 197, 168}},
               {30000, {255, 191, 159}}, {39900, {255, 188, 155}}, {40000, {255, 188, 155}}};
  for (const auto& e : known)
    EXPECT_EQ(IEBlackBodyColor(e.k), e.rgb) << e.k << " K";
  // Entry i stands for 1000 + 100 * i kelvin, so 6500 K is entry 55. Up to there red is full while
  // green and blue never fall; above it blue is full while red and green never rise.
  for (size_t i = 1; i < IEBlackBodyColors.size(); ++i) {
    const TRGB a = IEBlackBodyColors[i - 1], b = IEBlackBodyColors[i];
    const int32_t k = 1000 + 100 * int32_t(i);
    if (k <= 6500) {
      EXPECT_EQ(b.r, 255) << k;
      EXPECT_TRUE(b.g >= a.g && b.b >= a.b) << k;
    } else {
      EXPECT_EQ(b.b, 255) << k;
      EXPECT_TRUE(b.r <= a.r && b.g <= a.g) << k;
    }
  }
  // Temperatures outside the table take its nearest end.
  EXPECT_EQ(IEBlackBodyColor(500), IEBlackBodyColor(1000));
  EXPECT_EQ(IEBlackBodyColor(100000), IEBlackBodyColor(40000));
  // 6500 K scales green by 249/255 and blue by 253/255.
  auto b = filtertest::Flat24(3, 2, TRGB{200, 100, 250});
  _IEAdjustTemperature(b.get(), 6500, 0, 0, 3, 2, kNoProgress, nullptr);
  // The products are cut, not rounded: blue 200 * 253 / 255 = 198.4 gives 198, and green 100 * 249
  // / 255 = 97.6 gives 97. Red is scaled by 255/255 and stays 250.
  EXPECT_EQ(filtertest::At24(*b, 2, 1), (TRGB{uint8_t(200 * 253 / 255), uint8_t(100 * 249 / 255), 250}));
}

TEST(ToneEngines, FourthBytesAndWordOrderAreKept) {
  TIEBitmap b(5, 3, ie32RGB);
  std::mt19937 rng(3);
  // Random fourth bytes make any write to them likely to show; with a constant fill, an engine
  // that stored that same constant would pass unnoticed.
  pixtest::FillPixelBytes(b, [&] { return uint8_t(rng()); });
  const std::vector<uint8_t> before = pixtest::PixelBytes(b);
  // The four engines run one after another on the same bitmap, so the single comparison at the end
  // covers them all.
  _IEContrast(&b, 128, 128, 128, -400, 0, 0, 5, 3, kNoProgress, nullptr);
  _IEHSLvar(&b, 40, 10, 5, 0, 0, 5, 3, kNoProgress, nullptr);
  _IEAdjustLevels(&b, 3, 90, 250, 0, 255, 0, 0, 5, 3, kNoProgress, nullptr);
  _IEThreshold(&b, TRGB{20, 20, 20}, TRGB{200, 200, 200}, TRGB{0, 0, 0}, TRGB{255, 255, 255}, 0, 0, 5, 3,
               kNoProgress, nullptr);
  const std::vector<uint8_t> after = pixtest::PixelBytes(b);
  // Guards against passing merely because no engine did anything.
  bool changed = false;
  for (size_t i = 0; i < after.size(); ++i) {
    // A row is 5 * 4 = 20 bytes, so every fourth byte stays the unused one across row ends.
    if (i % 4 == 3) EXPECT_EQ(after[i], before[i]) << i;
    else changed |= after[i] != before[i];
  }
  EXPECT_TRUE(changed);
  // ie48RGB: red is the first word.
  TIEBitmap w(2, 1, ie48RGB);
  auto* p = static_cast<TRGB48*>(w.GetScanLine(0));
  p[0] = TRGB48{16384, 16384, 16384};
  p[1] = TRGB48{65535, 0, 1000};
  // Only red is selected. If the last word were taken for red, the 1000 in the second pixel would
  // become about 8095; the 65535 and 0 are fixed points of the gamma curve and would not reveal
  // much.
  _IEGammaCorrect16(&w, 2.0, TIEChannels{iecRed}, kNoProgress, nullptr);
  EXPECT_EQ(p[0], (TRGB48{32768, 16384, 16384})); // sqrt(0.25) = 0.5
  EXPECT_EQ(p[1], (TRGB48{65535, 0, 1000}));
}

TEST(ToneEngines, LimitsAndExponentsThatUsedToBreakAreHandled) {
  auto src = Picture(33, 19);
  // Intensity limits past 0..255 act as the nearest limit (they wrote past the tables).
  for (const auto& [lo, hi, clo, chi] : std::vector<std::array<int32_t, 4>>{{-50, 400, 0, 255}, {-9, 90, 0, 90}, {120, 999, 120, 255}}) {
    // Both settings of the averaging flag are tried, since each must respect the same limits.
    for (bool avg : {false, true}) {
      auto a = filtertest::Copy(*src), b = filtertest::Copy(*src);
      _IEIntensity(a.get(), lo, hi, 70, avg, true, true, true, kNoProgress, nullptr);
      _IEIntensity(b.get(), clo, chi, 70, avg, true, true, true, kNoProgress, nullptr);
      EXPECT_EQ(pixtest::PixelBytes(*a), pixtest::PixelBytes(*b)) << lo << ".." << hi;
      // Shows that the engine really ran: two calls that both did nothing would also agree with
      // each other.
      EXPECT_NE(pixtest::PixelBytes(*a), pixtest::PixelBytes(*src)) << lo << ".." << hi;
    }
  }
  // Gamma at or below 0 has no curve: nothing changes.
  for (double g : {0.0, -1.5, std::nan("")}) {
    auto b = filtertest::Copy(*src);
    _IEGammaCorrect8(b.get(), g, TIEChannels{iecRed, iecGreen, iecBlue}, kNoProgress, nullptr);
    EXPECT_EQ(pixtest::PixelBytes(*b), pixtest::PixelBytes(*src)) << g;
  }
  // A channel of one value keeps it in the gain/offset stretch; the others still stretch.
  auto flat = pixtest::RgbBitmap(4, 2, [](int32_t x, int32_t) { return TRGB{77, uint8_t(50 + x * 10), 200}; });
  _IEAdjustGainOffset(flat.get(), kNoProgress, nullptr);
  // Green runs 50, 60, 70, 80 over the four columns and stretches to 0..255. Blue and red have
  // equal minimum and maximum, a range of 0 that cannot be divided by, and keep 77 and 200.
  EXPECT_EQ(filtertest::At24(*flat, 0, 0), (TRGB{77, 0, 200}));
  EXPECT_EQ(filtertest::At24(*flat, 3, 1), (TRGB{77, 255, 200}));
  // Negative integer exponents on empty bins would divide by zero: limited as Contrast2's.
  auto few = pixtest::RgbBitmap(
      6, 4, [](int32_t x, int32_t y) { return filtertest::Grey(uint8_t((x + y) % 3 * 90)); });
  auto a = filtertest::Copy(*few), b = filtertest::Copy(*few);
  // The picture has only the greys 0, 90 and 180, so most histogram bins are empty. Exponents -1
  // and -2 must both act as -0.999.
  _IEAdjustLumSatHistogram(a.get(), -1, -2, kNoProgress, nullptr);
  _IEAdjustLumSatHistogram(b.get(), -0.999f, -0.999f, kNoProgress, nullptr);
  EXPECT_EQ(pixtest::PixelBytes(*a), pixtest::PixelBytes(*b));
  // A map shorter than the grey levels is refused before any pixel changes.
  std::vector<TRGB> shortMap(200, TRGB{1, 2, 3});
  auto m = filtertest::Copy(*src);
  // The 200 entries cover greys 0..199 while the picture reaches 255. The length has to be checked
  // up front, or part of the picture would be recoloured before the exception.
  EXPECT_THROW(_IEMapGrayToColor(m.get(), shortMap, 0, 0, 33, 19), EIEException);
  EXPECT_EQ(pixtest::PixelBytes(*m), pixtest::PixelBytes(*src));
  // A white reference outside the image names no colour.
  auto w = filtertest::Copy(*src);
  // Columns are 0..32, so 33 is the first one past the right edge; the next call tries the left
  // side.
  _IEWhiteBalanceWhiteAt(w.get(), 33, 0, nullptr, kNoProgress);
  _IEWhiteBalanceWhiteAt(w.get(), -1, 5, nullptr, kNoProgress);
  EXPECT_EQ(pixtest::PixelBytes(*w), pixtest::PixelBytes(*src));
}

TEST(ToneEngines, SaturationShiftsAddToTheConvertedSaturation) {
  // +47 is added to each pixel's own saturation in its own hue. Exact greys keep saturation 0
  // while Hue is 0; a near-grey's faint hue comes out plainly, and in HSV a near-white whose
  // channels share one 0..99 level converts to hue 0 (red) with saturation 0, so it turns salmon.
  // TRGB is blue, green, red.
  const struct {
    const char* name;
    bool hsv;
    // In HSV the near-white starts at saturation 0, so 47 of 99 leaves 255 * (1 - 47/99) = 134 in
    // blue and green. The HSL near-grey 134,128,128 keeps its channel sum of 262 while its spread
    // grows from 6 to 122 out of a possible 248, that is from about 2 to 49 percent.
    TRGB in, out;
  } cases[] = {
      {"HSV white", true, filtertest::Grey(255), filtertest::Grey(255)},
      {"HSV grey, on the 0..99 value scale", true, filtertest::Grey(128), filtertest::Grey(129)},
      {"HSV near-white", true, TRGB{255, 255, 254}, TRGB{134, 134, 255}},
      {"HSV bluish near-grey", true, TRGB{134, 128, 128}, TRGB{134, 67, 67}},
      {"HSL white", false, filtertest::Grey(255), filtertest::Grey(255)},
      {"HSL grey", false, filtertest::Grey(128), filtertest::Grey(128)},
      {"HSL near-white", false, TRGB{255, 255, 254}, TRGB{255, 255, 254}},
      {"HSL bluish near-grey", false, TRGB{134, 128, 128}, TRGB{192, 70, 70}},
      {"HSL faintly blue light grey", false, TRGB{201, 200, 200}, TRGB{227, 174, 174}},
  };
  for (const auto& c : cases) {
    auto b = filtertest::Flat24(1, 1, c.in);
    if (c.hsv)
      _IEHSVvar(b.get(), 0, 47, 0, 0, 0, 1, 1, kNoProgress, nullptr);
    else
      _IEHSLvar(b.get(), 0, 47, 0, 0, 0, 1, 1, kNoProgress, nullptr);
    EXPECT_EQ(filtertest::At24(*b, 0, 0), c.out) << c.name;
  }
}

TEST(ToneEngines, HSVShiftIsThePerPixelConversion) {
  // The engine remembers results by 0..99 level triple; each pixel must still get exactly what
  // converting it on its own gives, greys included (their saturation stays 0 while Hue is 0).
  auto src = Picture(64, 48, 17);
  // These lie close to the exact greys of row 0 and can share their level triple. At x = 25 the
  // pixel is 100,101,100, whose channels all round to level 39, as does the exact grey 101 in row
  // 0. With a saturation shift and no hue shift the two need different results, so a remembered
  // one must not pass from one to the other.
  for (int32_t x = 0; x < 64; ++x)
    src->SetPixels_ie24RGB(x, 5, TRGB{uint8_t(x * 4), uint8_t(x * 4 + 1), uint8_t(x * 4)}); // near greys
  // The last row goes past a full turn of hue and past both ends of saturation and value, so the
  // engine must wrap and limit its sums just as IEHSVToRGB does.
  const int32_t params[][3] = {{0, 0, 20}, {0, 35, -10}, {120, 0, 0}, {-200, -40, 7}, {725, 300, -300}};
  for (const auto& q : params) {
    auto b = filtertest::Copy(*src);
    _IEHSVvar(b.get(), q[0], q[1], q[2], 0, 0, 64, 48, kNoProgress, nullptr);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        const TRGB c = filtertest::At24(*src, x, y);
        int32_t h = 0, s = 0, v = 0;
        IERGBToHSV(c, h, s, v);
        // Decided on the bytes, not on the converted levels, because a near-grey can convert to
        // saturation 0 as well.
        const bool grey = c.r == c.g && c.g == c.b;
        // An exact grey ignores the saturation shift only while the hue shift is 0. With -200,
        // -40, 7 it takes the -40 like any other pixel.
        const TRGB want = IEHSVToRGB(h + q[0], s + (grey && q[0] == 0 ? 0 : q[1]), v + q[2]);
        ASSERT_EQ(filtertest::At24(*b, x, y), want)
            << q[0] << " " << q[1] << " " << q[2] << " at " << x << "," << y;
      }
  }
}

} // namespace
