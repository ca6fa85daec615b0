// Canon CRW heaps: the public sample against exiftool, hand-built heaps for the tags, the
// embedded pictures, the record limit, byte order and heaps that contain themselves.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/crw_heap.h"
#include "codecs/jpeg.h"
#include "components/vevozad_io.h"
#include "extra_test_support.h"
#include "io/io_params.h"
#include "io/tiff_tags.h"
#include "platform/rtl/sysutils.h"

using namespace extratest;

namespace {

// These tests check the reading of Canon CRW heaps, in which a table at the end lists records that
// hold values, pictures or further heaps. One test compares a sample file with exiftool; the
// others describe a heap with THeap, let Build lay it out in the byte order of a TOrder, and wrap
// it with CrwFile. The bytes then go through Metadata for the fields and the thumbnail, or through
// ReadCRWJpegStream for the largest picture. Damaged, oversized and self-containing heaps check
// that the walk ends and keeps what is readable.
class CrwHeapTest : public TExtraCodecTest {};

using TBytes = std::vector<uint8_t>;

// Writes numbers in the heap's byte order.
struct TOrder {
  bool Big = false;
  void Put16(TBytes& b, uint32_t v) const {
    if (Big)
      b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)});
    else
      b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  }
  // The halves are ordered here and the bytes within them by Put16. 1000000000 is 0x3B9ACA00,
  // written as 3B 9A CA 00 when Big and as 00 CA 9A 3B otherwise.
  void Put32(TBytes& b, uint32_t v) const {
    if (Big) {
      Put16(b, v >> 16), Put16(b, v & 0xFFFF);
    } else {
      Put16(b, v & 0xFFFF), Put16(b, v >> 16);
    }
  }
};

// A heap: records with data (stored before the table) or with their value in the record.
struct THeap {
  struct TRecord {
    uint16_t Type;
    TBytes Data;
    bool InRecord = false;
    int64_t ForcedOffset = -1; // the data offset written as given (a heap pointing at itself)
    int64_t ForcedSize = -1;
  };
  std::vector<TRecord> Records;

  THeap& Add(uint16_t Type, TBytes Data) {
    Records.push_back({Type, std::move(Data)});
    return *this;
  }
  // Pad supplies the zero byte that ends the text, so "cut" is stored as four bytes.
  THeap& AddText(uint16_t Type, const std::string& Text) {
    return Add(Type, TBytes(Text.begin(), Text.end() + 0)).Pad();
  }
  // Works on the record added last, so at least one must exist.
  THeap& Pad() {
    Records.back().Data.push_back(0);
    return *this;
  }
  THeap& AddInRecord(uint16_t Type, TBytes Eight) {
    Records.push_back({Type, std::move(Eight), true});
    return *this;
  }
  // Lays out the data, then the record count, ten bytes for each record, and finally the position
  // of the table. Offsets count from the start of this heap, so the result can be nested in
  // another heap unchanged. One record with the text "x" gives 2 data bytes, a table at 2 with 2 +
  // 10 bytes, and 4 bytes holding that 2: 18 in all.
  TBytes Build(const TOrder& O) const {
    TBytes data;
    std::vector<uint32_t> offsets;
    for (const TRecord& r : Records) {
      // Pushed for records without outside data as well, so that offsets and Records share their
      // indexes.
      offsets.push_back(uint32_t(data.size()));
      if (!r.InRecord) data.insert(data.end(), r.Data.begin(), r.Data.end());
    }
    const uint32_t table = uint32_t(data.size());
    O.Put16(data, uint32_t(Records.size()));
    for (size_t i = 0; i < Records.size(); ++i) {
      const TRecord& r = Records[i];
      O.Put16(data, r.Type);
      if (r.InRecord) {
        TBytes eight = r.Data;
        // An in-record value fills the eight bytes that otherwise hold size and offset; shorter
        // values are padded with zeros to keep the table's ten-byte step.
        eight.resize(8);
        data.insert(data.end(), eight.begin(), eight.end());
        continue;
      }
      O.Put32(data, uint32_t(r.ForcedSize >= 0 ? r.ForcedSize : int64_t(r.Data.size())));
      O.Put32(data, uint32_t(r.ForcedOffset >= 0 ? r.ForcedOffset : offsets[i]));
    }
    O.Put32(data, table);
    return data;
  }
};

