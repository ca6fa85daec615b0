// Our PDF writer: the object serialisation, the file layout (checked by qpdf and by reading the
// cross-reference table back), the pages of images in each compression (listed by pdfimages and
// rendered by pdftoppm), text with the base fonts (pdffonts) and the drawing operators.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/pdf_builder.h"
#include "io/io_params.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/memory_stream.h"
#include "support/pnm_image.h"
#include "support/scoped_env.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

using pixtest::RunTool;
using pixtest::Succeeded;

// Checks the PDF writer at two levels: the exact text of single objects, and what qpdf and the
// poppler tools make of a whole saved file. DocumentText writes a builder to memory with a fixed
// date and ObjectText cuts one numbered object out of the bytes. The PdfWriter fixture saves into
// a temporary directory, runs qpdf on the file and renders its first page for comparison with the
// source bitmap. Object numbers are written into the tests: catalog 1, resources 2, info 3, then
// the page content, page and images, and last the page tree. A builder is saved once, so each test
// takes its text and its file from one save or from DocumentText alone.
TRGB Rgb(int r, int g, int b) {
  return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)};
}

// Writes the object alone, without the "N 0 obj" lines around it. The bytes go into the string
// unchanged, so expected values may hold control characters and bytes above 127.
std::string Serialised(TIEPDFObject& O) {
  TMemoryStream m;
  O.Write(&m);
  const std::vector<uint8_t> b = pixtest::StreamBytes(m);
  return std::string(b.begin(), b.end());
}

// Call it once for a builder and not after a save: a second save throws EIEException, which the
// last test of the file relies on.
std::string DocumentText(TIEPDFBuilder& B, const std::string& Title = "") {
  TMemoryStream m;
  // The fixed time, 14:30:15 on 10 July 2024, ends up in both /CreationDate and /ModDate, so the
  // info object can be compared with a pattern instead of with the clock.
  B.SaveToStream(&m, Title, "", "", "", "", "", EncodeDate(2024, 7, 10) + EncodeTime(14, 30, 15, 0));
  const std::vector<uint8_t> b = pixtest::StreamBytes(m);
  return std::string(b.begin(), b.end());
}

// The text of object N as written between "N 0 obj\n" and "\nendobj\n".
std::string ObjectText(const std::string& Doc, int N) {
  // The newline in front keeps object 1 from matching inside "11 0 obj". The first object also has
  // one before it, the end of the header's second line.
  const std::string open = "\n" + std::to_string(N) + " 0 obj\n";
  const size_t a = Doc.find(open);
  // An absent object gives an empty string, so a comparison fails with a readable message instead
  // of substr throwing.
  if (a == std::string::npos) return {};
  const size_t start = a + open.size();
  // The search for the end starts behind the opening line, so the endobj of an earlier object is
  // not taken. Stream data comes out raw, as part of the text.
  return Doc.substr(start, Doc.find("\nendobj\n", start) - start);
}

// googletest builds a new fixture for each test, so every test has its own directory. Within a
// test the loops reuse one file name, and each case must finish with its file before the next
// save.
class PdfWriter : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on to write to a
  // directory that could not be made.
  void SetUp() override { ASSERT_TRUE(fDir.Ok()); }
  std::string Save(TIEPDFBuilder& B, const std::string& Name) {
    const std::string path = fDir.Path() + "/" + Name;
    B.SaveToFile(path, "", "", "", "", "", "", 0);
    return path;
  }
  // Checks the exit status and the text separately, so a warning in the output fails the check
  // whatever the status says. The ASSERT leaves only this helper; the calling test carries on.
  static void ExpectQpdfClean(const std::string& Path) {
    ASSERT_TRUE(pixtest::ToolAvailable("qpdf", "qpdf"));
    const pixtest::TToolResult r = RunTool({"qpdf", "--check", Path});
    EXPECT_TRUE(Succeeded(r)) << r.Out;
    EXPECT_EQ(r.Out.find("WARNING"), std::string::npos) << r.Out;
  }
  // A page of the bitmap's size in points, filled by it.
  static void AddWholePage(TIEPDFBuilder& B, TIEBitmap* Bitmap, TIOParams* P) {
    // One pixel becomes one point. Together with the four render pixels a point this makes
    // Sample(x, y) the counterpart of source pixel (x, y), which the pixel comparisons depend on.
    B.AddPage(Bitmap->Width(), Bitmap->Height());
    TProgressRec progress;
    IEInitProgressRecNoEvent(nullptr, false, progress);
    // This overload takes the compression from P and writes back the one it used: a 1-bit image
    // asked for as JPEG leaves ioPDF_G3FAX2D in P.
    B.AddImage(0, 0, Bitmap->Width(), Bitmap->Height(), Bitmap, 0, 1.0, P, progress);
  }
  // The document saved to Name; its bytes.
  std::string SaveText(TIEPDFBuilder& B, const std::string& Name, std::string& Path) {
    // One save has to serve both uses, the bytes for ObjectText and the path for the tools,
    // because the builder cannot be written again afterwards.
    Path = Save(B, Name);
    return pixtest::ReadFileText(Path);
  }
  // Page 1 rendered four pixels a point (poppler draws images unsmoothed from four times up);
  // Sample(x, y) is the centre of point (x, y).
  struct TRender {
    pixtest::TPnmImage Image;
    bool Valid() const { return Image.Valid(); }
    // A page 61 points wide is rendered 244 pixels wide, and 244 / 4 gives the 61 back.
    int32_t Width() const { return Image.Width / 4; }
    int32_t Height() const { return Image.Height / 4; }
    // Takes the third of the four pixels in each direction, away from the borders with
    // neighbouring points. For x = 15 the point covers pixels 60 to 63 and pixel 62 is read.
    const uint8_t* Sample(int32_t x, int32_t y) const { return Image.At(x * 4 + 2, y * 4 + 2); }
  };
  // The output name is the same on every call, so the picture is read into memory at once and a
  // later render may replace the file.
  TRender Render(const std::string& Path) {
    const std::string out = fDir.Path() + "/render";
    EXPECT_TRUE(pixtest::ToolAvailable("pdftoppm", "poppler-utils"));
    // 288 dpi is four times the 72 points of an inch. Smoothing is off for text and vectors so
    // that edges keep pure colours, and -singlefile writes render.ppm with no page number in the
    // name.
    EXPECT_TRUE(Succeeded(RunTool({"pdftoppm", "-r", "288", "-aa", "no", "-aaVector", "no", "-singlefile", Path, out})));
    return {pixtest::ReadPnmFile(out + ".ppm")};
  }
  pixtest::TTempDir fDir{"pixmora-pdf"};
};

