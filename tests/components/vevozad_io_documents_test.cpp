// PDF and PostScript saving of the components: one page from the bitmap or from a layered view, a
// document built page by page, collections as one document. Checked with qpdf, pdfinfo,
// pdfimages, pdftoppm and Ghostscript.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "core/dictionary.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "core/settings.h"
#include "platform/gui/dialogs.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/memory_stream.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::RunTool;
using pixtest::Succeeded;

// The braces fill TRGB blue first, so this takes red, green, blue in the usual order and turns
// them round. Each value is cut to its low 8 bits.
TRGB Rgb(int r, int g, int b) {
  return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)};
}

// One colour over the whole bitmap, so a test can sample any pixel and know what to expect. The
// colour is captured by value.
std::unique_ptr<TIEBitmap> Plain(int32_t w, int32_t h, TRGB c) {
  return pixtest::RgbBitmap(w, h, [c](int32_t, int32_t) { return c; });
}

// Each test gets a fixture object of its own, and with it its own folder, so file names may repeat
// between tests. Documents are judged by outside tools rather than by the library's own reader.
class IODocuments : public ::testing::Test {
protected:
  // A failed ASSERT in here keeps the test body from running, so a missing tool shows up as itself
  // and not as a string of odd mismatches.
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    // The formats, and the view floor's page of layers.
    pixtest::UseCodecs();
    ASSERT_TRUE(pixtest::ToolAvailable("qpdf", "qpdf"));
    ASSERT_TRUE(pixtest::ToolAvailable("pdfinfo", "poppler-utils"));
  }
  // The lines of pdfinfo; the file passes qpdf --check first.
  std::string Info(const std::string& File) {
    // EXPECT and not ASSERT: a function that returns a value can't use the fatal form, so the text
    // comes back even when the check fails.
    EXPECT_TRUE(Succeeded(RunTool({"qpdf", "--check", File})));
    const pixtest::TToolResult r = RunTool({"pdfinfo", File});
    EXPECT_TRUE(Succeeded(r));
    return r.Out;
  }
  // Takes the text returned by Info, not a file name. The pattern wants a line break before
  // "Pages:", so the word inside a title isn't taken for the count. "\nPages:           3" gives
  // 3; without a match the result is -1, which equals no expected count.
  static int Pages(const std::string& Info) {
    std::smatch m;
    return std::regex_search(Info, m, std::regex("\\nPages:\\s+(\\d+)")) ? std::stoi(m[1].str()) : -1;
  }
  // The outside tools read files by path, so a document saved to memory is put on disk first. The
  // returned path lies in the fixture's folder.
  std::string WriteStream(TMemoryStream& M, const std::string& Name) {
    const std::vector<uint8_t> b = pixtest::StreamBytes(M);
    pixtest::WriteFileBytes(fDir.File(Name), b.data(), b.size());
    return fDir.File(Name);
  }
  pixtest::TTempDir fDir{"pixmora-io-pdf"};
};

TEST_F(IODocuments, OnePageFromTheBitmapWithTheDocumentInformation) {
  TVevozAdIO io;
  io.IEBitmap()->Assign(Plain(110, 55, Rgb(10, 200, 30)).get());
  io.IEBitmap()->SetPixelFormat(ie8g); // written from a 24-bit copy, the bitmap stays grey
  // With a paper width of 0 the page follows the picture's own size. The 110 x 55 pixels become 72
  // x 36 points below, which is 110 pixels to the inch.
  io.Params()->SetPDF_PaperWidth(0);
  io.Params()->SetPDF_Compression(ioPDF_LZW);
  io.Params()->SetPDF_Title("Grey (test)");
  io.Params()->SetPDF_Author("Pixmora");
  const std::string file = fDir.File("one.pdf");
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie8g);
  // Nobody named the format: it was taken from the .pdf extension and noted in the parameters.
  EXPECT_EQ(io.Params()->FileType(), iofPDF);
  const std::string info = Info(file);
  EXPECT_EQ(Pages(info), 1);
  // The run of spaces is pdfinfo's column padding and must match exactly. The brackets in the
  // title matter too: they delimit strings in PDF, so the writer has to escape them.
  EXPECT_NE(info.find("Title:           Grey (test)"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Pixmora"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       72 x 36 pts"), std::string::npos) << info;

  TMemoryStream m;
  // A stream has no extension to go by, so the format is passed along.
  io.SaveToStream(&m, iofPDF);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(Pages(Info(WriteStream(m, "stream.pdf"))), 1);
}

