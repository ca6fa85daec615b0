// GIF LZW: the image data decoder (also the raw mode of old-style TIFF strips) and encoder.
#include <algorithm>
#include <array>
#include <vector>

#include "codecs/lzw.h"
#include "codecs/lzw_internal.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kMaxCodes = 4096;

// Where decoded bytes go: rows of Width bytes, in the order of the passes when interlaced; bytes
// for rows beyond the image are dropped.
class TRowWalk {
public:
  TRowWalk(uint8_t* Pixels, int32_t Width, int32_t Height, bool Interlaced)
      : fPixels(Pixels), fWidth(Width), fHeight(Height), fInterlaced(Interlaced) {}
  void Put(uint8_t B) {
    if (fRow < fHeight && fRow >= 0) fPixels[int64_t(fRow) * fWidth + fCol] = B;
    if (++fCol < fWidth) return;
    fCol = 0;
    if (!fInterlaced) {
      ++fRow;
      return;
    }
    static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    fRow += kStep[fPass];
    while (fRow >= fHeight && fPass < 3) {
      ++fPass;
      fRow = kStart[fPass];
    }
  }
  bool Full() const { return fRow >= fHeight && (!fInterlaced || fPass >= 3); }

private:
  uint8_t* fPixels;
  int32_t fWidth, fHeight;
  bool fInterlaced;
  int32_t fRow = 0, fCol = 0, fPass = 0;
};

// Codes least significant bit first; -1 when the data do not hold a whole code.
class TLsbReader {
public:
  explicit TLsbReader(const std::vector<uint8_t>& Data) : fData(Data) {}
  // Width is at most 12 bits, so a code spans at most three bytes.
  int32_t Next(int32_t Width) {
    const int64_t bits = int64_t(fData.size()) * 8;
    if (fPos + Width > bits) return -1;
    const size_t at = size_t(fPos >> 3);
    uint32_t v = fData[at];
    if (at + 1 < fData.size()) v |= uint32_t(fData[at + 1]) << 8;
    if (at + 2 < fData.size()) v |= uint32_t(fData[at + 2]) << 16;
    v = (v >> (fPos & 7)) & ((1u << Width) - 1);
    fPos += Width;
    return int32_t(v);
  }
  void Rewind() { fPos = 0; }
  bool Left() const { return fPos < int64_t(fData.size()) * 8; }

private:
  const std::vector<uint8_t>& fData;
  int64_t fPos = 0;
};

} // namespace

