// The RTF subset of text layers: our own text round trips, foreign RTF reads with its code pages,
// skipped groups and fallbacks, damage is refused, and another reader sees what we wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/unicode.h"
#include "platform/gui/rtf_text.h"
#include "platform/rtl/errors.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

// Checks RTF text in both directions. Documents built with the small helpers go through IEWriteRtf
// and IEReadRtf and must come back equal, while hand-written RTF goes through the reader alone and
// is compared as plain text or run by run. Damaged or oversized input must raise EIEException. The
// last test gives the writer's output to unrtf and rebuilds each character's format from the HTML,
// so a mistake that our writer and reader share can still show.
TIERtfRun TextRun(const std::string& Text, TIERtfCharFormat F = {}) { return {Text, F}; }

// Leaves the size at the type's default; clNone means the automatic colour.
TIERtfCharFormat Fmt(bool B, bool I, TColor Color = clNone) {
  TIERtfCharFormat f;
  f.FontName = "Arial";
  f.Bold = B;
  f.Italic = I;
  f.Color = Color;
  return f;
}

TIERtfDocument Doc(std::vector<TIERtfParagraph> Ps) { return TIERtfDocument{std::move(Ps)}; }

std::string PlainOf(const std::string& Rtf) { return IERtfPlainText(IEReadRtf(Rtf)); }

TEST(RtfText, OwnDocumentsRoundTripExactly) {
  TIERtfCharFormat times;
  times.FontName = "Times New Roman";
  // RTF counts font sizes in half points, so 20.5 is the whole number 41 there and can come back
  // exactly.
  times.Size = 20.5;
  times.Underline = true;
  times.StrikeOut = true;
  times.Highlight = clYellow;
  TIERtfCharFormat unnamed;
  unnamed.Size = 9;
  unnamed.Color = 0x123456;
  // The edge cases are a document with no paragraphs, empty runs that must keep their format, a
  // line break inside a paragraph, RTF's own braces and backslash, and characters of two to four
  // UTF-8 bytes. One literal is split before "d" because a hex escape would otherwise take that
  // letter as a digit.
  const std::vector<TIERtfDocument> docs = {
      Doc({}),
      Doc({{ieraLeft, {TextRun("plain", Fmt(false, false))}}}),
      Doc({{ieraCenter, {TextRun("bold ", Fmt(true, false)), TextRun("italic", Fmt(false, true, clRed))}},
           {ieraRight, {TextRun("", Fmt(false, false))}},
           {ieraJustify, {TextRun("tab\there\nnext line", times), TextRun(" {braces} \\ back", unnamed)}}}),
      Doc({{ieraLeft, {TextRun("caf\xC3\xA9 \xC5\x81\xC3\xB3" "d\xC5\xBA \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", times)}},
           {ieraLeft, {TextRun("", Fmt(true, true, clBlue))}},
           {ieraLeft, {TextRun("after an empty line", Fmt(false, false, clBlue))}}}),
  };
  for (const TIERtfDocument& d : docs) {
    const std::string rtf = IEWriteRtf(d);
    SCOPED_TRACE(rtf);
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl", 0), 0u);
    // The loop variable is unsigned because a signed char holds bytes from 0x80 up as negative
    // numbers, which would pass this test.
    for (unsigned char c : rtf) ASSERT_LT(c, 0x80) << "the writer emits ASCII only";
    EXPECT_EQ(IEReadRtf(rtf), d);
  }
}

TEST(RtfText, PlainTextConversions) {
  const TIERtfDocument d = IERtfFromPlainText("one\r\ntwo\rthree\n\nfive\n", Fmt(false, false), ieraCenter);
  // CR LF, a lone CR and a lone LF each count as one break. The six paragraphs are one, two,
  // three, an empty one, five, and the empty one after the final break.
  ASSERT_EQ(d.Paragraphs.size(), 6u);
  EXPECT_EQ(d.Paragraphs[1].Alignment, ieraCenter);
  EXPECT_EQ(IERtfPlainText(d), "one\ntwo\nthree\n\nfive\n");
  EXPECT_EQ(IERtfPlainText(IEReadRtf(IEWriteRtf(d))), "one\ntwo\nthree\n\nfive\n");
  // Empty text gives no paragraph at all, not one empty paragraph.
  EXPECT_TRUE(IERtfFromPlainText("", Fmt(false, false)).Paragraphs.empty());
}

