// TIETIFFHandler: tag queries, values and tag edits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "codecs/tiff_handler.h"
#include "io/io_routines.h"
#include "platform/rtl/endian.h"

namespace {

using TEntry = TIETIFFHandlerEntry;

// Such an entry keeps its content in Blocks or Subs instead of Value and Data, so the value
// getters below must turn it away before they touch either buffer.
bool Special(const TEntry& e) { return e.Kind != TEntry::ekPlain; }

// Codes whose entries hold strips or directories once read.
bool SpecialCode(uint16_t Code) {
  switch (Code) {
  case IETAG_StripOffsets:
  case IETAG_TileOffsets:
  case IETAG_JPEGInterchangeFormat:
  case IETAG_ExifIFD:
  case IETAG_GPSIFD:
  case IETAG_InteropIFD:
  case IETAG_SubIFDs:
    return true;
  default:
    return false;
  }
}

} // namespace

// These six wrappers turn stored bytes into numbers and back in the handler's byte order, passing
// true for little-endian. Stored values stay in that order in memory, so changing fBigEndian while
// pages are held would make every multi-byte value read wrongly.
uint16_t TIETIFFHandler::Get16(const uint8_t* p) const { return IEGet16(p, !fBigEndian); }
uint32_t TIETIFFHandler::Get32(const uint8_t* p) const { return IEGet32(p, !fBigEndian); }
uint64_t TIETIFFHandler::Get64(const uint8_t* p) const { return IEGet64(p, !fBigEndian); }
void TIETIFFHandler::Put16(uint8_t* p, uint16_t v) const { IEPut16(p, v, !fBigEndian); }
void TIETIFFHandler::Put32(uint8_t* p, uint32_t v) const { IEPut32(p, v, !fBigEndian); }
void TIETIFFHandler::Put64(uint8_t* p, uint64_t v) const { IEPut64(p, v, !fBigEndian); }

// The bounds check shared by the tag queries: a bad page or tag index gives null, which each
// caller turns into its own "missing" answer. The pointer goes straight into the page's vector, so
// it must not be used after an entry or page has been added or removed.
const TIETIFFHandlerEntry* TIETIFFHandler::Entry(int32_t pageIndex, int32_t tagIndex) const {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) return nullptr;
  const TIETIFFHandlerPage& p = fPages[size_t(pageIndex)];
  if (tagIndex < 0 || tagIndex >= int32_t(p.size())) return nullptr;
  return &p[size_t(tagIndex)];
}

int32_t TIETIFFHandler::GetTagsCount(int32_t pageIndex) const {
  return pageIndex >= 0 && pageIndex < GetPagesCount() ? int32_t(fPages[size_t(pageIndex)].size()) : 0;
}

int32_t TIETIFFHandler::GetTagCode(int32_t pageIndex, int32_t tagIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  // The code is widened from 16 bits, so -1 cannot be mistaken for a real code, not even 65535.
  return e ? e->Tag : -1;
}

TIETagType TIETIFFHandler::GetTagType(int32_t pageIndex, int32_t tagIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  return e ? TIETagType(e->Type) : ttUnknown;
}

int32_t TIETIFFHandler::GetTagLength(int32_t pageIndex, int32_t tagIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  // Count is unsigned 32-bit and the answer signed, so a count of 3000000000 is reported as
  // 2147483647 instead of turning negative.
  return e ? int32_t(std::min<uint32_t>(e->Count, INT32_MAX)) : 0;
}

int64_t TIETIFFHandler::GetTagLengthInBytes(int32_t pageIndex, int32_t tagIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  return e ? e->Bytes() : 0;
}

int32_t TIETIFFHandler::FindTag(int32_t pageIndex, uint16_t tagCode) const {
  // A missing page counts 0 tags, so the loop never runs and fPages is not indexed with a bad
  // page.
  const int32_t n = GetTagsCount(pageIndex);
  for (int32_t i = 0; i < n; ++i)
    if (fPages[size_t(pageIndex)][size_t(i)].Tag == tagCode) return i;
  return -1;
}

const uint8_t* TIETIFFHandler::GetValueRAW(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  // The sign test must come before the cast, as a negative index would otherwise become a large
  // unsigned number.
  if (!e || Special(*e) || arrayIndex < 0 || uint32_t(arrayIndex) >= e->Count) return nullptr;
  const int64_t size = IETIFFTagTypeSize(e->Type);
  if (size == 0) return nullptr;
  // The byte total, not the count, decides where the values lie. Three ttShort values take 6 bytes
  // and so lie in Data, with index 2 at byte 4; two take 4 bytes and lie in Value. The offset is
  // computed in 64 bits because size is int64_t.
  return (e->Bytes() <= 4 ? e->Value : e->Data.data()) + size * arrayIndex;
}

