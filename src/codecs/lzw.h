#pragma once
// The LZW codecs of TIFF (compression 5; also the PDF writer's LZW filter) and GIF.
//
// TIFF: code size 8 (Clear 256, EOI 257), codes most significant bit first, the code width grows
// one code early, the encoder clears its table when the next free code reaches 4094. GIF: the
// code size comes from the data, codes least significant bit first, data sub-blocks. Both
// encoders are the classic hashing encoder (5003 slots, codes of at most 12 bits).
//
// The decoders never raise for bad data and never read outside the data they are given; the
// encoders ignore short writes of their output stream.
#include <cstdint>
#include <memory>

class TStream;

struct TIELZWEncodeState;
struct TIELZWDecodeState;
struct TIELZWStateDeleter {
  void operator()(TIELZWEncodeState* p) const;
  void operator()(TIELZWDecodeState* p) const;
};
using TIELZWEncodeStatePtr = std::unique_ptr<TIELZWEncodeState, TIELZWStateDeleter>;
using TIELZWDecodeStatePtr = std::unique_ptr<TIELZWDecodeState, TIELZWStateDeleter>;

// Codes Count bytes of Data into one TIFF code stream written to Stream. The first call (State
// empty) creates the state and writes Clear; later calls continue the same stream; a call with
// Data null writes the pending code and EOI, pads the last byte with zero bits and frees State.
void TIFFLZWEncode(const void* Data, int64_t Count, TStream* Stream, TIELZWEncodeStatePtr& State);

// Decodes a TIFF LZW strip or tile of DataSize bytes, one row of RowBytes bytes per call. The
// first call (State empty) creates the state; a strip starting with the bytes 0x00 and an odd
// byte is old-style (LSB-first) LZW and is decoded whole by the GIF decoder. Each call returns
// the next row (RowBytes bytes; a row the data do not fill is completed with zeros), or null on
// a decoding error (an out-of-range code after Clear, a table grown past 4096 entries). A call
// with Data null frees State and returns null. FillOrder 2 reverses the bits of each data byte.
const uint8_t* TIFFLZWDecode(const void* Data, int64_t DataSize, int32_t Rows, int64_t RowBytes,
                             TIELZWDecodeStatePtr& State, int32_t FillOrder);

// Room Out needs past the decoded bytes for TIFFLZWDecodeStrip: strings are copied in 16-byte steps.
constexpr int64_t kTIFFLZWStripSlack = 16;
// Decodes a whole TIFF LZW strip or tile of DataSize bytes into Out, at most Rows x RowBytes
// bytes, and returns the number of bytes decoded (Out must hold that many plus
// kTIFFLZWStripSlack). Bytes past the returned count are left undefined. The same data give the
// same bytes as TIFFLZWDecode row by row: old-style strips decode whole through the GIF decoder
// (the rows they do not reach are zero), an early end of the data returns what was decoded, and a
// decoding error sets Error and returns the bytes decoded before the failing code.
int64_t TIFFLZWDecodeStrip(const void* Data, int64_t DataSize, int32_t Rows, int64_t RowBytes, uint8_t* Out,
                           int32_t FillOrder, bool& Error);

// Decodes one GIF image's data from Stream's position into Width x Height bytes at Pixels (row r
// at Pixels + r x Width), interlaced or not. Normal mode reads the code-size byte (2 to 9) and the
// data sub-blocks; raw mode (old-style TIFF strips) takes code size 8 and the rest of the stream.
// Data that do not start with Clear decode as if they did; pixels the data do not reach are left
// as they are, data past the image are dropped. A bad code size or an out-of-range code puts the
// stream back where it was; after a normal end it stands after the sub-blocks.
void GIFLZWDecode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, uint8_t* Pixels,
                  bool RawCodes);

// Codes Width x Height palette indexes from Pixels (row r at Pixels + r x Width) as one GIF
// image's data: the code-size byte max(BitsPerPixel, 2), the sub-blocks of at most 254 bytes and
// the 0 terminator. Interlaced images are coded in the four passes of GIF.
void GIFLZWEncode(TStream* Stream, int32_t Height, int32_t Width, bool Interlaced, const uint8_t* Pixels,
                  int32_t BitsPerPixel);
