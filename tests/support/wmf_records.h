#pragma once
// Metafiles the tests build by hand: little-endian numbers appended to a byte buffer through the
// library's own endian helpers, WMF records and the placeable header's checksum.
#include <cstdint>
#include <cstring>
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

// A 100 x 100 WMF with one red rectangle from (20, 20) to (60, 60), no outline.
inline std::vector<uint8_t> RedRectangleWmf(bool Placeable) {
  std::vector<uint8_t> body;
  WmfRecord(body, 0x020B, {0, 0});                   // SetWindowOrg
  WmfRecord(body, 0x020C, {100, 100});               // SetWindowExt
  WmfRecord(body, 0x02FC, {0, 0x00FF, 0x0000, 0});   // CreateBrushIndirect: solid red
  WmfRecord(body, 0x012D, {0});                      // SelectObject
  WmfRecord(body, 0x02FA, {5, 0, 0, 0, 0});          // CreatePenIndirect: no pen
  WmfRecord(body, 0x012D, {1});                      // SelectObject
  WmfRecord(body, 0x041B, {60, 60, 20, 20});         // Rectangle: bottom, right, top, left
  WmfRecord(body, 0x0000, {});                       // end
  std::vector<uint8_t> b;
  if (Placeable) {
    AppendLE32(b, 0x9AC6CDD7);
    for (int32_t v : {0, 0, 0, 100, 100, 96})
      AppendLE16(b, v);
    AppendLE32(b, 0);
    AppendLE16(b, pixtest::WmfPlaceableChecksum(b));
  }
  AppendLE16(b, 1);
  AppendLE16(b, 9);
  AppendLE16(b, 0x0300);
  AppendLE32(b, 9 + int64_t(body.size()) / 2);
  AppendLE16(b, 2);
  AppendLE32(b, 8);
  AppendLE16(b, 0);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

// An EMF of 100 x 50 pixels at 96 DPI; PlusFlags -1: no EMF+ records, else an EMF+ header with
// these flags (1: dual). Records (whole records) go before the end record.
inline std::vector<uint8_t> Emf(int32_t PlusFlags, const std::vector<uint32_t>& Records = {}) {
  std::vector<uint8_t> b;
  AppendLE32(b, 1);
  AppendLE32(b, 108);
  for (int32_t v : {0, 0, 99, 49, 0, 0, 2645, 1322})
    AppendLE32(b, v);
  AppendLE32(b, 0x464D4520);
  AppendLE32(b, 0x10000);
  const size_t bytesAt = b.size();
  AppendLE32(b, 0); // nBytes, set below
  AppendLE32(b, PlusFlags < 0 ? 2 : 3);
  AppendLE16(b, Records.empty() ? 1 : 3); // handle table: the reserved entry and two objects
  AppendLE16(b, 0);
  for (int32_t v : {0, 0, 0, 1920, 1080, 508, 286, 0, 0, 0, 508000, 286000})
    AppendLE32(b, v);
  if (PlusFlags >= 0) {
    AppendLE32(b, 70);
    AppendLE32(b, 44);
    AppendLE32(b, 32);
    AppendLE32(b, 0x2B464D45);
    AppendLE16(b, 0x4001);
    AppendLE16(b, PlusFlags);
    AppendLE32(b, 28);
    AppendLE32(b, 16);
    AppendLE32(b, 0xDBC01002);
    AppendLE32(b, 1);
    AppendLE32(b, 96);
    AppendLE32(b, 96);
  }
  for (uint32_t v : Records)
    AppendLE32(b, int32_t(v));
  for (int32_t v : {14, 20, 0, 16, 20})
    AppendLE32(b, v);
  const uint32_t n = uint32_t(b.size());
  std::memcpy(b.data() + bytesAt, &n, 4);
  return b;
}

} // namespace pixtest
