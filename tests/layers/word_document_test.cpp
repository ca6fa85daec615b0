// Word documents in text layers: ".docx" packages written here by a script (text, paragraphs and
// the formatting a text layer holds, styles, what is not body text), damaged and oversized
// packages, and ".doc" files through the converter program (the real one, stand-ins that fail or
// hang, and none installed).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layers/text_layer.h"
#include "layers/word_document.h"
#include "platform/gui/rtf_text.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/raised_message.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace fs = std::filesystem;

namespace {

class WordDocument : public pixtest::TGuiSuite<"word_document_test"> {
protected:
  // A package of the parts (name, text) written by Python's zipfile, deflated.
  std::string Pack(const std::string& Name, const std::vector<std::pair<std::string, std::string>>& Parts) {
    const std::string folder = dir.File(Name + ".parts");
    std::vector<std::string> args = {pixtest::ReferencePython(), "-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                     "    for i in range(2, len(sys.argv), 2):\n"
                                     "        z.write(sys.argv[i + 1], sys.argv[i])\n",
                                     dir.File(Name)};
    int n = 0;
    for (const auto& [part, text] : Parts) {
      const std::string file = folder + "/" + std::to_string(n++);
      fs::create_directories(folder);
      EXPECT_TRUE(pixtest::WriteFileText(file, text));
      args.push_back(part);
      args.push_back(file);
    }
    EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool(args)));
    return dir.File(Name);
  }
  // A stand-in converter named Name in a folder of its own, running Script.
  std::string Converter(const std::string& Name, const std::string& Script) {
    const std::string folder = dir.File("bin-" + std::to_string(++fBins));
    fs::create_directories(folder);
    const std::string path = folder + "/" + Name;
    EXPECT_TRUE(pixtest::WriteFileText(path, "#!/bin/sh\n" + Script + "\n"));
    ::chmod(path.c_str(), 0755);
    return folder;
  }
  pixtest::TTempDir dir;
  int fBins = 0;
};

const char* const kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"word/main.xml\"/></Relationships>";

const char* const kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"DejaVu Sans\"/><w:sz w:val=\"22\"/></w:rPr>"
    "</w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:rPr><w:color w:val=\"000080\"/>"
    "</w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Big\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:jc w:val=\"right\"/>"
    "</w:pPr><w:rPr><w:b/><w:sz w:val=\"40\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Loop\"><w:basedOn w:val=\"Loop\"/><w:rPr><w:i/></w:rPr></w:style>"
    "</w:styles>";

// The body, under another prefix than Word's usual one: names count by their namespace.
const char* const kBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><x:body>"
    // 1: centred, bold red 16 points, then plain
    "<x:p><x:pPr><x:jc x:val=\"center\"/></x:pPr>"
    "<x:r><x:rPr><x:b/><x:sz x:val=\"32\"/><x:color x:val=\"FF0000\"/></x:rPr><x:t>Title</x:t></x:r>"
    "<x:r><x:t xml:space=\"preserve\"> &amp; &lt;more&gt;</x:t></x:r></x:p>"
    // 2: italic, underlined, struck through, a tab and a line break; a turned-off bold
    "<x:p><x:r><x:rPr><x:i/><x:b x:val=\"0\"/></x:rPr><x:t>it</x:t><x:tab/><x:t>after</x:t></x:r>"
    "<x:r><x:rPr><x:u x:val=\"single\"/></x:rPr><x:br/><x:t>under</x:t></x:r>"
    "<x:r><x:rPr><x:u x:val=\"none\"/><x:strike/><x:highlight x:val=\"yellow\"/></x:rPr><x:t>gone</x:t></x:r></x:p>"
    // 3: empty
    "<x:p/>"
    // 4: the "Big" style (right, bold 20 points, the default's colour and font); a character
    // style that names itself as its base; deleted text, a text box and a fallback copy left out;
    // a formatting change's old values not taken
    "<x:p><x:pPr><x:pStyle x:val=\"Big\"/></x:pPr>"
    "<x:r><x:rPr><x:rStyle x:val=\"Loop\"/><x:rPrChange><x:rPr><x:strike/></x:rPr></x:rPrChange></x:rPr>"
    "<x:t>styled</x:t></x:r>"
    "<x:del><x:r><x:delText>deleted</x:delText></x:r></x:del>"
    "<x:r><x:pict><x:txbxContent><x:p><x:r><x:t>box</x:t></x:r></x:p></x:txbxContent></x:pict></x:r>"
    "<mc:AlternateContent><mc:Choice Requires=\"wps\"><x:r><x:t>!</x:t></x:r></mc:Choice>"
    "<mc:Fallback><x:r><x:t>?</x:t></x:r></mc:Fallback></mc:AlternateContent>"
    "</x:p>"
    // 5: a table cell's paragraph, justified, with a character reference
    "<x:tbl><x:tr><x:tc><x:p><x:pPr><x:jc x:val=\"both\"/></x:pPr><x:r><x:t>caf&#xE9; &#8364;</x:t></x:r></x:p>"
    "</x:tc></x:tr></x:tbl>"
    "<x:sectPr><x:pgSz/></x:sectPr></x:body></x:document>";

