// The T.4 run codes, the two-dimensional mode codes and the lookup tables built from them.
#include <array>

#include "codecs/ccitt.h"
#include "codecs/ccitt_internal.h"
#include "platform/rtl/endian.h"

namespace {

// Codes as text, most significant bit first; the table index is the entry.
constexpr const char* kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// The index is the run length: "11" at index 2 is two black pixels, "10" at index 3 is three.
// PutRun picks a code by that index, so moving an entry would change the meaning of the coded data
// without any error.
constexpr const char* kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64 .. 1728.
constexpr const char* kWhiteMakeup[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// Entry i stands for (i + 1) * 64 pixels. The 13-bit codes here are the longest of all the run
// codes and set the least value kCCITTLookupBits can have.
constexpr const char* kBlackMakeup[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};

// Make-up codes for 1792 .. 2560, shared by both colours.
constexpr const char* kExtendedMakeup[13] = {"00000001000",  "00000001100",  "00000001101",  "000000010010",
                                         "000000010011", "000000010100", "000000010101", "000000010110",
                                         "000000010111", "000000011100", "000000011101", "000000011110",
                                         "000000011111"};

// Shifts in one bit per character and counts it. Bits has to be kept beside Code because leading
// zeros vanish from the number: "000111" becomes Code 7 with Bits 6.
constexpr TCCITTCode FromText(const char* Text, int32_t Run) {
  TCCITTCode c{0, 0, Run};
  for (const char* p = Text; *p; ++p) {
    c.Code = uint16_t((c.Code << 1) | (*p == '1'));
    ++c.Bits;
  }
  return c;
}

// Mode codes, tried in this order: the first whose code equals the next bits wins.
constexpr const char* kModes[13] = {"000000000000", "0001",       "001",          "0000010",     "000010",
                                    "010",          "1",          "011",          "000011",      "0000011",
                                    "0000001111",   "000000001111", "000000000001"};

// Built while compiling: the tables lie in the program's read-only data, with nothing to build or
// to fault in as fresh memory when the first page is decoded.
struct TTables {
  std::array<std::array<TCCITTCode, kCCITTEntries>, 2> Codes{};
  // Indexed by colour, then by the next 13 bits of the data, so one read finds a run code of any
  // length.
  std::array<std::array<TCCITTRunLookup, size_t(1) << kCCITTLookupBits>, 2> Lookup{};
  std::array<TCCITTMode, 4096> Modes{}; // by the top 12 bits

  constexpr TTables() {
    for (int32_t colour = 0; colour < 2; ++colour) {
      auto& c = Codes[size_t(colour)];
      const char* const* term = colour == 0 ? kWhiteTerminating : kBlackTerminating;
      const char* const* makeup = colour == 0 ? kWhiteMakeup : kBlackMakeup;
      for (int32_t i = 0; i < 64; ++i)
        c[size_t(i)] = FromText(term[i], i);
      // Entries 64 to 90, for runs of 64 to 1728.
      for (int32_t i = 0; i < 27; ++i)
        c[size_t(64 + i)] = FromText(makeup[i], (i + 1) * 64);
      // Entries 91 to 103, for 1792 to 2560, follow without a gap. PutRun relies on this when it
      // computes 64 + m / 64 - 1: a run part of 2560 gives entry 103.
      for (int32_t i = 0; i < 13; ++i)
        c[size_t(91 + i)] = FromText(kExtendedMakeup[i], 1792 + i * 64);
      // The negative runs mark codes that carry no pixels, so a decoder must test for them before
      // adding a run to its position.
      c[kCCITTEOL] = FromText("000000000001", -3);
      c[105] = FromText("000000001", -1);
      c[106] = FromText("0000000001", -1);
      c[107] = FromText("00000000001", -1);
      auto& lookup = Lookup[size_t(colour)];
      // Slots that no code fills keep Entry -1, which sends IECCITTDecodeRun on to its check for a
      // long row of zeros.
      for (auto& l : lookup)
        l = TCCITTRunLookup{-1, 0, 0};
      // Needs all 108 entries filled above: one left with Bits 0 would spread over the whole
      // table.
      for (int32_t e = 0; e < kCCITTEntries; ++e) {
        const TCCITTCode& code = c[size_t(e)];
        // The bits after a code can be anything, so it takes every slot that begins with it. White
        // run 2, "0111", has 4 bits and leaves 9 free: slots 3584 to 4095. No code begins another,
        // so no slot is written twice.
        const int32_t free = kCCITTLookupBits - code.Bits;
        const uint32_t first = uint32_t(code.Code) << free;
        for (uint32_t k = 0; k < (1u << free); ++k)
          lookup[first | k] = TCCITTRunLookup{int16_t(e), uint8_t(code.Bits), int16_t(code.Run)};
      }
    }
    TCCITTCode modes[13]{};
    for (int32_t m = 0; m < 13; ++m)
      modes[m] = FromText(kModes[m], 0);
    for (uint32_t w = 0; w < 4096; ++w) {
      // Bits that match no mode read as zero fill, the same answer as for twelve zeros.
      Modes[w] = TCCITTMode{0, 12};
      for (int32_t m = 0; m < 13; ++m) {
        // Compares only as many top bits as the code has. For w = 0x400 the top three bits are
        // 010, which matches index 5 with 3 bits. No mode code may exceed 12 bits, or the shift
        // would turn negative.
        if ((w >> (12 - modes[m].Bits)) == modes[m].Code) {
          Modes[w] = TCCITTMode{int8_t(m), int8_t(modes[m].Bits)};
          break;
        }
      }
    }
  }
};

constexpr TTables kTables;
// Only points into kTables, so it must come after it; both last as long as the program.
constexpr TCCITTDecodeTables kDecodeTables{{kTables.Lookup[0].data(), kTables.Lookup[1].data()},
                                           kTables.Modes.data()};

} // namespace

// clang-format off
const uint8_t IEReverseBitsTable[256] = {
#define R2(n) n, n + 2 * 64, n + 1 * 64, n + 3 * 64
#define R4(n) R2(n), R2(n + 2 * 16), R2(n + 1 * 16), R2(n + 3 * 16)
#define R6(n) R4(n), R4(n + 2 * 4), R4(n + 1 * 4), R4(n + 3 * 4)
    R6(0), R6(2), R6(1), R6(3)
#undef R6
#undef R4
#undef R2
};
// clang-format on

void IEInitialize_tifccitt() {
  // The tables are built while compiling: nothing to do.
}

// Any nonzero Colour selects black. The encoder indexes the result by entry, and the pointer never
// needs freeing.
const TCCITTCode* IECCITTCodes(int32_t Colour) {
  return kTables.Codes[Colour ? 1 : 0].data();
}

const TCCITTDecodeTables& IECCITTDecodeTables() {
  return kDecodeTables;
}

// The slow path of Peek, for positions with fewer than 8 bytes left: it gathers the bytes one at a
// time. With 2 bytes of data and Pos 12, the last 4 data bits end up on top with zeros below.
uint64_t TCCITTBitReader::PeekNearEnd(int64_t Pos) const {
  if (Pos < 0) return 0;
  const int64_t byte = Pos >> 3;
  uint64_t w = 0;
  for (int32_t i = 0; i < 8; ++i) {
    const int64_t b = byte + i;
    // The test is made for each byte, so a window that straddles the end keeps its real bytes and
    // reads 0 after them.
    const uint8_t v = b < fSize ? (fLsb ? IEReverseBitsTable[fBuf[b]] : fBuf[b]) : 0;
    w = (w << 8) | v;
  }
  // Drops the up to 7 bits before Pos, which is why only 57 bits of the result are certain to be
  // filled.
  return w << (Pos & 7);
}
