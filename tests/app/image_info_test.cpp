// The image information dialog in the main window: the General facts, the EXIF and IPTC grids of
// files with and without metadata, and "Write" followed by a save that other programs read back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/image_info_form.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/lists.h"
#include "io/io_params.h"
#include "support/tool_runner.h"
#include "view/vevozad_view.h"

namespace {

// QTableWidget::item gives null for a cell that was never filled and for a row outside the grid,
// so both read here as empty text. A check for "" therefore also passes on a grid with no rows.
std::string Cell(QTableWidget* Grid, int Row, int Column) {
  const QTableWidgetItem* item = Grid->item(Row, Column);
  return item ? item->text().toStdString() : std::string();
}

// The data row whose caption is Caption; -1 when none.
int RowOf(QTableWidget* Grid, const std::string& Caption) {
  // The caption must match exactly, colon included, and the first match wins when two rows share a
  // caption.
  for (int r = 0; r < Grid->rowCount(); ++r)
    if (Cell(Grid, r, 0) == Caption) return r;
  return -1;
}

// ASSERT_GE needs a void function and leaves only this helper: after a missing caption the test is
// marked failed, but the caller goes on. The row's value cell must already hold an item, since its
// pointer is used unchecked.
void SetCell(QTableWidget* Grid, const std::string& Caption, const std::string& Value) {
  const int r = RowOf(Grid, Caption);
  ASSERT_GE(r, 0) << Caption;
  Grid->item(r, 1)->setText(QString::fromStdString(Value));
}

// A missing row gives a marker naming the caption instead of "", so a test that expects an empty
// value still fails when the row itself is gone.
std::string Value(QTableWidget* Grid, const std::string& Caption) {
  const int r = RowOf(Grid, Caption);
  return r < 0 ? "<no row " + Caption + ">" : Cell(Grid, r, 1);
}

// The expected texts are reduced fractions: 0.004 is 4/1000, so 1/250, and 5000.25 is 20001/4. The
// value 1/60 keeps only six decimals, cut and not rounded: 0.016666 is 16666/1000000, which halves
// to 8333/500000. Whole numbers keep a denominator of 1, zero and negatives included.
TEST(ImageInfoText, ExposureFractions) {
  const struct {
    double Seconds;
    const char* Text;
  } cases[] = {{0.004, "1/250"}, {0.0, "0/1"},       {2.0, "2/1"},         {1.0 / 60.0, "8333/500000"},
               {0.5, "1/2"},     {2148.0, "2148/1"}, {5000.25, "20001/4"}, {-1.0, "-1/1"}};
  for (const auto& c : cases) EXPECT_EQ(FloatToFractionStr(c.Seconds), c.Text) << c.Seconds;
}

// SetUp only prepares the files; each test picks its own by calling Open, which creates the form.
// Params, SaveActive and WithInfo all work on that form, so Open has to come first.
class ImageInfo : public apptest::TFormFixture<TMainForm> {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    apptest::WritePng(Dir("plain.png"), 40, 30, 3);
    QImage img(40, 30, QImage::Format_RGB888);
    // One flat colour, so the test can expect exactly one unique colour even after JPEG
    // compression. The quality of 85 given to save below is what the dialog's estimate is compared
    // with.
    img.fill(QColor(90, 140, 200));
    ASSERT_TRUE(img.save(QString::fromStdString(Dir("photo.JPG")), "JPG", 85));
  }
  void Open(const std::string& File) {
    fForm = apptest::ShowForm<TMainForm>({File});
    ASSERT_EQ(fForm->PageCount(), 1);
  }
  // Looks the parameters up through View() on each call, so the result belongs to whichever image
  // View() gives at that moment.
  TIOParams* Params() { return View()->IO()->Params(); }
  // Writes the active image to its file and waits for the worker; true when it was written.
  bool SaveActive() {
    // Both locals are captured by reference, so the callback has to run before this function
    // returns; FinishFileWork below waits for that. The initial error text stays in place if the
    // callback never comes, and the check for "" then fails with a readable message.
    bool written = false;
    std::string error = "the save did not end";
    fForm->SaveActiveImage([&](bool Written, const std::string& Error) {
      written = Written;
      error = Error;
    });
    apptest::FinishFileWork(fForm.get());
    EXPECT_EQ(error, "");
    return written;
  }
  // Opens the dialog; Fn works it, then it is closed.
  void WithInfo(std::function<void(TFormImageInfo*)> Fn) {
    apptest::WithDialog<TFormImageInfo>(fScript, fForm.get(), "miCalccolornumber", Fn);
  }
};

