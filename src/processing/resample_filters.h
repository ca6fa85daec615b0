#pragma once
// The kernel filters of the resampler and the weight tables built from them.
//
// Weights are integers scaled by 256. Source and destination are mapped corner to corner: the
// first and last destination columns (rows) fall on the first and last source ones, unless one
// side is a single pixel. Positions past the edges are mirrored back into the source.
#include <cstdint>
#include <vector>

#include "core/defs.h"

using TResampleKernelFunc = double (*)(double);

// One kernel: its function, its support radius and whether it widens by the reduction factor
// when shrinking. Prefilter off samples the kernel at its own width even when shrinking (a
// point-sampled interpolation instead of an area-aware one).
struct TResampleFilterKernel {
  TResampleKernelFunc Func = nullptr;
  double Support = 0;
  bool Prefilter = true;
};

// Indexed by TResampleFilter. Rows exist for the eight kernel filters (rfTriangle .. rfLinear);
// every other entry has a null Func.
extern const TResampleFilterKernel ResampleFilterKernels[rfWICCubicHQ + 1];

// True for the eight filters with a row in ResampleFilterKernels.
bool IEIsKernelFilter(TResampleFilter Filter);
// True for rfWICNearestNeighbor .. rfWICCubicHQ.
bool IEIsWICFilter(TResampleFilter Filter);

// The kernel a filter is carried out with by the kernel resampler:
// - a kernel filter: its own row;
// - a WIC filter (there is no imaging component to hand them to): nearest neighbour
//   (point-sampled), linear (point-sampled), Catmull-Rom cubic (point-sampled), box (area
//   average) and Catmull-Rom cubic widened when shrinking, for NearestNeighbor, Linear, Cubic,
//   Fant and CubicHQ in that order;
// - anything else (rfNone, rfFastLinear, rfBilinear, rfBicubic, the projections), which has no
//   kernel: rfTriangle's row.
const TResampleFilterKernel& IEResampleKernelOf(TResampleFilter Filter);

// The weights of one pass (columns or rows). For destination index i the source positions
// First[i] .. First[i] + Count[i] - 1 contribute with Weights[i * Taps + t]; a position p stands
// for source index SourceIndex(p) (mirrored at the edges, then clamped). Weights that round to 0
// inside a run are kept as zeros (they add nothing); a run never starts or ends with one.
// A destination index whose weights all round to 0 takes its nearest source pixel at weight 256.
struct TResampleContributors {
  int32_t SrcLen = 0;
  int32_t DstLen = 0;
  int32_t Taps = 0;     // the stride of Weights: the longest run rounded up to a multiple of 4
  int32_t MinPos = 0;   // smallest position used (below 0 at the start edge)
  int32_t MaxPos = -1;  // largest position used (SrcLen or more at the end edge)
  std::vector<int32_t> First;
  std::vector<int32_t> Count;
  std::vector<int32_t> WeightSum; // sum of the run's weights
  std::vector<int16_t> Weights;   // DstLen x Taps, zero-padded (vector kernels read whole groups of 4)

  // The stored source index of position p: -p below 0, 2 * SrcLen - p - 1 from SrcLen on, then
  // clamped to 0 .. SrcLen - 1.
  int32_t SourceIndex(int32_t p) const;
  const int16_t* WeightsOf(int32_t i) const { return Weights.data() + int64_t(i) * Taps; }
};

// The scale factor of a pass: (dst - 1) / (src - 1) when neither is 1, else dst / src.
long double IEResampleScale(int32_t SrcLen, int32_t DstLen);

// Builds the weights for resizing SrcLen samples to DstLen (both >= 1) with Kernel (a row with a
// null Func is taken as rfTriangle's).
TResampleContributors IEBuildContributors(int32_t SrcLen, int32_t DstLen, const TResampleFilterKernel& Kernel);