// ---- Objects ----

TEST(PdfObjects, NumbersNamesStringsAndContainers) {
  struct TCase {
    std::unique_ptr<TIEPDFObject> Obj;
    std::string Want;
  };
  // Filled by push_back because the cases hold a unique_ptr: an initialiser list would have to
  // copy them.
  std::vector<TCase> cases;
  cases.push_back({std::make_unique<TIEPDFRealObject>(1.0), "1"});
  // Whole numbers are written without decimals, all others with two, trailing zero included.
  cases.push_back({std::make_unique<TIEPDFRealObject>(0.5), "0.50"});
  cases.push_back({std::make_unique<TIEPDFRealObject>(-0.5), "-0.50"});
  // 2.125 is exact in binary, so this is a true tie. The expected text rounds it away from zero;
  // rounding half to even would give 2.12.
  cases.push_back({std::make_unique<TIEPDFRealObject>(2.125), "2.13"});
  cases.push_back({std::make_unique<TIEPDFIntegerObject>(-42), "-42"});
  cases.push_back({std::make_unique<TIEPDFBooleanObject>(false), "false"});
  cases.push_back({std::make_unique<TIEPDFRefObject>(7, 0), "7 0 R"});
  // In a name the space and the bytes 7F and E9 become # and two upper-case hex digits. A bare
  // space would end the name.
  cases.push_back({std::make_unique<TIEPDFNameObject>(std::string("a b\x7f") + "\xe9"), "/a#20b#7F#E9"});
  // Parentheses and the backslash have a meaning inside a string and get a backslash; the five
  // control characters become letter escapes. The next case shows that other bytes, even 01 and
  // FF, are written raw.
  cases.push_back({std::make_unique<TIEPDFStringObject>("a(b)c\\d\nx\ry\tz\b\f"),
                   "(a\\(b\\)c\\\\d\\nx\\ry\\tz\\b\\f)"});
  cases.push_back({std::make_unique<TIEPDFStringObject>("\x01\xff"), "(\x01\xff)"});
  auto box = std::make_unique<TIEPDFArrayObject>();
  // Each element is followed by a space, the last one too, hence "792 ]"; the empty array below
  // has none.
  for (int v : {0, 0, 612, 792}) box->Add(std::make_unique<TIEPDFIntegerObject>(v));
  cases.push_back({std::move(box), "[0 0 612 792 ]"});
  cases.push_back({std::make_unique<TIEPDFArrayObject>(), "[]"});
  auto dict = std::make_unique<TIEPDFDictionaryObject>();
  dict->Add("Type", std::make_unique<TIEPDFNameObject>("Catalog"));
  dict->Add("Pages", std::make_unique<TIEPDFRefObject>(7, 0));
  cases.push_back({std::move(dict), "<< /Type /Catalog\n/Pages 7 0 R\n>>"});
  // The stream object adds /Length itself, and the newline before endstream is not counted in it.
  cases.push_back({std::make_unique<TIEPDFStreamObject>("abc", 3), "<< /Length 3\n>>\nstream\nabc\nendstream"});

  // A locale whose decimal separator is a comma changes nothing.
  const std::string old = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.utf8"), nullptr) << "the de_DE.utf8 locale is not installed";
  // EXPECT and not ASSERT: an early return would leave the German locale set for the tests that
  // follow.
  for (TCase& c : cases) EXPECT_EQ(Serialised(*c.Obj), c.Want);
  // The locale belongs to the whole process. The old name was copied into a string because the
  // text setlocale returns may be overwritten by the next call.
  std::setlocale(LC_ALL, old.c_str());
}

