#pragma once
// Memory streams as byte buffers: what a writer left in one, and bytes built by hand put into one
// for a reader.
#include <cstdint>
#include <vector>

#include "platform/rtl/streams.h"

namespace pixtest {

// Everything S holds, whatever its position.
inline std::vector<uint8_t> StreamBytes(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return std::vector<uint8_t>(p, p + S.Size());
}

// S holds exactly Bytes afterwards, positioned at the start.
inline void SetStreamBytes(TMemoryStream& S, const std::vector<uint8_t>& Bytes) {
  S.Clear();
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  S.SetPosition(0);
}

} // namespace pixtest
