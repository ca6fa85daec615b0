// The printer entries on the real window on a virtual X display: File → Print Preview... on a
// JPEG prints one page to a PDF file that poppler renders like the fitted image; File → Printer
// Setup... opens the printer dialog; the view's "Print..." opens the same preview. Screenshots of
// the dialogs go to PIXMORA_SCREENSHOT_DIR when it is set. The test re-runs this executable under
// xvfb-run; it skips without xvfb-run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPrintDialog>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/main_form.h"
#include "app/print_preview_form.h"
#include "app_test_support.h"
#include "app_xvfb_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/print_preview_params.h"
#include "platform/gui/printer.h"
#include "support/pdf_pages.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

const char* const kPrintChildFlag = "PIXMORA_XVFB_PRINT_CHILD";
const std::string kPrintSample = PIXMORA_TESTDATA "/jpeg/commons-imaging/jpg_7_DSC6099.jpg";
using apptest::kDeadlineMs;

class XvfbPrint : public apptest::TAppFixture {
protected:
  // Outside the display: runs this test again in a child under xvfb-run and checks it passed
  // (true: the test ends here). Inside: false, the test goes on.
  bool RanInChild() {
    // What the child measured and where its screenshots went.
    return apptest::RanInXvfbChildEchoing(kPrintChildFlag, fSkipped, {"screenshot: ", "printed page PSNR "}, true);
  }
  bool fSkipped = false;
};

// The dialog as it is on the screen, into the screenshot folder when one is named.
void Shoot(QWidget* W, const std::string& Name) {
  if (const std::string file = apptest::ScreenshotFile(Name + ".png"); !file.empty()) apptest::KeepShot(W->grab(), file);
}

using apptest::Psnr;

}  // namespace

TEST_F(XvfbPrint, PrintPreviewPrintsTheFittedJpegAndPrinterSetupOpens) {
  if (RanInChild()) {
    if (fSkipped) GTEST_SKIP() << "no xvfb-run";
    return;
  }
  ASSERT_EQ(QGuiApplication::platformName().toStdString(), "xcb");
  fs::create_directories(Dir("photos"));
  fs::copy_file(kPrintSample, Dir("photos/a.jpg"));
  TMainForm f({Dir("photos/a.jpg")});
  ASSERT_TRUE(apptest::ShowOnScreen(f));
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ActivePage() && f.ActiveVevozAdView()->IEBitmap()->Width() > 1; },
                              kDeadlineMs));
  TVevozAdView* v = f.ActiveVevozAdView();
  const std::string pdf = Dir("print.pdf");
  Printer()->SetOutputFileName(pdf);

  apptest::TDialogScript script;
  bool hourglass = false;
  script.Then([&](QDialog* d) {
    auto* form = dynamic_cast<TfPrintPreview*>(d);
    ASSERT_NE(form, nullptr) << d->metaObject()->className();
    hourglass = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    form->UpdatePreview();
    EXPECT_EQ(d->windowTitle().toStdString(), "Print");
    EXPECT_FALSE(form->PreviewImage().isNull());
    Shoot(d, "print_preview");
    QTest::mouseClick(form->findChild<QPushButton*>("btnPrint"), Qt::LeftButton);
  });
  apptest::TriggerAction(&f, "PrintPreview1");
  EXPECT_EQ(script.Pending(), 0u);
  EXPECT_TRUE(hourglass);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // One page, as the program's printer lays out the fitted image (A4 at 300 dpi, 1-inch margins).
  ASSERT_EQ(pixtest::PdfPageCount(pdf), 1);
  const int dpi = 50;
  const pixtest::TPnmImage page = pixtest::RenderPdfPage(pdf, dpi, 1, Dir("page"));
  ASSERT_TRUE(page.Valid());
  QImage rendered(page.Width, page.Height, QImage::Format_RGB32);
  int x1 = page.Width, y1 = page.Height, x2 = -1, y2 = -1;
  for (int y = 0; y < page.Height; ++y)
    for (int x = 0; x < page.Width; ++x) {
      const uint8_t* p = page.At(x, y);
      rendered.setPixel(x, y, qRgb(p[0], p[1], p[2]));
      if (p[0] < 250 || p[1] < 250 || p[2] < 250) {
        x1 = std::min(x1, x), y1 = std::min(y1, y), x2 = std::max(x2, x), y2 = std::max(y2, y);
      }
    }
  ASSERT_GT(x2, x1);
  const QRect box(x1, y1, x2 - x1 + 1, y2 - y1 + 1);
  const double printableW = (Printer()->PaperWidth() - 2.0) * dpi, printableH = (Printer()->PaperHeight() - 2.0) * dpi;
  const TIEBitmap* img = v->IEBitmap();
  const double scale = std::min(printableW / img->Width(), printableH / img->Height());
  EXPECT_NEAR(box.width(), img->Width() * scale, 3.0);
  EXPECT_NEAR(box.height(), img->Height() * scale, 3.0);
  EXPECT_NEAR(box.center().x(), Printer()->PaperWidth() * dpi / 2, 3.0);
  QImageReader reader(QString::fromStdString(kPrintSample));
  reader.setAutoTransform(true);
  const QImage source = reader.read().convertToFormat(QImage::Format_RGB32);
  const double psnr = Psnr(rendered.copy(box), source.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  std::cout << "printed page PSNR " << psnr << " dB over " << box.width() << " x " << box.height() << std::endl;
  EXPECT_GT(psnr, 22.0);

  // Printer Setup: the printer dialog.
  script.Then([&](QDialog* d) {
    ASSERT_NE(qobject_cast<QPrintDialog*>(d), nullptr) << d->metaObject()->className();
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    Shoot(d, "printer_setup");
    d->reject();
  });
  apptest::TriggerAction(&f, "PrinterSetup1");
  EXPECT_EQ(script.Pending(), 0u);

  // The view's "Print..." opens the same preview.
  bool opened = false;
  script.Then([&](QDialog* d) {
    opened = dynamic_cast<TfPrintPreview*>(d) != nullptr;
    d->reject();
  });
  for (const TIEMenuItem& i : v->MenuModel(ievViewing).Items)
    if (i.Caption == "Print...") v->ExecuteMenuCommand(i.Command);
  EXPECT_TRUE(opened);
  EXPECT_EQ(script.Pending(), 0u);
  Printer()->SetOutputFileName("");
  f.close();
}
