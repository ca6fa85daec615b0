// TIEDicomTags: setters and their value representations, insertion order, look-ups through
// sequences, copying, the character set and numeric reads of short data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/dicom_tags.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Builds small tag sets through the setters or AddTag, then reads them back as raw bytes, text,
// numbers or child items. This helper returns just the DataLen bytes of the value, because Data
// can hold a terminating byte after them, and gives an empty vector for a null tag. Each test
// makes its own sets; the work counter outlives them and is therefore compared as a difference.
std::vector<uint8_t> Value(const TIEDicomTag* t) {
  return t ? std::vector<uint8_t>(t->Data.begin(), t->Data.begin() + t->DataLen) : std::vector<uint8_t>{};
}

TEST(DicomTags, StringsArePaddedByTheirType) {
  TIEDicomTags t;
  t.SetTagString(0x0008, 0x0060, "ABC", true); // CS
  t.SetTagString(0x0008, 0x0018, "ABC", true); // UI
  // An empty name is not stored with length zero: it becomes two blanks.
  t.SetTagString(0x0010, 0x0010, "", true);    // PN
  t.SetTagString(0x0009, 0x0010, "X", true);   // unknown: CS
  // Three characters are padded to an even length of four, with a blank for CS but with a zero
  // byte for UI.
  EXPECT_EQ(Value(t.GetTag(0x0008, 0x0060)), (std::vector<uint8_t>{'A', 'B', 'C', ' '}));
  EXPECT_EQ(Value(t.GetTag(0x0008, 0x0018)), (std::vector<uint8_t>{'A', 'B', 'C', 0}));
  EXPECT_EQ(Value(t.GetTag(0x0010, 0x0010)), (std::vector<uint8_t>{' ', ' '}));
  EXPECT_EQ(t.GetTag(0x0009, 0x0010)->DataType, dvCS);
  EXPECT_EQ(t.GetTag(0x0008, 0x0018)->Data.back(), 0); // the terminating byte after the value
  EXPECT_THROW(t.SetTagString(0x0028, 0x0010, "1", true), EIEException);
  // EXPECT_THROW discards the exception, so the call is repeated to get at its message.
  try {
    t.SetTagString(0x0028, 0x0010, "1", true);
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Tag 0028,0010 cannot be a string");
  }
}

TEST(DicomTags, NumbersTakeTheDictionaryTypeAndAreCutTowardZero) {
  TIEDicomTags t;
  // The dictionary allows US or SS here, and the sign of the value decides: -3 is stored as SS, 7
  // as US.
  t.SetTagNumeric(0x0028, 0x0106, -3, true); // US or SS
  t.SetTagNumeric(0x0028, 0x0107, 7, true);
  t.SetTagNumeric(0x0002, 0x0000, 3.9, true); // UL
  t.SetTagNumeric(0x0018, 0x9089, 0.25, true); // FD
  t.SetTagNumeric(0x0009, 0x1001, 1.5, true);  // unknown: FD
  EXPECT_EQ(t.GetTag(0x0028, 0x0106)->DataType, dvSS);
  EXPECT_EQ(t.GetTag(0x0028, 0x0106)->DataLen, 2);
  EXPECT_EQ(t.GetTagNumeric(0x0028, 0x0106, 0), -3);
  EXPECT_EQ(t.GetTag(0x0028, 0x0107)->DataType, dvUS);
  EXPECT_EQ(t.GetTagNumeric(0x0002, 0x0000, 0), 3);
  EXPECT_EQ(t.GetTagString(0x0002, 0x0000), "3");
  EXPECT_EQ(t.GetTagString(0x0028, 0x0106), "-3");
  EXPECT_EQ(t.GetTag(0x0009, 0x1001)->DataType, dvFD);
  EXPECT_EQ(t.GetTagString(0x0009, 0x1001), "1.500000");
  EXPECT_THROW(t.SetTagNumeric(0x0010, 0x0010, 1, true), EIEException);
  t.SetTagString(0x0010, 0x0010, "12", true);
  EXPECT_EQ(t.GetTagNumeric(0x0010, 0x0010, -1), -1); // a text is no number
}

