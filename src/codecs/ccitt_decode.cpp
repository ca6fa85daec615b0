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

// The black runs of a row as it is decoded, [from, to) pairs clipped to the row; runs that touch
// are joined. While they come left to right they are the row's colour changes as they stand, so
// the next row needs no search of these bits.
class TRowRuns {
public:
  // Pairs is the storage, kept from row to row: its size is the room, grown as rows need more
  // (so a wide row of little data takes little).
  TRowRuns(std::vector<int32_t>& Pairs, int32_t Width) : fPairs(Pairs), fWidth(Width) {
    if (fPairs.size() < 256) fPairs.resize(256);
    fData = fPairs.data();
    fRoom = fPairs.size();
  }
  void Clear() {
    fCount = 0;
    fOrdered = true;
  }
  void Paint(int32_t Colour, int64_t From, int64_t To) {
    if (Colour != kBlack) return;
    From = std::max<int64_t>(From, 0);
    To = std::min<int64_t>(To, fWidth);
    if (From >= To) return;
    if (fCount > 0) {
      if (From == fData[fCount - 1]) {
        fData[fCount - 1] = int32_t(To);
        return;
      }
      // Damaged data can step back over a run already painted.
      if (From < fData[fCount - 1]) fOrdered = false;
    }
    if (fCount + 2 > fRoom) Grow();
    fData[fCount] = int32_t(From);
    fData[fCount + 1] = int32_t(To);
    fCount += 2;
  }
  // Writes the row (1 = white), then, when ChangesOut is given, the row's colour changes as
  // Changes() would find them in its bits.
  void Finish(uint8_t* Row, std::vector<int32_t>* ChangesOut) const {
    std::memset(Row, 0xFF, size_t(RowBytes(fWidth)));
    for (size_t i = 0; i < fCount; i += 2)
      PaintBlack(Row, fWidth, fData[i], fData[i + 1]);
    if (!ChangesOut) return;
    if (!fOrdered) {
      Changes(Row, fWidth, *ChangesOut);
      return;
    }
    size_t n = fCount;
    if (n > 0 && fData[n - 1] == fWidth) --n;
    ChangesOut->resize(n + 2);
    int32_t* out = ChangesOut->data();
    std::copy(fData, fData + n, out);
    out[n] = out[n + 1] = fWidth;
  }

private:
  void Grow() {
    fPairs.resize(fPairs.size() * 2);
    fData = fPairs.data();
    fRoom = fPairs.size();
  }

  std::vector<int32_t>& fPairs;
  int32_t* fData;
  size_t fRoom;
  size_t fCount = 0;
  int32_t fWidth;
  bool fOrdered = true;
};

// A run of make-up codes followed by a terminating code; -1 when an EOL or ignored code comes
// inside, -2 for an invalid code. A run also ends when the data run out.
int64_t DecodeHorizontalRun(const TCCITTDecodeTables& T, const TCCITTBitReader& In, int64_t& Pos, int32_t Colour) {
  int64_t sum = 0;
  while (Pos < In.SizeInBits()) {
    const TCCITTDecoded d = IECCITTDecodeRun(T, In.Peek(Pos), Colour);
    if (d.Entry == kCCITTInvalid) return -2;
    Pos += d.Bits;
    if (d.Run < 0) return -1;
    sum += d.Run;
    if (d.Entry < kCCITTMakeupFirst) break;
  }
  return sum;
}

