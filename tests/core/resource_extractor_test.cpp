/*
 * Builds small PE files in memory from a table of resource types, names and languages, writes them
 * to a temporary folder and checks what TIEResourceExtractor reports about them. The fixture
 * supplies the folder and the write step, and the free helpers make the sample tree, copy returned
 * buffers and walk the indexes. The first tests compare a well-formed file with the tree it came
 * from. The later ones patch or shorten the same image, and expect either an invalid, empty
 * extractor or the loss of one buffer. Expected indexes depend on the order of the types in
 * SampleTree, so a change there shifts numbers in many tests.
 */
#include "core/resource_extractor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "core/utility.h"
#include "support/pe_builder.h"
#include "support/temp_files.h"

namespace {

using namespace pebuild;

// The seed sets the first byte and each next one is 7 higher, modulo 256: Pattern(40, 1) starts 1,
// 8, 15. Different seeds give the sample resources different contents, so a buffer taken from the
// wrong entry fails the comparison.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i)
    b[i] = uint8_t(seed + i * 7);
  return b;
}

// An icon group entry (width and height bytes, 0 meaning 256) or a cursor group entry (words).
Bytes GroupDir(uint16_t kind, const std::vector<std::array<uint32_t, 5>>& frames, uint16_t claimedCount = 0) {
  // The vector starts empty, so this relies on Put16 and Put32 extending it to the offset they
  // write. With no frames the result is just the 6 header bytes.
  Bytes b;
  Put16(b, 0, 0);
  Put16(b, 2, kind);
  // A claimed count of 0 means the true one. Any other value lets the header announce more entries
  // than follow it, as the tests with 200 and 3 do.
  Put16(b, 4, claimedCount ? claimedCount : uint16_t(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto& [w, h, bits, bytes, id] = frames[i];
    // The header takes 6 bytes and each entry 14, so frame 0 starts at 6 and frame 1 at 20.
    const size_t at = 6 + 14 * i;
    if (kind == 1) {
      // Width goes in the low byte and height in the high one, so 16 x 16 is stored as 0x1010. A
      // size of 256 does not fit a byte and becomes 0 under the mask.
      Put16(b, at, (w & 0xFF) | ((h & 0xFF) << 8));
      Put16(b, at + 2, 0);
    } else {
      Put16(b, at, w);
      Put16(b, at + 2, h);
    }
    Put16(b, at + 4, 1);
    Put16(b, at + 6, bits);
    Put32(b, at + 8, bytes);
    // The id ties a frame to its pixels: it is the name of a resource under the Icon or Cursor
    // type, not an offset or an index.
    Put16(b, at + 12, id);
  }
  return b;
}

// The lengths 40, 24 and 30 are repeated as byte counts in the group entries of the sample tree,
// so a change here needs the same change there.
const Bytes kIcon1 = Pattern(40, 1), kIcon2 = Pattern(24, 50), kCursor5 = Pattern(30, 90);
const Bytes kNeutral = {'n', 'e', 'u', 't', 'r', 'a', 'l'}, kEnglish = {'e', 'n', 'g'};
const Bytes kGerman = {'d', 'e'}, kPng = Pattern(12, 200), kOdd = {1, 2, 3};

// The levels are type, name and language. The extractor lists these types as PNG 0, Cursor 1, Icon
// 2, RCData 3, GroupCursor 4, GroupIcon 5 and id 99 at 6: PNG comes last here but first there,
// because named entries precede numbered ones. RCData 7 has a neutral language and RCData 8 has
// none, which the language choice test needs.
std::vector<ResType> SampleTree(const Bytes& iconGroup) {
  return {
      {Id(1), {{Id(5), {{1033, kCursor5}}}}},
      {Id(3), {{Id(1), {{1033, kIcon1}}}, {Id(2), {{1033, kIcon2}}}}},
      {Id(10),
       {{Id(7), {{1031, kGerman}, {1033, kEnglish}, {0, kNeutral}}},
        {Id(8), {{1031, kGerman}, {1033, kEnglish}}},
        {Name(u"DATA\u00C9\U0001F600"), {{1033, kOdd}}}}},
      {Id(12), {{Id(1), {{1033, GroupDir(2, {{{32, 64, 1, 30, 5}}})}}}}},
      {Id(14), {{Name(u"MAINICON"), {{1033, iconGroup}}}}},
      {Id(99), {{Id(1), {{1033, kOdd}}}}},
      {Name(u"PNG"), {{Id(3000), {{1033, kPng}}}}},
  };
}

// Two frames, 256 x 256 at 32 bits and 16 x 16 at 8 bits, whose ids 1 and 2 are the two Icon
// resources of the tree. The whole directory is 6 + 2 * 14 = 34 bytes.
Bytes SampleIconGroup(uint16_t claimedCount = 0) {
  return GroupDir(1, {{{0, 0, 32, 40, 1}}, {{16, 16, 8, 24, 2}}}, claimedCount);
}

class ResourceExtractorTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without its
    // folder.
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path();
  }
  // Returns the path so that the call can stand inside the extractor's constructor. The default
  // name is reused by each call, so a test that keeps one extractor open while it makes another
  // passes a second name.
  std::string Write(const Bytes& b, const std::string& name = "res.dll") {
    const std::string path = dir + "/" + name;
    pixtest::WriteFileBytes(path, b);
    return path;
  }
  pixtest::TTempDir fTempDir{"pixmora-res"};
  std::string dir;
};