TEST(DicomTags, NumericReadsOfShortDataGiveTheDefault) {
  TIEDicomTags t;
  // Each value is shorter than its type needs: US has 1 byte of 2, FD 4 of 8, UL 2 of 4. The
  // default -7 cannot come from these bytes, so a partial read would show up.
  t.AddTag(0x0028, 0x0010, dvUS, {0x05}, 1);
  t.AddTag(0x0018, 0x9089, dvFD, {1, 2, 3, 4}, 4);
  t.AddTag(0x0002, 0x0000, dvUL, {1, 0}, 2);
  EXPECT_EQ(t.GetTagNumeric(0x0028, 0x0010, -7), -7);
  EXPECT_EQ(t.GetTagNumeric(0x0018, 0x9089, -7), -7);
  EXPECT_EQ(t.GetTagNumeric(0x0002, 0x0000, -7), -7);
  EXPECT_EQ(t.GetTagString(0x0002, 0x0000), "");
}

TEST(DicomTags, ByteBuffersArePaddedWithZero) {
  TIEDicomTags t;
  const uint8_t five[5] = {1, 2, 3, 4, 5};
  t.SetTagByteBuffer(0x0002, 0x0001, five, 5, true);
  EXPECT_EQ(Value(t.GetTag(0x0002, 0x0001)), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0}));
  // Raw bytes are refused for a PN tag, much as text is refused for a numeric one.
  EXPECT_THROW(t.SetTagByteBuffer(0x0010, 0x0010, five, 5, true), EIEException);
}

TEST(DicomTags, InsertionKeepsOrderAndRepeatsFollowTheirTwin) {
  TIEDicomTags t;
  t.SetTagString(0x0008, 0x0018, "1", true);
  t.SetTagString(0x0010, 0x0010, "A", true);
  t.SetTagString(0x0010, 0x0020, "ID", true);
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.GetTag(2)->Element, 0x0020);
  // With false as the last argument the existing tag stays and a twin goes in right after it: "A "
  // keeps index 1, "B " takes 2 and the ID moves to 3.
  t.SetTagString(0x0010, 0x0010, "B", false);
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t.GetTagString(1), "A ");
  EXPECT_EQ(t.GetTagString(2), "B ");
  t.SetTagString(0x0010, 0x0010, "C", true); // replaces both
  ASSERT_EQ(t.Count(), 3);
  EXPECT_EQ(t.GetTagString(0x0010, 0x0010), "C ");
  t.DeleteTag(0x0010, 0x0010, true);
  // With the name and group 0008 gone, just 0010,0020 is left.
  t.DeleteGroup(0x0008);
  ASSERT_EQ(t.Count(), 1);
  t.DeleteTag(42); // out of range: nothing
  EXPECT_EQ(t.Count(), 1);
}

// An unsorted set appends; turning Sorted on orders it once, repeated tags in the order they came,
// and from then on a tag goes in by binary search.
TEST(DicomTags, TurningSortedOnSortsStably) {
  TIEDicomTags t;
  // Has to come before the first tag, or the set would already place each one in order as it
  // arrives.
  t.SetSorted(false);
  t.SetTagString(0x0010, 0x0020, "ID", false);
  t.SetTagString(0x0010, 0x0010, "A", false);
  t.SetTagString(0x0008, 0x0018, "1", false);
  t.SetTagString(0x0010, 0x0010, "B", false);
  EXPECT_EQ(t.GetTag(0)->Group, 0x0010);
  t.SetSorted(true);
  ASSERT_EQ(t.Count(), 4);
  EXPECT_EQ(t.GetTag(0)->Group, 0x0008);
  EXPECT_EQ(t.GetTagString(1), "A ");
  EXPECT_EQ(t.GetTagString(2), "B ");
  EXPECT_EQ(t.GetTagString(3), "ID");
  // The counter is not reset, so the cost of one insertion is the difference between two readings.
  const uint64_t before = IEDicomTagListWork();
  t.SetTagString(0x0010, 0x0010, "C", false); // after its twins
  EXPECT_EQ(t.GetTagString(3), "C ");
  // A binary search among the four tags present takes at most three comparisons; the bound leaves
  // one more unit of work.
  EXPECT_LE(IEDicomTagListWork() - before, 3u + 1u);
}

// Makes the item list for a sequence: one tag set holding one string tag. The unique_ptr elements
// make the list movable but not copyable.
std::vector<std::unique_ptr<TIEDicomTags>> OneItem(uint16_t g, uint16_t e, const std::string& v) {
  std::vector<std::unique_ptr<TIEDicomTags>> items;
  items.push_back(std::make_unique<TIEDicomTags>());
  items.back()->SetTagString(g, e, v, true);
  return items;
}

