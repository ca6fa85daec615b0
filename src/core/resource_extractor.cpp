/*
 * Reads the resource tree of a Windows PE file and hands out the bytes behind its entries. The
 * constructor parses the headers, loads the section that holds the directory and builds types,
 * names and languages from it; later queries work by index on that tree. Lookups by text or
 * bookmark are turned into indexes first, and group frames are traced to the separate icon or
 * cursor resource they number. Returned pointers refer to storage the extractor owns: the loaded
 * section, or a cache for data in other sections. The checks made during the directory walk must
 * stay, because later reads of data entries rely on them.
 */
#include "core/resource_extractor.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/unicode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <unordered_set>

namespace {

// Numeric identifiers are kept as this prefix plus the decimal number. Names are matched as text,
// so the tree, the "#n" form and the frame names must all be built with the same prefix.
constexpr char kIntResource[] = "INTRESOURCE:";

// The standard resource types by identifier (0 where the number has no name).
const char* StandardTypeName(int32_t id) {
  // The group and frame methods compare these spellings literally, so changing "GroupIcon",
  // "GroupCursor", "Icon" or "Cursor" here would break them. For a number with no entry, such as
  // 13, GetFriendlyTypes falls back to the type's own text.
  switch (id) {
  case 1:
    return "Cursor";
  case 2:
    return "Bitmap";
  case 3:
    return "Icon";
  case 4:
    return "Menu";
  case 5:
    return "Dialog";
  case 6:
    return "String";
  case 7:
    return "FontDir";
  case 8:
    return "Font";
  case 9:
    return "Accelerator";
  case 10:
    return "RCData";
  case 11:
    return "MessageTable";
  case 12:
    return "GroupCursor";
  case 14:
    return "GroupIcon";
  case 16:
    return "Version";
  case 17:
    return "DlgInclude";
  case 19:
    return "PlugPlay";
  case 20:
    return "VXD";
  case 21:
    return "AniCursor";
  case 22:
    return "AniIcon";
  case 23:
    return "HTML";
  case 24:
    return "Manifest";
  default:
    return nullptr;
  }
}

// Folds A to Z alone, whatever the locale; the bytes of non-ASCII UTF-8 characters must match
// exactly.
bool SameTextAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// "#n" (the classic way to pass a numeric identifier as text) becomes "INTRESOURCE:n".
std::string NormalizeIdText(const std::string& s) {
  // At most five digits get through, so v stays below 100000 and cannot overflow. "#101" gives
  // "INTRESOURCE:101", "#00101" gives the same, and "#70000" comes back unchanged because
  // identifiers have 16 bits.
  if (s.size() < 2 || s.size() > 6 || s[0] != '#') return s;
  uint32_t v = 0;
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return s;
    v = v * 10 + uint32_t(s[i] - '0');
  }
  if (v > 0xFFFF) return s;
  return kIntResource + std::to_string(v);
}

// UTF-16LE units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const uint8_t* p, size_t units) {
  std::u16string w(units, u'\0');
  for (size_t i = 0; i < units; ++i) w[i] = char16_t(IEGetLE16(p + 2 * i));
  return IEUtf16ToUtf8(w);
}

// A read-only file reached by offset; every read is checked against the file's size.
class TPEFile {
public:
  explicit TPEFile(const std::string& name) {
    std::error_code ec;
    const auto path = std::filesystem::u8path(name);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Checked on the open descriptor, so the answer concerns the very file that is read. A
    // directory or pipe has no usable size and counts as a failed open.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      fd = -1;
      return;
    }
    size = st.st_size;
  }
  ~TPEFile() {
    if (fd >= 0) ::close(fd);
  }
  TPEFile(const TPEFile&) = delete;
  TPEFile& operator=(const TPEFile&) = delete;

  bool Ok() const { return fd >= 0; }
  // Written with a subtraction because off + n could wrap around 64 bits; the first comparison
  // keeps the subtraction from going below zero.
  bool Contains(uint64_t off, uint64_t n) const { return off <= uint64_t(size) && n <= uint64_t(size) - off; }
  bool ReadAt(uint64_t off, uint64_t n, std::vector<uint8_t>& out) const {
    if (!Ok() || !Contains(off, n)) return false;
    // The range check comes before this, so a false size in the file cannot ask for more memory
    // than the file is long.
    out.resize(n);
    uint64_t done = 0;
    while (done < n) {
      const ssize_t r = ::pread(fd, out.data() + done, n - done, static_cast<off_t>(off + done));
      if (r < 0 && errno == EINTR) continue;
      // pread may deliver less than asked, hence the loop. A result of 0 here means the file has
      // become shorter since its size was taken, and going on would never end.
      if (r <= 0) return false;
      done += uint64_t(r);
    }
    return true;
  }

  int fd = -1;
  int64_t size = 0;
};

} // namespace