// The length by reference: it is read after the call that fills it.
std::string Text(const uint8_t* p, const int64_t& n) {
  // A null pointer and an empty resource both come out as an empty string, so tests that must tell
  // them apart check the pointer itself.
  return p ? std::string(reinterpret_cast<const char*>(p), n) : "";
}
Bytes Copy(const uint8_t* p, const int64_t& n) {
  return p ? Bytes(p, p + n) : Bytes{};
}

// Calls every query over every index, as a caller walking an unknown file would.
void ExerciseAll(TIEResourceExtractor& r) {
  int64_t len = 0;
  // Starting at -1 and ending at the count itself tries one index outside each end. The loops over
  // names and frames do the same, so even an empty extractor is asked about indexes -1 and 0.
  for (int32_t t = -1; t <= r.TypesCount(); ++t) {
    (void)r.Types(t);
    (void)r.FriendlyTypes(t);
    (void)r.IsGroup(t);
    (void)r.IsGrouped(t);
    for (int32_t n = -1; n <= r.NamesCount(t); ++n) {
      (void)r.Names(t, n);
      const uint8_t* p = r.GetBuffer(t, n, len);
      if (p && len > 0) {
        // Reading the first and last byte touches both ends of the reported range, so a length
        // that reaches beyond the real data can show up as a fault. The volatile sink keeps the
        // compiler from dropping the reads.
        volatile uint8_t sink = p[0] ^ p[len - 1];
        (void)sink;
      }
      const int32_t frames = r.GroupCountFrames(t, n);
      for (int32_t f = -1; f <= frames; ++f) {
        (void)r.GroupFrameWidth(t, n, f);
        (void)r.GroupFrameHeight(t, n, f);
        (void)r.GroupFrameDepth(t, n, f);
        (void)r.GroupFrameName(t, n, f);
        p = r.GetFrameBuffer(t, n, f, len);
        if (p && len > 0) {
          volatile uint8_t sink = p[len - 1];
          (void)sink;
        }
      }
      int32_t gt, gi, gf;
      r.GetGroupAndFrame(t, n, gt, gi, gf);
    }
  }
  (void)r.GetBuffer("GroupIcon", "MAINICON", len);
}

