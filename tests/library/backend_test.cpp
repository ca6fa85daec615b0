// Back ends are set up on their first use: the library's start-up and loads of other formats
// leave them alone, and concurrent first uses set one up once.
#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/pdf_render.h"
#include "components/vevozad_io.h"
#include "library/init.h"
#include "platform/rtl/backend_once.h"
#include "platform/rtl/executor.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"

namespace {

// A one-page document poppler opens (it rebuilds the missing cross-reference table).
const std::string kOnePagePdf =
    "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
    "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 72 72]>> endobj\n"
    "trailer <</Root 1 0 R>>\n%%EOF\n";

int32_t PdfPages() {
  TMemoryStream m;
  m.Write(kOnePagePdf.data(), int64_t(kOnePagePdf.size()));
  m.SetPosition(0);
  return IEPDFPageCount(&m, std::string());
}

} // namespace

TEST(LazyBackEnds, StartUpAndOtherFormatsSetUpNoneTheFirstUseSetsUpItsOwn) {
  IEResetBackEndsForTesting();
  TIEBackEnd* pdf = IEFindBackEnd("PDF");
  ASSERT_NE(pdf, nullptr);
  ASSERT_NE(IEFindBackEnd("HEIF"), nullptr);
  EXPECT_EQ(IEFindBackEnd("no such back end"), nullptr);
  {
    TIEImagingLibraryScope library;
    pixtest::TTempDir dir;
    TVevozAdIO io;
    io.IEBitmap()->Allocate(16, 16, TColor(0x336699), 255);
    io.SaveToFile(dir.File("tiny.tif"));
    ASSERT_FALSE(io.Aborting());
    TVevozAdIO in;
    ASSERT_TRUE(in.LoadFromFile(dir.File("tiny.tif")));
    EXPECT_EQ(in.IEBitmap()->Width(), 16);
    EXPECT_EQ(IEBackEndsSetUp(), std::vector<std::string>());

    EXPECT_EQ(PdfPages(), 1);
    EXPECT_EQ(IEBackEndsSetUp(), std::vector<std::string>({"PDF"}));
    EXPECT_EQ(PdfPages(), 1);
    EXPECT_EQ(pdf->SetUpCount(), 1);
  }
}

TEST(LazyBackEnds, ConcurrentFirstUsesFromTwoJobsSetUpOnce) {
  TIEImagingLibraryScope library;
  for (int round = 0; round < 20; ++round) {
    IEResetBackEndsForTesting();
    std::latch go(2);
    int32_t pages[2] = {-1, -1};
    TIEJob jobs[2];
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(jobs[i].Start(iewcBackground, [&go, &pages, i] {
        go.arrive_and_wait();
        pages[i] = PdfPages();
      }));
    for (TIEJob& j : jobs) j.Wait();
    EXPECT_EQ(pages[0], 1);
    EXPECT_EQ(pages[1], 1);
    EXPECT_EQ(IEFindBackEnd("PDF")->SetUpCount(), 1) << "round " << round;
  }
}

TEST(LazyBackEnds, ASetUpThatRaisesRunsAgainOnTheNextUse) {
  static int calls = 0;
  static TIEBackEnd flaky("test: flaky", [] {
    if (++calls == 1) throw std::runtime_error("not yet");
  });
  calls = 0;
  IEResetBackEndsForTesting();
  EXPECT_THROW(flaky.Ensure(), std::runtime_error);
  EXPECT_FALSE(flaky.IsSetUp());
  EXPECT_EQ(flaky.SetUpCount(), 0);
  flaky.Ensure();
  flaky.Ensure();
  EXPECT_TRUE(flaky.IsSetUp());
  EXPECT_EQ(flaky.SetUpCount(), 1);
  EXPECT_EQ(calls, 2);
}