// ---- Loading ----

TIEResourceExtractor::TIEResourceExtractor(const std::string& Filename) : m_fileName(Filename) {
  // A failed load may leave sections and part of the tree behind; they are dropped so that no
  // query works on half a directory.
  m_valid = Load();
  if (!m_valid) {
    m_types.clear();
    m_rsrc.clear();
    m_sections.clear();
  }
}

TIEResourceExtractor::~TIEResourceExtractor() = default;

// True also for a well-formed PE file without resources, which leaves the tree empty; false when
// the headers or the directory cannot be read or are malformed.
bool TIEResourceExtractor::Load() {
  TPEFile f(m_fileName);
  if (!f.Ok()) return false;
  std::vector<uint8_t> b;
  // DOS header: "MZ", and where the PE header starts.
  if (!f.ReadAt(0, 64, b) || b[0] != 'M' || b[1] != 'Z') return false;
  const uint64_t pe = IEGetLE32(&b[0x3C]);
  // "PE\0\0" and the file header.
  if (!f.ReadAt(pe, 24, b) || b[0] != 'P' || b[1] != 'E' || b[2] != 0 || b[3] != 0) return false;
  // Offsets in b include the 4-byte signature, so 6 and 20 are fields 2 and 16 of the file header.
  const uint32_t sectionCount = IEGetLE16(&b[6]);
  const uint32_t optSize = IEGetLE16(&b[20]);
  std::vector<uint8_t> opt;
  if (!f.ReadAt(pe + 24, optSize, opt) || optSize < 2) return false;
  uint32_t countAt, dirsAt;
  // PE32+ stores four stack and heap sizes in 8 bytes instead of 4, which moves the directory
  // count 16 bytes on, from 92 to 108. In both forms the directories start right after the 4-byte
  // count, so the size check below covers reading the count too.
  switch (IEGetLE16(&opt[0])) {
  case 0x10B:
    countAt = 92, dirsAt = 96;
    break; // PE32
  case 0x20B:
    countAt = 108, dirsAt = 112;
    break; // PE32+
  default:
    return false;
  }
  if (optSize < dirsAt) return false;
  std::vector<uint8_t> sec;
  if (!f.ReadAt(pe + 24 + optSize, uint64_t(sectionCount) * 40, sec)) return false;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint8_t* s = &sec[size_t(i) * 40];
    // The file stores the virtual size (8) before the virtual address (12), but the record takes
    // the address first. All four values are 32-bit numbers, so a swap would compile unnoticed.
    m_sections.push_back({IEGetLE32(s + 12), IEGetLE32(s + 8), IEGetLE32(s + 16), IEGetLE32(s + 20)});
  }
  // The resource entry is the third data directory; a file without one simply has no resources.
  const uint64_t resEntry = dirsAt + 2 * 8;
  // The count must include the third directory and the header must be long enough to hold it. For
  // PE32 the entry starts at 96 + 16 = 112, so at least 120 bytes are needed.
  if (IEGetLE32(&opt[countAt]) <= 2 || optSize < resEntry + 8) return true;
  const uint32_t rva = IEGetLE32(&opt[resEntry]);
  const uint32_t size = IEGetLE32(&opt[resEntry + 4]);
  if (rva == 0 || size == 0) return true;

  for (const auto& s : m_sections) {
    // Only the part of a section backed by the file holds data; the rest would be zeros.
    const uint32_t raw = s.VirtualSize ? std::min(s.VirtualSize, s.RawSize) : s.RawSize;
    if (rva < s.VirtualAddress || uint64_t(rva) - s.VirtualAddress >= raw) continue;
    // Takes the file-backed part of the whole section, not just the size the directory entry
    // states, since names and resource data may lie anywhere in it.
    if (!f.ReadAt(s.RawOffset, raw, m_rsrc)) return false; // section cut short by the file's end
    m_rsrcRva = s.VirtualAddress;
    m_dirOffset = rva - s.VirtualAddress;
    return ReadDirectory();
  }
  return false; // the directory lies in no section
}

