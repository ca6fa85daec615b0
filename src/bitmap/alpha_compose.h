#pragma once
// Composing a pixel onto what lies under it by its alpha: flattening an image onto a background
// colour, and every translucent draw of the renderer and of the drawing engines that mix as it does.
#include <cstdint>

// Channel c over background channel b with alpha a (all 0..255): b + (c - b) x a / 255 to the
// nearest, that is (c a + b (255 - a) + 127) div 255, so alpha 255 keeps c exactly and alpha 0
// gives b. The sum x = c a + b (255 - a) lies in 0..65025, where t = x + 128,
// (t + (t shr 8)) shr 8 gives the same byte without a division (and fits 16-bit vector lanes).
inline uint8_t IEComposeOnBackground(int32_t c, int32_t b, int32_t a) {
  const uint32_t t = uint32_t(c * a + b * (255 - a)) + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}