int64_t TIETIFFHandler::GetInteger(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const uint8_t* p = GetValueRAW(pageIndex, tagIndex, arrayIndex);
  if (!p) return 0;
  // Entry cannot be null here, since GetValueRAW has already found the tag and the value. Types
  // that are not whole numbers answer 0; GetFloat reads the rational and floating ones.
  switch (Entry(pageIndex, tagIndex)->Type) {
  case ttByte:
  case ttAscii:
  case ttUndefined:
    return p[0];
  case ttSByte:
    return int8_t(p[0]);
  case ttShort:
  case ttSShort:
    return Get16(p);
  case ttLong:
  case ttSLong:
    return Get32(p);
  default:
    return 0;
  }
}

double TIETIFFHandler::GetFloat(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const uint8_t* p = GetValueRAW(pageIndex, tagIndex, arrayIndex);
  if (!p) return 0;
  switch (Entry(pageIndex, tagIndex)->Type) {
  case ttRational: {
    // A zero denominator is taken as 1, so 5/0 reads as 5 and no infinity or NaN reaches the
    // caller.
    const uint32_t d = Get32(p + 4);
    return double(Get32(p)) / double(d == 0 ? 1 : d);
  }
  case ttSRational: {
    const int32_t d = int32_t(Get32(p + 4));
    // Both halves are made signed before the division; otherwise a stored -1/2 would read as about
    // 2147483647.5 instead of -0.5.
    return double(int32_t(Get32(p))) / double(d == 0 ? 1 : d);
  }
  case ttFloat: {
    // The bits are first assembled in the handler's byte order and then copied into the float,
    // which avoids both an unaligned read and a cast between unrelated pointer types.
    const uint32_t v = Get32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  case ttDouble: {
    const uint64_t v = Get64(p);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
  }
  default:
    return 0;
  }
}

std::string TIETIFFHandler::GetString(int32_t pageIndex, int32_t tagIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  if (!e || Special(*e)) return {};
  const uint8_t* p = e->Bytes() <= 4 ? e->Value : e->Data.data();
  const int64_t n = e->Bytes() <= 4 ? std::min<int64_t>(e->Count, 4) : int64_t(e->Data.size());
  std::string s(reinterpret_cast<const char*>(p), size_t(n));
  // Only NULs at the end are dropped. Those between several strings in one tag stay, so the result
  // may contain embedded NULs.
  while (!s.empty() && s.back() == '\0')
    s.pop_back();
  return s;
}

// The entry's type picks the alternative returned. Text ignores arrayIndex and comes back whole.
// An unassigned value means a missing tag or a type not listed; an index past the count of a
// numeric tag gives 0, as GetInteger and GetFloat do.
TIETIFFValue TIETIFFHandler::GetValue(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const {
  const TEntry* e = Entry(pageIndex, tagIndex);
  if (!e) return {};
  switch (e->Type & 0x7FFF) {
  case 1:
  case 3:
  case 4:
  case 6:
  case 7:
  case 8:
  case 9:
    return GetInteger(pageIndex, tagIndex, arrayIndex);
  case 2:
    return GetString(pageIndex, tagIndex);
  case 5:
  case 10:
  case 11:
  case 12:
    return GetFloat(pageIndex, tagIndex, arrayIndex);
  default:
    return {};
  }
}

// The page index is not checked here, so callers must do it first. The new entry goes to the end
// of the page even when it replaces one, so tag indexes obtained earlier may no longer fit.
void TIETIFFHandler::Replace(int32_t pageIndex, TIETIFFHandlerEntry e) {
  TIETIFFHandlerPage& p = fPages[size_t(pageIndex)];
  p.erase(std::remove_if(p.begin(), p.end(), [&](const TEntry& x) { return x.Tag == e.Tag; }), p.end());
  p.push_back(std::move(e));
}

void TIETIFFHandler::SetValue(int32_t pageIndex, uint16_t tagCode, TIETagType tagType, const TIETIFFValue& value) {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) return;
  // The value is prepared in three forms, whole number, floating and text, and the tag type then
  // picks the one it needs. An unassigned value leaves 0, 0 and an empty string.
  int64_t i = 0;
  double d = 0;
  std::string s;
  if (const auto* v = std::get_if<int64_t>(&value)) {
    i = *v;
    d = double(*v);
    s = std::to_string(*v);
  } else if (const auto* v = std::get_if<double>(&value)) {
    d = *v;
    // Converting a double outside the int64_t range is undefined, so it is clamped just inside
    // that range first; NaN and infinities become 0.
    i = std::isfinite(*v) ? int64_t(std::clamp<double>(*v, -9.2e18, 9.2e18)) : 0;
    s = std::to_string(*v);
  } else if (const auto* v = std::get_if<std::string>(&value)) {
    s = *v;
    char* end = nullptr;
    d = std::strtod(v->c_str(), &end);
    // The text is parsed twice because the integer parse stops at the first non-digit: "12.7"
    // gives 12 here and 12.7 in d. Text that does not start with a number gives 0.
    i = int64_t(std::strtoll(v->c_str(), nullptr, 10));
  }
  TEntry e;
  e.Tag = tagCode;
  e.Type = uint16_t(tagType);
  std::vector<uint8_t> b;
  switch (tagType) {
  case ttByte:
  case ttSByte:
    b.push_back(uint8_t(i));
    break;
  case ttShort:
  case ttSShort:
    b.resize(2);
    Put16(b.data(), uint16_t(i));
    break;
  case ttLong:
  case ttSLong:
  case ttLongOffset:
    b.resize(4);
    Put32(b.data(), uint32_t(i));
    break;
  case ttAscii:
    b.assign(s.begin(), s.end());
    // The closing NUL counts as part of the value, so "abc" has Count 4 and still fits in the
    // entry, while "abcd" has 5 and goes to Data.
    b.push_back(0);
    break;
  case ttRational:
  case ttSRational: {
    b.resize(8);
    // Rationals are stored as ten-thousandths over a fixed denominator of 10000: 72.5 becomes
    // 725000/10000. Digits past the fourth decimal are cut off, not rounded.
    const double t = std::trunc(d * 10000);
    const double lim = tagType == ttRational ? 4294967295.0 : 2147483647.0;
    const double lo = tagType == ttRational ? 0.0 : -2147483648.0;
    // The clamp keeps the numerator within 32 bits, so an unsigned rational tops out at
    // 429496.7295 and negative input becomes 0. The step through int64_t matters for signed
    // values: converting a negative double directly to uint32_t is undefined.
    Put32(b.data(), uint32_t(int64_t(std::isfinite(t) ? std::clamp(t, lo, lim) : 0)));
    Put32(b.data() + 4, 10000);
    break;
  }
  case ttFloat: {
    b.resize(4);
    const float f = float(d);
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b.data(), u);
    break;
  }
  case ttDouble: {
    b.resize(8);
    uint64_t u;
    std::memcpy(&u, &d, 8);
    Put64(b.data(), u);
    break;
  }
  default:
    break;
  }
  const int64_t size = IETIFFTagTypeSize(tagType);
  // Types the switch does not handle leave b empty, and the tag is then stored with Count 0 and no
  // value.
  e.Count = b.empty() || size == 0 ? 0 : uint32_t(int64_t(b.size()) / size);
  if (b.size() <= 4)
    std::copy(b.begin(), b.end(), e.Value);
  else
    e.Data = std::move(b);
  Replace(pageIndex, std::move(e));
}

