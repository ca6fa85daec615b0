// RGB and CMYK by formula and through the built-in profiles (checked against Little CMS's own
// transicc on the same values), weighted rows, the default row converter and its wiring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "core/color_helpers.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using namespace pixtest;

// Keeps the settings these tests change and puts them back.
class ColorConvert : public ::testing::Test {
protected:
  // Runs before each test body. A derived fixture that overrides it has to call it first, because
  // s is null until then.
  void SetUp() override {
    s = GetGlobalSettings();
    useProfile = s->UseCMYKProfile();
    enableCMS = s->EnableCMS();
    wr = s->RedToGrayCoef();
    wg = s->GreenToGrayCoef();
    wb = s->BlueToGrayCoef();
  }
  // GoogleTest calls this even when an ASSERT has ended the test body early, so a failing test
  // doesn't leave its settings behind for the tests that follow.
  void TearDown() override {
    s->SetUseCMYKProfile(useProfile);
    s->SetEnableCMS(enableCMS);
    s->SetRedToGrayCoef(wr);
    s->SetGreenToGrayCoef(wg);
    s->SetBlueToGrayCoef(wb);
  }
  TIEGlobalSettings* s = nullptr;
  bool useProfile = true, enableCMS = false;
  int32_t wr = 0, wg = 0, wb = 0;
};

// Prints red first, while the brace initialisers in the tables hold blue first: {0, 64, 128} shows
// up in a failure message as (128, 64, 0).
std::string RGBText(TRGB p) {
  return "(" + std::to_string(p.r) + ", " + std::to_string(p.g) + ", " + std::to_string(p.b) + ")";
}

// ---- Formulas ----

