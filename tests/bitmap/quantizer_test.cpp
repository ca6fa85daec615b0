// The colour quantiser: exact palettes, grey ramps, palettes of ie8p sources, NeuQuant and box
// splitting, and the guarantee that the nearest-colour lookup is always a valid index.
#include "bitmap/quantizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap_test_support.h"
#include "core/settings.h"
#include "platform/rtl/errors.h"

namespace {

using namespace pixtest;

// Puts the colour-reduction settings back after each test.
class QuantizerTest : public BitmapTest {
protected:
  void SetUp() override {
    BitmapTest::SetUp();
    oldAlgo = IEGlobalSettings()->ColorReductionAlgorithm();
    oldQuality = IEGlobalSettings()->ColorReductionQuality();
  }
  void TearDown() override {
    IEGlobalSettings()->SetColorReductionAlgorithm(oldAlgo);
    IEGlobalSettings()->SetColorReductionQuality(oldQuality);
    BitmapTest::TearDown();
  }
  int32_t oldAlgo = -1, oldQuality = -1;
};

// A smooth colourful image with tens of thousands of colours.
std::unique_ptr<TIEBitmap> Gradient(int32_t w, int32_t h) {
  return RgbBitmap(w, h, [=](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t((x + y) * 127 / (w + h))};
  });
}
const TRGB kSentinel{1, 2, 3};

// PSNR of the image against the same image drawn with the nearest palette colours.
double Psnr(TIEBitmap& img, const TIEQuantizer& q, const std::vector<TRGB>& map) {
  std::vector<uint8_t> source, mapped;
  for (int32_t y = 0; y < img.Height(); ++y)
    for (int32_t x = 0; x < img.Width(); ++x) {
      const TRGB c = img.GetPixels_ie24RGB(x, y);
      const TRGB m = map[size_t(q.GetNearestRGBIndex(c))];
      source.insert(source.end(), {c.r, c.g, c.b});
      mapped.insert(mapped.end(), {m.r, m.g, m.b});
    }
  return pixtest::Psnr(source, mapped);
}

TEST_F(QuantizerTest, FewColoursGetAnExactPaletteInScanOrder) {
  const TRGB a{0, 0, 255}, b{0, 255, 0}, c{255, 0, 0};
  auto img =
      RgbBitmap(5, 3, [&](int32_t x, int32_t y) { return y == 0 ? (x < 3 ? b : a) : (x == 4 ? c : a); });
  std::vector<TRGB> map(16, kSentinel);
  TIEQuantizer q(img.get(), map, 16);
  EXPECT_EQ(q.FoundColors(), 3);
  EXPECT_FALSE(q.GrayScale());
  EXPECT_EQ(q.Method(), -1);
  EXPECT_EQ(map[0], b);
  EXPECT_EQ(map[1], a);
  EXPECT_EQ(map[2], c);
  EXPECT_EQ(map[3], kSentinel); // entries past the colours found stay as they were
  EXPECT_EQ(q.GetRGBIndex(b), 0);
  EXPECT_EQ(q.GetRGBIndex(a), 1);
  EXPECT_EQ(q.GetRGBIndex(c), 2);
  // A colour the image lacks has no exact index; the nearest lookup gives the closest entry.
  EXPECT_EQ(q.GetRGBIndex(TRGB{10, 240, 20}), -1);
  EXPECT_EQ(q.GetNearestRGBIndex(TRGB{10, 240, 20}), 0);
  EXPECT_EQ(q.GetNearestRGBIndex(TRGB{200, 0, 20}), 2); // b, g, r order: mostly blue
}

TEST_F(QuantizerTest, ExactListHoldsUpToNColColours) {
  // 64 distinct colours: exact with NCol 64, quantised with NCol 63.
  auto img = RgbBitmap(8, 8, [](int32_t x, int32_t y) { return TRGB{uint8_t(x * 30), uint8_t(y * 30), 77}; });
  std::vector<TRGB> map(64);
  TIEQuantizer exact(img.get(), map, 64);
  EXPECT_EQ(exact.Method(), -1);
  EXPECT_EQ(exact.FoundColors(), 64);
  EXPECT_EQ(map[9], (TRGB{30, 30, 77}));
  TIEQuantizer reduced(img.get(), map, 63);
  EXPECT_NE(reduced.Method(), -1);
  EXPECT_EQ(reduced.FoundColors(), 63);
}

