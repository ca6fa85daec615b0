// TIEIPTCInfoList: items, the parameter-stream form and the standard IPTC buffer, checked
// byte by byte and against exiv2 and exiftool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/iptc.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "io_bytes_test_support.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using iotest::TBytes;
using iotest::TextBytes;
using namespace pixtest;

// Builds the 26 bytes before the data sets: the 14-byte signature with its 0, then "8BIM",
// resource id 0x0404, an empty padded name and the size. Size is big-endian, at offsets 22 to 25,
// and counts the data sets without padding.
TBytes Header(uint32_t Size) {
  TBytes b = TextBytes("Photoshop 3.0");
  b.push_back(0);
  b.insert(b.end(), {'8', 'B', 'I', 'M', 4, 4, 0, 0, uint8_t(Size >> 24), uint8_t(Size >> 16), uint8_t(Size >> 8),
                     uint8_t(Size)});
  return b;
}

// A whole data set in seven bytes: tag 0x1C, record 2, data set 0, big-endian length 2 and the
// value 2.
const TBytes kRecordVersion = {0x1C, 2, 0, 0, 2, 0, 2};

// Despite its name this serializes the list; reading a buffer back is done by
// LoadFromStandardBuffer.
TBytes Load(const TIEIPTCInfoList& L, bool WithHeader) {
  return L.SaveToStandardBuffer(WithHeader);
}

TEST(IPTCTest, CaptionWithoutHeader) {
  TIEIPTCInfoList l;
  l.AddStringItem(2, 120, "abc");
  TBytes want = kRecordVersion;
  // Without a header the record version comes first. Its 7 bytes and the caption's 8 make 15, so a
  // zero is added to reach an even length.
  want.insert(want.end(), {0x1C, 2, 0x78, 0, 3, 'a', 'b', 'c', 0});
  EXPECT_EQ(Load(l, false), want);
}

TEST(IPTCTest, CaptionWithHeader) {
  TIEIPTCInfoList l;
  l.AddStringItem(2, 120, "abc");
  // With a header no record version is written, so the size field is just the caption's 8 bytes: 5
  // of head and 3 of text. The total, 26 + 8 = 34, is already even.
  TBytes want = Header(8);
  want.insert(want.end(), {0x1C, 2, 0x78, 0, 3, 'a', 'b', 'c'});
  const TBytes got = Load(l, true);
  EXPECT_EQ(got.size(), 34u);
  EXPECT_EQ(got, want);
}

TEST(IPTCTest, RecordVersionAndEmptyItemsAreNotWritten) {
  TIEIPTCInfoList l;
  // A list with no items gives no bytes at all, not even the header. Below, a list that has items
  // but nothing to write still gives a header with size 0.
  EXPECT_TRUE(Load(l, true).empty());
  l.AddStringItem(2, 0, std::string("\x00\x02", 2));
  // A null pointer counts as no data even though the length says 10.
  l.AddBufferItem(2, 5, nullptr, 10); // no data
  EXPECT_EQ(Load(l, true), Header(0));
  // The record version appears once: the writer supplies it, and the item stored as 2:0 does not
  // add a second. Seven bytes are padded to eight.
  TBytes padded = kRecordVersion;
  padded.push_back(0);
  EXPECT_EQ(Load(l, false), padded);
}