int64_t DecodeRow1D(TRowRuns& Runs, const TCCITTBitReader& In, int32_t Width, int64_t StartBit) {
  Runs.Clear();
  int32_t colour = kWhite;
  int64_t column = 0;
  bool makeup = false;
  int64_t pos = StartBit, rowStart = StartBit;
  const int64_t end = In.SizeInBits();
  const TCCITTDecodeTables& tables = IECCITTDecodeTables();
  while (column < Width || makeup) {
    if (pos >= end) {
      // The data run out: the rest takes the colour the next run would have had.
      Runs.Paint(colour, column, Width);
      return pos;
    }
    const TCCITTDecoded d = IECCITTDecodeRun(tables, In.Peek(pos), colour);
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
      Runs.Paint(colour, column, Width);
      return pos; // the EOL begins the next row
    }
    pos += d.Bits;
    if (d.Run == -1) continue;
    Runs.Paint(colour, column, column + d.Run);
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

// Pixels of uncompressed mode from Pos up to its exit code; moves A0 and may set Colour.
void DecodeUncompressed(TRowRuns& Runs, const TCCITTBitReader& In, int32_t Width, int64_t& Pos, int64_t& A0,
                        int32_t& Colour) {
  const int64_t end = In.SizeInBits();
  A0 = std::max<int64_t>(A0, 0);
  bool done = false;
  while (!done && A0 < Width && Pos < end) {
    const uint64_t w = In.Peek(Pos);
    const int32_t zeros = w == 0 ? 64 : __builtin_clzll(w);
    if (zeros >= 11) { // no 1 within 11 bits ends the mode
      Pos += 11;
      break;
    }
    const int32_t n = zeros + 1;
    Pos += n;
    if (n <= 5) {
      A0 += n - 1;
      Runs.Paint(kBlack, A0, A0 + 1);
      A0 += 1;
    } else if (n == 6) {
      A0 += 5;
    } else {
      A0 += n - 7;
      Colour = int32_t((In.Peek(Pos) >> 63) & 1);
      ++Pos;
      done = true;
    }
  }
  if (A0 > Width) A0 = Width;
}

// One row against the reference row's changes Ref (as Changes() gives them); the black runs go
// to Runs. Answers the bit position after the row.
int64_t DecodeRow2D(TRowRuns& Runs, const TCCITTBitReader& In, int32_t Width, const std::vector<int32_t>& Ref,
                    int64_t StartBit, bool EolFlag) {
  Runs.Clear();
  size_t ri = 0; // Ref[ri - 1] <= a0 is kept so the searches move forward
  int64_t a0 = -1;
  int32_t colour = kWhite;
  int64_t pos = StartBit;
  const int64_t end = In.SizeInBits();
  // Ref rises and ends with two entries at the width, above any a0 the loop sees, so the
  // searches stay inside it.
  const int32_t* ref = Ref.data();
  const size_t refSize = Ref.size();
  const TCCITTDecodeTables& tables = IECCITTDecodeTables();
  auto findB1 = [&](int64_t& b1, int64_t& b2) {
    while (ri > 0 && ref[ri - 1] > a0)
      --ri;
    size_t i = ri;
    while (ref[i] <= a0)
      ++i;
    // Transitions into black sit at even indexes, into white at odd ones.
    if ((i & 1) != size_t(colour)) ++i;
    ri = i > 0 ? i - 1 : 0;
    b1 = ref[i];
    b2 = i + 1 < refSize ? ref[i + 1] : Width;
    if (b1 > Width) b1 = Width;
    if (b2 > Width) b2 = Width;
  };

  while (a0 < Width && pos < end) {
    const int64_t codeStart = pos;
    const TCCITTMode m = IECCITTDecodeMode(tables, In.Peek(pos));
    pos += m.Bits;
    int32_t mode = m.Index;
    if (mode == 0 && EolFlag) {
      // Fill bits before an EOL: zeros up to the first 1.
      while (pos < end && (In.Peek(pos) >> 63) == 0)
        ++pos;
      if (pos < end) ++pos;
      mode = 12;
    }
    switch (mode) {
    case 1: { // pass
      int64_t b1, b2;
      findB1(b1, b2);
      Runs.Paint(colour, a0, b2);
      a0 = b2;
      break;
    }
    case 2: { // horizontal
      const int64_t r1 = DecodeHorizontalRun(tables, In, pos, colour);
      const int64_t r2 = r1 < 0 ? r1 : DecodeHorizontalRun(tables, In, pos, colour ^ 1);
      if (r1 < 0 || r2 < 0) break;
      const int64_t from = std::max<int64_t>(a0, 0);
      const int64_t mid = std::min<int64_t>(from + r1, Width);
      const int64_t to = std::min<int64_t>(mid + r2, Width);
      Runs.Paint(colour, from, mid);
      Runs.Paint(colour ^ 1, mid, to);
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
      Runs.Paint(colour, a0, a1);
      colour ^= 1;
      a0 = a1;
      break;
    }
    case 10:
    case 11: // uncompressed mode
      DecodeUncompressed(Runs, In, Width, pos, a0, colour);
      break;
    case 12: { // EOL
      if (codeStart == StartBit) {
        if (pos >= end) break;
        const bool tag = (In.Peek(pos) >> 63) & 1;
        ++pos;
        if (tag) return DecodeRow1D(Runs, In, Width, pos);
        break;
      }
      Runs.Paint(colour, a0, Width);
      return codeStart;
    }
    default: // a zero fill without EOLs, or nothing matched: twelve bits skipped
      break;
    }
  }
  return pos;
}

thread_local std::vector<int32_t> tlPairs, tlRef;

} // namespace

int64_t CCITTDecodeRow1D(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width, int64_t StartBit,
                         int32_t FillOrder) {
  if (Width <= 0) return StartBit;
  const TCCITTBitReader in(Buf, BufSize, FillOrder);
  TRowRuns runs(tlPairs, Width);
  const int64_t pos = DecodeRow1D(runs, in, Width, StartBit);
  runs.Finish(Out, nullptr);
  return pos;
}

int32_t CCITTDecodeRLERow(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width,
                          int32_t FillOrder) {
  if (Width <= 0 || BufSize <= 0) {
    if (Width > 0) std::memset(Out, 0xFF, size_t(RowBytes(Width)));
    return 0;
  }
  const TCCITTBitReader in(Buf, BufSize, FillOrder);
  TRowRuns runs(tlPairs, Width);
  const int64_t bits = std::min(DecodeRow1D(runs, in, Width, 0), in.SizeInBits());
  runs.Finish(Out, nullptr);
  return int32_t(std::min<int64_t>((bits + 7) / 8, INT32_MAX));
}

int64_t CCITTDecodeRow2D(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width, uint8_t* RefRow,
                         int64_t StartBit, int32_t FillOrder, bool EolFlag) {
  if (Width <= 0) return StartBit;
  const TCCITTBitReader in(Buf, BufSize, FillOrder);
  Changes(RefRow, Width, tlRef);
  TRowRuns runs(tlPairs, Width);
  const int64_t pos = DecodeRow2D(runs, in, Width, tlRef, StartBit, EolFlag);
  runs.Finish(Out, nullptr);
  std::memcpy(RefRow, Out, size_t(RowBytes(Width)));
  return pos;
}

TCCITTRowDecoder::TCCITTRowDecoder(int32_t Width, int32_t FillOrder, bool EolFlag)
    : fWidth(Width), fFillOrder(FillOrder), fEolFlag(EolFlag) {
  NewStrip();
}

void TCCITTRowDecoder::NewStrip() {
  fRef.assign(2, std::max(fWidth, 0));
}

int64_t TCCITTRowDecoder::DecodeRow(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int64_t StartBit) {
  if (fWidth <= 0) return StartBit;
  const TCCITTBitReader in(Buf, BufSize, fFillOrder);
  TRowRuns runs(fPairs, fWidth);
  const int64_t pos = ::DecodeRow2D(runs, in, fWidth, fRef, StartBit, fEolFlag);
  runs.Finish(Out, &fRef);
  return pos;
}
