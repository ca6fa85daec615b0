#pragma once
// Composing a pixel onto a background colour by its alpha, as flattening an image does.
#include <cstdint>

// Channel c over background channel b with alpha a (0..255): b + (c - b) x a / 255 to the nearest,
// so alpha 255 keeps c exactly and alpha 0 gives b.
inline uint8_t IEComposeOnBackground(int32_t c, int32_t b, int32_t a) {
  return uint8_t((c * a + b * (255 - a) + 127) / 255);
}
