#pragma once
// TIETIFFHandler edits TIFF files without decoding their images: every page's directory is held
// in memory with its tag values, strip or tile data and sub-directories (EXIF, GPS,
// interoperability, sub-images); tags can be read, set, copied and deleted, pages inserted (from
// other TIFFs, from images of any readable format, from bitmaps), deleted, exchanged and moved,
// and the whole file (or one page) written back with fresh offsets.
//
// Values are kept in the handler's byte order: that of the file read by ReadStream (little-endian
// when empty). Pages inserted from a file of the other byte order are turned around on the way in.
// Reading never raises for bad data: entries whose values lie past the end of the stream end
// their directory, strip blocks are cut to the bytes the stream holds (their counts follow),
// chains and sub-directories that loop end, and the bytes copied in one read are bounded by a
// few times the stream's size.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "io/tiff_format.h"
#include "platform/rtl/object.h"

class TStream;

// A tag value as GetValue answers it and SetValue takes it (empty: unassigned).
using TIETIFFValue = std::variant<std::monostate, int64_t, double, std::string>;

// One entry of a directory held by the handler.
struct TIETIFFHandlerEntry {
  enum TKind : int { ekPlain, ekOffsets, ekSubIFD };
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  TKind Kind = ekPlain;
  uint8_t Value[4] = {};                    // the value bytes when count x size <= 4
  std::vector<uint8_t> Data;                // the value bytes when they do not fit the entry
  std::vector<std::vector<uint8_t>> Blocks; // ekOffsets: strip (tile) i
  std::vector<std::vector<TIETIFFHandlerEntry>> Subs; // ekSubIFD: the directories
  int64_t SourceOffset = -1; // where Data lay in the file read (maker notes are relocated)
  bool SourceBigEndian = false; // the byte order of that file (a maker note keeps its own)
  int64_t Bytes() const;
};

using TIETIFFHandlerPage = std::vector<TIETIFFHandlerEntry>;

class TIETIFFHandler : public TObject {
public:
  TIETIFFHandler() = default;
  // Create and read (a missing or unreadable file leaves the handler empty).
  explicit TIETIFFHandler(const std::string& FileName);
  explicit TIETIFFHandler(TStream* Stream);

  bool LittleEndian() const { return !fBigEndian; }
  uint16_t Version() const { return fVersion; }
  void SetVersion(uint16_t Value) { fVersion = Value; }

  // Discard all pages, then read every page of the file (stream from its position; offsets
  // count from there). False for a missing file or a stream without an "II"/"MM" classic header.
  bool ReadFile(const std::string& FileName);
  bool ReadStream(TStream* Stream);
  // The pages of another TIFF inserted from pageIndex on (the page count or beyond appends).
  // False, pages unchanged, when it is no TIFF, or when it has the other byte order and image data
  // of more than 8 bits per sample that cannot be turned around without decoding.
  bool InsertTIFFStream(TStream* Stream, int32_t pageIndex);
  bool InsertTIFFFile(const std::string& FileName, int32_t pageIndex);
  // An image of any readable format, saved as TIFF into memory and inserted (a JPEG source with
  // TIFF JPEG compression). False when it cannot be read.
  bool InsertPageAsStream(TStream* Stream, int32_t pageIndex);
  bool InsertPageAsFile(const std::string& FileName, int32_t pageIndex);
  // The current bitmap of a TVevozAdView or TVevozAdIO (with its parameters), or a TIEBitmap.
  // Raises EIEException "Unknown image type" for anything else.
  void InsertPageAsImage(TObject* bmp, int32_t pageIndex);
  // An empty page at pageIndex (0 <= pageIndex < count), else appended; answers its index. The
  // second form copies every tag of sourceHandler's page sourcePage into it.
  int32_t InsertPage(int32_t pageIndex);
  int32_t InsertPage(int32_t pageIndex, TIETIFFHandler* sourceHandler, int32_t sourcePage);

