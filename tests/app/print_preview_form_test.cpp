// The print-preview forms as the I/O components open them: scripted through their controls, they
// print to PDF files that poppler renders back, write contact sheets, and keep the choices.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_dialog.h"
#include "app/io_previews_form.h"
#include "app/print_preview_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/io_previews_dialog.h"
#include "components/previews_dialog.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "io/multi_bitmap.h"
#include "io/print_preview_params.h"
#include "platform/gui/printer.h"
#include "support/pdf_pages.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;

namespace {

// Runs the print and save previews by queuing scripted answers before the call that opens each
// form, then checks the files and choices left behind. A printing test points the program's
// printer at a PDF with PrintToPdf, queues clicks with Answer, opens the form through an I/O
// component and reads the pages back. The printer behind Printer() outlives a test, so TearDown
// aborts its job and resets its output name before the base fixture is torn down. The collection
// fixture adds ten small images and a contact sheet layout to the same base.
class PrintPreviewForm : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
  }
  void TearDown() override {
    Printer()->Abort();
    Printer()->SetOutputFileName("");
    apptest::TAppFixture::TearDown();
  }
  // The program's printer writes PDF file Name at Dpi on a sheet of W x H inches.
  std::string PrintToPdf(const std::string& Name, int32_t Dpi, double W, double H) {
    const std::string pdf = Dir(Name);
    Printer()->SetOutputFileName(pdf);
    Printer()->SetResolution(Dpi);
    Printer()->SetPaperSize(W, H);
    return pdf;
  }
  // The next form: Fn sees it, then Button is clicked.
  void Answer(const char* Button, std::function<void(TfPrintPreview&)> Fn = nullptr) {
    // Button and Fn are captured by value because the script step runs when a form opens, after
    // Answer has returned. Button is copied only as a pointer, so pass string literals.
    fScript.Then([Button, Fn](QDialog* d) {
      auto* form = dynamic_cast<TfPrintPreview*>(d);
      // A failed ASSERT leaves only this lambda: nothing is clicked and the test body goes on. One
      // that fails inside Fn leaves only Fn, so the button is still clicked.
      ASSERT_NE(form, nullptr) << d->metaObject()->className();
      if (Fn) Fn(*form);
      form->findChild<QPushButton*>(Button)->click();
    });
  }
  static void Set(TfPrintPreview& F, const char* Name, double Value) {
    // Setting the spin box emits its change signal just as typing does, so the form reacts to it;
    // the box also clamps the value to its own range.
    F.findChild<QDoubleSpinBox*>(Name)->setValue(Value);
  }
  apptest::TDialogScript fScript;
};

TEST_F(PrintPreviewForm, OneImagePrintsTheFittedPageAndKeepsTheChoices) {
  TIEBitmap img;
  // At 2:1 the image is wider in shape than the 3:2 printable area, so the width limits the fit
  // and white bands stay above and below.
  img.Allocate(200, 100, clRed, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  io->SetResetPrinter(false);
  const std::string pdf = PrintToPdf("one.pdf", 100, 4, 3);
  io->PrintPreviewParams()->SetSize(psFitToPage);
  io->PrintPreviewParams()->SetPosition(ppCenter);
  Answer("btnPrint", [](TfPrintPreview& F) {
    EXPECT_EQ(F.windowTitle(), "Print");
    EXPECT_EQ(F.FormKind(), ieppfDialog);
    // The margins go in through the form and not through the parameters, so the second form can
    // prove that they were written back.
    for (const char* m : {"edMarginLeft", "edMarginTop", "edMarginRight", "edMarginBottom"}) Set(F, m, 0.5);
    EXPECT_EQ(F.PageCount(), 1);
    // The page shown: red in the middle, white paper at the corner.
    const QImage p = F.PreviewImage();
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(QColor(p.pixel(p.width() / 2, p.height() / 2)), QColor(Qt::red));
    // Two pixels in from the corner lies within the margin, so the preview has to draw the whole
    // sheet and not just the printable area.
    EXPECT_EQ(QColor(p.pixel(2, 2)), QColor(Qt::white));
  });
  EXPECT_TRUE(io->DoPrintPreviewDialog());
  // Nothing pending means the form really opened and used up its scripted answer.
  EXPECT_EQ(fScript.Pending(), 0u);
  ASSERT_EQ(pixtest::PdfPageCount(pdf), 1);
  // 3 x 2 inches printable: the image is 3 x 1.5 inches from (0.5, 0.75).
  const pixtest::TPnmImage p = pixtest::RenderPdfPage(pdf, 100, 1, Dir("one"));
  ASSERT_EQ(p.Width, 400);
  // At 100 dpi the image covers x 50 to 350 and y 75 to 225. The two corner samples lie 5 or 6
  // pixels inside those edges, so a small shift or a wrong scale shows.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{55, 80}, {344, 219}, {200, 150}}) {
    EXPECT_GT(p.At(x, y)[0], 240) << x << "," << y;
    EXPECT_LT(p.At(x, y)[1], 15) << x << "," << y;
  }
  // These lie 5 pixels outside the left, top and bottom edges. Red has no green in it, so the
  // green channel alone tells paper from image.
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{45, 150}, {200, 70}, {200, 230}})
    EXPECT_GT(p.At(x, y)[1], 240) << x << "," << y;

  // The next form starts from the choices; Cancel prints nothing and answers False.
  fs::remove(pdf);
  Answer("btnCancel", [](TfPrintPreview& F) {
    EXPECT_DOUBLE_EQ(F.findChild<QDoubleSpinBox*>("edMarginLeft")->value(), 0.5);
    Set(F, "edMarginTop", 1.25);
  });
  EXPECT_FALSE(io->DoPrintPreviewDialog(iedtMaxi, "", false, "Preview"));
  EXPECT_FALSE(fs::exists(pdf));
  // Cancel stops the printing but not the storing: the margin typed into the cancelled form is in
  // the parameters.
  EXPECT_DOUBLE_EQ(io->PrintPreviewParams()->MarginTop(), 1.25);
}