// Walks the three levels type -> name -> language. The walk has a fixed depth; every
// subdirectory may be entered once only, so loops and shared subtrees are refused, and the
// total number of entries is capped.
bool TIEResourceExtractor::ReadDirectory() {
  // Cannot wrap: Load accepts a section only when the directory starts inside the bytes it then
  // reads. Offsets inside the tree count from the directory's start, not the section's.
  const uint64_t avail = m_rsrc.size() - m_dirOffset;
  auto has = [&](uint64_t rel, uint64_t n) { return rel <= avail && n <= avail - rel; };
  auto at = [&](uint64_t rel) { return m_rsrc.data() + m_dirOffset + rel; };
  std::unordered_set<uint32_t> visited;
  int64_t total = 0;

  struct Entry {
    uint32_t name, data;
  };
  auto readDir = [&](uint32_t rel, std::vector<Entry>& out) {
    out.clear();
    // The 16-byte table header ends with two counts, named entries at 12 and numbered ones at 14;
    // the 8-byte entries of both kinds follow in one run.
    if (!visited.insert(rel).second || !has(rel, 16)) return false;
    const uint32_t count = uint32_t(IEGetLE16(at(rel + 12))) + IEGetLE16(at(rel + 14));
    // Added up across all tables and compared before any entry is read, so the cap bounds the work
    // of the whole walk.
    total += count;
    if (total > MaxDirectoryEntries || !has(uint64_t(rel) + 16, uint64_t(count) * 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = at(uint64_t(rel) + 16 + uint64_t(i) * 8);
      out.push_back({IEGetLE32(e), IEGetLE32(e + 4)});
    }
    return true;
  };
  // The text of an entry's key; false when a string name lies outside the section.
  auto keyText = [&](uint32_t key, std::string& text, int32_t& id) {
    // With the top bit set, the other 31 bits lead to a 16-bit length in UTF-16 units and then the
    // characters. The id -1 keeps GetFriendlyTypes from looking such a type up among the standard
    // ones.
    if (key & 0x80000000u) {
      const uint32_t rel = key & 0x7FFFFFFFu;
      if (!has(rel, 2)) return false;
      const uint32_t units = IEGetLE16(at(rel));
      if (!has(uint64_t(rel) + 2, uint64_t(units) * 2)) return false;
      text = Utf16ToUtf8(at(rel + 2), units);
      id = -1;
    } else {
      id = int32_t(key & 0xFFFF);
      text = kIntResource + std::to_string(id);
    }
    return true;
  };
  // The top bit marks a further table. Type and name entries must have it and language entries
  // must not, which fixes the depth at three.
  auto subdir = [](uint32_t data, uint32_t& rel) {
    rel = data & 0x7FFFFFFFu;
    return (data & 0x80000000u) != 0;
  };

  // One list per level, because an outer list is still being looped over while the next one is
  // refilled.
  std::vector<Entry> types, names, langs;
  if (!readDir(0, types)) return false;
  for (const auto& t : types) {
    TIEResType type;
    int32_t id;
    uint32_t rel;
    // A single bad entry fails the whole load; nothing is skipped.
    if (!keyText(t.name, type.Text, id) || !subdir(t.data, rel) || !readDir(rel, names)) return false;
    type.Id = id;
    for (const auto& n : names) {
      TIEResName name;
      int32_t nameId;
      if (!keyText(n.name, name.Text, nameId) || !subdir(n.data, rel) || !readDir(rel, langs)) return false;
      for (const auto& l : langs) {
        // A language entry points at a 16-byte data entry: address, size, code page, reserved.
        if ((l.data & 0x80000000u) || !has(l.data, 16)) return false;
        // The offset stays relative to the directory's start. Its 16 bytes have just been checked,
        // which is why GetBuffer may read them without a check.
        name.Languages.push_back({static_cast<uint16_t>(l.name & 0xFFFF), l.data});
      }
      type.Names.push_back(std::move(name));
    }
    m_types.push_back(std::move(type));
  }
  return true;
}

// ---- Types and names ----

std::string TIEResourceExtractor::GetTypes(int32_t TypeIndex) const {
  return (TypeIndex >= 0 && TypeIndex < TypesCount()) ? m_types[size_t(TypeIndex)].Text : std::string();
}

std::string TIEResourceExtractor::GetFriendlyTypes(int32_t TypeIndex) const {
  if (TypeIndex < 0 || TypeIndex >= TypesCount()) return {};
  const auto& t = m_types[size_t(TypeIndex)];
  const char* name = t.Id >= 0 ? StandardTypeName(t.Id) : nullptr;
  return name ? std::string(name) : t.Text;
}

// Gives 0 for a bad type index, so NameAt and IndexOfName need no type check of their own.
int32_t TIEResourceExtractor::GetNamesCount(int32_t TypeIndex) const {
  if (TypeIndex < 0 || TypeIndex >= TypesCount()) return 0;
  return static_cast<int32_t>(m_types[size_t(TypeIndex)].Names.size());
}

const TIEResourceExtractor::TIEResName* TIEResourceExtractor::NameAt(int32_t TypeIndex,
                                                                     int32_t NameIndex) const {
  if (NameIndex < 0 || NameIndex >= GetNamesCount(TypeIndex)) return nullptr;
  return &m_types[size_t(TypeIndex)].Names[size_t(NameIndex)];
}

std::string TIEResourceExtractor::GetNames(int32_t TypeIndex, int32_t NameIndex) const {
  const TIEResName* n = NameAt(TypeIndex, NameIndex);
  return n ? n->Text : std::string();
}

// A type's own text wins over a friendly name, so all types are tried for the first before the
// second. Both passes are case-sensitive and "#n" is not converted, unlike in GetBuffer by text.
int32_t TIEResourceExtractor::IndexOfType(const std::string& TypeName) const {
  for (int32_t i = 0; i < TypesCount(); ++i)
    if (m_types[size_t(i)].Text == TypeName) return i;
  for (int32_t i = 0; i < TypesCount(); ++i)
    if (GetFriendlyTypes(i) == TypeName) return i;
  return -1;
}

// Exact matches are tried across all names before case is ignored, so two names that differ only
// in case can both be reached.
int32_t TIEResourceExtractor::IndexOfName(int32_t TypeIndex, const std::string& NameStr) const {
  const int32_t count = GetNamesCount(TypeIndex);
  const std::string norm = NormalizeIdText(NameStr);
  for (int32_t i = 0; i < count; ++i)
    if (GetNames(TypeIndex, i) == NameStr || GetNames(TypeIndex, i) == norm) return i;
  for (int32_t i = 0; i < count; ++i)
    if (SameTextAscii(GetNames(TypeIndex, i), norm)) return i;
  return -1;
}

bool TIEResourceExtractor::GetIsGroup(int32_t TypeIndex) const {
  const std::string f = GetFriendlyTypes(TypeIndex);
  return f == "GroupIcon" || f == "GroupCursor";
}

bool TIEResourceExtractor::GetIsGrouped(int32_t TypeIndex) const {
  const std::string f = GetFriendlyTypes(TypeIndex);
  return f == "Icon" || f == "Cursor";
}

// ---- Resource data ----

const uint8_t* TIEResourceExtractor::GetBuffer(int32_t TypeIndex, int32_t NameIndex, int64_t& BufferLength) {
  BufferLength = 0;
  const TIEResName* n = NameAt(TypeIndex, NameIndex);
  if (!n || n->Languages.empty()) return nullptr;
  const TIEResLanguage* lang = &n->Languages.front();
  // Prefers the neutral language (0), then US English (0x0409), else the first in file order. With
  // 0x0407 and 0x0409 present the second is taken; with 0x0407 and 0x0410, the first.
  for (uint16_t wanted : {uint16_t(0), uint16_t(0x0409)}) {
    auto it =
        std::find_if(n->Languages.begin(), n->Languages.end(), [&](const auto& l) { return l.Id == wanted; });
    if (it != n->Languages.end()) {
      lang = &*it;
      break;
    }
  }
  const uint8_t* e = m_rsrc.data() + m_dirOffset + lang->DataEntry; // checked when read
  // Unlike the offsets inside the tree, this is an address in the loaded image, so it has to be
  // mapped through a section.
  const uint64_t rva = IEGetLE32(e);
  const uint64_t size = IEGetLE32(e + 4);
  // An empty resource gives the same result as a missing one: null and length 0.
  if (size == 0) return nullptr;
  // Nearly always the data sits in the resource section itself.
  if (rva >= m_rsrcRva && rva - m_rsrcRva <= m_rsrc.size() && size <= m_rsrc.size() - (rva - m_rsrcRva)) {
    BufferLength = int64_t(size);
    return m_rsrc.data() + (rva - m_rsrcRva);
  }
  // Keyed by the data entry's offset, so a repeated request returns the stored bytes without
  // opening the file again.
  auto cached = m_outsideData.find(lang->DataEntry);
  if (cached == m_outsideData.end()) {
    for (const auto& s : m_sections) {
      const uint64_t raw = s.VirtualSize ? std::min(s.VirtualSize, s.RawSize) : s.RawSize;
      if (rva < s.VirtualAddress || rva - s.VirtualAddress > raw || size > raw - (rva - s.VirtualAddress))
        continue;
      std::vector<uint8_t> data;
      // The constructor's file handle is closed by now, so the file must still be found under its
      // name. A failed read is not remembered, and the next call tries again.
      TPEFile f(m_fileName);
      if (!f.ReadAt(uint64_t(s.RawOffset) + (rva - s.VirtualAddress), size, data)) return nullptr;
      cached = m_outsideData.emplace(lang->DataEntry, std::move(data)).first;
      break;
    }
    if (cached == m_outsideData.end()) return nullptr;
  }
  BufferLength = int64_t(cached->second.size());
  return cached->second.data();
}

const uint8_t* TIEResourceExtractor::GetBuffer(const std::string& TypeStr, const std::string& NameStr,
                                               int64_t& BufferLength) {
  BufferLength = 0;
  int32_t t = -1;
  const std::string norm = NormalizeIdText(TypeStr);
  // "INTRESOURCE:2" and "#2" match here; "bitmap" matches in the second loop, which ignores case.
  // The test on t ends both loops at the first hit.
  for (int32_t i = 0; i < TypesCount() && t < 0; ++i)
    if (m_types[size_t(i)].Text == TypeStr || m_types[size_t(i)].Text == norm) t = i;
  for (int32_t i = 0; i < TypesCount() && t < 0; ++i)
    if (SameTextAscii(GetFriendlyTypes(i), TypeStr)) t = i;
  if (t < 0) return nullptr;
  // An unknown name arrives as index -1, which NameAt refuses, so the result is null with length
  // 0.
  return GetBuffer(t, IndexOfName(t, NameStr), BufferLength);
}

const uint8_t* TIEResourceExtractor::GetBuffer(const TIEResourceBookmark* ResourceBookmark,
                                               int64_t& BufferLength) {
  BufferLength = 0;
  if (!ResourceBookmark) return nullptr;
  // A negative frame index marks a bookmark for a whole resource rather than one frame of a group.
  if (ResourceBookmark->FrameIndex() >= 0)
    return GetFrameBuffer(ResourceBookmark->TypeIndex(), ResourceBookmark->NameIndex(),
                          ResourceBookmark->FrameIndex(), BufferLength);
  return GetBuffer(ResourceBookmark->TypeIndex(), ResourceBookmark->NameIndex(), BufferLength);
}

TIEResourceBookmark* TIEResourceExtractor::GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex,
                                                               int32_t FrameIndex) {
  // Each call adds a new bookmark, even for the same indexes. The extractor owns it and it sits in
  // its own allocation, so earlier pointers survive growth of the list. Indexes are not checked
  // here; bad ones make GetBuffer return null.
  m_resourceBookmarks.push_back(std::make_unique<TIEResourceBookmark>(TypeIndex, NameIndex, FrameIndex));
  return m_resourceBookmarks.back().get();
}

