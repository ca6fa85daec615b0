/*
 * Moves little-endian numbers, colours and byte blocks between memory and a TStream. Multi-byte
 * numbers pass through a small byte buffer, so the machine's own byte order never reaches the
 * stream. Block reads and skips first go through IEPCheckCount, which compares the bytes needed
 * with the bytes left and reports a mismatch through IEPRaiseCorrupt.
 */
#include "io/io_params_stream_io.h"

#include <algorithm>
#include <bit>

#include "core/checked_math.h"
#include "core/stream_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

void IEPWriteU8(TStream* Stream, uint8_t v) {
  Stream->WriteBuffer(&v, 1);
}

void IEPWriteU16(TStream* Stream, uint16_t v) {
  uint8_t b[2];
  IEPutLE16(b, v);
  Stream->WriteBuffer(b, 2);
}

void IEPWriteI32(TStream* Stream, int32_t v) {
  uint8_t b[4];
  IEPutLE32(b, uint32_t(v));
  Stream->WriteBuffer(b, 4);
}

void IEPWriteF64(TStream* Stream, double v) {
  uint8_t b[8];
  // The bit pattern is stored, not a converted value, so negative zero and NaN survive.
  IEPutLE64(b, std::bit_cast<uint64_t>(v));
  Stream->WriteBuffer(b, 8);
}

void IEPWriteRGB(TStream* Stream, const TRGB& v) {
  // Blue goes first; IEPReadRGB fills TRGB by position and so depends on its members being
  // declared in this order.
  const uint8_t b[3] = {v.b, v.g, v.r};
  Stream->WriteBuffer(b, 3);
}

void IEPWriteBytes(TStream* Stream, const void* Data, int64_t Count) {
  // An empty vector may hand over a null pointer, so nothing is called for a count of 0.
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
  return IEGetLE16(b);
}

int32_t IEPReadI32(TStream* Stream) {
  uint8_t b[4];
  Stream->ReadBuffer(b, 4);
  return int32_t(IEGetLE32(b));
}

double IEPReadF64(TStream* Stream) {
  uint8_t b[8];
  Stream->ReadBuffer(b, 8);
  return std::bit_cast<double>(IEGetLE64(b));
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
  const int64_t need = IECheckedMul(Count, ItemSize, std::string("the size of ") + What);
  // Ten items of 4 bytes pass with 40 bytes left and raise with 39.
  if (left >= 0 && need > left)
    IEPRaiseCorrupt(std::string(What) + " needs " + std::to_string(need) + " bytes, only " + std::to_string(left) +
                    " left");
}

std::vector<uint8_t> IEPReadBytes(TStream* Stream, int64_t Count, const char* What) {
  IEPCheckCount(Stream, Count, 1, What);
  std::vector<uint8_t> out;
  if (IEStreamBytesLeft(Stream) >= 0) {
    // The check above has bounded Count by the bytes present, so one allocation is enough.
    out.resize(size_t(Count));
    if (Count > 0) Stream->ReadBuffer(out.data(), Count);
    return out;
  }
  constexpr int64_t kBlock = 1 << 20;
  while (int64_t(out.size()) < Count) {
    // A Count of 2500000 arrives as two blocks of 1048576 bytes and one of 402848.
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
