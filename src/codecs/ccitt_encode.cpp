// CCITT encoders: modified Huffman, one-dimensional (with or without EOLs), Group 3
// two-dimensional and Group 4 rows. Encoder rows use 1 = black.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/ccitt.h"
#include "codecs/ccitt_internal.h"
#include "core/stream_io.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"

namespace {

constexpr int32_t kWhite = 0, kBlack = 1;

// The changing pixels of a row (white before pixel 0): the pixels whose colour differs from the one
// before them, left to right, then three entries at the width. The row has 1 = black, or 1 = white
// when Flip is all ones. Out holds Width + 3 entries; answers the changes' count without the three.
// Eight bytes a step; each change costs one bit scan, so rows of text and blank rows alike take a
// pass over their words.
int32_t RowChanges(const uint8_t* Row, int32_t Width, int32_t* Out, uint64_t Flip = 0) {
  int32_t n = 0;
  if (Width > 0) {
    const int64_t bytes = (int64_t(Width) + 7) / 8;
    uint64_t before = 0; // the previous word's last pixel, at the top
    for (int64_t i = 0; i < bytes; i += 8) {
      uint64_t w = 0;
      if (i + 8 <= bytes) {
        w = IEGetBE64(Row + i);
      } else {
        for (int64_t k = 0; i + k < bytes; ++k)
          w |= uint64_t(Row[i + k]) << (56 - 8 * k);
      }
      w ^= Flip;
      const int64_t base = i * 8;
      const uint64_t inRow = Width - base >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> (Width - base));
      w &= inRow;
      uint64_t t = (w ^ ((w >> 1) | before)) & inRow;
      before = w << 63;
      while (t) {
        const int32_t z = __builtin_clzll(t);
        Out[n++] = int32_t(base + z);
        t &= ~(uint64_t(1) << (63 - z));
      }
    }
  }
  Out[n] = Out[n + 1] = Out[n + 2] = std::max(Width, 0);
  return n;
}

// One row of runs from its changes: white first (possibly of length 0 for a row that starts black).
void EncodeRuns1D(TCCITTStripEncoder& W, const int32_t* Changes, int32_t Width) {
  int32_t x = 0;
  for (int32_t i = 0; x < Width; ++i) {
    const int32_t next = Changes[i];
    W.PutRun(next - x, i & 1 ? kBlack : kWhite);
    x = next;
  }
}

// Vertical codes by b1 - a1 + 3: VR3 .. VL3.
const TCCITTCode kVertical[7] = {{7, 0x03, 0}, {6, 0x03, 0}, {3, 0x03, 0}, {1, 0x01, 0},
                                 {3, 0x02, 0}, {6, 0x02, 0}, {7, 0x02, 0}};
const TCCITTCode kPass{4, 0x01, 0};
const TCCITTCode kHorizontal{3, 0x01, 0};

// One row coded against the reference row, both as their changes (RowChanges: the entries at the
// width after them keep every read below inside). a0 starts on an
// imaginary white pixel before the row; its colour is the parity of the row's changes up to it. A
// change at an even index turns to black, at an odd one to white, so b1 (the first change of the
// reference row past a0 that turns to the colour opposite to a0's) is found by index parity.
void EncodeRow2D(TCCITTStripEncoder& W, const int32_t* Cur, const int32_t* Ref, int32_t Width) {
  int32_t a0 = -1;
  size_t ai = 0; // Cur[ai] = a1, the first change past a0
  size_t bi = 0; // Ref[bi - 1] <= a0 (or bi = 0): the reference changes before it lie at or before a0
  for (;;) {
    const size_t colour = ai & 1; // of a0: 0 white, 1 black
    while (Ref[bi] <= a0)
      ++bi;
    const size_t b = bi + ((bi & 1) != colour);
    const int32_t a1 = Cur[ai];
    const int32_t b1 = Ref[b];
    const int32_t b2 = Ref[b + 1];
    if (b2 < a1) {
      W.Put(kPass.Code, kPass.Bits);
      a0 = b2;
    } else if (const int32_t d = b1 - a1; d >= -3 && d <= 3) {
      W.Put(kVertical[d + 3].Code, kVertical[d + 3].Bits);
      a0 = a1;
      ++ai;
    } else {
      const int32_t a2 = Cur[ai + 1];
      const int32_t from = std::max(a0, 0);
      W.Put(kHorizontal.Code, kHorizontal.Bits);
      W.PutRun(a1 - from, colour ? kBlack : kWhite);
      W.PutRun(a2 - a1, colour ? kWhite : kBlack);
      a0 = a2;
      ai += 2;
    }
    if (a0 >= Width) break;
  }
}