TEST(IPTCTest, LongDataSetUsesTheExtendedLength) {
  // A plain data set has a 15-bit length, at most 32767, so 40000 bytes force the extended form.
  TBytes data(40000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  TIEIPTCInfoList l;
  l.AddBufferItem(2, 202, data.data(), int32_t(data.size()));
  const TBytes b = Load(l, true);
  ASSERT_EQ(b.size(), 26u + 9 + 40000 + 1); // padded to an even length
  EXPECT_EQ(b.back(), 0);
  // The size field holds 9 + 40000 = 40009, which is 0x9C49; the padding byte is not counted.
  EXPECT_EQ(TBytes(b.begin() + 22, b.begin() + 26), (TBytes{0, 0, 0x9C, 0x49})); // 40009
  // In 0x8004 the high bit marks the extended form and the rest says that four length bytes
  // follow. They hold 0x9C40, which is 40000, and make the head 9 bytes instead of 5.
  EXPECT_EQ(TBytes(b.begin() + 26, b.begin() + 35), (TBytes{0x1C, 2, 202, 0x80, 0x04, 0, 0, 0x9C, 0x40}));

  TIEIPTCInfoList back;
  // Reading back must also leave out the padding byte, or the list would not match the data
  // written.
  ASSERT_TRUE(back.LoadFromStandardBuffer(b.data(), int32_t(b.size())));
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(back.DataSet(0), 202);
  ASSERT_EQ(back.GetItemLength(0), 40000);
  EXPECT_EQ(TBytes(back.GetItemData(0), back.GetItemData(0) + 40000), data);
}

TEST(IPTCTest, HeaderSizeBytesAreNotTakenForDataSets) {
  // Blocks whose size field holds a 0x1C byte: 28, 7168 and 7196 bytes of data sets.
  for (size_t total : {size_t(0x1C), size_t(0x1C00), size_t(0x1C1C)}) {
    // The data set's head takes 5 bytes, so the size field comes out as exactly total. For 28 that
    // means 23 bytes of data.
    TBytes data(total - 5);
    // Letters only, so the data hold no 0x1C. A reader that searched for the first tag byte would
    // stop in the size field and misread what follows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t('a' + i % 26);
    TIEIPTCInfoList l;
    l.AddBufferItem(2, 120, data.data(), int32_t(data.size()));
    const TBytes b = Load(l, true);
    TIEIPTCInfoList back;
    ASSERT_TRUE(back.LoadFromStandardBuffer(b.data(), int32_t(b.size()))) << total;
    ASSERT_EQ(back.Count(), 1) << total;
    EXPECT_EQ(back.DataSet(0), 120) << total;
    ASSERT_EQ(back.GetItemLength(0), int32_t(data.size())) << total;
    EXPECT_EQ(TBytes(back.GetItemData(0), back.GetItemData(0) + data.size()), data) << total;
  }
}

TEST(IPTCTest, TruncatedLastDataSetKeepsTheOnesBefore) {
  TBytes b = kRecordVersion;
  // After the record version comes a complete 2:25 with "k1", then a 2:120 that announces 50 bytes
  // where only two remain. The last one is dropped and the load still succeeds with two items.
  b.insert(b.end(), {0x1C, 2, 25, 0, 2, 'k', '1', 0x1C, 2, 120, 0, 50, 'x', 'y'});
  TIEIPTCInfoList l;
  // Set beforehand to show that loading a standard buffer clears the flag.
  l.SetUserChanged(true);
  EXPECT_TRUE(l.LoadFromStandardBuffer(b.data(), int32_t(b.size())));
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.RecordNumber(0), 2);
  EXPECT_EQ(l.DataSet(0), 0);
  EXPECT_EQ(l.Strings(1), "k1");
  EXPECT_FALSE(l.UserChanged());

  // An extended length that runs past the end, a negative one and one cut inside its length.
  const std::vector<TBytes> bad = {
      {0x1C, 2, 5, 0x80, 0x04, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2},
      {0x1C, 2, 5, 0x80, 0x04, 0x80, 0x00, 0x00, 0x00, 1},
      {0x1C, 2, 5, 0x80, 0x04, 0x00},
  };
  // The list still holds items on the first pass, so a count of 0 shows that a failed load empties
  // it instead of keeping the old content. A length of 0x7FFFFFFF would overflow a 32-bit sum of
  // position and length, so the bounds check has to cope with that.
  for (const TBytes& d : bad) {
    EXPECT_FALSE(l.LoadFromStandardBuffer(d.data(), int32_t(d.size())));
    EXPECT_EQ(l.Count(), 0);
  }
}

