/*
 * Checks an icon record, lays out a complete icon file in memory and hands it to the stream in a
 * single write. The check comes first because the size arithmetic and the copies rely on its
 * limits. It takes its row sizes from the same function as the writer, so the two agree on how
 * much data is needed. Numbers are stored low byte first.
 */
#include "io/icon_stream.h"

#include <cstring>

#include "platform/rtl/streams.h"

namespace {

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

int32_t PaletteEntries(const TIEIconImage& Icon) {
  return Icon.BitCount <= 8 ? 1 << Icon.BitCount : 0;
}

}  // namespace

int64_t IEIconRowBytes(int32_t Width, int32_t BitCount) {
  // Rounds the bits up to whole 32-bit words: 33 pixels at 1 bit need two words, 8 bytes.
  return ((int64_t(Width) * BitCount + 31) / 32) * 4;
}

bool IEIconImageValid(const TIEIconImage& Icon) {
  if (Icon.Width < 1 || Icon.Width > 256 || Icon.Height < 1 || Icon.Height > 256) return false;
  // The bit count is checked before PaletteEntries shifts by it. Above 8 bits that function gives
  // 0, so a record with any palette is rejected.
  const int32_t b = Icon.BitCount;
  if (b != 1 && b != 4 && b != 8 && b != 24 && b != 32) return false;
  if (int64_t(Icon.Palette.size()) > PaletteEntries(Icon)) return false;
  return int64_t(Icon.Color.size()) >= IEIconRowBytes(Icon.Width, b) * Icon.Height &&
         int64_t(Icon.Mask.size()) >= IEIconRowBytes(Icon.Width, 1) * Icon.Height;
}

bool IEWriteIconStream(TStream* Stream, HICON Icon) {
  if (!Stream || !Icon || !IEIconImageValid(*Icon)) return false;
  const TIEIconImage& I = *Icon;
  const int32_t entries = PaletteEntries(I);
  const uint32_t colorBytes = uint32_t(IEIconRowBytes(I.Width, I.BitCount) * I.Height);
  const uint32_t maskBytes = uint32_t(IEIconRowBytes(I.Width, 1) * I.Height);
  const uint32_t headerBytes = 40 + 4 * uint32_t(entries);
  std::vector<uint8_t> b;
  b.reserve(22 + headerBytes + colorBytes + maskBytes);
  // Header: reserved, type 1 (icon), one image.
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, 1);
  // Directory entry: a size of 256 is written as 0.
  b.push_back(uint8_t(I.Width & 0xFF));
  b.push_back(uint8_t(I.Height & 0xFF));
  // 256 does not fit in the byte and is written as 0, as is an image without a palette.
  b.push_back(uint8_t(entries > 0 && entries < 256 ? entries : 0));
  b.push_back(0);
  Put16(b, 1);
  Put16(b, uint32_t(I.BitCount));
  Put32(b, headerBytes + colorBytes + maskBytes);
  Put32(b, 22);
  // The colour image's header: its height covers colour and mask.
  Put32(b, 40);
  Put32(b, uint32_t(I.Width));
  Put32(b, uint32_t(I.Height * 2));
  Put16(b, 1);
  Put16(b, uint32_t(I.BitCount));
  Put32(b, 0);
  Put32(b, colorBytes);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, uint32_t(entries));
  Put32(b, uint32_t(entries));
  // The header promises the full palette, so missing entries are filled with black.
  for (int32_t i = 0; i < entries; ++i) Put32(b, i < int32_t(I.Palette.size()) ? I.Palette[size_t(i)] & 0xFFFFFF : 0);
  // Surplus data in the record is left out, keeping the sizes declared above true.
  b.insert(b.end(), I.Color.begin(), I.Color.begin() + colorBytes);
  b.insert(b.end(), I.Mask.begin(), I.Mask.begin() + maskBytes);
  Stream->WriteBuffer(b.data(), int64_t(b.size()));
  return true;
}
