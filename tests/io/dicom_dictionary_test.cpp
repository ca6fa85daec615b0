// The built-in DICOM dictionary: the rows the reader and writer rely on.
#include <gtest/gtest.h>

#include "io/dicom_dictionary.h"

namespace {

// Looks up chosen tags, tags that must be absent, and the whole table's order. Each expected row
// goes through both GetDicomVREntry and GetDicomTagDescription, so the two must agree on kind and
// name. The loops over DicomDictionaryRows then check the table itself, and the last test asks for
// descriptions by position in a tag list instead of by tag number.
struct TRow {
  uint16_t Group, Element;
  TIEDicomTagType VR;
  uint8_t Kind;
  const char* Name;
};

TEST(DicomDictionary, TellingRows) {
  // The last row has kind 2 and an empty name, which is also what GetDicomTagDescription gives for
  // an absent tag. Only GetDicomVREntry or LookupDicomVR can tell the two apart.
  const TRow rows[] = {
      {0x0000, 0x0000, dvUL, 0, "Command Group Length"},
      {0x0000, 0x0001, dvUL, 1, "Command Length to End"},
      {0x0002, 0x0010, dvUI, 0, "Transfer Syntax UID"},
      {0x0008, 0x0005, dvCS, 0, "Specific Character Set"},
      {0x0008, 0x0000, dvUL, 2, "Identifying Group Length"},
      {0x0028, 0x0000, dvUL, 2, "Image Presentation Group Length"},
      {0x7FE0, 0x0000, dvUL, 2, "Pixel Data Group Length"},
      {0x0028, 0x0106, dvUSorSS, 0, "Smallest Image Pixel Value"},
      {0x0028, 0x1201, dvOW, 0, "Red Palette Color Lookup Table Data"},
      {0x0028, 0x7FE0, dvUR, 0, "Pixel Data Provider URL"},
      {0x5200, 0x9229, dvSQ, 0, "Shared Functional Groups Sequence"},
      {0x6000, 0x3000, dvOW, 0, "Overlay Data"},
      {0x7FE0, 0x0008, dvOF, 0, "Float Pixel Data"},
      {0x7FE0, 0x0010, dvOW, 0, "Pixel Data"},
      {0x7FE0, 0x0020, dvOW, 1, "Coefficients SDVN"},
      {0xFFFE, 0xE000, dvUnknown, 0, "Item"},
      {0xFFFE, 0xE0DD, dvUnknown, 0, "Sequence Delimitation Item"},
      {0xFFFF, 0xFFFF, dvUSorSS, 2, ""},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    const TDicomDictionaryRow* e = GetDicomVREntry(r.Group, r.Element);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->VR, r.VR);
    EXPECT_EQ(e->Kind, r.Kind);
    // No row has kind 9, so a call that left kind untouched would fail below.
    uint8_t kind = 9;
    std::string name;
    GetDicomTagDescription(r.Group, r.Element, kind, name);
    EXPECT_EQ(name, r.Name);
    EXPECT_EQ(kind, r.Kind);
  }
  EXPECT_EQ(LookupDicomVR(0x0000, 0x0000), 0);
  EXPECT_EQ(LookupDicomVR(0xFFFF, 0xFFFF), DicomDictionaryRowCount - 1);
}

TEST(DicomDictionary, AbsentTags) {
  // An overlay of a repeating group other than the first, a private tag, an element of a newer
  // edition than the table keeps.
  for (auto [g, e] : {std::pair<uint16_t, uint16_t>{0x6002, 0x3000}, {0x0029, 0x1010}, {0x0008, 0x0017}}) {
    EXPECT_EQ(LookupDicomVR(g, e), -1);
    EXPECT_EQ(GetDicomVREntry(g, e), nullptr);
    uint8_t kind = 0;
    // Starts non-empty to show that a miss clears the name.
    std::string name = "x";
    GetDicomTagDescription(g, e, kind, name);
    EXPECT_EQ(name, "");
    EXPECT_EQ(kind, 2);
  }
  // No private rows at all.
  for (int32_t i = 0; i < DicomDictionaryRowCount; ++i)
    ASSERT_TRUE(DicomDictionaryRows[i].Group % 2 == 0 || DicomDictionaryRows[i].Group == 0xFFFF)
        << std::hex << DicomDictionaryRows[i].Group;
  // Sorted, no repeats.
  for (int32_t i = 1; i < DicomDictionaryRowCount; ++i) {
    const auto& a = DicomDictionaryRows[i - 1];
    const auto& b = DicomDictionaryRows[i];
    // Group and element form one key, so 0028,0106 becomes 0x00280106. Strict less-than rejects
    // repeats as well as wrong order.
    ASSERT_LT((uint32_t(a.Group) << 16) | a.Element, (uint32_t(b.Group) << 16) | b.Element);
  }
}

TEST(DicomDictionary, DescriptionByIndexLeavesKindWithoutTag) {
  TIEDicomTags t;
  t.SetTagString(0x0002, 0x0010, "1.2", true);
  uint8_t kind = 7;
  std::string name = "old";
  // The list holds one tag, so index 5 is out of range.
  GetDicomTagDescriptionByIndex(&t, 5, kind, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(kind, 7);
  GetDicomTagDescriptionByIndex(&t, 0, kind, name);
  EXPECT_EQ(name, "Transfer Syntax UID");
  EXPECT_EQ(kind, 0);
}

} // namespace
