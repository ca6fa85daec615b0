#pragma once
// GIF fixtures built byte by byte, and reads through the codec and the I/O component.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/gif.h"
#include "codecs/lzw.h"
#include "core/ie_streams.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"

namespace pixtest {

// A GIF put together block by block.
class TGifBuilder {
public:
  // Header with a global table of Table (R, G, B triples; its size field from the entry count,
  // which must be a power of two from 2 to 256); no table when empty.
  explicit TGifBuilder(int W, int H, const std::vector<uint8_t>& Table = {}, uint8_t Background = 0,
                       const std::string& Version = "GIF89a") {
    fB.assign(Version.begin(), Version.end());
    U16(W);
    U16(H);
    fB.push_back(uint8_t(Table.empty() ? 0 : 0x80 | SizeField(Table)));
    fB.push_back(Background);
    fB.push_back(0);
    fB.insert(fB.end(), Table.begin(), Table.end());
  }
  TGifBuilder& Control(int Disposal, int Delay, bool Transparent, uint8_t TranspIndex) {
    fB.insert(fB.end(), {0x21, 0xF9, 4, uint8_t((Transparent ? 1 : 0) | (Disposal << 2))});
    U16(Delay);
    fB.insert(fB.end(), {TranspIndex, 0});
    return *this;
  }
  TGifBuilder& Comment(const std::vector<std::string>& SubBlocks) {
    fB.insert(fB.end(), {0x21, 0xFE});
    for (const std::string& s : SubBlocks) {
      fB.push_back(uint8_t(s.size()));
      fB.insert(fB.end(), s.begin(), s.end());
    }
    fB.push_back(0);
    return *this;
  }
  // An image of W x H indexes coded at Bits bits, with a local table when one is given.
  TGifBuilder& Image(int X, int Y, int W, int H, const std::vector<uint8_t>& Indexes, int Bits,
                     const std::vector<uint8_t>& Local = {}, bool Interlaced = false) {
    fB.push_back(0x2C);
    U16(X);
    U16(Y);
    U16(W);
    U16(H);
    fB.push_back(uint8_t((Local.empty() ? 0 : 0x80 | SizeField(Local)) | (Interlaced ? 0x40 : 0)));
    fB.insert(fB.end(), Local.begin(), Local.end());
    TMemoryStream m;
    GIFLZWEncode(&m, H, W, Interlaced, Indexes.data(), Bits);
    const auto* p = static_cast<const uint8_t*>(m.Memory());
    fB.insert(fB.end(), p, p + m.Size());
    return *this;
  }
  TGifBuilder& Raw(const std::vector<uint8_t>& Bytes) {
    fB.insert(fB.end(), Bytes.begin(), Bytes.end());
    return *this;
  }
  std::string Done(bool Trailer = true) const {
    std::string s(fB.begin(), fB.end());
    if (Trailer) s.push_back(';');
    return s;
  }

private:
  static uint8_t SizeField(const std::vector<uint8_t>& Table) {
    uint8_t n = 0;
    while ((2u << n) < Table.size() / 3)
      ++n;
    return n;
  }
  void U16(int V) {
    fB.push_back(uint8_t(V));
    fB.push_back(uint8_t(V >> 8));
  }
  std::vector<uint8_t> fB;
};

struct TGifRead {
  bool Aborting = false;
  int32_t Frames = 0;
  TIEBitmap Bitmap;
  TIOParams Params;
  std::unique_ptr<TIEMask> Mask;
};

// Reads frame Index of Bytes with ReadGIFStream.
inline void ReadGif(const std::string& Bytes, TGifRead& R, int32_t Index = 0, bool ParamsOnly = false) {
  TIEMemStream s(const_cast<char*>(Bytes.data()), int64_t(Bytes.size()));
  TProgressRec p;
  p.Aborting = &R.Aborting;
  R.Params.SetGIF_ImageIndex(Index);
  ReadGIFStream(&s, &R.Bitmap, &R.Params,
                {.ParamsOnly = ParamsOnly, .Progress = &p, .FrameCount = &R.Frames, .AlphaMask = &R.Mask});
}

// Writes B with WriteGIFStream; empty when it failed.
inline std::string WriteGif(TIEBitmap& B, TIOParams& P) {
  TMemoryStream m;
  bool aborting = false;
  TProgressRec p;
  p.Aborting = &aborting;
  WriteGIFStream(&m, &B, &P, p);
  if (aborting) return {};
  return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size()));
}

} // namespace pixtest