TBytes CrwFile(const THeap& Root, const TOrder& O = {}) {
  TBytes f = {uint8_t(O.Big ? 'M' : 'I'), uint8_t(O.Big ? 'M' : 'I')};
  // 26 is the length of the header and so the place where the root heap starts: two bytes of byte
  // order, these four, eight of signature, and zeros up to there.
  O.Put32(f, 26);
  const char* sig = "HEAPCCDR";
  f.insert(f.end(), sig, sig + 8);
  f.resize(26, 0);
  const TBytes heap = Root.Build(O);
  f.insert(f.end(), heap.begin(), heap.end());
  return f;
}

TBytes Jpeg(int32_t W, int32_t H) {
  TIEBitmap b(W, H, ie24RGB);
  // Each row gets a single value, y * 7, which stays within a byte for the heights used here: row
  // 29 has 203.
  for (int32_t y = 0; y < H; ++y) std::memset(b.GetScanLine(y), y * 7, size_t(b.RowLen()));
  TMemoryStream ms;
  TIOParams p;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  WriteJpegToStream(&ms, &b, &p, rec);
  return Contents(ms);
}

TBytes Le16s(std::initializer_list<uint16_t> v) {
  TBytes b;
  for (uint16_t x : v) TOrder{}.Put16(b, x);
  return b;
}

std::unique_ptr<TIOParams> Metadata(const TBytes& File) {
  auto p = std::make_unique<TIOParams>();
  auto ms = Mem(File);
  // The result is not checked, because the truncation test also passes files that may be refused.
  ReadCRWMetadata(ms.get(), p.get());
  return p;
}

TEST_F(CrwHeapTest, SampleGivesTheFieldsExiftoolReads) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  const std::string file = Sample("raw/exiftool/CanonRaw.crw");
  // With -s3 the tool prints bare values, one to a line, in the order of these arguments; the
  // string built below must follow the same order.
  const auto tool = pixtest::RunTool({"exiftool", "-n", "-s3", "-Make", "-Model", "-FocalLength",
                                      "-CanonRaw:ImageWidth", "-CanonRaw:ImageHeight", file});
  ASSERT_TRUE(pixtest::Succeeded(tool));
  auto p = Metadata(Bytes(file));
  char focal[32];
  // %g drops trailing zeros, so a whole focal length prints without decimals, as exiftool gives it
  // with -n.
  std::snprintf(focal, sizeof focal, "%g", p->EXIF_FocalLength());
  EXPECT_EQ(p->EXIF_Make() + "\n" + p->EXIF_Model() + "\n" + focal + "\n" + std::to_string(p->EXIF_ExifImageWidth()) +
                "\n" + std::to_string(p->EXIF_ExifImageHeight()) + "\n",
            tool.Out);
  // Its stored pictures are placeholders, not JPEGs: no thumbnail, and nothing to load.
  ASSERT_NE(p->EXIF_Bitmap(), nullptr);
  EXPECT_TRUE(p->EXIF_Bitmap()->IsEmpty());
  TIEBitmap b;
  auto ms = Mem(Bytes(file));
  EXPECT_FALSE(ReadCRWJpegStream(&b, ms.get()));
}