// The order is create, then one SaveToPDF for each page from whatever the bitmap holds at that
// moment, then close. The same component is reused, with a new picture assigned before each page.
TEST_F(IODocuments, PageByPageDocumentReplacesTheFileWhenClosed) {
  const std::string file = fDir.File("three.pdf");
  // The old text is a marker: while it can still be read, the new document hasn't touched the
  // file.
  ASSERT_TRUE(pixtest::WriteFileText(file, "old"));
  TVevozAdIO io;
  io.CreatePDFFile(file);
  const TRGB colours[] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    // The widths are 40, 50 and 60, so a page can be told by its picture's size.
    io.IEBitmap()->Assign(Plain(40 + 10 * i, 30, colours[i]).get());
    io.Params()->SetPDF_PaperWidth(0);
    io.Params()->SetPDF_Compression(ioPDF_UNCOMPRESSED);
    io.SaveToPDF();
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  }
  // Three pages are saved, yet the target still holds the marker. Only closing puts the document
  // in its place.
  EXPECT_EQ(pixtest::ReadFileText(file), "old");
  io.ClosePDFFile();
  EXPECT_EQ(Pages(Info(file)), 3);
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", file});
  // pdfimages counts pages from 1 and images from 0, so the last picture is page 3, image 2. Its
  // width is 40 + 10 * 2 = 60.
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+3\\s+2 image\\s+60\\s+30\\s+rgb"))) << list.Out;
  // Closing again does nothing; adding a page without a document fails cleanly.
  io.ClosePDFFile();
  // The document is closed, so there is nothing to add a page to. The failure is read from
  // Aborting.
  io.SaveToPDF();
  EXPECT_TRUE(io.Aborting());
}

TEST_F(IODocuments, LayeredViewGivesOnePageDrawnFromItsLayers) {
  // The view's component saves the layers as separate pictures on one page, while a plain
  // component saves just its bitmap. The test checks the page size, the number of pictures and
  // then the drawn result.
  TVevozAdView v;
  v.GetIEBitmap()->Assign(Plain(110, 110, Rgb(255, 255, 255)).get());
  v.LayersAdd(Plain(22, 22, Rgb(255, 0, 0)).get(), 0, 0, true);
  v.LayersAdd(Plain(22, 22, Rgb(0, 0, 255)).get(), 55, 55, true);
  // The background picture counts as a layer, so two additions make three.
  ASSERT_EQ(v.LayersCount(), 3);
  v.IO()->Params()->SetPDF_PaperWidth(0);
  v.IO()->Params()->SetPDF_Compression(ioPDF_UNCOMPRESSED);
  TMemoryStream m;
  v.IO()->SaveToStreamPDF(&m);
  ASSERT_FALSE(v.IO()->Aborting()) << v.IO()->LastError();
  const std::string file = WriteStream(m, "layers.pdf");
  const std::string info = Info(file);
  EXPECT_EQ(Pages(info), 1);
  EXPECT_NE(info.find("Page size:       72 x 72 pts"), std::string::npos) << info;
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", file});
  // Image 2 on page 1 is the third picture, 22 x 22. It would be missing if the layers had been
  // merged into one picture.
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+1\\s+2 image\\s+22\\s+22\\s+rgb"))) << list.Out;
  // 72 points: one pixel a point at 110 dpi.
  const std::string out = fDir.File("layers");
  // At 110 dpi the 72 point page is drawn 110 pixels wide, so the coordinates below are those of
  // the view. With -singlefile the output name gets no page number, only ".ppm".
  ASSERT_TRUE(Succeeded(RunTool({"pdftoppm", "-r", "110", "-singlefile", file, out})));
  const pixtest::TPnmImage r = pixtest::ReadPnmFile(out + ".ppm");
  ASSERT_TRUE(r.Valid());
  // Each channel may be off by up to 19, which leaves room for the renderer without letting one of
  // the three colours pass for another.
  auto near = [&](int x, int y, int R, int G, int B) {
    const uint8_t* p = r.At(x, y);
    return std::abs(p[0] - R) < 20 && std::abs(p[1] - G) < 20 && std::abs(p[2] - B) < 20;
  };
  // The red layer covers 0 to 21 and the blue one 55 to 76 both ways, so (10, 10) and (66, 66) lie
  // well inside them and (40, 40) falls on the background between.
  EXPECT_TRUE(near(10, 10, 255, 0, 0));
  EXPECT_TRUE(near(66, 66, 0, 0, 255));
  EXPECT_TRUE(near(40, 40, 255, 255, 255));
}

TEST_F(IODocuments, CollectionsGoOutAsOnePagePerImage) {
  TIEMultiBitmap mb;
  for (int i = 0; i < 3; ++i) mb.AppendImage(Plain(20 + i, 20, Rgb(0, 80 * i, 0)).get());
  // A one-bit picture among 24-bit ones, with a size of its own, to show that pages of different
  // kinds can share a document.
  TIEBitmap bw(30, 10, ie1g);
  bw.Fill(1.0);
  mb.AppendImage(&bw);
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  // Each image has parameters of its own, so the page size is set four times, once per page.
  for (int i = 0; i < 4; ++i) mio->GetParams(i)->SetPDF_PaperWidth(0);
  const std::string file = fDir.File("collection.pdf");
  mio->SaveToFile(file);
  ASSERT_FALSE(mio->Aborting());
  EXPECT_EQ(Pages(Info(file)), 4);
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", file});
  // The fourth page holds image 3: one grey component of one bit, stored as CCITT fax data. No
  // compression was asked for, so this is what the component picks for a bilevel picture.
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+4\\s+3 image\\s+30\\s+10\\s+gray\\s+1\\s+1\\s+ccitt")))
      << list.Out;
}

