#include "io/tiff_tags.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "io/io_routines.h"
#include "platform/rtl/endian.h"

namespace {

struct TKnownLayout {
  const char* Signature;
  int32_t Length;
  TIEEXIFMakerNoteBase Base;
  TIEEXIFMakerNoteHeader Header;
  TIEEXIFMakerNoteByteOrder Order;
  int32_t Bypass = 0; // bytes of any value between the signature and the directory
};

// Tried in this order; the first whose signature starts the maker note wins.
const TKnownLayout kLayouts[] = {
    {"SONY CAM \0\0\0", 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"SONY DSC \0\0\0", 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Nikon\0\x02\x10\0\0", 10, iemnTIFFHeader, iemnTIFF, ieboFromTIFFHeader},
    {"QVC\0\0\0", 6, iemnAbsolute, iemnNONE, ieboBigEndian},
    {"EPSON\0\x01\0", 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Nikon\0\x01\0", 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Panasonic\0\0\0", 12, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"FUJIFILM", 8, iemnTIFFHeader, iemnIFDOFFSET, ieboLittleEndian},
    {"LEICA\0\0\0", 8, iemnTIFFHeader, iemnNONE, ieboFromEXIF},
    // Offsets count from the TIFF structure holding the EXIF, as readers of this layout take them.
    {"OLYMP\0\x02\0", 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Nikon\0\x02\x11\0\0", 10, iemnTIFFHeader, iemnTIFF, ieboFromTIFFHeader},
    {"Nikon\0\x02\0\0\0", 10, iemnTIFFHeader, iemnTIFF, ieboFromTIFFHeader},
    {"OLYMP\0\x01\0", 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    // Pentax: the two bytes after "AOC" name a byte order that readers do not follow (the EXIF's is
    // used); they are rewritten to the order the note is written in.
    {"AOC\0MM", 6, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"AOC\0II", 6, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"AOC\0  ", 6, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"SIGMA\0\0\0\x01\0", 10, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"FOVEON\0\0\x01\0", 10, iemnAbsolute, iemnNONE, ieboFromEXIF},
    // A signature, then the directory; its offsets count from the TIFF structure, so the note's
    // entries move with it when it is written elsewhere.
    {"JVC ", 4, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"SANYO\0\x01\0", 8, iemnAbsolute, iemnNONE, ieboFromEXIF},
    {"Ricoh", 5, iemnAbsolute, iemnNONE, ieboFromEXIF, 3},
};

// The Nikon layouts with their own TIFF header point at a preview directory (tag 0x0011) that lies
// inside the note, after the data of the main directory.
constexpr uint16_t kNikonPreviewIFD = 0x0011;
bool HasPreviewDirectory(const TIEEXIFMakerNoteDeviceInfo& Info) {
  return Info.headerType == iemnTIFF && Info.signature.compare(0, 5, "Nikon") == 0;
}

// Sets the order mark of a Pentax "AOC" signature at p to the order the note is written in.
void MarkOrder(uint8_t* p, size_t Length, bool LittleEndian) {
  if (Length >= 6 && std::memcmp(p, "AOC\0", 4) == 0 && (p[4] == p[5]) && (p[4] == 'I' || p[4] == 'M')) {
    p[4] = p[5] = LittleEndian ? 'I' : 'M';
  }
}

constexpr int32_t kMaxEntries = 256;

// Olympus notes point at directories of their own (equipment, camera settings, raw development,
// image processing, focus information) whose entries count from the TIFF structure as the note's
// do: they move with the note.
bool IsOlympusNote(const std::string& Signature) { return Signature.compare(0, 5, "OLYMP") == 0; }

bool IsOlympusSubDirectory(uint16_t Tag, uint16_t Type, int64_t Length) {
  static constexpr uint16_t kTags[] = {0x2010, 0x2020, 0x2030, 0x2031, 0x2040, 0x2050};
  if (std::find(std::begin(kTags), std::end(kTags), Tag) == std::end(kTags)) return false;
  return (Type == ttUndefined && Length > 4) || ((Type == ttLongOffset || Type == ttLong) && Length == 4);
}

// Adds Delta to the out-of-line offsets of the directory that starts Dir (Length bytes).
void MoveDirectoryOffsets(uint8_t* Dir, int64_t Length, bool LittleEndian, int64_t Delta) {
  if (Length < 2) return;
  const int64_t count = IEGet16(Dir, LittleEndian);
  if (count > kMaxEntries || 2 + count * IETIFF_ENTRY_SIZE > Length) return;
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* e = Dir + 2 + i * IETIFF_ENTRY_SIZE;
    const int64_t length = int64_t(IEGet32(e + 4, LittleEndian)) * IETIFFTagTypeSize(IEGet16(e + 2, LittleEndian));
    if (length > 4) IEPut32(e + 8, uint32_t(int64_t(IEGet32(e + 8, LittleEndian)) + Delta), LittleEndian);
  }
}
constexpr int32_t kMaxWrittenLength = 65000;

// Positions some notes hold as a plain LONG value next to the length of the data there (a
// preview), by the start of the note's signature ("" for notes without one: Minolta) and the
// directory holding them (0: the note's own). They count from the TIFF structure, as the offsets
// of these layouts do, so they move with the data.
struct TPlainPosition {
  std::string_view Signature;
  uint16_t Directory;
  uint16_t PositionTag, LengthTag;
};
constexpr TPlainPosition kPlainPositions[] = {
    {"", 0, 0x0088, 0x0089},              // Minolta
    {{"AOC\0", 4}, 0, 0x0004, 0x0003},    // Pentax
    {{"QVC\0", 4}, 0, 0x0004, 0x0003},    // Casio
    {"OLYMP", 0x2020, 0x0101, 0x0102},    // Olympus camera settings
};

const TPlainPosition* FindPlainPosition(std::string_view Signature, uint16_t Directory) {
  for (const TPlainPosition& p : kPlainPositions) {
    const bool match = p.Signature.empty() ? Signature.empty() : Signature.substr(0, p.Signature.size()) == p.Signature;
    if (match && p.Directory == Directory) return &p;
  }
  return nullptr;
}

// The entry of Tag holding one LONG in the directory at Dir (Length bytes, entries in order
// HeadLE), or null.
template <class T> T* FindLongEntry(T* Dir, int64_t Length, bool HeadLE, uint16_t Tag) {
  if (Length < 2) return nullptr;
  const int64_t count = std::min<int64_t>(IEGet16(Dir, HeadLE), kMaxEntries);
  for (int64_t i = 0; i < count && 2 + (i + 1) * IETIFF_ENTRY_SIZE <= Length; ++i) {
    T* e = Dir + 2 + i * IETIFF_ENTRY_SIZE;
    if (IEGet16(e, HeadLE) == Tag && IEGet16(e + 2, HeadLE) == ttLong && IEGet32(e + 4, HeadLE) == 1) return e;
  }
  return nullptr;
}

// The plain position and length of P in the directory at Dir, entries in order HeadLE and values
// in ValueLE (they differ in the compact form); false when it has not both or the length is 0.
template <class T>
bool PlainPair(T* Dir, int64_t Length, bool HeadLE, bool ValueLE, const TPlainPosition* P, T*& Position, T*& Size) {
  if (!P) return false;
  Position = FindLongEntry(Dir, Length, HeadLE, P->PositionTag);
  Size = FindLongEntry(Dir, Length, HeadLE, P->LengthTag);
  return Position && Size && IEGet32(Size + 8, ValueLE) > 0;
}

// Adds Delta to the plain position of P in the directory at Dir when its data lie within
// [Lo, Hi), that is travel with it; else the pair is cleared rather than left pointing at
// something else.
void MovePlainPosition(uint8_t* Dir, int64_t Length, bool LE, const TPlainPosition* P, int64_t Delta, int64_t Lo,
                       int64_t Hi) {
  uint8_t *position = nullptr, *size = nullptr;
  if (!PlainPair(Dir, Length, LE, LE, P, position, size)) return;
  const int64_t at = IEGet32(position + 8, LE), n = IEGet32(size + 8, LE);
  if (at >= Lo && at + n <= Hi) {
    IEPut32(position + 8, uint32_t(at + Delta), LE);
  } else {
    IEPut32(position + 8, 0, LE);
    IEPut32(size + 8, 0, LE);
  }
}

// Reverses the bytes of each value of Count values of Type at p (the other byte order).
void SwapValues(uint8_t* p, int64_t Count, uint16_t Type) {
  const int32_t size = IETIFFTagTypeSize(Type);
  int32_t unit = size;
  if (Type == 5 || Type == 10) unit = 4; // two 32-bit halves
  IESwapUnits(p, Count * size, unit);
}

// The bytes of the compact form's entry i.
constexpr int32_t kEntryAt = 2;

// Where the directory of a maker note starts: after the note's own TIFF header (read into Info),
// at the offset stored after the signature, or right after the signature. HeaderBase receives
// where the offsets of a note with a header count from. -1 when the note is too short for it.
int64_t DirectoryStart(TIEEXIFMakerNoteDeviceInfo& Info, const std::vector<uint8_t>& Block,
                       int64_t& HeaderBase) {
  const int64_t size = int64_t(Block.size());
  const int64_t sigLen = int64_t(Info.signature.size());
  int64_t pos = sigLen + Info.sigbypass;
  if (Info.headerType == iemnTIFF) {
    if (pos + 8 > size) return -1;
    Info.TIFFHeader.Id = IEGetLE16(Block.data() + pos);
    const bool hle = Info.TIFFHeader.Id == IETIFF_II;
    Info.TIFFHeader.Ver = IEGet16(Block.data() + pos + 2, hle);
    Info.TIFFHeader.PosIFD = IEGet32(Block.data() + pos + 4, hle);
    HeaderBase = pos;
    pos += 8;
  } else if (Info.headerType == iemnIFDOFFSET) {
    if (pos + 4 > size) return -1;
    HeaderBase = pos - sigLen;
    pos = int64_t(IEGetLE32(Block.data() + pos)) + Info.sigbypass;
  }
  return pos;
}

// The note's byte order: its layout's, else the EXIF's.
bool NoteLittleEndian(const TIEEXIFMakerNoteDeviceInfo& Info, bool ExifLittleEndian) {
  switch (Info.byteOrder) {
  case ieboFromTIFFHeader:
    return Info.TIFFHeader.Id == IETIFF_II;
  case ieboLittleEndian:
    return true;
  case ieboBigEndian:
    return false;
  default:
    return ExifLittleEndian;
  }
}

// A maker note as read, with what is needed to find the data its entries point at.
struct TNoteSource {
  TStream* Stream;
  const std::vector<uint8_t>& Block; // the note's bytes
  int64_t StreamStart;               // the note's position in the stream
  int64_t TIFFBase;                  // the position of the TIFF structure holding it
  int64_t HeaderBase;                // the note's own TIFF header in the note
  int64_t ExifSegmentPos;
  TIEEXIFMakerNoteBase Base; // what the entries' offsets count from
  bool LittleEndian;
  bool Olympus; // sub-directories are kept counting from their own start
  std::string_view Signature;
};

// The note's entries in the compact form (little endian, the data after the entries) and their
// data.
struct TCompactNote {
  std::vector<uint8_t> Entries, Data;
  int32_t Stored = 0;
  struct TCarried {
    int64_t From, Length; // where the data were read and how many
    size_t At;            // where they are in Data
  };
  std::vector<TCarried> Carried;
  int64_t PlainAt = -1; // where the data of the plain position are
};

// The place in the note of data at offset DataPos, by what the layout's offsets count from.
int64_t PlaceInNote(const TNoteSource& N, int64_t DataPos) {
  switch (N.Base) {
  case iemnAbsolute:
    return DataPos - (N.StreamStart - N.TIFFBase); // the note's own offset in the TIFF structure
  case iemnTIFFHeader:
    return DataPos + N.HeaderBase;
  case iemnEXIFSegment:
    return DataPos - N.ExifSegmentPos;
  }
  return -1;
}

// Appends the Length bytes at offset DataPos to Data and sets Value to where they land in the
// compact form (the data start at DataStart). Data outside the note (a preview after it, say) are
// carried when the structure holds them. False when they cannot be had.
bool CarryData(const TNoteSource& N, int64_t DataPos, int64_t Length, int64_t DataStart,
               std::vector<uint8_t>& Data, uint8_t* Value) {
  const int64_t place = PlaceInNote(N, DataPos);
  const int64_t outside = N.StreamStart + place;
  const uint32_t at = uint32_t(DataStart + int64_t(Data.size()));
  if (place >= 0 && place + Length <= int64_t(N.Block.size())) {
    Data.insert(Data.end(), N.Block.begin() + place, N.Block.begin() + place + Length);
  } else if (outside >= N.TIFFBase && Length <= kMaxWrittenLength && outside + Length <= N.Stream->Size()) {
    std::vector<uint8_t> far(static_cast<size_t>(Length));
    N.Stream->SetPosition(outside);
    far.resize(size_t(std::max<int64_t>(0, N.Stream->Read(far.data(), Length))));
    far.resize(size_t(Length), 0);
    Data.insert(Data.end(), far.begin(), far.end());
  } else {
    return false;
  }
  IEPutLE32(Value, at);
  return true;
}

// The Count entries from Pos on (those the note holds) in the compact form; a value whose data
// cannot be had is dropped (no values). AddTagFunc sees each entry as stored.
TCompactNote CompactEntries(const TNoteSource& N, int64_t Pos, int32_t Count,
                            const TIETagsHandlerAddTagFunc& AddTagFunc) {
  const bool le = N.LittleEndian;
  const int64_t size = int64_t(N.Block.size());
  const int64_t dataStart = kEntryAt + int64_t(Count) * IETIFF_ENTRY_SIZE;
  TCompactNote note;
  note.Entries.assign(size_t(dataStart), 0);
  for (int32_t i = 0; i < Count && Pos + IETIFF_ENTRY_SIZE <= size; ++i, Pos += IETIFF_ENTRY_SIZE) {
    const uint8_t* raw = N.Block.data() + Pos;
    if (AddTagFunc) AddTagFunc(N.StreamStart + Pos, le, raw);
    const uint16_t id = IEGet16(raw, le), type = IEGet16(raw + 2, le);
    uint32_t num = IEGet32(raw + 4, le);
    uint8_t value[4];
    std::memcpy(value, raw + 8, 4);
    const int64_t length = int64_t(num) * IETIFFTagTypeSize(type);
    const size_t carriedAt = note.Data.size();
    const int64_t from = IEGet32(raw + 8, le);
    if (length > 4 && !CarryData(N, from, length, dataStart, note.Data, value)) {
      num = 0;
      std::memset(value, 0, 4);
    } else if (N.Olympus && N.Base == iemnAbsolute && type == ttUndefined && IsOlympusSubDirectory(id, type, length)) {
      // Its offsets then count from its own start; writing puts them where it lands.
      uint8_t* dir = note.Data.data() + carriedAt;
      MoveDirectoryOffsets(dir, length, le, -from);
      MovePlainPosition(dir, length, le, FindPlainPosition(N.Signature, id), -from, from, from + length);
    }
    if (length > 4 && num > 0) note.Carried.push_back({from, length, carriedAt});
    uint8_t* out = note.Entries.data() + kEntryAt + note.Stored * IETIFF_ENTRY_SIZE;
    IEPutLE16(out, id);
    IEPutLE16(out + 2, type);
    IEPutLE32(out + 4, num);
    std::memcpy(out + 8, value, 4);
    ++note.Stored;
  }
  return note;
}

// Entries are packed: the data follow the entries that were read, so fewer entries than Count
// move every data offset down.
void PackEntries(TCompactNote& Note, int32_t Count) {
  const int32_t stored = Note.Stored;
  IEPutLE16(Note.Entries.data(), uint16_t(stored));
  if (stored >= Count) return;
  const int64_t shift = int64_t(Count - stored) * IETIFF_ENTRY_SIZE;
  Note.Entries.resize(size_t(kEntryAt + stored * IETIFF_ENTRY_SIZE));
  for (int32_t i = 0; i < stored; ++i) {
    uint8_t* e = Note.Entries.data() + kEntryAt + i * IETIFF_ENTRY_SIZE;
    const int64_t len = int64_t(IEGetLE32(e + 4)) * IETIFFTagTypeSize(IEGetLE16(e + 2));
    if (len > 4) IEPutLE32(e + 8, uint32_t(int64_t(IEGetLE32(e + 8)) - shift));
  }
}

// The data a plain position of the note's own directory points at join the compact form (shared
// with an entry that carried the same data); the pair is cleared when they cannot be had.
void CarryPlainData(const TNoteSource& N, TCompactNote& Note) {
  uint8_t *position = nullptr, *size = nullptr;
  const TPlainPosition* p = N.Base == iemnAbsolute ? FindPlainPosition(N.Signature, 0) : nullptr;
  const bool le = N.LittleEndian;
  if (!PlainPair(Note.Entries.data(), int64_t(Note.Entries.size()), true, le, p, position, size)) return;
  const int64_t from = IEGet32(position + 8, le), n = IEGet32(size + 8, le);
  const int64_t dataStart = int64_t(Note.Entries.size());
  for (const TCompactNote::TCarried& c : Note.Carried) {
    if (c.From == from && c.Length >= n) {
      Note.PlainAt = dataStart + int64_t(c.At);
      return;
    }
  }
  uint8_t value[4];
  if (CarryData(N, from, n, dataStart, Note.Data, value)) {
    Note.PlainAt = IEGetLE32(value);
  } else {
    IEPut32(position + 8, 0, le);
    IEPut32(size + 8, 0, le);
  }
}

} // namespace

TIEEXIFMakerNoteDeviceInfo IEFindMakerNoteLayout(const uint8_t* Data, int64_t Length) {
  TIEEXIFMakerNoteDeviceInfo info;
  for (const TKnownLayout& l : kLayouts) {
    const int64_t n = std::min<int64_t>(l.Length, Length);
    if (n > 0 && std::memcmp(Data, l.Signature, size_t(n)) == 0) {
      info.signature.assign(l.Signature, size_t(l.Length));
      info.base = l.Base;
      info.headerType = l.Header;
      info.byteOrder = l.Order;
      info.sigbypass = l.Bypass;
      return info;
    }
  }
  return info;
}

bool IEMakerNoteToByteOrder(std::vector<uint8_t>& Note, int64_t NoteOffset, bool FromLE, bool ToLE) {
  if (FromLE == ToLE) return true;
  const TIEEXIFMakerNoteDeviceInfo info = IEFindMakerNoteLayout(Note.data(), int64_t(Note.size()));
  if (info.byteOrder != ieboFromEXIF || info.headerType != iemnNONE) return true;
  const int64_t size = int64_t(Note.size());
  const int64_t pos = int64_t(info.signature.size()) + info.sigbypass;
  if (pos + 2 > size) return false;
  const int32_t count = IEGet16(Note.data() + pos, FromLE);
  if (count > kMaxEntries || pos + 2 + int64_t(count) * IETIFF_ENTRY_SIZE > size) return false;
  std::vector<uint8_t> out(Note);
  std::set<int64_t> swapped; // values shared by two entries turn once
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = Note.data() + pos + 2 + int64_t(i) * IETIFF_ENTRY_SIZE;
    uint8_t* o = out.data() + (e - Note.data());
    const uint16_t tag = IEGet16(e, FromLE), type = IEGet16(e + 2, FromLE);
    const uint32_t num = IEGet32(e + 4, FromLE);
    IEPut16(o, tag, ToLE);
    IEPut16(o + 2, type, ToLE);
    IEPut32(o + 4, num, ToLE);
    const int64_t length = int64_t(num) * IETIFFTagTypeSize(type);
    if (length <= 4) {
      SwapValues(o + 8, num, type);
      continue;
    }
    const uint32_t offset = IEGet32(e + 8, FromLE);
    IEPut32(o + 8, offset, ToLE);
    const int64_t place = info.base == iemnAbsolute ? int64_t(offset) - NoteOffset : int64_t(offset);
    if (place >= 0 && place + length <= size && swapped.insert(place).second) SwapValues(out.data() + place, num, type);
  }
  const int64_t next = pos + 2 + int64_t(count) * IETIFF_ENTRY_SIZE;
  if (next + 4 <= size) IEPut32(out.data() + next, IEGet32(Note.data() + next, FromLE), ToLE);
  IEPut16(out.data() + pos, uint16_t(count), ToLE);
  MarkOrder(out.data(), out.size(), ToLE);
  Note = std::move(out);
  return true;
}

int64_t IEMakerNoteValuesEnd(const std::vector<uint8_t>& Note, int64_t NoteOffset, bool LittleEndian) {
  const int64_t size = int64_t(Note.size());
  const int64_t noteEnd = NoteOffset + size;
  const TIEEXIFMakerNoteDeviceInfo info = IEFindMakerNoteLayout(Note.data(), size);
  if (info.base != iemnAbsolute || info.headerType != iemnNONE) return noteEnd;
  const bool le = info.byteOrder == ieboLittleEndian  ? true
                  : info.byteOrder == ieboBigEndian ? false
                                                    : LittleEndian;
  const int64_t pos = int64_t(info.signature.size()) + info.sigbypass;
  if (pos + 2 > size) return noteEnd;
  const int32_t count = IEGet16(Note.data() + pos, le);
  if (count > kMaxEntries || pos + 2 + int64_t(count) * IETIFF_ENTRY_SIZE > size) return noteEnd;
  int64_t end = noteEnd;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* e = Note.data() + pos + 2 + int64_t(i) * IETIFF_ENTRY_SIZE;
    const int64_t length = int64_t(IEGet32(e + 4, le)) * IETIFFTagTypeSize(IEGet16(e + 2, le));
    if (length > 4 && int64_t(IEGet32(e + 8, le)) >= noteEnd)
      end = std::max(end, int64_t(IEGet32(e + 8, le)) + length);
  }
  // So do the data of a plain position (a preview after the note).
  const uint8_t *position = nullptr, *length = nullptr;
  if (PlainPair(Note.data() + pos, size - pos, le, le, FindPlainPosition(info.signature, 0), position, length) &&
      int64_t(IEGet32(position + 8, le)) >= noteEnd)
    end = std::max(end, int64_t(IEGet32(position + 8, le)) + int64_t(IEGet32(length + 8, le)));
  return end;
}

