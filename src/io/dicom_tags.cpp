/*
 * Stores, searches, edits and streams lists of tags whose values are raw bytes. The setters pick a
 * type from the dictionary, encode the value with a 0 byte after it and pass the finished tag to
 * Insert, which finds its place; LoadLevel appends directly. The getters decode the bytes again by
 * DataType. A tag owns its nested sets, so copying, searching, saving and loading all recurse
 * through them. The text given to SetCharacterSet is cached until tag (0008,0005) is changed by
 * Insert or a delete, or the set is cleared, assigned or loaded.
 */
#include "io/dicom_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "io/dicom_dictionary.h"
#include "io/io_params_stream_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// Deeper nesting than any real data set has is taken as damage rather than recursed into.
constexpr int32_t kMaxDicomDepth = 64;

// Indexed by TIEDicomTagType, so the order must follow the enum. "SS" stands twice, at 19 for dvSS
// and at 28 for dvUSorSS.
const char* const kTypeNames[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS",
                                  "LO", "LT", "OB", "OF", "OW", "PN", "SH", "SL", "SQ", "SS",
                                  "ST", "TM", "UI", "UL", "UN", "UR", "US", "UT", "SS", "??"};

// Being noreturn, it lets a switch end in it without a value. The setters call it before Insert,
// which is why a refused value leaves the set unchanged.
[[noreturn]] void RaiseKind(uint16_t Group, uint16_t Element, const char* What) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "Tag %04X,%04X cannot be %s", Group, Element, What);
  throw EIEException(buf);
}

TIEDicomTagType DictionaryType(uint16_t Group, uint16_t Element, TIEDicomTagType Fallback) {
  const TDicomDictionaryRow* r = GetDicomVREntry(Group, Element);
  return r ? TIEDicomTagType(r->VR) : Fallback;
}

// A tag cannot be copied by assignment because its children are unique_ptrs. This and Assign call
// each other, one level of nesting per round, until a tag has no children.
std::unique_ptr<TIEDicomTag> DeepCopy(const TIEDicomTag& src) {
  auto t = std::make_unique<TIEDicomTag>();
  t->Group = src.Group;
  t->Element = src.Element;
  t->DataType = src.DataType;
  t->Data = src.Data;
  t->DataLen = src.DataLen;
  for (const auto& child : src.Children) {
    auto c = std::make_unique<TIEDicomTags>();
    c->Assign(child.get());
    t->Children.push_back(std::move(c));
  }
  return t;
}

// Reads the first value only: a US tag holding two numbers (DataLen 4) gives the first. Both sizes
// are tested because Data also counts the terminating 0: a US value of one byte has a 2-byte
// buffer, and only DataLen shows that it is too short. The memcpy avoids any demand on alignment.
template <typename T> bool ReadValue(const TIEDicomTag& t, T& v) {
  if (t.DataLen < int32_t(sizeof(T)) || t.Data.size() < sizeof(T)) return false;
  std::memcpy(&v, t.Data.data(), sizeof(T));
  return true;
}

// The largest double takes 309 digits before the point, so with sign, point and 6 decimals 317
// characters are enough. Unlike printf, to_chars ignores the locale and always writes a point.
std::string FixedText(double v) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
}

} // namespace

const char* IEDicomTagTypeName(TIEDicomTagType t) {
  return t >= dvAE && t <= dvUnknown ? kTypeNames[t] : "??";
}

TIEDicomTagType IEDicomTagTypeFromName(const char* TwoChars) {
  for (int32_t i = dvAE; i < dvUnknown; ++i)
    if (TwoChars[0] == kTypeNames[i][0] && TwoChars[1] == kTypeNames[i][1]) return TIEDicomTagType(i);
  return dvUnknown;
}

// SetTagString accepts exactly these types and AnonymizeTag overwrites them with text, so a change
// here alters both.
bool IEIsDicomStringType(TIEDicomTagType t) {
  switch (t) {
  case dvAE:
  case dvAS:
  case dvCS:
  case dvDA:
  case dvDS:
  case dvDT:
  case dvIS:
  case dvLO:
  case dvLT:
  case dvPN:
  case dvSH:
  case dvST:
  case dvTM:
  case dvUI:
  case dvUT:
    return true;
  default:
    return false;
  }
}

