// TIEICC: profile bytes and their stream forms, header and tag texts (checked against exiftool),
// hostile profiles, transforms and whole-bitmap conversion.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/color_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace pixtest;

// Overwrites four bytes that must already exist, most significant first, so 0x01020304 becomes 01
// 02 03 04. It doesn't grow the buffer; Append32BE does that before calling it.
void Put32BE(Bytes& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 24);
  b[at + 1] = uint8_t(v >> 16);
  b[at + 2] = uint8_t(v >> 8);
  b[at + 3] = uint8_t(v);
}

// Adds the bare characters, with neither a length nor a closing zero. Callers that need either one
// write it themselves.
void Append(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

void Append32BE(Bytes& b, uint32_t v) {
  // The buffer grows first, so the write position is counted back from the new end.
  b.resize(b.size() + 4);
  Put32BE(b, b.size() - 4, v);
}

// Writes the high byte of each unit first, so U+00E9 becomes 00 E9. No terminator is added.
void AppendUtf16BE(Bytes& b, const std::u16string& s) {
  for (char16_t c : s) {
    b.push_back(uint8_t(c >> 8));
    b.push_back(uint8_t(c));
  }
}

// ---- Tag payloads ----

Bytes TextTag(const std::string& text, bool terminated = true) {
  // The layout is a 4-byte signature, 4 zero bytes, the text and an optional zero, so "c" makes a
  // 10-byte tag.
  Bytes t;
  Append(t, "text");
  Append32BE(t, 0);
  Append(t, text);
  // Without the zero, only the tag's size tells a reader where the text stops.
  if (terminated) t.push_back(0);
  return t;
}

// A version 2 text description: ASCII with its count (zero included), then the Unicode part.
Bytes DescTag(const std::string& ascii, const std::u16string& unicode, const std::string& lang = "enUS",
              int64_t asciiCount = -1, int64_t unicodeCount = -1) {
  // The two counts change only the numbers written, not the text that follows. A test can
  // therefore claim 900 characters while the tag still holds "Name". A count of -1 means the true
  // one.
  Bytes t;
  Append(t, "desc");
  Append32BE(t, 0);
  // The true count includes the closing zero: "Name" gives 5.
  Append32BE(t, uint32_t(asciiCount >= 0 ? asciiCount : int64_t(ascii.size()) + 1));
  Append(t, ascii);
  t.push_back(0);
  Append(t, lang);
  // This counts UTF-16 units with the terminator, not bytes: u"Wide" gives 5 for 10 bytes of data.
  // The four letters of the language stand just before it.
  Append32BE(t, uint32_t(unicodeCount >= 0 ? unicodeCount : int64_t(unicode.size()) + 1));
  AppendUtf16BE(t, unicode);
  t.push_back(0);
  t.push_back(0);
  return t;
}

// A version 4 multi-localised text with one record per (language, text).
Bytes MlucTag(const std::vector<std::pair<std::string, std::u16string>>& records,
              uint32_t textOffsetBump = 0) {
  // All records come first and the texts after them, so each record must give an offset to text
  // that has not been written yet.
  Bytes t;
  Append(t, "mluc");
  Append32BE(t, 0);
  Append32BE(t, uint32_t(records.size()));
  Append32BE(t, 12);
  // Offsets count from the start of the tag: 16 bytes of header plus 12 for each record. With the
  // records "Grau" and "Gray" the first text is at 40 and, being 8 bytes long, puts the second at
  // 48.
  uint32_t text = uint32_t(16 + 12 * records.size());
  for (const auto& [lang, s] : records) {
    Append(t, lang);
    Append32BE(t, uint32_t(2 * s.size()));
    // The bump moves only the stated offset. The text stays where it was, so a large bump points
    // past the tag.
    Append32BE(t, text + textOffsetBump);
    text += uint32_t(2 * s.size());
  }
  // The texts must follow in the same order as the records, because the offsets above were added
  // up in that order.
  for (const auto& r : records)
    AppendUtf16BE(t, r.second);
  return t;
}

// One entry of the tag table with its data. Setting offset or size makes the table disagree with
// the data, which is still stored whole.
struct TagEntry {
  std::string sig;
  Bytes data;
  int64_t offset = -1; // -1: where the data lands
  int64_t size = -1;   // -1: the data's size
};

// A profile: a 128-byte header with the two colour spaces, the tag table, then the tag data.
// countOverride replaces the tag count; truncateTo cuts the result.
Bytes MakeProfile(const std::string& cs, const std::string& pcs, const std::vector<TagEntry>& tags,
                  int64_t countOverride = -1, size_t truncateTo = 0) {
  Bytes b(128, 0);
  // Four bytes are copied from each name whatever its length, so short names need their padding,
  // as in "RGB ".
  std::memcpy(&b[16], cs.data(), 4);
  std::memcpy(&b[20], pcs.data(), 4);
  std::memcpy(&b[36], "acsp", 4);
  Append32BE(b, uint32_t(countOverride >= 0 ? countOverride : int64_t(tags.size())));
  // Tag data starts after the 128-byte header, the 4-byte count and 12 bytes for each real tag, so
  // at 144 for one tag. It uses the real number of tags and not countOverride, so the offsets stay
  // true when the count is false.
  size_t data = 132 + 12 * tags.size();
  Bytes payload;
  for (const TagEntry& t : tags) {
    Append(b, t.sig);
    // The payload's size so far is the position of this tag's data, so the entry must be written
    // before its data is added. Tags follow one another without padding.
    Append32BE(b, uint32_t(t.offset >= 0 ? t.offset : int64_t(data + payload.size())));
    Append32BE(b, uint32_t(t.size >= 0 ? t.size : int64_t(t.data.size())));
    payload.insert(payload.end(), t.data.begin(), t.data.end());
  }
  b.insert(b.end(), payload.begin(), payload.end());
  // The size field is filled in before the cut, so a truncated profile still states its full
  // length.
  Put32BE(b, 0, uint32_t(b.size()));
  if (truncateTo) b.resize(truncateTo);
  return b;
}

// Loads without checking validity, so that tests can also look at profiles the engine would
// refuse.
std::unique_ptr<TIEICC> Loaded(const Bytes& b) {
  auto icc = std::make_unique<TIEICC>();
  icc->LoadFromBuffer(b.data(), int32_t(b.size()));
  return icc;
}

// Returns a copy, which stays usable as a snapshot after the profile is reloaded or cleared. A
// profile without bytes gives an empty vector.
Bytes RawOf(const TIEICC& icc) {
  return icc.Raw() ? Bytes(icc.Raw(), icc.Raw() + icc.RawLength()) : Bytes();
}

// A profile made by the engine in its own (version 4) form.
Bytes EngineProfile(cmsHPROFILE h) {
  // The first save has no buffer and only reports the size needed; the second fills a buffer of
  // that size. The handle is closed here, so the caller must not use it again.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  Bytes b(size);
  cmsSaveProfileToMem(h, b.data(), &size);
  cmsCloseProfile(h);
  return b;
}

// ---- Bytes and stream forms ----

TEST(ICC, BytesRoundTripThroughBufferStreamsAndFile) {
  TIEICC src;
  src.Assign_CMYKProfile();
  ASSERT_TRUE(src.IsValid());
  const Bytes raw = RawOf(src);
  // The exact length pins the built-in CMYK profile: replacing that profile means updating this
  // number.
  ASSERT_EQ(raw.size(), 155156u);

  TIEICC copy;
  copy.Assign(&src);
  EXPECT_EQ(RawOf(copy), raw);

  for (bool standard : {true, false}) {
    TMemoryStream ms;
    ms.WriteBuffer("xy", 2); // the profile need not start the stream
    src.SaveToStream(&ms, standard);
    // The framed form puts a 4-byte length before the profile. With the two leading bytes, that
    // makes 155162 bytes framed and 155158 standard.
    EXPECT_EQ(ms.Size(), int64_t(raw.size()) + 2 + (standard ? 0 : 4));
    // Loading starts at the stream's current position, so it is set just behind "xy".
    ms.SetPosition(2);
    TIEICC back;
    back.LoadFromStream(&ms, standard);
    EXPECT_EQ(RawOf(back), raw) << (standard ? "standard" : "framed");
    EXPECT_TRUE(back.IsValid());
    EXPECT_EQ(back.Description(), src.Description());
  }

  TTempDir dir("pixmora-icc");
  ASSERT_TRUE(dir.Ok());
  const std::string file = dir.File("p.icc");
  ASSERT_TRUE(WriteFileBytes(file, raw));
  TIEICC fromFile;
  fromFile.LoadFromFile(file);
  EXPECT_EQ(RawOf(fromFile), raw);
  // With the file gone, the same path must now raise.
  std::remove(file.c_str());
  EXPECT_THROW(fromFile.LoadFromFile(file), EIEException);
}

TEST(ICC, FramedFormOfAnEmptyProfileIsALengthOfZero) {
  TIEICC empty;
  TMemoryStream ms;
  empty.SaveToStream(&ms, false);
  ASSERT_EQ(ms.Size(), 4);
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  EXPECT_EQ(Bytes(m, m + 4), Bytes(4, 0));
  ms.SetPosition(0);
  TIEICC back;
  // The target starts with a profile, so the empty result below shows that a length of zero clears
  // it and is not merely skipped.
  back.Assign_sRGBProfile();
  back.LoadFromStream(&ms, false);
  EXPECT_EQ(back.RawLength(), 0);
  EXPECT_FALSE(back.IsValid());
}

TEST(ICC, BadFramedLengthsRaiseAndKeepTheProfile) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  // The length is read low byte first: 10 00 00 00 claims 16 bytes where 3 follow, and FF FF FF 7F
  // claims 2147483647 where none do. Four bytes of FF are -1 as a signed number. The last case has
  // only two of the length's four bytes.
  const Case cases[] = {
      {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2}},
      {"length past the end", {0x10, 0, 0, 0, 1, 2, 3}},
      {"huge length", {0xFF, 0xFF, 0xFF, 0x7F}},
      {"truncated length", {1, 0}},
  };
  for (const Case& c : cases) {
    TIEICC icc;
    icc.Assign_sRGBProfile();
    // Taken before the failing load, to show that the old bytes survive the exception.
    const Bytes before = RawOf(icc);
    TMemoryStream ms;
    ms.WriteBuffer(c.stream.data(), int64_t(c.stream.size()));
    ms.SetPosition(0);
    EXPECT_THROW(icc.LoadFromStream(&ms, false), EIEException) << c.name;
    EXPECT_EQ(RawOf(icc), before) << c.name;
    EXPECT_TRUE(icc.IsValid()) << c.name;
  }
}

