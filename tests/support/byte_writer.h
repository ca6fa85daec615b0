#pragma once
// A byte buffer the tests fill field by field, little-endian, to build stored layouts by hand.
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/endian.h"

namespace pixtest {

struct TByteWriter {
  std::vector<uint8_t> b;

  void U8(uint8_t v) { b.push_back(v); }
  void I32(int32_t v) {
    uint8_t t[4];
    IEPutLE32(t, uint32_t(v));
    b.insert(b.end(), t, t + 4);
  }
  void F64(double v) {
    uint8_t t[8];
    IEPutLE64(t, std::bit_cast<uint64_t>(v));
    b.insert(b.end(), t, t + 8);
  }
  // A count of UTF-16 code units, then the units.
  void Str(const std::u16string& s) {
    I32(int32_t(s.size()));
    for (char16_t c : s) {
      U8(uint8_t(c));
      U8(uint8_t(c >> 8));
    }
  }
  void Append(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

} // namespace pixtest
