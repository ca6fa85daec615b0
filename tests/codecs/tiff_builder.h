#pragma once
// Hand-made TIFF structures for the tests: a header, data blocks (strips, tiles, tables) and
// directories in either byte order, each value laid out the way the format says (inline when it
// fits, else after its directory). Only what a test writes is there, so a fixture shows its fault.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace pixtest {

struct TTiffTag {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint8_t> Data; // the values in the file's byte order
  // Count as written when it must differ from the data (a count the file cannot hold).
  int64_t CountOverride = -1;
};

class TTiffBuilder {
public:
  explicit TTiffBuilder(bool LittleEndian = true, bool Big = false) : fLE(LittleEndian), fBig(Big) {
    fBytes.assign(fBig ? 16 : 8, 0);
  }

  // ---- Values in the file's byte order ----
  std::vector<uint8_t> U16(std::initializer_list<uint16_t> v) const {
    std::vector<uint8_t> r;
    for (uint16_t x : v)
      Put(r, x, 2);
    return r;
  }
  std::vector<uint8_t> U32(std::initializer_list<uint32_t> v) const {
    std::vector<uint8_t> r;
    for (uint32_t x : v)
      Put(r, x, 4);
    return r;
  }
  std::vector<uint8_t> U64(std::initializer_list<uint64_t> v) const {
    std::vector<uint8_t> r;
    for (uint64_t x : v)
      Put(r, x, 8);
    return r;
  }
  std::vector<uint8_t> Rational(std::initializer_list<std::pair<uint32_t, uint32_t>> v) const {
    std::vector<uint8_t> r;
    for (auto [n, d] : v) {
      Put(r, n, 4);
      Put(r, d, 4);
    }
    return r;
  }

  // ---- Tags ----
  TTiffTag Short(uint16_t Tag, std::initializer_list<uint16_t> v) const {
    return {Tag, 3, uint32_t(v.size()), U16(v)};
  }
  TTiffTag Long(uint16_t Tag, std::initializer_list<uint32_t> v) const {
    return {Tag, 4, uint32_t(v.size()), U32(v)};
  }
  TTiffTag Rat(uint16_t Tag, std::initializer_list<std::pair<uint32_t, uint32_t>> v) const {
    return {Tag, 5, uint32_t(v.size()), Rational(v)};
  }
  TTiffTag Ascii(uint16_t Tag, const std::string& s, bool Nul = true) const {
    std::vector<uint8_t> d(s.begin(), s.end());
    if (Nul) d.push_back(0);
    return {Tag, 2, uint32_t(d.size()), d};
  }
  TTiffTag Bytes(uint16_t Tag, const std::vector<uint8_t>& d, uint16_t Type = 1) const {
    return {Tag, Type, uint32_t(d.size()), d};
  }

  // ---- Layout ----
  // A data block placed after the header (at an even position); returns its offset.
  uint32_t AddBlob(const std::vector<uint8_t>& Data) {
    if (fBytes.size() & 1) fBytes.push_back(0);
    const uint32_t at = uint32_t(fBytes.size());
    fBytes.insert(fBytes.end(), Data.begin(), Data.end());
    return at;
  }
  // A directory; directories chain in the order they are added.
  size_t AddIFD(std::vector<TTiffTag> Tags) {
    fIFDs.push_back({std::move(Tags), -2, false});
    return fIFDs.size() - 1;
  }
  // The next-directory field of IFD: another directory's offset (ToIFD) or a raw value.
  void SetNextToIFD(size_t Ifd, size_t ToIFD) {
    fIFDs[Ifd].Next = int64_t(ToIFD);
    fIFDs[Ifd].NextIsIndex = true;
  }
  void SetNextRaw(size_t Ifd, int64_t Value) {
    fIFDs[Ifd].Next = Value;
    fIFDs[Ifd].NextIsIndex = false;
  }
  // Version word written in the header (42, or 43 for BigTIFF by default).
  void SetVersion(uint16_t V) { fVersion = V; }

  std::vector<uint8_t> Build() {
    std::vector<uint8_t> out = fBytes;
    const int entry = fBig ? 20 : 12, countSize = fBig ? 8 : 2, offSize = fBig ? 8 : 4;
    std::vector<size_t> at(fIFDs.size());
    std::vector<size_t> nextField(fIFDs.size());
    for (size_t i = 0; i < fIFDs.size(); ++i) {
      if (out.size() & 1) out.push_back(0);
      at[i] = out.size();
      const auto& tags = fIFDs[i].Tags;
      std::vector<uint8_t> dir;
      Put(dir, tags.size(), countSize);
      std::vector<uint8_t> data;
      const size_t dataAt = at[i] + size_t(countSize) + tags.size() * entry + size_t(offSize);
      for (const TTiffTag& t : tags) {
        Put(dir, t.Tag, 2);
        Put(dir, t.Type, 2);
        Put(dir, t.CountOverride >= 0 ? uint64_t(t.CountOverride) : t.Count, countSize == 8 ? 8 : 4);
        if (int(t.Data.size()) <= offSize) {
          std::vector<uint8_t> v = t.Data;
          v.resize(size_t(offSize), 0);
          dir.insert(dir.end(), v.begin(), v.end());
        } else {
          if ((dataAt + data.size()) & 1) data.push_back(0);
          Put(dir, dataAt + data.size(), offSize);
          data.insert(data.end(), t.Data.begin(), t.Data.end());
        }
      }
      nextField[i] = out.size() + dir.size();
      Put(dir, 0, offSize);
      out.insert(out.end(), dir.begin(), dir.end());
      out.insert(out.end(), data.begin(), data.end());
    }
    for (size_t i = 0; i < fIFDs.size(); ++i) {
      uint64_t next = 0;
      if (fIFDs[i].Next == -2)
        next = i + 1 < fIFDs.size() ? at[i + 1] : 0;
      else if (fIFDs[i].NextIsIndex)
        next = at[size_t(fIFDs[i].Next)];
      else
        next = uint64_t(fIFDs[i].Next);
      PutAt(out, nextField[i], next, offSize);
    }
    // Header.
    out[0] = out[1] = fLE ? 'I' : 'M';
    PutAt(out, 2, fVersion ? fVersion : (fBig ? 43 : 42), 2);
    if (fBig) {
      PutAt(out, 4, 8, 2);
      PutAt(out, 6, 0, 2);
      PutAt(out, 8, at.empty() ? 0 : at[0], 8);
    } else {
      PutAt(out, 4, at.empty() ? 0 : at[0], 4);
    }
    fOffsets = at;
    return out;
  }
  // Offsets of the directories of the last Build.
  const std::vector<size_t>& IFDOffsets() const { return fOffsets; }

private:
  struct TIFD {
    std::vector<TTiffTag> Tags;
    int64_t Next;
    bool NextIsIndex;
  };
  void Put(std::vector<uint8_t>& r, uint64_t v, int Bytes) const {
    for (int i = 0; i < Bytes; ++i)
      r.push_back(uint8_t(fLE ? v >> (8 * i) : v >> (8 * (Bytes - 1 - i))));
  }
  void PutAt(std::vector<uint8_t>& r, size_t At, uint64_t v, int Bytes) const {
    for (int i = 0; i < Bytes; ++i)
      r[At + size_t(i)] = uint8_t(fLE ? v >> (8 * i) : v >> (8 * (Bytes - 1 - i)));
  }
  bool fLE, fBig;
  uint16_t fVersion = 0;
  std::vector<uint8_t> fBytes;
  std::vector<TIFD> fIFDs;
  std::vector<size_t> fOffsets;
};

} // namespace pixtest