TEST(DicomTags, NestedSearchCopyAndAnonymise) {
  TIEDicomTags t;
  // The same tag, 0028,1050, sits in the item with "40" and at the top level with "100", so the
  // value found tells which one the search reached first.
  t.AddTag(0x0008, 0x1140, dvSQ, {}, 0, OneItem(0x0028, 0x1050, "40"));
  t.SetTagString(0x0028, 0x1050, "100", true);
  int32_t index = -1;
  // Depth first: the item of the sequence before the later top-level tag.
  const TIEDicomTags* hit = t.FindNestedTag(0x0028, 0x1050, index);
  ASSERT_NE(hit, nullptr);
  EXPECT_NE(hit, &t);
  // The index counts within the set returned, not within t, where index 0 is the sequence itself.
  EXPECT_EQ(hit->GetTagString(index), "40");
  EXPECT_EQ(t.FindNestedTag(0x0099, 0x0001, index), nullptr);
  // A miss also resets the index that the earlier hit had set.
  EXPECT_EQ(index, -1);

  TIEDicomTags copy;
  copy.Assign(&t);
  ASSERT_NE(copy.GetTagChildren(0x0008, 0x1140), nullptr);
  EXPECT_EQ((*copy.GetTagChildren(0x0008, 0x1140))[0]->GetTagString(0x0028, 0x1050), "40");

  TIEDicomTags dst;
  dst.SetTagString(0x0010, 0x0010, "X", true);
  TIEDicomTags src;
  src.AddTag(0x0010, 0x0010, dvPN, {}, 0); // neither value nor items: deletes
  dst.CopyTag(&src, 0x0010, 0x0010);
  EXPECT_EQ(dst.IndexOf(0x0010, 0x0010), -1);
  // This sequence has no value bytes either, but it has items, so it is copied and does not count
  // as a deletion.
  dst.CopyTag(&t, 0x0008, 0x1140);
  EXPECT_NE(dst.GetTagChildren(0x0008, 0x1140), nullptr);

  t.SetTagString(0x0010, 0x0010, "Name", true);
  t.SetTagNumeric(0x0028, 0x0010, 512, true);
  // What happens depends on the tag's type: text is replaced and a number becomes 0. "anon" has an
  // even length, so it reads back without a padding blank.
  t.AnonymizeTag(0x0010, 0x0010, "anon");
  t.AnonymizeTag(0x0028, 0x0010, "anon");
  t.AnonymizeTag(0x0008, 0x1140, "anon"); // a sequence goes
  t.AnonymizeTag(0x0029, 0x1010, "anon"); // unknown: nothing
  EXPECT_EQ(t.GetTagString(0x0010, 0x0010), "anon");
  EXPECT_EQ(t.GetTagNumeric(0x0028, 0x0010, -1), 0);
  EXPECT_EQ(t.IndexOf(0x0008, 0x1140), -1);
}

TEST(DicomTags, CharacterSetIsCachedUntilTheTagChanges) {
  TIEDicomTags t;
  // The 11 characters are padded to 12; CharacterSet drops both the leading blank and the padding.
  t.SetTagString(0x0008, 0x0005, " ISO_IR 100", true);
  EXPECT_EQ(t.CharacterSet(), "ISO_IR 100");
  t.SetCharacterSet("ISO_IR 192");
  EXPECT_EQ(t.CharacterSet(), "ISO_IR 192");
  // Padding counts bytes, not letters: the name has six letters but seven bytes in UTF-8, so one
  // blank is added.
  t.SetTagString(0x0010, 0x0010, "J\xC3\xBCrgen", true);
  EXPECT_EQ(t.GetTagString(0x0010, 0x0010), "J\xC3\xBCrgen ");
  t.DeleteTag(0x0008, 0x0005, false);
  EXPECT_EQ(t.CharacterSet(), "");
  t.SetCharacterSet("ISO_IR 6");
  TMemoryStream ms;
  t.SaveToStream(&ms);
  // Saving leaves the position at the end of the data, so loading needs a rewind first.
  ms.SetPosition(0);
  TIEDicomTags u;
  u.LoadFromStream(&ms);
  EXPECT_EQ(u.CharacterSet(), "ISO_IR 6");
}

TEST(DicomTags, TypeNamesMapBothWays) {
  // The either-or type has no name of its own. It is written as "SS", which reads back as dvSS, so
  // this type does not survive the round trip.
  EXPECT_STREQ(IEDicomTagTypeName(dvUSorSS), "SS");
  EXPECT_STREQ(IEDicomTagTypeName(dvUnknown), "??");
  EXPECT_EQ(IEDicomTagTypeFromName("SS"), dvSS);
  EXPECT_EQ(IEDicomTagTypeFromName("OW"), dvOW);
  EXPECT_EQ(IEDicomTagTypeFromName("??"), dvUnknown);
  EXPECT_EQ(IEDicomTagTypeFromName("xy"), dvUnknown);
}

} // namespace
