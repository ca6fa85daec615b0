#pragma once
// Code tables and bit access shared by the CCITT decoders and encoders.
#include <cstdint>

#include "platform/rtl/endian.h"

// One run code: its length in bits, its bits (right-aligned) and the run it stands for (-1
// ignored, -3 end of line).
struct TCCITTCode {
  int32_t Bits;
  uint16_t Code;
  int32_t Run;
};

// Entries 0..63 terminating codes, 64..103 make-up codes (64, 128, ..., 2560), 104 EOL, 105..107
// the ignored codes of 8, 9 and 10 zero bits and a 1.
constexpr int32_t kCCITTMakeupFirst = 64;
constexpr int32_t kCCITTEntries = 108;
constexpr int32_t kCCITTEOL = 104;
constexpr int32_t kCCITTInvalid = 128;
const TCCITTCode* IECCITTCodes(int32_t Colour); // 0 white, 1 black

// A decoded run code: the table entry (kCCITTInvalid for none), its run and its length in bits.
struct TCCITTDecoded {
  int32_t Entry;
  int32_t Run;
  int32_t Bits;
};

// Two-dimensional mode codes, by index: 0 zero fill, 1 pass, 2 horizontal, 3..9 vertical
// (offset index - 6: VL3 .. VR3), 10 and 11 the uncompressed-mode extensions, 12 EOL.
struct TCCITTMode {
  int8_t Index;
  int8_t Bits;
};

// The decoders' lookup tables (constant data): the run code of each colour by the next 13
// bits (Entry -1: none of 13 bits or fewer), the mode code by the next 12.
constexpr int32_t kCCITTLookupBits = 13;
struct TCCITTRunLookup {
  int16_t Entry;
  uint8_t Bits;
  int16_t Run;
};
struct TCCITTDecodeTables {
  const TCCITTRunLookup* Runs[2];
  const TCCITTMode* Modes;
};
const TCCITTDecodeTables& IECCITTDecodeTables();

// Decodes the run code of Colour at the top of Window (the next bit is bit 63). Codes of 32 bits
// or more (an EOL after 20 fill bits or more) are invalid.
inline TCCITTDecoded IECCITTDecodeRun(const TCCITTDecodeTables& T, uint64_t Window, int32_t Colour) {
  const uint32_t top = uint32_t(Window >> (64 - kCCITTLookupBits));
  const TCCITTRunLookup l = T.Runs[Colour ? 1 : 0][top];
  if (l.Entry >= 0) return TCCITTDecoded{l.Entry, l.Run, l.Bits};
  if (top == 0) {
    // Twelve zero bits or more: an EOL with fill bits before it, up to 31 zero bits.
    const int32_t zeros = Window == 0 ? 64 : __builtin_clzll(Window);
    if (zeros <= 31) return TCCITTDecoded{kCCITTEOL, -3, zeros + 1};
  }
  return TCCITTDecoded{kCCITTInvalid, 0, 0};
}

// The first mode code equal to the top bits of Window; zero fill (12 bits) when none matches.
inline TCCITTMode IECCITTDecodeMode(const TCCITTDecodeTables& T, uint64_t Window) {
  return T.Modes[Window >> 52];
}

extern const uint8_t IEReverseBitsTable[256];

// Reads the coded data as a stream of bits, MSB-first (fill order 1) or LSB-first; bits past the
// end read as 0.
class TCCITTBitReader {
public:
  TCCITTBitReader(const uint8_t* Buf, int64_t Size, int32_t FillOrder)
      : fBuf(Buf), fSize(Size < 0 ? 0 : Size), fLsb(FillOrder != 1) {}
  // 57 bits or more from bit Pos at the top of the result.
  uint64_t Peek(int64_t Pos) const {
    const int64_t byte = Pos >> 3;
    if (Pos >= 0 && byte + 8 <= fSize) {
      const uint8_t* p = fBuf + byte;
      uint64_t w = 0;
      if (fLsb)
        for (int32_t i = 0; i < 8; ++i)
          w = (w << 8) | IEReverseBitsTable[p[i]];
      else
        w = IEGetBE64(p);
      return w << (Pos & 7);
    }
    return PeekNearEnd(Pos);
  }
  int64_t SizeInBits() const { return fSize * 8; }

private:
  uint64_t PeekNearEnd(int64_t Pos) const;

  const uint8_t* fBuf;
  int64_t fSize;
  bool fLsb;
};

