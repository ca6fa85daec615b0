// The TIFF tag sets: maker-note layouts read and written back with every value kept, the limits
// of the maker-note reader, the offset relocator and the read-only view of a page's tags.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/tiff_tags.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "codecs/tiff_builder.h"

namespace {

using namespace pixtest;

// A maker-note directory in one byte order: its bytes start at Base within the block, out-of-line
// offsets count from Origin (block positions), the directory's entries are given as tags.
std::vector<uint8_t> Directory(bool le, const std::vector<TTiffTag>& tags, int64_t DirAt, int64_t Origin) {
  auto put = [&](std::vector<uint8_t>& r, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
      r.push_back(uint8_t(le ? v >> (8 * i) : v >> (8 * (n - 1 - i))));
  };
  std::vector<uint8_t> dir, data;
  put(dir, tags.size(), 2);
  const int64_t dataAt = DirAt + 2 + int64_t(tags.size()) * 12 + 4;
  for (const TTiffTag& t : tags) {
    put(dir, t.Tag, 2);
    put(dir, t.Type, 2);
    put(dir, t.Count, 4);
    if (t.Data.size() <= 4) {
      std::vector<uint8_t> v = t.Data;
      v.resize(4, 0);
      dir.insert(dir.end(), v.begin(), v.end());
    } else {
      put(dir, uint64_t(dataAt + int64_t(data.size()) - Origin), 4);
      data.insert(data.end(), t.Data.begin(), t.Data.end());
      if (data.size() & 1) data.push_back(0);
    }
  }
  put(dir, 0, 4);
  dir.insert(dir.end(), data.begin(), data.end());
  return dir;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Text(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Reads Note placed at Position of a stream (offsets of the structure count from 0).
bool ReadNote(TIETagsHandler& h, const std::vector<uint8_t>& Note, int64_t Position, bool ExifLE = true,
              bool ClearOnFail = true) {
  TMemoryStream s;
  s.SetSize(Position);
  s.SetPosition(Position);
  s.WriteBuffer(Note.data(), int64_t(Note.size()));
  s.SetPosition(Position);
  return h.ReadFromStream(&s, int32_t(Note.size()), ExifLE, Position, ClearOnFail);
}

// Writes the handler at Position of a new stream and reads it back from there.
std::vector<uint8_t> WriteNote(TIETagsHandler& h, int64_t Position, int32_t& Length) {
  TMemoryStream s;
  s.SetSize(Position);
  s.SetPosition(Position);
  Length = h.WriteToStream(&s, Position);
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  return std::vector<uint8_t>(p + Position, p + s.Size());
}

const std::vector<TTiffTag> NoteTags(const TTiffBuilder& b) {
  return {TTiffTag{1, 7, 4, Text("0210")}, b.Short(2, {0, 200}), b.Ascii(4, "NORMAL "),
          b.Rat(0x85, {{1, 3}, {5, 2}})};
}

void ExpectNoteValues(TIETagsHandler& h) {
  EXPECT_EQ(h.GetMiniString(1), "0210");
  EXPECT_EQ(h.GetIntegerIndexed(2, 1), 200);
  EXPECT_EQ(h.GetString(4), std::string("NORMAL \0", 8));
  EXPECT_DOUBLE_EQ(h.GetRationalIndexed(0x85, 1, 0), 2.5);
  EXPECT_EQ(h.TagLength(0x85), 16);
  EXPECT_EQ(h.GetDataType(4), 2);
}

TEST(TIFFMakerNotes, NikonWithItsOwnBigEndianHeader) {
  TTiffBuilder b(false);
  const std::string sig("Nikon\0\x02\x10\0\0", 10);
  std::vector<uint8_t> note = Concat(Text(sig), Text(std::string("MM\0\x2a\0\0\0\x08", 8)));
  note = Concat(note, Directory(false, NoteTags(b), 18, 10));
  TIETagsHandler h;
  ASSERT_TRUE(ReadNote(h, note, 100));
  EXPECT_FALSE(h.LittleEndian());
  EXPECT_EQ(h.EXIFMakerInfo().headerType, iemnTIFF);
  ExpectNoteValues(h);

  int32_t length = 0;
  const std::vector<uint8_t> out = WriteNote(h, 300, length);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::memcmp(out.data(), sig.data(), 10), 0);
  EXPECT_EQ(out[10], 'M');
  EXPECT_EQ(IEGetBE32(out.data() + 14), 8u);
  // Offsets again count from the embedded header.
  TIETagsHandler back;
  ASSERT_TRUE(ReadNote(back, out, 777));
  ExpectNoteValues(back);
}

TEST(TIFFMakerNotes, FujifilmDirectoryOffsetTwelve) {
  TTiffBuilder b(true);
  std::vector<uint8_t> note = Concat(Text("FUJIFILM"), {12, 0, 0, 0});
  note = Concat(note, Directory(true, NoteTags(b), 12, 0));
  TIETagsHandler h;
  ASSERT_TRUE(ReadNote(h, note, 64, false));
  EXPECT_TRUE(h.LittleEndian());
  ExpectNoteValues(h);
  int32_t length = 0;
  const std::vector<uint8_t> out = WriteNote(h, 10, length);
  ASSERT_GT(length, 0);
  EXPECT_EQ(IEGetLE32(out.data() + 8), 12u);
  TIETagsHandler back;
  ASSERT_TRUE(ReadNote(back, out, 3));
  ExpectNoteValues(back);
}

TEST(TIFFMakerNotes, UnknownLayoutCountsFromTheStructure) {
  for (const bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    TTiffBuilder b(le);
    const int64_t at = 200;
    const std::vector<uint8_t> note = Directory(le, NoteTags(b), at, 0);
    TIETagsHandler h;
    ASSERT_TRUE(ReadNote(h, note, at, le));
    EXPECT_EQ(h.EXIFMakerInfo().signature, "");
    EXPECT_EQ(h.LittleEndian(), le);
    ExpectNoteValues(h);
    // Written back (little-endian) at another place, every value survives.
    int32_t length = 0;
    const std::vector<uint8_t> out = WriteNote(h, 48, length);
    TIETagsHandler back;
    ASSERT_TRUE(ReadNote(back, out, 48, true));
    ExpectNoteValues(back);
  }
}

TEST(TIFFMakerNotes, EntriesPointingOutsideKeepTheirTagWithCountZero) {
  TTiffBuilder b(true);
  std::vector<uint8_t> note = Directory(true, {b.Ascii(4, "far outside")}, 0, -100000);
  TIETagsHandler h;
  ASSERT_TRUE(ReadNote(h, note, 0));
  EXPECT_TRUE(h.TagExists(4));
  EXPECT_EQ(h.TagLength(4), 0);
}

TEST(TIFFMakerNotes, TooManyEntriesAreNotDecoded) {
  std::vector<uint8_t> note(2 + 257 * 12 + 4, 0);
  IEPutLE16(note.data(), 257);
  for (const bool clear : {false, true}) {
    TIETagsHandler h;
    EXPECT_FALSE(ReadNote(h, note, 0, true, clear));
    EXPECT_EQ(h.IFD().NumTags(), 0);
    EXPECT_EQ(h.UnparsedDataLength(), clear ? 0 : int32_t(note.size()));
  }
}

// A directory whose last entry is cut by the note's end keeps the entries before it; the data
// then follow those entries, so their offsets move.
TEST(TIFFMakerNotes, EntriesCutByTheEndAreDropped) {
  const int64_t at = 40;
  std::vector<uint8_t> note(36, 0);
  IEPutLE16(note.data(), 3);
  uint8_t* e = note.data() + 2;
  IEPutLE16(e, 4); // ASCII, 8 bytes at 26
  IEPutLE16(e + 2, 2);
  IEPutLE32(e + 4, 8);
  IEPutLE32(e + 8, uint32_t(at + 26));
  IEPutLE16(e + 12, 2); // two shorts, inline
  IEPutLE16(e + 14, 3);
  IEPutLE32(e + 16, 2);
  IEPutLE16(e + 20, 0);
  IEPutLE16(e + 22, 200);
  std::memcpy(note.data() + 26, "NORMAL \0", 8);
  TIETagsHandler h;
  ASSERT_TRUE(ReadNote(h, note, at));
  EXPECT_EQ(h.IFD().NumTags(), 2);
  EXPECT_EQ(h.GetString(4), std::string("NORMAL \0", 8));
  EXPECT_EQ(h.GetIntegerIndexed(2, 1), 200);
  int32_t length = 0;
  const std::vector<uint8_t> out = WriteNote(h, 16, length);
  TIETagsHandler back;
  ASSERT_TRUE(ReadNote(back, out, 16));
  EXPECT_EQ(back.GetString(4), std::string("NORMAL \0", 8));
}

// A note said to be longer than the stream keeps the bytes there are; fewer than two is no note.
TEST(TIFFMakerNotes, NoteCutByTheStreamEnd) {
  TTiffBuilder b(true);
  const int64_t at = 20;
  const std::vector<uint8_t> note = Directory(true, NoteTags(b), at, 0);
  TMemoryStream s;
  s.SetSize(at);
  s.SetPosition(at);
  s.WriteBuffer(note.data(), int64_t(note.size()));
  s.SetPosition(at);
  TIETagsHandler h;
  ASSERT_TRUE(h.ReadFromStream(&s, int32_t(note.size()) + 100, true, at, true));
  EXPECT_EQ(h.UnparsedDataLength(), int32_t(note.size()));
  EXPECT_EQ(s.Position(), at + int64_t(note.size()));
  ExpectNoteValues(h);
  s.SetPosition(s.Size() - 1);
  TIETagsHandler none;
  EXPECT_FALSE(none.ReadFromStream(&s, 10, true, 0, true));
  EXPECT_EQ(none.UnparsedDataLength(), 0);
}

TEST(TIFFMakerNotes, LongerThan65000BytesIsDropped) {
  TTiffBuilder b(true);
  const std::vector<uint8_t> blob(66000, 7);
  const std::vector<uint8_t> note = Directory(true, {b.Bytes(9, blob, 7)}, 0, 0);
  TIETagsHandler h;
  ASSERT_TRUE(ReadNote(h, note, 0));
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  EXPECT_EQ(h.WriteToStream(&s, 0), 0);
  EXPECT_EQ(s.Size(), 3);
  EXPECT_EQ(s.Position(), 3);
}

TEST(TIFFMakerNotes, RelocatorMovesOutOfLineOffsetsOnly) {
  TTiffBuilder b(false);
  const std::vector<uint8_t> note = Directory(false, {b.Short(1, {5}), b.Ascii(2, "relocated")}, 0, 0);
  TMemoryStream s;
  s.WriteBuffer(note.data(), int64_t(note.size()));
  TIETagsHandlerRelocator r(&s, 0, 100, false);
  r.Relocate();
  const auto* p = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(IEGetBE16(p + 2 + 8), 5);                      // inline value untouched
  EXPECT_EQ(IEGetBE32(p + 2 + 12 + 8), 2u + 24 + 4 + 100); // data offset moved
}

// Layouts whose offsets count from the TIFF structure, after a signature: read at one place, written
// at another, every value comes back; Pentax's order mark follows the order written.
TEST(TIFFMakerNotes, SignedLayoutsWithStructureOffsets) {
  struct TCase {
    std::string Signature;
    bool LittleEndian;
  };
  const TCase cases[] = {{std::string("AOC\0MM", 6), false},
                         {std::string("AOC\0II", 6), true},
                         {std::string("SIGMA\0\0\0\x01\0", 10), true},
                         {std::string("FOVEON\0\0\x01\0", 10), false},
                         {std::string("OLYMP\0\x02\0", 8), true},
                         {std::string("OLYMP\0\x01\0", 8), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Signature.c_str());
    TTiffBuilder b(c.LittleEndian);
    const int64_t at = 120;
    const int64_t sig = int64_t(c.Signature.size());
    const std::vector<uint8_t> note =
        Concat(Text(c.Signature), Directory(c.LittleEndian, NoteTags(b), sig, -at));
    TIETagsHandler h;
    ASSERT_TRUE(ReadNote(h, note, at, c.LittleEndian));
    EXPECT_EQ(h.EXIFMakerInfo().base, iemnAbsolute);
    ExpectNoteValues(h);
    int32_t length = 0;
    const std::vector<uint8_t> out = WriteNote(h, 58, length);
    ASSERT_GT(length, 0);
    if (c.Signature.rfind("AOC", 0) == 0) {
      EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 6), "II");
    }
    TIETagsHandler back;
    ASSERT_TRUE(ReadNote(back, out, 58, true));
    ExpectNoteValues(back);
  }
}