// ---- TIETagsHandler ----

TIETagsHandler::TIETagsHandler() {
  fIFD.Stream = &fData;
}

TIETagsHandler::~TIETagsHandler() = default;

void TIETagsHandler::Clear() {
  fUnparsedData.clear();
  fEXIFMakerInfo = TIEEXIFMakerNoteDeviceInfo();
  fData.Clear();
  fIFD.Clear();
  fIFD.LittleEndian = true;
  SourceOffset = -1;
  SourceLittleEndian = true;
  fSubDirectory = TSubDirectory();
  fPlainData = -1;
}

void TIETagsHandler::Assign(const TIETagsHandler* Source) {
  if (!Source || Source == this) return;
  fData.Clear();
  TMemoryStream& from = const_cast<TMemoryStream&>(Source->fData);
  if (from.Size() > 0) fData.WriteBuffer(from.Memory(), from.Size());
  fIFD.LittleEndian = Source->fIFD.LittleEndian;
  fUnparsedData = Source->fUnparsedData;
  fEXIFMakerInfo = Source->fEXIFMakerInfo;
  SourceOffset = Source->SourceOffset;
  SourceLittleEndian = Source->SourceLittleEndian;
  fSubDirectory = Source->fSubDirectory;
  fPlainData = Source->fPlainData;
  Update();
}