TEST(IPTCTest, BuffersWithoutDataSets) {
  TIEIPTCInfoList l;
  // Gives the failed load something to discard.
  l.AddStringItem(2, 5, "old");
  const TBytes none = TextBytes("no data sets here");
  EXPECT_FALSE(l.LoadFromStandardBuffer(none.data(), int32_t(none.size())));
  EXPECT_EQ(l.Count(), 0);
  EXPECT_FALSE(l.LoadFromStandardBuffer(nullptr, 0));
  // A Photoshop block without the IPTC resource: nothing after it is read.
  TBytes ps = TextBytes("Photoshop 3.0");
  ps.push_back(0);
  // Resource 0x03ED is followed by bytes that look like a data set, starting at 0x1C. Returning
  // false shows that a raw search for the tag is not used once the signature is recognised.
  ps.insert(ps.end(), {'8', 'B', 'I', 'M', 3, 0xED, 0, 0, 0, 0, 0, 2, 0x1C, 2, 5, 0, 1, 'z'});
  EXPECT_FALSE(l.LoadFromStandardBuffer(ps.data(), int32_t(ps.size())));
}

TEST(IPTCTest, ThePhotoshopBlocksIPTCResourceIsFoundByItsPlaceNotByItsBytes) {
  // A thumbnail resource whose data hold the bytes of an IPTC resource's head and a data set,
  // then the real IPTC resource, whose last data set is empty and ends the resource (an odd
  // size, padded), then a resource after it that must not be read as data sets.
  TBytes b = TextBytes("Photoshop 3.0");
  b.push_back(0);
  // These 20 bytes imitate a complete IPTC resource with the caption "bad". They are the payload
  // of the resource written next, whose size field therefore says 20.
  const TBytes fake = {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 8, 0x1C, 2, 120, 0, 3, 'b', 'a', 'd'};
  b.insert(b.end(), {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, uint8_t(fake.size())});
  b.insert(b.end(), fake.begin(), fake.end());
  // The size 13 is 8 bytes for "ok!" plus 5 for the empty 2:25. The final 0 is padding outside
  // that size, and has to be skipped to reach the next resource.
  b.insert(b.end(), {'8', 'B', 'I', 'M', 4, 4, 0, 0, 0, 0, 0, 13, 0x1C, 2, 120, 0, 3, 'o', 'k', '!', 0x1C, 2, 25, 0, 0, 0});
  b.insert(b.end(), {'8', 'B', 'I', 'M', 3, 0xED, 0, 0, 0, 0, 0, 6, 0x1C, 2, 5, 0, 1, 'z'});
  TIEIPTCInfoList l;
  ASSERT_TRUE(l.LoadFromStandardBuffer(b.data(), int32_t(b.size())));
  // Two items mean that neither "bad" nor the later "z" was picked up.
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.DataSet(0), 120);
  EXPECT_EQ(l.Strings(0), "ok!");
  EXPECT_EQ(l.DataSet(1), 25);
  // A data set of length 0 is kept as an item when read.
  EXPECT_EQ(l.GetItemLength(1), 0);
}

TEST(IPTCTest, LeadingRunOfTagBytesStartsAtTheLastOne) {
  // If the first 0x1C were taken as the tag, the next two would become record and data set, and 2,
  // 120 would give a length of 632, past the end. Only the last 0x1C gives a data set that fits:
  // 2:120 with two bytes.
  const TBytes b = {0, 0x1C, 0x1C, 0x1C, 2, 120, 0, 2, 'h', 'i'};
  TIEIPTCInfoList l;
  ASSERT_TRUE(l.LoadFromStandardBuffer(b.data(), int32_t(b.size())));
  ASSERT_EQ(l.Count(), 1);
  EXPECT_EQ(l.DataSet(0), 120);
  EXPECT_EQ(l.Strings(0), "hi");
}

