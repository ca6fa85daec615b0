// TIETIFFHandler: reading pages into memory and writing them back with fresh offsets.
#include "codecs/tiff_handler.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <set>

#include "bitmap/bitmap.h"
#include "io/tiff_ifd.h"
#include "io/tiff_tags.h"
#include "codecs/tiff_write.h"
#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "io/io_routines.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

namespace {

using TEntry = TIETIFFHandlerEntry;
using TPage = TIETIFFHandlerPage;

// Sub-directories nest at most this deep (EXIF -> interoperability is 2).
constexpr int32_t kMaxDepth = 4;

int64_t TypeSize(uint16_t Type) { return IETIFFTagTypeSize(Type); }

// Tags whose value points at another directory. ReadDir loads those directories into Subs, so the
// old offsets are not carried into a written file.
bool IsSubIFDTag(uint16_t Tag) {
  return Tag == IETAG_ExifIFD || Tag == IETAG_GPSIFD || Tag == IETAG_InteropIFD || Tag == IETAG_SubIFDs;
}

// Pairs a tag that holds offsets with the tag that holds the matching byte counts. A pair marked
// HDPhotoOnly is followed only when the header's version is 444; otherwise its tags stay plain
// numbers.
struct TPair {
  uint16_t Offsets, Counts;
  bool HDPhotoOnly;
};
constexpr TPair kDataTags[] = {{IETAG_StripOffsets, IETAG_StripByteCounts, false},
                               {IETAG_TileOffsets, IETAG_TileByteCounts, false},
                               {IETAG_JPEGInterchangeFormat, IETAG_JPEGInterchangeFormatLength, false},
                               {48320, 48321, true},
                               {48322, 48323, true}};

// A value of up to four bytes sits in the entry itself and a longer one in Data. The same limit of
// 4 is tested wherever entries are read, turned or written, so these places must change together.
const uint8_t* ValueBytes(const TEntry& e) { return e.Bytes() <= 4 ? e.Value : e.Data.data(); }

// The unsigned integer values of a SHORT, LONG or IFD entry (offsets, counts); empty otherwise.
std::vector<uint32_t> IntValues(const TEntry& e, bool BE) {
  std::vector<uint32_t> v;
  // A caller sees an entry of another type as if the tag had no values, so a missing tag and a
  // wrongly typed one take the same path.
  if (e.Type != ttShort && e.Type != ttLong && e.Type != ttLongOffset) return v;
  const int64_t size = TypeSize(e.Type);
  // For a long value the bytes really held set the limit, not Count, so an entry whose Data has
  // been cleared yields nothing instead of reading past the end.
  const int64_t have = e.Bytes() <= 4 ? e.Bytes() : int64_t(e.Data.size());
  const uint8_t* p = ValueBytes(e);
  for (int64_t i = 0; i + size <= have; i += size)
    v.push_back(size == 2 ? IEGet16(p + i, !BE) : IEGet32(p + i, !BE));
  return v;
}

// A plain LONG entry holding v.
TEntry LongsEntry(uint16_t Tag, const std::vector<uint32_t>& v, bool BE) {
  // The values are stored in the byte order given by BE, which has to be that of the page's other
  // entries, and they go inline or into Data by the limit ValueBytes uses.
  TEntry e;
  e.Tag = Tag;
  e.Type = ttLong;
  e.Count = uint32_t(v.size());
  std::vector<uint8_t> b(4 * v.size());
  for (size_t i = 0; i < v.size(); ++i)
    IEPut32(b.data() + 4 * i, v[i], !BE);
  if (b.size() <= 4)
    std::copy(b.begin(), b.end(), e.Value);
  else
    e.Data = std::move(b);
  return e;
}

// Returns the first entry with the tag when there are duplicates, or null. The pointer aims into
// the page's vector, so adding, erasing or sorting entries makes it unusable.
TEntry* FindIn(TPage& Page, uint16_t Tag) {
  for (TEntry& e : Page)
    if (e.Tag == Tag) return &e;
  return nullptr;
}

// The sort is stable, so entries with the same tag keep their relative order and FindIn goes on
// finding the same one.
void SortPage(TPage& Page) {
  std::stable_sort(Page.begin(), Page.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
}

// Reads the directories of one stream.
class TDirReader {
public:
  // One reader serves a whole stream: the main chain and the nested directories share its budget
  // and its set of visited offsets. Offsets count from Base, the position where the TIFF header
  // starts, so a TIFF embedded in a larger stream can be read.
  TDirReader(TStream* S, int64_t Base, bool BE, uint16_t Version)
      : fS(S), fBase(Base), fBE(BE), fVersion(Version), fSize(std::max<int64_t>(S->Size() - Base, 0)) {
    // Strips shared between pages are copied once each; a file whose directories point many
    // times at the same large block must not multiply it without bound.
    fBudget = 4 * fSize + (1 << 20);
  }

  int64_t Size() const { return fSize; }

  // The bytes at Offset, cut to what the stream holds.
  std::vector<uint8_t> ReadCut(int64_t Offset, int64_t Count) {
    // An offset outside the data or an empty count gives an empty vector, not an error. A request
    // for 100 bytes that starts 30 bytes before the end gives 30, so callers compare the size they
    // get with the size they asked for.
    if (Offset < 0 || Offset >= fSize || Count <= 0) return {};
    const int64_t n = std::min(Count, fSize - Offset);
    std::vector<uint8_t> b(static_cast<size_t>(n));
    fS->SetPosition(fBase + Offset);
    // The buffer shrinks to what was actually read, and a negative result from Read counts as zero
    // bytes.
    b.resize(size_t(std::max<int64_t>(fS->Read(b.data(), n), 0)));
    return b;
  }

  // Reads the directory at Offset into Page (entries sorted); Next receives its next offset.
  // False when it was seen before, lies outside the stream or nests too deep.
  bool ReadDir(int64_t Offset, int32_t Depth, TPage& Page, uint32_t& Next);

  // Once the budget is negative it stays so: ReadDir stops taking entries, and InsertFrom drops
  // the page being read and ends the chain.
  bool OverBudget() const { return fBudget < 0; }

private:
  // ReadCut with its bytes charged to the budget. The read that overdraws it returns nothing, as
  // do the later ones, while directory tables are read through ReadCut and cost nothing.
  std::vector<uint8_t> Take(int64_t Offset, int64_t Count) {
    std::vector<uint8_t> b = ReadCut(Offset, Count);
    fBudget -= int64_t(b.size());
    if (fBudget < 0) b.clear();
    return b;
  }
  void ResolveData(TPage& Page);

  TStream* fS;
  int64_t fBase;
  bool fBE;
  uint16_t fVersion;
  int64_t fSize;
  int64_t fBudget;
  // Offsets of the directories already entered. They keep a chain or a sub-directory that points
  // back at an earlier directory from looping for ever.
  std::set<int64_t> fSeen;
};

bool TDirReader::ReadDir(int64_t Offset, int32_t Depth, TPage& Page, uint32_t& Next) {
  Next = 0;
  // Offsets below 8 would lie inside the header. The insertion into fSeen comes last, so an offset
  // refused by the earlier tests is not marked as seen.
  if (Depth > kMaxDepth || Offset < 8 || Offset >= fSize || !fSeen.insert(Offset).second) return false;
  const std::vector<uint8_t> head = ReadCut(Offset, 2);
  if (head.size() < 2) return false;
  const int64_t declared = IEGet16(head.data(), !fBE);
  // The table takes 12 bytes per entry plus 4 for the next offset. With 10 entries declared that
  // is 124 bytes; if the stream holds just 50 of them, n becomes 4 and Next stays 0, which ends
  // the chain after this page.
  const std::vector<uint8_t> raw = ReadCut(Offset + 2, 12 * declared + 4);
  const int64_t n = std::min<int64_t>(declared, int64_t(raw.size()) / 12);
  if (int64_t(raw.size()) >= 12 * n + 4 && n == declared) Next = IEGet32(raw.data() + 12 * n, !fBE);
  for (int64_t i = 0; i < n && !OverBudget(); ++i) {
    const uint8_t* p = raw.data() + 12 * i;
    TEntry e;
    e.Tag = IEGet16(p, !fBE);
    e.Type = IEGet16(p + 2, !fBE);
    e.Count = IEGet32(p + 4, !fBE);
    std::copy(p + 8, p + 12, e.Value);
    const int64_t bytes = e.Bytes();
    // Read before it is known whether these four bytes are an offset or the value itself; it is
    // used only when the value is longer than four bytes.
    const uint32_t at = IEGet32(p + 8, !fBE);
    if (bytes > 4) {
      // Values the stream cannot hold end the directory's entries.
      if (int64_t(at) + bytes > fSize) break;
      e.Data = Take(at, bytes);
      if (int64_t(e.Data.size()) != bytes) break;
      // The old position and byte order are kept because WriteDir needs them to relocate a maker
      // note that lands somewhere else.
      e.SourceOffset = at;
      e.SourceBigEndian = fBE;
      std::fill(e.Value, e.Value + 4, 0);
    }
    if (IsSubIFDTag(e.Tag) && (e.Type == ttLong || e.Type == ttLongOffset)) {
      std::vector<uint32_t> offs = IntValues(e, fBE);
      // Only the SubIFDs tag may name several directories; for the other pointer tags the first
      // offset counts.
      if (e.Tag != IETAG_SubIFDs && offs.size() > 1) offs.resize(1);
      e.Kind = TEntry::ekSubIFD;
      e.Data.clear();
      for (const uint32_t o : offs) {
        TPage sub;
        uint32_t ignored = 0;
        // Each nested directory uses one level of depth, and its own next offset is dropped, so
        // chains are followed only at the top level. A directory that cannot be read is left out
        // of Subs.
        if (ReadDir(o, Depth + 1, sub, ignored)) e.Subs.push_back(std::move(sub));
      }
      // A pointer to nothing readable would aim into the old layout once written.
      if (e.Subs.empty()) continue;
      // The count follows the directories that were read: three offsets with one unreadable leave
      // a count of 2.
      e.Count = uint32_t(e.Subs.size());
    }
    Page.push_back(std::move(e));
  }
  // This has to run before comp is looked up, since it can append an entry to Page and so move the
  // others in memory.
  ResolveData(Page);
  // An old-style JPEG page keeps its interchange stream whole; the strips and tables are its parts.
  TEntry* comp = FindIn(Page, IETAG_Compression);
  const std::vector<uint32_t> c = comp ? IntValues(*comp, fBE) : std::vector<uint32_t>();
  // The strips are dropped only if the interchange stream is there to replace them. WriteDir later
  // adds a StripOffsets entry that points into that stream.
  if (!c.empty() && c[0] == 6 && FindIn(Page, IETAG_StripOffsets) && FindIn(Page, IETAG_JPEGInterchangeFormat)) {
    Page.erase(std::remove_if(Page.begin(), Page.end(),
                              [](const TEntry& e) {
                                return e.Tag == IETAG_StripOffsets || e.Tag == IETAG_JPEGQTables ||
                                       e.Tag == IETAG_JPEGDCTables || e.Tag == IETAG_JPEGACTables;
                              }),
               Page.end());
  }
  SortPage(Page);
  return true;
}

// Replaces the offsets of image data by the bytes they point to, one block per offset, so that the
// page no longer depends on the source stream. The byte counts stay a plain entry and are
// corrected in place where they disagree with what was read.
void TDirReader::ResolveData(TPage& Page) {
  for (const TPair& pair : kDataTags) {
    if (pair.HDPhotoOnly && fVersion != 444) continue;
    TEntry* offs = FindIn(Page, pair.Offsets);
    if (!offs || offs->Kind != TEntry::ekPlain) continue;
    TEntry* cnts = FindIn(Page, pair.Counts);
    // Offsets and counts are copied out first, because the loop changes the counts entry and the
    // code after it clears the offsets.
    const std::vector<uint32_t> o = IntValues(*offs, fBE);
    std::vector<uint32_t> c = cnts ? IntValues(*cnts, fBE) : std::vector<uint32_t>();
    offs->Blocks.clear();
    bool uncounted = false;
    for (size_t i = 0; i < o.size(); ++i) {
      // Without a byte count an interchange stream reaches to the end of the data.
      const bool counted = i < c.size();
      uncounted = uncounted || !counted;
      // A strip or tile without a count is read as an empty block, so Blocks still has one element
      // per offset.
      const int64_t want = counted                                        ? int64_t(c[i])
                           : pair.Offsets == IETAG_JPEGInterchangeFormat ? fSize - int64_t(o[i])
                                                                          : 0;
      offs->Blocks.push_back(Take(o[i], want));
      // If a strip claims 5000 bytes but only 3000 remain in the file, its count becomes 3000.
      // Blocks refused by the budget get 0 here.
      if (i < c.size() && int64_t(offs->Blocks.back().size()) != want) {
        // The count follows the bytes the file holds, so the written file claims no more.
        const uint32_t got = uint32_t(offs->Blocks.back().size());
        // The count is patched in the entry's raw bytes, so it has to keep the source's byte order
        // and the width of its type.
        uint8_t* p = cnts->Bytes() <= 4 ? cnts->Value : cnts->Data.data();
        if (cnts->Type == ttShort)
          IEPut16(p + 2 * i, uint16_t(got), !fBE);
        else
          IEPut32(p + 4 * i, got, !fBE);
      }
    }
    // From here on the entry's content is Blocks. Its type becomes LONG whatever it was, since the
    // new offsets are not known until WriteDir places the blocks.
    offs->Kind = TEntry::ekOffsets;
    offs->Type = ttLong;
    offs->Count = uint32_t(offs->Blocks.size());
    offs->Data.clear();
    offs->SourceOffset = -1;
    std::fill(offs->Value, offs->Value + 4, 0);
    // A stream taken to the end of the data gets the length it was read with: written back without
    // one, it would reach to the end of the new file and take in whatever is written after it.
    if (uncounted && pair.Offsets == IETAG_JPEGInterchangeFormat) {
      std::vector<uint32_t> lengths;
      for (const std::vector<uint8_t>& blk : offs->Blocks)
        lengths.push_back(uint32_t(blk.size()));
      TEntry counts = LongsEntry(pair.Counts, lengths, fBE);
      if (cnts)
        *cnts = std::move(counts);
      else
        Page.push_back(std::move(counts)); // offs is not used past this point
    }
  }
}

// Turns the values of a directory (read in the other byte order) around. False when its image
// data hold samples wider than a byte in a compressed form.
bool TurnAround(TPage& Page, bool SourceBE) {
  TEntry* comp = FindIn(Page, IETAG_Compression);
  TEntry* bits = FindIn(Page, IETAG_BitsPerSample);
  // Compression and bit depth are read before the loop, which turns these very entries around;
  // afterwards they could no longer be read with SourceBE.
  const std::vector<uint32_t> c = comp ? IntValues(*comp, SourceBE) : std::vector<uint32_t>();
  const std::vector<uint32_t> b = bits ? IntValues(*bits, SourceBE) : std::vector<uint32_t>();
  // Without BitsPerSample the width is taken as 1, so the image data are left as they are.
  const uint32_t width = b.empty() ? 1 : *std::max_element(b.begin(), b.end());
  const bool uniform = std::all_of(b.begin(), b.end(), [&](uint32_t v) { return v == width; });
  for (TEntry& e : Page) {
    if (e.Kind == TEntry::ekOffsets) {
      // Samples of up to 8 bits and an interchange stream do not depend on the byte order of the
      // directory.
      if (width <= 8 || e.Tag == IETAG_JPEGInterchangeFormat || e.Blocks.empty()) continue;
      const bool raw = c.empty() || c[0] == 1;
      // Uncompressed 16,16,16 passes and its blocks are swapped in units of 2 bytes. Mixed depths
      // such as 16,16,8 have no single unit to swap by, and compressed samples cannot be swapped
      // without decoding them, so both refuse the page.
      if (!raw || !uniform || (width != 16 && width != 32 && width != 64)) return false;
      for (std::vector<uint8_t>& blk : e.Blocks)
        IESwapUnits(blk.data(), int64_t(blk.size()), width / 8);
    } else if (e.Kind == TEntry::ekSubIFD) {
      // A sub-directory is judged by its own compression and bit depth, and a refusal there
      // refuses the whole page.
      for (TPage& sub : e.Subs)
        if (!TurnAround(sub, SourceBE)) return false;
    } else if (e.Tag != IETAG_MakerNote) {
      // The maker note keeps its own layout; its byte order is told by its header or the camera.
      if (e.Bytes() <= 4) {
        // Only numbers of up to four bytes fit in the entry itself (an empty DOUBLE value has
        // nothing to turn).
        const int64_t unit = IETIFFSwapUnit(e.Type);
        if (unit <= int64_t(sizeof e.Value)) IESwapUnits(e.Value, e.Bytes(), unit);
      } else
        IESwapUnits(e.Data.data(), int64_t(e.Data.size()), IETIFFSwapUnit(e.Type));
    }
  }
  return true;
}

// Writes directories with their values to one stream.
class TDirWriter {
public:
  // The stream's position at construction becomes offset 0 of the TIFF, so a file can be written
  // behind other data.
  TDirWriter(TStream* S, bool BE) : fS(S), fBase(S->Position()), fBE(BE) {}

  int64_t Pos() const { return fS->Position() - fBase; }
  // Positions are 64-bit in memory but stored in 32-bit fields. Every position that ends up in the
  // file passes through here, so one that does not fit raises an exception instead of wrapping.
  uint32_t Offset(int64_t p) const {
    if (p > int64_t(std::numeric_limits<uint32_t>::max()))
      throw EIEException("TIFF: the file would be larger than 4 GB");
    return uint32_t(p);
  }
  void Write(const void* Data, int64_t Count) {
    // A failed write becomes an exception, which leaves the nested WriteDir calls at once; no
    // caller has to test a result.
    IESafeStreamWrite(fS, fFailed, Data, Count);
    if (fFailed) throw EIEException("TIFF: the file could not be written");
  }
  // Pads with one zero byte if the position is odd, and returns the even position that follows.
  int64_t Align() {
    if (Pos() & 1) {
      const uint8_t z = 0;
      Write(&z, 1);
    }
    return Pos();
  }
  // Fills in a field written earlier, once its value is known. The position is put back so that
  // the next write continues at the end and not inside the older data.
  void PatchLong(int64_t At, uint32_t Value) {
    const int64_t end = fS->Position();
    uint8_t b[4];
    IEPut32(b, Value, !fBE);
    fS->SetPosition(fBase + At);
    Write(b, 4);
    fS->SetPosition(end);
  }
  // Several LONG values: in the entry when one, else written as an array.
  void StoreLongs(uint8_t* Entry, const std::vector<uint32_t>& v) {
    // Sets the count and value fields only; tag and type are up to the caller. Three offsets make
    // an array of 12 bytes at an even position, with that position in the entry, while a single
    // offset is stored in the entry directly.
    IEPut32(Entry + 4, uint32_t(v.size()), !fBE);
    if (v.size() == 1) {
      IEPut32(Entry + 8, v[0], !fBE);
      return;
    }
    std::vector<uint8_t> b(v.size() * 4);
    for (size_t i = 0; i < v.size(); ++i)
      IEPut32(b.data() + 4 * i, v[i], !fBE);
    IEPut32(Entry + 8, v.empty() ? 0 : Offset(Align()), !fBE);
    Write(b.data(), int64_t(b.size()));
  }

  // Writes Page's directory at the next even position with a 0 next field, its values after it;
  // returns the directory's offset; NextField receives the offset of its next field.
  int64_t WriteDir(const TPage& Page, int64_t& NextField);

private:
  TStream* fS;
  int64_t fBase;
  bool fBE;
  bool fFailed = false;
};

int64_t TDirWriter::WriteDir(const TPage& Page, int64_t& NextField) {
  std::vector<const TEntry*> order;
  // Page is const, so pointers are sorted and the entries stay where they are.
  for (const TEntry& e : Page)
    order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const TEntry* a, const TEntry* b) { return a->Tag < b->Tag; });
  // True for a page whose interchange stream was loaded but which has no StripOffsets, as ReadDir
  // leaves an old-style JPEG page. The extra entry must be counted in n before space is reserved.
  const bool addStrips = FindIn(const_cast<TPage&>(Page), IETAG_StripOffsets) == nullptr &&
                         std::any_of(Page.begin(), Page.end(), [](const TEntry& e) {
                           return e.Tag == IETAG_JPEGInterchangeFormat && e.Kind == TEntry::ekOffsets;
                         });
  const size_t n = order.size() + (addStrips ? 1 : 0);
  if (n > 0xFFFF) throw EIEException("TIFF: a directory holds more than 65535 tags");
  const int64_t at = Align();
  const int64_t head = 2 + 12 * int64_t(n) + 4;
  // Reserves the directory with zeros, because its entries hold offsets that are known only once
  // the values behind it are written. With 10 entries it takes 126 bytes.
  Write(std::vector<uint8_t>(size_t(head), 0).data(), head);
  std::vector<std::pair<uint16_t, std::array<uint8_t, 12>>> entries;
  int64_t soi = -1;
  for (const TEntry* e : order) {
    std::array<uint8_t, 12> b{};
    IEPut16(b.data(), e->Tag, !fBE);
    IEPut16(b.data() + 2, e->Type, !fBE);
    IEPut32(b.data() + 4, e->Count, !fBE);
    if (e->Kind == TEntry::ekOffsets) {
      std::vector<uint32_t> pos;
      for (const std::vector<uint8_t>& blk : e->Blocks) {
        // The position is noted even for an empty block, which writes nothing, so the number of
        // offsets still matches the number of byte counts.
        pos.push_back(Offset(Pos()));
        if (e->Tag == IETAG_JPEGInterchangeFormat && soi < 0) {
          // StripOffsets of an old-style JPEG page names the start-of-image marker.
          soi = Pos();
          // Looks for the first FF D8 in the first block. If it is found 4 bytes in, soi moves on
          // by 4; if there is none, soi stays at the start of the block.
          for (size_t i = 0; i + 1 < blk.size(); ++i)
            if (blk[i] == 0xFF && blk[i + 1] == 0xD8) {
              soi += int64_t(i);
              break;
            }
        }
        if (!blk.empty()) Write(blk.data(), int64_t(blk.size()));
      }
      IEPut16(b.data() + 2, ttLong, !fBE);
      StoreLongs(b.data(), pos);
    } else if (e->Kind == TEntry::ekSubIFD) {
      std::vector<uint32_t> pos;
      for (const TPage& sub : e->Subs) {
        int64_t ignored = 0;
        // The nested directory and its values are written completely before the next one starts.
        // Its next field keeps the 0 it was written with.
        pos.push_back(Offset(WriteDir(sub, ignored)));
      }
      if (e->Type != ttLong && e->Type != ttLongOffset) IEPut16(b.data() + 2, ttLong, !fBE);
      StoreLongs(b.data(), pos);
    } else if (e->Bytes() <= 4) {
      std::copy(e->Value, e->Value + 4, b.data() + 8);
    } else {
      const int64_t p = Align();
      IEPut32(b.data() + 8, Offset(p), !fBE);
      Write(e->Data.data(), int64_t(e->Data.size()));
      if (e->Tag == IETAG_MakerNote && e->SourceOffset >= 0 && p != e->SourceOffset) {
        // Maker notes that count their offsets from the file's start move with their data.
        const int64_t end = fS->Position();
        TIETagsHandlerRelocator(fS, fBase + p, p - e->SourceOffset, !e->SourceBigEndian, fBase).Relocate();
        fS->SetPosition(end);
      }
    }
    entries.emplace_back(e->Tag, b);
  }
  if (addStrips) {
    std::array<uint8_t, 12> b{};
    IEPut16(b.data(), IETAG_StripOffsets, !fBE);
    IEPut16(b.data() + 2, ttLong, !fBE);
    IEPut32(b.data() + 4, 1, !fBE);
    // If the interchange entry had no blocks, soi is still -1 and 0 is stored.
    IEPut32(b.data() + 8, Offset(std::max<int64_t>(soi, 0)), !fBE);
    entries.emplace_back(IETAG_StripOffsets, b);
    // The added entry stands last, so the list is sorted again to bring it into tag order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  }
  std::vector<uint8_t> dir(size_t(head), 0);
  IEPut16(dir.data(), uint16_t(n), !fBE);
  for (size_t i = 0; i < entries.size(); ++i)
    std::copy(entries[i].second.begin(), entries[i].second.end(), dir.begin() + 2 + 12 * int64_t(i));
  const int64_t end = fS->Position();
  // Goes back over the reserved space with the finished table, then returns to the end, where the
  // next directory or value goes.
  fS->SetPosition(fBase + at);
  Write(dir.data(), head);
  fS->SetPosition(end);
  // The next field is the last four bytes of the table: a directory at 8 with 10 entries has it at
  // 130.
  NextField = at + head - 4;
  return at;
}

} // namespace

