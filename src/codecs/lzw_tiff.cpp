// TIFF LZW: the hashing encoder and the row-at-a-time decoder.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/ccitt_internal.h" // IEReverseBitsTable
#include "codecs/lzw.h"
#include "codecs/lzw_internal.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kClear = 256, kEOI = 257, kFirstFree = 258;
constexpr int32_t kInitialWidth = 9;
constexpr int32_t kTableLimit = 4094; // the encoder clears when the next free code reaches it
constexpr int32_t kMaxEntries = 4096;

} // namespace

// ---- Encoder ----

struct TIELZWEncodeState {
  // Bytes gathered before they are written: few writes for the stream.
  static constexpr size_t kOutBytes = 65536;
  TStream* Stream = nullptr;
  TIELZWHashEncoder Coder;
  std::unique_ptr<uint8_t[]> Out = std::make_unique_for_overwrite<uint8_t[]>(kOutBytes);
  size_t OutCount = 0;
  uint32_t Acc = 0;
  int32_t AccBits = 0;

  void Flush() {
    if (OutCount > 0 && Stream) Stream->Write(Out.get(), int64_t(OutCount));
    OutCount = 0;
  }
  void Byte(uint8_t b) {
    Out[OutCount++] = b;
    if (OutCount == kOutBytes) Flush();
  }
  // Most significant bit first.
  void PutCode(int32_t Code, int32_t Width) {
    Acc = (Acc << Width) | uint32_t(Code);
    AccBits += Width;
    while (AccBits >= 8) {
      AccBits -= 8;
      Byte(uint8_t(Acc >> AccBits));
    }
    Acc &= (1u << AccBits) - 1;
  }
};

void TIELZWStateDeleter::operator()(TIELZWEncodeState* p) const {
  delete p;
}

void TIFFLZWEncode(const void* Data, int64_t Count, TStream* Stream, TIELZWEncodeStatePtr& State) {
  if (!Data) {
    if (!State) return;
    TIELZWEncodeState& s = *State;
    s.Coder.Finish([&](int32_t Code, int32_t Width) { s.PutCode(Code, Width); });
    if (s.AccBits > 0) s.Byte(uint8_t(s.Acc << (8 - s.AccBits)));
    s.AccBits = 0;
    s.Flush();
    State.reset();
    return;
  }
  if (!State) {
    State.reset(new TIELZWEncodeState());
    State->Coder.Init(8, kTableLimit, /*EarlyChange*/ true);
    State->Stream = Stream;
    State->Coder.Start([&](int32_t Code, int32_t Width) { State->PutCode(Code, Width); });
  }
  TIELZWEncodeState& s = *State;
  s.Stream = Stream;
  s.Coder.Code(static_cast<const uint8_t*>(Data), Count,
               [&](int32_t Code, int32_t Width) { s.PutCode(Code, Width); });
}

// ---- Decoder ----

struct TIELZWDecodeState {
  // Old-style strips: the whole strip decoded at once.
  bool OldStyle = false;
  std::vector<uint8_t> Whole;
  int64_t WholePos = 0;

  // The code stream.
  std::vector<uint8_t> Buffer; // decoded bytes not yet handed out
  int64_t Filled = 0;
  int64_t Handed = 0; // bytes of Buffer handed out as the last row
  int64_t BitPos = 0;
  int32_t Width = kInitialWidth;
  int32_t NextFree = kFirstFree;
  int32_t Previous = -1;
  bool Ended = false;
  bool Started = false;
  // The dictionary: each code's prefix code, last byte, first byte and length.
  std::vector<int32_t> Prefix = std::vector<int32_t>(kMaxEntries + 1, -1);
  std::vector<uint8_t> Suffix = std::vector<uint8_t>(kMaxEntries + 1, 0);
  std::vector<uint8_t> First = std::vector<uint8_t>(kMaxEntries + 1, 0);
  std::vector<int32_t> Length = std::vector<int32_t>(kMaxEntries + 1, 0);