void TIETagsHandler::ReadFromStreamUnparse(TStream* Stream, int32_t Size) {
  Clear();
  if (Size <= 0) return;
  const int64_t left = Stream->Size() - Stream->Position();
  std::vector<uint8_t> raw(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(Size, left))));
  if (!raw.empty()) raw.resize(size_t(Stream->Read(raw.data(), int64_t(raw.size()))));
  fUnparsedData = std::move(raw);
}

bool TIETagsHandler::ReadFromStream(TStream* Stream, int32_t Size, bool LittleEndian, int64_t ExifSegmentPos,
                                    bool ClearOnFail, const TIETagsHandlerAddTagFunc& AddTagFunc,
                                    int64_t TIFFBase) {
  Clear();
  if (Size < 2 || !Stream) return false;
  const int64_t streamStart = Stream->Position();
  const int64_t left = Stream->Size() - streamStart;
  if (left < Size) {
    // A maker note cut by the end of the stream keeps what there is.
    if (left < 2) {
      if (ClearOnFail) Clear();
      return false;
    }
    Size = int32_t(left);
  }
  std::vector<uint8_t> block(static_cast<size_t>(Size));
  block.resize(size_t(std::max<int64_t>(0, Stream->Read(block.data(), Size))));
  Size = int32_t(block.size());
  fUnparsedData = block;
  fEXIFMakerInfo = IEFindMakerNoteLayout(block.data(), Size);
  TIEEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;

  auto fail = [&]() {
    fData.Clear();
    fIFD.Clear();
    if (ClearOnFail) Clear();
    return false;
  };

  int64_t headerBase = 0;
  int64_t pos = DirectoryStart(info, block, headerBase);
  if (pos < 0 || pos >= Size) return fail();
  const bool le = NoteLittleEndian(info, LittleEndian);
  fIFD.LittleEndian = le;
  if (pos + 2 > Size) return fail();
  const int32_t count = IEGet16(block.data() + pos, le);
  pos += 2;
  if (count > kMaxEntries || int64_t(count) * IETIFF_ENTRY_SIZE > Size) return fail();

  const TNoteSource source{Stream,         block,     streamStart, TIFFBase,
                           headerBase,     ExifSegmentPos, info.base, le,
                           IsOlympusNote(info.signature), info.signature};
  TCompactNote note;
  try {
    note = CompactEntries(source, pos, count, AddTagFunc);
    PackEntries(note, count);
    CarryPlainData(source, note);
  } catch (...) {
    return fail();
  }
  fData.Clear();
  fData.WriteBuffer(note.Entries.data(), int64_t(note.Entries.size()));
  if (!note.Data.empty()) fData.WriteBuffer(note.Data.data(), int64_t(note.Data.size()));
  fPlainData = note.PlainAt;
  Update();
  Stream->SetPosition(streamStart + Size);
  if (HasPreviewDirectory(info)) KeepPreviewDirectory(block, headerBase, le);
  return true;
}