// AnonymizeTag sends these types to SetTagNumeric, so each needs a case in the switch there, or
// anonymizing would raise. dvUSorSS has none because it is turned into US or SS first.
bool IEIsDicomNumericType(TIEDicomTagType t) {
  switch (t) {
  case dvFD:
  case dvFL:
  case dvSL:
  case dvSS:
  case dvUL:
  case dvUS:
  case dvUSorSS:
    return true;
  default:
    return false;
  }
}

void TIEDicomTags::Clear() {
  fTags.clear();
  fCharSetValid = false;
  fCharSet.clear();
}

// The set keeps ownership. Tags are held by pointer, so the result stays valid while other tags
// are inserted or moved, until this tag itself is deleted or replaced.
const TIEDicomTag* TIEDicomTags::GetTag(int32_t Index) const {
  return Index >= 0 && Index < Count() ? fTags[size_t(Index)].get() : nullptr;
}
// The value may be edited in place, with DataLen and the closing 0 kept in step. Changing Group or
// Element would break the order that PositionAfter searches by.
TIEDicomTag* TIEDicomTags::GetTag(int32_t Index) {
  return Index >= 0 && Index < Count() ? fTags[size_t(Index)].get() : nullptr;
}
// An absent tag gives index -1, which the range test of the other overload turns into nullptr.
const TIEDicomTag* TIEDicomTags::GetTag(uint16_t Group, uint16_t Element) const {
  return GetTag(IndexOf(Group, Element));
}

// Linear, since the list may be unsorted. Of repeated tags it finds the one stored first.
int32_t TIEDicomTags::IndexOf(uint16_t Group, uint16_t Element) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (fTags[size_t(i)]->Group == Group && fTags[size_t(i)]->Element == Element) return i;
  return -1;
}

const TIEDicomItems* TIEDicomTags::GetTagChildren(int32_t Index) const {
  const TIEDicomTag* t = GetTag(Index);
  return t && !t->Children.empty() ? &t->Children : nullptr;
}
const TIEDicomItems* TIEDicomTags::GetTagChildren(uint16_t Group, uint16_t Element) const {
  return GetTagChildren(IndexOf(Group, Element));
}

std::string TIEDicomTags::GetTagString(int32_t Index) const {
  const TIEDicomTag* t = GetTag(Index);
  if (!t || t->DataLen <= 0 || t->Data.empty()) return {};
  switch (t->DataType) {
  case dvAT:
  case dvSL:
  case dvUSorSS: {
    int32_t v;
    return ReadValue(*t, v) ? std::to_string(v) : std::string();
  }
  case dvSS: {
    int16_t v;
    return ReadValue(*t, v) ? std::to_string(v) : std::string();
  }
  case dvUL: {
    uint32_t v;
    return ReadValue(*t, v) ? std::to_string(v) : std::string();
  }
  case dvUS: {
    uint16_t v;
    return ReadValue(*t, v) ? std::to_string(v) : std::string();
  }
  case dvFD: {
    double v;
    return ReadValue(*t, v) ? FixedText(v) : std::string();
  }
  case dvFL: {
    float v;
    return ReadValue(*t, v) ? FixedText(v) : std::string();
  }
  default: {
    // Texts are kept as stored: UTF-8 for "ISO_IR 192", the file's 8-bit bytes otherwise.
    const size_t n = std::min(size_t(t->DataLen), t->Data.size());
    // The cut at the first 0 drops the padding of a UI value, so "1.2" stored as four bytes reads
    // back as "1.2". Blank padding of other texts stays in the result.
    const auto end = std::find(t->Data.begin(), t->Data.begin() + ptrdiff_t(n), uint8_t(0));
    return std::string(t->Data.begin(), end);
  }
  }
}

std::string TIEDicomTags::GetTagString(uint16_t Group, uint16_t Element) const {
  return GetTagString(IndexOf(Group, Element));
}

