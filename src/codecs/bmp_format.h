#pragma once
// On-disk records of the BMP family (file header, bitmap headers, palettes), bit-field masks,
// the size gate and the RLE row codecs. Shared by the BMP and icon codecs only.
#include <cstdint>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/endian.h"

class TStream;

// ---- Magic numbers and sizes ----
constexpr uint16_t IEBMP_MAGIC = 0x4D42; // "BM"
constexpr int32_t IEBMP_FILEHEADER_SIZE = 14;
constexpr int32_t IEBMP_COREHEADER_SIZE = 12;
constexpr int32_t IEBMP_INFOHEADER_SIZE = 40;
constexpr int32_t IEBMP_OS2V2HEADER_SIZE = 64;
// The part of an unknown header that is taken; the rest is skipped.
constexpr int32_t IEBMP_MAXREAD_HEADER = 64;

// Compression field values. Alpha bit fields (Windows CE) are bit fields with a fourth, alpha mask.
enum : uint32_t { IEBI_RGB = 0, IEBI_RLE8 = 1, IEBI_RLE4 = 2, IEBI_BITFIELDS = 3, IEBI_ALPHABITFIELDS = 6 };

// Reads up to Count bytes; the bytes the stream does not have are zero. Returns the bytes read.
int64_t IEBMPReadZeroFilled(TStream* Stream, void* Buffer, int64_t Count);

// Bytes of one stored row of Width pixels at BitCount bits, padded to 4 bytes. Width and
// BitCount come from 32- and 16-bit fields: their product fits 64 bits.
inline int64_t IEBMPRowLength(int64_t Width, int32_t BitCount) {
  return ((Width * BitCount + 31) / 32) * 4;
}

// ---- Size gate ----
// Images up to this many pixels may be allocated whatever the stream holds (a short file is a
// truncated one); larger ones must be backed by the data.
constexpr int64_t IEBMP_SMALL_IMAGE_PIXELS = int64_t(1) << 24;
// Uncompressed data may be cut to 1/16 of what it claims and still count as truncated.
constexpr int64_t IEBMP_MAX_TRUNCATION = 16;
// RLE data: at most this many pixels per byte of compressed data (runs, line ends and deltas).
constexpr int64_t IEBMP_MAX_RLE_PIXELS_PER_BYTE = 1024;
// Whether an image of Width x Height may be allocated: both sides 1..2^31-1, within the global
// pixel limit (MaxImagePixels), and, above IEBMP_SMALL_IMAGE_PIXELS, backed by the bytes the
// stream has left (BytesAvailable) for Height rows of RowBytes (uncompressed) or for RLE data.
// Sizes that do not fit 64 bits are refused before any limit is compared.
bool IEBMPSizeAllowed(int64_t Width, int64_t Height, int64_t RowBytes, int64_t BytesAvailable, bool Compressed);

// ---- RLE row encoders ----
// Appends the RLE8 / RLE4 code of one row of indexes (one index per byte; RLE4 takes the low
// nibble) to Out, ending with the end-of-line code 0, 0.
void IEEncodeRLE8Row(const uint8_t* Indexes, int32_t Count, std::vector<uint8_t>& Out);
void IEEncodeRLE4Row(const uint8_t* Indexes, int32_t Count, std::vector<uint8_t>& Out);

// ---- RLE decoder ----
// Decodes RLE8 (Bits 8) or RLE4 (Bits 4) data into rows of indexes. Row r of the data (bottom
// row first in the file's order) is handed over through PutRow as it is finished; every row
// starts filled with index 0, so pixels the data does not set keep index 0. Pixels past a row's
// width are dropped. Runs and deltas never read past Data or write past a row. OnRowStart (may be empty) runs before each new row in data order
// and answers false to stop. Returns true when the end-of-bitmap code or the end of the rows was
// reached, false when the data ran out (or the decoding was stopped) first.
struct TIERLEDecodeTarget {
  int32_t Width = 0;
  int32_t Rows = 0;
  // Hands over row Row (0 = first in data order) of Width indexes.
  void (*PutRow)(void* Context, int32_t Row, const uint8_t* Indexes) = nullptr;
  // Called with the number of rows begun so far; false stops the decoding.
  bool (*OnRowStart)(void* Context, int32_t RowsBegun) = nullptr;
  void* Context = nullptr;
};
bool IEDecodeRLE(const uint8_t* Data, int64_t Size, int32_t Bits, const TIERLEDecodeTarget& Target);