// The product is taken in 64 bits, as a 32-bit Count times the type's size can exceed 32 bits.
int64_t TIETIFFHandlerEntry::Bytes() const { return int64_t(Count) * TypeSize(Type); }

TIETIFFHandler::TIETIFFHandler(const std::string& FileName) { ReadFile(FileName); }

TIETIFFHandler::TIETIFFHandler(TStream* Stream) { ReadStream(Stream); }

bool TIETIFFHandler::ReadFile(const std::string& FileName) {
  std::error_code ec;
  // The name is taken as UTF-8, and the error code keeps a failed lookup from throwing. If there
  // is no such file, the old pages are dropped all the same, unlike in InsertTIFFFile, which
  // leaves them alone.
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec)) {
    FreeData();
    return false;
  }
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return ReadStream(&f);
}

bool TIETIFFHandler::ReadStream(TStream* Stream) {
  FreeData();
  return InsertFrom(Stream, 0, true);
}

bool TIETIFFHandler::InsertTIFFStream(TStream* Stream, int32_t pageIndex) {
  // An empty handler takes over the byte order and version of the inserted stream; otherwise its
  // own stay and the new pages are converted to them.
  return InsertFrom(Stream, pageIndex, fPages.empty());
}

bool TIETIFFHandler::InsertTIFFFile(const std::string& FileName, int32_t pageIndex) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec)) return false;
  TIEWideFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  return InsertTIFFStream(&f, pageIndex);
}

