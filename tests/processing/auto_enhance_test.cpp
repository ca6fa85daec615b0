// Automatic enhancement: colour equalisation, multi-scale retinex and local tone mapping, against
// references written from the formulas in numpy, scipy and Pillow
// (tests/processing/reference/enhance_ref.py), and in the processing component's frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "filters_test_support.h"
#include "core/defs.h"
#include "platform/rtl/errors.h"
#include "processing/auto_enhance.h"
#include "processing/gaussian_blur.h"
#include "processing/retinex.h"
#include "processing/tone_mapping.h"

using namespace filtertest;

namespace {

// Callers queue their jobs, call Run once and only then read the results by the index Queue gave
// back.
TReference EnhanceReference() {
  return TReference("enhance_ref.py");
}

// Smooth gradients, a disc of another colour and mild noise, in a narrow range of levels so that
// every enhancement has something to stretch.
std::unique_ptr<TIEBitmap> Photo(int32_t w, int32_t h, uint32_t seed = 5) {
  // The fixed seed makes the picture repeatable. The bases lie within 60 to 140, the waves add at
  // most 45 and the noise at most 5 either way, so levels stay within 10 to 190 and the clamp does
  // not cut. The disc's radius is h / 4 in whole numbers: below four rows it is 0 and there is no
  // disc.
  std::mt19937 rng(seed);
  return pixtest::RgbBitmap(w, h, [&](int32_t x, int32_t y) {
    const double s = std::sin(x * 0.23) * 25 + std::cos(y * 0.17) * 20;
    const bool disc = (x - w / 3) * (x - w / 3) + (y - h / 2) * (y - h / 2) < (h / 4) * (h / 4);
    auto ch = [&](double base) { return uint8_t(std::clamp(base + s + int(rng() % 11) - 5, 0.0, 255.0)); };
    // Braces evaluate their members left to right, so the three noise draws reach the channels in
    // a fixed order.
    return disc ? TRGB{ch(60), ch(140), ch(90)} : TRGB{ch(100), ch(90 + x % 30), ch(80 + y % 40)};
  });
}

int MaxDifference(const TRaw& a, const TRaw& b) {
  // A size mismatch is reported without stopping; the loop then ends at the shorter buffer, so a
  // result of the wrong size fails the test without a read past the end.
  EXPECT_EQ(a.px.size(), b.px.size());
  int worst = 0;
  for (size_t i = 0; i < std::min(a.px.size(), b.px.size()); ++i)
    worst = std::max(worst, std::abs(int(a.px[i]) - int(b.px[i])));
  return worst;
}

std::vector<float> FloatsOf(const pixtest::TBytes& raw) {
  // The floats start after the first 12 bytes. raw must hold at least that many, because the
  // subtraction is unsigned and would wrap.
  std::vector<float> v((raw.size() - 12) / 4);
  std::memcpy(v.data(), raw.data() + 12, v.size() * 4);
  return v;
}

} // namespace

TEST(AutoEnhanceACE, EqualsTheReference) {
  TReference ref = EnhanceReference();
  auto photo = Photo(40, 30);
  // Blue the same everywhere: its responses are all equal and it keeps its values.
  auto flatBlue = pixtest::RgbBitmap(40, 30, [](int32_t x, int32_t y) {
    return TRGB{77, uint8_t(60 + x * 3), uint8_t(90 + (x * y) % 50)};
  });
  auto strip = Photo(40, 2, 6), wide = Photo(120, 40, 7);
  // The reduction factor is the width divided by sub in whole numbers: 40 / 12 = 3 turns 40 x 30
  // into 13 x 10, while 40 / 64 = 0 means no reduction.
  struct Case {
    TIEBitmap* img;
    int32_t sub, slope, cut, neighbour;
  } cases[] = {
      {photo.get(), 12, 20, 25, 2},  // factor 3: 13 x 10
      {photo.get(), 7, 45, 100, 1},  // factor 5: 8 x 6
      {photo.get(), 40, 20, 25, 2},  // the image itself
      {photo.get(), 64, 30, 50, 0},  // above the width: the image itself, a window one column wide
      {flatBlue.get(), 10, 20, 25, 2},
      {strip.get(), 4, 20, 25, 2},   // factor 10 on two rows: the reduced image keeps one row
      {wide.get(), 10, 20, 25, 1},   // factor 12: the pixels of a window share one table
  };
  std::vector<size_t> jobs;
  for (const Case& c : cases)
    jobs.push_back(ref.Queue("ace", RawOf(*c.img),
                             std::to_string(c.sub) + " " + std::to_string(c.slope) + " " + std::to_string(c.cut) +
                                 " " + std::to_string(c.neighbour)));
  ASSERT_TRUE(ref.Run());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto b = Copy(*c.img);
    _IEAutoVevozAdhance1(b.get(), c.sub, c.slope, c.cut, c.neighbour, nullptr, nullptr);
    // No difference at all is allowed here, where the retinex test grants one level. The check
    // after it rules out a case in which the routine and the reference both leave the image alone.
    EXPECT_EQ(MaxDifference(RawOf(*b), ref.Result(jobs[i])), 0) << "case " << i;
    EXPECT_NE(RawOf(*b).px, RawOf(*c.img).px) << "case " << i;
  }
}

