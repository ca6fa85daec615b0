/*
 * Walks a chain of TIFF directories, classic or BigTIFF, keeping the entries of one of them, and
 * collects the tags of a new directory for writing. ReadIFD, called directly or through
 * OpenTIFFIFD, has to run before the lookups; these find an entry by tag and take its value from
 * the entry itself or fetch it from the stream on demand, which moves the stream's position. The
 * writing methods put small values into the entry and larger ones into the stream at an even
 * position, noting the offset in Items. Reading follows the structure's byte order, while writing
 * is little-endian.
 */
#include "io/tiff_ifd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "core/checked_math.h"
#include "core/stream_io.h"
#include "core/string_helpers.h"
#include "platform/rtl/unicode.h"
#include "io/io_routines.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"

namespace {

// A chain longer than this is taken for a damaged file: the walk's memory stays bounded.
constexpr int32_t kMaxDirectories = 1 << 20;

// Reads Count bytes at Pos into Out; bytes past the stream's end are zero. Negative positions
// read nothing.
void ReadAt(TStream* S, int64_t Pos, uint8_t* Out, int64_t Count) {
  // Cleared before the checks, so each early return and a short read leave zeros rather than stale
  // memory.
  std::memset(Out, 0, size_t(Count));
  if (!S || Pos < 0 || Count <= 0) return;
  if (S->Seek(Pos, soBeginning) != Pos) return;
  int64_t got = 0;
  // One Read may deliver fewer bytes than asked, so it is repeated until the count is met or
  // nothing more comes.
  while (got < Count) {
    const int64_t r = S->Read(Out + got, Count - got);
    if (r <= 0) break;
    got += r;
  }
}

// Widths other than 2, 4 and 8 yield the single byte at p.
uint64_t ReadUnsigned(const uint8_t* p, int32_t Bytes, bool Little) {
  switch (Bytes) {
  case 2:
    return IEGet16(p, Little);
  case 4:
    return IEGet32(p, Little);
  case 8:
    return IEGet64(p, Little);
  default:
    return p[0];
  }
}

} // namespace

// ---- Reading ----

void TIETIFFIFDReader::Assign(const TIETIFFIFDReader* Source) {
  // The stream itself is shared, not duplicated, and the cached size is not taken over: StreamSize
  // asks again once it sees a different stream.
  if (!Source || Source == this) return;
  LittleEndian = Source->LittleEndian;
  Stream = Source->Stream;
  StreamBase = Source->StreamBase;
  IsBigTIFF = Source->IsBigTIFF;
  DataPosSize = Source->DataPosSize;
  fEntries = Source->fEntries;
}

// The size is cached per stream because the bounds checks ask for it repeatedly. A stream that
// grows keeps its old size here until ReadIFD resets the cache.
int64_t TIETIFFIFDReader::StreamSize() {
  if (fSizeOf != Stream || fStreamSize < 0) {
    fSizeOf = Stream;
    fStreamSize = Stream ? Stream->Size() : 0;
  }
  return fStreamSize;
}