TEST_F(PrintPreviewForm, SeveralSheetsOfOneImageArePagedAndPrinted) {
  TIEBitmap img;
  img.Allocate(200, 200, clBlue, 255);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  io->SetResetPrinter(false);
  const std::string pdf = PrintToPdf("sheets.pdf", 20, 2, 2);
  TIOPrintPreviewParams* pp = io->PrintPreviewParams();
  pp->SetMarginLeft(0), pp->SetMarginTop(0), pp->SetMarginRight(0), pp->SetMarginBottom(0);
  // Width and height count sheets here, 2 across by 2 down, which gives the 4 pages expected
  // below. Read as inches they would fit on a single 2 inch sheet.
  pp->SetSize(psMultiplePages), pp->SetWidth(2), pp->SetHeight(2);
  Answer("btnPrint", [](TfPrintPreview& F) {
    EXPECT_EQ(F.PageCount(), 4);
    EXPECT_EQ(F.findChild<QLabel*>("lblPages")->text(), "of 4");
  });
  EXPECT_TRUE(io->DoPrintPreviewDialog());
  EXPECT_EQ(pixtest::PdfPageCount(pdf), 4);
}

class PrintPreviewCollection : public PrintPreviewForm {
protected:
  void SetUp() override {
    PrintPreviewForm::SetUp();
    for (int i = 0; i < 10; ++i) {
      TIEBitmap b;
      // Ten images share eight colours: the factor runs from 0 to 7, so images 8 and 9 repeat the
      // colours of 0 and 1.
      b.Allocate(60, 40, TColor(0x20 * (i % 8)), 255);
      fImages.AppendImage(&b);
    }
    fMIO.SetAttachedIEMBitmap(&fImages);
    fMIO.SetResetPrinter(false);
    // 3 columns by 2 rows hold 6 images, so the 10 images need 2 sheets, the second with 4.
    fMIO.PrintPreviewParams()->SetThumbnailColumns(3);
    fMIO.PrintPreviewParams()->SetThumbnailRows(2);
  }
  TIEMultiBitmap fImages;
  // Declared after fImages and so destroyed before it: the attached images outlive the component
  // that points at them.
  TVevozAdMIO fMIO;
};

TEST_F(PrintPreviewCollection, ContactSheetsStaySetOnCancelAndPrintEveryPage) {
  Answer("btnCancel", [](TfPrintPreview& F) {
    EXPECT_EQ(F.FormKind(), ieppfMulti);
    EXPECT_TRUE(F.findChild<QCheckBox*>("chkThumbnails")->isChecked());
    EXPECT_EQ(F.PageCount(), 2);
  });
  EXPECT_FALSE(fMIO.DoPrintPreviewDialog("", false, "", true));
  EXPECT_TRUE(fMIO.PrintPreviewParams()->PrintThumbnails());

  const std::string pdf = PrintToPdf("sheets.pdf", 30, 4, 3);
  Answer("btnPrint");
  // This call does not ask for thumbnails, yet 2 sheets come out, because the cancelled form left
  // the choice in the parameters.
  EXPECT_TRUE(fMIO.DoPrintPreviewDialog());
  EXPECT_EQ(pixtest::PdfPageCount(pdf), 2);

  // Without contact sheets: one sheet an image.
  Answer("btnPrint", [](TfPrintPreview& F) {
    // Unticking the box recounts the pages at once, while the form is still open.
    F.findChild<QCheckBox*>("chkThumbnails")->setChecked(false);
    EXPECT_EQ(F.PageCount(), 10);
  });
  EXPECT_TRUE(fMIO.DoPrintPreviewDialog());
  EXPECT_EQ(pixtest::PdfPageCount(pdf), 10);
  EXPECT_FALSE(fMIO.PrintPreviewParams()->PrintThumbnails());
}