void ExpectEmpty(TIEResourceExtractor& r) {
  // A non-zero start value shows that the failing call itself sets the length to 0.
  int64_t len = 99;
  EXPECT_FALSE(r.IsValid());
  EXPECT_EQ(r.TypesCount(), 0);
  EXPECT_EQ(r.Types(0), "");
  EXPECT_EQ(r.NamesCount(0), 0);
  EXPECT_EQ(r.IndexOfType("Icon"), -1);
  EXPECT_EQ(r.GetBuffer(0, 0, len), nullptr);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(r.GetBuffer("Icon", "#1", len), nullptr);
  EXPECT_EQ(r.GroupCountFrames(0, 0), 0);
}

// ---- Reading a well-formed file ----

TEST_F(ResourceExtractorTest, ListsTypesAndNamesInDirectoryOrderForPe32AndPe32Plus) {
  // The data directories start 96 bytes into a PE32 optional header and 112 bytes into a PE32+
  // one, so the resource entry has to be found at a different place in each.
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    TIEResourceExtractor r(
        Write(BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), plus).file));
    ASSERT_TRUE(r.IsValid());
    // Each pair holds the raw name and the friendly one. Type 99 has no friendly name, so both
    // queries give the raw text.
    const std::vector<std::pair<std::string, std::string>> types = {
        {"PNG", "PNG"},
        {"INTRESOURCE:1", "Cursor"},
        {"INTRESOURCE:3", "Icon"},
        {"INTRESOURCE:10", "RCData"},
        {"INTRESOURCE:12", "GroupCursor"},
        {"INTRESOURCE:14", "GroupIcon"},
        {"INTRESOURCE:99", "INTRESOURCE:99"},
    };
    ASSERT_EQ(r.TypesCount(), int32_t(types.size()));
    for (int32_t i = 0; i < r.TypesCount(); ++i) {
      EXPECT_EQ(r.Types(i), types[i].first);
      EXPECT_EQ(r.FriendlyTypes(i), types[i].second);
    }
    // IsGroup marks the directory types, GroupCursor and GroupIcon, while IsGrouped marks the
    // types that hold their frames, Cursor and Icon. A type is not both.
    EXPECT_TRUE(r.IsGroup(4));
    EXPECT_TRUE(r.IsGroup(5));
    EXPECT_FALSE(r.IsGroup(2));
    EXPECT_TRUE(r.IsGrouped(1));
    EXPECT_TRUE(r.IsGrouped(2));
    EXPECT_FALSE(r.IsGrouped(5));

    // Named entries come first, the string converted from UTF-16 (a surrogate pair included).
    ASSERT_EQ(r.NamesCount(3), 3);
    // The seven UTF-16 units of the name become ten UTF-8 bytes: four letters, two bytes for
    // U+00C9 and four for the surrogate pair of U+1F600.
    EXPECT_EQ(r.Names(3, 0), "DATA\xC3\x89\xF0\x9F\x98\x80");
    EXPECT_EQ(r.Names(3, 1), "INTRESOURCE:7");
    EXPECT_EQ(r.Names(5, 0), "MAINICON");
    EXPECT_EQ(r.NamesCount(-1), 0);
    EXPECT_EQ(r.NamesCount(7), 0);
    EXPECT_EQ(r.Names(3, 3), "");

    // IndexOfType accepts the raw or the friendly text and is case-sensitive, unlike the lookup by
    // text in GetBuffer, which finds "rcdata". A type that is not in the file gives -1.
    EXPECT_EQ(r.IndexOfType("INTRESOURCE:14"), 5);
    EXPECT_EQ(r.IndexOfType("GroupIcon"), 5);
    EXPECT_EQ(r.IndexOfType("PNG"), 0);
    EXPECT_EQ(r.IndexOfType("groupicon"), -1); // the friendly match is exact here
    EXPECT_EQ(r.IndexOfType("Bitmap"), -1);

    int64_t len = 0;
    EXPECT_EQ(Copy(r.GetBuffer(0, 0, len), len), kPng);
    EXPECT_EQ(Text(r.GetBuffer(3, 0, len), len), "\x01\x02\x03");
  }
}