// The pages Ghostscript finds in a PostScript file.
int PostScriptPages(const std::string& File) {
  // The bbox device draws nothing and reports a bounding box for each page on the error output,
  // which is why r.Err is searched and not r.Out.
  const pixtest::TToolResult r =
      RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", File});
  EXPECT_TRUE(Succeeded(r));
  int n = 0;
  // Stepping one character on after a match keeps find from returning the same one for ever. The
  // "%%HiResBoundingBox:" lines that Ghostscript also prints don't contain the searched text, so a
  // page isn't counted twice.
  for (size_t at = 0; (at = r.Err.find("%%BoundingBox:", at)) != std::string::npos; ++at) ++n;
  return n;
}

// The same three ways as for PDF: a single save, a document built page by page, and a collection.
// Ghostscript has to run each file through, so a broken program fails here as well as a wrong
// count.
TEST_F(IODocuments, PostScriptOnePagePageByPageAndCollections) {
  ASSERT_TRUE(pixtest::ToolAvailable("gs", "ghostscript"));
  TVevozAdIO io;
  io.IEBitmap()->Assign(Plain(30, 20, Rgb(0, 0, 255)).get());
  const std::string one = fDir.File("one.ps");
  io.SaveToFile(one);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.Params()->FileType(), iofPS);
  EXPECT_EQ(PostScriptPages(one), 1);

  const std::string three = fDir.File("three.ps");
  io.CreatePSFile(three);
  for (int i = 0; i < 3; ++i) {
    io.IEBitmap()->Assign(Plain(10 + i, 10, Rgb(80 * i, 0, 0)).get());
    io.SaveToPS();
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  }
  // Nothing appears under the final name while pages are still being added.
  EXPECT_FALSE(std::filesystem::exists(three));
  io.ClosePSFile();
  // The count is followed by five spaces and a CR LF, all matched exactly. Changing the padding in
  // the writer breaks this line.
  EXPECT_NE(pixtest::ReadFileText(three).find("%%Pages: 3     \r\n"), std::string::npos);
  EXPECT_EQ(PostScriptPages(three), 3);
  // After the close there is no open document, so the save fails just as it does for PDF.
  io.SaveToPS();
  EXPECT_TRUE(io.Aborting());

  TIEMultiBitmap mb;
  for (int i = 0; i < 3; ++i) mb.AppendImage(Plain(20 + i, 20, Rgb(0, 80 * i, 0)).get());
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  const std::string collection = fDir.File("collection.ps");
  mio->SaveToFile(collection);
  ASSERT_FALSE(mio->Aborting());
  EXPECT_EQ(PostScriptPages(collection), 3);
}

// ---- PDF loading ----

// A 3-channel PNG of W x H with a smooth picture, made into a PDF by img2pdf (one page per PNG).
std::string Img2Pdf(pixtest::TTempDir& Dir, const std::string& Name, const std::vector<TRGB>& Tints) {
  // Builds the command line as it goes: one PNG per tint, in page order, then -o and the target.
  // The path is returned even if a step failed, with the failure already recorded.
  std::vector<std::string> args = {"img2pdf"};
  for (size_t i = 0; i < Tints.size(); ++i) {
    TVevozAdIO io;
    const TRGB t = Tints[i];
    io.IEBitmap()->Assign(pixtest::RgbBitmap(120, 80, [t](int32_t x, int32_t y) {
                            // Red runs with x, up to 238, and green with y, shifted by the tint.
                            // Blue is the tint's alone, the same over the whole page, so it tells
                            // the pages apart. The tint's red isn't used.
                            return Rgb(x * 2, (y * 3 + t.g) % 256, t.b);
                          }).get());
    // A new picture has no resolution of its own: the PNGs are given 300 dpi.
    io.Params()->SetDpi(300);
    const std::string png = Dir.File(Name + std::to_string(i) + ".png");
    io.SaveToFile(png);
    EXPECT_FALSE(io.Aborting());
    args.push_back(png);
  }
  args.push_back("-o");
  args.push_back(Dir.File(Name + ".pdf"));
  EXPECT_TRUE(Succeeded(RunTool(args)));
  return Dir.File(Name + ".pdf");
}

// The mean absolute difference per colour channel, from 0 for equal pictures to 255. For the 240 x
// 160 page used below, a limit of 3.0 allows a total of 345600 over 115200 channel values.
double MeanDifference(TIEBitmap* B, const pixtest::TPnmImage& Ref) {
  EXPECT_EQ(B->Width(), Ref.Width);
  EXPECT_EQ(B->Height(), Ref.Height);
  // Different sizes give a value no limit accepts, and the loop never reads past the smaller
  // picture.
  if (B->Width() != Ref.Width || B->Height() != Ref.Height) return 1e9;
  int64_t total = 0;
  for (int32_t y = 0; y < Ref.Height; ++y)
    for (int32_t x = 0; x < Ref.Width; ++x) {
      const TRGB p = B->GetPixels_ie24RGB(x, y);
      const uint8_t* q = Ref.At(x, y);
      total += std::abs(p.r - q[0]) + std::abs(p.g - q[1]) + std::abs(p.b - q[2]);
    }
  return double(total) / (3.0 * Ref.Width * Ref.Height);
}

