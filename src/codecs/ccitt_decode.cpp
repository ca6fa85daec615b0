// CCITT decoders: modified Huffman, one-dimensional and two-dimensional rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/ccitt.h"
#include "codecs/ccitt_internal.h"
#include "platform/rtl/endian.h"

namespace {

constexpr int32_t kWhite = 0, kBlack = 1;

int64_t RowBytes(int32_t Width) {
  return (int64_t(Width) + 7) / 8;
}

// Clears pixels [From, To) of a decoded row (black is 0); the range is clipped to the row.
void PaintBlack(uint8_t* Row, int32_t Width, int64_t From, int64_t To) {
  From = std::max<int64_t>(From, 0);
  To = std::min<int64_t>(To, Width);
  if (From >= To) return;
  int64_t a = From, b = To;
  const int64_t ba = a >> 3, bb = (b - 1) >> 3;
  if (ba == bb) {
    const uint8_t mask = uint8_t((0xFF >> (a & 7)) & (0xFF << (7 - ((b - 1) & 7))));
    Row[ba] &= uint8_t(~mask);
    return;
  }
  Row[ba] &= uint8_t(~(0xFF >> (a & 7)));
  if (bb > ba + 1) std::memset(Row + ba + 1, 0, size_t(bb - ba - 1));
  Row[bb] &= uint8_t(~(0xFF << (7 - ((b - 1) & 7))));
}

void PaintRun(uint8_t* Row, int32_t Width, int32_t Colour, int64_t From, int64_t To) {
  if (Colour == kBlack) PaintBlack(Row, Width, From, To);
}

// The first pixel at or after Start whose bit is Value, Width when none. Eight bytes at a time:
// rows of text change colour often, so the search must not go bit by bit.
int32_t FindBit(const uint8_t* Row, int32_t Width, int32_t Start, bool Value) {
  const int64_t bytes = RowBytes(Width);
  int64_t x = std::max(Start, 0);
  while (x < Width) {
    const int64_t at = x >> 3;
    const int64_t n = std::min<int64_t>(8, bytes - at);
    uint64_t w = 0;
    if (n == 8) {
      w = IEGetBE64(Row + at);
    } else {
      for (int64_t i = 0; i < n; ++i)
        w |= uint64_t(Row[at + i]) << (56 - 8 * i);
    }
    if (!Value) w = ~w;
    if (n < 8) w &= ~uint64_t(0) << (64 - 8 * n);
    w &= ~uint64_t(0) >> (x & 7);
    if (w) return int32_t(std::min<int64_t>(at * 8 + __builtin_clzll(w), Width));
    x = (at + n) * 8;
  }
  return Width;
}

// The changing pixels of a decoded row (colour white before pixel 0), then two sentinels.
void Changes(const uint8_t* Row, int32_t Width, std::vector<int32_t>& Out) {
  Out.clear();
  bool value = false; // looking for black (0) first
  int32_t x = 0;
  while (x < Width) {
    x = FindBit(Row, Width, x, value);
    if (x >= Width) break;
    Out.push_back(x);
    value = !value;
  }
  Out.push_back(Width);
  Out.push_back(Width);
}

// A run of make-up codes followed by a terminating code; -1 when an EOL or ignored code comes
// inside, -2 for an invalid code. A run also ends when the data run out.
int64_t DecodeHorizontalRun(const TCCITTBitReader& In, int64_t& Pos, int32_t Colour) {
  int64_t sum = 0;
  while (Pos < In.SizeInBits()) {
    const TCCITTDecoded d = IECCITTDecodeRun(In.Peek(Pos), Colour);
    if (d.Entry == kCCITTInvalid) return -2;
    Pos += d.Bits;
    if (d.Run < 0) return -1;
    sum += d.Run;
    if (d.Entry < kCCITTMakeupFirst) break;
  }
  return sum;
}

int64_t DecodeRow1D(uint8_t* Out, const TCCITTBitReader& In, int32_t Width, int64_t StartBit) {
  std::memset(Out, 0xFF, size_t(RowBytes(Width)));
  int32_t colour = kWhite;
  int64_t column = 0;
  bool makeup = false;
  int64_t pos = StartBit, rowStart = StartBit;
  const int64_t end = In.SizeInBits();
  while (column < Width || makeup) {
    if (pos >= end) {
      // The data run out: the rest takes the colour the next run would have had.
      PaintRun(Out, Width, colour, column, Width);
      return pos;
    }
    const TCCITTDecoded d = IECCITTDecodeRun(In.Peek(pos), colour);
    if (d.Entry == kCCITTInvalid) {
      ++pos; // resynchronise after garbage
      ++rowStart;
      continue;
    }
    if (d.Run == -3) {
      if (pos == rowStart) {
        pos += d.Bits;
        rowStart = pos;
        continue;
      }
      PaintRun(Out, Width, colour, column, Width);
      return pos; // the EOL begins the next row
    }
    pos += d.Bits;
    if (d.Run == -1) continue;
    if (colour == kBlack) PaintBlack(Out, Width, column, column + d.Run);
    column += d.Run;
    if (d.Entry < kCCITTMakeupFirst) {
      colour ^= 1;
      makeup = false;
    } else {
      makeup = true;
    }
  }
  return pos;
}

} // namespace