// The preview directory is kept whole, from its start to the note's end, with its own offsets.
void TIETagsHandler::KeepPreviewDirectory(const std::vector<uint8_t>& Block, int64_t HeaderBase,
                                          bool LittleEndian) {
  const int32_t t = fIFD.FindTAG(kNikonPreviewIFD);
  if (t < 0) return;
  const auto& entry = fIFD.Entry(t);
  if (!entry.Inline || entry.DataNum != 1 || (entry.DataType != ttLong && entry.DataType != 13)) return;
  const uint32_t offset = IEGet32(entry.Raw, LittleEndian);
  const int64_t place = int64_t(offset) + HeaderBase;
  if (place >= HeaderBase + 8 && place + 2 <= int64_t(Block.size())) {
    fSubDirectory.Tag = kNikonPreviewIFD;
    fSubDirectory.Offset = offset;
    fSubDirectory.Bytes.assign(Block.begin() + place, Block.end());
  }
}

void TIETagsHandler::Update() {
  if (fData.Size() < 2) return;
  const auto* p = static_cast<const uint8_t*>(fData.Memory());
  const int64_t size = fData.Size();
  const int32_t count = IEGetLE16(p);
  std::vector<TIETIFFEntry> list;
  for (int32_t i = 0; i < count && kEntryAt + int64_t(i + 1) * IETIFF_ENTRY_SIZE <= size; ++i) {
    const uint8_t* e = p + kEntryAt + i * IETIFF_ENTRY_SIZE;
    TIETIFFEntry t;
    t.IdTag = IEGetLE16(e);
    t.DataType = IEGetLE16(e + 2);
    t.DataNum = IEGetLE32(e + 4);
    t.Inline = t.DataNum * IETIFFTagTypeSize(t.DataType) <= 4;
    std::memcpy(t.Raw, e + 8, 4);
    t.DataPos = IEGetLE32(e + 8);
    list.push_back(t);
  }
  fIFD.Stream = &fData;
  fIFD.StreamBase = 0;
  fIFD.IsBigTIFF = false;
  fIFD.DataPosSize = 4;
  fIFD.SetEntries(std::move(list));
}

