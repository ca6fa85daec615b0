// GIF LZW: the image data decoder (also the raw mode of old-style TIFF strips) and encoder.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/lzw.h"
#include "codecs/lzw_internal.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kMaxCodes = 4096;

// Codes least significant bit first; -1 when the data do not hold a whole code. The data carry
// four bytes of padding so that a code is one unaligned load.
class TLsbReader {
public:
  explicit TLsbReader(std::vector<uint8_t>& Data) : fBits(int64_t(Data.size()) * 8) {
    Data.resize(Data.size() + 4, 0);
    fData = Data.data();
  }
  int32_t Next(int32_t Width) {
    if (fPos + Width > fBits) return -1;
    const uint32_t v = (IEGetLE32(fData + (fPos >> 3)) >> (fPos & 7)) & ((1u << Width) - 1);
    fPos += Width;
    return int32_t(v);
  }
  void Rewind() { fPos = 0; }
  bool Left() const { return fPos < fBits; }

private:
  const uint8_t* fData = nullptr;
  int64_t fBits;
  int64_t fPos = 0;
};

// The string table. Output is one run of bytes that is never rewritten, so a code's string is
// already there: where its prefix's string was written, one byte longer. Writing a code copies
// those bytes forward (the copy may overlap its source when a code is defined by its own use).
struct TGifStrings {
  std::array<int64_t, kMaxCodes> Offset{};
  std::array<uint16_t, kMaxCodes> Length{};
};

enum class TGifEnd { Done, Rejected };

// Decodes the codes of Data (code size Size) into the Total bytes at Out; Written is how many of
// them the data reached. Rejected: an out-of-range code, or an end right after a Clear with data
// left.
TGifEnd DecodeCodes(std::vector<uint8_t>& Data, int32_t Size, uint8_t* Out, int64_t Total, int64_t& Written) {
  const int32_t clear = 1 << Size, eoi = clear + 1;
  auto t = std::make_unique<TGifStrings>();
  TLsbReader in(Data);
  int64_t pos = 0;
  // Writes Code's string at pos (only what fits) and moves past it.
  auto output = [&](int32_t Code) {
    if (Code < clear) {
      if (pos < Total) Out[pos] = uint8_t(Code);
      ++pos;
      return;
    }
    const uint8_t* from = Out + t->Offset[size_t(Code)];
    const int64_t len = std::min<int64_t>(t->Length[size_t(Code)], Total - pos);
    uint8_t* to = Out + pos;
    if (to - from >= len) {
      std::memcpy(to, from, size_t(len));
    } else {
      for (int64_t i = 0; i < len; ++i)
        to[i] = from[i];
    }
    pos += t->Length[size_t(Code)];
  };
  int32_t width = Size + 1, limit = 1 << width, nextFree = eoi + 1;
  // The new code: Prev's string, written at PrevAt, and the byte after it.
  auto add = [&](int32_t Prev, int64_t PrevAt) {
    t->Offset[size_t(nextFree)] = PrevAt;
    t->Length[size_t(nextFree)] = uint16_t((Prev < clear ? 1 : t->Length[size_t(Prev)]) + 1);
    ++nextFree;
    if (nextFree >= limit && width < 12) {
      ++width;
      limit <<= 1;
    }
  };
  // Data that do not start with Clear decode as if they did.
  if (in.Next(width) != clear) in.Rewind();

  TGifEnd end = TGifEnd::Done;
  int32_t prev = -1;
  int64_t prevAt = 0;
  bool afterClear = true;
  while (pos < Total) {
    int32_t code = in.Next(width);
    if (code < 0 || code == eoi) break;
    if (code == clear || afterClear) {
      if (code == clear) {
        width = Size + 1;
        limit = 1 << width;
        nextFree = eoi + 1;
        do
          code = in.Next(width);
        while (code == clear);
        if (code < 0) break;
        if (code == eoi) {
          if (in.Left()) end = TGifEnd::Rejected;
          break;
        }
      }
      afterClear = false;
      if (code >= nextFree) code = 0;
      prevAt = pos;
      output(code);
      prev = code;
      continue;
    }
    if (code == nextFree && nextFree < kMaxCodes) {
      // The code being defined: Prev's string and its own first byte, which the copy brings.
      if (nextFree <= limit) add(prev, prevAt);
    } else if (code > nextFree || code >= kMaxCodes) {
      end = TGifEnd::Rejected;
      break;
    } else if (nextFree <= kMaxCodes - 1) {
      add(prev, prevAt);
    }
    prevAt = pos;
    output(code);
    prev = code;
  }
  Written = std::min(pos, Total);
  return end;
}

// Rows decoded in the order of the interlace passes (Written bytes of them) put in their places.
void Deinterlace(const uint8_t* Coded, int64_t Written, uint8_t* Pixels, int32_t Width, int32_t Height) {
  static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int64_t k = 0;
  for (int32_t pass = 0; pass < 4; ++pass)
    for (int32_t r = kStart[pass]; r < Height && k * Width < Written; r += kStep[pass], ++k)
      std::memcpy(Pixels + int64_t(r) * Width, Coded + k * Width, size_t(std::min<int64_t>(Width, Written - k * Width)));
}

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

  const int64_t total = int64_t(Width) * Height;
  std::vector<uint8_t> coded(Interlaced ? size_t(total) : 0);
  int64_t written = 0;
  const TGifEnd end = DecodeCodes(data, size, Interlaced ? coded.data() : Pixels, total, written);
  if (Interlaced) Deinterlace(coded.data(), written, Pixels, Width, Height);
  if (end == TGifEnd::Rejected) Stream->SetPosition(start);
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
