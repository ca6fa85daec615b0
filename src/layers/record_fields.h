#pragma once
// Little-endian fields of the kinds' parts of the layer record. Reads of a short stream raise
// EIEException; an enumeration byte outside its values is damage ("File stream is corrupt").
#include <cstdint>
#include <cstring>

#include "core/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

inline void IERecWriteI32(TStream* S, int32_t V) {
  uint8_t b[4];
  IEPutLE32(b, uint32_t(V));
  S->WriteBuffer(b, 4);
}
inline void IERecWriteF64(TStream* S, double V) {
  uint64_t u;
  std::memcpy(&u, &V, 8);
  uint8_t b[8];
  IEPutLE64(b, u);
  S->WriteBuffer(b, 8);
}
inline void IERecWriteU8(TStream* S, uint8_t V) { S->WriteBuffer(&V, 1); }

inline int32_t IERecReadI32(TStream* S) {
  uint8_t b[4];
  S->ReadBuffer(b, 4);
  return int32_t(IEGetLE32(b));
}
inline double IERecReadF64(TStream* S) {
  uint8_t b[8];
  S->ReadBuffer(b, 8);
  const uint64_t u = IEGetLE64(b);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}
inline uint8_t IERecReadU8(TStream* S) {
  uint8_t v = 0;
  S->ReadBuffer(&v, 1);
  return v;
}
// An enumeration stored in one byte; values above Last are damage.
template <typename E>
E IERecReadEnum(TStream* S, int32_t Last) {
  const uint8_t v = IERecReadU8(S);
  if (v > Last) IERaise(7, 0);
  return E(v);
}
inline void IERecSkip(TStream* S, int64_t Count) {
  uint8_t b[8];
  while (Count > 0) {
    const int64_t n = Count < 8 ? Count : 8;
    S->ReadBuffer(b, n);
    Count -= n;
  }
}