int32_t TIETagsHandler::WriteToStream(TStream* Stream, int64_t ExifSegmentPos) {
  const TIEEXIFMakerNoteDeviceInfo& info = fEXIFMakerInfo;
  const int64_t start = Stream->Position();
  bool outLE = true;
  if (info.headerType == iemnTIFF)
    outLE = info.TIFFHeader.Id == IETIFF_II;
  else if (info.byteOrder == ieboBigEndian)
    outLE = false;
  const bool inLE = fIFD.LittleEndian;
  const bool swap = outLE != inLE;

  std::vector<uint8_t> out(info.signature.begin(), info.signature.end());
  MarkOrder(out.data(), out.size(), outLE);
  out.resize(out.size() + size_t(info.sigbypass), 0);
  const int64_t sigLen = int64_t(info.signature.size());
  int64_t headerBase = 0;
  if (info.headerType == iemnTIFF) {
    headerBase = int64_t(out.size());
    uint8_t h[8];
    IEPutLE16(h, info.TIFFHeader.Id);
    IEPut16(h + 2, info.TIFFHeader.Ver, outLE);
    IEPut32(h + 4, info.base == iemnTIFFHeader ? 8 : info.TIFFHeader.PosIFD, outLE);
    out.insert(out.end(), h, h + 8);
  } else if (info.headerType == iemnIFDOFFSET) {
    uint8_t h[4];
    IEPutLE32(h, uint32_t(sigLen + 4));
    out.insert(out.end(), h, h + 4);
  }

  const int32_t count = fIFD.NumTags();
  const auto* src = static_cast<const uint8_t*>(fData.Memory());
  const int64_t srcSize = fData.Size();
  uint8_t c[2];
  IEPut16(c, uint16_t(count), outLE);
  out.insert(out.end(), c, c + 2);
  const size_t entriesAt = out.size();
  out.resize(entriesAt + size_t(count) * IETIFF_ENTRY_SIZE + 4, 0); // entries and a 0 next field
  std::map<int64_t, int64_t> placed; // data in the compact form to their position once written
  for (int32_t i = 0; i < count; ++i) {
    const TIETIFFEntry& e = fIFD.Entry(i);
    uint8_t* ent = out.data() + entriesAt + size_t(i) * IETIFF_ENTRY_SIZE;
    IEPut16(ent, e.IdTag, outLE);
    IEPut16(ent + 2, e.DataType, outLE);
    IEPut32(ent + 4, uint32_t(e.DataNum), outLE);
    const int64_t length = e.DataNum * IETIFFTagTypeSize(e.DataType);
    if (length <= 4) {
      uint8_t v[4];
      std::memcpy(v, e.Raw, 4);
      if (swap) SwapValues(v, e.DataNum, e.DataType);
      std::memcpy(ent + 8, v, 4);
      continue;
    }
    // Out-of-line data start at even positions relative to the stream.
    if ((start + int64_t(out.size())) & 1) out.push_back(0);
    const int64_t at = int64_t(out.size());
    if (e.DataPos >= 0 && e.DataPos + length <= srcSize) {
      out.insert(out.end(), src + e.DataPos, src + e.DataPos + length);
      if (swap) SwapValues(out.data() + at, e.DataNum, e.DataType);
    }
    int64_t pos = start + at;
    switch (info.base) {
    case iemnAbsolute:
      if (IsOlympusNote(info.signature) && e.DataType == ttUndefined && IsOlympusSubDirectory(e.IdTag, e.DataType, length)) {
        MoveDirectoryOffsets(out.data() + at, length, inLE, pos);
        MovePlainPosition(out.data() + at, length, inLE, FindPlainPosition(info.signature, e.IdTag), pos, 0, length);
      }
      placed.emplace(e.DataPos, pos);
      break;
    case iemnTIFFHeader:
      // The same origin reading counted from.
      pos = at - headerBase;
      if (info.headerType == iemnIFDOFFSET) pos = at;
      break;
    case iemnEXIFSegment:
      pos = at + ExifSegmentPos;
      break;
    }
    ent = out.data() + entriesAt + size_t(i) * IETIFF_ENTRY_SIZE;
    IEPut32(ent + 8, uint32_t(pos), outLE);
  }
  if (info.base == iemnAbsolute) PlacePlainData(out, entriesAt, start, placed, outLE);
  PlaceSubDirectory(out, entriesAt, headerBase, outLE);
  if (out.size() & 1) out.push_back(0);
  if (int64_t(out.size()) > kMaxWrittenLength) return 0;
  Stream->WriteBuffer(out.data(), int64_t(out.size()));
  return int32_t(out.size());
}