// A note kept as bytes and turned to the other byte order reads back with every value; layouts
// with an order of their own are left alone, and a note that cannot be walked is not touched.
TEST(TIFFMakerNotes, RawNoteTurnedToTheOtherByteOrder) {
  struct TCase {
    std::string Signature;
    bool Turned;
  };
  const TCase cases[] = {{"", true},
                         {std::string("AOC\0MM", 6), true},
                         {std::string("SIGMA\0\0\0\x01\0", 10), true},
                         {std::string("QVC\0\0\0", 6), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Signature.c_str());
    TTiffBuilder b(false);
    const int64_t at = 300;
    const int64_t sig = int64_t(c.Signature.size());
    const std::vector<uint8_t> note = Concat(Text(c.Signature), Directory(false, NoteTags(b), sig, -at));
    std::vector<uint8_t> turned = note;
    ASSERT_TRUE(IEMakerNoteToByteOrder(turned, at, false, true));
    if (!c.Turned) {
      EXPECT_EQ(turned, note);
      continue;
    }
    TIETagsHandler h;
    ASSERT_TRUE(ReadNote(h, turned, at, true));
    EXPECT_TRUE(h.LittleEndian());
    ExpectNoteValues(h);
    if (sig == 6) {
      EXPECT_EQ(turned[4], 'I');
    }
    // And back again.
    ASSERT_TRUE(IEMakerNoteToByteOrder(turned, at, true, false));
    EXPECT_EQ(turned, note);
  }
  std::vector<uint8_t> bad(2 + 4, 0xFF);
  const std::vector<uint8_t> kept = bad;
  EXPECT_FALSE(IEMakerNoteToByteOrder(bad, 0, true, false));
  EXPECT_EQ(bad, kept);
}