// ---- Header and tag texts ----

TEST(ICC, BuiltInProfilesTellTheirHeaderAndTexts) {
  struct Case {
    void (TIEICC::*assign)();
    const char* cs;
    const char* pcs;
    const char* description;
  };
  const Case cases[] = {
      {&TIEICC::Assign_sRGBProfile, "RGB ", "XYZ ", "sRGB IEC61966-2.1"},
      {&TIEICC::Assign_AdobeRGB1998, "RGB ", "XYZ ", "Compatible with Adobe RGB (1998)"},
      {&TIEICC::Assign_CMYKProfile, "CMYK", "Lab ", "Pixmora CMYK Coated Press (FOGRA39L)"},
  };
  for (const Case& c : cases) {
    TIEICC icc;
    (icc.*c.assign)();
    EXPECT_TRUE(icc.IsValid()) << c.description;
    EXPECT_EQ(icc.InputColorSpace(), c.cs);
    EXPECT_EQ(icc.OutputColorSpace(), c.pcs);
    EXPECT_EQ(icc.Description(), c.description);
    EXPECT_FALSE(icc.Copyright().empty()) << c.description;
  }
  TIEICC cmyk;
  cmyk.Assign_CMYKProfile();
  EXPECT_EQ(cmyk.Copyright(),
            "Built from the FOGRA39L characterization data, Copyright Kai-Uwe Behrmann, zlib licence");
  // The object still holds the CMYK profile when the loop starts, so the first assignment has to
  // drop its bytes. Neither of these two profiles has raw data of its own.
  for (auto only : {&TIEICC::Assign_LabProfileD50, &TIEICC::Assign_XYZProfile}) {
    (cmyk.*only)();
    EXPECT_EQ(cmyk.RawLength(), 0);
  }
}