// The data of a plain position of the note's own directory are written after the entries' (or
// shared with an entry's, as read), the position pointing at them.
void TIETagsHandler::PlacePlainData(std::vector<uint8_t>& Out, size_t EntriesAt, int64_t Start,
                                    const std::map<int64_t, int64_t>& Placed, bool LittleEndian) {
  const bool le = LittleEndian;
  const TPlainPosition* p = FindPlainPosition(fEXIFMakerInfo.signature, 0);
  if (!p) return;
  const int32_t pt = fIFD.FindTAG(p->PositionTag), lt = fIFD.FindTAG(p->LengthTag);
  if (pt < 0 || lt < 0) return;
  uint8_t* position = Out.data() + EntriesAt + size_t(pt) * IETIFF_ENTRY_SIZE;
  uint8_t* size = Out.data() + EntriesAt + size_t(lt) * IETIFF_ENTRY_SIZE;
  if (IEGet16(position + 2, le) != ttLong || IEGet32(position + 4, le) != 1 || IEGet16(size + 2, le) != ttLong ||
      IEGet32(size + 4, le) != 1)
    return;
  const int64_t from = fPlainData;
  const int64_t n = IEGet32(size + 8, le);
  const auto* src = static_cast<const uint8_t*>(fData.Memory());
  int64_t at = 0;
  if (const auto it = Placed.find(from); n > 0 && it != Placed.end()) {
    at = it->second;
  } else if (n > 0 && from >= 0 && from + n <= fData.Size()) {
    if ((Start + int64_t(Out.size())) & 1) Out.push_back(0);
    at = Start + int64_t(Out.size());
    Out.insert(Out.end(), src + from, src + from + n);
    position = Out.data() + EntriesAt + size_t(pt) * IETIFF_ENTRY_SIZE;
    size = Out.data() + EntriesAt + size_t(lt) * IETIFF_ENTRY_SIZE;
  }
  IEPut32(position + 8, uint32_t(at), le);
  if (at == 0) IEPut32(size + 8, 0, le);
}

