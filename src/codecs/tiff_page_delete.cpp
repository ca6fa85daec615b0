// Page deletion: the kept pages of a TIFF structure are copied into a new structure of the same
// byte order, each with its strips or tiles, its out-of-entry values and the directories it points
// to (EXIF, GPS, interoperability, sub-images), offsets renumbered; the maker note moves with the
// relocator. Nothing is decoded.
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "io/tiff_format.h"
#include "io/tiff_ifd.h"
#include "io/tiff_tags.h"
#include "codecs/tiff_write.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kMaxDepth = 4;
constexpr int64_t kCopyChunk = 4 << 20;

// Bytes per value; unknown types count one byte a value.
int64_t TypeSize(uint16_t Type) { return std::max(1, IETIFFTagTypeSize(Type)); }

struct TEntry {
  uint16_t Tag, Type;
  uint32_t Count, Value; // Value: the 4 value bytes read in the file's order, or a new offset
  uint8_t Raw[4];        // the value bytes as stored
  bool UseRaw;           // the value bytes are data (written back in the output's order)
  bool SourceLE = true;  // byte order of Raw
  int64_t Bytes() const { return int64_t(Count) * TypeSize(Type); }
};

class TPageCopier {
public:
  TPageCopier(TStream* In, TStream* Out, int64_t InBase, int64_t OutBase)
      : fIn(In), fOut(Out), fInBase(InBase), fOutBase(OutBase), fInSize(In->Size()) {
    // Blocks shared between pages, or reaching to the end of the data, are copied once per
    // reference; a few directories must not make an output of any size.
    fBudget = 4 * std::max<int64_t>(fInSize - fInBase, 0) + (1 << 20);
  }

  bool LE = true;    // byte order of the input
  bool OutLE = true; // byte order of the output
  bool Failed = false;
  // Adds entries to the directory of page Page (0-based) before it is written.
  int32_t ExtraPage = -1;
  std::function<void(std::vector<TEntry>&)> Extra;

  uint16_t Get16(const uint8_t* p) const { return IEGet16(p, LE); }
  uint32_t Get32(const uint8_t* p) const { return IEGet32(p, LE); }
  void Put16(uint8_t* p, uint16_t v) const { IEPut16(p, v, OutLE); }
  void Put32(uint8_t* p, uint32_t v) const { IEPut32(p, v, OutLE); }

  // Bytes of the input at Offset (cut where the stream ends).
  std::vector<uint8_t> ReadAt(int64_t Offset, int64_t Count) {
    const int64_t start = fInBase + Offset;
    if (Offset < 0 || start >= fInSize || Count <= 0) return {};
    const int64_t n = std::min(Count, fInSize - start);
    std::vector<uint8_t> b(static_cast<size_t>(n));
    fIn->SetPosition(start);
    b.resize(size_t(std::max<int64_t>(fIn->Read(b.data(), n), 0)));
    return b;
  }

  // Output offset of the next byte written.
  int64_t OutOffset() { return fOut->Position() - fOutBase; }
  void Write(const void* Data, int64_t Count) { IESafeStreamWrite(fOut, Failed, Data, Count); }
  int64_t AlignOut() {
    if (OutOffset() & 1) {
      const uint8_t z = 0;
      Write(&z, 1);
    }
    return OutOffset();
  }

  // Copies Count bytes at input Offset to the output (bounded by the bytes the input holds);
  // returns the new offset.
  uint32_t CopyBlock(int64_t Offset, int64_t Count, int64_t Unit = 1) {
    const int64_t at = OutOffset();
    const int64_t start = fInBase + Offset;
    if (Offset < 0 || start >= fInSize) return uint32_t(at);
    int64_t left = std::min(Count, fInSize - start);
    fBudget -= left;
    if (fBudget < 0) throw EIEException("TIFF: the pages refer to more data than the file holds");
    if (fBuf.empty()) fBuf.resize(size_t(kCopyChunk));
    fIn->SetPosition(start);
    while (left > 0 && !Failed) {
      const int64_t n = fIn->Read(fBuf.data(), std::min<int64_t>(left, int64_t(fBuf.size())));
      if (n <= 0) break;
      if (LE != OutLE) IESwapUnits(fBuf.data(), n, Unit);
      Write(fBuf.data(), n);
      left -= n;
    }
    return uint32_t(at);
  }

  // The values of an entry as integers (SHORT or LONG; offsets and counts).
  std::vector<uint32_t> Values(const TEntry& e) {
    std::vector<uint32_t> v;
    if (e.Type != ttShort && e.Type != ttLong && e.Type != 13) return v;
    const int64_t size = TypeSize(e.Type);
    std::vector<uint8_t> raw;
    if (e.Bytes() <= 4) {
      raw.assign(e.Raw, e.Raw + e.Bytes());
    } else {
      raw = ReadAt(e.Value, e.Bytes());
    }
    for (size_t i = 0; i + size_t(size) <= raw.size(); i += size_t(size))
      v.push_back(size == 2 ? Get16(raw.data() + i) : Get32(raw.data() + i));
    return v;
  }