// Common to reading and inserting. The pages are collected in a local list and join fPages only at
// the end, so a refused header or a page that cannot be turned around leaves the existing pages as
// they were.
bool TIETIFFHandler::InsertFrom(TStream* Stream, int32_t pageIndex, bool Replace) {
  const int64_t base = Stream->Position();
  uint8_t h[8] = {};
  if (Stream->Read(h, 8) != 8) return false;
  // The mark consists of two equal bytes, so it reads the same in either order; the fields after
  // it are read in the order it names.
  const uint16_t id = IEGetLE16(h);
  if (id != IETIFF_II && id != IETIFF_MM) return false;
  const bool be = id == IETIFF_MM;
  const uint16_t version = IEGet16(h + 2, !be);
  // A BigTIFF's directories have another layout.
  if (version == IETIFF_BIGVERSION) return false;
  TDirReader r(Stream, base, be, version);
  std::vector<TPage> pages;
  int64_t off = IEGet32(h + 4, !be);
  while (off != 0 && off < r.Size()) {
    TPage page;
    uint32_t next = 0;
    // A directory that cannot be read ends the chain, but the pages before it are kept.
    if (!r.ReadDir(off, 0, page, next)) break;
    if (r.OverBudget()) break;
    pages.push_back(std::move(page));
    off = next;
  }
  if (!Replace && be != fBigEndian) {
    for (TPage& p : pages)
      if (!TurnAround(p, be)) return false;
  }
  if (Replace) {
    fBigEndian = be;
    fVersion = version;
  }
  // An index outside the list is moved to the nearer end: with three pages, -1 inserts in front
  // and 99 behind the last. InsertPage differs, as it appends for a negative index.
  const size_t at = size_t(std::clamp<int64_t>(pageIndex, 0, int64_t(fPages.size())));
  fPages.insert(fPages.begin() + int64_t(at), std::make_move_iterator(pages.begin()),
                std::make_move_iterator(pages.end()));
  return true;
}