TEST_F(WordDocument, DocxTextParagraphsAndFormattingReachTheLayer) {
  const std::string file =
      Pack("letter.docx", {{"_rels/.rels", kRels}, {"word/main.xml", kBody}, {"word/styles.xml", kStyles}});
  TIETextLayer t(nullptr);
  t.SetEnableFormatting(false);
  t.LoadTextFromFile(file);
  EXPECT_TRUE(t.EnableFormatting());
  EXPECT_TRUE(t.IsFormatted());
  const TIERtfDocument doc = IEReadRtf(t.RichText());
  ASSERT_EQ(doc.Paragraphs.size(), 5u);
  EXPECT_EQ(IERtfPlainText(doc), "Title & <more>\nit\tafter\nundergone\n\nstyled!\ncaf\xC3\xA9 \xE2\x82\xAC");

  const TIERtfParagraph& p1 = doc.Paragraphs[0];
  EXPECT_EQ(p1.Alignment, ieraCenter);
  ASSERT_EQ(p1.Runs.size(), 2u);
  EXPECT_TRUE(p1.Runs[0].Format.Bold);
  EXPECT_EQ(p1.Runs[0].Format.Size, 16);
  EXPECT_EQ(p1.Runs[0].Format.Color, RGBToTColor(255, 0, 0));
  EXPECT_EQ(p1.Runs[0].Format.FontName, "DejaVu Sans");
  // Only the defaults and the default paragraph style under the plain run.
  EXPECT_FALSE(p1.Runs[1].Format.Bold);
  EXPECT_EQ(p1.Runs[1].Format.Size, 11);
  EXPECT_EQ(p1.Runs[1].Format.Color, RGBToTColor(0, 0, 0x80));

  const TIERtfParagraph& p2 = doc.Paragraphs[1];
  ASSERT_EQ(p2.Runs.size(), 3u);
  EXPECT_TRUE(p2.Runs[0].Format.Italic);
  EXPECT_FALSE(p2.Runs[0].Format.Bold);
  EXPECT_EQ(p2.Runs[1].Text, "\nunder");
  EXPECT_TRUE(p2.Runs[1].Format.Underline);
  EXPECT_FALSE(p2.Runs[2].Format.Underline);
  EXPECT_TRUE(p2.Runs[2].Format.StrikeOut);
  EXPECT_EQ(p2.Runs[2].Format.Highlight, RGBToTColor(255, 255, 0));

  ASSERT_EQ(doc.Paragraphs[2].Runs.size(), 1u);
  EXPECT_EQ(doc.Paragraphs[2].Runs[0].Text, "");

  const TIERtfParagraph& p4 = doc.Paragraphs[3];
  EXPECT_EQ(p4.Alignment, ieraRight);
  ASSERT_FALSE(p4.Runs.empty());
  EXPECT_TRUE(p4.Runs[0].Format.Bold);
  EXPECT_TRUE(p4.Runs[0].Format.Italic);
  EXPECT_FALSE(p4.Runs[0].Format.StrikeOut);
  EXPECT_EQ(p4.Runs[0].Format.Size, 20);
  EXPECT_EQ(p4.Runs[0].Format.Color, RGBToTColor(0, 0, 0x80));
  EXPECT_EQ(doc.Paragraphs[4].Alignment, ieraJustify);

  // Another RTF reader finds the same text in what the layer holds.
  ASSERT_TRUE(pixtest::ToolAvailable("unrtf", "unrtf"));
  const std::string rtf = dir.File("layer.rtf");
  ASSERT_TRUE(pixtest::WriteFileText(rtf, t.RichText()));
  const pixtest::TToolResult r = pixtest::RunTool({"unrtf", "--text", rtf});
  ASSERT_TRUE(pixtest::Succeeded(r));
  for (const char* words : {"Title & <more>", "after", "undergone", "styled!"})
    EXPECT_NE(r.Out.find(words), std::string::npos) << words << " in\n" << r.Out;
}