TEST_F(ResourceExtractorTest, IconGroupReportsFramesAndWidthByteZeroMeans256) {
  TIEResourceExtractor r(Write(BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), false).file));
  const int32_t g = r.IndexOfType("GroupIcon");
  ASSERT_GE(g, 0);
  ASSERT_EQ(r.GroupCountFrames(g, 0), 2);
  EXPECT_EQ(r.GroupFrameWidth(g, 0, 0), 256);
  EXPECT_EQ(r.GroupFrameHeight(g, 0, 0), 256);
  EXPECT_EQ(r.GroupFrameDepth(g, 0, 0), 32);
  // The name comes from the id in the group entry, written like the raw name of a numbered
  // resource, so it can be matched with the names under the Icon type.
  EXPECT_EQ(r.GroupFrameName(g, 0, 0), "INTRESOURCE:1");
  EXPECT_EQ(r.GroupFrameWidth(g, 0, 1), 16);
  EXPECT_EQ(r.GroupFrameHeight(g, 0, 1), 16);
  EXPECT_EQ(r.GroupFrameDepth(g, 0, 1), 8);
  int64_t len = 0;
  EXPECT_EQ(Copy(r.GetFrameBuffer(g, 0, 0, len), len), kIcon1);
  EXPECT_EQ(Copy(r.GetFrameBuffer(g, 0, 1, len), len), kIcon2);

  // Past the group's count, and on types that are not groups, nothing is reported.
  for (auto [t, f] : {std::pair{g, 2}, std::pair{g, -1}, std::pair{r.IndexOfType("Icon"), 0}}) {
    // On the first pass len still holds 24 from reading kIcon2, so the check for 0 below shows
    // that a refused frame clears it.
    EXPECT_EQ(r.GroupFrameWidth(t, 0, f), 0);
    EXPECT_EQ(r.GroupFrameHeight(t, 0, f), 0);
    EXPECT_EQ(r.GroupFrameDepth(t, 0, f), 0);
    EXPECT_EQ(r.GroupFrameName(t, 0, f), "");
    EXPECT_EQ(r.GetFrameBuffer(t, 0, f, len), nullptr);
    EXPECT_EQ(len, 0);
  }
  EXPECT_EQ(r.GroupCountFrames(r.IndexOfType("Icon"), 0), 0);
}

TEST_F(ResourceExtractorTest, CursorGroupHalvesTheHeightWord) {
  TIEResourceExtractor r(Write(BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), true).file));
  const int32_t g = r.IndexOfType("GroupCursor");
  ASSERT_EQ(r.GroupCountFrames(g, 0), 1);
  // The entry stores 32 x 64 because a cursor's height word counts the colour rows and the mask
  // rows together. The extractor gives the visible half, 32.
  EXPECT_EQ(r.GroupFrameWidth(g, 0, 0), 32);
  EXPECT_EQ(r.GroupFrameHeight(g, 0, 0), 32);
  EXPECT_EQ(r.GroupFrameDepth(g, 0, 0), 1);
  int64_t len = 0;
  EXPECT_EQ(Copy(r.GetFrameBuffer(g, 0, 0, len), len), kCursor5);
}