// DS and IS hold their numbers as text, so they give Default here; their digits come from
// GetTagString.
double TIEDicomTags::GetTagNumeric(int32_t Index, double Default) const {
  const TIEDicomTag* t = GetTag(Index);
  if (!t || t->DataLen <= 0) return Default;
  switch (t->DataType) {
  case dvFD: {
    double v;
    return ReadValue(*t, v) ? v : Default;
  }
  case dvFL: {
    float v;
    return ReadValue(*t, v) ? double(v) : Default;
  }
  case dvSL: {
    int32_t v;
    return ReadValue(*t, v) ? double(v) : Default;
  }
  case dvSS: {
    int16_t v;
    return ReadValue(*t, v) ? double(v) : Default;
  }
  case dvUL: {
    uint32_t v;
    return ReadValue(*t, v) ? double(v) : Default;
  }
  case dvUS: {
    uint16_t v;
    return ReadValue(*t, v) ? double(v) : Default;
  }
  default:
    return Default;
  }
}

double TIEDicomTags::GetTagNumeric(uint16_t Group, uint16_t Element, double Default) const {
  return GetTagNumeric(IndexOf(Group, Element), Default);
}

namespace {

// One counter per thread, so counting needs no lock. It only grows: the work of one operation is
// the difference between two readings.
thread_local uint64_t tListWork = 0;

bool TagBefore(const TIEDicomTag& a, uint16_t Group, uint16_t Element) {
  ++tListWork;
  return a.Group < Group || (a.Group == Group && a.Element < Element);
}

bool TagAfter(const TIEDicomTag& a, uint16_t Group, uint16_t Element) {
  ++tListWork;
  return a.Group > Group || (a.Group == Group && a.Element > Element);
}

// The first position whose tag comes after (Group, Element): a repeated tag goes after its twins.
int32_t PositionAfter(const std::vector<std::unique_ptr<TIEDicomTag>>& Tags, uint16_t Group, uint16_t Element) {
  // With (0008,0005) twice and then (0010,0010), inserting another (0008,0005) goes: mid 1 is not
  // after it, so lo = 2; mid 2 is after it, so hi = 2; the result is 2, behind both twins. An
  // empty list gives 0.
  size_t lo = 0, hi = Tags.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (TagAfter(*Tags[mid], Group, Element))
      hi = mid;
    else
      lo = mid + 1;
  }
  return int32_t(lo);
}

} // namespace

uint64_t IEDicomTagListWork() {
  return tListWork;
}

// Turning it off moves nothing; later inserts just append. Turning it on sorts at once, because
// PositionAfter needs an ordered list from then on.
void TIEDicomTags::SetSorted(bool v) {
  if (v == fSorted) return;
  if (v)
    std::stable_sort(fTags.begin(), fTags.end(), [](const auto& a, const auto& b) {
      return TagBefore(*a, b->Group, b->Element);
    });
  fSorted = v;
}

int32_t TIEDicomTags::Insert(std::unique_ptr<TIEDicomTag> Tag, bool ReplaceIfExist) {
  // Read before the tag is moved into the list, since Tag is null afterwards.
  const uint16_t g = Tag->Group, e = Tag->Element;
  Invalidate(g, e);
  if (ReplaceIfExist) DeleteTag(g, e, true);
  // Computed after the deletion, which may have shifted the positions. The tags behind the index
  // are the ones the insertion has to move, and they are added to the work count.
  const int32_t index = fSorted ? PositionAfter(fTags, g, e) : Count();
  tListWork += uint64_t(Count() - index);
  fTags.insert(fTags.begin() + index, std::move(Tag));
  return index;
}

// Unlike the setters, this takes DataType as given without asking the dictionary, and it never
// replaces a tag already present.
int32_t TIEDicomTags::AddTag(uint16_t Group, uint16_t Element, TIEDicomTagType DataType, std::vector<uint8_t> Data,
                             int32_t DataLen, TIEDicomItems Children) {
  auto t = std::make_unique<TIEDicomTag>();
  t->Group = Group;
  t->Element = Element;
  t->DataType = DataType;
  if (DataLen >= 0 && !Data.empty()) {
    // The value is DataLen bytes; the buffer always ends with a 0 byte after it.
    Data.resize(size_t(DataLen) + 1, 0);
    // The resize cuts a longer buffer as well as filling a shorter one. With 5 bytes and DataLen 3
    // it keeps 4, and the fourth is still data until this line makes it the terminator.
    Data[size_t(DataLen)] = 0;
    t->Data = std::move(Data);
    t->DataLen = DataLen;
  } else {
    t->DataLen = DataLen < 0 ? 0 : DataLen;
  }
  t->Children = std::move(Children);
  return Insert(std::move(t), false);
}

