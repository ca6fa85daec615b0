#pragma once
// The tiny image format the I/O component tests install as a codec of their own: "BMTS", width and
// height (int32, little-endian), then B, G, R rows without padding. Content detection takes it for
// a BMP (it starts with "BM"), which the retry tests rely on.
#include <cstdint>
#include <string>

#include "bitmap/bitmap.h"
#include "platform/rtl/streams.h"

inline void PutI32(std::string& s, int32_t v) {
  for (int i = 0; i < 4; ++i)
    s.push_back(char(uint32_t(v) >> (8 * i)));
}

// A w x h image whose sample bytes count up from seed.
inline std::string EncodeBmts(int32_t w, int32_t h, uint8_t seed) {
  std::string s = "BMTS";
  PutI32(s, w);
  PutI32(s, h);
  for (int32_t i = 0; i < w * h * 3; ++i)
    s.push_back(char(uint8_t(seed + i)));
  return s;
}

// Writes an ie24RGB bitmap in the format.
inline void WriteBmts(TStream* S, TIEBitmap* B) {
  std::string s = "BMTS";
  PutI32(s, B->Width());
  PutI32(s, B->Height());
  S->WriteBuffer(s.data(), int64_t(s.size()));
  for (int32_t y = 0; y < B->Height(); ++y)
    S->WriteBuffer(B->GetScanLine(y), int64_t(B->Width()) * 3);
}