TEST(ICC, VersionTwoAndFourTextsAreRead) {
  const auto v2 = Loaded(
      MakeProfile("RGB ", "XYZ ",
                  {{"cprt", TextTag("Copyright me")}, {"desc", DescTag("Plain", u"Unicode \u00e9t\u00e9")}}));
  EXPECT_EQ(v2->Copyright(), "Copyright me");
  EXPECT_EQ(v2->Description(), "Plain");
  EXPECT_EQ(v2->DescriptionUnicode(), "Unicode \xC3\xA9t\xC3\xA9");

  // Without ASCII text the description is the Unicode one.
  const auto unicodeOnly = Loaded(MakeProfile("RGB ", "XYZ ", {{"desc", DescTag("", u"Only wide")}}));
  EXPECT_EQ(unicodeOnly->Description(), "Only wide");
  // A Unicode part in another language is not taken.
  const auto german = Loaded(MakeProfile("RGB ", "XYZ ", {{"desc", DescTag("Name", u"Name", "deDE")}}));
  EXPECT_EQ(german->Description(), "Name");
  EXPECT_EQ(german->DescriptionUnicode(), "");

  const auto v4 = Loaded(MakeProfile(
      "GRAY", "Lab ",
      {{"desc", MlucTag({{"deDE", u"Grau"}, {"enUS", u"Gray"}})}, {"cprt", MlucTag({{"frFR", u"Libre"}})}}));
  EXPECT_EQ(v4->Description(), "Gray");
  EXPECT_EQ(v4->Copyright(), "Libre");

  const auto engine = Loaded(EngineProfile(cmsCreate_sRGBProfile()));
  EXPECT_EQ(engine->Description(), "sRGB built-in");
  EXPECT_TRUE(engine->IsValid());
}