// Data that an entry keeps after the note (a preview image, say) are carried with the decoded note.
TEST(TIFFMakerNotes, DataAfterTheNoteAreCarried) {
  TTiffBuilder b(false);
  const int64_t at = 40;
  // Two entries (the second inserted by hand), then ten bytes of something else, then the preview.
  std::vector<uint8_t> note = Directory(false, {b.Short(1, {5})}, 0, 0);
  const int64_t previewAt = at + int64_t(note.size()) + 12 + 10;
  std::vector<uint8_t> entry = {0x20, 0x00, 0, 7, 0, 0, 0, 6};
  for (int i = 3; i >= 0; --i)
    entry.push_back(uint8_t(previewAt >> (8 * i)));
  note[1] = 2;
  note.insert(note.begin() + 2 + 12, entry.begin(), entry.end());
  TMemoryStream s;
  s.SetSize(at);
  s.SetPosition(at);
  s.WriteBuffer(note.data(), int64_t(note.size()));
  s.WriteBuffer("0123456789preview", 17);
  s.SetPosition(at);
  TIETagsHandler h;
  ASSERT_TRUE(h.ReadFromStream(&s, int32_t(note.size()), false, at, true));
  EXPECT_EQ(h.GetString(0x2000), "previe");
  EXPECT_EQ(h.GetInteger(1), 5);
}

