/*
 * Holds an image's IPTC items in one vector and converts them to and from two binary forms: the
 * program's own parameter stream and the standard block that image files carry. Edits raise
 * fUserChanged, while Assign takes the flag over from its source. LoadFromStandardBuffer finds the
 * data sets with DataSets and appends them through AddBufferItem, so it has to lower the flag
 * again as its last step. SaveToStandardBuffer goes the other way and leaves the list untouched.
 */
#include "io/iptc.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "io/io_params_stream_io.h"
#include "io/photoshop_resources.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr uint8_t kTag = 0x1C;
constexpr char kPhotoshop[] = "Photoshop 3.0"; // 13 characters and the zero byte
// The marker with its zero byte takes 14 bytes, "8BIM" 4, the id 2, the empty name 2 and the size
// 4, which makes 26. kSizeOffset is where the last four begin: 14 + 4 + 2 + 2 = 22. Both must
// follow any change to kHeader.
constexpr size_t kHeaderSize = 26;
constexpr size_t kSizeOffset = 22;
// The header of a block written with one: the marker with its zero byte, then the IPTC resource
// ("8BIM", id 0x0404, an empty name padded to two bytes) and its 4-byte size, filled in last.
constexpr uint8_t kHeader[kHeaderSize] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0,
                                          '8', 'B', 'I', 'M', 0x04, 0x04, 0x00, 0x00, 0, 0, 0, 0};
// Data of this size or more need the extended (4-byte) length form.
constexpr size_t kLongData = 32768;

// Big-endian, as the standard form stores its lengths: 300 is appended as 01 2C whatever the
// host's byte order.
void AppendBE16(std::vector<uint8_t>& B, uint16_t V) {
  uint8_t b[2];
  IEPutBE16(b, V);
  B.insert(B.end(), b, b + 2);
}

void AppendBE32(std::vector<uint8_t>& B, uint32_t V) {
  uint8_t b[4];
  IEPutBE32(b, V);
  B.insert(B.end(), b, b + 4);
}

// Where the data sets lie: in a "Photoshop 3.0" block, the data of its IPTC resource (found by
// walking the resources, so bytes inside another resource's data, a thumbnail's say, are never
// taken for it; nothing when the block holds none); else the whole buffer. They start at the
// last of a run of 0x1C bytes.
void DataSets(const uint8_t* B, size_t Len, size_t& Pos, size_t& End) {
  Pos = 0;
  End = Len;
  if (Len >= 13 && std::memcmp(B, kPhotoshop, 13) == 0) {
    size_t at = 0, length = 0;
    if (!IEFindPhotoshopResource(B, Len, kIEPhotoshopIPTCResource, at, length)) {
      // The empty range ends the caller's loop before its first data set, so such a block loads as
      // no items.
      Pos = End = Len;
      return;
    }
    Pos = at;
    End = at + length;
  }
  while (Pos < End && B[Pos] != kTag)
    ++Pos;
  // With 1C 1C 02 78 the start moves to the second 1C, so the record number is read as 02 and not
  // as 1C.
  while (Pos + 1 < End && B[Pos + 1] == kTag)
    ++Pos;
}

} // namespace

// The setters go through here, so a bad index throws before an item or fUserChanged is touched.
// The reference points into fItems and holds only until the vector next grows or shrinks.
TIEIPTCInfoList::TItem& TIEIPTCInfoList::At(int32_t Idx) {
  if (Idx < 0 || Idx >= Count()) throw EIEException("List index out of bounds (" + std::to_string(Idx) + ")");
  return fItems[size_t(Idx)];
}

int32_t TIEIPTCInfoList::AddStringItem(int32_t ARecordNumber, int32_t ADataSet, const std::string& Value) {
  // AddBufferItem counts in int32_t: a longer text is cut at INT32_MAX bytes instead of wrapping
  // to a negative length, which would add an item without data.
  return AddBufferItem(ARecordNumber, ADataSet, Value.data(), int32_t(std::min<size_t>(Value.size(), INT32_MAX)));
}

