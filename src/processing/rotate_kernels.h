#pragma once
// Row kernels of the interpolating rotation (not a public header).
//
// A kernel fills Count result pixels from source positions given in fixed point: QX[i] and QY[i]
// hold the source point times 2^Bits, rounded (halves to even). The whole part (QX >> Bits, an
// arithmetic shift) is the left or upper neighbour, the rest the weight of the next one. Every
// position must lie in the kernel's interior, where no neighbour (and no byte a vector load
// touches) is outside the source:
//   bilinear, 1 byte:  0 <= x0 <= W-2      0 <= y0 <= H-2
//   bilinear, 3 bytes: 0 <= x0 <= W-3      0 <= y0 <= H-2
//   bicubic, 1 byte:   1 <= x0 <= W-3      1 <= y0 <= H-3
//   bicubic, 3 bytes:  1 <= x0 <= W-5      1 <= y0 <= H-3
// The positions next to the edges go through the engine's own per-pixel path, which uses the same
// integer arithmetic, so a pixel comes out the same whichever way it is computed.
//
// The arithmetic (per channel, p.. the neighbours, f the fractions):
//   bilinear (Bits 8):  top = p00 (256 - fx) + p10 fx, bottom = p01 (256 - fx) + p11 fx,
//                       value = (top (256 - fy) + bottom fy) >> 16 (truncated, as the double form).
//   bicubic (Bits 10):  weights from IEBicubicWeights (scaled by 2^14, summing to 2^14);
//                       row_j = (Sum_i wx_i p_ij + 64) >> 7, value = (Sum_j wy_j row_j + 2^20) >> 21,
//                       clamped to 0..255.
// With these precisions every value is within 1 of the double-precision sampling.
#include <cstdint>

inline constexpr int32_t kIEBilinearBits = 8;
inline constexpr int32_t kIEBicubicBits = 10;

// The four bicubic (a = -1) weights of the fraction f / 1024, f = 0..1024, scaled by 2^14 and
// rounded, the largest corrected so that they sum to exactly 2^14: 1025 x 4 values.
const int16_t* IEBicubicWeights();

using TIERotateRowKernel = void (*)(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count,
                                    uint8_t* Out);

struct TIERotateKernels {
  TIERotateRowKernel Bilinear1, Bilinear3, Bicubic1, Bicubic3;
};

enum TIERotateKernelSet : int { iersPlain = 0, iersSSE41 = 1, iersAVX2 = 2 };

// Whether this processor (and this build) can run the set.
bool IERotateKernelsAvailable(TIERotateKernelSet Set);
// The kernels of one set; the plain ones when the set is not available.
const TIERotateKernels& IERotateKernelsOf(TIERotateKernelSet Set);
// The best available set, or the plain one while vector kernels are turned off.
const TIERotateKernels& IERotateKernels();
// Turns the vector kernels on or off (for tests and benchmarks); returns the previous setting.
bool IESetRotateVectorKernels(bool Enabled);

// The plain kernels (also the reference the vector ones are tested against).
void IEBilinearRow1Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out);
void IEBilinearRow3Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out);
void IEBicubicRow1Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out);
void IEBicubicRow3Plain(uint8_t* const* Rows, const int32_t* QX, const int32_t* QY, int32_t Count, uint8_t* Out);

// Vector kernels, defined in rotate_kernels_x86.cpp (absent from other builds).
const TIERotateKernels* IERotateKernelsSSE41();
const TIERotateKernels* IERotateKernelsAVX2();