TEST(PdfObjects, DictionaryLookupIsCaseInsensitiveAndKeepsOrder) {
  TIEPDFDictionaryObject d;
  d.Add("Length", std::make_unique<TIEPDFIntegerObject>(1));
  // Inserting at 0 moves Length to index 1, which the lookup in other letter case then finds.
  d.Insert(0, "Type", std::make_unique<TIEPDFNameObject>("XObject"));
  EXPECT_EQ(d.IndexOf("length"), 1);
  EXPECT_EQ(d.IndexOf("Width"), -1);
  // Replace changes the value only: the key Length and its place after Type stay, as the
  // serialised text shows.
  d.Replace(1, std::make_unique<TIEPDFIntegerObject>(9));
  EXPECT_EQ(Serialised(d), "<< /Type /XObject\n/Length 9\n>>");
  // An object another owner frees is left alone.
  TIEPDFIntegerObject shared(5);
  // The object lives on the stack while the array takes it as a unique_ptr. Without the flag the
  // array's end would free memory that never came from the heap.
  shared.DontFree = true;
  {
    // The inner scope destroys the array first, so the check of Value below it reads the object
    // after its holder has gone.
    TIEPDFArrayObject a;
    a.Add(std::unique_ptr<TIEPDFObject>(&shared));
    EXPECT_EQ(Serialised(a), "[5 ]");
  }
  EXPECT_EQ(shared.Value, 5);
}

TEST(PdfObjects, CachedStreamDataIsWrittenFromTheFile) {
  TIEPDFStreamObject s;
  // Two pieces of 6 and 5 bytes make one stream. After the flush Data() is empty, so the 11 in
  // /Length and the bytes themselves must come from the cache.
  s.AddContent("hello ");
  s.AddContent("world");
  s.FlushToCache();
  EXPECT_TRUE(s.Data().empty());
  EXPECT_EQ(Serialised(s), "<< /Length 11\n>>\nstream\nhello world\nendstream");
}

TEST(PdfDates, ZoneSuffixAndBothDirections) {
  // POSIX counts the TZ offset westwards, so -1 is one hour east of UTC and is printed as +01. The
  // name in angle brackets is only a label.
  pixtest::TScopedEnv tz("TZ", std::string("<+01>-1"));
  // The C library keeps its own copy of the zone, so tzset has to follow each change of TZ.
  tzset();
  const TDateTime d = EncodeDate(2024, 7, 10) + EncodeTime(14, 30, 15, 0);
  EXPECT_EQ(DateTimeToPDFDate(d), "D:20240710143015+01'00'");
  // The separator decides the ending too: a colon stands only between hours and minutes, while an
  // apostrophe, as used below, also closes the suffix.
  EXPECT_EQ(PDFTimeZoneSuffix(":"), "+01:00");
  // Zero stands for no date and gives an empty text. The parser answers zero in turn for text it
  // cannot use.
  EXPECT_EQ(DateTimeToPDFDate(0), "");
  {
    pixtest::TScopedEnv west("TZ", std::string("<-0530>5:30"));
    tzset();
    EXPECT_EQ(PDFTimeZoneSuffix("'"), "-05'30'");
  }
  // The western zone ended with its scope, so the zone must be read anew before the parses below
  // compare with d.
  tzset();
  EXPECT_EQ(PDFDateToDateTime("D:20240710143015+01'00'"), d);
  // The D: prefix, the zone and surrounding blanks are all optional, but a year alone or a month
  // 13, as in the next two checks, gives 0.
  EXPECT_EQ(PDFDateToDateTime("  20240710143015 "), d);
  EXPECT_EQ(PDFDateToDateTime("D:2024"), 0);
  EXPECT_EQ(PDFDateToDateTime("D:20241310143015"), 0);
}

// ---- File structure ----

