#pragma once
// The opening of our snapshot streams (the image collection's and the thumbnail view's): a magic
// string, a version byte, from some version on a check value, and a flag saying whether the rest
// is zlib compressed.
#include <cstdint>
#include <string>

#include "platform/rtl/streams.h"

// Reads the opening of a snapshot from Stream. Returns nullptr, having read only the opening,
// when Stream holds no snapshot of this kind (another magic, or from version CheckFrom on a check
// value other than Check). Otherwise sets Version and returns the stream the fields follow in:
// Stream itself, or Inflated holding the inflated rest, positioned at its start. Damaged
// compressed data, data cut short or inflating beyond any plausible size raise
// "File stream is corrupt: <What> ...".
TStream* IEOpenSnapshotStream(TStream* Stream, const std::string& Magic, uint8_t CheckFrom, int32_t Check,
                              const std::string& What, TMemoryStream& Inflated, uint8_t& Version);
