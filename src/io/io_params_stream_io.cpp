#include "io/io_params_stream_io.h"

#include <algorithm>
#include <cstring>

#include "core/stream_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

void IEPWriteU8(TStream* Stream, uint8_t v) {
  Stream->WriteBuffer(&v, 1);
}

void IEPWriteU16(TStream* Stream, uint16_t v) {
  const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  Stream->WriteBuffer(b, 2);
}

void IEPWriteI32(TStream* Stream, int32_t v) {
  const uint32_t u = uint32_t(v);
  const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
  Stream->WriteBuffer(b, 4);
}

void IEPWriteF64(TStream* Stream, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i)
    b[i] = uint8_t(u >> (8 * i));
  Stream->WriteBuffer(b, 8);
}

void IEPWriteRGB(TStream* Stream, const TRGB& v) {
  const uint8_t b[3] = {v.b, v.g, v.r};
  Stream->WriteBuffer(b, 3);
}

void IEPWriteBytes(TStream* Stream, const void* Data, int64_t Count) {
  if (Count > 0) Stream->WriteBuffer(Data, Count);
}

uint8_t IEPReadU8(TStream* Stream) {
  uint8_t v;
  Stream->ReadBuffer(&v, 1);
  return v;
}

uint16_t IEPReadU16(TStream* Stream) {
  uint8_t b[2];
  Stream->ReadBuffer(b, 2);
  return uint16_t(b[0] | b[1] << 8);
}

int32_t IEPReadI32(TStream* Stream) {
  uint8_t b[4];
  Stream->ReadBuffer(b, 4);
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

double IEPReadF64(TStream* Stream) {
  uint8_t b[8];
  Stream->ReadBuffer(b, 8);
  uint64_t u = 0;
  for (int i = 0; i < 8; ++i)
    u |= uint64_t(b[i]) << (8 * i);
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}

TRGB IEPReadRGB(TStream* Stream) {
  uint8_t b[3];
  Stream->ReadBuffer(b, 3);
  return TRGB{b[0], b[1], b[2]};
}

void IEPRaiseCorrupt(const std::string& What) {
  throw EIEException(ImagingErrorMessage(IEERR_STREAM_CORRUPT, 0) + ": " + What);
}

void IEPCheckCount(TStream* Stream, int64_t Count, int64_t ItemSize, const char* What) {
  if (Count < 0) IEPRaiseCorrupt(std::string(What) + " has a negative count " + std::to_string(Count));
  const int64_t left = IEStreamBytesLeft(Stream);
  // Count and ItemSize come from 32-bit fields: their product fits in 64 bits.
  if (left >= 0 && Count * ItemSize > left)
    IEPRaiseCorrupt(std::string(What) + " needs " + std::to_string(Count * ItemSize) + " bytes, only " +
                    std::to_string(left) + " left");
}

std::vector<uint8_t> IEPReadBytes(TStream* Stream, int64_t Count, const char* What) {
  IEPCheckCount(Stream, Count, 1, What);
  std::vector<uint8_t> out;
  if (IEStreamBytesLeft(Stream) >= 0) {
    out.resize(size_t(Count));
    if (Count > 0) Stream->ReadBuffer(out.data(), Count);
    return out;
  }
  constexpr int64_t kBlock = 1 << 20;
  while (int64_t(out.size()) < Count) {
    const int64_t n = std::min(kBlock, Count - int64_t(out.size()));
    const size_t old = out.size();
    out.resize(old + size_t(n));
    Stream->ReadBuffer(out.data() + old, n);
  }
  return out;
}

void IEPSkip(TStream* Stream, int64_t Count, const char* What) {
  IEPCheckCount(Stream, Count, 1, What);
  if (IEStreamBytesLeft(Stream) >= 0) {
    Stream->Seek(Count, soCurrent);
    return;
  }
  (void)IEPReadBytes(Stream, Count, What);
}
