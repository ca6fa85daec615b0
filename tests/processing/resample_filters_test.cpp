// Kernel table and weight tables of the resampler.
#include <gtest/gtest.h>

#include <cmath>

#include "processing/resample_filters.h"

namespace {

// The (source index, weight) pairs of destination index i, zeros skipped.
std::vector<std::pair<int32_t, int32_t>> Pairs(const TResampleContributors& c, int32_t i) {
  std::vector<std::pair<int32_t, int32_t>> out;
  const int16_t* w = c.WeightsOf(i);
  for (int32_t t = 0; t < c.Count[size_t(i)]; ++t)
    if (w[t] != 0) out.emplace_back(c.SourceIndex(c.First[size_t(i)] + t), w[t]);
  return out;
}

using P = std::pair<int32_t, int32_t>;

} // namespace

TEST(ResampleFilters, KernelRowsExistForTheEightKernelFiltersOnly) {
  for (int f = rfNone; f <= rfWICCubicHQ; ++f) {
    const bool kernel = f >= rfTriangle && f <= rfLinear;
    EXPECT_EQ(ResampleFilterKernels[f].Func != nullptr, kernel) << f;
    EXPECT_EQ(IEIsKernelFilter(TResampleFilter(f)), kernel) << f;
  }
  const double supports[] = {1.0, 1.0, 1.5, 2.0, 3.0, 2.0, 1.0, 1.0};
  for (int f = rfTriangle; f <= rfLinear; ++f) EXPECT_EQ(ResampleFilterKernels[f].Support, supports[f - 1]) << f;
}