TEST_F(PdfWriter, EmptyDocumentLayoutAndCrossReferences) {
  TIEPDFBuilder b;
  const std::string doc = DocumentText(b, "a(b)c\\d");
  // Nine bytes of version line and six of a comment line. Its four bytes above 127 make programs
  // that look at the start treat the file as binary.
  ASSERT_EQ(doc.substr(0, 15), std::string("%PDF-1.4\n%\xC8\xD2\xF0\xFE\n"));
  // Without pages the page tree is object 4. Each page puts its own objects before it, so with one
  // page and one image the number is 7.
  EXPECT_EQ(ObjectText(doc, 1), "<< /Type /Catalog\n/Pages 4 0 R\n>>");
  EXPECT_EQ(ObjectText(doc, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << >>\n/Font << >>\n/ExtGState << >>\n>>");
  const std::string info = ObjectText(doc, 3);
  EXPECT_NE(info.find("/Title (a\\(b\\)c\\\\d)\n"), std::string::npos) << info;
  // Metadata passed as an empty string is left out, not written as an empty entry.
  EXPECT_EQ(info.find("/Author"), std::string::npos);
  // The \1 demands that both dates are the same text. The zone stays open in the pattern because
  // this test does not set TZ.
  const std::regex dates("/CreationDate \\((D:20240710143015[-+]\\d\\d'\\d\\d')\\)\n/ModDate \\(\\1\\)\n>>$");
  EXPECT_TRUE(std::regex_search(info, dates)) << info;
  EXPECT_EQ(ObjectText(doc, 4), "<< /Type /Pages\n/Kids []\n/Count 0\n>>");

  // The table: 20-byte entries, each at the line that opens its object.
  const size_t xref = doc.rfind("\nxref\n") + 1;
  ASSERT_NE(xref, std::string::npos);
  // xref is the offset of the table's own first letter, as the search result was moved past its
  // newline. The search cannot hit the word startxref, where a t stands before the x.
  EXPECT_NE(doc.find("startxref\n" + std::to_string(xref) + "\n%%EOF\n"), std::string::npos);
  // Five entries: the head of the free list as number 0, then the four objects. This text already
  // includes entry 0.
  const std::string head = "xref\n0 5\n0000000000 65535 f \n";
  ASSERT_EQ(doc.compare(xref, head.size(), head), 0);
  for (int n = 1; n <= 4; ++n) {
    // Entry n starts (n - 1) * 20 bytes behind the head, so object 3 is found at 40. Each entry is
    // a ten-digit offset followed by the ten bytes checked next.
    const std::string entry = doc.substr(xref + head.size() + size_t(n - 1) * 20, 20);
    ASSERT_EQ(entry.substr(10), " 00000 n \n");
    // The offset must lead to the object's opening line. Eight characters are compared, which fits
    // numbers of one digit.
    EXPECT_EQ(doc.compare(std::stoul(entry.substr(0, 10)), 8, std::to_string(n) + " 0 obj\n"), 0) << n;
  }
  // /Size counts entry 0 as well, hence 5 for four objects. The back-reference requires both
  // halves of /ID to be equal, as in a file that was never updated.
  EXPECT_TRUE(std::regex_search(doc, std::regex("trailer\n<< /Size 5\n/Root 1 0 R\n/Info 3 0 R\n"
                                                "/ID \\[(<[0-9a-f]{32}>) \\1\\]>>\nstartxref\n")));
  const std::string path = fDir.Path() + "/empty.pdf";
  ASSERT_TRUE(pixtest::WriteFileText(path, doc));
  // qpdf takes a document without pages, though it warns about nothing else.
  ASSERT_TRUE(pixtest::ToolAvailable("qpdf", "qpdf"));
  EXPECT_TRUE(Succeeded(RunTool({"qpdf", "--check", path})));
}

TEST_F(PdfWriter, JpegPageOfElevenHundredByFiveHundredFifty) {
  auto bmp = pixtest::RgbBitmap(1100, 550, [](int32_t x, int32_t y) { return Rgb(x % 256, y % 256, 90); });
  TIOParams p;
  // Paper width 0 takes the page size from the image: 1100 by 550 pixels become 720 by 360 points.
  p.SetPDF_PaperWidth(0);
  p.SetPDF_Compression(ioPDF_JPEG);
  TIEPDFBuilder b;
  EXPECT_EQ(b.AddPageWithImage(bmp.get(), &p), 0);
  const std::string doc = DocumentText(b);
  // The content is object 4, the page 5 and the image 6, so the tree follows as 7.
  EXPECT_EQ(ObjectText(doc, 1), "<< /Type /Catalog\n/Pages 7 0 R\n>>");
  EXPECT_EQ(ObjectText(doc, 2), "<< /ProcSet [/PDF /ImageB ]\n/XObject << /lm0 6 0 R\n>>\n/Font << >>\n"
                                "/ExtGState << /GSF255 << /ca 1\n>>\n>>\n>>");
  // The matrices place the unit square by its centre: move to the middle of the page, scale, shift
  // by half a unit. The corner (0, 0) goes to (-0.5, -0.5), then (-360, -180), then (0, 0).
  const std::string content = "\nq\n1. 0. 0. 1. 360.00 180.00 cm\n720.00 0. 0. 360.00 0. 0. cm\n"
                              "1. 0. 0. 1. -0.50 -0.50 cm\n/GSF255 gs\n/lm0 Do\nQ";
  // The expected /Length counts the newline at the start of the content, but not the one before
  // endstream.
  EXPECT_EQ(ObjectText(doc, 4),
            "<< /Length " + std::to_string(content.size()) + "\n>>\nstream\n" + content + "\nendstream");
  EXPECT_EQ(ObjectText(doc, 5), "<< /Type /Page\n/Resources 2 0 R\n/MediaBox [0 0 720 360 ]\n/Contents 4 0 R\n"
                                "/Parent 7 0 R\n>>");
  const std::string image = ObjectText(doc, 6);
  // The size of the JPEG data depends on the encoder, so it is captured here and then checked
  // against the bytes.
  const std::regex head("^<< /Type /XObject\n/Subtype /Image\n/Length (\\d+)\n/Filter /DCTDecode\n"
                        "/ColorSpace /DeviceRGB\n/BitsPerComponent 8\n/Width 1100\n/Height 550\n>>\nstream\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(image, m, head)) << image.substr(0, 200);
  const size_t length = std::stoul(m[1].str());
  // Head, data and ending must add up to the whole object, which proves /Length to the byte.
  EXPECT_EQ(image.size(), size_t(m[0].length()) + length + std::string("\nendstream").size());
  // FF D8 opens a JPEG file, so the encoder's output is stored directly behind the word stream.
  EXPECT_EQ(image.compare(size_t(m[0].length()), 2, "\xFF\xD8"), 0);
  EXPECT_EQ(ObjectText(doc, 7), "<< /Type /Pages\n/Kids [5 0 R ]\n/Count 1\n>>");
}

// ---- Images ----

struct TImageCase {
  TIEPixelFormat Format;
  TIOPDFCompression Compression;
  const char* Encoding;  // pdfimages -list "enc"
  const char* Color;     // pdfimages -list "color"
  TIOPDFCompression Recorded; // PDF_Compression afterwards
};

TEST_F(PdfWriter, EachCompressionListsAndRendersLikeTheSource) {
  // Recorded differs from the request in one row only, the 1-bit image asked for as JPEG. Colour
  // images asked for RLE or G4 keep the requested value although their data is stored plain.
  const TImageCase cases[] = {
      {ie24RGB, ioPDF_UNCOMPRESSED, "image", "rgb", ioPDF_UNCOMPRESSED},
      {ie24RGB, ioPDF_LZW, "image", "rgb", ioPDF_LZW},
      {ie24RGB, ioPDF_JPEG, "jpeg", "rgb", ioPDF_JPEG},
      {ie24RGB, ioPDF_RLE, "image", "rgb", ioPDF_RLE}, // colour RLE, G4 and G3 are stored as they are
      {ie24RGB, ioPDF_G4FAX, "image", "rgb", ioPDF_G4FAX},
      {ie1g, ioPDF_UNCOMPRESSED, "image", "gray", ioPDF_UNCOMPRESSED},
      {ie1g, ioPDF_RLE, "image", "gray", ioPDF_RLE},
      {ie1g, ioPDF_G4FAX, "ccitt", "gray", ioPDF_G4FAX},
      {ie1g, ioPDF_G3FAX2D, "ccitt", "gray", ioPDF_G3FAX2D},
      {ie1g, ioPDF_JPEG, "ccitt", "gray", ioPDF_G3FAX2D},
      {ie1g, ioPDF_LZW, "image", "gray", ioPDF_LZW},
  };
  ASSERT_TRUE(pixtest::ToolAvailable("pdfimages", "poppler-utils"));
  for (const TImageCase& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Format)) + "/" + std::to_string(int(c.Compression)));
    // Odd sizes: rows that end inside a byte, and a width that is not a multiple of four.
    const int32_t w = 61, h = 37;
    // Hard edges for the lossless codings; JPEG gets a smooth picture (its chroma is subsampled).
    const bool lossy = c.Compression == ioPDF_JPEG && c.Format != ie1g;
    // The smooth picture reaches 240 and 216 at most, so it has no jump from wrapping. The other
    // one mixes blocks and a diagonal, giving runs of different lengths.
    auto bmp = pixtest::RgbBitmap(w, h, [lossy](int32_t x, int32_t y) {
      if (lossy) return Rgb(x * 4, y * 6, 128);
      const bool on = ((x / 3) + (y / 2)) % 3 == 0 || x == y;
      return on ? Rgb(20, 200, 250) : Rgb(250, 40, 10);
    });
    if (c.Format == ie1g) bmp->SetPixelFormat(ie1g);
    TIOParams p;
    p.SetPDF_Compression(c.Compression);
    p.SetJPEG_Quality(95);
    TIEPDFBuilder b;
    AddWholePage(b, bmp.get(), &p);
    EXPECT_EQ(p.PDF_Compression(), c.Recorded);
    EXPECT_EQ(p.BitsPerSample(), c.Format == ie1g ? 1 : 8);
    const std::string path = Save(b, "image.pdf");
    ExpectQpdfClean(path);
    const pixtest::TToolResult list = RunTool({"pdfimages", "-list", path});
    ASSERT_TRUE(Succeeded(list));
    // Page 1, image 0, then size, colour and coding. The blank at the end makes the coding match
    // as a whole word.
    EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+1\\s+0 image\\s+61\\s+37\\s+" + std::string(c.Color) +
                                                       "\\s+\\d\\s+\\d+\\s+" + c.Encoding + " ")))
        << list.Out;

    const TRender r = Render(path);
    ASSERT_TRUE(r.Valid());
    ASSERT_EQ(r.Width(), w);
    ASSERT_EQ(r.Height(), h);
    int worst = 0;
    int64_t total = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The wanted colour is read from the bitmap and not computed from the pattern, so it
        // already includes what the change to 1 bit did.
        TRGB want;
        if (c.Format == ie1g)
          want = bmp->GetPixels_ie1g(x, y) ? Rgb(255, 255, 255) : Rgb(0, 0, 0);
        else
          want = bmp->GetPixels_ie24RGB(x, y);
        const uint8_t* got = r.Sample(x, y);
        // The largest difference of the three channels. The render stores red first while TRGB
        // stores blue first, so the fields are matched by name.
        const int d = std::max({std::abs(got[0] - want.r), std::abs(got[1] - want.g), std::abs(got[2] - want.b)});
        worst = std::max(worst, d);
        total += d;
      }
    // JPEG may differ by 4 levels on average over the 2257 pixels; every other coding must give
    // back each pixel exactly.
    if (lossy)
      EXPECT_LE(double(total) / (w * h), 4.0);
    else
      EXPECT_EQ(worst, 0);
  }
}

