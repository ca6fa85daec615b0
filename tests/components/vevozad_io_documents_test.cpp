// PDF and PostScript saving of the components: one page from the bitmap or from a layered view, a
// document built page by page, collections as one document. Checked with qpdf, pdfinfo,
// pdfimages, pdftoppm and Ghostscript.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/file_formats.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/memory_stream.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::RunTool;
using pixtest::Succeeded;

TRGB Rgb(int r, int g, int b) {
  return TRGB{uint8_t(b), uint8_t(g), uint8_t(r)};
}

std::unique_ptr<TIEBitmap> Plain(int32_t w, int32_t h, TRGB c) {
  return pixtest::RgbBitmap(w, h, [c](int32_t, int32_t) { return c; });
}

class IODocuments : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.Ok());
    RegisterFileFormats();
    IERegisterCodecs();
    ASSERT_TRUE(pixtest::ToolAvailable("qpdf", "qpdf"));
    ASSERT_TRUE(pixtest::ToolAvailable("pdfinfo", "poppler-utils"));
  }
  // The lines of pdfinfo; the file passes qpdf --check first.
  std::string Info(const std::string& File) {
    EXPECT_TRUE(Succeeded(RunTool({"qpdf", "--check", File})));
    const pixtest::TToolResult r = RunTool({"pdfinfo", File});
    EXPECT_TRUE(Succeeded(r));
    return r.Out;
  }
  static int Pages(const std::string& Info) {
    std::smatch m;
    return std::regex_search(Info, m, std::regex("\\nPages:\\s+(\\d+)")) ? std::stoi(m[1].str()) : -1;
  }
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
  io.Params()->SetPDF_PaperWidth(0);
  io.Params()->SetPDF_Compression(ioPDF_LZW);
  io.Params()->SetPDF_Title("Grey (test)");
  io.Params()->SetPDF_Author("Pixmora");
  const std::string file = fDir.File("one.pdf");
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting()) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie8g);
  EXPECT_EQ(io.Params()->FileType(), iofPDF);
  const std::string info = Info(file);
  EXPECT_EQ(Pages(info), 1);
  EXPECT_NE(info.find("Title:           Grey (test)"), std::string::npos) << info;
  EXPECT_NE(info.find("Author:          Pixmora"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       72 x 36 pts"), std::string::npos) << info;

  TMemoryStream m;
  io.SaveToStream(&m, iofPDF);
  ASSERT_FALSE(io.Aborting());
  EXPECT_EQ(Pages(Info(WriteStream(m, "stream.pdf"))), 1);
}

TEST_F(IODocuments, PageByPageDocumentReplacesTheFileWhenClosed) {
  const std::string file = fDir.File("three.pdf");
  ASSERT_TRUE(pixtest::WriteFileText(file, "old"));
  TVevozAdIO io;
  io.CreatePDFFile(file);
  const TRGB colours[] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
  for (int i = 0; i < 3; ++i) {
    io.IEBitmap()->Assign(Plain(40 + 10 * i, 30, colours[i]).get());
    io.Params()->SetPDF_PaperWidth(0);
    io.Params()->SetPDF_Compression(ioPDF_UNCOMPRESSED);
    io.SaveToPDF();
    ASSERT_FALSE(io.Aborting()) << io.LastError();
  }
  EXPECT_EQ(pixtest::ReadFileText(file), "old");
  io.ClosePDFFile();
  EXPECT_EQ(Pages(Info(file)), 3);
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", file});
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+3\\s+2 image\\s+60\\s+30\\s+rgb"))) << list.Out;
  // Closing again does nothing; adding a page without a document fails cleanly.
  io.ClosePDFFile();
  io.SaveToPDF();
  EXPECT_TRUE(io.Aborting());
}

TEST_F(IODocuments, LayeredViewGivesOnePageDrawnFromItsLayers) {
  TVevozAdView v;
  v.GetIEBitmap()->Assign(Plain(110, 110, Rgb(255, 255, 255)).get());
  v.LayersAdd(Plain(22, 22, Rgb(255, 0, 0)).get(), 0, 0, true);
  v.LayersAdd(Plain(22, 22, Rgb(0, 0, 255)).get(), 55, 55, true);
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
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+1\\s+2 image\\s+22\\s+22\\s+rgb"))) << list.Out;
  // 72 points: one pixel a point at 110 dpi.
  const std::string out = fDir.File("layers");
  ASSERT_TRUE(Succeeded(RunTool({"pdftoppm", "-r", "110", "-singlefile", file, out})));
  const pixtest::TPnmImage r = pixtest::ReadPnmFile(out + ".ppm");
  ASSERT_TRUE(r.Valid());
  auto near = [&](int x, int y, int R, int G, int B) {
    const uint8_t* p = r.At(x, y);
    return std::abs(p[0] - R) < 20 && std::abs(p[1] - G) < 20 && std::abs(p[2] - B) < 20;
  };
  EXPECT_TRUE(near(10, 10, 255, 0, 0));
  EXPECT_TRUE(near(66, 66, 0, 0, 255));
  EXPECT_TRUE(near(40, 40, 255, 255, 255));
}

TEST_F(IODocuments, CollectionsGoOutAsOnePagePerImage) {
  TIEMultiBitmap mb;
  for (int i = 0; i < 3; ++i) mb.AppendImage(Plain(20 + i, 20, Rgb(0, 80 * i, 0)).get());
  TIEBitmap bw(30, 10, ie1g);
  bw.Fill(1.0);
  mb.AppendImage(&bw);
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  for (int i = 0; i < 4; ++i) mio->GetParams(i)->SetPDF_PaperWidth(0);
  const std::string file = fDir.File("collection.pdf");
  mio->SaveToFile(file);
  ASSERT_FALSE(mio->Aborting());
  EXPECT_EQ(Pages(Info(file)), 4);
  const pixtest::TToolResult list = RunTool({"pdfimages", "-list", file});
  EXPECT_TRUE(std::regex_search(list.Out, std::regex("\\n\\s+4\\s+3 image\\s+30\\s+10\\s+gray\\s+1\\s+1\\s+ccitt")))
      << list.Out;
}

// The pages Ghostscript finds in a PostScript file.
int PostScriptPages(const std::string& File) {
  const pixtest::TToolResult r =
      RunTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", File});
  EXPECT_TRUE(Succeeded(r));
  int n = 0;
  for (size_t at = 0; (at = r.Err.find("%%BoundingBox:", at)) != std::string::npos; ++at) ++n;
  return n;
}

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
  EXPECT_FALSE(std::filesystem::exists(three));
  io.ClosePSFile();
  EXPECT_NE(pixtest::ReadFileText(three).find("%%Pages: 3     \r\n"), std::string::npos);
  EXPECT_EQ(PostScriptPages(three), 3);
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

} // namespace
