#pragma once
// Little- and big-endian numbers in byte buffers: the one way stored layouts (file formats,
// streams, clipboard data) are read and written field by field, whatever the machine's order.
// The pointer must hold the bytes read or written; nothing is checked here.
#include <cstdint>

inline uint16_t IEGetLE16(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t IEGetLE32(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t IEGetLE64(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return uint64_t(IEGetLE32(p)) | (uint64_t(IEGetLE32(p + 4)) << 32);
}
inline uint16_t IEGetBE16(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t IEGetBE32(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
inline uint64_t IEGetBE64(const void* P) {
  const auto* p = static_cast<const uint8_t*>(P);
  return (uint64_t(IEGetBE32(p)) << 32) | uint64_t(IEGetBE32(p + 4));
}

inline void IEPutLE16(void* P, uint16_t V) {
  auto* p = static_cast<uint8_t*>(P);
  p[0] = uint8_t(V);
  p[1] = uint8_t(V >> 8);
}
inline void IEPutLE32(void* P, uint32_t V) {
  auto* p = static_cast<uint8_t*>(P);
  p[0] = uint8_t(V);
  p[1] = uint8_t(V >> 8);
  p[2] = uint8_t(V >> 16);
  p[3] = uint8_t(V >> 24);
}
inline void IEPutLE64(void* P, uint64_t V) {
  auto* p = static_cast<uint8_t*>(P);
  IEPutLE32(p, uint32_t(V));
  IEPutLE32(p + 4, uint32_t(V >> 32));
}
inline void IEPutBE16(void* P, uint16_t V) {
  auto* p = static_cast<uint8_t*>(P);
  p[0] = uint8_t(V >> 8);
  p[1] = uint8_t(V);
}
inline void IEPutBE32(void* P, uint32_t V) {
  auto* p = static_cast<uint8_t*>(P);
  p[0] = uint8_t(V >> 24);
  p[1] = uint8_t(V >> 16);
  p[2] = uint8_t(V >> 8);
  p[3] = uint8_t(V);
}
inline void IEPutBE64(void* P, uint64_t V) {
  auto* p = static_cast<uint8_t*>(P);
  IEPutBE32(p, uint32_t(V >> 32));
  IEPutBE32(p + 4, uint32_t(V));
}
