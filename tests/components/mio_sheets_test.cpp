// Contact sheets: the grid engine through bitmaps, image files and a printed PDF.
#include <gtest/gtest.h>

#include <filesystem>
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
#include "support/use_codecs.h"

namespace {

using namespace pixtest;

// Image i has the colour of Colors[i]: distinct, fully saturated channels.
TColor ImageColor(int32_t i) {
  // TColor keeps red in the lowest byte, so 0x0000FF is red and 0xFF0000 is blue. The index wraps
  // after ten, so image 10 would look like image 0.
  const TColor colors[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF00FF,
                           0xFFFF00, 0x000080, 0x008000, 0x800000, 0x008080};
  return colors[i % 10];
}

// Each test gets its own fixture, with an empty fImages and a temporary directory. Collection
// fills fImages and returns a component that works on it, so the component must not outlive the
// fixture; as a local of the test body it is destroyed first.
class ContactSheetTest : public TGuiSuite<"contact_sheet_test"> {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTemp.Ok());
    UseCodecs();
  }
  void TearDown() override {
    // The global printer outlives the test. Aborting ends a job that a failed test left open, and
    // clearing the file name keeps later jobs from writing to this test's PDF.
    Printer()->Abort();
    Printer()->SetOutputFileName("");
  }
  // Appends N solid, opaque images to fImages. A second call in the same test would add to the
  // images already there.
  std::unique_ptr<TVevozAdMIO> Collection(int32_t N, int32_t W = 40, int32_t H = 40) {
    for (int32_t i = 0; i < N; ++i) {
      TIEBitmap b;
      b.Allocate(W, H, ImageColor(i), 255);
      fImages.AppendImage(&b);
    }
    return TVevozAdMIO::CreateFromIEMBitmap(&fImages);
  }
  // Page PageNo of 3 x 2 cells of 100 x 100 pixels, no margins or gaps, on white.
  int32_t Grid(TVevozAdMIO& M, TIEBitmap& Dest, int32_t PageNo, const std::string& Heading = "") {
    return M.PrintImagesToBitmap(&Dest, 300, 200 + (Heading.empty() ? 0 : 40), 3, 2, 0, 0, false, 0, 0, false,
                                 false, false, clWhite, clBlack, Heading, 10, clBlack, PageNo);
  }
  static TColor At(TIEBitmap& B, int32_t x, int32_t y) {
    const TRGB c = B.GetPixels_ie24RGB(x, y);
    // Packs the channels in TColor order, so the result compares directly with ImageColor and the
    // cl constants.
    return TColor(c.r | c.g << 8 | c.b << 16);
  }
  TTempDir fTemp{"pixmora-sheets"};
  TIEMultiBitmap fImages;
};

TEST_F(ContactSheetTest, BitmapPagesHoldTheirImagesAndTheLastOnlyItsHeading) {
  auto mio = Collection(10);
  TIEBitmap page;
  // The result is the number of pages: ten images at six per page need two.
  EXPECT_EQ(Grid(*mio, page, 0), 2);
  EXPECT_EQ(At(page, 50, 50), ImageColor(0));
  // Cells fill row by row: column 2 of row 1 is cell 1 * 3 + 2 = 5.
  EXPECT_EQ(At(page, 250, 150), ImageColor(5));
  EXPECT_EQ(Grid(*mio, page, 1), 2);
  // Page 1 begins with image 6, so images 6 to 8 take the first row and image 9 starts the second.
  const TPoint cells[] = {Point(50, 50), Point(150, 50), Point(250, 50), Point(50, 150)};
  for (int32_t k = 0; k < 4; ++k)
    EXPECT_EQ(At(page, cells[k].X, cells[k].Y), ImageColor(6 + k)) << k;
  EXPECT_EQ(At(page, 150, 150), clWhite);
  EXPECT_EQ(At(page, 250, 150), clWhite);
  // Page 2 lies past the last image, so only the heading is drawn.
  Grid(*mio, page, 2, "Sheet ###");
  int dark = 0, colored = 0;
  for (int32_t y = 0; y < page.Height(); ++y)
    for (int32_t x = 0; x < page.Width(); ++x) {
      const TColor c = At(page, x, y);
      dark += c == clBlack;
      // Counts pixels whose red and green differ, which leaves out the grey edges of smoothed
      // letters.
      colored += c != clBlack && c != clWhite && (c & 0xFF) != ((c >> 8) & 0xFF);
    }
  EXPECT_GT(dark, 10);
  EXPECT_LT(colored, dark);
  // Without a bitmap the call still counts pages: ten images in 5 x 1 cells make two.
  EXPECT_EQ(mio->PrintImagesToBitmap(nullptr, 0, 0, 5, 1, 0, 0, false, 0, 0, false, false, false, 0, 0, "", 5,
                                     0, 0),
            2);
}