TEST(ICC, ShortProfilesKeepTheirBytesWithoutTexts) {
  // A profile without tags is 132 bytes long, and the cut at 128 removes the tag count. The header
  // still has "CMYK" at byte 16, but at this length no colour space is reported. That is why the
  // BGR layout below is accepted, which a known CMYK profile would refuse.
  const Bytes header = MakeProfile("CMYK", "Lab ", {}, 0, 128);
  const auto icc = Loaded(header);
  EXPECT_EQ(icc->RawLength(), 128);
  EXPECT_EQ(RawOf(*icc), header);
  EXPECT_EQ(icc->InputColorSpace(), "");
  EXPECT_EQ(icc->OutputColorSpace(), "");
  EXPECT_FALSE(icc->IsValid());
  EXPECT_TRUE(icc->CheckTransform(iecmsBGR));

  // 130 bytes: the colour spaces are there, the tag count is not (and is not read).
  const auto cut = Loaded(MakeProfile("CMYK", "Lab ", {{"cprt", TextTag("x")}}, -1, 130));
  // Only two of the tag count's four bytes are left at 130.
  EXPECT_EQ(cut->InputColorSpace(), "CMYK");
  EXPECT_EQ(cut->Copyright(), "");
}

// Each profile is read from a buffer of exactly its size, so any read past it is caught by the
// address sanitizer.
TEST(ICC, HostileTagsAreBoundedByTheProfile) {
  struct Case {
    const char* name;
    Bytes profile;
    const char* copyright;
    const char* description;
  };
  // A well-formed description, shared by the cases where the table or the profile's end is at
  // fault and not the tag itself.
  const Bytes desc = DescTag("Name", u"Wide");
  const Case cases[] = {
      {"tag-count-above-1000", MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag("c")}}, 1001), "", ""},
      {"tag-count-negative", MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag("c")}}, 0x80000000u), "", ""},
      {"tag-table-truncated", MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag("c")}}, 50), "c", ""},
      {"tag-offset-past-end",
       MakeProfile("RGB ", "XYZ ", {{"desc", desc, 100000}, {"cprt", TextTag("later")}}), "", ""},
      {"tag-size-past-end", MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag("c"), -1, 5000}}), "", ""},
      {"copyright-unterminated-at-end",
       MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag("runs to the end", false)}}), "runs to the end", ""},
      {"copyright-tag-of-1000-bytes", MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag(std::string(992, 'a'))}}),
       "", ""},
      {"desc-ascii-count-past-tag",
       MakeProfile("RGB ", "XYZ ", {{"desc", DescTag("Name", u"Wide", "enUS", 900)}}), "", ""},
      {"desc-unicode-count-past-tag",
       MakeProfile("RGB ", "XYZ ", {{"desc", DescTag("Name", u"Wide", "enUS", -1, 400)}}), "", "Name"},
      {"desc-tag-too-short",
       MakeProfile("RGB ", "XYZ ", {{"desc", Bytes{'d', 'e', 's', 'c', 0, 0, 0, 0, 0}}}), "", ""},
      {"desc-cut-by-profile-end", MakeProfile("RGB ", "XYZ ", {{"desc", desc}}, -1, 132 + 12 + 14), "", ""},
      {"mluc-text-past-tag", MakeProfile("RGB ", "XYZ ", {{"desc", MlucTag({{"enUS", u"Gray"}}, 64)}}), "",
       ""},
      {"mluc-records-past-tag",
       MakeProfile("RGB ", "XYZ ",
                   {{"desc", Bytes{'m', 'l', 'u', 'c', 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 12}}}),
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEICC icc;
    icc.LoadFromBuffer(c.profile.data(), int32_t(c.profile.size()));
    // Bad tags cost only their texts: the bytes are kept exactly as loaded, and the colour space
    // is still read from the header.
    EXPECT_EQ(RawOf(icc), c.profile);
    EXPECT_EQ(icc.Copyright(), c.copyright);
    EXPECT_EQ(icc.Description(), c.description);
    EXPECT_EQ(icc.InputColorSpace(), "RGB ");
  }
}