TEST_F(WordDocument, DamagedAndOversizedDocxFilesFailCleanly) {
  const std::string body = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                           "<w:body><w:p><w:r><w:t>x</w:t></w:r></w:p></w:body></w:document>";
  std::string deep = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (int i = 0; i < 400; ++i) deep += "<w:sdt>";
  // Larger than a part may be once unpacked, though small packed.
  std::string huge = body;
  huge.insert(huge.find("x</w:t>"), std::string(size_t(IEDocxMaxPartBytes), ' '));
  const struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Parts;
  } packages[] = {
      {"no-body-part.docx", {{"word/other.xml", body}}},
      {"cut.docx", {{"word/document.xml", body.substr(0, body.size() - 20)}}},
      {"deep.docx", {{"word/document.xml", deep}}},
      {"entity.docx", {{"word/document.xml", "<!DOCTYPE d [<!ENTITY a \"aaaa\">]>" + body}}},
      {"unknown-entity.docx", {{"word/document.xml", "<w:document><w:body>&nbsp;</w:body></w:document>"}}},
      {"no-body.docx", {{"word/document.xml", "<w:document xmlns:w=\"urn:other\"><w:body/></w:document>"}}},
      {"huge.docx", {{"word/document.xml", huge}}},
  };
  TIETextLayer t(nullptr);
  t.SetText("kept");
  std::vector<std::string> files;
  for (const auto& p : packages) files.push_back(Pack(p.Name, p.Parts));
  // Not a package at all, and a package cut short.
  files.push_back(dir.File("text.docx"));
  ASSERT_TRUE(pixtest::WriteFileText(files.back(), "plain text"));
  files.push_back(dir.File("short.docx"));
  {
    const std::string whole = pixtest::ReadFileText(Pack("whole.docx", {{"word/document.xml", body}}));
    ASSERT_TRUE(pixtest::WriteFileText(files.back(), whole.substr(0, whole.size() / 2)));
  }
  files.push_back(dir.File("missing.docx"));
  for (const std::string& f : files) {
    SCOPED_TRACE(f);
    const std::string said = pixtest::RaisedMessage([&] { t.LoadTextFromFile(f); }), first = "Cannot load Word document: " + f + ": ";
    EXPECT_EQ(said.substr(0, first.size()), first);
    EXPECT_GT(said.size(), first.size());
    EXPECT_EQ(t.Text(), "kept");
    EXPECT_FALSE(t.EnableFormatting());
  }
  // The same package whole loads.
  t.LoadTextFromFile(dir.File("whole.docx"));
  EXPECT_EQ(t.Text(), "x");
}

// A body makes at most IERtfMaxParagraphs paragraphs and IERtfMaxRuns runs: one at the limits
// reads whole, one more is refused with the reason (before the text layer changes). A body whose
// decoder would take more memory than an archive item may is refused with the archive's reason.
TEST_F(WordDocument, ParagraphsRunsAndDecoderMemoryAreBounded) {
  const std::string head = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                           "<w:body>",
                    tail = "</w:body></w:document>";
  auto paragraphs = [&](int32_t n) {
    std::string s = head;
    for (int32_t i = 0; i < n; ++i) s += "<w:p/>";
    return s + tail;
  };
  // Runs of alternating formats (equal neighbours would merge), in one paragraph.
  auto runs = [&](int32_t n) {
    std::string s = head + "<w:p>";
    for (int32_t i = 0; i < n; ++i) s += i % 2 ? "<w:r><w:t>b</w:t></w:r>" : "<w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r>";
    return s + "</w:p>" + tail;
  };
  EXPECT_EQ(IEReadDocxXml(paragraphs(IERtfMaxParagraphs)).Paragraphs.size(), size_t(IERtfMaxParagraphs));
  EXPECT_EQ(IEReadDocxXml(runs(IERtfMaxRuns)).Paragraphs.at(0).Runs.size(), size_t(IERtfMaxRuns));
  EXPECT_EQ(pixtest::RaisedMessage([&] { IEReadDocxXml(paragraphs(IERtfMaxParagraphs + 1)); }),
            "The Word document holds more than 16384 paragraphs");
  EXPECT_EQ(pixtest::RaisedMessage([&] { IEReadDocxXml(runs(IERtfMaxRuns + 1)); }),
            "The Word document holds more than 65536 runs");
  const std::string file = Pack("many.docx", {{"word/document.xml", paragraphs(IERtfMaxParagraphs + 1)}});
  TIETextLayer t(nullptr);
  t.SetText("kept");
  EXPECT_FALSE(pixtest::RaisedMessage([&] { t.LoadTextFromFile(file); }).empty());
  EXPECT_EQ(t.Text(), "kept");

  const std::string lzma = std::string(PIXMORA_TESTS_DIR) + "/data/fuzz/docx/lzma-body-dictionary-2gib.docx";
  const std::string why = pixtest::RaisedMessage([&] { IEReadDocx(lzma); });
  EXPECT_NE(why.find("word/document.xml cannot be read (Archive: the item needs 2049 MB to unpack"),
            std::string::npos)
      << why;
}