// Each photo row spoils one argument and keeps the others valid, so a failure points to that
// argument. The flat and grey images come with good arguments, which leaves the picture itself as
// the reason for no change.
TEST(AutoEnhanceACE, NothingToStretchOrABadSizeChangesNothing) {
  auto flat = Flat24(30, 20, TRGB{40, 120, 200});
  auto photo = Photo(30, 20);
  auto grey = Noise(30, 20, ie8g, 4);
  struct Case {
    TIEBitmap* img;
    int32_t sub, slope, cut;
  } cases[] = {
      {flat.get(), 10, 20, 25},  // one colour: every response 0
      {photo.get(), 10, 20, 0},  // Cut 0: every response limited to 0
      {photo.get(), 10, 0, 25},  // Slope 0 likewise
      {photo.get(), 0, 20, 25},  // the factor would divide by zero
      {photo.get(), -5, 20, 25},
      {grey.get(), 10, 20, 25},  // not ie24RGB
  };
  for (const Case& c : cases) {
    auto b = Copy(*c.img);
    _IEAutoVevozAdhance1(b.get(), c.sub, c.slope, c.cut, 2, nullptr, nullptr);
    EXPECT_EQ(RawOf(*b).px, RawOf(*c.img).px) << c.sub << " " << c.slope << " " << c.cut;
  }
}

// The list has one entry more than count, except that count 0 gives an empty one. The extra entry
// is 0 for counts 2 and 4, but with count 1 it holds ScaleHigh, as half and whole ScaleHigh are
// both set. ScaleHigh 18 keeps the powers whole: 18 - 2 = 16, and 16^(i / 4) runs 1, 2, 4, 8.
TEST(Retinex, ScalesFollowTheCurve) {
  struct Case {
    int32_t count, curve, high;
    std::vector<double> want;
  } cases[] = {
      {1, 0, 10, {5, 10}},
      {2, 0, 10, {5, 10, 0}},
      {4, 3, 8, {4, 8, 0, 0, 0}},                 // an unknown curve: the first two only
      {4, 2, 8, {2, 4, 6, 8, 0}},
      {4, 0, 18, {3, 4, 6, 10, 0}},               // 2 + 16^(i / 4)
      {4, 1, 18, {17, 16, 14, 10, 0}},            // 18 - 16^(i / 4)
      {0, 0, 18, {}},
  };
  for (const Case& c : cases) {
    const std::vector<double> s = IERetinexScales(c.count, c.curve, c.high);
    ASSERT_EQ(s.size(), c.want.size()) << c.count << " " << c.curve;
    for (size_t i = 0; i < s.size(); ++i)
      EXPECT_NEAR(s[i], c.want[i], 1e-9) << c.count << " " << c.curve << " scale " << i;
  }
}

