#include "io/tiff_tags.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "io/io_routines.h"
#include "platform/rtl/endian.h"

namespace {

struct TKnownLayout {
  const char* Signature;
  int32_t Length;
  TIEEXIFMakerNoteBase Base;
  TIEEXIFMakerNoteHeader Header;
  TIEEXIFMakerNoteByteOrder Order;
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
constexpr int32_t kMaxWrittenLength = 65000;

// Reverses the bytes of each value of Count values of Type at p (the other byte order).
void SwapValues(uint8_t* p, int64_t Count, uint16_t Type) {
  const int32_t size = IETIFFTagTypeSize(Type);
  int32_t unit = size;
  if (Type == 5 || Type == 10) unit = 4; // two 32-bit halves
  IESwapUnits(p, Count * size, unit);
}

// The bytes of the compact form's entry i.
constexpr int32_t kEntryAt = 2;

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
  // The maker note's own offset in the TIFF structure.
  const int64_t start = streamStart - TIFFBase;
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

  const int64_t sigLen = int64_t(info.signature.size());
  int64_t pos = sigLen + info.sigbypass;
  int64_t headerBase = 0;
  if (info.headerType == iemnTIFF) {
    if (pos + 8 > Size) return fail();
    info.TIFFHeader.Id = IEGetLE16(block.data() + pos);
    const bool hle = info.TIFFHeader.Id == IETIFF_II;
    info.TIFFHeader.Ver = IEGet16(block.data() + pos + 2, hle);
    info.TIFFHeader.PosIFD = IEGet32(block.data() + pos + 4, hle);
    headerBase = pos;
    pos += 8;
  } else if (info.headerType == iemnIFDOFFSET) {
    if (pos + 4 > Size) return fail();
    headerBase = pos - sigLen;
    pos = int64_t(IEGetLE32(block.data() + pos)) + info.sigbypass;
  }
  if (pos < 0 || pos >= Size) return fail();

  bool le = LittleEndian;
  switch (info.byteOrder) {
  case ieboFromTIFFHeader:
    le = info.TIFFHeader.Id == IETIFF_II;
    break;
  case ieboLittleEndian:
    le = true;
    break;
  case ieboBigEndian:
    le = false;
    break;
  default:
    break;
  }
  fIFD.LittleEndian = le;

  if (pos + 2 > Size) return fail();
  const int32_t count = IEGet16(block.data() + pos, le);
  pos += 2;
  if (count > kMaxEntries || int64_t(count) * IETIFF_ENTRY_SIZE > Size) return fail();