TEST_F(ContactSheetTest, ColumnsAndRowsBelowOneAreRefused) {
  auto mio = Collection(2);
  TIEBitmap page;
  for (const auto& [c, r] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{-1, -1}}) {
    EXPECT_THROW(mio->PrintImagesToBitmap(&page, 100, 100, c, r, 0, 0, false, 0, 0, false, false, false,
                                          clWhite, clBlack, "", 5, 0, 0),
                 EIEException);
    EXPECT_THROW(mio->PrintImages(nullptr, c, r, 0, 0, false, 0, 0, 0, 0, false, false, false, 0, "", 5, 0),
                 EIEException);
  }
  // The refusal has to come before a print job is opened.
  EXPECT_FALSE(Printer()->Printing());
}

TEST_F(ContactSheetTest, FilesAreWrittenPageByPage) {
  auto mio = Collection(10);
  const std::string name = fTemp.File("sheet.png");
  mio->PrintImagesToFile(name, 80, 300, 200, 3, 2, 0, 0, false, 0, 0, false, false, false, clWhite, clBlack,
                         "", 5, 0, -1);
  ASSERT_TRUE(std::filesystem::exists(name));
  // The first page keeps the given name and the second gets _2 before the extension. Ten images
  // fill no third page.
  ASSERT_TRUE(std::filesystem::exists(fTemp.File("sheet_2.png")));
  EXPECT_FALSE(std::filesystem::exists(fTemp.File("sheet_3.png")));
  TIEBitmap second;
  auto io = TVevozAdIO::CreateFromBitmap(&second);
  ASSERT_TRUE(io->LoadFromFile(fTemp.File("sheet_2.png")));
  EXPECT_EQ(second.Width(), 300);
  // Cell 0 of the second file holds image 6, the first one after the six of page 0.
  EXPECT_EQ(At(second, 50, 50), ImageColor(6));
  EXPECT_THROW(mio->PrintImagesToFile(fTemp.File("no/such/dir/x.png"), 80, 300, 200, 3, 2, 0, 0, false, 0, 0,
                                      false, false, false, clWhite, clBlack, "", 5, 0, 0),
               EIEException);
}

TEST_F(ContactSheetTest, DropShadowEnlargesTheCellImageBeforeScaling) {
  auto mio = Collection(1, 20, 20);
  TIEBitmap page;
  auto redWidth = [&](bool Shadow) {
    mio->PrintImagesToBitmap(&page, 100, 100, 1, 1, 0, 0, false, 0, 0, false, false, Shadow, clWhite, clBlack,
                             "", 5, 0, 0);
    int32_t n = 0;
    // Counts the pure red pixels along row 30, that is, the drawn width of the image without its
    // shadow.
    for (int32_t x = 0; x < 100; ++x)
      n += At(page, x, 30) == ImageColor(0);
    return n;
  };
  // The 20 x 20 image is scaled by five and fills the 100-pixel cell. With a shadow the enlarged
  // bitmap is fitted instead, so the red part gets narrower.
  EXPECT_EQ(redWidth(false), 100);
  const int32_t shadowed = redWidth(true);
  EXPECT_LT(shadowed, 90);
  EXPECT_GT(shadowed, 30);
  // The shadow itself, flattened onto the background: grey pixels below and right of the image.
  int32_t grey = 0;
  for (int32_t y = 50; y < 100; ++y)
    for (int32_t x = 50; x < 100; ++x) {
      const TRGB c = page.GetPixels_ie24RGB(x, y);
      // Equal channels below 240 rule out both the red image and the white background.
      grey += c.r == c.g && c.g == c.b && c.r < 240;
    }
  EXPECT_GT(grey, 20);
}