TEST_F(ResourceExtractorTest, GroupHeaderCheckedAndCountCutToPresentEntries) {
  struct Case {
    const char* fault;
    Bytes group;
    int32_t frames;
  };
  Bytes wrongKind = SampleIconGroup();
  Put16(wrongKind, 2, 2); // says cursor inside an icon group
  Bytes reserved = SampleIconGroup();
  Put16(reserved, 0, 1);
  // The frame count is limited by the bytes present: a claim of 200 in a 34 byte directory gives
  // (34 - 6) / 14 = 2. A header that is too short, has the wrong kind or has a non-zero reserved
  // word gives no frames, yet the file stays valid.
  const Case cases[] = {
      {"count-past-entries", SampleIconGroup(200), 2},
      {"wrong-kind", wrongKind, 0},
      {"reserved-not-zero", reserved, 0},
      {"short-header", Bytes{0, 0, 1, 0}, 0},
      {"header-only", GroupDir(1, {}, 3), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    TIEResourceExtractor r(Write(BuildPE(BuildResources(SampleTree(c.group), kRsrcRva), false).file));
    ASSERT_TRUE(r.IsValid());
    const int32_t g = r.IndexOfType("GroupIcon");
    EXPECT_EQ(r.GroupCountFrames(g, 0), c.frames);
    EXPECT_EQ(r.GroupFrameWidth(g, 0, c.frames), 0);
    ExerciseAll(r);
  }
}

TEST_F(ResourceExtractorTest, BufferLookupByTextAndLanguageChoice) {
  TIEResourceExtractor r(Write(BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), false).file));
  const Bytes group = SampleIconGroup();
  struct Case {
    const char* type;
    const char* name;
    std::string expected; // "" = not found
  };
  // "#7" and "INTRESOURCE:7" both name a numbered resource, and text is matched without regard to
  // case. The last four rows must find nothing: an absent name, an absent type, a "#" without
  // digits, and 70000, which does not fit a 16-bit id.
  const Case cases[] = {
      {"RCData", "#7", "neutral"},        // the neutral language wins over the others
      {"rcdata", "INTRESOURCE:8", "eng"}, // then US English
      {"#10", "#7", "neutral"},
      {"INTRESOURCE:10", "#8", "eng"},
      {"PNG", "#3000", std::string(kPng.begin(), kPng.end())},
      {"GroupIcon", "mainicon", std::string(group.begin(), group.end())},
      {"RCData", "#9", ""},
      {"Bitmap", "#7", ""},
      {"RCData", "#", ""},
      {"RCData", "#70000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name);
    int64_t len = -1;
    const uint8_t* p = r.GetBuffer(c.type, c.name, len);
    EXPECT_EQ(Text(p, len), c.expected);
    EXPECT_EQ(len, int64_t(c.expected.size()));
  }
}

TEST_F(ResourceExtractorTest, GroupAndFrameOfAnIconAndBookmarks) {
  TIEResourceExtractor r(Write(BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), false).file));
  const int32_t icon = r.IndexOfType("Icon"), group = r.IndexOfType("GroupIcon");
  int32_t gt = 0, gi = 0, gf = 0;
  // Icon index 1 is the resource with id 2, which is the second entry of the only icon group,
  // hence group name index 0 and frame 1.
  EXPECT_TRUE(r.GetGroupAndFrame(icon, 1, gt, gi, gf));
  EXPECT_EQ(gt, group);
  EXPECT_EQ(gi, 0);
  EXPECT_EQ(gf, 1);

  const int32_t cursor = r.IndexOfType("Cursor");
  EXPECT_TRUE(r.GetGroupAndFrame(cursor, 0, gt, gi, gf));
  EXPECT_EQ(gt, r.IndexOfType("GroupCursor"));
  EXPECT_EQ(gf, 0);

  EXPECT_FALSE(r.GetGroupAndFrame(r.IndexOfType("RCData"), 0, gt, gi, gf));
  EXPECT_EQ(gt, -1);

  int64_t len = 0;
  // A bookmark keeps type, name and frame index together. With frame 1 its buffer is the pixels of
  // that frame, and with -1 it is the group directory itself.
  TIEResourceBookmark* frame = r.GetResourceBookmark(group, 0, 1);
  TIEResourceBookmark* whole = r.GetResourceBookmark(group, 0, -1);
  ASSERT_NE(frame, whole);
  EXPECT_EQ(frame->TypeIndex(), group);
  EXPECT_EQ(frame->FrameIndex(), 1);
  EXPECT_EQ(Copy(r.GetBuffer(frame, len), len), kIcon2);
  EXPECT_EQ(Copy(r.GetBuffer(whole, len), len), SampleIconGroup());
  EXPECT_EQ(r.GetBuffer(static_cast<TIEResourceBookmark*>(nullptr), len), nullptr);
}