TEST_F(PdfWriter, TransparencyMakesASoftMaskAndOpaqueAlphaIsDropped) {
  auto bmp = pixtest::RgbBitmap(20, 10, [](int32_t x, int32_t) { return Rgb(x * 10, 0, 0); });
  TIEBitmap* alpha = bmp->AlphaChannel();
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) alpha->SetPixels_ie8(x, y, x < 10 ? 0 : 255);
  auto opaque = pixtest::RgbBitmap(8, 8, [](int32_t, int32_t) { return Rgb(1, 2, 3); });
  // An alpha channel of 255 everywhere carries no transparency, so no mask object may be written
  // for it.
  opaque->AlphaChannel()->Fill(255.0);
  TIEPDFBuilder b;
  b.AddPage(100, 100);
  b.AddImage(0, 0, 20, 10, bmp.get(), 0, 1.0, ioPDF_UNCOMPRESSED);
  b.AddImage(30, 30, 8, 8, opaque.get(), 90, 0.5, ioPDF_UNCOMPRESSED);
  // AddImage works on the caller's bitmap here: the opaque alpha channel is gone from it after the
  // call.
  EXPECT_FALSE(opaque->HasAlphaChannel());
  std::string path;
  const std::string doc = SaveText(b, "alpha.pdf", path);
  // The mask comes first: lm0, object 6; the image lm1 points at it.
  EXPECT_EQ(ObjectText(doc, 6).substr(0, 100), "<< /Length 200\n/Type /XObject\n/Subtype /Image\n/ColorSpace /DeviceGray\n"
                                              "/BitsPerComponent 8\n/Width 20\n");
  EXPECT_NE(ObjectText(doc, 7).find("/SMask 6 0 R\n"), std::string::npos);
  EXPECT_EQ(ObjectText(doc, 8).find("/SMask"), std::string::npos);
  const std::string content = ObjectText(doc, 4);
  EXPECT_NE(content.find("/lm1 Do"), std::string::npos);
  // The matrix for 90 degrees, with cosine 0 and sine 1. The state on the next line is named after
  // 0.5 * 255 = 127.5, cut to 127.
  EXPECT_NE(content.find("\n0.00 1.00 -1.00 0.00 0 0 cm"), std::string::npos) << content;
  EXPECT_NE(content.find("/GSF127 gs"), std::string::npos);
  ExpectQpdfClean(path);
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", path});
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+1\\s+1 smask\\s+20\\s+10\\s+gray"))) << list.Out;
  // Transparent pixels show the white paper.
  const TRender r = Render(path);
  ASSERT_TRUE(r.Valid());
  EXPECT_EQ(r.Sample(2, 5)[0], 255);
  EXPECT_EQ(r.Sample(2, 5)[1], 255);
  // Column 15 lies in the opaque half and has red 15 * 10 = 150; column 2 lies in the clear half.
  EXPECT_EQ(r.Sample(15, 5)[0], 150);
  EXPECT_EQ(r.Sample(15, 5)[1], 0);
}