  std::vector<uint8_t> entries(size_t(kEntryAt + count * IETIFF_ENTRY_SIZE), 0);
  std::vector<uint8_t> data;
  const int64_t dataStart = kEntryAt + int64_t(count) * IETIFF_ENTRY_SIZE;
  int32_t stored = 0;
  try {
    for (int32_t i = 0; i < count && pos + IETIFF_ENTRY_SIZE <= Size; ++i, pos += IETIFF_ENTRY_SIZE) {
      const uint8_t* raw = block.data() + pos;
      if (AddTagFunc) AddTagFunc(streamStart + pos, le, raw);
      const uint16_t id = IEGet16(raw, le), type = IEGet16(raw + 2, le);
      uint32_t num = IEGet32(raw + 4, le);
      uint8_t value[4];
      std::memcpy(value, raw + 8, 4);
      const int64_t length = int64_t(num) * IETIFFTagTypeSize(type);
      if (length > 4) {
        const int64_t dataPos = IEGet32(raw + 8, le);
        int64_t place = -1;
        switch (info.base) {
        case iemnAbsolute:
          place = dataPos - start;
          break;
        case iemnTIFFHeader:
          place = dataPos + headerBase;
          break;
        case iemnEXIFSegment:
          place = dataPos - ExifSegmentPos;
          break;
        }
        // Data outside the note (a preview after it, say) are carried when the structure holds them.
        const int64_t outside = streamStart + place;
        if (place >= 0 && place + length <= Size) {
          const uint32_t at = uint32_t(dataStart + int64_t(data.size()));
          data.insert(data.end(), block.begin() + place, block.begin() + place + length);
          IEPutLE32(value, at);
        } else if (outside >= TIFFBase && length <= kMaxWrittenLength && outside + length <= Stream->Size()) {
          const uint32_t at = uint32_t(dataStart + int64_t(data.size()));
          std::vector<uint8_t> far(static_cast<size_t>(length));
          Stream->SetPosition(outside);
          far.resize(size_t(std::max<int64_t>(0, Stream->Read(far.data(), length))));
          far.resize(size_t(length), 0);
          data.insert(data.end(), far.begin(), far.end());
          IEPutLE32(value, at);
        } else {
          num = 0;
          std::memset(value, 0, 4);
        }
      }
      uint8_t* out = entries.data() + kEntryAt + stored * IETIFF_ENTRY_SIZE;
      IEPutLE16(out, id);
      IEPutLE16(out + 2, type);
      IEPutLE32(out + 4, num);
      std::memcpy(out + 8, value, 4);
      ++stored;
    }
  } catch (...) {
    return fail();
  }
  // Entries are packed: the data follow the entries that were read.
  IEPutLE16(entries.data(), uint16_t(stored));
  if (stored < count) {
    const int64_t shift = int64_t(count - stored) * IETIFF_ENTRY_SIZE;
    entries.resize(size_t(kEntryAt + stored * IETIFF_ENTRY_SIZE));
    for (int32_t i = 0; i < stored; ++i) {
      uint8_t* e = entries.data() + kEntryAt + i * IETIFF_ENTRY_SIZE;
      const int64_t len = int64_t(IEGetLE32(e + 4)) * IETIFFTagTypeSize(IEGetLE16(e + 2));
      if (len > 4) IEPutLE32(e + 8, uint32_t(int64_t(IEGetLE32(e + 8)) - shift));
    }
  }
  fData.Clear();
  fData.WriteBuffer(entries.data(), int64_t(entries.size()));
  if (!data.empty()) fData.WriteBuffer(data.data(), int64_t(data.size()));
  Update();
  Stream->SetPosition(streamStart + Size);
  // The preview directory is kept whole, from its start to the note's end, with its own offsets.
  if (HasPreviewDirectory(info)) {
    const int32_t t = fIFD.FindTAG(kNikonPreviewIFD);
    if (t >= 0 && fIFD.Entry(t).Inline && fIFD.Entry(t).DataNum == 1 &&
        (fIFD.Entry(t).DataType == ttLong || fIFD.Entry(t).DataType == 13)) {
      const uint32_t offset = IEGet32(fIFD.Entry(t).Raw, le);
      const int64_t place = int64_t(offset) + headerBase;
      if (place >= headerBase + 8 && place + 2 <= Size) {
        fSubDirectory.Tag = kNikonPreviewIFD;
        fSubDirectory.Offset = offset;
        fSubDirectory.Bytes.assign(block.begin() + place, block.end());
      }
    }
  }
  return true;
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
  PlaceSubDirectory(out, entriesAt, headerBase, outLE);
  if (out.size() & 1) out.push_back(0);
  if (int64_t(out.size()) > kMaxWrittenLength) return 0;
  Stream->WriteBuffer(out.data(), int64_t(out.size()));
  return int32_t(out.size());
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
                                                 bool LittleEndian_)
    : Stream(Stream_), Position(Position_), Offset(Offset_), LittleEndian(LittleEndian_),
      TagsHandler(std::make_unique<TIETagsHandler>()) {}

void TIETagsHandlerRelocator::Relocate() {
  Stream->SetPosition(Position);
  const int64_t size = std::min<int64_t>(Stream->Size() - Position, INT32_MAX);
  std::vector<std::pair<int64_t, std::vector<uint8_t>>> changes;
  TagsHandler->ReadFromStream(
      Stream, int32_t(size), LittleEndian, 0, true, [&](int64_t tagPosition, bool le, const uint8_t* tag) {
        const uint16_t type = IEGet16(tag + 2, le);
        const int64_t length = int64_t(IEGet32(tag + 4, le)) * IETIFFTagTypeSize(type);
        if (length <= 4) return;
        std::vector<uint8_t> e(tag, tag + IETIFF_ENTRY_SIZE);
        IEPut32(e.data() + 8, uint32_t(int64_t(IEGet32(tag + 8, le)) + Offset), le);
        changes.emplace_back(tagPosition, std::move(e));
      });
  // Offsets counted from the maker note's own header or from the EXIF segment do not move with it.
  if (TagsHandler->EXIFMakerInfo().base != iemnAbsolute) return;
  for (const auto& [pos, bytes] : changes) {
    Stream->SetPosition(pos);
    Stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
  }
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