// A Nikon note's preview directory (tag 0x0011, an inline offset into the note) survives a
// rebuild: in place when the rebuilt note leaves room, else moved with its offsets.
TEST(TIFFMakerNotes, NikonPreviewDirectoryKeptWhole) {
  const std::string sig("Nikon\0\x02\x10\0\0", 10);
  const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xD9};
  for (const bool previewFirst : {false, true}) {
    SCOPED_TRACE(previewFirst ? "preview before the data" : "preview last");
    TTiffBuilder b(false);
    std::vector<TTiffTag> tags = NoteTags(b);
    tags.push_back(b.Long(0x11, {0}));
    const size_t entries = 2 + 12 * tags.size() + 4;
    const std::vector<uint8_t> probe = Directory(false, tags, 18, 10);
    const int64_t r = previewFirst ? int64_t(18 + entries - 10) : int64_t(18 + probe.size() - 10);
    const int64_t j = r + 2 + 3 * 12 + 4;
    const std::vector<uint8_t> preview =
        Concat(Directory(false, {b.Short(0x103, {6}), b.Long(0x201, {uint32_t(j)}), b.Long(0x202, {4})}, 0, 0),
               jpeg);
    tags.back() = b.Long(0x11, {uint32_t(r)});
    const int64_t shift = previewFirst ? int64_t(preview.size()) : 0;
    const std::vector<uint8_t> dir = Directory(false, tags, 18, 10 - shift);
    std::vector<uint8_t> note = Concat(Text(sig), Text(std::string("MM\0\x2a\0\0\0\x08", 8)));
    if (previewFirst) {
      note = Concat(note, std::vector<uint8_t>(dir.begin(), dir.begin() + int64_t(entries)));
      note = Concat(note, preview);
      note = Concat(note, std::vector<uint8_t>(dir.begin() + int64_t(entries), dir.end()));
    } else {
      note = Concat(Concat(note, dir), preview);
    }
    TIETagsHandler h;
    ASSERT_TRUE(ReadNote(h, note, 100));
    ExpectNoteValues(h);
    int32_t length = 0;
    const std::vector<uint8_t> out = WriteNote(h, 300, length);
    ASSERT_GT(length, 0);
    TIETagsHandler back;
    ASSERT_TRUE(ReadNote(back, out, 900));
    ExpectNoteValues(back);
    const int64_t r2 = back.GetInteger(0x11);
    if (!previewFirst) {
      EXPECT_EQ(r2, r);
    }
    ASSERT_LT(size_t(10 + r2 + 2 + 36), out.size());
    const uint8_t* p = out.data() + 10 + r2;
    ASSERT_EQ(IEGetBE16(p), 3);
    EXPECT_EQ(IEGetBE16(p + 2 + 12), 0x201);
    const uint32_t j2 = IEGetBE32(p + 2 + 12 + 8);
    ASSERT_LE(size_t(10 + j2 + 4), out.size());
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 10 + j2, out.begin() + 10 + j2 + 4), jpeg);
  }
}