TEST_F(PdfWriter, CmykJpegIsLabelledCmykAndRendersItsColours) {
  auto bmp = pixtest::RgbBitmap(32, 16, [](int32_t x, int32_t) { return x < 16 ? Rgb(255, 0, 0) : Rgb(0, 0, 255); });
  TIOParams p;
  p.SetPDF_Compression(ioPDF_JPEG);
  p.SetJPEG_ColorSpace(ioJPEG_CMYK);
  p.SetJPEG_Quality(100);
  TIEPDFBuilder b;
  AddWholePage(b, bmp.get(), &p);
  const std::string path = Save(b, "cmyk.pdf");
  ExpectQpdfClean(path);
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", path});
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+1\\s+0 image\\s+32\\s+16\\s+cmyk\\s+4\\s+8\\s+jpeg ")))
      << list.Out;
  // The samples lie well inside each half, away from the border at column 16 where JPEG blurs. The
  // limits are loose because the way from CMYK to RGB is not exact.
  const TRender r = Render(path);
  ASSERT_TRUE(r.Valid());
  // Red stays red and blue stays blue (not their inverses).
  EXPECT_GT(r.Sample(4, 8)[0], 180);
  EXPECT_LT(r.Sample(4, 8)[2], 90);
  EXPECT_GT(r.Sample(28, 8)[2], 150);
  EXPECT_LT(r.Sample(28, 8)[0], 90);
}

TEST_F(PdfWriter, TinyOneBitRunLengthImagesFit) {
  // One- and two-byte images are where twice the data is too small for run-length output.
  for (const int32_t w : {1, 3, 9, 16}) {
    // Widths 1 and 3 pack into one byte, 9 and 16 into two. Only the first pixel is white, so both
    // ends of the row can be told apart.
    TIEBitmap bmp(w, 1, ie1g);
    bmp.Fill(0.0);
    bmp.SetPixels_ie1g(0, 0, true);
    TIEPDFBuilder b;
    b.AddPage(w, 1);
    b.AddImage(0, 0, w, 1, &bmp, 0, 1.0, ioPDF_RLE);
    const std::string path = Save(b, "tiny.pdf");
    ExpectQpdfClean(path);
    const TRender r = Render(path);
    ASSERT_TRUE(r.Valid());
    ASSERT_EQ(r.Width(), w);
    EXPECT_EQ(r.Sample(0, 0)[0], 255);
    // At width 1 the last pixel is the white first one, so there is no black pixel to check.
    if (w > 1) {
      EXPECT_EQ(r.Sample(w - 1, 0)[0], 0);
    }
  }
}