  TIELZWDecodeState() {
    for (int32_t i = 0; i < 256; ++i) {
      Suffix[size_t(i)] = First[size_t(i)] = uint8_t(i);
      Length[size_t(i)] = 1;
    }
  }
  void Reset() {
    NextFree = kFirstFree;
    Width = kInitialWidth;
  }
  // Writes code's string at the end of Buffer.
  void Output(int32_t Code) {
    const int32_t len = Length[size_t(Code)];
    if (int64_t(Buffer.size()) < Filled + len) Buffer.resize(size_t(Filled + len + 1024));
    uint8_t* end = Buffer.data() + Filled + len;
    for (int32_t c = Code; c >= 0 && end > Buffer.data() + Filled; c = Prefix[size_t(c)])
      *--end = Suffix[size_t(c)];
    Filled += len;
  }
  // Adds Prev's string + Byte; false when the table would pass its size.
  bool Add(int32_t Prev, uint8_t Byte) {
    if (NextFree >= kMaxEntries) return false;
    const size_t n = size_t(NextFree);
    Prefix[n] = Prev;
    Suffix[n] = Byte;
    First[n] = First[size_t(Prev)];
    Length[n] = Length[size_t(Prev)] + 1;
    ++NextFree;
    if (NextFree == 511)
      Width = 10;
    else if (NextFree == 1023)
      Width = 11;
    else if (NextFree == 2047)
      Width = 12;
    return true;
  }
};

void TIELZWStateDeleter::operator()(TIELZWDecodeState* p) const {
  delete p;
}

namespace {

// The next code, or -1 when the data do not hold a whole one.
int32_t NextCode(TIELZWDecodeState& s, const uint8_t* Data, int64_t Size, bool Lsb) {
  const int64_t total = Size * 8;
  if (s.BitPos + s.Width > total) return -1;
  const int64_t byte = s.BitPos >> 3;
  uint32_t w = 0;
  for (int32_t i = 0; i < 4; ++i) {
    const int64_t b = byte + i;
    const uint8_t v = b < Size ? (Lsb ? IEReverseBitsTable[Data[b]] : Data[b]) : 0;
    w = (w << 8) | v;
  }
  const int32_t code = int32_t((w << (s.BitPos & 7)) >> (32 - s.Width));
  s.BitPos += s.Width;
  return code;
}

// Decodes until RowBytes bytes are waiting; false on a decoding error.
bool DecodeRow(TIELZWDecodeState& s, const uint8_t* Data, int64_t Size, int64_t RowBytes, bool Lsb) {
  while (s.Filled < RowBytes && !s.Ended) {
    int32_t code = NextCode(s, Data, Size, Lsb);
    if (code < 0 || code == kEOI) {
      s.Ended = true;
      break;
    }
    if (!s.Started) {
      s.Started = true;
      if (code != kClear) {
        // Data without a leading Clear: the first code stands alone.
        if (code >= 256) {
          s.Ended = true;
          break;
        }
        s.Output(code);
        s.Previous = code;
        continue;
      }
    }
    if (code == kClear) {
      s.Reset();
      do
        code = NextCode(s, Data, Size, Lsb);
      while (code == kClear);
      if (code < 0 || code == kEOI) {
        s.Ended = true;
        break;
      }
      if (code >= s.NextFree) return false;
      s.Output(code);
      s.Previous = code;
      continue;
    }
    if (s.Previous < 0) {
      s.Ended = true;
      break;
    }
    if (code < s.NextFree) {
      s.Output(code);
      if (!s.Add(s.Previous, s.First[size_t(code)])) return false;
    } else if (code == s.NextFree) {
      if (!s.Add(s.Previous, s.First[size_t(s.Previous)])) return false;
      s.Output(code);
    } else {
      s.Ended = true; // an out-of-range code: the row stays short
      break;
    }
    s.Previous = code;
  }
  return true;
}

} // namespace

