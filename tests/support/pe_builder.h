/*
 * Builds a resource tree and a small PE image around it as plain byte vectors. A test describes
 * types, names and languages with keys, BuildResources turns them into section bytes, and BuildPE
 * puts those bytes behind the headers. The two agree only when BuildResources is given kRsrcRva,
 * because data entries hold RVAs while directory and string offsets count from the section's
 * start. The result also carries the file offsets of the main header fields, so they can be found
 * again and altered.
 */
#pragma once
// A small builder of PE files with a resource section, written from the format's layout, for the
// tests that read program resources.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace pebuild {

using Bytes = std::vector<uint8_t>;

// Either name or id counts, as named says. strOff is relative to the section's start and means
// nothing for an identifier.
struct Key {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;
  uint32_t strOff = 0; // filled by the builder
};
inline Key Id(uint16_t id) {
  return {false, id, {}, 0};
}
inline Key Name(std::u16string n) {
  return {true, 0, std::move(n), 0};
}

struct Lang {
  uint16_t id;
  Bytes data;
};
struct ResName {
  Key key;
  std::vector<Lang> langs;
};
struct ResType {
  Key key;
  std::vector<ResName> names;
};

// Grows the buffer with zeros when the write ends past it, and keeps only the low 16 bits of v.
inline void Put16(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
// Unlike the Put functions this needs all four bytes to be there already.
inline uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}
// Rounds v up to a multiple of a, which must not be zero: with a = 8, 13 gives 16 and 16 stays 16.
inline uint32_t Align(uint32_t v, uint32_t a) {
  return (v + a - 1) / a * a;
}

// The resource section: directories first (root, type level, name level), then data entries,
// then name strings, then the data. Named entries precede identifiers, as the format requires.
inline Bytes BuildResources(std::vector<ResType> types, uint32_t sectionRva) {
  // The partition is stable and nothing is sorted, so within each group the entries keep the
  // caller's order.
  auto namedFirst = [](auto& v) {
    std::stable_partition(v.begin(), v.end(), [](auto& e) { return e.key.named; });
  };
  namedFirst(types);
  for (auto& t : types)
    namedFirst(t.names);

  // All offsets are fixed before anything is written, since directories point forward. With one
  // type, one name and one language the type's directory is at 24, the name's at 48, the data
  // entry at 72, and strings start at 88.
  uint32_t off = 16 + 8 * uint32_t(types.size());
  std::vector<uint32_t> typeDir;
  for (auto& t : types) {
    typeDir.push_back(off);
    off += 16 + 8 * uint32_t(t.names.size());
  }
  std::vector<std::vector<uint32_t>> nameDir(types.size()), entry(types.size());
  for (size_t i = 0; i < types.size(); ++i)
    for (auto& n : types[i].names) {
      nameDir[i].push_back(off);
      off += 16 + 8 * uint32_t(n.langs.size());
    }
  for (size_t i = 0; i < types.size(); ++i)
    for (auto& n : types[i].names)
      for (size_t k = 0; k < n.langs.size(); ++k) {
        entry[i].push_back(off);
        off += 16;
      }
  // A string takes a 16-bit length and its UTF-16 units without a terminator: three units need 8
  // bytes.
  auto placeString = [&](Key& k) {
    if (!k.named) return;
    k.strOff = off;
    off += 2 + 2 * uint32_t(k.name.size());
  };
  for (auto& t : types) {
    placeString(t.key);
    for (auto& n : t.names)
      placeString(n.key);
  }
  off = Align(off, 8);

  Bytes b(off, 0);
  // The high bit marks an offset to a name string; in an entry's second field it marks a
  // subdirectory.
  auto keyField = [](const Key& k) { return k.named ? (0x80000000u | k.strOff) : k.id; };
  auto writeDir = [&](uint32_t at, const auto& items) {
    uint32_t named = 0;
    for (auto& it : items)
      named += it.key.named ? 1 : 0;
    Put16(b, at + 12, named);
    Put16(b, at + 14, uint32_t(items.size()) - named);
  };
  auto writeString = [&](const Key& k) {
    if (!k.named) return;
    Put16(b, k.strOff, uint32_t(k.name.size()));
    for (size_t c = 0; c < k.name.size(); ++c)
      Put16(b, k.strOff + 2 + 2 * c, k.name[c]);
  };
  writeDir(0, types);
  for (size_t i = 0; i < types.size(); ++i) {
    Put32(b, 16 + 8 * i, keyField(types[i].key));
    Put32(b, 16 + 8 * i + 4, 0x80000000u | typeDir[i]);
    writeDir(typeDir[i], types[i].names);
    writeString(types[i].key);
    // Runs on across the names of a type, because entry[i] is one flat list in that same order.
    size_t e = 0;
    for (size_t j = 0; j < types[i].names.size(); ++j) {
      const auto& n = types[i].names[j];
      Put32(b, typeDir[i] + 16 + 8 * j, keyField(n.key));
      Put32(b, typeDir[i] + 16 + 8 * j + 4, 0x80000000u | nameDir[i][j]);
      writeString(n.key);
      Put16(b, nameDir[i][j] + 12, 0);
      Put16(b, nameDir[i][j] + 14, uint32_t(n.langs.size()));
      for (size_t k = 0; k < n.langs.size(); ++k, ++e) {
        Put32(b, nameDir[i][j] + 16 + 8 * k, n.langs[k].id);
        Put32(b, nameDir[i][j] + 16 + 8 * k + 4, entry[i][e]);
        // The size is a multiple of 8 here, so each block starts aligned; the entry below records
        // the unpadded length.
        const uint32_t dataAt = uint32_t(b.size());
        b.insert(b.end(), n.langs[k].data.begin(), n.langs[k].data.end());
        b.resize(Align(uint32_t(b.size()), 8));
        Put32(b, entry[i][e], sectionRva + dataAt);
        Put32(b, entry[i][e] + 4, uint32_t(n.langs[k].data.size()));
      }
    }
  }
  return b;
}