void TIEDicomTags::SetTagString(uint16_t Group, uint16_t Element, const std::string& Value, bool ReplaceIfExist) {
  const TIEDicomTagType type = DictionaryType(Group, Element, dvCS);
  if (!IEIsDicomStringType(type)) RaiseKind(Group, Element, "a string");
  std::string v = Value;
  // An empty text passes twice and becomes two padding characters, so the stored length is never
  // 0. "ABC" gets one blank, or one 0 byte when the type is UI.
  while (v.size() % 2 == 1 || v.empty())
    v.push_back(type == dvOB || type == dvUI ? '\0' : ' ');
  auto tag = std::make_unique<TIEDicomTag>();
  tag->Group = Group;
  tag->Element = Element;
  tag->DataType = type;
  tag->DataLen = int32_t(v.size());
  tag->Data.assign(v.begin(), v.end());
  tag->Data.push_back(0);
  Insert(std::move(tag), ReplaceIfExist);
}

void TIEDicomTags::SetTagNumeric(uint16_t Group, uint16_t Element, double Value, bool ReplaceIfExist) {
  TIEDicomTagType type = DictionaryType(Group, Element, dvFD);
  // Chosen by sign: 40000 is stored as US, -5 as SS. NaN fails the comparison and becomes an SS
  // holding 0.
  if (type == dvUSorSS) type = Value >= 0 ? dvUS : dvSS;
  std::vector<uint8_t> data;
  auto put = [&](const void* p, size_t n) {
    data.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
  };
  // Integers are cut toward zero and wrap into their width as the stored types do.
  const double t = std::isfinite(Value) ? std::trunc(Value) : 0.0;
  // The limits lie just inside the int64_t range (about 9.22e18), because converting a double
  // outside it is undefined; larger values are stored as 0. The later cuts keep the low bits, so
  // 70000 in a US tag becomes 4464.
  const int64_t iv = t >= -9.2e18 && t <= 9.2e18 ? int64_t(t) : 0;
  switch (type) {
  case dvFL: {
    const float f = float(Value);
    put(&f, 4);
    break;
  }
  case dvFD:
    put(&Value, 8);
    break;
  case dvSL:
  case dvUL: {
    const uint32_t u = uint32_t(uint64_t(iv));
    put(&u, 4);
    break;
  }
  case dvSS:
  case dvUS: {
    const uint16_t u = uint16_t(uint64_t(iv));
    put(&u, 2);
    break;
  }
  default:
    RaiseKind(Group, Element, "a number");
  }
  auto tag = std::make_unique<TIEDicomTag>();
  tag->Group = Group;
  tag->Element = Element;
  tag->DataType = type;
  tag->DataLen = int32_t(data.size());
  tag->Data = std::move(data);
  tag->Data.push_back(0);
  Insert(std::move(tag), ReplaceIfExist);
}

void TIEDicomTags::SetTagByteBuffer(uint16_t Group, uint16_t Element, const void* Buffer, int32_t Length,
                                    bool ReplaceIfExist) {
  const TIEDicomTagType type = DictionaryType(Group, Element, dvOB);
  if (type != dvOB) RaiseKind(Group, Element, "a byte string");
  if (Length < 0) Length = 0;
  auto tag = std::make_unique<TIEDicomTag>();
  tag->Group = Group;
  tag->Element = Element;
  tag->DataType = type;
  tag->DataLen = Length + (Length & 1);
  // Zeroed at full size first, so the padding and the terminator are already there: 5 bytes give
  // DataLen 6 in a 7-byte buffer. A null Buffer with a positive Length leaves a value of zeros.
  tag->Data.assign(size_t(tag->DataLen) + 1, 0);
  if (Length > 0 && Buffer) std::memcpy(tag->Data.data(), Buffer, size_t(Length));
  if (tag->DataLen == 0) tag->Data.clear();
  Insert(std::move(tag), ReplaceIfExist);
}

