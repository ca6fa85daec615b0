#pragma once
// One image file directory of a TIFF structure (TIFF and BigTIFF files, EXIF blocks, maker notes):
// TIETIFFIFDReader reads it from a stream in either byte order and answers typed questions about
// its tags; TIETIFFIFDWriter collects the entries of a little-endian directory while the values
// that do not fit an entry go to the output stream.
//
// Offsets count from the start of the TIFF structure (StreamBase in the stream). The reader never
// raises for bad data: a stream that ends early leaves zeros where values were expected, a chain
// of directories that loops or leaves the stream ends the walk, a count that the stream cannot
// hold is cut to the values it holds. Sizes are 64-bit throughout.
#include <cstdint>
#include <string>
#include <vector>

#include "io/tiff_format.h"
#include "platform/rtl/object.h"

class TStream;

// An entry after reading: IdTag, DataType and DataNum in host order. When the data lie outside the
// entry, DataPos is their offset (host order); when they fit (count x type size <= DataPosSize)
// Raw holds the entry's value bytes as stored, in the file's byte order.
struct TIETIFFEntry {
  uint16_t IdTag = 0;
  uint16_t DataType = 0;
  int64_t DataNum = 0;
  int64_t DataPos = 0;
  uint8_t Raw[8] = {};
  bool Inline = false;
};

class TIETIFFIFDReader : public TObject {
public:
  // Byte order of the structure; true after creation.
  bool LittleEndian = true;
  // Not owned; set by the caller before reading.
  TStream* Stream = nullptr;
  // Stream position of the start of the TIFF structure, added to every offset.
  int64_t StreamBase = 0;
  bool IsBigTIFF = false;
  // Bytes of value inside an entry: 4, or 8 for BigTIFF.
  int32_t DataPosSize = 4;

  void Clear() { fEntries.clear(); }
  // Copies the settings and the entries (the stream stays shared).
  void Assign(const TIETIFFIFDReader* Source);
  int32_t NumTags() const { return int32_t(fEntries.size()); }
  const TIETIFFEntry& Entry(int32_t tagIndex) const { return fEntries[size_t(tagIndex)]; }
  // Replaces the entries (a tag set that keeps its directory in a compact form of its own).
  void SetEntries(std::vector<TIETIFFEntry> Entries) {
    fEntries = std::move(Entries);
    fStreamSize = -1;
  }

  // Walks the chain of directories from Offset, counting them into ImageCount, and keeps the
  // entries of the one at position ImageIndex (0-based). Empty directories are skipped without
  // being counted; a next offset below 8, past the stream's end or seen before ends the chain.
  // False when the wanted directory was not reached (no entries are held then). Entry counts are
  // cut to the entries the stream holds.
  bool ReadIFD(int32_t ImageIndex, int64_t Offset, int32_t& ImageCount);

  // Fields of an entry (0 for an index out of range).
  int64_t GetDataNum(int32_t tagIndex) const;
  uint16_t GetDataType(int32_t tagIndex) const;
  int64_t GetDataPos(int32_t tagIndex) const;
  // Count x type size.
  int64_t GetDataLengthInBytes(int32_t tagIndex) const;
  // Index of the first entry with that id, -1 when none.
  int32_t FindTAG(uint16_t tagID) const;

  // Value dataIndex of an entry as a 64-bit integer: 0 past the count. SHORT/SSHORT values are
  // zero-extended; LONG, SLONG, FLOAT and IFD values of a big-endian structure are sign-extended,
  // of a little-endian one zero-extended; for a rational the low half is the numerator and the
  // high half the denominator.
  int64_t GetItem(int32_t tagIndex, int64_t dataIndex);
  // def when the tag is missing; a RATIONAL value as its quotient cut toward zero.
  int64_t ReadInteger(uint16_t tagID, int64_t idx, int64_t def);
  // Numerator / denominator of value idx, both signed (ReadURational: unsigned) 32-bit; a zero
  // denominator counts as 1. ReadRational reads a RATIONAL (type 5) entry unsigned too.
  double ReadRational(uint16_t tagID, int64_t idx, double defaultValue);
  double ReadURational(uint16_t tagID, int64_t idx, double defaultValue);
  // All values as 64-bit integers into ar; the result is the count, 0 for a missing tag (ar is
  // then untouched). A count the stream cannot hold is cut to the values it holds. Unlike
  // GetItem, LONG and IFD values are zero-extended in both byte orders (offsets past 2 GB).
  int32_t ReadArrayIntegers(std::vector<int64_t>& ar, uint16_t tagID);
  // The bytes of a tag's data (count x type size; inline data included); empty when missing or
  // when the count is not smaller than the stream's size. Bytes past the stream's end are zero.
  std::vector<uint8_t> ReadRawDataAsArrayOfByte(uint16_t tagID);
  // One character per value; empty when missing or when the count is not smaller than the
  // stream's size. truncToEZ cuts before the first NUL. Bytes are kept as they are.
  std::string ReadString(uint16_t tagID, bool truncToEZ);
  // (count - 2) div 2 UTF-16 little-endian characters (the last two bytes are the terminator),
  // whatever the structure's byte order; returned as UTF-8.
  std::string ReadWideString(uint16_t tagID);