  // Stores LONG values in an entry: inside it when one, else appended to the output.
  void StoreLongs(TEntry& e, const std::vector<uint32_t>& v) {
    e.Type = ttLong;
    e.Count = uint32_t(v.size());
    e.UseRaw = false;
    if (v.size() <= 1) {
      e.Value = v.empty() ? 0 : v[0];
      return;
    }
    std::vector<uint8_t> b(v.size() * 4);
    for (size_t i = 0; i < v.size(); ++i)
      Put32(b.data() + 4 * i, v[i]);
    e.Value = uint32_t(AlignOut());
    Write(b.data(), int64_t(b.size()));
  }

  // Copies the directory at input Offset with everything it points to; returns its new offset and
  // the input offset of its next directory (0 when there is none), or -1 when it is unreadable.
  // Page is the page number of a main directory, -1 for a sub-directory.
  int64_t CopyIFD(uint32_t Offset, int32_t Depth, uint32_t& Next, int32_t Page = -1);
  // The entries of the directory at input Offset as read (n cut to what the input holds).
  std::vector<TEntry> ReadEntries(uint32_t Offset, uint32_t& Next);
  // Copies what one entry points to (values, sub-directories, the maker note) to the output.
  void CopyEntry(TEntry& x, int32_t Depth);

private:
  void CopyData(std::vector<TEntry>& E, uint16_t OffsetsTag, uint16_t CountsTag);
  void CopySubIFDs(TEntry& e, int32_t Depth);

  TStream* fIn;
  TStream* fOut;
  int64_t fInBase, fOutBase, fInSize;
  int64_t fBudget;
  std::vector<uint8_t> fBuf; // the copy buffer, shared by every block
  std::set<uint32_t> fSeen;
};

void TPageCopier::CopyData(std::vector<TEntry>& E, uint16_t OffsetsTag, uint16_t CountsTag) {
  auto find = [&](uint16_t tag) -> TEntry* {
    for (TEntry& e : E)
      if (e.Tag == tag) return &e;
    return nullptr;
  };
  TEntry* offs = find(OffsetsTag);
  if (!offs) return;
  TEntry* cnts = find(CountsTag);
  std::vector<uint32_t> o = Values(*offs), c = cnts ? Values(*cnts) : std::vector<uint32_t>();
  std::vector<uint32_t> moved(o.size());
  const int64_t size = fInSize - fInBase;
  // Without a byte count the block reaches to the end of the data (the bytes the file holds).
  auto count = [&](size_t i) { return i < c.size() ? int64_t(c[i]) : std::max<int64_t>(size - o[i], 0); };
  for (size_t i = 0; i < o.size();) {
    // Strips that follow each other in the file, all there, go in one copy.
    size_t j = i + 1;
    int64_t run = count(i);
    if (i < c.size() && o[i] + run <= size)
      while (j < c.size() && j < o.size() && int64_t(o[j]) == o[i] + run && o[j] + count(j) <= size) {
        run += count(j);
        ++j;
      }
    const int64_t at = CopyBlock(o[i], run);
    for (size_t k = i; k < j; ++k)
      moved[k] = uint32_t(at + (int64_t(o[k]) - int64_t(o[i])));
    i = j;
  }
  StoreLongs(*offs, moved);
}

void TPageCopier::CopySubIFDs(TEntry& e, int32_t Depth) {
  std::vector<uint32_t> subs = Values(e);
  if (e.Type == 13) e.Type = ttLong;
  std::vector<uint32_t> moved;
  for (const uint32_t s : subs) {
    uint32_t next = 0;
    const int64_t at = CopyIFD(s, Depth + 1, next);
    if (at >= 0) moved.push_back(uint32_t(at));
  }
  if (e.Tag != IETAG_SubIFDs && moved.size() > 1) moved.resize(1);
  StoreLongs(e, moved);
}

std::vector<TEntry> TPageCopier::ReadEntries(uint32_t Offset, uint32_t& Next) {
  Next = 0;
  std::vector<TEntry> e;
  const std::vector<uint8_t> head = ReadAt(Offset, 2);
  if (head.size() < 2) return e;
  int64_t n = Get16(head.data());
  const std::vector<uint8_t> raw = ReadAt(int64_t(Offset) + 2, 12 * n + 4);
  n = std::min<int64_t>(n, int64_t(raw.size()) / 12);
  if (raw.size() >= size_t(12 * n + 4)) Next = Get32(raw.data() + 12 * n);
  for (int64_t i = 0; i < n; ++i) {
    const uint8_t* p = raw.data() + 12 * i;
    TEntry t{Get16(p), Get16(p + 2), Get32(p + 4), Get32(p + 8), {p[8], p[9], p[10], p[11]}, false, LE};
    t.UseRaw = t.Bytes() <= 4;
    e.push_back(t);
  }
  return e;
}