inline constexpr uint32_t kPeOffset = 0x80;
inline constexpr uint32_t kRsrcRva = 0x1000;
inline constexpr uint32_t kRsrcFileOffset = 0x200;
// Leaves 0x7000 bytes of address space for the resource section before the two would overlap.
inline constexpr uint32_t kExtraRva = 0x8000;

struct PE {
  Bytes file;
  uint32_t optOffset = 0, resDirEntry = 0, sectionTable = 0;
  uint32_t rsrcSize = 0;
  uint32_t extraFileOffset = 0;
};

// A DLL image with a ".rsrc" section and, when `extra` is not empty, a ".data" section after it.
inline PE BuildPE(const Bytes& rsrc, bool pe32plus, const Bytes& extra = {}) {
  PE pe;
  const uint32_t optSize = pe32plus ? 240 : 224;
  const uint32_t sections = extra.empty() ? 1 : 2;
  Bytes& f = pe.file;
  f.assign(kRsrcFileOffset, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 0x3C, kPeOffset);
  f[kPeOffset] = 'P';
  f[kPeOffset + 1] = 'E';
  Put16(f, kPeOffset + 4, pe32plus ? 0x8664 : 0x14C);
  Put16(f, kPeOffset + 6, sections);
  Put16(f, kPeOffset + 20, optSize);
  Put16(f, kPeOffset + 22, 0x2102);
  pe.optOffset = kPeOffset + 24;
  Put16(f, pe.optOffset, pe32plus ? 0x20B : 0x10B);
  Put32(f, pe.optOffset + (pe32plus ? 108 : 92), 16);
  // Data directories take 8 bytes each, so 16 skips two and reaches the resource one.
  pe.resDirEntry = pe.optOffset + (pe32plus ? 112 : 96) + 16;
  Put32(f, pe.resDirEntry, kRsrcRva);
  Put32(f, pe.resDirEntry + 4, uint32_t(rsrc.size()));
  pe.sectionTable = pe.optOffset + optSize;
  auto section = [&](uint32_t i, const char* name, uint32_t rva, uint32_t size, uint32_t fileOff) {
    const uint32_t at = pe.sectionTable + 40 * i;
    // Copies no terminator; a name may have at most 8 characters, the width of the field.
    std::copy(name, name + std::char_traits<char>::length(name), f.begin() + at);
    Put32(f, at + 8, size);
    Put32(f, at + 12, rva);
    Put32(f, at + 16, Align(size, 0x200));
    Put32(f, at + 20, fileOff);
    Put32(f, at + 36, 0x40000040);
  };
  section(0, ".rsrc", kRsrcRva, uint32_t(rsrc.size()), kRsrcFileOffset);
  // The headers fit below kRsrcFileOffset, so the file still ends exactly there and the section
  // lands at its declared offset.
  f.insert(f.end(), rsrc.begin(), rsrc.end());
  f.resize(kRsrcFileOffset + Align(uint32_t(rsrc.size()), 0x200));
  pe.rsrcSize = uint32_t(rsrc.size());
  if (!extra.empty()) {
    pe.extraFileOffset = uint32_t(f.size());
    section(1, ".data", kExtraRva, uint32_t(extra.size()), pe.extraFileOffset);
    f.insert(f.end(), extra.begin(), extra.end());
    f.resize(pe.extraFileOffset + Align(uint32_t(extra.size()), 0x200));
  }
  return pe;
}

} // namespace pebuild