TEST_F(ContactSheetTest, TheHeadingGapIsTheColumnGap) {
  auto mio = Collection(1);
  TIEBitmap page;
  auto borderTop = [&](int32_t HorizSpace) {
    mio->PrintImagesToBitmap(&page, 200, 200, 1, 1, HorizSpace, 0, false, 10, 10, true, false, false, clWhite,
                             clRed, "Heading", 10, clBlack, 0);
    for (int32_t y = 0; y < 200; ++y)
      if (At(page, 5 + 4, y) == clRed && At(page, 100, y) == clRed) return y;
    return -1;
  };
  const int32_t none = borderTop(0), gap = borderTop(15);
  // Fails when no border was found, as borderTop then gives -1, and also shows that the heading
  // takes room above the cell.
  ASSERT_GT(none, 10);
  EXPECT_EQ(gap - none, 15);
}

TEST_F(ContactSheetTest, TextsOfTheRecordsTakeRoomFromTheImage) {
  auto mio = Collection(1);
  // The texts belong to the image records in the collection, so they have to be set before the
  // sheet is drawn.
  fImages.GetImageInfo(0)->TopText = "top";
  fImages.GetImageInfo(0)->BottomText = "bottom";
  TIEBitmap page;
  mio->PrintImagesToBitmap(&page, 100, 100, 1, 1, 0, 0, false, 0, 0, false, true, false, clWhite, clBlack, "",
                           5, 0, 0);
  int32_t first = -1, last = -1, dark = 0;
  for (int32_t y = 0; y < 100; ++y) {
    // first keeps the earliest red row and last moves on with each one. If no red is found, first
    // stays -1 and the check below fails.
    if (At(page, 50, y) == ImageColor(0)) last = y, first = first < 0 ? y : first;
    for (int32_t x = 0; x < 100; ++x)
      dark += At(page, x, y) == clBlack;
  }
  EXPECT_GT(first, 5);
  EXPECT_LT(last, 94);
  EXPECT_GT(dark, 10);
}

TEST_F(ContactSheetTest, PrintingGivesAPageForEverySixImagesWithNumberedHeadings) {
  auto mio = Collection(10);
  std::vector<std::string> headings;
  std::vector<int32_t> pages;
  // Runs once for each page. The heading arrives with its ### already replaced: by nothing on the
  // first page and by " Page 2" on the second.
  mio->OnPrintPage = [&](TObject*, int32_t Index, bool Thumbs, int32_t, int32_t, double, double,
                         std::string& Heading, TFont*) {
    EXPECT_TRUE(Thumbs);
    pages.push_back(Index);
    headings.push_back(Heading);
  };
  const std::string pdf = fTemp.File("sheets.pdf");
  Printer()->SetOutputFileName(pdf);
  Printer()->SetResolution(30);
  Printer()->SetPaperSize(6, 5);
  mio->PrintImages(nullptr, 3, 2, 0.1, 0.1, false, 0.5, 0.5, 0.5, 0.5, false, false, false, clBlack,
                   "Sheet###", 5, clBlack);
  EXPECT_FALSE(Printer()->Printing());
  EXPECT_EQ(pages, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(headings, (std::vector<std::string>{"Sheet", "Sheet Page 2"}));
  ASSERT_EQ(PdfPageCount(pdf), 2);
  // Page 2: four images in the first row and a half, the last two cells empty.
  const TPnmImage p = RenderPdfPage(pdf, 30, 2, fTemp.File("p2"));
  auto colored = [&](int x, int y) {
    const uint8_t* c = p.At(x, y);
    return !(c[0] > 240 && c[1] > 240 && c[2] > 240);
  };
  int32_t filled = 0;
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t col = 0; col < 3; ++col)
      filled += colored(15 + 16 + col * 51, 30 + 25 + row * 60);
  EXPECT_EQ(filled, 4);
}

TEST_F(ContactSheetTest, PreviewDrawsTheRequestedPage) {
  auto mio = Collection(10);
  // A printer of its own supplies the page size, 3 x 2 at resolution 100, without touching the
  // global one.
  TPrinter pr;
  pr.SetResolution(100);
  pr.SetPaperSize(3, 2);
  TBitmap preview;
  mio->PreviewPrintImages(&preview, 305, 205, &pr, 3, 2, 0, 0, false, 0, 0, 0, 0, false, false, false,
                          clBlack, "", 5, 0, 1, false);
  // A width of 300 gives three columns of 100 pixels, which the probe positions below rely on.
  ASSERT_EQ(preview.Width(), 300);
  EXPECT_EQ(preview.Canvas()->Pixels(50, 50), ImageColor(6));
  // Cell 4 of page 1 would hold image 10, which does not exist, so the paper shows.
  EXPECT_EQ(preview.Canvas()->Pixels(150, 150), clWhite);
}

} // namespace