TEST_F(CrwHeapTest, HandBuiltHeapGivesFieldsMakerNoteAndBothPictures) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    const TOrder o{big};
    THeap inner;
    inner.Add(0x2008, Jpeg(16, 12));
    inner.AddText(0x080A, "Canon");
    // Make and model share one record as two zero-terminated texts, "Canon" and then "EOS 9"; the
    // reader has to split them.
    inner.Records.back().Data.insert(inner.Records.back().Data.end(), {'E', 'O', 'S', ' ', '9', 0});
    TBytes times;
    o.Put32(times, 1000000000);
    inner.Add(0x180E, times);
    TBytes exposure;
    for (float f : {1.0f, 6.0f, 3.5f}) {
      uint32_t v;
      // Takes the bits of the float as an integer so that Put32 can write them in the heap's byte
      // order.
      std::memcpy(&v, &f, 4);
      o.Put32(exposure, v);
    }
    inner.Add(0x1818, exposure);
    THeap root;
    root.Add(0x2007, Jpeg(40, 30));
    root.AddText(0x0805, "A heap");
    TBytes focal;
    // The focal length is the second of the four numbers.
    for (uint16_t v : {0, 24, 0, 0}) o.Put16(focal, v);
    root.AddInRecord(0x5029, focal); // the value sits in the record itself
    TBytes iso;
    o.Put16(iso, 200);
    root.Add(0x101C, iso);
    TBytes note;
    for (uint16_t i = 0; i < 48; ++i) o.Put16(note, uint16_t(i * 3));
    root.Add(0x102D, note);
    // The inner heap has offsets of its own, so its fields are right only if the reader counts
    // them from the start of the sub-heap and not of the root.
    root.Add(0x300A, inner.Build(o));
    const TBytes file = CrwFile(root, o);

    auto p = Metadata(file);
    EXPECT_EQ(p->EXIF_ImageDescription(), "A heap");
    EXPECT_EQ(p->EXIF_Make(), "Canon");
    EXPECT_EQ(p->EXIF_Model(), "EOS 9");
    EXPECT_DOUBLE_EQ(p->EXIF_FocalLength(), 24.0);
    EXPECT_EQ(p->EXIF_ISOSpeedRatings(0), 200);
    EXPECT_DOUBLE_EQ(p->EXIF_DateTime2(), UnixToDateTime(1000000000));
    EXPECT_DOUBLE_EQ(p->EXIF_ShutterSpeedValue(), 6.0);
    EXPECT_DOUBLE_EQ(p->EXIF_ApertureValue(), 3.5);
    ASSERT_NE(p->EXIF_Bitmap(), nullptr);
    EXPECT_EQ(p->EXIF_Bitmap()->Width(), 16);
    EXPECT_EQ(p->EXIF_Bitmap()->Height(), 12);
    TIETagsHandler* mn = p->EXIF_MakerNote();
    ASSERT_TRUE(mn->TagExists(1));
    EXPECT_EQ(mn->GetDataType(1), 3);
    // The length is in bytes: 48 numbers of two bytes. The number at index 5 is 5 * 3 = 15 in both
    // byte orders, so the values must be converted and not copied raw.
    EXPECT_EQ(mn->TagLength(1), 96);
    EXPECT_EQ(mn->GetIntegerIndexed(1, 5), 15);

    // The thumbnail above was the 16 x 12 picture of the inner heap; this call must give the 40 x
    // 30 one of the root.
    TIEBitmap largest;
    auto ms = Mem(file);
    ASSERT_TRUE(ReadCRWJpegStream(&largest, ms.get()));
    EXPECT_EQ(largest.Width(), 40);
    EXPECT_EQ(largest.Height(), 30);
  }
}