// ---- Icon and cursor groups ----

const uint8_t* TIEResourceExtractor::GroupData(int32_t TypeIndex, int32_t NameIndex, int64_t& Length,
                                               int& Kind) {
  const std::string f = GetFriendlyTypes(TypeIndex);
  // The numbers equal the type word in the group header (1 icon, 2 cursor), so the check below
  // also refuses a group whose contents do not fit its resource type.
  Kind = f == "GroupIcon" ? 1 : f == "GroupCursor" ? 2 : 0;
  Length = 0;
  if (Kind == 0) return nullptr;
  const uint8_t* p = GetBuffer(TypeIndex, NameIndex, Length);
  if (!p || Length < 6 || IEGetLE16(p) != 0 || IEGetLE16(p + 2) != Kind) return nullptr;
  return p;
}

int32_t TIEResourceExtractor::GetGroupCountFrames(int32_t TypeIndex, int32_t NameIndex) {
  int64_t len;
  int kind;
  const uint8_t* p = GroupData(TypeIndex, NameIndex, len, kind);
  if (!p) return 0;
  // A header may claim more entries than follow it; only those present count.
  return static_cast<int32_t>(std::min<int64_t>(IEGetLE16(p + 4), (len - 6) / 14));
}

const uint8_t* TIEResourceExtractor::FrameEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                int& Kind) {
  int64_t len;
  const uint8_t* p = GroupData(TypeIndex, NameIndex, len, Kind);
  // The same limit as in GetGroupCountFrames: 48 bytes hold (48 - 6) / 14 = 3 entries, so index 3
  // is refused even if the header claims 5.
  if (!p || FrameIndex < 0 || FrameIndex >= std::min<int64_t>(IEGetLE16(p + 4), (len - 6) / 14)) return nullptr;
  return p + 6 + 14 * int64_t(FrameIndex);
}