const uint8_t* TIFFLZWDecode(const void* Data, int64_t DataSize, int32_t Rows, int64_t RowBytes,
                             TIELZWDecodeStatePtr& State, int32_t FillOrder) {
  if (!Data) {
    State.reset();
    return nullptr;
  }
  if (RowBytes <= 0) return nullptr;
  const auto* data = static_cast<const uint8_t*>(Data);
  const bool lsb = FillOrder == 2;
  if (!State) {
    State.reset(new TIELZWDecodeState());
    auto at = [&](int64_t i) { return lsb ? IEReverseBitsTable[data[i]] : data[i]; };
    if (DataSize >= 2 && at(0) == 0x00 && (at(1) & 1)) {
      State->OldStyle = true;
      State->Whole.assign(size_t(std::max<int64_t>(Rows, 0) * RowBytes), 0);
      TMemoryStream ms;
      if (lsb)
        for (int64_t i = 0; i < DataSize; ++i) {
          const uint8_t b = at(i);
          ms.WriteBuffer(&b, 1);
        }
      else
        ms.WriteBuffer(data, DataSize);
      ms.SetPosition(0);
      GIFLZWDecode(&ms, std::max(Rows, 0), int32_t(std::min<int64_t>(RowBytes, INT32_MAX)), false,
                   State->Whole.data(), true);
    }
  }
  TIELZWDecodeState& s = *State;
  if (s.OldStyle) {
    if (int64_t(s.Whole.size()) < s.WholePos + RowBytes) s.Whole.resize(size_t(s.WholePos + RowBytes), 0);
    const uint8_t* row = s.Whole.data() + s.WholePos;
    s.WholePos += RowBytes;
    return row;
  }
  // The bytes beyond the last row go to the front.
  if (s.Handed > 0) {
    const int64_t left = s.Filled - s.Handed;
    if (left > 0) std::memmove(s.Buffer.data(), s.Buffer.data() + s.Handed, size_t(left));
    s.Filled = std::max<int64_t>(left, 0);
    s.Handed = 0;
  }
  if (!DecodeRow(s, data, DataSize, RowBytes, lsb)) return nullptr;
  if (int64_t(s.Buffer.size()) < RowBytes) s.Buffer.resize(size_t(RowBytes));
  // A row the data do not fill is completed with zeros.
  if (s.Filled < RowBytes) {
    std::memset(s.Buffer.data() + s.Filled, 0, size_t(RowBytes - s.Filled));
    s.Filled = RowBytes;
  }
  s.Handed = RowBytes;
  return s.Buffer.data();
}

// ---- Whole-strip decoder ----
//
// Every string the table holds was written to Out when its code was decoded, so a code is kept as
// the place and length of that earlier copy and decoding a code is one block copy.

