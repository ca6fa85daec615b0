#include "processing/resample_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/rounding.h"

namespace {

// The polynomial kernels are evaluated in extended precision so that their fractional constants
// (2/3, 16/3, ...) are exact to that precision; the result is handed back as a double.

double KTriangle(double x) {
  const double t = std::fabs(x);
  return t < 1 ? 1 - t : 0;
}

double KHermite(double x) {
  const long double t = std::fabs(x);
  if (t >= 1) return 0;
  return double((2 * t - 3) * (t * t) + 1);
}

double KBell(double x) {
  const long double t = std::fabs(x);
  if (t < 0.5L) return double(0.75L - t * t);
  if (t < 1.5L) {
    const long double s = t - 1.5L;
    return double(0.5L * (s * s));
  }
  return 0;
}

double KBSpline(double x) {
  const long double t = std::fabs(x);
  if (t < 1) return double(0.5L * (t * t * t) - t * t + 2.0L / 3.0L);
  if (t < 2) {
    const long double s = 2 - t;
    return double(s * s * s / 6.0L);
  }
  return 0;
}

double Sinc(double u) {
  if (u == 0) return 1;
  const double pu = std::numbers::pi * u;
  return std::sin(pu) / pu;
}

double KLanczos3(double x) {
  const double t = std::fabs(x);
  return t < 3 ? Sinc(t) * Sinc(t / 3) : 0;
}

// Mitchell-Netravali with B = C = 1/3.
double KMitchell(double x) {
  const long double t = std::fabs(x);
  const long double tt = t * t;
  if (t < 1) return double((7 * t * tt - 12 * tt + 16.0L / 3.0L) / 6);
  if (t < 2) return double((-7.0L / 3.0L * t * tt + 12 * tt - 20 * t + 32.0L / 3.0L) / 6);
  return 0;
}

// Not symmetric on purpose: of two source pixels equally far away the lower index wins.
double KNearest(double x) {
  return (x > -0.5 && x <= 0.5) ? 1 : 0;
}

double KLinear(double x) {
  if (x >= -1 && x < 0) return 1 + x;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

// Catmull-Rom (cubic convolution with a = -0.5): the cubic that stands in for the imaging
// component's cubic modes.
double KCatmullRom(double x) {
  const long double t = std::fabs(x);
  const long double tt = t * t;
  if (t < 1) return double(1.5L * t * tt - 2.5L * tt + 1);
  if (t < 2) return double(-0.5L * t * tt + 2.5L * tt - 4 * t + 2);
  return 0;
}

constexpr TResampleFilterKernel kNoKernel{};

// Stand-ins for the imaging component's scaler modes, in the order of the WIC filters.
const TResampleFilterKernel kWICKernels[5] = {
    {KNearest, 1.0, false},    // rfWICNearestNeighbor: point sampling
    {KLinear, 1.0, false},     // rfWICLinear: linear interpolation
    {KCatmullRom, 2.0, false}, // rfWICCubic: cubic interpolation
    {KNearest, 1.0, true},     // rfWICFant: box average when shrinking
    {KCatmullRom, 2.0, true},  // rfWICCubicHQ: cubic, widened when shrinking
};

// Largest absolute value any kernel of this file takes.
constexpr long double kKernelPeak = 1.0L;

} // namespace

const TResampleFilterKernel ResampleFilterKernels[rfWICCubicHQ + 1] = {
    kNoKernel,             // rfNone
    {KTriangle, 1.0},      // rfTriangle
    {KHermite, 1.0},       // rfHermite
    {KBell, 1.5},          // rfBell
    {KBSpline, 2.0},       // rfBSpline
    {KLanczos3, 3.0},      // rfLanczos3
    {KMitchell, 2.0},      // rfMitchell
    {KNearest, 1.0},       // rfNearest
    {KLinear, 1.0},        // rfLinear
    kNoKernel, kNoKernel, kNoKernel, kNoKernel, kNoKernel,            // rfFastLinear .. rfProjectWB
    kNoKernel, kNoKernel, kNoKernel, kNoKernel, kNoKernel,            // the WIC filters
};

bool IEIsKernelFilter(TResampleFilter Filter) {
  return Filter >= rfTriangle && Filter <= rfLinear;
}

bool IEIsWICFilter(TResampleFilter Filter) {
  return Filter >= rfWICNearestNeighbor && Filter <= rfWICCubicHQ;
}

const TResampleFilterKernel& IEResampleKernelOf(TResampleFilter Filter) {
  if (IEIsKernelFilter(Filter)) return ResampleFilterKernels[Filter];
  if (IEIsWICFilter(Filter)) return kWICKernels[Filter - rfWICNearestNeighbor];
  return ResampleFilterKernels[rfTriangle];
}

int32_t TResampleContributors::SourceIndex(int32_t p) const {
  int64_t j = p;
  if (j < 0)
    j = -j;
  else if (j >= SrcLen)
    j = 2 * int64_t(SrcLen) - j - 1;
  return int32_t(std::clamp<int64_t>(j, 0, SrcLen - 1));
}

long double IEResampleScale(int32_t SrcLen, int32_t DstLen) {
  if (SrcLen != 1 && DstLen != 1) return (long double)(DstLen - 1) / (long double)(SrcLen - 1);
  return (long double)DstLen / (long double)SrcLen;
}

namespace {

// The weights of destination index i, positions first .. first + run.size() - 1, trimmed of
// zeros at both ends (empty when every weight rounds to 0).
void ColumnWeights(long double center, long double width, long double fscale, bool widened,
                   TResampleKernelFunc k, int32_t& first, std::vector<int32_t>& run) {
  run.clear();
  const int64_t lo = int64_t(std::floor(center - width));
  const int64_t hi = int64_t(std::ceil(center + width));
  for (int64_t j = lo; j <= hi; ++j) {
    const long double d = center - (long double)j;
    int32_t w;
    if (widened)
      w = int32_t(IERound((long double)k(double(d / fscale)) * 256 / fscale));
    else
      w = int32_t(IERound((long double)k(double(d)) * 256));
    if (w == 0 && run.empty()) continue;
    if (run.empty()) first = int32_t(j);
    run.push_back(w);
  }
  while (!run.empty() && run.back() == 0) run.pop_back();
}

} // namespace

TResampleContributors IEBuildContributors(int32_t SrcLen, int32_t DstLen, const TResampleFilterKernel& Kernel) {
  const TResampleFilterKernel& kern = Kernel.Func ? Kernel : ResampleFilterKernels[rfTriangle];
  TResampleContributors c;
  c.SrcLen = SrcLen;
  c.DstLen = DstLen;
  if (SrcLen < 1 || DstLen < 1) return c;
  const long double scale = IEResampleScale(SrcLen, DstLen);
  const bool widened = scale < 1 && kern.Prefilter;
  const long double fscale = widened ? 1 / scale : 1;
  const long double width = widened ? (long double)kern.Support / scale : (long double)kern.Support;
  // Once 256 x scale is at most one half no weight can round to anything but 0: every index then
  // takes its nearest pixel, and the (very wide) runs need not be walked at all.
  const bool allZero = widened && kKernelPeak * 256 / fscale <= 0.5L;

  std::vector<std::vector<int32_t>> runs(static_cast<size_t>(DstLen));
  c.First.assign(size_t(DstLen), 0);
  c.Count.assign(size_t(DstLen), 0);
  c.WeightSum.assign(size_t(DstLen), 0);
  // A run spans at most Ceil(2 x width) + 2 positions.
  const size_t capacity = size_t(std::ceil(2 * width)) + 2;
  for (int32_t i = 0; i < DstLen; ++i) {
    const long double center = (long double)i / scale;
    std::vector<int32_t>& run = runs[size_t(i)];
    int32_t first = 0;
    if (!allZero) {
      run.reserve(capacity);
      ColumnWeights(center, width, fscale, widened, kern.Func, first, run);
    }
    if (run.empty()) {
      // Every weight rounded to 0: keep the nearest source pixel rather than paint black.
      first = int32_t(std::clamp<int64_t>(IERound(center), 0, SrcLen - 1));
      run.assign(1, 256);
    }
    c.First[size_t(i)] = first;
    c.Count[size_t(i)] = int32_t(run.size());
    int32_t sum = 0;
    for (int32_t w : run) sum += w;
    c.WeightSum[size_t(i)] = sum;
    c.Taps = std::max(c.Taps, int32_t(run.size()));
    c.MinPos = std::min(c.MinPos, first);
    c.MaxPos = std::max(c.MaxPos, first + int32_t(run.size()) - 1);
  }
  c.Taps = (c.Taps + 3) & ~3;
  c.Weights.assign(size_t(DstLen) * size_t(c.Taps), 0);
  for (int32_t i = 0; i < DstLen; ++i) {
    const std::vector<int32_t>& run = runs[size_t(i)];
    int16_t* w = c.Weights.data() + int64_t(i) * c.Taps;
    for (size_t t = 0; t < run.size(); ++t) w[t] = int16_t(run[t]);
  }
  return c;
}
