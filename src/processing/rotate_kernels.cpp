// Plain row kernels of the interpolating rotation, the bicubic weight table and the run-time
// choice of the vector kernels.
#include "processing/rotate_kernels.h"

#include <atomic>
#include <cmath>

namespace {

// Read with relaxed order, as it guards no other data: a thread that sees the old value for a
// moment merely gets the other table.
std::atomic<bool> gVectorKernels{true};

constexpr int32_t kBiQ = 1 << kIEBilinearBits;
constexpr int32_t kBiMask = kBiQ - 1;
constexpr int32_t kCuMask = (1 << kIEBicubicBits) - 1;

// Both the next column and the next row are read even when fx or fy is 0, so a position on the
// last column or row is not allowed here. With fx = 64, fy = 128, upper neighbours 100 and 200 and
// lower ones 0, top is 32000 and the result 4096000 >> 16 = 62.
template <int N>
void BilinearRow(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i, out += N) {
    const int32_t fx = qx[i] & kBiMask, fy = qy[i] & kBiMask;
    const int32_t x0 = qx[i] >> kIEBilinearBits, y0 = qy[i] >> kIEBilinearBits;
    const uint8_t* a = rows[y0] + int64_t(x0) * N;
    const uint8_t* b = rows[y0 + 1] + int64_t(x0) * N;
    for (int c = 0; c < N; ++c) {
      const int32_t top = a[c] * (kBiQ - fx) + a[c + N] * fx;
      const int32_t bottom = b[c] * (kBiQ - fx) + b[c + N] * fx;
      // The weights sum to 65536, so the result cannot exceed 255 and needs no clamp; the sum
      // stays below 2^24.
      out[c] = uint8_t((top * (kBiQ - fy) + bottom * fy) >> 16);
    }
  }
}

template <int N>
void BicubicRow(uint8_t* const* rows, const int32_t* qx, const int32_t* qy, int32_t count, uint8_t* out) {
  // Fetched once per row, which keeps the guard of the static table out of the pixel loop.
  const int16_t* table = IEBicubicWeights();
  for (int32_t i = 0; i < count; ++i, out += N) {
    const int16_t* wx = table + 4 * (qx[i] & kCuMask);
    const int16_t* wy = table + 4 * (qy[i] & kCuMask);
    const int32_t x0 = qx[i] >> kIEBicubicBits, y0 = qy[i] >> kIEBicubicBits;
    int32_t acc[N] = {};
    for (int j = 0; j < 4; ++j) {
      const uint8_t* p = rows[y0 - 1 + j] + int64_t(x0 - 1) * N;
      for (int c = 0; c < N; ++c) {
        const int32_t r = wx[0] * p[c] + wx[1] * p[c + N] + wx[2] * p[c + 2 * N] + wx[3] * p[c + 3 * N];
        // Dropping 7 bits here keeps the second product inside 32 bits: a row sum can reach about
        // 255 * 1.25 * 2^14, which times another 14-bit weight would overflow. The scale left is
        // 2^(14 - 7 + 14) = 2^21, hence the final shift.
        acc[c] += wy[j] * ((r + 64) >> 7);
      }
    }
    for (int c = 0; c < N; ++c) {
      // The outer weights are negative, so a sharp edge can overshoot either end of the byte
      // range.
      const int32_t v = (acc[c] + (1 << 20)) >> 21;
      out[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

// Filled by position, and all four fields share one type, so a swapped pair would still compile.
const TIERotateKernels kPlain{IEBilinearRow1Plain, IEBilinearRow3Plain, IEBicubicRow1Plain, IEBicubicRow3Plain};

} // namespace

void IEBilinearRow1Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out) {
  BilinearRow<1>(Rows, QX, QY, Count, Out);
}
void IEBilinearRow3Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out) {
  BilinearRow<3>(Rows, QX, QY, Count, Out);
}
void IEBicubicRow1Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out) {
  BicubicRow<1>(Rows, QX, QY, Count, Out);
}
void IEBicubicRow3Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out) {
  BicubicRow<3>(Rows, QX, QY, Count, Out);
}

// The table is built on the first call, which the language makes thread-safe, and the pointer
// stays valid afterwards.
const int16_t* IEBicubicWeights() {
  static const struct TTable {
    int16_t w[(1 << kIEBicubicBits) + 1][4];
    TTable() {
      constexpr int32_t n = 1 << kIEBicubicBits;
      for (int32_t i = 0; i <= n; ++i) {
        const double f = double(i) / n;
        const double d[4] = {-f * (1 - f) * (1 - f), 1 - 2 * f * f + f * f * f, f * (1 + f - f * f),
                             -f * f * (1 - f)};
        int32_t sum = 0;
        for (int k = 0; k < 4; ++k) {
          // For i = 512 the weights are -2048, 10240, 10240 and -2048, which already sum to 16384.
          w[i][k] = int16_t(std::nearbyint(d[k] * 16384));
          sum += w[i][k];
        }
        // The weights of a flat area must give it back unchanged.
        const int big = i * 2 <= n ? 1 : 2;
        // Tap 1 is the largest up to the midpoint and tap 2 beyond it, so the rounding remainder
        // goes where it matters least.
        w[i][big] = int16_t(w[i][big] + (16384 - sum));
      }
    }
  } table;
  return &table.w[0][0];
}

bool IERotateKernelsAvailable(TIERotateKernelSet Set) {
  switch (Set) {
  case iersPlain:
    return true;
  case iersSSE41:
    return IERotateKernelsSSE41() != nullptr;
  case iersAVX2:
    return IERotateKernelsAVX2() != nullptr;
  }
  return false;
}

const TIERotateKernels& IERotateKernelsOf(TIERotateKernelSet Set) {
  // A null table, from a set that cannot run or a value that is no vector set, ends in the plain
  // one.
  const TIERotateKernels* k = Set == iersAVX2 ? IERotateKernelsAVX2() : Set == iersSSE41 ? IERotateKernelsSSE41() : nullptr;
  return k ? *k : kPlain;
}

const TIERotateKernels& IERotateKernels() {
  // Tested ahead of the cached choice, so the switch still works after the best set has been
  // picked.
  if (!gVectorKernels.load(std::memory_order_relaxed)) return kPlain;
  static const TIERotateKernels* best = [] {
    if (const TIERotateKernels* k = IERotateKernelsAVX2()) return k;
    if (const TIERotateKernels* k = IERotateKernelsSSE41()) return k;
    return &kPlain;
  }();
  return *best;
}

// A reference obtained earlier from IERotateKernels keeps its table; the new setting counts from
// the next call.
bool IESetRotateVectorKernels(bool Enabled) {
  return gVectorKernels.exchange(Enabled);
}

#if !defined(__x86_64__) || !defined(__GNUC__)
// These stubs stand under the exact opposite of the condition in rotate_kernels_x86.cpp, so each
// function has one definition in any build.
const TIERotateKernels* IERotateKernelsSSE41() {
  return nullptr;
}
const TIERotateKernels* IERotateKernelsAVX2() {
  return nullptr;
}
#endif
