#pragma once
// Channels narrower than 8 bits widened to 8 bits exactly, so that a full field reads 255 whatever
// its width (a shift would give 248 for 5 bits). The BMP bit fields, the DIBs of the clipboard and
// the 5-bit channels of Targa share the rule.
#include <algorithm>
#include <cstdint>

// V of a field whose largest value is Max (2^n - 1, n from 1 to 32) as V x 255 / Max rounded to
// nearest: 5 bits of 31 give 255, 16 gives 132. Max is odd, so there are no halves to break. A V
// above Max (a bit-field mask that is not one run of bits) gives 255.
constexpr uint8_t IEScaleChannelTo8(uint64_t V, uint64_t Max) {
  return uint8_t(std::min<uint64_t>((V * 510 + Max) / (2 * Max), 255));
}

// ---- Bit-field masks ----
// The position of a mask's lowest set bit and the number of consecutive set bits from there
// (0 and 0 for an empty mask).
struct TIEMaskField {
  uint32_t Mask = 0;
  int32_t Shift = 0;
  int32_t Length = 0;
};

constexpr TIEMaskField IEMakeMaskField(uint32_t Mask) {
  TIEMaskField f;
  f.Mask = Mask;
  if (Mask == 0) return f;
  while (((Mask >> f.Shift) & 1u) == 0)
    ++f.Shift;
  while (f.Shift + f.Length < 32 && ((Mask >> (f.Shift + f.Length)) & 1u) != 0)
    ++f.Length;
  return f;
}

// The channel value of Pixel scaled exactly to 8 bits: field / (2^Length - 1) x 255 rounded to
// nearest, so a full field is 255 whatever its length (31 of 5 bits gives 255, 16 gives 132);
// clamped to 255 (a mask that is not one run of bits can give more: its other bits lie above the
// run and can only push the value up).
constexpr uint8_t IEExtractMaskField(uint32_t Pixel, const TIEMaskField& F) {
  if (F.Length == 0) return 0;
  const uint64_t v = (Pixel & F.Mask) >> F.Shift;
  const uint64_t max = F.Length >= 32 ? 0xFFFFFFFFu : (uint64_t(1) << F.Length) - 1;
  return IEScaleChannelTo8(v, max);
}