// The changes of a row kept by the row-by-row coders: the row, then its changes.
thread_local std::vector<int32_t> tlRowChanges, tlRefChanges;

int64_t RefBytes(int32_t Width) {
  return (std::max<int64_t>(Width, 0) + 31) / 32 * 4;
}

// A row of the row-by-row two-dimensional coders: coded against RefLine when TwoD (else
// one-dimensionally), then kept in RefLine as the next row's reference.
void EncodeAgainst(TCCITTStripEncoder& E, const uint8_t* Row, int32_t Width, std::vector<uint8_t>& RefLine,
                   bool TwoD) {
  const size_t entries = size_t(Width) + 3;
  tlRowChanges.resize(entries);
  RowChanges(Row, Width, tlRowChanges.data());
  if (TwoD) {
    tlRefChanges.resize(entries);
    RowChanges(RefLine.data(), Width, tlRefChanges.data());
    EncodeRow2D(E, tlRowChanges.data(), tlRefChanges.data(), Width);
  } else {
    EncodeRuns1D(E, tlRowChanges.data(), Width);
  }
  RefLine.assign(size_t(RefBytes(Width)), 0);
  std::memcpy(RefLine.data(), Row, size_t((int64_t(Width) + 7) / 8));
}

// The row-by-row encoders below: whole bytes to Stream, the last partial byte carried by the caller.
void WriteOut(TCCITTStripEncoder& E, TStream* Stream, uint8_t& PendingByte, int32_t& PendingBits,
              bool& Aborting) {
  E.Drain();
  if (E.Size() > 0) IESafeStreamWrite(Stream, Aborting, E.Data(), E.Size());
  PendingBits = E.PendingBits();
  PendingByte = E.PendingByte();
}

} // namespace

// ---- TCCITTStripEncoder ----

TCCITTStripEncoder::TCCITTStripEncoder(int32_t Compression, bool TwoD, int32_t Width, int32_t FillOrder,
                                       bool WhiteIsOne)
    : fCompression(Compression), fTwoD(TwoD), fWidth(Width), fLsb(FillOrder == 2),
      fFlip(WhiteIsOne ? ~uint64_t(0) : 0) {
  fCodes[0] = IECCITTCodes(0);
  fCodes[1] = IECCITTCodes(1);
  const size_t entries = size_t(std::max(Width, 0)) + 3;
  fCur.assign(entries, 0);
  // Before the first row of a strip: an all-white reference row.
  if (fCompression == 4 || (fCompression == 3 && fTwoD)) fRef.assign(entries, std::max(Width, 0));
}

void TCCITTStripEncoder::Reserve(size_t Bytes) {
  if (fLen + Bytes <= fCap) return;
  const size_t cap = std::max(fCap * 2, fLen + Bytes + 65536);
  void* p = std::realloc(fOut.get(), cap);
  if (!p) throw EIEException("Out of memory: " + std::to_string(cap) + " bytes requested");
  (void)fOut.release();
  fOut.reset(static_cast<uint8_t*>(p));
  fCap = cap;
}

// The top 32 of the 32 to 47 pending bits to the output.
void TCCITTStripEncoder::PutWord() {
  fCount -= 32;
  const uint32_t w = uint32_t(fAcc >> fCount);
  Reserve(4);
  uint8_t* o = fOut.get() + fLen;
  IEPutBE32(o, w);
  if (fLsb)
    for (int k = 0; k < 4; ++k)
      o[k] = IEReverseBitsTable[o[k]];
  fLen += 4;
}

// One run of one colour: make-up codes while the run exceeds 63, then a terminating code.
void TCCITTStripEncoder::PutRun(int64_t Run, int32_t Colour) {
  const TCCITTCode* codes = fCodes[Colour ? 1 : 0];
  while (Run > 63) {
    const int64_t m = Run > 2560 ? 2560 : (Run / 64) * 64;
    const TCCITTCode& c = codes[kCCITTMakeupFirst + m / 64 - 1];
    Put(c.Code, c.Bits);
    Run -= m;
  }
  Put(codes[Run].Code, codes[Run].Bits);
}

void TCCITTStripEncoder::Drain() {
  Reserve(8);
  while (fCount >= 8) {
    fCount -= 8;
    const uint8_t b = uint8_t(fAcc >> fCount);
    fOut.get()[fLen++] = fLsb ? IEReverseBitsTable[b] : b;
  }
}

void TCCITTStripEncoder::Pad() {
  if (fCount % 8) Put(0, 8 - fCount % 8);
  Drain();
}

