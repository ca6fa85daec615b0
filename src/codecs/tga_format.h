#pragma once
// The Targa header, extension area and footer.
#include <cstdint>

constexpr int64_t kTGAHeaderSize = 18;
constexpr int64_t kTGAFooterSize = 26;
constexpr int64_t kTGAExtensionSize = 495;
// The extension area's last byte: 0 no alpha, 1 and 2 undefined bytes, 3 alpha, 4 premultiplied.
constexpr int64_t kTGAAttributesType = 494;
constexpr char kTGASignature[] = "TRUEVISION-XFILE."; // followed by one 0 byte in the file

struct TTGAHeader {
  uint8_t IdLength = 0;
  uint8_t ColorMapType = 0;
  uint8_t ImageType = 0;
  uint16_t ColorMapFirst = 0, ColorMapLength = 0;
  uint8_t ColorMapEntrySize = 0;
  uint16_t XOrigin = 0, YOrigin = 0, Width = 0, Height = 0;
  uint8_t Depth = 0;
  uint8_t Descriptor = 0;
};

inline bool TGAValidHeader(const TTGAHeader& H) {
  const uint8_t t = H.ImageType, d = H.Depth;
  return (t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11) &&
         (d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32) && H.ColorMapType <= 1 && H.Width != 0 &&
         H.Height != 0;
}

inline bool TGAGreyType(uint8_t ImageType) {
  return ImageType == 3 || ImageType == 11;
}