// Header names are padded to four characters, so "RGB " has to become "RGB" before it is compared
// with the tool's output.
std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  return s;
}

// exiftool reads the same four values from the same bytes.
TEST(ICC, HeaderAndTextsAgreeWithExiftool) {
  TTempDir temp("pixmora-icc");
  ASSERT_TRUE(temp.Ok());
  const std::string dir = temp.Path();
  std::vector<std::pair<std::string, Bytes>> profiles;
  for (auto assign :
       {&TIEICC::Assign_sRGBProfile, &TIEICC::Assign_AdobeRGB1998, &TIEICC::Assign_CMYKProfile}) {
    TIEICC icc;
    (icc.*assign)();
    // The number of profiles so far gives each file its own name: builtin0, builtin1, builtin2.
    profiles.emplace_back(dir + "/builtin" + std::to_string(profiles.size()) + ".icc", RawOf(icc));
  }
  profiles.emplace_back(dir + "/v4->icc", EngineProfile(cmsCreate_sRGBProfile()));
  for (const char* name : {"Gray.icc", "LStar-RGB.icc"}) {
    const std::string shipped = std::string(PIXMORA_TESTDATA) + "/icc/" + name;
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped << " is missing";
    profiles.emplace_back(shipped, ReadFileBytes(shipped));
  }
  ASSERT_TRUE(ToolAvailable("exiftool", "libimage-exiftool-perl"));
  for (const auto& [file, bytes] : profiles) {
    SCOPED_TRACE(file);
    // Only files in the temporary directory are written. The shipped profiles are already on disk
    // and must not be overwritten.
    if (file.rfind(dir, 0) == 0) {
      ASSERT_TRUE(WriteFileBytes(file, bytes));
    }
    // The -s3 option prints bare values and -f prints a line even for a missing tag. The four
    // lines read below therefore keep their places when a profile lacks one of the texts.
    const TToolResult r = RunTool({"exiftool", "-s3", "-f", "-ColorSpaceData", "-ProfileConnectionSpace",
                                   "-ProfileDescription", "-ProfileCopyright", file});
    ASSERT_TRUE(Succeeded(r));
    std::istringstream lines(r.Out);
    std::string cs, pcs, desc, cprt;
    std::getline(lines, cs);
    std::getline(lines, pcs);
    std::getline(lines, desc);
    std::getline(lines, cprt);
    const auto icc = Loaded(bytes);
    EXPECT_EQ(Trimmed(icc->InputColorSpace()), cs);
    EXPECT_EQ(Trimmed(icc->OutputColorSpace()), pcs);
    EXPECT_EQ(icc->Description(), desc);
    EXPECT_EQ(icc->Copyright(), cprt);
  }
}