// The buffer must hold dataNum values already in the handler's byte order, because the bytes are
// copied without conversion.
void TIETIFFHandler::SetValueRAW(int32_t pageIndex, uint16_t tagCode, TIETagType tagType, int32_t dataNum,
                                 const void* buffer) {
  if (pageIndex < 0 || pageIndex >= GetPagesCount() || dataNum < 0) return;
  TEntry e;
  e.Tag = tagCode;
  e.Type = uint16_t(tagType);
  e.Count = uint32_t(dataNum);
  // Bytes() works from Type and Count, so both must be set before this call.
  const int64_t n = e.Bytes();
  std::vector<uint8_t> b(size_t(n), 0);
  if (buffer && n > 0) std::memcpy(b.data(), buffer, size_t(n));
  if (n <= 4)
    std::copy(b.begin(), b.end(), e.Value);
  else
    e.Data = std::move(b);
  Replace(pageIndex, std::move(e));
}

void TIETIFFHandler::ChangeTagCode(int32_t pageIndex, int32_t tagIndex, uint16_t newCode) {
  const TEntry* e = Entry(pageIndex, tagIndex);
  // A plain value under a strip or directory code would be written as a stale offset.
  if (!e || Special(*e) || SpecialCode(newCode)) return;
  // The code is changed in place, so unlike Replace this keeps the tag's index.
  fPages[size_t(pageIndex)][size_t(tagIndex)].Tag = newCode;
}

void TIETIFFHandler::DeleteTag(int32_t pageIndex, int32_t tagIndex) {
  if (!Entry(pageIndex, tagIndex)) return;
  // Tags after this one move down by one index, so a loop that deletes several should run from the
  // last to the first.
  fPages[size_t(pageIndex)].erase(fPages[size_t(pageIndex)].begin() + tagIndex);
}