TEST_F(ColorConvert, FormulaRGBToCMYKTable) {
  s->SetUseCMYKProfile(false);
  struct Case {
    TRGB rgb;
    TCMYK cmyk;
  };
  // The stored bytes are inverted ink, so 255 means none. K takes the largest of r, g and b, and
  // the other channels are scaled by it. For {10, 20, 30}, r is 30, so k = 30, c = 30 * 255 / 30 =
  // 255, m = 20 * 255 / 30 = 170 and y = 10 * 255 / 30 = 85. Division truncates: 64 * 255 / 128 =
  // 127.5 gives 127. Black has a largest value of 0, which cannot be a divisor, and its expected
  // colour channels are 255.
  const Case cases[] = {
      {{0, 0, 0}, {255, 255, 255, 0}},         // black: no colour ink, full black
      {{255, 255, 255}, {255, 255, 255, 255}}, // white: no ink at all
      {{0, 64, 128}, {255, 127, 0, 128}},      // r 128, g 64, b 0 (TRGB holds b, g, r)
      {{10, 20, 30}, {255, 170, 85, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(RGBText(c.rgb));
    EXPECT_EQ(IERGBToCMYK(c.rgb), c.cmyk);
    // The row function is run on a single pixel and has to agree with the pixel function, so each
    // table entry covers both.
    TCMYK row{};
    IERGBToCMYKRow(&c.rgb, &row, 1);
    EXPECT_EQ(row, c.cmyk);
  }
}

TEST_F(ColorConvert, FormulaCMYKToRGBTable) {
  s->SetUseCMYKProfile(false);
  struct Case {
    TCMYK cmyk;
    TRGB rgb;
  };
  // Each colour channel is multiplied by k and divided by 255. In the last entry r = 100 * 254 /
  // 255 = 99.6, stored as 99, and g = 150 * 254 / 255 = 149.4, stored as 149. The result lists b,
  // g, r, so the yellow byte decides the first number.
  const Case cases[] = {
      {{255, 255, 255, 128}, {128, 128, 128}},
      {{0, 255, 255, 255}, {255, 255, 0}}, // r 0, g 255, b 255
      {{255, 255, 255, 0}, {0, 0, 0}},
      {{100, 150, 200, 254}, {199, 149, 99}}, // div truncates: 200 * 254 / 255 = 199.2
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IECMYKToRGB(c.cmyk), c.rgb) << RGBText(c.rgb);
    TRGB row{};
    IECMYKToRGBRow(&c.cmyk, &row, 1);
    EXPECT_EQ(row, c.rgb) << RGBText(c.rgb);
  }
}

// d + floor((v - d) * w / 262144): floor, not truncation, when the value moves down.
TEST_F(ColorConvert, WeightedRowsBlendTowardTheConvertedValue) {
  s->SetUseCMYKProfile(false);
  // By the formula, all zeros convert to black and all 255 to white, so the converted values being
  // blended in are 0, 0, 255 and 0.
  const TCMYK src[4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {255, 255, 255, 255}, {0, 0, 0, 0}};
  TRGB dst[4] = {{200, 100, 7}, {255, 255, 255}, {0, 0, 0}, {10, 10, 10}};
  // 262144 is 2 to the power of 18 and stands for full weight; 131072 is half of it.
  const int32_t weights[4] = {0, 1, 262144, 131072};
  IECMYKToRGBRow(src, dst, 4, weights);
  EXPECT_EQ(dst[0], (TRGB{200, 100, 7}));   // weight 0 leaves the destination
  // The smallest weight already moves the value by one, because -255 / 262144 is just below zero
  // and floors to -1. Truncation would give 0 and leave 255.
  EXPECT_EQ(dst[1], (TRGB{254, 254, 254})); // 255 + floor(-255 / 262144)
  EXPECT_EQ(dst[2], (TRGB{255, 255, 255})); // full weight: the converted value
  // Half weight: 10 + (0 - 10) * 131072 / 262144 = 5.
  EXPECT_EQ(dst[3], (TRGB{5, 5, 5}));

  // The profile path blends the same way.
  s->SetUseCMYKProfile(true);
  ASSERT_TRUE(IEInitCMYKTransforms());
  TRGB keep[2] = {{1, 2, 3}, {0, 0, 0}};
  const int32_t w2[2] = {0, 262144};
  // Starts at the white source pixel. Its weight of 0 has to keep {1, 2, 3}, while the second
  // pixel, src[3], is taken at full weight and so must equal the unweighted conversion.
  IECMYKToRGBRow(src + 2, keep, 2, w2);
  EXPECT_EQ(keep[0], (TRGB{1, 2, 3}));
  EXPECT_EQ(keep[1], IECMYKToRGB(src[3]));
}

// ---- Through the profiles, against Little CMS's own calculator ----

class ProfilesVsTransicc : public ColorConvert {
protected:
  // The base SetUp comes first so that the settings are saved before anything here can fail. A
  // failed ASSERT in SetUp makes GoogleTest skip the test body, but the inherited TearDown still
  // runs.
  void SetUp() override {
    ColorConvert::SetUp();
    ASSERT_TRUE(dir.Ok());
    TIEICC cmyk, srgb;
    cmyk.Assign_CMYKProfile();
    srgb.Assign_sRGBProfile();
    ASSERT_TRUE(cmyk.IsValid());
    ASSERT_TRUE(srgb.IsValid());
    cmykFile = dir.File("cmyk.icc");
    srgbFile = dir.File("srgb.icc");
    // The raw bytes of the built-in profiles go to disk because transicc reads its profiles from
    // files, which lets both sides work from the same profile data.
    ASSERT_TRUE(WriteFileBytes(cmykFile, cmyk.Raw(), size_t(cmyk.RawLength())));
    ASSERT_TRUE(WriteFileBytes(srgbFile, srgb.Raw(), size_t(srgb.RawLength())));
  }
  // transicc, perceptual, terse: one line of numbers per colour.
  std::vector<std::vector<double>> Transicc(const std::string& from, const std::string& to,
                                            const std::string& in) {
    // EXPECT is used here because ASSERT only compiles in functions that return void. If the tool
    // is missing or fails, the callers stop at their own check of the row count.
    EXPECT_TRUE(ToolAvailable("transicc", "liblcms2-utils"));
    const TToolResult r = RunTool({"transicc", "-n", "-t0", "-i" + from, "-o" + to}, {in});
    EXPECT_TRUE(Succeeded(r));
    std::vector<std::vector<double>> rows;
    std::istringstream lines(r.Out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream v(line);
      std::vector<double> row;
      // Extraction stops at the first thing that is not a number, so a blank line or one that
      // starts with text yields an empty row, which is then dropped. The rows that remain line up
      // with the input colours by index.
      for (double d; v >> d;)
        row.push_back(d);
      if (!row.empty()) rows.push_back(row);
    }
    return rows;
  }
  TTempDir dir{"pixmora-cc"};
  std::string cmykFile, srgbFile;
};

// The colours cover the corners, the greys and a few mixtures.
const TCMYK kCMYKSamples[] = {
    {255, 255, 255, 255}, {0, 255, 255, 255},  {255, 0, 255, 255}, {255, 255, 0, 255},  {255, 255, 255, 0},
    {0, 0, 0, 0},         {128, 200, 60, 220}, {30, 90, 150, 210}, {240, 10, 128, 128}, {200, 200, 200, 180}};
// Blue comes first here too, so {0, 0, 255} is pure red and {255, 0, 0} pure blue.
const TRGB kRGBSamples[] = {{255, 255, 255}, {0, 0, 0},      {0, 0, 255},   {0, 255, 0},    {255, 0, 0},
                            {128, 128, 128}, {40, 120, 200}, {200, 30, 90}, {10, 250, 130}, {64, 64, 192}};

TEST_F(ProfilesVsTransicc, CMYKToRGBMatchesLittleCMS) {
  s->SetUseCMYKProfile(true);
  ASSERT_TRUE(IEInitCMYKTransforms());
  std::string in;
  for (const TCMYK& c : kCMYKSamples) {
    // Stored bytes are 255 minus the ink; transicc takes ink percentages.
    char line[128];
    // Dividing by 2.55 maps 0..255 to 0..100 percent: a stored 128 is (255 - 128) / 2.55 =
    // 49.803922 percent ink. Six decimals keep the rounding of the text far below the tolerance of
    // one step used later.
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f %.6f\n", (255 - c.c) / 2.55, (255 - c.m) / 2.55,
                  (255 - c.y) / 2.55, (255 - c.k) / 2.55);
    in += line;
  }
  const auto ref = Transicc(cmykFile, srgbFile, in);
  // Has to be fatal: the loop below uses the same index for ref, the samples and the row buffer.
  ASSERT_EQ(ref.size(), std::size(kCMYKSamples));
  TRGB row[std::size(kCMYKSamples)];
  IECMYKToRGBRow(kCMYKSamples, row, int64_t(std::size(kCMYKSamples)));
  for (size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(ref[i].size(), 3u);
    const TRGB p = IECMYKToRGB(kCMYKSamples[i]);
    SCOPED_TRACE("sample " + std::to_string(i) + " gives " + RGBText(p));
    EXPECT_EQ(row[i], p); // the row and the pixel take the same transform
    // The reference is a floating-point number, so it is clamped to what a byte can hold before
    // comparing. The tolerance of 1 leaves room for rounding to whole bytes.
    EXPECT_NEAR(p.r, std::clamp(ref[i][0], 0.0, 255.0), 1.0);
    EXPECT_NEAR(p.g, std::clamp(ref[i][1], 0.0, 255.0), 1.0);
    EXPECT_NEAR(p.b, std::clamp(ref[i][2], 0.0, 255.0), 1.0);
  }
}