TEST_F(QuantizerTest, GreyImagesGetARamp) {
  for (TIEPixelFormat pf : {ie8g, ie24RGB}) {
    TIEBitmap img(4, 4, pf);
    img.Fill(pf == ie8g ? 200.0 : double(0xC8C8C8));
    std::vector<TRGB> map(16);
    TIEQuantizer q(&img, map, 16);
    EXPECT_TRUE(q.GrayScale());
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(map[size_t(i)], (TRGB{uint8_t(16 * i), uint8_t(16 * i), uint8_t(16 * i)}));
    EXPECT_EQ(q.GetRGBIndex(TRGB{200, 200, 200}), 12);
  }
  // trunc(256 / 3 * i): 0, 85, 170.
  TIEBitmap img(2, 2, ie8g);
  std::vector<TRGB> map(3);
  TIEQuantizer q(&img, map, 3);
  EXPECT_EQ(map[1].r, 85);
  EXPECT_EQ(map[2].r, 170);
  EXPECT_EQ(q.GetRGBIndex(TRGB{255, 255, 255}), 2);
}

TEST_F(QuantizerTest, PaletteSourceKeepsItsPalette) {
  TIEBitmap img(3, 1, ie8p);
  for (int i = 0; i < 256; ++i)
    img.SetPalette(i, TRGB{uint8_t(i), 0, uint8_t(255 - i)});
  std::vector<TRGB> map(8, kSentinel);
  TIEQuantizer q(&img, map, 8);
  EXPECT_FALSE(q.GrayScale());
  EXPECT_EQ(map[5], (TRGB{5, 0, 250}));
  EXPECT_EQ(q.GetRGBIndex(TRGB{5, 0, 250}), 5);
  // Entry 200 exists in the bitmap's palette but not in the 8 colours asked for, and a colour
  // absent from the palette gives the palette length: neither indexes the colour map.
  EXPECT_EQ(q.GetRGBIndex(TRGB{200, 0, 55}), 200);
  EXPECT_EQ(q.GetRGBIndex(TRGB{9, 9, 9}), 256);
  EXPECT_EQ(q.GetNearestRGBIndex(TRGB{200, 0, 55}), 7);
  EXPECT_EQ(q.GetNearestRGBIndex(TRGB{2, 1, 252}), 2);
}

TEST_F(QuantizerTest, MethodFollowsTheSettings) {
  auto img = Gradient(64, 48);
  std::vector<TRGB> map(256);
  struct TCase {
    int32_t algo, ncol, method;
  };
  for (const TCase& c : {TCase{-1, 256, 0}, TCase{-1, 128, 0}, TCase{-1, 127, 1}, TCase{-1, 64, 1},
                         TCase{0, 16, 0}, TCase{1, 200, 1}, TCase{7, 16, 0}}) {
    IEGlobalSettings()->SetColorReductionAlgorithm(c.algo);
    TIEQuantizer q(img.get(), map, c.ncol);
    EXPECT_EQ(q.Method(), c.method) << c.algo << " " << c.ncol;
  }
}