void TIETIFFHandler::CopyTag(int32_t srcPageIndex, int32_t srcTagIndex, TIETIFFHandler* source, int32_t dstPageIndex) {
  // Values are copied byte for byte, so a source of the other byte order would leave numbers that
  // read back swapped.
  if (!source || source->fBigEndian != fBigEndian || dstPageIndex < 0 || dstPageIndex >= GetPagesCount()) return;
  const TEntry* e = source->Entry(srcPageIndex, srcTagIndex);
  if (!e) return;
  // The copy is made before Replace because source may be this same handler: erasing from the page
  // would then invalidate e. Strips and sub-directories are held by value, so they are duplicated
  // along with the entry.
  TEntry copy = *e;
  Replace(dstPageIndex, std::move(copy));
}

std::string TIETIFFHandler::GetTagDescription(int32_t pageIndex, int32_t tagIndex) const {
  // A missing tag has the code -1, which is not in the table, so it is described as "Unknown".
  return TagDescription(GetTagCode(pageIndex, tagIndex));
}

std::string TIETIFFHandler::TagDescription(int32_t Code) {
  // The table is built once, on the first call, and shared by later ones.
  static const std::unordered_map<int32_t, const char*> names = {
      {254, "NewSubfileType"},
      {255, "SubfileType"},
      {256, "ImageWidth"},
      {257, "ImageLength"},
      {258, "BitsPerSample"},
      {259, "Compression"},
      {262, "PhotometricInterpretation"},
      {263, "Thresholding"},
      {264, "CellWidth"},
      {265, "CellHeight"},
      {266, "FillOrder"},
      {269, "DocumentName"},
      {270, "ImageDescription"},
      {271, "Manufacturer"},
      {272, "Model"},
      {273, "StripOffsets"},
      {274, "Orientation"},
      {277, "SamplesPerPixel"},
      {278, "RowsPerStrip"},
      {279, "StripByteCounts"},
      {280, "MinSampleValue"},
      {281, "MaxSampleValue"},
      {282, "XResolution"},
      {283, "YResolution"},
      {284, "PlanarConfiguration"},
      {285, "PageName"},
      {286, "XPosition"},
      {287, "YPosition"},
      {288, "FreeOffsets"},
      {289, "FreeByteCounts"},
      {290, "GratResponseUnit"},
      {291, "GrayResponseCurve"},
      {292, "T4Options"},
      {293, "T6Options"},
      {296, "ResolutionUnit"},
      {297, "PageNumber"},
      {301, "TransferFunction"},
      {305, "Software"},
      {306, "DateTime"},
      {315, "Artist"},
      {316, "HostComputer"},
      {317, "Predictor"},
      {318, "WhitePoint"},
      {319, "PrimaryChromaticities"},
      {320, "ColorMap"},
      {321, "HalftoneHints"},
      {322, "TileWidth"},
      {323, "TileLength"},
      {324, "TileOffsets"},
      {325, "TileByteCounts"},
      {326, "BadFaxLines"},
      {327, "CleanFaxData"},
      {328, "ConsecutiveBadFaxLines"},
      {330, "SubIFDs"},
      {332, "InkSet"},
      {333, "InkNames"},
      {334, "NumberOfInks"},
      {336, "DotRange"},
      {337, "TargetPrinter"},
      {338, "ExtraSamples"},
      {339, "SampleFormat"},
      {340, "SMinSampleValue"},
      {341, "SMaxSampleValue"},
      {342, "TransferRange"},
      {347, "JPEGTables"},
      {512, "JPEGProc"},
      {513, "JPEGInterchangeFormat"},
      {514, "JPEGInterchangeFormatLength"},
      {515, "JPEGRestartInterval"},
      {517, "JPEGLosslessPredictors"},
      {518, "JPEGPointTransforms"},
      {519, "JPEGQTables"},
      {520, "JPEGDCTables"},
      {521, "JPEGACTables"},
      {529, "YCbCrCoefficients"},
      {530, "YCbCrSubSampling"},
      {531, "YCbCrPositioning"},
      {532, "ReferenceBlackWhite"},
      {700, "XMP"},
      {32932, "Imaging Wang annot."},
      {33432, "Copyright"},
      {33723, "IPTC info"},
      {34377, "PhotoshopTags"},
      {34665, "Sub EXIF"},
      {34675, "ICC Color Profile"},
      {34853, "GPS IFD"},
      {37398, "EP Standard"},
      {40965, "Interoperability IFD"},
      {50706, "DNGVersion"},
  };
  const auto it = names.find(Code);
  return it == names.end() ? "Unknown" : it->second;
}