int32_t TIETIFFHandler::InsertPage(int32_t pageIndex) {
  if (pageIndex < 0 || pageIndex >= GetPagesCount()) pageIndex = GetPagesCount();
  fPages.insert(fPages.begin() + pageIndex, TPage());
  return pageIndex;
}

int32_t TIETIFFHandler::InsertPage(int32_t pageIndex, TIETIFFHandler* sourceHandler, int32_t sourcePage) {
  const int32_t at = InsertPage(pageIndex);
  if (sourceHandler) {
    // A null source leaves the new page empty; otherwise its tags are copied one by one through
    // CopyTag.
    const int32_t n = sourceHandler->GetTagsCount(sourcePage);
    for (int32_t i = 0; i < n; ++i)
      CopyTag(sourcePage, i, sourceHandler, at);
  }
  return at;
}

void TIETIFFHandler::DeletePage(int32_t pageIndex) {
  if (pageIndex >= 0 && pageIndex < GetPagesCount()) fPages.erase(fPages.begin() + pageIndex);
}

void TIETIFFHandler::ExchangePage(int32_t Index1, int32_t Index2) {
  const int32_t n = GetPagesCount();
  if (Index1 >= 0 && Index1 < n && Index2 >= 0 && Index2 < n) std::swap(fPages[size_t(Index1)], fPages[size_t(Index2)]);
}