void TIETagsHandler::PlaceSubDirectory(std::vector<uint8_t>& Out, size_t EntriesAt, int64_t HeaderBase,
                                       bool LittleEndian) const {
  const TSubDirectory& d = fSubDirectory;
  const int32_t t = d.Bytes.empty() || fEXIFMakerInfo.headerType != iemnTIFF ? -1 : fIFD.FindTAG(d.Tag);
  if (t < 0) return;
  // At its old offset when the rebuilt note leaves room, so that every offset in it stays true.
  int64_t at = int64_t(Out.size()) - HeaderBase;
  if (at <= int64_t(d.Offset)) {
    Out.resize(size_t(HeaderBase + d.Offset), 0);
    at = d.Offset;
  } else if (at & 1) {
    Out.push_back(0);
    ++at;
  }
  const size_t start = Out.size();
  Out.insert(Out.end(), d.Bytes.begin(), d.Bytes.end());
  IEPut32(Out.data() + EntriesAt + size_t(t) * IETIFF_ENTRY_SIZE + 8, uint32_t(at), LittleEndian);
  const int64_t delta = at - int64_t(d.Offset);
  if (delta == 0) return;
  // Moved: its out-of-line offsets and the preview image's offset follow.
  uint8_t* p = Out.data() + start;
  const size_t size = d.Bytes.size();
  const int32_t n = IEGet16(p, LittleEndian);
  for (int32_t i = 0; i < n && 2 + size_t(i + 1) * IETIFF_ENTRY_SIZE <= size; ++i) {
    uint8_t* e = p + 2 + size_t(i) * IETIFF_ENTRY_SIZE;
    const uint16_t tag = IEGet16(e, LittleEndian), type = IEGet16(e + 2, LittleEndian);
    const int64_t length = int64_t(IEGet32(e + 4, LittleEndian)) * IETIFFTagTypeSize(type);
    if (length > 4 || tag == IETAG_JPEGInterchangeFormat)
      IEPut32(e + 8, uint32_t(int64_t(IEGet32(e + 8, LittleEndian)) + delta), LittleEndian);
  }
}

int64_t TIETagsHandler::TagLength(uint16_t Tag) const {
  const int32_t t = fIFD.FindTAG(Tag);
  return t < 0 ? 0 : fIFD.GetDataLengthInBytes(t);
}

uint16_t TIETagsHandler::GetDataType(uint16_t Tag) const {
  return fIFD.GetDataType(fIFD.FindTAG(Tag));
}

// ---- TIETagsHandlerRelocator ----