TEST_F(IODocuments, PdfPagesLoadAtTheAskedSizeLikeMupdfDrawsThem) {
  ASSERT_TRUE(pixtest::ToolAvailable("img2pdf", "img2pdf"));
  ASSERT_TRUE(pixtest::ToolAvailable("mutool", "mupdf-tools"));
  const std::string pdf = Img2Pdf(fDir, "two", {Rgb(0, 0, 40), Rgb(0, 100, 200)});
  TVevozAdIO io;
  // ImageIndex counts from 0, so 1 is the second page. mutool counts from 1 and is given "2" for
  // the same page further down.
  io.Params()->SetImageIndex(1);
  ASSERT_TRUE(io.LoadFromFilePDF(pdf, 240, 160)) << io.LastError();
  TIOParams* p = io.Params();
  EXPECT_EQ(p->FileType(), iofPDF);
  EXPECT_EQ(p->ImageCount(), 2);
  EXPECT_EQ(io.IEBitmap()->Width(), 240);
  EXPECT_EQ(io.IEBitmap()->Height(), 160);
  // img2pdf keeps the PNG's 300 dpi: 120 x 80 pixels are 28.8 x 19.2 points.
  EXPECT_EQ(p->PDF_PaperWidth(), 29);
  // The paper size is kept in whole points: 28.8 becomes 29 and 19.2 becomes 19.
  EXPECT_EQ(p->PDF_PaperHeight(), 19);
  // 240 pixels over 28.8 points, or 0.4 inch, are 600 dpi. Working from the rounded 29 points
  // would give about 596, so the resolution has to come from the exact page size.
  EXPECT_EQ(p->DpiX(), 600);
  EXPECT_EQ(p->DpiY(), 600);
  // The second page, drawn by mupdf at the same size.
  const std::string ref = fDir.File("ref.ppm");
  ASSERT_TRUE(Succeeded(RunTool({"mutool", "draw", "-q", "-w", "240", "-h", "160", "-F", "ppm", "-o", ref, pdf, "2"})));
  const pixtest::TPnmImage mu = pixtest::ReadPnmFile(ref);
  ASSERT_TRUE(mu.Valid());
  // Two renderers needn't agree to the last bit when they enlarge 120 x 80 pixels to 240 x 160, so
  // a small mean difference is allowed.
  EXPECT_LT(MeanDifference(io.IEBitmap(), mu), 3.0);
  // Against the source itself (blue 200 marks the second page).
  EXPECT_NEAR(io.IEBitmap()->GetPixels_ie24RGB(120, 80).b, 200, 3);

  // Natural size: one pixel a point; parameters alone read the same.
  p->SetImageIndex(0);
  ASSERT_TRUE(io.LoadFromFilePDF(pdf));
  EXPECT_EQ(io.IEBitmap()->Width(), 29);
  EXPECT_EQ(p->DpiX(), 72);
  TVevozAdIO params;
  ASSERT_TRUE(params.ParamsFromFile(pdf, iofPDF)) << params.LastError();
  EXPECT_EQ(params.Params()->ImageCount(), 2);
  EXPECT_EQ(params.Params()->PDF_PaperWidth(), 29);
  // Through the general load, and a page that does not exist.
  ASSERT_TRUE(io.LoadFromFile(pdf));
  EXPECT_EQ(io.Params()->FileType(), iofPDF);
  // Index 5 is past the end of a two-page document. It fails the load instead of falling back to
  // another page.
  p->SetImageIndex(5);
  EXPECT_FALSE(io.LoadFromFilePDF(pdf));
  EXPECT_TRUE(io.Aborting());
}

// A PDF plug-in reports its page count through a parameters-only read, which sees the password.
TEST_F(IODocuments, APlugInCountsItsPagesThroughItsParameters) {
  // Set by the plug-in while it runs, to show that the password reached its parameters.
  std::string seen;
  auto info = std::make_unique<TIEFileFormatInfo>();
  info->FileType = iofPDFPlugIn;
  info->FullName = "Test PDF plug-in";
  info->Extensions = "PDF";
  // The function holds a reference to the local variable above, and the list of formats outlives
  // the test. The format must therefore be removed before the test ends.
  info->ReadFunction = [&](TStream*, TIEBitmap*, TIOParams* P, TProgressRec&, bool) {
    seen = P->Dict()->GetString("PDF:Password", "");
    P->SetImageCount(seen == "secret" ? 7 : 0);
  };
  IEAddFileFormat(std::move(info));
  TMemoryStream s;
  // The bytes speak of 2 pages, so an answer of 7 can only come from the plug-in. The length, 36,
  // is that of the text without its final zero.
  s.WriteBuffer("%PDF-1.4 << /Type /Pages /Count 2 >>", 36);
  // A position away from the start shows that counting puts the stream back where it was.
  s.SetPosition(3);
  EXPECT_EQ(IEGetPDFPageCount(&s, "secret"), 7);
  EXPECT_EQ(seen, "secret");
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(IEGetPDFPageCount(&s, "other"), 0);
  IERemoveFileFormat(iofPDFPlugIn);
}