TEST(Retinex, EqualsTheReference) {
  TReference ref = EnhanceReference();
  auto photo = Photo(40, 30);
  // Lines shorter than three values keep mirroring.
  auto thin = Photo(2, 7, 9), row = Photo(7, 1, 10), dot = Photo(1, 1, 11), column = Photo(1, 5, 12);
  struct Case {
    TIEBitmap* img;
    int32_t count, curve;
    double variance;
    int32_t high;
    bool lum;
  } cases[] = {
      {photo.get(), 1, 0, 1.5, 15, false},  // ScaleHigh / 2
      {photo.get(), 2, 0, 1.2, 15, false},  // ScaleHigh / 2, ScaleHigh
      {photo.get(), 3, 0, 2.0, 20, false},
      {photo.get(), 4, 1, 1.5, 12, true},
      {photo.get(), 5, 2, 1.0, 10, false},
      {photo.get(), 4, 3, 2.0, 8, false},   // ScaleHigh / 2, ScaleHigh, 0, 0
      {photo.get(), 2, 2, 0.0, 10, false},  // the steep ramp at the mean
      {thin.get(), 3, 2, 1.5, 10, false},
      {row.get(), 3, 2, 1.5, 10, true},
      {dot.get(), 2, 2, 1.5, 6, false},
      {column.get(), 1, 0, 1.5, 6, false},
  };
  std::vector<size_t> jobs;
  // The text must stay in the script's order, with the variance before ScaleHigh and the luminance
  // flag last; the routine called below takes the flag, ScaleHigh and then the variance.
  // std::to_string writes six decimals, enough for these variances.
  for (const Case& c : cases)
    jobs.push_back(ref.Queue("retinex", RawOf(*c.img),
                             std::to_string(c.count) + " " + std::to_string(c.curve) + " " +
                                 std::to_string(c.variance) + " " + std::to_string(c.high) + " " + (c.lum ? "1" : "0")));
  ASSERT_TRUE(ref.Run());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    auto b = Copy(*c.img);
    _IEAutoVevozAdhance2(b.get(), c.count, c.curve, nullptr, nullptr, c.lum, c.high, float(c.variance));
    EXPECT_LE(MaxDifference(RawOf(*b), ref.Result(jobs[i])), 1) << "case " << i;
  }
}

// The two rows with count 3 have a ScaleHigh too small for the power curves, whose base is
// ScaleHigh - 2: 2 gives 0 and 0 gives -2. The last row has count 1, where half and whole
// ScaleHigh would be the negative scales -2 and -4.
TEST(Retinex, BadArgumentsChangeNothing) {
  auto photo = Photo(20, 15);
  struct Case {
    int32_t count, curve, high;
  } cases[] = {{0, 2, 10}, {-3, 2, 10}, {3, 0, 2}, {3, 1, 0}, {1, 0, -4}};
  for (const Case& c : cases) {
    auto b = Copy(*photo);
    _IEAutoVevozAdhance2(b.get(), c.count, c.curve, nullptr, nullptr, false, c.high, 1.5f);
    EXPECT_EQ(RawOf(*b).px, RawOf(*photo).px) << c.count << " " << c.curve << " " << c.high;
  }
}

TEST(Retinex, LuminanceKeepsTheChroma) {
  TReference ref = EnhanceReference();
  auto photo = Photo(40, 30, 21);
  auto b = Copy(*photo);
  _IEAutoVevozAdhance2(b.get(), 3, 2, nullptr, nullptr, true, 12, 2.0f);
  // The chroma kept is the JFIF one cut toward zero; Pillow rounds the result's.
  const size_t before = ref.Queue("jfif", RawOf(*photo)), after = ref.Queue("ycbcr", RawOf(*b));
  ASSERT_TRUE(ref.Run());
  const TRaw was = ref.Result(before), now = ref.Result(after), out = RawOf(*b);
  int compared = 0;
  for (int32_t y = 0; y < out.h; ++y)
    for (int32_t x = 0; x < out.w; ++x) {
      // A channel cut at 0 or 255 cannot carry the chroma.
      bool clipped = false;
      for (int32_t c = 0; c < 3; ++c)
        clipped = clipped || out.At(x, y, c) == 0 || out.At(x, y, c) == 255;
      if (clipped) continue;
      ++compared;
      // Channel 0 is the luminance, which is meant to change, so the comparison starts at 1. One
      // level of slack covers chroma that was truncated on one side and rounded on the other.
      for (int32_t c = 1; c < 3; ++c)
        EXPECT_LE(std::abs(int(now.At(x, y, c)) - int(was.At(x, y, c))), 1) << x << "," << y << " channel " << c;
    }
  // Without this a result clipped nearly everywhere would skip its pixels and pass with almost
  // nothing compared.
  EXPECT_GT(compared, out.w * out.h / 2);
  EXPECT_NE(out.px, RawOf(*photo).px);
}