void TPageCopier::CopyEntry(TEntry& x, int32_t Depth) {
  if (x.Tag == IETAG_ExifIFD || x.Tag == IETAG_GPSIFD || x.Tag == IETAG_InteropIFD || x.Tag == IETAG_SubIFDs) {
    CopySubIFDs(x, Depth);
  } else if (x.Bytes() > 4) {
    // Values that the file does not hold are dropped with their entry.
    if (int64_t(x.Value) + x.Bytes() > fInSize - fInBase) {
      x.Count = 0;
      return;
    }
    const uint32_t old = x.Value;
    x.Value = uint32_t(AlignOut());
    bool noteLE = LE;
    if (x.Tag == IETAG_MakerNote && LE != OutLE) {
      // A note that follows the file's byte order is turned with it.
      std::vector<uint8_t> note = ReadAt(old, x.Bytes());
      if (IEMakerNoteToByteOrder(note, old, LE, OutLE)) noteLE = OutLE;
      Write(note.data(), int64_t(note.size()));
    } else {
      CopyBlock(old, x.Bytes(), x.Tag == IETAG_MakerNote ? 1 : IETIFFSwapUnit(x.Type));
    }
    if (x.Tag == IETAG_MakerNote) {
      // The note's offsets are read in the byte order its bytes now have.
      const int64_t end = fOut->Position();
      TIETagsHandlerRelocator(fOut, fOutBase + x.Value, int64_t(x.Value) - int64_t(old), noteLE, fOutBase)
          .Relocate();
      fOut->SetPosition(end);
    }
  }
}

int64_t TPageCopier::CopyIFD(uint32_t Offset, int32_t Depth, uint32_t& Next, int32_t Page) {
  Next = 0;
  if (Depth > kMaxDepth || Offset < 8 || !fSeen.insert(Offset).second) return -1;
  std::vector<TEntry> e = ReadEntries(Offset, Next);
  if (e.empty() && ReadAt(Offset, 2).size() < 2) return -1;
  CopyData(e, IETAG_StripOffsets, IETAG_StripByteCounts);
  CopyData(e, IETAG_TileOffsets, IETAG_TileByteCounts);
  CopyData(e, IETAG_JPEGInterchangeFormat, IETAG_JPEGInterchangeFormatLength);
  std::vector<TEntry> kept;
  for (TEntry& x : e) {
    if (x.Tag != IETAG_StripOffsets && x.Tag != IETAG_TileOffsets && x.Tag != IETAG_JPEGInterchangeFormat)
      CopyEntry(x, Depth);
    if (x.Count > 0 || x.Bytes() <= 4) kept.push_back(x);
  }
  if (Page >= 0 && Page == ExtraPage && Extra) {
    Extra(kept);
    std::stable_sort(kept.begin(), kept.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  }
  const int64_t at = AlignOut();
  std::vector<uint8_t> b(2 + 12 * kept.size() + 4, 0);
  Put16(b.data(), uint16_t(kept.size()));
  for (size_t i = 0; i < kept.size(); ++i) {
    uint8_t* p = b.data() + 2 + 12 * i;
    Put16(p, kept[i].Tag);
    Put16(p + 2, kept[i].Type);
    Put32(p + 4, kept[i].Count);
    if (kept[i].UseRaw) {
      std::copy(kept[i].Raw, kept[i].Raw + 4, p + 8);
      if (kept[i].SourceLE != OutLE) IESwapUnits(p + 8, kept[i].Bytes(), IETIFFSwapUnit(kept[i].Type));
    } else {
      Put32(p + 8, kept[i].Value);
    }
  }
  Write(b.data(), int64_t(b.size()));
  return at;
}

} // namespace