// ---- Transforms ----

TEST(ICC, CheckTransformMatchesLayoutsToTheDataColourSpace) {
  struct Case {
    const char* cs;
    TIECMSColorSpace layout;
    bool ok;
  };
  // The layout has to fit the profile's own data colour space, whatever its channel depth: "RGB "
  // takes 48-bit RGB but not 8-bit grey. The connection space is XYZ throughout and plays no part.
  const Case cases[] = {
      {"CMYK", iecmsBGR, false},     {"CMYK", iecmsCMYK, true},   {"CMYK", iecmsCMYK6, true},
      {"RGB ", iecmsRGB48_SE, true}, {"RGB ", iecmsGray8, false}, {"GRAY", iecmsGray16, true},
      {"Lab ", iecmsCIELab, true},   {"YCbr", iecmsYCBCR, true},  {"XYZ ", iecmsBGR, false},
  };
  for (const Case& c : cases) {
    const auto icc = Loaded(MakeProfile(c.cs, "XYZ ", {}));
    EXPECT_EQ(icc->CheckTransform(c.layout), c.ok) << c.cs << " " << c.layout;
  }
  // A number that stands for no known layout is refused, even for an RGB profile.
  EXPECT_FALSE(Loaded(MakeProfile("RGB ", "XYZ ", {}))->CheckTransform(42));
  TIEICC empty;
  EXPECT_TRUE(empty.CheckTransform(iecmsBGR));
  TIEICC cleared;
  // A CMYK profile refuses BGR, so acceptance after Clear shows that its colour space is gone too.
  cleared.Assign_CMYKProfile();
  cleared.Clear();
  EXPECT_TRUE(cleared.CheckTransform(iecmsBGR)); // nothing of the freed profile is kept
}

TEST(ICC, TransformIsKeptForTheSameFormatsAndMarksTheProfileApplied) {
  TIEICC cmyk, srgb, adobe;
  cmyk.Assign_CMYKProfile();
  srgb.Assign_sRGBProfile();
  adobe.Assign_AdobeRGB1998();
  ASSERT_TRUE(cmyk.InitTransform(&srgb, iecmsCMYK, iecmsBGR, 0, 0));
  void* first = cmyk.MSTransform();
  ASSERT_NE(first, nullptr);
  // The kept transform still leads to sRGB, although this call names Adobe RGB and succeeds.
  ASSERT_TRUE(cmyk.InitTransform(&adobe, iecmsCMYK, iecmsBGR, 0, 0)); // the destination is not compared
  EXPECT_EQ(cmyk.MSTransform(), first);
  // Preparing a transform does not count as applying the profile; that needs a conversion, as
  // below.
  EXPECT_FALSE(cmyk.IsApplied());

  const TCMYK in{128, 200, 60, 220};
  TRGB out{};
  EXPECT_TRUE(cmyk.Transform(&srgb, iecmsCMYK, iecmsBGR, 0, 0, &in, &out, 1));
  cmyk.FreeTransform();
  EXPECT_TRUE(cmyk.IsApplied());
  EXPECT_FALSE(cmyk.IsTransforming());
  const Bytes raw = RawOf(cmyk);
  // Loading even the same bytes again resets the applied mark.
  cmyk.LoadFromBuffer(raw.data(), int32_t(raw.size()));
  EXPECT_FALSE(cmyk.IsApplied());
}