TEST(ResampleFilters, KernelValues) {
  const auto& k = ResampleFilterKernels;
  EXPECT_DOUBLE_EQ(k[rfTriangle].Func(0.25), 0.75);
  EXPECT_DOUBLE_EQ(k[rfTriangle].Func(-1.0), 0.0);
  EXPECT_DOUBLE_EQ(k[rfHermite].Func(0.5), 0.5);
  EXPECT_DOUBLE_EQ(k[rfBell].Func(0.0), 0.75);
  EXPECT_DOUBLE_EQ(k[rfBell].Func(1.0), 0.125);
  EXPECT_DOUBLE_EQ(k[rfBSpline].Func(0.0), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(k[rfBSpline].Func(1.0), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(k[rfLanczos3].Func(0.0), 1.0);
  EXPECT_NEAR(k[rfLanczos3].Func(1.0), 0.0, 1e-15);
  EXPECT_LT(k[rfLanczos3].Func(1.5), 0.0); // the negative lobe
  EXPECT_DOUBLE_EQ(k[rfLanczos3].Func(3.0), 0.0);
  EXPECT_DOUBLE_EQ(k[rfMitchell].Func(0.0), 8.0 / 9.0);
  EXPECT_DOUBLE_EQ(k[rfMitchell].Func(1.0), 1.0 / 18.0);
  EXPECT_DOUBLE_EQ(k[rfMitchell].Func(2.0), 0.0);
  // Nearest is not symmetric: +0.5 belongs to the pixel, -0.5 does not.
  EXPECT_EQ(k[rfNearest].Func(0.5), 1.0);
  EXPECT_EQ(k[rfNearest].Func(-0.5), 0.0);
  EXPECT_DOUBLE_EQ(k[rfLinear].Func(-0.25), 0.75);
  EXPECT_DOUBLE_EQ(k[rfLinear].Func(1.0), 0.0);
}

TEST(ResampleFilters, FiltersWithoutKernelTakeTriangleAndWICFiltersTheirStandIns) {
  for (TResampleFilter f : {rfNone, rfFastLinear, rfBilinear, rfBicubic, rfProjectBW, rfProjectWB})
    EXPECT_EQ(IEResampleKernelOf(f).Func, ResampleFilterKernels[rfTriangle].Func) << f;
  EXPECT_EQ(IEResampleKernelOf(rfWICNearestNeighbor).Func, ResampleFilterKernels[rfNearest].Func);
  EXPECT_FALSE(IEResampleKernelOf(rfWICNearestNeighbor).Prefilter);
  EXPECT_EQ(IEResampleKernelOf(rfWICLinear).Func, ResampleFilterKernels[rfLinear].Func);
  EXPECT_FALSE(IEResampleKernelOf(rfWICLinear).Prefilter);
  EXPECT_EQ(IEResampleKernelOf(rfWICCubic).Support, 2.0);
  EXPECT_FALSE(IEResampleKernelOf(rfWICCubic).Prefilter);
  EXPECT_EQ(IEResampleKernelOf(rfWICFant).Func, ResampleFilterKernels[rfNearest].Func);
  EXPECT_TRUE(IEResampleKernelOf(rfWICFant).Prefilter);
  EXPECT_EQ(IEResampleKernelOf(rfWICCubicHQ).Func, IEResampleKernelOf(rfWICCubic).Func);
  EXPECT_TRUE(IEResampleKernelOf(rfWICCubicHQ).Prefilter);
  // Catmull-Rom passes through the samples.
  EXPECT_DOUBLE_EQ(IEResampleKernelOf(rfWICCubic).Func(0.0), 1.0);
  EXPECT_DOUBLE_EQ(IEResampleKernelOf(rfWICCubic).Func(1.0), 0.0);
}

TEST(ResampleFilters, ScaleMapsCornerToCorner) {
  EXPECT_EQ(IEResampleScale(2, 3), 2.0L);     // (3 - 1) / (2 - 1)
  EXPECT_EQ(IEResampleScale(9, 5), 0.5L);     // (5 - 1) / (9 - 1)
  EXPECT_EQ(IEResampleScale(10, 1), 0.1L);    // a single pixel: dst / src
  EXPECT_EQ(IEResampleScale(1, 4), 4.0L);
}

TEST(ResampleFilters, EnlargingTriangleKeepsTheCorners) {
  const TResampleContributors c = IEBuildContributors(2, 3, ResampleFilterKernels[rfTriangle]);
  EXPECT_EQ(Pairs(c, 0), (std::vector<P>{{0, 256}}));
  EXPECT_EQ(Pairs(c, 1), (std::vector<P>{{0, 128}, {1, 128}}));
  EXPECT_EQ(Pairs(c, 2), (std::vector<P>{{1, 256}}));
}

TEST(ResampleFilters, NearestPicksTheLowerIndexHalfWayAndAveragesWhenHalving) {
  // 3 -> 5: scale 2, centres 0, 0.5, 1, 1.5, 2; half-way the lower index wins.
  const TResampleContributors up = IEBuildContributors(3, 5, ResampleFilterKernels[rfNearest]);
  const int32_t expected[] = {0, 0, 1, 1, 2};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(Pairs(up, i), (std::vector<P>{{expected[i], 256}})) << i;
  // 9 -> 5: scale exactly 0.5, each output takes two source pixels at 128.
  const TResampleContributors down = IEBuildContributors(9, 5, ResampleFilterKernels[rfNearest]);
  EXPECT_EQ(Pairs(down, 2), (std::vector<P>{{3, 128}, {4, 128}}));
  EXPECT_EQ(Pairs(down, 0), (std::vector<P>{{1, 128}, {0, 128}})); // position -1 mirrors to 1
}

TEST(ResampleFilters, EdgesMirrorAndClamp) {
  TResampleContributors c;
  c.SrcLen = 5;
  EXPECT_EQ(c.SourceIndex(-1), 1);
  EXPECT_EQ(c.SourceIndex(-3), 3);
  EXPECT_EQ(c.SourceIndex(5), 4); // the end edge repeats the last sample
  EXPECT_EQ(c.SourceIndex(6), 3);
  EXPECT_EQ(c.SourceIndex(-9), 4);  // mirrored, then clamped
  EXPECT_EQ(c.SourceIndex(20), 0);
}

TEST(ResampleFilters, OnePixelWideDestinationReadsAroundColumnZero) {
  // Scale 1/100: the centre is column 0 and the kernel reaches 100 columns each way, the left
  // half mirrored back into the row: the weights lean on the first columns, not the middle.
  const TResampleContributors c = IEBuildContributors(100, 1, ResampleFilterKernels[rfTriangle]);
  ASSERT_EQ(c.DstLen, 1);
  int64_t moment = 0, total = 0;
  for (const P& p : Pairs(c, 0)) {
    EXPECT_LT(p.first, 90) << p.first;
    moment += int64_t(p.first) * p.second;
    total += p.second;
  }
  ASSERT_GT(total, 0);
  EXPECT_LT(moment / total, 40);
}

TEST(ResampleFilters, ExtremeDownscaleKeepsTheNearestPixel) {
  // Scale 1/600: every triangle weight is at most 256 / 600 < 0.5 and rounds to 0. Instead of
  // painting black each output takes its nearest source pixel at full weight.
  const TResampleContributors c = IEBuildContributors(1201, 3, ResampleFilterKernels[rfTriangle]);
  EXPECT_EQ(Pairs(c, 0), (std::vector<P>{{0, 256}}));
  EXPECT_EQ(Pairs(c, 1), (std::vector<P>{{600, 256}}));
  EXPECT_EQ(Pairs(c, 2), (std::vector<P>{{1200, 256}}));
  // Scale exactly 1/512 is the last one where that happens (256 / 512 = 0.5 rounds to even 0).
  const TResampleContributors edge = IEBuildContributors(1025, 3, ResampleFilterKernels[rfTriangle]);
  EXPECT_EQ(Pairs(edge, 1), (std::vector<P>{{512, 256}}));
  // A wider scale keeps real weights.
  const TResampleContributors wide = IEBuildContributors(1000, 3, ResampleFilterKernels[rfTriangle]);
  EXPECT_GT(Pairs(wide, 1).size(), 1u);
}

TEST(ResampleFilters, RunsStayWithinTheirCapacityAndSumsAreNear256) {
  struct Case {
    TResampleFilter f;
    int32_t src, dst;
  } cases[] = {{rfLanczos3, 4000, 1000}, {rfLanczos3, 100, 333}, {rfMitchell, 97, 13}, {rfBell, 13, 97},
               {rfBSpline, 640, 480}, {rfHermite, 7, 3}, {rfLinear, 5, 11}};
  for (const Case& k : cases) {
    const TResampleFilterKernel& kern = ResampleFilterKernels[k.f];
    const TResampleContributors c = IEBuildContributors(k.src, k.dst, kern);
    const long double scale = IEResampleScale(k.src, k.dst);
    const long double width = scale < 1 ? kern.Support / scale : kern.Support;
    for (int32_t i = 0; i < k.dst; ++i) {
      EXPECT_LE(c.Count[size_t(i)], std::ceil(2 * width) + 2) << k.f << " " << i;
      EXPECT_NEAR(c.WeightSum[size_t(i)], 256, 8) << k.f << " " << i;
    }
  }
}