TEST_F(PrintPreviewForm, SelectedOnlyPrintsTheThumbnailViewsSelectionInItsOrder) {
  TVevozAdMView view;
  view.SetEnableMultiSelect(true);
  // With sorting on, the selection made below as 3, 1 would become 1, 3 and lime would print
  // before yellow.
  view.SetMultiSelectedImagesAutoSort(false);
  TVevozAdMIO mio;
  mio.SetResetPrinter(false);
  mio.SetAttachedMView(&view);
  const TColor colours[] = {clRed, clLime, clBlue, clYellow, clBlack};
  for (int32_t i = 0; i < 5; ++i) {
    TIEBitmap b(60, 40, colours[i], 255);
    // The blank makes the slot at index i that StoreImage then fills.
    mio.InsertBlank(i);
    mio.StoreImage(i, &b);
  }
  view.BeginSelectImages();
  view.SelectWithoutUpdate(3, false);
  view.SelectWithoutUpdate(1, false);
  view.EndSelectImages();
  mio.PrintPreviewParams()->SetPrintThumbnails(false);
  mio.PrintPreviewParams()->SetSize(psFitToPage);
  const std::string pdf = PrintToPdf("selected.pdf", 30, 4, 3);
  Answer("btnPrint", [](TfPrintPreview& F) {
    // Until the box is ticked the form counts all 5 images, even though 2 are already selected in
    // the view.
    EXPECT_EQ(F.PageCount(), 5);
    F.findChild<QCheckBox*>("chkSelected")->setChecked(true);
    EXPECT_EQ(F.PageCount(), 2);
    // The first page shows the first selected image (yellow).
    const QImage p = F.PreviewImage();
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(QColor(p.pixel(p.width() / 2, p.height() / 2)), QColor(Qt::yellow));
  });
  EXPECT_TRUE(mio.DoPrintPreviewDialog());
  ASSERT_EQ(pixtest::PdfPageCount(pdf), 2);
  // Yellow, then lime: red and green high, blue low on page 1; green alone on page 2.
  const pixtest::TPnmImage first = pixtest::RenderPdfPage(pdf, 30, 1, Dir("sel1"));
  const pixtest::TPnmImage second = pixtest::RenderPdfPage(pdf, 30, 2, Dir("sel2"));
  // The pointers reach into the pixels of first and second, so both images must stay alive through
  // the checks. The limits of 200 and 60 leave room for small colour shifts in rendering.
  const uint8_t* a = first.At(first.Width / 2, first.Height / 2);
  const uint8_t* b = second.At(second.Width / 2, second.Height / 2);
  EXPECT_GT(a[0], 200);
  EXPECT_GT(a[1], 200);
  EXPECT_LT(a[2], 60);
  EXPECT_LT(b[0], 60);
  EXPECT_GT(b[1], 200);
  EXPECT_LT(b[2], 60);
  mio.SetAttachedMView(nullptr);
}

TEST_F(PrintPreviewCollection, TheSaverWritesEverySheet) {
  const std::string name = Dir("sheet.png");
  Answer("btnPrint", [&](TfPrintPreview& F) {
    EXPECT_EQ(F.windowTitle(), "Save Contact Sheets");
    EXPECT_EQ(F.findChild<QLineEdit*>("edHeading")->text(), "Trip");
    EXPECT_EQ(F.PageCount(), 2);
    F.findChild<QLineEdit*>("edFileName")->setText(QString::fromStdString(name));
  });
  EXPECT_TRUE(fMIO.DoSavePreviewDialog("", "Trip"));
  EXPECT_TRUE(fs::exists(name));
  // The first sheet takes the name as given and later ones get a number before the extension,
  // starting at _2. Two sheets therefore leave no _3.
  EXPECT_TRUE(fs::exists(Dir("sheet_2.png")));
  EXPECT_FALSE(fs::exists(Dir("sheet_3.png")));
  // No name: the user is told, and the form stays open.
  fScript.Then([](QDialog* d) {
    d->findChild<QPushButton*>("btnPrint")->click();
    EXPECT_TRUE(d->result() != QDialog::Accepted);
    d->reject();
  });
  // Queued after the step above but used while its click is still running: the message box opens
  // inside that click and must be closed before the step can go on to reject the form.
  fScript.Press("OK");
  EXPECT_FALSE(fMIO.DoSavePreviewDialog());
}