// The recursive filters only approximate a true Gaussian, so inside the margin they are held to
// loose limits: under 3 levels at the worst pixel and under 0.75 on average.
TEST(RecursiveGaussian, BothFiltersLooselyEqualGaussianFilter) {
  TReference ref = EnhanceReference();
  auto grey = Noise(64, 48, ie8g, 8);
  _IEGaussianBlur(grey.get(), nullptr, nullptr, 1.0); // noise with some structure
  const TRaw raw = RawOf(*grey);
  std::vector<float> plane(raw.px.begin(), raw.px.end());
  struct Case {
    bool triggs;
    double sigma;
  } cases[] = {{false, 2.0}, {false, 5.0}, {true, 1.5}, {true, 3.0}, {true, 6.0}};
  std::vector<size_t> jobs;
  for (const Case& c : cases)
    jobs.push_back(ref.Queue("gauss", raw, std::to_string(c.sigma)));
  ASSERT_TRUE(ref.Run());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::vector<float> out(plane.size());
    // Each filter is paired with its own coefficient function; the two sets are not
    // interchangeable here.
    if (c.triggs)
      IETriggsSdikaBlur(plane.data(), out.data(), raw.w, raw.h, IEYoungVanVlietGinkelCoefs(c.sigma), 0);
    else
      IEYoungVanVlietBlur(plane.data(), out.data(), raw.w, raw.h, IEYoungVanVlietCoefs(c.sigma));
    const std::vector<float> want = FloatsOf(ref.ResultBytes(jobs[i]));
    ASSERT_EQ(want.size(), out.size());
    // Away from the ends, where the end conditions differ.
    const int32_t m = int32_t(std::ceil(3 * c.sigma));
    double worst = 0, sum = 0;
    int32_t n = 0;
    // The margin has to leave some pixels, or n stays 0 and the mean is undefined. Sigma 6 gives a
    // margin of 18 and leaves 28 x 12 of the 64 x 48 plane, but sigma 8 would give 24 and leave no
    // row.
    for (int32_t y = m; y < raw.h - m; ++y)
      for (int32_t x = m; x < raw.w - m; ++x, ++n) {
        const double d = std::fabs(out[y * raw.w + x] - want[y * raw.w + x]);
        worst = std::max(worst, d);
        sum += d;
      }
    const char* name = c.triggs ? "Triggs-Sdika" : "Young-van Vliet";
    EXPECT_LT(worst, 3.0) << name << " sigma " << c.sigma;
    EXPECT_LT(sum / n, 0.75) << name << " sigma " << c.sigma;
  }
}

TEST(ToneMapping, InvalidGammaRaisesBeforeAnyChange) {
  auto photo = Photo(20, 15);
  // NaN is false in every ordered comparison, so a check written only as Gamma <= 0 would let it
  // through.
  for (double gamma : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    auto b = Copy(*photo);
    try {
      _IEAutoVevozAdhance3(b.get(), 100, nullptr, nullptr, gamma);
      ADD_FAILURE() << "no exception for Gamma " << gamma;
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "Invalid Gamma value");
    }
    EXPECT_EQ(RawOf(*b).px, RawOf(*photo).px);
  }
  // In the component the undo entry is saved first.
  TObject owner;
  // Declared after owner, so it is destroyed first and its owner outlives it.
  TVevozAdProc proc(&owner);
  auto b = Copy(*photo);
  proc.SetAttachedIEBitmap(b.get());
  // The method takes Gamma first and saturation second, the reverse of _IEAutoVevozAdhance3, so
  // this is Gamma 0 with saturation 100. The undo entry stays even though the call throws.
  EXPECT_THROW(proc.AutoVevozAdhance3(0, 100), EIEException);
  EXPECT_EQ(proc.UndoCount(), 1);
  EXPECT_EQ(RawOf(*b).px, RawOf(*photo).px);
}