void TIEDicomTags::DeleteTag(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Invalidate(fTags[size_t(Index)]->Group, fTags[size_t(Index)]->Element);
  fTags.erase(fTags.begin() + Index);
}

void TIEDicomTags::DeleteTag(uint16_t Group, uint16_t Element, bool DeleteAllInstances) {
  if (!DeleteAllInstances) return DeleteTag(IndexOf(Group, Element));
  Invalidate(Group, Element);
  std::erase_if(fTags, [&](const auto& t) { return t->Group == Group && t->Element == Element; });
}

void TIEDicomTags::DeleteGroup(uint16_t Group) {
  // Backwards, so that erasing a tag does not shift the ones still to be tested.
  for (int32_t i = Count() - 1; i >= 0; --i)
    if (fTags[size_t(i)]->Group == Group) DeleteTag(i);
}

void TIEDicomTags::CopyTag(const TIEDicomTags* SourceTags, int32_t Index) {
  const TIEDicomTag* s = SourceTags ? SourceTags->GetTag(Index) : nullptr;
  if (!s) return;
  // A sequence may have DataLen 0 and carry only items, so both are tested. The copy is complete
  // before Insert removes the old twins, so copying within one set works too.
  if (s->DataLen > 0 || !s->Children.empty())
    Insert(DeepCopy(*s), true);
  else
    DeleteTag(s->Group, s->Element, false);
}

void TIEDicomTags::CopyTag(const TIEDicomTags* SourceTags, uint16_t Group, uint16_t Element) {
  if (SourceTags) CopyTag(SourceTags, SourceTags->IndexOf(Group, Element));
}

const TIEDicomTags* TIEDicomTags::FindNestedTag(uint16_t Group, uint16_t Element, int32_t& Index,
                                                const TIEDicomTags* StartFrom) const {
  const TIEDicomTags* set = StartFrom ? StartFrom : this;
  // A match is tested before its items, and the items before the next tag. The returned set and
  // Index belong together: Index counts within that set, not within the one where the search
  // began.
  for (int32_t i = 0; i < set->Count(); ++i) {
    const TIEDicomTag& t = *set->fTags[size_t(i)];
    if (t.Group == Group && t.Element == Element) {
      Index = i;
      return set;
    }
    if (!t.Children.empty())
      if (const TIEDicomTags* hit = FindNestedTag(Group, Element, Index, t.Children)) return hit;
  }
  Index = -1;
  return nullptr;
}

const TIEDicomTags* TIEDicomTags::FindNestedTag(uint16_t Group, uint16_t Element, int32_t& Index,
                                                const TIEDicomItems& StartFrom) {
  for (const auto& item : StartFrom)
    if (item)
      if (const TIEDicomTags* hit = item->FindNestedTag(Group, Element, Index, item.get())) return hit;
  // A miss in one branch also writes -1; a later hit overwrites it on the way back up.
  Index = -1;
  return nullptr;
}

void TIEDicomTags::AnonymizeTag(uint16_t Group, uint16_t Element, const std::string& AnonymizeStr) {
  const TDicomDictionaryRow* r = GetDicomVREntry(Group, Element);
  if (!r) return;
  // The dictionary's type decides, not the DataType the tag holds. The setters look up the same
  // row, so they cannot refuse the type chosen here.
  const auto type = TIEDicomTagType(r->VR);
  if (IEIsDicomNumericType(type))
    SetTagNumeric(Group, Element, 0, true);
  else if (IEIsDicomStringType(type))
    SetTagString(Group, Element, AnonymizeStr, true);
  else
    DeleteTag(Group, Element, false);
}

void TIEDicomTags::Assign(const TIEDicomTags* Source) {
  if (!Source || Source == this) return;
  // Built aside and swapped in at the end: Source may be nested inside this set and would be
  // destroyed with the old tags, and an exception during the copy leaves the old tags in place.
  std::vector<std::unique_ptr<TIEDicomTag>> copy;
  for (const auto& t : Source->fTags)
    copy.push_back(DeepCopy(*t));
  fTags = std::move(copy);
  fCharSetValid = false;
}