TEST_F(PrintPreviewForm, TheViewHearsOfEachDialog) {
  auto v = std::make_unique<TVevozAdView>();
  v->GetIEBitmap()->Allocate(30, 20, ie24RGB);
  v->IO()->SetResetPrinter(false);
  std::vector<TIEDlgType> heard;
  v->OnShowDialog = [&](TObject* Sender, TIEDlgType Type, TObject* Form) {
    // The sender is the view itself, although its IO or Proc part opens the dialog.
    EXPECT_EQ(Sender, v.get());
    EXPECT_NE(Form, nullptr);
    heard.push_back(Type);
  };
  // One rejection for each of the four calls below.
  for (int i = 0; i < 4; ++i) fScript.Then([](QDialog* d) { d->reject(); });
  v->IO()->DoPrintPreviewDialog(iedtDialog);
  v->IO()->DoPrintPreviewDialog(iedtMaxi);
  v->IO()->DoPreviews(TPreviewParams{ppJPEG});
  v->Proc()->DoPreviews(TPreviewEffects{peHSL});
  EXPECT_EQ(heard, (std::vector<TIEDlgType>{iefPrintPreview, iefMaxiPrintPreview, iefIOPreview, iefProcPreview}));
}

TEST_F(PrintPreviewForm, TheViewsPrintEntryOpensThePreviewButNotForADot) {
  TIEGlobalSettings* s = IEGlobalSettings();
  const TVevozAdViewButtons saved = s->ImageViewingPopupMenu();
  s->SetImageViewingPopupMenu(TVevozAdViewButtons{ivbImagePrint});
  auto v = std::make_unique<TVevozAdView>();
  // Without a picture there is nothing to print.
  const bool empty = v->MenuModel(ievViewing).Items.at(0).Enabled;
  v->GetIEBitmap()->Allocate(1, 1, ie24RGB);
  const TIEMenuModel m = v->MenuModel(ievViewing);
  // The global menu setting goes back before the first ASSERT, which could otherwise end the test
  // early and leave it changed for later tests.
  s->SetImageViewingPopupMenu(saved);
  EXPECT_FALSE(empty);
  ASSERT_EQ(m.Items.size(), 1u);
  EXPECT_EQ(m.Items[0].Caption, "Print...");
  // The entry is enabled even for a 1 x 1 picture; it is the command that then opens nothing.
  EXPECT_TRUE(m.Items[0].Enabled);
  v->IO()->SetResetPrinter(false);
  // No form is scripted: one opening would fail the test.
  v->ExecuteMenuCommand(m.Items[0].Command);
  v->GetIEBitmap()->Allocate(8, 8, ie24RGB);
  bool shown = false;
  Answer("btnCancel", [&](TfPrintPreview&) { shown = true; });
  v->ExecuteMenuCommand(m.Items[0].Command);
  EXPECT_TRUE(shown);
}

TEST_F(PrintPreviewForm, ThePrinterDialogSetsTheProgramsPrinter) {
  const std::string pdf = Dir("setup.pdf");
  fScript.Then([&](QDialog* d) {
    auto* dlg = qobject_cast<QPrintDialog*>(d);
    ASSERT_NE(dlg, nullptr);
    dlg->printer()->setOutputFormat(QPrinter::PdfFormat);
    dlg->printer()->setOutputFileName(QString::fromStdString(pdf));
    dlg->printer()->setPageOrientation(QPageLayout::Landscape);
    // OK as the dialog ends, without its panels writing their own state over these.
    dlg->QDialog::accept();
  });
  EXPECT_TRUE(IEPrinterSetupDialog(nullptr));
  EXPECT_EQ(Printer()->OutputFileName(), pdf);
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  fScript.Then([](QDialog* d) {
    // A change made before the dialog is rejected must not reach the program's printer.
    qobject_cast<QPrintDialog*>(d)->printer()->setOutputFileName("elsewhere.pdf");
    d->reject();
  });
  EXPECT_FALSE(IEPrinterSetupDialog(nullptr));
  EXPECT_EQ(Printer()->OutputFileName(), pdf);
  // TearDown resets only the output name, so the orientation has to be put back here.
  Printer()->SetOrientation(poPortrait);
}

} // namespace