TEST(ToneMapping, KeepsSizeAndAlphaAndSaturationZeroGivesGrey) {
  // Dark at the left, bright at the right, with colour.
  auto photo = pixtest::RgbBitmap(48, 32, [](int32_t x, int32_t y) {
    // v runs from 10 to 245, so red would reach 265 at the right and needs its limit. Pixel (2,
    // 16), read at the end as the shadow sample, has green 20.
    const int v = 10 + x * 5;
    return TRGB{uint8_t(std::min(255, v / 2 + y)), uint8_t(std::min(255, v)), uint8_t(std::min(255, v + 20))};
  });
  photo->AlphaChannel();
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 48; ++x)
      static_cast<uint8_t*>(photo->AlphaChannel()->GetScanLine(y))[x] = uint8_t((x * 7 + y * 3) & 255);
  auto alphaBefore = RawOf(*photo->AlphaChannel());
  for (int32_t saturation : {100, 0}) {
    auto b = Copy(*photo);
    _IEAutoVevozAdhance3(b.get(), saturation, nullptr, nullptr, 0.8);
    ASSERT_EQ(b->Width(), 48);
    ASSERT_EQ(b->Height(), 32);
    ASSERT_NE(b->AlphaChannelOpt(), nullptr);
    EXPECT_EQ(RawOf(*b->AlphaChannel()).px, alphaBefore.px);
    EXPECT_NE(RawOf(*b).px, RawOf(*photo).px);
    // Stays true only if each pixel has equal channels. At saturation 100 one coloured pixel
    // satisfies the check below the loop; at 0 a single one fails it.
    bool grey = true;
    for (int32_t y = 0; y < 32; ++y)
      for (int32_t x = 0; x < 48; ++x) {
        const TRGB c = At24(*b, x, y);
        grey = grey && c.r == c.g && c.g == c.b;
      }
    EXPECT_EQ(grey, saturation == 0);
    // The shadows come up.
    EXPECT_GT(int(At24(*b, 2, 16).g), int(At24(*photo, 2, 16).g)) << saturation;
  }
}

TEST(AutoEnhance, MethodsRunInTheFrameWithTheirUndoEntries) {
  auto photo = Photo(40, 30);
  TObject owner;
  TVevozAdProc proc(&owner);
  // The limit has to be at least 3, or the entries of the three calls below could not all be kept.
  proc.SetUndoLimit(5);
  auto b = Copy(*photo);
  proc.SetAttachedIEBitmap(b.get());
  proc.AutoVevozAdhance1(12, 20, 25, 2);
  proc.AutoVevozAdhance2(3, 2, 1.5, 10, false);
  proc.AutoVevozAdhance3(0.35, 80);
  for (int32_t i = 0; i < 3; ++i) {
    TIEUndoSource source;
    int32_t op = 0, index = 0;
    std::string caption;
    proc.GetUndoInfo(i, source, op, caption, index);
    // The expected codes fall as the index rises: 12, 11 and 10 for entries 0, 1 and 2.
    EXPECT_EQ(op, 12 - i);
    EXPECT_EQ(caption, "Auto-Enhance");
  }
  // Under a rectangle selection only the rectangle changes, enhanced as an image of its own.
  auto sel = Copy(*photo);
  auto part = std::make_unique<TIEBitmap>(20, 10, ie24RGB);
  photo->CopyRectTo(part.get(), 10, 5, 0, 0, 20, 10, false);
  // The expected pixels come from running the cut-out alone, so an implementation that took its
  // statistics from the whole photo would show up inside the rectangle. The arguments match the
  // component call below, which takes them in the order variance, ScaleHigh, flag.
  _IEAutoVevozAdhance2(part.get(), 3, 2, nullptr, nullptr, false, 10, 1.5f);
  auto single = TVevozAdProc::CreateFromBitmap(sel.get());
  single->SetSelected(true);
  // Right and Bottom are exclusive here: 10 to 30 by 5 to 15 is 20 x 10, the size and position of
  // the cut-out.
  single->SetSelectedRect(TRect{10, 5, 30, 15});
  single->AutoVevozAdhance2(3, 2, 1.5, 10, false);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x < 30 && y >= 5 && y < 15;
      const TRGB want = inside ? At24(*part, x - 10, y - 5) : At24(*photo, x, y);
      ASSERT_TRUE(SameRGB(At24(*sel, x, y), want)) << x << "," << y;
    }
}