TEST(IPTCTest, ItemsAndUserChanged) {
  TIEIPTCInfoList l;
  EXPECT_FALSE(l.UserChanged());
  EXPECT_EQ(l.AddStringItem(2, 25, "a"), 0);
  EXPECT_TRUE(l.UserChanged());
  l.AddStringItem(2, 25, "b");
  // Inserting at 0 moves the others up, so the order is now "cap", "a", "b".
  l.InsertStringItem(0, 2, 120, "cap");
  // Two items carry 2:25, and the first match is returned.
  EXPECT_EQ(l.IndexOf(2, 25), 1);
  EXPECT_EQ(l.IndexOf(2, 99), -1);
  l.SetStrings(1, "A");
  // The setters change the item in place: "b" goes from 2:25 to 1:90 and keeps its index.
  l.SetRecordNumber(2, 1);
  l.SetDataSet(2, 90);
  EXPECT_EQ(l.Strings(1), "A");
  EXPECT_EQ(l.IndexOf(1, 90), 2);
  // Writing to an index that does not exist throws, while the reads below return an empty string,
  // null or 0.
  EXPECT_THROW(l.SetStrings(3, "x"), EIEException);
  EXPECT_THROW(l.SetDataSet(-1, 1), EIEException);
  EXPECT_EQ(l.Strings(5), "");
  EXPECT_EQ(l.GetItemData(5), nullptr);
  EXPECT_EQ(l.GetItemLength(-2), 0);
  l.DeleteItem(0);
  // Deleting past the end is ignored, so only "cap" is gone and "A" and "b" remain.
  l.DeleteItem(9);
  EXPECT_EQ(l.Count(), 2);

  TIEIPTCInfoList copy;
  copy.Assign(&l);
  // Assigning null leaves the copy as it was instead of clearing it.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Count(), 2);
  EXPECT_TRUE(copy.UserChanged());

  TMemoryStream m;
  l.SaveToStream(&m);
  // Saving leaves the position at the end of the written data, so it must go back to the start
  // before reading.
  m.SetPosition(0);
  TIEIPTCInfoList back;
  back.LoadFromStream(&m);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Strings(0), "A");
  EXPECT_EQ(back.RecordNumber(1), 1);
  // Unlike a load from a standard buffer, which clears the flag, this one ends with it set.
  EXPECT_TRUE(back.UserChanged());
}

// ---- exiv2 and exiftool ----

class IPTCToolsTest : public ::testing::Test {
protected:
  // gtest does not run the test body after a fatal failure here, so the tests can rely on the
  // tools and on fBase being filled.
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    for (const auto& [tool, package] :
         {std::pair{"exiftool", "libimage-exiftool-perl"}, std::pair{"exiv2", "exiv2"},
          std::pair{"cjpeg", "libjpeg-turbo-progs"}})
      ASSERT_TRUE(ToolAvailable(tool, package));
    // A small grey picture for the data to ride on.
    const std::string ppm = Path("base.pgm");
    ASSERT_TRUE(WriteFileText(ppm, "P5\n8 8\n255\n" + std::string(64, '\x80')));
    const TToolResult jpeg = RunTool({"cjpeg", ppm});
    ASSERT_TRUE(Succeeded(jpeg));
    fBase = TBytes(jpeg.Out.begin(), jpeg.Out.end());
    // Makes it valid to split the picture after its first two bytes, as WithApp13 does.
    ASSERT_GT(fBase.size(), 4u);
  }
  std::string Path(const std::string& Name) const { return fDir.File(Name); }
  void Write(const std::string& Name, const TBytes& D) const { WriteFileBytes(Path(Name), D); }
  TBytes Read(const std::string& Name) const { return ReadFileBytes(Path(Name)); }
  // The base picture with an APP13 segment right after SOI.
  TBytes WithApp13(const TBytes& Payload) const {
    TBytes out(fBase.begin(), fBase.begin() + 2);
    // The JPEG length field counts its own two bytes but not the marker. It has 16 bits, so
    // Payload can be at most 65533 bytes.
    const size_t len = Payload.size() + 2;
    out.insert(out.end(), {0xFF, 0xED, uint8_t(len >> 8), uint8_t(len)});
    out.insert(out.end(), Payload.begin(), Payload.end());
    out.insert(out.end(), fBase.begin() + 2, fBase.end());
    return out;
  }
  // The payload of the first APP13 segment before the image data.
  static TBytes App13Of(const TBytes& J) {
    size_t p = 2;
    // Walks from segment to segment, starting behind SOI. It stops at 0xDA, the start of scan,
    // because compressed image data follows and is not divided into such segments.
    while (p + 4 <= J.size() && J[p] == 0xFF && J[p + 1] != 0xDA) {
      const size_t len = size_t(J[p + 2]) << 8 | J[p + 3];
      // A length below 2 cannot cover its own field, and one past the end would read outside the
      // buffer. Both end the search with an empty result.
      if (len < 2 || p + 2 + len > J.size()) break;
      // The payload starts after two marker and two length bytes and is len - 2 bytes long.
      if (J[p + 1] == 0xED) return TBytes(J.begin() + long(p + 4), J.begin() + long(p + 2 + len));
      p += 2 + len;
    }
    return {};
  }

  TTempDir fDir{"pixmora-iptc"};
  TBytes fBase;
};