  // The stream position of an offset of this structure.
  int64_t Absolute(int64_t Offset) const { return StreamBase + Offset; }

private:
  // Reads count values of entry e from value first on into Out (count x size bytes, zeros where
  // the stream ends).
  void ReadValueBytes(const TIETIFFEntry& e, int64_t first, int64_t count, uint8_t* Out);
  int64_t ValueFromBytes(uint16_t Type, const uint8_t* p) const;
  // How many values of e the stream can hold (the count cut to the bytes after its offset).
  int64_t AvailableValues(const TIETIFFEntry& e);
  int64_t StreamSize();

  std::vector<TIETIFFEntry> fEntries;
  int64_t fStreamSize = -1;
  TStream* fSizeOf = nullptr;
};

// Collects the entries of one little-endian classic directory. Values longer than 4 bytes are
// written to the output stream at an even position when they are added; the caller then sorts
// the entries (ReorderTags) and writes the count, the 12-byte entries and the next-IFD offset.
// Short writes set the caller's Aborting flag and the work goes on.
class TIETIFFIFDWriter : public TObject {
public:
  std::vector<TTIFFTAG> Items;

  void AddTag(uint16_t IdTag, uint16_t DataType, int32_t DataNum, uint32_t DataPos);
  // Sorts by ascending tag id (stable).
  void ReorderTags();
  int32_t Count() const { return int32_t(Items.size()); }
  TTIFFTAG* GetTag(int32_t Index) { return &Items[size_t(Index)]; }

  // writeIfInList, when not null, is a list of tag ids: the tag is written only when listed.
  void WriteSingleLong(uint16_t tag, uint32_t val);
  void WriteSingleShort(uint16_t tag, uint16_t val, const std::vector<int32_t>* writeIfInList = nullptr);
  void WriteSingleByte(uint16_t tag, uint8_t val);
  void WriteSingleUndefined(uint16_t tag, uint32_t val, const std::vector<int32_t>* writeIfInList = nullptr);
  // Up to 4 characters in the entry, zero-filled, no terminator; count = length.
  void WriteMiniString(uint16_t tag, const std::string& ss);
  void WriteMiniByteString(uint16_t tag, const std::string& ss);
  void WriteSingleRational(TStream* Stream, uint16_t tag, double value, bool& Aborting,
                           const std::vector<int32_t>* writeIfInList = nullptr);
  void WriteMultiRational(TStream* Stream, uint16_t tag, const std::vector<double>& values, bool& Aborting);
  // Nothing for an empty text; 1 to 4 characters in the entry; longer ones with their NUL.
  void WriteString(TStream* Stream, uint16_t tag, const std::string& ss, bool& Aborting);
  // UTF-8 text stored as UTF-16 little-endian BYTE data with a 2-byte terminator.
  void WriteWideString(TStream* Stream, uint16_t tag, const std::string& ss, bool& Aborting);
  void WriteArrayOfByte(TStream* Stream, uint16_t Tag, uint16_t DataType, const std::vector<uint8_t>& Buffer,
                        bool& Aborting);
  void WriteMultiLongEx(TStream* Stream, uint16_t tag, const uint32_t* arr, int32_t arraylen, bool& Aborting);
  // One or two values in the entry (first in the low 16 bits), more in the stream.
  void WriteMultiShort(TStream* Stream, uint16_t tag, const std::vector<uint16_t>& vals, bool& Aborting);

private:
  static bool Listed(uint16_t tag, const std::vector<int32_t>* list);
};

// Reads the 8-byte header at Stream's position 0 ("II" or "MM", any version word) into Reader
// (stream base 0, classic) and directory ImageIndex of its chain; ImageCount receives the
// directories found. False for another byte order, a first offset of 0 or a missing directory.
bool OpenTIFFIFD(TStream* Stream, int32_t& ImageCount, int32_t ImageIndex, TIETIFFIFDReader* Reader);

// Bytes of one number of a tag value type (1 for bytes, text and unknown types): the unit that a
// change of byte order reverses (IESwapUnits).
int64_t IETIFFSwapUnit(uint16_t Type);

// Stream helpers of the TIFF structures: a 16-, 32- or 64-bit value, bytes reversed when swap is
// set (a short read leaves zeros).
uint16_t IEStreamReadWord(TStream* Stream, bool swap);
uint32_t IEStreamReadDWord(TStream* Stream, bool swap);
uint64_t IEStreamReadInt64(TStream* Stream, bool swap);
// Writes one zero byte when the position is odd; returns the (even) position.
int64_t IEStreamAlignToWord(TStream* Stream, bool& Aborting);