// Follows the chain from Offset, decoding only directory ImageIndex but walking on after it so
// that ImageCount covers the later ones too. An index beyond the chain returns false with no
// entries, yet ImageCount is still filled in. Offsets are relative to StreamBase.
bool TIETIFFIFDReader::ReadIFD(int32_t ImageIndex, int64_t Offset, int32_t& ImageCount) {
  fEntries.clear();
  ImageCount = 0;
  fStreamSize = -1;
  if (!Stream) return false;
  const int64_t size = StreamSize();
  const int32_t entrySize = IsBigTIFF ? IETIFF_BIGENTRY_SIZE : IETIFF_ENTRY_SIZE;
  const int32_t offsetSize = IsBigTIFF ? 8 : 4;
  const bool little = LittleEndian;
  std::unordered_set<int64_t> visited{Offset};
  bool kept = false;
  int64_t current = Offset;
  // An offset below 8 would point into the header, and 0 is the regular end of the chain. The sum
  // with StreamBase is overflow-checked because the offset comes straight from the file.
  auto validNext = [&](int64_t next) {
    int64_t pos = 0;
    return next >= 8 && IETryAdd(StreamBase, next, pos) && pos < size;
  };
  for (int32_t walked = 0; walked < kMaxDirectories; ++walked) {
    int64_t pos = 0;
    if (!IETryAdd(StreamBase, current, pos) || pos < 0 || pos >= size) break;
    uint8_t buf[8];
    ReadAt(Stream, pos, buf, IsBigTIFF ? 8 : 2);
    const uint64_t n = IsBigTIFF ? ReadUnsigned(buf, 8, little) : ReadUnsigned(buf, 2, little);
    pos += IsBigTIFF ? 8 : 2;
    // An empty directory is stepped over without being counted, so it does not shift the image
    // numbers. Its link follows the count directly.
    if (n == 0) {
      ReadAt(Stream, pos, buf, offsetSize);
      const int64_t next = int64_t(ReadUnsigned(buf, offsetSize, little));
      if (next == current || !visited.insert(next).second || !validNext(next)) break;
      current = next;
      continue;
    }
    // Only the entries the stream holds are taken; a directory cut by the end ends the chain.
    const int64_t left = size > pos ? size - pos : 0;
    // The stated count is compared with what fits before anything is allocated. With 30 bytes left
    // and 12-byte entries, 2 fit; a count of 5 then takes 2 entries and marks the directory as
    // cut.
    const uint64_t fit = uint64_t(left / entrySize);
    const bool cut = n > fit;
    const int64_t taken = int64_t(std::min<uint64_t>(n, fit));
    if (ImageCount == ImageIndex && taken > 0) {
      std::vector<uint8_t> raw(static_cast<size_t>(taken * entrySize));
      ReadAt(Stream, pos, raw.data(), int64_t(raw.size()));
      fEntries.resize(size_t(taken));
      for (int64_t i = 0; i < taken; ++i) {
        const uint8_t* p = raw.data() + i * entrySize;
        TIETIFFEntry& e = fEntries[size_t(i)];
        e.IdTag = uint16_t(ReadUnsigned(p, 2, little));
        e.DataType = uint16_t(ReadUnsigned(p + 2, 2, little));
        const uint64_t count = IsBigTIFF ? ReadUnsigned(p + 4, 8, little) : ReadUnsigned(p + 4, 4, little);
        e.DataNum = count > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(count);
        const uint8_t* value = p + (IsBigTIFF ? 12 : 8);
        const int64_t typeSize = IETIFFTagTypeSize(e.DataType);
        int64_t length = 0;
        // A value is stored inside the entry when its total length fits the offset field. Two
        // SHORTs (4 bytes) are inline in a classic file; three (6 bytes) are not, but would be in
        // BigTIFF with its 8-byte field.
        e.Inline = IETryMul(e.DataNum, typeSize, length) && length <= offsetSize;
        // Raw keeps the field in file order, since how to swap it depends on the type;
        // ValueFromBytes does that later.
        std::memcpy(e.Raw, value, size_t(offsetSize));
        const uint64_t at = ReadUnsigned(value, offsetSize, little);
        // For an inline value DataPos holds the bytes low first whatever the file's order, the
        // same convention as TTIFFTAG: bytes 01 02 00 00 give 0x0201. An offset too large for
        // int64_t becomes -1, which AvailableValues answers with no values.
        e.DataPos = e.Inline ? int64_t(IsBigTIFF ? IEGetLE64(value) : IEGetLE32(value))
                             : (at > uint64_t(INT64_MAX) ? -1 : int64_t(at));
      }
      kept = true;
    }
    if (cut) break;
    // All entries were present here, so taken equals the stated count and pos lands on the link to
    // the next directory.
    pos += taken * entrySize;
    if (pos >= size) break;
    ReadAt(Stream, pos, buf, offsetSize);
    int64_t next = int64_t(ReadUnsigned(buf, offsetSize, little));
    // A link back to a visited directory would loop forever. It ends the chain like a link out of
    // range, but the directory just read still counts.
    if (!visited.insert(next).second || !validNext(next)) next = 0;
    ++ImageCount;
    if (next == 0) break;
    current = next;
  }
  return kept;
}

// An index out of range, such as the -1 FindTAG returns for a missing tag, gives 0 here and in the
// next two getters.
int64_t TIETIFFIFDReader::GetDataNum(int32_t tagIndex) const {
  return tagIndex >= 0 && tagIndex < NumTags() ? fEntries[size_t(tagIndex)].DataNum : 0;
}

