// Byte order, bit masks, row lengths, pixel-format codes, powers and memory blocks.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/string_helpers.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/endian.h"

// ---- Bytes and bits ----

uint32_t IEReverseBits32(uint32_t V) {
  // Once the bytes are swapped, only the order inside each byte is left: neighbouring bits, then
  // pairs, then nibbles trade places. For V = 1 the steps give 0x01000000, 0x02000000, 0x08000000
  // and 0x80000000.
  V = IESwapDWord(V);
  V = ((V >> 1) & 0x55555555u) | ((V & 0x55555555u) << 1);
  V = ((V >> 2) & 0x33333333u) | ((V & 0x33333333u) << 2);
  V = ((V >> 4) & 0x0F0F0F0Fu) | ((V & 0x0F0F0F0Fu) << 4);
  return V;
}

int32_t IEBitMaskShift(uint32_t Mask) {
  return Mask == 0 ? 0 : std::countr_zero(Mask) + 1;
}

int32_t IEBitMaskLength(uint32_t Mask) {
  // A zero mask must be caught first, since countr_zero would give 32 and a shift by 32 is
  // undefined. 0xF800 shifts down to 0x1F and gives 5; with gaps only the lowest run counts, so
  // 0xF0F gives 4.
  return Mask == 0 ? 0 : std::countr_one(Mask >> std::countr_zero(Mask));
}

int32_t IEBitMaskTop(uint32_t Mask) {
  if (Mask == 0) return -1;
  const int32_t top = 31 - std::countl_zero(Mask);
  // 0xF800 gives 16, whereas the single bit 0x8000 gives 15.
  return std::popcount(Mask) == 1 ? top : top + 1;
}

int64_t BitmapRowLength(int64_t Width, int32_t BitsPerPixel, int32_t Alignment) {
  if (Width < 0 || BitsPerPixel <= 0 || Alignment <= 0) return 0;
  const int64_t bits = Width * BitsPerPixel;
  // Rounds up to whole bytes and to a multiple of four in one step: 5 pixels of 24 bits are 120
  // bits, 151 / 8 = 18, masked to 16.
  if (Alignment == 32) return ((bits + 31) / 8) & ~int64_t(3);
  return (Alignment / 8) * ((bits + Alignment - 1) / Alignment);
}

int32_t IEVCLPixelFormatToBitCount(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case pf1bit:
    return 1;
  case pf4bit:
    return 4;
  case pf8bit:
    return 8;
  case pf15bit:
    return 15;
  case pf16bit:
    return 16;
  case pf24bit:
    return 24;
  case pf32bit:
    return 32;
  default:
    return 0;
  }
}

TIEPixelFormat IEVCLPixelFormatToIE(TPixelFormat PixelFormat) {
  switch (PixelFormat) {
  case pf1bit:
    return ie1g;
  case pf4bit:
  case pf8bit:
    return ie8p;
  default:
    return ie24RGB;
  }
}

int64_t IETBitmapRowLength(int64_t Width, TPixelFormat PixelFormat) {
  // A format without a known bit count yields 0 bits, which BitmapRowLength turns into a length of
  // 0.
  return BitmapRowLength(Width, IEVCLPixelFormatToBitCount(PixelFormat), 32);
}

void IEPixelFormatToVisionType(TIEPixelFormat PixelFormat, uint32_t& Depth, int32_t& Channels) {
  // These defaults stand unless a case overrides them. The mapping loses detail: ie8p comes back
  // from ZURidezoTypeToPixelFormat as ie8g, and ieCMYK as ie32RGB.
  Depth = 0;
  Channels = 3;
  switch (PixelFormat) {
  case ie1g:
    Depth = 0xA0000001u;
    Channels = 1;
    break;
  case ie8p:
  case ie8g:
    Channels = 1;
    break;
  case ie16g:
    Depth = 2;
    Channels = 1;
    break;
  case ie32f:
    Depth = 5;
    Channels = 1;
    break;
  case ieCMYK:
  case ie32RGB:
    Channels = 4;
    break;
  case ie48RGB:
    Depth = 2;
    break;
  default:
    break; // ie24RGB, ieCIELab, ieNull: 8-bit, three channels
  }
}