namespace {

int32_t CopyPages(TStream* In, TStream* Out, const std::vector<int32_t>& Drop,
                  const std::function<void(TPageCopier&)>& Setup) {
  const int64_t inBase = In->Position(), outBase = Out->Position();
  uint8_t h[8] = {};
  if (In->Read(h, 8) != 8) return -1;
  const uint16_t id = IEGetLE16(h);
  if (id != IETIFF_II && id != IETIFF_MM) return -1;
  TPageCopier c(In, Out, inBase, outBase);
  c.LE = c.OutLE = id == IETIFF_II;
  if (c.Get16(h + 2) != IETIFF_VERSION) return -1;
  if (Setup) Setup(c);
  uint8_t head[8];
  std::copy(h, h + 4, head);
  c.Put32(head + 4, 0);
  c.Write(head, 8);
  int64_t link = outBase + 4;
  uint32_t off = c.Get32(h + 4);
  std::set<uint32_t> pages;
  int32_t k = 0, kept = 0;
  size_t d = 0;
  while (off != 0 && pages.insert(off).second && !c.Failed) {
    uint32_t next = 0;
    while (d < Drop.size() && Drop[d] < k)
      ++d;
    const bool drop = d < Drop.size() && Drop[d] == k;
    if (drop) {
      ++d;
      const std::vector<uint8_t> cnt = c.ReadAt(off, 2);
      if (cnt.size() < 2) break;
      const std::vector<uint8_t> nb = c.ReadAt(int64_t(off) + 2 + 12 * int64_t(c.Get16(cnt.data())), 4);
      if (nb.size() < 4) break;
      next = c.Get32(nb.data());
    } else {
      const int64_t at = c.CopyIFD(off, 0, next, k);
      if (at < 0) break;
      // The directory's next offset (its last 4 bytes) becomes the link to fill.
      const int64_t end = Out->Position();
      uint8_t b[4];
      c.Put32(b, uint32_t(at));
      Out->SetPosition(link);
      c.Write(b, 4);
      Out->SetPosition(end);
      link = end - 4;
      ++kept;
    }
    ++k;
    off = next;
  }
  if (c.Failed) return -1;
  return kept;
}

// The tags that EXIF injection copies into the target page.
constexpr uint16_t kInjected[] = {271, 272, 306, 274, 282, 283, 296, 305, 315, 318, 531, 319,
                                  529, 532, 33432, 18246, 40091, 40092, 40093, 40094, 40095, 34665, 34853};

} // namespace

int32_t IECopyTIFFPages(TStream* In, TStream* Out, const std::vector<int32_t>& Drop) {
  return CopyPages(In, Out, Drop, nullptr);
}

bool InjectTIFFExifTags(TStream* InStream, TStream* OutStream, int32_t PageIndex, TIOParams* Params) {
  TMemoryStream block;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteTIFFStream(&block, false, nullptr, Params, progress);
  if (aborting) throw EIEException("The EXIF block could not be written");
  // The input may be the output: the result is made apart and written back.
  TMemoryStream staged;
  TStream* out = OutStream == InStream ? static_cast<TStream*>(&staged) : OutStream;
  const int64_t start = InStream->Position();
  const int32_t kept = CopyPages(InStream, out, {}, [&](TPageCopier& c) {
    c.ExtraPage = PageIndex;
    c.Extra = [&, outBase = out->Position()](std::vector<TEntry>& Kept) {
      // The block's values go to the output in the target's byte order.
      TPageCopier blk(&block, out, 0, outBase);
      blk.LE = true;
      blk.OutLE = c.OutLE;
      uint32_t next = 0;
      for (TEntry x : blk.ReadEntries(8, next)) {
        if (std::find(std::begin(kInjected), std::end(kInjected), x.Tag) == std::end(kInjected)) continue;
        Kept.erase(std::remove_if(Kept.begin(), Kept.end(), [&](const TEntry& k) { return k.Tag == x.Tag; }),
                   Kept.end());
        blk.CopyEntry(x, 0);
        if (x.Count > 0 || x.Bytes() <= 4) Kept.push_back(x);
      }
      if (blk.Failed) c.Failed = true;
    };
  });
  if (kept < 0) {
    InStream->SetPosition(start);
    return false;
  }
  if (out == &staged) {
    InStream->SetSize(start);
    InStream->SetPosition(start);
    bool a = false;
    IESafeStreamWrite(InStream, a, staged.Memory(), staged.Size());
    if (a) throw EIEException("TIFF: the file could not be written back");
  }
  return true;
}

int32_t DeleteTIFFPages(TStream* Stream, const std::vector<int32_t>& Indices) {
  const int64_t start = Stream->Position();
  std::vector<int32_t> drop(Indices);
  std::sort(drop.begin(), drop.end());
  // The kept pages seldom need more room than the whole: made room for at once, the copy does not
  // reallocate as it grows (which held two copies at a time).
  TMemoryStream m;
  m.SetSize(std::max<int64_t>(Stream->Size() - start, 0));
  m.SetPosition(0);
  const int32_t kept = IECopyTIFFPages(Stream, &m, drop);
  if (kept < 0) {
    Stream->SetPosition(start);
    return 0;
  }
  const int64_t length = m.Position();
  // Written over the old bytes, then cut: the file keeps its blocks instead of giving them all up.
  Stream->SetPosition(start);
  bool aborting = false;
  IESafeStreamWrite(Stream, aborting, m.Memory(), length);
  if (aborting) throw EIEException("TIFF: the pages could not be written back");
  Stream->SetSize(start + length);
  return kept;
}

int32_t DeleteTIFFStreamPage(TStream* Stream, int32_t Index) { return DeleteTIFFPages(Stream, {Index}); }