int32_t TIEIPTCInfoList::AddBufferItem(int32_t ARecordNumber, int32_t ADataSet, const void* Buffer,
                                       int32_t BufferLength) {
  TItem item;
  item.RecordNumber = ARecordNumber;
  item.DataSet = ADataSet;
  if (Buffer && BufferLength > 0) {
    const auto* p = static_cast<const uint8_t*>(Buffer);
    item.Data.assign(p, p + BufferLength);
  }
  fItems.push_back(std::move(item));
  fUserChanged = true;
  return Count() - 1;
}

void TIEIPTCInfoList::InsertStringItem(int32_t Idx, int32_t ARecordNumber, int32_t ADataSet,
                                       const std::string& Value) {
  TItem item;
  item.RecordNumber = ARecordNumber;
  item.DataSet = ADataSet;
  item.Data.assign(Value.begin(), Value.end());
  // A negative index inserts at the front and one past the end appends, so begin() plus the index
  // is always a valid position.
  fItems.insert(fItems.begin() + std::clamp(Idx, 0, Count()), std::move(item));
  fUserChanged = true;
}

int32_t TIEIPTCInfoList::IndexOf(int32_t ARecordNumber, int32_t ADataSet) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fItems[size_t(i)].RecordNumber == ARecordNumber && fItems[size_t(i)].DataSet == ADataSet) return i;
  return -1;
}

void TIEIPTCInfoList::DeleteItem(int32_t Idx) {
  if (Idx < 0 || Idx >= Count()) return;
  fItems.erase(fItems.begin() + Idx);
  fUserChanged = true;
}

void TIEIPTCInfoList::Clear() {
  fItems.clear();
  fUserChanged = true;
}

void TIEIPTCInfoList::Assign(const TIEIPTCInfoList* Source) {
  if (!Source || Source == this) return;
  fItems = Source->fItems;
  // A copy is not an edit: records read from a file stay the file's own.
  fUserChanged = Source->fUserChanged;
}

std::string TIEIPTCInfoList::Strings(int32_t Idx) const {
  if (Idx < 0 || Idx >= Count()) return {};
  const auto& d = fItems[size_t(Idx)].Data;
  return std::string(d.begin(), d.end());
}

int32_t TIEIPTCInfoList::RecordNumber(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? fItems[size_t(Idx)].RecordNumber : 0;
}

int32_t TIEIPTCInfoList::DataSet(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? fItems[size_t(Idx)].DataSet : 0;
}

const uint8_t* TIEIPTCInfoList::GetItemData(int32_t Idx) const {
  if (Idx < 0 || Idx >= Count() || fItems[size_t(Idx)].Data.empty()) return nullptr;
  return fItems[size_t(Idx)].Data.data();
}

int32_t TIEIPTCInfoList::GetItemLength(int32_t Idx) const {
  return Idx >= 0 && Idx < Count() ? int32_t(fItems[size_t(Idx)].Data.size()) : 0;
}

void TIEIPTCInfoList::SetStrings(int32_t Idx, const std::string& Value) {
  At(Idx).Data.assign(Value.begin(), Value.end());
  fUserChanged = true;
}

void TIEIPTCInfoList::SetRecordNumber(int32_t Idx, int32_t Value) {
  At(Idx).RecordNumber = Value;
  fUserChanged = true;
}

void TIEIPTCInfoList::SetDataSet(int32_t Idx, int32_t Value) {
  At(Idx).DataSet = Value;
  fUserChanged = true;
}

void TIEIPTCInfoList::SaveToStream(TStream* Stream) const {
  // LoadFromStream reads and drops this value, but it must be written, since the count is expected
  // in the second four bytes.
  IEPWriteI32(Stream, 0);
  IEPWriteI32(Stream, Count());
  for (const TItem& it : fItems) {
    IEPWriteI32(Stream, it.RecordNumber);
    IEPWriteI32(Stream, it.DataSet);
    IEPWriteI32(Stream, int32_t(it.Data.size()));
    IEPWriteBytes(Stream, it.Data.data(), int64_t(it.Data.size()));
  }
}

