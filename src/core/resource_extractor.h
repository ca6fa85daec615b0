#pragma once
// Reads the resources (icons, cursors, bitmaps, raw data) of a Windows program file (PE or
// PE32+) without running or loading it: our own small reader of the resource directory.
//
// Types and names are kept as text: a string name as it is stored (UTF-8), an integer
// identifier as "INTRESOURCE:" followed by the number in decimal. Lookups by text also take the
// "#n" form for identifier n.
//
// Every offset and size in the file is checked before use. A file that is missing, not a PE
// file, truncated, or whose resource directory is corrupt (out-of-range offsets, loops, shared
// subdirectories, implausible entry counts) gives IsValid() false and no types; a single resource
// whose data lies outside the file gives no buffer. Queries with an index out of range answer
// "", 0, -1 or nullptr; nothing here raises.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

// Names one resource, or one frame of an icon or cursor group, by its indexes in an extractor.
class TIEResourceBookmark : public TObject {
public:
  TIEResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex)
      : m_TypeIndex(TypeIndex), m_NameIndex(NameIndex), m_FrameIndex(FrameIndex) {}
  int32_t TypeIndex() const { return m_TypeIndex; }
  int32_t NameIndex() const { return m_NameIndex; }
  // -1 or below: the resource itself rather than a frame of a group.
  int32_t FrameIndex() const { return m_FrameIndex; }

private:
  int32_t m_TypeIndex;
  int32_t m_NameIndex;
  int32_t m_FrameIndex;
};

class TIEResourceExtractor : public TObject {
public:
  // Reads the resource directory of `Filename` (UTF-8 path). Never raises.
  explicit TIEResourceExtractor(const std::string& Filename);
  ~TIEResourceExtractor() override;

  bool IsValid() const { return m_valid; }
  int32_t TypesCount() const { return static_cast<int32_t>(m_types.size()); }

  // The stored type text, in directory order (named types first, then identifiers ascending).
  std::string GetTypes(int32_t TypeIndex) const;
  // An identifier type by its standard name ("Icon", "GroupIcon", "RCData"...); others as stored.
  std::string GetFriendlyTypes(int32_t TypeIndex) const;
  int32_t GetNamesCount(int32_t TypeIndex) const;
  std::string GetNames(int32_t TypeIndex, int32_t NameIndex) const;
  // The index of the type stored as `TypeName`, else of the first whose friendly name equals it,
  // else -1.
  int32_t IndexOfType(const std::string& TypeName) const;
  // "GroupIcon" or "GroupCursor".
  bool GetIsGroup(int32_t TypeIndex) const;
  // "Icon" or "Cursor": the frames the groups point at.
  bool GetIsGrouped(int32_t TypeIndex) const;

  // The resource's bytes and their count; nullptr and 0 when absent. The memory belongs to the
  // extractor and stays valid until it is destroyed. Where a resource exists in several
  // languages, the neutral one is taken, else US English, else the first.
  const uint8_t* GetBuffer(int32_t TypeIndex, int32_t NameIndex, int64_t& BufferLength);
  // The type by its stored text or, failing that, its friendly name without regard to case; the
  // name by its stored text, else without regard to ASCII case (as Windows compares names).
  const uint8_t* GetBuffer(const std::string& TypeStr, const std::string& NameStr, int64_t& BufferLength);
  // A frame's buffer when the bookmark's frame index is 0 or more, else the resource's.
  const uint8_t* GetBuffer(const TIEResourceBookmark* ResourceBookmark, int64_t& BufferLength);

  // A new bookmark owned by the extractor.
  TIEResourceBookmark* GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);

  // Icon and cursor groups (TypeIndex of a "GroupIcon" or "GroupCursor" type, NameIndex of the
  // group, FrameIndex below GetGroupCountFrames). Anything else answers 0, "" or nullptr.
  // The count is that of the group header, cut to the entries the data really holds.
  int32_t GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex);
  // Icons: the width and height bytes (0 means 256). Cursors: the width word and half the
  // height word.
  int32_t GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  int32_t GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  int32_t GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  // "INTRESOURCE:" + the frame's identifier.
  std::string GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex);
  // The "Icon" (for a "GroupIcon") or "Cursor" resource the frame names.
  const uint8_t* GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                int64_t& BufferLength);
  // For an "Icon" (or "Cursor") resource: the first group of "GroupIcon" ("GroupCursor") with a
  // frame of the same name. GroupTypeIndex is set even without a match (-1 when there is no such
  // group type); GroupIndex and GroupFrameIndex are -1 then. Returns whether a frame was found.
  bool GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex, int32_t& GroupIndex,
                        int32_t& GroupFrameIndex);

  // Indexed properties.
  std::string Types(int32_t i) const { return GetTypes(i); }
  std::string FriendlyTypes(int32_t i) const { return GetFriendlyTypes(i); }
  int32_t NamesCount(int32_t i) const { return GetNamesCount(i); }
  std::string Names(int32_t t, int32_t n) const { return GetNames(t, n); }
  bool IsGroup(int32_t i) const { return GetIsGroup(i); }
  bool IsGrouped(int32_t i) const { return GetIsGrouped(i); }
  int32_t GroupCountFrames(int32_t t, int32_t n) { return GetGroupCountFrames(t, n); }
  int32_t GroupFrameWidth(int32_t t, int32_t n, int32_t f) { return GetGroupFrameWidth(t, n, f); }
  int32_t GroupFrameHeight(int32_t t, int32_t n, int32_t f) { return GetGroupFrameHeight(t, n, f); }
  int32_t GroupFrameDepth(int32_t t, int32_t n, int32_t f) { return GetGroupFrameDepth(t, n, f); }
  std::string GroupFrameName(int32_t t, int32_t n, int32_t f) { return GetGroupFrameName(t, n, f); }

  // Limits of the directory reader: a directory beyond these is taken as corrupt.
  static constexpr int64_t MaxDirectoryEntries = 262144;

private:
  struct TIEResLanguage {
    uint16_t Id;
    uint32_t DataEntry; // offset of the data entry within the resource directory
  };
  struct TIEResName {
    std::string Text;
    std::vector<TIEResLanguage> Languages;
  };
  struct TIEResType {
    std::string Text;
    int32_t Id = -1; // the identifier, -1 for a type named by a string
    std::vector<TIEResName> Names;
  };
  struct TIESection {
    uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
  };

  bool Load();
  bool ReadDirectory();
  const TIEResName* NameAt(int32_t TypeIndex, int32_t NameIndex) const;
  int32_t IndexOfName(int32_t TypeIndex, const std::string& NameStr) const;
  // The group's data when (TypeIndex, NameIndex) is a group; kind 1 icon, 2 cursor.
  const uint8_t* GroupData(int32_t TypeIndex, int32_t NameIndex, int64_t& Length, int& Kind);
  const uint8_t* FrameEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex, int& Kind);

  std::string m_fileName;
  bool m_valid = false;
  std::vector<TIESection> m_sections;
  std::vector<uint8_t> m_rsrc; // the raw bytes of the section that holds the resource directory
  uint32_t m_rsrcRva = 0;      // the address of m_rsrc[0] once loaded
  uint32_t m_dirOffset = 0;    // where the root directory starts within m_rsrc
  std::vector<TIEResType> m_types;
  std::map<uint32_t, std::vector<uint8_t>> m_outsideData; // data found in other sections, by entry
  std::vector<std::unique_ptr<TIEResourceBookmark>> m_resourceBookmarks;
};
