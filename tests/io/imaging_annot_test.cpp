// The standard annotation buffer (TIFF tag 32932): buffers built by hand, our writer's records,
// round trips and damaged buffers.
#include "io/imaging_annot.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"

namespace {

// A buffer under construction, 32-bit little-endian words.
struct TBuf {
  // Bytes written so far. The methods return the object itself, so a buffer can be written as one
  // chain that ends by reading this field.
  std::vector<uint8_t> B;
  // Puts the low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
  TBuf& W(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      B.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // Adds the characters alone, with no length and no closing zero.
  TBuf& Raw(const std::string& s) {
    B.insert(B.end(), s.begin(), s.end());
    return *this;
  }
  // A named block of type 6 (or 2); LongSizes adds the 4 bytes of the old integer format.
  TBuf& Block(const std::string& Name, const std::vector<uint8_t>& Data, uint32_t Type = 6,
              bool LongSizes = false) {
    // The 12 is the length of what follows directly: eight name bytes and the four-byte data size.
    W(Type).W(12);
    std::string name = Name;
    // Short names are padded with zeros. "OiAnoDat" fills all eight bytes and so has no
    // terminator, which a reader of the field must allow for.
    name.resize(8, '\0');
    Raw(name).W(uint32_t(Data.size()));
    if (LongSizes) W(0);
    B.insert(B.end(), Data.begin(), Data.end());
    return *this;
  }
  // A type 5 record: uType, bounds, colour 1, highlighting, line size, font height; the rest 0.
  TBuf& Attributes(uint32_t Type, TRect R, uint32_t Color1 = 0, int32_t Highlight = 0, uint32_t LineSize = 0,
                   int32_t FontHeight = 0) {
    // Starting from zeros means that fields not written below read as 0.
    std::vector<uint8_t> a(164, 0);
    auto put = [&](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i)
        a[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    // The offsets count from the start of the record, after its eight-byte header. Signed values
    // keep their bit pattern through the cast, so a font height of -20 is stored as 0xFFFFFFEC.
    put(0, Type), put(4, uint32_t(R.Left)), put(8, uint32_t(R.Top)), put(12, uint32_t(R.Right));
    put(16, uint32_t(R.Bottom)), put(20, Color1), put(28, uint32_t(Highlight)), put(36, LineSize);
    put(48, uint32_t(FontHeight));
    W(5).W(164);
    B.insert(B.end(), a.begin(), a.end());
    return *this;
  }
};

// Goes through W so that block data has the same byte order as the records around it.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> v) {
  TBuf b;
  for (uint32_t x : v)
    b.W(x);
  return b.B;
}

// Four words, the characters and a closing zero. The third word is the creation scale and the
// fourth the length without the zero, so "Hello" has length 5 and six bytes after the words.
std::vector<uint8_t> Text(uint32_t Scale, const std::string& S) {
  std::vector<uint8_t> d = Words({0, 1000, Scale, uint32_t(S.size())});
  d.insert(d.end(), S.begin(), S.end());
  d.push_back(0);
  return d;
}

TEST(ImagingAnnot, ReadsTheAnnotationsOfAHandMadeBuffer) {
  TBuf b;
  // Two header words come before the records; 1 in the second selects the format with four-byte
  // block sizes.
  b.W(0).W(1).Block("OiGroup", {'0', 0}, 2);
  b.Attributes(5, {10, 20, 110, 70}, 0x0000FF, 0, 3);
  b.Attributes(6, {0, 0, 5, 5}, 0x00FF00, 1);
  // A data block belongs to the attributes record before it. After the two counts of 5 come the
  // points (0,0), (1,1), (2,4), (3,9) and (4,16), so points[4] is (4,16) below.
  b.Attributes(4, {7, 8, 50, 60}, 0xFF0000, 0, 2)
      .Block("OiAnoDat", Words({5, 5, 0, 0, 1, 1, 2, 4, 3, 9, 4, 16}));
  b.Attributes(7, {1, 2, 3, 4}, 0, 0, 0, -20).Block("OiAnText", Text(0, "Hello"));
  b.Attributes(99, {0, 0, 1, 1}).W(77).W(0); // an unknown record type skips its 8 bytes only
  TIEImagingAnnot a(nullptr);
  a.LoadFromStandardBuffer(b.B.data(), int32_t(b.B.size()));
  // The mark with uType 99 is kept as the fifth object; the record of type 77 adds none.
  ASSERT_EQ(a.ObjectsCount(), 5);
  const OIAN_MARK_ATTRIBUTES& hollow = a.GetObject(0)->attrib;
  EXPECT_EQ(hollow.uType, 5u);
  EXPECT_EQ(hollow.lrBounds.Right, 110);
  // 0x0000FF has its FF in the lowest byte, which is stored first and so lands in element 0.
  EXPECT_EQ(hollow.rgbColor1[0], 0xFF); // blue, green, red
  EXPECT_EQ(hollow.uLineSize, 3u);
  EXPECT_EQ(a.GetObject(1)->attrib.bHighlighting, 1);
  const TIEImagingObject* line = a.GetObject(2);
  ASSERT_EQ(line->pointsLen(), 5);
  EXPECT_EQ(line->points[4].X, 4);
  EXPECT_EQ(line->points[4].Y, 16);
  const TIEImagingObject* text = a.GetObject(3);
  EXPECT_EQ(text->text, "Hello");
  // Creation scale 0 reads as 7500: -trunc(7.5 x -trunc(1000 / 7500 x -20)) = -15.
  EXPECT_EQ(text->attrib.lfFont.lfHeight, -15);
  EXPECT_EQ(a.GetObject(5), nullptr);
}

TEST(ImagingAnnot, TheOldIntegerFormatHasLongerBlockSizes) {
  TBuf b;
  // A 0 in the second header word selects the old format, where four more bytes follow each block
  // size.
  b.W(0).W(0);
  b.Attributes(8, {0, 0, 9, 9}, 0, 0, 0, -30).Block("OiAnText", Text(1000, "old"), 6, true);
  TIEImagingAnnot a(nullptr);
  a.LoadFromStandardBuffer(b.B.data(), int32_t(b.B.size()));
  ASSERT_EQ(a.ObjectsCount(), 1);
  EXPECT_EQ(a.GetObject(0)->text, "old");
  // The first step, 1000 / 1000 x -30, keeps -30, and 7.5 times that is -225.
  EXPECT_EQ(a.GetObject(0)->attrib.lfFont.lfHeight, -225); // scale 1000 to 7500
}

// The records of a buffer: (type, block name) in order.
std::vector<std::pair<uint32_t, std::string>> Records(const std::vector<uint8_t>& B, std::string& LastIndex) {
  std::vector<std::pair<uint32_t, std::string>> out;
  // Reads through at(), so a malformed buffer throws instead of being read past its end.
  auto get = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= uint32_t(B.at(at + size_t(i))) << (8 * i);
    return v;
  };
  // The walk starts behind the eight-byte header.
  for (size_t at = 8; at < B.size();) {
    const uint32_t type = get(at);
    if (type == 5) {
      out.push_back({5, ""});
      // An attributes record has no name field, so its size is fixed at 172 bytes.
      at += 8 + 164;
      continue;
    }
    const std::string name(reinterpret_cast<const char*>(&B.at(at + 8)),
                           strnlen(reinterpret_cast<const char*>(&B[at + 8]), 8));
    // The size lies behind type, length and name: 4 + 4 + 8 = 16.
    const uint32_t size = get(at + 16);
    // Each index block overwrites the value, so the caller gets the last one. The assignment
    // relies on a zero byte ending the block's data.
    if (name == "OiIndex") LastIndex.assign(reinterpret_cast<const char*>(&B.at(at + 20)));
    out.push_back({type, name});
    at += 20 + size;
  }
  return out;
}

TEST(ImagingAnnot, SavesOneTextWithItsRecordsAndReadsItBack) {
  TIEImagingAnnot a(nullptr);
  // An empty list gives no bytes at all, not even a header.
  EXPECT_TRUE(a.SaveToStandardBuffer().empty());
  TIEImagingObject t;
  t.attrib.uType = 7;
  t.attrib.lrBounds = {5, 6, 100, 40};
  t.attrib.lfFont.lfHeight = -90;
  t.text = "Note";
  a.AddObject(t);
  const std::vector<uint8_t> buf = a.SaveToStandardBuffer();
  ASSERT_GE(buf.size(), 8u);
  EXPECT_EQ(buf[4], 1);
  std::string index;
  // The group and index blocks are expected twice: as type 2 ahead of the mark and as type 6 after
  // its text.
  const std::vector<std::pair<uint32_t, std::string>> expected = {
      {2, "OiGroup"}, {2, "OiIndex"}, {5, ""}, {6, "OiAnText"}, {6, "OiGroup"}, {6, "OiIndex"}};
  EXPECT_EQ(Records(buf, index), expected);
  EXPECT_EQ(index, "0");
  TIEImagingAnnot back(nullptr);
  back.LoadFromStandardBuffer(buf.data(), int32_t(buf.size()));
  ASSERT_EQ(back.ObjectsCount(), 1);
  EXPECT_EQ(back.GetObject(0)->text, "Note");
  EXPECT_EQ(back.GetObject(0)->attrib.lrBounds.Right, 100);
  // The height must return unchanged, so the scale stored by the writer has to cancel the scaling
  // done on reading.
  EXPECT_EQ(back.GetObject(0)->attrib.lfFont.lfHeight, -90);
}

TEST(ImagingAnnot, PointsAndImagesRoundTrip) {
  TIEImagingAnnot a(nullptr);
  TIEImagingObject line;
  line.attrib.uType = 4;
  // The negative coordinate checks that points are read back as signed values.
  line.points = {{0, 0}, {3, 4}, {-2, 7}};
  a.AddObject(line);
  TIEImagingObject pic;
  pic.attrib.uType = 1;
  pic.image = std::make_shared<TIEBitmap>();
  pic.image->Allocate(5, 3, clRed, 255);
  a.AddObject(pic);
  const std::vector<uint8_t> buf = a.SaveToStandardBuffer();
  TIEImagingAnnot back(nullptr);
  back.LoadFromStandardBuffer(buf.data(), int32_t(buf.size()));
  ASSERT_EQ(back.ObjectsCount(), 2);
  EXPECT_EQ(back.GetObject(0)->points, line.points);
  ASSERT_TRUE(back.GetObject(1)->image);
  EXPECT_EQ(back.GetObject(1)->image->Width(), 5);
  // (4, 2) is the last pixel of the 5 by 3 picture, and the colour lists blue, green, red.
  EXPECT_EQ(back.GetObject(1)->image->GetPixels_ie24RGB(4, 2), (TRGB{0, 0, 255}));
}

TEST(ImagingAnnot, DamagedBuffersRaiseAndLeaveTheListEmpty) {
  TBuf good;
  good.W(0).W(1).Attributes(4, {0, 0, 9, 9}).Block("OiAnoDat", Words({2, 2, 1, 1, 2, 2}));
  good.Attributes(7, {0, 0, 9, 9}).Block("OiAnText", Text(7500, "abc"));
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // Each entry declares more than it holds. In the first, 0x40000000 points of 8 bytes need 2^33
  // bytes, which becomes 0 in 32-bit arithmetic, so the count cannot be checked by a 32-bit
  // product.
  std::vector<Case> cases = {
      {"huge point count",
       TBuf().W(0).W(1).Attributes(4, {}).Block("OiAnoDat", Words({9, 0x40000000, 1, 1})).B},
      {"text longer than its block",
       TBuf().W(0).W(1).Attributes(7, {}).Block("OiAnText", Words({0, 1000, 0, 999})).B},
      {"block larger than the buffer", TBuf().W(0).W(1).W(6).W(12).Raw("OiGroup").W(0).W(0x7FFFFFF0).B},
      {"short attributes", TBuf().W(0).W(1).W(5).W(164).W(7).B},
      {"damaged picture", TBuf().W(0).W(1).Attributes(1, {}).Block("OiDIB", Words({40, 0x7FFFFFFF, 5})).B},
  };
  // A step of 3 meets all four positions within a four-byte word. The first cut is empty, so the
  // loader also gets size 0 with a pointer that may be null.
  for (size_t n = 0; n < good.B.size(); n += 3)
    cases.push_back({"cut", std::vector<uint8_t>(good.B.begin(), good.B.begin() + std::ptrdiff_t(n))});
  for (const Case& c : cases) {
    TIEImagingAnnot a(nullptr);
    // An object is present beforehand, so the empty list after a failure shows that old contents
    // are dropped as well as marks read before the damage.
    a.AddObject(TIEImagingObject());
    try {
      a.LoadFromStandardBuffer(c.Bytes.data(), int32_t(c.Bytes.size()));
    } catch (const EIEException& e) {
      EXPECT_NE(std::string(e.what()).find(
                    c.Name == std::string("damaged picture") ? "" : "Annotation buffer is corrupt"),
                std::string::npos)
          << c.Name;
      EXPECT_EQ(a.ObjectsCount(), 0) << c.Name;
      continue;
    }
    // Reached only when nothing was thrown. A cut may end on a record boundary, such as byte 180
    // after the header and the first attributes record (8 + 172), and then load; the other cases
    // must raise.
    EXPECT_EQ(std::string(c.Name), "cut") << "accepted";
  }
  TIEImagingAnnot a(nullptr);
  // The uncut buffer loads both marks, so the failures above come from the cuts and not from the
  // buffer itself.
  a.LoadFromStandardBuffer(good.B.data(), int32_t(good.B.size()));
  EXPECT_EQ(a.ObjectsCount(), 2);
}

} // namespace