TEST_F(ProfilesVsTransicc, RGBToCMYKMatchesLittleCMS) {
  s->SetUseCMYKProfile(true);
  ASSERT_TRUE(IEInitCMYKTransforms());
  std::string in;
  // The channels are written by name in r, g, b order, which transicc expects for an RGB profile;
  // the order in memory is the reverse.
  for (const TRGB& p : kRGBSamples)
    in += std::to_string(p.r) + " " + std::to_string(p.g) + " " + std::to_string(p.b) + "\n";
  const auto ref = Transicc(srgbFile, cmykFile, in);
  ASSERT_EQ(ref.size(), std::size(kRGBSamples));
  TCMYK row[std::size(kRGBSamples)];
  IERGBToCMYKRow(kRGBSamples, row, int64_t(std::size(kRGBSamples)));
  for (size_t i = 0; i < ref.size(); ++i) {
    ASSERT_EQ(ref[i].size(), 4u);
    const TCMYK c = IERGBToCMYK(kRGBSamples[i]);
    SCOPED_TRACE("sample " + RGBText(kRGBSamples[i]));
    EXPECT_EQ(row[i], c);
    // Puts the channels in the order of transicc's output columns, so that one index serves both.
    const uint8_t got[4] = {c.c, c.m, c.y, c.k};
    // Reverses the percentage mapping: 0 percent ink gives 255, and 100 percent gives 255 - 100 *
    // 2.55 = 0.
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(got[ch], 255.0 - std::clamp(ref[i][ch], 0.0, 100.0) * 2.55, 1.0) << "channel " << ch;
  }
}