TEST(TIFFTagsReader, PageAndExifDirectory) {
  TTiffBuilder b(false);
  b.AddIFD({b.Short(256, {10}), b.Long(34665, {0})});
  b.AddIFD({b.Short(256, {20})});
  std::vector<uint8_t> bytes = b.Build();
  // The EXIF directory after the file, its offset patched into page 0.
  const size_t exifAt = bytes.size() + (bytes.size() & 1);
  bytes.resize(exifAt);
  TTiffBuilder e(false);
  e.AddIFD({e.Ascii(36867, "2020:02:29 13:05:09")});
  const std::vector<uint8_t> exif = e.Build();
  const size_t ifd0 = b.IFDOffsets()[0];
  const size_t exifDir = exifAt + e.IFDOffsets()[0];
  bytes.insert(bytes.end(), exif.begin(), exif.end());
  // Offsets inside the appended structure move by exifAt.
  IEPutBE32(bytes.data() + exifDir + 2 + 8, IEGetBE32(bytes.data() + exifDir + 2 + 8) + uint32_t(exifAt));
  IEPutBE32(bytes.data() + ifd0 + 2 + 12 + 8, uint32_t(exifDir));
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  auto page = TIETIFTagsReader::CreateFromStream(&s, 0);
  EXPECT_EQ(page->ImageCount(), 2);
  EXPECT_EQ(page->GetInteger(256), 10);
  auto sub = TIETIFTagsReader::CreateFromIFD(page.get(), 34665);
  EXPECT_EQ(sub->GetString(36867), std::string("2020:02:29 13:05:09\0", 20));
  auto second = TIETIFTagsReader::CreateFromStream(&s, 1);
  EXPECT_EQ(second->GetInteger(256), 20);

  TMemoryStream notTiff;
  notTiff.WriteBuffer("PK\3\4....", 8);
  EXPECT_EQ(TIETIFTagsReader::CreateFromStream(&notTiff, 0)->ImageCount(), 0);
}

} // namespace