uint8_t TCCITTStripEncoder::PendingByte() const {
  const int32_t n = fCount % 8;
  return n > 0 ? uint8_t(fAcc << (8 - n)) : 0;
}

void TCCITTStripEncoder::SetPending(uint8_t PendingByte, int32_t PendingBits) {
  fCount = std::clamp(PendingBits, 0, 7);
  fAcc = fCount > 0 ? uint64_t(PendingByte >> (8 - fCount)) : 0;
}

void TCCITTStripEncoder::EncodeRow(const uint8_t* Row) {
  if (fWidth <= 0 && (fCompression == 4 || fTwoD)) return;
  RowChanges(Row, fWidth, fCur.data(), fFlip);
  switch (fCompression) {
  case 2:
    EncodeRuns1D(*this, fCur.data(), fWidth);
    Pad();
    return;
  case 3:
    Put(1, 12); // EOL
    if (!fTwoD) {
      EncodeRuns1D(*this, fCur.data(), fWidth);
      return;
    }
    Put(fFirstRow ? 1 : 0, 1);
    if (fFirstRow)
      EncodeRuns1D(*this, fCur.data(), fWidth);
    else
      EncodeRow2D(*this, fCur.data(), fRef.data(), fWidth);
    break;
  default:
    EncodeRow2D(*this, fCur.data(), fRef.data(), fWidth);
    break;
  }
  // This row's changes are the next row's reference.
  fCur.swap(fRef);
  fFirstRow = false;
}

void TCCITTStripEncoder::EndStrip() {
  if (fCompression == 4) {
    Put(1, 12);
    Put(1, 12);
  } else if (fCompression == 3 && fTwoD) {
    Put(1, 12);
  }
  Pad();
}

void TCCITTStripEncoder::NewStrip() {
  fLen = 0;
  fAcc = 0;
  fCount = 0;
  fFirstRow = true;
  std::fill(fRef.begin(), fRef.end(), std::max(fWidth, 0));
}

// ---- Row by row ----

void CCITTEncodeRow1D(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, bool& Aborting, int32_t FillOrder, bool Eol) {
  TCCITTStripEncoder e(3, false, Width, FillOrder);
  e.SetPending(PendingByte, PendingBits);
  if (Eol) e.Put(1, 12);
  if (!Row) {
    e.Pad();
  } else {
    tlRowChanges.resize(size_t(std::max(Width, 0)) + 3);
    RowChanges(Row, Width, tlRowChanges.data());
    EncodeRuns1D(e, tlRowChanges.data(), Width);
  }
  WriteOut(e, Stream, PendingByte, PendingBits, Aborting);
}

void CCITTEncodeRLERow(const uint8_t* Row, int32_t Width, TStream* Stream, bool& Aborting,
                       int32_t FillOrder) {
  uint8_t pending = 0;
  int32_t bits = 0;
  CCITTEncodeRow1D(Row, Width, Stream, pending, bits, Aborting, FillOrder, false);
  CCITTEncodeRow1D(nullptr, 0, Stream, pending, bits, Aborting, FillOrder, false);
}

void CCITTEncodeG3Row2D(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                        int32_t& PendingBits, std::vector<uint8_t>& RefLine, bool& Aborting,
                        int32_t FillOrder) {
  TCCITTStripEncoder e(1, false, Width, FillOrder);
  e.SetPending(PendingByte, PendingBits);
  if (!Row) {
    e.Put(1, 12);
    e.Pad();
    RefLine.clear();
  } else if (Width > 0) {
    e.Put(1, 12);
    const bool first = RefLine.empty();
    e.Put(first ? 1 : 0, 1);
    EncodeAgainst(e, Row, Width, RefLine, !first);
  }
  WriteOut(e, Stream, PendingByte, PendingBits, Aborting);
}

void CCITTEncodeG4Row(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, std::vector<uint8_t>& RefLine, bool& Aborting,
                      int32_t FillOrder) {
  TCCITTStripEncoder e(1, false, Width, FillOrder);
  e.SetPending(PendingByte, PendingBits);
  if (!Row) {
    e.Put(1, 12);
    e.Put(1, 12);
    e.Pad();
    RefLine.clear();
  } else if (Width > 0) {
    if (int64_t(RefLine.size()) < RefBytes(Width)) RefLine.assign(size_t(RefBytes(Width)), 0);
    EncodeAgainst(e, Row, Width, RefLine, true);
  }
  WriteOut(e, Stream, PendingByte, PendingBits, Aborting);
}
