#pragma once
// Little-endian primitives of the parameter stream and its containers, with the count checks
// that keep a corrupt stream from driving an allocation. Internal to the parameter files.
#include <cstdint>
#include <string>
#include <vector>

#include "core/defs.h"

class TStream;

void IEPWriteU8(TStream* Stream, uint8_t v);
void IEPWriteU16(TStream* Stream, uint16_t v);
void IEPWriteI32(TStream* Stream, int32_t v);
void IEPWriteF64(TStream* Stream, double v);
void IEPWriteRGB(TStream* Stream, const TRGB& v);
void IEPWriteBytes(TStream* Stream, const void* Data, int64_t Count);

// Short reads raise the stream's read error.
uint8_t IEPReadU8(TStream* Stream);
uint16_t IEPReadU16(TStream* Stream);
int32_t IEPReadI32(TStream* Stream);
double IEPReadF64(TStream* Stream);
TRGB IEPReadRGB(TStream* Stream);

// Raises EIEException "File stream is corrupt: <What> ..." when Count is negative or Count items
// of ItemSize bytes need more than the stream has left (unchecked when the stream cannot tell).
void IEPCheckCount(TStream* Stream, int64_t Count, int64_t ItemSize, const char* What);
// Count bytes after IEPCheckCount; a stream that cannot tell its size is read in blocks, so
// memory grows only with data that really arrive.
std::vector<uint8_t> IEPReadBytes(TStream* Stream, int64_t Count, const char* What);
// Skips Count checked bytes.
void IEPSkip(TStream* Stream, int64_t Count, const char* What);
[[noreturn]] void IEPRaiseCorrupt(const std::string& What);
