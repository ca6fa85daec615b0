#pragma once
// Single numbers read from and written to a stream in the little-endian layout of our own stream
// formats. A stream too short for the number raises the stream's read error.
#include <bit>
#include <cstdint>

#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

inline uint8_t IEStreamReadU8(TStream* S) {
  uint8_t v = 0;
  S->ReadBuffer(&v, 1);
  return v;
}
inline int32_t IEStreamReadI32(TStream* S) {
  uint8_t b[4];
  S->ReadBuffer(b, 4);
  return static_cast<int32_t>(IEGetLE32(b));
}
inline double IEStreamReadDouble(TStream* S) {
  uint8_t b[8];
  S->ReadBuffer(b, 8);
  return std::bit_cast<double>(IEGetLE64(b));
}
inline void IEStreamWriteU8(TStream* S, uint8_t v) { S->WriteBuffer(&v, 1); }
inline void IEStreamWriteI32(TStream* S, int32_t v) {
  uint8_t b[4];
  IEPutLE32(b, static_cast<uint32_t>(v));
  S->WriteBuffer(b, 4);
}
inline void IEStreamWriteDouble(TStream* S, double v) {
  uint8_t b[8];
  IEPutLE64(b, std::bit_cast<uint64_t>(v));
  S->WriteBuffer(b, 8);
}