uint16_t TIETIFFIFDReader::GetDataType(int32_t tagIndex) const {
  return tagIndex >= 0 && tagIndex < NumTags() ? fEntries[size_t(tagIndex)].DataType : 0;
}

int64_t TIETIFFIFDReader::GetDataPos(int32_t tagIndex) const {
  return tagIndex >= 0 && tagIndex < NumTags() ? fEntries[size_t(tagIndex)].DataPos : 0;
}

int64_t TIETIFFIFDReader::GetDataLengthInBytes(int32_t tagIndex) const {
  int64_t r = 0;
  // Overflow reports the largest length, so that a comparison with the stream size rejects it.
  if (!IETryMul(GetDataNum(tagIndex), int64_t(IETIFFTagTypeSize(GetDataType(tagIndex))), r)) return INT64_MAX;
  return r;
}

// Searches linearly, as a file's entries need not be sorted. Of duplicate tags the first wins.
int32_t TIETIFFIFDReader::FindTAG(uint16_t tagID) const {
  for (size_t i = 0; i < fEntries.size(); ++i)
    if (fEntries[i].IdTag == tagID) return int32_t(i);
  return -1;
}

// Decodes one value at p in the structure's byte order. FLOAT and DOUBLE come back as their bit
// patterns, not as converted numbers.
int64_t TIETIFFIFDReader::ValueFromBytes(uint16_t Type, const uint8_t* p) const {
  const bool le = LittleEndian;
  switch (Type) {
  case 3:
  case 8:
    return int64_t(ReadUnsigned(p, 2, le));
  case 4:
  case 9:
  case 11:
  case 13: {
    const uint32_t v = uint32_t(ReadUnsigned(p, 4, le));
    return le ? int64_t(v) : int64_t(int32_t(v));
  }
  case 5:
  case 10:
    // Both halves of a rational travel in one integer, the numerator in the low 32 bits and the
    // denominator in the high ones: 72/1 becomes 0x0000000100000048. ReadInteger, ReadRational and
    // ReadURational take it apart again, so the layout must match in all of them.
    return int64_t(uint64_t(ReadUnsigned(p, 4, le)) | (uint64_t(ReadUnsigned(p + 4, 4, le)) << 32));
  case 12:
  case 16:
  case 17:
  case 18:
    return int64_t(ReadUnsigned(p, 8, le));
  default:
    return p[0];
  }
}

// Copies count values starting at number first, still in file order; Out must have room for count
// times the type size. Item 1 of an inline SHORT pair starts at Raw + 2, and whatever lies beyond
// the 8 bytes of Raw reads as zero.
void TIETIFFIFDReader::ReadValueBytes(const TIETIFFEntry& e, int64_t first, int64_t count, uint8_t* Out) {
  const int64_t size = IETIFFTagTypeSize(e.DataType);
  const int64_t bytes = count * size;
  if (e.Inline) {
    std::memset(Out, 0, size_t(bytes));
    const int64_t from = first * size;
    if (from < 8) std::memcpy(Out, e.Raw + from, size_t(std::min<int64_t>(bytes, 8 - from)));
    return;
  }
  int64_t pos = 0;
  // On overflow the position becomes -1, for which ReadAt delivers zeros.
  if (!IETryAdd(Absolute(e.DataPos), first * size, pos)) pos = -1;
  ReadAt(Stream, pos, Out, bytes);
}

// A result of 0 may be a stored zero, an index out of range or a type without a known size;
// callers that care have to check the entry first.
int64_t TIETIFFIFDReader::GetItem(int32_t tagIndex, int64_t dataIndex) {
  if (tagIndex < 0 || tagIndex >= NumTags()) return 0;
  const TIETIFFEntry& e = fEntries[size_t(tagIndex)];
  const int32_t size = IETIFFTagTypeSize(e.DataType);
  if (dataIndex < 0 || dataIndex >= e.DataNum || size == 0) return 0;
  uint8_t b[8] = {};
  ReadValueBytes(e, dataIndex, 1, b);
  return ValueFromBytes(e.DataType, b);
}

