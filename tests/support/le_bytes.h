#pragma once
// Little-endian numbers put into and read from byte buffers the tests build by hand (file headers,
// DIBs, directories), through the library's own endian helpers. The buffer must already hold the
// bytes written or read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/endian.h"

namespace pixtest {

// The N bytes of b from at; out of range throws instead of reading past the buffer.
inline uint8_t* BytesAt(std::vector<uint8_t>& b, size_t at, size_t N) {
  return &b.at(at + N - 1) - (N - 1);
}
inline const uint8_t* BytesAt(const std::vector<uint8_t>& b, size_t at, size_t N) {
  return &b.at(at + N - 1) - (N - 1);
}

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  IEPutLE16(BytesAt(b, at, 2), uint16_t(v));
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  IEPutLE32(BytesAt(b, at, 4), v);
}
inline uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
  return IEGetLE16(BytesAt(b, at, 2));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return IEGetLE32(BytesAt(b, at, 4));
}

} // namespace pixtest
