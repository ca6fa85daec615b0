#pragma once
// Row kernels of the kernel resampler: the weighted sums of one row (horizontal pass) and of a
// set of rows (vertical pass), and the exact division that turns a sum into a sample.
#include <cstdint>
#include <vector>

#include "processing/resample_filters.h"

// sum div weightSum (truncated toward zero), clamped to 0 .. maxValue. A weight sum of 0 counts
// as 256 (zeroCountsAs256) or gives the sum shifted right by 8 as an unsigned 32-bit value.
class TResampleDivider {
public:
  TResampleDivider(int32_t weightSum, int32_t maxValue, bool zeroCountsAs256);
  int32_t operator()(int32_t sum) const {
    if (fFast) {
      if (sum <= 0) return 0;
      if (sum >= fLimit) return fMax;
      return int32_t((uint64_t(uint32_t(sum)) * fMagic) >> 32);
    }
    if (fShift) return Clamp(int64_t(uint32_t(sum) >> 8));
    return Clamp(sum / fDivisor);
  }

  // True when the quotient is taken by the small-divisor rule (0 < divisor < 4096, byte results):
  // then floor(min(max(sum, 0), 256 x divisor - 1) x (1 / divisor) + 0.5 / divisor), in single
  // precision, is exact too.
  bool Fast() const { return fFast; }
  int32_t Divisor() const { return fDivisor; }

private:
  int32_t Clamp(int64_t v) const { return v < 0 ? 0 : (v > fMax ? fMax : int32_t(v)); }

  int32_t fDivisor = 256;
  int32_t fMax = 255;
  bool fShift = false;
  // For small positive divisors and byte results: floor(sum / d) = (sum x ceil(2^32 / d)) >> 32,
  // exact for 0 <= sum < 256 x d when d < 4096.
  bool fFast = false;
  int32_t fLimit = 0;
  uint64_t fMagic = 0;
};

// One divider per destination index of a pass.
std::vector<TResampleDivider> IEMakeDividers(const TResampleContributors& c, int32_t maxValue,
                                             bool zeroCountsAs256);

// A source row laid out by position, so that every destination index reads one contiguous run:
// position p (MinPos <= p <= MaxPos, or 0 .. SrcLen - 1) holds the samples of SourceIndex(p).
// Spare samples at the end let vector loads read past the last position.
template <typename T>
class TResamplePaddedRow {
public:
  TResamplePaddedRow(const TResampleContributors& c, int32_t channels);
  // Copies one source row of SrcLen pixels of `channels` samples each.
  void Load(const T* row);
  const T* At(int32_t pos) const { return fData.data() + (int64_t(pos) - fBase) * fChannels; }

private:
  const TResampleContributors& fC;
  int32_t fChannels;
  int32_t fBase; // lowest position held
  int32_t fTop;  // highest position held
  std::vector<T> fData;
};

// Bits of a 1-bit row (most significant bit first) as 0 / 255 bytes.
void IEExpandBitsToBytes(const uint8_t* bits, int32_t count, uint8_t* out);

// Horizontal pass over one row: out[i] (channels samples) for every destination index.
void IEResampleRowRGB8(const TResamplePaddedRow<uint8_t>& row, const TResampleContributors& c,
                       const TResampleDivider* div, uint8_t* out);
void IEResampleRowGray8(const TResamplePaddedRow<uint8_t>& row, const TResampleContributors& c,
                        const TResampleDivider* div, uint8_t* out);
void IEResampleRowGray16(const TResamplePaddedRow<uint16_t>& row, const TResampleContributors& c,
                         const TResampleDivider* div, uint16_t* out);

// Whether the vector versions of the row kernels may be used (they are when the processor has
// them); the plain versions give the same results. For tests.
void IESetResampleVectorKernels(bool Enabled);

// Vertical pass for one destination row: out[x] = div(sum over t of rows[t][x] x w[t]) for x in
// 0 .. samples - 1.
void IEResampleColumns8(const uint8_t* const* rows, const int16_t* w, int32_t n, int64_t samples,
                        const TResampleDivider& div, uint8_t* out);
void IEResampleColumns16(const uint16_t* const* rows, const int16_t* w, int32_t n, int64_t samples,
                         const TResampleDivider& div, uint16_t* out);