// The default stands in for a missing tag only. If the tag exists but idx is out of range, the
// result is 0.
int64_t TIETIFFIFDReader::ReadInteger(uint16_t tagID, int64_t idx, int64_t def) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return def;
  const int64_t v = GetItem(t, idx);
  if (GetDataType(t) == ttRational) {
    const uint32_t num = uint32_t(uint64_t(v)), den = uint32_t(uint64_t(v) >> 32);
    // Integer division drops the fraction, so 5/2 gives 2. A zero denominator yields the
    // numerator.
    return den == 0 ? int64_t(num) : int64_t(num / den);
  }
  return v;
}

double TIETIFFIFDReader::ReadRational(uint16_t tagID, int64_t idx, double defaultValue) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return defaultValue;
  // A RATIONAL is unsigned whatever the caller expects: 0xFFFFFFFF / 1 must not read as -1.
  if (fEntries[size_t(t)].DataType == 5) return ReadURational(tagID, idx, defaultValue);
  const uint64_t v = uint64_t(GetItem(t, idx));
  // Both halves are taken as signed, so 0xFFFFFFFF over 2 is -0.5. A plain SHORT of 72 leaves the
  // upper half 0, which counts as a denominator of 1 and gives 72.0.
  const int32_t num = int32_t(uint32_t(v)), den = int32_t(uint32_t(v >> 32));
  return double(num) / double(den == 0 ? 1 : den);
}

double TIETIFFIFDReader::ReadURational(uint16_t tagID, int64_t idx, double defaultValue) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return defaultValue;
  const uint64_t v = uint64_t(GetItem(t, idx));
  const uint32_t num = uint32_t(v), den = uint32_t(v >> 32);
  return double(num) / double(den == 0 ? 1u : den);
}

// Limits the stated count to the values the stream can hold, so a damaged count cannot force a
// huge allocation. With 100 bytes from the data's start to the end of the stream, 50 stated LONGs
// become 25.
int64_t TIETIFFIFDReader::AvailableValues(const TIETIFFEntry& e) {
  const int64_t size = IETIFFTagTypeSize(e.DataType);
  if (size == 0 || e.DataNum <= 0) return 0;
  if (e.Inline) return e.DataNum;
  const int64_t pos = e.DataPos >= 0 ? Absolute(e.DataPos) : -1;
  const int64_t total = StreamSize();
  if (pos < 0 || pos >= total) return 0;
  return std::min(e.DataNum, (total - pos) / size);
}

// Returns the number of values read. A missing tag leaves ar untouched, while a tag without
// available values empties it.
int32_t TIETIFFIFDReader::ReadArrayIntegers(std::vector<int64_t>& ar, uint16_t tagID) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return 0;
  const TIETIFFEntry& e = fEntries[size_t(t)];
  const int64_t n = std::min<int64_t>(AvailableValues(e), INT32_MAX / 8);
  const int32_t size = IETIFFTagTypeSize(e.DataType);
  std::vector<uint8_t> bytes(static_cast<size_t>(n * size));
  if (n > 0) ReadValueBytes(e, 0, n, bytes.data());
  ar.assign(size_t(n), 0);
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = bytes.data() + i * size;
    // LONGs, used for offsets and byte counts, are read unsigned here. ValueFromBytes sign-extends
    // them in big-endian structures, where 0xFFFFFFFE would come out as -2 instead of 4294967294.
    if (e.DataType == ttLong || e.DataType == ttLongOffset)
      ar[size_t(i)] = int64_t(ReadUnsigned(p, 4, LittleEndian));
    else
      ar[size_t(i)] = ValueFromBytes(e.DataType, p);
  }
  return int32_t(n);
}

// The bytes are returned in file order; multi-byte values are not swapped.
std::vector<uint8_t> TIETIFFIFDReader::ReadRawDataAsArrayOfByte(uint16_t tagID) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return {};
  const TIETIFFEntry& e = fEntries[size_t(t)];
  const int64_t length = GetDataLengthInBytes(t);
  // Checked before allocating: a value cannot be as long as the stream that contains it, so such a
  // count is taken for damage.
  if (e.DataNum <= 0 || e.DataNum >= StreamSize() || length <= 0 || length >= StreamSize()) return {};
  std::vector<uint8_t> out(static_cast<size_t>(length));
  ReadValueBytes(e, 0, e.DataNum, out.data());
  return out;
}

