#pragma once
// Composing a pixel onto what lies under it by its alpha: flattening an image onto a background
// colour, and every translucent draw of the renderer and of the drawing engines that mix as it does.
#include <cstdint>

// Channel c over background channel b with alpha a (0..255): b + (c - b) x a / 255 to the nearest,
// so alpha 255 keeps c exactly and alpha 0 gives b. The sum c a + b (255 - a) lies in 0..65025;
// the vector paths divide it by 255 to the nearest in 16-bit lanes as
// t = x + 128, (t + (t shr 8)) shr 8, which gives the same byte for every such x.
inline uint8_t IEComposeOnBackground(int32_t c, int32_t b, int32_t a) {
  return uint8_t((c * a + b * (255 - a) + 127) / 255);
}
