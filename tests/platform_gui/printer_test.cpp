// The printer stand-in: jobs written as PDF files, read back with poppler's pdftoppm and qpdf.
#include "platform/gui/printer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/rtl/errors.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool HaveTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream ss(path ? path : "");
  for (std::string dir; std::getline(ss, dir, ':');)
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// Runs a program from an argument list (no shell); its output goes to OutFile. The exit code, or
// -1 when it could not run.
int RunTool(const std::vector<std::string>& args, const std::string& OutFile) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct TPpm {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3; }
};

TPpm ReadPpm(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  TPpm p;
  std::string magic;
  int maxv = 0;
  in >> magic >> p.w >> p.h >> maxv;
  in.get();
  if (magic != "P6" || maxv != 255 || p.w <= 0 || p.h <= 0) return TPpm{};
  p.rgb.resize(size_t(p.w) * size_t(p.h) * 3);
  in.read(reinterpret_cast<char*>(p.rgb.data()), std::streamsize(p.rgb.size()));
  return in ? p : TPpm{};
}

class PrinterTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "printer_test";
    static char* argv[] = {name, nullptr};
    sApp = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete sApp;
    sApp = nullptr;
  }
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "pixmora-printer-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Page Page of the PDF rendered at Dpi.
  TPpm Render(const std::string& pdf, int Dpi, int Page) {
    if (!HaveTool("pdftoppm")) {
      ADD_FAILURE() << "pdftoppm (poppler-utils) is needed by this test and is not installed";
      return TPpm{};
    }
    const std::string out = dir + "/page";
    EXPECT_EQ(RunTool({"pdftoppm", "-r", std::to_string(Dpi), "-f", std::to_string(Page), "-l",
                       std::to_string(Page), "-singlefile", pdf, out},
                      dir + "/pdftoppm.log"),
              0);
    return ReadPpm(out + ".ppm");
  }
  static inline QGuiApplication* sApp = nullptr;
  std::string dir;
};

void ExpectColor(const TPpm& p, int x, int y, int r, int g, int b) {
  ASSERT_TRUE(x < p.w && y < p.h);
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
  cv->Brush()->SetStyle(bsSolid);
  cv->Brush()->SetColor(clBlue);
  cv->FillRect(Rect(0, 50, 200, 100));
  pr.EndDoc();
  EXPECT_FALSE(pr.Printing());
  EXPECT_EQ(pr.PageNumber(), 0);

  ASSERT_TRUE(fs::exists(pdf));
  if (HaveTool("qpdf")) {
    EXPECT_EQ(RunTool({"qpdf", "--show-npages", pdf}, dir + "/pages.txt"), 0);
    std::ifstream in(dir + "/pages.txt");
    int pages = 0;
    in >> pages;
    EXPECT_EQ(pages, 2);
  } else {
    ADD_FAILURE() << "qpdf is needed by this test and is not installed";
  }
  const TPpm p1 = Render(pdf, 100, 1);
  ASSERT_EQ(p1.w, 200);
  ASSERT_EQ(p1.h, 100);
  ExpectColor(p1, 11, 11, 255, 0, 0);
  ExpectColor(p1, 48, 38, 255, 0, 0);
  ExpectColor(p1, 52, 42, 255, 255, 255);
  // The text left dark pixels to the right of the rectangle, in the top half.
  int dark = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 100; x < 200; ++x)
      if (p1.At(x, y)[0] < 100) ++dark;
  EXPECT_GT(dark, 20);
  const TPpm p2 = Render(pdf, 100, 2);
  ASSERT_EQ(p2.w, 200);
  ExpectColor(p2, 100, 75, 0, 0, 255);
  ExpectColor(p2, 100, 25, 255, 255, 255);
}

TEST_F(PrinterTest, TheCanvasDrawsOnlyWhilePrinting) {
  TPrinter pr;
  pr.SetResolution(150);
  pr.SetPaperSize(2, 3);
  TCanvas* cv = pr.Canvas();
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
  EXPECT_EQ(cv->Font()->Height(), -17); // 8 points at 150 pixels per inch
  EXPECT_THROW(pr.EndDoc(), EIEException);
  EXPECT_THROW(pr.NewPage(), EIEException);
  TBitmap b; // a printer page cannot be read back
  b.SetSize(2, 2);
  EXPECT_THROW(b.Canvas()->CopyRect(Rect(0, 0, 2, 2), cv, Rect(0, 0, 2, 2)), EIEException);
  pr.SetOrientation(poLandscape);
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
  EXPECT_THROW(pr.BeginDoc(), EIEException);
  EXPECT_FALSE(pr.Printing());
  EXPECT_EQ(Printer(), Printer());
}

} // namespace