TEST(RtfText, CodePagesOfHexEscapes) {
  struct Case {
    int CodePage;
    uint8_t Byte;
    char32_t Expected;
  };
  // Code page 0 reads as 1252 does, and a byte the page leaves unassigned, such as 0x81 in 1252,
  // becomes U+FFFD.
  const Case cases[] = {
      {1250, 0xA3, 0x0141}, {1251, 0xC0, 0x0410}, {1252, 0x80, 0x20AC}, {1253, 0xC1, 0x0391},
      {1254, 0xF0, 0x011F}, {1255, 0xE0, 0x05D0}, {1256, 0xC7, 0x0627}, {1257, 0xC0, 0x0104},
      {1258, 0xC3, 0x0102}, {437, 0xE9, 0x00E9},  {0, 0x80, 0x20AC},    {1252, 0x81, 0xFFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.CodePage);
    EXPECT_EQ(IERtfCodePageChar(c.CodePage, c.Byte), c.Expected);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02x", c.Byte);
    // The first case gives {\rtf1\ansi\ansicpg1250 \'a3}, which must read as U+0141. The space
    // only ends the control word and is not text.
    const std::string rtf = "{\\rtf1\\ansi\\ansicpg" + std::to_string(c.CodePage) + " \\'" + hex + "}";
    std::string expected;
    IEAppendUtf8(expected, c.Expected);
    EXPECT_EQ(PlainOf(rtf), expected);
  }
  // A font's character set overrides the document's code page.
  EXPECT_EQ(PlainOf("{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}\\f1\\'c0\\f0\\'c0}"),
            "\xD0\x90\xC3\x80");
}

TEST(RtfText, ForeignWordsAndGroups) {
  struct Case {
    const char* Rtf;
    const char* Plain;
  };
  const Case cases[] = {
      // \ucN fallbacks, also as hex escapes; surrogate pairs.
      {"{\\rtf1\\uc2\\u8364\\'80\\'80x{\\uc1\\u-10179?\\u-8704?}}", "\xE2\x82\xAC" "x\xF0\x9F\x98\x80"},
      {"{\\rtf1\\uc0\\u8364 x{\\uc1\\u233 y}z}", "\xE2\x82\xAC" "x\xC3\xA9z"},
      {"{\\rtf1 a\\~b\\_c\\-d}", "a\xC2\xA0" "b\xE2\x80\x91" "cd"},
      {"{\\rtf1 a\\bin3 {}}b}", "ab"},
      {"{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt shown}}}", "shown"},
      {"{\\rtf1{\\info{\\title T}}{\\*\\generator G;}{\\pict\\pngblip 89504e47}{\\*\\unknown x}{\\stylesheet{\\s0 N;}}t}",
       "t"},
      {"{\\rtf1\\madeupword42 \\emdash text\\par\\par second\\line third\\tab!\\par}", "text\n\nsecond\nthird\t!"},
      {"{\\rtf1 raw\r\nbreaks\\\nnext}", "rawbreaks\nnext"},
      {"  {\\rtf1 x}trailing ignored", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rtf);
    EXPECT_EQ(PlainOf(c.Rtf), c.Plain);
  }
}

TEST(RtfText, ForeignFormatting) {
  // \deff1 makes Verdana the font before any \f word. The colour table starts with an empty entry
  // 0, so \cf1 is red. Closing the inner group drops its italic and Courier, and \pard returns the
  // second paragraph to the left.
  const TIERtfDocument d = IEReadRtf(
      "{\\rtf1\\deff1{\\fonttbl{\\f0 Courier;}{\\f1\\fnil{\\*\\panose 0}Verdana;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue255;}"
      "\\qc\\fs30\\b\\ul\\cf1\\cb2 a\\ulnone\\b0 b{\\i\\f0 c}\\plain d\\par\\pard e}");
  ASSERT_EQ(d.Paragraphs.size(), 2u);
  EXPECT_EQ(d.Paragraphs[0].Alignment, ieraCenter);
  EXPECT_EQ(d.Paragraphs[1].Alignment, ieraLeft);
  const auto& r = d.Paragraphs[0].Runs;
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].Text, "a");
  EXPECT_EQ(r[0].Format.FontName, "Verdana");
  // \fs30 is in half points, hence 15.
  EXPECT_EQ(r[0].Format.Size, 15);
  EXPECT_TRUE(r[0].Format.Bold && r[0].Format.Underline);
  EXPECT_EQ(r[0].Format.Color, clRed);
  // TColor keeps red in the lowest byte, so red 0, green 128, blue 255 is 0xFF8000.
  EXPECT_EQ(r[0].Format.Highlight, TColor(0xFF8000));
  EXPECT_TRUE(!r[1].Format.Bold && !r[1].Format.Underline && r[1].Format.Color == clRed);
  EXPECT_TRUE(r[2].Format.Italic);
  EXPECT_EQ(r[2].Format.FontName, "Courier");
  EXPECT_EQ(r[3].Text, "d");
  // \plain clears the colours as well, and goes back to the \deff font at 12 points.
  EXPECT_EQ(r[3].Format, (TIERtfCharFormat{"Verdana", 12, false, false, false, false, clNone, clNone}));
}