TEST_F(ResourceExtractorTest, IconWithoutGroupStillSetsGroupTypeIndex) {
  // The group refers to ids 1 and 2, but the only icon has id 9, so no frame matches. The group
  // type index is filled in even so, which means a caller has to test the returned bool and not
  // gt.
  std::vector<ResType> tree = {{Id(3), {{Id(9), {{0, kIcon1}}}}},
                               {Id(14), {{Id(1), {{0, SampleIconGroup()}}}}}};
  TIEResourceExtractor r(Write(BuildPE(BuildResources(tree, kRsrcRva), false).file));
  int32_t gt, gi, gf;
  EXPECT_FALSE(r.GetGroupAndFrame(0, 0, gt, gi, gf));
  EXPECT_EQ(gt, 1);
  EXPECT_EQ(gi, -1);
  EXPECT_EQ(gf, -1);
}

TEST_F(ResourceExtractorTest, DataInAnotherSectionIsFound) {
  Bytes rsrc = BuildResources({{Id(10), {{Id(1), {{0, kOdd}}}}}}, kRsrcRva);
  const Bytes extra = Pattern(300, 33);
  // The only data entry follows the three directories (16 + 8 bytes each).
  const uint32_t entry = 3 * 24;
  // The entry holds an address and a size. Ten bytes into a 300 byte section leaves exactly 290,
  // the largest size that can be accepted; 291 below ends at byte 301.
  Put32(rsrc, entry, kExtraRva + 10);
  Put32(rsrc, entry + 4, 290);
  TIEResourceExtractor r(Write(BuildPE(rsrc, false, extra).file));
  ASSERT_TRUE(r.IsValid());
  int64_t len = 0;
  const uint8_t* p = r.GetBuffer(0, 0, len);
  EXPECT_EQ(Copy(p, len), Bytes(extra.begin() + 10, extra.end()));
  EXPECT_EQ(r.GetBuffer(0, 0, len), p); // read once, kept for the extractor's life

  Put32(rsrc, entry + 4, 291); // one byte past the section's data
  TIEResourceExtractor past(Write(BuildPE(rsrc, false, extra).file, "past.dll"));
  // A bad data range costs only that resource its buffer. The directory was readable, so the
  // extractor stays valid.
  ASSERT_TRUE(past.IsValid());
  EXPECT_EQ(past.GetBuffer(0, 0, len), nullptr);
  EXPECT_EQ(len, 0);
}

// ---- Files that are not usable ----

TEST_F(ResourceExtractorTest, UnloadableFilesGiveAnInvalidEmptyExtractor) {
  const Bytes good = BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), false).file;
  std::vector<std::pair<std::string, std::string>> files = {
      {"missing", dir + "/missing.dll"},
      {"folder", dir},
      {"empty", Write({}, "empty.dll")},
      {"text", Write(Bytes(200, 'A'), "text.dll")},
      {"mz-only", Write(Bytes(good.begin(), good.begin() + 64), "mz.dll")},
  };
  for (const auto& [fault, path] : files) {
    SCOPED_TRACE(fault);
    TIEResourceExtractor r(path);
    ExpectEmpty(r);
  }
}

TEST_F(ResourceExtractorTest, FileWithoutResourcesIsValidAndEmpty) {
  PE pe = BuildPE(BuildResources({}, kRsrcRva), false);
  // Address and size 0 in the data directory say that the file has no resources. That is a normal
  // file, so it is valid with no types, unlike the broken files above.
  Put32(pe.file, pe.resDirEntry, 0);
  Put32(pe.file, pe.resDirEntry + 4, 0);
  TIEResourceExtractor r(Write(pe.file));
  EXPECT_TRUE(r.IsValid());
  EXPECT_EQ(r.TypesCount(), 0);
}