std::string TIEDicomTags::CharacterSet() const {
  if (fCharSetValid) return fCharSet;
  // The tag itself is always 8-bit text.
  const TIEDicomTag* t = GetTag(0x0008, 0x0005);
  if (!t || t->DataLen <= 0 || t->Data.empty()) return {};
  const size_t n = std::min(size_t(t->DataLen), t->Data.size());
  const auto end = std::find(t->Data.begin(), t->Data.begin() + ptrdiff_t(n), uint8_t(0));
  // Removes the blank that SetTagString adds to an odd length.
  return Trim(std::string(t->Data.begin(), end));
}

void TIEDicomTags::SetCharacterSet(const std::string& Value) {
  SetTagString(0x0008, 0x0005, Value, true);
  // Set after the tag is written, because Insert drops the cache for (0008,0005).
  fCharSet = Value;
  fCharSetValid = true;
}

void TIEDicomTags::SaveToStream(TStream* Stream) const {
  IEPWriteU8(Stream, 3);
  IEPWriteI32(Stream, Count());
  for (const auto& t : fTags) {
    // The in-memory record of 20 bytes; its pointer fields mean nothing in a stream.
    IEPWriteU16(Stream, t->Group);
    IEPWriteU16(Stream, t->Element);
    IEPWriteU8(Stream, uint8_t(t->DataType));
    const uint8_t zeros[7] = {};
    // These 7 bytes and the 4 after the length bring the record to 20: 2 + 2 + 1 + 7 + 4 + 4.
    // LoadLevel skips the same gaps.
    IEPWriteBytes(Stream, zeros, 3 + 4);
    IEPWriteI32(Stream, t->DataLen);
    IEPWriteBytes(Stream, zeros, 4);
    // The closing 0 is not written; LoadLevel adds it again.
    if (t->DataLen > 0) IEPWriteBytes(Stream, t->Data.data(), t->DataLen);
    IEPWriteI32(Stream, int32_t(t->Children.size()));
    for (const auto& c : t->Children)
      c->SaveToStream(Stream);
  }
}

void TIEDicomTags::LoadFromStream(TStream* Stream) {
  fCharSetValid = false;
  LoadLevel(Stream, 0);
}

void TIEDicomTags::LoadLevel(TStream* Stream, int32_t Depth) {
  // The outermost set has depth 0, so 64 levels of items below it are accepted.
  if (Depth > kMaxDicomDepth) IEPRaiseCorrupt("DICOM sequences nested too deeply");
  const uint8_t version = IEPReadU8(Stream);
  if (version == 0) return;
  const int32_t count = IEPReadI32(Stream);
  // A tag takes at least its 20-byte record in every version, so the count is checked against that
  // before any tag is read.
  IEPCheckCount(Stream, count, 20, "the DICOM tag set");
  for (int32_t i = 0; i < count; ++i) {
    auto t = std::make_unique<TIEDicomTag>();
    t->Group = IEPReadU16(Stream);
    t->Element = IEPReadU16(Stream);
    const uint8_t type = IEPReadU8(Stream);
    // Keeps DataType within the enum: a byte above 29 becomes dvUnknown.
    t->DataType = type <= dvUnknown ? TIEDicomTagType(type) : dvUnknown;
    IEPSkip(Stream, 3 + 4, "a DICOM tag");
    t->DataLen = IEPReadI32(Stream);
    IEPSkip(Stream, 4, "a DICOM tag");
    if (t->DataLen > 0) {
      t->Data = IEPReadBytes(Stream, t->DataLen, "a DICOM value");
      t->Data.push_back(0);
    } else {
      t->DataLen = 0;
    }
    int32_t children = 0;
    if (version == 2)
      children = IEPReadU8(Stream);
    else if (version >= 3)
      children = IEPReadI32(Stream);
    // Every nested set takes at least its version byte.
    IEPCheckCount(Stream, children, 1, "a DICOM sequence");
    for (int32_t c = 0; c < children; ++c) {
      auto set = std::make_unique<TIEDicomTags>();
      // Each nested set starts with its own version byte, so its layout does not depend on the
      // version of the set around it.
      set->LoadLevel(Stream, Depth + 1);
      t->Children.push_back(std::move(set));
    }
    // A tag joins the list only once its value and all its nested sets have been read.
    fTags.push_back(std::move(t));
  }
}
