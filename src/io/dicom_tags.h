#pragma once
// TIEDicomTags: the in-memory form of a DICOM data set. Each tag holds its group, element, value
// representation, raw value (the bytes as the file stored them, numbers in host order) and, for a
// sequence, one nested tag set per item. TIOParams::DICOM_Tags holds one per image; the DICOM
// reader fills it and the writer writes it (codecs/extra/dicom.h).
//
// The setters take the value representation from the DICOM dictionary
// (codecs/extra/dicom_dictionary.h), with a fallback for tags the dictionary does not know.
// Setting a value of the wrong kind raises EIEException and leaves the set unchanged.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

class TStream;

// clang-format off
enum TIEDicomTagType : int {
  dvAE, dvAS, dvAT, dvCS, dvDA, dvDS, dvDT, dvFD, dvFL, dvIS, dvLO, dvLT, dvOB, dvOF, dvOW,
  dvPN, dvSH, dvSL, dvSQ, dvSS, dvST, dvTM, dvUI, dvUL, dvUN, dvUR, dvUS, dvUT, dvUSorSS, dvUnknown
};
// clang-format on

// The two-letter name of a type ("SS" for dvUSorSS, "??" for dvUnknown).
const char* IEDicomTagTypeName(TIEDicomTagType t);
// The first type whose name equals the two bytes; dvUnknown for any other pair.
TIEDicomTagType IEDicomTagTypeFromName(const char* TwoChars);
bool IEIsDicomStringType(TIEDicomTagType t);
bool IEIsDicomNumericType(TIEDicomTagType t);

class TIEDicomTags;

struct TIEDicomTag {
  uint16_t Group = 0;
  uint16_t Element = 0;
  TIEDicomTagType DataType = dvUnknown;
  // The value plus a terminating 0 byte; empty when DataLen is 0.
  std::vector<uint8_t> Data;
  int32_t DataLen = 0;
  // Nested data sets of a sequence, one per item; empty when none.
  std::vector<std::unique_ptr<TIEDicomTags>> Children;
};
using TIEDicomItems = std::vector<std::unique_ptr<TIEDicomTags>>;

// The comparisons and element moves the tag sets of the calling thread have made so far; tests
// bound the work of a load with it.
uint64_t IEDicomTagListWork();

// The tags, kept in (group, element) order while Sorted (from creation); a repeated tag goes
// after the ones present unless it replaces them. A tag is placed by binary search; a reader of
// many tags appends them unsorted and turns Sorted on at the end, which sorts them once (stable:
// repeated tags keep their order).
class TIEDicomTags : public TObject {
public:
  bool Sorted() const { return fSorted; }
  void SetSorted(bool v);

  int32_t Count() const { return static_cast<int32_t>(fTags.size()); }
  void Clear();
  // First match at the top level, -1 when none.
  int32_t IndexOf(uint16_t Group, uint16_t Element) const;
  // Null out of range or when absent.
  const TIEDicomTag* GetTag(int32_t Index) const;
  TIEDicomTag* GetTag(int32_t Index);
  const TIEDicomTag* GetTag(uint16_t Group, uint16_t Element) const;
  // The items of a sequence; nullptr when the tag is absent or has none.
  const TIEDicomItems* GetTagChildren(int32_t Index) const;
  const TIEDicomItems* GetTagChildren(uint16_t Group, uint16_t Element) const;

  // Texts by type: AT, SL and US-or-SS as signed 32-bit, SS signed 16-bit, UL and US unsigned,
  // FD and FL in fixed notation with 6 decimals, any other the bytes up to the first 0. Empty
  // for a missing tag or one without data.
  std::string GetTagString(int32_t Index) const;
  std::string GetTagString(uint16_t Group, uint16_t Element) const;
  // FD, FL, SL, SS, UL, US values; Default for other types, a missing tag, no data, or data
  // shorter than the type.
  double GetTagNumeric(int32_t Index, double Default) const;
  double GetTagNumeric(uint16_t Group, uint16_t Element, double Default) const;

  // Takes Data (DataLen bytes are the value; a terminating 0 is added when missing) and Children.
  // A negative DataLen or empty Data stores no value. Returns the index where it went.
  int32_t AddTag(uint16_t Group, uint16_t Element, TIEDicomTagType DataType, std::vector<uint8_t> Data,
                 int32_t DataLen, TIEDicomItems Children = {});
  // Text, padded to an even length (0 byte for UI and OB, else blank); type from the dictionary
  // or CS. Raises "Tag gggg,eeee cannot be a string" for a non-text type.
  void SetTagString(uint16_t Group, uint16_t Element, const std::string& Value, bool ReplaceIfExist);
  // Number; type from the dictionary or FD; US-or-SS becomes US (>= 0) or SS. Integers are
  // truncated. Raises "Tag gggg,eeee cannot be a number" for a non-numeric type.
  void SetTagNumeric(uint16_t Group, uint16_t Element, double Value, bool ReplaceIfExist);
  // Bytes, padded with 0 to an even length; type from the dictionary or OB. Raises "Tag
  // gggg,eeee cannot be a byte string" for another type than OB.
  void SetTagByteBuffer(uint16_t Group, uint16_t Element, const void* Buffer, int32_t Length, bool ReplaceIfExist);

  // Out of range does nothing.
  void DeleteTag(int32_t Index);
  void DeleteTag(uint16_t Group, uint16_t Element, bool DeleteAllInstances);
  void DeleteGroup(uint16_t Group);
  // A deep copy of the source's tag (replacing), or, when it has neither value nor items,
  // deletes the first tag of its group and element here. Nothing for a missing source tag.
  void CopyTag(const TIEDicomTags* SourceTags, int32_t Index);
  void CopyTag(const TIEDicomTags* SourceTags, uint16_t Group, uint16_t Element);
  // Depth-first search (a tag's items before the next tag) from StartFrom (this set when null);
  // the set holding the first hit and its index there, or nullptr and -1.
  const TIEDicomTags* FindNestedTag(uint16_t Group, uint16_t Element, int32_t& Index,
                                    const TIEDicomTags* StartFrom = nullptr) const;
  static const TIEDicomTags* FindNestedTag(uint16_t Group, uint16_t Element, int32_t& Index,
                                           const TIEDicomItems& StartFrom);
  // Numbers become 0, texts AnonymizeStr, other types are deleted; unknown tags are left alone.
  void AnonymizeTag(uint16_t Group, uint16_t Element, const std::string& AnonymizeStr);

  // Deep copy.
  void Assign(const TIEDicomTags* Source);

  // Specific Character Set (0008,0005), trimmed; setting it writes the tag.
  std::string CharacterSet() const;
  void SetCharacterSet(const std::string& Value);

  // Stream form, version 3: version byte, int32 count, per tag the 20-byte record, the value, an
  // int32 count of nested sets (one byte in version 2, none in version 1) and the sets. Reading
  // takes versions 0 to 3, trusts no count and appends to the tags present.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

private:
  int32_t Insert(std::unique_ptr<TIEDicomTag> Tag, bool ReplaceIfExist);
  void LoadLevel(TStream* Stream, int32_t Depth);
  void Invalidate(uint16_t Group, uint16_t Element) {
    if (Group == 0x0008 && Element == 0x0005) fCharSetValid = false;
  }
  std::vector<std::unique_ptr<TIEDicomTag>> fTags;
  bool fSorted = true;
  std::string fCharSet;
  bool fCharSetValid = false;
};