namespace {

// MSB-first codes from a bit accumulator refilled eight bytes at a time.
class TLZWBits {
public:
  TLZWBits(const uint8_t* Data, int64_t Size) : fData(Data), fSize(Size) {}
  // The next Width-bit code, or -1 when the data do not hold a whole one.
  int32_t Next(int32_t Width) {
    if (fBits < Width) {
      Refill();
      if (fBits < Width) return -1;
    }
    const int32_t code = int32_t(fAcc >> (64 - Width));
    fAcc <<= Width;
    fBits -= Width;
    return code;
  }

private:
  void Refill() {
    if (fPos + 8 <= fSize) {
      fAcc |= IEGetBE64(fData + fPos) >> fBits;
      fPos += (63 - fBits) >> 3;
      fBits |= 56;
      return;
    }
    while (fBits <= 56 && fPos < fSize) {
      fAcc |= uint64_t(fData[fPos++]) << (56 - fBits);
      fBits += 8;
    }
  }
  const uint8_t* fData;
  int64_t fSize;
  int64_t fPos = 0;
  uint64_t fAcc = 0;
  int32_t fBits = 0;
};

// Copies Len bytes from earlier in the output to Out + Pos (Src + Len <= Out + Pos), cut at Limit.
// Where Cap leaves room, whole 16-byte blocks are copied: the bytes past the string are written
// again by what follows.
inline void CopyString(uint8_t* Out, int64_t Pos, int64_t Src, int32_t Len, int64_t Limit, int64_t Cap) {
  uint8_t* d = Out + Pos;
  const uint8_t* s = Out + Src;
  if (Pos + Len + 16 <= Cap) {
    for (int32_t i = 0; i < Len; i += 16) {
      uint8_t block[16];
      std::memcpy(block, s + i, 16);
      std::memcpy(d + i, block, 16);
    }
    return;
  }
  const int64_t n = std::min<int64_t>(Len, Limit - Pos);
  for (int64_t i = 0; i < n; ++i)
    d[i] = s[i];
}

int64_t DecodeStripCodes(const uint8_t* Data, int64_t Size, uint8_t* Out, int64_t Limit, bool& Error) {
  const int64_t cap = Limit + kTIFFLZWStripSlack;
  // Entries are written before they are read: no need to clear them. Each holds the place of its
  // string in Out (shifted left 16 bits) and the string's length: one load a code.
  const auto entry = std::make_unique_for_overwrite<uint64_t[]>(size_t(kMaxEntries));
  TLZWBits bits(Data, Size);
  int32_t width = kInitialWidth, nextFree = kFirstFree;
  int64_t pos = 0, prevPos = -1;
  int32_t prevLen = 0;
  bool started = false;
  // Adds the previous string plus the byte after it; false when the table is full.
  auto add = [&]() {
    if (nextFree >= kMaxEntries) return false;
    entry[size_t(nextFree)] = (uint64_t(prevPos) << 16) | uint64_t(prevLen + 1);
    ++nextFree;
    if (nextFree == 511)
      width = 10;
    else if (nextFree == 1023)
      width = 11;
    else if (nextFree == 2047)
      width = 12;
    return true;
  };
  auto literal = [&](int32_t code) {
    Out[pos] = uint8_t(code);
    prevPos = pos;
    prevLen = 1;
    ++pos;
  };
  while (pos < Limit) {
    int32_t code = bits.Next(width);
    if (code < 0 || code == kEOI) break;
    if (!started) {
      started = true;
      if (code != kClear) {
        // Data without a leading Clear: the first code stands alone.
        if (code >= 256) break;
        literal(code);
        continue;
      }
    }
    if (code == kClear) {
      width = kInitialWidth;
      nextFree = kFirstFree;
      do
        code = bits.Next(width);
      while (code == kClear);
      if (code < 0 || code == kEOI) break;
      if (code >= nextFree) {
        Error = true;
        break;
      }
      literal(code);
      continue;
    }
    if (prevPos < 0) break;
    const int64_t at = pos;
    if (code < 256) {
      Out[pos++] = uint8_t(code);
      if (!add()) {
        Error = true;
        return at;
      }
      prevLen = 1;
    } else if (code < nextFree) {
      const uint64_t e = entry[size_t(code)];
      const int32_t len = int32_t(e & 0xFFFF);
      CopyString(Out, pos, int64_t(e >> 16), len, Limit, cap);
      pos = std::min<int64_t>(pos + len, Limit);
      if (!add()) {
        Error = true;
        return at;
      }
      prevLen = len;
    } else if (code == nextFree) {
      // The previous string and its own first byte.
      const int64_t src = prevPos;
      const int32_t len = prevLen;
      if (!add()) {
        Error = true;
        return at;
      }
      CopyString(Out, pos, src, len, Limit, cap);
      if (pos + len < Limit) Out[pos + len] = Out[src];
      pos = std::min<int64_t>(pos + len + 1, Limit);
      prevLen = len + 1;
    } else {
      break; // an out-of-range code ends the data
    }
    prevPos = at;
  }
  return std::min(pos, Limit);
}

} // namespace

int64_t TIFFLZWDecodeStrip(const void* Data, int64_t DataSize, int32_t Rows, int64_t RowBytes, uint8_t* Out,
                           int32_t FillOrder, bool& Error) {
  Error = false;
  if (!Data || DataSize <= 0 || Rows <= 0 || RowBytes <= 0) return 0;
  const int64_t limit = int64_t(Rows) * RowBytes;
  const auto* data = static_cast<const uint8_t*>(Data);
  std::vector<uint8_t> reversed;
  if (FillOrder == 2) {
    reversed.resize(size_t(DataSize));
    for (int64_t i = 0; i < DataSize; ++i)
      reversed[size_t(i)] = IEReverseBitsTable[data[i]];
    data = reversed.data();
  }
  if (DataSize >= 2 && data[0] == 0x00 && (data[1] & 1)) {
    std::memset(Out, 0, size_t(limit));
    TMemoryStream ms;
    ms.WriteBuffer(data, DataSize);
    ms.SetPosition(0);
    GIFLZWDecode(&ms, Rows, int32_t(std::min<int64_t>(RowBytes, INT32_MAX)), false, Out, true);
    return limit;
  }
  return DecodeStripCodes(data, DataSize, Out, limit, Error);
}