int32_t TIEResourceExtractor::GetGroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  int kind;
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex, kind);
  if (!e) return 0;
  // Icon entries store width and height in one byte each, where 0 stands for 256; cursor entries
  // use 16-bit values instead.
  if (kind == 1) return e[0] == 0 ? 256 : e[0];
  return IEGetLE16(e);
}

int32_t TIEResourceExtractor::GetGroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  int kind;
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex, kind);
  if (!e) return 0;
  if (kind == 1) return e[1] == 0 ? 256 : e[1];
  return IEGetLE16(e + 2) / 2; // a cursor's height covers the image and its mask
}

int32_t TIEResourceExtractor::GetGroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  int kind;
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex, kind);
  // The bit count sits at offset 6 in both kinds of entry. A result of 0 can mean a missing frame
  // or a stored 0.
  return e ? IEGetLE16(e + 6) : 0;
}

std::string TIEResourceExtractor::GetGroupFrameName(int32_t TypeIndex, int32_t NameIndex,
                                                    int32_t FrameIndex) {
  int kind;
  const uint8_t* e = FrameEntry(TypeIndex, NameIndex, FrameIndex, kind);
  // The entry ends with the number of the resource holding the image. It is written in the form
  // the tree uses for numeric names, so IndexOfName finds it directly.
  return e ? kIntResource + std::to_string(IEGetLE16(e + 12)) : std::string();
}