int64_t CCITTDecodeRow1D(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width, int64_t StartBit,
                         int32_t FillOrder) {
  if (Width <= 0) return StartBit;
  const TCCITTBitReader in(Buf, BufSize, FillOrder);
  return DecodeRow1D(Out, in, Width, StartBit);
}

int32_t CCITTDecodeRLERow(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width,
                          int32_t FillOrder) {
  if (Width <= 0 || BufSize <= 0) {
    if (Width > 0) std::memset(Out, 0xFF, size_t(RowBytes(Width)));
    return 0;
  }
  const TCCITTBitReader in(Buf, BufSize, FillOrder);
  const int64_t bits = std::min(DecodeRow1D(Out, in, Width, 0), in.SizeInBits());
  return int32_t(std::min<int64_t>((bits + 7) / 8, INT32_MAX));
}

int64_t CCITTDecodeRow2D(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width, uint8_t* RefRow,
                         int64_t StartBit, int32_t FillOrder, bool EolFlag) {
  if (Width <= 0) return StartBit;
  const TCCITTBitReader in(Buf, BufSize, FillOrder);
  const int64_t bytes = RowBytes(Width);
  std::memset(Out, 0xFF, size_t(bytes));
  thread_local std::vector<int32_t> ref;
  Changes(RefRow, Width, ref);
  size_t ri = 0; // ref[ri - 1] <= a0 is kept so the searches move forward

  int64_t a0 = -1;
  int32_t colour = kWhite;
  int64_t pos = StartBit;
  const int64_t end = in.SizeInBits();
  auto findB1 = [&](int64_t& b1, int64_t& b2) {
    while (ri > 0 && ref[ri - 1] > a0)
      --ri;
    size_t i = ri;
    // Transitions into black sit at even indexes, into white at odd ones.
    while (ref[i] <= a0 || (i & 1) != size_t(colour))
      ++i;
    ri = i > 0 ? i - 1 : 0;
    b1 = ref[i];
    b2 = i + 1 < ref.size() ? ref[i + 1] : Width;
    if (b1 > Width) b1 = Width;
    if (b2 > Width) b2 = Width;
  };

  while (a0 < Width && pos < end) {
    const int64_t codeStart = pos;
    const TCCITTMode m = IECCITTDecodeMode(in.Peek(pos));
    pos += m.Bits;
    int32_t mode = m.Index;
    if (mode == 0 && EolFlag) {
      // Fill bits before an EOL: zeros up to the first 1.
      while (pos < end && (in.Peek(pos) >> 63) == 0)
        ++pos;
      if (pos < end) ++pos;
      mode = 12;
    }
    switch (mode) {
    case 1: { // pass
      int64_t b1, b2;
      findB1(b1, b2);
      PaintRun(Out, Width, colour, std::max<int64_t>(a0, 0), b2);
      a0 = b2;
      break;
    }
    case 2: { // horizontal
      const int64_t r1 = DecodeHorizontalRun(in, pos, colour);
      const int64_t r2 = r1 < 0 ? r1 : DecodeHorizontalRun(in, pos, colour ^ 1);
      if (r1 < 0 || r2 < 0) break;
      const int64_t from = std::max<int64_t>(a0, 0);
      const int64_t mid = std::min<int64_t>(from + r1, Width);
      const int64_t to = std::min<int64_t>(mid + r2, Width);
      PaintRun(Out, Width, colour, from, mid);
      PaintRun(Out, Width, colour ^ 1, mid, to);
      a0 = from + r1 + r2 > Width ? Width : from + r1 + r2;
      break;
    }
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: { // vertical
      int64_t b1, b2;
      findB1(b1, b2);
      const int64_t a1 = std::clamp<int64_t>(b1 + (mode - 6), 0, Width);
      PaintRun(Out, Width, colour, std::max<int64_t>(a0, 0), a1);
      colour ^= 1;
      a0 = a1;
      break;
    }
    case 10:
    case 11: { // uncompressed mode
      a0 = std::max<int64_t>(a0, 0);
      bool done = false;
      while (!done && a0 < Width && pos < end) {
        const uint64_t w = in.Peek(pos);
        const int32_t zeros = w == 0 ? 64 : __builtin_clzll(w);
        if (zeros >= 11) { // no 1 within 11 bits ends the mode
          pos += 11;
          break;
        }
        const int32_t n = zeros + 1;
        pos += n;
        if (n <= 5) {
          a0 += n - 1;
          PaintBlack(Out, Width, a0, a0 + 1);
          a0 += 1;
        } else if (n == 6) {
          a0 += 5;
        } else {
          a0 += n - 7;
          colour = int32_t((in.Peek(pos) >> 63) & 1);
          ++pos;
          done = true;
        }
      }
      if (a0 > Width) a0 = Width;
      break;
    }
    case 12: { // EOL
      if (codeStart == StartBit) {
        if (pos >= end) break;
        const bool tag = (in.Peek(pos) >> 63) & 1;
        ++pos;
        if (tag) {
          pos = DecodeRow1D(Out, in, Width, pos);
          std::memcpy(RefRow, Out, size_t(bytes));
          return pos;
        }
        break;
      }
      PaintRun(Out, Width, colour, std::max<int64_t>(a0, 0), Width);
      std::memcpy(RefRow, Out, size_t(bytes));
      return codeStart;
    }
    default: // a zero fill without EOLs, or nothing matched: twelve bits skipped
      break;
    }
  }
  std::memcpy(RefRow, Out, size_t(bytes));
  return pos;
}