TEST_F(QuantizerTest, NeuQuantSamplingAndStep) {
  EXPECT_EQ(IENeuQuantSamplingFactor(1000000, 100), 1);
  EXPECT_EQ(IENeuQuantSamplingFactor(1000000, 0), 30);
  EXPECT_EQ(IENeuQuantSamplingFactor(1000000, 50), 15); // trunc(0.5 * 29) + 1
  EXPECT_EQ(IENeuQuantSamplingFactor(500 * 300, -1), 15);
  EXPECT_EQ(IENeuQuantSamplingFactor(1999, -1), 1);
  EXPECT_EQ(IENeuQuantSamplingFactor(2000, -1), 2);
  EXPECT_EQ(IENeuQuantSamplingFactor(int64_t(24000000), -1), 30);
  // (76000 - 2000) * 13 / 148000 + 2 = 8.5 exactly: halves go to even.
  EXPECT_EQ(IENeuQuantSamplingFactor(76000, -1), 8);
  // Qualities outside 0..100 keep the factor in 1..30.
  EXPECT_EQ(IENeuQuantSamplingFactor(1000000, 250), 1);
  EXPECT_EQ(IENeuQuantSamplingFactor(1000000, -50), 30);

  EXPECT_EQ(IENeuQuantStep(1000), 499);
  EXPECT_EQ(IENeuQuantStep(3 * 499), 491);
  EXPECT_EQ(IENeuQuantStep(int64_t(499) * 491), 487);
  EXPECT_EQ(IENeuQuantStep(int64_t(499) * 491 * 487), 503);
}

TEST_F(QuantizerTest, NeuQuantPaletteRepresentsTheImage) {
  IEGlobalSettings()->SetColorReductionQuality(100); // learn from every pixel
  auto img = Gradient(160, 120);
  std::vector<TRGB> map(256);
  TIEQuantizer q(img.get(), map, 256);
  ASSERT_EQ(q.Method(), 0);
  EXPECT_EQ(q.FoundColors(), 256);
  EXPECT_GT(Psnr(*img, q, map), 30.0);
  // Every lookup is a neuron, and the row mapping gives the same answers.
  std::vector<uint8_t> idx(160);
  for (int32_t y = 0; y < 120; y += 7) {
    const auto* row = static_cast<const TRGB*>(img->GetScanLine(y));
    q.MapRow(row, idx.data(), 160);
    for (int32_t x = 0; x < 160; ++x) {
      const int32_t i = q.GetRGBIndex(row[x]);
      ASSERT_GE(i, 0);
      ASSERT_LT(i, 256);
      ASSERT_EQ(idx[size_t(x)], i);
    }
  }
}

TEST_F(QuantizerTest, NeuQuantOnImagesSmallerThanItsStep) {
  // 20 pixels, 20 colours, 4 asked for: the sample walk must wrap inside the image.
  IEGlobalSettings()->SetColorReductionAlgorithm(0);
  auto img = RgbBitmap(5, 4, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 50), uint8_t(y * 60), uint8_t(x * y)};
  });
  std::vector<TRGB> map(4);
  TIEQuantizer q(img.get(), map, 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const int32_t i = q.GetNearestRGBIndex(img->GetPixels_ie24RGB(x, y));
      EXPECT_GE(i, 0);
      EXPECT_LT(i, 4);
    }
}

TEST_F(QuantizerTest, BoxSplittingSplitsWhereThePartitionScoresHighest) {
  // Red bins 0, 10 and 20 (red 0, 80, 160), equally often; green and blue span one bin. The
  // mean is bin 10; candidates run from 5 to 16 and bin 10 scores highest, so bins 0 and 10 go
  // to the first box (mean 5 -> 40) and bin 20 to the second (160).
  IEGlobalSettings()->SetColorReductionAlgorithm(1);
  const uint8_t reds[3] = {0, 80, 160};
  auto img = RgbBitmap(6, 2, [&](int32_t x, int32_t) { return TRGB{0, 0, reds[x % 3]}; });
  std::vector<TRGB> map(2, kSentinel);
  TIEQuantizer q(img.get(), map, 2);
  ASSERT_EQ(q.Method(), 1);
  EXPECT_EQ(map[0], (TRGB{0, 0, 40}));
  EXPECT_EQ(map[1], (TRGB{0, 0, 160}));
  EXPECT_EQ(q.GetRGBIndex(TRGB{0, 0, 0}), 0);
  EXPECT_EQ(q.GetRGBIndex(TRGB{0, 0, 80}), 0);
  EXPECT_EQ(q.GetRGBIndex(TRGB{0, 0, 160}), 1);
  EXPECT_EQ(q.PaletteSize(), 2);
  std::vector<uint8_t> idx(6);
  q.MapRow(static_cast<const TRGB*>(img->GetScanLine(0)), idx.data(), 6);
  EXPECT_EQ(idx, (std::vector<uint8_t>{0, 0, 1, 0, 0, 1}));
}