TIEPixelFormat ZURidezoTypeToPixelFormat(uint32_t Depth, int32_t Channels) {
  if (Depth == 0xA0000001u && Channels == 1) return ie1g;
  if (Depth == 0) {
    if (Channels == 1) return ie8g;
    if (Channels == 3) return ie24RGB;
    if (Channels == 4) return ie32RGB;
  }
  if (Depth == 2 && Channels == 1) return ie16g;
  if (Depth == 2 && Channels == 3) return ie48RGB;
  if (Depth == 5 && Channels == 1) return ie32f;
  return ieNull;
}

uint64_t IEShiftPower(int32_t Bits, int32_t Count) {
  if (Count < 1) return 1;
  if (Bits < 0) return 0;
  // The product is taken in 64 bits so that it cannot overflow, and totals of 64 or more must not
  // reach the shift, where they would be undefined.
  const int64_t total = int64_t(Bits) * Count;
  return total >= 64 ? 0 : (uint64_t(1) << total);
}

double IEPower(double Base, double Exponent) {
  // The magnitude bound keeps the cast below in range and sends infinite exponents to the
  // logarithm form.
  if (Exponent == std::trunc(Exponent) && std::fabs(Exponent) < 2147483647.0) {
    int64_t n = static_cast<int64_t>(std::fabs(Exponent));
    double result = 1, b = Base;
    while (n > 0) {
      // Each set bit of n multiplies in the matching square: 2^5 takes 2, skips 4, takes 16,
      // giving 32.
      if (n & 1) result *= b;
      b *= b;
      n >>= 1;
    }
    return Exponent < 0 ? 1 / result : result;
  }
  // A negative Base with a fractional exponent ends here as NaN, because its log2 is NaN.
  return std::exp2(Exponent * std::log2(Base));
}

// ---- Memory blocks ----

namespace {
// The allocator tag sits in a 16-byte prefix so that the block handed out keeps the heap's
// alignment for any element type.
constexpr size_t kAutoPrefix = 16;
constexpr int64_t kAutoHeapLimit = 0x100000;
} // namespace

void* IEGlobalAlloc(int64_t Size) {
  if (Size < 0 || static_cast<uint64_t>(Size) > std::numeric_limits<size_t>::max() / 2) return nullptr;
  // Asking for one byte at size 0 keeps null as a sign of failure alone.
  return std::calloc(Size == 0 ? 1 : static_cast<size_t>(Size), 1);
}

void IEGlobalFree(void*& P) {
  std::free(P);
  P = nullptr;
}

void* IEAutoAlloc(bool ForceGlobal, int64_t Size, bool Clear) {
  // Capping at half of size_t also leaves room to add the prefix without wrapping.
  if (Size < 0 || static_cast<uint64_t>(Size) > std::numeric_limits<size_t>::max() / 2) return nullptr;
  const bool global = ForceGlobal || Size >= kAutoHeapLimit;
  const size_t total = static_cast<size_t>(Size) + kAutoPrefix;
  // Clear matters only for the global kind; a small unforced block arrives uninitialised even when
  // Clear is true.
  uint8_t* base = static_cast<uint8_t*>(global && Clear ? std::calloc(total, 1) : std::malloc(total));
  if (!base) return nullptr;
  base[0] = global ? 1 : 0;
  return base + kAutoPrefix;
}

void IEAutoFree(void*& P) {
  if (!P) return;
  // The heap knows the block by its base, so the prefix is stepped back over; passing P itself to
  // std::free or IEGlobalFree would be undefined.
  std::free(static_cast<uint8_t*>(P) - kAutoPrefix);
  P = nullptr;
}

uint8_t IEAutoAllocKind(const void* P) {
  return P ? *(static_cast<const uint8_t*>(P) - kAutoPrefix) : 0;
}