void TIETIFFHandler::MovePage(int32_t CurIndex, int32_t NewIndex) {
  const int32_t n = GetPagesCount();
  if (CurIndex < 0 || CurIndex >= n || NewIndex < 0 || NewIndex >= n || CurIndex == NewIndex) return;
  TPage p = std::move(fPages[size_t(CurIndex)]);
  fPages.erase(fPages.begin() + CurIndex);
  // NewIndex is the place the page has afterwards, because it is applied once the page has been
  // taken out: moving 0 to 2 in A B C D gives B C A D.
  fPages.insert(fPages.begin() + NewIndex, std::move(p));
}

// Only the pages go; byte order and version keep their values until a stream is read into the
// empty handler.
void TIETIFFHandler::FreeData() { fPages.clear(); }

void TIETIFFHandler::WriteStream(TStream* Stream, int32_t page) {
  TDirWriter w(Stream, fBigEndian);
  uint8_t h[8];
  IEPutLE16(h, fBigEndian ? IETIFF_MM : IETIFF_II);
  IEPut16(h + 2, fVersion, !fBigEndian);
  IEPut32(h + 4, 0, !fBigEndian);
  w.Write(h, 8);
  // Where the next directory's offset must be stored: first the header's field at byte 4, then the
  // next field of the directory just written. The last one keeps its 0, which ends the chain, and
  // without pages the header's does.
  int64_t link = 4;
  // An index that names no page, such as -1, writes all pages.
  const bool one = page >= 0 && page < GetPagesCount();
  for (int32_t i = one ? page : 0; i < (one ? page + 1 : GetPagesCount()); ++i) {
    SortPage(fPages[size_t(i)]);
    int64_t next = 0;
    const int64_t at = w.WriteDir(fPages[size_t(i)], next);
    w.PatchLong(link, w.Offset(at));
    link = next;
  }
}