TEST_F(WordDocument, DocFilesGoThroughTheConverter) {
  const std::string doc = dir.File("old words; -x.doc");
  ASSERT_TRUE(pixtest::WriteFileText(doc, "Old words\nsecond line\n"));
  {
    // The converter Debian packages: catdoc passes a file that is not a Word file on as text.
    ASSERT_TRUE(pixtest::ToolAvailable("catdoc", "catdoc"));
    TIETextLayer t(nullptr);
    t.LoadTextFromFile(doc);
    EXPECT_TRUE(t.IsFormatted());
    EXPECT_EQ(IERtfPlainText(IEReadRtf(t.RichText())), "Old words\nsecond line");
  }
  // Stand-ins in PATH: what they print is the text (their warnings are not); the layer's font
  // formats it.
  const struct {
    const char* What;
    std::string Name, Script;
    bool Loads;
  } cases[] = {
      {"catdoc, with a warning", "catdoc", "printf 'converted: %s\\n' \"$4\"; echo 'a warning' >&2", true},
      {"antiword when catdoc is missing", "antiword", "printf 'by antiword %s\\n' \"$3\"", true},
      {"a failing converter", "catdoc", "echo broken >&2; exit 1", false},
      {"a converter that finds no text", "catdoc", "printf '  \\n'", false},
      {"no converter", "none", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    pixtest::TScopedEnv path("PATH", Converter(c.Name, c.Script));
    TIETextLayer t(nullptr);
    t.SetText("kept");
    t.Font()->SetName("DejaVu Serif");
    t.Font()->SetSize(30);
    if (!c.Loads) {
      EXPECT_THROW(t.LoadTextFromFile(doc), EIEException);
      EXPECT_EQ(t.Text(), "kept");
      continue;
    }
    t.LoadTextFromFile(doc);
    const TIERtfDocument d = IEReadRtf(t.RichText());
    const std::string text = IERtfPlainText(d);
    // The name went to the converter whole, as one argument.
    EXPECT_NE(text.find(doc), std::string::npos) << text;
    EXPECT_EQ(text.find("a warning"), std::string::npos) << text;
    ASSERT_EQ(d.Paragraphs.size(), 1u);
    EXPECT_EQ(d.Paragraphs[0].Runs[0].Format.FontName, "DejaVu Serif");
    EXPECT_EQ(d.Paragraphs[0].Runs[0].Format.Size, 30);
  }
  {
    // A converter that hangs is stopped, with its children.
    pixtest::TScopedEnv path("PATH", Converter("catdoc", "/bin/sleep 60 & wait"));
    EXPECT_THROW(IEReadWordDocText(doc, 200), EIEException);
  }
  // A ".doc" that is a package is read as one.
  const std::string package = Pack("new.doc", {{"word/document.xml",
                                               "<w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                                               "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>packed"
                                               "</w:t></w:r></w:p></w:body></w:document>"}});
  pixtest::TScopedEnv none("PATH", Converter("none", ""));
  TIETextLayer t(nullptr);
  t.LoadTextFromFile(package);
  EXPECT_EQ(t.Text(), "packed");
}

}  // namespace