TEST_F(CrwHeapTest, HeaderMustHaveByteOrderAndSignature) {
  const THeap root = THeap().AddText(0x0805, "x");
  const TBytes good = CrwFile(root);
  // Byte 13 is the last one of the signature, which begins at 6, so a comparison that stops early
  // is caught. Ten bytes end in the middle of the signature.
  const struct {
    const char* Name;
    std::function<void(TBytes&)> Change;
    bool Accepted;
  } cases[] = {
      {"as built", [](TBytes&) {}, true},
      {"other signature", [](TBytes& f) { f[13] = 'X'; }, false},
      {"other byte order", [](TBytes& f) { f[0] = f[1] = 'X'; }, false},
      {"short", [](TBytes& f) { f.resize(10); }, false},
  };
  for (const auto& c : cases) {
    TBytes f = good;
    c.Change(f);
    auto ms = Mem(f);
    EXPECT_EQ(IsCRWStream(ms.get()), c.Accepted) << c.Name;
    TIOParams p;
    EXPECT_EQ(ReadCRWMetadata(ms.get(), &p), c.Accepted) << c.Name;
    EXPECT_EQ(p.EXIF_ImageDescription(), c.Accepted ? "x" : "") << c.Name;
  }
}

TEST_F(CrwHeapTest, MetadataWalkTakesAtMost256Records) {
  THeap root;
  // All the records have the same type, yet each one taken becomes a tag of its own, so the number
  // of tags tells how many records were walked.
  for (int i = 0; i < 300; ++i) root.Add(0x102A, Le16s({uint16_t(i)}));
  auto p = Metadata(CrwFile(root));
  EXPECT_EQ(p->EXIF_MakerNote()->IFD().NumTags(), 256);
}

TEST_F(CrwHeapTest, HeapsThatContainThemselvesEnd) {
  // A root whose sub-heap record points at the root itself, and a sub-heap pointing back at it.
  THeap root;
  root.AddText(0x0805, "loop");
  root.Add(0x300A, {});
  TBytes body = root.Build({});
  // The sub-heap covers the whole root heap (offset 0 and the heap's length).
  const size_t rec = body.size() - 4 - 10; // the last record
  body[rec + 2] = uint8_t(body.size());
  body[rec + 3] = uint8_t(body.size() >> 8);
  body[rec + 6] = body[rec + 7] = body[rec + 8] = body[rec + 9] = 0;
  TBytes file = CrwFile(THeap());
  // Keeps just the header of an empty CRW file; the patched heap takes the place of the root.
  file.resize(26);
  file.insert(file.end(), body.begin(), body.end());
  auto p = Metadata(file);
  EXPECT_EQ(p->EXIF_ImageDescription(), "loop");
  TIEBitmap b;
  auto ms = Mem(file);
  EXPECT_FALSE(ReadCRWJpegStream(&b, ms.get()));
}

TEST_F(CrwHeapTest, TruncatedFilesReadWhatTheyHold) {
  THeap root;
  root.Add(0x2007, Jpeg(8, 8)).AddText(0x0805, "cut").Add(0x102D, Le16s({1, 2, 3}));
  const TBytes file = CrwFile(root);
  // n stays below the full length, so at least the last byte is gone, and with it part of the
  // position of the root's table. No cut may therefore produce a picture, while the metadata call
  // just has to return.
  for (size_t n = 0; n < file.size(); n += 7) {
    TBytes cut(file.begin(), file.begin() + n);
    auto p = Metadata(cut);
    TIEBitmap b;
    auto ms = Mem(cut);
    EXPECT_FALSE(ReadCRWJpegStream(&b, ms.get())) << n;
  }
}

TEST_F(CrwHeapTest, ComponentLoadsTheLargestPicture) {
  THeap root;
  root.Add(0x2007, Jpeg(24, 10)).Add(0x2008, Jpeg(8, 6));
  pixtest::WriteFileBytes(Tmp("a.crw"), CrwFile(root));
  TIEBitmap b;
  TVevozAdIO io;
  io.SetIEBitmap(&b);
  EXPECT_FALSE(io.LoadJpegFromFileCRW(""));
  // Set beforehand so that the check after the load proves the flag was cleared and not merely
  // never set.
  b.SetModified(true);
  ASSERT_TRUE(io.LoadJpegFromFileCRW(Tmp("a.crw")));
  EXPECT_EQ(b.Width(), 24);
  EXPECT_FALSE(b.Modified()); // loaded, not edited
  EXPECT_EQ(io.Params()->FileType(), 20);
}

} // namespace
