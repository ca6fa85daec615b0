// Image comparison: similarity and difference image, quality figures against NumPy and each
// channel's PSNR against ImageMagick's compare, subsampling, alpha over white, clipped areas, and
// the inputs that must give 0 or false without touching the outputs.
#include "processing/compare.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "rgb_pixels_test_support.h"

namespace {

using namespace pixtest;

using rgbtest::RgbNoise;

// Builds small bitmaps whose comparison result is known beforehand or comes from an outside tool,
// then checks the similarity, difference image, error figures and histogram distances against it.
// Flat and noise images go straight to the comparison calls; for a reference run the fixture first
// writes the same pixels to its temporary directory and the tool's printed numbers are parsed
// back. Similarity runs from 0 for black against white to 1 for equal pixels. Outputs that a call
// must not touch are filled beforehand with a marker value, -7 or 7, and checked for it
// afterwards.
std::unique_ptr<TIEBitmap> Flat(int32_t w, int32_t h, uint8_t v) {
  return RgbBitmap(w, h, [v](int32_t, int32_t) { return TRGB{v, v, v}; });
}

// The ten figures in the order of the call: psnr, mse, rmse, pae, mae (minimum, maximum each).
struct TFigures {
  // Even slots hold the minimum over the channels and the slot after each holds the maximum, so
  // slots 6 and 7 are pae. The array starts uninitialised: fill it first when a test must tell
  // written slots from untouched ones.
  std::array<double, 10> v;
  // A false result has two meanings in these tests: the images differ and v is filled, or the
  // input was refused and v is unchanged. Only the contents of v tell them apart.
  bool Run(TIEBitmap* a, TIEBitmap* b) {
    return _IEComputeImageEquality(a, b, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
  }
};

// The bytes come without row padding: a 6 x 4 grey image is expected to give exactly 24.
std::vector<uint8_t> DiffBytes(TIEBitmap& d) {
  return PixelBytes(d);
}

class Compare : public ::testing::Test {
protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test writes into a directory
  // that was not created.
  void SetUp() override { ASSERT_TRUE(fTemp.Ok()); }
  // The file has no header, so its reader must be told the width and height separately.
  std::string Raw(TIEBitmap& b, const std::string& name) {
    const std::string path = fTemp.Path() + "/" + name;
    const std::vector<uint8_t> bytes = PixelBytes(b);
    // The stream is a temporary that closes at the end of this statement, so the data is on disk
    // before a tool is given the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  // A binary PPM (r, g, b) for ImageMagick.
  std::string Ppm(TIEBitmap& b, const std::string& name) {
    const std::string path = fTemp.Path() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << b.Width() << " " << b.Height() << "\n255\n";
    for (int32_t y = 0; y < b.Height(); ++y)
      for (int32_t x = 0; x < b.Width(); ++x) {
        // The bitmap's rows hold b, g, r while PPM wants r, g, b; going through TRGB puts the
        // channels in order.
        const TRGB c = b.GetPixels_ie24RGB(x, y);
        f.put(char(c.r)).put(char(c.g)).put(char(c.b));
      }
    return path;
  }
  // GoogleTest makes a new fixture for each test, so file names need to differ only within one
  // test.
  TTempDir fTemp{"pixmora-compare"};
};

TEST_F(Compare, IdenticalImagesGiveOneAndZeroFigures) {
  auto a = RgbNoise(9, 6, 1), b = RgbNoise(9, 6, 1);
  EXPECT_DOUBLE_EQ(_IECompareWith(a.get(), b.get(), nullptr, false, 1.0), 1.0);
  TFigures f;
  // Without the marker, zeros left in the array by chance could pass for results. Psnr is expected
  // to be 0 as well, although its formula has no finite value for equal images.
  f.v.fill(-7);
  EXPECT_TRUE(f.Run(a.get(), b.get()));
  for (double v : f.v)
    EXPECT_EQ(v, 0.0);
}

TEST_F(Compare, BlackAgainstWhiteGivesZeroAndAFullDifference) {
  auto black = Flat(6, 4, 0), white = Flat(6, 4, 255);
  // Starting at 1 x 1 shows that the call itself gives the difference image the compared size.
  TIEBitmap diff(1, 1, ie8g);
  EXPECT_DOUBLE_EQ(_IECompareWith(black.get(), white.get(), &diff, false, 1.0), 0.0);
  ASSERT_EQ(diff.Width(), 6);
  ASSERT_EQ(diff.Height(), 4);
  EXPECT_EQ(DiffBytes(diff), std::vector<uint8_t>(24, 255));
  TFigures f;
  EXPECT_FALSE(f.Run(black.get(), white.get()));
  EXPECT_EQ(f.v[6], 255); // pae
  EXPECT_EQ(f.v[7], 255);
}

TEST_F(Compare, FiguresAndSimilarityEqualNumPy) {
  auto a = RgbNoise(37, 23, 2), b = RgbNoise(37, 23, 3);
  const TToolResult r = RunTool({ReferencePython(), std::string(PIXMORA_TESTS_DIR) + "/processing/reference/compare_ref.py",
                                 "37", "23", Raw(*a, "a.raw"), Raw(*b, "b.raw")});
  ASSERT_TRUE(Succeeded(r)) << "the reference needs python3-numpy";
  std::istringstream in(r.Out);
  // Per figure, the channels' values: mae, mse, rmse, psnr, pae.
  std::array<std::array<double, 3>, 5> ch{};
  // The script prints channel by channel with five figures each, while ch is indexed by figure
  // first, hence the swapped indices. The similarity follows as the last number.
  for (int c = 0; c < 3; ++c)
    for (int k = 0; k < 5; ++k)
      in >> ch[size_t(k)][size_t(c)];
  double similarity = 0;
  in >> similarity;
  TFigures f;
  EXPECT_FALSE(f.Run(a.get(), b.get()));
  // Each pair maps a figure's place in the script's output to its minimum slot in TFigures. For
  // example {3, 0} takes psnr, fourth in the script's order, to slots 0 and 1.
  const std::pair<int, int> order[] = {{3, 0}, {1, 2}, {2, 4}, {4, 6}, {0, 8}};
  for (auto [figure, slot] : order) {
    const auto& v = ch[size_t(figure)];
    EXPECT_NEAR(f.v[size_t(slot)], std::min({v[0], v[1], v[2]}), 1e-9) << "figure " << figure;
    EXPECT_NEAR(f.v[size_t(slot) + 1], std::max({v[0], v[1], v[2]}), 1e-9) << "figure " << figure;
  }
  EXPECT_NEAR(_IECompareWith(a.get(), b.get(), nullptr, false, 1.0), similarity, 1e-12);
}

TEST_F(Compare, EachChannelsPsnrEqualsImageMagick) {
  ASSERT_TRUE(ToolAvailable("compare", "imagemagick"));
  auto a = RgbNoise(40, 30, 4), b = RgbNoise(40, 30, 5);
  const struct {
    const char* channel;
    int offset; // byte in the pixel: b, g, r
  } channels[] = {{"Red", 2}, {"Green", 1}, {"Blue", 0}};
  for (const auto& c : channels) {
    // Only this channel differs: the other channels' PSNR is 0, so the maximum is this one's.
    auto mixed = std::make_unique<TIEBitmap>(a.get());
    // Copies one byte of each three-byte pixel from b. For Red at x = 2 that is byte 2 * 3 + 2 =
    // 8; bytes 6 and 7 keep a's values.
    for (int32_t y = 0; y < 30; ++y) {
      auto* m = static_cast<uint8_t*>(mixed->GetScanLine(y));
      const auto* s = static_cast<const uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < 40; ++x)
        m[x * 3 + c.offset] = s[x * 3 + c.offset];
    }
    TFigures f;
    ASSERT_FALSE(f.Run(a.get(), mixed.get()));
    // ImageMagick prints the metric on the error stream and exits with 1 when the images differ,
    // so the checks below use Started and Err rather than a zero exit code.
    const TToolResult r = RunTool({"compare", "-channel", c.channel, "-metric", "PSNR", Ppm(*a, "a.ppm"),
                                   Ppm(*mixed, "m.ppm"), "null:"});
    ASSERT_TRUE(r.Started) << r.Describe();
    EXPECT_NEAR(f.v[1], std::stod(r.Err), 1e-3) << c.channel << ": ImageMagick said " << r.Err;
  }
}

TEST_F(Compare, DifferentSizesCompareTheCommonArea) {
  auto a = RgbNoise(12, 7, 6);
  auto b = std::make_unique<TIEBitmap>(a.get());
  b->Resize(9, 10, 0, 255, iehLeft, ievTop); // a's top-left 9 x 7, then 3 rows of black
  // This constructor's rectangle includes its right and bottom edges, so 0 to 8 gives 9 columns.
  auto crop = std::make_unique<TIEBitmap>(a.get(), TRect{0, 0, 8, 6}); // 9 x 7
  TIEBitmap diff(1, 1, ie8g);
  // The three black rows have no counterpart in a, so they must not lower the similarity.
  EXPECT_DOUBLE_EQ(_IECompareWith(a.get(), b.get(), &diff, false, 1.0), 1.0);
  EXPECT_EQ(diff.Width(), 9);
  EXPECT_EQ(diff.Height(), 7);
  EXPECT_DOUBLE_EQ(_IECompareWith(crop.get(), a.get(), nullptr, false, 1.0), 1.0);
  TFigures f;
  f.v.fill(-7);
  // Unlike the similarity, the figures need equal sizes: the call refuses and leaves the markers
  // in place.
  EXPECT_FALSE(f.Run(a.get(), b.get()));
  for (double v : f.v)
    EXPECT_EQ(v, -7);
}

TEST_F(Compare, HalfCoverageComparesEverySecondColumnOfAWideImage) {
  auto black = Flat(8, 4, 0), grey = Flat(8, 4, 100);
  TIEBitmap diff(1, 1, ie8g);
  // Skipped pixels show as 255 in the difference image but stay out of the average. Only the
  // compared columns count, each differing by 100, which gives 1 - 100 / 255, about 0.608.
  EXPECT_NEAR(_IECompareWith(black.get(), grey.get(), &diff, false, 0.5), 1 - 100.0 / 255, 1e-12);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(diff.GetPixels_ie8(x, y), x % 2 ? 255 : 100) << x << "," << y;
  // A tall image is subsampled in rows.
  auto tallBlack = Flat(3, 8, 0), tallGrey = Flat(3, 8, 100);
  EXPECT_NEAR(_IECompareWith(tallBlack.get(), tallGrey.get(), &diff, false, 0.5), 1 - 100.0 / 255, 1e-12);
  EXPECT_EQ(diff.GetPixels_ie8(1, 1), 255);
  EXPECT_EQ(diff.GetPixels_ie8(1, 2), 100);
}

TEST_F(Compare, TransparentPixelsCountAsWhiteWithCheckAlpha) {
  auto black = Flat(4, 4, 0), white = Flat(4, 4, 255);
  black->AlphaChannel()->Fill(0);
  EXPECT_DOUBLE_EQ(_IECompareWith(black.get(), white.get(), nullptr, true, 1.0), 1.0);
  // With the alpha check off, the black stored under the transparent pixels counts again.
  EXPECT_DOUBLE_EQ(_IECompareWith(black.get(), white.get(), nullptr, false, 1.0), 0.0);
  // Alpha 128 over white: black becomes 0 + (255 - 128) x (255 - 0) / 255 = 127.
  black->AlphaChannel()->Fill(128);
  TIEBitmap diff(1, 1, ie8g);
  _IECompareWith(black.get(), white.get(), &diff, true, 1.0);
  EXPECT_EQ(diff.GetPixels_ie8(0, 0), 255 - 127);
}

TEST_F(Compare, OtherFormatsGiveTheSameNumbersAsTheRowPath) {
  auto a = RgbNoise(10, 6, 8), b = RgbNoise(10, 6, 9);
  auto a32 = std::make_unique<TIEBitmap>(a.get());
  a32->SetPixelFormat(ie32RGB);
  // The two difference bitmaps start in different 8-bit formats and must still end up with the
  // same bytes.
  TIEBitmap d1(1, 1, ie8g), d2(1, 1, ie8p);
  EXPECT_DOUBLE_EQ(_IECompareWith(a32.get(), b.get(), &d1, false, 1.0), _IECompareWith(a.get(), b.get(), &d2, false, 1.0));
  EXPECT_EQ(DiffBytes(d1), DiffBytes(d2));
  // An image given as its own difference bitmap is only read.
  TIEBitmap grey(5, 3, ie8g);
  // Equal images would give a difference of 0 everywhere, so surviving 9s prove that nothing was
  // written.
  FillPixelBytes(grey, [] { return uint8_t(9); });
  EXPECT_DOUBLE_EQ(_IECompareWith(&grey, &grey, &grey, false, 1.0), 1.0);
  EXPECT_EQ(DiffBytes(grey), std::vector<uint8_t>(15, 9));
}

TEST_F(Compare, RectanglesAreCutToTheirBitmaps) {
  auto a = RgbNoise(10, 10, 10), b = RgbNoise(10, 10, 11);
  TIEBitmap diff(1, 1, ie8g);
  // Here right and bottom are exclusive, unlike in the cropping constructor used above: 2 to 10 is
  // 8 columns.
  const double inside = _IECompareRectWith(a.get(), TRect{0, 0, 8, 8}, b.get(), TRect{2, 2, 10, 10}, nullptr, 1.0);
  EXPECT_DOUBLE_EQ(_IECompareRectWith(a.get(), TRect{-5, -5, 100, 100}, b.get(), TRect{2, 2, 50, 50}, &diff, 1.0),
                   // the first area is the whole image from (0, 0); the compared size the second's 8 x 8
                   inside);
  EXPECT_EQ(diff.Width(), 8);
  EXPECT_EQ(diff.Height(), 8);
}

TEST_F(Compare, NothingToCompareGivesZeroAndLeavesTheOutputsAlone) {
  auto a = RgbNoise(6, 6, 12), b = RgbNoise(6, 6, 13);
  TIEBitmap diff(3, 2, ie8g);
  FillPixelBytes(diff, [] { return uint8_t(7); });
  // Comparisons such as coverage <= 0 are false for NaN, so a plain range check would let it
  // through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // The calls run while the table is being initialised and share one diff, so the single check
    // after the loop covers all of them.
    double result;
  } cases[] = {
      {"coverage 0", _IECompareWith(a.get(), b.get(), &diff, false, 0)},
      {"negative coverage", _IECompareWith(a.get(), b.get(), &diff, false, -1)},
      {"NaN coverage", _IECompareWith(a.get(), b.get(), &diff, false, nan)},
      {"reversed rectangle", _IECompareRectWith(a.get(), TRect{5, 5, 1, 1}, b.get(), TRect{0, 0, 6, 6}, &diff, 1)},
      {"rectangle outside", _IECompareRectWith(a.get(), TRect{0, 0, 6, 6}, b.get(), TRect{20, 0, 30, 6}, &diff, 1)},
      {"null image", _IECompareWith(a.get(), nullptr, &diff, false, 1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.result, 0.0) << c.name;
  EXPECT_EQ(diff.Width(), 3);
  EXPECT_EQ(DiffBytes(diff), std::vector<uint8_t>(6, 7));
  TIEBitmap empty1(0, 0, ie24RGB), empty2(0, 0, ie24RGB);
  TFigures f;
  f.v.fill(-7);
  EXPECT_FALSE(f.Run(&empty1, &empty2));
  // An 8-bit grey image is refused even against itself, and the markers from the empty case must
  // survive this call too.
  auto grey = std::make_unique<TIEBitmap>(6, 6, ie8g);
  EXPECT_FALSE(f.Run(grey.get(), grey.get()));
  for (double v : f.v)
    EXPECT_EQ(v, -7);
  EXPECT_EQ(_IECompareHistograms(&empty1, a.get(), iecmpHamming, false), 0.0);
}

TEST_F(Compare, HistogramDistancesFollowTheirFormulas) {
  // Only R and Gray are filled, the fields that the loop below reads as channels 0 and 3.
  const auto hist = [](std::vector<uint32_t> r) {
    TIEHistogram h(r.size());
    for (size_t i = 0; i < r.size(); ++i)
      h[i].R = h[i].Gray = r[i];
    return h;
  };
  struct Case {
    std::vector<uint32_t> a, b;
    TIECmpMode mode;
    // For {1, 2, 3} against {3, 2, 1} the differences are -2, 0 and 2. RMSE is sqrt(8 / 3) divided
    // by the counter range 3 - 1 = 2; Hamming is the share of unequal counters, 2 of 3; covariance
    // averages the products of the deviations, (-1 + 0 - 1) / 3, and so can be negative. Empty
    // histograms give 1.
    double distance;
  } cases[] = {
      {{1, 2, 3}, {3, 2, 1}, iecmpRMSE, std::sqrt(8.0 / 3) / 2},
      {{1, 2, 3}, {3, 2, 1}, iecmpHamming, 2.0 / 3},
      {{1, 2, 3}, {3, 2, 1}, iecmpCovariance, -2.0 / 3},
      // Every counter equal: no range to divide by, and nothing differs.
      {{5, 5, 5}, {5, 5, 5}, iecmpRMSE, 0},
      // Squares past 32 bits stay exact.
      {{0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, iecmpRMSE, 1},
      {{}, {}, iecmpRMSE, 1},
      {{}, {}, iecmpCovariance, 1},
  };
  for (const Case& c : cases)
    for (int32_t channel : {0, 3})
      EXPECT_NEAR(_IEHistogramDistance(hist(c.a), hist(c.b), c.mode, channel), c.distance, 1e-12)
          << c.mode << " channel " << channel;
}

TEST_F(Compare, AnImageHasTheHistogramsOfItself) {
  auto a = RgbNoise(20, 10, 14), b = RgbNoise(20, 10, 15);
  // Covariance would not fit this test: by the formula above a histogram against itself gives its
  // variance, 2 / 3 for {1, 2, 3}, not a distance of 0.
  for (TIECmpMode m : {iecmpRMSE, iecmpHamming})
    for (bool grey : {false, true}) {
      EXPECT_DOUBLE_EQ(_IECompareHistograms(a.get(), a.get(), m, grey), 1.0) << m << grey;
      EXPECT_LT(_IECompareHistograms(a.get(), b.get(), m, grey), 1.0) << m << grey;
    }
}

} // namespace