void TIETIFFHandler::WriteFile(const std::string& FileName, int32_t page) {
  TIESafeSaveFile f(FileName);
  WriteStream(f.Stream(), page);
  // Reached only if WriteStream returned without an exception, so an incomplete file is not
  // committed.
  f.Commit();
}

void TIETIFFHandler::SaveTagToFile(int32_t pageIndex, int32_t tagIndex, const std::string& fileName) {
  const TEntry* e = Entry(pageIndex, tagIndex);
  // Tested before the file is opened, so a tag that does not exist touches nothing on disk.
  if (!e) return;
  TIESafeSaveFile f(fileName);
  TDirWriter w(f.Stream(), fBigEndian);
  if (e->Kind == TEntry::ekOffsets) {
    // The blocks follow one another with no gaps or lengths, so the file does not show where one
    // strip ends and the next begins.
    for (const std::vector<uint8_t>& blk : e->Blocks)
      if (!blk.empty()) w.Write(blk.data(), int64_t(blk.size()));
  } else if (e->Kind == TEntry::ekSubIFD) {
    int64_t ignored = 0;
    // Only the first sub-directory is saved. It has no TIFF header in front: the directory itself
    // starts at byte 0, and its offsets count from there.
    if (!e->Subs.empty()) w.WriteDir(e->Subs[0], ignored);
  } else if (e->Bytes() <= 4) {
    w.Write(e->Value, e->Bytes());
  } else {
    w.Write(e->Data.data(), int64_t(e->Data.size()));
  }
  f.Commit();
}
