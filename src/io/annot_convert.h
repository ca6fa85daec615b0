#pragma once
// What the annotations' conversions to layers and to vector objects share: the colour and bounds
// forms of an annotation record and the size bound of the program's own annotation block.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/gui/colors.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/types.h"

namespace ieannot {

// The largest block the annotation tag holds.
constexpr int64_t kMaxBlock = 65536;

// An annotation colour (blue, green, red, reserved) as a TColor, and back.
inline TColor ToColor(const std::array<uint8_t, 4>& C) {
  return TColor(C[2] | C[1] << 8 | C[0] << 16);
}
inline std::array<uint8_t, 4> FromColor(TColor C) {
  return {uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C), 0};
}

// R with left <= right and top <= bottom.
inline TRect Ordered(const TRect& R) {
  return {std::min(R.Left, R.Right), std::min(R.Top, R.Bottom), std::max(R.Left, R.Right),
          std::max(R.Top, R.Bottom)};
}

// The bytes of m as an annotation block; raises "Annotation block too large" when they do not fit.
inline std::vector<uint8_t> BlockOf(TMemoryStream& m) {
  if (m.Size() >= kMaxBlock) throw EIEException("Annotation block too large");
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

} // namespace ieannot