TEST(ICC, TransformsFailWithoutAUsableProfileOrLayout) {
  TIEICC srgb, garbage, empty;
  srgb.Assign_sRGBProfile();
  Bytes junk = MakeProfile("RGB ", "XYZ ", {{"cprt", TextTag("kept")}});
  // The added bytes are filled with 0x5A, while the size field keeps the shorter length written by
  // MakeProfile.
  junk.resize(600, 0x5A);
  std::memcpy(&junk[36], "junk", 4); // no profile signature: the engine refuses it
  garbage.LoadFromBuffer(junk.data(), int32_t(junk.size()));
  EXPECT_FALSE(garbage.IsValid());
  EXPECT_EQ(RawOf(garbage), junk);
  // The texts are read from the tag table without the engine's help, so they are available even
  // when it refuses the profile.
  EXPECT_EQ(garbage.Copyright(), "kept");
  // The nines are a marker: a failed transform must leave the output as it was.
  uint8_t in[3] = {1, 2, 3}, out[3] = {9, 9, 9};
  EXPECT_FALSE(garbage.Transform(&srgb, iecmsBGR, iecmsBGR, 0, 0, in, out, 1));
  EXPECT_FALSE(srgb.Transform(&empty, iecmsBGR, iecmsBGR, 0, 0, in, out, 1));
  EXPECT_FALSE(srgb.Transform(nullptr, iecmsBGR, iecmsBGR, 0, 0, in, out, 1));
  EXPECT_FALSE(srgb.Transform(&srgb, iecmsBGR, 77, 0, 0, in, out, 1));
  EXPECT_FALSE(srgb.Transform(&srgb, iecmsCMYK, iecmsBGR, 0, 0, in, out, 1)); // an RGB profile takes no CMYK
  EXPECT_EQ(out[0], 9);
  // None of the failed calls may leave a transform behind that rows could be run through.
  EXPECT_FALSE(srgb.TransformRows(in, out, 1));
}

// L*a*b* bytes are L * 2.55 with signed a and b: neutral colours have a and b at 0.
TEST(ICC, LabLayoutKeepsNeutralsAtZero) {
  TIEICC srgb, lab;
  srgb.Assign_sRGBProfile();
  // A null white point means D50 to lcms2.
  const Bytes labBytes = EngineProfile(cmsCreateLab4Profile(nullptr));
  lab.LoadFromBuffer(labBytes.data(), int32_t(labBytes.size()));
  ASSERT_TRUE(lab.IsValid());
  // White, black and mid grey. All three channels of a pixel are equal, so their order has no
  // effect on the result.
  const uint8_t bgr[9] = {255, 255, 255, 0, 0, 0, 128, 128, 128};
  TCIELab out[3];
  ASSERT_TRUE(srgb.Transform(&lab, iecmsBGR, iecmsCIELab, 0, 0, bgr, out, 3));
  // White has L = 100, and 100 * 2.55 = 255.
  EXPECT_NEAR(out[0].l, 255, 1);
  EXPECT_NEAR(out[1].l, 0, 1);
  EXPECT_NEAR(out[2].l, IERGBToCIELab(TRGB{128, 128, 128}).l, 2);
  for (const TCIELab& p : out) {
    EXPECT_NEAR(p.a, 0, 1);
    EXPECT_NEAR(p.b, 0, 1);
  }
  uint8_t back[9];
  // Going back allows a difference of 2, since both directions round to whole bytes.
  ASSERT_TRUE(lab.Transform(&srgb, iecmsCIELab, iecmsBGR, 0, 0, out, back, 3));
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(back[i], bgr[i], 2) << i;
}

// ---- Bitmaps ----

