#pragma once
// Pieces of content detection shared by its sources.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/streams.h"

// Reads up to N bytes from P into a zeroed buffer (a short stream leaves zeros) and goes back.
template <size_t N> std::array<uint8_t, N> IEDetectPeek(TStream* S, int64_t P) {
  std::array<uint8_t, N> b{};
  S->Seek(P, soBeginning);
  S->Read(b.data(), int64_t(N));
  S->Seek(P, soBeginning);
  return b;
}

// The registered format whose exact signature the bytes from P carry, iofUnknown when none. Only byte
// comparisons, no codec test: it runs after the codecs' own tests said no, so that a file with a
// known signature is never handed to the search for an embedded JPEG (which would report a
// preview, a strip or a tile as the whole picture). TIFFRaw: the TIFF codec found a camera raw
// directory in this file. Position restored.
int32_t IEDetectBySignature(TStream* S, int64_t P, bool TIFFRaw);