const uint8_t* TIEResourceExtractor::GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                    int64_t& BufferLength) {
  BufferLength = 0;
  const std::string name = GetGroupFrameName(TypeIndex, NameIndex, FrameIndex);
  if (name.empty()) return nullptr;
  // A type that is not a group has already given an empty name, so whatever is not "GroupIcon"
  // here is a cursor group.
  const int32_t t = IndexOfType(GetFriendlyTypes(TypeIndex) == "GroupIcon" ? "Icon" : "Cursor");
  if (t < 0) return nullptr;
  return GetBuffer(t, IndexOfName(t, name), BufferLength);
}

bool TIEResourceExtractor::GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex,
                                            int32_t& GroupIndex, int32_t& GroupFrameIndex) {
  // On failure the group type may still be filled in, when it exists but no frame matches; the
  // other two then stay -1.
  GroupTypeIndex = GroupIndex = GroupFrameIndex = -1;
  const std::string f = GetFriendlyTypes(TypeIndex);
  if (f != "Icon" && f != "Cursor") return false;
  GroupTypeIndex = IndexOfType(f == "Icon" ? "GroupIcon" : "GroupCursor");
  const std::string name = GetNames(TypeIndex, NameIndex);
  if (GroupTypeIndex < 0 || name.empty()) return false;
  // Searches frame by frame for the resource's name. If several groups share one image, the first
  // group in file order is reported.
  for (int32_t g = 0; g < GetNamesCount(GroupTypeIndex); ++g) {
    const int32_t frames = GetGroupCountFrames(GroupTypeIndex, g);
    for (int32_t i = 0; i < frames; ++i) {
      if (GetGroupFrameName(GroupTypeIndex, g, i) == name) {
        GroupIndex = g;
        GroupFrameIndex = i;
        return true;
      }
    }
  }
  return false;
}