TIETagsHandlerRelocator::TIETagsHandlerRelocator(TStream* Stream_, int64_t Position_, int64_t Offset_,
                                                 bool LittleEndian_, int64_t StreamBase_)
    : Stream(Stream_), Position(Position_), Offset(Offset_), LittleEndian(LittleEndian_),
      StreamBase(StreamBase_), TagsHandler(std::make_unique<TIETagsHandler>()) {}

void TIETagsHandlerRelocator::Relocate() {
  Stream->SetPosition(Position);
  const int64_t size = std::min<int64_t>(Stream->Size() - Position, INT32_MAX);
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> changes;
  std::vector<std::pair<int64_t, uint16_t>> subDirectories; // where they lie once moved, their tag
  bool noteLE = LittleEndian;
  uint8_t head[16] = {};
  const int64_t got = Stream->Read(head, std::min<int64_t>(size, sizeof head));
  Stream->SetPosition(Position);
  const std::string signature = IEFindMakerNoteLayout(head, got).signature;
  const bool olympus = IsOlympusNote(signature);
  const TPlainPosition* plain = FindPlainPosition(signature, 0);
  // Where the note lay, as its offsets count: data from there on travel with it.
  const int64_t noteStart = Position - StreamBase - Offset;
  TagsHandler->ReadFromStream(
      Stream, int32_t(size), LittleEndian, 0, true, [&](int64_t tagPosition, bool le, const uint8_t* tag) {
        noteLE = le;
        const uint16_t id = IEGet16(tag, le), type = IEGet16(tag + 2, le);
        const int64_t length = int64_t(IEGet32(tag + 4, le)) * IETIFFTagTypeSize(type);
        const bool pointer = olympus && IsOlympusSubDirectory(id, type, length);
        const bool position = plain && id == plain->PositionTag && type == ttLong && length == 4 &&
                              int64_t(IEGet32(tag + 8, le)) >= noteStart;
        if (length <= 4 && !pointer && !position) return;
        std::vector<uint8_t> e(tag, tag + IETIFF_ENTRY_SIZE);
        const int64_t moved = int64_t(IEGet32(tag + 8, le)) + Offset;
        IEPut32(e.data() + 8, uint32_t(moved), le);
        changes.emplace_back(tagPosition, std::move(e));
        if (pointer) subDirectories.emplace_back(StreamBase + moved, id);
      });
  // Offsets counted from the maker note's own header or from the EXIF segment do not move with it.
  const TIEEXIFMakerNoteDeviceInfo& info = TagsHandler->EXIFMakerInfo();
  if (info.base != iemnAbsolute) return;
  for (const auto& [pos, bytes] : changes) {
    Stream->SetPosition(pos);
    Stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
  for (const auto& [at, tag] : subDirectories)
    RelocateSubDirectory(at, signature, tag, noteLE);
}

void TIETagsHandlerRelocator::RelocateSubDirectory(int64_t At, const std::string& Signature, uint16_t Tag,
                                                   bool LE) {
  // A directory inside the written note (from Position on).
  const int64_t end = Stream->Size();
  if (At < Position || At + 2 > end) return;
  std::vector<uint8_t> dir(size_t(std::min<int64_t>(end - At, 2 + int64_t(kMaxEntries) * IETIFF_ENTRY_SIZE)));
  Stream->SetPosition(At);
  if (Stream->Read(dir.data(), int64_t(dir.size())) != int64_t(dir.size())) return;
  MoveDirectoryOffsets(dir.data(), int64_t(dir.size()), LE, Offset);
  // Its plain position (an Olympus preview's) moves too when the data lay in the note.
  const int64_t noteStart = Position - StreamBase - Offset;
  MovePlainPosition(dir.data(), int64_t(dir.size()), LE, FindPlainPosition(Signature, Tag), Offset, noteStart,
                    INT64_MAX);
  Stream->SetPosition(At);
  Stream->WriteBuffer(dir.data(), int64_t(dir.size()));
}

// ---- TIETIFTagsReader ----

std::unique_ptr<TIETIFTagsReader> TIETIFTagsReader::CreateFromFile(const std::string& FileName,
                                                                   int32_t ImageIndex) {
  auto file = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  auto r = CreateFromStream(file.get(), ImageIndex);
  r->fFileStream = std::move(file);
  return r;
}

std::unique_ptr<TIETIFTagsReader> TIETIFTagsReader::CreateFromStream(TStream* Stream, int32_t ImageIndex) {
  std::unique_ptr<TIETIFTagsReader> r(new TIETIFTagsReader());
  r->fStream = Stream;
  if (!OpenTIFFIFD(Stream, r->fNumi, ImageIndex, &r->fIFD)) r->fIFD.Clear();
  return r;
}

std::unique_ptr<TIETIFTagsReader> TIETIFTagsReader::CreateFromIFD(TIETIFTagsReader* tagReader,
                                                                  uint16_t IFDTag) {
  std::unique_ptr<TIETIFTagsReader> r(new TIETIFTagsReader());
  r->fStream = tagReader->fStream;
  r->fIFD.Stream = tagReader->fStream;
  r->fIFD.LittleEndian = tagReader->fIFD.LittleEndian;
  const int64_t offset = tagReader->GetInteger(IFDTag);
  int32_t count = 0;
  if (offset > 0) r->fIFD.ReadIFD(0, offset, count);
  r->fNumi = count;
  return r;
}

int64_t TIETIFTagsReader::TagLength(uint16_t Tag) const {
  const int32_t t = fIFD.FindTAG(Tag);
  return t < 0 ? 0 : fIFD.GetDataLengthInBytes(t);
}