TEST_F(IODocuments, EncryptedPdfNeedsItsPasswordAndAPagelessOneFails) {
  ASSERT_TRUE(pixtest::ToolAvailable("img2pdf", "img2pdf"));
  const std::string plain = Img2Pdf(fDir, "plain", {Rgb(0, 0, 90)});
  const std::string locked = fDir.File("locked.pdf");
  // The arguments are the user password, the owner password and the key length in bits. Opening
  // the document takes "secret".
  ASSERT_TRUE(Succeeded(RunTool({"qpdf", "--encrypt", "secret", "owner", "256", "--", plain, locked})));
  TVevozAdIO io;
  EXPECT_TRUE(io.LoadFromFilePDF(locked, 60, 40, "secret")) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->Width(), 60);
  EXPECT_FALSE(io.LoadFromFilePDF(locked, 60, 40, "wrong"));
  EXPECT_TRUE(io.Aborting());
  EXPECT_NE(io.LastError().find("password"), std::string::npos) << io.LastError();
  // Without a password the user is asked (a script answers here); cancelling fails the load.
  for (const bool confirm : {true, false}) {
    int32_t asked = 0;
    // The script is called in place of showing a dialog. Returning false declines a dialog of
    // another kind; for the password box the result stands for OK or Cancel. The right password is
    // filled in both times, so in the second round it is the cancelling alone that fails the load.
    IESetDialogScript([&](TObject* d) {
      auto* box = dynamic_cast<TInputQueryDialog*>(d);
      if (!box) return false;
      ++asked;
      box->Value = "secret";
      return confirm;
    });
    EXPECT_EQ(io.LoadFromFilePDF(locked, 60, 40), confirm) << io.LastError();
    // The user is asked once per load, also after cancelling.
    EXPECT_EQ(asked, 1);
  }
  // The last script refers to variables of the loop that are gone by now, so it is cleared before
  // anything else can open a dialog.
  IESetDialogScript({});

  // A document without pages, and bytes that are no PDF.
  TMemoryStream empty;
  {
    TVevozAdIO w;
    w.IEBitmap()->Assign(Plain(4, 4, Rgb(0, 0, 0)).get());
    // Created and closed with no page in between, which leaves a document that has no first page
    // to load.
    w.CreatePDFFile(fDir.File("none.pdf"));
    w.ClosePDFFile();
  }
  EXPECT_FALSE(io.LoadFromFilePDF(fDir.File("none.pdf")));
  EXPECT_TRUE(io.Aborting());
  TMemoryStream junk;
  // The signature is right but nothing follows it, so the format is recognised and the failure
  // comes from reading the document.
  junk.WriteBuffer("%PDF-1.4 junk", 13);
  junk.SetPosition(0);
  EXPECT_FALSE(io.LoadFromStreamPDF(&junk));
  EXPECT_TRUE(io.Aborting());
}

TEST_F(IODocuments, CollectionsLoadEveryPdfPage) {
  ASSERT_TRUE(pixtest::ToolAvailable("img2pdf", "img2pdf"));
  // The blue values 10, 120 and 240 mark the pages, so a page that is missing, doubled or out of
  // order shows in the loop below.
  const std::string pdf = Img2Pdf(fDir, "three", {Rgb(0, 0, 10), Rgb(0, 0, 120), Rgb(0, 0, 240)});
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  ASSERT_TRUE(mio->LoadFromFilePDF(pdf, 60, 40)) << mio->LastError();
  ASSERT_EQ(mb.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    // A bitmap taken from the collection is given back with ReleaseBitmap before the next one is
    // taken.
    auto b = mb.GetTIEBitmap(i);
    EXPECT_EQ(b->Width(), 60);
    EXPECT_NEAR(b->GetPixels_ie24RGB(30, 20).b, (std::vector<int>{10, 120, 240})[size_t(i)], 4);
    mb.ReleaseBitmap(i, false);
  }
}

// ---- Archives ----

// A ZIP at Path made by python3's zipfile from (stored name, file on disk or literal text) pairs.
void MakeZip(const std::string& Path, const std::vector<std::pair<std::string, std::string>>& Files,
             const std::vector<std::pair<std::string, std::string>>& Texts = {}) {
  // Files go in first and texts after them, each in the given order, so the texts get the highest
  // item numbers. Mode 'w' replaces an archive already at that path. Names and texts are pasted
  // between single quotes, so they must hold no quote or backslash.
  std::string code = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (const auto& [name, file] : Files) code += "z.write('" + file + "', '" + name + "')\n";
  for (const auto& [name, text] : Texts) code += "z.writestr('" + name + "', '" + text + "')\n";
  code += "z.close()\n";
  // ASSERT leaves only this helper. The calling test goes on, and its own checks then fail for
  // want of the archive.
  ASSERT_TRUE(Succeeded(RunTool({pixtest::ReferencePython(), "-c", code, Path})));
}

// Adds the registered plug-ins to the document fixture. They belong to the global settings, so the
// earlier set is saved before registering and put back after each test.
class IOArchives : public IODocuments {
protected:
  void SetUp() override {
    IODocuments::SetUp();
    fPlugIns = GetGlobalSettings()->ActivePlugIns();
    GetGlobalSettings()->RegisterPlugIns();
  }
  void TearDown() override { GetGlobalSettings()->SetActivePlugIns(fPlugIns); }
  // A small picture of one colour, saved under the given name. The tests know an item by its
  // colour at (1, 1), and PNG keeps that exact.
  std::string Png(const std::string& Name, TRGB Colour) {
    TVevozAdIO io;
    io.IEBitmap()->Assign(Plain(8, 6, Colour).get());
    io.SaveToFile(fDir.File(Name));
    EXPECT_FALSE(io.Aborting());
    return fDir.File(Name);
  }
  TIEPlugIns fPlugIns;
};

