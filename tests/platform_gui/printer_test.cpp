// The printer stand-in: jobs written as PDF files, read back with poppler's pdftoppm and qpdf.
#include "platform/gui/printer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/pnm_image.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

// Drives TPrinter through print jobs and judges them by what lies on disk, with the PDF turned
// back into pixels by an outside renderer. A test sets file, resolution and paper size, calls
// BeginDoc, draws on the printer's canvas, then ends the job with EndDoc, Abort or the destructor.
// One GUI application serves the whole suite, while each test gets its own temporary folder. That
// lets a test count the files in the folder or overwrite them without disturbing another.
class PrinterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sGui.Start("printer_test"); }
  static void TearDownTestSuite() { sGui.Stop(); }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test writes to paths built
    // on an empty folder name.
    ASSERT_TRUE(fTempDir.Ok());
    dir = fTempDir.Path();
  }
  // Page Page of the PDF rendered at Dpi.
  TPnmImage Render(const std::string& pdf, int Dpi, int Page) {
    EXPECT_TRUE(ToolAvailable("pdftoppm", "poppler-utils"));
    const std::string out = dir + "/page";
    // The same number for -f and -l renders one page, and -singlefile keeps pdftoppm from adding a
    // page number to the name, so the image is exactly page.ppm. The next call overwrites it.
    const TToolResult r = RunTool({"pdftoppm", "-r", std::to_string(Dpi), "-f", std::to_string(Page), "-l",
                                   std::to_string(Page), "-singlefile", pdf, out});
    EXPECT_TRUE(Succeeded(r));
    return ReadPnmFile(out + ".ppm");
  }
  static inline pixtest::TSuiteGuiApp sGui;
  TTempDir fTempDir{"pixmora-printer"};
  std::string dir;
};

// Each channel may be off by 3. The assertion leaves only this helper, before a pixel outside the
// image is read; it checks the upper bounds alone, so x and y must not be negative.
void ExpectColor(const TPnmImage& p, int x, int y, int r, int g, int b) {
  ASSERT_TRUE(x < p.Width && y < p.Height);
  const uint8_t* c = p.At(x, y);
  EXPECT_NEAR(c[0], r, 3) << x << ", " << y;
  EXPECT_NEAR(c[1], g, 3) << x << ", " << y;
  EXPECT_NEAR(c[2], b, 3) << x << ", " << y;
}

TEST_F(PrinterTest, PrintsPagesIntoAPdfFile) {
  TPrinter pr;
  const std::string pdf = dir + "/job.pdf";
  pr.SetOutputFileName(pdf);
  pr.SetResolution(100);
  // Inches: 2 by 1 at 100 pixels per inch makes the 200 by 100 page expected below.
  pr.SetPaperSize(2, 1);
  pr.SetTitle("Test job");
  EXPECT_EQ(pr.PageWidth(), 200);
  EXPECT_EQ(pr.PageHeight(), 100);
  pr.BeginDoc();
  EXPECT_TRUE(pr.Printing());
  EXPECT_EQ(pr.PageNumber(), 1);
  TCanvas* cv = pr.Canvas();
  EXPECT_EQ(GetDeviceCaps(cv, LOGPIXELSX), 100);
  EXPECT_EQ(GetDeviceCaps(cv, HORZRES), 200);
  cv->Brush()->SetColor(clRed);
  cv->FillRect(Rect(10, 10, 50, 40));
  cv->Brush()->SetStyle(bsClear);
  cv->Font()->SetSize(12);
  cv->TextOut(100, 10, "Pixmora");
  pr.NewPage();
  EXPECT_EQ(pr.PageNumber(), 2);
  // The style was last set to clear for the text, so it has to be solid again for the blue fill.
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(clBlue);
  cv->FillRect(Rect(0, 50, 200, 100));
  pr.EndDoc();
  EXPECT_FALSE(pr.Printing());
  EXPECT_EQ(pr.PageNumber(), 0);

  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(ToolAvailable("qpdf", "qpdf"));
  const TToolResult pages = RunTool({"qpdf", "--show-npages", pdf});
  EXPECT_TRUE(Succeeded(pages));
  EXPECT_EQ(std::atoi(pages.Out.c_str()), 2);
  const TPnmImage p1 = Render(pdf, 100, 1);
  ASSERT_EQ(p1.Width, 200);
  ASSERT_EQ(p1.Height, 100);
  // The samples lie a pixel or two away from the rectangle's edges, so a blended edge pixel cannot
  // decide the result.
  ExpectColor(p1, 11, 11, 255, 0, 0);
  ExpectColor(p1, 48, 38, 255, 0, 0);
  ExpectColor(p1, 52, 42, 255, 255, 255);
  // The text left dark pixels to the right of the rectangle, in the top half.
  int dark = 0;
  // Only the red channel is looked at: white paper and red fill both have 255 there, so neither
  // counts as dark.
  for (int y = 0; y < 50; ++y)
    for (int x = 100; x < 200; ++x)
      if (p1.At(x, y)[0] < 100) ++dark;
  EXPECT_GT(dark, 20);
  const TPnmImage p2 = Render(pdf, 100, 2);
  ASSERT_EQ(p2.Width, 200);
  ExpectColor(p2, 100, 75, 0, 0, 255);
  ExpectColor(p2, 100, 25, 255, 255, 255);
}

