#pragma once
// Code tables and bit access shared by the CCITT decoders and encoders.
#include <cstdint>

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
// Decodes the run code of Colour at the top of Window (the next bit is bit 63). Codes of 32 bits
// or more (an EOL after 20 fill bits or more) are invalid.
TCCITTDecoded IECCITTDecodeRun(uint64_t Window, int32_t Colour);

// Two-dimensional mode codes, by index: 0 zero fill, 1 pass, 2 horizontal, 3..9 vertical
// (offset index - 6: VL3 .. VR3), 10 and 11 the uncompressed-mode extensions, 12 EOL.
struct TCCITTMode {
  int32_t Index;
  int32_t Bits;
};
// The first mode code equal to the top bits of Window; zero fill (12 bits) when none matches.
TCCITTMode IECCITTDecodeMode(uint64_t Window);

// Reads the coded data as a stream of bits, MSB-first (fill order 1) or LSB-first; bits past the
// end read as 0.
class TCCITTBitReader {
public:
  TCCITTBitReader(const uint8_t* Buf, int64_t Size, int32_t FillOrder)
      : fBuf(Buf), fSize(Size < 0 ? 0 : Size), fLsb(FillOrder != 1) {}
  // 57 bits or more from bit Pos at the top of the result.
  uint64_t Peek(int64_t Pos) const;
  int64_t SizeInBits() const { return fSize * 8; }

private:
  const uint8_t* fBuf;
  int64_t fSize;
  bool fLsb;
};

extern const uint8_t IEReverseBitsTable[256];