TEST_F(ColorConvert, TurningTheProfileOffUsesTheFormulas) {
  s->SetUseCMYKProfile(true);
  ASSERT_TRUE(IEInitCMYKTransforms());
  const TRGB red{0, 0, 255};
  const TCMYK viaProfile = IERGBToCMYK(red);
  EXPECT_NE(viaProfile, (TCMYK{0, 255, 255, 255})); // the press cannot print pure formula red
  s->SetUseCMYKProfile(false);
  // By the formula, red has k = 255 and c = 255, while g and b of 0 give full magenta and yellow
  // ink, stored as 0. These values convert back without any rounding loss.
  EXPECT_EQ(IERGBToCMYK(red), (TCMYK{255, 0, 0, 255}));
  EXPECT_EQ(IECMYKToRGB(TCMYK{255, 0, 0, 255}), red);
  s->SetUseCMYKProfile(true);
  // There is no second call to IEInitCMYKTransforms here, so switching the setting back on has to
  // be enough to get the earlier result again.
  EXPECT_EQ(IERGBToCMYK(red), viaProfile); // the profiles were kept
}

// The first use may come from several threads at once: the profiles are made exactly once. Runs
// in a fresh process so that this really is the first use.
TEST(ColorConvertDeathTest, FirstUseFromManyThreadsMakesTheProfilesOnce) {
  // The threadsafe style starts the test program anew for the child and runs just this test in it.
  // A plain fork would inherit any profiles that earlier tests had already made in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 only if the transforms are available and all eight
  // threads got the same colour. The results vector has its full size before the first thread
  // starts and each thread writes its own element, so no lock is needed; they are read only after
  // every join.
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        std::vector<TCMYK> results(8);
        for (int i = 0; i < 8; ++i)
          threads.emplace_back([&results, i] { results[size_t(i)] = IERGBToCMYK(TRGB{40, 120, 200}); });
        for (auto& t : threads)
          t.join();
        bool same = IEInitCMYKTransforms();
        for (const TCMYK& c : results)
          same = same && c == results[0];
        std::exit(same ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ColorConvert, RowICCUsesTheOwnersTransformOrTheFormula) {
  TIEICC cmyk, srgb;
  cmyk.Assign_CMYKProfile();
  srgb.Assign_sRGBProfile();
  const TCMYK src[2] = {{128, 200, 60, 220}, {0, 255, 255, 255}};
  TRGB viaOwner[2], viaFormula[2];
  // The profile is assigned but has no transform, and the call is expected to fall back instead of
  // building one. Full cyan ink then gives r = 0 and g = b = 255.
  IECMYKToRGBRowICC(src, viaFormula, 2, &cmyk); // no transform yet: formula
  EXPECT_EQ(viaFormula[1], (TRGB{255, 255, 0}));
  // Uses the same destination profile, formats and trailing arguments as the Transform call below,
  // so that both results describe the same conversion.
  ASSERT_TRUE(cmyk.InitTransform(&srgb, iecmsCMYK, iecmsBGR, 0, 0));
  IECMYKToRGBRowICC(src, viaOwner, 2, &cmyk);
  TRGB expect[2];
  ASSERT_TRUE(cmyk.Transform(&srgb, iecmsCMYK, iecmsBGR, 0, 0, src, expect, 2));
  EXPECT_EQ(viaOwner[0], expect[0]);
  EXPECT_EQ(viaOwner[1], expect[1]);
}

// ---- The default row converter ----

TEST_F(ColorConvert, DefaultConvertColorIsTheSettingsConverter) {
  EXPECT_EQ(GetGlobalSettings()->ConvertColorFunction(), &DefaultConvertColor);
}

TEST_F(ColorConvert, DefaultConvertColorPairsTable) {
  // The expected CMYK values in the table are formula results, so the profile path has to be off.
  // The grey weights are set explicitly and add up to 100, which lets white reach 255.
  s->SetUseCMYKProfile(false);
  s->SetRedToGrayCoef(21);
  s->SetGreenToGrayCoef(71);
  s->SetBlueToGrayCoef(8);
  // Copies the 16-bit values in the byte order of the machine, which is how the plain 16-bit
  // formats are read. The big-endian RGB48 case spells out its bytes instead.
  auto words = [](std::initializer_list<uint16_t> w) {
    std::vector<uint8_t> b(w.size() * 2);
    std::memcpy(b.data(), std::data(w), b.size());
    return b;
  };
  struct Case {
    const char* name;
    TIECMSColorSpace in, out;
    std::vector<uint8_t> input, expect;
  };
  // The grey 8 entry works out as (4200 + 10650 + 800) / 100 = 156. Grey 16 carries the 8-bit grey
  // in its high byte, so white becomes 0xFF00, not 0xFFFF. RGB48 keeps the high byte of each word:
  // 0x1234 becomes 0x12. CMYK6 holds ink directly, so 255 is full ink there, and the two trailing
  // 9s have no effect on the result.
  const Case cases[] = {
      {"RGB to BGR swaps", iecmsRGB, iecmsBGR, {10, 20, 30}, {30, 20, 10}},
      {"BGR copies", iecmsBGR, iecmsBGR, {1, 2, 3}, {1, 2, 3}},
      {"BGR to CMYK", iecmsBGR, iecmsCMYK, {0, 64, 128}, {255, 127, 0, 128}},
      {"BGR to gray 8", iecmsBGR, iecmsGray8, {100, 150, 200}, {(200 * 21 + 150 * 71 + 100 * 8) / 100}},
      {"BGR to gray 16", iecmsBGR, iecmsGray16, {255, 255, 255}, words({0xFF00})},
      {"CMYK to BGR", iecmsCMYK, iecmsBGR, {255, 255, 255, 128}, {128, 128, 128}},
      {"CMYK6 to BGR", iecmsCMYK6, iecmsBGR, {255, 0, 0, 0, 9, 9}, {255, 255, 0}}, // full cyan ink
      {"gray 8 to BGR", iecmsGray8, iecmsBGR, {77}, {77, 77, 77}},
      {"gray 16 to BGR", iecmsGray16, iecmsBGR, words({0xFFFF}), {255, 255, 255}},
      {"RGB48 to BGR", iecmsRGB48, iecmsBGR, words({0x1234, 0x5678, 0x9ABC}), {0x9A, 0x56, 0x12}},
      {"RGB48 big-endian to BGR",
       iecmsRGB48_SE,
       iecmsBGR,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
       {0x9A, 0x56, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The filler value makes a byte that the converter fails to write show up in the comparison.
    std::vector<uint8_t> out(c.expect.size(), 0xEE);
    std::vector<uint8_t> input = c.input;
    DefaultConvertColor(input.data(), c.in, out.data(), c.out, 1, nullptr);
    EXPECT_EQ(out, c.expect);
    EXPECT_EQ(input, c.input); // the input row is left as it was
  }
}

TEST_F(ColorConvert, DefaultConvertColorRoutesLabAndYCbCrThroughTheColourHelpers) {
  const uint8_t bgr[9] = {0, 0, 255, 40, 120, 200, 255, 255, 255};
  uint8_t lab[9], back[9];
  DefaultConvertColor(bgr, iecmsBGR, lab, iecmsCIELab, 3, nullptr);
  DefaultConvertColor(lab, iecmsCIELab, back, iecmsBGR, 3, nullptr);
  for (int i = 0; i < 3; ++i) {
    TRGB p;
    // Copying three bytes at a time relies on TRGB and TCIELab being packed, with no padding after
    // the third byte.
    std::memcpy(&p, bgr + 3 * i, 3);
    const TCIELab expectLab = IERGBToCIELab(p);
    TCIELab gotLab;
    std::memcpy(&gotLab, lab + 3 * i, 3);
    EXPECT_EQ(gotLab, expectLab);
    TRGB gotBack;
    std::memcpy(&gotBack, back + 3 * i, 3);
    // Compared with the helper's result for the Lab value, not with the original pixel, since the
    // trip through 8-bit Lab may lose a little.
    EXPECT_EQ(gotBack, IECIELabToRGB(expectLab));
  }
  const uint8_t ycc[6] = {76, 84, 255, 200, 128, 128};
  uint8_t out[6];
  DefaultConvertColor(ycc, iecmsYCBCR, out, iecmsBGR, 2, nullptr);
  for (int i = 0; i < 2; ++i) {
    TRGB expect{};
    IEYCbCrToRGB(expect, ycc[3 * i], ycc[3 * i + 1], ycc[3 * i + 2]);
    TRGB got;
    std::memcpy(&got, out + 3 * i, 3);
    EXPECT_EQ(got, expect);
  }
}

TEST_F(ColorConvert, DefaultConvertColorWritesNothingForUnsupportedPairs) {
  const std::pair<TIECMSColorSpace, TIECMSColorSpace> pairs[] = {
      {iecmsRGB, iecmsGray8}, {iecmsGray8, iecmsCMYK}, {iecmsCMYK, iecmsCIELab}, {iecmsBGR, iecmsRGB48}};
  for (const auto& [in, out] : pairs) {
    // Eight bytes are enough for one pixel of the widest format listed, RGB48 with its six, in
    // both the input and the output buffer.
    const uint8_t input[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t output[8];
    // 0xAB does not occur in the input, so even a plain copy of the source bytes would be noticed.
    std::memset(output, 0xAB, sizeof output);
    DefaultConvertColor(input, in, output, out, 1, nullptr);
    for (uint8_t b : output)
      EXPECT_EQ(b, 0xAB) << in << " to " << out;
  }
}

TEST_F(ColorConvert, DefaultConvertColorConvertsInPlace) {
  uint8_t row[6] = {1, 2, 3, 4, 5, 6};
  // Red and blue trade places within the same three bytes, so both must be read before either is
  // written.
  DefaultConvertColor(row, iecmsRGB, row, iecmsBGR, 2, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(row, row + 6), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4}));
  s->SetUseCMYKProfile(false);
  // Four bytes shrink to three. Going forward, pixel i is written from offset 3 * i and read from
  // 4 * i, so the output never reaches input that is still to be read. Only the first six bytes
  // are results; the last two are not compared.
  uint8_t cmyk[8] = {255, 255, 255, 128, 0, 255, 255, 255};
  DefaultConvertColor(cmyk, iecmsCMYK, cmyk, iecmsBGR, 2, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 6), (std::vector<uint8_t>{128, 128, 128, 255, 255, 0}));
}

TEST_F(ColorConvert, GreyWeightsComeFromTheSettingsAndStayInAByte) {
  const uint8_t bgr[3] = {0, 0, 200};
  uint8_t g = 0;
  // Only red is weighted: 200 * 50 / 100 = 100.
  s->SetRedToGrayCoef(50);
  s->SetGreenToGrayCoef(0);
  s->SetBlueToGrayCoef(0);
  DefaultConvertColor(bgr, iecmsBGR, &g, iecmsGray8, 1, nullptr);
  EXPECT_EQ(g, 100);
  // 200 * 300 / 100 = 600, which would come out as 88 if it were cut to a byte.
  s->SetRedToGrayCoef(300); // weights that add up past 100 saturate instead of wrapping
  DefaultConvertColor(bgr, iecmsBGR, &g, iecmsGray8, 1, nullptr);
  EXPECT_EQ(g, 255);
}

// With EnableCMS the image's profile converts the row; otherwise, or once the profile was
// applied, the built-in conversion does.
TEST_F(ColorConvert, ProfilesConvertTheRowOnlyWhenEnabledAndNotYetApplied) {
  s->SetUseCMYKProfile(false);
  TIEICC input, output;
  input.Assign_CMYKProfile();
  output.Assign_sRGBProfile();
  const uint8_t cmyk[4] = {128, 200, 60, 220};
  uint8_t viaProfile[3], builtIn[3], got[3];
  // A separate profile object makes the reference, so input itself has not been used for a
  // conversion when the checks start.
  TIEICC ref;
  ref.Assign_CMYKProfile();
  ASSERT_TRUE(ref.Transform(&output, iecmsCMYK, iecmsBGR, 0, 0, cmyk, viaProfile, 1));
  DefaultConvertColor(cmyk, iecmsCMYK, builtIn, iecmsBGR, 1, nullptr);
  // The checks below tell the two paths apart by their bytes, so they would mean nothing if both
  // gave the same colour.
  ASSERT_NE(std::memcmp(viaProfile, builtIn, 3), 0);

  s->SetEnableCMS(false);
  IEConvertColorWithProfiles(cmyk, iecmsCMYK, got, iecmsBGR, 1, &input, nullptr, &output);
  EXPECT_EQ(std::memcmp(got, builtIn, 3), 0);

  s->SetEnableCMS(true);
  // The input profile is null and the CMYK profile is passed in the next position, so the default
  // takes over when the image has no profile of its own.
  IEConvertColorWithProfiles(cmyk, iecmsCMYK, got, iecmsBGR, 1, nullptr, &input,
                             &output); // the default profile
  EXPECT_EQ(std::memcmp(got, viaProfile, 3), 0);
  // A profile whose colour space does not suit the input is not used.
  IEConvertColorWithProfiles(cmyk, iecmsCMYK, got, iecmsBGR, 1, &output, nullptr, &output);
  EXPECT_EQ(std::memcmp(got, builtIn, 3), 0);

  // CMS is still on and this profile converted the row above, so it is the applied mark, with the
  // transform freed, that leads back to the built-in conversion.
  input.FreeTransform();
  input.SetApplied(true);
  IEConvertColorWithProfiles(cmyk, iecmsCMYK, got, iecmsBGR, 1, &input, nullptr, &output);
  EXPECT_EQ(std::memcmp(got, builtIn, 3), 0);
}

// DefaultConvertColor takes the profiles from the image parameters: the input profile, the
// output profile (sRGB unless set), and creates none of the others.
TEST_F(ColorConvert, DefaultConvertColorUsesTheImageParametersProfiles) {
  s->SetUseCMYKProfile(false);
  const uint8_t cmyk[4] = {128, 200, 60, 220};
  uint8_t viaProfile[3], builtIn[3], got[3];
  TIEICC ref, srgb;
  ref.Assign_CMYKProfile();
  srgb.Assign_sRGBProfile();
  ASSERT_TRUE(ref.Transform(&srgb, iecmsCMYK, iecmsBGR, 0, 0, cmyk, viaProfile, 1));
  DefaultConvertColor(cmyk, iecmsCMYK, builtIn, iecmsBGR, 1, nullptr);

  TIOParams params;
  s->SetEnableCMS(true);
  // CMS is on, but the parameters hold no input profile, so the row takes the built-in path. The
  // two checks after it confirm that looking for profiles did not create them, and they have to
  // come before InputICCProfile() is called.
  DefaultConvertColor(cmyk, iecmsCMYK, got, iecmsBGR, 1, &params);
  EXPECT_EQ(std::memcmp(got, builtIn, 3), 0);
  EXPECT_FALSE(params.InputICCProfile_Assigned());
  EXPECT_FALSE(params.DefaultICCProfile_Assigned());

  params.InputICCProfile()->Assign_CMYKProfile();
  DefaultConvertColor(cmyk, iecmsCMYK, got, iecmsBGR, 1, &params);
  // No output profile was set on params, yet the bytes match the reference made with sRGB as the
  // destination.
  EXPECT_EQ(std::memcmp(got, viaProfile, 3), 0);
  EXPECT_FALSE(params.DefaultICCProfile_Assigned());

  // The input profile stays assigned, so the setting alone switches the conversion back.
  s->SetEnableCMS(false);
  DefaultConvertColor(cmyk, iecmsCMYK, got, iecmsBGR, 1, &params);
  EXPECT_EQ(std::memcmp(got, builtIn, 3), 0);
}

} // namespace