std::string TIETIFFIFDReader::ReadString(uint16_t tagID, bool truncToEZ) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return {};
  const TIETIFFEntry& e = fEntries[size_t(t)];
  const int32_t size = IETIFFTagTypeSize(e.DataType);
  if (e.DataNum <= 0 || e.DataNum >= StreamSize() || size == 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(e.DataNum * size));
  ReadValueBytes(e, 0, e.DataNum, bytes.data());
  std::string s(size_t(e.DataNum), '\0');
  // Each value supplies one character, its low byte, so text stored with a wider type than ASCII
  // is still readable.
  for (int64_t i = 0; i < e.DataNum; ++i)
    s[size_t(i)] = char(ValueFromBytes(e.DataType, bytes.data() + i * size));
  if (truncToEZ) {
    const size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
  }
  return s;
}

std::string TIETIFFIFDReader::ReadWideString(uint16_t tagID) {
  const int32_t t = FindTAG(tagID);
  if (t < 0) return {};
  const TIETIFFEntry& e = fEntries[size_t(t)];
  const int32_t size = IETIFFTagTypeSize(e.DataType);
  if (e.DataNum <= 0 || e.DataNum >= StreamSize() || size == 0) return {};
  // The count is in bytes and includes a two-byte terminator: "Hi" is stored as 6 bytes, giving (6
  // - 2) / 2 = 2 characters.
  const int64_t chars = (e.DataNum - 2) / 2;
  if (chars <= 0) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(chars * 2 * size));
  ReadValueBytes(e, 0, chars * 2, bytes.data());
  std::u16string w(size_t(chars), u'\0');
  for (int64_t i = 0; i < chars; ++i) {
    const uint8_t lo = uint8_t(ValueFromBytes(e.DataType, bytes.data() + (2 * i) * size));
    const uint8_t hi = uint8_t(ValueFromBytes(e.DataType, bytes.data() + (2 * i + 1) * size));
    // The pairs are combined low byte first even in a big-endian structure, because this text is
    // UTF-16LE regardless of the file's order.
    w[size_t(i)] = char16_t(lo | (hi << 8));
  }
  // Windows writes these with their terminator inside the count as well.
  const size_t z = w.find(u'\0');
  if (z != std::u16string::npos) w.resize(z);
  return IEUtf16ToUtf8(w);
}

// ---- Writing ----

bool TIETIFFIFDWriter::Listed(uint16_t tag, const std::vector<int32_t>* list) {
  // No list means no restriction, whereas an empty list admits no tag.
  return !list || std::find(list->begin(), list->end(), int32_t(tag)) != list->end();
}

void TIETIFFIFDWriter::AddTag(uint16_t IdTag, uint16_t DataType, int32_t DataNum, uint32_t DataPos) {
  Items.push_back(TTIFFTAG{IdTag, DataType, DataNum, DataPos});
}

// TIFF wants entries in ascending tag order, so this belongs after the last tag is added. The
// stable sort keeps duplicates in the order they were added.
void TIETIFFIFDWriter::ReorderTags() {
  std::stable_sort(Items.begin(), Items.end(),
                   [](const TTIFFTAG& a, const TTIFFTAG& b) { return a.IdTag < b.IdTag; });
}

void TIETIFFIFDWriter::WriteSingleLong(uint16_t tag, uint32_t val) {
  AddTag(tag, ttLong, 1, val);
}

void TIETIFFIFDWriter::WriteSingleShort(uint16_t tag, uint16_t val,
                                        const std::vector<int32_t>* writeIfInList) {
  if (Listed(tag, writeIfInList)) AddTag(tag, ttShort, 1, val);
}

void TIETIFFIFDWriter::WriteSingleByte(uint16_t tag, uint8_t val) {
  AddTag(tag, ttByte, 1, val);
}

void TIETIFFIFDWriter::WriteSingleUndefined(uint16_t tag, uint32_t val,
                                            const std::vector<int32_t>* writeIfInList) {
  if (Listed(tag, writeIfInList)) AddTag(tag, ttUndefined, 1, val);
}

namespace {
// Packs up to four bytes low byte first and pads with zeros: "AB" gives 0x00004241.
uint32_t MiniValue(const std::string& ss) {
  uint8_t b[4] = {};
  std::memcpy(b, ss.data(), std::min<size_t>(4, ss.size()));
  return IEGetLE32(b);
}
} // namespace