TEST_F(ResourceExtractorTest, EveryTruncationBeforeTheEndOfTheResourcesIsInvalid) {
  for (bool plus : {false, true}) {
    const PE pe = BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), plus);
    // Bytes after the resource data are not needed, so cutting only those leaves the file valid.
    const size_t needed = kRsrcFileOffset + pe.rsrcSize;
    // One file cut shorter step by step.
    const std::string path = Write(pe.file, "cut.dll");
    // The decrement in the condition makes the first pass use the full size and the last one 0,
    // without the unsigned counter wrapping inside the body. The lengths have to fall, because
    // truncate fills a file it lengthens with zeros and would not bring the old bytes back.
    for (size_t n = pe.file.size() + 1; n-- > 0;) {
      ASSERT_EQ(truncate(path.c_str(), off_t(n)), 0);
      TIEResourceExtractor r(path);
      ASSERT_EQ(r.IsValid(), n >= needed) << "length " << n;
      if (!r.IsValid()) {
        ASSERT_EQ(r.TypesCount(), 0);
      } else {
        ASSERT_EQ(r.TypesCount(), 7);
      }
    }
  }
}

TEST_F(ResourceExtractorTest, CorruptHeadersAndDirectoriesAreRefused) {
  const PE base = BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), false);
  const uint32_t rs = kRsrcFileOffset; // the root directory
  // A directory has a 16 byte header followed by 8 byte entries, and the second half of an entry
  // is an offset from the root. Its top bit marks a subdirectory, so it is masked off to get the
  // position. The first root entry is the named type PNG.
  const uint32_t firstTypeDir = rs + (Get32(base.file, rs + 16 + 4) & 0x7FFFFFFF);
  const uint32_t firstNameDir = rs + (Get32(base.file, firstTypeDir + 16 + 4) & 0x7FFFFFFF);
  const uint32_t secondTypeDirEntry = rs + 16 + 8 + 4;
  struct Case {
    const char* fault;
    uint32_t at;
    uint32_t value;
    bool word = false;
    // Used where one field is not enough: the raw size case also zeroes the section's virtual
    // size.
    uint32_t at2 = 0, value2 = 0; // a second 32-bit field, when at2 is not 0
  };
  // The cases go from the headers down to the directory levels. Loops and a shared subdirectory
  // are refused because every directory must be reached just once, and an entry must lead to a
  // subdirectory at the type and name levels and to a data entry at the language level.
  const Case cases[] = {
      {"pe-offset-past-end", 0x3C, 0xFFFFFFF0},
      {"bad-pe-signature", kPeOffset, 0x00004550 ^ 0x0100},
      {"unknown-optional-magic", base.optOffset, 0x10C, true},
      {"optional-header-too-short", kPeOffset + 20, 40, true},
      {"section-table-past-end", kPeOffset + 6, 0xFFFF, true},
      {"resources-in-no-section", base.resDirEntry, 0x50000},
      {"section-raw-data-past-end", base.sectionTable + 16, 0x7FFFFFF0, false, base.sectionTable + 8, 0},
      {"section-raw-offset-past-end", base.sectionTable + 20, 0x7FFFFFF0},
      {"directory-loop-to-root", firstTypeDir + 16 + 4, 0x80000000u},
      {"loop-to-type-level", firstTypeDir + 16 + 4, 0x80000000u | (firstTypeDir - rs)},
      {"shared-subdirectory", secondTypeDirEntry, Get32(base.file, rs + 16 + 4)},
      {"huge-entry-count", rs + 14, 0xFFFF, true},
      {"subdirectory-past-end", rs + 16 + 4, 0x80000000u | 0x7FFFFFF0},
      {"string-name-past-end", rs + 16, 0x80000000u | 0x7FFFFFF0},
      {"string-length-past-end", rs + (Get32(base.file, rs + 16) & 0x7FFFFFFF), 0xFFFF, true},
      {"leaf-at-type-level", rs + 16 + 4, 0x40},
      {"subdirectory-at-language-level", firstNameDir + 16 + 4, 0x80000010u},
      {"data-entry-past-end", firstNameDir + 16 + 4, 0x7FFFFFF0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // Each case patches a new copy, so faults do not add up from one row to the next.
    PE pe = base;
    if (c.word)
      Put16(pe.file, c.at, c.value);
    else
      Put32(pe.file, c.at, c.value);
    if (c.at2) Put32(pe.file, c.at2, c.value2);
    TIEResourceExtractor r(Write(pe.file));
    ExpectEmpty(r);
    ExerciseAll(r);
  }
}