TEST_F(IOArchives, ItemsLoadByIndexOrNameAndTheLastOneIsCached) {
  // Replacing the archive between loads, with other colours under the same names, is what tells a
  // cached item from one read again.
  const std::string red = Png("red.png", Rgb(255, 0, 0)), green = Png("green.png", Rgb(0, 255, 0)),
                    blue = Png("blue.png", Rgb(0, 0, 255));
  const std::string inner = fDir.File("inner.zip");
  MakeZip(inner, {{"red.png", red}});
  const std::string zip = fDir.File("pics.zip");
  // The item numbers are a.png 0, dir/b.png 1, c.png 2, inner.zip 3 and bad.png 4.
  MakeZip(zip, {{"a.png", red}, {"dir/b.png", green}, {"c.png", blue}, {"inner.zip", inner}},
          {{"bad.png", "not a picture"}});
  TVevozAdIO io;
  auto colour = [&] { return io.IEBitmap()->GetPixels_ie24RGB(1, 1); };
  ASSERT_TRUE(io.LoadFromFileZIP(zip, 1)) << io.LastError();
  EXPECT_EQ(colour(), Rgb(0, 255, 0));
  // Every entry counts, including the two that are no pictures.
  EXPECT_EQ(io.Params()->ImageCount(), 5);
  EXPECT_EQ(io.Params()->FileName(), zip);
  // Item 1 again comes from the cache: the archive now holds another picture there.
  MakeZip(zip, {{"a.png", red}, {"dir/b.png", red}, {"c.png", green}, {"inner.zip", inner}},
          {{"bad.png", "not a picture"}});
  ASSERT_TRUE(io.LoadFromFileZIP(zip, 1));
  EXPECT_EQ(colour(), Rgb(0, 255, 0));
  // Loading item 2 pushes item 1 out, since just one item is kept. That is why item 1, loaded
  // again below, is now red as in the new archive.
  ASSERT_TRUE(io.LoadFromFileZIP(zip, 2));
  EXPECT_EQ(colour(), Rgb(0, 255, 0));
  ASSERT_TRUE(io.LoadFromFileZIP(zip, 1));
  EXPECT_EQ(colour(), Rgb(255, 0, 0));
  // Params.ImageIndex chooses when no index is given.
  io.Params()->SetImageIndex(0);
  ASSERT_TRUE(io.LoadFromFileZIP(zip));
  EXPECT_EQ(colour(), Rgb(255, 0, 0));

  // A name into the archive, through the general load too; the whole name stays.
  const std::string named = zip + "/dir/b.png";
  // The name in the path wins over the index: item 2 would be the green c.png, but the red
  // dir/b.png is loaded.
  ASSERT_TRUE(io.LoadFromFileZIP(named, 2)) << io.LastError();
  EXPECT_EQ(colour(), Rgb(255, 0, 0));
  EXPECT_EQ(io.Params()->FileName(), named);
  // A backslash parts the archive from the item just as a slash does.
  ASSERT_TRUE(io.LoadFromFileAuto(zip + "\\c.png")) << io.LastError();
  EXPECT_EQ(colour(), Rgb(0, 255, 0));

  // An archive in the archive, an item that is no image, a missing item.
  for (const int32_t item : {3, 4, 9}) {
    EXPECT_FALSE(io.LoadFromFileZIP(zip, item)) << item;
    EXPECT_TRUE(io.Aborting());
  }
  // Streams are read as well, and never cached.
  TMemoryStream m;
  m.LoadFromFile(zip);
  ASSERT_TRUE(io.LoadFromStreamZIP(&m, 2));
  EXPECT_EQ(colour(), Rgb(0, 255, 0));
}