// ---- Pages ----

TEST_F(PdfWriter, PageSizePlacementAndPaperTable) {
  TIEBitmap small(55, 110, ie24RGB);
  struct TCase {
    int32_t PaperW, PaperH, Margin;
    bool ShrinkOnly, Centred;
    const char* MediaBox;
    const char* Translate; // the image's centre
    const char* Scale;
  };
  // Row 1 has no paper: 55 by 110 pixels become 36 by 72 points, and a margin of 10 on each side
  // makes the page 56 by 92. Row 2 scales to the full height, 55 * 842 / 110 = 421, at the left
  // edge. Rows 3 and 4 keep one point a pixel because the image is smaller than the paper; its
  // centre is at 842 - 55 = 787 in the corner, or in the middle of the page.
  const TCase cases[] = {
      {0, 0, 10, false, false, "[0 0 56 92 ]", "1. 0. 0. 1. 28.00 46.00 cm", "36.00 0. 0. 72.00"},
      {595, 842, 0, false, false, "[0 0 595 842 ]", "1. 0. 0. 1. 210.50 421.00 cm", "421.00 0. 0. 842.00"},
      {595, 842, 0, true, false, "[0 0 595 842 ]", "1. 0. 0. 1. 27.50 787.00 cm", "55.00 0. 0. 110.00"},
      {595, 842, 0, true, true, "[0 0 595 842 ]", "1. 0. 0. 1. 297.50 421.00 cm", "55.00 0. 0. 110.00"},
  };
  for (const TCase& c : cases) {
    TIOParams p;
    p.SetPDF_PaperWidth(c.PaperW);
    p.SetPDF_PaperHeight(c.PaperH);
    p.SetPDF_PageMargin(c.Margin);
    TIOPDFImageOptions o;
    if (c.ShrinkOnly) o.Include(iepioShrinkOnly);
    if (c.Centred) o.Include(iepioCentered);
    p.SetPDF_ImageOptions(o);
    p.SetPDF_Compression(ioPDF_UNCOMPRESSED);
    TIEPDFBuilder b;
    b.AddPageWithImage(&small, &p);
    const std::string doc = DocumentText(b);
    EXPECT_NE(ObjectText(doc, 5).find(c.MediaBox), std::string::npos) << ObjectText(doc, 5);
    EXPECT_NE(ObjectText(doc, 4).find(c.Translate), std::string::npos) << ObjectText(doc, 4);
    EXPECT_NE(ObjectText(doc, 4).find(c.Scale), std::string::npos) << ObjectText(doc, 4);
  }
  int32_t w, h;
  IEPaperSizeToPoints(iepLetter, ielLandscape, w, h);
  EXPECT_EQ(w, 792);
  EXPECT_EQ(h, 612);
  EXPECT_EQ(IEPointsToPaperSize(612, 792), iepLetter);
  // 842 by 595 is A4 on its side: the lookup from points knows the upright sizes only, so a
  // landscape page counts as unknown.
  EXPECT_EQ(IEPointsToPaperSize(842, 595), iepUnknown);
  EXPECT_EQ(IEPointsToPaperSize(0, 0), iepAuto);
  EXPECT_EQ(IEPaperSizeToStr(iepA4), "A4");
  EXPECT_EQ(IEPaperSizeToStr(iepUnknown), "");
  EXPECT_EQ(PDFPixelsToPoints(1100), 720);
  EXPECT_EQ(PDFPixelsToPoints(55), 36);
}

// ---- Text and drawing ----

TEST_F(PdfWriter, TextUsesBaseFontsAndAnUnknownNameFallsBackToHelvetica) {
  TIEPDFBuilder b;
  b.AddPage(612, 792);
  // Positions count from the top of the page while PDF counts from the bottom, so the baseline
  // expected below is 792 - 20 - 12 = 760.
  b.AddText(10, 20, "Hi (there)", 12, "Fancy Font", 0, clBlack, 1, clBlack, 1, vivezFillText, 1);
  TFont courier;
  courier.SetName("Courier New");
  TFontStyles italic;
  italic.Include(fsItalic);
  courier.SetStyle(italic);
  b.AddText(10, 60, "mono", 10, &courier, 90, 0.5);
  TFont times;
  times.SetName("Times New Roman");
  TFontStyles bold;
  bold.Include(fsBold);
  times.SetStyle(bold);
  b.AddText(10, 90, "serif", 10, &times, 0, 1);
  TFont arial;
  arial.SetName("Arial");
  b.AddText(10, 120, "sans", 10, &arial, 0, 1);
  // Each font is listed once, in the order of first use. Arial maps to Helvetica, which the
  // unknown name had already brought in, so four texts give three fonts; the position in the list
  // is the number in /F0 and /F1.
  EXPECT_EQ(b.Fonts(), (std::vector<std::string>{"Helvetica", "Courier-Oblique", "Times-Bold"}));
  std::string path;
  const std::string doc = SaveText(b, "text.pdf", path);
  const std::string content = ObjectText(doc, 4);
  EXPECT_NE(content.find("\n1. 0. 0. 1. 10.00 760.00 cm"), std::string::npos) << content;
  EXPECT_NE(content.find("\nBT\n/F0 12.00 Tf\n0 Tr\n(Hi \\(there\\)) Tj\nET"), std::string::npos) << content;
  EXPECT_NE(content.find("/F1 10.00 Tf"), std::string::npos);
  EXPECT_NE(content.find("/GSS127 gs"), std::string::npos);
  ExpectQpdfClean(path);
  ASSERT_TRUE(pixtest::ToolAvailable("pdffonts", "poppler-utils"));
  const pixtest::TToolResult fonts = RunTool({"pdffonts", path});
  ASSERT_TRUE(Succeeded(fonts));
  for (const char* f : {"Helvetica", "Courier-Oblique", "Times-Bold"})
    EXPECT_TRUE(std::regex_search(fonts.Out, std::regex(std::string("\\n") + f + "\\s+Type 1\\s+WinAnsi")))
        << f << "\n" << fonts.Out;
}