TEST(RtfText, DamageIsRefused) {
  // The outer group counts towards the depth: 1 + 255 open groups are still read, 1 + 256 are
  // refused.
  const std::string deep256 = "{\\rtf1" + std::string(255, '{') + "x" + std::string(256, '}');
  EXPECT_EQ(PlainOf(deep256), "x");
  const std::string deep257 = "{\\rtf1" + std::string(256, '{') + "x" + std::string(257, '}');
  // Among these are groups left open, hex escapes cut short or without hex digits, a \bin count
  // larger than the data left, a backslash at the very end, and a number too large for 32 bits.
  const std::vector<std::string> damaged = {
      "",       "plain text", "{\\rtf1 cut short", "{\\rtf1 {x}", "{\\rtf1 \\'4", "{\\rtf1 \\'zz}",
      "{\\rtf1 \\bin99 ab}", "{\\rtf1 \\", "{\\rtf1 \\fs12345678901}", deep257,
  };
  for (const std::string& s : damaged) {
    SCOPED_TRACE(s.substr(0, 40));
    EXPECT_THROW(IEReadRtf(s), EIEException);
  }
}

// Another reader (unrtf) sees the same text, bold, italic and colours in what we write.
// A document read makes at most IERtfMaxParagraphs paragraphs and IERtfMaxRuns runs: one at the
// limits reads whole, one more is refused with the reason. The writer's tables of fonts and
// colours in the order of first use, however many there are.
TEST(RtfText, ParagraphsAndRunsAreBoundedAndTablesKeepTheirOrder) {
  const std::string head = "{\\rtf1\\ansi ", tail = "}";
  // n breaks make n paragraphs, since a \par at the end starts no further one.
  auto paragraphs = [&](int32_t n) {
    std::string s = head;
    for (int32_t i = 0; i < n; ++i) s += "\\par ";
    return s + tail;
  };
  EXPECT_EQ(IEReadRtf(paragraphs(IERtfMaxParagraphs)).Paragraphs.size(), size_t(IERtfMaxParagraphs));
  // EXPECT_THROW checks only the type, so the inner catch compares the message and throws again
  // for the macro to see.
  EXPECT_THROW(
      {
        try {
          IEReadRtf(paragraphs(IERtfMaxParagraphs + 1));
        } catch (const EIEException& e) {
          EXPECT_STREQ(e.what(), "RTF text holds more than 16384 paragraphs");
          throw;
        }
      },
      EIEException);
  // Runs of alternating formats in one paragraph.
  auto runs = [&](int32_t n) {
    std::string s = head;
    // Bold flips with each letter, so neighbours never share a format and cannot join: n letters
    // make n runs.
    for (int32_t i = 0; i < n; ++i) s += i % 2 ? "\\b0 b" : "\\b a";
    return s + tail;
  };
  EXPECT_EQ(IEReadRtf(runs(IERtfMaxRuns)).Paragraphs.at(0).Runs.size(), size_t(IERtfMaxRuns));
  EXPECT_THROW(IEReadRtf(runs(IERtfMaxRuns + 1)), EIEException);

  TIERtfDocument doc;
  doc.Paragraphs.resize(1);
  // Fonts repeat after 150 runs and colours after 200, so the writer has to find earlier entries
  // again. Run 150 uses Font0 once more, but with colour 151.
  for (int i = 0; i < 300; ++i) {
    TIERtfRun r;
    r.Text = "x";
    r.Format.FontName = "Font" + std::to_string(i % 150);
    r.Format.Color = TColor(i % 200 + 1);
    doc.Paragraphs[0].Runs.push_back(r);
  }
  const std::string rtf = IEWriteRtf(doc);
  EXPECT_NE(rtf.find("{\\f0\\fnil Font0;}{\\f1\\fnil Font1;}"), std::string::npos);
  // The second closing brace ends the font table, which shows that repeated fonts added no
  // entries.
  EXPECT_NE(rtf.find("{\\f149\\fnil Font149;}}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\colortbl;\\red1\\green0\\blue0;\\red2\\green0\\blue0;"), std::string::npos);
  const TIERtfDocument back = IEReadRtf(rtf);
  ASSERT_EQ(back.Paragraphs.size(), 1u);
  EXPECT_EQ(back.Paragraphs[0].Runs, doc.Paragraphs[0].Runs);
}

