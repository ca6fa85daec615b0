#pragma once
// Bilevel rows coded with the run-length codes of ITU-T T.4 (Group 3, one- and two-dimensional)
// and T.6 (Group 4): the TIFF reader decodes compressions 2, 3 and 4 with it, the TIFF, PDF and
// PostScript writers encode.
//
// Rows are packed one bit per pixel, most significant bit first. Decoded rows use 1 = white,
// 0 = black; rows given to the encoders use 0 = white, 1 = black. Fill order 1: the first code bit
// is the most significant bit of a byte; 2: the least significant (the decoders read LSB-first for
// any value other than 1, the encoders write LSB-first only for 2).
//
// The decoders never raise and never read outside the buffer they are given: invalid bits are
// skipped one at a time (one-dimensional) or twelve at a time (two-dimensional), data that run
// out end the row, runs beyond the width are clipped.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class TStream;
struct TCCITTCode;

// Kept for the library's start-up steps: the code tables are built while compiling.
void IEInitialize_tifccitt();

// ---- Decoders (positions in bits from the buffer's start) ----

// One modified-Huffman row (TIFF compression 2) from bit 0; answers the bytes it used (the bit
// position rounded up to whole bytes). Out holds (Width + 7) / 8 bytes.
int32_t CCITTDecodeRLERow(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width,
                          int32_t FillOrder);
// One one-dimensional row from StartBit; answers the bit position after it. An EOL at the row's
// start is skipped; one later in the row ends it (the rest takes the colour the next run would
// have had) and is left for the next row.
int64_t CCITTDecodeRow1D(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width, int64_t StartBit,
                         int32_t FillOrder);
// One row coded two-dimensionally against RefRow (the previous decoded row, all ones before the
// first row of a strip), or one-dimensionally after an EOL whose tag bit is 1. Answers the bit
// position after it and copies the decoded row into RefRow. EolFlag: rows begin with EOL codes
// (Group 3 two-dimensional data); a run of zero bits then counts as fill before an EOL.
int64_t CCITTDecodeRow2D(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int32_t Width, uint8_t* RefRow,
                         int64_t StartBit, int32_t FillOrder, bool EolFlag);

// The rows of one strip coded two-dimensionally, decoded as CCITTDecodeRow2D decodes them with
// RefRow carried from row to row, but keeping the reference row as its list of colour changes
// instead of finding them again in its bits for every row.
class TCCITTRowDecoder {
public:
  TCCITTRowDecoder(int32_t Width, int32_t FillOrder, bool EolFlag);
  // The reference row becomes all white, as before the first row of a strip.
  void NewStrip();
  // One row into Out ((Width + 7) / 8 bytes) from StartBit; answers the bit position after it.
  int64_t DecodeRow(uint8_t* Out, const uint8_t* Buf, int64_t BufSize, int64_t StartBit);

private:
  int32_t fWidth;
  int32_t fFillOrder;
  bool fEolFlag;
  std::vector<int32_t> fRef;   // the reference row's changes, then two at the width
  std::vector<int32_t> fPairs; // the black runs of the row being decoded
};

// ---- Encoders ----

// Codes the rows of one strip into memory, so a strip reaches its stream in one write.
// Compression 2 (modified Huffman: each row padded to a byte), 3 (Group 3: an EOL before each
// row; TwoD: two-dimensional, the first row of a strip one-dimensional) or 4 (Group 4). The bytes
// are the same as the row-by-row encoders below write.
class TCCITTStripEncoder {
public:
  // WhiteIsOne: the rows given have 1 = white (as the decoders give them, and as 1-bit bitmaps
  // hold them) instead of 1 = black.
  TCCITTStripEncoder(int32_t Compression, bool TwoD, int32_t Width, int32_t FillOrder, bool WhiteIsOne = false);

  void EncodeRow(const uint8_t* Row);
  // Ends the strip (EOL, EOFB, padding to a byte, as the coding asks): Data() holds it whole.
  void EndStrip();
  const uint8_t* Data() const { return fOut.get(); }
  int64_t Size() const { return int64_t(fLen); }
  // Forgets the coded bytes and the reference line: the next row starts a strip.
  void NewStrip();

  // Bit output, used by the coding steps. Codes are at most 16 bits: the accumulator holds under 32
  // pending bits between calls, so a code always fits; four whole bytes leave at a time.
  void Put(uint32_t Code, int32_t Bits) {
    fAcc = (fAcc << Bits) | (Code & ((1u << Bits) - 1));
    fCount += Bits;
    if (fCount >= 32) PutWord();
  }
  void PutRun(int64_t Run, int32_t Colour);
  void Pad();
  // After Drain: the bits not yet in a whole byte (0 to 7, MSB-first in PendingByte); SetPending
  // takes them back before the next row.
  int32_t PendingBits() const { return fCount; }
  uint8_t PendingByte() const;
  void SetPending(uint8_t PendingByte, int32_t PendingBits);
  // The whole bytes coded so far, left in Data() / Size().
  void Drain();
  // Forgets the bytes of Data(), which the caller has written out; the pending bits and the
  // reference row stay, so the strip goes on.
  void Forget() { fLen = 0; }

private:
  void Reserve(size_t Bytes);
  void PutWord();

  int32_t fCompression;
  bool fTwoD;
  int32_t fWidth;
  bool fLsb;
  uint64_t fFlip; // all ones when rows have 1 = white
  uint64_t fAcc = 0; // the last fCount bits are pending
  int32_t fCount = 0;
  // Grown with realloc: no zero fill, and large blocks move without a copy.
  struct TFree {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, TFree> fOut;
  size_t fCap = 0, fLen = 0;
  // The colour changes of the row being coded and of the reference row (the one before it), each
  // followed by three entries at the width.
  std::vector<int32_t> fCur, fRef;
  bool fFirstRow = true;
  const TCCITTCode* fCodes[2];
};

// Each call writes the whole bytes it completed to Stream and keeps the last partial byte in
// PendingByte / PendingBits (0 to 7), which the caller carries from row to row of one strip,
// starting at 0. RefLine is the two-dimensional encoders' reference line, empty before the first
// row; a null Row ends the strip. Short writes set Aborting and the work goes on.

// One modified-Huffman row padded to a byte.
void CCITTEncodeRLERow(const uint8_t* Row, int32_t Width, TStream* Stream, bool& Aborting, int32_t FillOrder);
// One one-dimensional row, preceded by an EOL when Eol is set. A null row with width 0 flushes the
// pending byte (after an EOL when Eol is set).
void CCITTEncodeRow1D(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, bool& Aborting, int32_t FillOrder, bool Eol);
// Group 3 two-dimensional: EOL + 1 and a one-dimensional first row, then EOL + 0 and each row
// coded against the previous one. A null row writes an EOL, pads to a byte and frees RefLine.
void CCITTEncodeG3Row2D(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                        int32_t& PendingBits, std::vector<uint8_t>& RefLine, bool& Aborting,
                        int32_t FillOrder);
// Group 4: each row coded against the previous one (an all-white line before the first). A null
// row writes EOFB, pads to a byte and frees RefLine.
void CCITTEncodeG4Row(const uint8_t* Row, int32_t Width, TStream* Stream, uint8_t& PendingByte,
                      int32_t& PendingBits, std::vector<uint8_t>& RefLine, bool& Aborting, int32_t FillOrder);