TEST(ICC, ConvertBitmapConvertsEveryRowInBands) {
  constexpr int32_t w = 700, h = 400; // large enough to be split among threads
  TIEBitmap bmp(w, h, ie24RGB);
  ASSERT_EQ(bmp.Location(), ieMemory);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<TRGB*>(bmp.GetScanLine(y));
    // The values wrap at 256, so x = 300 is stored as 44. The third byte mixes x and y, which
    // makes a row or column taken from the wrong place show up.
    for (int32_t x = 0; x < w; ++x)
      row[x] = TRGB{uint8_t(x), uint8_t(y), uint8_t(x * 7 + y * 3)};
  }
  // The conversion replaces the bitmap's pixels and format, so the source rows must be copied
  // first.
  TIEBitmap original(&bmp);
  // A separate sRGB object computes the expected rows, so they don't depend on any state left in
  // the one being tested.
  TIEICC srgb, cmyk, ref;
  srgb.Assign_sRGBProfile();
  cmyk.Assign_CMYKProfile();
  ref.Assign_sRGBProfile();
  ASSERT_TRUE(srgb.ConvertBitmap(&bmp, ieCMYK, &cmyk));
  EXPECT_TRUE(srgb.IsApplied());
  EXPECT_FALSE(srgb.IsTransforming());
  ASSERT_EQ(bmp.PixelFormat(), ieCMYK);
  ASSERT_EQ(bmp.Width(), w);
  ASSERT_EQ(bmp.Height(), h);
  std::vector<TCMYK> expect(w);
  for (int32_t y = 0; y < h; ++y) {
    // Each row is converted on its own and must match byte for byte, so a band that starts at the
    // wrong row or skips one fails with its row number.
    ASSERT_TRUE(ref.Transform(&cmyk, iecmsBGR, iecmsCMYK, 0, 0, original.GetScanLine(y), expect.data(), w));
    ASSERT_EQ(std::memcmp(bmp.GetScanLine(y), expect.data(), size_t(w) * 4), 0) << "row " << y;
  }
}

TEST(ICC, ConvertBitmapRefusesOtherFormatsAndLeavesTheBitmap) {
  TIEICC srgb, cmyk;
  srgb.Assign_sRGBProfile();
  cmyk.Assign_CMYKProfile();
  TIEBitmap f(4, 3, ie32f);
  // A marked pixel shows that a refusal keeps the contents as well as the format.
  static_cast<float*>(f.GetScanLine(1))[2] = 0.5f;
  EXPECT_FALSE(srgb.ConvertBitmap(&f, ieCMYK, &cmyk));
  EXPECT_EQ(f.PixelFormat(), ie32f);
  EXPECT_EQ(static_cast<float*>(f.GetScanLine(1))[2], 0.5f);
  TIEBitmap rgb(4, 3, ie24RGB);
  // Here the source format is acceptable, as the test above shows, and the target is what gets
  // refused.
  EXPECT_FALSE(srgb.ConvertBitmap(&rgb, ie32RGB, &cmyk));
  EXPECT_EQ(rgb.PixelFormat(), ie24RGB);
}

TEST(ICC, ApplyChecksThatRowsHoldTheirLayouts) {
  TIEICC srgb, cmyk;
  srgb.Assign_sRGBProfile();
  cmyk.Assign_CMYKProfile();
  // Eight pixels take 24, 8 and 32 bytes in these three formats, while CMYK output needs 32.
  TIEBitmap src(8, 2, ie24RGB), narrow(8, 2, ie8g), wide(8, 2, ieCMYK);
  // Four bytes a pixel would not fit rows of one byte a pixel.
  EXPECT_FALSE(srgb.Apply(&src, iecmsBGR, &narrow, iecmsCMYK, &cmyk, 0, 0));
  EXPECT_TRUE(srgb.Apply(&src, iecmsBGR, &wide, iecmsCMYK, &cmyk, 0, 0));
  TIEBitmap noFormat; // takes the size but has no rows to write
  EXPECT_FALSE(srgb.Apply(&src, iecmsBGR, &noFormat, iecmsCMYK, &cmyk, 0, 0));
  TIEBitmap empty;
  EXPECT_FALSE(srgb.Apply(&empty, iecmsBGR, &wide, iecmsCMYK, &cmyk, 0, 0));

  // In place: the rows hold 4 bytes a pixel, read as BGR then written as CMYK.
  TIEBitmap same(8, 2, ieCMYK);
  EXPECT_TRUE(srgb.Apply2(&same, iecmsBGR, iecmsCMYK, &cmyk, 0, 0));
  // The same check covers reading: eight BGR pixels need 24 bytes, and these rows hold eight
  // pixels of one byte.
  EXPECT_FALSE(srgb.Apply2(&narrow, iecmsBGR, iecmsCMYK, &cmyk, 0, 0));
}

} // namespace
