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

bool Pixel(const uint8_t* Row, int32_t x) {
  return (Row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The first pixel at or after Start whose colour differs from Colour (Width when none). Reads
// whole bytes of the row's (Width + 7) / 8, eight at a time; a change found in the padding bits
// of the last byte lies past Width and answers Width.
int32_t FindDiff(const uint8_t* Row, int32_t Width, int32_t Start, bool Colour) {
  if (Start < 0) Start = 0;
  if (Start >= Width) return Width;
  const int64_t bytes = (int64_t(Width) + 7) / 8;
  const uint8_t flip = Colour ? 0xFF : 0x00;
  int64_t i = Start >> 3;
  // The bits of the first byte from Start on, at the top.
  const uint32_t head = uint8_t(uint8_t(Row[i] ^ flip) << (Start & 7));
  if (head) return std::min(Start + __builtin_clz(head) - 24, Width);
  ++i;
  const uint64_t flip64 = Colour ? ~uint64_t(0) : 0;
  for (; i + 8 <= bytes; i += 8) {
    const uint64_t w = IEGetBE64(Row + i) ^ flip64;
    if (w) return int32_t(std::min<int64_t>(i * 8 + __builtin_clzll(w), Width));
  }
  for (; i < bytes; ++i) {
    const uint32_t b = uint8_t(Row[i] ^ flip);
    if (b) return int32_t(std::min<int64_t>(i * 8 + __builtin_clz(b) - 24, Width));
  }
  return Width;
}

void EncodeRuns1D(TCCITTStripEncoder& W, const uint8_t* Row, int32_t Width) {
  int32_t x = 0;
  bool colour = false;
  // The first run is white, possibly of length 0 (a row that starts black).
  while (x < Width) {
    const int32_t next = FindDiff(Row, Width, x, colour);
    W.PutRun(next - x, colour ? kBlack : kWhite);
    x = next;
    colour = !colour;
  }
}

// Vertical codes by b1 - a1 + 3: VR3 .. VL3.
const TCCITTCode kVertical[7] = {{7, 0x03, 0}, {6, 0x03, 0}, {3, 0x03, 0}, {1, 0x01, 0},
                                 {3, 0x02, 0}, {6, 0x02, 0}, {7, 0x02, 0}};
const TCCITTCode kPass{4, 0x01, 0};
const TCCITTCode kHorizontal{3, 0x01, 0};

void EncodeRow2D(TCCITTStripEncoder& W, const uint8_t* Row, const uint8_t* Ref, int32_t Width) {
  int32_t a0 = 0;
  int32_t a1 = Pixel(Row, 0) ? 0 : FindDiff(Row, Width, 0, false);
  int32_t b1 = Pixel(Ref, 0) ? 0 : FindDiff(Ref, Width, 0, false);
  for (;;) {
    const int32_t b2 = FindDiff(Ref, Width, b1, b1 < Width && Pixel(Ref, b1));
    if (b2 >= a1) {
      const int32_t d = b1 - a1;
      if (d < -3 || d > 3) {
        const int32_t a2 = FindDiff(Row, Width, a1, a1 < Width && Pixel(Row, a1));
        W.Put(kHorizontal.Code, kHorizontal.Bits);
        if (a0 + a1 == 0 || !Pixel(Row, a0)) {
          W.PutRun(a1 - a0, kWhite);
          W.PutRun(a2 - a1, kBlack);
        } else {
          W.PutRun(a1 - a0, kBlack);
          W.PutRun(a2 - a1, kWhite);
        }
        a0 = a2;
      } else {
        W.Put(kVertical[d + 3].Code, kVertical[d + 3].Bits);
        a0 = a1;
      }
    } else {
      W.Put(kPass.Code, kPass.Bits);
      a0 = b2;
    }
    if (a0 >= Width) break;
    const bool c = Pixel(Row, a0);
    a1 = FindDiff(Row, Width, a0, c);
    b1 = FindDiff(Ref, Width, a0, !c);
    b1 = FindDiff(Ref, Width, b1, c);
  }
}

int64_t RefBytes(int32_t Width) {
  return (std::max<int64_t>(Width, 0) + 31) / 32 * 4;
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

TCCITTStripEncoder::TCCITTStripEncoder(int32_t Compression, bool TwoD, int32_t Width, int32_t FillOrder)
    : fCompression(Compression), fTwoD(TwoD), fWidth(Width), fLsb(FillOrder == 2) {
  fCodes[0] = IECCITTCodes(0);
  fCodes[1] = IECCITTCodes(1);
  if (fCompression == 4 || (fCompression == 3 && fTwoD)) fRef.assign(size_t(RefBytes(Width)), 0);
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

// Codes are at most 16 bits: the accumulator holds under 32 pending bits between calls, so a
// code always fits; four whole bytes leave at a time.
void TCCITTStripEncoder::Put(uint32_t Code, int32_t Bits) {
  fAcc = (fAcc << Bits) | (Code & ((1u << Bits) - 1));
  fCount += Bits;
  if (fCount < 32) return;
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
  switch (fCompression) {
  case 2:
    EncodeRuns1D(*this, Row, fWidth);
    Pad();
    return;
  case 3:
    Put(1, 12); // EOL
    if (!fTwoD) {
      EncodeRuns1D(*this, Row, fWidth);
      return;
    }
    Put(fFirstRow ? 1 : 0, 1);
    if (fFirstRow)
      EncodeRuns1D(*this, Row, fWidth);
    else
      EncodeRow2D(*this, Row, fRef.data(), fWidth);
    break;
  default:
    EncodeRow2D(*this, Row, fRef.data(), fWidth);
    break;
  }
  std::memcpy(fRef.data(), Row, size_t((int64_t(fWidth) + 7) / 8));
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
  std::fill(fRef.begin(), fRef.end(), uint8_t(0));
}

// ---- Row by row ----

void CCITTEncodeRow1D(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, bool& Aborting, int32_t FillOrder, bool Eol) {
  TCCITTStripEncoder e(3, false, Width, FillOrder);
  e.SetPending(PendingByte, PendingBits);
  if (Eol) e.Put(1, 12);
  if (!Row)
    e.Pad();
  else
    EncodeRuns1D(e, Row, Width);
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
    if (RefLine.empty()) {
      e.Put(1, 1);
      EncodeRuns1D(e, Row, Width);
    } else {
      e.Put(0, 1);
      EncodeRow2D(e, Row, RefLine.data(), Width);
    }
    RefLine.assign(size_t(RefBytes(Width)), 0);
    std::memcpy(RefLine.data(), Row, size_t((int64_t(Width) + 7) / 8));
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
    EncodeRow2D(e, Row, RefLine.data(), Width);
    RefLine.assign(size_t(RefBytes(Width)), 0);
    std::memcpy(RefLine.data(), Row, size_t((int64_t(Width) + 7) / 8));
  }
  WriteOut(e, Stream, PendingByte, PendingBits, Aborting);
}