void GIFLZWDecode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Pixels,
                  bool RawCodes) {
  const int64_t start = Stream->Position();
  int32_t size = 8;
  if (!RawCodes) {
    uint8_t b = 0;
    if (Stream->Read(&b, 1) != 1 || b < 2 || b > 9) {
      Stream->SetPosition(start);
      return;
    }
    size = b;
  }
  // The code data in memory.
  std::vector<uint8_t> data;
  if (RawCodes) {
    const int64_t left = Stream->Size() - Stream->Position();
    if (left > 0) {
      data.resize(size_t(left));
      data.resize(size_t(std::max<int64_t>(0, Stream->Read(data.data(), left))));
    }
  } else {
    for (;;) {
      uint8_t n = 0;
      if (Stream->Read(&n, 1) != 1 || n == 0) break;
      const size_t at = data.size();
      data.resize(at + n);
      const int64_t got = Stream->Read(data.data() + at, n);
      if (got < n) {
        data.resize(at + size_t(std::max<int64_t>(got, 0)));
        break;
      }
    }
  }
  if (Width <= 0 || Height <= 0 || !Pixels) return;

  const int32_t clear = 1 << size, eoi = clear + 1;
  std::vector<uint16_t> prefix(kMaxCodes, 0);
  std::vector<uint8_t> suffix(kMaxCodes, 0), stack(kMaxCodes + 1);
  for (int32_t i = 0; i < clear && i < kMaxCodes; ++i)
    suffix[size_t(i)] = uint8_t(i);
  TRowWalk walk(Pixels, Width, Height, Interlaced);
  TLsbReader in(data);

  int32_t width = size + 1, limit = 1 << width, nextFree = eoi + 1;
  // Data that do not start with Clear decode as if they did.
  if (in.Next(width) != clear) in.Rewind();

  // Writes Code's string; answers its first byte.
  auto output = [&](int32_t Code) -> uint8_t {
    int32_t sp = 0;
    int32_t c = Code;
    while (c >= clear && sp < kMaxCodes) {
      stack[size_t(sp++)] = suffix[size_t(c)];
      c = prefix[size_t(c)];
    }
    stack[size_t(sp++)] = uint8_t(c);
    const uint8_t first = uint8_t(c);
    while (sp > 0)
      walk.Put(stack[size_t(--sp)]);
    return first;
  };
  auto add = [&](int32_t Prev, uint8_t Byte) {
    prefix[size_t(nextFree)] = uint16_t(Prev);
    suffix[size_t(nextFree)] = Byte;
    ++nextFree;
    if (nextFree >= limit && width < 12) {
      ++width;
      limit <<= 1;
    }
  };

  int32_t prev = -1;
  uint8_t prevFirst = 0;
  bool afterClear = true;
  while (!walk.Full()) {
    int32_t code = in.Next(width);
    if (code < 0 || code == eoi) break;
    if (code == clear || afterClear) {
      if (code == clear) {
        width = size + 1;
        limit = 1 << width;
        nextFree = eoi + 1;
        do
          code = in.Next(width);
        while (code == clear);
        if (code < 0) break;
        if (code == eoi) {
          if (in.Left()) Stream->SetPosition(start);
          return;
        }
      }
      afterClear = false;
      if (code >= nextFree) code = 0;
      prevFirst = output(code);
      prev = code;
      continue;
    }
    if (code < nextFree) {
      const uint8_t first = output(code);
      if (nextFree <= kMaxCodes - 1) add(prev, first);
      prevFirst = first;
    } else if (code == nextFree && nextFree < kMaxCodes) {
      if (nextFree <= limit) add(prev, prevFirst);
      prevFirst = output(code);
    } else {
      Stream->SetPosition(start);
      return;
    }
    prev = code;
  }
}

void GIFLZWEncode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Pixels,
                  int32_t BitsPerPixel) {
  const int32_t size = std::clamp(BitsPerPixel, 2, 8);
  const uint8_t sizeByte = uint8_t(size);
  Stream->Write(&sizeByte, 1);
  std::vector<uint8_t> block;
  uint32_t acc = 0;
  int32_t accBits = 0;
  auto flushBlock = [&]() {
    if (block.empty()) return;
    const uint8_t n = uint8_t(block.size());
    Stream->Write(&n, 1);
    Stream->Write(block.data(), int64_t(block.size()));
    block.clear();
  };
  auto byte = [&](uint8_t b) {
    block.push_back(b);
    if (block.size() >= 254) flushBlock();
  };
  // Least significant bit first.
  auto put = [&](int32_t Code, int32_t CodeWidth) {
    acc |= uint32_t(Code) << accBits;
    accBits += CodeWidth;
    while (accBits >= 8) {
      byte(uint8_t(acc));
      acc >>= 8;
      accBits -= 8;
    }
  };
  TIELZWHashEncoder coder;
  coder.Init(size, kMaxCodes, /*EarlyChange*/ false);
  coder.Start(put);
  if (Width > 0 && Height > 0 && Pixels) {
    static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    if (!Interlaced) {
      for (int32_t r = 0; r < Height; ++r)
        coder.Code(Pixels + int64_t(r) * Width, Width, put);
    } else {
      for (int32_t pass = 0; pass < 4; ++pass)
        for (int32_t r = kStart[pass]; r < Height; r += kStep[pass])
          coder.Code(Pixels + int64_t(r) * Width, Width, put);
    }
  }
  coder.Finish(put);
  if (accBits > 0) byte(uint8_t(acc));
  flushBlock();
  const uint8_t zero = 0;
  Stream->Write(&zero, 1);
}
