#pragma once
// Shared by the TIOParams tests: for every field type, a value that differs from a given one.
#include <cstdint>
#include <string>
#include <type_traits>

#include "core/defs.h"
#include "io/io_params.h"

// A value different from d, of the same type.
inline int32_t Other(int32_t d, int k) {
  return d + 7 + k;
}
inline double Other(double d, int k) {
  return d + 1.25 + k;
}
inline bool Other(bool d, int) {
  return !d;
}
inline std::string Other(const std::string&, int k) {
  return "v" + std::to_string(k);
}
inline TRGB Other(const TRGB& d, int) {
  return TRGB{uint8_t(d.b + 11), uint8_t(d.g + 22), uint8_t(d.r + 33)};
}
inline TIEArrayOfByte Other(const TIEArrayOfByte&, int k) {
  return {1, 2, 3, uint8_t(k)};
}
inline TIOPDFImageOptions Other(const TIOPDFImageOptions&, int) {
  return {iepioCentered};
}
inline TIEWicCodecInfo Other(const TIEWicCodecInfo&, int k) {
  return {"n" + std::to_string(k), "a", "v"};
}
inline TIOICOSizes Other(const TIOICOSizes&, int k) {
  TIOICOSizes r{};
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = TSize{int32_t(i + k), int32_t(2 * i + 1)};
  return r;
}
inline TIOICOBitCount Other(const TIOICOBitCount&, int k) {
  TIOICOBitCount r{};
  for (size_t i = 0; i < r.size(); ++i)
    r[i] = int32_t(i) * 3 + k;
  return r;
}
template <typename E>
requires std::is_enum_v<E> E Other(E d, int) {
  return E(int(d) == 0 ? 1 : 0);
}