TEST(RtfText, UnrtfReadsOurText) {
  ASSERT_TRUE(pixtest::ToolAvailable("unrtf", "unrtf"));
  const TIERtfDocument d = Doc({{ieraLeft,
                                 {TextRun("plain ", Fmt(false, false)), TextRun("bold", Fmt(true, false)),
                                  TextRun(" both ", Fmt(true, true)), TextRun("red", Fmt(false, false, clRed)),
                                  TextRun(" blue italic", Fmt(false, true, TColor(0xFF8000)))}},
                                {ieraCenter, {TextRun("second <line> & more", Fmt(false, false, 0x00FF00))}}});
  pixtest::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  ASSERT_TRUE(pixtest::WriteFileText(dir.File("t.rtf"), IEWriteRtf(d)));
  const pixtest::TToolResult r = pixtest::RunTool({"unrtf", "--html", dir.File("t.rtf")}, {"", 20000});
  ASSERT_TRUE(pixtest::Succeeded(r));
  const size_t body = r.Out.find("<body>");
  ASSERT_NE(body, std::string::npos) << r.Out;

  // Walks the body: each character with the bold, italic and colour of the tags around it.
  struct TChar {
    char C;
    bool B, I;
    std::string Color;
  };
  // The open tags form a stack. A colour is kept as its "#rrggbb" text, and the innermost one
  // counts.
  std::vector<TChar> seen;
  std::vector<std::string> tags;
  auto inside = [&](const std::string& t) { return std::find(tags.begin(), tags.end(), t) != tags.end(); };
  auto color = [&] {
    for (auto it = tags.rbegin(); it != tags.rend(); ++it)
      if (it->rfind("#", 0) == 0) return *it;
    return std::string();
  };
  const std::string& h = r.Out;
  for (size_t i = body + 6; i < h.size();) {
    if (h[i] == '<') {
      const size_t e = h.find('>', i);
      ASSERT_NE(e, std::string::npos);
      const std::string tag = h.substr(i + 1, e - i - 1);
      i = e + 1;
      if (tag == "/body") break;
      if (tag == "br") {
        seen.push_back({'\n', false, false, ""});
      } else if (tag[0] == '/') {
        ASSERT_FALSE(tags.empty());
        // The closing tag's name is not compared, so this relies on properly nested HTML.
        tags.pop_back();
      } else if (tag.rfind("font color=\"", 0) == 0) {
        // The prefix is 12 characters long and "#rrggbb" takes the next 7.
        tags.push_back(tag.substr(12, 7));
      } else {
        // Tags of no interest are pushed too, or their closing tags would pop the wrong entry.
        tags.push_back(tag);
      }
    } else if (h[i] == '&') {
      const size_t e = h.find(';', i);
      ASSERT_NE(e, std::string::npos);
      const std::string ent = h.substr(i, e - i + 1);
      // An entity not listed becomes '?', which then shows up in the text comparison.
      const char c = ent == "&amp;" ? '&' : ent == "&lt;" ? '<' : ent == "&gt;" ? '>' : '?';
      seen.push_back({c, inside("b"), inside("i"), color()});
      i = e + 1;
    } else {
      // Raw line ends in the HTML are layout; only br counts as a line break.
      if (h[i] != '\n') seen.push_back({h[i], inside("b"), inside("i"), color()});
      ++i;
    }
  }
  std::vector<TChar> expected;
  auto hex = [](TColor c) {
    if (c == clNone) return std::string();
    char s[8];
    // Red comes from the lowest byte, so 0xFF8000 gives "#0080ff".
    std::snprintf(s, sizeof s, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return std::string(s);
  };
  for (const TIERtfParagraph& p : d.Paragraphs) {
    for (const TIERtfRun& run : p.Runs)
      for (char c : run.Text) expected.push_back({c, run.Format.Bold, run.Format.Italic, hex(run.Format.Color)});
    expected.push_back({'\n', false, false, ""});
  }
  std::string seenText, expectedText;
  for (const TChar& c : seen) seenText += c.C;
  for (const TChar& c : expected) expectedText += c.C;
  // This has to stop the test on a mismatch: equal texts mean equal lengths, and the loop below
  // indexes both lists with one k.
  ASSERT_EQ(seenText, expectedText) << h;
  for (size_t k = 0; k < seen.size(); ++k) {
    if (seen[k].C == '\n') continue;
    SCOPED_TRACE("character " + std::to_string(k) + " '" + seen[k].C + "'");
    EXPECT_EQ(seen[k].B, expected[k].B);
    EXPECT_EQ(seen[k].I, expected[k].I);
    // The automatic colour may come out as black.
    if (expected[k].Color.empty())
      EXPECT_TRUE(seen[k].Color.empty() || seen[k].Color == "#000000") << seen[k].Color;
    else
      EXPECT_EQ(seen[k].Color, expected[k].Color);
  }
}

} // namespace