  // Indexes out of range do nothing.
  void DeletePage(int32_t pageIndex);
  void ExchangePage(int32_t Index1, int32_t Index2);
  void MovePage(int32_t CurIndex, int32_t NewIndex);
  void FreeData();

  int32_t GetPagesCount() const { return int32_t(fPages.size()); }
  int32_t GetTagsCount(int32_t pageIndex) const;        // 0 for a missing page
  int32_t GetTagCode(int32_t pageIndex, int32_t tagIndex) const; // -1 for a missing tag
  TIETagType GetTagType(int32_t pageIndex, int32_t tagIndex) const;
  int32_t GetTagLength(int32_t pageIndex, int32_t tagIndex) const;
  int64_t GetTagLengthInBytes(int32_t pageIndex, int32_t tagIndex) const;
  int32_t FindTag(int32_t pageIndex, uint16_t tagCode) const; // -1 when missing

  // Value arrayIndex (0 past the count, and for offsets and sub-directory tags, whose values
  // exist only when written).
  int64_t GetInteger(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  double GetFloat(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  // All count bytes, trailing NULs removed.
  std::string GetString(int32_t pageIndex, int32_t tagIndex) const;
  TIETIFFValue GetValue(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  // Value arrayIndex as stored (handler byte order); null when there is none.
  const uint8_t* GetValueRAW(int32_t pageIndex, int32_t tagIndex, int32_t arrayIndex) const;
  std::string GetTagDescription(int32_t pageIndex, int32_t tagIndex) const;

  // Replace (or add) tag tagCode of a page; a missing page does nothing.
  void SetValue(int32_t pageIndex, uint16_t tagCode, TIETagType tagType, const TIETIFFValue& value);
  // dataNum values of tagType from buffer (zeros when buffer is null).
  void SetValueRAW(int32_t pageIndex, uint16_t tagCode, TIETagType tagType, int32_t dataNum, const void* buffer);
  // Offsets and sub-directory tags keep their codes, and no tag takes such a code.
  void ChangeTagCode(int32_t pageIndex, int32_t tagIndex, uint16_t newCode);
  void DeleteTag(int32_t pageIndex, int32_t tagIndex);
  // Only between handlers of the same byte order; the destination's tag of that code is replaced.
  void CopyTag(int32_t srcPageIndex, int32_t srcTagIndex, TIETIFFHandler* source, int32_t dstPageIndex);
  // A tag's data to a new file: strips one after the other, a sub-directory as a directory at
  // offset 0 with its values, other tags their count x size bytes. Raises on write failure.
  void SaveTagToFile(int32_t pageIndex, int32_t tagIndex, const std::string& fileName);

  // The page given, or every page when page is -1 or out of range. The file is built beside its
  // target and renamed over it. Raises EIEException when the result would pass 4 GB or a write
  // fails.
  void WriteFile(const std::string& FileName, int32_t page = -1);
  void WriteStream(TStream* Stream, int32_t page = -1);

  // The text of a tag code ("Unknown" for codes not listed).
  static std::string TagDescription(int32_t Code);

private:
  bool InsertFrom(TStream* Stream, int32_t pageIndex, bool Replace);
  const TIETIFFHandlerEntry* Entry(int32_t pageIndex, int32_t tagIndex) const;
  void Replace(int32_t pageIndex, TIETIFFHandlerEntry e);
  uint16_t Get16(const uint8_t* p) const;
  uint32_t Get32(const uint8_t* p) const;
  uint64_t Get64(const uint8_t* p) const;
  void Put16(uint8_t* p, uint16_t v) const;
  void Put32(uint8_t* p, uint32_t v) const;
  void Put64(uint8_t* p, uint64_t v) const;

  bool fBigEndian = false;
  uint16_t fVersion = IETIFF_VERSION;
  std::vector<TIETIFFHandlerPage> fPages;
};
