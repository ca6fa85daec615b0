#pragma once
// The GIF records (little-endian) and the walk over a GIF's blocks shared by the reader and the
// frame reader.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/defs.h"

class TStream;

constexpr int64_t kGIFHeaderSize = 13;
constexpr int64_t kGIFDescriptorSize = 9; // after the 0x2C introducer
constexpr uint8_t kGIFExtension = 0x21;   // "!"
constexpr uint8_t kGIFImage = 0x2C;       // ","
constexpr uint8_t kGIFTrailer = 0x3B;     // ";"
constexpr uint8_t kGIFControlLabel = 0xF9;
constexpr uint8_t kGIFCommentLabel = 0xFE;
constexpr uint8_t kGIFApplicationLabel = 0xFF;

// Entries of a colour table whose size field is n (0..7): 2^(n+1).
inline int32_t GIFTableEntries(uint8_t Packed) {
  return 2 << (Packed & 7);
}

struct TGIFHeader {
  std::string Version; // the first 6 bytes ("GIF89a")
  uint16_t Width = 0, Height = 0;
  uint8_t Packed = 0, Background = 0, Aspect = 0;
  bool HasGlobalTable() const { return (Packed & 0x80) != 0; }
};

// The graphic control values that precede a frame (all 0 without a control extension).
struct TGIFControl {
  uint8_t Packed = 0;
  uint16_t Delay = 0;
  uint8_t TranspIndex = 0;
  bool Transparent() const { return (Packed & 1) != 0; }
  int32_t Disposal() const { return (Packed >> 2) & 7; }
};

struct TGIFFrameEntry {
  int64_t Descriptor = 0; // stream position of the 9 descriptor bytes
  TGIFControl Control;
};

// The result of one walk over a GIF: its header and global table, every frame's descriptor
// position and control values, and the comment lines of all frames.
struct TGIFIndex {
  TGIFHeader Header;
  std::vector<TRGB> Global; // in memory order (B, G, R)
  std::vector<TGIFFrameEntry> Frames;
  std::vector<std::string> Comments;
  bool EndsAfterTables = false; // nothing follows the header and global table
};

// Walks the GIF at Stream's position to its trailer or its end. False when the stream does not
// start with "GIF" or the header or global table is cut short. The stream is left anywhere.
// False (Why, when given, says what is wrong) when the stream holds no GIF header or ends inside
// it or its global table.
bool GIFBuildIndex(TStream* Stream, TGIFIndex& Index, std::string* Why = nullptr);