TEST_F(ImageInfo, PngWithoutMetadata) {
  Open(Dir("plain.png"));
  WithInfo([&](TFormImageInfo* f) {
    EXPECT_EQ(f->windowTitle(), "General/EXIF/IPTC Info");
    QTableWidget* g = f->StringGridGeneral;
    EXPECT_EQ(g->rowCount(), 11);
    EXPECT_EQ(Value(g, "File Name:"), "plain.png");
    EXPECT_EQ(Value(g, "Directory:"), std::filesystem::path(Dir("plain.png")).parent_path().string());
    EXPECT_EQ(Value(g, "Current Size:"), "40 x 30 pixels");
    EXPECT_EQ(Value(g, "Color Depth:"), "24 bit color");
    EXPECT_FALSE(Value(g, "Last Modification Time:").empty());
    // The quality row is left out for a PNG, not shown blank: the grid has 11 rows here and 12 for
    // a JPEG.
    EXPECT_EQ(RowOf(g, "Estimated Quality:"), -1);

    QTableWidget* e = f->StringGridEXIF;
    ASSERT_EQ(e->rowCount(), 61);
    EXPECT_EQ(Cell(e, 0, 0), "Image Description");
    EXPECT_EQ(Cell(e, 9, 0), "Exposure Time");
    EXPECT_EQ(Cell(e, 60, 0), "GPS Longitude");
    // The EXIF page lists all 61 captions even when the file has no EXIF data; only the values are
    // blank.
    for (int r = 0; r < 61; ++r) EXPECT_EQ(Cell(e, r, 1), "") << r;
    EXPECT_FALSE(f->chEXIF->isChecked());
    EXPECT_FALSE(e->isEnabled());

    // A PNG holds no IPTC: an empty page that cannot be written.
    QTableWidget* i = f->StringGridIPTC;
    EXPECT_LE(i->rowCount(), 1);
    EXPECT_EQ(Cell(i, 0, 0), "");
    EXPECT_FALSE(f->btnSaveChanges->isEnabled());
    EXPECT_EQ(i->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(f->cmbIPTC->currentText(), "Show Photoshop IPTC Fields");
  });
}

// A new image has no file: its file facts stay empty, the image's own are shown.
TEST_F(ImageInfo, NewImageWithoutAFile) {
  Open(Dir("plain.png"));
  // Tabs view is set before the second page is opened, as the new image is added beside the file's
  // page.
  fForm->SetViewType(gvtTabsView);
  ASSERT_NE(fForm->OpenFileInNewTab("", true, 50, 40, 0, 0), nullptr);
  apptest::PumpEvents();
  WithInfo([&](TFormImageInfo* f) {
    QTableWidget* g = f->StringGridGeneral;
    EXPECT_EQ(Value(g, "File Name:"), "");
    EXPECT_EQ(Value(g, "File Size:"), "");
    EXPECT_EQ(Value(g, "Creation Time:"), "");
    // The expected size is read from the bitmap itself, so the check compares the dialog with the
    // real image and not with the numbers passed to OpenFileInNewTab.
    EXPECT_EQ(Value(g, "Current Size:"), std::to_string(View()->IEBitmap()->Width()) + " x " +
                                              std::to_string(View()->IEBitmap()->Height()) + " pixels");
    EXPECT_FALSE(f->btnSaveChanges->isEnabled());
  });
}

TEST_F(ImageInfo, JpegFactsAndEmptyIptcFields) {
  Open(Dir("photo.JPG"));
  WithInfo([&](TFormImageInfo* f) {
    QTableWidget* g = f->StringGridGeneral;
    ASSERT_EQ(g->rowCount(), 12);
    EXPECT_EQ(Cell(g, 11, 0), "Estimated Quality:");
    const std::string q = Cell(g, 11, 1);
    // Must stop the test here when the text is empty: back() on an empty string is undefined and
    // stoi would throw.
    ASSERT_FALSE(q.empty());
    EXPECT_EQ(q.back(), '%');
    // stoi reads the leading digits and stops at the percent sign. The quality is an estimate, so
    // 82 to 88 is accepted for a file saved at 85.
    EXPECT_NEAR(std::stoi(q), 85, 3);
    EXPECT_EQ(Value(g, "Number of Unique Colors:"), "1");

    QTableWidget* i = f->StringGridIPTC;
    ASSERT_EQ(i->rowCount(), 31);
    EXPECT_EQ(Cell(i, 0, 0), "Title");
    EXPECT_EQ(Cell(i, 2, 0), "Keywords");
    EXPECT_EQ(Cell(i, 30, 0), "Image Type");
    for (int r = 0; r < 31; ++r) EXPECT_EQ(Cell(i, r, 1), "") << r;
    EXPECT_TRUE(f->btnSaveChanges->isEnabled());

    // The raw list is read-only.
    f->cmbIPTC->setCurrentIndex(1);
    // The handler is called directly, so the page is in raw mode for the checks below without
    // relying on a signal from setCurrentIndex.
    f->cmbIPTCChange();
    EXPECT_FALSE(f->btnSaveChanges->isEnabled());
    EXPECT_EQ(i->editTriggers(), QAbstractItemView::NoEditTriggers);
  });
  // Closed in raw mode: the next showing fills the page that way, then the list is back at 0.
  WithInfo([&](TFormImageInfo* f) { EXPECT_EQ(f->cmbIPTC->currentIndex(), 0); });
}

// A phone's photograph with EXIF and IPTC: the dialog shows what exiftool reads.
TEST_F(ImageInfo, SampleMetadataAsExiftoolReadsIt) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  std::filesystem::copy_file(PIXMORA_TESTDATA "/jpeg/pillow/iptc_roundUp.jpg", Dir("budapest.jpg"));
  // With -s three times exiftool prints bare values, one per line in the order asked, and -n keeps
  // the exposure time a plain decimal that stod can read below.
  const pixtest::TToolResult tool = pixtest::RunTool(
      {"exiftool", "-s", "-s", "-s", "-n", "-Make", "-Model", "-ExposureTime", "-Keywords", "-City", Dir("budapest.jpg")});
  ASSERT_TRUE(tool.Ok()) << tool.Err;
  std::vector<std::string> lines;
  // Each pass takes the text up to the next newline, and the loop condition sets end. Text after
  // the last newline would be dropped, so "A\nB\n" gives the two lines A and B.
  for (size_t at = 0, end; (end = tool.Out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(tool.Out.substr(at, end - at));
  // exiftool leaves out a tag the file lacks, which would shift the later values to wrong indexes;
  // the count guards the fixed indexes used below.
  ASSERT_EQ(lines.size(), 5u) << tool.Out;
  Open(Dir("budapest.jpg"));
  WithInfo([&](TFormImageInfo* f) {
    EXPECT_TRUE(f->chEXIF->isChecked());
    EXPECT_EQ(Value(f->StringGridEXIF, "Make"), lines[0]);
    EXPECT_EQ(Value(f->StringGridEXIF, "Model"), lines[1]);
    EXPECT_EQ(Value(f->StringGridEXIF, "Exposure Time"), FloatToFractionStr(std::stod(lines[2])) + " sec");
    EXPECT_EQ(Value(f->StringGridIPTC, "Keywords"), lines[3]);
    EXPECT_EQ(Value(f->StringGridIPTC, "City"), lines[4]);
    // The raw list: one row per stored item, keywords (2, 25) among them.
    f->cmbIPTC->setCurrentIndex(1);
    f->cmbIPTCChange();
    EXPECT_GE(RowOf(f->StringGridIPTC, "(2, 25)"), 0);
    EXPECT_GT(f->StringGridIPTC->rowCount(), 7);
    f->cmbIPTC->setCurrentIndex(0);
  });
}

TEST_F(ImageInfo, WriteThenSaveIsReadByOtherPrograms) {
  ASSERT_TRUE(pixtest::ToolAvailable("exiv2", "exiv2"));
  ASSERT_TRUE(pixtest::ToolAvailable("exiftool", "libimage-exiftool-perl"));
  Open(Dir("photo.JPG"));
  WithInfo([&](TFormImageInfo* f) {
    EXPECT_FALSE(f->chEXIF->isChecked());
    // click() acts as a user's press: it toggles the box and sends its signals, which is what
    // enables the grid. The grid's texts reach the image's parameters only when Button1 is
    // clicked.
    f->chEXIF->click();
    EXPECT_TRUE(f->StringGridEXIF->isEnabled());
    SetCell(f->StringGridEXIF, "Make", "Pixmora Camera");
    SetCell(f->StringGridEXIF, "Model", "Model 7");
    SetCell(f->StringGridEXIF, "Orientation", "1");
    SetCell(f->StringGridEXIF, "X Resolution", "300");
    SetCell(f->StringGridEXIF, "Y Resolution", "300");
    // A number row holding text writes its default.
    SetCell(f->StringGridEXIF, "Subject Location X", "left");
    SetCell(f->StringGridEXIF, "XP Title", "T\xC3\xADtulo");
    f->Button1->click();
    EXPECT_FALSE(f->Button1->isEnabled());
    EXPECT_FALSE(f->ProgressBar1->isHidden());
    // The timer's handler is called by hand, so the test does not wait for real time. Within four
    // ticks the progress bar must be hidden and the button usable again.
    for (int k = 0; k < 4; ++k) f->Timer1Timer();
    EXPECT_TRUE(f->Button1->isEnabled());
    EXPECT_TRUE(f->ProgressBar1->isHidden());

    // The uneven spaces are deliberate input: the text is split at the commas and trimmed, and
    // later reads back as "alpha, beta, gamma".
    SetCell(f->StringGridIPTC, "Keywords", "alpha, beta ,gamma");
    SetCell(f->StringGridIPTC, "City", "Lisboa");
    f->btnSaveChangesClick();
    EXPECT_FALSE(f->btnSaveChanges->isEnabled());
  });
  // Writing in the dialog changes only the image in memory and marks it modified; the file gets
  // the data from SaveActive below.
  EXPECT_TRUE(View()->Modified());
  EXPECT_TRUE(Params()->EXIF_HasEXIFData());
  EXPECT_EQ(Params()->EXIF_SubjectLocationX(), -1);
  EXPECT_EQ(Params()->EXIF_XPTitle(), "T\xC3\xADtulo");
  ASSERT_TRUE(SaveActive());

  const std::string file = Dir("photo.JPG");
  const pixtest::TToolResult exiv = pixtest::RunTool({"exiv2", "-pa", file});
  EXPECT_NE(exiv.Out.find("Exif.Image.Make"), std::string::npos) << exiv.Out << exiv.Err;
  EXPECT_NE(exiv.Out.find("Pixmora Camera"), std::string::npos) << exiv.Out;
  EXPECT_NE(exiv.Out.find("Iptc.Application2.Keywords"), std::string::npos) << exiv.Out;
  EXPECT_NE(exiv.Out.find("gamma"), std::string::npos) << exiv.Out;
  const pixtest::TToolResult tool =
      pixtest::RunTool({"exiftool", "-s", "-s", "-s", "-Model", "-Keywords", "-City", "-XResolution", file});
  ASSERT_TRUE(tool.Ok()) << tool.Err;
  // The whole output is compared, so both the values and their order must match the tags in the
  // command.
  EXPECT_EQ(tool.Out, "Model 7\nalpha, beta, gamma\nLisboa\n300\n");

  // Unchecking the box removes the EXIF data; the next save leaves none in the file.
  WithInfo([&](TFormImageInfo* f) {
    EXPECT_TRUE(f->chEXIF->isChecked());
    EXPECT_EQ(Value(f->StringGridEXIF, "Make"), "Pixmora Camera");
    EXPECT_EQ(Value(f->StringGridIPTC, "Keywords"), "alpha, beta, gamma");
    f->chEXIF->click();
    EXPECT_FALSE(f->StringGridEXIF->isEnabled());
    f->Button1->click();
  });
  // Checked before the save, which shows that Button1 with the box unchecked already clears the
  // parameters. The IPTC data is separate and must survive, as the City check at the end confirms.
  EXPECT_FALSE(Params()->EXIF_HasEXIFData());
  EXPECT_EQ(Params()->EXIF_Make(), "");
  ASSERT_TRUE(SaveActive());
  const pixtest::TToolResult after = pixtest::RunTool({"exiv2", "-pa", file});
  EXPECT_EQ(after.Out.find("Exif.Image.Make"), std::string::npos) << after.Out;
  EXPECT_NE(after.Out.find("Iptc.Application2.City"), std::string::npos) << after.Out;
}

// DpiX holds whole numbers, so 72.5 becomes 72 there. The EXIF value must still be 72.5 after the
// page is written back, which would fail if it were refilled from DpiX.
TEST_F(ImageInfo, ResolutionWrittenBackUnchangedKeepsItsFraction) {
  Open(Dir("photo.JPG"));
  Params()->SetEXIF_HasEXIFData(true);
  Params()->SetEXIF_XResolution(72.5);
  Params()->SetEXIF_Orientation(6);
  Params()->SetEXIF_ExposureTime(0.004);
  WithInfo([&](TFormImageInfo* f) {
    // The grid shows numbers in the system locale, so the expected text is built the same way; a
    // fixed "72.5" would fail where the decimal sign is a comma.
    EXPECT_EQ(Value(f->StringGridEXIF, "X Resolution"), QLocale::system().toString(72.5).toStdString());
    EXPECT_EQ(Value(f->StringGridEXIF, "Exposure Time"), "1/250 sec");
    // Text in the orientation row writes its default, 0.
    SetCell(f->StringGridEXIF, "Orientation", "upright");
    f->Button1->click();
  });
  EXPECT_EQ(Params()->EXIF_XResolution(), 72.5);
  EXPECT_EQ(Params()->DpiX(), 72);
  EXPECT_EQ(Params()->EXIF_Orientation(), 0);
}

// Number fields the image has no value for (their unset value) show as nothing, not as "-1",
// "-1/1 sec" or "-1000"; values that are set show, 0 too where 0 is a value. Writing the page
// back leaves the empty rows absent.
TEST_F(ImageInfo, AbsentNumbersShowNothing) {
  Open(Dir("photo.JPG"));
  // The pointer is kept across the dialog, so the checks at the end read the same parameters that
  // were set here.
  TIOParams* p = Params();
  p->SetEXIF_HasEXIFData(true);
  p->SetEXIF_Make("Pixmora Camera");
  p->SetEXIF_ExposureProgram(0);
  p->SetEXIF_Flash(16);
  p->SetEXIF_SubjectArea(0, 10);
  p->SetEXIF_SubjectArea(1, 20);
  const std::string fNumber = QLocale::system().toString(2.8).toStdString();
  p->SetEXIF_FNumber(2.8);
  const struct {
    const char* Caption;
    std::string Shown;
  } rows[] = {
      {"Exposure Time", ""},      {"Exposure Program", "0"},       {"F-Number", fNumber},
      {"Flash", "16"},            {"Metering Mode", ""},           {"Brightness Value", ""},
      {"Exposure Bias Value", ""}, {"Compressed Bits Per Pixel", ""}, {"Focal Length", ""},
      {"Color Space", ""},        {"Exif Image Width", ""},        {"Gamma", ""},
      {"Subject Area", "10, 20"}, {"Subject Location X", ""},      {"GPS Latitude", ""},
      {"GPS Longitude", ""},      {"GPS Altitude", ""},
  };
  WithInfo([&](TFormImageInfo* f) {
    for (const auto& r : rows) EXPECT_EQ(Value(f->StringGridEXIF, r.Caption), r.Shown) << r.Caption;
    // An emptied F-Number leaves the field unset, as a number row never shown would.
    SetCell(f->StringGridEXIF, "F-Number", "");
    f->Button1->click();
  });
  EXPECT_EQ(p->EXIF_FNumber(), -1.0);
  // The tag list must have no entry for F-Number, 0x829D in EXIF, so an emptied cell removes the
  // tag instead of storing -1 or 0.
  EXPECT_EQ(p->EXIF_Tags()->IndexOf(0x829D), -1);
  EXPECT_EQ(p->EXIF_ExposureTime(), -1.0);
  EXPECT_EQ(p->EXIF_ExposureProgram(), 0);
  EXPECT_EQ(p->EXIF_SubjectLocationX(), -1);
  // The unset value of this field is 0, unlike the -1 of the others, so its row is blank at 0
  // while Exposure Program shows its 0 as a real value.
  EXPECT_EQ(p->EXIF_ExifImageWidth(), 0);
  EXPECT_EQ(p->EXIF_Make(), "Pixmora Camera");
}

} // namespace