TEST_F(IPTCToolsTest, ToolsReadOurBlock) {
  TIEIPTCInfoList l;
  l.AddStringItem(2, 120, "A caption");
  // The same data set is added twice on purpose: IPTC keywords are repeated items, and exiftool
  // should join them as "one, two" in the order added.
  l.AddStringItem(2, 25, "one");
  l.AddStringItem(2, 25, "two");
  l.AddStringItem(2, 80, "Photographer");
  Write("ours.jpg", WithApp13(l.SaveToStandardBuffer(true)));

  TToolResult r = RunTool({"exiftool", "-s", "-IPTC:all", Path("ours.jpg")});
  ASSERT_TRUE(Succeeded(r));
  EXPECT_NE(r.Out.find("Caption-Abstract                : A caption"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Keywords                        : one, two"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("By-line                         : Photographer"), std::string::npos) << r.Out;

  r = RunTool({"exiv2", "-pi", Path("ours.jpg")});
  ASSERT_TRUE(Succeeded(r));
  EXPECT_NE(r.Out.find("Iptc.Application2.Caption"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("A caption"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("Iptc.Application2.Byline"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("two"), std::string::npos) << r.Out;
}

TEST_F(IPTCToolsTest, WeReadTheToolsBlocks) {
  Write("base.jpg", fBase);
  ASSERT_TRUE(Succeeded(
      RunTool({"exiftool", "-q", "-IPTC:Caption-Abstract=Their caption", "-IPTC:Keywords=k1",
               "-IPTC:Keywords=k2", "-IPTC:City=Zurich", "-o", Path("exiftool.jpg"), Path("base.jpg")})));
  TIEIPTCInfoList l;
  // If the tool wrote no APP13 segment the block is empty, and the load below fails the test.
  TBytes block = App13Of(Read("exiftool.jpg"));
  ASSERT_TRUE(l.LoadFromStandardBuffer(block.data(), int32_t(block.size())));
  EXPECT_EQ(l.Strings(l.IndexOf(2, 120)), "Their caption");
  EXPECT_EQ(l.Strings(l.IndexOf(2, 90)), "Zurich");
  const int32_t k = l.IndexOf(2, 25);
  // Without this check a missing keyword, index -1, would make k + 1 equal 0 and compare an
  // unrelated item.
  ASSERT_GE(k, 0);
  EXPECT_EQ(l.Strings(k), "k1");
  EXPECT_EQ(l.Strings(k + 1), "k2");

  // exiv2 changes the file it is given, so it gets its own copy of the base picture. exiftool
  // wrote to a separate output file.
  Write("exiv2.jpg", fBase);
  ASSERT_TRUE(Succeeded(RunTool({"exiv2", "-M", "set Iptc.Application2.Headline String Big news", "-M",
                                 "set Iptc.Application2.Credit String Agency", "mo", Path("exiv2.jpg")})));
  block = App13Of(Read("exiv2.jpg"));
  // The list from the first half is used again, since a load replaces the items instead of adding
  // to them.
  ASSERT_TRUE(l.LoadFromStandardBuffer(block.data(), int32_t(block.size())));
  EXPECT_EQ(l.Strings(l.IndexOf(2, 105)), "Big news");
  EXPECT_EQ(l.Strings(l.IndexOf(2, 110)), "Agency");
}

} // namespace