TEST_F(IOArchives, ExtractionOfOneAListOrAllItems) {
  const std::string red = Png("red.png", Rgb(255, 0, 0));
  const std::string zip = fDir.File("x.zip");
  MakeZip(zip, {{"a.png", red}, {"d/b.png", red}, {"d/e/c.png", red}});
  TVevozAdIO io;
  const std::string one = fDir.File("one");
  // The item is named in the path, so the index 0 is ignored and a.png stays out. The last
  // argument, true, recreates the item's folders below the target.
  ASSERT_TRUE(io.ExtractFromFileZIP(zip + "/d/e/c.png", 0, one, true)) << io.LastError();
  EXPECT_TRUE(std::filesystem::exists(one + "/d/e/c.png"));
  EXPECT_FALSE(std::filesystem::exists(one + "/a.png"));
  const std::string list = fDir.File("list");
  // The count of 2 takes just the first two of the three listed numbers, items 0 and 2. With false
  // the folders are dropped, so d/e/c.png arrives as c.png.
  ASSERT_TRUE(io.ExtractFromFileZIP(zip, std::vector<uint32_t>{0, 2, 1}, 2, list, false));
  EXPECT_TRUE(std::filesystem::exists(list + "/a.png"));
  EXPECT_TRUE(std::filesystem::exists(list + "/c.png"));
  EXPECT_FALSE(std::filesystem::exists(list + "/b.png"));
  TMemoryStream m;
  m.LoadFromFile(zip);
  const std::string all = fDir.File("all");
  // An index of -1 stands for all items.
  ASSERT_TRUE(io.ExtractFromStreamZIP(&m, -1, all, true));
  EXPECT_TRUE(std::filesystem::exists(all + "/d/b.png"));
  // A list of none extracts nothing, from a file or a stream: a file already there stays as it is.
  const std::string none = fDir.File("none");
  std::filesystem::create_directories(none);
  ASSERT_TRUE(pixtest::WriteFileText(none + "/a.png", "mine"));
  // The list holds three numbers but the count says 0, and the count decides.
  ASSERT_TRUE(io.ExtractFromFileZIP(zip, std::vector<uint32_t>{0, 1, 2}, 0, none, false)) << io.LastError();
  m.SetPosition(0);
  ASSERT_TRUE(io.ExtractFromStreamZIP(&m, std::vector<uint32_t>{}, 0, none, true)) << io.LastError();
  EXPECT_EQ(pixtest::ReadFileText(none + "/a.png"), "mine");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(none), std::filesystem::directory_iterator()), 1);

  const std::string evil = fDir.File("evil.zip");
  // From the target e/f, two steps up lead back to the test's own folder, which is where the item
  // would land.
  MakeZip(evil, {{"a.png", red}, {"../../evil.png", red}});
  EXPECT_FALSE(io.ExtractFromFileZIP(evil, -1, fDir.File("e/f"), true));
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(std::filesystem::exists(fDir.File("evil.png")));
  // a.png is harmless and comes first in the archive, yet it isn't written either: the names are
  // checked before any item is extracted.
  EXPECT_FALSE(std::filesystem::exists(fDir.File("e/f/a.png")));
}

TEST_F(IOArchives, ACollectionTakesEveryImageOfAnArchive) {
  const std::string red = Png("red.png", Rgb(255, 0, 0)), green = Png("green.png", Rgb(0, 255, 0)),
                    blue = Png("blue.png", Rgb(0, 0, 255));
  const std::string zip = fDir.File("pics.zip");
  // A folder entry holds no image and is left out.
  MakeZip(zip, {{"a.png", red}, {"dir/b.png", green}, {"c.png", blue}}, {{"dir/", ""}});
  const std::string inner = fDir.File("inner.zip");
  MakeZip(inner, {{"red.png", red}});
  const std::string nested = fDir.File("nested.zip");
  // The inner archive sits between two pictures. Loading stops there, so a.png stays in the
  // collection and c.png is never reached.
  MakeZip(nested, {{"a.png", red}, {"inner.zip", inner}, {"c.png", blue}});
  const std::string damaged = fDir.File("damaged.zip");
  MakeZip(damaged, {{"a.png", red}}, {{"bad.png", "not a picture"}});
  // ZipCrypto by zip -P.
  const std::string locked = fDir.File("locked.zip");
  // With -j the folder is left off, so the entry is called just "green.png".
  ASSERT_TRUE(Succeeded(RunTool({"zip", "-j", "-q", "-P", "secret", locked, green})));
  TMemoryStream stream;
  stream.LoadFromFile(zip);

  struct TCase {
    const char* What;
    std::function<bool(TVevozAdMIO&)> Load;
    std::vector<TRGB> Colours; // of the images loaded (also those before a failure)
    std::vector<std::string> Names;
    bool Ok;
  } cases[] = {
      {"all", [&](TVevozAdMIO& m) { return m.LoadFromFile(zip); },
       {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}, {"a.png", "dir/b.png", "c.png"}, true},
      {"stream", [&](TVevozAdMIO& m) { return m.LoadFromStream(&stream); },
       {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)}, {"a.png", "dir/b.png", "c.png"}, true},
      {"one item by name", [&](TVevozAdMIO& m) { return m.LoadFromFile(zip + "\\dir/b.png"); },
       {Rgb(0, 255, 0)}, {zip + "\\dir/b.png"}, true},
      {"a missing item", [&](TVevozAdMIO& m) { return m.LoadFromFileZIP(zip + "/none.png"); }, {}, {}, false},
      {"an archive inside", [&](TVevozAdMIO& m) { return m.LoadFromFile(nested); }, {Rgb(255, 0, 0)}, {"a.png"}, false},
      {"a damaged item", [&](TVevozAdMIO& m) { return m.LoadFromFileZIP(damaged); }, {Rgb(255, 0, 0)}, {"a.png"}, false},
      {"password", [&](TVevozAdMIO& m) { return m.LoadFromFileZIP(locked, "secret"); }, {Rgb(0, 255, 0)},
       {"green.png"}, true},
      {"wrong password", [&](TVevozAdMIO& m) { return m.LoadFromFileZIP(locked, "guess"); }, {}, {}, false},
      // Without one, the settings' OnPassword handler is asked.
      {"asked password", [&](TVevozAdMIO& m) {
         // The handler answers only for ZIP, and setting Handled says that the question has been
         // dealt with. It lives in the global settings, so it is taken off again straight after
         // the load.
         GetGlobalSettings()->OnPassword = [](TObject*, const std::string&, int32_t Type, std::string& P, bool& Handled) {
           P = Type == iofZIP ? "secret" : "";
           Handled = true;
         };
         const bool ok = m.LoadFromFileZIP(locked);
         GetGlobalSettings()->OnPassword = nullptr;
         return ok;
       }, {Rgb(0, 255, 0)}, {"green.png"}, true},
  };
  for (const TCase& c : cases) {
    TIEMultiBitmap mb;
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
    // The stream is shared by the cases, so it is put back to its start before each one.
    stream.SetPosition(0);
    EXPECT_EQ(c.Load(*mio), c.Ok) << c.What << ": " << mio->LastError();
    EXPECT_EQ(mio->Aborting(), !c.Ok) << c.What;
    if (!c.Ok) {
      EXPECT_FALSE(mio->LastError().empty()) << c.What;
    }
    // ASSERT, because the loop below uses the collection's count to index the expected colours and
    // names.
    ASSERT_EQ(mb.Count(), int32_t(c.Colours.size())) << c.What;
    for (int32_t i = 0; i < mb.Count(); ++i) {
      auto b = mb.GetTIEBitmap(i);
      EXPECT_EQ(b->GetPixels_ie24RGB(1, 1), c.Colours[size_t(i)]) << c.What << " " << i;
      mb.ReleaseBitmap(i, false);
      // A whole archive gives each image its entry name, while an item asked for by path keeps the
      // full path as it was written.
      EXPECT_EQ(mio->GetParams(i)->FileName(), c.Names[size_t(i)]) << c.What << " " << i;
      EXPECT_EQ(mio->GetParams(i)->FileType(), iofPNG) << c.What << " " << i;
    }
  }
}