// The string must be at most 4 bytes long, since the entry records its full length but holds only
// four bytes.
void TIETIFFIFDWriter::WriteMiniString(uint16_t tag, const std::string& ss) {
  AddTag(tag, ttAscii, int32_t(ss.size()), MiniValue(ss));
}

void TIETIFFIFDWriter::WriteMiniByteString(uint16_t tag, const std::string& ss) {
  AddTag(tag, ttByte, int32_t(ss.size()), MiniValue(ss));
}

void TIETIFFIFDWriter::WriteSingleRational(TStream* Stream, uint16_t tag, double value, bool& Aborting,
                                           const std::vector<int32_t>* writeIfInList) {
  if (!Listed(tag, writeIfInList)) return;
  WriteMultiRational(Stream, tag, {value}, Aborting);
}

void TIETIFFIFDWriter::WriteMultiRational(TStream* Stream, uint16_t tag, const std::vector<double>& values,
                                          bool& Aborting) {
  // Aligning may write a pad byte, so the offset is taken from its result, before the data moves
  // the position on. At 8 bytes each, rationals do not fit into a classic entry.
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  AddTag(tag, ttRational, int32_t(values.size()), uint32_t(pos));
  for (const double v : values) {
    // A RATIONAL holds no sign (the references beside such values, N/S or above/below sea
    // level, carry it): a negative value is written as its magnitude rather than wrapped.
    int32_t num = 0, den = 1;
    IEFloatToRational(num, den, std::fabs(v), 5e-9);
    uint8_t b[8];
    IEPutLE32(b, uint32_t(num));
    IEPutLE32(b + 4, uint32_t(den));
    IESafeStreamWrite(Stream, Aborting, b, 8);
  }
}

void TIETIFFIFDWriter::WriteString(TStream* Stream, uint16_t tag, const std::string& ss, bool& Aborting) {
  if (ss.empty()) return;
  if (ss.size() <= 4) {
    WriteMiniString(tag, ss);
    return;
  }
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  // The terminator is counted and written: "Hello" takes 6 bytes, the last one supplied by c_str.
  AddTag(tag, ttAscii, int32_t(ss.size() + 1), uint32_t(pos));
  IESafeStreamWrite(Stream, Aborting, ss.c_str(), int64_t(ss.size()) + 1);
}

// Writes UTF-16LE with a zero terminator as BYTE data, the form ReadWideString expects. A single
// character such as "A" makes 4 bytes and stays in the entry; "Hi" makes 6 and goes to the stream.
// An empty string adds no tag.
void TIETIFFIFDWriter::WriteWideString(TStream* Stream, uint16_t tag, const std::string& ss, bool& Aborting) {
  if (ss.empty()) return;
  const std::u16string w = IEUtf8ToUtf16(ss);
  std::vector<uint8_t> bytes((w.size() + 1) * 2, 0);
  for (size_t i = 0; i < w.size(); ++i)
    IEPutLE16(bytes.data() + 2 * i, uint16_t(w[i]));
  if (bytes.size() <= 4) {
    AddTag(tag, ttByte, int32_t(bytes.size()), IEGetLE32(bytes.data()));
    return;
  }
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  AddTag(tag, ttByte, int32_t(bytes.size()), uint32_t(pos));
  IESafeStreamWrite(Stream, Aborting, bytes.data(), int64_t(bytes.size()));
}

// The count recorded is the number of bytes, so DataType has to be a type of one byte per value,
// such as BYTE or UNDEFINED.
void TIETIFFIFDWriter::WriteArrayOfByte(TStream* Stream, uint16_t Tag, uint16_t DataType,
                                        const std::vector<uint8_t>& Buffer, bool& Aborting) {
  if (Buffer.empty()) return;
  if (Buffer.size() <= 4) {
    uint8_t b[4] = {};
    std::memcpy(b, Buffer.data(), Buffer.size());
    AddTag(Tag, DataType, int32_t(Buffer.size()), IEGetLE32(b));
    return;
  }
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  AddTag(Tag, DataType, int32_t(Buffer.size()), uint32_t(pos));
  IESafeStreamWrite(Stream, Aborting, Buffer.data(), int64_t(Buffer.size()));
}