using PdfText = pixtest::TGuiSuite<"pdf-text">;

TEST_F(PdfText, WordWrapBreaksLinesAndLongWords) {
  TFont font;
  font.SetName("Arial");
  TIEPDFBuilder b;
  b.AddPage(300, 300);
  // The box is 100 points wide and starts at x = 10. Every line must begin there, which the
  // pattern below relies on.
  b.AddText(TRect{10, 10, 110, 200}, "one two three four\nfive\n\nsix averyveryverylongwordthatcannotfit", 12, &font,
            0, 1);
  const std::string content = ObjectText(DocumentText(b), 4);
  std::vector<std::string> lines;
  std::vector<double> ys;
  // Captures the y position and the text of each line. [^]*? passes over line breaks, which a dot
  // would not, and stops at the nearest string shown by Tj.
  const std::regex piece("1\\. 0\\. 0\\. 1\\. 10\\.00 ([0-9.]+) cm[^]*?\\((.*?)\\) Tj");
  for (auto it = std::sregex_iterator(content.begin(), content.end(), piece); it != std::sregex_iterator(); ++it) {
    ys.push_back(std::stod((*it)[1].str()));
    lines.push_back((*it)[2].str());
  }
  ASSERT_GE(lines.size(), 5u) << content;
  // Only the start is fixed, because the measured widths decide how many words fit on the first
  // line.
  EXPECT_EQ(lines[0].rfind("one", 0), 0u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "five"), lines.end());
  // PDF's y axis points up, so each later line must have a smaller y.
  for (size_t i = 1; i < ys.size(); ++i) EXPECT_LT(ys[i], ys[i - 1]);
  // The empty line between "five" and "six" still moves down: its gap is twice the others.
  const size_t five = size_t(std::find(lines.begin(), lines.end(), "five") - lines.begin());
  ASSERT_LT(five + 1, lines.size());
  EXPECT_NEAR(ys[five] - ys[five + 1], 2 * (ys[five - 1] - ys[five]), 0.02);
  // The long word is cut into pieces that each fit.
  std::string joined;
  for (size_t i = five + 1; i < lines.size(); ++i) joined += lines[i];
  // The blank between "six" and the long word is dropped at the break, so the joined text has
  // none.
  EXPECT_EQ(joined, "sixaveryveryverylongwordthatcannotfit");
  // More than two lines after "five" means "six" and at least two pieces of the long word.
  EXPECT_GT(lines.size() - five - 1, 2u);
}

TEST_F(PdfWriter, PathsEllipsesShapesAndStates) {
  TIEPDFBuilder b;
  b.AddPage(200, 100);
  // With clNone as line colour the path is still stroked, but under the state GSS0. The points
  // come out at 100 - y, so y = 10 is written as 90.
  b.AddLinePath({{10, 10}, {50, 10}, {50, 50}}, clNone, 2, 1, vivezRoundCaps, true, clRed, 0.501);
  b.AddEllipse(60, 10, 100, 30, clBlue, 1, 1, false, clNone, 1);
  EXPECT_TRUE(b.AddShape(110, 10, 150, 50, iesStar5, 0, clGreen, 1, 1, true, clYellow, 0.5));
  // A box without height gives no shape and the answer false.
  EXPECT_FALSE(b.AddShape(110, 60, 150, 60, iesStar5, 0, clGreen, 1, 1, true, clYellow, 1));
  std::string path;
  const std::string doc = SaveText(b, "paths.pdf", path);
  const std::string content = ObjectText(doc, 4);
  EXPECT_NE(content.find("\n10.00 90.00 m 50.00 90.00 l 50.00 50.00 l \n1 J\n1.00 0.00 0.00 rg\n/GSF127 gs\nh\nB\nQ"),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("/GSS0 gs"), std::string::npos);
  // The box from (60, 10) to (100, 30) has its centre at y = 80 from the bottom. The curve starts
  // at the left end, and the first control point lies 0.5523 * 10 above it, at 85.52.
  EXPECT_NE(content.find("\n60.00 80.00 m\n60.00 85.52 "), std::string::npos) << content;
  // 0.501 reuses the state made for 0.5 with its first value.
  EXPECT_NE(ObjectText(doc, 2).find("/GSF127 << /ca 0.50\n>>"), std::string::npos) << ObjectText(doc, 2);
  ExpectQpdfClean(path);
  // The builder was already written by SaveText, and a second save is refused.
  EXPECT_THROW(DocumentText(b), EIEException);
}

} // namespace
