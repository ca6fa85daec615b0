#pragma once
// DirectDraw Surface records: "DDS " and a 124-byte little-endian header, an optional 20-byte
// DX10 header, then the top-level surface (the first mipmap of the first face), which is all we
// read.
#include <cstdint>

namespace dds {

constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kDX10Size = 20;

// Header flags.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_LINEARSIZE = 0x80000;
constexpr uint32_t DDSCAPS_TEXTURE = 0x1000;
// Pixel-format flags.
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000;

constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kDXT1 = FourCC('D', 'X', 'T', '1'), kDXT2 = FourCC('D', 'X', 'T', '2'),
                   kDXT3 = FourCC('D', 'X', 'T', '3'), kDXT4 = FourCC('D', 'X', 'T', '4'),
                   kDXT5 = FourCC('D', 'X', 'T', '5'), kDX10 = FourCC('D', 'X', '1', '0');

// DXGI formats of the DX10 header that we read.
constexpr uint32_t DXGI_R8G8B8A8_UNORM = 28, DXGI_R8G8B8A8_UNORM_SRGB = 29, DXGI_BC1_UNORM = 71,
                   DXGI_BC1_UNORM_SRGB = 72, DXGI_BC2_UNORM = 74, DXGI_BC2_UNORM_SRGB = 75, DXGI_BC3_UNORM = 77,
                   DXGI_BC3_UNORM_SRGB = 78, DXGI_B8G8R8A8_UNORM = 87, DXGI_B8G8R8X8_UNORM = 88,
                   DXGI_B8G8R8A8_UNORM_SRGB = 91;

// The fields of the header we use (offsets from the start of the 124-byte header).
struct THeader {
  uint32_t Flags = 0;
  uint32_t Height = 0;
  uint32_t Width = 0;
  uint32_t PFFlags = 0;
  uint32_t FourCC = 0;
  uint32_t BitCount = 0;
  uint32_t Masks[4] = {}; // red, green, blue, alpha
};

} // namespace dds
