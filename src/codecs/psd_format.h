#pragma once
// The stored layout of Photoshop documents (PSD version 1, PSB version 2): header, section
// markers, resource ids, colour modes, compressions and blend-mode keys. Every number in the file
// is big-endian; records are read and written field by field.
#include <array>
#include <cstdint>
#include <cstring>

#include "bitmap/blend.h"
#include "platform/rtl/endian.h"

constexpr int64_t kPSDHeaderSize = 26;
constexpr char kPSDSignature[4] = {'8', 'B', 'P', 'S'};
constexpr char kPSDResourceSignature[4] = {'8', 'B', 'I', 'M'};
// Some writers sign additional layer information with this instead of "8BIM".
constexpr char kPSDResourceSignature64[4] = {'8', 'B', '6', '4'};

constexpr uint16_t kPSDVersion = 1; // PSD
constexpr uint16_t kPSBVersion = 2; // PSB, the large document format

// Largest side of each version: beyond these Photoshop itself cannot open the file.
constexpr int64_t kPSDMaxSide = 30000;
constexpr int64_t kPSBMaxSide = 300000;
constexpr int32_t kPSDHeaderMaxChannels = 24;
constexpr int64_t kPSDColorTableSize = 768; // 256 red, 256 green, 256 blue

// Colour modes of the header.
enum TPSDColorMode : uint16_t {
  psdBitmap = 0,
  psdGrayscale = 1,
  psdIndexed = 2,
  psdRGB = 3,
  psdCMYK = 4,
  psdMultichannel = 7,
  psdDuotone = 8,
  psdLab = 9,
};

// Compression of a channel's rows.
enum TPSDCompression : uint16_t {
  psdRaw = 0,
  psdPackBits = 1,
  psdZip = 2,          // zlib stream of the whole channel
  psdZipPrediction = 3 // zlib with horizontal differences per row
};

// Image resource ids the reader and the writer handle.
constexpr uint16_t kPSDResResolution = 1005;
constexpr uint16_t kPSDResIPTC = 1028;
constexpr uint16_t kPSDResThumbnail = 1036;
constexpr uint16_t kPSDResICCProfile = 1039;
constexpr uint16_t kPSDResTransparencyIndex = 1047;
constexpr uint16_t kPSDResAlphaIdentifiers = 1053;
constexpr uint16_t kPSDResVersionInfo = 1057; // byte 4: the file holds a merged image
constexpr uint16_t kPSDResEXIF = 1058;
constexpr uint16_t kPSDResXMP = 1060;
constexpr int64_t kPSDThumbnailHeaderSize = 28;

// Channel ids of layer records.
constexpr int16_t kPSDChannelTransparency = -1;
constexpr int16_t kPSDChannelUserMask = -2;
constexpr int16_t kPSDChannelRealUserMask = -3;

// Layer flags.
constexpr uint8_t kPSDLayerHidden = 2;

// User mask flags.
constexpr uint8_t kPSDMaskRelativePosition = 1; // the mask's corner is an offset from the layer's
constexpr uint8_t kPSDMaskDisabled = 2;

struct TPSDHeader {
  std::array<char, 4> Signature{'8', 'B', 'P', 'S'};
  uint16_t Version = kPSDVersion;
  std::array<uint8_t, 6> Reserved{};
  uint16_t Channels = 0;
  uint32_t Rows = 0;
  uint32_t Columns = 0;
  uint16_t Depth = 0;
  uint16_t Mode = 0;

  void Read(const uint8_t* B) {
    std::memcpy(Signature.data(), B, 4);
    Version = IEGetBE16(B + 4);
    std::memcpy(Reserved.data(), B + 6, 6);
    Channels = IEGetBE16(B + 12);
    Rows = IEGetBE32(B + 14);
    Columns = IEGetBE32(B + 18);
    Depth = IEGetBE16(B + 22);
    Mode = IEGetBE16(B + 24);
  }
  void Write(uint8_t* B) const {
    std::memcpy(B, Signature.data(), 4);
    IEPutBE16(B + 4, Version);
    std::memcpy(B + 6, Reserved.data(), 6);
    IEPutBE16(B + 12, Channels);
    IEPutBE32(B + 14, Rows);
    IEPutBE32(B + 18, Columns);
    IEPutBE16(B + 22, Depth);
    IEPutBE16(B + 24, Mode);
  }
  bool IsPSB() const { return Version == kPSBVersion; }
  // The checks of the content test: signature, version, channels, depth and mode.
  bool Acceptable() const {
    return std::memcmp(Signature.data(), kPSDSignature, 4) == 0 && (Version == kPSDVersion || Version == kPSBVersion) &&
           Channels >= 1 && Channels <= kPSDHeaderMaxChannels && Depth != 0 && (Depth <= 16 || Depth == 32) &&
           Mode <= 9;
  }
};

// Blend-mode keys and the operation each becomes on reading. Keys are exact 4-byte strings,
// trailing blanks included; any key missing here reads as ielNormal ("norm").
struct TPSDBlendKey {
  char Key[4];
  TIERenderOperation Operation;
};
constexpr std::array<TPSDBlendKey, 19> kPSDBlendKeys{{
    {{'d', 'i', 'f', 'f'}, ielSub},
    {{'f', 'd', 'i', 'v'}, ielDiv},
    {{'m', 'u', 'l', ' '}, ielMul},
    {{'l', 'i', 't', 'e'}, ielMAX},
    {{'d', 'a', 'r', 'k'}, ielMIN},
    {{'s', 'c', 'r', 'n'}, ielScreen},
    {{'s', 'm', 'u', 'd'}, ielExclusion},
    {{'o', 'v', 'e', 'r'}, ielOverlay},
    {{'h', 'L', 'i', 't'}, ielHardLight},
    {{'s', 'L', 'i', 't'}, ielXFader},
    {{'d', 'i', 'v', ' '}, ielColorEdge},
    {{'i', 'd', 'i', 'v'}, ielColorBurn},
    {{'v', 'L', 'i', 't'}, ielGlow},
    {{'p', 'L', 'i', 't'}, ielEat},
    {{'l', 'L', 'i', 't'}, ielStamp},
    {{'h', 'u', 'e', ' '}, ielHue},
    {{'s', 'a', 't', ' '}, ielSaturation},
    {{'c', 'o', 'l', 'r'}, ielColor},
    {{'l', 'u', 'm', ' '}, ielLuminosity},
}};
constexpr char kPSDBlendNormal[4] = {'n', 'o', 'r', 'm'};

// Channels of one layer record: colour, alpha and masks, with room for spot channels.
constexpr int32_t kPSDMaxLayerChannels = 56;
