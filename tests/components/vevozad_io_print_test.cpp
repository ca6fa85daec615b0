// Printing one image and the images of a collection: the page layout, headings, previews and
// jobs printed to PDF files that poppler renders back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/printer.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/pdf_pages.h"
#include "support/temp_files.h"

namespace {

using namespace pixtest;

// Everything here shares one page bitmap and the program-wide Printer(), so each test has to leave
// that printer idle and without an output file. The temporary folder must exist before a PDF or
// log path is built from it, hence the hard assertion in SetUp.
class PrintImageTest : public TGuiSuite<"print_image_test"> {
protected:
  void SetUp() override { ASSERT_TRUE(fTemp.Ok()); }
  void TearDown() override {
    // Abort comes first so that a job left open by a failed assertion is dropped before the file
    // name is cleared. It also runs after tests that printed nothing, so it must tolerate an idle
    // printer.
    Printer()->Abort();
    Printer()->SetOutputFileName("");
  }
  // A white page of W x H pixels to print on.
  TCanvas* Page(int32_t W, int32_t H) {
    // The canvas belongs to fPage: a second call repaints the same bitmap and wipes what the
    // previous case printed. The white fill lets At() tell an untouched pixel from a printed one.
    fPage.SetPixelFormat(pf24bit);
    fPage.SetSize(W, H);
    fPage.Canvas()->Brush()->SetColor(clWhite);
    fPage.Canvas()->FillRect(Rect(0, 0, W, H));
    return fPage.Canvas();
  }
  TColor At(int32_t x, int32_t y) { return fPage.Canvas()->Pixels(x, y); }
  // The program's printer writing PDF file Name at Dpi on a sheet of W x H inches.
  std::string PrintToPdf(const std::string& Name, int32_t Dpi, double W, double H) {
    const std::string pdf = fTemp.File(Name);
    // This only configures the shared printer and starts no job. The PDF appears when something is
    // printed, which is why one test can check that the file does not exist.
    Printer()->SetOutputFileName(pdf);
    Printer()->SetResolution(Dpi);
    Printer()->SetPaperSize(W, H);
    return pdf;
  }
  TTempDir fTemp{"pixmora-print"};
  TBitmap fPage;
};

// Quadrants red, green (top right), blue, yellow.
void Quadrants(TIEBitmap& B, int32_t Side) {
  // TRGB values are listed blue, green, red, so {0, 0, 255} is red. The halves split at Side / 2:
  // with Side 200, columns and rows 0 to 99 are left and top, 100 to 199 right and bottom.
  B.Allocate(Side, Side, ie24RGB);
  const TRGB red{0, 0, 255}, green{0, 255, 0}, blue{255, 0, 0}, yellow{0, 255, 255};
  for (int32_t y = 0; y < Side; ++y)
    for (int32_t x = 0; x < Side; ++x) {
      const bool right = x >= Side / 2, bottom = y >= Side / 2;
      B.SetPixels_ie24RGB(x, y, bottom ? (right ? yellow : blue) : (right ? green : red));
    }
}

TEST(PrintLayout, SizesAndSheets) {
  struct Case {
    const char* Name;
    int32_t IW, IH, ImageDpi, Dpi;
    // Lengths are in inches. SpecW and SpecH depend on Size: inches for iesSpecifiedSize, but
    // numbers of sheets across and down for iesMultiplePages. The fields from W on are the
    // expected results.
    double PW, PH;
    TIESize Size;
    double SpecW, SpecH;
    double W, H, OffX, OffY;
    int32_t Cols, Rows;
  };
  // Fit takes the smaller scale and fill the larger. For 400 x 200 pixels on 4800 x 6000 dots the
  // scales are 12 and 30: fit gives 8 x 4 inches, 3 down; fill gives 20 x 10, starting (8 - 20) /
  // 2 = -6 across. Two sheets across make 16 inches, so 1000 x 100 pixels become 16 x 1.6.
  const Case cases[] = {
      {"normal by the image's DPI", 600, 300, 300, 600, 8, 10, iesNormal, 0, 0, 2, 1, 3, 4.5, 1, 1},
      {"fit: scale 12, 3 inches down", 400, 200, 600, 600, 8, 10, iesFitToPage, 0, 0, 8, 4, 0, 3, 1, 1},
      {"stretch", 400, 200, 600, 600, 8, 10, iesFitToPageStretch, 0, 0, 8, 10, 0, 0, 1, 1},
      {"fill", 400, 200, 600, 600, 8, 10, iesFillPage, 0, 0, 20, 10, -6, 0, 1, 1},
      {"specified, aspect kept", 400, 200, 100, 100, 8, 10, iesSpecifiedSize, 3, 3, 3, 1.5, 2.5, 4.25, 1, 1},
      {"two sheets across", 1000, 100, 100, 100, 8, 10, iesMultiplePages, 2.0, 1.0, 16, 1.6, 0, 4.2, 2, 1},
      {"a tall image needs one across", 100, 1000, 100, 100, 8, 10, iesMultiplePages, 2.0, 1.0, 1, 10, 3.5, 0,
       1, 1},
      {"sizes below one sheet ask for one", 1000, 100, 100, 100, 8, 10, iesMultiplePages, 0.5, 0, 8, 0.8, 0,
       4.6, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TIEPrintLayout L = IEPrintLayout(c.IW, c.IH, c.ImageDpi, c.ImageDpi, c.Dpi, c.Dpi, c.PW, c.PH,
                                           ievpCenter, iehpCenter, c.Size, c.SpecW, c.SpecH, true);
    // Sizes such as 1.6 and 4.2 have no exact binary form, so lengths are compared with a
    // tolerance, while the sheet counts must match exactly.
    EXPECT_NEAR(L.W, c.W, 1e-9);
    EXPECT_NEAR(L.H, c.H, 1e-9);
    EXPECT_NEAR(L.OffX, c.OffX, 1e-9);
    EXPECT_NEAR(L.OffY, c.OffY, 1e-9);
    EXPECT_EQ(L.Cols, c.Cols);
    EXPECT_EQ(L.Rows, c.Rows);
  }
}

TEST_F(PrintImageTest, NormalSizeFollowsTheImageDpiOrThePrinters) {
  TIEBitmap img;
  img.Allocate(600, 300, clRed, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  struct Case {
    int32_t Dpi;
    int32_t RightEdge, BottomEdge; // last red pixel at 50 dots per inch
  };
  // At 300 DPI, 600 x 300 pixels are 2 x 1 inches, or 100 x 50 dots at 50 per inch, so the last
  // red pixel is (99, 49). A DPI of 1 is not taken literally, which would give 600 inches: the
  // printer's resolution is used, one dot a pixel.
  for (const Case c : {Case{300, 99, 49}, Case{1, 599, 299}}) {
    SCOPED_TRACE(c.Dpi);
    io->Params()->SetDpiX(c.Dpi);
    io->Params()->SetDpiY(c.Dpi);
    TCanvas* cv = Page(700, 400);
    io->PrintImageEx(&img, cv, 50, 50, 14, 8, 0, 0, 0, 0, ievpTop, iehpLeft, iesNormal, 0, 0, 1.0, "", 5, 0,
                     true, -1);
    EXPECT_EQ(At(0, 0), clRed);
    EXPECT_EQ(At(c.RightEdge, c.BottomEdge), clRed);
    EXPECT_EQ(At(c.RightEdge + 1, 0), clWhite);
    EXPECT_EQ(At(0, c.BottomEdge + 1), clWhite);
  }
}

TEST_F(PrintImageTest, FitToPageCentresTheScaledImageBelowTheTopMargin) {
  TIEBitmap img;
  img.Allocate(40, 20, clBlue, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  // 8 x 10 inches printable inside 1-inch margins at 10 dots per inch: 8 x 4 inches, 3 down.
  TCanvas* cv = Page(100, 120);
  io->PrintImageEx(&img, cv, 10, 10, 10, 12, 1, 1, 1, 1, ievpCenter, iehpCenter, iesFitToPage, 0, 0, 1.0, "",
                   5, 0, true, -1);
  // The printed area is 80 x 40 pixels. It starts at column 10 (the margin) and row 10 + 30 = 40,
  // and so ends at (89, 79). The white checks lie one pixel outside it.
  EXPECT_EQ(At(10, 40), clBlue);
  EXPECT_EQ(At(89, 79), clBlue);
  EXPECT_EQ(At(10, 39), clWhite);
  EXPECT_EQ(At(10, 80), clWhite);
  EXPECT_EQ(At(9, 50), clWhite);
}

TEST_F(PrintImageTest, HeadingLosesItsHashesAndPushesTheImageDown) {
  TIEBitmap img;
  img.Allocate(40, 20, clBlue, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  io->SetPrintIndex(7);
  std::vector<std::string> headings;
  int32_t index = -1;
  // The handler runs while PrintImageEx is working and gets the heading and font by reference,
  // just before they are used. It must therefore see the final text, index and font, not the
  // arguments as passed.
  io->OnPrintPage = [&](TObject*, int32_t Index, bool Thumbs, int32_t DpiX, int32_t, double W, double,
                        std::string& Heading, TFont* Font) {
    headings.push_back(Heading);
    index = Index;
    EXPECT_FALSE(Thumbs);
    EXPECT_EQ(DpiX, 50);
    EXPECT_DOUBLE_EQ(W, 4);
    EXPECT_TRUE(Font->Style().Contains(fsBold));
    EXPECT_EQ(Font->Height(), 20); // 10 % of 4 inches at 50 dots
  };
  TCanvas* cv = Page(200, 200);
  io->PrintImageEx(&img, cv, 50, 50, 4, 4, 0, 0, 0, 0, ievpTop, iehpLeft, iesFitToPage, 0, 0, 1.0,
                   "Report ###", 10, clRed, true, -1);
  // Only the hashes go; the space before them stays. The vector also proves that the event fired
  // once for the single sheet.
  EXPECT_EQ(headings, std::vector<std::string>{"Report "});
  EXPECT_EQ(index, 7);
  EXPECT_EQ(At(0, 0), clWhite); // the image starts below the heading
  // Counting exact red pixels in the top 25 rows shows that the heading was drawn in its colour
  // without tying the test to glyph shapes. The image itself is blue and cannot add to the count.
  int red = 0;
  for (int32_t y = 0; y < 25; ++y)
    for (int32_t x = 0; x < 200; ++x)
      red += At(x, y) == clRed;
  EXPECT_GT(red, 20);
  EXPECT_EQ(At(0, 60), clBlue);
}

TEST_F(PrintImageTest, PreviewOfOneSheetDrawsItsTileOnly) {
  TIEBitmap img;
  Quadrants(img, 200);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  // 2 x 2 sheets of 10 x 10 inches at 10 dots: sheet 1 is row 0, column 1 (green).
  TCanvas* cv = Page(100, 100);
  io->PrintImageEx(&img, cv, 10, 10, 10, 10, 0, 0, 0, 0, ievpTop, iehpLeft, iesMultiplePages, 2, 2, 1.0, "",
                   5, 0, false, 1);
  // Two sheets each way make the image 200 x 200 dots, so each quadrant fills one sheet. A tile
  // offset wrong by even one dot would bring a neighbour's colour into a corner.
  for (const TPoint p : {Point(0, 0), Point(50, 50), Point(99, 99)})
    EXPECT_EQ(At(p.X, p.Y), clLime) << p.X;
}

TEST_F(PrintImageTest, PreviewZoomLeavesFivePixelsFree) {
  TIEBitmap img;
  img.Allocate(40, 20, clBlue, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  // A local printer supplies the paper and resolution, so the preview leaves the shared Printer()
  // as it was.
  TPrinter pr;
  pr.SetResolution(400);
  pr.SetPaperSize(10, 12); // 4000 x 4800 pixels
  TBitmap preview;
  io->PreviewPrintImageEx(&img, &preview, 205, 1000, &pr, 1, 1, 1, 1, ievpCenter, iehpCenter, iesFitToPage, 0,
                          0, 1.0, "", 5, 0, 0);
  // The width allows (205 - 5) / 4000 = 5 %, the height (1000 - 5) / 4800, about 20.7 %. The
  // smaller one wins, which gives 200 x 240 pixels.
  EXPECT_DOUBLE_EQ(io->LastPreviewZoom(), 5);
  EXPECT_EQ(preview.Width(), 200);
  EXPECT_EQ(preview.Height(), 240);
  // 20 dots per inch: the image fills the width inside the margins, the margins are outlined.
  EXPECT_EQ(preview.Canvas()->Pixels(100, 120), clBlue);
  // Column 20 is the left margin, 1 inch at 20 dots. More than 4 silver pixels out of 20 are
  // enough, so a broken outline passes too.
  int silver = 0;
  for (int32_t y = 100; y < 120; ++y)
    silver += preview.Canvas()->Pixels(20, y) == clSilver;
  EXPECT_GT(silver, 4);
  // A page that cannot be shown draws nothing.
  TBitmap none;
  // With 5 pixels kept free, a 5 x 5 area leaves zero for the page. The call has to return before
  // it sizes the bitmap.
  io->PreviewPrintImageEx(&img, &none, 5, 5, &pr, 1, 1, 1, 1, ievpCenter, iehpCenter, iesFitToPage, 0, 0, 1.0,
                          "", 5, 0, 0);
  EXPECT_EQ(none.Width(), 0);
}

TEST_F(PrintImageTest, PrintsTheFittedImageIntoAPdf) {
  TIEBitmap img;
  img.Allocate(200, 100, clRed, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  const std::string pdf = PrintToPdf("one.pdf", 100, 4, 3);
  io->PrintImage(0.5, ievpCenter, iehpCenter, iesFitToPage);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_EQ(PdfPageCount(pdf), 1);
  // 3 x 2 inches printable: the image is 3 x 1.5 inches from (0.5, 0.75).
  const TPnmImage p = RenderPdfPage(pdf, 100, 1, fTemp.File("one"));
  ASSERT_EQ(p.Width, 400);
  // At 100 dots per inch the image covers columns 50 to 349 and rows 75 to 224. The samples keep 5
  // pixels away from its edges, and the limits are loose, because rendering a PDF can blur edges
  // and shift colours slightly.
  for (const TPoint q : {Point(55, 80), Point(344, 219), Point(200, 150)}) {
    EXPECT_GT(p.At(q.X, q.Y)[0], 240) << q.X << "," << q.Y;
    EXPECT_LT(p.At(q.X, q.Y)[1], 15) << q.X << "," << q.Y;
  }
  for (const TPoint q : {Point(45, 150), Point(200, 70), Point(200, 230)})
    EXPECT_GT(p.At(q.X, q.Y)[1], 240) << q.X;
}

TEST_F(PrintImageTest, EverySheetOfSeveralIsPrinted) {
  TIEBitmap img;
  Quadrants(img, 200);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  const std::string pdf = PrintToPdf("sheets.pdf", 20, 2, 2);
  io->PrintImage(nullptr, 0, 0, 0, 0, ievpTop, iehpLeft, iesMultiplePages, 2, 2, 1.0);
  ASSERT_EQ(PdfPageCount(pdf), 4);
  // Sheets come out row by row, so the pages follow the quadrants: red, green, blue, yellow. The
  // renderer's samples are in red, green, blue order, the reverse of TRGB.
  const uint8_t expected[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int page = 1; page <= 4; ++page) {
    const TPnmImage p = RenderPdfPage(pdf, 20, page, fTemp.File("sheet"));
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(p.At(20, 20)[k], expected[page - 1][k], 8) << page;
  }
}

TEST_F(PrintImageTest, CollectionPrintsOneSheetAnImage) {
  TIEMultiBitmap images;
  const TColor colors[] = {clRed, clLime, clBlue};
  for (TColor c : colors) {
    // The bitmap is destroyed at the end of each turn, so the collection has to keep pixels of its
    // own.
    TIEBitmap b;
    b.Allocate(30, 20, c, 255);
    images.AppendImage(&b);
  }
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&images);
  std::vector<int32_t> indexes;
  mio->OnPrintPage = [&](TObject*, int32_t Index, bool, int32_t, int32_t, double, double, std::string&,
                         TFont*) { indexes.push_back(Index); };
  const std::string pdf = PrintToPdf("all.pdf", 20, 3, 2);
  // A negative index prints the whole collection, and the handler still gets each image's real
  // index.
  mio->PrintImage(-7, 0.0, ievpCenter, iehpCenter, iesFitToPage);
  EXPECT_EQ(indexes, (std::vector<int32_t>{0, 1, 2}));
  ASSERT_EQ(PdfPageCount(pdf), 3);
  const TPnmImage p = RenderPdfPage(pdf, 20, 3, fTemp.File("third"));
  EXPECT_GT(p.At(30, 20)[2], 240);
  EXPECT_LT(p.At(30, 20)[0], 15);
  // One image, by index, at a place.
  const std::string pos = PrintToPdf("pos.pdf", 20, 3, 2);
  // The square covers columns 20 to 39 and rows 10 to 29 at 20 dots per inch, so (30, 20) is
  // inside and (5, 5) is blank paper. Red and blue are checked there because the green image has
  // neither.
  mio->PrintImagePos(1, 1, 0.5, 1, 1);
  const TPnmImage q = RenderPdfPage(pos, 20, 1, fTemp.File("pos"));
  EXPECT_GT(q.At(30, 20)[1], 240);
  EXPECT_GT(q.At(5, 5)[0], 240);
  EXPECT_GT(q.At(5, 5)[2], 240);
}

TEST_F(PrintImageTest, AnnotationsArePrintedOnACopy) {
  TIEBitmap img;
  img.Allocate(40, 40, clWhite, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  TIEImagingObject box;
  box.attrib.uType = 6;
  box.attrib.lrBounds = {0, 0, 20, 20};
  box.attrib.rgbColor1 = {0, 0, 255, 0};
  io->Params()->ImagingAnnot()->AddObject(box);
  TCanvas* cv = Page(40, 40);
  io->PrintImage(cv, 0, 0, 0, 0, ievpTop, iehpLeft, iesFitToPageStretch, 0, 0, 1.0, true);
  // The page has the image's size, so stretching maps one pixel to one dot. The box ends before
  // 20, which puts (10, 10) inside it and (30, 30) outside.
  EXPECT_EQ(At(10, 10), clRed);
  EXPECT_EQ(At(30, 30), clWhite);
  EXPECT_EQ(img.GetPixels_ie24RGB(10, 10), (TRGB{255, 255, 255})); // the image keeps its pixels
}

TEST_F(PrintImageTest, AnUnusableBitmapPrintsNothing) {
  TIEBitmap empty;
  auto io = TVevozAdIO::CreateFromBitmap(&empty);
  const std::string pdf = PrintToPdf("none.pdf", 20, 1, 1);
  // Both entry points must give up before a job begins, since starting one would already create
  // the PDF.
  io->PrintImage();
  io->PrintImagePos(0, 0, 1, 1);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(PrintImageTest, ALogThatCannotBeCreatedIsReportedOnceAndLoggingStops) {
  const std::string bad = fTemp.File("missing/print.log");
  // The failure also clears the stored name. Otherwise the next print would try the same path and
  // raise again, although printing itself works.
  EXPECT_THROW(TVevozAdIO::SetPrintLogFile(bad), EIEException);
  EXPECT_EQ(TVevozAdIO::PrintLogFile(), "");
  TIEBitmap img;
  img.Allocate(10, 10, clRed, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  TCanvas* cv = Page(20, 20);
  EXPECT_NO_THROW(io->PrintImageEx(&img, cv, 10, 10, 2, 2, 0, 0, 0, 0, ievpTop, iehpLeft, iesNormal, 0, 0,
                                   1.0, "", 5, 0, true, -1));
  // A log that can be created gets the steps.
  const std::string good = fTemp.File("print.log");
  TVevozAdIO::SetPrintLogFile(good);
  io->PrintImageEx(&img, cv, 10, 10, 2, 2, 0, 0, 0, 0, ievpTop, iehpLeft, iesNormal, 0, 0, 1.0, "", 5, 0,
                   true, -1);
  // The log name is static and outlives this component, so it is cleared to keep later tests from
  // writing into this test's folder.
  TVevozAdIO::SetPrintLogFile("");
  const std::string log = ReadFileText(good);
  // The second line comes from another method: PrintImageEx does its drawing through
  // PrintImagePosEx, and both write to the log.
  EXPECT_NE(log.find("TVevozAdIO.PrintImageEx: begin\n"), std::string::npos);
  EXPECT_NE(log.find("TVevozAdIO.PrintImagePosEx: end\n"), std::string::npos);
}

} // namespace
