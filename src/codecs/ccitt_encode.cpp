// CCITT encoders: modified Huffman, one-dimensional (with or without EOLs), Group 3
// two-dimensional and Group 4 rows. Encoder rows use 1 = black.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/ccitt.h"
#include "codecs/ccitt_internal.h"
#include "core/stream_io.h"

namespace {

constexpr int32_t kWhite = 0, kBlack = 1;

// Codes gathered most significant bit first; whole bytes go to the stream, the last partial byte
// stays pending (kept MSB-first; fill order 2 reverses each byte as it is written).
class TBitWriter {
public:
  TBitWriter(TStream* Stream, uint8_t& PendingByte, int32_t& PendingBits, bool& Aborting, int32_t FillOrder)
      : fStream(Stream), fPendingByte(PendingByte), fPendingBits(PendingBits), fAborting(Aborting),
        fLsb(FillOrder == 2) {
    fAcc = PendingBits > 0 ? uint32_t(PendingByte >> (8 - PendingBits)) : 0;
    fCount = std::clamp(PendingBits, 0, 7);
  }
  ~TBitWriter() { Finish(); }

  void Put(uint32_t Code, int32_t Bits) {
    while (Bits > 0) {
      const int32_t take = std::min(Bits, 16);
      Bits -= take;
      fAcc = (fAcc << take) | ((Code >> Bits) & ((1u << take) - 1));
      fCount += take;
      while (fCount >= 8) {
        fCount -= 8;
        Emit(uint8_t(fAcc >> fCount));
      }
      fAcc &= (1u << fCount) - 1;
    }
  }
  void PutCode(const TCCITTCode& C) { Put(C.Code, C.Bits); }
  void PutEOL() { Put(1, 12); }
  // Pads the pending bits with zeros to a whole byte.
  void Pad() {
    if (fCount > 0) Put(0, 8 - fCount);
  }
  // One run of one colour: make-up codes while the run exceeds 63, then a terminating code.
  void PutRun(int64_t Run, int32_t Colour) {
    const TCCITTCode* codes = IECCITTCodes(Colour);
    while (Run > 63) {
      const int64_t m = Run > 2560 ? 2560 : (Run / 64) * 64;
      PutCode(codes[kCCITTMakeupFirst + m / 64 - 1]);
      Run -= m;
    }
    PutCode(codes[Run]);
  }

private:
  void Emit(uint8_t B) {
    fOut.push_back(fLsb ? IEReverseBitsTable[B] : B);
    if (fOut.size() >= 4096) Flush();
  }
  void Flush() {
    if (!fOut.empty()) IESafeStreamWrite(fStream, fAborting, fOut.data(), int64_t(fOut.size()));
    fOut.clear();
  }
  void Finish() {
    Flush();
    fPendingBits = fCount;
    fPendingByte = fCount > 0 ? uint8_t(fAcc << (8 - fCount)) : 0;
  }