TEST_F(QuantizerTest, BoxSplittingStopsWhenNoBoxCanSplitAndMapsEveryCell) {
  IEGlobalSettings()->SetColorReductionAlgorithm(1);
  // Two colours per 5-bit cell, two cells: at most two boxes, whatever NCol asks for.
  auto img = RgbBitmap(4, 4, [](int32_t x, int32_t y) {
    return x < 2 ? TRGB{uint8_t(y & 1), 0, 0} : TRGB{uint8_t(200 + (y & 1)), 200, 200};
  });
  std::vector<TRGB> map(16, kSentinel);
  TIEQuantizer q(img.get(), map, 3);
  EXPECT_EQ(q.PaletteSize(), 2);
  EXPECT_EQ(map[2], kSentinel);
  const int32_t dark = q.GetRGBIndex(TRGB{1, 0, 0}), light = q.GetRGBIndex(TRGB{200, 200, 200});
  EXPECT_NE(dark, light);
  // A cell outside every box maps to box 0, a valid index.
  EXPECT_EQ(q.GetRGBIndex(TRGB{255, 0, 0}), 0);
}

TEST_F(QuantizerTest, BoxSplittingCountsEveryPixelOfWideImages) {
  // Wider than 65535 pixels: sizes kept in 16 bits would count only the first 4464 pixels
  // (70000 mod 65536), all of them dark, and the palette would miss the light half.
  IEGlobalSettings()->SetColorReductionAlgorithm(1);
  auto img = RgbBitmap(70000, 1, [](int32_t x, int32_t) {
    const uint8_t n = uint8_t(x % 5);
    return x < 4464 ? TRGB{n, n, n} : TRGB{uint8_t(240 + n), uint8_t(200 + n), uint8_t(100 + n)};
  });
  std::vector<TRGB> map(2);
  TIEQuantizer q(img.get(), map, 2);
  ASSERT_EQ(q.Method(), 1);
  const int32_t light = q.GetRGBIndex(TRGB{242, 202, 102});
  EXPECT_NEAR(map[size_t(light)].b, 240, 8);
  EXPECT_NE(light, q.GetRGBIndex(TRGB{2, 2, 2}));
}

TEST_F(QuantizerTest, FileStoredSourcesAreReadRowByRow) {
  IEGlobalSettings()->SetColorReductionAlgorithm(0);
  auto mem = Gradient(40, 30);
  TIEBitmap file;
  file.SetMinFileSize(0);
  ASSERT_TRUE(file.Allocate(40, 30, ie24RGB));
  ASSERT_EQ(file.Location(), ieFile);
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x)
      file.SetPixels_ie24RGB(x, y, mem->GetPixels_ie24RGB(x, y));
  std::vector<TRGB> a(64), b(64);
  TIEQuantizer qa(mem.get(), a, 64), qb(&file, b, 64);
  EXPECT_EQ(a, b);
}

TEST_F(QuantizerTest, BadArgumentsRaise) {
  auto img = Gradient(8, 8);
  std::vector<TRGB> map(4);
  EXPECT_THROW(TIEQuantizer(img.get(), map, 0), EIEException);
  EXPECT_THROW(TIEQuantizer(img.get(), map, 5), EIEException); // the map holds 4 entries
  EXPECT_THROW(TIEQuantizer(nullptr, map, 4), EIEException);
  auto many = Gradient(32, 32); // 1024 colours
  std::vector<TRGB> big(300);
  TIEQuantizer q(many.get(), big, 300);
  ASSERT_EQ(q.PaletteSize(), 300);
  std::vector<uint8_t> idx(8);
  EXPECT_THROW(q.MapRow(static_cast<const TRGB*>(many->GetScanLine(0)), idx.data(), 8), EIEException);
  EXPECT_GE(q.GetNearestRGBIndex(TRGB{1, 2, 3}), 0);
}

} // namespace
