// TIFF samples of depths the row kernels do not take, brought to ones they do: narrow palette
// indexes to a byte each, integers of any depth up to 32 bits scaled to the kernels' 8 or 16 bits,
// half and double floats to single ones.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "codecs/tiff_read_internal.h"
#include "platform/rtl/endian.h"

namespace {

// A binary16 value as a float (subnormals, infinities and NaN included).
float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h >> 15) << 31, exponent = (h >> 10) & 31, mantissa = h & 1023;
  uint32_t bits;
  if (exponent == 0) {
    const float f = std::ldexp(float(mantissa), -24);
    std::memcpy(&bits, &f, 4);
    bits |= sign;
  } else if (exponent == 31) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Sample i of a row: whole bytes in the file's byte order (libtiff swaps 16-, 24- and 32-bit
// samples), other depths packed from the most significant bit on.
uint32_t SampleAt(const uint8_t* Row, int64_t i, int32_t Bits, bool LE) {
  switch (Bits) {
  case 8:
    return Row[i];
  case 16:
    return IEGet16(Row + 2 * i, LE);
  case 24: {
    const uint8_t* p = Row + 3 * i;
    return LE ? uint32_t(p[0] | p[1] << 8 | p[2] << 16) : uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
  }
  case 32:
    return IEGet32(Row + 4 * i, LE);
  default:
    break;
  }
  uint64_t v = 0;
  int64_t bit = i * Bits;
  for (int32_t left = Bits; left > 0;) {
    const int32_t inByte = 8 - int32_t(bit & 7), take = left < inByte ? left : inByte;
    v = (v << take) | ((Row[bit >> 3] >> (inByte - take)) & ((1u << take) - 1));
    bit += take;
    left -= take;
  }
  return uint32_t(v);
}

} // namespace

uint32_t TIFFScaleSample(uint32_t v, int32_t FromBits, int32_t ToBits) {
  const uint64_t from = (uint64_t(1) << FromBits) - 1, to = (uint64_t(1) << ToBits) - 1;
  return uint32_t(uint64_t(v) * to / from);
}

void TIFFPrepareWidening(TTIFFConversion& V, int32_t Bits, bool Signed) {
  V.Scale.clear();
  V.SourceBits = Bits;
  V.SignedSource = Signed;
  if (V.Widen != twTo8 && V.Widen != twTo16) return;
  if (Bits > 16) return;
  // Depths up to 16 bits through a table made once a page.
  const int32_t to = V.Widen == twTo8 ? 8 : 16;
  V.Scale.resize(size_t(1) << Bits);
  for (uint32_t v = 0; v < V.Scale.size(); ++v)
    V.Scale[v] = uint16_t(TIFFScaleSample(v, Bits, to));
}

void TIFFWidenRow(const TTIFFConversion& V, bool LittleEndian, const uint8_t* In, int64_t Samples, uint8_t* Out) {
  const int32_t B = V.SourceBits;
  const bool le = LittleEndian;
  switch (V.Widen) {
  case twIndex8:
    for (int64_t i = 0; i < Samples; ++i)
      Out[i] = uint8_t(SampleAt(In, i, B, le));
    return;
  case twTo8:
  case twTo16: {
    // Signed samples become offset binary (the most negative value black).
    const uint32_t flip = V.SignedSource ? uint32_t(1) << (B - 1) : 0;
    const bool table = !V.Scale.empty();
    const int32_t to = V.Widen == twTo8 ? 8 : 16;
    for (int64_t i = 0; i < Samples; ++i) {
      const uint32_t v = SampleAt(In, i, B, le) ^ flip;
      const uint32_t w = table ? V.Scale[v] : TIFFScaleSample(v, B, to);
      if (to == 8)
        Out[i] = uint8_t(w);
      else
        IEPut16(Out + 2 * i, uint16_t(w), le);
    }
    return;
  }
  case twFloat32:
    for (int64_t i = 0; i < Samples; ++i) {
      float f;
      if (B == 16) {
        f = HalfToFloat(IEGet16(In + 2 * i, le));
      } else {
        const uint64_t u = IEGet64(In + 8 * i, le);
        double d;
        std::memcpy(&d, &u, 8);
        // Beyond the float range is infinite (a plain cast would be undefined there).
        f = std::isfinite(d) && std::fabs(d) > double(FLT_MAX) ? std::copysign(INFINITY, float(d > 0 ? 1 : -1))
                                                                : float(d);
      }
      uint32_t u;
      std::memcpy(&u, &f, 4);
      IEPut32(Out + 4 * i, u, le);
    }
    return;
  case twNone:
    return;
  }
}