void TIEIPTCInfoList::LoadFromStream(TStream* Stream) {
  // Emptied up front and filled only by the move at the end: an exception while reading leaves an
  // empty list, not a half-read one.
  fItems.clear();
  fUserChanged = true;
  (void)IEPReadI32(Stream);
  const int32_t count = IEPReadI32(Stream);
  // An item takes at least 12 bytes, three int32 and no data, so a count of 100 needs at least
  // 1200 bytes in the stream.
  IEPCheckCount(Stream, count, 12, "the IPTC list");
  std::vector<TItem> items;
  for (int32_t i = 0; i < count; ++i) {
    TItem item;
    item.RecordNumber = IEPReadI32(Stream);
    item.DataSet = IEPReadI32(Stream);
    const int32_t len = IEPReadI32(Stream);
    item.Data = IEPReadBytes(Stream, len, "an IPTC item");
    items.push_back(std::move(item));
  }
  fItems = std::move(items);
}

std::vector<uint8_t> TIEIPTCInfoList::SaveToStandardBuffer(bool WriteHeader) const {
  std::vector<uint8_t> b;
  if (fItems.empty()) return b;
  if (WriteHeader) {
    b.assign(std::begin(kHeader), std::end(kHeader));
  } else {
    // One complete data set: tag, record 2, data set 0, length 00 02, value 00 02. Stored 2:00
    // items are skipped below, so it does not appear twice.
    b = {kTag, 0x02, 0x00, 0x00, 0x02, 0x00, 0x02};
  }
  // Counts the bytes of the data sets only, not header or padding. One item of 4 bytes adds 4 + 5
  // = 9; with the header the buffer has 35 bytes and is padded to 36, yet the size field says 9.
  uint64_t total = 0;
  for (const TItem& it : fItems) {
    if ((it.RecordNumber == 2 && it.DataSet == 0) || it.Data.empty()) continue;
    b.push_back(kTag);
    b.push_back(uint8_t(it.RecordNumber));
    b.push_back(uint8_t(it.DataSet));
    const size_t n = it.Data.size();
    // The short form has 15 bits for the length, because a set top bit announces the extended
    // form: 32767 goes out as 7F FF, 32768 as 80 04 00 00 80 00.
    if (n < kLongData) {
      AppendBE16(b, uint16_t(n));
      total += n + 5;
    } else {
      b.push_back(0x80);
      b.push_back(0x04);
      AppendBE32(b, uint32_t(n));
      total += n + 9;
    }
    b.insert(b.end(), it.Data.begin(), it.Data.end());
  }
  if (b.size() & 1) b.push_back(0);
  if (WriteHeader) {
    IEPutBE32(b.data() + kSizeOffset, uint32_t(total));
  }
  return b;
}

bool TIEIPTCInfoList::LoadFromStandardBuffer(const void* Buffer, int32_t BufferLength) {
  Clear();
  if (!Buffer || BufferLength <= 0) {
    // Clear has just raised the flag, so this way out has to lower it too.
    fUserChanged = false;
    return false;
  }
  const auto* b = static_cast<const uint8_t*>(Buffer);
  size_t pos, len;
  // len receives the end offset of the data sets, not their length; what remains is len - pos.
  DataSets(b, size_t(BufferLength), pos, len);
  // Five bytes are the shortest data set: tag, record, data set and two of length. A byte other
  // than the tag ends the reading, so a padding zero after the last data set does no harm.
  while (pos < len && b[pos] == kTag && len - pos >= 5) {
    const int32_t record = b[pos + 1];
    const int32_t dataSet = b[pos + 2];
    uint64_t size;
    size_t data;
    if (b[pos + 3] < 0x80) {
      size = IEGetBE16(b + pos + 3);
      data = pos + 5;
    } else {
      if (len - pos < 9) break;
      // A length written as a signed value: take its magnitude.
      const int64_t v = int32_t(IEGetBE32(b + pos + 5));
      // FF FF FF FE reads as -2 and gives 2. Negating in 64 bits keeps the smallest int32 from
      // overflowing.
      size = uint64_t(v < 0 ? -v : v);
      data = pos + 9;
    }
    // data is at most len here, so the subtraction cannot wrap. Passing the test also bounds size
    // by BufferLength, so the cast to int32_t below loses nothing. Items read before the break are
    // kept.
    if (size > len - data) break;
    AddBufferItem(record, dataSet, b + data, int32_t(size));
    pos = data + size_t(size);
  }
  // Has to follow the loop, because AddBufferItem raises the flag with every item.
  fUserChanged = false;
  return Count() > 0;
}