  TStream* fStream;
  uint8_t& fPendingByte;
  int32_t& fPendingBits;
  bool& fAborting;
  bool fLsb;
  uint32_t fAcc = 0;
  int32_t fCount = 0;
  std::vector<uint8_t> fOut;
};

bool Pixel(const uint8_t* Row, int32_t x) {
  return (Row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The first pixel at or after Start whose colour differs from Colour (Width when none).
int32_t FindDiff(const uint8_t* Row, int32_t Width, int32_t Start, bool Colour) {
  int32_t x = std::max(Start, 0);
  while (x < Width && (x & 7)) {
    if (Pixel(Row, x) != Colour) return x;
    ++x;
  }
  const uint8_t same = Colour ? 0xFF : 0x00;
  while (x + 32 <= Width) {
    uint32_t w;
    std::memcpy(&w, Row + (x >> 3), 4);
    if (w != (same ? 0xFFFFFFFFu : 0u)) break;
    x += 32;
  }
  while (x + 16 <= Width && Row[x >> 3] == same && Row[(x >> 3) + 1] == same)
    x += 16;
  while (x + 8 <= Width && Row[x >> 3] == same)
    x += 8;
  while (x < Width) {
    if (Pixel(Row, x) != Colour) return x;
    ++x;
  }
  return Width;
}

int32_t FindDiff2(const uint8_t* Row, int32_t Width, int32_t Start, bool Colour) {
  return Start < Width ? FindDiff(Row, Width, Start, Colour) : Width;
}

void EncodeRuns1D(TBitWriter& W, const uint8_t* Row, int32_t Width) {
  int32_t x = 0;
  bool colour = false;
  while (x < Width) {
    const int32_t next = FindDiff(Row, Width, x, colour);
    W.PutRun(next - x, colour ? kBlack : kWhite);
    x = next;
    colour = !colour;
  }
  // A row ending in black still needs its white run first when it is all black: handled above,
  // since the first run is white (possibly of length 0).
}

// Vertical codes by b1 - a1 + 3: VR3 .. VL3.
const TCCITTCode kVertical[7] = {{7, 0x03, 0}, {6, 0x03, 0}, {3, 0x03, 0}, {1, 0x01, 0},
                                 {3, 0x02, 0}, {6, 0x02, 0}, {7, 0x02, 0}};
const TCCITTCode kPass{4, 0x01, 0};
const TCCITTCode kHorizontal{3, 0x01, 0};

void EncodeRow2D(TBitWriter& W, const uint8_t* Row, const uint8_t* Ref, int32_t Width) {
  int32_t a0 = 0;
  int32_t a1 = Pixel(Row, 0) ? 0 : FindDiff(Row, Width, 0, false);
  int32_t b1 = Pixel(Ref, 0) ? 0 : FindDiff(Ref, Width, 0, false);
  for (;;) {
    const int32_t b2 = FindDiff2(Ref, Width, b1, b1 < Width && Pixel(Ref, b1));
    if (b2 >= a1) {
      const int32_t d = b1 - a1;
      if (d < -3 || d > 3) {
        const int32_t a2 = FindDiff2(Row, Width, a1, a1 < Width && Pixel(Row, a1));
        W.PutCode(kHorizontal);
        if (a0 + a1 == 0 || !Pixel(Row, a0)) {
          W.PutRun(a1 - a0, kWhite);
          W.PutRun(a2 - a1, kBlack);
        } else {
          W.PutRun(a1 - a0, kBlack);
          W.PutRun(a2 - a1, kWhite);
        }
        a0 = a2;
      } else {
        W.PutCode(kVertical[d + 3]);
        a0 = a1;
      }
    } else {
      W.PutCode(kPass);
      a0 = b2;
    }
    if (a0 >= Width) break;
    const bool c = Pixel(Row, a0);
    a1 = FindDiff(Row, Width, a0, c);
    b1 = FindDiff(Ref, Width, a0, !c);
    b1 = FindDiff(Ref, Width, b1, c);
  }
}

void CopyToRef(std::vector<uint8_t>& Ref, const uint8_t* Row, int32_t Width) {
  Ref.assign(size_t((int64_t(Width) + 31) / 32 * 4), 0);
  std::memcpy(Ref.data(), Row, size_t((int64_t(Width) + 7) / 8));
}

} // namespace

void CCITTEncodeRow1D(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, bool& Aborting, int32_t FillOrder, bool Eol) {
  TBitWriter w(Stream, PendingByte, PendingBits, Aborting, FillOrder);
  if (Eol) w.PutEOL();
  if (!Row) {
    w.Pad();
    return;
  }
  EncodeRuns1D(w, Row, Width);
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
  TBitWriter w(Stream, PendingByte, PendingBits, Aborting, FillOrder);
  if (!Row) {
    w.PutEOL();
    w.Pad();
    RefLine.clear();
    return;
  }
  if (Width <= 0) return;
  w.PutEOL();
  if (RefLine.empty()) {
    w.Put(1, 1);
    EncodeRuns1D(w, Row, Width);
  } else {
    w.Put(0, 1);
    EncodeRow2D(w, Row, RefLine.data(), Width);
  }
  CopyToRef(RefLine, Row, Width);
}

void CCITTEncodeG4Row(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, std::vector<uint8_t>& RefLine, bool& Aborting,
                      int32_t FillOrder) {
  TBitWriter w(Stream, PendingByte, PendingBits, Aborting, FillOrder);
  if (!Row) {
    w.PutEOL();
    w.PutEOL();
    w.Pad();
    RefLine.clear();
    return;
  }
  if (Width <= 0) return;
  if (int64_t(RefLine.size()) < (int64_t(Width) + 31) / 32 * 4)
    RefLine.assign(size_t((int64_t(Width) + 31) / 32 * 4), 0);
  EncodeRow2D(w, Row, RefLine.data(), Width);
  CopyToRef(RefLine, Row, Width);
}