TEST_F(PrinterTest, TheCanvasDrawsOnlyWhilePrinting) {
  TPrinter pr;
  pr.SetResolution(150);
  pr.SetPaperSize(2, 3);
  TCanvas* cv = pr.Canvas();
  // The canvas already knows its page before BeginDoc: 2 inches at 150 give 300 pixels.
  EXPECT_EQ(cv->DeviceWidth(), 300);
  EXPECT_EQ(cv->DpiY(), 150);
  EXPECT_EQ(cv->Pixels(0, 0), CLR_INVALID);
  try {
    cv->FillRect(Rect(0, 0, 10, 10));
    ADD_FAILURE() << "drawing without a job raised nothing";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Printer is not currently printing");
  }
  EXPECT_GT(cv->TextWidth("abc"), 0); // measuring works without a job
  EXPECT_EQ(cv->Font()->Size(), 8);
  // 8 * 150 / 72 is 16.67, which rounds to 17.
  EXPECT_EQ(cv->Font()->Height(), -17); // 8 points at 150 pixels per inch
  EXPECT_THROW(pr.EndDoc(), EIEException);
  EXPECT_THROW(pr.NewPage(), EIEException);
  TBitmap b; // a printer page cannot be read back
  b.SetSize(2, 2);
  EXPECT_THROW(b.Canvas()->CopyRect(Rect(0, 0, 2, 2), cv, Rect(0, 0, 2, 2)), EIEException);
  pr.SetOrientation(poLandscape);
  // Landscape swaps the sides of the 2 by 3 inch paper: 300 by 450 becomes 450 by 300.
  EXPECT_EQ(pr.PageWidth(), 450);
  EXPECT_EQ(pr.PageHeight(), 300);
  EXPECT_THROW(pr.SetResolution(0), EIEException);
  EXPECT_THROW(pr.SetPaperSize(0, 1), EIEException);
}

TEST_F(PrinterTest, AJobKeepsItsSettingsAndCanBeAborted) {
  TPrinter pr;
  pr.SetOutputFileName(dir + "/a.pdf");
  pr.SetResolution(72);
  pr.SetPaperSize(1, 1);
  pr.BeginDoc();
  // A refused call must also leave the running job alone, which is why the resolution is read
  // again afterwards.
  EXPECT_THROW(pr.BeginDoc(), EIEException);
  EXPECT_THROW(pr.SetResolution(300), EIEException);
  EXPECT_THROW(pr.SetOutputFileName(dir + "/b.pdf"), EIEException);
  EXPECT_EQ(pr.Resolution(), 72);
  pr.Abort();
  EXPECT_FALSE(pr.Printing());
  EXPECT_TRUE(pr.Aborted());
  EXPECT_THROW(pr.Canvas()->FillRect(Rect(0, 0, 1, 1)), EIEException);
  // A folder that does not exist cannot take the document.
  pr.SetOutputFileName(dir + "/missing/c.pdf");
  // Setting the path raises nothing; the failure comes when the job begins, and must not leave the
  // printer printing.
  EXPECT_THROW(pr.BeginDoc(), EIEException);
  EXPECT_FALSE(pr.Printing());
  EXPECT_EQ(Printer(), Printer());
}

TEST_F(PrinterTest, AFileIsReplacedOnlyByAFinishedJob) {
  struct TEnding {
    const char* Name;
    std::function<void(TPrinter&)> End;
    bool Replaced;
  };
  const TEnding endings[] = {
      {"EndDoc", [](TPrinter& pr) { pr.EndDoc(); }, true},
      {"Abort", [](TPrinter& pr) { pr.Abort(); }, false},
      {"destroyed while printing", [](TPrinter&) {}, true}, // the destructor ends it as EndDoc
  };
  const std::string pdf = dir + "/old.pdf";
  for (const TEnding& e : endings) {
    SCOPED_TRACE(e.Name);
    ASSERT_TRUE(WriteFileText(pdf, "old"));
    {
      // The printer lives in its own block because the third ending finishes the job in the
      // destructor, which has to run before the file is read.
      TPrinter pr;
      pr.SetOutputFileName(pdf);
      pr.SetResolution(72);
      pr.SetPaperSize(1, 1);
      pr.BeginDoc();
      pr.Canvas()->FillRect(Rect(0, 0, 10, 10));
      e.End(pr);
    }
    const std::string text = ReadFileText(pdf);
    if (e.Replaced)
      EXPECT_EQ(text.rfind("%PDF", 0), 0u);
    else
      EXPECT_EQ(text, "old");
    // No temporary stays beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  }
}

} // namespace