TEST_F(IOArchives, ACollectionExtractsItems) {
  const std::string red = Png("red.png", Rgb(255, 0, 0));
  const std::string zip = fDir.File("x.zip");
  MakeZip(zip, {{"a.png", red}, {"d/b.png", red}, {"d/e/c.png", red}});
  TMemoryStream m;
  m.LoadFromFile(zip);
  struct TCase {
    const char* What;
    std::function<bool(TVevozAdMIO&, const std::string&)> Extract;
    // Paths below the case's own target folder. Listing "d" as absent shows that a flat extraction
    // creates no folders.
    std::vector<const char*> Present, Absent;
  } cases[] = {
      {"one, full path", [&](TVevozAdMIO& mio, const std::string& to) { return mio.ExtractFromFileZIP(zip, 2, to, true); },
       {"d/e/c.png"}, {"a.png", "c.png", "d/b.png"}},
      {"one by name, flat",
       [&](TVevozAdMIO& mio, const std::string& to) { return mio.ExtractFromFileZIP(zip + "/d/b.png", 0, to, false); },
       {"b.png"}, {"a.png", "d"}},
      {"a list", [&](TVevozAdMIO& mio, const std::string& to) {
         return mio.ExtractFromFileZIP(zip, std::vector<uint32_t>{0, 2, 1}, 2, to, false);
       }, {"a.png", "c.png"}, {"b.png", "d"}},
      {"all of a stream", [&](TVevozAdMIO& mio, const std::string& to) {
         // The stream was read into memory once, outside the cases, so it is rewound before use.
         m.SetPosition(0);
         return mio.ExtractFromStreamZIP(&m, -1, to, true);
       }, {"a.png", "d/b.png", "d/e/c.png"}, {"b.png"}},
      {"all, selection", [&](TVevozAdMIO& mio, const std::string& to) { return mio.ExtractFromFileZIP(zip, true, to, false); },
       {"a.png", "b.png", "c.png"}, {"d"}},
      {"a list of none", [&](TVevozAdMIO& mio, const std::string& to) {
         return mio.ExtractFromFileZIP(zip, std::vector<uint32_t>{0, 1}, 0, to, true);
       }, {}, {"a.png", "d"}},
  };
  int n = 0;
  for (const TCase& c : cases) {
    TIEMultiBitmap mb;
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
    // Starts at a value no report gives. The check below wants a last report of 100 from every
    // case, even from the list that extracts nothing.
    int32_t last = -1;
    mio->OnProgress = [&](TObject*, int32_t per) { last = per; };
    // A fresh folder for each case, or files left by an earlier one would upset the checks for
    // absent files.
    const std::string to = fDir.File("out" + std::to_string(n++));
    ASSERT_TRUE(c.Extract(*mio, to)) << c.What << ": " << mio->LastError();
    EXPECT_EQ(last, 100) << c.What;
    for (const char* f : c.Present) EXPECT_TRUE(std::filesystem::exists(to + "/" + f)) << c.What << " " << f;
    for (const char* f : c.Absent) EXPECT_FALSE(std::filesystem::exists(to + "/" + f)) << c.What << " " << f;
  }
  // An item that climbs out fails the whole extraction before anything is written.
  const std::string evil = fDir.File("evil.zip");
  MakeZip(evil, {{"a.png", red}, {"../../evil.png", red}});
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  EXPECT_FALSE(mio->ExtractFromFileZIP(evil, -1, fDir.File("e/f"), true));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_FALSE(std::filesystem::exists(fDir.File("evil.png")));
  EXPECT_FALSE(std::filesystem::exists(fDir.File("e/f/a.png")));
}

} // namespace
