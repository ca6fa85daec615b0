#pragma once
// Metafiles the tests build by hand: little-endian numbers appended to a byte buffer through the
// library's own endian helpers, WMF records and the placeable header's checksum.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/rtl/endian.h"

namespace pixtest {

// The low 16 or 32 bits of V (negative values in two's complement).
inline void AppendLE16(std::vector<uint8_t>& b, int64_t v) {
  b.resize(b.size() + 2);
  IEPutLE16(b.data() + b.size() - 2, uint16_t(v));
}
inline void AppendLE32(std::vector<uint8_t>& b, int64_t v) {
  b.resize(b.size() + 4);
  IEPutLE32(b.data() + b.size() - 4, uint32_t(v));
}

// A WMF record: its size in 16-bit words, the function and its parameters.
inline void WmfRecord(std::vector<uint8_t>& b, int32_t Function, std::initializer_list<int32_t> Params) {
  AppendLE32(b, 3 + int64_t(Params.size()));
  AppendLE16(b, Function);
  for (int32_t p : Params)
    AppendLE16(b, p);
}

// The XOR of the ten 16-bit words a placeable header starts with (b holds at least 20 bytes).
inline uint16_t WmfPlaceableChecksum(const std::vector<uint8_t>& b) {
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2)
    sum ^= IEGetLE16(b.data() + i);
  return sum;
}

} // namespace pixtest
