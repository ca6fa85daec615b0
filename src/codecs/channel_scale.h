#pragma once
// Channels narrower than 8 bits widened to 8 bits exactly, so that a full field reads 255 whatever
// its width (a shift would give 248 for 5 bits). The BMP bit fields and the 5-bit channels of
// Targa share the rule.
#include <algorithm>
#include <cstdint>

// V of a field whose largest value is Max (2^n - 1, n from 1 to 32) as V x 255 / Max rounded to
// nearest: 5 bits of 31 give 255, 16 gives 132. Max is odd, so there are no halves to break. A V
// above Max (a bit-field mask that is not one run of bits) gives 255.
constexpr uint8_t IEScaleChannelTo8(uint64_t V, uint64_t Max) {
  return uint8_t(std::min<uint64_t>((V * 510 + Max) / (2 * Max), 255));
}