TEST_F(ResourceExtractorTest, DataOutsideTheFileGivesNoBufferButKeepsTheRest) {
  PE pe = BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), false);
  // The cursor type's single data entry: root -> first id type (index 1) -> name -> language.
  const uint32_t rs = kRsrcFileOffset;
  // The 8 skips the root's first entry, PNG, to reach Cursor. The leaf offset two lines down needs
  // no mask, since its top bit is clear.
  const uint32_t typeDir = rs + (Get32(pe.file, rs + 16 + 8 + 4) & 0x7FFFFFFF);
  const uint32_t nameDir = rs + (Get32(pe.file, typeDir + 16 + 4) & 0x7FFFFFFF);
  const uint32_t entry = rs + Get32(pe.file, nameDir + 16 + 4);
  for (auto [rva, size] : {std::pair{0xFFFFFF00u, 0x10u}, std::pair{kRsrcRva, 0xFFFFFFFFu},
                           std::pair{kRsrcRva + 8, pe.rsrcSize}}) {
    // The three ranges are an address in no section, a size that would wrap a 32-bit sum back to
    // just below the start, and a range that ends 8 bytes past the section. Each must be refused
    // without disturbing the icon read at the end.
    Put32(pe.file, entry, rva);
    Put32(pe.file, entry + 4, size);
    TIEResourceExtractor r(Write(pe.file));
    ASSERT_TRUE(r.IsValid());
    int64_t len = 7;
    EXPECT_EQ(r.GetBuffer(r.IndexOfType("Cursor"), 0, len), nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(Copy(r.GetBuffer("Icon", "#1", len), len), kIcon1);
  }
}

TEST_F(ResourceExtractorTest, RandomCorruptionNeverCrashes) {
  const PE base = BuildPE(BuildResources(SampleTree(SampleIconGroup()), kRsrcRva), true);
  // The fixed seed repeats the same 400 corrupted files in every run, so a failure can be
  // reproduced.
  TIERandomGenerator rng(20240601u);
  const std::string path = dir + "/fuzz.dll";
  int valid = 0;
  for (int iter = 0; iter < 400; ++iter) {
    Bytes f = base.file;
    const int flips = 1 + int(rng.NextDWORD() % 4);
    for (int k = 0; k < flips; ++k) {
      // Mostly the resource directory, sometimes the headers.
      const bool headers = rng.NextDWORD() % 4 == 0;
      // About one change in four lands in the headers, at offsets below kRsrcFileOffset, and the
      // others in the resource section. Nothing is asserted about the contents of a damaged file,
      // only that it can be walked.
      const uint32_t span = headers ? kRsrcFileOffset : base.rsrcSize;
      const uint32_t at = (headers ? 0 : kRsrcFileOffset) + rng.NextDWORD() % span;
      f[at] = uint8_t(rng.NextDWORD());
    }
    Write(f, "fuzz.dll");
    TIEResourceExtractor r(path);
    valid += r.IsValid() ? 1 : 0;
    ExerciseAll(r);
  }
  EXPECT_GT(valid, 0); // the corruption left some files readable, so the getters were reached
}

} // namespace