void TIETIFFIFDWriter::WriteMultiLongEx(TStream* Stream, uint16_t tag, const uint32_t* arr, int32_t arraylen,
                                        bool& Aborting) {
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  AddTag(tag, ttLong, arraylen, uint32_t(pos));
  std::vector<uint8_t> bytes(size_t(std::max(arraylen, 0)) * 4);
  for (int32_t i = 0; i < arraylen; ++i)
    IEPutLE32(bytes.data() + 4 * i, arr[i]);
  IESafeStreamWrite(Stream, Aborting, bytes.data(), int64_t(bytes.size()));
}

void TIETIFFIFDWriter::WriteMultiShort(TStream* Stream, uint16_t tag, const std::vector<uint16_t>& vals,
                                       bool& Aborting) {
  if (vals.size() <= 2) {
    // The first value goes into the low half, matching the little-endian entry: 8 and 16 give
    // 0x00100008.
    const uint32_t v = vals.empty() ? 0 : uint32_t(vals[0]) | (vals.size() > 1 ? uint32_t(vals[1]) << 16 : 0);
    AddTag(tag, ttShort, int32_t(vals.size()), v);
    return;
  }
  const int64_t pos = IEStreamAlignToWord(Stream, Aborting);
  AddTag(tag, ttShort, int32_t(vals.size()), uint32_t(pos));
  std::vector<uint8_t> bytes(vals.size() * 2);
  for (size_t i = 0; i < vals.size(); ++i)
    IEPutLE16(bytes.data() + 2 * i, vals[i]);
  IESafeStreamWrite(Stream, Aborting, bytes.data(), int64_t(bytes.size()));
}

// ---- Stream helpers ----

uint16_t IEStreamReadWord(TStream* Stream, bool swap) {
  // A read past the end leaves the cleared bytes at zero instead of failing. With swap set the
  // bytes are taken as big-endian, whatever the host; the two functions below work alike.
  uint8_t b[2] = {};
  Stream->Read(b, 2);
  return IEGet16(b, !swap);
}

uint32_t IEStreamReadDWord(TStream* Stream, bool swap) {
  uint8_t b[4] = {};
  Stream->Read(b, 4);
  return IEGet32(b, !swap);
}

uint64_t IEStreamReadInt64(TStream* Stream, bool swap) {
  uint8_t b[8] = {};
  Stream->Read(b, 8);
  return IEGet64(b, !swap);
}

// TIFF wants values at even offsets. From position 101 one zero byte is written and 102 returned,
// which the callers record as the value's offset.
int64_t IEStreamAlignToWord(TStream* Stream, bool& Aborting) {
  int64_t pos = Stream->Position();
  if (pos & 1) {
    const uint8_t zero = 0;
    IESafeStreamWrite(Stream, Aborting, &zero, 1);
    ++pos;
  }
  return pos;
}

// Prepares the reader for a classic structure starting at byte 0 of the stream, discarding what it
// held before, and loads directory ImageIndex.
bool OpenTIFFIFD(TStream* Stream, int32_t& ImageCount, int32_t ImageIndex, TIETIFFIFDReader* Reader) {
  ImageCount = 0;
  Reader->Clear();
  Reader->Stream = Stream;
  Reader->StreamBase = 0;
  Reader->IsBigTIFF = false;
  Reader->DataPosSize = 4;
  uint8_t h[8] = {};
  Stream->SetPosition(0);
  if (Stream->Read(h, 8) != 8) return false;
  // Both marks consist of two equal bytes, so they can be read before the byte order is known.
  const uint16_t id = IEGetLE16(h);
  if (id != IETIFF_II && id != IETIFF_MM) return false;
  Reader->LittleEndian = id == IETIFF_II;
  const uint32_t first = IEGet32(h + 4, Reader->LittleEndian);
  return first != 0 && Reader->ReadIFD(ImageIndex, first, ImageCount);
}

// Gives the width of the numbers to swap, not of the whole value: a RATIONAL has 8 bytes but is
// swapped as two 4-byte halves. A result of 1 means the bytes stay as they are.
int64_t IETIFFSwapUnit(uint16_t Type) {
  switch (Type) {
  case ttShort:
  case ttSShort:
    return 2;
  case ttLong:
  case ttSLong:
  case ttFloat:
  case ttRational:
  case ttSRational:
  case ttLongOffset:
    return 4;
  case ttDouble:
    return 8;
  default:
    return 1;
  }
}
